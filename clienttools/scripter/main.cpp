// Scripter: edits, compiles and runs SQL scripts against a connection of
// the system, and extracts tables into scripts, stream files and text
// files; the same from the command line without a window (uCmdLine.h).
#include "fMain.h"
#include "uCmdLine.h"

#include "OvApplication.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uConnArg.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// What every start of the tool does before its first form: the layer reads
// connections from the repository.
void startClientTool() { OvUseRepositoryForObjectSpaces(); }

// The connection key for a --connection argument (a key or a name).
QString connectionKey(const QString& nameOrKey) { return OvPackGUID(OvConnectionFromArgument(nameOrKey)); }

int runCommandLine(int argc, char** argv, const QStringList& args) {
  QCoreApplication app(argc, argv);  // no display needed
  // No alive notification: a lost server ends the run with its error.
  const TOvClientToolUnits units(false);
  startClientTool();
  QTextStream out(stdout), err(stderr);
  const int code = OvRunScripterCommandLine(args, connectionKey, nullptr, out, err);
  OvFinalizeApp();
  return code;
}

} // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (OvIsScripterCommandLine(args)) return runCommandLine(argc, argv, args);

  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Scripter"));
  QApplication::setOrganizationName(QStringLiteral("KELTRA a.s."));
  const TOvClientToolUnits units;
  // REGSERVER / UNREGSERVER end the program here.
  OvApplicationInitialize();
  startClientTool();
  int code = 0;
  {
    TfrmMain frmMain;
    frmMain.show();
    code = QApplication::exec();
  }
  // The form and its components are gone; the framework ends last.
  OvFinalizeApp();
  return code;
}
