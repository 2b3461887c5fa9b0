#pragma once
// The client tool's alive notification: a timer that pings every server the
// distributed-object client knows each ServerNotificationInterval seconds
// (one second at least). A ping that fails sets OvDisconnectedFromServer
// once and hands the loss to the application's exception event; later
// ticks do nothing. The provider program itself has no timer.
#include "uSync.h"

#include <QStringList>
#include <functional>
#include <memory>

class TServerNotifyObject {
public:
  TServerNotifyObject();
  // The timer (nullptr in the provider).
  TOvTimer* Timer() const { return timer_.get(); }
  // What a tick does.
  static void Tick();

private:
  std::unique_ptr<TOvTimer> timer_;
};

// The application's exception event, invoked without an exception when the
// server is lost. The default reports the loss through the debugger and
// the standard error box.
using TOvExceptionEvent = std::function<void()>;
TOvExceptionEvent OvSetApplicationExceptionEvent(TOvExceptionEvent event);
void OvApplicationException();

// The process's notify object (made by uClientExeInitialization).
TServerNotifyObject* ServerNotifyObject();
void uClientExeInitialization();
void uClientExeFinalization();

// The units of a client tool in their order: uComServ, the distributed-object
// client, pProvider, pLckServ, pStgServ, uExe and (with notify) uClientExe;
// ended in reverse. A program that uses the server without being a client
// tool (no alive notification) passes notify = false.
class TOvClientToolUnits {
public:
  explicit TOvClientToolUnits(bool notify = true);
  TOvClientToolUnits(const QStringList& parameters, bool notify);
  ~TOvClientToolUnits();
  TOvClientToolUnits(const TOvClientToolUnits&) = delete;
  TOvClientToolUnits& operator=(const TOvClientToolUnits&) = delete;

private:
  bool notify_;
};
