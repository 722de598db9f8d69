/*
 * Switches the tokeniser of a text database built by textdb.sql to the compiled one: the
 * external procedure "keywords" of the module quarrion_udr (built from udr/), which gives
 * exactly what the PSQL PRC_TXT_KEYWORDS gives, refusals included, several times faster.
 * PRC_TXT_INSERT and PRC_TXT_DOSEARCH call it by the same name and signature, so nothing else
 * changes.
 *
 * Only for a server that has the module in its UDR directory (plugins/udr of its root, or what
 * the UDR engine's "path" in plugins.conf names): run by isql after textdb.sql, by a user who
 * may alter the database's procedures. textdb.sql alone builds a complete database without it.
 * Altering PRC_TXT_KEYWORDS back to textdb.sql's PSQL body switches back.
 *
 * Invalid UTF-8 is refused with the database's own E_TXT_NOT_UTF8, as the PSQL tokeniser
 * raises it (callers can catch it by name). The server loads the module once and keeps it
 * until it stops: a new build of the module takes effect at its next start.
 */

SET SQL DIALECT 3;

ALTER PROCEDURE PRC_TXT_KEYWORDS (
  "Txt"        VARCHAR(32765) CHARACTER SET NONE,
  "WithPrefix" SMALLINT = 0)
RETURNS (
  "Word"     VARCHAR(60) CHARACTER SET UTF8,
  "IsPrefix" SMALLINT)
EXTERNAL NAME 'quarrion_udr!keywords' ENGINE UDR;

COMMIT;
