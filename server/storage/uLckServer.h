#pragma once
// Named locks shared by every process of one storage file, and the locks
// class of the storage module.
//
// A lock is an exclusive flock on a file named after the lock (a hash of the
// upper-cased name) in the folder "<storage file>-locks". The kernel drops
// it when its holder closes the file or its process ends, so a killed
// holder never leaves a lock behind. Lock files are never removed: removing
// one while another process opens it would let two holders lock two files
// of one name.
#include "OvComObj.h"
#include "iOrvexBase.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>

// The folder of the named locks of a storage file.
QString OvLocksFolderOf(const QString& storageFile);

// The locks one holder has taken in a folder.
class TOvNamedLocks {
public:
  explicit TOvNamedLocks(const QString& folder) : FFolder(folder) {}
  ~TOvNamedLocks();
  TOvNamedLocks(const TOvNamedLocks&) = delete;
  TOvNamedLocks& operator=(const TOvNamedLocks&) = delete;

  // True when this holder has the lock afterwards; heldElsewhere tells
  // whether another holder has it. Raises when the lock file cannot be made.
  bool Lock(const QString& name, bool* heldElsewhere = nullptr);
  // True when this holder had the lock.
  bool Unlock(const QString& name);
  // True when any holder has the lock (a probe: it may, rarely, make a
  // Lock of another holder at that very moment fail).
  bool IsLocked(const QString& name);
  void UnlockAll();
  const QString& Folder() const { return FFolder; }

private:
  QString fileOf(const QString& name) const;
  QString FFolder;
  std::mutex FLock;
  std::map<QString, int> FHeld;  // upper-cased name -> locked file
};

// The locks class {D3CDE404-...}: one holder per object, in the folder of
// the "StorageFile" setting, found at the first call.
class TOvComLocksObject : public TOvComObject<IOvComLocks> {
public:
  bool Lock(const QString& Name) override;
  void UnLock(const QString& Name) override;
  bool IsLocked(const QString& Name) override;
  void UnLockAll() override;

private:
  TOvNamedLocks& locks();
  std::unique_ptr<TOvNamedLocks> FLocks;
};
