/*
 * Opens a module with dlopen, looks up its two exports and later gives the handle up. A failed
 * load and an unload both leave the module record cleared.
 */
#include "OvCom.h"

#include <QFile>

#include <dlfcn.h>

bool OvLoadModule(const QString& path, TOvModuleHandle& module, QString* error) {
  module = TOvModuleHandle{};
  // RTLD_LOCAL: the module's copy of the framework stays its own.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    if (error) {
      // dlerror() clears its message when read, so it is called once and the result kept.
      const char* reason = dlerror();
      *error = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("cannot load %1").arg(path);
    }
    return false;
  }
  module.Handle = handle;
  module.GetClassObject = reinterpret_cast<TOvDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
  module.CanUnloadNow = reinterpret_cast<TOvDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
  return true;
}

void OvUnloadModule(TOvModuleHandle& module) {
  if (module.Handle) dlclose(module.Handle);
  module = TOvModuleHandle{};
}
