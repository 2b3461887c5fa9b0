// Repaint time of a 1280 x 1024 preview at zoom 100, 400 and 2000 (cold: the
// page is played into the view; warm: from cached tiles), and the peak
// memory while a page is shown at zoom 2000 and scrolled across; the same
// repaint figures for a dense listing page of over 800 text runs.
//   bench_viewer_gui [report.QVX]
#include "QvxFixture.h"
#include "uEmfWriter.h"
#include "uQvxBuilder.h"

#include "uQRPreview.h"
#include "uQRPrinter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {
long StatusKB(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
  return -1;
}

void ResetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double Repaint(TQRPreview& view, QImage& target, bool cold) {
  if (cold) view.PreviewImage()->ClearTiles();
  QElapsedTimer t;
  t.start();
  target.fill(Qt::black);
  view.viewport()->render(&target);
  return t.nsecsElapsed() / 1e6;
}

double Median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A report shown in a 1280 x 1024 preview.
struct ShownReport {
  explicit ShownReport(const QString& report) {
    printer.LoadFromFile(report);
    view.resize(1280, 1024);
    view.show();
    QApplication::processEvents();
    view.SetReportPrinter(&printer);
  }
  TQRPrinter printer;
  TQRPreview view;  // destroyed before the printer it shows
};

// Cold and warm repaint of the report's first page at three zooms.
void ReportRepaint(QTextStream& out, const QString& report) {
  ShownReport shown(report);
  TQRPrinter& printer = shown.printer;
  TQRPreview& view = shown.view;
  out << "report: " << report << " (" << printer.PageCount() << " pages)\n";
  out << "view 1280 x 1024, device pixel ratio " << view.devicePixelRatioF() << "\n";

  QImage target(view.viewport()->size(), QImage::Format_RGB32);
  for (int zoom : {100, 400, 2000}) {
    view.SetZoom(zoom);
    view.SetHorzPosition(view.horizontalScrollBar()->maximum() / 2);
    view.SetVertPosition(view.verticalScrollBar()->maximum() / 3);
    QList<double> cold, warm;
    for (int i = 0; i < 7; ++i) cold << Repaint(view, target, true);
    for (int i = 0; i < 7; ++i) warm << Repaint(view, target, false);
    out << QStringLiteral("zoom %1: image %2 x %3, repaint cold %4 ms, warm %5 ms (median of 7)\n")
               .arg(zoom, 4)
               .arg(view.PreviewImage()->width())
               .arg(view.PreviewImage()->height())
               .arg(Median(cold), 0, 'f', 2)
               .arg(Median(warm), 0, 'f', 2);
  }
  out.flush();
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTextStream out(stdout);

  QTemporaryDir tmp;
  QString report = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(OV_SOURCE_DIR "/viewer/samples/Sample.QVX");
  if (!QFile::exists(report)) {
    report = tmp.filePath(QStringLiteral("bench.QVX"));
    qvxfixture::Write(report, qvxfixture::NumberedA4(3));
  }
  ReportRepaint(out, report);
  const QString dense = tmp.filePath(QStringLiteral("dense.QVX"));
  qvxfixture::Write(dense, OvBuildQvx({OvDenseListingPage()}));
  ReportRepaint(out, dense);

  ShownReport shown(report);
  TQRPreview& view = shown.view;
  QImage target(view.viewport()->size(), QImage::Format_RGB32);
  out.flush();

  view.SetZoom(100);
  QApplication::processEvents();
  ResetPeak();
  const long before = StatusKB("VmHWM:");
  view.SetZoom(2000);
  QScrollBar* h = view.horizontalScrollBar();
  QScrollBar* v = view.verticalScrollBar();
  int frames = 0;
  QElapsedTimer t;
  t.start();
  // Down the middle of the page, then across it, one screen step at a time.
  h->setValue(h->maximum() / 2);
  for (int y = 0; y <= v->maximum(); y += v->pageStep() / 2, ++frames) {
    v->setValue(y);
    Repaint(view, target, false);
  }
  for (int x = 0; x <= h->maximum(); x += h->pageStep() / 2, ++frames) {
    h->setValue(x);
    Repaint(view, target, false);
  }
  const double ms = t.nsecsElapsed() / 1e6;
  out << QStringLiteral("zoom 2000 scroll: %1 frames, %2 ms per frame\n").arg(frames).arg(ms / frames, 0, 'f', 2);
  out << QStringLiteral("peak resident memory: %1 MB before zoom 2000, %2 MB while showing and scrolling it"
                        " (tile cache %3 MB)\n")
             .arg(before / 1024.0, 0, 'f', 1)
             .arg(StatusKB("VmHWM:") / 1024.0, 0, 'f', 1)
             .arg(view.PreviewImage()->CachedBytes() / 1048576.0, 0, 'f', 1);
  return 0;
}
