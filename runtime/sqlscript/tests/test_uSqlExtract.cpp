// Extraction on both engines: a database of awkward values and foreign
// keys extracted to a script, a text file or a row stream and put into an
// empty copy of its schema comes back identical; right order, appending and
// names that need quoting.
#include "SqlTestEngines.h"
#include "OvTestSupport.h"
#include "uSqlRowStream.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <cmath>
#include <cstring>

namespace {

// A table of the test schema and the query that shows its data exactly
// (written here, independently of the component's own reading).
struct Table {
  // Spelled as in the engine's catalogue, because expectSameData filters by exact comparison.
  QString name;
  QString exact;
};

class Extraction : public SqlEngineTest {
protected:
  void SetUp() override {
    SqlEngineTest::SetUp();
    // A second database of the same engine; it receives what is extracted from the main one.
    copy_ = makeScript("copy");
  }
  void TearDown() override {
    copy_.reset();
    SqlEngineTest::TearDown();
  }

  QStringList schema() const {
    // Unquoted Firebird names are stored in upper case. The columns cover exact decimals, binary
    // data, several character sets and a computed column, TWICE, which an INSERT must not name.
    // LEDGER sorts before RELATIONS although it refers to it, which the order tests depend on.
    if (fb())
      return {"CREATE TABLE AWKWARD (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(300), BIG BIGINT, EXACT NUMERIC(18,4),"
              " SMALLDEC DECIMAL(9,2), D DOUBLE PRECISION, F FLOAT, DT DATE, TM TIME, TS TIMESTAMP,"
              " B BLOB SUB_TYPE 0, TB BLOB SUB_TYPE TEXT, FLAG BOOLEAN, OCT CHAR(4) CHARACTER SET OCTETS,"
              " RAWTXT VARCHAR(10) CHARACTER SET NONE, W VARCHAR(20) CHARACTER SET WIN1250, SI SMALLINT,"
              " TWICE COMPUTED BY (SI * 2));",
              "CREATE TABLE GROUPS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));",
              "CREATE TABLE RELATIONS (ID INTEGER NOT NULL PRIMARY KEY, GROUP_ID INTEGER REFERENCES GROUPS,"
              " PARENT_ID INTEGER REFERENCES RELATIONS, NOTE VARCHAR(40));",
              "CREATE TABLE LEDGER (ID INTEGER NOT NULL PRIMARY KEY, RELATION_ID INTEGER NOT NULL REFERENCES RELATIONS,"
              " AMOUNT NUMERIC(15,2), BOOKED DATE);",
              "COMMIT;"};
    // SQLite stores a type with each value, not only with the column: a column declared without a
    // type keeps whatever it is given, while the others convert where they can. The generated
    // column twice cannot be inserted into.
    return {"CREATE TABLE awkward (id INTEGER PRIMARY KEY, anything, t TEXT, i INTEGER, r REAL, b BLOB, n NUMERIC,"
            " twice INTEGER GENERATED ALWAYS AS (i * 2) VIRTUAL);",
            "CREATE TABLE groups (id INTEGER PRIMARY KEY, name TEXT);",
            "CREATE TABLE relations (id INTEGER PRIMARY KEY, group_id INTEGER REFERENCES groups,"
            " parent_id INTEGER REFERENCES relations, note TEXT);",
            "CREATE TABLE ledger (id INTEGER PRIMARY KEY, relation_id INTEGER NOT NULL REFERENCES relations,"
            " amount REAL, booked TEXT);"};
  }

  QStringList data() const {
    // Relations 10, 11 and 12 form a chain inside one table, so rows must also arrive parent
    // first. Ledger row 100 points at 12, the end of that chain.
    const QStringList links{"INSERT INTO groups VALUES (1, 'Příjmy');", "INSERT INTO groups VALUES (2, 'Výdaje');",
                            "INSERT INTO relations VALUES (10, 1, NULL, 'root');",
                            "INSERT INTO relations VALUES (11, 2, 10, 'child');",
                            "INSERT INTO relations VALUES (12, NULL, 11, 'grandchild');",
                            "INSERT INTO ledger VALUES (100, 12, 1234.50, '2024-01-31');",
                            "INSERT INTO ledger VALUES (101, 10, -0.01, '2023-12-31');"};
    // Row 1 is NULL except for its key. Rows 2 and 3 hold the limits of the integer and date
    // types, with quotes, comment marks, line breaks and a zero character in the text. Row 4 has
    // long blobs: B is 4 bytes times 4000, so 16000 bytes, and TB is 8000 + 8000 + 4000 + 4, so
    // 20004 characters.
    if (fb())
      return QStringList{
                 "INSERT INTO AWKWARD (ID) VALUES (1);",
                 "INSERT INTO AWKWARD VALUES (2, 'it''s; -- not /* a comment */ \"quoted\" \\', -9223372036854775808,"
                 " -99999999999999.9999, 1234567.89, 0.1e0, 1.5e0, '2024-02-29', '23:59:59.9999',"
                 " '1899-12-30 00:00:00.0001', x'00FF0D0A27', 'line1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line2',"
                 " TRUE, x'00010203', x'41FF', 'Žluťoučký', -32768);",
                 "INSERT INTO AWKWARD VALUES (3, 'Příliš žluťoučký kůň úpěl ďábelské ódy 😀' || ASCII_CHAR(9) ||"
                 " ASCII_CHAR(10) || ASCII_CHAR(0) || ASCII_CHAR(127), 9223372036854775807, 0.0001, -0.01,"
                 " CAST(1 AS DOUBLE PRECISION) / 3, CAST(1 AS FLOAT) / 3, '0001-01-01', '00:00:00',"
                 " '9999-12-31 23:59:59.9999', x'', '', FALSE, x'FFFFFFFF', '', '', 32767);",
                 "INSERT INTO AWKWARD (ID, T, D, TB, B) VALUES (4, '', 1.7976931348623157e308,"
                 " CAST(LPAD('', 8000, 'abc;') AS BLOB SUB_TYPE TEXT) || LPAD('', 8000, 'abc;') ||"
                 " LPAD('', 4000, 'abc;') || ASCII_CHAR(10) || 'end', x'" +
                     QString::fromLatin1(QByteArray("\x00\xff\x27\x0a", 4).repeated(4000).toHex()) + "');",
             } +
             links;
    // Many values end up with a type other than the one written or declared. In row 3 the NUMERIC
    // column turns '007' into the integer 7; in row 4 it keeps 'abc' as text. In row 6 the TEXT
    // column turns 12 into '12' and the INTEGER column keeps 3.5 as a real. 1e999 overflows to
    // infinity, and X'' is an empty blob, which must not come back as NULL.
    return QStringList{
               "INSERT INTO awkward (id) VALUES (1);",
               "INSERT INTO awkward VALUES (2, 'typeless text', 'it''s; -- not /* a comment */ \"quoted\" \\',"
               " -9223372036854775808, 0.1, X'00FF0D0A27', 12.50);",
               "INSERT INTO awkward VALUES (3, 42, 'Příliš žluťoučký kůň úpěl ďábelské ódy 😀' || char(13, 10, 9) ||"
               " 'tab' || char(127), 9223372036854775807, 1e308, X'', '007');",
               "INSERT INTO awkward VALUES (4, X'DEAD', '', 0, 1e999, zeroblob(3), 'abc');",
               "INSERT INTO awkward VALUES (5, 1.0, '''', -1, -1e999, randomblob(2000), 1.0 / 3);",
               "INSERT INTO awkward VALUES (6, -2.5e-310, 12, 3.5, '2.5', '2024-02-29 13:45:01.123', -0.0);",
               "INSERT INTO awkward (id, t, b) VALUES (7, printf('%.*c', 100000, 'x') || char(10),"
               " zeroblob(200000));",
           } +
           links;
  }

  std::vector<Table> tables() const {
    // Decimals, dates and times are read as text so that driver conversions cannot hide a lost
    // digit. The columns without a real character set are read as blobs, which compares their
    // bytes.
    if (fb())
      return {{"AWKWARD", "SELECT ID, T, BIG, CAST(EXACT AS VARCHAR(40)), CAST(SMALLDEC AS VARCHAR(40)), D, F,"
                          " CAST(DT AS VARCHAR(20)), CAST(TM AS VARCHAR(20)), CAST(TS AS VARCHAR(30)), B, TB, FLAG,"
                          " CAST(OCT AS BLOB SUB_TYPE 0), CAST(RAWTXT AS BLOB SUB_TYPE 0), W, SI, TWICE"
                          " FROM AWKWARD ORDER BY ID"},
              {"GROUPS", "SELECT * FROM GROUPS ORDER BY ID"},
              {"LEDGER", "SELECT ID, RELATION_ID, CAST(AMOUNT AS VARCHAR(30)), BOOKED FROM LEDGER ORDER BY ID"},
              {"RELATIONS", "SELECT * FROM RELATIONS ORDER BY ID"}};
    // Builds "typeof(id), id, typeof(anything), anything, ..." so that a value coming back with
    // another storage class, such as 1 for 1.0, shows as a difference.
    QString typed;
    for (const char* c : {"id", "anything", "t", "i", "r", "b", "n", "twice"})
      typed += QStringLiteral("typeof(%1), %1, ").arg(c);
    // Drops the comma and space after the last column.
    typed.chop(2);
    return {{"awkward", "SELECT " + typed + " FROM awkward ORDER BY id"},
            {"groups", "SELECT typeof(name), * FROM groups ORDER BY id"},
            {"ledger", "SELECT typeof(amount), * FROM ledger ORDER BY id"},
            {"relations", "SELECT * FROM relations ORDER BY id"}};
  }

  void fillSource() {
    run(schema());
    run(data());
    // The copy gets the tables but no rows; all its data has to come from the extraction.
    run(*copy_, schema());
    // SQLite checks foreign keys only when asked, and not inside a transaction.
    if (!fb()) query(copy_->Database(), "PRAGMA foreign_keys = ON");
  }

  // An empty list compares every table of the schema.
  void expectSameData(const QStringList& which = {}) {
    for (const Table& t : tables()) {
      if (!which.isEmpty() && !which.contains(t.name)) continue;
      SCOPED_TRACE(t.name.toStdString());
      const auto source = query(t.exact);
      // Two empty results would be equal and prove nothing.
      ASSERT_FALSE(source.isEmpty());
      const auto copied = query(copy_->Database(), t.exact);
      // Stops here on a different row count, because the loop below indexes both lists by the same
      // number.
      ASSERT_EQ(copied.size(), source.size());
      for (qsizetype r = 0; r < source.size(); ++r) EXPECT_EQ(copied[r], source[r]) << "row " << r;
    }
  }

  std::unique_ptr<TOvInterbaseScript> copy_;
};

} // namespace

TEST_P(Extraction, WholeDatabaseScriptRebuildsTheDataInRightOrder) {
  fillSource();
  QStringList lines;
  // The foreign keys of the copy are enforced, so running the script also proves the order of the
  // tables.
  script_->RightOrder = true;
  script_->ExtractStorageToStrings(lines, false);
  // This also shows that line breaks inside values are not written raw: the rest of such a value
  // would start a line with neither prefix.
  for (const QString& line : lines)
    EXPECT_TRUE(line.startsWith("-- ") || line.startsWith("INSERT INTO ")) << line.left(80).toStdString();
  run(*copy_, lines);
  expectSameData();

  // Without the right order the tables come by name, ledger before the
  // relations it refers to, and the checked copy refuses them.
  const auto copy2 = makeScript("copy2");
  run(*copy2, schema());
  // SQLite keeps this setting per connection, so the new database needs it again.
  if (!fb()) query(copy2->Database(), "PRAGMA foreign_keys = ON");
  script_->RightOrder = false;
  script_->ExtractStorageToStrings(lines, false);
  // Ledger row 100 would arrive before relation 12 exists.
  EXPECT_THROW(run(*copy2, lines), EOvScriptError);
}

TEST_P(Extraction, TextFileHoldsTheSameScriptAndAppends) {
  fillSource();
  const QString file = dir_.filePath("out.sql");
  // The missing line break matters: appended text must start on a new line, or the first lines
  // would run together.
  OvPutFile(file, "-- written by hand, no line break at the end");
  const QString awkward = pick("awkward", "AWKWARD");
  script_->ExtractTableToFile(awkward, file, true);
  script_->ExtractTableToFile(pick("groups", "GROUPS"), file, true);
  QStringList lines = QString::fromUtf8(OvFileBytes(file)).split(u'\n');
  EXPECT_EQ(lines.first(), "-- written by hand, no line break at the end");
  // The file ends with a line break, so the split leaves an empty last piece.
  EXPECT_EQ(lines.last(), "");
  // A failed extraction leaves what was there.
  const QByteArray before = OvFileBytes(file);
  // This must hold although the output file is named before the table turns out to be unknown.
  EXPECT_THROW(script_->ExtractTableToFile("no_such_table", file, true), EOvSqlError);
  EXPECT_EQ(OvFileBytes(file), before);

  QStringList strings{"-- kept"};
  script_->ExtractTableToStrings(awkward, strings, true);
  script_->ExtractTableToStrings(pick("groups", "GROUPS"), strings, true);
  // Cuts the handwritten first line and the empty last piece from the file, and "-- kept" from the
  // list; what remains must be the same script.
  EXPECT_EQ(QStringList(lines.mid(1, lines.size() - 2)), strings.mid(1));

  // The handwritten comment and the empty last line go in too, so the file must run as it stands.
  run(*copy_, lines);
  expectSameData({awkward, pick("groups", "GROUPS")});

  // Without Append the file holds only the new extraction.
  script_->ExtractTableToFile(pick("groups", "GROUPS"), file, false);
  // The handwritten line came first before, so a start with the table heading shows the old
  // content is gone.
  EXPECT_TRUE(OvFileBytes(file).startsWith("-- Table "));
}

TEST_P(Extraction, StreamSectionsImportBackAndAppend) {
  fillSource();
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  const QString awkward = pick("awkward", "AWKWARD");
  // Written only to be replaced by the next call; if it stayed, the bytes kept in one would begin
  // with rows of the wrong table.
  script_->ExtractTableToStream(pick("groups", "GROUPS"), stream, false);
  script_->ExtractTableToStream(awkward, stream, false); // replaces
  const QByteArray one = stream.data();
  script_->ExtractTableToStream(awkward, stream, true);
  // An appended section has exactly the bytes of a section written alone, so nothing in it depends
  // on its position in the stream.
  EXPECT_EQ(stream.data(), one + one);

  copy_->OnOpenImportStream = [&](TOvInterbaseScript&, const QString& entry) -> std::unique_ptr<QIODevice> {
    EXPECT_EQ(entry, "rows");
    // The component takes ownership of the stream, so each request gets a fresh buffer positioned
    // at its start.
    auto b = std::make_unique<QBuffer>();
    b->setData(one);
    b->open(QIODevice::ReadOnly);
    return b;
  };
  run(*copy_, {QString("IMPORT TABLE %1 FROM 'rows';").arg(awkward)});
  expectSameData({awkward});
}

TEST_P(Extraction, DoublesComeBackBitForBit) {
  run({pick("CREATE TABLE nums (id INTEGER PRIMARY KEY, v REAL);",
            "CREATE TABLE NUMS (ID INTEGER NOT NULL PRIMARY KEY, V DOUBLE PRECISION);")});
  run(*copy_, {pick("CREATE TABLE nums (id INTEGER PRIMARY KEY, v REAL);",
                    "CREATE TABLE NUMS (ID INTEGER NOT NULL PRIMARY KEY, V DOUBLE PRECISION);")});
  // Values that are hard to print and read back: results of inexact division, neighbours of powers
  // of ten, the largest and smallest normal numbers and subnormal ones. 9007199254740993 is 2^53 +
  // 1, which no double can hold, so the literal itself already becomes 9007199254740992.
  std::vector<double> values{0.1, 1.0 / 3, -2.0 / 3, 12.99, -1234.5678, 1e22, 1e23, 9007199254740993.0,
                             -9007199254740992.0, 1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324,
                             -1.5e-320, 123456789012345678.0, 5e-324, 0.30000000000000004, 1e-5, 2.5e-310};
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  QRandomGenerator rng(20240229);
  while (values.size() < 1500) {
    double d = 0;
    const quint64 bits = rng.generate64();
    // Random bits, not a random number from a range, spread the values over all exponents, from
    // subnormal to huge.
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaNs are skipped, so the loop may draw more often than it adds.
    if (std::isfinite(d)) values.push_back(d);
  }
  QSqlDatabase db = script_->Database();
  // One transaction for all 1500 rows; a commit for each would be slow.
  ASSERT_TRUE(db.transaction());
  QSqlQuery insert(db);
  ASSERT_TRUE(insert.prepare(pick("INSERT INTO nums VALUES (?, ?)", "INSERT INTO NUMS VALUES (?, ?)")));
  for (size_t i = 0; i < values.size(); ++i) {
    // Bound as doubles, the values reach the source without passing through decimal text, so a
    // difference found later is not caused by the test's own SQL.
    insert.bindValue(0, int(i));
    insert.bindValue(1, values[i]);
    ASSERT_TRUE(insert.exec()) << values[i] << insert.lastError().text().toStdString();
  }
  insert.finish();
  ASSERT_TRUE(db.commit());

  QStringList lines;
  // The lower-case name is used on Firebird too, where the catalogue has NUMS.
  script_->ExtractTableToStrings("nums", lines, false);
  run(*copy_, lines);
  const auto back = query(copy_->Database(), "SELECT v FROM nums ORDER BY id");
  ASSERT_EQ(back.size(), qsizetype(values.size()));
  int differ = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double got = back[qsizetype(i)][0].toDouble();
    // Comparing bytes also tells -0.0 from 0.0, which == would not. Only the first four
    // differences are printed; the others are just counted.
    if (std::memcmp(&got, &values[i], sizeof got) != 0 && ++differ < 5)
      ADD_FAILURE() << "value " << values[i] << " came back as " << got << " from "
                    << lines[qsizetype(i) + 1].toStdString();
  }
  EXPECT_EQ(differ, 0);
}

TEST_P(Extraction, RightOrderFollowsForeignKeysAndRefusesCycles) {
  // a_child refers to b_parent and that to c_root, so the order by name is the exact reverse of
  // the right one. The reference of b_parent to itself must not count as a cycle. SQLite accepts
  // references to tables that do not exist yet; Firebird does not, so there the parents are
  // created first.
  run({pick("CREATE TABLE a_child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES b_parent);",
            "CREATE TABLE C_ROOT (ID INTEGER NOT NULL PRIMARY KEY);"),
       pick("CREATE TABLE b_parent (id INTEGER PRIMARY KEY, r INTEGER REFERENCES c_root, up INTEGER REFERENCES b_parent);",
            "CREATE TABLE B_PARENT (ID INTEGER NOT NULL PRIMARY KEY, R INTEGER REFERENCES C_ROOT, UP INTEGER REFERENCES B_PARENT);"),
       pick("CREATE TABLE c_root (id INTEGER PRIMARY KEY);",
            "CREATE TABLE A_CHILD (ID INTEGER NOT NULL PRIMARY KEY, P INTEGER REFERENCES B_PARENT);")});
  // Reduces the script to the table names, in the order of their heading lines.
  auto order = [&] {
    QStringList lines;
    script_->ExtractStorageToStrings(lines, false);
    return lines.filter("-- Table ").replaceInStrings("-- Table ", "");
  };
  script_->RightOrder = true;
  EXPECT_EQ(order(), (QStringList{pick("c_root", "C_ROOT"), pick("b_parent", "B_PARENT"), pick("a_child", "A_CHILD")}));
  script_->RightOrder = false;
  EXPECT_EQ(order(), (QStringList{pick("a_child", "A_CHILD"), pick("b_parent", "B_PARENT"), pick("c_root", "C_ROOT")}));

  // x and y refer to each other, and z refers to x without being part of the cycle. On Firebird
  // one of the two keys can be added only once both tables exist.
  run({pick("CREATE TABLE x (id INTEGER PRIMARY KEY, y_id INTEGER REFERENCES y);",
            "CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, Y_ID INTEGER);"),
       pick("CREATE TABLE y (id INTEGER PRIMARY KEY, x_id INTEGER REFERENCES x);",
            "CREATE TABLE Y (ID INTEGER NOT NULL PRIMARY KEY, X_ID INTEGER REFERENCES X);"),
       pick("CREATE TABLE z (id INTEGER PRIMARY KEY, x_id INTEGER REFERENCES x);",
            "CREATE TABLE Z (ID INTEGER NOT NULL PRIMARY KEY, X_ID INTEGER REFERENCES X);"),
       pick("", "COMMIT;"), pick("", "ALTER TABLE X ADD CONSTRAINT X_Y FOREIGN KEY (Y_ID) REFERENCES Y;")});
  script_->RightOrder = true;
  QStringList lines{"-- kept"};
  try {
    script_->ExtractStorageToStrings(lines, true);
    FAIL() << "a cycle was ordered";
  } catch (const EOvSqlError& e) {
    const QString x = pick("x", "X"), y = pick("y", "Y");
    // The cycle may be reported from either of its tables, so both rotations are accepted.
    EXPECT_TRUE(e.message().contains(QString("%1 -> %2 -> %1").arg(x, y)) ||
                e.message().contains(QString("%2 -> %1 -> %2").arg(x, y)))
        << e.message().toStdString();
    // z cannot be placed either, since it waits for x, but naming it would mislead whoever has to
    // break the cycle.
    EXPECT_FALSE(e.message().contains(pick("z", "Z") + " ->"));
  }
  // The call was asked to append, and its failure must leave the earlier content as it was.
  EXPECT_EQ(lines, QStringList{"-- kept"});
}

TEST_P(Extraction, NamesFromTheCatalogueCannotChangeTheScript) {
  // Names that need quoting, and one that would end a comment line and
  // start a statement of its own if it were written bare.
  const QString evil = "t\nDROP TABLE keep; --";
  // Keep stays empty and serves as the witness: it is missing from the copy if the second line of
  // the hostile name ever runs as a statement.
  run({"CREATE TABLE keep (id INTEGER);",
       "CREATE TABLE \"Mixed \"\"Case\"\" Name\" (\"select\" INTEGER, \"a b\" VARCHAR(10));",
       QString("CREATE TABLE \"%1\" (id INTEGER);").arg(evil), pick("", "COMMIT;"),
       "INSERT INTO \"Mixed \"\"Case\"\" Name\" VALUES (1, 'x');", QString("INSERT INTO \"%1\" VALUES (7);").arg(evil)});
  run(*copy_, {"CREATE TABLE keep (id INTEGER);",
               "CREATE TABLE \"Mixed \"\"Case\"\" Name\" (\"select\" INTEGER, \"a b\" VARCHAR(10));",
               QString("CREATE TABLE \"%1\" (id INTEGER);").arg(evil)});
  QStringList names;
  script_->GetTableNames(names);
  // The catalogue returns the bare name, with single quote characters; the doubling belongs to SQL
  // text only.
  EXPECT_TRUE(names.contains("Mixed \"Case\" Name"));
  EXPECT_TRUE(names.contains(evil));
  QStringList lines;
  script_->ExtractStorageToStrings(lines, false);
  run(*copy_, lines);
  EXPECT_EQ(query(copy_->Database(), "SELECT \"select\", \"a b\" FROM \"Mixed \"\"Case\"\" Name\""),
            (QList<QVariantList>{{1, "x"}}));
  EXPECT_EQ(query(copy_->Database(), QString("SELECT id FROM \"%1\"").arg(evil)), (QList<QVariantList>{{7}}));
  // The query fails if the table was dropped, and a count of 0 shows that nothing was written into
  // it.
  EXPECT_EQ(query(copy_->Database(), pick("SELECT COUNT(*) FROM keep", "SELECT COUNT(*) FROM KEEP")),
            (QList<QVariantList>{{0}}));
}

TEST_P(Extraction, TableListHasOnlyUserTables) {
  // AUTOINCREMENT makes SQLite create a table of its own, sqlite_sequence, which must not be
  // listed; neither must the view.
  run({pick("CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);",
            "CREATE TABLE COUNTER (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10));"),
       pick("CREATE VIEW counted AS SELECT * FROM counter;", "COMMIT;"),
       pick("INSERT INTO counter (v) VALUES ('a');", "CREATE VIEW COUNTED AS SELECT * FROM COUNTER;"),
       pick("CREATE TABLE Alpha (a INTEGER);", "CREATE TABLE \"Alpha\" (A INTEGER);")});
  // The old entry must disappear: GetTableNames replaces the list instead of adding to it.
  QStringList names{"stale"};
  script_->GetTableNames(names);
  EXPECT_EQ(names, (QStringList{"Alpha", pick("counter", "COUNTER")}));
  QStringList lines;
  script_->ExtractStorageToStrings(lines, false);
  // Alpha has no rows and still gets its heading.
  EXPECT_EQ(lines.filter("-- Table ").size(), 2);
}

TEST_P(Extraction, RowTooLongForOneStatementIsReported) {
  // The long value exceeds 64 KiB, or 65536 bytes, on both engines: 70000 characters on SQLite,
  // and 8000 + 8 * 8000 = 72000 on Firebird.
  run({pick("CREATE TABLE big (id INTEGER PRIMARY KEY, t TEXT);",
            "CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, T BLOB SUB_TYPE TEXT);"),
       pick("", "COMMIT;"),
       pick("INSERT INTO big VALUES (1, 'short'), (2, printf('%.*c', 70000, 'x'));",
            "INSERT INTO BIG VALUES (1, 'short');"),
       pick("", "INSERT INTO BIG VALUES (2, CAST(LPAD('', 8000, 'x') AS BLOB SUB_TYPE TEXT)" +
                   QString(" || LPAD('', 8000, 'x')").repeated(8) + ");")});
  QStringList lines{"-- kept"};
  // The limit applies to Firebird statements only; on SQLite the long row is extracted like any
  // other.
  if (!fb()) {
    script_->ExtractTableToStrings("big", lines, true);
    EXPECT_EQ(lines.size(), 5);
    return;
  }
  try {
    script_->ExtractTableToStrings("BIG", lines, true);
    FAIL() << "a statement above 64 KiB was written";
  } catch (const EOvSqlError& e) {
    // The message must name the row and the table, so that the user can find the value.
    EXPECT_TRUE(e.message().contains("Row 2 of table BIG")) << e.message().toStdString();
  }
  // Row 1 would have fitted, yet it is not left behind either: the list gets the whole table or
  // nothing.
  EXPECT_EQ(lines, QStringList{"-- kept"});
  // The stream has no such limit.
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  script_->ExtractTableToStream("BIG", stream, false);
  // More bytes than the limit allows for a statement show that the long text really is in the
  // stream.
  EXPECT_GT(stream.size(), 70000);
}

OV_ON_BOTH_ENGINES(Extraction);
