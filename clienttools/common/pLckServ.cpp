/*
 * Forwards each lock call as a named message, with items pointing at local copies because the
 * parameters are const; a Boolean result starts as false and is filled in from the reply.
 */
#include "pLckServ.h"

#include "uComServ.h"

bool TOvComLocksProxy::Lock(const QString& Name) {
  QString name = Name;
  bool result = false;
  CallMethod("Lock", {TObjItem(name)}, {TObjItem(result)});
  return result;
}

void TOvComLocksProxy::UnLock(const QString& Name) {
  QString name = Name;
  CallSetMethod("UnLock", {TObjItem(name)});
}

bool TOvComLocksProxy::IsLocked(const QString& Name) {
  QString name = Name;
  bool result = false;
  CallMethod("IsLocked", {TObjItem(name)}, {TObjItem(result)});
  return result;
}

void TOvComLocksProxy::UnLockAll() { CallVoidMethod("UnLockAll"); }

void pLckServInitialization() {
  OvRegisterProxyFactory([] { return new TOvComLocksProxy; }, CLASS_OvComLocksProxy, QStringLiteral("TOvComLocksProxy"));
}
