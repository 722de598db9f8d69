#!/usr/bin/env bash
# Where a search's cost per hit goes, through the program's own search cycle (our database
# layer: prepare, open, fetch all, close), each case beside FLOOR_ROWS(its hits) of
# bench/floor.sql, cases interleaved (bench/hitcost.cpp says what is measured). Starts a private
# Firebird server on a free loopback port with a throwaway root and a password generated for
# the run (or QUARRION_DBA_PASSWORD), creates the databases, runs quarrion_hitcost, and removes
# the server and its files whatever happens.
#   bench/hitcost.sh                       key words of exactly n texts, and the benchmark's
#                                          words at 15 000 texts, 15 rounds
#   bench/hitcost.sh --sizes 15000,100000  the benchmark's words at these sizes
#   bench/hitcost.sh --words-only | --corpus-only
# Further options go to quarrion_hitcost (--rounds N, --rows A,B,...). The corpus database is
# filled with forced writes off (searches read, so this changes their figures only by the
# merges' batch sizes, which are sized by their duration); --forced-writes keeps them on, as
# the benchmark has them. Output: bench/out/hitcost.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

words=1 corpus=1 forced=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --words-only) corpus=0; shift ;;
    --corpus-only) words=0; shift ;;
    --forced-writes) forced=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl perl
source scripts/fbserver.sh
source bench/setup.sh

# The compiled tokeniser, as in the benchmark's text databases.
FB_UDR_MODULE="$here/build/bench/udr/$FB_UDR_MODULE_NAME"
bench_tool quarrion-hitcost quarrion_hitcost quarrion_udr

export ISC_PASSWORD=$password
tool_args=(--floor "localhost/$port:$root/data/floor.fdb")
if [ "$words" = 1 ]; then
  fb_create_textdb "$root" "$port" "$root/data/words.fdb" "$here/sql"
  tool_args+=(--words "localhost/$port:$root/data/words.fdb")
fi
if [ "$corpus" = 1 ]; then
  fb_create_textdb "$root" "$port" "$root/data/corpus.fdb" "$here/sql"
  tool_args+=(--corpus "localhost/$port:$root/data/corpus.fdb" --stop-en "$out/stop-en.txt"
    --stop-de "$out/stop-de.txt" --fortunes-en /usr/share/games/fortunes --fortunes-de "$de_dir")
fi
(
  fb_client_env "$root"
  if [ "$corpus" = 1 ] && [ "$forced" = 0 ]; then
    ISC_USER=SYSDBA gfix -write async "localhost/$port:$root/data/corpus.fdb"
  fi
)
bench_floor_db "$root/data/floor.fdb"
unset ISC_PASSWORD

QUARRION_BENCH_PASSWORD=$password "$here/build/bench/bench/quarrion_hitcost" "${tool_args[@]}" \
  "${args[@]}" | tee "$out/hitcost.txt"
unset password
echo "Written: $out/hitcost.txt"
