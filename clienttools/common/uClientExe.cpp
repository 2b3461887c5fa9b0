/*
 * Watches the server connection from a timer and brings a client tool's units up and down. A tick
 * pings through DCOMClientManager; the first failure moves OvDisconnectedFromServer from 0 to 1,
 * which stops later pings and runs the replaceable exception event. A mutex guards that event,
 * while TOvClientToolUnits makes and releases the process-wide notify object.
 */
#include "uClientExe.h"

#include "DOClient.h"
#include "OvDialogService.h"
#include "pLckServ.h"
#include "pProvider.h"
#include "pStgServ.h"
#include "uComServ.h"
#include "uExe.h"
#include "uObjects.h"

#include <QCoreApplication>
#include <mutex>

namespace {

std::unique_ptr<TServerNotifyObject> g_notify;

void reportLostServer() {
  const QString text = QStringLiteral("Spojení s aplikačním serverem bylo ztraceno.");
  if (Debugger) Debugger->SendError(text);
  if (OvDialogService* dialogs = OvDialogService::instance())
    dialogs->showError(QCoreApplication::applicationName(), text);
}

std::mutex g_eventLock;
TOvExceptionEvent& exceptionEvent() {
  static TOvExceptionEvent event = reportLostServer;
  return event;
}

}  // namespace

TOvExceptionEvent OvSetApplicationExceptionEvent(TOvExceptionEvent event) {
  std::lock_guard lock(g_eventLock);
  TOvExceptionEvent previous = std::move(exceptionEvent());
  // An empty event restores the default, so the stored function can always be called.
  exceptionEvent() = event ? std::move(event) : TOvExceptionEvent(reportLostServer);
  return previous;
}

void OvApplicationException() {
  TOvExceptionEvent event;
  {
    std::lock_guard lock(g_eventLock);
    // Copied under the lock but called outside it, so a handler may set a new event without
    // deadlocking.
    event = exceptionEvent();
  }
  event();
}

TServerNotifyObject::TServerNotifyObject() {
  if (OvIsProvider()) return;
  timer_ = std::make_unique<TOvTimer>();
  // Computed in 64 bits: 3000000 seconds are 3000000000 ms, too many for a signed 32-bit value,
  // and are cut to 0x7FFFFFFF.
  const qint64 ms = qint64(OvServerNotificationInterval()) * 1000;
  timer_->SetInterval(uint32_t(qBound<qint64>(qint64(1000), ms, qint64(0x7FFFFFFF))));
  timer_->SetOnTimer([](TOvTimer*) { Tick(); });
  timer_->SetEnabled(true);
}

void TServerNotifyObject::Tick() {
  if (OvDisconnectedFromServer != 0) return;
  try {
    DCOMClientManager().NotifyAllServers();
  } catch (...) {
    if (OvDisconnectedFromServer == 0) OvDisconnectedFromServer = 1;
    if (OvDisconnectedFromServer == 1) OvApplicationException();
  }
}

TServerNotifyObject* ServerNotifyObject() { return g_notify.get(); }

void uClientExeInitialization() {
  if (!g_notify) g_notify = std::make_unique<TServerNotifyObject>();
}

void uClientExeFinalization() { g_notify.reset(); }

TOvClientToolUnits::TOvClientToolUnits(bool notify)
    : TOvClientToolUnits(QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList(), notify) {}

TOvClientToolUnits::TOvClientToolUnits(const QStringList& parameters, bool notify) : notify_(notify) {
  uComServInitialization(parameters);
  DOClientInitialization();
  pProviderInitialization();
  pLckServInitialization();
  pStgServInitialization();
  uExeInitialization();
  if (notify_) uClientExeInitialization();
}

TOvClientToolUnits::~TOvClientToolUnits() {
  // The timer goes first, before the COM server's units end.
  if (notify_) uClientExeFinalization();
  uComServFinalization();
}
