// Setup: prepares a workstation installation from "SETUP.OVK" beside it.
#include "OvApplication.h"
#include "OvCommandLine.h"
#include "fMain.h"

int main(int argc, char** argv) {
  TOvCommandLine cl({.Program = QStringLiteral("Setup"),
                     .Description = QStringLiteral(
                         "Prepares a workstation installation of PELM X2: unpacks SETUP.OVK found beside the program "
                         "into the temporary folder, updates the help system, installs the database client when it "
                         "is missing or too old and runs the product set-up.\n\n"
                         "Switches (with \"-\" or \"/\" in front, in any case):\n"
                         "  /CONTINUE      go on after a restart of the computer\n"
                         "  /NOHELPUPDATE  leave the help system as it is"),
                     .Usage = {QStringLiteral("[/CONTINUE] [/NOHELPUPDATE]")},
                     .Switches = {QStringLiteral("CONTINUE"), QStringLiteral("NOHELPUPDATE")},
                     .Gui = true});
  // A value from Process ends the program here with that code, before the application object and
  // the window are made.
  if (const auto code = cl.Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  OvApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Setup"));
  app.setApplicationDisplayName(QStringLiteral("PELM X2 Setup"));
  // System gets the switches without the program name. It asks the application for its path, so
  // app has to exist first.
  TfrmMain frmMain(TSetupEnvironment::System(app.arguments().mid(1)));
  // In continue mode showing the window posts the event that starts the installation; it is
  // handled once exec() runs the event loop.
  frmMain.show();
  return app.exec();
}
