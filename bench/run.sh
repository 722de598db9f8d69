#!/usr/bin/env bash
# The insert and search benchmark in one command: installs what it needs, builds, starts a
# private Firebird server on a free loopback port with a throwaway root, creates a fresh text
# database from sql/textdb.sql (and a second one with forced writes off for the insert
# breakdown), runs quarrion_bench against it and SQLite FTS5, draws the plot, and removes the
# server and its files whatever happens.
#   bench/run.sh            15 000 and 100 000 texts, 15 runs per search (takes a while)
#   bench/run.sh --smoke    500 and 2 000 texts, a minute or two
# Further options go to quarrion_bench and override these (e.g. --sizes 15000 --breakdown 0).
# Results: bench/out/results.csv, bench/out/report.txt, bench/out/search.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

args=(--sizes 15000,100000 --runs 15 --scan-runs 3 --breakdown 2000)
if [ "${1:-}" = "--smoke" ]; then
  args=(--sizes 500,2000 --runs 5 --scan-runs 2 --breakdown 200)
  shift
fi
args+=("$@")

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl gnuplot-nox perl
source scripts/fbserver.sh

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target quarrion_bench

out=$here/bench/out
mkdir -p "$out"

# The stop-word lists, taken from the installed Perl module at run time.
for lang in en de; do
  perl -MLingua::StopWords=getStopWords -CS -e \
    'my $w = getStopWords($ARGV[0], "UTF-8"); print "$_\n" for sort keys %$w' "$lang" \
    >"$out/stop-$lang.txt"
done

# The fortunes of fortunes-de live in a subdirectory of the English ones.
de_dir=$(dpkg -L fortunes-de | grep -m1 '/fortunes/de$' || true)
[ -n "$de_dir" ] || de_dir=/usr/share/games/fortunes/de

fb_throwaway_server quarrion-bench
echo "Benchmark server: 127.0.0.1:$port, root $root (pid $(cat "$root/server.pid"))"

export ISC_PASSWORD=$password
fb_create_textdb "$root" "$port" "$root/data/bench.fdb" "$here/sql"
fb_create_textdb "$root" "$port" "$root/data/bench-async.fdb" "$here/sql"
(
  fb_client_env "$root"
  ISC_USER=SYSDBA gfix -write async "localhost/$port:$root/data/bench-async.fdb"
)
unset ISC_PASSWORD

QUARRION_BENCH_PASSWORD=$password "$here/build/bench/bench/quarrion_bench" \
  --firebird "localhost/$port:$root/data/bench.fdb" \
  --firebird-async "localhost/$port:$root/data/bench-async.fdb" \
  --server-pid "$(cat "$root/server.pid")" \
  --sqlite "$root/fts5.db" \
  --stop-en "$out/stop-en.txt" --stop-de "$out/stop-de.txt" \
  --fortunes-en /usr/share/games/fortunes --fortunes-de "$de_dir" \
  --out "$out" "${args[@]}" | tee "$out/report.txt"
unset password

gnuplot -e "outdir='$out'" "$here/bench/search.gp"
echo "Written: $out/results.csv, $out/report.txt, $out/search.png"
