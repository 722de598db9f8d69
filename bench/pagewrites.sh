#!/usr/bin/env bash
# Which pages a stored text's insert and commit write, and which a merge writes, by kind of page
# and object: starts a private Firebird server on a free loopback port with a throwaway root,
# creates the text database and the floor database (bench/floor.sql), fills the text database
# with the benchmark's corpus (forced writes off, for speed) up to each size in turn, and at
# each size switches forced writes on and runs quarrion_pagewrites --measure, which follows the
# server's writes with strace (see bench/pagewrites.cpp). Removes the server and its files
# whatever happens.
#   bench/pagewrites.sh                          at 2 000 and 15 000 texts
#   bench/pagewrites.sh --sizes 15000,100000     at other sizes (ascending)
#   bench/pagewrites.sh --page-size 8192         the text database with another page size
# Further options go to quarrion_pagewrites --measure (e.g. --texts 32 --settle-ms 500).
# Results: bench/out/pagewrites-<page size>-<texts>.csv, -steps.txt (each step's pages in the
# order written), -timeline.txt (every write, steps and the gaps between them) and
# -strace.log, and the summary in bench/out/pagewrites.txt.
# Needs root or the server's own user (strace attaches to the server).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

sizes=2000,15000
page_size=16384
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --page-size) page_size=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl perl strace
source scripts/fbserver.sh
source bench/setup.sh

bench_tool quarrion-pagewrites quarrion_pagewrites

db=$root/data/pagewrites.fdb
export ISC_PASSWORD=$password
FB_PAGE_SIZE=$page_size fb_create_textdb "$root" "$port" "$db" "$here/sql"
bench_floor_db "$root/data/floor.fdb"
unset ISC_PASSWORD

# gfix -write sync|async on the text database (the password through the environment only).
forced_writes() {
  (fb_client_env "$root" && ISC_USER=SYSDBA ISC_PASSWORD=$password gfix -write "$1" "localhost/$port:$db")
}

tool=$here/build/bench/bench/quarrion_pagewrites
common=(--firebird "localhost/$port:$db" --fortunes-en /usr/share/games/fortunes
  --fortunes-de "$de_dir" --out "$out")
: >"$out/pagewrites.txt"
IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  echo "Loading up to $size texts (forced writes off)"
  forced_writes async
  QUARRION_BENCH_PASSWORD=$password "$tool" "${common[@]}" --load "$size" \
    --stop-en "$out/stop-en.txt" --stop-de "$out/stop-de.txt"
  forced_writes sync
  QUARRION_BENCH_PASSWORD=$password "$tool" "${common[@]}" --measure \
    --floor "localhost/$port:$root/data/floor.fdb" --server-pid "$(cat "$root/server.pid")" \
    --label "$page_size-$size" "${args[@]}" | tee -a "$out/pagewrites.txt"
done
unset password
echo "Written: $out/pagewrites.txt and $out/pagewrites-$page_size-*"
