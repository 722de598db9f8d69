#!/usr/bin/env bash
# Several writers at once into text databases built from different revisions of
# sql/textdb.sql, in one run on one private server: each round creates a fresh database of
# every revision and runs the benchmark's writers' load into each in turn (the order of the
# revisions alternating from round to round), forced writes on, one commit per text; per
# round the texts/s, refused texts, insert p50/p99/p99.9 and the page writes and transactions
# per stored text, and each revision's texts/s as a ratio to the first one's in the same round.
#   bench/writerscompare.sh                            main's textdb.sql against the worktree's
#   bench/writerscompare.sh --rounds 5 --writers 4 --texts 2000 main .
# A revision is a git revision whose sql/ is used, "." for the worktree's, or a directory that
# holds a textdb.sql (and its textdb-udr.sql) of its own, for a variant not committed; the databases
# use the compiled tokeniser when the server has it, as the benchmark's do. A starting corpus
# of N texts loaded by one writer first (--size N, forced writes off) measures the load on a
# database that is no longer young. Output: bench/out/writerscompare.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

rounds=3
writers=4
texts=2000
size=0
variants=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --writers) writers=$2; shift 2 ;;
    --texts) texts=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) variants+=("$1"); shift ;;
  esac
done
[ ${#variants[@]} -gt 0 ] || variants=(main .)

bash scripts/install-deps.sh fortunes fortunes-de liblingua-stopwords-perl perl
source scripts/fbserver.sh
source bench/setup.sh

bench_tool quarrion-writerscompare quarrion_bench quarrion_pagewrites

bench=$here/build/bench/bench/quarrion_bench
loader=$here/build/bench/bench/quarrion_pagewrites
names=()
i=0
for variant in "${variants[@]}"; do
  sqldir=$root/sql-$i
  mkdir -p "$sqldir"
  if [ "$variant" = . ]; then
    cp sql/*.sql "$sqldir/"
    names+=("worktree")
  elif [ -d "$variant" ]; then
    cp "$variant"/*.sql "$sqldir/"
    names+=("$variant")
  else
    git archive "$variant" sql | tar -x -C "$sqldir" --strip-components=1
    names+=("$variant ($(git rev-parse --short "$variant"))")
  fi
  i=$((i + 1))
done

# A fresh database of revision I for round R, loaded up to SIZE texts when asked.
fresh_db() {
  local i=$1 r=$2 db=$root/data/w-$1-$2.fdb
  ISC_PASSWORD=$password fb_create_textdb "$root" "$port" "$db" "$root/sql-$i" >&2
  if [ "$size" -gt 0 ]; then
    (fb_client_env "$root" && ISC_USER=SYSDBA ISC_PASSWORD=$password gfix -write async "localhost/$port:$db")
    QUARRION_BENCH_PASSWORD=$password "$loader" --fortunes-en /usr/share/games/fortunes \
      --fortunes-de "$de_dir" --out "$out" --firebird "localhost/$port:$db" --load "$size" \
      --stop-en "$out/stop-en.txt" --stop-de "$out/stop-de.txt" >/dev/null
    (fb_client_env "$root" && ISC_USER=SYSDBA ISC_PASSWORD=$password gfix -write sync "localhost/$port:$db")
  fi
  echo "$db"
}

{
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $writers writers x $texts texts, from $size texts, $rounds rounds"
  for i in "${!variants[@]}"; do echo "  [$i] ${names[$i]}"; done
  echo "round variant texts/s stored refused in_db p50_ms p99_ms p999_ms pages/text transactions/text ratio_to_[0]"
} | tee "$out/writerscompare.txt"
n=${#variants[@]}
# Every database is made first, so that the loads of one round follow one another closely.
declare -A dbs=()
for r in $(seq 1 "$rounds"); do
  for i in $(seq 0 $((n - 1))); do dbs[$i,$r]=$(fresh_db "$i" "$r"); done
done
for r in $(seq 1 "$rounds"); do
  order=()
  for j in $(seq 0 $((n - 1))); do
    if [ $((r % 2)) -eq 1 ]; then order+=("$j"); else order+=("$((n - 1 - j))"); fi
  done
  declare -A rate=()
  declare -A line=()
  for i in "${order[@]}"; do
    db=${dbs[$i,$r]}
    result=$(QUARRION_BENCH_PASSWORD=$password "$bench" --writers-only "localhost/$port:$db" \
      "$out/stop-en.txt" "$out/stop-de.txt" "$writers" "$texts" /usr/share/games/fortunes "$de_dir")
    rate[$i]=${result%% *}
    line[$i]=$result
  done
  for i in $(seq 0 $((n - 1))); do
    ratio=$(awk -v a="${rate[$i]}" -v b="${rate[0]}" 'BEGIN { printf "%.3f", a / b }')
    echo "$r [$i] ${line[$i]} $ratio" | tee -a "$out/writerscompare.txt"
    rm -f "${dbs[$i,$r]}"
  done
  unset rate line
done
unset password
echo "Written: $out/writerscompare.txt"
