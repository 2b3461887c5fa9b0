/*
 * Asks the operating system for the host name, the effective user's name and a module's file path,
 * and converts the local 8-bit answers to QString.
 */
#include "OvSystem.h"

#include <QFile>

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

QString OvSystemComputerName() {
  char name[256] = {};
  // One byte is held back so that the zeroed last byte ends a name that was cut off.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return QString::fromLocal8Bit(name);
}

QString OvSystemUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // The strings in entry point into this buffer, so it must outlive the conversion below.
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return QString::fromLocal8Bit(found->pw_name);
  return qEnvironmentVariable("USER");
}

QString OvSystemModulePath(void* moduleHandle) {
  if (!moduleHandle) return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  link_map* map = nullptr;
  if (dlinfo(moduleHandle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
    // The program's own handle (dlopen(nullptr)) has no file name in its map.
    return map ? QFile::symLinkTarget(QStringLiteral("/proc/self/exe")) : QString();
  }
  return QString::fromLocal8Bit(map->l_name);
}
