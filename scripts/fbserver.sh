# shellcheck shell=bash
# Private Firebird 3 server instances: one root directory per instance, nothing written to /etc,
# listening on 127.0.0.1 only. Sourced by run.sh, test.sh and the benchmark.
#
# An instance root R (mode 0700) holds firebird.conf, databases.conf, its own security
# database, the character-set module, lock and temp directories, data/ (the only place
# databases may live), log/ (the server's log, firebird3.0.log), server.pid and server.out,
# and client/, the configuration of the scripts' own clients.
#
# Secrets: the SYSDBA password never appears on a command line. It goes to isql on standard
# input or, for the clients that log in to the server, through the environment of that one
# command (ISC_PASSWORD). The server starts with a clean environment, so no password of the
# calling script or test lives on in it, and with core dumps off: the server moves itself to
# /tmp, and a core file there would hold whatever it had in memory.
#
# Logging: the Debian build has its log directory (/var/log/firebird) compiled in, shared by
# every server on the machine, and no setting moves it. So the server and the embedded
# set-up tools run in a mount namespace of their own in which R/log is mounted over that
# directory (for a user other than root, inside a user namespace of their own, where they
# count as root; when the system allows neither, they run without it and say so).
#
# Authentication: servers and the scripts' clients offer Srp256 and Srp only, never the
# DES-based Legacy_Auth; the wire is always encrypted (WireCrypt = Required).

FB_HOME=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SERVER=/usr/sbin/firebird
FB_ISQL=/usr/bin/isql-fb
FB_SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fbserver.sh

# fb_env ROOT: the environment of the instance's server and of the embedded tools that set
# up its security database.
fb_env() {
  export FIREBIRD="$1" FIREBIRD_LOCK="$1/lock" FIREBIRD_TMP="$1/tmp"
}

FB_SYSTEM_LOG_DIR=/var/log/firebird

# fb_private_log ROOT COMMAND...: runs COMMAND with ROOT/log in place of the system log
# directory (see Logging above). Replaces the calling (sub)shell, so a background call's $!
# is COMMAND's pid.
fb_private_log() {
  local root=$1 ns
  shift
  if [ "$(id -u)" = 0 ]; then ns=(unshare -m); else ns=(unshare -r -m); fi
  if [ -d "$FB_SYSTEM_LOG_DIR" ] && "${ns[@]}" true 2>/dev/null; then
    exec "${ns[@]}" sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' \
      "$root/log" "$FB_SYSTEM_LOG_DIR" "$@"
  fi
  echo "note: no private mount namespace here; the Firebird server logs to $FB_SYSTEM_LOG_DIR" >&2
  exec "$@"
}

# fb_client_env ROOT: the environment of a client (isql, gfix) that talks to the instance's
# server: it reaches databases through a server only (a path without a host goes to this
# machine's server, never to an engine inside the client) and offers Srp only.
fb_client_env() {
  export FIREBIRD="$1/client" FIREBIRD_LOCK="$1/lock" FIREBIRD_TMP="$1/tmp"
}

# fb_port_in_use PORT: true when something listens on 127.0.0.1:PORT (or on all interfaces).
fb_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# fb_free_port: a loopback port nobody listens on, from a range clear of the default 3050 and
# below the kernel's range of ephemeral ports: a port of that range can be held by any outgoing
# connection, and a server's bind then fails although nothing listens there.
fb_free_port() {
  local p lo=20000 hi first=32768
  read -r first _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  hi=$((first - 1))
  [ "$hi" -ge $((lo + 1000)) ] || { lo=10000; hi=19999; }
  for _ in $(seq 1 200); do
    p=$((lo + RANDOM % (hi - lo + 1)))
    if ! fb_port_in_use "$p"; then echo "$p"; return 0; fi
  done
  echo "no free loopback port found" >&2
  return 1
}

# fb_new_password: 32 random hexadecimal digits (no pipe that a reader closes early, which
# would fail under pipefail).
fb_new_password() {
  od -An -N16 -tx1 /dev/urandom | tr -d ' \n'
}

# fb_sql_quote TEXT: TEXT as an SQL string literal body (single quotes doubled).
fb_sql_quote() {
  printf '%s' "${1//\'/\'\'}"
}

# The compiled tokeniser (built from udr/): the UDR engine of an instance loads it from
# ROOT/plugins/udr by this name.
FB_UDR_MODULE_NAME=libquarrion_udr.so

# fb_install_udr ROOT MODULE: put the compiled tokeniser MODULE into the instance's UDR
# directory. A new file under a temporary name, then renamed: a running server that has the
# old one loaded keeps it, intact, until it stops (overwriting it in place could crash it).
fb_install_udr() {
  local dir=$1/plugins/udr
  mkdir -p "$dir"
  cp -f "$2" "$dir/.$FB_UDR_MODULE_NAME.new" &&
    chmod 644 "$dir/.$FB_UDR_MODULE_NAME.new" &&
    mv -f "$dir/.$FB_UDR_MODULE_NAME.new" "$dir/$FB_UDR_MODULE_NAME"
}

# fb_has_udr ROOT: true when the instance has the compiled tokeniser.
fb_has_udr() {
  [ -f "$1/plugins/udr/$FB_UDR_MODULE_NAME" ]
}

# fb_instance_create ROOT PORT PASSWORD: lay out the instance and set its SYSDBA password.
# An existing instance is left as it is, except that its configuration is rewritten. When
# FB_UDR_MODULE names a built compiled tokeniser, it is installed too (see fb_install_udr).
fb_instance_create() {
  local root=$1 port=$2 password=$3
  mkdir -p "$root"/{lock,tmp,data,intl,plugins/udr,client,log}
  chmod 700 "$root"
  # DefaultDbCachePages: a SuperServer caches 2048 pages (32 MB at 16 KB pages) by default,
  # less than a text database of 100 000 texts (about 180 MB); a frequent key word's links are
  # spread over most of the link table's pages, so they were read again on every search. With
  # 8192 pages (128 MB, server RSS about 220 MB after the benchmark instead of 125 MB) the
  # searches for the most frequent words took 30-40% less there (26 instead of 37 ms for 9377
  # hits). Bigger caches gained nothing more that was measurable. FB_CACHE_PAGES and
  # FB_SERVER_MODE (SuperClassic: a cache per attachment) change both, for experiments such as
  # the crash checker's runs in another server mode.
  cat >"$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $root/security3.fdb
DatabaseAccess = Restrict $root/data
UdfAccess = None
ExternalFileAccess = None
DefaultDbCachePages = ${FB_CACHE_PAGES:-8192}
${FB_SERVER_MODE:+ServerMode = $FB_SERVER_MODE}
AuthServer = Srp256, Srp
AuthClient = Srp256, Srp
UserManager = Srp
WireCrypt = Required
EOF
  cat >"$root/client/firebird.conf" <<EOF
RemoteServicePort = $port
Providers = Remote, Loopback
AuthClient = Srp256, Srp
WireCrypt = Required
EOF
  ln -sf "$FB_HOME/firebird.msg" "$root/client/firebird.msg"
  cat >"$root/databases.conf" <<EOF
security.db = $root/security3.fdb
{
  RemoteAccess = false
}
vellumdb = $root/data/vellum.fdb
EOF
  # The character-set module must be a copy: through a symlink the character sets load but
  # then report themselves as not installed.
  cp -f "$FB_HOME/intl/libfbintl.so" "$root/intl/libfbintl.so"
  cp -f "$FB_HOME/intl/fbintl.conf" "$root/intl/fbintl.conf"
  ln -sf "$FB_HOME/firebird.msg" "$root/firebird.msg"
  sed 's#^\([[:space:]]*path = \).*#\1'"$root"'/plugins/udr#' /etc/firebird/3.0/plugins.conf \
    >"$root/plugins.conf"
  if [ -n "${FB_UDR_MODULE:-}" ] && [ -f "$FB_UDR_MODULE" ]; then
    fb_install_udr "$root" "$FB_UDR_MODULE" || return 1
  fi
  if [ ! -f "$root/security3.fdb" ]; then
    echo "create database '$root/security3.fdb';" |
      (fb_env "$root" && fb_private_log "$root" "$FB_ISQL" -q >/dev/null) || return 1
    fb_set_password "$root" "$password" || return 1
  fi
}

# fb_set_password ROOT PASSWORD: (re)set SYSDBA's password by an embedded attach.
fb_set_password() {
  local root=$1 password=$2
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "$(fb_sql_quote "$password")" |
    (fb_env "$root" && fb_private_log "$root" "$FB_ISQL" -q -user SYSDBA "$root/security3.fdb" >/dev/null)
}

# fb_server_running ROOT: true when the instance's server process is alive.
fb_server_running() {
  local pid
  [ -f "$1/server.pid" ] || return 1
  pid=$(cat "$1/server.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q firebird "/proc/$pid/cmdline" 2>/dev/null
}

# fb_pid_listens PID PORT: true when process PID itself has a listening TCP socket on PORT (as
# /proc/net/tcp and tcp6 and the process's open files tell); when those cannot be read here,
# true when it is alive and something listens on PORT.
fb_pid_listens() {
  local pid=$1 port=$2 inodes fd link tables=()
  for fd in /proc/net/tcp /proc/net/tcp6; do
    if [ -r "$fd" ]; then tables+=("$fd"); fi
  done
  if [ ${#tables[@]} -eq 0 ]; then
    fb_port_in_use "$port" && kill -0 "$pid" 2>/dev/null
    return
  fi
  inodes=$(awk -v port="$(printf ':%04X' "$2")" \
    'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { print "socket:[" $10 "]" }' \
    "${tables[@]}" 2>/dev/null) || true
  [ -n "$inodes" ] || return 1
  if ! ls "/proc/$pid/fd" >/dev/null 2>&1; then
    fb_port_in_use "$port" && kill -0 "$pid" 2>/dev/null
    return
  fi
  for fd in "/proc/$pid/fd"/*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    case $'\n'"$inodes"$'\n' in *$'\n'"$link"$'\n'*) return 0 ;; esac
  done
  return 1
}

# fb_server_start ROOT PORT: start the instance's server and wait until it takes connections.
# It counts as started only when its own process listens on the port: another server that took
# the port between the check below and the bind (two instances that chose the same free port
# at the same moment) makes it fail, never pass for it.
fb_server_start() {
  local root=$1 port=$2 pid
  if fb_port_in_use "$port"; then
    echo "port 127.0.0.1:$port is already in use" >&2
    return 1
  fi
  (
    cd "$root" || exit 1
    # Hard limit too, so that the server cannot raise it again.
    ulimit -c 0
    # Only what the server needs; nothing of the caller's environment (a password in
    # QUARRION_DBA_PASSWORD or ISC_PASSWORD, a test's secrets) goes with it.
    setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$root" LANG=C.UTF-8 \
      FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" \
      bash -c 'source "$0" && fb_private_log "$1" "$2"' "$FB_SCRIPT" "$root" "$FB_SERVER" \
      </dev/null >"$root/server.out" 2>&1 &
    echo $! >"$root/server.pid"
  )
  pid=$(cat "$root/server.pid")
  # Usually ready within a fraction of a second; a machine loaded by parallel tests can take
  # much longer.
  local others=0
  for _ in $(seq 1 300); do
    if fb_pid_listens "$pid" "$port"; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    # Something else listens there: the server would keep trying to bind until that goes.
    if fb_port_in_use "$port"; then
      others=$((others + 1))
      [ "$others" -lt 30 ] || break
    fi
    sleep 0.1
  done
  echo "the Firebird server did not start on 127.0.0.1:$port; its output ($root/server.out):" >&2
  cat "$root/server.out" >&2 2>/dev/null || true
  # One that is still trying goes, so that it cannot come up later unseen.
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$root/server.pid"
  return 1
}

# fb_server_stop ROOT: stop the instance's server (and wait for it to go).
fb_server_stop() {
  local root=$1 pid
  [ -f "$root/server.pid" ] || return 0
  pid=$(cat "$root/server.pid")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -KILL "$pid" 2>/dev/null; then
      # Gone once it is a zombie (it is not our child) or reaped: nothing of it writes in the
      # root any more, which the callers remove next.
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        case $(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) in Z | X | "") break ;; esac
        sleep 0.1
      done
    fi
  fi
  rm -f "$root/server.pid"
}

# fb_create_textdb ROOT PORT DBSPEC SQLDIR [TOKENISER]: create an empty UTF8 database DBSPEC
# (an alias or a path inside ROOT/data) through the server and build the text database in it.
# Its tokeniser is the compiled one when the instance has it (textdb-udr.sql after textdb.sql),
# else the PSQL one; TOKENISER "psql" or "compiled" chooses (compiled without the module
# fails). The page size is FB_PAGE_SIZE, 16384 unless set. The password comes from ISC_PASSWORD
# in the environment.
fb_create_textdb() {
  local root=$1 port=$2 db=$3 sqldir=$4 tokeniser=${5:-}
  if [ -z "$tokeniser" ]; then
    tokeniser=psql
    if fb_has_udr "$root"; then tokeniser=compiled; fi
  fi
  local switch=""
  case "$tokeniser" in
    psql) ;;
    compiled)
      if ! fb_has_udr "$root"; then
        echo "the compiled tokeniser is not installed in $root/plugins/udr" >&2
        return 1
      fi
      switch="input '$sqldir/textdb-udr.sql';" ;;
    *) echo "fb_create_textdb: unknown tokeniser '$tokeniser' (psql or compiled)" >&2; return 2 ;;
  esac
  (
    fb_client_env "$root"
    cd "$sqldir" || exit 1
    printf "create database 'localhost/%s:%s' user 'SYSDBA' page_size %s default character set UTF8;\ninput '%s/textdb.sql';\ncommit;\n%s\n" \
      "$port" "$db" "${FB_PAGE_SIZE:-16384}" "$sqldir" "$switch" | ISC_USER=SYSDBA "$FB_ISQL" -q -b
  )
}

# fb_throwaway_server NAME: a private server for one run of a script, on a free loopback port,
# with a new root /tmp/NAME-XXXXXX and the password QUARRION_DBA_PASSWORD or a generated one.
# Sets root, port and password; the server is stopped and its root removed when the script
# exits, whatever happens.
fb_throwaway_server() {
  root=$(mktemp -d "/tmp/$1-XXXXXX")
  trap 'fb_server_stop "$root" || true; rm -rf "$root"' EXIT INT TERM
  password=${QUARRION_DBA_PASSWORD:-$(fb_new_password)}
  # From here on only the commands that need it get the password, never every child.
  unset QUARRION_DBA_PASSWORD
  # A port that another instance took at the same moment: the instance moves to another one.
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$(fb_free_port) || return 1
    fb_instance_create "$root" "$port" "$password" || return 1
    if fb_server_start "$root" "$port"; then return 0; fi
    echo "trying another port (attempt $attempt of 5 failed)" >&2
  done
  return 1
}
