// Runs the fuzz target over files and folders given on the command line
// (the corpus) and over seeds made here; a crash or sanitizer report fails.
//   fuzz_viewer_replay [--seeds] [path ...]
#include "uEmfWriter.h"
#include "uFidelitySet.h"
#include "uQvxBuilder.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
int Run(const QByteArray& b) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
}

QList<QByteArray> Seeds() {
  QList<QByteArray> seeds;
  TOvEmfWriter shapes(QSize(200, 200), QSizeF(50, 50));
  shapes.SetMapMode(8);
  shapes.SetWindowExt(100, 100);
  shapes.SetViewportExt(200, 200);
  shapes.Select(shapes.CreateBrush(2, Qt::red, 3));
  shapes.Select(shapes.ExtCreatePen(0x10000 | 7, 3, Qt::blue, {4, 2}));
  shapes.Ellipse(QRect(10, 10, 50, 50));
  shapes.ArcLike(47, QRect(0, 0, 90, 90), {90, 45}, {45, 0});
  shapes.PolyPoly(91, {QPolygon(QRect(5, 5, 40, 40)), QPolygon(QRect(10, 10, 5, 5))});
  shapes.IntersectClip(QRect(0, 0, 80, 80));
  shapes.Simple(59);
  shapes.Poly(88, QPolygon({{1, 1}, {20, 40}, {40, 20}, {60, 60}}));
  shapes.Simple(60);
  shapes.Simple(63);
  TOvEmfFontSpec font;
  font.height = -12;
  font.escapement = 450;
  shapes.Select(shapes.CreateFont(font));
  shapes.SetTextAlign(1 | 6);
  shapes.TextOut(20, 70, QString::fromUtf16(u"Žluťoučký"), {6, 6, 6, 6, 6, 6, 6, 6, 6}, 4, QRect(0, 60, 80, 90));
  QImage logo(6, 5, QImage::Format_RGB32);
  logo.fill(Qt::green);
  for (int bpp : {1, 4, 8, 16, 24, 32})
    shapes.StretchDib(QRect(bpp, bpp, 12, 10), logo, bpp);
  seeds.append(shapes.Finish());
  seeds.append(OvSampleReportPage(1, 2, 150));
  // Pages of the fidelity set with the rarer records: PolyDraw, AngleArc,
  // regions, alpha, gradients, poly-text.
  for (const TOvFidelityPage& page : OvFidelitySet())
    if (page.name == QLatin1String("paths") || page.name == QLatin1String("shapes") ||
        page.name == QLatin1String("bitmaps") || page.name == QLatin1String("text-alignment"))
      seeds.append(page.emf);
  QList<QByteArray> pages;
  for (int i = 0; i < 4; ++i)
    pages.append(seeds[0]);
  seeds.append(OvBuildQvx(pages));
  TOvQvxHeader landscape;
  landscape.landscape = true;
  landscape.pageCount = 9;  // more than stored
  seeds.append(OvBuildQvx(pages.mid(0, 2), landscape));
  return seeds;
}
}  // namespace

int main(int argc, char** argv) {
  Run(QByteArray());  // makes the application object the seeds need for fonts
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seeds") == 0) {
      for (const QByteArray& s : Seeds()) {
        Run(s);
        // Truncations and single-byte damage of every seed, too.
        for (qsizetype cut = 0; cut < s.size(); cut += std::max<qsizetype>(1, s.size() / 40))
          Run(s.left(cut)), ++runs;
        for (qsizetype at = 0; at < s.size(); at += std::max<qsizetype>(1, s.size() / 60)) {
          QByteArray d = s;
          d[at] = char(d[at] ^ 0xA5);
          Run(d), ++runs;
        }
      }
      continue;
    }
    const QFileInfo info(QString::fromLocal8Bit(argv[i]));
    QStringList files;
    if (info.isDir()) {
      QDirIterator it(info.filePath(), QDir::Files);
      while (it.hasNext())
        files.append(it.next());
    } else {
      files.append(info.filePath());
    }
    for (const QString& name : files) {
      QFile f(name);
      if (f.open(QIODevice::ReadOnly))
        Run(f.readAll()), ++runs;
    }
  }
  std::printf("replayed %d inputs without a crash\n", runs);
  return 0;
}
