/*
 * The text database: languages, stop words, texts, key words and the key word <-> text links
 * (each text's links pending in one row of its own until a merge moves them into the link
 * index), with the procedures that store a text (indexing its key words), merge, and search
 * by key word.
 *
 * Run by isql against an empty dialect-3 database created with DEFAULT CHARACTER SET UTF8.
 * The program connects without a connection character set (NONE), so text travels as the raw
 * UTF-8 bytes the program holds. Texts are therefore kept in CHARACTER SET NONE columns, byte
 * for byte, and validated as UTF-8 when they are stored; key words and stop words are UTF8 so
 * that LOWER folds non-ASCII letters.
 *
 * Key words (one rule for indexing and searching, see PRC_TXT_KEYWORDS): separators are every
 * ASCII character other than A-Z, a-z, 0-9; U+0080..U+00BF; U+00D7 and U+00F7; and
 * U+2000..U+206F. Every other character is a word character. A key word is a maximal run of
 * word characters, folded by LOWER (UTF8) and cut to its first 60 characters. Key words equal
 * to a stop word of the text's language (stop words are compared case-insensitively, folded by
 * the same LOWER) are not indexed and are never found.
 */

SET SQL DIALECT 3;

/* ---------------------------------------------------------------------------------------- */
/* Failures the procedures and triggers raise, with messages meant for the user.             */

CREATE EXCEPTION E_TXT_NOT_UTF8 'Text is not valid UTF-8';
CREATE EXCEPTION E_TXT_NO_TEXT 'Text is missing (NULL)';
CREATE EXCEPTION E_TXT_UNKNOWN_LANGUAGE 'Unknown language: @1';
CREATE EXCEPTION E_TXT_UNKNOWN_PRIOR_TEXT 'Prior text @1 does not exist in language @2';
CREATE EXCEPTION E_TXT_EMPTY_STOPWORD 'Stop word is empty';
CREATE EXCEPTION E_TXT_DUPLICATE_STOPWORD 'Stop word "@1" already exists for language @2';
CREATE EXCEPTION E_TXT_KEYWORD_IN_USE 'Key word @1 is held by texts';
CREATE EXCEPTION E_TXT_LANGUAGE_IN_USE 'Language @1 is used by texts or key words';
CREATE EXCEPTION E_TXT_PRIOR_TEXT_IN_USE 'Text @1 is followed by other texts';
CREATE EXCEPTION E_TXT_TEXT_RENUMBERED 'Text @1 has key words and cannot be given another Id';
CREATE EXCEPTION E_TXT_KEYWORD_ID_GIVEN 'Key word Ids are given by the database (not @1)';
CREATE EXCEPTION E_TXT_SEGMENT_SIZE_FIXED 'The segment size cannot change once texts are linked';
CREATE EXCEPTION E_TXT_KEYWORD_EXISTS 'Key word "@1" already exists for language @2';
CREATE EXCEPTION E_TXT_IDS_HELD 'No free text Id in @1 tries, the last @2: SEQ_TXT_TEXT stands below the stored texts';
CREATE EXCEPTION E_TXT_KEYWORD_HELD 'Key word "@1" is being added by a transaction that has not ended in @2 ms';

/* ---------------------------------------------------------------------------------------- */
/* Generators                                                                                 */

CREATE SEQUENCE SEQ_TXT_TEXT;
CREATE SEQUENCE SEQ_TXT_KEYWORD;
CREATE SEQUENCE SEQ_TXT_IGNORDEWORD;

/* ---------------------------------------------------------------------------------------- */
/* Tables                                                                                     */

CREATE TABLE TXT_LANGUAGE (
  "Id"   INTEGER NOT NULL,
  "Name" VARCHAR(40) CHARACTER SET UTF8 NOT NULL,
  CONSTRAINT PK_TXT_LANGUAGE PRIMARY KEY ("Id"),
  CONSTRAINT UQ_TXT_LANGUAGE_NAME UNIQUE ("Name")
);

/* Stop words. "IgnoreWord" is kept as given (blanks included); "FoldedWord" is its LOWER
   form, filled by the trigger, and is what key words are compared with. */
CREATE TABLE TXT_IGNORDEWORD (
  "Id"          INTEGER NOT NULL,
  "IgnoreWord"  VARCHAR(60) CHARACTER SET UTF8 NOT NULL,
  "RefLanguage" INTEGER NOT NULL,
  "FoldedWord"  VARCHAR(60) CHARACTER SET UTF8 NOT NULL,
  CONSTRAINT PK_TXT_IGNORDEWORD PRIMARY KEY ("Id"),
  CONSTRAINT UQ_TXT_IGNORDEWORD_FOLDED UNIQUE ("RefLanguage", "FoldedWord"),
  CONSTRAINT FK_TXT_IGNORDEWORD_LANGUAGE FOREIGN KEY ("RefLanguage")
    REFERENCES TXT_LANGUAGE ("Id")
);

/* Texts, byte for byte. "RefPriorText" is the optional text this one follows (a revision or
   continuation of it); see PRC_TXT_INSERT.
   "Words" is the text's forward index: its distinct key words as UTF-8 bytes, in ascending
   order, each list led and followed by ';' (a separator, so never part of a key word):
   ";fox;jumps;", so that a word is found by one POSITION of ";word;" and a prefix by one of
   ";prefix". Written by PRC_TXT_INSERT in the same INSERT as the text (so no page more), and
   read by a search of several terms to check a candidate text for the other terms. NULL when
   the list would not fit (a long text of very many key words): the text is then tokenised
   again for that check, which is slow but rare.
   Neither "RefLanguage" nor "RefPriorText" has a foreign key: each would bring an index whose
   every new entry lands on the last page of one long chain of equal keys (two languages; NULL
   for nearly every text), so one more page written by every commit of a text (21 -> 19 pages
   per text on the fortune texts). TRG_TXT_TEXT_BIU checks both on every insert and update,
   TRG_TXT_TEXT_BUD keeps a text that another one follows, TRG_TXT_LANGUAGE_BUD a language
   that texts use. */
CREATE TABLE TXT_TEXT (
  "Id"           INTEGER NOT NULL,
  "Text"         VARCHAR(32765) CHARACTER SET NONE NOT NULL,
  "RefLanguage"  INTEGER NOT NULL,
  "RefPriorText" INTEGER,
  "Words"        VARCHAR(16000) CHARACTER SET NONE,
  CONSTRAINT PK_TXT_TEXT PRIMARY KEY ("Id")
);

/* Key words, each once per language. "RefLanguage" has no foreign key for the same reason as
   in TXT_TEXT (its index cost one more page per text that brings a new key word);
   TRG_TXT_KEYWORD_BIU checks it, and TRG_TXT_LANGUAGE_BUD finds a language's key words by the
   unique index, which starts with "RefLanguage".
   "Id" has no index: nothing looks a key word up by its Id (the search and the merge go from
   the word to the Id, and from the Id to the posting lists), and an index on it cost one page
   write more per text that brings a new key word (the index's last leaf). Its Ids come from
   SEQ_TXT_KEYWORD only, so they never repeat: PRC_TXT_INSERT takes them, a key word inserted
   by hand without an Id gets the next one, and TRG_TXT_KEYWORD_BIU refuses every other Id. */
CREATE TABLE TXT_KEYWORD (
  "Id"          INTEGER NOT NULL,
  "RefLanguage" INTEGER NOT NULL,
  "Word"        VARCHAR(60) CHARACTER SET UTF8 NOT NULL,
  CONSTRAINT UQ_TXT_KEYWORD_WORD UNIQUE ("RefLanguage", "Word"),
  CONSTRAINT CK_TXT_KEYWORD_WORD CHECK ("Word" <> '')
);

/* Which text holds which key word, once per pair: the link index, written by PRC_TXT_MERGE.
   "Segment" is the text's segment, FLOOR("RefText" / the segment size of TXT_MERGE), and
   leads the primary key, so the links of the newest texts (what every merge writes) lie on a
   few leaves at the end of the index instead of one leaf per key word all over it; a key
   word's links of one segment are found by an equality probe on ("Segment", "RefKeyword").
   Every link and its segment are written by PRC_TXT_MERGE only, which computes the segment
   from the text's Id (FN_TXT_SEGMENT), so a pair is still there once: the segment follows
   from the text. "RefKeyword" has no foreign key: its index would be a second index whose
   entries scatter over the key words, and cost about 7 more page writes per stored text (31
   instead of 24 on the fortune texts). TRG_TXT_KEYWORD_BUD keeps a linked key word from
   being deleted or renumbered. */
CREATE TABLE TXT_KEYWORDTEXT (
  "Segment"    INTEGER NOT NULL,
  "RefKeyword" INTEGER NOT NULL,
  "RefText"    INTEGER NOT NULL,
  CONSTRAINT PK_TXT_KEYWORDTEXT PRIMARY KEY ("Segment", "RefKeyword", "RefText"),
  CONSTRAINT FK_TXT_KEYWORDTEXT_TEXT FOREIGN KEY ("RefText") REFERENCES TXT_TEXT ("Id")
    ON DELETE CASCADE
);

/* Packed posting lists: the links of a key word, many texts to a row, as the search reads
   them. A chunk is a string of text Ids in ascending order, each written as the 10 decimal
   digits of Id + 2147483648 (so every INTEGER Id has the same width, zero-padded, and the
   pieces compare as strings in the order of their Ids); the i-th Id starts at byte
   10 * i + 1 and is read back by one SUBSTRING and CAST. "FirstText" is the chunk's first Id.
   A chunk never spans two segments. A key word's chunks hold disjoint ranges in the order of
   their "FirstText"; in a packed segment (TXT_SEGMENT) they hold exactly the key word's links
   of that segment, in the segment being packed those of the key words up to its cursor, and
   in any other segment there are none. PRC_TXT_MERGE packs a closed segment's links key word
   by key word, at most 128 Ids to a chunk, and puts a link it writes later into a packed part
   (a text that committed late) into the chunk of its segment whose range holds it (split in
   two past 256 Ids). */
CREATE TABLE TXT_POSTING (
  "RefKeyword" INTEGER NOT NULL,
  "FirstText"  INTEGER NOT NULL,
  "Texts"      VARCHAR(8000) CHARACTER SET NONE NOT NULL,
  CONSTRAINT PK_TXT_POSTING PRIMARY KEY ("RefKeyword", "FirstText")
);

/* The segments that have links: "Segment" holds the texts with Ids from "Segment" * size up
   to the next segment's first (the size is TXT_MERGE."SegmentSize"). A segment is closed once
   the text generator has passed its end; PRC_TXT_MERGE then packs its links into chunks
   (TXT_POSTING), in slices, in key word order: "PackedTo" is the last key word whose links of
   the segment are packed (NULL: none yet), and "Packed" becomes 1 when all are. Written by the
   merge only: a row when it links the first text of a segment, and an update when packing
   advances, so a few rows per thousand texts. The search reads the segments not packed
   (by the second index, a row or two as a rule) and reads their links instead of chunks. */
CREATE TABLE TXT_SEGMENT (
  "Segment"  INTEGER NOT NULL,
  "Packed"   SMALLINT DEFAULT 0 NOT NULL,
  "PackedTo" INTEGER,
  CONSTRAINT PK_TXT_SEGMENT PRIMARY KEY ("Segment"),
  CONSTRAINT CK_TXT_SEGMENT_PACKED CHECK ("Packed" IN (0, 1))
);
CREATE INDEX IX_TXT_SEGMENT_PACKED ON TXT_SEGMENT ("Packed", "Segment");

/* The key words of texts not merged into the link index yet: one row per text (several for a
   text of very many key words), written by the text's own transaction, so the text is
   findable as soon as it is committed, while the link index (where each text's key words land
   on as many leaf pages as it has regions of key words) is written in batches by
   PRC_TXT_MERGE. "Words" holds key words as UTF-8 bytes and "KeywordIds" their Ids, each list
   led and followed by ';': ";fox;jumps;" and ";17;4711;". The table holds a few dozen rows,
   read whole by the merge and by language by the search, but always through
   IX_TXT_PENDING_LANGUAGE_TEXT (language first, so that a search reads only its own
   language's pending rows), never by a natural scan: after a server crash Firebird 3 can
   leave a pointer page that marks a data page empty while the page holds committed records,
   and a natural scan skips such a page (an index read finds its records). A text whose
   pending row is skipped would never be found nor merged; the index costs one page more
   written by every text's commit. The lists are 1000 bytes at most (a fortune text's fit in
   one row; a longer text takes several): every search reads every pending row of its
   language, and a record is unpacked to its columns' full declared length, so 8000-byte
   lists cost the scan about 1 µs a row more. */
CREATE TABLE TXT_PENDING (
  "RefText"     INTEGER NOT NULL,
  "RefLanguage" INTEGER NOT NULL,
  "Words"       VARCHAR(1000) CHARACTER SET NONE NOT NULL,
  "KeywordIds"  VARCHAR(1000) CHARACTER SET NONE NOT NULL
);
CREATE INDEX IX_TXT_PENDING_LANGUAGE_TEXT ON TXT_PENDING ("RefLanguage", "RefText");

/* The (segment, key word, text) pairs of one merge, sorted before the links and chunks are
   written. Rows live in the merge's own transaction and are never written to the database
   file. */
CREATE GLOBAL TEMPORARY TABLE TXT_MERGEPAIR (
  "Segment"    INTEGER NOT NULL,
  "RefKeyword" INTEGER NOT NULL,
  "RefText"    INTEGER NOT NULL
) ON COMMIT DELETE ROWS;

/* The texts one merge has met among the pending rows, so that it takes every pending row of
   each of them (see PRC_TXT_MERGE). Never written to the database file. */
CREATE GLOBAL TEMPORARY TABLE TXT_MERGETEXT (
  "RefText"    INTEGER NOT NULL,
  CONSTRAINT PK_TXT_MERGETEXT PRIMARY KEY ("RefText")
) ON COMMIT DELETE ROWS;

/* One row, updated by every merge in its own transaction: a writer that cannot update it
   at once (another merge holds it) leaves the merging to that one. "SegmentSize" is the
   number of text Ids per segment of the link index (see TXT_KEYWORDTEXT); it can be set
   only while no text is linked (TRG_TXT_MERGE_BU). 2048 measured best of 512 to 4096 on the
   fortune texts (fewest page writes per text and the lowest p99.9 of the insert at 100 000
   texts; see sql/README.md). */
CREATE TABLE TXT_MERGE (
  "Merges"      BIGINT NOT NULL,
  "SegmentSize" INTEGER DEFAULT 2048 NOT NULL,
  CONSTRAINT CK_TXT_MERGE_SEGMENTSIZE CHECK ("SegmentSize" > 0)
);
INSERT INTO TXT_MERGE ("Merges", "SegmentSize") VALUES (0, 2048);

/* The locks under which key words are created: 256 rows, one per slot. A key word (language,
   word) belongs to slot FN_TXT_KEYWORD_SLOT(language, word), and it is created only by a
   transaction that holds its slot, taken by an update of the slot's row (PRC_TXT_INSERT for
   its new key words, TRG_TXT_KEYWORD_BIU for every insert and every change of a word). Such an
   update that meets another transaction's update of the row fails with a lock conflict before
   it has changed the row (Firebird removes the copy of the old version it had made itself), so
   nothing of it has to be undone; and an insert made under the slot cannot fail on the unique
   key: every other transaction that creates a word of the slot waits for the slot first, and
   what it committed before is seen by the look-up made under it. So the engine's undo of a
   failed insert is never relied on (see sql/README.md, "Several writers at once"). The rows
   are narrow and written together, so that they share a data page: a text that brings new key
   words writes that one page more. Words of different slots never wait for each other; words
   of one slot wait only while a writer creates key words, in its own short transaction. */
CREATE TABLE TXT_KEYWORD_SLOT (
  "Slot" INTEGER NOT NULL,
  CONSTRAINT PK_TXT_KEYWORD_SLOT PRIMARY KEY ("Slot")
);

/* ---------------------------------------------------------------------------------------- */
/* Languages the program offers                                                              */

INSERT INTO TXT_LANGUAGE ("Id", "Name") VALUES (29, 'English');
INSERT INTO TXT_LANGUAGE ("Id", "Name") VALUES (31, 'German');
COMMIT;

SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE SLOT INTEGER = 0;
BEGIN
  WHILE (SLOT < 256) DO
  BEGIN
    INSERT INTO TXT_KEYWORD_SLOT ("Slot") VALUES (:SLOT);
    SLOT = SLOT + 1;
  END
END^
COMMIT^

/* ---------------------------------------------------------------------------------------- */
/* The slot of key word "Word" of language "Language" (see TXT_KEYWORD_SLOT), 0 to 255: the
   eight bytes of HASH folded into one by BIN_XOR. HASH shifts its value by four bits per byte
   of the string, so that its lowest byte comes from the last two characters alone: most words
   of prose end in a few ways (-s, -e, -ed, -en, -er, -ing), and the fortune texts' key words
   fell into about 48 slots' worth (1 / the sum of the squared shares) of the 256; folded,
   into 254. Every transaction that creates key words must use the same slot of a word, so
   this function is changed only while no one writes to the database. */
CREATE FUNCTION FN_TXT_KEYWORD_SLOT (
  "Language" INTEGER,
  "Word"     VARCHAR(60) CHARACTER SET UTF8)
RETURNS INTEGER
AS
  DECLARE H BIGINT;
BEGIN
  H = HASH("Language" || ';' || "Word");
  H = BIN_XOR(H, BIN_SHR(H, 32));
  H = BIN_XOR(H, BIN_SHR(H, 16));
  RETURN BIN_AND(BIN_XOR(H, BIN_SHR(H, 8)), 255);
END^

/* ---------------------------------------------------------------------------------------- */
/* Stop words: the database gives the Id, folds the word, and refuses an empty word and a word
   the language already has in any case. The unique constraint on the folded word backs the
   check up against concurrent inserts. */
CREATE TRIGGER TRG_TXT_IGNORDEWORD_BIU FOR TXT_IGNORDEWORD
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING AND NEW."Id" IS NULL) THEN
    NEW."Id" = NEXT VALUE FOR SEQ_TXT_IGNORDEWORD;
  /* A word of blanks only compares equal to '' and counts as empty. */
  IF (NEW."IgnoreWord" IS NULL OR NEW."IgnoreWord" = '') THEN
    EXCEPTION E_TXT_EMPTY_STOPWORD;
  IF (NEW."RefLanguage" IS NULL OR
      NOT EXISTS (SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = NEW."RefLanguage")) THEN
    EXCEPTION E_TXT_UNKNOWN_LANGUAGE USING (NEW."RefLanguage");
  NEW."FoldedWord" = LOWER(NEW."IgnoreWord");
  IF (EXISTS (SELECT 1 FROM TXT_IGNORDEWORD
              WHERE "RefLanguage" = NEW."RefLanguage" AND "FoldedWord" = NEW."FoldedWord"
                AND "Id" <> NEW."Id")) THEN
    EXCEPTION E_TXT_DUPLICATE_STOPWORD USING (NEW."IgnoreWord", NEW."RefLanguage");
END^

/* Texts: a known language, and a prior text (when given) that exists in the same language. */
CREATE TRIGGER TRG_TXT_TEXT_BIU FOR TXT_TEXT
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING OR NEW."RefLanguage" <> OLD."RefLanguage") THEN
    IF (NOT EXISTS (SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = NEW."RefLanguage")) THEN
      EXCEPTION E_TXT_UNKNOWN_LANGUAGE USING (NEW."RefLanguage");
  IF (NEW."RefPriorText" IS NOT NULL AND
      (INSERTING OR NEW."RefPriorText" IS DISTINCT FROM OLD."RefPriorText"
       OR NEW."RefLanguage" <> OLD."RefLanguage")) THEN
    IF (NOT EXISTS (SELECT 1 FROM TXT_TEXT
                    WHERE "Id" = NEW."RefPriorText" AND "RefLanguage" = NEW."RefLanguage")) THEN
      EXCEPTION E_TXT_UNKNOWN_PRIOR_TEXT USING (NEW."RefPriorText", NEW."RefLanguage");
END^

/* A language that texts or key words use stays (stop words keep theirs by a foreign key). */
CREATE TRIGGER TRG_TXT_LANGUAGE_BUD FOR TXT_LANGUAGE
ACTIVE BEFORE UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF ((DELETING OR NEW."Id" <> OLD."Id") AND
      (EXISTS (SELECT 1 FROM TXT_KEYWORD WHERE "RefLanguage" = OLD."Id") OR
       EXISTS (SELECT 1 FROM TXT_TEXT WHERE "RefLanguage" = OLD."Id"))) THEN
    EXCEPTION E_TXT_LANGUAGE_IN_USE USING (OLD."Id");
END^

/* Key words: a known language, and an Id from SEQ_TXT_KEYWORD, so that no two key words share
   one (there is no index on it): the one PRC_TXT_INSERT has just taken (it names it in the
   transaction's context), or the next one for a key word inserted without an Id. An Id chosen
   by hand is refused, on insert and on update: it could be one that the generator has given,
   or has yet to give, to another key word. */
CREATE TRIGGER TRG_TXT_KEYWORD_BIU FOR TXT_KEYWORD
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING OR NEW."RefLanguage" <> OLD."RefLanguage") THEN
    IF (NOT EXISTS (SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = NEW."RefLanguage")) THEN
      EXCEPTION E_TXT_UNKNOWN_LANGUAGE USING (NEW."RefLanguage");
  IF (INSERTING AND NEW."Id" IS NULL) THEN
    NEW."Id" = NEXT VALUE FOR SEQ_TXT_KEYWORD;
  ELSE IF ((INSERTING OR NEW."Id" <> OLD."Id") AND
           NEW."Id" IS DISTINCT FROM
             CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'TXT_KEYWORD_NEW_ID') AS INTEGER)) THEN
    EXCEPTION E_TXT_KEYWORD_ID_GIVEN USING (NEW."Id");
  /* A word is created only under its slot (see TXT_KEYWORD_SLOT): PRC_TXT_INSERT holds it
     already (the update then changes its own row version), anyone else takes it here, before
     the row is written, or fails with the lock conflict having written nothing. Under the
     slot, a word that exists already is refused here too, before the row is written: left to
     the unique key, the insert would fail after writing its row, and leave it to the engine's
     undo of a failed insert, which Firebird 3 does not always do. PRC_TXT_INSERT has looked
     its word up under the slot already. */
  IF (INSERTING OR NEW."Word" IS DISTINCT FROM OLD."Word" OR
      NEW."RefLanguage" IS DISTINCT FROM OLD."RefLanguage") THEN
  BEGIN
    UPDATE TXT_KEYWORD_SLOT SET "Slot" = "Slot"
    WHERE "Slot" = FN_TXT_KEYWORD_SLOT(NEW."RefLanguage", NEW."Word");
    IF (NEW."Id" IS DISTINCT FROM
          CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'TXT_KEYWORD_NEW_ID') AS INTEGER) AND
        EXISTS (SELECT 1 FROM TXT_KEYWORD
                WHERE "RefLanguage" = NEW."RefLanguage" AND "Word" = NEW."Word")) THEN
      EXCEPTION E_TXT_KEYWORD_EXISTS USING (NEW."Word", NEW."RefLanguage");
  END
END^

/* A key word that texts hold (linked or pending) stays: it can be neither deleted nor given
   another Id. Its chunks are a copy of its links; its links are found segment by segment. */
CREATE TRIGGER TRG_TXT_KEYWORD_BUD FOR TXT_KEYWORD
ACTIVE BEFORE UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF ((DELETING OR NEW."Id" <> OLD."Id") AND
      (EXISTS (SELECT 1 FROM TXT_SEGMENT SG JOIN TXT_KEYWORDTEXT L
                 ON L."Segment" = SG."Segment" AND L."RefKeyword" = OLD."Id"
               WHERE SG."Segment" >= -2147483648
               PLAN JOIN (SG INDEX (PK_TXT_SEGMENT), L INDEX (PK_TXT_KEYWORDTEXT))) OR
       EXISTS (SELECT 1 FROM TXT_PENDING
               WHERE "RefLanguage" >= -2147483648
                 AND POSITION(';' || OLD."Id" || ';', "KeywordIds") > 0
               PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT))))) THEN
    EXCEPTION E_TXT_KEYWORD_IN_USE USING (OLD."Id");
END^

/* The segment size is that of the links there are: it can change only while there are none. */
CREATE TRIGGER TRG_TXT_MERGE_BU FOR TXT_MERGE
ACTIVE BEFORE UPDATE POSITION 0
AS
BEGIN
  IF (NEW."SegmentSize" <> OLD."SegmentSize" AND
      EXISTS (SELECT 1 FROM TXT_SEGMENT WHERE "Segment" >= -2147483648
              PLAN (TXT_SEGMENT INDEX (PK_TXT_SEGMENT)))) THEN
    EXCEPTION E_TXT_SEGMENT_SIZE_FIXED;
END^

/* ---------------------------------------------------------------------------------------- */
/* The tokeniser: the key words of a UTF-8 text, in text order, repeats included.
 *
 * Refuses a text that is not valid UTF-8 (E_TXT_NOT_UTF8) before it returns any word. With
 * "WithPrefix" = 1, "IsPrefix" tells whether the word is directly followed by '*' in the text
 * (a prefix search term); otherwise it is 0.
 *
 * It works on the bytes (CHARACTER SET NONE): every separator is overwritten with blanks of
 * the same byte length (so positions never move), then the words are the runs between blanks,
 * found by POSITION jumps. Only each word, at most 240 bytes of it, is cast to UTF8 for LOWER.
 * Kept on its own so that a compiled tokeniser with the same inputs and outputs can replace it.
 */
CREATE PROCEDURE PRC_TXT_KEYWORDS (
  "Txt"        VARCHAR(32765) CHARACTER SET NONE,
  "WithPrefix" SMALLINT = 0)
RETURNS (
  "Word"     VARCHAR(60) CHARACTER SET UTF8,
  "IsPrefix" SMALLINT)
AS
  DECLARE S   VARCHAR(32765) CHARACTER SET NONE;
  DECLARE U   VARCHAR(8191) CHARACTER SET UTF8;
  DECLARE SEQ VARCHAR(3) CHARACTER SET NONE;
  DECLARE BL  CHAR(1) CHARACTER SET NONE;
  DECLARE BL2 CHAR(2) CHARACTER SET NONE;
  DECLARE BL3 CHAR(3) CHARACTER SET NONE;
  DECLARE STAR CHAR(1) CHARACTER SET NONE;
  DECLARE LEAD CHAR(1) CHARACTER SET NONE;
  DECLARE N INTEGER;
  DECLARE I INTEGER;
  DECLARE J INTEGER;
  DECLARE L INTEGER;
  DECLARE B INTEGER;
BEGIN
  IF ("Txt" IS NULL) THEN EXIT;
  N = OCTET_LENGTH("Txt");
  IF (N = 0) THEN EXIT;
  BL = ASCII_CHAR(32);
  BL2 = BL || BL;
  BL3 = BL2 || BL;
  STAR = ASCII_CHAR(42);

  /* UTF-8 check of the whole text, in pieces of at most 8191 bytes (so at most 8191
     characters) that start on a character: a piece never ends before a continuation byte
     (0x80..0xBF). Four continuation bytes in a row are malformed anyway, and then the next
     piece starts with one and fails. */
  I = 1;
  WHILE (I <= N) DO
  BEGIN
    L = N - I + 1;
    IF (L > 8191) THEN
    BEGIN
      L = 8191;
      J = 0;
      WHILE (J < 3 AND ASCII_VAL(SUBSTRING("Txt" FROM I + L FOR 1)) BETWEEN 128 AND 191) DO
      BEGIN
        L = L - 1;
        J = J + 1;
      END
    END
    BEGIN
      U = CAST(SUBSTRING("Txt" FROM I FOR L) AS VARCHAR(8191) CHARACTER SET UTF8);
      WHEN GDSCODE malformed_string DO
        EXCEPTION E_TXT_NOT_UTF8;
    END
    I = I + L;
  END
  U = NULL;

  /* ASCII separators: everything but A-Z, a-z, 0-9 (the blank stays as it is). */
  S = "Txt";
  B = 0;
  WHILE (B < 128) DO
  BEGIN
    IF (B = 32) THEN B = 33;
    ELSE IF (B = 48) THEN B = 58;
    ELSE IF (B = 65) THEN B = 91;
    ELSE IF (B = 97) THEN B = 123;
    ELSE
    BEGIN
      IF (POSITION(ASCII_CHAR(B), S) > 0) THEN
        S = REPLACE(S, ASCII_CHAR(B), BL);
      B = B + 1;
    END
  END

  /* U+0080..U+00BF: every character with the lead byte 0xC2. Each distinct sequence is
     replaced everywhere at once; the text is valid UTF-8 here, so 0xC2 is always a lead byte
     followed by one continuation byte. */
  LEAD = ASCII_CHAR(194);
  I = POSITION(LEAD, S);
  WHILE (I > 0) DO
  BEGIN
    S = REPLACE(S, SUBSTRING(S FROM I FOR 2), BL2);
    I = POSITION(LEAD, S, I + 2);
  END

  /* U+00D7 and U+00F7: C3 97 and C3 B7. */
  LEAD = ASCII_CHAR(195);
  IF (POSITION(LEAD, S) > 0) THEN
  BEGIN
    S = REPLACE(S, LEAD || ASCII_CHAR(151), BL2);
    S = REPLACE(S, LEAD || ASCII_CHAR(183), BL2);
  END

  /* U+2000..U+206F: E2 80 80..E2 80 BF and E2 81 80..E2 81 AF. */
  LEAD = ASCII_CHAR(226);
  I = POSITION(LEAD, S);
  WHILE (I > 0) DO
  BEGIN
    SEQ = SUBSTRING(S FROM I FOR 3);
    B = ASCII_VAL(SUBSTRING(SEQ FROM 2 FOR 1));
    IF (B = 128 OR (B = 129 AND ASCII_VAL(SUBSTRING(SEQ FROM 3 FOR 1)) <= 175)) THEN
      S = REPLACE(S, SEQ, BL3);
    I = POSITION(LEAD, S, I + 3);
  END

  /* The words: runs between blanks. */
  "IsPrefix" = 0;
  I = 1;
  WHILE (I <= N) DO
  BEGIN
    J = POSITION(BL, S, I);
    IF (J = 0) THEN J = N + 1;
    IF (J > I) THEN
    BEGIN
      /* 60 characters take at most 240 bytes; a longer word is cut to 240 bytes, backed off
         to a character start, which still leaves at least 60 whole characters. */
      L = J - I;
      IF (L > 240) THEN
      BEGIN
        L = 240;
        WHILE (ASCII_VAL(SUBSTRING(S FROM I + L FOR 1)) BETWEEN 128 AND 191) DO
          L = L - 1;
      END
      "Word" = SUBSTRING(LOWER(CAST(SUBSTRING(S FROM I FOR L) AS VARCHAR(240) CHARACTER SET UTF8))
                         FROM 1 FOR 60);
      IF ("WithPrefix" = 1) THEN
      BEGIN
        "IsPrefix" = 0;
        IF (J <= N) THEN
          IF (SUBSTRING("Txt" FROM J FOR 1) = STAR) THEN
            "IsPrefix" = 1;
      END
      SUSPEND;
    END
    I = J + 1;
  END
END^

/* ---------------------------------------------------------------------------------------- */
/* The segment of text "Id" with "Size" Ids per segment (see TXT_KEYWORDTEXT): FLOOR("Id" /
 * "Size"), also for an Id below 0. */
CREATE FUNCTION FN_TXT_SEGMENT ("Id" INTEGER, "Size" INTEGER)
RETURNS INTEGER
AS
BEGIN
  IF ("Id" >= 0) THEN
    RETURN "Id" / "Size";
  RETURN -((-(CAST("Id" AS BIGINT) + 1)) / "Size") - 1;
END^

/* ---------------------------------------------------------------------------------------- */
/* Posting lists (see TXT_POSTING): strings of 10-digit pieces, Id + 2147483648, ascending.
 * FN_TXT_IDS_AT: the 0-based index of the first piece of "Ids" that is not below "Piece"
 * (the number of pieces when there is none), by halving. */
CREATE FUNCTION FN_TXT_IDS_AT (
  "Ids"   VARCHAR(16000) CHARACTER SET NONE,
  "Piece" CHAR(10) CHARACTER SET NONE)
RETURNS INTEGER
AS
  DECLARE LO  INTEGER;
  DECLARE HI  INTEGER;
  DECLARE MID INTEGER;
BEGIN
  LO = 0;
  HI = OCTET_LENGTH("Ids") / 10;
  WHILE (LO < HI) DO
  BEGIN
    MID = (LO + HI) / 2;
    IF (SUBSTRING("Ids" FROM MID * 10 + 1 FOR 10) < "Piece") THEN
      LO = MID + 1;
    ELSE
      HI = MID;
  END
  RETURN LO;
END^

/* "Ids" with "Piece" in its place; unchanged when it is there already. */
CREATE FUNCTION FN_TXT_IDS_ADD (
  "Ids"   VARCHAR(16000) CHARACTER SET NONE,
  "Piece" CHAR(10) CHARACTER SET NONE)
RETURNS VARCHAR(16000) CHARACTER SET NONE
AS
  DECLARE CUT INTEGER;
BEGIN
  CUT = FN_TXT_IDS_AT("Ids", "Piece") * 10;
  IF (SUBSTRING("Ids" FROM CUT + 1 FOR 10) = "Piece") THEN
    RETURN "Ids";
  RETURN SUBSTRING("Ids" FROM 1 FOR CUT) || "Piece" || SUBSTRING("Ids" FROM CUT + 1);
END^

/* "Ids" without "Piece"; unchanged when it is not there. */
CREATE FUNCTION FN_TXT_IDS_REMOVE (
  "Ids"   VARCHAR(16000) CHARACTER SET NONE,
  "Piece" CHAR(10) CHARACTER SET NONE)
RETURNS VARCHAR(16000) CHARACTER SET NONE
AS
  DECLARE CUT INTEGER;
BEGIN
  CUT = FN_TXT_IDS_AT("Ids", "Piece") * 10;
  IF (SUBSTRING("Ids" FROM CUT + 1 FOR 10) <> "Piece") THEN
    RETURN "Ids";
  RETURN SUBSTRING("Ids" FROM 1 FOR CUT) || SUBSTRING("Ids" FROM CUT + 11);
END^

/* ---------------------------------------------------------------------------------------- */
/* Moves the key words of every committed pending text (TXT_PENDING) into the link index
 * (TXT_KEYWORDTEXT) and packs closed segments' links into chunks (TXT_POSTING), in one
 * autonomous transaction: its commit makes the texts' links visible and their pending rows
 * gone at the same moment, so a search (which reads the pending rows before the segments, the
 * chunks and the links) finds each text either way, and a merge cut off at any point (a
 * server killed) leaves nothing of itself. Merges never overlap: each first updates the one
 * row of TXT_MERGE, and a merge that finds it held by another one (a lock conflict, no wait)
 * does nothing; so packing never runs beside a merge either. Texts whose transaction is still
 * open are not seen, and wait for the next merge.
 * The batch's (segment, key word, text) pairs are sorted (TXT_MERGEPAIR), so the new links
 * are written in index order, nearly all into the newest segment, at the end of the index.
 * A link into a packed part (a packed segment, or the segment being packed at or below its
 * cursor: a text that committed after later ones were merged, normal with several writers
 * and with Ids kept in hand) also goes into its chunk.
 * Then it packs a slice of the oldest closed segment that is not packed yet (and of the next
 * ones, while the slice lasts): its links in (key word, text) order from the primary key, at
 * most 128 to a chunk, whole key words, the cursor kept in TXT_SEGMENT."PackedTo". A slice
 * ends at the first key word boundary where it has packed twice the links that the merge
 * wrote and 512 more, or where the merge has taken 20 ms and the slice has packed at least as
 * many links as the merge wrote (so packing keeps up with the texts; a slow merge that wrote
 * none may pack none).
 * PRC_TXT_INSERT runs it after every 64th text (fewer as merges grow slow, see below); it may
 * be run by hand at any time.
 */
CREATE PROCEDURE PRC_TXT_MERGE
AS
  DECLARE TEXT_ID     INTEGER;
  DECLARE KEYWORD_IDS VARCHAR(8000) CHARACTER SET NONE;
  DECLARE KEYWORD_ID  INTEGER;
  DECLARE SEGMENT_ID  INTEGER;
  DECLARE SEG_SIZE    INTEGER;
  DECLARE SEG_OF      INTEGER;      /* the segment whose state the next two hold */
  DECLARE SEG_PACKED  SMALLINT;
  DECLARE PACKED_TO   INTEGER;
  DECLARE FROM_KEYWORD BIGINT;
  DECLARE GROUP_ID    INTEGER;      /* the key word whose texts CHUNK collects */
  DECLARE CHUNK       VARCHAR(8000) CHARACTER SET NONE;
  DECLARE LINKED      INTEGER;      /* links this merge wrote */
  DECLARE PACKED      INTEGER;      /* links it packed */
  DECLARE FINISHED    SMALLINT;
  DECLARE MERGES      BIGINT;
  DECLARE STARTED     TIMESTAMP;
  DECLARE TOOK_MS     BIGINT;
  DECLARE EVERY       INTEGER;
  DECLARE WAS_SET     INTEGER; /* what RDB$SET_CONTEXT returns, not needed */
  DECLARE BUSY        SMALLINT;     /* 1: another merge (or a text's delete) holds the lock */

  /* The (segment, key word, text) pairs of pending text TEXT_ID's key words KEYWORD_IDS
     (";17;4711;") into TXT_MERGEPAIR. */
  DECLARE PROCEDURE ADD_PAIRS (TEXT_ID INTEGER, KEYWORD_IDS VARCHAR(8000) CHARACTER SET NONE,
                               SEG_SIZE INTEGER)
  AS
    DECLARE SEGMENT_ID INTEGER;
    DECLARE AT_ID      INTEGER;
    DECLARE ID_END     INTEGER;
  BEGIN
    SEGMENT_ID = FN_TXT_SEGMENT(TEXT_ID, SEG_SIZE);
    AT_ID = 2;
    WHILE (AT_ID < OCTET_LENGTH(KEYWORD_IDS)) DO
    BEGIN
      ID_END = POSITION(';', KEYWORD_IDS, AT_ID);
      INSERT INTO TXT_MERGEPAIR ("Segment", "RefKeyword", "RefText")
        VALUES (:SEGMENT_ID,
                CAST(SUBSTRING(:KEYWORD_IDS FROM :AT_ID FOR :ID_END - :AT_ID) AS INTEGER),
                :TEXT_ID);
      AT_ID = ID_END + 1;
    END
  END

  /* Puts text TEXT_ID into key word K's chunk, of the segment SEG_FIRST..SEG_LAST, whose range
     holds it (a new chunk when it is below them all or the segment has none), in its place; a
     chunk past 256 Ids is split in two, the first half keeping its key. */
  DECLARE PROCEDURE ADD_TO_CHUNK (K INTEGER, TEXT_ID INTEGER, SEG_FIRST BIGINT, SEG_LAST BIGINT)
  AS
    DECLARE PIECE       CHAR(10) CHARACTER SET NONE;
    DECLARE CHUNK_FIRST INTEGER;
    DECLARE FIRST_TEXT  INTEGER;
    DECLARE IDS         VARCHAR(8000) CHARACTER SET NONE;
    DECLARE CUT         INTEGER;
  BEGIN
    PIECE = LPAD(CAST(TEXT_ID AS BIGINT) + 2147483648, 10, '0');
    CHUNK_FIRST = NULL;
    FOR SELECT "FirstText" FROM TXT_POSTING
        WHERE "RefKeyword" = :K AND "FirstText" >= :SEG_FIRST AND "FirstText" <= :TEXT_ID
        PLAN (TXT_POSTING ORDER PK_TXT_POSTING)
        ORDER BY "RefKeyword", "FirstText"
        INTO :FIRST_TEXT
    DO
      CHUNK_FIRST = FIRST_TEXT;
    /* Below all of the segment's chunks (or none): a chunk of its own. Never a chunk's key
       moved down: a search walking the chunks would skip that chunk when it meets the new key
       before the merge commits and the old one after. */
    IF (CHUNK_FIRST IS NULL) THEN
    BEGIN
      INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts") VALUES (:K, :TEXT_ID, :PIECE);
      EXIT;
    END
    SELECT "Texts" FROM TXT_POSTING WHERE "RefKeyword" = :K AND "FirstText" = :CHUNK_FIRST
      INTO :IDS;
    IDS = FN_TXT_IDS_ADD(IDS, PIECE);
    CUT = OCTET_LENGTH(IDS);
    IF (CUT > 2560) THEN
      CUT = CUT / 20 * 10; /* split in two halves */
    UPDATE TXT_POSTING
      SET "FirstText" = CAST(SUBSTRING(:IDS FROM 1 FOR 10) AS BIGINT) - 2147483648,
          "Texts" = SUBSTRING(:IDS FROM 1 FOR :CUT)
      WHERE "RefKeyword" = :K AND "FirstText" = :CHUNK_FIRST;
    IF (CUT < OCTET_LENGTH(IDS)) THEN
      INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts")
        VALUES (:K, CAST(SUBSTRING(:IDS FROM :CUT + 1 FOR 10) AS BIGINT) - 2147483648,
                SUBSTRING(:IDS FROM :CUT + 1));
  END
BEGIN
  STARTED = CAST('NOW' AS TIMESTAMP);
  BUSY = 0;
  IN AUTONOMOUS TRANSACTION DO
  BEGIN
    /* The lock. Its update is the one statement of a merge that can meet another
       transaction, and it fails before it has written anything, so it is caught right here:
       no error leaves the autonomous block, which then ends having written nothing. (An
       error that left an autonomous block for a handler outside it, in an earlier way of
       creating key words, now and then lost the text of a PRC_TXT_INSERT that reported
       success.) Whatever else fails in a merge is no conflict with another writer: it leaves
       the block, the merge's transaction is rolled back, and the caller gets the error. */
    BEGIN
      UPDATE TXT_MERGE SET "Merges" = "Merges" + 1 RETURNING "Merges", "SegmentSize"
        INTO :MERGES, :SEG_SIZE;
      WHEN GDSCODE lock_conflict, GDSCODE update_conflict, GDSCODE deadlock DO
        BUSY = 1; /* another merge is running: it takes the pending rows */
    END
    IF (BUSY = 0) THEN
    BEGIN
      FOR SELECT "RefText", "KeywordIds" FROM TXT_PENDING
          WHERE "RefLanguage" >= -2147483648
          PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT))
          INTO :TEXT_ID, :KEYWORD_IDS
          AS CURSOR PENDING
      DO
      BEGIN
        EXECUTE PROCEDURE ADD_PAIRS(TEXT_ID, KEYWORD_IDS, SEG_SIZE);
        DELETE FROM TXT_PENDING WHERE CURRENT OF PENDING;
        UPDATE OR INSERT INTO TXT_MERGETEXT ("RefText") VALUES (:TEXT_ID) MATCHING ("RefText");
      END
      /* A text of several pending rows that committed while the scan above was between its
         rows has only some of them merged by it: the rows the scan had passed were not
         committed yet. Once one row of a text is seen, the text is committed and all its rows
         are seen, so a second look takes the rest: a text's links are all written at once, as
         the search's check of the other terms by the links (LINKED_ALL) expects. */
      FOR SELECT P."RefText", P."KeywordIds" FROM TXT_PENDING P
          WHERE P."RefLanguage" >= -2147483648
            AND EXISTS (SELECT 1 FROM TXT_MERGETEXT M WHERE M."RefText" = P."RefText")
          PLAN (P INDEX (IX_TXT_PENDING_LANGUAGE_TEXT))
          INTO :TEXT_ID, :KEYWORD_IDS
          AS CURSOR REST
      DO
      BEGIN
        EXECUTE PROCEDURE ADD_PAIRS(TEXT_ID, KEYWORD_IDS, SEG_SIZE);
        DELETE FROM TXT_PENDING WHERE CURRENT OF REST;
      END

      /* The links, in index order; a link that is there already (a text merged twice) is not
         written again. */
      LINKED = 0;
      SEG_OF = NULL;
      FOR SELECT DISTINCT "Segment", "RefKeyword", "RefText" FROM TXT_MERGEPAIR ORDER BY 1, 2, 3
          INTO :SEGMENT_ID, :KEYWORD_ID, :TEXT_ID
      DO
      BEGIN
        IF (SEGMENT_ID IS DISTINCT FROM SEG_OF) THEN
        BEGIN
          SEG_OF = SEGMENT_ID;
          SEG_PACKED = NULL;
          PACKED_TO = NULL;
          SELECT "Packed", "PackedTo" FROM TXT_SEGMENT WHERE "Segment" = :SEGMENT_ID
            INTO :SEG_PACKED, :PACKED_TO;
          IF (SEG_PACKED IS NULL) THEN
          BEGIN
            SEG_PACKED = 0;
            INSERT INTO TXT_SEGMENT ("Segment", "Packed", "PackedTo") VALUES (:SEGMENT_ID, 0, NULL);
          END
        END
        IF (NOT EXISTS (SELECT 1 FROM TXT_KEYWORDTEXT
                        WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :KEYWORD_ID
                          AND "RefText" = :TEXT_ID
                        PLAN (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT)))) THEN
        BEGIN
          INSERT INTO TXT_KEYWORDTEXT ("Segment", "RefKeyword", "RefText")
            VALUES (:SEGMENT_ID, :KEYWORD_ID, :TEXT_ID);
          LINKED = LINKED + 1;
          IF (SEG_PACKED = 1 OR KEYWORD_ID <= PACKED_TO) THEN
            EXECUTE PROCEDURE ADD_TO_CHUNK(KEYWORD_ID, TEXT_ID,
                                           CAST(SEGMENT_ID AS BIGINT) * SEG_SIZE,
                                           (CAST(SEGMENT_ID AS BIGINT) + 1) * SEG_SIZE - 1);
        END
      END

      /* Packing: the oldest closed segments' links into chunks, key word by key word. */
      PACKED = 0;
      WHILE (TRUE) DO
      BEGIN
        SEGMENT_ID = NULL;
        SELECT FIRST 1 "Segment", "PackedTo" FROM TXT_SEGMENT
          WHERE "Packed" = 0
            AND ("Segment" + CAST(1 AS BIGINT)) * :SEG_SIZE - 1 <= GEN_ID(SEQ_TXT_TEXT, 0)
          PLAN (TXT_SEGMENT ORDER IX_TXT_SEGMENT_PACKED)
          ORDER BY "Packed", "Segment"
          INTO :SEGMENT_ID, :PACKED_TO;
        IF (SEGMENT_ID IS NULL) THEN
          LEAVE;
        FROM_KEYWORD = IIF(PACKED_TO IS NULL, -2147483648, CAST(PACKED_TO AS BIGINT) + 1);
        GROUP_ID = NULL;
        CHUNK = '';
        FINISHED = 1;
        FOR SELECT "RefKeyword", "RefText" FROM TXT_KEYWORDTEXT
            WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" >= :FROM_KEYWORD
            PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)
            ORDER BY "Segment", "RefKeyword", "RefText"
            INTO :KEYWORD_ID, :TEXT_ID
        DO
        BEGIN
          IF (KEYWORD_ID IS DISTINCT FROM GROUP_ID) THEN
          BEGIN
            IF (CHUNK <> '') THEN
              INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts")
                VALUES (:GROUP_ID, CAST(SUBSTRING(:CHUNK FROM 1 FOR 10) AS BIGINT) - 2147483648,
                        :CHUNK);
            CHUNK = '';
            IF (GROUP_ID IS NOT NULL) THEN
              PACKED_TO = GROUP_ID;
            IF (PACKED >= 2 * LINKED + 512 OR
                PACKED >= LINKED AND
                DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP)) >= 20) THEN
            BEGIN
              FINISHED = 0;
              LEAVE;
            END
            GROUP_ID = KEYWORD_ID;
          END
          CHUNK = CHUNK || LPAD(CAST(TEXT_ID AS BIGINT) + 2147483648, 10, '0');
          PACKED = PACKED + 1;
          IF (OCTET_LENGTH(CHUNK) = 1280) THEN
          BEGIN
            INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts")
              VALUES (:GROUP_ID, CAST(SUBSTRING(:CHUNK FROM 1 FOR 10) AS BIGINT) - 2147483648,
                      :CHUNK);
            CHUNK = '';
          END
        END
        IF (FINISHED = 0) THEN
        BEGIN
          UPDATE TXT_SEGMENT SET "PackedTo" = :PACKED_TO WHERE "Segment" = :SEGMENT_ID;
          LEAVE;
        END
        IF (CHUNK <> '') THEN
          INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts")
            VALUES (:GROUP_ID, CAST(SUBSTRING(:CHUNK FROM 1 FOR 10) AS BIGINT) - 2147483648, :CHUNK);
        UPDATE TXT_SEGMENT SET "Packed" = 1, "PackedTo" = NULL WHERE "Segment" = :SEGMENT_ID;
      END
    END
  END
  IF (BUSY = 1) THEN
    EXIT;

  /* How many texts this connection stores between merges (PRC_TXT_INSERT reads it): the
     bigger the batch, the more pages a merge writes, all at its commit. The number is halved
     (down to 8) after a merge that took more than 40 ms, commit included, and doubled (up to
     64) after one under 15 ms, so that no insert waits long for one. */
  TOOK_MS = DATEDIFF(MILLISECOND FROM STARTED TO CAST('NOW' AS TIMESTAMP));
  EVERY = COALESCE(CAST(RDB$GET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY') AS INTEGER), 64);
  IF (TOOK_MS > 40 AND EVERY > 8) THEN
    EVERY = EVERY / 2;
  ELSE IF (TOOK_MS < 15 AND EVERY < 64) THEN
    EVERY = EVERY * 2;
  WAS_SET = RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', EVERY);
END^

/* ---------------------------------------------------------------------------------------- */
/* A text that another one follows stays: it can be neither deleted nor given another Id.
   "RefPriorText" has no index, so this reads all texts; texts are deleted only by hand.
   A deleted text takes its key words along: its links by the foreign key of TXT_KEYWORDTEXT,
   its pending rows and its Id in the chunks here (found by its links, which are still there
   before the delete: the chunk of its segment whose range holds it, if any), under the merge
   lock. A text with key words keeps its Id: the chunks hold it by Id. */
CREATE TRIGGER TRG_TXT_TEXT_BUD FOR TXT_TEXT
ACTIVE BEFORE UPDATE OR DELETE POSITION 0
AS
  DECLARE KEYWORD_ID  INTEGER;
  DECLARE SEGMENT_ID  INTEGER;
  DECLARE SEG_SIZE    INTEGER;
  DECLARE PIECE       CHAR(10) CHARACTER SET NONE;
  DECLARE CHUNK_FIRST INTEGER;
  DECLARE FIRST_TEXT  INTEGER;
  DECLARE IDS         VARCHAR(8000) CHARACTER SET NONE;
  DECLARE LEFT_IDS    VARCHAR(8000) CHARACTER SET NONE;
BEGIN
  IF ((DELETING OR NEW."Id" <> OLD."Id") AND
      EXISTS (SELECT 1 FROM TXT_TEXT WHERE "RefPriorText" = OLD."Id")) THEN
    EXCEPTION E_TXT_PRIOR_TEXT_IN_USE USING (OLD."Id");
  IF (UPDATING) THEN
  BEGIN
    IF (NEW."Id" <> OLD."Id" AND OLD."Words" IS DISTINCT FROM ';') THEN
      EXCEPTION E_TXT_TEXT_RENUMBERED USING (OLD."Id");
    EXIT;
  END

  /* The merge lock first: a delete and a merge never overlap. Otherwise a pack could read the
     text's link before the delete commits and put it into a chunk after the delete took it
     out of the chunks. A delete that meets a running merge fails with the lock conflict; a
     merge that meets a delete not yet committed leaves the merging to a later one. */
  UPDATE TXT_MERGE SET "Merges" = "Merges" RETURNING "SegmentSize" INTO :SEG_SIZE;
  /* All pending rows by the index, not only those of the text's language: its language may
     have been changed since they were written. */
  DELETE FROM TXT_PENDING WHERE "RefLanguage" >= -2147483648 AND "RefText" = OLD."Id"
    PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT));
  PIECE = LPAD(CAST(OLD."Id" AS BIGINT) + 2147483648, 10, '0');
  FOR SELECT "Segment", "RefKeyword" FROM TXT_KEYWORDTEXT WHERE "RefText" = OLD."Id"
      INTO :SEGMENT_ID, :KEYWORD_ID
  DO
  BEGIN
    CHUNK_FIRST = NULL;
    FOR SELECT "FirstText" FROM TXT_POSTING
        WHERE "RefKeyword" = :KEYWORD_ID AND "FirstText" >= CAST(:SEGMENT_ID AS BIGINT) * :SEG_SIZE
          AND "FirstText" <= OLD."Id"
        PLAN (TXT_POSTING ORDER PK_TXT_POSTING)
        ORDER BY "RefKeyword", "FirstText"
        INTO :FIRST_TEXT
    DO
      CHUNK_FIRST = FIRST_TEXT;
    IF (CHUNK_FIRST IS NOT NULL) THEN
    BEGIN
      SELECT "Texts" FROM TXT_POSTING
        WHERE "RefKeyword" = :KEYWORD_ID AND "FirstText" = :CHUNK_FIRST
        INTO :IDS;
      LEFT_IDS = FN_TXT_IDS_REMOVE(IDS, PIECE);
      IF (LEFT_IDS = '') THEN
        DELETE FROM TXT_POSTING WHERE "RefKeyword" = :KEYWORD_ID AND "FirstText" = :CHUNK_FIRST;
      ELSE IF (OCTET_LENGTH(LEFT_IDS) < OCTET_LENGTH(IDS)) THEN
        UPDATE TXT_POSTING
          SET "FirstText" = CAST(SUBSTRING(:LEFT_IDS FROM 1 FOR 10) AS BIGINT) - 2147483648,
              "Texts" = :LEFT_IDS
          WHERE "RefKeyword" = :KEYWORD_ID AND "FirstText" = :CHUNK_FIRST;
    END
  END
END^

/* ---------------------------------------------------------------------------------------- */
/* Stores a text and indexes its key words in the same statement: when the call returns (and
 * commits) the text is findable. Returns the new text's Id.
 *
 * "RefTxt"    the text, UTF-8 bytes, up to 32765 bytes; NULL is refused, an empty text is
 *             stored with no key words; a text that is not valid UTF-8 is refused
 *             (E_TXT_NOT_UTF8) and nothing of it stays.
 * "RefLang"   the language; an unknown language is refused.
 * "PriorText" the Id of an existing text of the same language that this text follows (a
 *             revision or continuation of it), kept in TXT_TEXT."RefPriorText"; NULL for a
 *             text on its own (what the program passes). A non-NULL Id that is not a text of
 *             this language is refused.
 *
 * Each key word is linked to the text once, however often the text repeats it: in the
 * text's pending row (TXT_PENDING; several rows for a text of very many key words), which
 * PRC_TXT_MERGE later moves into the posting lists, and in the text's forward index
 * (TXT_TEXT."Words"), written by the same INSERT as the text. Nothing that a merge writes is
 * written here, so a merge never conflicts with a text's own transaction.
 *
 * Several writers at once: a text's new key words are created in an autonomous transaction
 * of their own (64 at a time), under their slots (TXT_KEYWORD_SLOT), taken in ascending order
 * before the words are looked up again and the missing ones inserted. Only the update that
 * takes a slot can meet another writer, and it fails before it has written anything: that
 * transaction then creates the words of the slots it took and commits (which gives them
 * back), and a new one tries the rest, until the other writer's has ended (bounded by
 * TXT_KEYWORD_WAIT_MS). No
 * error leaves the autonomous block in the normal course, and no insert of a key word ever
 * fails on the unique key, so nothing
 * relies on the engine's undo of a failed insert, which Firebird 3 does not always do (a
 * failed first attempt in the text's own transaction, undone by the block's savepoint, left
 * its row to be committed with the text: the word twice). So no writer is refused because of
 * another one, and a key word is created once.
 */
CREATE PROCEDURE PRC_TXT_INSERT (
  "RefTxt"    VARCHAR(32765) CHARACTER SET NONE,
  "RefLang"   INTEGER,
  "PriorText" INTEGER)
RETURNS (
  "Id" INTEGER)
AS
  DECLARE WORD        VARCHAR(60) CHARACTER SET UTF8;
  DECLARE KEYWORD_ID  INTEGER;
  DECLARE TRIES       INTEGER;
  DECLARE WAIT_FROM   TIMESTAMP; /* when the text met another transaction's new key word */
  DECLARE WAIT_MS     INTEGER;
  DECLARE FREE_ID     INTEGER; /* the text's next Id, when its first is held already */
  DECLARE ID_HELD     SMALLINT; /* 1: the text's Id is held already */
  /* The key words and their Ids of the text's pending row being filled, as TXT_PENDING
     keeps them, and all its key words as its forward index keeps them (NULL when they do not
     fit). */
  DECLARE WORDS       VARCHAR(8000) CHARACTER SET NONE;
  DECLARE KEYWORD_IDS VARCHAR(8000) CHARACTER SET NONE;
  DECLARE ALL_WORDS   VARCHAR(16000) CHARACTER SET NONE;
  DECLARE BYTES       VARCHAR(240) CHARACTER SET NONE;
  DECLARE WAS_SET     INTEGER; /* what RDB$SET_CONTEXT returns, not needed */
  /* The batch of new key words still to create: the words as the lists keep them, and their
     slots, one mark ('1') per slot to take, 256 in all. */
  DECLARE NEW_WORDS   VARCHAR(16000) CHARACTER SET NONE;
  DECLARE NEW_IDS     VARCHAR(1000) CHARACTER SET NONE;
  DECLARE NEW_SLOTS   VARCHAR(256) CHARACTER SET NONE;
  DECLARE NEW_COUNT   INTEGER;
  DECLARE SLOT        INTEGER;
  DECLARE HELD        SMALLINT; /* 1: a slot of the try was held by another transaction */
  DECLARE HELD_SLOT   INTEGER;  /* the first slot of the try that was held */
  /* One try at the batch: the marks of the slots it took, the words it created or found (their
     Ids in NEW_IDS), and the words of the slots that were held, with their marks. */
  DECLARE TAKEN       VARCHAR(256) CHARACTER SET NONE;
  DECLARE DONE_WORDS  VARCHAR(16000) CHARACTER SET NONE;
  DECLARE REST_WORDS  VARCHAR(16000) CHARACTER SET NONE;
  DECLARE REST_SLOTS  VARCHAR(256) CHARACTER SET NONE;
  DECLARE N           INTEGER; /* the text's key words */
  DECLARE I           INTEGER;
  DECLARE P           INTEGER;
  DECLARE Q           INTEGER;
  DECLARE R           INTEGER;

  /* The next Id of SEQ_TXT_TEXT (WHICH = 0) or SEQ_TXT_KEYWORD (1), from a reservation this
     connection holds in its session context. Every transaction that moves a generator writes
     the generator page at its end, one page write more per text; a reservation of 16 text
     Ids (64 key-word Ids) lets the connection's next texts take theirs without it. A
     reservation counts only while the generator stands where it left it: once anything else
     has moved the generator (another writer's Id or reservation, an ALTER SEQUENCE ...
     RESTART), the rest of it is dropped and the Id taken as a plain sequence would give it,
     and a new reservation is taken only by a connection that met nobody since its last Id.
     So Ids follow a restart at once, and writers that meet each other take single Ids as
     before. Reading the generator (GEN_ID(..., 0)) writes nothing. The page is written at the
     end (commit or rollback) of the transaction that took the reservation; a server killed
     before that ends the connection, and its reservation, too. */
  DECLARE FUNCTION TAKE_ID (WHICH SMALLINT) RETURNS INTEGER
  AS
    DECLARE NEXT_ID BIGINT;
    DECLARE LAST_ID BIGINT;
    DECLARE STANDS  BIGINT;
    DECLARE HOW_MANY INTEGER;
    DECLARE NAME    VARCHAR(20);
    DECLARE WAS_SET INTEGER; /* what RDB$SET_CONTEXT returns, not needed */
  BEGIN
    NAME = IIF(WHICH = 0, 'TXT_TEXT_ID', 'TXT_KEYWORD_ID');
    NEXT_ID = CAST(RDB$GET_CONTEXT('USER_SESSION', NAME || '_NEXT') AS BIGINT);
    LAST_ID = CAST(RDB$GET_CONTEXT('USER_SESSION', NAME || '_LAST') AS BIGINT);
    IF (WHICH = 0) THEN
      STANDS = GEN_ID(SEQ_TXT_TEXT, 0);
    ELSE
      STANDS = GEN_ID(SEQ_TXT_KEYWORD, 0);
    IF (NEXT_ID IS NULL OR NEXT_ID > LAST_ID OR STANDS <> LAST_ID) THEN
    BEGIN
      HOW_MANY = 1;
      IF (STANDS = LAST_ID) THEN
        HOW_MANY = IIF(WHICH = 0, 16, 64);
      IF (WHICH = 0) THEN
        LAST_ID = GEN_ID(SEQ_TXT_TEXT, HOW_MANY);
      ELSE
        LAST_ID = GEN_ID(SEQ_TXT_KEYWORD, HOW_MANY);
      NEXT_ID = LAST_ID - HOW_MANY + 1;
      WAS_SET = RDB$SET_CONTEXT('USER_SESSION', NAME || '_LAST', LAST_ID);
    END
    WAS_SET = RDB$SET_CONTEXT('USER_SESSION', NAME || '_NEXT', NEXT_ID + 1);
    RETURN NEXT_ID;
  END
BEGIN
  IF ("RefTxt" IS NULL) THEN
    EXCEPTION E_TXT_NO_TEXT;
  IF ("RefLang" IS NULL OR NOT EXISTS (SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = :"RefLang")) THEN
    EXCEPTION E_TXT_UNKNOWN_LANGUAGE USING (:"RefLang");
  IF ("PriorText" IS NOT NULL AND
      NOT EXISTS (SELECT 1 FROM TXT_TEXT
                  WHERE "Id" = :"PriorText" AND "RefLanguage" = :"RefLang")) THEN
    EXCEPTION E_TXT_UNKNOWN_PRIOR_TEXT USING (:"PriorText", :"RefLang");

  "Id" = TAKE_ID(0);

  /* The distinct key words that are not stop words, in word order, each looked up once
     (made distinct before the join, so a key word that another writer commits meanwhile
     cannot come twice; N is their number). A key word found goes into the text's lists at
     once; a missing one into the batch of new words, which is created as soon as it holds 64
     words, and after the last word. */
  WORDS = ';';
  KEYWORD_IDS = ';';
  ALL_WORDS = ';';
  NEW_WORDS = ';';
  NEW_SLOTS = '';
  NEW_COUNT = 0;
  I = 0;
  FOR SELECT T."Word", K."Id", COUNT(*) OVER ()
      FROM (SELECT DISTINCT "Word" FROM PRC_TXT_KEYWORDS(:"RefTxt", 0)) T
        LEFT JOIN TXT_KEYWORD K ON K."RefLanguage" = :"RefLang" AND K."Word" = T."Word"
      WHERE NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD S
                        WHERE S."RefLanguage" = :"RefLang" AND S."FoldedWord" = T."Word")
      ORDER BY 1
      INTO :WORD, :KEYWORD_ID, :N
  DO
  BEGIN
    I = I + 1;
    BYTES = CAST(WORD AS VARCHAR(240) CHARACTER SET NONE);
    IF (KEYWORD_ID IS NULL) THEN
    BEGIN
      NEW_WORDS = NEW_WORDS || BYTES || ';';
      NEW_COUNT = NEW_COUNT + 1;
      /* The slots as a string of 256 marks, so that they are taken in ascending order. */
      IF (NEW_SLOTS = '') THEN
        NEW_SLOTS = LPAD('', 256, '0');
      SLOT = FN_TXT_KEYWORD_SLOT(:"RefLang", :WORD);
      NEW_SLOTS = OVERLAY(NEW_SLOTS PLACING '1' FROM SLOT + 1 FOR 1);
    END
    ELSE
    BEGIN
      /* A full pending row is written, and the next one started. */
      IF (OCTET_LENGTH(WORDS) > 1000 - 241 OR OCTET_LENGTH(KEYWORD_IDS) > 1000 - 12) THEN
      BEGIN
        INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
          VALUES (:"Id", :"RefLang", :WORDS, :KEYWORD_IDS);
        WORDS = ';';
        KEYWORD_IDS = ';';
      END
      WORDS = WORDS || BYTES || ';';
      KEYWORD_IDS = KEYWORD_IDS || KEYWORD_ID || ';';
      IF (OCTET_LENGTH(ALL_WORDS) + OCTET_LENGTH(BYTES) + 1 > 16000) THEN
        ALL_WORDS = NULL;
      ELSE
        ALL_WORDS = ALL_WORDS || BYTES || ';';
    END

    /* The batch of new words is created in autonomous transactions of their own. Each try
       takes the slots of the words still to create (see TXT_KEYWORD_SLOT), in ascending order;
       a slot that another transaction holds fails its update before anything of it is
       written, and the try goes on with the next slot. Then it looks up again each word of a
       slot it took (another writer may have committed it meanwhile), inserts the ones still
       missing, and commits, which also gives back the slots. An insert under its slot cannot
       fail, and no error leaves the autonomous block (a first version that rolled the
       transaction back and caught the error outside lost a text now and then, its execute
       reporting success). The words of the slots that were held wait for the next try, in a
       new transaction, until the other one has ended. So no writer holds a slot while it
       waits, and every try creates what it can: a word that two writers bring at once is
       created by one of them, and the other finds it. A writer's try ends within
       milliseconds; a transaction that keeps a slot for longer (a key word inserted by hand in
       a session left open) would hold every text with a word of that slot for as long, so
       after TXT_KEYWORD_WAIT_MS (30 000 at first) the text is refused with a reason instead.
       The new key words stay when the text is refused afterwards (harmless: a key word that no
       text holds, found by the next text with it). */
    IF (NEW_COUNT = 64 OR (I = N AND NEW_COUNT > 0)) THEN
    BEGIN
      TRIES = 0;
      WHILE (NEW_WORDS <> ';') DO
      BEGIN
        HELD = 0;
        NEW_IDS = ';';
        DONE_WORDS = ';';
        REST_WORDS = ';';
        REST_SLOTS = LPAD('', 256, '0');
        IN AUTONOMOUS TRANSACTION DO
        BEGIN
          TAKEN = LPAD('', 256, '0');
          P = POSITION('1', NEW_SLOTS);
          WHILE (P > 0) DO
          BEGIN
            BEGIN
              UPDATE TXT_KEYWORD_SLOT SET "Slot" = "Slot" WHERE "Slot" = :P - 1;
              TAKEN = OVERLAY(TAKEN PLACING '1' FROM P FOR 1);
              /* Held by another transaction (or, in a snapshot transaction, updated by one
                 that committed after it began): its words wait for the next try. */
              WHEN GDSCODE lock_conflict, GDSCODE update_conflict, GDSCODE deadlock DO
              BEGIN
                IF (HELD = 0) THEN
                  HELD_SLOT = P - 1;
                HELD = 1;
              END
            END
            P = POSITION('1', NEW_SLOTS, P + 1);
          END
          P = 2;
          WHILE (P < OCTET_LENGTH(NEW_WORDS)) DO
          BEGIN
            Q = POSITION(';', NEW_WORDS, P);
            BYTES = SUBSTRING(NEW_WORDS FROM P FOR Q - P);
            WORD = CAST(BYTES AS VARCHAR(60) CHARACTER SET UTF8);
            SLOT = FN_TXT_KEYWORD_SLOT(:"RefLang", :WORD);
            IF (SUBSTRING(TAKEN FROM SLOT + 1 FOR 1) = '1') THEN
            BEGIN
              KEYWORD_ID = NULL;
              SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = :"RefLang" AND "Word" = :WORD
                INTO :KEYWORD_ID;
              IF (KEYWORD_ID IS NULL) THEN
              BEGIN
                KEYWORD_ID = TAKE_ID(1);
                WAS_SET = RDB$SET_CONTEXT('USER_TRANSACTION', 'TXT_KEYWORD_NEW_ID', KEYWORD_ID);
                INSERT INTO TXT_KEYWORD ("Id", "RefLanguage", "Word")
                  VALUES (:KEYWORD_ID, :"RefLang", :WORD);
              END
              DONE_WORDS = DONE_WORDS || BYTES || ';';
              NEW_IDS = NEW_IDS || KEYWORD_ID || ';';
            END
            ELSE
            BEGIN
              REST_WORDS = REST_WORDS || BYTES || ';';
              REST_SLOTS = OVERLAY(REST_SLOTS PLACING '1' FROM SLOT + 1 FOR 1);
            END
            P = Q + 1;
          END
        END

        /* The words created or found by this try and their Ids into the text's lists, as for
           a key word found. */
        P = 2;
        R = 2;
        WHILE (P < OCTET_LENGTH(DONE_WORDS)) DO
        BEGIN
          Q = POSITION(';', DONE_WORDS, P);
          BYTES = SUBSTRING(DONE_WORDS FROM P FOR Q - P);
          KEYWORD_ID = CAST(SUBSTRING(NEW_IDS FROM R FOR POSITION(';', NEW_IDS, R) - R) AS INTEGER);
          R = POSITION(';', NEW_IDS, R) + 1;
          P = Q + 1;
          IF (OCTET_LENGTH(WORDS) > 1000 - 241 OR OCTET_LENGTH(KEYWORD_IDS) > 1000 - 12) THEN
          BEGIN
            INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
              VALUES (:"Id", :"RefLang", :WORDS, :KEYWORD_IDS);
            WORDS = ';';
            KEYWORD_IDS = ';';
          END
          WORDS = WORDS || BYTES || ';';
          KEYWORD_IDS = KEYWORD_IDS || KEYWORD_ID || ';';
          IF (OCTET_LENGTH(ALL_WORDS) + OCTET_LENGTH(BYTES) + 1 > 16000) THEN
            ALL_WORDS = NULL;
          ELSE
            ALL_WORDS = ALL_WORDS || BYTES || ';';
        END
        NEW_WORDS = REST_WORDS;
        NEW_SLOTS = REST_SLOTS;

        IF (HELD = 1) THEN
        BEGIN
          TRIES = TRIES + 1;
          IF (TRIES = 1) THEN
          BEGIN
            WAIT_FROM = CAST('NOW' AS TIMESTAMP);
            WAIT_MS = COALESCE(CAST(RDB$GET_CONTEXT('USER_SESSION', 'TXT_KEYWORD_WAIT_MS')
                                    AS INTEGER), 30000);
          END
          ELSE IF (DATEDIFF(MILLISECOND FROM WAIT_FROM TO CAST('NOW' AS TIMESTAMP)) > WAIT_MS) THEN
          BEGIN
            /* The reason names the first word left of the first slot that was held. */
            P = 2;
            WHILE (P < OCTET_LENGTH(NEW_WORDS)) DO
            BEGIN
              Q = POSITION(';', NEW_WORDS, P);
              WORD = CAST(SUBSTRING(NEW_WORDS FROM P FOR Q - P) AS VARCHAR(60) CHARACTER SET UTF8);
              IF (FN_TXT_KEYWORD_SLOT(:"RefLang", :WORD) = HELD_SLOT) THEN
                P = OCTET_LENGTH(NEW_WORDS);
              ELSE
                P = Q + 1;
            END
            EXCEPTION E_TXT_KEYWORD_HELD USING (:WORD, :WAIT_MS);
          END
        END
      END
      NEW_SLOTS = '';
      NEW_COUNT = 0;
    END
  END

  /* The generator can give an Id that a text or another transaction holds already: set back
     by hand, or after a server crash (the crash checker saw a text refused so right after a
     restart). The text then takes the next Id instead of being refused, and the pending rows
     it has written already (a text of many key words) go with it: they are the ones this
     transaction wrote. An Id that a committed text holds, or a text of this transaction, is
     found by a probe of the primary key before the insert (the one index probe the usual case
     pays), so that the insert does not fail: a failed insert has written its row already, and
     Firebird 3's undo of it can give up without a word, which would leave a second record of
     the Id (on its data page, not in the primary key) to be committed with the text. What the
     probe cannot see is a row of another transaction that has not ended (read committed
     passes it by, and no statement of PSQL meets it without writing a row of its own: the
     insert is the only check), so an Id held so (the generator set back below the Id of a
     writer whose transaction is still open, or the row of a transaction that a crash cut off
     while it is being undone) still fails the insert, which is then tried with the next Id. */
  TRIES = 0;
  ID_HELD = 1;
  WHILE (ID_HELD = 1) DO
  BEGIN
    BEGIN
      ID_HELD = 0;
      IF (EXISTS (SELECT 1 FROM TXT_TEXT WHERE "Id" = :"Id")) THEN
        ID_HELD = 1;
      ELSE
        INSERT INTO TXT_TEXT ("Id", "Text", "RefLanguage", "RefPriorText", "Words")
          VALUES (:"Id", :"RefTxt", :"RefLang", :"PriorText", :ALL_WORDS);
      WHEN GDSCODE unique_key_violation, GDSCODE lock_conflict, GDSCODE update_conflict,
           GDSCODE deadlock DO
        ID_HELD = 1;
    END
    IF (ID_HELD = 1) THEN
    BEGIN
      TRIES = TRIES + 1;
      IF (TRIES > 10000) THEN
        EXCEPTION E_TXT_IDS_HELD USING (TRIES, :"Id");
      FREE_ID = TAKE_ID(0);
      UPDATE TXT_PENDING SET "RefText" = :FREE_ID
      WHERE "RefLanguage" = :"RefLang" AND "RefText" = :"Id"
        AND RDB$RECORD_VERSION = CURRENT_TRANSACTION
      PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT));
      "Id" = FREE_ID;
    END
  END
  IF (WORDS <> ';') THEN
    INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
      VALUES (:"Id", :"RefLang", :WORDS, :KEYWORD_IDS);

  /* The text is stored whatever becomes of the merge, which is housekeeping: a merge that
     fails leaves the pending rows to the next one. */
  IF (MOD("Id", COALESCE(CAST(RDB$GET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY') AS INTEGER),
                         64)) = 0) THEN
  BEGIN
    EXECUTE PROCEDURE PRC_TXT_MERGE;
    WHEN ANY DO
      "Id" = "Id";
  END
END^

/* ---------------------------------------------------------------------------------------- */
/* ---------------------------------------------------------------------------------------- */
/* The search: the texts of a language that hold every key word of "Word", each once, in
 * ascending Id order. "Word" is split and folded by PRC_TXT_KEYWORDS, the rule the texts were
 * indexed by. A key word directly followed by '*' is a prefix: it matches every key word that
 * starts with it ("bank*" finds bank, banks, banking). A term given twice counts once. Stop
 * words among several terms are left out; no term at all (empty, only separators, only stop
 * words) gives no row, and so does an exact term no text holds.
 *
 * The hits are the pending rows' texts (TXT_PENDING), the chunks' of the packed segments and
 * the links of the segments not packed, merged in Id order as they are read. They are read in
 * this order: the pending rows (all of them, at the first fetch), then the segments not packed
 * (TXT_SEGMENT, all at once: U), then a key word's chunks, skipping those of a segment in U,
 * with the links of each segment of U by an equality probe on (segment, key word), each in its
 * place between the chunks. A text committed before the search is met whatever merges and
 * packs commit meanwhile (Firebird 3's read committed sees each record as last committed when
 * it is read, not one snapshot per statement): pending when the pending rows are read, it is
 * given from them; merged by then, its link stays (packing never removes one), and its segment
 * is either in U, whose links are read, or was packed before U was read (for an exact driver:
 * or packed up to a cursor at or past the driver's key word, and then it is not in U), and
 * then its chunks held it before (packing and late links go in one merge's commit, and merges
 * never overlap).
 * So a search can meet a text twice, never miss one, and its output is strictly ascending: an
 * Id not above the last one given is one met before, and is skipped. sql/README.md has the
 * whole argument.
 *
 * A search word that is one key word as it stands (the usual case) is looked up as such,
 * without the tokeniser. One exact key word: its chunks by the primary key, each decoded
 * with one SUBSTRING and CAST per two texts and a SUSPEND per text, and its links of the
 * segments not packed.
 * One prefix: the key words by a range of their unique index, their chunks and links, sorted
 * and made distinct.
 * Several terms: the term with the fewest hits drives, and each of its texts is checked
 * against the exact terms by probes of the link index and against prefixes by its forward
 * index (TXT_TEXT."Words"). The joins carry their
 * plans: index statistics date from when the (empty) database was made.
 */
CREATE PROCEDURE PRC_TXT_DOSEARCH (
  "Word"        VARCHAR(1024) CHARACTER SET NONE,
  "RefLanguage" INTEGER)
RETURNS (
  "RefText" INTEGER)
AS
  DECLARE WORD        VARCHAR(60) CHARACTER SET UTF8;
  DECLARE FOLDED      VARCHAR(240) CHARACTER SET UTF8; /* the search word folded, as it stands */
  DECLARE IS_PREFIX   SMALLINT;
  DECLARE KEYWORD_ID  INTEGER;
  /* The distinct terms, each "K<key word Id>:<key word>;" (exact) or "P:<prefix>;" (';' and
     ':' are separators, so never part of a key word), and how many there are. */
  DECLARE TERMS       VARCHAR(8000) CHARACTER SET NONE;
  DECLARE TERM        VARCHAR(256) CHARACTER SET NONE;
  DECLARE TERM_COUNT  INTEGER;
  DECLARE SEEN        VARCHAR(2100) CHARACTER SET NONE;
  DECLARE AT_TERM     INTEGER;
  DECLARE TERM_END    INTEGER;
  /* The term that drives: the one with the fewest hits, at AT_DRIVER in TERMS. */
  DECLARE AT_DRIVER   INTEGER;
  DECLARE DRIVER_HITS INTEGER;
  DECLARE HITS        INTEGER;
  DECLARE HIT_LIMIT   INTEGER;
  DECLARE DRIVER_ID   INTEGER;      /* its key word, when exact */
  DECLARE DRIVER_WORD VARCHAR(60) CHARACTER SET UTF8; /* its key word or prefix */
  /* Pending rows hold the driver when they contain this: ";word;" or ";prefix". */
  DECLARE DRIVER_IN_PENDING VARCHAR(242) CHARACTER SET NONE;
  DECLARE PENDING_TEXT INTEGER;     /* the next pending hit not given yet */
  DECLARE PENDING_AT   CHAR(10) CHARACTER SET NONE; /* the same as a piece; NULL: no more */
  DECLARE LAST_GIVEN   VARCHAR(10) CHARACTER SET NONE; /* the last Id given, as a piece */
  DECLARE SEG_SIZE     INTEGER;      /* text Ids per segment */
  DECLARE UNPACKED     VARCHAR(1000) CHARACTER SET NONE; /* the segments not packed: ";12;13;" */
  DECLARE AT_U         INTEGER;      /* the next of them in UNPACKED */
  DECLARE U_END        INTEGER;
  DECLARE SEGMENT_ID   INTEGER;
  DECLARE FIRST_TEXT   INTEGER;      /* of the chunk read */
  DECLARE CHUNK_SEGMENT INTEGER;
  DECLARE HAS_CHUNK    SMALLINT;
  DECLARE SKIP_CHUNK   SMALLINT;
  DECLARE HAS_PREFIX   SMALLINT;     /* 1 when a term is a prefix */
  DECLARE IDS          VARCHAR(8000) CHARACTER SET NONE;
  DECLARE PIECE        CHAR(10) CHARACTER SET NONE;
  DECLARE IDS_LENGTH   INTEGER;
  DECLARE AT_ID        INTEGER;
  DECLARE PAIR         BIGINT;       /* two texts' digits, see the chunk loop */
  DECLARE HIGH         BIGINT;
  DECLARE LISTED_TEXT  INTEGER;
  DECLARE FROM_TEXT    INTEGER;      /* a walk of links goes on from here */
  DECLARE UPTO_TEXT    INTEGER;      /* and stops at the first link not below this */
  DECLARE AT_LINK      INTEGER;
  DECLARE PACKED_TO    INTEGER;      /* the cursor of a segment being packed */

  /* 1 when key words WORDS (";fox;jumps;") hold every term of TERMS; with WORDS NULL, those
     of stored text TEXT_ID by its forward index, or, for a text whose forward index did not
     fit, by tokenising it again. A prefix must match a key word that is not a stop word now. */
  DECLARE FUNCTION HOLDS_ALL (WORDS VARCHAR(16000) CHARACTER SET NONE, TEXT_ID INTEGER,
                              TERMS VARCHAR(8000) CHARACTER SET NONE, LANG INTEGER)
  RETURNS SMALLINT
  AS
    DECLARE AT_TERM  INTEGER;
    DECLARE TERM_END INTEGER;
    DECLARE NEEDLE   VARCHAR(242) CHARACTER SET NONE; /* ";word;" or ";prefix" */
    DECLARE WORD_AT  INTEGER;
    DECLARE WORD_END INTEGER;
    DECLARE WORD     VARCHAR(60) CHARACTER SET UTF8;
    DECLARE FOUND    BOOLEAN;
    DECLARE TXT      VARCHAR(32765) CHARACTER SET NONE;
  BEGIN
    IF (WORDS IS NULL) THEN
    BEGIN
      SELECT "Words" FROM TXT_TEXT WHERE "Id" = :TEXT_ID INTO :WORDS;
      IF (ROW_COUNT = 0) THEN
        RETURN 0;
      IF (WORDS IS NULL) THEN
        SELECT "Text" FROM TXT_TEXT WHERE "Id" = :TEXT_ID INTO :TXT;
    END
    AT_TERM = 1;
    WHILE (AT_TERM < OCTET_LENGTH(TERMS)) DO
    BEGIN
      TERM_END = POSITION(';', TERMS, AT_TERM);
      WORD_AT = POSITION(':', TERMS, AT_TERM);
      IF (TXT IS NOT NULL) THEN
      BEGIN
        WORD = CAST(SUBSTRING(TERMS FROM WORD_AT + 1 FOR TERM_END - WORD_AT - 1)
                    AS VARCHAR(240) CHARACTER SET UTF8);
        /* An exact term is matched whatever the stop words are now, as by the forward
           index: it was no stop word when the search took it, and a stop word committed
           since must not drop just the texts that are tokenised again. */
        IF (SUBSTRING(TERMS FROM AT_TERM FOR 1) = 'K') THEN
          FOUND = EXISTS (SELECT 1 FROM PRC_TXT_KEYWORDS(:TXT, 0) T WHERE T."Word" = :WORD);
        ELSE
          FOUND = EXISTS (SELECT 1 FROM PRC_TXT_KEYWORDS(:TXT, 0) T
                          WHERE T."Word" STARTING WITH :WORD
                            AND NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD SW
                                            WHERE SW."RefLanguage" = :LANG
                                              AND SW."FoldedWord" = T."Word"));
      END
      ELSE
      BEGIN
        NEEDLE = ';' || SUBSTRING(TERMS FROM WORD_AT + 1 FOR TERM_END - WORD_AT - 1);
        IF (SUBSTRING(TERMS FROM AT_TERM FOR 1) = 'K') THEN
          FOUND = POSITION(NEEDLE || ';', WORDS) > 0;
        ELSE
        BEGIN
          FOUND = FALSE;
          WORD_AT = POSITION(NEEDLE, WORDS);
          WHILE (WORD_AT > 0 AND NOT FOUND) DO
          BEGIN
            WORD_END = POSITION(';', WORDS, WORD_AT + 1);
            WORD = CAST(SUBSTRING(WORDS FROM WORD_AT + 1 FOR WORD_END - WORD_AT - 1)
                        AS VARCHAR(240) CHARACTER SET UTF8);
            FOUND = NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD
                                WHERE "RefLanguage" = :LANG AND "FoldedWord" = :WORD);
            WORD_AT = POSITION(NEEDLE, WORDS, WORD_END);
          END
        END
      END
      IF (NOT FOUND) THEN
        RETURN 0;
      AT_TERM = TERM_END + 1;
    END
    RETURN 1;
  END

  /* 1 when linked text TEXT_ID has a link for every exact term of TERMS, by primary-key
     probes of the link index in its segment (a merged text's links are all there: a merge
     writes all of a text's key words at once). The key word SKIP_ID (the driver's) and
     prefix terms are left out. */
  DECLARE FUNCTION LINKED_ALL (TEXT_ID INTEGER, TERMS VARCHAR(8000) CHARACTER SET NONE,
                               SKIP_ID INTEGER, SEG_SIZE INTEGER)
  RETURNS SMALLINT
  AS
    DECLARE AT_TERM    INTEGER;
    DECLARE TERM_END   INTEGER;
    DECLARE KEYWORD_ID INTEGER;
    DECLARE SEGMENT_ID INTEGER;
  BEGIN
    SEGMENT_ID = IIF(TEXT_ID >= 0, TEXT_ID / SEG_SIZE, FN_TXT_SEGMENT(TEXT_ID, SEG_SIZE));
    AT_TERM = 1;
    WHILE (AT_TERM < OCTET_LENGTH(TERMS)) DO
    BEGIN
      TERM_END = POSITION(';', TERMS, AT_TERM);
      IF (SUBSTRING(TERMS FROM AT_TERM FOR 1) = 'K') THEN
      BEGIN
        KEYWORD_ID = CAST(SUBSTRING(TERMS FROM AT_TERM + 1
                                    FOR POSITION(':', TERMS, AT_TERM) - AT_TERM - 1) AS INTEGER);
        IF (KEYWORD_ID IS DISTINCT FROM SKIP_ID AND
            NOT EXISTS (SELECT 1 FROM TXT_KEYWORDTEXT
                        WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :KEYWORD_ID
                          AND "RefText" = :TEXT_ID
                        PLAN (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT)))) THEN
          RETURN 0;
      END
      AT_TERM = TERM_END + 1;
    END
    RETURN 1;
  END

  /* The segments not packed, ascending, as ";12;13;" (one or two as a rule); NULL when they
     are too many for the short list (then every segment's links are read, and no chunk). */
  DECLARE FUNCTION UNPACKED_SEGMENTS
  RETURNS VARCHAR(1000) CHARACTER SET NONE
  AS
    DECLARE SEGMENT_ID INTEGER;
    DECLARE LIST       VARCHAR(1000) CHARACTER SET NONE;
  BEGIN
    LIST = ';';
    FOR SELECT "Segment" FROM TXT_SEGMENT WHERE "Packed" = 0
        PLAN (TXT_SEGMENT ORDER IX_TXT_SEGMENT_PACKED)
        ORDER BY "Packed", "Segment"
        INTO :SEGMENT_ID
    DO
    BEGIN
      IF (OCTET_LENGTH(LIST) > 1000 - 12) THEN
        RETURN NULL;
      LIST = LIST || SEGMENT_ID || ';';
    END
    RETURN LIST;
  END

  /* Key word K's texts, at least LIMIT of them when it has that many: its chunks' of the
     packed segments, then its links of the segments UNPACKED. */
  DECLARE FUNCTION COUNT_HITS (K INTEGER, HIT_LIMIT INTEGER,
                               UNPACKED VARCHAR(1000) CHARACTER SET NONE, SEG_SIZE INTEGER)
  RETURNS INTEGER
  AS
    DECLARE N          INTEGER;
    DECLARE FIRST_TEXT INTEGER;
    DECLARE IDS_LENGTH INTEGER;
    DECLARE AT_U       INTEGER;
    DECLARE U_END      INTEGER;
    DECLARE SEGMENT_ID INTEGER;
  BEGIN
    IF (UNPACKED IS NULL) THEN
      RETURN (SELECT COUNT(*) FROM (SELECT FIRST (:HIT_LIMIT) 1 AS X
                                    FROM TXT_SEGMENT SG JOIN TXT_KEYWORDTEXT L
                                      ON L."Segment" = SG."Segment" AND L."RefKeyword" = :K
                                    WHERE SG."Segment" >= -2147483648
                                    PLAN JOIN (SG INDEX (PK_TXT_SEGMENT),
                                               L INDEX (PK_TXT_KEYWORDTEXT))));
    N = 0;
    FOR SELECT "FirstText", OCTET_LENGTH("Texts") FROM TXT_POSTING WHERE "RefKeyword" = :K
        PLAN (TXT_POSTING ORDER PK_TXT_POSTING)
        ORDER BY "RefKeyword", "FirstText"
        INTO :FIRST_TEXT, :IDS_LENGTH
    DO
    BEGIN
      IF (POSITION(';' || IIF(FIRST_TEXT >= 0, FIRST_TEXT / SEG_SIZE,
                              FN_TXT_SEGMENT(FIRST_TEXT, SEG_SIZE)) || ';', UNPACKED) = 0) THEN
        N = N + IDS_LENGTH / 10;
      IF (N >= HIT_LIMIT) THEN
        RETURN N;
    END
    AT_U = 2;
    WHILE (AT_U < OCTET_LENGTH(UNPACKED) AND N < HIT_LIMIT) DO
    BEGIN
      U_END = POSITION(';', UNPACKED, AT_U);
      SEGMENT_ID = CAST(SUBSTRING(UNPACKED FROM AT_U FOR U_END - AT_U) AS INTEGER);
      N = N + (SELECT COUNT(*) FROM (SELECT FIRST (:HIT_LIMIT - :N) 1 AS X FROM TXT_KEYWORDTEXT
                                     WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :K
                                     PLAN (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT))));
      AT_U = U_END + 1;
    END
    RETURN N;
  END

  /* The texts of the key words (not stop words) that start with PREFIX, or of key word ONLY_K
     alone when it is given: each key word's chunks of the packed segments and its links of the
     segments UNPACKED (with UNPACKED NULL, its links of every segment), unsorted, a text once
     per key word. */
  DECLARE PROCEDURE PREFIX_TEXTS (PREFIX VARCHAR(60) CHARACTER SET UTF8, LANG INTEGER,
                                  UNPACKED VARCHAR(1000) CHARACTER SET NONE, SEG_SIZE INTEGER,
                                  ONLY_K INTEGER)
  RETURNS (TEXT_ID INTEGER)
  AS
    DECLARE K          INTEGER;
    DECLARE FIRST_TEXT INTEGER;
    DECLARE IDS        VARCHAR(8000) CHARACTER SET NONE;
    DECLARE AT_ID      INTEGER;
    DECLARE AT_U       INTEGER;
    DECLARE U_END      INTEGER;
    DECLARE SEGMENT_ID INTEGER;
  BEGIN
    FOR SELECT KW."Id" FROM TXT_KEYWORD KW
        WHERE :ONLY_K IS NULL AND KW."RefLanguage" = :LANG AND KW."Word" STARTING WITH :PREFIX
          AND NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD SW
                          WHERE SW."RefLanguage" = :LANG AND SW."FoldedWord" = KW."Word")
        PLAN (KW INDEX (UQ_TXT_KEYWORD_WORD))
        UNION ALL
        SELECT :ONLY_K FROM RDB$DATABASE WHERE :ONLY_K IS NOT NULL
        INTO :K
    DO
    IF (UNPACKED IS NULL) THEN
      FOR SELECT L."RefText" FROM TXT_SEGMENT SG JOIN TXT_KEYWORDTEXT L
            ON L."Segment" = SG."Segment" AND L."RefKeyword" = :K
          WHERE SG."Segment" >= -2147483648
          PLAN JOIN (SG INDEX (PK_TXT_SEGMENT), L INDEX (PK_TXT_KEYWORDTEXT))
          INTO :TEXT_ID
      DO
        SUSPEND;
    ELSE
    BEGIN
      /* Walked in key order, not read by a bitmap of the key: a chunk split meanwhile (a late
         text into a full chunk) gives its second half as a new row after the first one,
         which a bitmap taken before the split would not hold. */
      FOR SELECT "FirstText", "Texts" FROM TXT_POSTING WHERE "RefKeyword" = :K
          PLAN (TXT_POSTING ORDER PK_TXT_POSTING)
          ORDER BY "RefKeyword", "FirstText"
          INTO :FIRST_TEXT, :IDS
      DO
        IF (POSITION(';' || IIF(FIRST_TEXT >= 0, FIRST_TEXT / SEG_SIZE,
                                FN_TXT_SEGMENT(FIRST_TEXT, SEG_SIZE)) || ';', UNPACKED) = 0) THEN
        BEGIN
          AT_ID = 1;
          WHILE (AT_ID < OCTET_LENGTH(IDS)) DO
          BEGIN
            TEXT_ID = CAST(SUBSTRING(IDS FROM AT_ID FOR 10) AS BIGINT) - 2147483648;
            SUSPEND;
            AT_ID = AT_ID + 10;
          END
        END
      AT_U = 2;
      WHILE (AT_U < OCTET_LENGTH(UNPACKED)) DO
      BEGIN
        U_END = POSITION(';', UNPACKED, AT_U);
        SEGMENT_ID = CAST(SUBSTRING(UNPACKED FROM AT_U FOR U_END - AT_U) AS INTEGER);
        FOR SELECT "RefText" FROM TXT_KEYWORDTEXT
            WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :K
            PLAN (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT))
            INTO :TEXT_ID
        DO
          SUSPEND;
        AT_U = U_END + 1;
      END
    END
  END

  /* The pending texts that hold every term, in Id order (sorted, so all are read at the
     first fetch). A text of several pending rows is checked by its forward index. */
  DECLARE PENDING_HITS CURSOR FOR (
    SELECT DISTINCT P."RefText" FROM TXT_PENDING P
    WHERE P."RefLanguage" = :"RefLanguage" AND P."RefText" >= -2147483648
      AND POSITION(:DRIVER_IN_PENDING, P."Words") > 0
      AND (:TERM_COUNT = 1 AND SUBSTRING(:TERMS FROM 1 FOR 1) = 'K'
           OR HOLDS_ALL(P."Words", NULL, :TERMS, :"RefLanguage") = 1
           OR EXISTS (SELECT 1 FROM TXT_PENDING O
                      WHERE O."RefLanguage" = P."RefLanguage" AND O."RefText" = P."RefText"
                        AND O.RDB$DB_KEY <> P.RDB$DB_KEY)
              AND HOLDS_ALL(NULL, P."RefText", :TERMS, :"RefLanguage") = 1)
    PLAN SORT (P INDEX (IX_TXT_PENDING_LANGUAGE_TEXT))
    ORDER BY 1);

  /* The exact driver's chunks, in Id order. */
  DECLARE CHUNKS CURSOR FOR (
    SELECT "FirstText", "Texts" FROM TXT_POSTING WHERE "RefKeyword" = :DRIVER_ID
    PLAN (TXT_POSTING ORDER PK_TXT_POSTING)
    ORDER BY "RefKeyword", "FirstText");
BEGIN
  TERMS = '';
  TERM_COUNT = 0;
  SELECT "SegmentSize" FROM TXT_MERGE INTO :SEG_SIZE;

  /* A search word that is a key word as it stands is the only term: key words hold no
     separator, so the tokeniser would give just this word. */
  IF (OCTET_LENGTH("Word") BETWEEN 1 AND 240) THEN
  BEGIN
    FOLDED = NULL;
    BEGIN
      FOLDED = LOWER(CAST("Word" AS VARCHAR(240) CHARACTER SET UTF8));
      WHEN GDSCODE malformed_string DO
        FOLDED = NULL; /* the tokeniser refuses it below */
    END
    IF (FOLDED IS NOT NULL) THEN
    BEGIN
      KEYWORD_ID = NULL;
      /* The stored word, not FOLDED: a comparison ignores trailing blanks. */
      SELECT "Id", "Word" FROM TXT_KEYWORD
      WHERE "RefLanguage" = :"RefLanguage" AND "Word" = :FOLDED
        INTO :KEYWORD_ID, :WORD;
      IF (KEYWORD_ID IS NOT NULL AND
          NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD
                      WHERE "RefLanguage" = :"RefLanguage" AND "FoldedWord" = :WORD)) THEN
      BEGIN
        /* The driver too, so that it is not parsed out of TERMS below. */
        DRIVER_ID = KEYWORD_ID;
        DRIVER_WORD = WORD;
        TERMS = CAST(WORD AS VARCHAR(240) CHARACTER SET NONE);
        DRIVER_IN_PENDING = ';' || TERMS || ';';
        TERMS = 'K' || KEYWORD_ID || ':' || TERMS || ';';
        TERM_COUNT = 1;
      END
    END
  END

  IF (TERM_COUNT = 0) THEN
  BEGIN
    /* Each distinct term once: SEEN holds the words met so far, prefixes marked by '*'. */
    SEEN = ';';
    FOR SELECT "Word", "IsPrefix" FROM PRC_TXT_KEYWORDS(:"Word", 1) INTO :WORD, :IS_PREFIX DO
    BEGIN
      TERM = CAST(WORD AS VARCHAR(240) CHARACTER SET NONE) || IIF(IS_PREFIX = 1, '*', '');
      IF (POSITION(';' || TERM || ';', SEEN) = 0) THEN
      BEGIN
        SEEN = SEEN || TERM || ';';
        TERM = NULL;
        IF (IS_PREFIX = 1) THEN
          TERM = 'P:' || CAST(WORD AS VARCHAR(240) CHARACTER SET NONE) || ';';
        ELSE IF (NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD
                             WHERE "RefLanguage" = :"RefLanguage" AND "FoldedWord" = :WORD)) THEN
        BEGIN
          KEYWORD_ID = NULL;
          SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = :"RefLanguage" AND "Word" = :WORD
            INTO :KEYWORD_ID;
          IF (KEYWORD_ID IS NULL) THEN
            EXIT;
          TERM = 'K' || KEYWORD_ID || ':' || CAST(WORD AS VARCHAR(240) CHARACTER SET NONE) || ';';
        END
        IF (TERM IS NOT NULL) THEN
        BEGIN
          TERMS = TERMS || TERM;
          TERM_COUNT = TERM_COUNT + 1;
        END
      END
    END
  END
  IF (TERM_COUNT = 0) THEN
    EXIT;
  HAS_PREFIX = IIF(POSITION(';P:', ';' || TERMS) > 0, 1, 0);

  /* The driver. Of several terms, the hits are counted in rounds with a growing limit (4,
     16, ... 4096) until one term has fewer than the limit, so the counting reads a few times
     the hits of the rarest term, not those of the commonest. */
  AT_DRIVER = 1;
  IF (TERM_COUNT > 1) THEN
  BEGIN
    UNPACKED = UNPACKED_SEGMENTS();
    HIT_LIMIT = 1;
    DRIVER_HITS = NULL;
    WHILE (DRIVER_HITS IS NULL OR (DRIVER_HITS >= HIT_LIMIT AND HIT_LIMIT < 4096)) DO
    BEGIN
      HIT_LIMIT = HIT_LIMIT * 4;
      DRIVER_HITS = NULL;
      AT_TERM = 1;
      WHILE (AT_TERM < OCTET_LENGTH(TERMS)) DO
      BEGIN
        TERM_END = POSITION(';', TERMS, AT_TERM);
        TERM = SUBSTRING(TERMS FROM AT_TERM FOR TERM_END - AT_TERM + 1);
        IF (SUBSTRING(TERM FROM 1 FOR 1) = 'K') THEN
        BEGIN
          KEYWORD_ID = CAST(SUBSTRING(TERM FROM 2 FOR POSITION(':', TERM) - 2) AS INTEGER);
          HITS = COUNT_HITS(KEYWORD_ID, HIT_LIMIT, UNPACKED, SEG_SIZE);
        END
        ELSE
        BEGIN
          WORD = CAST(SUBSTRING(TERM FROM 3 FOR OCTET_LENGTH(TERM) - 3)
                      AS VARCHAR(240) CHARACTER SET UTF8);
          SELECT COUNT(*) FROM (SELECT FIRST (:HIT_LIMIT) 1 AS X
                                FROM PREFIX_TEXTS(:WORD, :"RefLanguage", :UNPACKED, :SEG_SIZE, NULL))
            INTO :HITS;
        END
        IF (DRIVER_HITS IS NULL OR HITS < DRIVER_HITS) THEN
        BEGIN
          DRIVER_HITS = HITS;
          AT_DRIVER = AT_TERM;
        END
        AT_TERM = TERM_END + 1;
      END
    END
  END
  IF (DRIVER_IN_PENDING IS NULL) THEN
  BEGIN
    TERM = SUBSTRING(TERMS FROM AT_DRIVER FOR POSITION(';', TERMS, AT_DRIVER) - AT_DRIVER + 1);
    DRIVER_WORD = CAST(SUBSTRING(TERM FROM POSITION(':', TERM) + 1
                                 FOR OCTET_LENGTH(TERM) - POSITION(':', TERM) - 1)
                       AS VARCHAR(240) CHARACTER SET UTF8);
    DRIVER_ID = NULL;
    DRIVER_IN_PENDING = ';' || CAST(DRIVER_WORD AS VARCHAR(240) CHARACTER SET NONE);
    IF (SUBSTRING(TERM FROM 1 FOR 1) = 'K') THEN
    BEGIN
      DRIVER_ID = CAST(SUBSTRING(TERM FROM 2 FOR POSITION(':', TERM) - 2) AS INTEGER);
      DRIVER_IN_PENDING = DRIVER_IN_PENDING || ';';
    END
  END

  /* First the pending hits, all read now; then the segments not packed. */
  OPEN PENDING_HITS;
  FETCH PENDING_HITS INTO :PENDING_TEXT;
  PENDING_AT = IIF(ROW_COUNT = 0, NULL, LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
  LAST_GIVEN = '';
  /* UNPACKED_SEGMENTS() written out: a sub-function's call costs about as much as its
     query. A segment being packed whose cursor has passed an exact driver is packed for it:
     its chunks there hold all its links of the segment (packed, or put in as late links), so
     they are read, and its links are not. */
  UNPACKED = ';';
  FOR SELECT "Segment", "PackedTo" FROM TXT_SEGMENT WHERE "Packed" = 0
      PLAN (TXT_SEGMENT ORDER IX_TXT_SEGMENT_PACKED)
      ORDER BY "Packed", "Segment"
      INTO :SEGMENT_ID, :PACKED_TO
  DO
    IF (DRIVER_ID IS NULL OR PACKED_TO IS NULL OR DRIVER_ID > PACKED_TO) THEN
    BEGIN
      IF (OCTET_LENGTH(UNPACKED) > 1000 - 12) THEN
      BEGIN
        UNPACKED = NULL;
        LEAVE;
      END
      UNPACKED = UNPACKED || SEGMENT_ID || ';';
    END

  IF (DRIVER_ID IS NOT NULL AND UNPACKED IS NOT NULL) THEN
  BEGIN
    /* The chunks, each segment of U's links in its place before the first chunk of a later
       segment (and the rest after the last chunk); a chunk of a segment in U is skipped, its
       links are read instead. A chunk whose texts all follow the last one given and precede
       the next pending hit (every chunk, as a rule: pending texts are the newest) is given by
       a loop of one SUBSTRING and CAST per two texts and one SUSPEND per text (sixteen texts a
       turn, so that the loop's own test and step are paid once for sixteen), which is what
       the per-hit cost of a search is made of; any other chunk text by text, with the pending
       hits slotted in. */
    /* SEGMENT_ID: the next segment of U whose links are not read yet (NULL: none left). */
    AT_U = 2;
    SEGMENT_ID = NULL;
    IF (AT_U < OCTET_LENGTH(UNPACKED)) THEN
    BEGIN
      U_END = POSITION(';', UNPACKED, AT_U);
      SEGMENT_ID = CAST(SUBSTRING(UNPACKED FROM AT_U FOR U_END - AT_U) AS INTEGER);
      AT_U = U_END + 1;
    END
    OPEN CHUNKS;
    WHILE (TRUE) DO
    BEGIN
      FETCH CHUNKS INTO :FIRST_TEXT, :IDS;
      HAS_CHUNK = IIF(ROW_COUNT = 0, 0, 1);
      SKIP_CHUNK = 0;
      IF (SEGMENT_ID IS NOT NULL AND HAS_CHUNK = 1) THEN
      BEGIN
        CHUNK_SEGMENT = IIF(FIRST_TEXT >= 0, FIRST_TEXT / SEG_SIZE,
                            FN_TXT_SEGMENT(FIRST_TEXT, SEG_SIZE));
        SKIP_CHUNK = IIF(SEGMENT_ID = CHUNK_SEGMENT, 1, 0);
      END
      WHILE (SEGMENT_ID IS NOT NULL AND (HAS_CHUNK = 0 OR SEGMENT_ID < CHUNK_SEGMENT)) DO
      BEGIN
        /* Straight from the index walk when there is nothing to slot in: everything given
           so far lies in earlier segments. */
        IF (PENDING_AT IS NULL AND TERM_COUNT = 1) THEN
          FOR SELECT "RefText" FROM TXT_KEYWORDTEXT
              WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :DRIVER_ID
              PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)
              ORDER BY "Segment", "RefKeyword", "RefText"
              INTO :"RefText"
          DO
            SUSPEND;
        /* Also straight with pending hits to slot in: the walk stops at the first link not
           below the next pending hit, the pending hits up to that link are given there
           (everything given so far is below them), and the walk goes on from that link (above
           it, when it is one of their texts). One integer
           test per link, where slotting them in one by one cost a piece and two string
           comparisons each. */
        ELSE IF (TERM_COUNT = 1) THEN
        BEGIN
          FROM_TEXT = -2147483648;
          WHILE (FROM_TEXT IS NOT NULL) DO
          BEGIN
            UPTO_TEXT = IIF(PENDING_AT IS NULL, NULL, PENDING_TEXT);
            AT_LINK = NULL;
            FOR SELECT "RefText" FROM TXT_KEYWORDTEXT
                WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :DRIVER_ID
                  AND "RefText" >= :FROM_TEXT
                PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)
                ORDER BY "Segment", "RefKeyword", "RefText"
                INTO :"RefText"
            DO
            BEGIN
              IF ("RefText" >= UPTO_TEXT) THEN
              BEGIN
                AT_LINK = "RefText";
                LEAVE;
              END
              SUSPEND;
            END
            FROM_TEXT = AT_LINK;
            /* Every pending hit up to that link, so that the walk starts again once per link
               at most. */
            WHILE (PENDING_AT IS NOT NULL AND PENDING_TEXT <= AT_LINK) DO
            BEGIN
              IF (PENDING_AT > LAST_GIVEN) THEN
              BEGIN
                "RefText" = PENDING_TEXT;
                SUSPEND;
                LAST_GIVEN = PENDING_AT;
              END
              IF (AT_LINK = PENDING_TEXT) THEN
                FROM_TEXT = IIF(AT_LINK = 2147483647, NULL, AT_LINK + 1);
              FETCH PENDING_HITS INTO :PENDING_TEXT;
              PENDING_AT = IIF(ROW_COUNT = 0, NULL,
                               LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
            END
          END
        END
        ELSE
          FOR SELECT "RefText" FROM TXT_KEYWORDTEXT
              WHERE "Segment" = :SEGMENT_ID AND "RefKeyword" = :DRIVER_ID
              PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)
              ORDER BY "Segment", "RefKeyword", "RefText"
              INTO :LISTED_TEXT
          DO
          BEGIN
            PIECE = LPAD(CAST(LISTED_TEXT AS BIGINT) + 2147483648, 10, '0');
            WHILE (PENDING_AT <= PIECE) DO
            BEGIN
              IF (PENDING_AT > LAST_GIVEN) THEN
              BEGIN
                "RefText" = PENDING_TEXT;
                SUSPEND;
                LAST_GIVEN = PENDING_AT;
              END
              FETCH PENDING_HITS INTO :PENDING_TEXT;
              PENDING_AT = IIF(ROW_COUNT = 0, NULL,
                               LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
            END
            IF (PIECE > LAST_GIVEN) THEN
            BEGIN
              "RefText" = LISTED_TEXT;
              IF (TERM_COUNT = 1 OR LINKED_ALL("RefText", TERMS, DRIVER_ID, SEG_SIZE) = 1
                  AND (HAS_PREFIX = 0 OR HOLDS_ALL(NULL, "RefText", TERMS, "RefLanguage") = 1)) THEN
                SUSPEND;
              LAST_GIVEN = PIECE;
            END
          END
        SEGMENT_ID = NULL;
        IF (AT_U < OCTET_LENGTH(UNPACKED)) THEN
        BEGIN
          U_END = POSITION(';', UNPACKED, AT_U);
          SEGMENT_ID = CAST(SUBSTRING(UNPACKED FROM AT_U FOR U_END - AT_U) AS INTEGER);
          AT_U = U_END + 1;
        END
        IF (SEGMENT_ID IS NOT NULL AND HAS_CHUNK = 1) THEN
          SKIP_CHUNK = IIF(SEGMENT_ID = CHUNK_SEGMENT, 1, 0);
      END
      IF (HAS_CHUNK = 0) THEN
        LEAVE;
      IDS_LENGTH = OCTET_LENGTH(IDS);
      AT_ID = 1;
      IF (SKIP_CHUNK = 1 OR IDS_LENGTH = 0) THEN
        AT_ID = 1;
      ELSE IF (SUBSTRING(IDS FROM 1 FOR 10) > LAST_GIVEN AND
               (PENDING_AT IS NULL OR SUBSTRING(IDS FROM IDS_LENGTH - 9 FOR 10) < PENDING_AT)) THEN
      BEGIN
        IF (TERM_COUNT = 1) THEN
        BEGIN
          /* Two texts from one piece of 18 digits: the last 8 of a text's 10 and the next
             text's 10, as one BIGINT. Where all of the chunk's Ids share their first two
             digits (all but a chunk across a multiple of 10^8 of the digits' value), those
             two are HIGH for the first text, and a SUBSTRING and a CAST give two texts. */
          IF (SUBSTRING(IDS FROM 1 FOR 2) = SUBSTRING(IDS FROM IDS_LENGTH - 9 FOR 2)) THEN
          BEGIN
            HIGH = CAST(SUBSTRING(IDS FROM 1 FOR 2) AS BIGINT) * 100000000 - 2147483648;
            WHILE (AT_ID + 150 < IDS_LENGTH) DO
            BEGIN
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 2 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 22 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 42 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 62 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 82 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 102 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 122 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 142 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              AT_ID = AT_ID + 160;
            END
            WHILE (AT_ID + 10 < IDS_LENGTH) DO
            BEGIN
              PAIR = CAST(SUBSTRING(IDS FROM AT_ID + 2 FOR 18) AS BIGINT);
              "RefText" = PAIR / 10000000000 + HIGH;
              SUSPEND;
              "RefText" = MOD(PAIR, 10000000000) - 2147483648;
              SUSPEND;
              AT_ID = AT_ID + 20;
            END
          END
          WHILE (AT_ID < IDS_LENGTH) DO
          BEGIN
            "RefText" = CAST(SUBSTRING(IDS FROM AT_ID FOR 10) AS BIGINT) - 2147483648;
            SUSPEND;
            AT_ID = AT_ID + 10;
          END
        END
        ELSE
          WHILE (AT_ID < IDS_LENGTH) DO
          BEGIN
            "RefText" = CAST(SUBSTRING(IDS FROM AT_ID FOR 10) AS BIGINT) - 2147483648;
            IF (LINKED_ALL("RefText", TERMS, DRIVER_ID, SEG_SIZE) = 1
                AND (HAS_PREFIX = 0 OR HOLDS_ALL(NULL, "RefText", TERMS, "RefLanguage") = 1)) THEN
              SUSPEND;
            AT_ID = AT_ID + 10;
          END
        LAST_GIVEN = SUBSTRING(IDS FROM IDS_LENGTH - 9 FOR 10);
      END
      ELSE
        WHILE (AT_ID < IDS_LENGTH) DO
        BEGIN
          PIECE = SUBSTRING(IDS FROM AT_ID FOR 10);
          WHILE (PENDING_AT <= PIECE) DO
          BEGIN
            IF (PENDING_AT > LAST_GIVEN) THEN
            BEGIN
              "RefText" = PENDING_TEXT;
              SUSPEND;
              LAST_GIVEN = PENDING_AT;
            END
            FETCH PENDING_HITS INTO :PENDING_TEXT;
            PENDING_AT = IIF(ROW_COUNT = 0, NULL,
                             LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
          END
          IF (PIECE > LAST_GIVEN) THEN
          BEGIN
            "RefText" = CAST(PIECE AS BIGINT) - 2147483648;
            IF (TERM_COUNT = 1 OR LINKED_ALL("RefText", TERMS, DRIVER_ID, SEG_SIZE) = 1
                AND (HAS_PREFIX = 0 OR HOLDS_ALL(NULL, "RefText", TERMS, "RefLanguage") = 1)) THEN
              SUSPEND;
            LAST_GIVEN = PIECE;
          END
          AT_ID = AT_ID + 10;
        END
    END
    CLOSE CHUNKS;
  END
  ELSE
    /* A prefix: the texts of its key words, sorted and made distinct; so too an exact key
       word when the segments not packed are too many to list. */
    FOR SELECT DISTINCT TEXT_ID
        FROM PREFIX_TEXTS(:DRIVER_WORD, :"RefLanguage", :UNPACKED, :SEG_SIZE, :DRIVER_ID)
        ORDER BY 1
        INTO :LISTED_TEXT
    DO
    BEGIN
      PIECE = LPAD(CAST(LISTED_TEXT AS BIGINT) + 2147483648, 10, '0');
      WHILE (PENDING_AT <= PIECE) DO
      BEGIN
        IF (PENDING_AT > LAST_GIVEN) THEN
        BEGIN
          "RefText" = PENDING_TEXT;
          SUSPEND;
          LAST_GIVEN = PENDING_AT;
        END
        FETCH PENDING_HITS INTO :PENDING_TEXT;
        PENDING_AT = IIF(ROW_COUNT = 0, NULL,
                         LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
      END
      IF (PIECE > LAST_GIVEN) THEN
      BEGIN
        "RefText" = LISTED_TEXT;
        IF (TERM_COUNT = 1 OR LINKED_ALL("RefText", TERMS, DRIVER_ID, SEG_SIZE) = 1
                AND (HAS_PREFIX = 0 OR HOLDS_ALL(NULL, "RefText", TERMS, "RefLanguage") = 1)) THEN
          SUSPEND;
        LAST_GIVEN = PIECE;
      END
    END

  /* The pending hits after the last listed one. */
  WHILE (PENDING_AT IS NOT NULL) DO
  BEGIN
    IF (PENDING_AT > LAST_GIVEN) THEN
    BEGIN
      "RefText" = PENDING_TEXT;
      SUSPEND;
      LAST_GIVEN = PENDING_AT;
    END
    FETCH PENDING_HITS INTO :PENDING_TEXT;
    PENDING_AT = IIF(ROW_COUNT = 0, NULL, LPAD(CAST(PENDING_TEXT AS BIGINT) + 2147483648, 10, '0'));
  END
  CLOSE PENDING_HITS;
END^

SET TERM ; ^

COMMIT;
