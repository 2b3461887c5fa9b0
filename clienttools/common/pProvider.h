#pragma once
// The class provider's proxy, and the plain proxy of IUnknown that a new
// object of CreateInstance is bound to until it is asked for an interface.
#include "iOrvexBase.h"
#include "uInterfaceProxy.h"

class TOvClassProviderProxy : public TOvProxyOf<IOvClassProvider> {
public:
  OvComPtr<IUnknown> CreateInstance(const GUID& ClassId) override;
  void RegisterConnection(const QString& User, const QString& Machine, const QString& Version) override;
  void FreeUnusedLibraries() override;
  QString GetUserList() override;
  QString GetModuleList() override;
  int32_t GetMachineCount() override;
  int32_t GetBytesSent() override;
  int32_t GetBytesReceived() override;
  void ResetCounters() override;
  double GetServerDateTime() override;
  void CloseConnection(int32_t Connection) override;

protected:
  ~TOvClassProviderProxy() override = default;

private:
  int32_t getInteger(const char* name);
  QString getString(const char* name);
};

// The unit's start: the factories of TInterfaceProxy (CLASS_OvIUnknownProxy)
// and TOvClassProviderProxy (CLASS_OvClassProviderProxy).
void pProviderInitialization();
