// Printing into a real CUPS queue: a cups-pdf queue made for the test writes
// its PDF into a temporary folder; the sheets must all be there.
#include "OvPrintFixtures.h"
#include "OvTestSupport.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct RunResult {
  int code = -1;
  QString output;
};

RunResult run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {-1, program + QStringLiteral(" cannot be started")};
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
    return {-1, program + QStringLiteral(" timed out")};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

bool schedulerRunning() {
  return run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, 5000).output.contains(QStringLiteral("scheduler is running"));
}

// Starts the CUPS scheduler when it is not running. Empty result = running.
QString ensureScheduler() {
  if (schedulerRunning()) return {};
  if (geteuid() != 0) return QStringLiteral("cupsd is not running and only root may start it");
  if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) return QStringLiteral("cupsd is not installed");
  // cupsd forks into the background by itself.
  const RunResult r = run(QStringLiteral("/usr/sbin/cupsd"), {}, 10000);
  if (r.code != 0) return QStringLiteral("cupsd failed: ") + r.output;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    if (QFile::exists(QStringLiteral("/run/cups/cups.sock")) && schedulerRunning()) return {};
    QThread::msleep(100);
  }
  return QStringLiteral("cupsd did not come up within 10 s");
}

QString cupsPdfPpd() {
  for (const char* p : {"/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"})
    if (QFile::exists(QString::fromLatin1(p))) return QString::fromLatin1(p);
  return {};
}

class CupsPrintTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QString why = ensureScheduler();
    if (!why.isEmpty()) GTEST_SKIP() << "no CUPS scheduler: " << why.toStdString();
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")) || cupsPdfPpd().isEmpty())
      GTEST_SKIP() << "the cups-pdf backend is not installed";
    ASSERT_TRUE(out.isValid());
    QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // cups-pdf reads cups-pdf-<instance>.conf for a device URI cups-pdf:/<instance>:
    // this queue writes into the test's own folder, not into anyone's home.
    instance = QStringLiteral("ovtest%1").arg(QCoreApplication::applicationPid());
    queue = QStringLiteral("OvTestPdf%1").arg(QCoreApplication::applicationPid());
    config = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(instance);
    ASSERT_TRUE(OvWriteFile(config, QStringLiteral("Out %1\nAnonDirName %1\nLabel 0\n").arg(out.path()).toUtf8()));
    const RunResult r = run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                                                       QStringLiteral("cups-pdf:/") + instance, QStringLiteral("-P"), cupsPdfPpd()});
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    created = true;
    ASSERT_TRUE(dir.isValid());
    report = dir.filePath(QStringLiteral("report.QVX"));
    ASSERT_TRUE(OvWriteFile(report, OvNumberedReport(4)));
    OvTestDialogs().reset();
  }
  void TearDown() override {
    if (created) {
      run(QStringLiteral("cancel"), {QStringLiteral("-a"), queue}, 5000);
      run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}, 5000);
    }
    if (!config.isEmpty()) QFile::remove(config);
    OvTestDialogs().reset();
  }

  // The first complete PDF the queue wrote, within a bounded wait.
  QString waitForPdf() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      QDirIterator it(out.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString pdf = it.next();
        if (run(QStringLiteral("pdfinfo"), {pdf}, 5000).code == 0) return pdf;
      }
      QThread::msleep(200);
    }
    return {};
  }

  QTemporaryDir out{QStringLiteral("/tmp/ovcups-XXXXXX")};
  QTemporaryDir dir;
  QString instance, queue, config, report;
  bool created = false;
};

TEST_F(CupsPrintTest, SheetsArriveInTheQueuesPdf) {
  ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains(queue));
  TQRPrinter printer;
  printer.LoadFromFile(report);
  // The dialog starts on a PDF file; the user picks the CUPS queue there,
  // which makes the report printer read that printer's settings.
  printer.Printer().setOutputFormat(QPrinter::PdfFormat);
  printer.Printer().setOutputFileName(dir.filePath(QStringLiteral("not-used.pdf")));
  OvTestDialogs().onModal = [&](QWidget* w) {
    auto* d = qobject_cast<QPrintDialog*>(w);
    if (!d) return 0;
    // As the dialog does when a queue is chosen instead of a file.
    d->printer()->setPrinterName(queue);
    d->printer()->setOutputFileName(QString());
    d->setPrintRange(QAbstractPrintDialog::PageRange);
    d->setFromTo(2, 3);
    d->printer()->setCopyCount(2);
    d->printer()->setCollateCopies(true);
    return int(QDialog::Accepted);
  };
  PrintReportCommand(printer);
  EXPECT_TRUE(printer.PrinterInstalled());
  EXPECT_EQ(printer.Printer().printerName(), queue);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("not-used.pdf"))));

  const QString pdf = waitForPdf();
  ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no PDF into " << out.path().toStdString();
  QString error;
  const QList<int> pages = OvPdfPageNumbers(pdf, &error);
  EXPECT_EQ(pages.size(), 4) << error.toStdString();
  EXPECT_EQ(pages, (QList<int>{2, 3, 2, 3}));
}

}  // namespace
