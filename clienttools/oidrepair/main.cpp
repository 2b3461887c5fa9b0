// OidRepair: the window of the generator check, or with "--connection" the
// same check on the command line (no window, no display needed).
#include "OvApplication.h"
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
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return OvWantsCommandLine(arguments) ? commandLine(argc, argv) : window(argc, argv);
}
