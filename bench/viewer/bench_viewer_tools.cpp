// Figures of the viewer's desktop additions:
//  1. batch PNG export at 96 dpi (rendering and encoding, the command scripts
//     run) in pages per second, beside Inkscape converting the same pages one
//     by one, in the same run;
//  2. the time to search every page of a 2,000-page report, the first time
//     (pages read from the file) and again (page texts kept);
//  3. the peak memory of the thumbnails panel scrolled through all pages.
//   bench_viewer_tools [--quick]
#include "uEmfWriter.h"
#include "uExportCommand.h"
#include "uQvxBuilder.h"
#include "uReportSearch.h"
#include "uThumbnails.h"
#include "uTileCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>
#include <cstdio>
#include <sys/resource.h>

namespace {
// CPU seconds of this process (all its threads) and of its finished children.
double CpuSeconds(int who) {
  // User and system time are added, each from whole seconds plus microseconds: 1 s 500000 us of
  // user time and 250000 us of system time give 1.75. RUSAGE_CHILDREN counts only children already
  // waited for, so it must be read after the child has ended.
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Both rates stay 0 when a measurement could not be made; main tests wall > 0 before it divides by
// them.
struct Rate {
  double wall = 0, cpu = 0;  // pages per second
};

// The field name must include its colon, because the number is cut out right after it: "VmRSS:
// 51234 kB" leaves "51234 kB" after trimming, and the first word gives 51234. The result is -1
// when the file cannot be opened or has no such line.
long StatusKiB(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
  return -1;
}

Rate BatchExport(const QTemporaryDir& dir, const QString& report, int pages) {
  QDir().mkpath(dir.filePath(QStringLiteral("ours")));
  QString err;
  QTextStream errStream(&err);
  QElapsedTimer t;
  t.start();
  // The export runs inside this process, so RUSAGE_SELF covers its work on all threads; with
  // several threads busy the CPU time can exceed the wall time.
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const int code = OvRunExportCommand({QStringLiteral("--export"), dir.filePath(QStringLiteral("ours/page-%d.png")),
                                       QStringLiteral("--pages"), QStringLiteral("1-%1").arg(pages),
                                       QStringLiteral("--dpi"), QStringLiteral("96"), report},
                                      errStream);
  const double s = t.nsecsElapsed() / 1e9;
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  if (code != 0) std::fprintf(stderr, "export failed: %s\n", qPrintable(err));
  return {pages / s, pages / cpu};
}

// A missing program, an unwritable file or a failed run returns a zero Rate, which main reports as
// no comparison.
Rate InkscapeOneByOne(const QTemporaryDir& dir, int pages) {
  const QString inkscape = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
  if (inkscape.isEmpty()) return {};
  QDir().mkpath(dir.filePath(QStringLiteral("emf")));
  for (int p = 1; p <= pages; ++p) {
    QFile f(dir.filePath(QStringLiteral("emf/page-%1.emf").arg(p)));
    if (!f.open(QIODevice::WriteOnly)) return {};
    // Page numbers cycle through 1 to 8, so page 9 takes number 1 again. The file is closed when f
    // goes out of scope, before Inkscape opens it.
    f.write(OvSampleReportPage((p - 1) % 8 + 1, 2000));
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir.path());  // its preferences, not the user's
  QElapsedTimer t;
  t.start();
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  for (int p = 1; p <= pages; ++p) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(inkscape, {dir.filePath(QStringLiteral("emf/page-%1.emf").arg(p)), QStringLiteral("--export-type=png"),
                         QStringLiteral("--export-dpi=96"),
                         QStringLiteral("--export-filename=") + dir.filePath(QStringLiteral("emf/page-%1.png").arg(p))});
    // Each page gets at most 120000 ms, two minutes. waitForFinished also reaps the child, which
    // is what adds its time to RUSAGE_CHILDREN.
    if (!run.waitForFinished(120000) || run.exitCode() != 0) return {};
  }
  return {pages / (t.nsecsElapsed() / 1e9), pages / (CpuSeconds(RUSAGE_CHILDREN) - cpu0)};
}
}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is built, which picks the platform plugin; offscreen needs no
  // display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool quick = app.arguments().contains(QStringLiteral("--quick"));
  QTemporaryDir dir;
  const int many = quick ? 300 : 2000;
  const QString report = dir.filePath(QStringLiteral("long.QVX"));
  if (!OvWriteSampleReport(report, many, 8)) return 1;
  std::printf("viewer additions benchmark (%s); wall-clock times on a shared machine\n", quick ? "quick" : "full");

  // 1. Batch PNG export against Inkscape, the same pages.
  const int exportPages = quick ? 10 : 40, inkPages = quick ? 2 : 5;
  const Rate ours = BatchExport(dir, report, exportPages);
  const Rate ink = InkscapeOneByOne(dir, inkPages);
  std::printf("batch PNG export at 96 dpi, %d pages: %.1f pages/s wall clock, %.1f pages per CPU second\n",
              exportPages, ours.wall, ours.cpu);
  if (ink.wall > 0)
    std::printf("Inkscape one by one at 96 dpi, %d of the same pages: %.2f pages/s wall clock, %.2f pages per CPU "
                "second; ratio %.0fx wall clock, %.0fx CPU (goal >= 20x)\n",
                inkPages, ink.wall, ink.cpu, ours.wall / ink.wall, ours.cpu / ink.cpu);
  else
    std::printf("Inkscape not available or failed: no comparison\n");

  // 2. Search every page.
  {
    // One search object serves both rounds, so the second can use what the first kept; the block
    // destroys it before the panel's memory is measured.
    TOvReportSearch search(report);
    for (int round = 1; round <= 2; ++round) {
      int hits = 0;
      QElapsedTimer t;
      t.start();
      search.Run(QString::fromUtf16(u"Žďárské strojírny"), false, {}, [&](const TOvPageHits& h) { hits += int(h.starts.size()); });
      std::printf("search all %d pages (%s): %.3f s, %d hits (goal < 2 s)\n", many,
                  round == 1 ? "first, pages read from the file" : "again, page texts kept", t.nsecsElapsed() / 1e9, hits);
    }
  }

  // 3. Thumbnails panel scrolled through all pages.
  {
    // Without the reset the peak would still hold the export and search above. If the file cannot
    // be opened, VmHWM covers the whole run.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly)) reset.write("5");  // VmHWM starts over
    const long before = StatusKiB("VmRSS:");
    TOvThumbnails panel;
    panel.resize(panel.width(), 1000);
    panel.show();
    panel.SetReport(report, many, QSizeF(2100, 2970));
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    QScrollBar* bar = panel.verticalScrollBar();
    // Moves one viewport height at a time and tests for the end only after drawing, so a panel
    // with nothing to scroll is still drawn once. With a maximum of 2500 and a height of 1000 the
    // stops are 0, 1000, 2000 and 3000; setValue clamps the last to 2500.
    for (int pos = 0;; pos += panel.viewport()->height()) {
      bar->setValue(pos);
      QApplication::processEvents();
      // repaint paints at once instead of queueing an update, so this stop is painted before the
      // wait and the next move.
      panel.viewport()->repaint();
      panel.WaitForIdle();
      if (pos >= bar->maximum()) break;
    }
    std::printf("thumbnails panel scrolled through %d pages: %d drawn in %.1f s, cache %.1f MB of %.1f MB budget, "
                "memory before %ld KiB, peak %ld KiB (+%ld KiB)\n",
                many, panel.Rendered(), t.nsecsElapsed() / 1e9, TOvTileCache::Instance().Bytes() / 1e6,
                TOvTileCache::Instance().Budget() / 1e6, before, StatusKiB("VmHWM:"), StatusKiB("VmHWM:") - before);
  }
  return 0;
}
