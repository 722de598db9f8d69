# Search time against the number of hits, log-log, from the data quarrion_bench writes
# (single-word searches; filled marks at the first size, open marks at the second). The floor
# is Firebird's own: the same cycle on a procedure that suspends that many integers.
# Run as: gnuplot -e "outdir='bench/out'" bench/search.gp
set terminal pngcairo size 900,600 noenhanced
set output outdir.'/search.png'
set logscale xy
set xlabel 'hits + 1 (an absent word is at 1)'
set ylabel 'median ms: prepare, open, fetch every row, close'
set title 'Word search from the client (filled: first size, open: second size)'
set key bottom right
set xrange [0.8:20000]
set grid
first(y) = ($4 == 1 ? y : NaN)
second(y) = ($4 == 0 ? y : NaN)
plot outdir.'/search-firebird.dat' using 1:(first($2)) with points pt 7 ps 1.4 lc 1 title 'Firebird, text database', \
     ''                            using 1:(second($2)) with points pt 6 ps 1.4 lc 1 notitle, \
     outdir.'/search-floor.dat'    using 1:(first($2)) with linespoints pt 13 ps 1.2 lc 7 title 'Firebird floor: procedure suspending n integers', \
     ''                            using 1:(second($2)) with linespoints pt 12 ps 1.2 lc 7 dt 2 notitle, \
     outdir.'/search-postgres.dat' using 1:(first($2)) with points pt 11 ps 1.4 lc 4 title 'PostgreSQL, GIN (client/server)', \
     ''                            using 1:(second($2)) with points pt 10 ps 1.4 lc 4 notitle, \
     outdir.'/search-fts5.dat'     using 1:(first($2)) with points pt 5 ps 1.4 lc 2 title 'SQLite FTS5 (in-process)', \
     ''                            using 1:(second($2)) with points pt 4 ps 1.4 lc 2 notitle, \
     outdir.'/search-scan.dat'     using 1:(first($2)) with points pt 9 ps 1.4 lc 3 title 'Firebird, naive scan', \
     ''                            using 1:(second($2)) with points pt 8 ps 1.4 lc 3 notitle
