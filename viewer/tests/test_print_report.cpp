// Printing a saved report: the print dialog's presets and results, the sheet
// order of range, copies and collation in a real PDF, and the wait window.
#include "OvPrintFixtures.h"
#include "OvTestSupport.h"
#include "QvxFixture.h"
#include "uError.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder with a four-page report. The fake dialog state is shared
// by all tests, so it is cleared on both sides of each one; a handler left behind would hold
// references to locals of a finished test.
class PrintReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    report = dir.filePath(QStringLiteral("report.QVX"));
    ASSERT_TRUE(OvWriteFile(report, OvNumberedReport(4)));
    OvTestDialogs().reset();
  }
  void TearDown() override { OvTestDialogs().reset(); }

  // A report printer printing into a PDF file.
  std::unique_ptr<TQRPrinter> pdfPrinter(const QString& pdf) {
    // The report is read here, at the call, so a test that wants other content must rewrite the
    // file first.
    auto p = std::make_unique<TQRPrinter>();
    p->LoadFromFile(report);
    p->Printer().setOutputFormat(QPrinter::PdfFormat);
    p->Printer().setOutputFileName(pdf);
    return p;
  }

  QTemporaryDir dir;
  QString report;
};

// One print job and the page numbers expected on its sheets, in order. A range of 0..0 stands for
// the whole report.
struct SheetCase {
  int from, to, copies;
  bool collate;
  QList<int> pages;
};

TEST_F(PrintReportTest, PdfShowsRangeCopiesAndCollationInSheetOrder) {
  // Pages 2..3 in two copies tell the two orders apart: collated repeats the whole run, 2 3 2 3,
  // while uncollated repeats each page, 2 2 3 3.
  const SheetCase cases[] = {
      {0, 0, 1, false, {1, 2, 3, 4}},
      {2, 3, 2, true, {2, 3, 2, 3}},
      {2, 3, 2, false, {2, 2, 3, 3}},
      {4, 4, 3, true, {4, 4, 4}},
      {1, 2, 1, true, {1, 2}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case prints to a new name, so the numbers read back cannot come from the PDF of the
    // case before.
    const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(++n));
    auto printer = pdfPrinter(pdf);
    printer->SetRange(c.from, c.to);
    printer->SetCopies(c.copies);
    printer->SetCollate(c.collate);
    PrintWithWaitWindow(*printer);
    QString error;
    EXPECT_EQ(OvPdfPageNumbers(pdf, &error), c.pages)
        << c.from << ".." << c.to << " x" << c.copies << (c.collate ? " collated " : " ") << error.toStdString();
  }
}

// The tests hold no pointer to the wait window, so it is found by its title. Null covers both a
// hidden window and one that does not exist.
QWidget* visibleWaitWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Tisk reportu")) return w;
  return nullptr;
}

TEST_F(PrintReportTest, WaitWindowShowsDuringPrintingAndGoesAfterwards) {
  auto printer = pdfPrinter(dir.filePath(QStringLiteral("wait.pdf")));
  QStringList seen;
  QTimer probe;
  // With interval 0 the timer fires whenever the event loop has run out of pending events, so the
  // probe gets its turn each time the print processes events.
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Texts are only collected here and checked after the print, because the probe may run before
    // the window is shown or many times while it is.
    if (QWidget* w = visibleWaitWindow())
      for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) seen << l->text();
  });
  probe.start();
  PrintWithWaitWindow(*printer);  // the sheet loop lets the probe run between sheets
  probe.stop();
  EXPECT_TRUE(seen.contains(QStringLiteral("Probíhá tisk na tiskárnu"))) << seen.join(u'|').toStdString();
  EXPECT_NE(visibleWaitWindow(), nullptr);  // hidden only after the delay
  // The macro keeps processing events while it waits, which a delayed hide driven by the event
  // loop needs; a plain sleep would not do.
  QTRY_VERIFY_WITH_TIMEOUT(visibleWaitWindow() == nullptr, 3000);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintReportTest, WaitWindowGoesAlsoWhenPrintingFails) {
  // Page 2's picture is not a metafile: the loop stops there with an error.
  QList<QByteArray> pages{OvNumberedPage(1), QByteArray(200, 'x'), OvNumberedPage(3)};
  const QString broken = dir.filePath(QStringLiteral("broken.QVX"));
  ASSERT_TRUE(OvWriteFile(broken, OvBuildQvx(pages)));
  TQRPrinter printer;
  // Loading has to succeed with the bad page in the file, since only the print further down is
  // expected to throw.
  printer.LoadFromFile(broken);
  printer.Printer().setOutputFormat(QPrinter::PdfFormat);
  printer.Printer().setOutputFileName(dir.filePath(QStringLiteral("broken.pdf")));
  EXPECT_THROW(PrintWithWaitWindow(printer), std::exception);
  EXPECT_FALSE(printer.Printing());
  QTRY_VERIFY_WITH_TIMEOUT(visibleWaitWindow() == nullptr, 3000);
  // The report printer is still usable afterwards.
  printer.Printer().setOutputFileName(dir.filePath(QStringLiteral("again.pdf")));
  // Page 1 is intact, so the range 1..1 keeps clear of the bad page 2.
  printer.SetRange(1, 1);
  EXPECT_NO_THROW(PrintWithWaitWindow(printer));
}

// A page that cannot be printed whole stops the job before its first sheet,
// wherever it comes in the range; a range without it prints.
TEST_F(PrintReportTest, DamagedPageStopsThePrintBeforeTheFirstSheet) {
  // This replaces the fixture's report under the same path, so it has to come before pdfPrinter
  // loads it.
  const QList<QByteArray> pages{OvNumberedPage(1), OvNumberedPage(2), qvxfixture::BrokenInTheMiddle(OvNumberedPage(3))};
  ASSERT_TRUE(OvWriteFile(report, OvBuildQvx(pages)));
  // Page 3 is the damaged one. In 0..0 and 2..3 good pages come ahead of it, so a check made sheet
  // by sheet would already have printed something; 1..2 leaves it out.
  const struct { int from, to; bool prints; } cases[] = {{0, 0, false}, {2, 3, false}, {3, 3, false}, {1, 2, true}};
  int n = 0;
  for (const auto& c : cases) {
    const QString pdf = dir.filePath(QStringLiteral("damaged%1.pdf").arg(++n));
    auto printer = pdfPrinter(pdf);
    printer->SetRange(c.from, c.to);
    if (c.prints) {
      PrintWithWaitWindow(*printer);
      QString error;
      EXPECT_EQ(OvPdfPageNumbers(pdf, &error), (QList<int>{1, 2})) << error.toStdString();
      continue;
    }
    // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
    // another type is not caught here and fails the test.
    try {
      PrintWithWaitWindow(*printer);
      ADD_FAILURE() << c.from << ".." << c.to << " printed";
    } catch (const OvException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Metafile is not valid"));
    }
    EXPECT_FALSE(QFile::exists(pdf)) << c.from << ".." << c.to << ": not one sheet";
    EXPECT_FALSE(printer->Printing());
  }
}

TEST_F(PrintReportTest, PrintDialogIsPresetAndItsChoiceIsTakenOver) {
  auto printer = pdfPrinter(dir.filePath(QStringLiteral("dialog.pdf")));
  printer->SetCopies(3);
  printer->SetCollate(true);
  printer->SetOrientation(QPageLayout::Landscape);
  auto& fake = OvTestDialogs();
  // The handler plays the user: it runs inside RunPrintDialog, first sees the dialog as preset,
  // then changes it and returns the result code.
  fake.onModal = [&](QWidget* w) {
    auto* d = qobject_cast<QPrintDialog*>(w);
    EXPECT_NE(d, nullptr);
    // EXPECT_NE does not stop the lambda, and ASSERT macros cannot be used where a value is
    // returned, so null is turned away by hand. The 0 equals QDialog::Rejected.
    if (!d) return 0;
    EXPECT_EQ(d->minPage(), 1);
    EXPECT_EQ(d->maxPage(), 4);
    EXPECT_EQ(d->fromPage(), 1);
    EXPECT_EQ(d->toPage(), 4);
    EXPECT_FALSE(d->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_EQ(d->printer()->copyCount(), 3);
    EXPECT_TRUE(d->printer()->collateCopies());
    EXPECT_EQ(d->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    // The user asks for pages 2..3, twice, not collated, portrait.
    d->setPrintRange(QAbstractPrintDialog::PageRange);
    d->setFromTo(2, 3);
    d->printer()->setCopyCount(2);
    d->printer()->setCollateCopies(false);
    d->printer()->setPageOrientation(QPageLayout::Portrait);
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(RunPrintDialog(*printer));
  EXPECT_EQ(fake.modalForms, QStringList{QStringLiteral("PrintDialog")});
  EXPECT_EQ(printer->FromPage(), 2);
  EXPECT_EQ(printer->ToPage(), 3);
  EXPECT_EQ(printer->Copies(), 2);
  EXPECT_FALSE(printer->Collate());
  EXPECT_EQ(printer->Orientation(), QPageLayout::Portrait);

  // All pages again: the range goes back to 0..0.
  fake.onModal = [&](QWidget* w) {
    auto* d = qobject_cast<QPrintDialog*>(w);
    // Only the range mode is set, no page numbers, so the 0..0 expected below has to come from the
    // mode.
    if (d) d->setPrintRange(QAbstractPrintDialog::AllPages);
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(RunPrintDialog(*printer));
  EXPECT_EQ(printer->FromPage(), 0);
  EXPECT_EQ(printer->ToPage(), 0);

  // Cancel changes nothing.
  printer->SetRange(3, 4);
  fake.onModal = [&](QWidget* w) {
    auto* d = qobject_cast<QPrintDialog*>(w);
    // The dialog is changed before it is rejected, so values taken over regardless of the result
    // would show as 1..1 instead of 3..4.
    if (d) d->setFromTo(1, 1);
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(RunPrintDialog(*printer));
  EXPECT_EQ(printer->FromPage(), 3);
  EXPECT_EQ(printer->ToPage(), 4);
}

TEST_F(PrintReportTest, CancelledDialogPrintsNothing) {
  const QString pdf = dir.filePath(QStringLiteral("cancel.pdf"));
  auto printer = pdfPrinter(pdf);
  OvTestDialogs().onModal = [](QWidget*) { return int(QDialog::Rejected); };
  PrintReportCommand(*printer);
  EXPECT_FALSE(QFile::exists(pdf));
  // The same printer and file name now print all four pages, which shows that the file was missing
  // above because of the cancel and not because this setup cannot print.
  OvTestDialogs().onModal = [](QWidget*) { return int(QDialog::Accepted); };
  PrintReportCommand(*printer);
  QString error;
  EXPECT_EQ(OvPdfPageNumbers(pdf, &error), (QList<int>{1, 2, 3, 4})) << error.toStdString();
}

}  // namespace
