// A module for tests: one class, and a slow start when OV_TESTMOD_SLOW_MS
// says so (to let two threads meet while it loads).
#include "OvComObj.h"
#include "OvTestModule.h"

#include <QThread>

#include <mutex>

namespace {
struct SlowStart {
  SlowStart() {
    const int ms = qEnvironmentVariableIntValue("OV_TESTMOD_SLOW_MS");
    if (ms > 0) QThread::msleep(ms);
  }
} slowStart;

TOvLibraryComServer& server() {
  static auto* s = new TOvLibraryComServer;
  return *s;
}

class TTestObject : public TOvComObject<IOvTestObject> {
public:
  int32_t Value() override {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("OV_TESTMOD_VALUE", &ok);
    return ok ? v : 42;
  }
  QString ModuleFile() override { return server().ModuleFileName(); }
};
} // namespace

OV_MODULE_EXPORT HRESULT DllGetClassObject(const GUID* classId, const GUID* interfaceId, void** object) {
  static std::once_flag once;
  std::call_once(once, [] {
    ComClassManager().Add(std::make_unique<TOvComObjectFactory>(
        &server(), [] { return new TTestObject; }, CLSID_OvTestObject, QStringLiteral("TTestObject"), QString(), 0, false));
  });
  return OvLibraryGetClassObject(classId, interfaceId, object);
}

OV_MODULE_EXPORT HRESULT DllCanUnloadNow() { return OvLibraryCanUnloadNow(server()); }
