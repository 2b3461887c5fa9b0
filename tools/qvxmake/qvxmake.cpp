// qvxmake: builds a saved report (.QVX) from EMF page files.
//   qvxmake [--paper N] [--landscape] [--page-count N] [--filler C] -o OUT.QVX page1.emf [page2.emf ...]
#include "OvCommandLine.h"
#include "uQvxBuilder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

// Turns EMF page files into one report file. The options fill a TOvQvxHeader, the page files are
// read whole in command-line order, OvBuildQvx joins both into the report bytes, and these are
// written in one go. No output is opened until the pages have been read, so a page that cannot be
// opened leaves the target alone. A missing output name or a bad paper index ends with 2, a file
// that cannot be opened or written with 1.
int main(int argc, char** argv) {
  TOvCommandLine commandLine(
      {.Program = QStringLiteral("qvxmake"),
       .Description = QStringLiteral("Builds a saved report file (.QVX) from EMF page files, one per page, in order."),
       .Usage = {QStringLiteral("[--paper N] [--landscape] [--page-count N] [--filler B] -o OUT.QVX PAGE.emf...")},
       .Options = {{{"o", "output"}, "The report file to write.", "FILE"},
                   {"paper", "Paper size index 0..27 (header byte 4).", "N", "9"},
                   {"landscape", "Landscape orientation (header byte 24 = 0)."},
                   {"page-count", "Page count to state in the header (default: the pages given).", "N"},
                   {"filler", "Byte value of the header bytes the viewer does not read.", "B", "0"}}});
  commandLine.Parser().addPositionalArgument("pages", "EMF files, one per page, in order.", "page.emf...");
  // The arguments are passed in by hand, so this runs before the QCoreApplication exists; a
  // returned code ends the program here.
  if (const auto code = commandLine.Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  const QCommandLineParser& cl = commandLine.Parser();
  QCoreApplication app(argc, argv);
  if (!cl.isSet("output")) {
    std::fprintf(stderr, "qvxmake: -o OUT.QVX is required\n");
    return 2;
  }
  bool ok = true;
  TOvQvxHeader header;
  header.paperIndex = cl.value("paper").toInt(&ok);
  if (!ok || header.paperIndex < 0 || header.paperIndex > 255) {
    std::fprintf(stderr, "qvxmake: bad --paper\n");
    return 2;
  }
  header.landscape = cl.isSet("landscape");
  header.filler = char(cl.value("filler").toInt());
  // Without the option the header keeps its own default; with it the stated count may differ from
  // the pages given.
  if (cl.isSet("page-count"))
    header.pageCount = cl.value("page-count").toInt();
  QList<QByteArray> pages;
  for (const QString& name : cl.positionalArguments()) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "qvxmake: cannot open %s\n", qPrintable(name));
      return 1;
    }
    pages.append(f.readAll());
  }
  QSaveFile out(cl.value("output"));
  const QByteArray bytes = OvBuildQvx(pages, header);
  // QSaveFile replaces the target only in commit(), so a failed or short write leaves an earlier
  // report as it was.
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    std::fprintf(stderr, "qvxmake: cannot write %s\n", qPrintable(cl.value("output")));
    return 1;
  }
  std::printf("%s: %lld pages, %lld bytes\n", qPrintable(cl.value("output")), qint64(pages.size()), qint64(bytes.size()));
  return 0;
}
