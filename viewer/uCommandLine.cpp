/*
 * Turns the viewer's arguments into one OvViewerCommand and builds the usage and version texts. An
 * export or print command is recognised first and its arguments are left unparsed. Otherwise the
 * arguments are read left to right, and the first help, version or unknown option ends the
 * reading.
 */
#include "uCommandLine.h"

#include "OvCommandLine.h"

#include "fAbout.h"
#include "uExportCommand.h"

namespace {
// A bare "--" does not count, nor does a word with a single dash, so "-x" is taken as a file.
bool IsOption(const QString& a) { return a.startsWith(QLatin1String("--")) && a.size() > 2; }
}  // namespace

OvViewerCommand OvParseViewerCommand(const QStringList& args) {
  OvViewerCommand c;
  if (OvIsExportCommand(args)) {
    c.kind = OvViewerCommand::Export;
    return c;
  }
  bool options = true;
  for (const QString& a : args) {
    // After "--" everything is a file: "-- --version" opens a report named --version.
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
      c.kind = OvViewerCommand::Help;
      return c;
    } else if (options && a == QLatin1String("--version")) {
      c.kind = OvViewerCommand::Version;
      return c;
    } else if (options && a == QLatin1String("--new-window")) {
      c.newWindow = true;
    } else if (options && IsOption(a)) {
      c.kind = OvViewerCommand::Bad;
      c.error = QStringLiteral("unknown option %1").arg(a);
      return c;
    } else {
      c.files << a;
    }
  }
  return c;
}

QString OvViewerUsage() {
  return QStringLiteral(
             "Usage: QVXView [--new-window] [report.QVX ...]\n"
             "       QVXView --help | --version\n"
             "\n"
             "Opens the reports as tabs. When a viewer of this user already runs, the\n"
             "reports open there as new tabs, unless --new-window is given.\n"
             "\n"
             "Without a window, for scripts:\n") +
         OvExportUsage();
}

QString OvViewerVersion() {
  return QStringLiteral("QVXView %1\nframework %2").arg(QString::fromLatin1(TOvAboutForm::kVersion), OvFrameworkVersionText());
}
