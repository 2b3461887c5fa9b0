// OidRepair: the window of the generator check, or with "--connection" the
// same check on the command line (no window, no display needed).
#include "OvApplication.h"
#include "OvCommandLine.h"
#include "fGenerators.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uCommandLine.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// What every start of the tool does before its first form: the layer reads
// connections, classes and sites from the repository (local or on the server).
void startClientTool() { OvUseRepositoryForObjectSpaces(); }

int commandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // No alive notification: a lost server ends the run with its error.
  const TOvClientToolUnits units(false);
  startClientTool();
  QTextStream out(stdout);
  QTextStream err(stderr);
  const int status = OvOidCommandLineMain(app.arguments().mid(1), out, err);
  out.flush();
  err.flush();
  OvFinalizeApp();
  return status;
}

int window(int argc, char** argv) {
  OvApplication app(argc, argv);
  const TOvClientToolUnits units;
  // REGSERVER / UNREGSERVER end the program here.
  OvApplicationInitialize();
  startClientTool();
  int status = 0;
  {
    // The form's destruction ends the framework (OvFinalizeApp).
    TOvSetupGeneratorForm form;
    form.show();
    status = app.exec();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList arguments = TOvCommandLine::Arguments(argc, argv);
  TOvCommandLine cl(
      {.Program = QStringLiteral("OidRepair"),
       .Description = QStringLiteral(
           "Checks the object-identifier generators of the company databases reachable through the application "
           "server and raises every generator that lags behind the identifiers found in the data, writing a "
           "numbered log. With --connection it runs without a window and prints the log; --check only reports. "
           "Exit codes: 0 nothing lags (or all was fixed), 1 --check found lagging generators, 2 an error, 3 some "
           "class could not be checked."),
       .Usage = {QString(), QStringLiteral("--connection NAME|KEY [--check] [--log FILE]")},
       .Switches = {QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("SELFREMOTE"),
                    QStringLiteral("AUTOMATION"), QStringLiteral("EMBEDDING"), QStringLiteral("REGSERVER"),
                    QStringLiteral("UNREGSERVER")},
       .Positional = false,
       .Gui = true,
       .Options = {{QStringLiteral("connection"), QStringLiteral("The connection, by name or packed key."),
                    QStringLiteral("name|key")},
                   {QStringLiteral("check"), QStringLiteral("Only report the generators that lag.")},
                   {QStringLiteral("log"), QStringLiteral("Also write the log to <file>."), QStringLiteral("file")}},
       .UsageExit = 2});
  if (const auto code = cl.Process(arguments)) return *code;
  return OvWantsCommandLine(arguments) ? commandLine(argc, argv) : window(argc, argv);
}
