// The saved report file: page walk over the linked records, damaged files,
// byte-exact save.
#include "EngineFixtures.h"
#include "uError.h"
#include "uQvxFile.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

namespace {
QList<QByteArray> Pages(int n) {
  QList<QByteArray> pages;
  for (int i = 1; i <= n; ++i)
    pages.append(TinyPage(i));
  return pages;
}

// Overwrites four bytes in place without a bounds check, so the caller must keep at + 4 within the
// array.
void Poke32(QByteArray& b, qint64 at, qint32 v) { qToLittleEndian(v, b.data() + at); }
}  // namespace

struct WalkCase {
  const char* name;
  QList<int> order;  // pages requested, in this order
};

class QvxWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(QvxWalk, EveryRequestedPageIsTheOneStored) {
  QTemporaryDir dir;
  const QList<QByteArray> pages = Pages(7);
  // One file object serves the whole order, because it keeps its position between reads; a new one
  // for each page would not exercise the steps back.
  TOvQvxFile file(WriteFile(dir, "r.QVX", OvBuildQvx(pages)));
  ASSERT_EQ(file.PageCount(), 7);
  for (int page : GetParam().order)
    EXPECT_EQ(file.ReadPage(page), pages[page - 1]) << "page " << page;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, QvxWalk,
    ::testing::Values(WalkCase{"Forward", {1, 2, 3, 4, 5, 6, 7}},
                      WalkCase{"BackFromTheEnd", {7, 3, 2, 1}},
                      WalkCase{"BackwardAfterLastWasRead", {7, 6, 5, 4, 3, 2, 1}},
                      WalkCase{"JumpsBothWays", {4, 2, 6, 3, 5, 1, 7, 4}},
                      WalkCase{"SamePageTwice", {3, 3, 5, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QvxFile, HeaderFieldsAndZeroPages) {
  QTemporaryDir dir;
  TOvQvxHeader h;
  h.paperIndex = 9;
  h.landscape = true;
  TOvQvxFile empty(WriteFile(dir, "e.QVX", OvBuildQvx({}, h)));
  EXPECT_EQ(empty.PageCount(), 0);
  EXPECT_EQ(empty.PaperIndex(), 9);
  EXPECT_TRUE(empty.Landscape());
  EXPECT_THROW(empty.ReadPage(1), OvException);

  h.landscape = false;
  h.paperIndex = 27;
  TOvQvxFile portrait(WriteFile(dir, "p.QVX", OvBuildQvx(Pages(1), h)));
  EXPECT_FALSE(portrait.Landscape());
  EXPECT_EQ(portrait.PaperIndex(), 27);
}

TEST(QvxFile, CannotOpenNamesTheFile) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing.QVX");
  try {
    TOvQvxFile file(missing);
    FAIL() << "opened a missing file";
  } catch (const OvException& e) {
    EXPECT_EQ(e.message(), "Cannot open file " + missing);
  }
  EXPECT_THROW(TOvQvxFile(dir.path()), OvException);  // a folder
  EXPECT_THROW(TOvQvxFile(WriteFile(dir, "short.QVX", QByteArray(100, 'x'))), OvException);
}

// Each case damages a 5-page file; reading the listed pages must raise an
// error (never hang, never crash), while the pages before the damage still read.
struct DamageCase {
  const char* name;
  // Gets the intact file's bytes and the offset of each record in page order, so o[1] is the
  // record of page 2.
  std::function<void(QByteArray&, const QList<qint64>&)> damage;
  QList<int> first;  // read successfully first (sets the position)
  int failing;
};

class QvxDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(QvxDamage, RaisesAClearError) {
  QTemporaryDir dir;
  const QList<QByteArray> pages = Pages(5);
  QByteArray bytes = OvBuildQvx(pages);
  GetParam().damage(bytes, OvQvxRecordOffsets(pages));
  // Opening stands outside the try block, so none of the damages may be refused here; the error
  // has to come from ReadPage.
  TOvQvxFile file(WriteFile(dir, "d.QVX", bytes));
  for (int p : GetParam().first)
    EXPECT_EQ(file.ReadPage(p), pages[p - 1]);
  try {
    file.ReadPage(GetParam().failing);
    FAIL() << "damaged page read without an error";
  } catch (const OvException& e) {
    EXPECT_TRUE(e.message().contains("damaged")) << e.message().toStdString();
  }
}

// As the cases use it, a record holds the page number at offset 0, the link to the next record at
// 4 and the picture from 8, whose own length lies 48 bytes in; its last four bytes are the trailer
// for walking back. NextLinkLoopsBack makes page 3 lead to page 2 again, so following the links
// from page 1 never reaches page 4. TrailerLoopsForward makes the trailer just before page 5 point
// at page 5, so walking back to page 2 gets nowhere.
INSTANTIATE_TEST_SUITE_P(
    Files, QvxDamage,
    ::testing::Values(
        DamageCase{"NextLinkOutsideFile", [](QByteArray& b, auto& o) { Poke32(b, o[1] + 4, 0x7FFFFF00); }, {1}, 4},
        DamageCase{"NextLinkIntoHeader", [](QByteArray& b, auto& o) { Poke32(b, o[1] + 4, 16); }, {1}, 4},
        DamageCase{"NextLinkLoopsBack", [](QByteArray& b, auto& o) { Poke32(b, o[2] + 4, qint32(o[1])); }, {1}, 4},
        DamageCase{"LinkToItself", [](QByteArray& b, auto& o) { Poke32(b, o[1] + 4, qint32(o[1])); }, {1}, 3},
        DamageCase{"TrailerLoopsForward",
                   [](QByteArray& b, auto& o) { Poke32(b, o[4] - 4, qint32(o[4])); }, {5}, 2},
        DamageCase{"LastTrailerOutsideFile",
                   [](QByteArray& b, auto&) { Poke32(b, b.size() - 4, b.size() + 100); }, {1}, 5},
        DamageCase{"PictureLengthPastEnd",
                   [](QByteArray& b, auto& o) { Poke32(b, o[2] + 8 + 48, 0x10000000); }, {1, 2}, 3},
        DamageCase{"WrongPageNumbers",
                   [](QByteArray& b, auto& o) { for (qint64 at : o) Poke32(b, at, 99); }, {}, 3},
        DamageCase{"TruncatedFile", [](QByteArray& b, auto& o) { b.truncate(o[3] + 20); }, {1, 2, 3}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QvxFile, HugePageCountWithShortChainStops) {
  QTemporaryDir dir;
  TOvQvxHeader h;
  h.pageCount = 1000000;
  TOvQvxFile file(WriteFile(dir, "h.QVX", OvBuildQvx(Pages(3), h)));
  EXPECT_EQ(file.ReadPage(2), TinyPage(2));
  // Page 500 lies within the claimed million, so a range check lets it through; the error has to
  // come from the chain ending after three records.
  EXPECT_THROW(file.ReadPage(500), OvException);

  // a loop of two records under the largest page count gives up at once
  h.pageCount = std::numeric_limits<qint32>::max();
  const QList<QByteArray> pages = Pages(3);
  QByteArray looped = OvBuildQvx(pages, h);
  const QList<qint64> at = OvQvxRecordOffsets(pages);
  // Record 3 now leads back to record 2, so an unguarded walk would go 2, 3, 2, 3 until it had
  // counted to 700000. The offsets are computed from the pages alone, so the changed page count
  // doesn't shift them.
  Poke32(looped, at[2] + 4, qint32(at[1]));
  TOvQvxFile loop(WriteFile(dir, "loop.QVX", looped));
  EXPECT_THROW(loop.ReadPage(700000), OvException);
}

TEST(QvxFile, SaveCopiesEveryByteAlsoOntoItself) {
  QTemporaryDir dir;
  TOvQvxHeader h;
  h.filler = '\x5A';  // the unread header bytes must survive
  QList<QByteArray> pages = Pages(4);
  TOvEmfWriter big = Canvas();
  // 30000 bytes are more than two blocks of 10240, so this page can't fit in fewer than three.
  big.Comment(QByteArray(30000, '\x01'));  // several 10 KiB copy blocks
  pages[1] = big.Finish();
  const QByteArray bytes = OvBuildQvx(pages, h);
  const QString path = WriteFile(dir, "s.QVX", bytes);
  TOvQvxFile file(path);
  // Reading a page first moves the position away from the start, and the copy must still begin at
  // the first byte.
  ASSERT_EQ(file.ReadPage(2), pages[1]);
  const QString copy = dir.filePath("copy.QVX");
  WriteFile(dir, "copy.QVX", "old content that is longer than nothing");
  file.CopyTo(copy);
  QFile c(copy);
  ASSERT_TRUE(c.open(QIODevice::ReadOnly));
  EXPECT_EQ(c.readAll(), bytes);
  // Source and target are the same file here; opening it for writing before its content is read
  // would empty it.
  file.CopyTo(path);
  QFile self(path);
  ASSERT_TRUE(self.open(QIODevice::ReadOnly));
  EXPECT_EQ(self.readAll(), bytes);
  EXPECT_EQ(file.ReadPage(3), TinyPage(3));  // still readable after the copies
}
