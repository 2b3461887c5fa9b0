// Relations: the relation repair wizard, or with --find its command line.
#include "OvApplication.h"
#include "fMain.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uConnArg.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"
#include "uRelCmd.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {
// The tool's start-up before its first form: where the object spaces find
// their connections and classes.
void startTool() { OvUseRepositoryForObjectSpaces(); }

int runCommandLine(int& argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Relations"));
  // No alive notification: a lost server ends the run with its error.
  const TOvClientToolUnits units(false);
  startTool();
  int code = 0;
  {
    QTextStream out(stdout), err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    code = RelRunCommandLine(app.arguments().mid(1), out, err,
                             [](const QString& nameOrKey) { return OvConnectionFromArgument(nameOrKey); });
  }
  OvFinalizeApp();
  return code;
}
} // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (RelIsCommandLine(args)) return runCommandLine(argc, argv);

  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Relations"));
  const TOvClientToolUnits units;
  // REGSERVER / UNREGSERVER end the program here.
  OvApplicationInitialize();
  startTool();
  TForm1 form;  // its end finalizes the framework
  form.show();
  return app.exec();
}
