#!/usr/bin/env bash
# Installs what is needed, builds, starts a private Firebird server on a free loopback port
# with a throwaway root, runs every test against it, and stops the server whatever happens.
#   scripts/test.sh            the normal build (warnings are errors)
#   scripts/test.sh --asan     the AddressSanitizer / UndefinedBehaviorSanitizer build
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=ci
[ "${1:-}" = "--asan" ] && preset=asan

bash scripts/install-deps.sh
source scripts/fbserver.sh

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

root=$(mktemp -d /tmp/quarrion-test-XXXXXX)
cleanup() {
  fb_server_stop "$root" || true
  rm -rf "$root"
}
trap cleanup EXIT INT TERM

port=$(fb_free_port)
password=${QUARRION_DBA_PASSWORD:-$(fb_new_password)}
fb_instance_create "$root" "$port" "$password"
fb_server_start "$root" "$port"
echo "Test server: 127.0.0.1:$port, root $root"

export QUARRION_TEST_HOST="localhost/$port" QUARRION_TEST_ROOT="$root" QUARRION_TEST_PASSWORD="$password"
unset password
ctest --preset "$preset" -j "$(nproc)"
