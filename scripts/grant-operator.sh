#!/usr/bin/env bash
# Gives an operator user of a Firebird 3 server the rights Quarrion needs on a text database,
# and no more: read the languages, texts, stop words and key words; add stop words; store texts
# and search through the procedures. Everything else (changing or deleting texts, key words or
# languages, changing the schema) stays with the administrator.
#
#   scripts/grant-operator.sh USER SERVER:PATH|SERVER/PORT:PATH
#
# The login is the administrator's, as for create-textdb.sh: ISC_USER (default SYSDBA), the
# password from ISC_PASSWORD or QUARRION_DBA_PASSWORD or asked on the terminal. USER is a plain
# user name, kept in capitals as the login dialog sends it. A user the server does not have yet
# is created, with its password from QUARRION_OPERATOR_PASSWORD or asked twice on the terminal
# (never from the command line). Running it again for the same or another user is harmless.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
me=grant-operator.sh
# shellcheck source=scripts/textdb-client.sh
source "$here/scripts/textdb-client.sh"

[ $# -eq 2 ] || {
  echo "usage: scripts/grant-operator.sh USER SERVER:PATH|SERVER/PORT:PATH" >&2
  exit 2
}
operator=$(tc_plain_user "$1")
tc_parse_database "$2"
tc_login

# The operator's own rights, by the statements the program runs.
grants="grant select on TXT_LANGUAGE to user $operator;
grant select on TXT_TEXT to user $operator;
grant select on TXT_IGNORDEWORD to user $operator;
grant select on TXT_KEYWORD to user $operator;
grant insert on TXT_IGNORDEWORD to user $operator;
grant execute on procedure PRC_TXT_INSERT to user $operator;
grant execute on procedure PRC_TXT_DOSEARCH to user $operator;
grant execute on procedure PRC_TXT_KEYWORDS to user $operator;"

# The database's own procedures, functions and triggers work on behalf of the operator: a
# Firebird 3 server checks their rights too (tables, sequences, exceptions, the procedures and
# functions they call), so each gets those of every object of the schema, whatever the schema
# holds today.
objects=$(
  cat <<'SQL'
set term ^;
execute block as
  declare kind varchar(20);
  declare name varchar(63);
  declare what varchar(200);
  -- A name as a quoted identifier.
  declare function q(n varchar(63)) returns varchar(130) as
  begin
    return '"' || replace(trim(n), '"', '""') || '"';
  end
begin
  for select kind, name from (
        select 'PROCEDURE' kind, rdb$procedure_name name from rdb$procedures
          where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        union all select 'FUNCTION', rdb$function_name from rdb$functions
          where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
        union all select 'PACKAGE', rdb$package_name from rdb$packages
          where coalesce(rdb$system_flag, 0) = 0
        union all select 'TRIGGER', rdb$trigger_name from rdb$triggers
          where coalesce(rdb$system_flag, 0) = 0)
      into :kind, :name do
  begin
    for select what from (
          select 'ALL ON ' || q(rdb$relation_name) what from rdb$relations
            where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null
          union all select 'USAGE ON SEQUENCE ' || q(rdb$generator_name) from rdb$generators
            where coalesce(rdb$system_flag, 0) = 0
          union all select 'USAGE ON EXCEPTION ' || q(rdb$exception_name) from rdb$exceptions
            where coalesce(rdb$system_flag, 0) = 0
          union all select 'EXECUTE ON PROCEDURE ' || q(rdb$procedure_name) from rdb$procedures
            where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
          union all select 'EXECUTE ON FUNCTION ' || q(rdb$function_name) from rdb$functions
            where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null
          union all select 'EXECUTE ON PACKAGE ' || q(rdb$package_name) from rdb$packages
            where coalesce(rdb$system_flag, 0) = 0)
        into :what do
      execute statement 'GRANT ' || what || ' TO ' || kind || ' ' || q(name);
  end
end^
set term ;^
SQL
)

# The block first, committed: isql runs the GRANT statements in a transaction of their own,
# which would conflict with the block's uncommitted grants.
tc_isql <<<"connect $tc_literal;
$objects
commit;
$grants
commit;" || tc_explain "granting $operator the rights of an operator"
echo "$operator may now use the text database $tc_database (as an operator, not as its administrator)."

# A user the server does not know yet cannot log in: create it, with the password from
# QUARRION_OPERATOR_PASSWORD or asked twice on the terminal. Over a UTF8 connection, so that a
# password with non-ASCII letters is kept as the desks type it. (Only an administrator sees all
# users; for anyone else the user looks unknown and the CREATE USER below is refused.)
tc_isql <<<"connect $tc_literal; set heading off; select 'known' from sec\$users where sec\$user_name = '$operator';" ||
  tc_explain "looking up the user $operator"
case $tc_out in
  *known*) exit 0 ;;
esac
secret=${QUARRION_OPERATOR_PASSWORD:-}
unset QUARRION_OPERATOR_PASSWORD
if [ -z "$secret" ]; then
  if ! tc_ask "The server has no user $operator yet. Its new password (empty: do not create it): "; then
    echo "Note: the server has no user $operator yet; create it with QUARRION_OPERATOR_PASSWORD set, or from a terminal."
    exit 0
  fi
  secret=$tc_answer
  [ -n "$secret" ] || {
    echo "Note: the server has no user $operator yet; nobody can log in as $operator."
    exit 0
  }
  tc_ask "The same password again: " || true
  [ "$tc_answer" = "$secret" ] || tc_fail "the two passwords differ; $operator was not created"
fi
if ! tc_isql_utf8 <<<"connect $tc_literal; create user $operator password '$(tc_sql_quote "$secret")' using plugin Srp; commit;"; then
  tc_out=${tc_out//"$secret"/"(the password)"}
  tc_explain "creating the user $operator"
fi
unset secret tc_answer
echo "Created the user $operator on $tc_where."
