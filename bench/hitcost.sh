#!/usr/bin/env bash
# Where a search's per-hit cost goes: on a private server, a text database whose key words
# aaa, bbb, ccc, ddd and eee are held by exactly 100, 500, 1000, 2000 and 5000 texts (merged,
# so in chunks up to their boundary and in links above it), then pXXX the same with every text
# left pending. Each word's search cycle (prepare, open, fetch all through isql, close) is
# timed beside FLOOR_ROWS(n) of bench/floor.sql in the same database, cases interleaved, and
# so is the count on the server alone (SELECT COUNT(*) FROM ...). Prints the mean times, the
# least-squares slopes per hit and their ratio. isql's own cost per fetched row is larger than
# the db layer's, so the figures compare the server's paths, not the program's cycle.
#   bench/hitcost.sh [ROUNDS]     ROUNDS per case (default 30)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
rounds=${1:-30}
source scripts/fbserver.sh
source bench/setup.sh
bench_fb_server quarrion-hitcost
export ISC_PASSWORD=$password
db=$root/data/hitcost.fdb
fb_create_textdb "$root" "$port" "$db" "$here/sql" psql
fb_client_env "$root"
work=$root/tmp/hitcost
mkdir -p "$work"
isqlc() { ISC_USER=SYSDBA "$FB_ISQL" -q "localhost/$port:$db" "$@"; }

# TEXTS PREFIX: 5000 texts of one language, text i holding PREFIXeee and those of the smaller
# words whose count reaches i.
texts() {
  cat <<SQL
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER; DECLARE T VARCHAR(200); DECLARE X INTEGER;
BEGIN
  I = 1;
  WHILE (I <= 5000) DO
  BEGIN
    T = '$1eee' || IIF(I <= 2000, ' $1ddd', '') || IIF(I <= 1000, ' $1ccc', '')
        || IIF(I <= 500, ' $1bbb', '') || IIF(I <= 100, ' $1aaa', '');
    EXECUTE PROCEDURE PRC_TXT_INSERT(:T, 1, NULL) RETURNING_VALUES :X;
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL
}

# TIMED PREFIX SELECT: ROUNDS rounds of each word's search and FLOOR_ROWS(n), as isql times them.
timed() {
  local w
  {
    echo "SET STATS ON;"
    for _ in $(seq 1 "$rounds"); do
      for w in aaa:100 bbb:500 ccc:1000 ddd:2000 eee:5000; do
        echo "SELECT $2 FROM PRC_TXT_DOSEARCH('$1${w%%:*}', 1);"
        echo "SELECT ${2/\"RefText\"/\"N\"} FROM FLOOR_ROWS(${w##*:});"
      done
    done
  } >"$work/q.sql"
  # The rows and the statistics, in order, on isql's standard output.
  isqlc -i "$work/q.sql" >"$work/stats.txt" 2>&1 || true
  awk -v label="$3" -v want=$((10 * rounds)) '
    /Elapsed time=/ { sub(/.*= */, ""); t[k % 10] += $1; k++ }
    END {
      if (k != want) { printf "%s: %d timings, not %d\n", label, k, want; exit 1 }
      split("100 500 1000 2000 5000", n, " ")
      for (c = 0; c < 5; c++) { s[c] = t[2 * c] / (k / 10); f[c] = t[2 * c + 1] / (k / 10) }
      mx = 0; for (c = 0; c < 5; c++) mx += n[c + 1] / 5
      ms = 0; mf = 0; for (c = 0; c < 5; c++) { ms += s[c] / 5; mf += f[c] / 5 }
      d = 0; a = 0; b = 0
      for (c = 0; c < 5; c++) { x = n[c + 1] - mx; d += x * x; a += x * (s[c] - ms); b += x * (f[c] - mf) }
      printf "%s\n", label
      for (c = 0; c < 5; c++) printf "  n=%-5d search %.2f ms  floor %.2f ms\n", n[c + 1], s[c] * 1000, f[c] * 1000
      printf "  per hit: search %.3f us, floor %.3f us, ratio %.2f\n", a / d * 1e6, b / d * 1e6, a / b
    }' "$work/stats.txt"
}

{
  echo "INSERT INTO TXT_LANGUAGE (\"Id\", \"Name\") VALUES (1, 'en');"
  echo "COMMIT;"
  sed -n '/^SET TERM/,/^COMMIT;/p' bench/floor.sql
  texts ""
} | isqlc -b >/dev/null
# Until nothing is pending.
for _ in $(seq 1 300); do echo "EXECUTE PROCEDURE PRC_TXT_MERGE; COMMIT;"; done | isqlc >/dev/null
cat <<'SQL' | isqlc
SELECT COUNT(*) AS PENDING FROM TXT_PENDING;
SELECT K."Word", (SELECT COUNT(*) FROM TXT_KEYWORDTEXT L WHERE L."RefKeyword" = K."Id") AS LINKS,
       (SELECT COUNT(*) FROM TXT_POSTING P WHERE P."RefKeyword" = K."Id") AS CHUNKS
FROM TXT_KEYWORD K ORDER BY 1;
SQL
timed "" '"RefText"' "merged, fetched by isql"
timed "" 'COUNT(*)' "merged, counted on the server"
texts p | isqlc -b >/dev/null
echo "SELECT COUNT(*) AS PENDING FROM TXT_PENDING;" | isqlc
timed "" '"RefText"' "merged, fetched by isql, 5000 other texts pending"
timed p '"RefText"' "pending, fetched by isql"
unset ISC_PASSWORD
