/*
 * Gives descriptors access to a hierarchical key storage, with pooled connections, named locks and
 * guarded edits. A repository wraps one storage connection and tracks its root key and current
 * path; when it is destroyed, the connection can be parked for the next one. A descriptor creates
 * its repository on demand and counts its users, while a nested descriptor borrows that of its
 * owner. An edit runs from BeginEdit, which takes the lock, loads the time stamp and rereads the
 * data, to EndEdit, which saves, writes a new stamp and unlocks. Values read or set by name pass
 * through a cache that Reload and the end of an edit empty.
 */
#include "uRepos.h"

#include "uFunc.h"
#include "uMixFunc.h"
#include "uObjects.h"

#include <algorithm>

// ---- repository ----

TOvCustomRepository::~TOvCustomRepository() {
  if (!FStorage) return;
  try {
    // Closed before it is parked, because Create opens whatever ObtainStorage returns, parked or
    // new. The exception is caught here since one leaving a destructor would end the program.
    FStorage->Close();
  } catch (const std::exception& e) {
    // A connection that failed to close is not handed to anyone else.
    Debugger->SendError(QStringLiteral("Storage connection not closed: %1").arg(QString::fromUtf8(e.what())));
    return;
  }
  if (FPooled) OvParkStorage(std::move(FStorage));
}

void TOvCustomRepository::Create() {
  ObtainStorage(FStorage);
  if (FStorage) FStorage->Open(StorageFile(), OpenExclusive(), OvGetComputerName(), OvGetUserName());
}

void TOvCustomRepository::ObtainStorage(OvComPtr<IOvComStorage>& storage) {
  // A parked connection is preferred; a new object is created only when the pool is empty or
  // absent.
  storage = OvTakeParkedStorage();
  if (!storage) storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
  FPooled = true;
}

void TOvCustomRepository::SetRootKey(TOvRootKey rootKey) {
  FStorage->Set_RootKey(rootKey);
  FRootKey = rootKey;
  // Changing the root also returns the tracked path to the top, so a relative key opened next
  // starts from there.
  FCurrentPath = QStringLiteral("\\");
}

void TOvCustomRepository::followKey(const QString& key) {
  if (key.startsWith(u'\\')) {
    FCurrentPath = key;
  } else {
    // Adds a separator only where one is missing: from "\A" the key "B" gives "\A\B", and from the
    // root "\" it gives "\B", not "\\B".
    if (!FCurrentPath.endsWith(u'\\')) FCurrentPath += u'\\';
    FCurrentPath += key;
  }
}

bool TOvCustomRepository::OpenKey(const QString& key, bool canCreate) {
  // Saves a storage call when the key is already current. That is why a failed open clears the
  // path: asking for the former key again must reach the storage.
  if (key == FCurrentPath) return true;
  const bool opened = FStorage->OpenKey(key, canCreate);
  if (opened) followKey(key);
  else FCurrentPath.clear();
  return opened;
}

QString TOvCustomRepository::ReadString(const QString& name) { return FStorage->ReadData(name).ToString(); }

bool TOvCustomRepository::ReadValuesEx(const QString& key, bool canCreate, bool makeCurrent, const QString& names,
                                       OvVariant& values) {
  const bool ok = FStorage->ReadValuesEx(key, canCreate, makeCurrent, names, values);
  // The tracked path moves only when the storage was asked to make the key current and succeeded;
  // otherwise it would no longer match the storage.
  if (ok && makeCurrent) followKey(key);
  return ok;
}

bool TOvCustomRepository::StoreValuesEx(const QString& key, bool canCreate, bool makeCurrent, const QString& names,
                                        const OvVariant& values) {
  const bool ok = FStorage->WriteValuesEx(key, canCreate, makeCurrent, names, values);
  if (ok && makeCurrent) followKey(key);
  return ok;
}

// ---- storage pool ----

void TOvStoragePool::Park(OvComPtr<IOvComStorage> storage) {
  OvComPtr<IOvComStorage> pushedOut;
  {
    std::lock_guard lock(FLock);
    FList.append(std::move(storage));
    // Once the limit is exceeded, the connection parked longest ago leaves the list. Moving it to
    // pushedOut delays its release until the lock is gone.
    if (FList.size() > kMaxParked) pushedOut = FList.takeFirst();
  }
  // released here, after the lock: a remote one may talk to its server
}

OvComPtr<IOvComStorage> TOvStoragePool::Take() {
  std::lock_guard lock(FLock);
  return FList.isEmpty() ? OvComPtr<IOvComStorage>() : FList.takeFirst();
}

int TOvStoragePool::Count() const {
  std::lock_guard lock(FLock);
  return int(FList.size());
}

void TOvStoragePool::Clear() {
  // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the lock
  // is freed first and the connections are released after it.
  QList<OvComPtr<IOvComStorage>> released;
  std::lock_guard lock(FLock);
  released.swap(FList);
}

void OvParkStorage(OvComPtr<IOvComStorage> storage) {
  // Without a pool the connection is not kept; this function's reference to it simply ends with
  // the parameter.
  if (TOvStoragePool* pool = OvStoragePool()) pool->Park(std::move(storage));
}

OvComPtr<IOvComStorage> OvTakeParkedStorage() {
  TOvStoragePool* pool = OvStoragePool();
  return pool ? pool->Take() : OvComPtr<IOvComStorage>();
}

// ---- named locks ----

TOvLocks::TOvLocks(int space)
    : FLocks(OvCreateObject<IOvComLocks>(CLSID_OvComLocks)),
      FPrefix(QStringLiteral("%1").arg(space, 5, 10, QLatin1Char('0'))) {}

// The prefix is the space number padded to five digits, so space 1 and the name "\X" lock
// "00001\X". Equal names in different spaces do not collide.
bool TOvLocks::TryLock(const QString& name) { return FLocks->Lock(FPrefix + name); }

void TOvLocks::Release(const QString& name) { FLocks->UnLock(FPrefix + name); }

// ---- descriptors ----

OV_IMPLEMENT_CLASS(TOvCustomDescriptor, TOvPersistent)
OV_IMPLEMENT_CLASS(TOvCustomVersionStreamedDescriptor, TOvCustomDescriptor)
OV_IMPLEMENT_CLASS(TOvVersionStreamedDescriptor, TOvCustomVersionStreamedDescriptor)
OV_IMPLEMENT_CLASS(TOvCustomNestedDescriptor, TOvCustomDescriptor)

OvVariant OvOneElementArray(const OvVariant& value) {
  OvVariant a = OvVariant::CreateArray(0, 0, varVariant);
  a.SetElement(0, value);
  return a;
}

OvVariant OvFirstElement(const OvVariant& values) {
  // Counterpart of OvOneElementArray: takes the first element at whatever lower bound the array
  // has, and gives an empty variant for an empty array or a value that is no array.
  return values.IsArray() && values.ElementCount() > 0 ? values.Element(values.LowBound()) : OvVariant();
}

bool OvLoadDescriptorRecord(TOvCustomDescriptor& descriptor, const std::function<void()>& setDefaults) {
  OvVariant v;
  // Three outcomes matter to callers. A failed read returns false and leaves the fields alone, a
  // Data value that is not an array sets the defaults and returns true, and an array is loaded as
  // the record.
  if (!descriptor.ActiveRepository().ReadValuesEx(descriptor.KeyPath(), false, false, QStringLiteral("Data"), v))
    return false;
  const OvVariant record = OvFirstElement(v);
  if (record.IsArray()) descriptor.LoadFromByteArray(record);
  else setDefaults();
  return true;
}

bool OvStoreDescriptorRecord(TOvCustomDescriptor& descriptor) {
  return descriptor.ActiveRepository().StoreValuesEx(descriptor.KeyPath(), true, false, QStringLiteral("Data"),
                                                     OvOneElementArray(descriptor.SaveToByteArray()));
}

namespace {
// The value a cache member gives the storage, by its type code.
OvVariant storedFormOf(const TOvParameter& p) {
  // The type codes are shared with setFromVariant, which converts in the other direction, so a new
  // code has to be considered in both.
  switch (p.TypeCode()) {
    case 1: return OvVariant(p.AsString());
    case 3: return OvVariant(p.AsInteger());
    case 5: return OvVariant(p.AsBoolean());
    case 6: return OvVariant(p.AsFloat());
    case 7: return OvVariant(p.AsCurrency());
    case 11: return OvVariant::Date(p.AsDateTime());
    default: return p.AsVariant();
  }
}

void setFromVariant(TOvParameter& p, const OvVariant& value, int typeCode) {
  switch (typeCode) {
    case 1: p.SetAsString(value.ToString()); break;
    case 3: p.SetAsInteger(value.ToInteger()); break;
    case 5: p.SetAsBoolean(value.ToBoolean()); break;
    case 6: p.SetAsFloat(value.ToDouble()); break;
    case 7: p.SetAsCurrency(value.ToCurrency()); break;
    case 9: case 10: case 11: p.SetAsDateTime(value.ToDouble()); break;
    default: p.SetAsVariant(value); break;
  }
}
} // namespace

TOvCustomDescriptor::TOvCustomDescriptor() : FCache(std::make_unique<TOvParameters>()) {}

TOvCustomDescriptor::~TOvCustomDescriptor() {
  // The repository goes first, whatever the use count says. deactivateBase is called instead of
  // the virtual Deactivate because the derived parts are already gone at this point.
  FRepository.reset();
  FUseCount = 0;
  try {
    deactivateBase();
  } catch (const std::exception& e) {
    Debugger->SendError(QStringLiteral("Descriptor %1 not released: %2").arg(FKeyPath, QString::fromUtf8(e.what())));
  }
}

TOvRepository& TOvCustomDescriptor::ActiveRepository() {
  if (!FRepository) {
    FRepository = std::make_unique<TOvRepository>();
    // The creating call counts as the first user, which is why EnterRepository adds one only when
    // a repository already exists.
    FUseCount = 1;
  }
  // Set on each call, because a nested descriptor sharing this repository may have switched it to
  // another root. It also resets the current path, so callers pass full key paths.
  FRepository->SetRootKey(FRootKey);
  return *FRepository;
}

bool TOvCustomDescriptor::LockDescriptor() {
  if (!FLocks) FLocks = std::make_unique<TOvLocks>(1);
  return FLocks->TryLock(FKeyPath);
}

void TOvCustomDescriptor::UnlockDescriptor() {
  // Without a locks object no lock was ever taken.
  if (FLocks) FLocks->Release(FKeyPath);
}

void TOvCustomDescriptor::LoadTimeStamp() {
  GUID loaded;
  {
    TOvRepositoryUse use(*this);
    OvVariant v;
    // A stamp that is missing or cannot be read leaves loaded null, and that is compared like any
    // other value.
    if (ReadOwnValues(true, QStringLiteral("TimeStamp"), v)) loaded = OvUnPackGUID(OvFirstElement(v).ToString());
  }
  // A differing stamp counts as a conflict only during an edit. Outside one, the new stamp is
  // simply taken over.
  if (FEditCount > 0 && loaded != FTimeStamp) {
    switch (ResolveConflict()) {
      case 0: {
        [[maybe_unused]] const OvError recorded(1803, 0);  // in the trace, not raised
        break;
      }
      case 2:
        // Taken over first, so that the reload does not meet the same conflict.
        FTimeStamp = loaded;
        Reload();
        break;
      default: break;
    }
  }
  FTimeStamp = loaded;
}

void TOvCustomDescriptor::RenewTimeStamp() {
  TOvRepositoryUse use(*this);
  const GUID fresh = OvCreateGuid();
  WriteOwnValues(QStringLiteral("TimeStamp"), OvOneElementArray(OvVariant(OvPackGUID(fresh))));
  // Remembered as our own, so that the next LoadTimeStamp does not take this write for a change
  // made elsewhere.
  FTimeStamp = fresh;
}

void TOvCustomDescriptor::BeginEdit() {
  // Relies on the order of the open modes: those below toEdit may not edit. Inner calls only raise
  // the count, so the lock is taken and the data reread by the outermost edit alone.
  if (FOpenMode < toEdit) throw OvError(1801);
  if (FEditCount > 0) {
    ++FEditCount;
    return;
  }
  if (!LockDescriptor()) throw OvError(1804);
  try {
    TOvRepositoryUse use(*this);
    LoadTimeStamp();
    if (FOpenMode != toWrite) Reload();
  } catch (...) {
    UnlockDescriptor();  // an edit that never began holds no lock
    throw;
  }
  // Set last: while the count is still 0, the LoadTimeStamp calls above cannot report a conflict,
  // and a failure leaves no edit behind.
  FEditCount = 1;
}

void TOvCustomDescriptor::EndEdit() {
  if (FOpenMode < toEdit) throw OvError(1802);
  if (FEditCount <= 0) return;
  // Only the outermost call saves; with a count of 2 this one just leaves 1.
  if (--FEditCount > 0) return;
  struct Unlock {
    TOvCustomDescriptor* d;
    ~Unlock() {
      try {
        d->UnlockDescriptor();
      } catch (const std::exception& e) {
        Debugger->SendError(QString::fromUtf8(e.what()));
      }
    }
  } unlock{this};  // the edit is over even when the save fails
  {
    TOvRepositoryUse use(*this);
    // Saved before the stamp is renewed, so an exception from Save leaves the old stamp in place.
    // The guard above unlocks when the function is left, after both writes.
    Save();
    RenewTimeStamp();
  }
  DropCache();
}

void TOvCustomDescriptor::EnterRepository() {
  if (FRepository) ++FUseCount;
  else ActiveRepository();
}

void TOvCustomDescriptor::LeaveRepository() {
  if (FUseCount <= 0) return;
  if (--FUseCount == 0) FRepository.reset();
}

void TOvCustomDescriptor::Reload() {
  if (FOpenMode == toEdit || FOpenMode == toWrite) LoadTimeStamp();
  DropCache();
}

void TOvCustomDescriptor::Save() {
  const int n = FCache->GetLocalMemberCount();
  // Leaves before an array with the bounds 0 to -1 would be created.
  if (n == 0) return;
  TOvRepositoryUse use(*this);
  QString names;
  OvVariant values = OvVariant::CreateArray(0, n - 1, varVariant);
  for (int i = 0; i < n; ++i) {
    const TOvParameter* p = FCache->GetParam(i);
    // Each name is followed by a semicolon and its value has the same position in the array:
    // members A and B give "A;B;" with the elements 0 and 1.
    names += p->Name() + u';';
    values.SetElement(i, storedFormOf(*p));
  }
  WriteOwnValues(names, values);
  DropCache();
}

bool TOvCustomDescriptor::Activate(TOvTypeOpen mode) {
  FOpenMode = mode;
  FIsOpen = false;
  if (!FKeyPath.isEmpty()) {
    // Set before Reload, because a Reload that finds nothing may call Deactivate, which sets it
    // back to false; that is the result the caller gets. In mode toWrite nothing is read, so a key
    // path alone is enough.
    FIsOpen = true;
    if (mode != toWrite) Reload();
  }
  return FIsOpen;
}

bool TOvCustomDescriptor::OpenAt(TOvTypeOpen mode, TOvRootKey rootKey, const QString& keyPath) {
  FRootKey = rootKey;
  FKeyPath = keyPath;
  return Activate(mode);
}

void TOvCustomDescriptor::deactivateBase() {
  FRootKey = 0;
  // Must come before the key path is cleared, since the lock's name is built from it.
  UnlockDescriptor();
  // The lock is gone, so is the edit: a later EndEdit must not write into
  // whatever key the repository stands at.
  FEditCount = 0;
  FKeyPath.clear();
  FIsOpen = false;
  FCache->Clear();
}

void TOvCustomDescriptor::Deactivate() { deactivateBase(); }

bool TOvCustomDescriptor::StoreValue(const QString& name, const OvVariant& value, int typeCode) {
  const int editsBefore = FEditCount;
  try {
    TOvRepositoryUse use(*this);
    BeginEdit();
    try {
      // Cached only after BeginEdit, whose Reload would empty the cache again. If an outer edit is
      // open, the count goes from 1 to 2 and back to 1, and the value waits in the cache for the
      // outer EndEdit.
      CacheValue(name, value, typeCode);
      EndEdit();
    } catch (...) {
      // Undo this call's edit so it does not hold the lock on.
      if (FEditCount > editsBefore) {
        FEditCount = editsBefore;
        if (editsBefore == 0) {
          DropCache();
          UnlockDescriptor();
        }
      }
      throw;
    }
    return true;
  } catch (...) {
    return false;  // the documented result of every failure
  }
}

TOvParameter* TOvCustomDescriptor::FetchValue(const QString& name, int typeCode) {
  if (TOvParameter* cached = FCache->FindParam(name)) return cached;
  TOvRepositoryUse use(*this);
  // The member is added even if the read below fails, so later calls get it from the cache without
  // asking the storage. The pointer belongs to the cache and must not be kept across a Reload, an
  // EndEdit or a Deactivate.
  TOvParameter* member = FCache->AddOfType(typeCode, name, 0);
  OvVariant v;
  if (ReadOwnValues(false, name, v)) setFromVariant(*member, OvFirstElement(v), typeCode);
  return member;
}

bool TOvCustomDescriptor::OpenOwnKey(bool canCreate) {
  TOvRepository& repo = ActiveRepository();
  repo.SetRootKey(FRootKey);
  return repo.OpenKey(FKeyPath, canCreate);
}

bool TOvCustomDescriptor::ReadOwnValues(bool canCreate, const QString& names, OvVariant& values) {
  TOvRepository& repo = ActiveRepository();
  repo.SetRootKey(FRootKey);
  return repo.ReadValuesEx(FKeyPath, canCreate, true, names, values);
}

bool TOvCustomDescriptor::WriteOwnValues(const QString& names, const OvVariant& values) {
  TOvRepository& repo = ActiveRepository();
  repo.SetRootKey(FRootKey);
  return repo.StoreValuesEx(FKeyPath, true, true, names, values);
}

void TOvCustomDescriptor::CacheValue(const QString& name, const OvVariant& value, int typeCode) {
  setFromVariant(*FCache->AddOfType(typeCode, name, 0), value, typeCode);
}

void TOvCustomDescriptor::DropCache() { FCache->Clear(); }

// ---- streamed descriptors ----

void TOvCustomVersionStreamedDescriptor::WriteFields(TOvWriter& writer) const {
  TOvCustomDescriptor::WriteFields(writer);
  // Follows the base fields and precedes those of derived classes, so a derived ReadFields can
  // already consult FStreamVersion. The current version is written, not the one that was loaded.
  writer.WriteInteger(CurrentVersion());
}

void TOvCustomVersionStreamedDescriptor::ReadFields(TOvReader& reader) {
  TOvCustomDescriptor::ReadFields(reader);
  FStreamVersion = reader.ReadInteger();
}

void TOvCustomVersionStreamedDescriptor::Reload() {
  TOvCustomDescriptor::Reload();
  TOvRepositoryUse use(*this);
  // If the key cannot be read, the descriptor closes itself, which makes the Activate that called
  // this return false.
  if (!OvLoadDescriptorRecord(*this, [this] { SetDefaults(); })) Deactivate();
}

void TOvCustomVersionStreamedDescriptor::Save() {
  // Without a key the record would land in whatever key is current.
  if (KeyPath().isEmpty()) return;
  TOvRepositoryUse use(*this);
  if (!OvStoreDescriptorRecord(*this)) Deactivate();
}

// ---- nested descriptors ----

TOvCustomNestedDescriptor::~TOvCustomNestedDescriptor() {
  while (!FNested.empty()) delete FNested.back();  // each one leaves the list itself
  if (FOwner) std::erase(FOwner->FNested, this);
}

TOvCustomNestedDescriptor* TOvCustomNestedDescriptor::AddNested(std::unique_ptr<TOvCustomNestedDescriptor> nested) {
  // The owner takes over the object and deletes it in its destructor; the returned pointer is only
  // for access.
  TOvCustomNestedDescriptor* raw = nested.release();
  raw->FOwner = this;
  FNested.push_back(raw);
  return raw;
}

TOvRepository& TOvCustomNestedDescriptor::ActiveRepository() {
  if (!FOwner) return TOvCustomDescriptor::ActiveRepository();
  TOvRepository& repo = FOwner->ActiveRepository();
  // The owner has just set its own root, so the nested descriptor's root must be set after that
  // call.
  repo.SetRootKey(RootKey());
  return repo;
}

void TOvCustomNestedDescriptor::EnterRepository() {
  // Passed up to the outermost owner, so one use count covers the whole tree and the shared
  // repository stays open while any member uses it.
  if (FOwner) FOwner->EnterRepository();
  else TOvCustomDescriptor::EnterRepository();
}

void TOvCustomNestedDescriptor::LeaveRepository() {
  if (FOwner) FOwner->LeaveRepository();
  else TOvCustomDescriptor::LeaveRepository();
}
