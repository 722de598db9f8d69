# Search time against the number of hits, log-log, from the data quarrion_bench writes.
# Run as: gnuplot -e "outdir='bench/out'" bench/search.gp
set terminal pngcairo size 900,600 noenhanced
set output outdir.'/search.png'
set logscale xy
set xlabel 'hits + 1 (absent word = 1)'
set ylabel 'search time, median ms (prepare, open, fetch every row, close)'
set title 'Word search from the client'
set key top left
set grid
plot outdir.'/search-firebird.dat' using 1:2 with points pt 7 ps 1.3 title 'Firebird, text database', \
     outdir.'/search-fts5.dat' using 1:2 with points pt 5 ps 1.3 title 'SQLite FTS5', \
     outdir.'/search-scan.dat' using 1:2 with points pt 9 ps 1.3 title 'Firebird, naive scan'
