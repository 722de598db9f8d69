# shellcheck shell=bash
# What the scripts that work on a text database of some Firebird server share: the database
# string, the administrator's login (never from the command line), isql, and the server's
# errors in plain words. Sourced by create-textdb.sh and grant-operator.sh, which set $me.

TC_ISQL=${FB_ISQL:-/usr/bin/isql-fb}
me=${me:-textdb-client.sh}

# isql gets a client configuration of its own: it talks to servers only, and it offers Srp
# only, never Legacy_Auth, whose DES-based hash whatever answers on the server's port could
# otherwise ask for. The directory goes when the script ends.
tc_client=$(mktemp -d /tmp/quarrion-client-XXXXXX)
trap 'rm -rf "$tc_client"' EXIT
printf 'Providers = Remote\nAuthClient = Srp256, Srp\n' >"$tc_client/firebird.conf"
ln -s "${FB_HOME:-/usr/lib/x86_64-linux-gnu/firebird/3.0}/firebird.msg" "$tc_client/firebird.msg"
export FIREBIRD=$tc_client

tc_fail() {
  echo "$me: $*" >&2
  exit 1
}

# tc_parse_database DATABASE: SERVER:PATH or SERVER/PORT:PATH (SERVER may be [IPv6]); sets
# tc_database, tc_host, tc_port, tc_path, tc_where and tc_literal (the string as an SQL literal).
# A string without a server would make isql open the file itself, with no server at all:
# refused.
tc_parse_database() {
  local re='^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(/[A-Za-z0-9_-]+)?:(.+)$'
  [[ $1 =~ $re ]] ||
    tc_fail "\"$1\" names no server: give SERVER:PATH or SERVER/PORT:PATH (e.g. dbhost/3050:/srv/firebird/texts.fdb or dbhost:texts)"
  tc_database=$1
  tc_host=${BASH_REMATCH[1]}
  tc_port=${BASH_REMATCH[2]#/}
  tc_path=${BASH_REMATCH[3]}
  tc_where="the server $tc_host${tc_port:+ (port $tc_port)}"
  # shellcheck disable=SC2034 # for the scripts that source this file
  tc_literal="'$(tc_sql_quote "$tc_database")'"
}

# tc_sql_quote TEXT: TEXT as the body of an SQL string literal.
tc_sql_quote() { printf '%s' "${1//\'/\'\'}"; }

# tc_plain_user NAME: NAME in capitals when it is a plain user name (as the server keeps such
# names, and as the login dialog sends them); fails otherwise.
tc_plain_user() {
  [[ $1 =~ ^[A-Za-z][A-Za-z0-9_$]{0,30}$ ]] ||
    tc_fail "\"$1\" is not a plain user name (a letter, then letters, digits, _ or \$; at most 31)"
  printf '%s' "${1^^}"
}

# tc_login: the administrator's user name ISC_USER (default SYSDBA) and password from
# ISC_PASSWORD or QUARRION_DBA_PASSWORD, else asked on the terminal without echo; exported as
# ISC_USER and ISC_PASSWORD, where isql takes them from.
tc_login() {
  local user=${ISC_USER:-SYSDBA} password=${ISC_PASSWORD:-${QUARRION_DBA_PASSWORD:-}}
  if [ -z "$password" ]; then
    tc_ask "Password of $user on $tc_host: " ||
      tc_fail "no password: set ISC_PASSWORD or QUARRION_DBA_PASSWORD, or run this from a terminal"
    password=$tc_answer
    [ -n "$password" ] || tc_fail "no password given"
  fi
  export ISC_USER=$user ISC_PASSWORD=$password
  unset QUARRION_DBA_PASSWORD
}

# tc_ask PROMPT: a line read from the terminal without echo, into $tc_answer; fails when there
# is no terminal.
tc_ask() {
  { exec 3<>/dev/tty; } 2>/dev/null || return 1
  printf '%s' "$1" >&3
  tc_answer=
  IFS= read -r -s tc_answer <&3 || true
  printf '\n' >&3
  exec 3>&-
}

# tc_isql: runs the SQL on standard input, stopping at the first error; the output in $tc_out.
# tc_isql_utf8: the same over a UTF8 connection.
tc_out=
tc_isql() {
  tc_out=$("$TC_ISQL" -q -b 2>&1) && return 0
  return 1
}
tc_isql_utf8() {
  tc_out=$("$TC_ISQL" -q -b -ch UTF8 2>&1) && return 0
  return 1
}

# tc_explain WHAT: says in plain words why WHAT failed, then what the server said; exits.
tc_explain() {
  local reason
  case $tc_out in
    *"user name and password are not defined"*)
      reason="$tc_where refused the login of $ISC_USER: the user name or the password is wrong" ;;
    *"Unable to complete network request"* | *"Failed to establish a connection"*)
      reason="no Firebird server answers at $tc_host, port ${tc_port:-3050} (is it running, and does it listen on that address and port: RemoteBindAddress, RemoteServicePort?)" ;;
    *"File exists"*)
      reason="a database file exists already at \"$tc_path\" on $tc_where; nothing was changed" ;;
    *"not allowed by server configuration"*)
      reason="$tc_where does not allow a database at \"$tc_path\" (DatabaseAccess in its firebird.conf)" ;;
    *"Permission denied"*)
      reason="the server's own user may not write at \"$tc_path\" on $tc_where" ;;
    *"UDR module not loaded"*)
      reason="$tc_where has no compiled tokeniser (libquarrion_udr.so in the UDR directory of the server)" ;;
    *"No such file or directory"*)
      reason="there is no database at \"$tc_path\" on $tc_where" ;;
    *"no permission"* | *"not enough privileges"*)
      reason="$tc_where does not let $ISC_USER do that" ;;
    *) reason="$tc_where refused it" ;;
  esac
  {
    echo "$me: $1 failed: $reason."
    echo "The server said:"
    printf '%s\n' "$tc_out" | sed -e '/^$/d' -e 's/^/  /'
  } >&2
  exit 1
}
