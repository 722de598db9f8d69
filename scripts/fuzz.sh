#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) with the
# fuzz preset in build/fuzz and runs each, starting from its seeds in fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS]      each target explores SECONDS (default 20) from a random seed,
#                                  its new inputs kept in build/fuzz/work/<target> for next time
#   scripts/fuzz.sh --check        each target replays its seeds, then tries RUNS inputs
#                                  (QUARRION_FUZZ_RUNS, default 400000) from the fixed random
#                                  seed 1 into an empty directory: a count, not a time, so a slow
#                                  or loaded machine tries as many as a fast one, and nothing
#                                  found on an earlier run changes what is tried. CI runs this;
#                                  long exploration (SECONDS) is for finding new faults.
# New inputs never go into the committed seeds. A crash, a sanitizer report or a failed property
# stops that target; its input is kept as build/fuzz/artifacts/<target>-crash-... and the script
# exits non-zero after running the rest. Keep the input that showed a fault as a seed of its
# target, so that every later check replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
usage() { echo "usage: scripts/fuzz.sh [SECONDS | --check]" >&2; exit 2; }
check=false
seconds=20
case "${1:-}" in
  --check) check=true ;;
  '') ;;
  *[!0-9]*) usage ;;
  *) seconds=$1 ;;
esac
[ $# -le 1 ] || usage
runs=${QUARRION_FUZZ_RUNS:-400000}
case "$runs" in
  '' | *[!0-9]*) echo "QUARRION_FUZZ_RUNS must be a number" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh libclang-rt-14-dev
build=build/fuzz # the fuzz preset's build tree
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
failed=()
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  if $check; then
    work="$build/check/$target"
    rm -rf "$work"
    how=(-seed=1 -runs="$runs" -reload=0)
    echo "== $target: seeds, then $runs inputs from seed 1"
  else
    work="$build/work/$target"
    how=(-max_total_time="$seconds")
    echo "== $target: $seconds s"
  fi
  mkdir -p "$work"
  if ! "$build/fuzz/$target" "${how[@]}" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" >"$build/$target.log" 2>&1; then
    tail -n 40 "$build/$target.log"
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units' "$build/$target.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]} (inputs in $build/artifacts, logs in $build/*.log)" >&2
  exit 1
fi
echo "fuzzing: no failures"
