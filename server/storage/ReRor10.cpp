// The storage module: the storage class and the locks class of the
// repository, handed out through the module's two exports.
#include "uLckServer.h"
#include "uStgServer.h"

#include "OvComObj.h"

#include <mutex>

namespace {
// Never destroyed: objects released at the program's exit still count down.
TOvLibraryComServer& server() {
  static auto* s = new TOvLibraryComServer;
  return *s;
}

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ComClassManager().Add(std::make_unique<TOvComObjectFactory>(
        &server(), [] { return new TOvComStorageObject; }, CLSID_OvComStorage, QStringLiteral("TOvComStorage"),
        QStringLiteral("Repository storage in an SQLite file"), 0, false));
    ComClassManager().Add(std::make_unique<TOvComObjectFactory>(
        &server(), [] { return new TOvComLocksObject; }, CLSID_OvComLocks, QStringLiteral("TOvComLocks"),
        QStringLiteral("Named locks of the repository"), 0, false));
  });
}
} // namespace

OV_MODULE_EXPORT HRESULT DllGetClassObject(const GUID* classId, const GUID* interfaceId, void** object) {
  try {
    registerClasses();
  } catch (...) {
    if (object) *object = nullptr;
    return E_UNEXPECTED;
  }
  return OvLibraryGetClassObject(classId, interfaceId, object);
}

OV_MODULE_EXPORT HRESULT DllCanUnloadNow() { return OvLibraryCanUnloadNow(server()); }
