#!/usr/bin/env bash
# The insert of text databases built from different revisions of sql/textdb.sql (or with
# different page sizes), measured in one run on one private server: each database is filled
# with the same corpus up to the same size (forced writes off, for speed), then, forced writes
# on, the same texts go into each in turn, a chunk at a time, beside the floor insert (one small
# row into a table with an integer primary key); time and page writes per text, each as a ratio
# to the first database's and to the floor's.
#   bench/writecompare.sh                         main's textdb.sql against the worktree's
#   bench/writecompare.sh main:16384 main:4096    one schema at two page sizes
#   bench/writecompare.sh --size 100000 --texts 2000 main .
# A database is REV[:PAGESIZE]: REV a git revision whose sql/ is used, or "." for the worktree's
# (always with the PSQL tokeniser); the page size is 16384 unless given. Further options (--chunk N) go to
# quarrion_pagewrites --compare; --search-words W,W... [--search-runs N] then also times those
# English searches in each database beside the floor's cycle, cases interleaved.
#   bench/writecompare.sh --size 100000 --search-words 'fox,never,never can,neve*' main .
# Output: bench/out/writecompare.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

size=15000
texts=2000
variants=()
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --texts) texts=$2; shift 2 ;;
    --*) args+=("$1" "$2"); shift 2 ;;
    *) variants+=("$1"); shift ;;
  esac
done
[ ${#variants[@]} -gt 0 ] || variants=(main .)

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl perl
source scripts/fbserver.sh
source bench/setup.sh

bench_tool quarrion-writecompare quarrion_pagewrites

tool=$here/build/bench/bench/quarrion_pagewrites
common=(--fortunes-en /usr/share/games/fortunes --fortunes-de "$de_dir" --out "$out")
dbs=()
names=()
i=0
for variant in "${variants[@]}"; do
  rev=${variant%%:*}
  page_size=16384
  [ "$rev" = "$variant" ] || page_size=${variant#*:}
  sqldir=$root/sql-$i
  mkdir -p "$sqldir"
  if [ "$rev" = . ]; then
    cp sql/*.sql "$sqldir/"
  else
    git archive "$rev" sql | tar -x -C "$sqldir" --strip-components=1
  fi
  db=$root/data/compare-$i.fdb
  # The PSQL tokeniser everywhere: the same for every revision.
  ISC_PASSWORD=$password FB_PAGE_SIZE=$page_size fb_create_textdb "$root" "$port" "$db" "$sqldir" psql
  (fb_client_env "$root" && ISC_USER=SYSDBA ISC_PASSWORD=$password gfix -write async "localhost/$port:$db")
  echo "Loading $variant up to $size texts (forced writes off)"
  QUARRION_BENCH_PASSWORD=$password "$tool" "${common[@]}" --firebird "localhost/$port:$db" \
    --load "$size" --stop-en "$out/stop-en.txt" --stop-de "$out/stop-de.txt" >/dev/null
  (fb_client_env "$root" && ISC_USER=SYSDBA ISC_PASSWORD=$password gfix -write sync "localhost/$port:$db")
  dbs+=("localhost/$port:$db")
  label=$variant
  [ "$rev" != . ] || label="worktree${variant#.}"
  [ "$rev" = . ] || label="$rev ($(git rev-parse --short "$rev"))${variant#"$rev"}"
  names+=("$label")
  i=$((i + 1))
done
ISC_PASSWORD=$password bench_floor_db "$root/data/floor.fdb"

joined() { local IFS=,; echo "$*"; }
{
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $size texts loaded before"
  QUARRION_BENCH_PASSWORD=$password "$tool" "${common[@]}" --compare "$(joined "${dbs[@]}")" \
    --names "$(joined "${names[@]}")" --floor "localhost/$port:$root/data/floor.fdb" \
    --texts "$texts" "${args[@]}"
} | tee "$out/writecompare.txt"
unset password
