#!/usr/bin/env bash
# Installs what is needed, builds, starts a private Firebird server on a free loopback port
# with a throwaway root, runs every test against it, and stops the server whatever happens.
#   scripts/test.sh            the normal build (warnings are errors)
#   scripts/test.sh --asan     the AddressSanitizer / UndefinedBehaviorSanitizer build
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=ci
case "${1:-}" in
  "") ;;
  --asan) preset=asan ;;
  *) echo "usage: scripts/test.sh [--asan]" >&2; exit 2 ;;
esac

# The fortune files: the key-word rule test compares client and database on them.
bash scripts/install-deps.sh fortunes fortunes-de
source scripts/fbserver.sh

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

fb_throwaway_server quarrion-test
echo "Test server: 127.0.0.1:$port, root $root"

export QUARRION_TEST_HOST="localhost/$port" QUARRION_TEST_ROOT="$root" QUARRION_TEST_PASSWORD="$password"
unset password
if [ "$preset" = asan ]; then
  # Any report fails the test that caused it: leaks at exit, reads past a string's end in the C
  # library, use after return of stack memory, undefined behaviour (with its stack).
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # LeakSanitizer's exit-time check itself crashes now and then on a loaded machine ("Tracer
  # caught signal 11") after a test has passed; a test that fails twice in a row still fails.
  repeat=(--repeat until-pass:2)
else
  repeat=()
fi
ctest --preset "$preset" -j "$(nproc)" "${repeat[@]}"
