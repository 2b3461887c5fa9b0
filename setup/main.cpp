// Setup: prepares a workstation installation from "SETUP.OVK" beside it.
#include "OvApplication.h"
#include "fMain.h"

int main(int argc, char** argv) {
  OvApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Setup"));
  app.setApplicationDisplayName(QStringLiteral("PELM X2 Setup"));
  TfrmMain frmMain(TSetupEnvironment::System(app.arguments().mid(1)));
  frmMain.show();
  return app.exec();
}
