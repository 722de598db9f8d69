/*
 * The text database: languages, stop words, texts, key words and the key word <-> text links,
 * with the procedures that store a text (indexing its key words) and search by key word.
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
  CONSTRAINT PK_TXT_TEXT PRIMARY KEY ("Id")
);

/* Key words, each once per language. "RefLanguage" has no foreign key for the same reason as
   in TXT_TEXT (its index cost one more page per text that brings a new key word);
   TRG_TXT_KEYWORD_BIU checks it, and TRG_TXT_LANGUAGE_BUD finds a language's key words by the
   unique index, which starts with "RefLanguage". */
CREATE TABLE TXT_KEYWORD (
  "Id"          INTEGER NOT NULL,
  "RefLanguage" INTEGER NOT NULL,
  "Word"        VARCHAR(60) CHARACTER SET UTF8 NOT NULL,
  CONSTRAINT PK_TXT_KEYWORD PRIMARY KEY ("Id"),
  CONSTRAINT UQ_TXT_KEYWORD_WORD UNIQUE ("RefLanguage", "Word"),
  CONSTRAINT CK_TXT_KEYWORD_WORD CHECK ("Word" <> '')
);

/* Which text holds which key word, once per pair. The primary key's index, key word first,
   is what the search walks: for one key word it gives the texts in ascending Id order.
   "RefKeyword" has no foreign key: its index would be a second index whose entries scatter
   over the key words, and cost about 7 more page writes per stored text (31 instead of 24 on
   the fortune texts). Links are written by PRC_TXT_INSERT only, right after their key word,
   and TRG_TXT_KEYWORD_BUD keeps a linked key word from being deleted or renumbered. */
CREATE TABLE TXT_KEYWORDTEXT (
  "RefKeyword" INTEGER NOT NULL,
  "RefText"    INTEGER NOT NULL,
  CONSTRAINT PK_TXT_KEYWORDTEXT PRIMARY KEY ("RefKeyword", "RefText"),
  CONSTRAINT FK_TXT_KEYWORDTEXT_TEXT FOREIGN KEY ("RefText") REFERENCES TXT_TEXT ("Id")
    ON DELETE CASCADE
);

/* ---------------------------------------------------------------------------------------- */
/* Languages the program offers                                                              */

INSERT INTO TXT_LANGUAGE ("Id", "Name") VALUES (29, 'English');
INSERT INTO TXT_LANGUAGE ("Id", "Name") VALUES (31, 'German');
COMMIT;

SET TERM ^ ;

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

/* A text that another one follows stays: it can be neither deleted nor given another Id.
   "RefPriorText" has no index, so this reads all texts; texts are deleted only by hand. */
CREATE TRIGGER TRG_TXT_TEXT_BUD FOR TXT_TEXT
ACTIVE BEFORE UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF ((DELETING OR NEW."Id" <> OLD."Id") AND
      EXISTS (SELECT 1 FROM TXT_TEXT WHERE "RefPriorText" = OLD."Id")) THEN
    EXCEPTION E_TXT_PRIOR_TEXT_IN_USE USING (OLD."Id");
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

/* Key words: a known language. */
CREATE TRIGGER TRG_TXT_KEYWORD_BIU FOR TXT_KEYWORD
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING OR NEW."RefLanguage" <> OLD."RefLanguage") THEN
    IF (NOT EXISTS (SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = NEW."RefLanguage")) THEN
      EXCEPTION E_TXT_UNKNOWN_LANGUAGE USING (NEW."RefLanguage");
END^

/* A key word that texts hold stays: it can be neither deleted nor given another Id. */
CREATE TRIGGER TRG_TXT_KEYWORD_BUD FOR TXT_KEYWORD
ACTIVE BEFORE UPDATE OR DELETE POSITION 0
AS
BEGIN
  IF ((DELETING OR NEW."Id" <> OLD."Id") AND
      EXISTS (SELECT 1 FROM TXT_KEYWORDTEXT WHERE "RefKeyword" = OLD."Id")) THEN
    EXCEPTION E_TXT_KEYWORD_IN_USE USING (OLD."Id");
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
 * Each key word is linked to the text once, however often the text repeats it.
 *
 * Several writers at once: the key words that the text brings new are created in an
 * autonomous transaction of their own, committed before the text's links are written, so no
 * two texts' transactions ever hold the same uncommitted key word, and a writer never has to
 * wait for (or be refused because of) another one's text. Two writers that bring the same
 * new key word at the same moment meet only inside those short autonomous transactions: the
 * one that loses gets a unique-key or lock conflict, rolls its autonomous transaction back
 * and tries again, by then finding the winner's committed key word. The new words are
 * created in word order, so of any writers that contend, the one holding the smallest
 * contended word always goes ahead. A key word created for a text whose own transaction is
 * then rolled back stays, held by no text.
 */
CREATE PROCEDURE PRC_TXT_INSERT (
  "RefTxt"    VARCHAR(32765) CHARACTER SET NONE,
  "RefLang"   INTEGER,
  "PriorText" INTEGER)
RETURNS (
  "Id" INTEGER)
AS
  DECLARE WORD       VARCHAR(60) CHARACTER SET UTF8;
  DECLARE KEYWORD_ID INTEGER;
  /* Key words of the text that had no row yet, in word order, as UTF-8 bytes each followed
     by ';' (a separator, so never part of a key word). */
  DECLARE NEW_WORDS  VARCHAR(32765) CHARACTER SET NONE;

  /* Links the text to the key words of NEW_WORDS, creating those that are still missing in
     an autonomous transaction that commits at once. Its snapshot is new at each try, so it
     sees what other writers committed meanwhile, whatever the caller's isolation. */
  DECLARE PROCEDURE CREATE_AND_LINK (
    NEW_WORDS VARCHAR(32765) CHARACTER SET NONE, LANG INTEGER, TEXT_ID INTEGER)
  AS
    DECLARE WORD       VARCHAR(60) CHARACTER SET UTF8;
    DECLARE KEYWORD_ID INTEGER;
    DECLARE IDS        VARCHAR(32765) CHARACTER SET NONE; /* each Id followed by ';' */
    DECLARE AT_WORD    INTEGER;
    DECLARE WORD_END   INTEGER;
    DECLARE TRIES      INTEGER = 0;
  BEGIN
    IDS = NULL;
    WHILE (IDS IS NULL) DO
    BEGIN
      IDS = '';
      BEGIN
        IN AUTONOMOUS TRANSACTION DO
        BEGIN
          AT_WORD = 1;
          WHILE (AT_WORD <= OCTET_LENGTH(NEW_WORDS)) DO
          BEGIN
            WORD_END = POSITION(';', NEW_WORDS, AT_WORD);
            WORD = CAST(SUBSTRING(NEW_WORDS FROM AT_WORD FOR WORD_END - AT_WORD)
                        AS VARCHAR(240) CHARACTER SET UTF8);
            KEYWORD_ID = NULL;
            SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = :LANG AND "Word" = :WORD
              INTO :KEYWORD_ID;
            IF (KEYWORD_ID IS NULL) THEN
            BEGIN
              KEYWORD_ID = NEXT VALUE FOR SEQ_TXT_KEYWORD;
              INSERT INTO TXT_KEYWORD ("Id", "RefLanguage", "Word")
                VALUES (:KEYWORD_ID, :LANG, :WORD);
            END
            IDS = IDS || KEYWORD_ID || ';';
            AT_WORD = WORD_END + 1;
          END
        END
        /* Another writer is creating one of the words (or has just committed it): what was
           created here is rolled back, and the next try finds the other one's word. */
        WHEN GDSCODE unique_key_violation, GDSCODE lock_conflict, GDSCODE update_conflict,
             GDSCODE deadlock DO
        BEGIN
          TRIES = TRIES + 1;
          IF (TRIES > 100000) THEN
            EXCEPTION;
          IDS = NULL;
        END
      END
    END
    AT_WORD = 1;
    WHILE (AT_WORD <= OCTET_LENGTH(IDS)) DO
    BEGIN
      WORD_END = POSITION(';', IDS, AT_WORD);
      KEYWORD_ID = CAST(SUBSTRING(IDS FROM AT_WORD FOR WORD_END - AT_WORD) AS INTEGER);
      INSERT INTO TXT_KEYWORDTEXT ("RefKeyword", "RefText") VALUES (:KEYWORD_ID, :TEXT_ID);
      AT_WORD = WORD_END + 1;
    END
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

  "Id" = NEXT VALUE FOR SEQ_TXT_TEXT;
  INSERT INTO TXT_TEXT ("Id", "Text", "RefLanguage", "RefPriorText")
    VALUES (:"Id", :"RefTxt", :"RefLang", :"PriorText");

  /* The distinct key words that are not stop words, in word order: those that exist are
     linked at once, the others collected and created in batches that fit NEW_WORDS. Each
     word is looked up once (made distinct before the join), so a key word that another
     writer commits meanwhile cannot be linked twice. */
  NEW_WORDS = '';
  FOR SELECT T."Word", K."Id"
      FROM (SELECT DISTINCT "Word" FROM PRC_TXT_KEYWORDS(:"RefTxt", 0)) T
        LEFT JOIN TXT_KEYWORD K ON K."RefLanguage" = :"RefLang" AND K."Word" = T."Word"
      WHERE NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD S
                        WHERE S."RefLanguage" = :"RefLang" AND S."FoldedWord" = T."Word")
      ORDER BY 1
      INTO :WORD, :KEYWORD_ID
  DO
  BEGIN
    IF (KEYWORD_ID IS NOT NULL) THEN
      INSERT INTO TXT_KEYWORDTEXT ("RefKeyword", "RefText") VALUES (:KEYWORD_ID, :"Id");
    ELSE
    BEGIN
      IF (OCTET_LENGTH(NEW_WORDS) > 32765 - 241) THEN
      BEGIN
        EXECUTE PROCEDURE CREATE_AND_LINK(:NEW_WORDS, :"RefLang", :"Id");
        NEW_WORDS = '';
      END
      NEW_WORDS = NEW_WORDS || CAST(WORD AS VARCHAR(240) CHARACTER SET NONE) || ';';
    END
  END
  IF (NEW_WORDS <> '') THEN
    EXECUTE PROCEDURE CREATE_AND_LINK(:NEW_WORDS, :"RefLang", :"Id");
END^

/* ---------------------------------------------------------------------------------------- */
/* The search: the texts of a language that hold every key word of "Word", each once, in
 * ascending Id order. "Word" is split and folded by PRC_TXT_KEYWORDS, the rule the texts were
 * indexed by. A key word directly followed by '*' is a prefix: it matches every key word that
 * starts with it ("bank*" finds bank, banks, banking). Stop words among several terms are left
 * out; no term at all (empty, only separators, only stop words) gives no row, and so does an
 * exact term no text holds.
 *
 * One exact key word (the usual case): the key word by its unique index, then a walk of the
 * link table's primary key index for it, so the cost follows the number of hits. One prefix:
 * the key words by a range of the same unique index, their links by the primary key, sorted.
 * Several terms: the term with the fewest hits drives, and each of its texts is checked
 * against the other terms by index probes.
 * The joins carry their plans: index statistics date from when the (empty) database was made,
 * and with them the optimizer would scan the whole link table for a prefix.
 */
CREATE PROCEDURE PRC_TXT_DOSEARCH (
  "Word"        VARCHAR(1024) CHARACTER SET NONE,
  "RefLanguage" INTEGER)
RETURNS (
  "RefText" INTEGER)
AS
  DECLARE W   VARCHAR(60) CHARACTER SET UTF8;
  DECLARE PFX SMALLINT;
  DECLARE K   INTEGER;
  DECLARE N   INTEGER;
  /* The terms, each "K<key word Id>;" or "P<prefix>;" (';' never occurs in a key word). */
  DECLARE TL  VARCHAR(8000) CHARACTER SET UTF8;
  DECLARE I   INTEGER;
  DECLARE J   INTEGER;
  DECLARE CNT INTEGER;
  DECLARE BEST INTEGER;
  DECLARE LIM INTEGER;
  DECLARE DRV INTEGER;
  DECLARE DK  CHAR(1) CHARACTER SET UTF8;
  DECLARE DV  VARCHAR(60) CHARACTER SET UTF8;
  DECLARE C   INTEGER;

  /* 1 when text C holds every term of TL except the one at position SKIP. */
  DECLARE FUNCTION HOLDS_ALL (C INTEGER, TL VARCHAR(8000) CHARACTER SET UTF8, SKIP INTEGER,
                              LANG INTEGER)
  RETURNS SMALLINT
  AS
    DECLARE I INTEGER;
    DECLARE J INTEGER;
    DECLARE V VARCHAR(60) CHARACTER SET UTF8;
  BEGIN
    I = 1;
    WHILE (I <= CHAR_LENGTH(TL)) DO
    BEGIN
      J = POSITION(';', TL, I);
      IF (I <> SKIP) THEN
      BEGIN
        V = SUBSTRING(TL FROM I + 1 FOR J - I - 1);
        IF (SUBSTRING(TL FROM I FOR 1) = 'K') THEN
        BEGIN
          IF (NOT EXISTS (SELECT 1 FROM TXT_KEYWORDTEXT
                          WHERE "RefKeyword" = CAST(:V AS INTEGER) AND "RefText" = :C)) THEN
            RETURN 0;
        END
        ELSE IF (NOT EXISTS (SELECT 1 FROM TXT_KEYWORDTEXT L JOIN TXT_KEYWORD KW ON KW."Id" = L."RefKeyword"
                             WHERE L."RefText" = :C AND KW."RefLanguage" = :LANG
                               AND KW."Word" STARTING WITH :V
                               AND NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD SW
                                               WHERE SW."RefLanguage" = :LANG
                                                 AND SW."FoldedWord" = KW."Word")
                             PLAN JOIN (L INDEX (FK_TXT_KEYWORDTEXT_TEXT), KW INDEX (PK_TXT_KEYWORD)))) THEN
          RETURN 0;
      END
      I = J + 1;
    END
    RETURN 1;
  END
BEGIN
  N = 0;
  TL = '';
  FOR SELECT "Word", "IsPrefix" FROM PRC_TXT_KEYWORDS(:"Word", 1) INTO :W, :PFX DO
  BEGIN
    IF (PFX = 1) THEN
    BEGIN
      N = N + 1;
      TL = TL || 'P' || W || ';';
    END
    ELSE IF (NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD
                         WHERE "RefLanguage" = :"RefLanguage" AND "FoldedWord" = :W)) THEN
    BEGIN
      K = NULL;
      SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = :"RefLanguage" AND "Word" = :W INTO :K;
      IF (K IS NULL) THEN EXIT;
      N = N + 1;
      TL = TL || 'K' || K || ';';
    END
  END
  IF (N = 0) THEN EXIT;

  IF (N = 1) THEN
  BEGIN
    DV = SUBSTRING(TL FROM 2 FOR CHAR_LENGTH(TL) - 2);
    IF (SUBSTRING(TL FROM 1 FOR 1) = 'K') THEN
    BEGIN
      K = CAST(DV AS INTEGER);
      FOR SELECT "RefText" FROM TXT_KEYWORDTEXT WHERE "RefKeyword" = :K ORDER BY "RefText"
        INTO :"RefText"
      DO
        SUSPEND;
    END
    ELSE
      FOR SELECT DISTINCT L."RefText"
          FROM TXT_KEYWORD KW JOIN TXT_KEYWORDTEXT L ON L."RefKeyword" = KW."Id"
          WHERE KW."RefLanguage" = :"RefLanguage" AND KW."Word" STARTING WITH :DV
            AND NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD SW
                            WHERE SW."RefLanguage" = :"RefLanguage" AND SW."FoldedWord" = KW."Word")
          PLAN SORT (JOIN (KW INDEX (UQ_TXT_KEYWORD_WORD), L INDEX (PK_TXT_KEYWORDTEXT)))
          ORDER BY 1
          INTO :"RefText"
      DO
        SUSPEND;
    EXIT;
  END

  /* Several terms: the one with the fewest hits drives. The terms' hits are counted in
     rounds with a growing limit (4, 16, ... 4096) until one term has fewer than the limit, so
     the counting reads a few times the hits of the rarest term, not those of the commonest. */
  LIM = 1;
  BEST = NULL;
  WHILE (BEST IS NULL OR (BEST >= LIM AND LIM < 4096)) DO
  BEGIN
    LIM = LIM * 4;
    BEST = NULL;
    I = 1;
    WHILE (I <= CHAR_LENGTH(TL)) DO
    BEGIN
      J = POSITION(';', TL, I);
      DV = SUBSTRING(TL FROM I + 1 FOR J - I - 1);
      IF (SUBSTRING(TL FROM I FOR 1) = 'K') THEN
        SELECT COUNT(*) FROM (SELECT FIRST (:LIM) 1 AS X FROM TXT_KEYWORDTEXT
                              WHERE "RefKeyword" = CAST(:DV AS INTEGER))
          INTO :CNT;
      ELSE
        SELECT COUNT(*) FROM (SELECT FIRST (:LIM) 1 AS X
                              FROM TXT_KEYWORD KW JOIN TXT_KEYWORDTEXT L ON L."RefKeyword" = KW."Id"
                              WHERE KW."RefLanguage" = :"RefLanguage" AND KW."Word" STARTING WITH :DV
                              PLAN JOIN (KW INDEX (UQ_TXT_KEYWORD_WORD), L INDEX (PK_TXT_KEYWORDTEXT)))
          INTO :CNT;
      IF (CNT = 0) THEN EXIT;
      IF (BEST IS NULL OR CNT < BEST) THEN
      BEGIN
        BEST = CNT;
        DRV = I;
        DK = SUBSTRING(TL FROM I FOR 1);
      END
      I = J + 1;
    END
  END
  J = POSITION(';', TL, DRV);
  DV = SUBSTRING(TL FROM DRV + 1 FOR J - DRV - 1);

  IF (DK = 'K') THEN
  BEGIN
    K = CAST(DV AS INTEGER);
    FOR SELECT "RefText" FROM TXT_KEYWORDTEXT WHERE "RefKeyword" = :K ORDER BY "RefText"
      INTO :C
    DO
      IF (HOLDS_ALL(C, TL, DRV, "RefLanguage") = 1) THEN
      BEGIN
        "RefText" = C;
        SUSPEND;
      END
  END
  ELSE
    FOR SELECT DISTINCT L."RefText"
        FROM TXT_KEYWORD KW JOIN TXT_KEYWORDTEXT L ON L."RefKeyword" = KW."Id"
        WHERE KW."RefLanguage" = :"RefLanguage" AND KW."Word" STARTING WITH :DV
          AND NOT EXISTS (SELECT 1 FROM TXT_IGNORDEWORD SW
                          WHERE SW."RefLanguage" = :"RefLanguage" AND SW."FoldedWord" = KW."Word")
        PLAN SORT (JOIN (KW INDEX (UQ_TXT_KEYWORD_WORD), L INDEX (PK_TXT_KEYWORDTEXT)))
        ORDER BY 1
        INTO :C
    DO
      IF (HOLDS_ALL(C, TL, DRV, "RefLanguage") = 1) THEN
      BEGIN
        "RefText" = C;
        SUSPEND;
      END
END^

SET TERM ; ^

COMMIT;
