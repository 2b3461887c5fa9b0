#pragma once
// The repository: a thin client of one storage connection (IOvComStorage)
// that remembers a root key and a current key path, the process-wide pool
// that recycles storage connections, named locks, and the descriptor base
// classes (objects whose state lives under one repository key).
//
// Ownership: a repository holds one storage reference and hands it to the
// pool when it is destroyed; a descriptor owns its repository (made on
// first use, freed when its use count returns to 0), its parameter cache
// and its locks object. Everything but the pool is used by one thread at a
// time.
//
// Reading a value:
//   TOvRepository repo;          // a pooled or new storage connection, opened
//   repo.SetRootKey(0);
//   if (repo.OpenKey(QStringLiteral("\\INSTALL"), false)) path = repo.ReadString(QStringLiteral("Path"));
#include "iOrvexBase.h"
#include "uBaseObjects.h"
#include "uParams.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

// ---- repository ----

class TOvCustomRepository {
public:
  virtual ~TOvCustomRepository();
  TOvCustomRepository(const TOvCustomRepository&) = delete;
  TOvCustomRepository& operator=(const TOvCustomRepository&) = delete;

  // The storage connection (nullptr when none could be obtained). Methods
  // the repository does not wrap are called on it directly.
  IOvComStorage* Storage() const { return FStorage.get(); }
  bool Pooled() const { return FPooled; }
  TOvRootKey RootKey() const { return FRootKey; }
  const QString& CurrentPath() const { return FCurrentPath; }

  // The storage's Set_RootKey; the current path becomes "\".
  void SetRootKey(TOvRootKey rootKey);
  // True at once (no storage call) when key is the current path; otherwise
  // the storage's OpenKey. On success the current path becomes key (when it
  // starts with "\") or the current path and key joined by "\"; on failure
  // it becomes empty.
  bool OpenKey(const QString& key, bool canCreate);
  // The value of a name of the current key as text.
  QString ReadString(const QString& name);
  // The storage's ReadValuesEx / WriteValuesEx with the same arguments; with
  // makeCurrent and success the current path follows key as in OpenKey.
  bool ReadValuesEx(const QString& key, bool canCreate, bool makeCurrent, const QString& names, OvVariant& values);
  bool StoreValuesEx(const QString& key, bool canCreate, bool makeCurrent, const QString& names,
                     const OvVariant& values);

protected:
  TOvCustomRepository() = default;
  // Connects: ObtainStorage, then the storage's Open(StorageFile,
  // OpenExclusive, computer name, user name). Called by the constructor of
  // the concrete class, so that its overrides below take part.
  void Create();
  // A reference from the pool, else a new storage object (sets Pooled).
  virtual void ObtainStorage(OvComPtr<IOvComStorage>& storage);
  virtual QString StorageFile() const { return QString(); }
  virtual bool OpenExclusive() const { return false; }

private:
  void followKey(const QString& key);
  OvComPtr<IOvComStorage> FStorage;
  bool FPooled = false;
  TOvRootKey FRootKey = 0;
  QString FCurrentPath;
};

// The repository every user creates.
class TOvRepository final : public TOvCustomRepository {
public:
  TOvRepository() { Create(); }
};

// ---- storage pool ----

// Storage connections waiting for their next repository, oldest first.
class TOvStoragePool {
public:
  static constexpr int kMaxParked = 20;
  // Appends; above the limit the oldest one leaves (and is released).
  void Park(OvComPtr<IOvComStorage> storage);
  // The oldest one, taken out; empty when there is none.
  OvComPtr<IOvComStorage> Take();
  int Count() const;
  void Clear();

private:
  mutable std::mutex FLock;
  QList<OvComPtr<IOvComStorage>> FList;
};

// The object manager's pool; without it (after the manager ended) a parked
// storage is just released and nothing is taken.
void OvParkStorage(OvComPtr<IOvComStorage> storage);
OvComPtr<IOvComStorage> OvTakeParkedStorage();

// ---- named locks ----

class TOvLocks {
public:
  // A locks object of the object manager; names get the space as a
  // five-digit prefix (space 1: "00001").
  explicit TOvLocks(int space);
  virtual ~TOvLocks() = default;  // locks still held stay with the object
  TOvLocks(const TOvLocks&) = delete;
  TOvLocks& operator=(const TOvLocks&) = delete;

  // True when this locks object holds the lock.
  bool TryLock(const QString& name);
  void Release(const QString& name);
  const QString& Prefix() const { return FPrefix; }
  IOvComLocks* Locks() const { return FLocks.get(); }

private:
  OvComPtr<IOvComLocks> FLocks;
  QString FPrefix;
};

// ---- descriptors ----

// Open modes: 0 and 1 read only; 2 read and write (the time stamp is
// tracked); 3 write (activation does not read).
using TOvTypeOpen = uint8_t;
enum : TOvTypeOpen { toBrowse = 0, toRead = 1, toEdit = 2, toWrite = 3 };

class TOvCustomDescriptor : public TOvPersistent {
  OV_DECLARE_CLASS(TOvCustomDescriptor)
public:
  TOvCustomDescriptor();
  // Frees the repository, then ends the descriptor as Deactivate of this
  // class does (descendants that add to Deactivate end themselves).
  ~TOvCustomDescriptor() override;

  // State.
  TOvRootKey RootKey() const { return FRootKey; }
  const QString& KeyPath() const { return FKeyPath; }
  const GUID& TimeStamp() const { return FTimeStamp; }
  TOvTypeOpen OpenMode() const { return FOpenMode; }
  bool IsOpen() const { return FIsOpen; }
  int EditCount() const { return FEditCount; }
  int UseCount() const { return FUseCount; }
  TOvParameters& Cache() const { return *FCache; }
  TOvRepository* Repository() const { return FRepository.get(); }
  // The locks object (made at the first LockDescriptor; nullptr before).
  TOvLocks* Locks() const { return FLocks.get(); }

  // Slots 6-22.
  virtual TOvRepository& ActiveRepository();
  virtual bool LockDescriptor();
  virtual void UnlockDescriptor();
  virtual void LoadTimeStamp();
  virtual void RenewTimeStamp();
  // 0: the conflict is recorded (error 1803, not raised); 1: ignored;
  // 2: the descriptor is reloaded.
  virtual int ResolveConflict() { return 0; }
  virtual void BeginEdit();  // errors 1801, 1804
  virtual void EndEdit();    // error 1802
  virtual void EnterRepository();
  virtual void LeaveRepository();
  virtual void Reload();
  virtual void Save();
  virtual bool Activate(TOvTypeOpen mode);
  virtual bool OpenAt(TOvTypeOpen mode, TOvRootKey rootKey, const QString& keyPath);
  virtual void Deactivate();
  // Writes one value in its own edit; false on any failure.
  virtual bool StoreValue(const QString& name, const OvVariant& value, int typeCode);
  // The cached or stored value as a parameter of the type (kept empty when
  // it cannot be read); the parameter belongs to the cache.
  virtual TOvParameter* FetchValue(const QString& name, int typeCode);

  bool OpenOwnKey(bool canCreate);
  bool ReadOwnValues(bool canCreate, const QString& names, OvVariant& values);
  bool WriteOwnValues(const QString& names, const OvVariant& values);
  void CacheValue(const QString& name, const OvVariant& value, int typeCode);
  void DropCache();

protected:
  void setKey(TOvRootKey rootKey, const QString& keyPath) {
    FRootKey = rootKey;
    FKeyPath = keyPath;
  }

private:
  void deactivateBase();
  std::unique_ptr<TOvRepository> FRepository;
  int FEditCount = 0;
  int FUseCount = 0;
  TOvRootKey FRootKey = 0;
  QString FKeyPath;
  GUID FTimeStamp;
  std::unique_ptr<TOvParameters> FCache;
  TOvTypeOpen FOpenMode = 0;
  std::unique_ptr<TOvLocks> FLocks;
  bool FIsOpen = false;
};

// Enters the repository of a descriptor for a scope and leaves it again,
// also when the scope ends by an exception.
class TOvRepositoryUse {
public:
  explicit TOvRepositoryUse(TOvCustomDescriptor& d) : FDescriptor(d) { d.EnterRepository(); }
  ~TOvRepositoryUse() { FDescriptor.LeaveRepository(); }
  TOvRepositoryUse(const TOvRepositoryUse&) = delete;
  TOvRepositoryUse& operator=(const TOvRepositoryUse&) = delete;

private:
  TOvCustomDescriptor& FDescriptor;
};

// A one-element variant array, and the first element of an array (empty for
// anything else): the shapes of ReadValuesEx and StoreValuesEx.
OvVariant OvOneElementArray(const OvVariant& value);
OvVariant OvFirstElement(const OvVariant& values);
// Reads the record of "Data" under the descriptor's key into it; when the
// value is not an array, setDefaults runs instead. False when the key
// cannot be read.
bool OvLoadDescriptorRecord(TOvCustomDescriptor& descriptor, const std::function<void()>& setDefaults);
// Writes the descriptor's record to "Data" under its key; false when it
// cannot be written.
bool OvStoreDescriptorRecord(TOvCustomDescriptor& descriptor);

// A descriptor stored as one record in the value "Data".
class TOvCustomVersionStreamedDescriptor : public TOvCustomDescriptor {
  OV_DECLARE_CLASS(TOvCustomVersionStreamedDescriptor)
public:
  int StreamVersion() const { return FStreamVersion; }
  virtual int CurrentVersion() const { return 1; }
  // The descriptor's own fields when the repository holds no record.
  virtual void SetDefaults() {}
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
  void Reload() override;
  void Save() override;

private:
  int FStreamVersion = 0;
};

class TOvVersionStreamedDescriptor : public TOvCustomVersionStreamedDescriptor {
  OV_DECLARE_CLASS(TOvVersionStreamedDescriptor)
public:
  // Kept for its slot; nothing calls or overrides it.
  virtual int32_t QueryInteger() const { return 0; }
  // The key below which descriptors of the class live (each concrete class
  // names its own; empty here).
  virtual QString KeyBase() const { return QString(); }
};

// A descriptor that shares the repository of the descriptor that holds it.
class TOvCustomNestedDescriptor : public TOvCustomDescriptor {
  OV_DECLARE_CLASS(TOvCustomNestedDescriptor)
public:
  TOvCustomNestedDescriptor() = default;
  // Destroys its nested descriptors first, then leaves its owner's list.
  ~TOvCustomNestedDescriptor() override;

  TOvCustomNestedDescriptor* Owner() const { return FOwner; }
  // Takes a nested descriptor; returns it.
  TOvCustomNestedDescriptor* AddNested(std::unique_ptr<TOvCustomNestedDescriptor> nested);
  int NestedCount() const { return int(FNested.size()); }
  TOvCustomNestedDescriptor* Nested(int index) const { return FNested.at(index); }

  virtual QString QueryString() const { return QString(); }
  TOvRepository& ActiveRepository() override;
  void EnterRepository() override;
  void LeaveRepository() override;

private:
  TOvCustomNestedDescriptor* FOwner = nullptr;
  std::vector<TOvCustomNestedDescriptor*> FNested;  // owned
};
