#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) with the
# fuzz preset in build/fuzz and runs each for a fixed time, starting from its seeds in
# fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS]      each target runs SECONDS (default 20)
# New inputs go to build/fuzz/work/<target>, never into the committed seeds. A crash, a
# sanitizer report or a failed property stops that target; its input is kept as
# build/fuzz/artifacts/<target>-crash-... and the script exits non-zero after running the rest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${1:-20}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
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
  work="$build/work/$target"
  mkdir -p "$work"
  echo "== $target: $seconds s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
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
