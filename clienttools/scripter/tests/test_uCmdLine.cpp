// Scripter's command line: the options, and runs on SQLite and Firebird's
// embedded engine with connections looked up by name: execution with its
// statement report and exit codes, extraction to the three targets with
// append and right order, and the whole demo company database (with a
// table of awkward values) extracted to a script and executed into an
// empty copy of its schema, coming back identical.
#include "ScripterTestDb.h"
#include "uCmdLine.h"
#include "uDemoDb.h"
#include "uStreams.h"

#include <QDir>
#include <QProcess>
#include <QTextStream>

#include <algorithm>

namespace {

// Google Test's failure stream does not take a QString directly, so texts are converted to
// std::string (UTF-8) before being streamed into a message.
std::string str(const QString& s) { return s.toStdString(); }

// One row of the parser table. The error text doubles as the expected result: an empty one means
// the parse must succeed, any other means it must fail with that fragment in the reason.
struct ParseCase {
  const char* name;
  QStringList args;
  QString error;  // part of the reason; empty when the arguments are good
};

} // namespace

TEST(ScripterCommandLine, TellsTheCommandLineFromTheWindow) {
  EXPECT_FALSE(OvIsScripterCommandLine({}));
  EXPECT_FALSE(OvIsScripterCommandLine({"-REGSERVER"})) << "the tool's start-up switches are not ours";
  EXPECT_FALSE(OvIsScripterCommandLine({"/embedding"}));
  EXPECT_TRUE(OvIsScripterCommandLine({"--connection", "x"}));
}

// Each rule of the parser has its own row of arguments, and the last two rows are command lines it
// must accept. The extract-all row puts --connection in the middle to show that the order of the
// options is free.
TEST(ScripterCommandLine, ReadsBothFormsAndRefusesTheRest) {
  const ParseCase cases[] = {
      {"no arguments", {}, "--connection"},
      {"no command", {"--connection", "A"}, "either --execute or --extract"},
      {"both commands", {"--connection", "A", "--execute", "x.sql", "--extract", "T", "--to", "text", "o"}, "either"},
      {"no connection", {"--execute", "x.sql"}, "--connection is missing"},
      {"connection without value", {"--connection", "--execute", "x.sql"}, "--connection needs a value"},
      {"unknown option", {"--connection", "A", "--execute", "x.sql", "--verbose"}, "Unknown option \"--verbose\""},
      {"stray word", {"--connection", "A", "--execute", "x.sql", "extra"}, "Unknown option \"extra\""},
      {"set without equals", {"--connection", "A", "--execute", "x.sql", "--set", "{F}"}, "NAME=VALUE"},
      {"set with empty name", {"--connection", "A", "--execute", "x.sql", "--set", "=F02"}, "NAME=VALUE"},
      {"extract options with execute", {"--connection", "A", "--execute", "x.sql", "--append"}, "belong to --extract"},
      {"execute options with extract", {"--connection", "A", "--extract", "T", "--to", "text", "o", "--archive", "a"},
       "belong to --execute"},
      {"extract without table", {"--connection", "A", "--extract", "--to", "text", "o"}, "a table or --all"},
      {"table and --all", {"--connection", "A", "--extract", "T", "--all", "--to", "text", "o"}, "a table or --all"},
      {"no target", {"--connection", "A", "--extract", "T"}, "--to is missing"},
      {"unknown target", {"--connection", "A", "--extract", "T", "--to", "pdf", "o"}, "script, stream or text"},
      {"target without file", {"--connection", "A", "--extract", "T", "--to", "text"}, "needs a file"},
      {"execute", {"--connection", "A", "--execute", "x.sql"}, ""},
      {"extract all", {"--extract", "--all", "--to", "stream", "o", "--connection", "A", "--append", "--right-order"},
       ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are new for each row, so a value or message left by one case cannot satisfy the next.
    TOvScripterCommand command;
    QString error;
    EXPECT_EQ(OvParseScripterCommand(c.args, command, error), c.error.isEmpty());
    // A string contains the empty string, so this line only bites on rows that expect a failure;
    // for good rows the return value above decides.
    EXPECT_TRUE(error.contains(c.error)) << str(error);
  }
}

TEST(ScripterCommandLine, KeepsWhatTheOptionsSay) {
  TOvScripterCommand c;
  QString error;
  // Three --set pairs are given but two names: {F} comes twice, F02 and then F03, and {X}=a=b is
  // split at its first equals sign only, which leaves a=b as the value.
  ASSERT_TRUE(OvParseScripterCommand({"--connection", "Účto", "--execute", "a.sql", "--archive", "d.OVK", "--set",
                                      "{F}=F02", "--set", "{X}=a=b", "--set", "{F}=F03"},
                                     c, error))
      << str(error);
  EXPECT_EQ(c.Connection, "Účto");
  EXPECT_EQ(c.ScriptFile, "a.sql");
  EXPECT_EQ(c.ArchiveFile, "d.OVK");
  EXPECT_EQ(c.Substitutions, (QMap<QString, QString>{{"{F}", "F03"}, {"{X}", "a=b"}})) << "the last one of a name wins";
  EXPECT_FALSE(c.IsExtract());

  // The same command object is filled again, so what is checked below has to come from the new
  // arguments: over the two parses Table goes from kOvAllTables to T1 and Target from File to
  // Script.
  ASSERT_TRUE(OvParseScripterCommand({"--connection", "K", "--extract", "--all", "--to", "text", "o.sql"}, c, error));
  EXPECT_EQ(c.Table, kOvAllTables);
  EXPECT_EQ(c.Target, TOvExtractTarget::File);
  EXPECT_EQ(c.OutputFile, "o.sql");
  EXPECT_FALSE(c.Append || c.RightOrder);
  ASSERT_TRUE(OvParseScripterCommand({"--connection", "K", "--extract", "T1", "--to", "script", "o", "--append",
                                      "--right-order"},
                                     c, error));
  EXPECT_EQ(c.Table, "T1");
  EXPECT_EQ(c.Target, TOvExtractTarget::Script);
  EXPECT_TRUE(c.Append && c.RightOrder);
}

// This one starts the real program, because the exit code, the standard error stream and the
// independence from a display belong to the process and cannot be seen by calling the parser.
TEST(ScripterProgram, CommandLineErrorsNeedNoDisplayAndExitWith2) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A window would need a display; the command line must not ask for one.
  env.insert("QT_QPA_PLATFORM", "xcb");
  // With the xcb platform forced and both display variables gone, creating a window application
  // would abort the process, and the exit checks below would fail.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  p.setProcessEnvironment(env);
  // The arguments lack --to, so the run must end at parsing; no connection called x has to exist.
  p.start(OvProgramPath("Scripter"), {"--connection", "x", "--extract", "T"});
  // Waits at most 30 seconds. It has to be an assertion that stops the test, since the exit status
  // and code mean nothing until the process has finished.
  ASSERT_TRUE(p.waitForFinished(30000));
  // A crashed process has no valid exit code, so the kind of exit is checked before the code.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 2);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains("--to is missing")) << str(err);
  EXPECT_TRUE(err.contains("Usage:")) << str(err);
}

// --- runs

namespace {

// Runs the command line in the test process with string streams in place of the console. Each test
// gets one connection, known by its Czech name, and a folder of its own for scripts and output.
class CommandLineOnEngine : public ScripterDbTest {
protected:
  void SetUp() override {
    key_ = newConnection(QStringLiteral("Účetnictví"));
    // The command line is given the name while the connector wants the key; this map is what cli()
    // uses to turn one into the other.
    names_.insert(QStringLiteral("Účetnictví"), key_);
    // Google Test builds a new fixture object for each test, so the counter is static; an ordinary
    // member would give each of them cli-1.
    dir_ = OvTestRoot() + QStringLiteral("/cli-%1").arg(++runs_);
    QDir().mkpath(dir_);
  }
  // Runs the command line in this process; the exit code.
  int cli(const QStringList& args) {
    // Cleared on each call, so the tests compare the output of the latest run alone.
    out_.clear();
    err_.clear();
    QTextStream out(&out_), err(&err_);
    // A name that is not in the map is passed on unchanged. The connector then gets it as a key
    // and refuses it, which is how the unknown connection case comes about.
    const auto lookup = [this](const QString& arg) { return names_.value(arg, arg); };
    return OvRunScripterCommandLine(args, lookup, connector_, out, err);
  }
  QString file(const QString& name) const { return dir_ + u'/' + name; }
  QString script(const QString& name, const QStringList& lines) {
    // Element n of the list becomes line n of the file, so the line numbers expected in reports
    // and errors can be counted off the list in the test.
    OvPutFile(file(name), lines.join('\n').toUtf8());
    return file(name);
  }
  int execute(const QString& name, const QStringList& lines, const QStringList& more = {}) {
    // Further arguments go after the script file, which lets a test add --set or --archive.
    return cli(QStringList{"--connection", "Účetnictví", "--execute", script(name, lines)} + more);
  }

  QString key_;
  QMap<QString, QString> names_;
  QString dir_;
  QString out_, err_;
  // Shared by the suites derived from this class too, so their folders do not collide either.
  static inline int runs_ = 0;
};

} // namespace

// With {F} set to F02 the statements work on F02ITEMS. The first insert adds one row, the insert
// from a select copies it under ID 2, and the update and the export then each touch two rows.
TEST_P(CommandLineOnEngine, ExecutesAndReportsEveryStatement) {
  const int code = execute("fill.sql", {"CREATE TABLE F02ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));",
                                        "COMMIT;", "", "INSERT INTO {F}ITEMS VALUES (1, 'a');",
                                        "INSERT INTO {F}ITEMS", "  SELECT ID + 1, NAME FROM {F}ITEMS;",
                                        "UPDATE {F}ITEMS SET NAME = 'b';", "EXPORT TABLE {F}ITEMS TO 'ITEMS';"},
                           {"--set", "{F}=F02", "--archive", file("new.OVK")});
  EXPECT_EQ(code, 0) << str(err_);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "Line 1\nLine 2\nLine 4: 1 row\nLine 5: 1 row\nLine 7: 2 rows\nLine 8: 2 rows\n");
  TOvArchiveFiler archive(file("new.OVK"), fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(archive.Names(), QStringList{"ITEMS"}) << "a missing archive is created";
}

TEST_P(CommandLineOnEngine, FailureExitsWith2NamingTheLineAndKeepsNothing) {
  // No --set is given in this test, so {F} takes its default F01 and the scripts below write to
  // F01T.
  ASSERT_EQ(execute("schema.sql", {"CREATE TABLE F01T (ID INTEGER NOT NULL PRIMARY KEY);"}), 0) << str(err_);
  const struct {
    const char* name;
    QStringList lines;
    QStringList args;
    QString error;
  } cases[] = {
      {"failing statement", {"INSERT INTO {F}T VALUES (1);", "INSERT INTO {F}T VALUES (1);"}, {}, "Line 2:"},
      {"compile fault runs nothing", {"INSERT INTO {F}T VALUES (1);", "SHOW TABLES;"}, {}, "Line 2:"},
      {"export without archive", {"INSERT INTO {F}T VALUES (1);", "EXPORT TABLE {F}T TO 'T';"}, {}, "Line 2:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(execute("bad.sql", c.lines, c.args), 2);
    EXPECT_TRUE(err_.startsWith(c.error)) << str(err_);
    // A separate connection sees committed rows only, so a count of zero means that the insert was
    // rolled back or never ran.
    auto s = connect(key_);
    EXPECT_EQ(count(*s, "F01T"), 0);
  }
  // The script file exists from the first step, so only the connection can be at fault here; the
  // next call turns it round, with a good connection and a missing file.
  EXPECT_EQ(cli({"--connection", "Nikdo", "--execute", file("schema.sql")}), 2);
  EXPECT_TRUE(err_.contains("Nikdo")) << "an unknown connection is named: " << str(err_);
  EXPECT_EQ(cli({"--connection", "Účetnictví", "--execute", file("missing.sql")}), 2);
  EXPECT_TRUE(err_.contains("missing.sql")) << str(err_);
}

// A1 and B2 hold one row each, so the number of INSERT lines or of stream sections tells which
// tables a file contains.
TEST_P(CommandLineOnEngine, ExtractsToEveryTargetAndAppends) {
  ASSERT_EQ(execute("fill.sql", {"CREATE TABLE A1 (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(10));",
                                 "CREATE TABLE B2 (ID INTEGER NOT NULL PRIMARY KEY);", "COMMIT;",
                                 "INSERT INTO A1 VALUES (1, 'x');", "INSERT INTO B2 VALUES (7);"}),
            0)
      << str(err_);
  const QString c = "--connection", k = "Účetnictví";
  // Both targets write a script that OvReadScriptFile can read, so they share the same checks. The
  // INSERT count goes from 1 (A1) to 3 (both tables appended) and back to 1 (B2 alone, file
  // replaced).
  for (const char* target : {"script", "text"}) {
    SCOPED_TRACE(target);
    const QString out = file(QStringLiteral("%1.sql").arg(target));
    ASSERT_EQ(cli({c, k, "--extract", "A1", "--to", target, out}), 0) << str(err_);
    const QStringList one = OvReadScriptFile(out);
    EXPECT_EQ(one.filter("INSERT INTO").size(), 1);
    ASSERT_EQ(cli({c, k, "--extract", "--all", "--to", target, out, "--append"}), 0) << str(err_);
    const QStringList all = OvReadScriptFile(out);
    // The count alone would not notice a rewritten beginning; the old lines have to stand
    // unchanged at the start of the longer file.
    EXPECT_EQ(all.mid(0, one.size()), one);
    EXPECT_EQ(all.filter("INSERT INTO").size(), 3);
    ASSERT_EQ(cli({c, k, "--extract", "B2", "--to", target, out}), 0) << str(err_);
    EXPECT_EQ(OvReadScriptFile(out).filter("INSERT INTO").size(), 1) << "without --append the file is replaced";
  }
  const QString stream = file("rows.stream");
  ASSERT_EQ(cli({c, k, "--extract", "--all", "--to", "stream", stream}), 0) << str(err_);
  // The table name is given in lower case on purpose and must still find B2. Two sections from
  // --all and this one make the three counted below.
  ASSERT_EQ(cli({c, k, "--extract", "b2", "--to", "stream", stream, "--append"}), 0) << str(err_);
  EXPECT_EQ(OvFileBytes(stream).count("OVRS"), 3);
  // Without --append this call would replace the file, so three sections afterwards show that the
  // failure came before the old contents were touched.
  EXPECT_EQ(cli({c, k, "--extract", "NOPE", "--to", "stream", stream}), 2);
  EXPECT_EQ(OvFileBytes(stream).count("OVRS"), 3) << "a failed extraction leaves the file";
}

// A_LINES also refers to itself through PARENT. Such a reference must not count as a cycle, or the
// ordered extraction below would be refused.
TEST_P(CommandLineOnEngine, RightOrderPutsReferencedTablesFirstAndRefusesCycles) {
  // Names sort against the references: A_LINES -> M_ORDERS -> Z_CUSTOMERS.
  ASSERT_EQ(execute("chain.sql",
                    {"CREATE TABLE Z_CUSTOMERS (ID INTEGER NOT NULL PRIMARY KEY);",
                     "CREATE TABLE M_ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUST INTEGER REFERENCES Z_CUSTOMERS);",
                     "CREATE TABLE A_LINES (ID INTEGER NOT NULL PRIMARY KEY, ORD INTEGER REFERENCES M_ORDERS,"
                     " PARENT INTEGER REFERENCES A_LINES);",
                     "COMMIT;", "INSERT INTO Z_CUSTOMERS VALUES (1);", "INSERT INTO M_ORDERS VALUES (1, 1);",
                     "INSERT INTO A_LINES VALUES (1, 1, NULL);"}),
            0)
      << str(err_);
  const QString out = file("ordered.sql");
  // Lists the tables in the order their rows appear in the file, taking the name between the first
  // pair of double quotes. With one row per table, each table gives one entry.
  auto tablesIn = [&] {
    QStringList order;
    for (const QString& line : OvReadScriptFile(out))
      if (line.startsWith("INSERT INTO ")) order << line.section('"', 1, 1).toUpper();
    return order;
  };
  ASSERT_EQ(cli({"--connection", "Účetnictví", "--extract", "--all", "--to", "text", out}), 0) << str(err_);
  // Without --right-order the tables come by name, which is the reverse of what the references
  // need.
  EXPECT_EQ(tablesIn(), (QStringList{"A_LINES", "M_ORDERS", "Z_CUSTOMERS"}));
  ASSERT_EQ(cli({"--connection", "Účetnictví", "--extract", "--all", "--to", "text", out, "--right-order"}), 0)
      << str(err_);
  EXPECT_EQ(tablesIn(), (QStringList{"Z_CUSTOMERS", "M_ORDERS", "A_LINES"}));

  // Two tables cannot both be created with a reference to the other already in place, so the
  // circle is closed afterwards. SQLite cannot add a foreign key to an existing table, so P is
  // dropped and created again with it; Firebird alters P after a commit.
  ASSERT_EQ(execute("cycle.sql", {"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, Q_ID INTEGER);",
                                  "CREATE TABLE Q (ID INTEGER NOT NULL PRIMARY KEY, P_ID INTEGER REFERENCES P);",
                                  pick("", "COMMIT;"),
                                  pick("DROP TABLE P;", "ALTER TABLE P ADD FOREIGN KEY (Q_ID) REFERENCES Q;"),
                                  pick("CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, Q_ID INTEGER REFERENCES Q);",
                                       "")}),
            0)
      << str(err_);
  // The file still holds the ordered extraction from above, so any write by the refused run would
  // change these bytes.
  const QByteArray before = OvFileBytes(out);
  EXPECT_EQ(cli({"--connection", "Účetnictví", "--extract", "--all", "--to", "text", out, "--right-order"}), 2);
  // The circle may be reported from either of its tables, so both spellings are accepted.
  EXPECT_TRUE(err_.contains("P -> Q -> P") || err_.contains("Q -> P -> Q")) << str(err_);
  EXPECT_EQ(OvFileBytes(out), before) << "nothing written";
}

// --- the demo company database

namespace {

// Every row of a table as text, values with their kind, rows sorted.
QStringList tableRows(TOvScripter& s, const QString& table) {
  QSqlQuery q(s.Script().Database());
  // The rows are read once from first to last, so the driver need not keep those already passed.
  q.setForwardOnly(true);
  EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table))) << str(q.lastError().text());
  QStringList result;
  while (q.next()) {
    QStringList row;
    for (int i = 0; i < q.record().count(); ++i) {
      const QVariant v = q.value(i);
      // Bytes are written as hex so that zeros and unprintable values show, and doubles with 17
      // significant digits, enough to tell any two different doubles apart. Fewer digits could
      // make a changed 1/3 look equal.
      QString text = v.isNull() ? QStringLiteral("NULL")
                     : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                     : v.typeId() == QMetaType::Double     ? QString::number(v.toDouble(), 'g', 17)
                                                           : v.toString();
      // The type name goes in front because SQLite can keep values of different kinds in one
      // column: the number 42 and the text '42' must not compare equal.
      row << QString::fromLatin1(v.typeName()) + u':' + text;
    }
    result << row.join(QStringLiteral(" | "));
  }
  // The query has no ORDER BY, so the engine may return the rows in any order. Sorting makes two
  // lists comparable, and duplicates stay in, so a lost or doubled row still shows.
  std::sort(result.begin(), result.end());
  return result;
}

// Adds whole demo databases to the fixture. They are registered in names_ like the first
// connection, so cli() reaches them by name.
class DemoRoundTrip : public CommandLineOnEngine {
protected:
  // A table of values that are hard to write back exactly.
  QStringList awkward() const {
    // The statements that make the schema come first, two for Firebird (CREATE and COMMIT) and one
    // for SQLite; the round trip relies on this when it cuts them off for the copy. The values
    // include both ends of the 64-bit range and a text with quotes, a semicolon, comment marks and
    // a line break.
    if (fb())
      return {"CREATE TABLE AWKWARD (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(200), BIG BIGINT, EXACT NUMERIC(18,4),"
              " D DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, B BLOB SUB_TYPE 0, FLAG BOOLEAN);",
              "COMMIT;",
              "INSERT INTO AWKWARD (ID) VALUES (1);",
              "INSERT INTO AWKWARD VALUES (2, 'it''s; -- no /* comment */' || ASCII_CHAR(13) || ASCII_CHAR(10) ||"
              " 'Příliš žluťoučký kůň', -9223372036854775808, -99999999999999.9999, 0.1e0, '2024-02-29',"
              " '23:59:59.9999', '1899-12-30 00:00:00.0001', x'00FF0D0A27', TRUE);",
              "INSERT INTO AWKWARD VALUES (3, '', 9223372036854775807, 0.0001, CAST(1 AS DOUBLE PRECISION) / 3,"
              " '0001-01-01', '00:00:00', '9999-12-31 23:59:59.9999', x'', FALSE);"};
    // The untyped column ANYTHING holds a text, an integer and a blob in successive rows. The last
    // row adds a zero character inside a text and a double below the normal range, -2.5e-310.
    return {"CREATE TABLE AWKWARD (ID INTEGER PRIMARY KEY, ANYTHING, T TEXT, BIG INTEGER, D REAL, B BLOB);",
            "INSERT INTO AWKWARD (ID) VALUES (1);",
            "INSERT INTO AWKWARD VALUES (2, 'text', 'it''s; -- no /* comment */' || char(13, 10) ||"
            " 'Příliš žluťoučký kůň', -9223372036854775808, 0.1, X'00FF0D0A27');",
            "INSERT INTO AWKWARD VALUES (3, 42, '', 9223372036854775807, 1.0 / 3, X'');",
            "INSERT INTO AWKWARD VALUES (4, X'DEAD', char(0, 9), 0, -2.5e-310, zeroblob(3));"};
  }
  // A demo database of the engine, registered under a new connection name.
  void demo(const QString& name, bool withData) {
    const OvTestDatabase place = OvTestDatabasePlace(GetParam(), name);
    TOvDemoOptions options;
    options.Address = place.Address;
    options.Password = place.Password;
    // At least 400 rows, or more when the number of companies demands it.
    options.Rows = std::max<qint64>(400, OvDemoMinimumRows(options.Companies));
    options.WithData = withData;
    OvCreateDemoDatabase(options);
    // The running serial gives each demo database a different key, so source and copy can be
    // registered side by side.
    GUID key{0x5C41DE00u + uint32_t(++serial_), 1, 2, {3}};
    connections_->Add(key, name, place.Address, place.Password);
    names_.insert(name, OvPackGUID(key));
  }
};

} // namespace

// The source goes out through the command line as one script and comes into the copy the same way;
// the two databases are then compared table by table over separate connections.
TEST_P(DemoRoundTrip, EveryTableComesBackIdentical) {
  demo("zdroj", true);
  demo("kopie", false);
  ASSERT_EQ(cli({"--connection", "zdroj", "--execute", script("awkward-src.sql", awkward())}), 0) << str(err_);
  // Only the schema part of the list is run here, so AWKWARD exists in the copy without its rows.
  ASSERT_EQ(cli({"--connection", "kopie", "--execute", script("awkward-copy.sql", awkward().mid(0, fb() ? 2 : 1))}),
            0)
      << str(err_);
  auto source = connect(names_["zdroj"]);
  auto copy = connect(names_["kopie"]);
  QStringList tables;
  source->Script().GetTableNames(tables);
  QStringList copyTables;
  copy->Script().GetTableNames(copyTables);
  // The loops below go by the source's table names, so a differing list has to end the test here.
  ASSERT_EQ(copyTables, tables);
  // The copy keeps its schema and nothing else.
  QStringList empty;
  for (const QString& t : tables) empty << QStringLiteral("DELETE FROM \"%1\";").arg(t);
  run(*copy, empty);

  const QString dump = file("demo.sql");
  ASSERT_EQ(cli({"--connection", "zdroj", "--extract", "--all", "--to", "script", dump}), 0) << str(err_);
  ASSERT_EQ(cli({"--connection", "kopie", "--execute", dump}), 0) << str(err_);
  // Two empty databases would also compare equal. The minimum of tables here and of rows at the
  // end makes sure that something was really compared.
  EXPECT_GE(tables.size(), 10);
  qlonglong rowsCompared = 0;
  for (const QString& t : tables) {
    SCOPED_TRACE(str(t));
    const QStringList expected = tableRows(*source, t);
    EXPECT_EQ(tableRows(*copy, t), expected);
    rowsCompared += expected.size();
  }
  EXPECT_GT(rowsCompared, 400);
}

// Each suite needs its own instantiation. DemoRoundTrip inherits the fixture but not the tests
// written for CommandLineOnEngine, so those run once per engine and not twice.
INSTANTIATE_TEST_SUITE_P(Engines, CommandLineOnEngine, ::testing::ValuesIn(kScripterEngines), OvScripterEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, DemoRoundTrip, ::testing::ValuesIn(kScripterEngines), OvScripterEngineName);
