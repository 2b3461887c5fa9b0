// Finding text in reports: the text of a page in reading order and where
// each character sits, the matching rules, and a search through a
// generated 2,000-page report whose words the generator placed.
#include "EngineFixtures.h"

#include "uReportSearch.h"
#include "uReportText.h"

#include "OvAnsi.h"
#include "uError.h"

#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>

namespace {

constexpr int kTaRight = 2, kTaBaseline = 24;

// An ExtTextOutA record whose string is Windows-1250 bytes, as Czech
// programs write them.
void AnsiText(TOvEmfWriter& w, int x, int y, const QString& text) {
  QByteArray b;
  auto put = [&b](qint32 v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
  };
  for (int v : {x, y, x + 1, y + 1, 1, 0x3f800000, 0x3f800000}) put(v);  // bounds, mode, scales
  const QByteArray s = OvToAnsi(text);
  for (int v : {x, y, int(s.size()), 76, 0, 0, 0, -1, -1, 0}) put(v);  // EMRTEXT, no spacing
  b.append(s);
  w.Record(83, b);
}

TEST(PageText, LinesFromTheTopAndRunsFromTheLeftWhateverTheRecordOrder) {
  TOvEmfWriter w = Canvas();
  w.SetTextAlign(kTaBaseline);
  w.Select(w.CreateFont(TOvEmfFontSpec{QStringLiteral("Arial"), -4}));
  w.TextOut(60, 50, QStringLiteral("vpravo"));
  w.TextOut(10, 80, QStringLiteral("dole"));
  w.TextOut(10, 51, QStringLiteral("vlevo"));  // the same line, a pixel lower
  w.TextOut(10, 10, QString::fromUtf16(u"Žluťoučký kůň"));
  AnsiText(w, 40, 80, QString::fromUtf16(u"úpěl ďábelské ódy"));
  w.TextOut(10, 90, QStringLiteral("ABC"), {}, 0x10);  // glyph numbers: no characters
  EXPECT_EQ(OvPageText(w.Finish()).text,
            QString::fromUtf16(u"Žluťoučký kůň\nvlevo vpravo\ndole úpěl ďábelské ódy"));
}

TEST(PageText, CharacterBoxesFollowSpacingAlignmentAndMapping) {
  const struct {
    const char* name;
    std::function<void(TOvEmfWriter&)> setup;  // before the text
    int x, y;                                   // reference point, logical
    quint32 align;
    QRectF expected;                            // first character, image pixels
  } cases[] = {
      {"pixels, left", [](TOvEmfWriter&) {}, 20, 40, kTaBaseline, QRectF(20, 31, 5, 11)},
      {"pixels, right aligned", [](TOvEmfWriter&) {}, 70, 40, kTaBaseline | kTaRight, QRectF(55, 31, 5, 11)},
      {"tenths of a millimetre, y up", [](TOvEmfWriter& w) { w.SetMapMode(2); }, 200, -400, kTaBaseline,
       QRectF(20, 31, 5, 11)},
      {"window and viewport", [](TOvEmfWriter& w) {
         w.SetMapMode(8);
         w.SetWindowExt(1000, 1000);
         w.SetViewportExt(100, 100);
       }, 200, 400, kTaBaseline, QRectF(20, 31, 5, 11)},
  };
  for (const auto& c : cases) {
    TOvEmfWriter w = Canvas();
    c.setup(w);
    // Height and spacing in logical units: 10 pixels of height, 5 per letter.
    const int unit = c.x == 200 ? 10 : 1;
    w.SetTextAlign(c.align);
    w.Select(w.CreateFont(TOvEmfFontSpec{QStringLiteral("Arial"), -10 * unit}));
    w.TextOut(c.x, c.y, QStringLiteral("abc"), {5 * unit, 5 * unit, 5 * unit});
    const TOvPageText page = OvPageText(w.Finish(), true);
    ASSERT_EQ(page.text, QStringLiteral("abc")) << c.name;
    ASSERT_EQ(page.boxes.size(), 3) << c.name;
    const QRectF first(page.boxes[0].x() * 100, page.boxes[0].y() * 100, page.boxes[0].width() * 100,
                       page.boxes[0].height() * 100);
    EXPECT_NEAR(first.left(), c.expected.left(), 0.6) << c.name;
    EXPECT_NEAR(first.width(), c.expected.width(), 0.6) << c.name;
    EXPECT_NEAR(first.top(), c.expected.top(), 1.0) << c.name;
    EXPECT_NEAR(first.height(), c.expected.height(), 1.0) << c.name;
    // One rectangle over the hit "bc", on the line of the text.
    const QVector<QRectF> hit = OvHitRects(page, 1, 2);
    ASSERT_EQ(hit.size(), 1) << c.name;
    EXPECT_NEAR(hit[0].left() * 100, c.expected.left() + 5, 0.6) << c.name;
    EXPECT_NEAR(hit[0].width() * 100, 10, 0.6) << c.name;
  }
}

TEST(PageText, BrokenRecordsAreRefusedAsTheViewerRefusesThem) {
  TOvEmfWriter w = Canvas();
  QByteArray b(40, '\0');
  qToLittleEndian<qint32>(5000, b.data() + 36);  // the character count, far beyond the record
  w.Record(84, b);
  EXPECT_THROW(OvPageText(w.Finish()), OvException);
  EXPECT_THROW(OvPageText(QByteArray("not a metafile")), OvException);
}

TEST(FindInText, MatchingRules) {
  const struct {
    const char* text;
    const char* what;
    bool matchCase;
    QVector<int> starts;
  } cases[] = {
      {"Kůň a KŮŇ a kůň", "kůň", false, {0, 6, 12}},
      {"Kůň a KŮŇ a kůň", "kůň", true, {12}},
      {"Kůň a kun", "kun", false, {6}},  // diacritics stay as written
      {"ŽLUŤOUČKÝ žluťoučký", "Žluťoučký", false, {0, 10}},
      {"aaaaa", "aaa", false, {0}},      // occurrences do not overlap
      {"abc", "", false, {}},
      {"FP2026001 FP20260010", "FP2026001", true, {0, 10}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OvFindInText(QString::fromUtf8(c.text), QString::fromUtf8(c.what), c.matchCase), c.starts)
        << c.text << " / " << c.what;
}

// The 2,000-page report of sample pages, written page by page.
class LongReport : public ::testing::Test {
protected:
  static constexpr int kPages = 2000;

  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    path_ = dir_->filePath(QStringLiteral("long.QVX"));
    ASSERT_TRUE(OvWriteQvxFile(path_, kPages, [](int p) { return OvSampleReportPage(p, kPages); }));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // What the generator put on each page: the pages and the count of hits.
  static std::map<int, int> Expected(const QString& what, bool matchCase) {
    std::map<int, int> pages;
    for (int p = 1; p <= kPages; ++p) {
      QStringList texts = OvSampleReportTableTexts(p);
      texts << QStringLiteral("SCHVÁLENO") << QString::fromUtf16(u"Žluťoučký kůň úpěl ďábelské ódy");
      int n = 0;
      for (const QString& t : texts) n += int(OvFindInText(t, what, matchCase).size());
      if (n) pages[p] = n;
    }
    return pages;
  }

  static std::map<int, int> Found(TOvReportSearch& search, const QString& what, bool matchCase,
                                  TOvSearchResult* result = nullptr) {
    std::map<int, int> pages;
    const TOvSearchResult r = search.Run(what, matchCase, {}, [&](const TOvPageHits& h) {
      pages[h.page] = int(h.starts.size());
    });
    if (result) *result = r;
    return pages;
  }

  static QTemporaryDir* dir_;
  static QString path_;
};
QTemporaryDir* LongReport::dir_ = nullptr;
QString LongReport::path_;

TEST_F(LongReport, HitsAndTheirPagesAreWhereTheGeneratorPutTheWords) {
  TOvReportSearch search(path_);
  ASSERT_EQ(search.PageCount(), kPages);
  const struct {
    const char16_t* what;
    bool matchCase;
  } cases[] = {
      {u"FP2026001", true},          // one invoice, page 1
      {u"FP2089999", true},          // one invoice near the end
      {u"Žďárské strojírny", false}, // Czech words of a supplier
      {u"kůň", false},               // every footer, and a supplier "Kůň & syn"
      {u"Kůň", true},                // the supplier only
      {u"schváleno", false},         // the stamp, any case
      {u"schváleno", true},          // not in this case
      {u"Nájemné – září", true},
      {u"kun", false},               // no diacritics, no hit
  };
  for (const auto& c : cases) {
    const QString what = QString::fromUtf16(c.what);
    TOvSearchResult result;
    const std::map<int, int> found = Found(search, what, c.matchCase, &result);
    const std::map<int, int> expected = Expected(what, c.matchCase);
    EXPECT_EQ(found, expected) << what.toStdString() << (c.matchCase ? " (case)" : "");
    int total = 0;
    for (const auto& [page, n] : expected) total += n;
    EXPECT_EQ(result.hits, total) << what.toStdString();
    EXPECT_EQ(result.pagesSearched, kPages);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.unreadable.isEmpty());
  }
  // The figures the table above rests on, so it cannot pass on nothing.
  EXPECT_EQ(Expected(QStringLiteral("FP2026001"), true), (std::map<int, int>{{1, 1}}));
  EXPECT_EQ(Expected(QStringLiteral("SCHVÁLENO"), true).size(), size_t(kPages));
  EXPECT_TRUE(Expected(QStringLiteral("schváleno"), true).empty());
  EXPECT_GT(Expected(QString::fromUtf16(u"Kůň"), true).size(), size_t(100));
}

TEST_F(LongReport, CancellingStopsBetweenPages) {
  TOvReportSearch search(path_);
  std::atomic<int> done{0};
  int reported = 0;
  const TOvSearchResult r = search.Run(
      QStringLiteral("SCHVÁLENO"), true, [&] { return done.load() >= 150; },
      [&](const TOvPageHits&) { ++reported; }, [&](int page) { done = page; });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.pagesSearched, 150);
  EXPECT_EQ(r.hits, 150);
  EXPECT_EQ(reported, 150);
}

TEST(ReportSearch, ADamagedPageIsNamedAndTheRestSearched) {
  QTemporaryDir dir;
  QList<QByteArray> pages;
  for (int p = 1; p <= 3; ++p) pages << OvSampleReportPage(p, 3);
  QByteArray broken = pages[1];
  // The size of the record after the header runs past the end.
  const quint32 headerSize = qFromLittleEndian<quint32>(broken.constData() + 4);
  qToLittleEndian<quint32>(0xFFFFFF00u, broken.data() + headerSize + 4);
  pages[1] = broken;
  const QString path = WriteFile(dir, QStringLiteral("r.QVX"), OvBuildQvx(pages));
  TOvReportSearch search(path);
  QList<int> hitPages;
  const TOvSearchResult r =
      search.Run(QStringLiteral("SCHVÁLENO"), true, {}, [&](const TOvPageHits& h) { hitPages << h.page; });
  EXPECT_EQ(hitPages, (QList<int>{1, 3}));
  EXPECT_EQ(r.unreadable, (QList<int>{2}));
  EXPECT_EQ(r.pagesSearched, 3);
}

}  // namespace
