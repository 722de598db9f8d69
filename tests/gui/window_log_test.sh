#!/usr/bin/env bash
# The program itself (not a driver) under the offscreen platform: with the Qt logging rule
# quarrion.window.info=true it names each window as it is shown, the main window and then the
# login dialog "Word DB", and stays up with the dialog open; without the rule it writes no such
# line in the same time. The package check relies on this to see the installed program come up.
#   window_log_test.sh PROGRAM
set -euo pipefail
program=$1
scratch=$(mktemp -d /tmp/quarrion-window-log-XXXXXX)
pid=
# shellcheck source=scripts/stop-program.sh
source "$(dirname "$0")/../../scripts/stop-program.sh"
stop() {
  stop_program "$pid"
  pid=
}
cleanup() {
  if [ -n "$pid" ]; then stop; fi
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM
fail() { echo "FAILED: $*" >&2; cat "$scratch/out" >&2 || true; exit 1; }

start() {
  : >"$scratch/out"
  env QT_QPA_PLATFORM=offscreen "$@" "$program" >"$scratch/out" 2>&1 &
  pid=$!
}

start QT_LOGGING_RULES=quarrion.window.info=true
begun=$(date +%s%N)
for _ in $(seq 1 300); do
  grep -qx "quarrion.window: shown: Word DB" "$scratch/out" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its login dialog"
  sleep 0.1
done
took_ms=$((($(date +%s%N) - begun) / 1000000))
grep -qx "quarrion.window: shown: Word DB" "$scratch/out" || fail "no login dialog within 30 s"
[ "$(grep "^quarrion.window:" "$scratch/out")" = "quarrion.window: shown: Quarrion
quarrion.window: shown: Word DB" ] || fail "other windows than the main window and the login dialog, or another order"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended with its login dialog open"
stop

# Twice the time the dialog took, and at least two seconds, without the rule.
start QT_LOGGING_RULES=
sleep "$(((2 * took_ms + 2000) / 1000))"
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own without the rule"
stop
! grep -q "quarrion.window" "$scratch/out" || fail "the window log writes without its rule"
echo "window log: named the main window and the login dialog in ${took_ms} ms; silent without its rule"
