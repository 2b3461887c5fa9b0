#pragma once
// The viewer's command-line export for scripts and support staff:
//   QVXView --export out.pdf [--verbose] in.QVX
//   QVXView --export out.png [--page N] [--zoom Z] [--verbose] in.QVX
// Runs without a window. --verbose lists the metafile records of each page
// that were not drawn.
#include <QString>
#include <QStringList>

class QTextStream;

struct OvExportOptions {
  QString output;
  QString input;
  bool png = false;
  int page = 1;
  int zoom = 100;
  bool verbose = false;
};

// True when the arguments (without the program name) ask for an export.
bool OvIsExportCommand(const QStringList& args);
// Throws OvException with a message naming what is wrong.
OvExportOptions OvParseExportCommand(const QStringList& args);
// Runs the export; messages go to err. Returns the process exit code:
// 0 done, 1 bad command line, 2 the report could not be read or written.
int OvRunExportCommand(const QStringList& args, QTextStream& err);

QString OvExportUsage();
