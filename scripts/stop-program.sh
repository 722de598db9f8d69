# shellcheck shell=bash
# stop_program PID: ends a program started in the background the way a desktop does: TERM (its
# window closes through the normal exit), KILL if it has not ended within ten seconds; then
# reaps it. Sourced by the checks that start the program itself.
stop_program() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
