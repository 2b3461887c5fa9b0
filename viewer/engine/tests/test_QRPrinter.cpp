// The report printer: paper table and its rules, effective sizes, loading,
// the print loop's sheets and rectangle, printing to a PDF printer.
#include "EngineFixtures.h"
#include "uError.h"
#include "uQRPrinter.h"

#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Sizes are in tenths of a millimetre. The physical sheet is Letter (2159 x 2794) while the paper
// defaults to A4 (code 9), so a custom size taken from the sheet can't be mistaken for A4's width
// of 2100. An empty code list restricts nothing, and the tests that pass one rely on this.
TOvPrinterProfile Profile(QList<int> codes, int paperCode = 9) {
  TOvPrinterProfile p;
  p.installed = true;
  p.xDpi = 300;
  p.paperCodes = codes;
  p.paperCode = paperCode;
  p.physicalWidth = 2159;
  p.physicalLength = 2794;
  p.offsetLeft = 50;
  p.offsetTop = 40;
  return p;
}

// The file is named after the paper index, so two loads into one folder keep separate files only
// if their papers differ.
QString Load(TQRPrinter& printer, const QTemporaryDir& dir, int pages, int paper, bool landscape) {
  TOvQvxHeader h;
  h.paperIndex = paper;
  h.landscape = landscape;
  QList<QByteArray> list;
  for (int i = 1; i <= pages; ++i)
    list.append(TinyPage(i));
  const QString path = WriteFile(dir, QStringLiteral("r%1.QVX").arg(paper), OvBuildQvx(list, h));
  printer.LoadFromFile(path);
  return path;
}
}  // namespace

TEST(QRPrinter, PaperTableNamesAndValues) {
  struct Row { int index; const char* name; int width, length, code; };
  // A width or length of -1 marks an entry without a size of its own, for which the loop expects
  // the printer's custom size. Index and code agree in these rows except for index 27, which has
  // code 256.
  const Row rows[] = {
      {0, "Default size", -1, -1, 0},
      {1, "Letter 8 1/2 x 11 in", 2159, 2794, 1},
      {7, "Executive7 1/2 x 10 in", 1905, 2540, 7},
      {9, "A4 210 x 297 mm", 2100, 2970, 9},
      {19, "Envelope #9 3 7/8 x 8 7/8", 984, 2254, 19},
      {22, "Envelope #12 4 \\276 x 11", 1016, 2794, 22},
      {23, "Envelope #14 4 \\276 x 11", 1270, 2921, 23},
      {26, "E size sheet", 1000, 1000, 26},
      {27, "Custom Size", -1, -1, 256},
  };
  TQRPrinter printer;
  printer.ApplyPrinterProfile(Profile({}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(TQRPrinter::PaperSizeName(r.index), QString::fromLatin1(r.name));
    EXPECT_EQ(TQRPrinter::PaperCode(r.index), r.code);
    printer.SetPaperSize(r.index);
    // Stops when the setter refused the index, since the two checks below would otherwise measure
    // the paper left from the row before.
    ASSERT_EQ(printer.PaperSize(), r.index);
    EXPECT_EQ(printer.PaperWidthValue(), r.width < 0 ? printer.CustomWidth() : r.width);
    EXPECT_EQ(printer.PaperLengthValue(), r.length < 0 ? printer.CustomLength() : r.length);
  }
  // "Envelope #12 4 " is 15 characters long, so position 15 holds the backslash and 16 to 18 the
  // digits 276.
  EXPECT_EQ(TQRPrinter::PaperSizeName(22).mid(15, 4), QStringLiteral("\\276"));  // a backslash, not octal
  EXPECT_TRUE(TQRPrinter::PaperSizeName(28).isEmpty());
  EXPECT_EQ(TQRPrinter::PaperIndexOfCode(256), 27);
  EXPECT_EQ(TQRPrinter::PaperIndexOfCode(70), 0);
}

TEST(QRPrinter, PaperSizeSetterFollowsTheSupportedSizes) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(Profile({1, 9}));  // Letter and A4 only
  EXPECT_EQ(printer.PaperSize(), 9);
  printer.SetPaperSize(8);  // A3 not supported: stays
  EXPECT_EQ(printer.PaperSize(), 9);
  EXPECT_TRUE(printer.PaperSizeSupported(0));  // because the size is not 0
  printer.SetPaperSize(0);
  EXPECT_EQ(printer.PaperSize(), 0);
  // The answer for index 0 depends on the current choice: the same call gave true while A4 was
  // chosen.
  EXPECT_FALSE(printer.PaperSizeSupported(0));
  EXPECT_TRUE(printer.PaperSizeSupported(27));
  printer.SetPaperSize(1);
  EXPECT_EQ(printer.PaperSize(), 1);
  printer.SetPaperSize(28);
  printer.SetPaperSize(-1);
  EXPECT_EQ(printer.PaperSize(), 1);
}

TEST(QRPrinter, CustomSizeChangesOnlyWhileCustomIsChosen) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(Profile({}));
  printer.SetPaperSize(9);
  printer.SetCustomWidth(1000);
  printer.SetCustomLength(1500);
  EXPECT_EQ(printer.CustomWidth(), 2159);  // the printer's physical size
  // The same two values are set again because the first attempt, made under A4, was dropped; index
  // 27 has to be chosen before the custom setters are called.
  printer.SetPaperSize(27);
  printer.SetCustomWidth(1000);
  printer.SetCustomLength(1500);
  EXPECT_EQ(printer.PaperWidthValue(), 1000);
  EXPECT_EQ(printer.PaperLengthValue(), 1500);
}

TEST(QRPrinter, EffectiveSizesByOrientation) {
  struct Case { int paper; QPageLayout::Orientation o; int w, l; };
  // Landscape swaps the sides of a table paper and of the default size, but a custom size is used
  // as entered: index 27 stays 1000 x 1500 in both orientations while index 0 becomes 1500 x 1000.
  const Case cases[] = {
      {9, QPageLayout::Portrait, 2100, 2970}, {9, QPageLayout::Landscape, 2970, 2100},
      {27, QPageLayout::Portrait, 1000, 1500}, {27, QPageLayout::Landscape, 1000, 1500},
      {0, QPageLayout::Portrait, 1000, 1500}, {0, QPageLayout::Landscape, 1500, 1000},
  };
  for (const Case& c : cases) {
    TQRPrinter printer;
    printer.ApplyPrinterProfile(Profile({}));
    // The custom sides can be set only under index 27, so each case starts there and moves to its
    // own paper afterwards. Index 0 then reports the 1000 x 1500 left behind.
    printer.SetPaperSize(27);
    printer.SetCustomWidth(1000);
    printer.SetCustomLength(1500);
    printer.SetPaperSize(c.paper);
    printer.SetOrientation(c.o);
    EXPECT_EQ(printer.EffectivePaperWidth(), c.w) << c.paper << " " << c.o;
    EXPECT_EQ(printer.EffectivePaperLength(), c.l) << c.paper << " " << c.o;
  }
}

TEST(QRPrinter, LoadAppliesTheHeaderEvenWithoutAPrinter) {
  QTemporaryDir dir;
  TQRPrinter printer;
  printer.ApplyPrinterProfile(TOvPrinterProfile{});  // no printer: every size, 600 dpi
  EXPECT_FALSE(printer.PrinterInstalled());
  EXPECT_EQ(printer.PrinterXDpi(), 600);
  Load(printer, dir, 3, 9, true);
  EXPECT_TRUE(printer.Loaded());
  EXPECT_EQ(printer.PageCount(), 3);
  EXPECT_EQ(printer.Orientation(), QPageLayout::Landscape);
  EXPECT_EQ(printer.EffectivePaperWidth(), 2970);
  EXPECT_EQ(printer.EffectivePaperLength(), 2100);
  Load(printer, dir, 2, 8, false);  // A3 portrait replaces the report
  EXPECT_EQ(printer.PageCount(), 2);
  EXPECT_EQ(printer.EffectivePaperWidth(), 2970);
  EXPECT_EQ(printer.EffectivePaperLength(), 4200);
  EXPECT_NE(printer.GetPage(2), nullptr);
  EXPECT_EQ(printer.GetPage(0), nullptr);
  // Page 3 existed in the first report, so a null here shows that the old pages are gone.
  EXPECT_EQ(printer.GetPage(3), nullptr);
}

TEST(QRPrinter, UnsupportedHeaderPaperKeepsThePreviousSize) {
  QTemporaryDir dir;
  TQRPrinter printer;
  printer.ApplyPrinterProfile(Profile({9}));
  Load(printer, dir, 1, 8, false);
  EXPECT_EQ(printer.PaperSize(), 9);
}

TEST(QRPrinter, NotLoadedGivesNothing) {
  TQRPrinter printer;
  EXPECT_FALSE(printer.Loaded());
  EXPECT_EQ(printer.PageCount(), 0);
  EXPECT_EQ(printer.GetPage(1), nullptr);
  QTemporaryDir dir;
  printer.SaveToFile(dir.filePath("x.QVX"));
  EXPECT_FALSE(QFile::exists(dir.filePath("x.QVX")));
  EXPECT_THROW(printer.LoadFromFile(dir.filePath("none.QVX")), OvException);
  EXPECT_FALSE(printer.Loaded());
}

TEST(QRPrinter, SheetsFollowRangeCopiesAndCollation) {
  QTemporaryDir dir;
  TQRPrinter printer;
  Load(printer, dir, 4, 9, false);
  struct Case { int from, to, copies; bool collate; QList<int> sheets; };
  // Collated copies repeat the whole range, uncollated ones repeat each page in turn. A range of 0
  // to 0 stands for all pages, and a reversed one such as 3 to 2 gives no sheets.
  const Case cases[] = {
      {2, 3, 2, true, {2, 3, 2, 3}},
      {2, 3, 2, false, {2, 2, 3, 3}},
      {0, 0, 1, false, {1, 2, 3, 4}},
      {4, 4, 3, true, {4, 4, 4}},
      {3, 2, 1, false, {}},
  };
  for (const Case& c : cases) {
    printer.SetRange(c.from, c.to);
    printer.SetCopies(c.copies);
    printer.SetCollate(c.collate);
    EXPECT_EQ(printer.SheetPages(), c.sheets) << c.from << ".." << c.to << " x" << c.copies;
  }
}

TEST(QRPrinter, SheetRectCoversThePhysicalSheet) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(Profile({}));  // offsets 5 mm left, 4 mm top
  printer.SetPaperSize(9);
  // f = 300 / 254: left -trunc(f*50) = -59, top -47, right trunc(f*2050) = 2421, bottom trunc(f*2930) = 3460
  EXPECT_EQ(printer.SheetRect(300), QRect(QPoint(-59, -47), QPoint(2421, 3460)));
  printer.SetOrientation(QPageLayout::Landscape);
  // The offsets swap along with the sides: left comes from the top offset of 40 and right from
  // 2970 - 40 = 2930, giving -47 and 3460, while top and bottom come from 50 and 2100 - 50 = 2050,
  // giving -59 and 2421.
  EXPECT_EQ(printer.SheetRect(300), QRect(QPoint(-47, -59), QPoint(3460, 2421)));
}

TEST(QRPrinter, PrintsEverySheetToAPdfPrinter) {
  QTemporaryDir dir;
  TQRPrinter printer;
  Load(printer, dir, 3, 9, false);
  printer.Printer().setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = dir.filePath("out.pdf");
  printer.Printer().setOutputFileName(pdf);
  printer.SetRange(2, 3);
  printer.SetCopies(2);
  printer.SetCollate(true);
  int finished = 0;
  QObject::connect(&printer, &TQRPrinter::printingFinished, [&] { ++finished; });
  // Printing runs to its end within this call, so the signal count and the file can be checked
  // right after it without an event loop.
  printer.PrintReport();
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(finished, 1);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  // Counts page objects only; the page tree's /Type /Pages must not match, or the total would be
  // too high.
  static const QRegularExpression page("/Type\\s*/Page\\b(?!s)");
  int pages = 0;
  for (auto it = page.globalMatch(QString::fromLatin1(data)); it.hasNext(); it.next())
    ++pages;
  EXPECT_EQ(pages, 4);
  EXPECT_EQ(printer.Printer().copyCount(), 1);  // copies come from the loop
}
