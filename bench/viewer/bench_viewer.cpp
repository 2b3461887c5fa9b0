// Report engine figures: playing a typical page, exporting a 200-page report
// to PDF and PNG, repainting one view at several zooms, and the peak memory
// while paging through a 2,000-page report. Files are made in a temp folder.
//   bench_viewer [--quick]
#include "uEmfPlayer.h"
#include "uEmfWriter.h"
#include "uExport.h"
#include "uQRPrinter.h"
#include "uQvxBuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <ctime>

namespace {
long PeakKiB() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

long CurrentKiB() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// A report of count pages cycling through a few distinct pages.
bool WriteReport(const QString& path, int count) { return OvWriteSampleReport(path, count, 8); }

// The machine is shared: rates count this process's CPU time, not the wall clock.
struct Timer {
  double start = Now();
  static double Now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  }
  void restart() { start = Now(); }
};
double Seconds(const Timer& t) { return Timer::Now() - t.start; }
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool quick = app.arguments().contains("--quick");
  QTemporaryDir dir;
  std::printf("report engine benchmark (%s); rates per second of CPU time\n", quick ? "quick" : "full");

  // 1. Playing a typical page (600 dpi reference) at zoom 100.
  const QByteArray page = OvSampleReportPage(1, 1);
  const auto mf = TOvMetafile::FromBytes(page);
  const QSize size(OvZoomedExtent(2100, 100), OvZoomedExtent(2970, 100));
  QImage img(size, QImage::Format_RGB32);
  int played = 0;
  Timer t;
  while (Seconds(t) < (quick ? 0.5 : 3.0)) {
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    mf->Play(p, QRectF(QPointF(0, 0), QSizeF(size)));
    ++played;
  }
  std::printf("play typical page (%d records, %lld bytes) at zoom 100 (%dx%d): %.1f pages/s\n",
              mf->RecordCount(), qint64(page.size()), size.width(), size.height(), played / Seconds(t));

  // 2. One 1280 x 1024 view repainted at several zooms (the exposed part only).
  for (int zoom : {100, 400, 2000}) {
    const QRectF target(0, 0, OvZoomedExtent(2100, zoom), OvZoomedExtent(2970, zoom));
    QImage view(1280, 1024, QImage::Format_RGB32);
    int n = 0;
    t.restart();
    while (Seconds(t) < (quick ? 0.3 : 1.5)) {
      view.fill(Qt::white);
      QPainter p(&view);
      p.setRenderHint(QPainter::Antialiasing);
      // The middle of the page, as a scrolled view shows it.
      p.translate(-(target.width() - 1280) / 2, -(target.height() - 1024) / 2);
      p.setClipRect(QRectF((target.width() - 1280) / 2, (target.height() - 1024) / 2, 1280, 1024));
      mf->Play(p, target);
      ++n;
    }
    std::printf("repaint 1280x1024 view at zoom %d: %.1f ms\n", zoom, Seconds(t) * 1000 / n);
  }

  // 3. Export of a 200-page report.
  const int pages = quick ? 20 : 200;
  const QString report = dir.filePath("r200.QVX");
  if (!WriteReport(report, pages)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(report));
    return 1;
  }
  TQRPrinter printer;
  printer.LoadFromFile(report);
  t.restart();
  OvExportPdf(printer, dir.filePath("r.pdf"));
  std::printf("export %d pages to PDF: %.1f pages/s (%.1f MB)\n", pages, pages / Seconds(t),
              QFile(dir.filePath("r.pdf")).size() / 1e6);
  t.restart();
  for (int p = 1; p <= pages; ++p)
    OvRenderPage(printer, p, 100).save(dir.filePath("p.png"));
  std::printf("export %d pages to PNG at zoom 100: %.2f pages/s\n", pages, pages / Seconds(t));

  // 4. Paging through a 2,000-page report: forward, then back from the end.
  const int many = quick ? 300 : 2000;
  const QString big = dir.filePath("r2000.QVX");
  if (!WriteReport(big, many)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(big));
    return 1;
  }
  {
    // Start the peak over from here (Linux: writing 5 resets VmHWM).
    QFile reset("/proc/self/clear_refs");
    if (reset.open(QIODevice::WriteOnly))
      reset.write("5");
  }
  const long before = CurrentKiB();
  TQRPrinter pager;
  pager.LoadFromFile(big);
  QImage small(OvZoomedExtent(2100, 25), OvZoomedExtent(2970, 25), QImage::Format_RGB32);
  t.restart();
  auto show = [&](int p) {
    const auto pic = pager.GetPage(p);
    small.fill(Qt::white);
    QPainter painter(&small);
    pic->Play(painter, QRectF(small.rect()));
  };
  for (int p = 1; p <= many; ++p)
    show(p);
  for (int p = many; p >= 1; p -= 7)
    show(p);
  std::printf("paging through %d pages (%.0f MB file) forward and back: %.1f pages/s, "
              "memory before %ld KiB, peak %ld KiB, after %ld KiB\n",
              many, QFile(big).size() / 1e6, (many + many / 7) / Seconds(t), before, PeakKiB(), CurrentKiB());
  return 0;
}
