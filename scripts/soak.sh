#!/usr/bin/env bash
# The long run of the text database's randomised checker (tests/db/soak.h): for each seed and
# each number of writers, quarrion_soak on a private Firebird server of its own that it kills
# and starts again between rounds. Builds the ci preset first.
#   scripts/soak.sh [--seeds "1 2 3"] [--writers "4 8"] [--minutes M] [--kills N]
#                   [--searchers N] [--segment-size N] [--stop-words N] [--pace MS]
#                   [--validate] [--keep DIR]
#   --seeds         the seeds to run, each run reproducible from its seed (default "1 2 3")
#   --writers       the numbers of writer connections to run each seed with (default "4 8")
#   --minutes       minutes of work per run (default 5)
#   --kills         server kills per run (default: one per 20 seconds of work)
#   --searchers, --segment-size, --stop-words, --pace, --validate (gfix -v -full -n after
#                   each restart), --keep (a fault's database copied there): passed to
#                   quarrion_soak (see --help)
# Exits non-zero when a run found a fault; each run prints its seed and the first fault.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seeds="1 2 3" writers="4 8" minutes=5 kills="" extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --writers) writers=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --searchers|--segment-size|--stop-words|--pace|--keep) extra+=("$1" "$2"); shift 2 ;;
    --validate) extra+=("$1"); shift ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
seconds=$((minutes * 60))
[ -n "$kills" ] || kills=$((seconds / 20))

source scripts/fbserver.sh
cmake --preset ci >/dev/null
cmake --build --preset ci --target quarrion_soak quarrion_udr >/dev/null
export FB_UDR_MODULE="$here/build/ci/udr/$FB_UDR_MODULE_NAME"
# The checker's private servers take their roots next to this one.
dir=$(mktemp -d /tmp/quarrion-soak-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
export QUARRION_TEST_ROOT="$dir/root"
failed=0
for seed in $seeds; do
  for w in $writers; do
    echo "== seed $seed, $w writers, $seconds s, $kills kills"
    build/ci/tests/db/quarrion_soak --seed "$seed" --writers "$w" --seconds "$seconds" \
      --kills "$kills" "${extra[@]}" || failed=1
  done
done
exit $failed
