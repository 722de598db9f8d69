# Insert time with its commit, one text each, over the whole main load (and the load by several
# writers at once): the share of inserts that took longer than each time, log-log, so that the
# median sits at 0.5 and p99.9 at 0.001. From the data quarrion_bench writes.
# Run as: gnuplot -e "outdir='bench/out'" bench/insert.gp
set terminal pngcairo size 900,600 noenhanced
set output outdir.'/insert.png'
set logscale xy
set xlabel 'ms: execute and commit of one text (the floor: one small row)'
set ylabel 'share of inserts that took longer'
set title 'Insert and commit, one at a time (the main load; several writers apart)'
set yrange [0.00001:1.2]
set key bottom left
set format y '%g'
set grid
set arrow from graph 0, first 0.001 to graph 1, first 0.001 nohead dt 3 lc rgb 'gray40'
set label 'p99.9' at graph 0.01, first 0.0013 tc rgb 'gray40'
plot outdir.'/insert-firebird.dat'         using 1:2 with lines lw 2 lc 1 title 'Firebird, text database', \
     outdir.'/insert-firebird-writers.dat' using 1:2 with lines lw 2 lc 1 dt 2 title 'Firebird, text database, 4 writers at once', \
     outdir.'/insert-floor.dat'            using 1:2 with lines lw 2 lc 7 title 'Firebird floor: one small row, integer key', \
     outdir.'/insert-postgres.dat'         using 1:2 with lines lw 2 lc 4 title 'PostgreSQL, GIN', \
     outdir.'/insert-fts5.dat'             using 1:2 with lines lw 2 lc 2 title 'SQLite FTS5'
