// EXPORT TABLE and IMPORT TABLE through a real archive file, the way the
// scripting tool hands the component its streams: the archive opened
// read-write and exclusive on the first request of a run, closed after it.
#include "SqlTestEngines.h"
#include "uScriptArchive.h"
#include "uStreams.h"

namespace {

class ArchiveRun : public SqlEngineTest {
protected:
  void SetUp() override {
    // The base creates script_, which the handlers below are attached to.
    SqlEngineTest::SetUp();
    archivePath_ = dir_.filePath("data.ovk");
    script_->OnOpenExportStream = [this](TOvInterbaseScript&, const QString& entry) {
      return OvArchiveExportStream(archive(), entry);
    };
    script_->OnOpenImportStream = [this](TOvInterbaseScript&, const QString& entry) {
      return OvArchiveImportStream(archive(), entry);
    };
    // On SQLite pick gives an empty line; Firebird needs the new table committed before rows go
    // in. The values cover a semicolon and a doubled quote inside text, non-ASCII letters, NULL
    // and a negative price.
    run({"CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), price NUMERIC(12,2));",
         pick("", "COMMIT;"),
         "INSERT INTO items VALUES (1, 'Šroub; M8', 12.50);", "INSERT INTO items VALUES (2, NULL, 0.01);",
         "INSERT INTO items VALUES (3, 'it''s', -7);", "INSERT INTO items VALUES (4, 'čtyři', 1000000.99);"});
  }

  TOvArchiveFiler& archive() {
    // Opened at the first request and shared by all exports and imports of one run. The exclusive
    // mode means it must be closed before a test opens the file to look inside.
    if (!archive_) archive_ = std::make_unique<TOvArchiveFiler>(archivePath_, fmOpenReadWrite | fmShareExclusive);
    return *archive_;
  }
  // A run as the tool makes it: the archive is closed when the run ends,
  // also when it fails.
  void runWithArchive(const QStringList& lines) {
    try {
      run(lines);
    } catch (...) {
      archive_.reset();
      throw;
    }
    archive_.reset();
  }
  QList<QVariantList> items() const {
    // On Firebird the price is compared as text, so the decimal digits count and not the driver's
    // conversion to a number.
    return query(pick("SELECT id, name, price FROM items ORDER BY id",
                      "SELECT id, name, CAST(price AS VARCHAR(20)) FROM items ORDER BY id"));
  }

  QString archivePath_;
  std::unique_ptr<TOvArchiveFiler> archive_;
};

} // namespace

TEST_P(ArchiveRun, ExportThenImportRestoresTheRows) {
  const auto before = items();
  // The statement runs over two lines with a comment between, so TO must still be found after the
  // comment. 'Items' receives rows 1, 3 and 4, 'All' receives all four.
  runWithArchive({"EXPORT TABLE items WHERE id <> 2 -- all but the second", "  TO 'Items';",
                  "EXPORT TABLE ITEMS TO 'All';"});
  {
    // The inner block closes this reader before the next run asks for exclusive access.
    TOvArchiveFiler check(archivePath_, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(check.Names(), (QStringList{"Items", "All"}));
  }
  // The entry was written as 'Items' and is read as 'items': lookup ignores case.
  runWithArchive({"DELETE FROM items;", "IMPORT TABLE items FROM 'items';"});
  // before[1] is the row with id 2, which the WHERE clause left out.
  EXPECT_EQ(items(), (QList<QVariantList>{before[0], before[2], before[3]}));
  runWithArchive({"DELETE FROM items;", "IMPORT TABLE items FROM 'All';"});
  EXPECT_EQ(items(), before);
}

TEST_P(ArchiveRun, ExportReplacesAnEntryOfTheSameName) {
  runWithArchive({"EXPORT TABLE items TO 'Items';", "EXPORT TABLE items WHERE id = 1 TO 'Other';"});
  runWithArchive({"EXPORT TABLE items WHERE id > 2 TO 'ITEMS';"});
  {
    TOvArchiveFiler check(archivePath_, fmOpenRead | fmShareDenyWrite);
    // The old 'Items' is gone and its replacement stands last, under the new spelling.
    EXPECT_EQ(check.Names(), (QStringList{"Other", "ITEMS"}));
  }
  // Within one run too: the second export of a name wins.
  runWithArchive({"EXPORT TABLE items WHERE id = 4 TO 'x';", "EXPORT TABLE items WHERE id = 3 TO 'x';",
                  "DELETE FROM items;", "IMPORT TABLE items FROM 'x';"});
  EXPECT_EQ(items().size(), 1);
  // Row 4 was exported to 'x' first and row 3 after it, so only row 3 comes back.
  EXPECT_EQ(items().first().first().toInt(), 3);
}

TEST_P(ArchiveRun, MissingStreamsAndEntriesStopTheRunAtTheirLine) {
  const struct {
    const char* name;
    QStringList lines;
    bool withEvents;
    int line;
    const char* reason;
  } cases[] = {
      {"export without an archive", {"DELETE FROM items;", "EXPORT TABLE items TO 'Items';"}, false, 2,
       "no archive gives a stream to write the entry 'Items' to"},
      {"import without an archive", {"DELETE FROM items;", "", "IMPORT TABLE items FROM 'Items';"}, false, 3,
       "no archive gives a stream to read the entry 'Items' from"},
      {"entry not in the archive", {"DELETE FROM items;", "IMPORT TABLE items FROM 'Nothing';"}, true, 2, "7701"},
      {"table that does not exist", {"DELETE FROM items;", "EXPORT TABLE nothing TO 'x';"}, true, 2,
       "table nothing does not exist"},
      {"stream of another table's columns", {"DELETE FROM items;", "IMPORT TABLE other FROM 'Other';"}, true, 2,
       "has no column"},
  };
  runWithArchive({"CREATE TABLE other (id INTEGER, extra INTEGER);", pick("", "COMMIT;"),
                  "INSERT INTO other VALUES (1, 2);", "EXPORT TABLE other TO 'Other';"});
  // The exported stream still carries the column extra, which the recreated table lacks; the last
  // case relies on this.
  runWithArchive({"DROP TABLE other;", pick("", "COMMIT;"), "CREATE TABLE other (id INTEGER);"});
  auto exportEvent = script_->OnOpenExportStream;
  auto importEvent = script_->OnOpenImportStream;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two ways of having no archive are covered: an export handler that returns a null stream, and
    // no import handler at all.
    script_->OnOpenExportStream = c.withEvents ? exportEvent : [](TOvInterbaseScript&, const QString&) {
      return std::unique_ptr<QIODevice>();
    };
    script_->OnOpenImportStream = c.withEvents ? importEvent : nullptr;
    try {
      runWithArchive(c.lines);
      ADD_FAILURE() << "the run went through";
    } catch (const EOvScriptError& e) {
      EXPECT_EQ(e.Line, c.line);
      EXPECT_TRUE(e.Reason.contains(QString::fromUtf8(c.reason))) << e.Reason.toStdString();
    }
    EXPECT_EQ(items().size(), 4); // the DELETE before was rolled back
  }
}

// Each test above runs once per engine; GetParam tells the fixture which one.
OV_ON_BOTH_ENGINES(ArchiveRun);
