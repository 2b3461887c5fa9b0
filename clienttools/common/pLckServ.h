#pragma once
// The named locks' proxy: every IOvComLocks call becomes one named call on
// the server's locks object.
#include "iOrvexBase.h"
#include "uInterfaceProxy.h"

class TOvComLocksProxy : public TOvProxyOf<IOvComLocks> {
public:
  bool Lock(const QString& Name) override;
  void UnLock(const QString& Name) override;
  bool IsLocked(const QString& Name) override;
  void UnLockAll() override;

protected:
  ~TOvComLocksProxy() override = default;
};

// The unit's start: the proxy's class factory (CLASS_OvComLocksProxy).
void pLckServInitialization();
