// The player against Inkscape on the generated fidelity set: per page the
// mean grey difference, the share of strongly different pixels and the
// worst window, and whether the page is within the test's limits.
//   bench_emf_fidelity [--width W] [--cache DIR] [--out DIR]
// --out keeps both pictures of every page side by side.
#include "uEmfPlayer.h"
#include "uEmfReference.h"
#include "uFidelitySet.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCommandLineParser cl;
  cl.addHelpOption();
  cl.addOption({"width", "Picture width in pixels.", "W", QString::number(kOvFidelityWidth)});
  cl.addOption({"cache", "Folder of Inkscape's pictures.", "DIR", QStringLiteral(OV_BINARY_DIR "/reference-cache")});
  cl.addOption({"out", "Folder for side-by-side pictures.", "DIR"});
  cl.process(app);
  const int width = cl.value("width").toInt();
  const QList<TOvFidelityPage> set = OvFidelitySet();
  QList<QByteArray> emfs;
  for (const TOvFidelityPage& page : set)
    emfs << page.reference;
  QString error;
  const QList<QImage> references = OvInkscapePictures(emfs, width, cl.value("cache"), &error);
  if (!error.isEmpty())
    std::fprintf(stderr, "bench_emf_fidelity: %s\n", qPrintable(error));
  std::printf("%-20s %8s %9s %12s  %s\n", "page", "mean", "strong%", "worst window", "within limits");
  int within = 0, compared = 0;
  double meanSum = 0, worst = 0;
  for (int i = 0; i < set.size(); ++i) {
    if (references[i].isNull()) {
      std::printf("%-20s no reference picture\n", qPrintable(set[i].name));
      continue;
    }
    const QImage ours = TOvMetafile::FromBytes(set[i].emf)->Picture(references[i].size());
    const TOvPictureDifference d = OvComparePictures(ours, references[i]);
    const bool ok = OvWithinFidelity(d);
    std::printf("%-20s %8.2f %9.3f %12.1f  %s (worst at %d,%d)\n", qPrintable(set[i].name), d.mean, d.strong * 100,
                d.worstWindow, ok ? "yes" : "NO", d.worstWindowRect.x(), d.worstWindowRect.y());
    ++compared;
    within += ok;
    meanSum += d.mean;
    worst = std::max(worst, d.worstWindow);
    if (cl.isSet("out")) {
      QDir().mkpath(cl.value("out"));
      OvSideBySide(ours, references[i]).save(QDir(cl.value("out")).filePath(set[i].name + QStringLiteral(".png")));
    }
  }
  std::printf("overall: %d of %d pages within limits (mean <= %.1f, worst window <= %.1f); "
              "average mean %.2f, worst window %.1f\n",
              within, compared, kOvFidelityMaxMean, kOvFidelityMaxWorstWindow, compared ? meanSum / compared : 0.0, worst);
  return compared == set.size() ? 0 : 1;
}
