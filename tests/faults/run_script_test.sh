#!/usr/bin/env bash
# The run command three times on a throwaway root and port, the program itself left out: the
# first run sets the server up and creates the text database, a second run while the server
# runs keeps it and the text stored between, and a run after the server was killed (a crash)
# starts it again with the text still there. The server is stopped at the end whatever
# happens. The generated password is read from its file into the environment, never printed.
# Then a fourth run on a new root, with QUARRION_DBA_PASSWORD set and a stand-in for the
# program: the password reaches neither the server nor the program, the server cannot dump
# core, and it logs inside its own root, never to the system's log.
#   run_script_test.sh SOURCE_DIR
set -euo pipefail
src=$1
source "$src/scripts/fbserver.sh"

scratch=$(mktemp -d /tmp/quarrion-run-test-XXXXXX)
export QUARRION_SERVER_ROOT=$scratch/server QUARRION_RUN_NO_APP=1
QUARRION_SERVER_PORT=$(fb_free_port)
export QUARRION_SERVER_PORT
unset QUARRION_DBA_PASSWORD
# The test server's secrets have no business here: the stand-in program below records its
# whole environment, and another test looks for the test server's password in new files.
unset QUARRION_TEST_PASSWORD QUARRION_TEST_HOST QUARRION_TEST_ROOT ISC_PASSWORD
given=$scratch/given
cleanup() {
  fb_server_stop "$QUARRION_SERVER_ROOT" || true
  fb_server_stop "$given" || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Runs the run command; its output in $scratch/run.out.
run() {
  if ! bash "$src/scripts/run.sh" >"$scratch/run.out" 2>&1; then
    cat "$scratch/run.out" >&2
    echo "FAILED: the run command failed ($1)" >&2
    exit 1
  fi
}
# Runs an SQL script on the text database through isql, headings off.
sql() {
  (
    fb_client_env "$QUARRION_SERVER_ROOT"
    ISC_USER=SYSDBA ISC_PASSWORD=$(cat "$QUARRION_SERVER_ROOT/SYSDBA.password") \
      "$FB_ISQL" -q -b "localhost/$QUARRION_SERVER_PORT:vellumdb" <<<"set heading off; $1"
  ) | tr -d ' \n'
}
texts() { sql "select count(*) from TXT_TEXT where \"Text\" = 'kept across runs';"; }
server_pid() { cat "$QUARRION_SERVER_ROOT/server.pid"; }
no_password_in_output() {
  if grep -qF "$(cat "$QUARRION_SERVER_ROOT/SYSDBA.password")" "$scratch/run.out"; then
    fail "the run command printed the password ($1)"
  fi
}

# First run: a new server and a new text database.
run first
grep -q "Creating the text database" "$scratch/run.out" || fail "the first run did not create the database"
fb_server_running "$QUARRION_SERVER_ROOT" || fail "the server is not running after the first run"
[ "$(stat -c %a "$QUARRION_SERVER_ROOT/SYSDBA.password")" = 600 ] || fail "the password file is readable by others"
no_password_in_output first
[ ! -e "$QUARRION_SERVER_ROOT/data/vellum.new.fdb" ] || fail "the database was left under its building name"
sql "execute procedure PRC_TXT_INSERT('kept across runs', 29, null); commit;" >/dev/null
[ "$(texts)" = 1 ] || fail "the text was not stored"
first_pid=$(server_pid)
password_sum=$(md5sum <"$QUARRION_SERVER_ROOT/SYSDBA.password")

# Second run while the server runs: the same server and database.
run second
if grep -q "Creating the text database" "$scratch/run.out"; then fail "the second run created the database again"; fi
[ "$(server_pid)" = "$first_pid" ] || fail "the second run started another server"
[ "$(texts)" = 1 ] || fail "the text is gone after the second run"
no_password_in_output second

# A crash: the server killed; the next run starts it again on the same database.
kill -KILL "$first_pid"
while kill -0 "$first_pid" 2>/dev/null && ! grep -q '^[^ ]* ([^)]*) Z' "/proc/$first_pid/stat" 2>/dev/null; do
  sleep 0.05 # the kernel takes the killed process away; nothing to await but its going
done
fb_server_running "$QUARRION_SERVER_ROOT" && fail "the killed server still counts as running"
run "after the crash"
if grep -q "Creating the text database" "$scratch/run.out"; then fail "the run after the crash created the database again"; fi
fb_server_running "$QUARRION_SERVER_ROOT" || fail "the server did not start again after the crash"
[ "$(server_pid)" != "$first_pid" ] || fail "no new server after the crash"
[ "$(md5sum <"$QUARRION_SERVER_ROOT/SYSDBA.password")" = "$password_sum" ] || fail "the password changed"
[ "$(texts)" = 1 ] || fail "the text is gone after the crash"
sql "execute procedure PRC_TXT_INSERT('kept across runs', 29, null); commit;" >/dev/null
[ "$(texts)" = 2 ] || fail "the database takes no text after the crash"
no_password_in_output "after the crash"

# A new server whose password is given, with a program that records its environment.
secret=$(fb_new_password)
cat >"$scratch/app.sh" <<'APP'
#!/bin/sh
cat /proc/self/environ >"$0.environ"
APP
chmod +x "$scratch/app.sh"
if ! QUARRION_SERVER_ROOT=$given QUARRION_SERVER_PORT=$(fb_free_port) QUARRION_DBA_PASSWORD=$secret \
  ISC_PASSWORD=$secret QUARRION_RUN_NO_APP='' QUARRION_RUN_APP=$scratch/app.sh \
  bash "$src/scripts/run.sh" >"$scratch/run.out" 2>&1; then
  cat "$scratch/run.out" >&2
  echo "FAILED: the run command failed (a given password)" >&2
  exit 1
fi
[ -f "$scratch/app.sh.environ" ] || fail "the run command did not start the program"
if grep -qF "$secret" "$scratch/app.sh.environ"; then fail "the program's environment holds the password"; fi
given_pid=$(cat "$given/server.pid")
if grep -qF "$secret" "/proc/$given_pid/environ"; then fail "the server's environment holds the password"; fi
grep -Eq '^Max core file size +0 +0 ' "/proc/$given_pid/limits" || fail "the server may dump core"
[ ! -e "$given/SYSDBA.password" ] || fail "a given password was written to a file"
given_port=$(sed -n 's/^RemoteServicePort = //p' "$given/firebird.conf")
# A sweep is one of the things the server logs, with the database's path.
(
  fb_client_env "$given"
  ISC_USER=SYSDBA ISC_PASSWORD=$secret gfix -sweep "localhost/$given_port:$given/data/vellum.fdb"
) || fail "the given password does not log in"
grep -qF "Sweep is started by SYSDBA" "$given/log/firebird3.0.log" || fail "the server does not log inside its root"
grep -qF "$given/data/vellum.fdb" "$given/log/firebird3.0.log" || fail "the server's log lacks the sweep"
if grep -rqF "$given/" "$FB_SYSTEM_LOG_DIR" 2>/dev/null; then fail "the server wrote to $FB_SYSTEM_LOG_DIR"; fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "run command: first run, second run and a run after a crash keep the server and the text;"
echo "a given password reaches neither server nor program; the server logs in its root"
