// Batch export and printing without a window: one PNG per page of a page
// list at a chosen resolution, a PDF of some pages, and printing refused
// where it could not happen rather than reported as done.
#include "QvxFixture.h"

#include "uExportCommand.h"
#include "uQRPrinter.h"

#include "OvTestSupport.h"
#include "uError.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace qvxfixture;

namespace {

// Runs OvRunExportCommand inside the test process against a five-page report written afresh into a
// temporary directory for each fixture test. Run hands back the exit code and leaves the command's
// text in message, so a test checks both after each call. The codes expected are 0 for success, 1
// for a refused command line and 2 for a request that fails after the line was accepted. The page
// list parser and the printer's sheet order are tested without the fixture, and one test starts
// the built program itself.
class BatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    report = dir.filePath(QStringLiteral("in.QVX"));
    ASSERT_TRUE(Write(report, NumberedA4(5)));
  }
  int Run(const QStringList& args) {
    message.clear();
    QTextStream err(&message);
    return OvRunExportCommand(args, err);
  }
  QString Out(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  QString report;
  QString message;
};

TEST(PageList, RangesAndSinglePages) {
  EXPECT_EQ(OvParsePageList(QStringLiteral("1-5,9")), (QList<int>{1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(OvParsePageList(QStringLiteral("3")), (QList<int>{3}));
  // Blanks are ignored, while order and repeats are kept: the range gives 2, 3 and the single page
  // adds another 2.
  EXPECT_EQ(OvParsePageList(QStringLiteral(" 2 - 3 , 2")), (QList<int>{2, 3, 2}));
  // Pages count from 1, ranges must rise and have both ends, and a huge range throws instead of
  // being expanded.
  for (const char* bad : {"", "0", "3-1", "1-", "-2", "a", "1,,2", "1-2-3", "1-99999999"})
    EXPECT_THROW(OvParsePageList(QString::fromLatin1(bad)), OvException) << bad;
}

TEST_F(BatchTest, BadCommandLinesAreRefusedWithAReason) {
  const struct {
    QStringList args;
    const char* reason;
  } cases[] = {
      {{"--export", "p-%d.png", "--pages", "x", "in.QVX"}, "--pages needs pages"},
      {{"--export", "p.png", "--pages", "1-2", "in.QVX"}, "need %d"},
      {{"--export", "p-%d.png", "--page", "2", "in.QVX"}, "takes --pages"},
      {{"--export", "p.png", "--page", "1", "--pages", "1", "in.QVX"}, "not both"},
      {{"--export", "p.png", "--dpi", "96", "--zoom", "50", "in.QVX"}, "not both"},
      {{"--export", "p.png", "--dpi", "5", "in.QVX"}, "--dpi must be"},
      {{"--export", "p.pdf", "--dpi", "96", "in.QVX"}, ".png output only"},
      {{"--print", "--export", "p.pdf", "in.QVX"}, "cannot be combined"},
      {{"--export", "p.pdf", "--printer", "x", "in.QVX"}, "--print only"},
      {{"--print", "--page", "2", "in.QVX"}, ".png output only"},
      {{"--print"}, "no input"},
  };
  // The files named above need not exist: these lines must end with 1, whereas a missing input
  // ends with 2.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Usage: QVXView"))) << message.toStdString();
  }
}

TEST_F(BatchTest, OnePngPerListedPageAtTheChosenResolution) {
  const QString pattern = Out(QStringLiteral("png/page-%d.png"));
  // A directory of its own, so that the listing below holds the exported pictures and not in.QVX.
  QDir().mkpath(Out(QStringLiteral("png")));
  ASSERT_EQ(Run({"--export", pattern, "--pages", "1-2,5", "--dpi", "96", report}), 0) << message.toStdString();
  // %d stands for the page's number in the report, not its place in the list, so the third file is
  // page-5.png.
  EXPECT_EQ(QDir(Out(QStringLiteral("png"))).entryList(QDir::Files),
            (QStringList{"page-1.png", "page-2.png", "page-5.png"}));
  for (int page : {1, 2, 5}) {
    const QImage img(Out(QStringLiteral("png/page-%1.png").arg(page)));
    ASSERT_FALSE(img.isNull()) << page;
    EXPECT_EQ(img.size(), QSize(794, 1123)) << page;  // A4 at 96 dpi
    // 96 dots per 25.4 mm is 3779.5 dots per metre, rounded up.
    EXPECT_EQ(img.dotsPerMeterX(), 3780);
    // Page k has its black box 10 mm (38 px at 96 dpi) lower than page k-1.
    const int y = int((100 * page + 50) / 10.0 / 25.4 * 96);
    // On page 1 the box covers 100 to 199 units and y is its middle, 15 mm or pixel 56. Pixel 94,
    // 38 lower, is past the box but inside the one page 2 would have, so a picture of the next
    // page fails here too.
    EXPECT_LT(qGray(img.pixel(400, y)), 60) << page;
    EXPECT_GT(qGray(img.pixel(400, y + 38)), 200) << page;
  }
  // Without a list, every page; the zoom still works as before.
  ASSERT_EQ(Run({"--export", Out(QStringLiteral("all-%d.png")), "--zoom", "10", report}), 0) << message.toStdString();
  // Zoom 100 is one pixel per 0.1 mm, so A4 at zoom 10 is 210 by 297.
  for (int page = 1; page <= 5; ++page) EXPECT_EQ(QImage(Out(QStringLiteral("all-%1.png").arg(page))).size(), QSize(210, 297));
  // A page beyond the report fails the command, the pages before stay.
  EXPECT_EQ(Run({"--export", Out(QStringLiteral("x-%d.png")), "--pages", "4-6", report}), 2);
  // The list itself is well formed, so the failure is 2 and not 1; only the report's five pages
  // rule out page 6.
  EXPECT_TRUE(message.contains(QStringLiteral("page 6 is not in the report"))) << message.toStdString();
}

TEST_F(BatchTest, PdfOfSomePagesInTheOrderGiven) {
  ASSERT_EQ(Run({"--export", Out(QStringLiteral("some.pdf")), "--pages", "4,2", report}), 0) << message.toStdString();
  const QByteArray pdf = OvFileBytes(Out(QStringLiteral("some.pdf")));
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // The character after "/Page" keeps the "/Type /Pages" tree node out of the count.
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 2);
  EXPECT_EQ(Run({"--export", Out(QStringLiteral("bad.pdf")), "--pages", "6", report}), 2);
  EXPECT_FALSE(QFile::exists(Out(QStringLiteral("bad.pdf"))));
}

TEST_F(BatchTest, PrintingWhereItCannotHappenIsAnError) {
  EXPECT_EQ(Run({"--print", "--printer", "no such printer 42", report}), 2);
  EXPECT_TRUE(message.contains(QStringLiteral("there is no printer named no such printer 42"))) << message.toStdString();
  EXPECT_EQ(Run({"--print", Out(QStringLiteral("none.QVX"))}), 2);
  EXPECT_TRUE(message.contains(QStringLiteral("Cannot open file"))) << message.toStdString();
}

TEST(PageListPrinting, SheetsFollowTheListWithCopiesAndCollation) {
  TQRPrinter printer;
  printer.SetPageList({4, 2});
  printer.SetCopies(2);
  printer.SetCollate(true);
  EXPECT_EQ(printer.SheetPages(), (QList<int>{4, 2, 4, 2}));
  printer.SetCollate(false);
  EXPECT_EQ(printer.SheetPages(), (QList<int>{4, 4, 2, 2}));
  // An empty list hands the choice back to the range. Two copies and no collation still hold from
  // above, so 2 to 3 gives 2, 2, 3, 3.
  printer.SetPageList({});
  printer.SetRange(2, 3);
  EXPECT_EQ(printer.SheetPages(), (QList<int>{2, 2, 3, 3}));
}

TEST_F(BatchTest, ProgramWritesPngsWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Removed as well, so that the program must pick the offscreen platform itself and cannot
  // inherit it from the test run.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  QProcess run;
  run.setProcessEnvironment(env);
  run.start(OvProgramPath(QStringLiteral("QVXView")),
            {"--export", Out(QStringLiteral("cli-%d.png")), "--pages", "2-3", "--dpi", "48", report});
  ASSERT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  // 210 mm at 48 dpi is 396.9 pixels and 297 mm is 561.3, each rounded to the nearest.
  EXPECT_EQ(QImage(Out(QStringLiteral("cli-2.png"))).size(), QSize(397, 561));
  EXPECT_TRUE(QFile::exists(Out(QStringLiteral("cli-3.png"))));
  EXPECT_FALSE(QFile::exists(Out(QStringLiteral("cli-1.png"))));
}

}  // namespace
