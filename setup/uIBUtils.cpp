/*
 * Loads a database client library at run time and sorts what it finds into a TInterBaseState, so a
 * missing library is a result and not a link error.
 */
#include "uIBUtils.h"

#include <dlfcn.h>

TInterBaseState OvInterBaseStateOfVersion(const QString& version) {
  const QString v = version.toUpper();
  // Tested before the digit, as Firebird's own numbers start below 6: "WI-V1.5.6 firebird" would
  // otherwise count as outdated.
  if (v.contains(QLatin1String("FIREBIRD"))) return ibsCurrent;
  if (v.size() < 5) return ibsOutdated;
  return v.at(4) < QLatin1Char('6') ? ibsOutdated : ibsCurrent;
}

QStringList OvInterBaseLibraries() {
  return {QStringLiteral("libfbclient.so.2"), QStringLiteral("libgds.so")};
}

TInterBaseState InterBaseState(const QStringList& libraries) {
  using VersionFn = void (*)(char*);
  for (const QString& name : libraries) {
    void* lib = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    const auto fn = reinterpret_cast<VersionFn>(dlsym(lib, "isc_get_client_version"));
    TInterBaseState state = ibsClientOnly;
    if (fn) {
      // The client writes a short zero-terminated text; the buffer leaves room to spare.
      char buffer[1024] = {};
      fn(buffer);
      buffer[sizeof buffer - 1] = '\0';
      state = OvInterBaseStateOfVersion(QString::fromLatin1(buffer));
    }
    dlclose(lib);
    return state;
  }
  return ibsMissing;
}
