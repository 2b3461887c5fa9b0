// Relations: the relation repair wizard, or with --find its command line.
#include "OvApplication.h"
#include "OvCommandLine.h"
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
  const QStringList args = TOvCommandLine::Arguments(argc, argv);
  TOvCommandLine cl(
      {.Program = QStringLiteral("Relations"),
       .Description = QStringLiteral(
           "The wizard that finds three kinds of broken relations in the accounting data of a company and repairs "
           "those the user marks. With --find it runs without a window: --find 0 missing source groups, 1 relations "
           "to ledger records that are gone, 2 ledger records without a relation to their document, 3 all of them. "
           "It prints the findings (kind, description, identifier; tab-separated) and exits 0 with none, 1 with "
           "some; --repair applies them all in one transaction. Errors exit 2."),
       .Usage = {QString(), QStringLiteral("--connection NAME|KEY --find 0|1|2|3 [--repair]")},
       .Switches = {QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("SELFREMOTE"),
                    QStringLiteral("AUTOMATION"), QStringLiteral("EMBEDDING"), QStringLiteral("REGSERVER"),
                    QStringLiteral("UNREGSERVER")},
       .Positional = false,
       .Gui = true,
       .Options = {{QStringLiteral("connection"), QStringLiteral("The connection, by name or packed key."),
                    QStringLiteral("name|key")},
                   {QStringLiteral("find"), QStringLiteral("What to look for (0, 1, 2 or 3)."), QStringLiteral("item")},
                   {QStringLiteral("repair"), QStringLiteral("Repair every finding.")}},
       .UsageExit = 2});
  if (const auto code = cl.Process(args)) return *code;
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
