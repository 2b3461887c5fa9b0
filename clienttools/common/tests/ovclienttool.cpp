// A program that starts like a client tool: the tool's units, the
// application's initialization (the COM server's start, which ends the
// program for REGSERVER and UNREGSERVER), then one main form. It prints
// "WINDOW" once the form is shown, so tests see whether a window came, and
// quits after OV_TOOL_QUIT_MS milliseconds (default: at once).
// With OV_TOOL_NOTIFY_LOG=1 it makes a storage on the server first, then
// prints "DISCONNECTED n" whenever the application's exception event runs
// (n = OvDisconnectedFromServer) and "TICK" for each notification tick.
#include "OvApplication.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uObjects.h"

#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  OvApplication app(argc, argv);
  TOvClientToolUnits units;
  OvApplicationInitialize();
  const bool notifyLog = qEnvironmentVariableIntValue("OV_TOOL_NOTIFY_LOG") == 1;
  OvComPtr<IOvComStorage> storage;
  if (notifyLog) {
    OvSetApplicationExceptionEvent([] {
      std::printf("DISCONNECTED %d\n", OvDisconnectedFromServer);
      std::fflush(stdout);
    });
    storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
    std::printf("CONNECTED\n");
    std::fflush(stdout);
  }
  QMainWindow form;
  form.setObjectName(QStringLiteral("frmMain"));
  form.show();
  std::printf("WINDOW\n");
  if (TServerNotifyObject* n = ServerNotifyObject(); n && n->Timer())
    std::printf("TIMER %u\n", n->Timer()->Interval());
  else
    std::printf("NO TIMER\n");
  std::fflush(stdout);
  QTimer::singleShot(qEnvironmentVariableIntValue("OV_TOOL_QUIT_MS"), &app, &QCoreApplication::quit);
  const int rc = app.exec();
  storage.reset();
  OvFinalizeApp();
  return rc;
}
