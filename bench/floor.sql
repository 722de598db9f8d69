/* The floor database: what Firebird itself does at best on the benchmark's cycles, beside the
   text database on the same server. Run by isql on an empty dialect-3 database (forced writes
   on, as created).
   - FLOOR_ONE: a selectable procedure that suspends one integer (the search cycle's floor);
   - FLOOR_ROWS(n): one that suspends n integers from a loop (the per-row floor);
   - FLOOR_ROW: a table with an integer primary key, one small row per insert and commit. */
CREATE TABLE FLOOR_ROW (
  "Id" INTEGER NOT NULL,
  "Value" INTEGER,
  CONSTRAINT PK_FLOOR_ROW PRIMARY KEY ("Id")
);

SET TERM ^ ;

CREATE PROCEDURE FLOOR_ONE
RETURNS ("N" INTEGER)
AS
BEGIN
  "N" = 1;
  SUSPEND;
END^

CREATE PROCEDURE FLOOR_ROWS ("Count" INTEGER)
RETURNS ("N" INTEGER)
AS
BEGIN
  "N" = 0;
  WHILE ("N" < "Count") DO
  BEGIN
    "N" = "N" + 1;
    SUSPEND;
  END
END^

SET TERM ; ^

COMMIT;
