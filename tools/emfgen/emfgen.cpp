// emfgen: writes sample report pages as EMF files (and, with --qvx, the
// saved report made of them), or the fidelity set (NAME.emf each).
//   emfgen [--pages N] [--dpi D] [--landscape] [--qvx FILE] [OUTDIR]
//   emfgen --fidelity OUTDIR
#include "uEmfWriter.h"
#include "uFidelitySet.h"
#include "uQvxBuilder.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace {
// Reports a failure on stderr itself, so callers only have to turn false into exit code 1. A short
// write counts as a failure too.
bool WriteTo(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
    return true;
  std::fprintf(stderr, "emfgen: cannot write %s\n", qPrintable(path));
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  // Has to happen before the application object exists, because Qt chooses its platform there.
  // Offscreen lets the tool run without a display, and a platform given from outside stays in
  // force.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  QCommandLineParser cl;
  cl.setApplicationDescription("Writes sample report pages, or the fidelity set, as EMF files.");
  cl.addHelpOption();
  cl.addOption({"pages", "Number of pages.", "N", "3"});
  cl.addOption({"dpi", "Reference device resolution.", "D", "600"});
  cl.addOption({"landscape", "Landscape A4 pages."});
  cl.addOption({"qvx", "Also write a saved report of the pages.", "FILE"});
  cl.addOption({"fidelity", "Write the fidelity set instead of sample pages."});
  cl.addPositionalArgument("outdir", "Folder for page-N.emf files (optional with --qvx).");
  cl.process(app);
  // Text that is not a number becomes 0, so "--pages x" is refused by the range check below.
  const int pages = cl.value("pages").toInt();
  const int dpi = cl.value("dpi").toInt();
  // Exit code 2 stands for bad arguments, 1 for a failed write. The check also applies with
  // --fidelity, although that set uses neither value.
  if (pages < 1 || dpi < 50 || dpi > 2400) {
    std::fprintf(stderr, "emfgen: bad --pages or --dpi\n");
    return 2;
  }
  const QString outdir = cl.positionalArguments().value(0);
  // This mode ends the program by itself, so --qvx and the page options have no effect with it.
  if (cl.isSet("fidelity")) {
    if (outdir.isEmpty()) {
      std::fprintf(stderr, "emfgen: --fidelity needs OUTDIR\n");
      return 2;
    }
    QDir().mkpath(outdir);
    for (const TOvFidelityPage& page : OvFidelitySet())
      if (!WriteTo(QDir(outdir).filePath(page.name + QStringLiteral(".emf")), page.emf))
        return 1;
    return 0;
  }
  if (outdir.isEmpty() && !cl.isSet("qvx")) {
    std::fprintf(stderr, "emfgen: give OUTDIR or --qvx\n");
    return 2;
  }
  // The pages stay in memory because the saved report is built from all of them at once, whether
  // or not they are also written as single files.
  QList<QByteArray> all;
  for (int p = 1; p <= pages; ++p) {
    // Pages count from 1, and each one is told the total: with the default of 3 the calls get 1, 2
    // and 3 of 3.
    all.append(OvSampleReportPage(p, pages, dpi, cl.isSet("landscape")));
    if (!outdir.isEmpty()) {
      QDir().mkpath(outdir);
      if (!WriteTo(QDir(outdir).filePath(QStringLiteral("page-%1.emf").arg(p)), all.last()))
        return 1;
    }
  }
  if (cl.isSet("qvx")) {
    TOvQvxHeader h;
    // The header must say the same orientation as the pages were drawn with, so both come from the
    // one option.
    h.landscape = cl.isSet("landscape");
    if (!WriteTo(cl.value("qvx"), OvBuildQvx(all, h)))
      return 1;
  }
  return 0;
}
