/*
 * Implements the storage object that callers use: a root, a current key below it, and operations
 * on keys, values and whole storage files. Open takes a lock on a side file and then the shared
 * connection, and Close gives both back. The operations resolve names against FCurrent and run a
 * lambda on a TOvStgTree through read or write, so that their steps belong together. FCurrent is
 * only a path, looked up anew by each operation, so the key it names may have been deleted
 * meanwhile. SaveKey and LoadKey exchange a subtree with a separate file in the storage folder.
 */
#include "uStgServer.h"

#include "OvConfig.h"
#include "OvSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

QString OvStgConfiguredFile() { return OvReadRepositorySettings(OvSystemModulePath(nullptr)).Server.StorageFile; }

// Gives the path of a file beside the storage file: with /data/main.db the name "old.db" becomes
// /data/old.db. Names with a separator or a NUL, and "." and "..", are refused, so the result
// stays in that folder.
QString OvStgFileInFolder(const QString& storageFile, const QString& name) {
  if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/') || name.contains(u'\\') ||
      name.contains(QChar(0)))
    throw OvException(QStringLiteral("'%1' is not a file name of the storage folder").arg(name));
  return QFileInfo(storageFile).absolutePath() + u'/' + name;
}

QStringList OvStgSplitNames(const QString& names) {
  QStringList list = names.split(u';');
  // Drops one trailing empty part: "a;b;" gives a and b, and an empty text gives no names. Other
  // empty parts remain, so "a;;b" has three names and the middle one is empty.
  if (list.back().isEmpty()) list.removeLast();
  return list;
}

TOvDataType OvStgDataType(const TOvStgData& stored) {
  // The encoding flag says how the data is kept, not what it is, so it is masked out before the
  // type is compared.
  const int32_t type = stored.Type & ~kOvStgEncoded;
  // Must come before the general array test, which would also match a byte array.
  if (type == (varArray | varByte)) return dtBinary;
  if (type & varArray) return dtArray;
  switch (type) {
    case varOleStr: case varString: return dtString;
    case varSmallint: case varInteger: case varByte: case varError: return dtInteger;
    case varBoolean: return dtBoolean;
    case varSingle: case varDouble: return dtFloat;
    case varCurrency: return dtCurrency;
    case varDate: return dtDateTime;
    case varEmpty: case varNull: return dtEmpty;
    default: return dtNone;
  }
}

QString OvStgTypeName(TOvDataType type) {
  switch (type) {
    case dtNone: return QStringLiteral("None");
    case dtString: return QStringLiteral("String");
    case dtInteger: return QStringLiteral("Integer");
    case dtBinary: return QStringLiteral("Binary");
    case dtBoolean: return QStringLiteral("Boolean");
    case dtFloat: return QStringLiteral("Float");
    case dtCurrency: return QStringLiteral("Currency");
    case dtDateTime: return QStringLiteral("DateTime");
    case dtArray: return QStringLiteral("Array");
    case dtEmpty: return QStringLiteral("Empty");
    default: return QString();
  }
}

namespace {
OvVariant namesArray(const QStringList& names) {
  // An empty list gives the bounds 0 to -1, an array without elements.
  OvVariant a = OvVariant::CreateArray(0, int32_t(names.size()) - 1, varVariant);
  for (int i = 0; i < names.size(); ++i) a.SetElement(i, OvVariant(names.at(i)));
  return a;
}

OvVariant pair(const QString& name, const OvVariant& value) {
  OvVariant p = OvVariant::CreateArray(0, 1, varVariant);
  p.SetElement(0, OvVariant(name));
  p.SetElement(1, value);
  return p;
}

// Holds the file's open lock: shared for a plain connection, exclusive for
// an exclusive one. -1 when someone else's lock is in the way.
int takeOpenLock(const QString& file, bool exclusive) {
  // The lock is on a file of its own. Opening and closing the database file here would drop the
  // POSIX locks SQLite holds on it in this process.
  const QByteArray name = QFile::encodeName(file + QStringLiteral("-lock"));
  int fd;
  do fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw OvException(QStringLiteral("Storage file %1 cannot be opened: %2").arg(file, QString::fromLocal8Bit(strerror(errno))));
  // Each open has its own flock, so an exclusive lock also shuts out other storage objects of the
  // same process.
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool renameIfThere(const QString& from, const QString& to) {
  // A missing source counts as success, since a storage file does not have its -wal and -shm files
  // at all times.
  if (!QFileInfo::exists(from)) return true;
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
} // namespace

TOvComStorageObject::TOvComStorageObject() : FId(OvGuidToString(OvNewGuid())) {}

TOvComStorageObject::~TOvComStorageObject() { Close(); }

void TOvComStorageObject::requireOpen() const {
  if (!FDb) throw OvException(QStringLiteral("The storage is not open"));
}

void TOvComStorageObject::Set_RootKey(TOvRootKey value) {
  // The current path belongs to the old root, so changing the root goes back to the top.
  FRoot = value;
  FCurrent.clear();
}

QString TOvComStorageObject::Get_RootPath() { return QString::number(FRoot) + u':' + Get_CurrentPath(); }

void TOvComStorageObject::Close() {
  // The connection is given up before the open lock, so that nobody gets the file exclusively
  // while this object still uses it. It also works on an object that is not open, as the
  // destructor and Open need.
  FKeyLocks.reset();
  FDb.reset();
  if (FOpenLock >= 0) ::close(FOpenLock);
  FOpenLock = -1;
  FFile.clear();
  FMachine.clear();
  FUser.clear();
  FExclusive = false;
  FRoot = 0;
  FCurrent.clear();
}

bool TOvComStorageObject::CloseStorage() {
  const bool wasOpen = FDb != nullptr;
  Close();
  return wasOpen;
}

void TOvComStorageObject::Open(const QString& FileName, bool Exclusive, const QString& Machine, const QString& User) {
  // The former storage is closed first, so after a failed Open the object is closed and not still
  // on the old file.
  Close();
  const QString configured = OvStgConfiguredFile();
  const QString file = FileName.isEmpty() ? configured : OvStgFileInFolder(configured, FileName);
  // Taken before the database is touched. Until the connection exists the descriptor is only in
  // this local variable, so the catch below has to close it.
  const int lock = takeOpenLock(file, Exclusive);
  if (lock < 0)
    throw OvException(Exclusive ? QStringLiteral("Storage file %1 is in use").arg(file)
                                : QStringLiteral("Storage file %1 is open exclusively").arg(file));
  try {
    FDb = TOvStgDatabase::Shared(file);
  } catch (...) {
    ::close(lock);
    throw;
  }
  FOpenLock = lock;
  // The connection's path has its links resolved, so objects that reach one file by different
  // spellings use the same lock folder.
  FFile = FDb->Path();
  FExclusive = Exclusive;
  FMachine = Machine;
  FUser = User;
  FKeyLocks = std::make_unique<TOvNamedLocks>(OvLocksFolderOf(FFile));
}

bool TOvComStorageObject::CreateKey(const QString& Key) {
  if (!FDb) return false;
  write([&](TOvStgTree& t) { t.EnsureKey(FRoot, OvStgResolvePath(FCurrent, Key)); });
  return true;
}

bool TOvComStorageObject::DeleteKey(const QString& Key) {
  if (!FDb) return false;
  const QStringList path = OvStgResolvePath(FCurrent, Key);
  // An empty path is the root itself, which cannot be deleted.
  if (path.isEmpty()) return false;
  return write([&](TOvStgTree& t) {
    const auto key = t.FindKey(FRoot, path);
    if (!key) return false;
    t.DeleteKey(*key);
    // Key 0 is a root that has no row yet, so there is nothing to touch.
    if (const auto parent = t.FindKey(FRoot, path.mid(0, path.size() - 1)); parent && *parent) t.Touch(*parent);
    return true;
  });
}

bool TOvComStorageObject::DeleteValue(const QString& Name) {
  if (!FDb) return false;
  return write([&](TOvStgTree& t) {
    // Key 0, a root without a row, cannot hold values, so there is nothing to delete.
    const auto key = currentKey(t);
    if (!key || *key == 0 || !t.Delete(*key, Name)) return false;
    t.Touch(*key);
    return true;
  });
}

// Gives the value in its stored form, without decoding it. A closed storage, a missing key and a
// missing value all come back as nullopt, which the callers turn into false, -1 or dtNone.
std::optional<TOvStgData> TOvComStorageObject::storedValue(const QString& name) {
  if (!FDb) return std::nullopt;
  return read([&](TOvStgTree& t) -> std::optional<TOvStgData> {
    const auto key = currentKey(t);
    return key ? t.ReadStored(*key, name) : std::nullopt;
  });
}

bool TOvComStorageObject::GetDataInfo(const QString& Name, OvVariant& Info) {
  const auto stored = storedValue(Name);
  if (!stored) return false;
  Info = OvVariant::CreateArray(0, 1, varVariant);
  Info.SetElement(0, OvVariant(int32_t(OvStgDataType(*stored))));
  Info.SetElement(1, OvVariant(OvStgDataSize(*stored)));
  return true;
}

int32_t TOvComStorageObject::GetDataSize(const QString& Name) {
  const auto stored = storedValue(Name);
  return stored ? OvStgDataSize(*stored) : -1;
}

TOvDataType TOvComStorageObject::GetDataType(const QString& Name) {
  const auto stored = storedValue(Name);
  return stored ? OvStgDataType(*stored) : TOvDataType(dtNone);
}

bool TOvComStorageObject::GetKeyInfo(OvVariant& Info) {
  if (!FDb) return false;
  const auto info = read([&](TOvStgTree& t) -> std::optional<TOvStgKeyInfo> {
    const auto key = currentKey(t);
    if (!key) return std::nullopt;
    // A root without a row exists but is empty, so it reports default figures and not a failure.
    return *key ? t.Info(*key) : TOvStgKeyInfo{};
  });
  if (!info) return false;
  // Six elements: the five numbers at 0 to 4 and the date of the last change at 5.
  Info = OvVariant::CreateArray(0, 5, varVariant);
  const int32_t numbers[] = {info->SubKeys, info->MaxSubKeyLen, info->Values, info->MaxValueLen, info->MaxDataSize};
  for (int i = 0; i < 5; ++i) Info.SetElement(i, OvVariant(numbers[i]));
  Info.SetElement(5, OvVariant::Date(info->Changed));
  return true;
}

void TOvComStorageObject::GetKeyNames(OvVariant& Names) {
  QStringList names;
  if (FDb)
    read([&](TOvStgTree& t) {
      if (const auto key = currentKey(t))
        for (const auto& child : t.Children(*key)) names.append(child.second);
    });
  // Names becomes an array in every case, an empty one when the storage is closed or the current
  // key is gone.
  Names = namesArray(names);
}

void TOvComStorageObject::GetValueNames(OvVariant& Names) {
  QStringList names;
  if (FDb)
    read([&](TOvStgTree& t) {
      if (const auto key = currentKey(t)) names = t.ValueNames(*key);
    });
  Names = namesArray(names);
}

bool TOvComStorageObject::HasSubKeys() {
  if (!FDb) return false;
  return read([&](TOvStgTree& t) {
    const auto key = currentKey(t);
    return key && t.HasChildren(*key);
  });
}

bool TOvComStorageObject::KeyExists(const QString& Key) {
  if (!FDb) return false;
  return read([&](TOvStgTree& t) { return t.FindKey(FRoot, OvStgResolvePath(FCurrent, Key)).has_value(); });
}

QString TOvComStorageObject::companionFileOf(const QString& name) const {
  const QString file = OvStgFileInFolder(FFile, name);
  // The open file and its log, shared memory and locks are not to be
  // written over or read as a saved key.
  if (file == FFile || file.startsWith(FFile + u'-')) return QString();
  return file;
}

// Copies the current key's subtree to a temporary file and renames that over the target, so a save
// that fails halfway leaves an earlier file of that name as it was.
bool TOvComStorageObject::SaveKey(const QString& Name) {
  if (!FDb) return false;
  const QString target = companionFileOf(Name);
  if (target.isEmpty()) return false;
  const QString temp = target + QStringLiteral(".saving");
  // A leftover of an interrupted save would otherwise be opened below and its keys mixed with the
  // new ones.
  QFile::remove(temp);
  bool saved = false;
  {
    // The connection must be closed before the rename, hence the block: closing the last
    // connection moves the log into the main file, which is then complete by itself.
    auto into = TOvStgDatabase::OpenPrivate(temp);
    saved = read([&](TOvStgTree& t) {
      const auto key = currentKey(t);
      if (!key) return false;
      into->Transaction(true, [&] {
        TOvStgTree out(*into);
        // The subtree is put directly at root 0 of the new file, whatever root it came from;
        // LoadKey looks for it there.
        t.CopyInto(*key, out, out.EnsureKey(0, {}));
      });
      return true;
    });
  }
  if (saved && !renameIfThere(temp, target)) saved = false;
  // After a successful rename there is nothing left to remove; this clears the temporary file of a
  // failed one.
  QFile::remove(temp);
  return saved;
}

bool TOvComStorageObject::LoadKey(const QString& Name) {
  if (!FDb) return false;
  const QString source = companionFileOf(Name);
  // The check is needed because OpenPrivate would create a missing file and LoadKey would then
  // load emptiness over the current key.
  if (source.isEmpty() || !QFileInfo(source).isFile()) return false;
  // Opened before the write begins, so a file that is not a storage file raises while the current
  // key still has its contents.
  auto from = TOvStgDatabase::OpenPrivate(source);
  return write([&](TOvStgTree& t) {
    const int64_t key = t.EnsureKey(FRoot, FCurrent);
    // The loaded contents replace the old ones and are not merged with them.
    t.ClearKey(key);
    from->Transaction(false, [&] {
      TOvStgTree in(*from);
      if (const auto root = in.FindKey(0, {})) in.CopyInto(*root, t, key);
    });
    return true;
  });
}

QString TOvComStorageObject::keyLockName() const {
  // Built from the root and the upper-cased path, so spellings that differ in case share a lock.
  // It follows the current key: UnLockKey must be called at the same key as LockKey, or it looks
  // for another name and returns false.
  return QStringLiteral("KEY %1:%2").arg(FRoot).arg(OvStgUpper(OvStgJoinPath(FCurrent)));
}

// Flag is true only when another holder has the key; false with Flag false means that the storage
// is not open.
bool TOvComStorageObject::LockKey(bool& Flag) {
  Flag = false;
  if (!FKeyLocks) return false;
  return FKeyLocks->Lock(keyLockName(), &Flag);
}

bool TOvComStorageObject::UnLockKey() { return FKeyLocks && FKeyLocks->Unlock(keyLockName()); }

bool TOvComStorageObject::MoveKey(const QString& OldName, const QString& NewName, bool Delete) {
  if (!FDb) return false;
  const QStringList from = OvStgResolvePath(FCurrent, OldName);
  const QStringList to = OvStgResolvePath(FCurrent, NewName);
  if (from.isEmpty() || to.isEmpty()) return false;
  // Not into itself or below itself.
  const auto upper = [](const QStringList& path) {
    QStringList u;
    for (const QString& s : path) u.append(OvStgUpper(s));
    return u;
  };
  // Compares whole names without regard to case. Moving A to a\B is refused, since the first name
  // of the target equals the source; moving A to AB is allowed. A change of case alone is refused
  // too.
  if (upper(to).mid(0, from.size()) == upper(from)) return false;
  return write([&](TOvStgTree& t) {
    const auto source = t.FindKey(FRoot, from);
    // An existing target is not overwritten or merged.
    if (!source || t.FindKey(FRoot, to)) return false;
    const int64_t parent = t.EnsureKey(FRoot, to.mid(0, to.size() - 1));
    if (Delete) {
      // Moving hangs the source below its new parent, while the other branch copies the subtree
      // and leaves the source in place.
      t.MoveKey(*source, parent, to.back());
    } else {
      t.CopyInto(*source, t, t.EnsureKey(FRoot, to));
    }
    t.Touch(parent);
    return true;
  });
}

bool TOvComStorageObject::OpenKey(const QString& Key, bool CanCreate) {
  if (!FDb) return false;
  const QStringList path = OvStgResolvePath(FCurrent, Key);
  // Looks with a read first, so opening an existing key does not have to wait for a writer. The
  // current key changes only on success.
  bool found = read([&](TOvStgTree& t) { return t.FindKey(FRoot, path).has_value(); });
  if (!found && CanCreate) {
    write([&](TOvStgTree& t) { t.EnsureKey(FRoot, path); });
    found = true;
  }
  if (found) FCurrent = path;
  return found;
}

OvVariant TOvComStorageObject::ReadData(const QString& Name) {
  if (!FDb) return {};
  return read([&](TOvStgTree& t) -> OvVariant {
    const auto key = currentKey(t);
    if (!key) return {};
    // A missing value reads as Empty, just like a stored Empty; ValueExists tells the two apart.
    return t.Read(*key, Name).value_or(OvVariant());
  });
}

void TOvComStorageObject::ReadValues(const QString& Key, OvVariant& Values) {
  Values.Clear();
  if (!FDb) return;
  const auto values = read([&](TOvStgTree& t) -> std::optional<QList<QPair<QString, TOvStgData>>> {
    const auto key = t.FindKey(FRoot, OvStgResolvePath(FCurrent, Key));
    if (!key) return std::nullopt;
    return t.Values(*key);
  });
  // Values stays Empty for a missing key, whereas a key without values gives an array with no
  // elements.
  if (!values) return;
  Values = OvVariant::CreateArray(0, int32_t(values->size()) - 1, varVariant);
  for (int i = 0; i < values->size(); ++i) Values.SetElement(i, pair(values->at(i).first, OvStgDecode(values->at(i).second)));
}

bool TOvComStorageObject::ReadValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                                       OvVariant& Values) {
  if (!FDb) return false;
  const QStringList path = OvStgResolvePath(FCurrent, Key);
  const QStringList names = OvStgSplitNames(Names);
  // One element per requested name, in the same order. For "a;b;c" with b missing, element 1 stays
  // unset and c is still at 2.
  OvVariant result = OvVariant::CreateArray(0, int32_t(names.size()) - 1, varVariant);
  const bool found = read([&](TOvStgTree& t) {
    const auto key = t.FindKey(FRoot, path);
    if (!key) return false;
    for (int i = 0; i < names.size(); ++i)
      if (const auto value = t.Read(*key, names.at(i))) result.SetElement(i, *value);
    return true;
  });
  if (!found) {
    if (!CanCreate) return false;
    // A key made here has no values, so the caller gets true and an array of unset elements.
    write([&](TOvStgTree& t) { t.EnsureKey(FRoot, path); });
  }
  Values = result;
  if (MakeCurrent) FCurrent = path;
  return true;
}

bool TOvComStorageObject::RenameStorage(const QString& OldName, const QString& NewName) {
  // Works on a closed object too, in the folder of the configured file.
  const QString configured = FFile.isEmpty() ? OvStgConfiguredFile() : FFile;
  const QString from = OvStgFileInFolder(configured, OldName);
  const QString to = OvStgFileInFolder(configured, NewName);
  if (!QFileInfo(from).isFile() || QFileInfo::exists(to) || from == FFile || to == FFile) return false;
  // Nobody may have the file open while it changes its name; its log goes
  // with it, or committed changes still in the log would be lost.
  const int lock = takeOpenLock(from, true);
  if (lock < 0) return false;
  // The chain stops at the first failure, so the main file is renamed last and only when its
  // companions have gone through.
  const bool renamed = renameIfThere(from + QStringLiteral("-wal"), to + QStringLiteral("-wal")) &&
                       renameIfThere(from + QStringLiteral("-shm"), to + QStringLiteral("-shm")) &&
                       renameIfThere(from, to);
  QFile::remove(from + QStringLiteral("-lock"));
  ::close(lock);
  return renamed;
}

bool TOvComStorageObject::RenameValue(const QString& OldName, const QString& NewName) {
  if (!FDb) return false;
  return write([&](TOvStgTree& t) {
    const auto key = currentKey(t);
    if (!key || *key == 0 || !t.Rename(*key, OldName, NewName)) return false;
    t.Touch(*key);
    return true;
  });
}

bool TOvComStorageObject::ValueExists(const QString& Name) { return storedValue(Name).has_value(); }

void TOvComStorageObject::WriteData(const QString& Name, const OvVariant& Data) {
  // There is no result to report a closed storage with, so this raises where methods with a bool
  // return false.
  requireOpen();
  write([&](TOvStgTree& t) {
    // The current key may have been deleted since it was opened; writing makes it again.
    const int64_t key = t.EnsureKey(FRoot, FCurrent);
    t.Write(key, Name, Data);
    t.Touch(key);
  });
}

void TOvComStorageObject::WriteValues(const QString& Key, const OvVariant& Values) {
  requireOpen();
  // All pairs are checked and collected before the write starts, so a malformed one raises with
  // nothing written. An Empty Values gives no pairs, but the key is still made and touched.
  QList<QPair<QString, OvVariant>> pairs;
  if (Values.IsArray())
    for (int32_t i = Values.LowBound(); i <= Values.HighBound(); ++i) {
      const OvVariant p = Values.Element(i);
      if (!p.IsArray() || p.ElementCount() != 2)
        throw OvException(QStringLiteral("WriteValues takes [name, value] pairs"));
      // Counted from the pair's low bound, as an array need not start at 0.
      pairs.append({p.Element(p.LowBound()).ToString(), p.Element(p.LowBound() + 1)});
    }
  else if (!Values.IsEmpty())
    throw OvException(QStringLiteral("WriteValues takes [name, value] pairs"));
  write([&](TOvStgTree& t) {
    const int64_t key = t.EnsureKey(FRoot, OvStgResolvePath(FCurrent, Key));
    for (const auto& [name, value] : pairs) t.Write(key, name, value);
    t.Touch(key);
  });
}

bool TOvComStorageObject::WriteValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                                        const OvVariant& Values) {
  if (!FDb) return false;
  const QStringList names = OvStgSplitNames(Names);
  // Too few values refuse the whole call; surplus ones are ignored, so "a;b" with three values
  // writes the first two.
  if (!Values.IsArray() || Values.ElementCount() < names.size()) return false;
  const QStringList path = OvStgResolvePath(FCurrent, Key);
  const bool written = write([&](TOvStgTree& t) {
    std::optional<int64_t> key = CanCreate ? t.EnsureKey(FRoot, path) : t.FindKey(FRoot, path);
    if (!key) return false;
    // Gives the root its row even when CanCreate is false, because values need a row to belong to.
    if (*key == 0) key = t.EnsureKey(FRoot, {});  // the root always exists
    for (int i = 0; i < names.size(); ++i) t.Write(*key, names.at(i), Values.Element(Values.LowBound() + i));
    t.Touch(*key);
    return true;
  });
  // Done after the write has returned, so a write that raises leaves the current key where it was.
  if (written && MakeCurrent) FCurrent = path;
  return written;
}
