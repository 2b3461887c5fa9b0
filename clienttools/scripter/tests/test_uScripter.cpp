// What Scripter does apart from its window, on SQLite and Firebird's
// embedded engine: connections through the business-object layer's
// descriptors, the archive file of one execution (chosen when first needed,
// held exclusively while the run lasts, closed after it), the company
// prefix, stream files that are replaced only when complete, and script
// files in UTF-8 or the old code page.
#include "ScripterTestDb.h"
#include "OvAnsi.h"
#include "uDbConnect.h"
#include "uStreams.h"

#include <QFile>

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// The code and message of the layer's error that f raises (0 when none).
std::pair<int, QString> layerError(const std::function<void()>& f) {
  // Only the layer's own error type is turned into a result. Any other exception passes through
  // and fails the test that called.
  try {
    f();
  } catch (const EOvObjSpaceError& e) {
    return {e.Code, e.message()};
  }
  return {0, QString()};
}

// True when the archive file can be opened read-write exclusively now.
bool archiveFree(const QString& path) {
  try {
    // Uses the mode Scripter itself uses, so it fails while a run holds the file. The probe is a
    // local object and is gone when the function returns, so the check does not keep the archive
    // busy.
    TOvArchiveFiler probe(path, TOvScripter::kArchiveMode);
    return true;
  } catch (const OvException&) {
    return false;
  }
}

// Starts each test with a connected scripter, three rows in F01ITEMS and an empty F02ITEMS. The
// names include a semicolon inside a literal, a doubled quote and a NULL, which a careless
// statement splitter or export would damage.
class ScripterOnEngine : public ScripterDbTest {
protected:
  void SetUp() override {
    key_ = newConnection(QStringLiteral("Zkouška"));
    s_ = connect(key_);
    run(*s_, {"CREATE TABLE F01ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));",
              "CREATE TABLE F02ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40));", "COMMIT;",
              "INSERT INTO F01ITEMS VALUES (1, 'Šroub; M8');", "INSERT INTO F01ITEMS VALUES (2, 'it''s');",
              "INSERT INTO F01ITEMS VALUES (3, NULL);"});
    // Only the name is made here, not the file; the counter keeps the tests from meeting each
    // other's archives.
    archive_ = OvTestRoot() + QStringLiteral("/scripter-%1.OVK").arg(++files_);
  }
  // "id:name" per row, NULL for a null name.
  QStringList items() {
    QStringList texts;
    // Ordered by ID so that the result can be compared with a fixed list.
    for (const QVariantList& r : rows(*s_, QStringLiteral("SELECT ID, NAME FROM F01ITEMS ORDER BY ID")))
      texts << r[0].toString() + u':' + (r[1].isNull() ? QStringLiteral("NULL") : r[1].toString());
    return texts;
  }

  QString key_;
  std::unique_ptr<TOvScripter> s_;
  QString archive_;
  static inline int files_ = 0;
};

} // namespace

TEST_P(ScripterOnEngine, ConnectsThroughTheConnectionDescriptor) {
  EXPECT_TRUE(s_->Script().GetConnected());
  EXPECT_EQ(count(*s_, "F01ITEMS"), 3);
  // Another scripter on the same key sees the committed rows.
  auto other = connect(key_);
  EXPECT_EQ(count(*other, "F01ITEMS"), 3);
}

TEST_P(ScripterOnEngine, ArchiveIsChosenOnFirstUseHeldDuringTheRunAndClosedAfter) {
  int asked = 0;
  // Stands in for the dialog: the choice is handed back by setting ArchiveFileName, and the count
  // shows how often it was asked for.
  s_->OnChooseArchive = [&] {
    ++asked;
    s_->ArchiveFileName = archive_;
  };
  bool heldDuringRun = false;
  // Looks at the archive from inside the run, at the export statement. The probe must be refused
  // and the filer must be there; after the run both are the other way round.
  s_->Script().OnStatement = [&](TOvInterbaseScript&, const TOvScriptStatement& st, qint64) {
    if (st.Kind == TOvStatementKind::Export) heldDuringRun = !archiveFree(archive_) && s_->ArchiveFiler();
  };
  ASSERT_FALSE(QFile::exists(archive_));
  // The export leaves out row 2 and the delete then empties the table, so the import can bring
  // back only rows 1 and 3.
  run(*s_, {"EXPORT TABLE F01ITEMS WHERE ID <> 2 TO 'Items';", "DELETE FROM F01ITEMS;",
            "IMPORT TABLE F01ITEMS FROM 'Items';"});
  EXPECT_EQ(asked, 1) << "asked once, on the first export";
  EXPECT_TRUE(heldDuringRun) << "the archive is open and exclusive while the script runs";
  EXPECT_EQ(s_->ArchiveFiler(), nullptr);
  EXPECT_TRUE(archiveFree(archive_)) << "closed when the run ended";
  EXPECT_EQ(items(), (QStringList{"1:Šroub; M8", "3:NULL"}));
  // The next run opens it again, without asking: the file is chosen.
  run(*s_, {"INSERT INTO F01ITEMS VALUES (2, 'dva');", "EXPORT TABLE F01ITEMS TO 'items';",
            "DELETE FROM F01ITEMS;", "IMPORT TABLE F01ITEMS FROM 'ITEMS';"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(count(*s_, "F01ITEMS"), 3);
  // The entry was written first as 'Items', then as 'items', and read as 'ITEMS'. One entry under
  // the latest spelling shows that names are matched without regard to case.
  TOvArchiveFiler check(archive_, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(check.Names(), QStringList{"items"}) << "an export replaces the entry of that name";
}

TEST_P(ScripterOnEngine, NoArchiveChosenGivesNoStreamAndRollsBack) {
  int asked = 0;
  s_->OnChooseArchive = [&] { ++asked; };  // the user cancels the dialog
  try {
    run(*s_, {"INSERT INTO F01ITEMS VALUES (4, 'four');", "", "EXPORT TABLE F01ITEMS", "  TO 'Items';"});
    // Reached only when the run did not throw.
    ADD_FAILURE() << "an export without a stream must fail";
  } catch (const EOvScriptError& e) {
    EXPECT_EQ(e.Line, 3);
    EXPECT_TRUE(e.message().contains("no archive")) << str(e.message());
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(s_->ArchiveFiler(), nullptr);
  EXPECT_EQ(count(*s_, "F01ITEMS"), 3) << "the insert before the export is rolled back";
}

TEST_P(ScripterOnEngine, FailedRunClosesTheArchiveItOpened) {
  s_->ArchiveFileName = archive_;
  // The export opens the archive before the second statement fails on a missing table, so the run
  // has something to close on its way out.
  EXPECT_THROW(run(*s_, {"EXPORT TABLE F01ITEMS TO 'Items';", "INSERT INTO MISSING VALUES (1);"}), EOvScriptError);
  EXPECT_EQ(s_->ArchiveFiler(), nullptr);
  EXPECT_TRUE(archiveFree(archive_));
  // An import of an entry the archive does not have stops the run too.
  EXPECT_THROW(run(*s_, {"IMPORT TABLE F01ITEMS FROM 'Other';"}), OvException);
  EXPECT_TRUE(archiveFree(archive_));
}

TEST_P(ScripterOnEngine, CompanyPrefixIsF01UnlessSetOtherwise) {
  struct Case {
    const char* name;
    QMap<QString, QString> substitutions;
    QString table;  // where the row lands
  };
  const Case cases[] = {
      {"default", {}, "F01ITEMS"},
      {"set otherwise", {{"{F}", "F02"}}, "F02ITEMS"},
      {"other names beside it", {{"{N}", "7"}}, "F01ITEMS"},
  };
  // The IDs used are 101 to 103, clear of the fixture's rows 1 to 3 and different in each case,
  // because the first and third cases both insert into F01ITEMS.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    // {F} stands in the table name and again inside the literal. Only the first may be replaced,
    // even in the case that gives {N} a value.
    s_->Script().SQL = {QStringLiteral("INSERT INTO {F}ITEMS VALUES (%1, '{F}{N}');").arg(id)};
    // In the third case the map has {N} but no {F}; the default F01 must still apply beside the
    // names that were given.
    s_->Execute(c.substitutions);
    const auto r = rows(*s_, QStringLiteral("SELECT NAME FROM %1 WHERE ID = %2").arg(c.table).arg(id));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0][0].toString(), "{F}{N}") << "data in literals stays as written";
  }
}

TEST_P(ScripterOnEngine, StreamFileIsReplacedOnlyWhenComplete) {
  const QString file = archive_ + QStringLiteral(".stream");
  OvPutFile(file, "old contents");
  // Append is off, so a successful run would replace the file; the old bytes have to survive
  // because the table is not found.
  EXPECT_THROW(s_->ExtractToStreamFile("NO_SUCH_TABLE", file, false), OvException);
  EXPECT_EQ(OvFileBytes(file), QByteArray("old contents")) << "a failed extraction keeps the old file";

  s_->ExtractToStreamFile("F01ITEMS", file, false);
  const QByteArray one = OvFileBytes(file);
  EXPECT_TRUE(one.startsWith("OVRS"));
  s_->ExtractToStreamFile(kOvAllTables, file, true);
  const QByteArray all = OvFileBytes(file);
  EXPECT_TRUE(all.startsWith(one)) << "append keeps what was there";
  // F02ITEMS has no rows and still gets its section, which makes 1 + 2 = 3.
  EXPECT_EQ(all.count("OVRS"), 3) << "one section per table: F01ITEMS, then both tables";
  EXPECT_THROW(s_->ExtractToStreamFile("NO_SUCH_TABLE", file, true), OvException);
  EXPECT_EQ(OvFileBytes(file), all);
}

TEST_P(ScripterOnEngine, TextAndScriptTargetsGiveTheSameScript) {
  const QString file = archive_ + QStringLiteral(".sql");
  // The list starts with a line of its own to show that extraction with append adds after it; the
  // comparison with the file then skips that line.
  QStringList lines{"-- mine"};
  s_->ExtractToStrings("F01ITEMS", lines, true);
  s_->ExtractToTextFile("F01ITEMS", file, false);
  EXPECT_EQ(lines.first(), "-- mine");
  EXPECT_EQ(lines.mid(1), OvReadScriptFile(file));
  EXPECT_EQ(lines.filter(QStringLiteral("INSERT INTO")).size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, ScripterOnEngine, ::testing::ValuesIn(kScripterEngines), OvScripterEngineName);

// --- connections

TEST(ScripterConnector, FailuresNameTheConnectionNeverThePassword) {
  auto connections = std::make_shared<OvMemoryConnections>();
  // Three different keys, of which only the first two are registered; the third serves as the
  // well-formed key that nobody knows.
  const GUID bad{0x5C417F01, 1, 2, {3}}, missing{0x5C417F02, 1, 2, {3}}, unknown{0x5C417F03, 1, 2, {3}};
  connections->Add(bad, QStringLiteral("Špatná adresa"), QStringLiteral("nonsense:/x"), QStringLiteral("tajné-heslo"));
  // The folder does not exist, so SQLite cannot simply create the database file and opening has to
  // fail.
  connections->Add(missing, QStringLiteral("Chybí soubor"), QStringLiteral("sqlite:") + OvTestRoot() + "/none/x.db",
                   QStringLiteral("tajné-heslo"));
  TOvObjSpaceConnector connector(connections);
  struct Case {
    const char* name;
    QString key;
    int code;
    QString names;  // what the message names
  };
  const Case cases[] = {
      {"key of no connection", OvPackGUID(unknown), errConnectionUnknown, OvPackGUID(unknown)},
      {"not a key", QStringLiteral("Účetnictví"), errConnectionUnknown, QStringLiteral("Účetnictví")},
      {"empty key", QString(), errConnectionUnknown, QString()},
      {"address of no known form", OvPackGUID(bad), errConnectionAddress, QStringLiteral("Špatná adresa")},
      {"database missing", OvPackGUID(missing), errConnectionOpen, QStringLiteral("Chybí soubor")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, message] = layerError([&] { connector.Open(c.key); });
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(message.contains(c.names)) << str(message);
    // Looks for the beginning of the password only, so a message that quoted it cut short would be
    // caught too.
    EXPECT_FALSE(message.contains(QStringLiteral("tajné"))) << str(message);
  }
}

TEST(ScripterConnector, WithoutItsOwnResolverUsesTheInstalledOne) {
  const OvTestDatabase db = OvNewTestDatabase(OvTestEngine::SQLite, QStringLiteral("installed"));
  const GUID key{0x5C417F10, 1, 2, {3}};
  TOvObjSpaceConnector connector;
  // Relies on no services being installed in the process at this point, which is why the test
  // takes its own away again at the end.
  EXPECT_EQ(layerError([&] { connector.Open(OvPackGUID(key)); }).first, errConnectionUnknown)
      << "nothing installed, nothing known";
  auto connections = std::make_shared<OvMemoryConnections>();
  connections->Add(key, QStringLiteral("Instalované"), db.Address, db.Password);
  OvSetObjectSpaceServices(connections, nullptr);
  // Qt complains when a connection is removed while a QSqlDatabase still refers to it. The inner
  // block ends the handle's life first, and only the name is carried out for Release.
  QString name;
  {
    QSqlDatabase opened = connector.Open(OvPackGUID(key));
    EXPECT_TRUE(opened.isOpen());
    name = opened.connectionName();
  }
  connector.Release(name);
  // The installed services are shared by the whole process; left in place, they would be seen by
  // tests that run later.
  OvSetObjectSpaceServices(nullptr, nullptr);
}

// --- script files

TEST(ScriptFiles, ReadAsUtf8OrTheOldCodePage) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  };
  const QString czech = QStringLiteral("-- Příliš žluťoučký kůň");
  // The line ending at the end of a file must not add an empty line: "A\n\n\nB\n" gives four
  // lines, not five. The byte order mark must not turn up in the first line, and the Windows-1250
  // bytes have to be recognised from the contents alone.
  const Case cases[] = {
      {"UTF-8, LF", czech.toUtf8() + "\nSELECT 1;\n", {czech, "SELECT 1;"}},
      {"UTF-8 with BOM, CR LF", "\xEF\xBB\xBF" + czech.toUtf8() + "\r\nSELECT 1;", {czech, "SELECT 1;"}},
      {"Windows-1250", OvToAnsi(czech + QStringLiteral("\r\nSELECT 'ů';\r\n")), {czech, QStringLiteral("SELECT 'ů';")}},
      {"empty lines kept", "A\n\n\nB\n", {"A", "", "", "B"}},
      {"empty file", "", {}},
  };
  const QString file = OvTestRoot() + QStringLiteral("/read.sql");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvPutFile(file, c.bytes);
    EXPECT_EQ(OvReadScriptFile(file), c.lines);
  }
  EXPECT_THROW(OvReadScriptFile(OvTestRoot() + QStringLiteral("/no-such.sql")), OvException);
}

TEST(ScriptFiles, WrittenAsUtf8AndReadBackTheSame) {
  const QString file = OvTestRoot() + QStringLiteral("/written.sql");
  const QStringList lines{QStringLiteral("-- Čeština"), QString(), QStringLiteral("INSERT INTO t VALUES ('ř');")};
  OvWriteScriptFile(file, lines);
  // The bytes are compared directly: line feeds between the lines, one after the last, and no byte
  // order mark. Reading the file back would not reveal a difference in any of these.
  EXPECT_EQ(OvFileBytes(file), lines.join('\n').toUtf8() + '\n');
  EXPECT_EQ(OvReadScriptFile(file), lines);
  // A missing folder is not created; writing into it has to fail with an exception.
  EXPECT_THROW(OvWriteScriptFile(OvTestRoot() + QStringLiteral("/no/such/folder/x.sql"), lines), OvException);
}
