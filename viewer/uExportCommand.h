#pragma once
// The viewer's command-line export and print for scripts and support staff:
//   QVXView --export out.pdf [--pages 1-5,9] [--verbose] in.QVX
//   QVXView --export out.png [--page N] [--zoom Z | --dpi D] [--verbose] in.QVX
//   QVXView --export DIR/page-%d.png [--pages 1-5,9] [--zoom Z | --dpi D] [--verbose] in.QVX
//   QVXView --print [--printer NAME] [--pages 1-5,9] in.QVX
// Runs without a window. --verbose lists the metafile records of each page
// that were not drawn.
#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

struct OvExportOptions {
  QString output;         // empty when printing
  QString input;
  bool png = false;
  bool print = false;
  QString printer;        // --printer; empty: the default printer
  QList<int> pages;       // --pages in the order given; empty: all pages
  int page = 1;           // --page, one PNG
  int zoom = 100;
  int dpi = 0;            // --dpi; 0: by zoom
  bool verbose = false;
  // A PNG name holding %d: one file per page, %d the page number.
  bool perPage() const { return png && output.contains(QLatin1String("%d")); }
};

// True when the arguments (without the program name) ask for an export or
// a print without a window (they start with --export or --print).
bool OvIsExportCommand(const QStringList& args);
// "1-5,9" as the pages 1, 2, 3, 4, 5, 9. Throws OvException on anything else.
QList<int> OvParsePageList(const QString& text);
// Throws OvException with a message naming what is wrong.
OvExportOptions OvParseExportCommand(const QStringList& args);
// Runs the export; messages go to err. Returns the process exit code:
// 0 done, 1 bad command line, 2 the report could not be read, written or printed.
int OvRunExportCommand(const QStringList& args, QTextStream& err);

QString OvExportUsage();
