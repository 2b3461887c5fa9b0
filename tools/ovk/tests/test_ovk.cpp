// The ovk tool end to end, with a plain second reading and writing of the
// format on the other side: what ovk writes reads back byte for byte, and
// what the plain writer makes ovk extracts.
#include "ArchiveTestFormat.h"
#include "OvTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

using archive_format::Entry;

namespace {

struct OvkRun {
  int code = -1;
  QString out, err;
};

// Runs the real program as a separate process, so exit codes and both output streams are tested as
// a user sees them. A run longer than 60 seconds fails the expectation, but the function still
// returns what it has.
OvkRun ovk(const QStringList& args) {
  QProcess p;
  p.start(OvProgramPath(QStringLiteral("ovk")), args);
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Relative path (with '/') -> content of every file below a folder.
QMap<QString, QByteArray> treeOf(const QString& root) {
  // The map is sorted by path, so two trees compare equal whatever order the iterator visits them
  // in. Folders are not recorded, so an empty one would go unnoticed.
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[QDir(root).relativeFilePath(path)] = OvFileBytes(path);
  }
  return files;
}

// Gives each test its own temporary folder with a small source tree: a short text, an empty file,
// noise that hardly compresses, a long run of one letter that compresses well, and files one and
// two folders deep. The folder is deleted with the fixture.
class OvkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    QRandomGenerator rng(5);
    QByteArray noise(300000, 0);
    for (auto& c : noise) c = char(rng.bounded(256));
    OvPutFile(path("src/README.TXT"), "Read me first.\n");
    OvPutFile(path("src/EMPTY.DAT"), QByteArray());
    OvPutFile(path("src/NOISE.BIN"), noise);
    OvPutFile(path("src/DOCS/MANUAL.TXT"), QByteArray(200000, 'm'));
    OvPutFile(path("src/DOCS/DEEP/NOTE.TXT"), "deep");
  }
  QString path(const QString& rel) const { return dir.filePath(rel); }
  QTemporaryDir dir;
};

} // namespace

TEST_F(OvkTest, CreatedArchiveReadsBackWithThePlainReader) {
  const OvkRun r = ovk({"create", path("a.ovk"), path("src")});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Read with the test's own parser first: an error that ovk made alike in writing and reading
  // would cancel out in the extract check below.
  const QList<Entry> entries = archive_format::parse(OvFileBytes(path("a.ovk")));
  QMap<QString, QByteArray> fromArchive;
  for (const Entry& e : entries) {
    // create has no --store, so even the empty file must be marked as compressed.
    EXPECT_TRUE(e.compressed) << e.name.constData();
    // Entry names separate folders with a backslash; DOCS\MANUAL.TXT becomes DOCS/MANUAL.TXT to
    // match the keys of treeOf.
    fromArchive[QString::fromLatin1(e.name).replace('\\', '/')] = e.data;
  }
  EXPECT_EQ(fromArchive, treeOf(path("src")));

  const OvkRun x = ovk({"extract", path("a.ovk"), path("out")});
  ASSERT_EQ(x.code, 0) << x.err.toStdString();
  EXPECT_EQ(treeOf(path("out")), treeOf(path("src")));
}

TEST_F(OvkTest, PlainArchiveExtractsAndLists) {
  // The opposite direction, with one stored entry, one compressed entry in a subfolder and one
  // empty entry, made without ovk.
  const QList<Entry> entries = {{"ONE.TXT", false, "stored bytes"},
                                {"SUB\\TWO.TXT", true, QByteArray(5000, 't')},
                                {"EMPTY", true, QByteArray()}};
  OvPutFile(path("p.ovk"), archive_format::build(entries));
  const OvkRun x = ovk({"extract", path("p.ovk"), path("out")});
  ASSERT_EQ(x.code, 0) << x.err.toStdString();
  EXPECT_EQ(treeOf(path("out")), (QMap<QString, QByteArray>{
                                     {"ONE.TXT", "stored bytes"}, {"SUB/TWO.TXT", QByteArray(5000, 't')}, {"EMPTY", {}}}));

  const OvkRun l = ovk({"list", path("p.ovk")});
  ASSERT_EQ(l.code, 0);
  const QStringList lines = l.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // The entries given to build do not say how long the compressed data became, so the expected
  // lengths are read back from the finished file.
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("p.ovk")));
  for (int i = 0; i < 3; ++i) {
    // Splitting at spaces drops the column padding; it works because these entry names contain no
    // spaces.
    const QStringList cols = lines[i].split(' ', Qt::SkipEmptyParts);
    EXPECT_EQ(cols, (QStringList{QString::fromLatin1(entries[i].name), entries[i].compressed ? "Z" : "-",
                                 QString::number(parsed[i].storedLength)}));
  }

  // The name is asked for in lower case and with a backslash. It must still find SUB\TWO.TXT, and
  // the file is written under the name as asked, not as stored.
  const OvkRun one = ovk({"extract", path("p.ovk"), path("only"), "sub\\two.txt"});
  ASSERT_EQ(one.code, 0) << one.err.toStdString();
  EXPECT_EQ(treeOf(path("only")).keys(), QStringList{"sub/two.txt"});
}

TEST_F(OvkTest, AddAppendsAndStoresOnRequest) {
  // The first call makes the archive and the second appends to it, so the order of entries is the
  // order of adding. Entries get the bare file name: src/DOCS/MANUAL.TXT is stored as MANUAL.TXT.
  ASSERT_EQ(ovk({"add", path("n.ovk"), path("src/README.TXT")}).code, 0);
  ASSERT_EQ(ovk({"add", path("n.ovk"), "--store", path("src/NOISE.BIN"), path("src/DOCS/MANUAL.TXT")}).code, 0);
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("n.ovk")));
  ASSERT_EQ(parsed.size(), 3);
  const struct { const char* name; bool compressed; } expected[] = {
      {"README.TXT", true}, {"NOISE.BIN", false}, {"MANUAL.TXT", false}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed[i].name, QByteArray(expected[i].name));
    EXPECT_EQ(parsed[i].compressed, expected[i].compressed);
  }
  EXPECT_EQ(parsed[1].data, OvFileBytes(path("src/NOISE.BIN")));
}

TEST_F(OvkTest, FailuresAreExplainedWithExitCodes) {
  // From the target t this name climbs two levels, to beside the temporary folder; the last
  // expectations look there and one level lower.
  OvPutFile(path("evil.ovk"), archive_format::build({{"..\\..\\ESCAPED.TXT", false, "x"}}));
  // A search in this file of zeros must end with a plain "no entry" answer within the time ovk()
  // allows.
  OvPutFile(path("loop.ovk"), QByteArray(604, '\0'));
  // The duplicate case below names the same file by another path, through DOCS/.., so it is the
  // entry name that has to clash.
  ASSERT_EQ(ovk({"add", path("dup.ovk"), path("src/README.TXT")}).code, 0);
  const struct {
    QStringList args;
    int code;
    const char* says;
  } cases[] = {
      {{}, 2, "Usage: ovk list"},
      {{"frobnicate", "a.ovk"}, 2, "Usage: ovk list"},
      {{"list", path("none.ovk")}, 1, "no such archive"},
      {{"extract", path("evil.ovk"), path("t")}, 1, "outside the target folder"},
      {{"extract", path("loop.ovk"), path("t"), "NOPE"}, 1, "no entry named NOPE"},
      {{"add", path("dup.ovk"), path("src/DOCS/../README.TXT")}, 1, "already in the archive"},
      {{"create", path("c.ovk"), path("missing-folder")}, 1, "no such folder"},
  };
  for (const auto& c : cases) {
    const OvkRun r = ovk(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
  }
  // Listing a missing archive must not create it.
  EXPECT_FALSE(QFileInfo::exists(path("none.ovk")));
  EXPECT_FALSE(QFileInfo::exists(path("ESCAPED.TXT")));
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/../ESCAPED.TXT"));
}
