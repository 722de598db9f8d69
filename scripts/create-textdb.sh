#!/usr/bin/env bash
# Creates an empty text database on a Firebird 3 server and builds it from sql/textdb.sql:
# dialect 3, default character set UTF8, page size 16384. With an operator user named, also
# grants that user the rights the program needs (scripts/grant-operator.sh), so that the desks
# need not log in as SYSDBA.
#
#   scripts/create-textdb.sh [--operator USER] [--compiled-tokeniser] SERVER:PATH
#   scripts/create-textdb.sh [--operator USER] [--compiled-tokeniser] SERVER/PORT:PATH
#
# --compiled-tokeniser also runs sql/textdb-udr.sql, which switches the database's tokeniser to
# the compiled one: only for a server whose administrator has put libquarrion_udr.so (built
# from udr/) into its UDR directory (README, "A shared server"). Without the module the build
# fails and the new database is dropped again.
#
# PATH is a path on the server or an alias of its databases.conf. The administrator's user name
# is ISC_USER (default SYSDBA); the password comes from ISC_PASSWORD or QUARRION_DBA_PASSWORD,
# otherwise it is asked for on the terminal (not echoed). It is never taken from the command
# line, and it reaches isql only through the environment. OPERATOR=USER in the environment is
# the same as --operator USER.
#
# A database that exists already is never touched. When building the text database fails, the
# database this run created is dropped again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
me=create-textdb.sh
# shellcheck source=scripts/textdb-client.sh
source "$here/scripts/textdb-client.sh"

usage() {
  echo "usage: scripts/create-textdb.sh [--operator USER] [--compiled-tokeniser] SERVER:PATH|SERVER/PORT:PATH" >&2
  exit 2
}

operator=${OPERATOR:-}
database=
compiled=
while [ $# -gt 0 ]; do
  case $1 in
    --compiled-tokeniser)
      compiled=1
      shift
      ;;
    --operator)
      [ $# -ge 2 ] || usage
      operator=$2
      shift 2
      ;;
    --operator=*)
      operator=${1#--operator=}
      shift
      ;;
    -*) usage ;;
    *)
      [ -z "$database" ] || usage
      database=$1
      shift
      ;;
  esac
done
[ -n "$database" ] || usage
tc_parse_database "$database"
[ -z "$operator" ] || operator=$(tc_plain_user "$operator")
tc_login

# 1. Never touch an existing database: attach to it first. Only "no such file" lets us go on.
if tc_isql <<<"connect $tc_literal;"; then
  tc_fail "a database exists already at \"$tc_path\" on $tc_where; nothing was changed"
fi
case $tc_out in
  *"No such file or directory"*) ;;
  *) tc_explain "checking for an existing database" ;;
esac

# 2. The empty database. CREATE DATABASE refuses an existing file as well (one made meanwhile).
tc_isql <<<"create database $tc_literal user '$(tc_sql_quote "$ISC_USER")' page_size 16384 default character set UTF8; commit;" ||
  tc_explain "creating the database"

# 3. The text database in it. On a failure the half-built database goes again.
cd "$here/sql"
build="connect $tc_literal; input '$(tc_sql_quote "$here/sql/textdb.sql")'; commit;"
if [ -n "$compiled" ]; then
  # On a line of its own: isql reads an input file only when it reaches the end of the line.
  build="$build
input '$(tc_sql_quote "$here/sql/textdb-udr.sql")';"
fi
if ! tc_isql <<<"$build"; then
  failure=$tc_out
  if tc_isql <<<"connect $tc_literal; drop database;"; then
    tc_out=$failure
    tc_explain "building the text database (the new database was dropped again)"
  fi
  tc_out="$failure
Dropping the half-built database failed too:
$tc_out"
  tc_explain "building the text database"
fi
tokeniser="the PSQL tokeniser"
[ -z "$compiled" ] || tokeniser="the compiled tokeniser"
echo "Created the text database $tc_database (dialect 3, UTF8, page size 16384, $tokeniser)."

# 4. The operator's rights, when asked for.
if [ -n "$operator" ]; then
  bash "$here/scripts/grant-operator.sh" "$operator" "$tc_database" ||
    tc_fail "the database is there, but $operator did not get its rights (see above): run scripts/grant-operator.sh $operator $tc_database"
fi
echo "Each desk logs in with the database string $tc_database"
