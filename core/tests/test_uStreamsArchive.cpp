// The archive file: byte layout, names, rebuilds, extraction and damaged
// archives, checked against a plain independent reading of the format.
#include "ArchiveTestFormat.h"
#include "OvTestSupport.h"
#include "ErrorCode.h"
#include "uStreams.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using archive_format::Entry;

namespace {

// Each test works in a temporary folder of its own. Archives pass between the framework's filer
// and the plain archive_format functions: what one side builds the other reads, so an error shared
// by the filer's reading and writing still shows.
class ArchiveTest : public ::testing::Test {
protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test works without its
  // folder.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString& name) const { return dir.filePath(name); }

  // Writes entries through the framework's directory writer.
  void writeEntries(const QString& file, const QList<Entry>& entries) {
    TOvArchiveFiler filer(file, fmCreate);
    TOvDirWriter& w = filer.GetDirWriter();
    for (const Entry& e : entries) {
      // Data written through GetWriter belongs to the entry created last, so each entry must be
      // written out before the next one is created.
      w.CreateEntry(QString::fromLatin1(e.name), e.compressed);
      w.GetWriter().Write(e.data.constData(), e.data.size());
    }
    filer.Close();
  }

  // Filers are locals of the test bodies and are destroyed before this member, so their files are
  // closed when the folder is deleted.
  QTemporaryDir dir;
};

// The length grows with i, so entries mixed up in a test differ in size as well as in bytes:
// content(0) is the 7 bytes of its label, content(10) has 8 + 370 = 378.
QByteArray content(int i) { return QByteArray("entry ") + QByteArray::number(i) + QByteArray(i * 37, char('a' + i)); }

} // namespace

TEST_F(ArchiveTest, EmptyArchiveIsOneZeroBlock) {
  writeEntries(path("e.ovk"), {});
  // An archive without entries still has its first directory block, with all slots unused and a
  // zero link.
  EXPECT_EQ(OvFileBytes(path("e.ovk")), QByteArray(604, '\0'));
  TOvArchiveFiler filer(path("e.ovk"), fmOpenRead | fmShareDenyWrite);
  EXPECT_TRUE(filer.Names().isEmpty());
}

TEST_F(ArchiveTest, EleventhEntryOpensASecondBlock) {
  QList<Entry> entries;
  // Odd entries are compressed and even ones stored, so both kinds lie side by side in each block.
  for (int i = 0; i < 11; ++i) entries.append({QByteArray("F") + QByteArray::number(i), i % 2 == 1, content(i)});
  writeEntries(path("a.ovk"), entries);
  const QByteArray bytes = OvFileBytes(path("a.ovk"));
  // The plain writer lays out the same bytes.
  EXPECT_EQ(bytes, archive_format::build(entries));

  const QList<Entry> parsed = archive_format::parse(bytes);
  ASSERT_EQ(parsed.size(), 11);
  // A block is ten slots of 60 bytes and a 4-byte link at offset 600, which makes 604. The
  // eleventh entry needs a second block. It starts right after the data of the tenth, and the data
  // of the eleventh follows it at link + 604. A zero link marks the last block.
  const qint32 link = archive_format::get32(bytes, 600);
  EXPECT_EQ(link, parsed[9].position + parsed[9].storedLength);
  EXPECT_EQ(parsed[10].position, link + 604);
  EXPECT_EQ(archive_format::get32(bytes, link + 600), 0);
  EXPECT_EQ(parsed[0].position, 604);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(parsed[i].data, entries[i].data) << i;

  TOvArchiveFiler filer(path("a.ovk"), fmOpenRead | fmShareDenyWrite);
  TOvDirReader& r = filer.GetDirReader();
  ASSERT_EQ(r.Count(), 11);
  // Going backwards makes each SeekIndex find its entry from the directory. Reading on from the
  // previous entry would give the wrong data.
  for (int i = 10; i >= 0; --i) {
    r.SeekIndex(i);
    EXPECT_EQ(r.EntrySize(), entries[i].data.size());
    EXPECT_EQ(r.GetReader().ReadBytes(r.EntrySize()), entries[i].data) << i;
    TOvDirSlot slot;
    r.ReadSlot(i, slot);
    EXPECT_EQ(slot.Compressed(), entries[i].compressed);
    // StoredLength is the size in the file. EntrySize above is the size after unpacking, so the
    // two differ for compressed entries.
    EXPECT_EQ(slot.StoredLength(), parsed[i].storedLength);
  }
}

TEST_F(ArchiveTest, EmptyFilesStoredAndCompressed) {
  OvPutFile(path("src/empty.txt"), QByteArray());
  {
    // The filer is not closed explicitly. Its destruction at the end of the block completes the
    // file that is parsed next.
    TOvArchiveFiler filer(path("z.ovk"), fmCreate);
    filer.StoreFile(path("src/empty.txt"), "PLAIN", false);
    filer.StoreFile(path("src/empty.txt"), "PACKED", true);
  }
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("z.ovk")));
  ASSERT_EQ(parsed.size(), 2);
  EXPECT_EQ(parsed[0].storedLength, 0);
  // An empty file stored plainly takes no bytes, but a compressed one still needs a complete zlib
  // stream of 8 bytes.
  EXPECT_EQ(parsed[1].storedLength, 8);
  // PACKED is the last entry, so everything from its position to the end of the file is its data.
  EXPECT_EQ(OvFileBytes(path("z.ovk")).mid(parsed[1].position), QByteArray::fromHex("78da030000000001"));

  TOvArchiveFiler filer(path("z.ovk"), fmOpenRead | fmShareDenyWrite);
  // No bytes are written for an empty entry, so extraction has to truncate the existing file for
  // its old text to vanish.
  OvPutFile(path("out/PLAIN"), "old content is replaced");
  filer.UnpackAll(path("out"));
  for (const char* name : {"PLAIN", "PACKED"}) {
    EXPECT_TRUE(QFileInfo::exists(path("out/") + name)) << name;
    EXPECT_EQ(QFileInfo(path("out/") + name).size(), 0) << name;
  }
}

TEST_F(ArchiveTest, NamesAreUpperCasedAndCompareWithoutCase) {
  OvPutFile(path("A/readme.txt"), "first");
  OvPutFile(path("B/ReadMe.txt"), "second");
  OvPutFile(path("A/příliš.txt"), "czech");
  TOvArchiveFiler filer(path("n.ovk"), fmCreate);
  // With an empty entry name, StoreFile takes the file name without its folder and turns it to
  // upper case. CreateEntry keeps the given case.
  filer.StoreFile(path("A/readme.txt"), "", true);
  filer.StoreFile(path("A/příliš.txt"), "", false);
  EXPECT_EQ(filer.Names(), (QStringList{"README.TXT", "PŘÍLIŠ.TXT"}));

  TOvDirWriter& w = filer.GetDirWriter();
  const QString longName(51, u'x');
  // The cases run in this order on one open filer. A path whose file name is already taken gives
  // 7708, while a path that is itself the name of an entry gives 7700. The limit is 50 characters,
  // so 51 fail. Code 0 means that the action succeeds, and its entry stays in the archive.
  const struct {
    const char* what;
    std::function<void()> action;
    int code;
  } cases[] = {
      {"same name from another folder", [&] { filer.StoreFile(path("B/ReadMe.txt"), "", false); }, 7708},
      {"file name itself is an entry", [&] { filer.StoreFile("ReadMe.txt", "", false); }, 7700},
      {"czech letters in other case", [&] { w.CreateEntry("příliš.TXT", false); }, 7708},
      {"51 characters", [&] { w.CreateEntry(longName, false); }, 7706},
      {"CreateEntry keeps the case it is given", [&] { w.CreateEntry("Mixed.Case", false); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(errorCode(c.action), c.code) << c.what;
  w.CreateEntry(QString(50, u'y'), false); // 50 is still fine
  filer.Close();
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("n.ovk")));
  // Two files, Mixed.Case and the name of 50 letters. The refused calls left no entry behind.
  ASSERT_EQ(parsed.size(), 4);
  EXPECT_EQ(parsed[1].name, QByteArray("P\xd8\xcdLI\x8a.TXT")); // Windows-1250 bytes
  EXPECT_EQ(parsed[2].name, QByteArray("Mixed.Case"));
  EXPECT_EQ(parsed[3].name, QByteArray(50, 'y'));
  EXPECT_EQ(parsed[0].data, QByteArray("first"));
}

TEST_F(ArchiveTest, ExtractionCreatesFoldersAndFindsNamesInAnyCase) {
  writeEntries(path("s.ovk"), {{"SUB\\DEEP\\A.TXT", true, "deep"}, {"TOP.TXT", false, "top"}});
  TOvArchiveFiler filer(path("s.ovk"), fmOpenRead | fmShareDenyWrite);
  // The output path follows the name as asked for, here in lower case. UnpackAll uses the stored
  // names, as the check of all/TOP.TXT shows.
  OvUnpackArchiveFile(filer.GetDirReader(), "sub\\deep\\a.txt", path("out"));
  EXPECT_EQ(OvFileBytes(path("out/sub/deep/a.txt")), QByteArray("deep"));
  EXPECT_EQ(errorCode([&] { filer.UnpackFile("MISSING.TXT", path("out")); }), 7701);
  EXPECT_EQ(errorCode([&] { filer.GetDirReader().SeekName("missing"); }), 7701);
  // A plain file stands where the target needs a folder, so creating that folder must fail with
  // 7705.
  OvPutFile(path("blocker"), "a file where a folder should be");
  EXPECT_EQ(errorCode([&] { filer.UnpackFile("SUB\\DEEP\\A.TXT", path("blocker/x")); }), 7705);

  QStringList offered;
  // Each entry is offered with extract already true. Setting it to false skips the entry, and its
  // folders are not created either.
  filer.OnUnpackFile = [&](TOvArchiveFiler*, const QString& name, bool& extract) {
    EXPECT_TRUE(extract);
    offered << name;
    extract = name == "TOP.TXT";
  };
  filer.UnpackAll(path("all"));
  EXPECT_EQ(offered, (QStringList{"SUB\\DEEP\\A.TXT", "TOP.TXT"}));
  EXPECT_TRUE(QFileInfo::exists(path("all/TOP.TXT")));
  EXPECT_FALSE(QFileInfo::exists(path("all/SUB")));
}

TEST_F(ArchiveTest, OpeningForWritingKeepsOldEntriesThenNewOnes) {
  OvPutFile(path("c.txt"), QByteArray(100000, 'c'));
  writeEntries(path("r.ovk"), {{"A", false, "alpha"}, {"B", true, QByteArray(70000, 'b')}});
  {
    TOvArchiveFiler filer(path("r.ovk"), fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(filer.Names(), (QStringList{"A", "B"})); // reading first
    // The filer was reading until now. Storing switches it to writing, which rebuilds the archive
    // with the old entries first and the new one behind them.
    filer.StoreFile(path("c.txt"), "", true);           // then the switch rebuilds
    EXPECT_EQ(filer.Names(), (QStringList{"A", "B", "C.TXT"}));
    EXPECT_EQ(filer.GetDirReader().Count(), 3); // and back to reading
  }
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("r.ovk")));
  ASSERT_EQ(parsed.size(), 3);
  const struct { const char* name; bool compressed; QByteArray data; } expected[] = {
      {"A", false, "alpha"}, {"B", true, QByteArray(70000, 'b')}, {"C.TXT", true, QByteArray(100000, 'c')}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed[i].name, QByteArray(expected[i].name));
    EXPECT_EQ(parsed[i].compressed, expected[i].compressed);
    EXPECT_EQ(parsed[i].data, expected[i].data);
  }
}

TEST_F(ArchiveTest, RemovedEntryLeavesTheOthersAndItsNameFree) {
  writeEntries(path("x.ovk"), {{"A", false, "alpha"}, {"Rows", true, QByteArray(70000, 'r')}, {"C", true, "gamma"}});
  {
    TOvArchiveFiler filer(path("x.ovk"), fmOpenReadWrite | fmShareExclusive);
    EXPECT_FALSE(filer.RemoveEntry("missing"));
    EXPECT_TRUE(filer.RemoveEntry("ROWS")); // names compare in any case
    // The name is free again in the same opening: the entry is replaced.
    TOvDirWriter& w = filer.GetDirWriter();
    w.CreateEntry("Rows", true);
    w.GetWriter().Write("new", 3);
    filer.Close();
  }
  const QList<Entry> parsed = archive_format::parse(OvFileBytes(path("x.ovk")));
  ASSERT_EQ(parsed.size(), 3);
  // The replacement is appended, so Rows now stands last and C has moved up to second place.
  const struct { const char* name; bool compressed; QByteArray data; } expected[] = {
      {"A", false, "alpha"}, {"C", true, "gamma"}, {"Rows", true, "new"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed[i].name, QByteArray(expected[i].name));
    EXPECT_EQ(parsed[i].compressed, expected[i].compressed);
    EXPECT_EQ(parsed[i].data, expected[i].data);
  }
  // A new, still empty archive has nothing to remove and stays readable as new.
  TOvArchiveFiler fresh(path("new.ovk"), fmOpenReadWrite | fmShareExclusive);
  EXPECT_FALSE(fresh.RemoveEntry("A"));
  // RemoveEntry must not write a directory block into a new archive, or the size would be 604.
  EXPECT_EQ(QFileInfo(path("new.ovk")).size(), 0);
}

TEST_F(ArchiveTest, FailedRebuildKeepsTheOldFile) {
  QByteArray bytes = archive_format::build({{"A", false, "alpha"}, {"B", true, QByteArray(5000, 'b')}});
  bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0xff); // damage B's zlib data
  OvPutFile(path("d.ovk"), bytes);
  OvPutFile(path("new.txt"), "new");
  // Opened for reading and writing, the damaged file is not touched yet. Its entries are unpacked
  // only when a write forces the rebuild.
  TOvArchiveFiler filer(path("d.ovk"), fmOpenReadWrite | fmShareExclusive);
  // The rebuild has to unpack B and fails on its data before the new file can be stored.
  EXPECT_THROW(filer.StoreFile(path("new.txt"), "", false), EZDecompressionError);
  // The file stays equal byte for byte, damage included, so a failed rebuild does not cost the
  // entries that can still be read.
  EXPECT_EQ(OvFileBytes(path("d.ovk")), bytes);
}

TEST_F(ArchiveTest, MissingFileIsCreatedEmptyAndFailsToRead) {
  // Opening creates the missing file even in a read mode. The failure comes only with Names, which
  // needs a directory block that a file of 0 bytes does not have.
  TOvArchiveFiler filer(path("missing.ovk"), fmOpenRead | fmShareDenyWrite);
  EXPECT_TRUE(QFileInfo::exists(path("missing.ovk")));
  try {
    filer.Names();
    FAIL() << "an empty file has no directory";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.message(), "Stream read error");
  }
}

TEST_F(ArchiveTest, SharingModesLockOutOtherFilers) {
  writeEntries(path("l.ovk"), {{"A", false, "a"}});
  // A filer made with fmCreate refuses even a reader, and an exclusive opening fails while a
  // reader is active. Only when the first opening denies nothing can a second one create the
  // archive anew.
  const struct { uint16_t first, second; bool secondOpens; } cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
      {fmCreate, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyNone, fmCreate, true},
  };
  for (const auto& c : cases) {
    // Stays open while the second filer tries. Both are destroyed at the end of the turn, so the
    // next case starts without locks.
    TOvArchiveFiler first(path("l.ovk"), c.first);
    bool opened = true;
    try {
      TOvArchiveFiler second(path("l.ovk"), c.second);
    } catch (const OvException& e) {
      opened = false;
      EXPECT_TRUE(e.message().startsWith("Cannot open file"));
    }
    EXPECT_EQ(opened, c.secondOpens) << c.first << " then " << c.second;
  }
}

TEST_F(ArchiveTest, FolderIsAddedByMaskUnderRelativeNames) {
  OvPutFile(path("tree/a.txt"), "a");
  OvPutFile(path("tree/B.TXT"), "b");
  OvPutFile(path("tree/skip.bin"), "s");
  OvPutFile(path("tree/sub/c.txt"), "c");
  // The archive's own name matches the mask, but it must not be packed into itself, so the count
  // below is 3 and not 4.
  TOvArchiveFiler filer(path("tree/self.txt"), fmCreate); // lies inside the folder
  // The slash at the end must not get into the relative names. The mask ignores case, as B.TXT
  // shows, and subfolders are searched too.
  EXPECT_EQ(filer.AddFolder(path("tree") + "/", "*.txt"), 3);
  // Relative paths are stored in upper case with a backslash between folder and file.
  EXPECT_EQ(filer.Names(), (QStringList{"A.TXT", "B.TXT", "SUB\\C.TXT"}));
  filer.UnpackAll(path("copy"));
  EXPECT_EQ(OvFileBytes(path("copy/SUB/C.TXT")), QByteArray("c"));
}

TEST_F(ArchiveTest, AddFolderGivesTheIteratorItsOwnHandlersBack) {
  // 60 letters and the extension make 64 characters, so adding this file has to fail.
  const QString longName = QString(60, u'n') + ".txt";  // above the archive's 50-byte names
  OvPutFile(path("tree/a.txt"), "a");
  OvPutFile(path("tree/") + longName, "n");
  TOvArchiveFiler filer(path("tree.ovk"), fmCreate);
  TFileIterator& it = filer.Iterator();
  QStringList seen;
  // AddFolder works with this same iterator and needs handlers of its own. It must put this one
  // back afterwards.
  it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo&) { seen << QFileInfo(name).fileName(); };

  EXPECT_EQ(filer.AddFolder(path("tree"), "a.*"), 1);
  // This call ends with an exception out of the middle of the iteration. The handlers have to be
  // restored on that way out as well.
  EXPECT_EQ(errorCode([&] { filer.AddFolder(path("tree"), "n*"); }), 7706);
  // Nothing of the finished calls stays behind in the iterator.
  EXPECT_FALSE(it.Running());
  ASSERT_FALSE(it.OnAddFileQuery);
  ASSERT_TRUE(it.OnAddFile);
  // The caller's handler was not called while AddFolder was running.
  EXPECT_TRUE(seen.isEmpty());
  it.Execute();
  // Both files are listed although the last mask was n*, so the mask of the finished call is gone
  // too.
  EXPECT_EQ(seen, QStringList({"a.txt", longName}));
  EXPECT_EQ(filer.Names(), QStringList({"A.TXT"}));
}

TEST_F(ArchiveTest, StreamWindowsSeekAndRefuseTheWrongDirection) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  {
    TOvWriter w(buf, 1024);
    w.Write("head", 4);
    // The window starts at the writer's position, here 4, and its own positions count from there.
    TOvWriterStream ws(w);
    EXPECT_EQ(ws.write("0123456789", 10), 10);
    EXPECT_EQ(ws.Seek(0, soEnd), 10);
    EXPECT_EQ(ws.Seek(3, soBeginning), 3);
    EXPECT_EQ(ws.Seek(2, soCurrent), 5);
    // The end of a writer window is where the writer stands. After the move to 5 it is 5, not the
    // 10 reported before.
    EXPECT_EQ(ws.Seek(0, soEnd), 5);
    EXPECT_EQ(errorCode([&] { char c; ws.read(&c, 1); }), 7703);
  }
  // Seeking back has cut nothing off: all ten digits are still there behind the 4 bytes written
  // before the window.
  EXPECT_EQ(buf.data(), QByteArray("head0123456789"));
  buf.seek(0);
  TOvReader r(buf, 1024);
  // A read of zero bytes must be accepted even without a buffer.
  r.Read(nullptr, 0);
  char skip[2];
  r.Read(skip, 2);
  {
    // Two bytes were skipped, so the window covers the 6 bytes ad0123 from position 2 on. Reading
    // 4 from offset 1 gives d012 and leaves a single byte.
    TOvReaderStream rs(r, 6);
    EXPECT_EQ(rs.Seek(0, soEnd), 6);
    EXPECT_EQ(rs.Seek(1, soBeginning), 1);
    EXPECT_EQ(rs.read(4), QByteArray("d012"));
    EXPECT_EQ(rs.read(10), QByteArray("3")); // the window ends here
    EXPECT_EQ(rs.Seek(-3, soCurrent), 3);
    EXPECT_EQ(errorCode([&] { rs.write("x", 1); }), 7702);
  }
  // Destroying the window moves the reader back to where the window began, whatever was read
  // through it.
  EXPECT_EQ(r.Position(), 2); // back at the window's start
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // A count of 0 is refused here, whereas OvTransferStream takes 0 as everything up to the end.
  EXPECT_EQ(errorCode([&] { OvTransferFromReader(r, &sink, 0); }), 7704);
  EXPECT_EQ(OvTransferFromReader(r, &sink, 5), 5);
  // The reader stands at 7 of 14 bytes. A count beyond the remaining 7 is an error and not a short
  // transfer.
  EXPECT_THROW(OvTransferFromReader(r, &sink, 50), EReadError);
}

// Archives from outside: whatever their bytes, extraction stays inside the
// target folder and damage is reported, never looped over.
TEST_F(ArchiveTest, HostileEntryNamesAreRefused) {
  // Covers steps to the parent folder, absolute paths, drive letters with and without a separator,
  // both kinds of slash, and a name that ends in a separator.
  const char* names[] = {"..\\EVIL.TXT", "SUB\\..\\..\\EVIL.TXT", "\\ABS.TXT", "/ABS.TXT", "C:\\EVIL.TXT",
                         "C:EVIL.TXT", "../EVIL.TXT", "SUB\\"};
  QList<Entry> entries;
  for (const char* n : names) entries.append({n, false, "evil"});
  // The plain builder puts the names into the archive just as they are given.
  OvPutFile(path("h.ovk"), archive_format::build(entries));
  TOvArchiveFiler filer(path("h.ovk"), fmOpenRead | fmShareDenyWrite);
  for (const char* n : names) {
    // The target is two levels deep, so a step upwards would land in a place the test can look at:
    // target/EVIL.TXT is one level above inner.
    EXPECT_EQ(errorCode([&] { filer.UnpackFile(QString::fromLatin1(n), path("target/inner")); }), 7707) << n;
  }
  EXPECT_FALSE(QFileInfo::exists(path("target/EVIL.TXT")));
  EXPECT_FALSE(QFileInfo::exists(path("EVIL.TXT")));
  EXPECT_FALSE(QFileInfo::exists("/ABS.TXT"));
  // Two dots are refused only as a whole path part. Inside a longer name, as in A..B.TXT or ..X,
  // they are ordinary characters.
  for (const char* ok : {"A.TXT", "SUB\\A.TXT", "A..B.TXT", "..X"}) EXPECT_TRUE(OvIsSafeEntryName(ok)) << ok;
}

TEST_F(ArchiveTest, DamagedDirectoriesFailCleanly) {
  QList<Entry> eleven;
  // Eleven entries fill one block and open a second, so there is a link to damage.
  for (int i = 0; i < 11; ++i) eleven.append({QByteArray("E") + QByteArray::number(i), false, "x"});
  const QByteArray good = archive_format::build(eleven);
  const qint32 link = archive_format::get32(good, 600);

  // Takes the bytes by value and returns the changed copy, so each case starts from an intact
  // archive.
  auto with = [](QByteArray b, qsizetype at, qint32 v) {
    archive_format::put32(b, at, v);
    return b;
  };
  QByteArray longName = good;
  // The first byte of a slot is the length of its name, and 200 is above the limit of 50.
  longName[0] = char(200);
  QByteArray text;
  // Changing numbers keep the packed text from shrinking to a few bytes, so the changed byte falls
  // well inside its data.
  for (int i = 0; i < 500; ++i) text += QByteArray::number(i * 7919 % 1000) + ' ';
  QByteArray packed = archive_format::build({{"P", true, text}});
  // Data starts at 604, so this index is the middle of the packed bytes.
  packed[(604 + packed.size()) / 2] = char(packed[(604 + packed.size()) / 2] ^ 0x5a);

  // Three full blocks; the third links back to the second.
  QList<Entry> thirty;
  for (int i = 0; i < 30; ++i) thirty.append({QByteArray("T") + QByteArray::number(i), false, "y"});
  const QByteArray three = archive_format::build(thirty);
  const qint32 second = archive_format::get32(three, 600);
  const qint32 third = archive_format::get32(three, second + 600);
  // A reader that checks only for a block linking to itself would go round between the second and
  // third block forever.
  const QByteArray twoBlockLoop = with(three, third + 600, second);

  // Offsets count from the start of the file, where the first slot lies: 52 is its stored length
  // and 56 its data position. Those two do not affect reading the directory, so the error comes
  // only with the entry.
  const struct {
    const char* what;
    QByteArray bytes;
    bool atOpen; // fails while reading the directory, else when the entry is read
  } cases[] = {
      {"link to itself", with(three, third + 600, third), true},
      {"two blocks pointing at each other", twoBlockLoop, true},
      {"link past the end", with(good, 600, good.size() + 1000), true},
      {"negative link", with(good, 600, -604), true},
      {"truncated second block", good.left(link + 100), true},
      {"name length over 50", longName, true},
      {"data past the end", with(good, 52, 1 << 30), false},
      {"negative stored length", with(good, 52, -5), false},
      {"data position past the end", with(good, 56, good.size() + 10), false},
      {"corrupt zlib data", packed, false},
  };
  for (const auto& c : cases) {
    const QByteArray& bytes = c.bytes;
    OvPutFile(path("bad.ovk"), bytes);
    // Opening succeeds even for a damaged file, because the directory is read only when
    // GetDirReader is called.
    TOvArchiveFiler filer(path("bad.ovk"), fmOpenRead | fmShareDenyWrite);
    if (c.atOpen) {
      EXPECT_THROW(filer.GetDirReader(), EReadError) << c.what;
      continue;
    }
    TOvDirReader& r = filer.GetDirReader();
    // The damage is in entry 0 in each of the remaining cases, and seeking to it already fails.
    // UnpackAll has to report it too and not skip the entry. The kind of exception depends on the
    // damage, so the common base class is expected.
    EXPECT_THROW(r.SeekIndex(0), std::exception) << c.what;
    EXPECT_THROW(filer.UnpackAll(path("bad-out")), std::exception) << c.what;
  }
}
