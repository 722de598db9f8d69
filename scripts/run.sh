#!/usr/bin/env bash
# Installs what is needed, builds, creates (once) or reuses the local text database on a
# private Firebird server at 127.0.0.1:3050 with the alias vellumdb, and starts Quarrion.
# An existing database is never recreated or emptied.
#   scripts/run.sh          start (the server keeps running after Quarrion closes)
#   scripts/run.sh --stop   stop the private server
# For tests: QUARRION_SERVER_ROOT and QUARRION_SERVER_PORT choose the server's root and port,
# QUARRION_RUN_NO_APP=1 does everything but build and start Quarrion, and QUARRION_RUN_APP
# names a program to start in its place (nothing is built then).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/fbserver.sh

# The password given goes only to the commands that need it (the security database's set-up
# and the isql that builds the text database), never to the server or to Quarrion, which asks
# for it at login.
dba_password=${QUARRION_DBA_PASSWORD:-}
unset QUARRION_DBA_PASSWORD ISC_PASSWORD

port=${QUARRION_SERVER_PORT:-3050}
root=${QUARRION_SERVER_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/quarrion/server}

if [ "${1:-}" = "--stop" ]; then
  fb_server_stop "$root"
  echo "The private Firebird server is stopped."
  exit 0
fi

bash scripts/install-deps.sh
if [ "${QUARRION_RUN_NO_APP:-}" != 1 ] && [ -z "${QUARRION_RUN_APP:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release
fi

# The compiled tokeniser of the build, when there is one: a new text database uses it (a running
# server takes a newly built one at its next start).
FB_UDR_MODULE="$here/build/release/udr/$FB_UDR_MODULE_NAME"

if [ ! -f "$root/security3.fdb" ]; then
  # A new server: its SYSDBA password is QUARRION_DBA_PASSWORD or a new random one, which is
  # kept in a file that only the user can read.
  password=${dba_password:-$(fb_new_password)}
  fb_instance_create "$root" "$port" "$password"
  if [ -z "$dba_password" ]; then
    (umask 077 && printf '%s\n' "$password" >"$root/SYSDBA.password")
  fi
  unset password
else
  fb_instance_create "$root" "$port" "" # rewrites the configuration only
fi
if [ -f "$root/SYSDBA.password" ]; then
  password_note="the password in $root/SYSDBA.password (only you can read it)"
else
  password_note="the password given in QUARRION_DBA_PASSWORD when the server was set up"
fi

if ! fb_server_running "$root"; then
  if fb_port_in_use "$port"; then
    cat >&2 <<MSG
Another server already listens on 127.0.0.1:$port, so the private Firebird server cannot start.
Stop it first (for Debian's own Firebird service: sudo service firebird3.0 stop), or keep it
and point Quarrion at a database there by editing the database string in the login dialog.
MSG
    exit 1
  fi
  fb_server_start "$root" "$port"
fi

if [ ! -f "$root/data/vellum.fdb" ]; then
  echo "Creating the text database (alias vellumdb) in $root/data"
  # Built under another name and renamed when complete, so that a failed build is never
  # mistaken for the user's database on the next run.
  new="$root/data/vellum.new.fdb"
  rm -f "$new"
  if [ -f "$root/SYSDBA.password" ]; then
    ISC_PASSWORD=$(cat "$root/SYSDBA.password") fb_create_textdb "$root" "$port" "$new" "$here/sql"
  else
    ISC_PASSWORD=${dba_password:?set QUARRION_DBA_PASSWORD to the server password} \
      fb_create_textdb "$root" "$port" "$new" "$here/sql"
  fi
  mv "$new" "$root/data/vellum.fdb"
fi
unset dba_password

echo "Log in as SYSDBA with $password_note."
echo "Stop the server later with: scripts/run.sh --stop"
if [ "${QUARRION_RUN_NO_APP:-}" = 1 ]; then exit 0; fi
exec "${QUARRION_RUN_APP:-$here/build/release/app/quarrion}"
