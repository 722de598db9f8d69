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
# The compiled tokeniser goes into the test server (and into the servers tests start of their
# own): the test databases use it, and the key-word rule test compares it with the PSQL one.
export FB_UDR_MODULE="$here/build/$preset/udr/$FB_UDR_MODULE_NAME"

fb_throwaway_server quarrion-test
echo "Test server: 127.0.0.1:$port, root $root"

export QUARRION_TEST_HOST="localhost/$port" QUARRION_TEST_ROOT="$root" QUARRION_TEST_PASSWORD="$password"
unset password
if [ "$preset" = asan ]; then
  # Any report fails the test that caused it: leaks at exit, reads past a string's end in the C
  # library, use after return of stack memory, undefined behaviour (with its stack).
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1}"
  # intercept_tls_get_addr=0 (first, so that a caller's own setting wins): the sanitizer
  # runtimes of GCC 12 and clang 14 watch __tls_get_addr to learn each thread's dynamic TLS
  # blocks, and take a block that starts 16 bytes into a page for one of an old glibc, with its
  # real start and size in the 16 bytes before it. Since glibc 2.25 the block is plain malloc
  # memory and those bytes are the allocator's chunk header. When the Firebird client's TLS
  # block (libfbclient is dlopen'ed at the first connect) lands there, the leak check at exit
  # scans the garbage range made of them and dies ("Tracer caught signal 11"), after all the
  # test's cases passed, in whichever test the heap layout decides. The leak check loses
  # nothing by it: static TLS is still scanned (use_tls), and dynamic TLS blocks, which ld.so
  # allocates, are still roots (use_ld_allocations).
  export ASAN_OPTIONS="intercept_tls_get_addr=0:$ASAN_OPTIONS"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
ctest --preset "$preset" -j "$(nproc)"
