/*
 * Runs the dialogs for printing, saving and PDF export, and passes the user's choices to the
 * report printer. Each dialog goes through the installed OvDialogService, and cancelling ends the
 * command before anything is printed or written. Printing and PDF export then run under a wait
 * window, which a local object's destructor hides even when the work throws.
 */
#include "uReportDialogs.h"

#include "OvDialogService.h"
#include "fWaitWin.h"
#include "uError.h"
#include "uQRPrinter.h"

#include "uExport.h"

#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

QString OvQvxFileFilter() {
  const QString ext = QStringLiteral("QVX");
  return QStringLiteral("PELM Report Preview file") + QStringLiteral("(*.") + ext + QStringLiteral(")");
}

namespace {

// Throws instead of returning null, so a service must be installed before any of these commands is
// used.
OvDialogService& dialogs() {
  OvDialogService* s = OvDialogService::instance();
  if (!s) throw OvException(QStringLiteral("No dialog service installed"));
  return *s;
}

}  // namespace

bool RunPrintDialog(TQRPrinter& report, QWidget* parent) {
  QPrinter& printer = report.Printer();
  const int pages = report.PageCount();
  printer.setPageOrientation(report.Orientation());
  printer.setCopyCount(report.Copies());
  printer.setCollateCopies(report.Collate());
  printer.setFromTo(0, 0);
  // Taken before the dialog exists: building it may already switch printers.
  const QString printerBefore = printer.printerName();
  const auto formatBefore = printer.outputFormat();

  QPrintDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  // At least 1, so that a report without pages still gives the dialog a valid range.
  dialog.setMinMax(1, qMax(1, pages));
  dialog.setFromTo(1, qMax(1, pages));
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  // Printing into a PDF file is offered as well; there is no selection.
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                    QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);

  if (dialogs().showModal(&dialog) != QDialog::Accepted) return false;

  // Comes before the setters below, so that the values chosen in the dialog are applied last and
  // are not replaced by what is read from the new printer.
  if (printer.printerName() != printerBefore || printer.outputFormat() != formatBefore) report.ReadPrinterSettings();
  report.SetOrientation(printer.pageLayout().orientation());
  report.SetCopies(printer.copyCount());
  report.SetCollate(printer.collateCopies());
  if (dialog.printRange() == QAbstractPrintDialog::PageRange)
    report.SetRange(dialog.fromPage(), dialog.toPage());
  else
    report.SetRange(0, 0);
  return true;
}

void PrintWithWaitWindow(TQRPrinter& printer) {
  OvShowWaitWin(QStringLiteral("Tisk reportu"), QStringLiteral("Probíhá tisk na tiskárnu"), 0);
  // Declared after the window is shown, so its destructor runs on return and on an exception
  // alike; the error itself travels on to the caller.
  struct HideLater {
    ~HideLater() { OvHideWaitWin(100); }
  } hide;
  printer.PrintReport();
}

void PrintReportCommand(TQRPrinter& printer, QWidget* parent) {
  if (!RunPrintDialog(printer, parent)) return;
  PrintWithWaitWindow(printer);
}

QString SaveReportAs(TQRPrinter& printer, QWidget* parent) {
  OvFileRequest request;
  request.parent = parent;
  // Beside the report, under its name: a copy is usually kept near it.
  request.directory = QFileInfo(printer.FileName()).absoluteFilePath();
  request.filter = OvQvxFileFilter();
  request.defaultSuffix = QStringLiteral("QVX");
  const QString fileName = dialogs().saveFileName(request);
  if (fileName.isEmpty()) return {};
  printer.SaveToFile(fileName);
  return fileName;
}

QString ExportPdfAs(TQRPrinter& printer, QWidget* parent) {
  OvFileRequest request;
  request.parent = parent;
  const QFileInfo report(printer.FileName());
  // Only the last suffix is replaced: "a.b.QVX" is offered as "a.b.pdf".
  request.directory = report.absoluteDir().filePath(report.completeBaseName() + QStringLiteral(".pdf"));
  request.filter = QStringLiteral("PDF (*.pdf)");
  request.defaultSuffix = QStringLiteral("pdf");
  const QString fileName = dialogs().saveFileName(request);
  if (fileName.isEmpty()) return {};
  // Shown only once a name is chosen, so the wait window never accompanies the file dialog.
  OvShowWaitWin(QStringLiteral("Export do PDF"), QStringLiteral("Probíhá export reportu do PDF"), 0);
  struct HideLater {
    ~HideLater() { OvHideWaitWin(100); }
  } hide;
  OvExportPdf(printer, fileName);
  return fileName;
}
