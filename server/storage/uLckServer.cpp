/*
 * Takes and probes named locks as non-blocking flocks on files in a storage file's lock folder.
 * TOvNamedLocks finds the file through fileOf and keeps the descriptor of a lock it holds in
 * FHeld; closing that descriptor releases the lock. The methods that touch the map take FLock
 * first, so threads can share a holder. TOvComLocksObject forwards to one such holder, made when
 * first needed.
 */
#include "uLckServer.h"

#include "uStgServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QString OvLocksFolderOf(const QString& storageFile) { return storageFile + QStringLiteral("-locks"); }

namespace {
int openLockFile(const QString& path, bool create) {
  const QByteArray name = QFile::encodeName(path);
  int fd;
  // Without O_CLOEXEC a program started by this process would inherit the descriptor and keep the
  // lock alive after Unlock.
  do fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}
} // namespace

TOvNamedLocks::~TOvNamedLocks() { UnlockAll(); }

QString TOvNamedLocks::fileOf(const QString& name) const {
  const QByteArray hash = QCryptographicHash::hash(name.toUpper().toUtf8(), QCryptographicHash::Sha1).toHex();
  return FFolder + u'/' + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool TOvNamedLocks::Lock(const QString& name, bool* heldElsewhere) {
  std::lock_guard guard(FLock);
  if (heldElsewhere) *heldElsewhere = false;
  const QString key = name.toUpper();
  // Locks are not counted: after two calls of Lock a single Unlock frees the name.
  if (FHeld.count(key)) return true;
  if (!QDir().mkpath(FFolder))
    throw OvException(QStringLiteral("Lock folder %1 cannot be created").arg(FFolder));
  const int fd = openLockFile(fileOf(name), true);
  if (fd < 0)
    throw OvException(QStringLiteral("Lock file %1 cannot be opened: %2").arg(fileOf(name), QString::fromLocal8Bit(strerror(errno))));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (heldElsewhere) *heldElsewhere = true;
    return false;
  }
  FHeld[key] = fd;
  return true;
}

bool TOvNamedLocks::Unlock(const QString& name) {
  std::lock_guard guard(FLock);
  const auto it = FHeld.find(name.toUpper());
  if (it == FHeld.end()) return false;
  ::close(it->second);  // ends the lock
  FHeld.erase(it);
  return true;
}

bool TOvNamedLocks::IsLocked(const QString& name) {
  std::lock_guard guard(FLock);
  if (FHeld.count(name.toUpper())) return true;
  // Opened without creating, so a probe leaves no file behind.
  const int fd = openLockFile(fileOf(name), false);
  if (fd < 0) return false;  // never locked by anyone
  // A shared lock fails only against an exclusive one, so two probes at the same moment do not
  // take each other for a holder.
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

void TOvNamedLocks::UnlockAll() {
  std::lock_guard guard(FLock);
  for (const auto& [name, fd] : FHeld) ::close(fd);
  FHeld.clear();
}

// ---- the locks class ----

TOvNamedLocks& TOvComLocksObject::locks() {
  if (!FLocks) FLocks = std::make_unique<TOvNamedLocks>(OvLocksFolderOf(OvStgConfiguredFile()));
  return *FLocks;
}

bool TOvComLocksObject::Lock(const QString& Name) { return locks().Lock(Name); }
void TOvComLocksObject::UnLock(const QString& Name) { locks().Unlock(Name); }
bool TOvComLocksObject::IsLocked(const QString& Name) { return locks().IsLocked(Name); }
void TOvComLocksObject::UnLockAll() {
  if (FLocks) FLocks->UnlockAll();
}
