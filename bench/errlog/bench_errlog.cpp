// Debug messages per second: nobody listening, the program's log on, and a
// real ovdbgview process watching.
#include "OvDbgLink.h"
#include "uLogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {
void report(const char* what, int count, const QElapsedTimer& t) {
  // At least one nanosecond is assumed, so the rate below never divides by zero.
  const double secs = std::max<qint64>(t.nsecsElapsed(), 1) / 1e9;
  std::printf("%-42s %9d msgs %9.3f s %12.0f msgs/s %9.2f us/msg\n", what, count, secs, count / secs, secs * 1e6 / count);
}

// The text is formatted before Send is entered, so its cost is part of each figure, even when
// nobody listens.
void run(const char* what, TOvDebugger& d, int count) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < count; ++i) d.Send(dkMessage, QStringLiteral("Zpráva číslo %1").arg(i));
  report(what, count, t);
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  // Our own runtime folder: a viewer the user runs does not disturb the figures.
  qputenv("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit());
  // The file name given here is the one that Applications= lists below, and its folder is where
  // ORVEX.CFG is written and bench.dbg is looked up.
  OvSetProgramFileName(tmp.filePath(QStringLiteral("bench.exe")));
  // No ORVEX.CFG has been written to the folder yet, so the first block measures with the log off.
  OvReadDebugLogSettings();

  {
    TOvDebugger d(QStringLiteral("Bench"), QStringLiteral("benchmark"));
    QElapsedTimer t;
    t.start();
    // The sum uses the result of each call and should stay 0.
    int active = 0;
    for (int i = 0; i < 2000000; ++i) active += d.IsActive();
    report("no viewer, no log: IsActive only", 2000000, t);
    if (active) std::printf("  unexpectedly active\n");
    run("no viewer, no log: Send with a formatted text", d, 2000000);
  }

  {
    QFile cfg(tmp.filePath(QStringLiteral("ORVEX.CFG")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("[DebuggerLog]\r\nEnabled=1\r\nApplications=bench.exe\r\nSections=Bench\r\nMaxSize=0\r\n");
    cfg.close();
    // The settings were read before the file existed, so they have to be read again.
    OvReadDebugLogSettings();
    TOvDebugger d(QStringLiteral("Bench"), QStringLiteral("benchmark"));
    run("no viewer, log file on", d, 200000);
    OvFreeApplicationLog();
    std::printf("%-42s %9lld bytes\n", "  log file size", QFileInfo(tmp.filePath(QStringLiteral("bench.dbg"))).size());
    // Opening with WriteOnly empties the file, so these two lines replace the earlier settings and
    // the viewer runs do not pay for the log too.
    cfg.open(QIODevice::WriteOnly);
    cfg.write("[DebuggerLog]\r\nEnabled=0\r\n");
    cfg.close();
    OvReadDebugLogSettings();
  }

  QProcess viewer;
  viewer.setStandardOutputFile(QProcess::nullDevice());
  viewer.start(QStringLiteral(OV_DBGVIEW_PATH), {});
  // Waits for the viewer's socket for at most 100 x 20 ms, about 2 seconds.
  for (int i = 0; i < 100 && !QFile::exists(OvDbgViewerSocketPath()); ++i) QThread::msleep(20);
  if (!viewer.waitForStarted(5000) || !QFile::exists(OvDbgViewerSocketPath())) {
    std::fprintf(stderr, "bench_errlog: ovdbgview did not start (%s)\n", OV_DBGVIEW_PATH);
    return 1;
  }
  {
    TOvDebugger d(QStringLiteral("Bench"), QStringLiteral("benchmark"));
    run("viewer running, section on", d, 100000);
    std::printf("%-42s %9s\n", "  link still open", OvDebuggerChannel()->Active() ? "yes" : "no");
  }
  {
    // The viewer has the section off: the message stops in the program.
    TOvDebugger d(QStringLiteral("Bench"), QStringLiteral("benchmark"));
    OvDebuggerChannel()->CloseLink();
    viewer.write("disable Bench\n");
    viewer.waitForBytesWritten(1000);
    // The viewer is a separate process and needs a moment to act on the command before the link is
    // opened again.
    QThread::msleep(200);
    TOvDebugger d2(QStringLiteral("Bench2"), QStringLiteral("benchmark")); // opens the link again
    d2.ViewerWants();
    run("viewer running, section off", d, 1000000);
  }
  viewer.write("quit\n");
  viewer.waitForFinished(3000);
  return 0;
}
