#!/usr/bin/env bash
# The insert and search benchmark in one command: installs what it needs, builds, starts a
# private Firebird server and a private PostgreSQL server, each on a free loopback port with a
# throwaway root, creates the databases (the text database from sql/textdb.sql with the
# compiled tokeniser, a second one with forced writes off for the insert breakdown, a third for
# the load by several writers at once, two with forced writes off that differ only in their
# tokeniser, PSQL or compiled, and the floor database from bench/floor.sql), runs
# quarrion_bench against them, SQLite FTS5 and PostgreSQL, draws the plot, and removes the
# servers and their files whatever happens.
#   bench/run.sh            15 000 and 100 000 texts, 15 runs per search (takes a while)
#   bench/run.sh --smoke    500 and 2 000 texts, a minute or so
# Further options go to quarrion_bench and override these (e.g. --sizes 15000 --breakdown 0).
# Results: bench/out/results.csv, bench/out/report.txt, bench/out/search.png, insert.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

args=(--sizes "15000,100000" --runs 15 --scan-runs 3 --breakdown 2000 --writer-texts 2000)
if [ "${1:-}" = "--smoke" ]; then
  args=(--sizes "500,2000" --runs 5 --scan-runs 2 --breakdown 200 --writer-texts 100)
  shift
fi
args+=("$@")

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl gnuplot-nox perl \
  postgresql libpq-dev
source scripts/fbserver.sh
source bench/pgserver.sh
source bench/setup.sh

cmake --preset bench >/dev/null
cmake --build --preset bench
# The compiled tokeniser goes into the server: the text databases use it, and one database of
# each tokeniser compares the two.
FB_UDR_MODULE="$here/build/bench/udr/$FB_UDR_MODULE_NAME"

out=$here/bench/out
mkdir -p "$out"

bench_stop_words "$out"
bench_fortunes_de
bench_fb_server quarrion-bench
pg_root=$(mktemp -d /tmp/quarrion-bench-pg-XXXXXX)
# Both servers go, whatever happens (this replaces the trap fb_throwaway_server set).
trap 'pg_server_stop "$pg_root" || true; rm -rf "$pg_root"; fb_server_stop "$root" || true; rm -rf "$root"' EXIT INT TERM
echo "Benchmark server: 127.0.0.1:$port, root $root (pid $(cat "$root/server.pid"))"
# A free port can be taken between the check and the server's bind (by the local end of some
# outgoing connection, on this busy machine): then try another one.
for attempt in 1 2 3 4 5; do
  pg_port=$(fb_free_port)
  if pg_throwaway_server "$pg_root" "$pg_port" "$password"; then break; fi
  [ "$attempt" -lt 5 ] || exit 1
  rm -rf "$pg_root/data"
done
echo "PostgreSQL server: 127.0.0.1:$pg_port, root $pg_root"

export ISC_PASSWORD=$password
fb_create_textdb "$root" "$port" "$root/data/bench.fdb" "$here/sql"
fb_create_textdb "$root" "$port" "$root/data/bench-async.fdb" "$here/sql"
fb_create_textdb "$root" "$port" "$root/data/bench-4w.fdb" "$here/sql"
fb_create_textdb "$root" "$port" "$root/data/bench-tok-psql.fdb" "$here/sql" psql
fb_create_textdb "$root" "$port" "$root/data/bench-tok-compiled.fdb" "$here/sql" compiled
(
  fb_client_env "$root"
  for db in bench-async bench-tok-psql bench-tok-compiled; do
    ISC_USER=SYSDBA gfix -write async "localhost/$port:$root/data/$db.fdb"
  done
)
bench_floor_db "$root/data/floor.fdb"
unset ISC_PASSWORD

QUARRION_BENCH_PASSWORD=$password "$here/build/bench/bench/quarrion_bench" \
  --firebird "localhost/$port:$root/data/bench.fdb" \
  --firebird-async "localhost/$port:$root/data/bench-async.fdb" \
  --firebird-4w "localhost/$port:$root/data/bench-4w.fdb" \
  --floor "localhost/$port:$root/data/floor.fdb" \
  --tokeniser-psql "localhost/$port:$root/data/bench-tok-psql.fdb" \
  --tokeniser-compiled "localhost/$port:$root/data/bench-tok-compiled.fdb" \
  --postgres "127.0.0.1:$pg_port" \
  --server-pid "$(cat "$root/server.pid")" \
  --sqlite "$root/fts5.db" \
  --stop-en "$out/stop-en.txt" --stop-de "$out/stop-de.txt" \
  --fortunes-en /usr/share/games/fortunes --fortunes-de "$de_dir" \
  --out "$out" "${args[@]}" | tee "$out/report.txt"
unset password

gnuplot -e "outdir='$out'" "$here/bench/search.gp"
gnuplot -e "outdir='$out'" "$here/bench/insert.gp"
echo "Written: $out/results.csv, $out/report.txt, $out/search.png, $out/insert.png"
