#pragma once
// The framework's base interfaces: the storage of the repository
// (IOvComStorage), the named locks (IOvComLocks) and the application
// server's class provider (IOvClassProvider), with their identifiers and the
// class identifiers of the objects and proxies that implement them.
//
// Methods come in slot order after the three of IUnknown. They are plain
// in-process calls: on an object of the storage module loaded into the
// process, or on a proxy that forwards each call to the application server.
//
// Text in memory is QString (the wire carries Windows-1250 bytes), variants
// are OvVariant, date-times days since 30 December 1899.
//
// Failures: a method with a result reports a refused or impossible operation
// by it (false, an empty variant, -1). A failure of the storage itself (a file
// that cannot be written, a busy file after the wait, a transport error)
// raises: an in-process object raises OvException (its message says why),
// a proxy raises the server's error as EDOError. Nothing else is raised.
//
// This header is used by the storage module too, which links only the
// platform layer: it must stay free of anything that needs orvex_core code.
#include "OvCom.h"
#include "OvVariant.h"

#include <QString>
#include <cstdint>

// A root of the repository (one byte; the framework uses 0 and 3).
using TOvRootKey = uint8_t;
// The type of a stored value (one byte; see IOvComStorage::GetDataType).
using TOvDataType = uint8_t;

// Data types the storage reports for a value.
enum : TOvDataType {
  dtNone = 0,       // no such value
  dtString = 1,     // text
  dtInteger = 3,    // smallint, integer, byte, error
  dtBinary = 4,     // byte array
  dtBoolean = 5,
  dtFloat = 6,      // single, double
  dtCurrency = 7,
  dtDateTime = 8,
  dtArray = 9,      // any other array
  dtEmpty = 10,     // an empty or null variant
};

struct IOvComStorage : IUnknown {
  static constexpr GUID IID{0x6F6DC081, 0x1FF4, 0x11D1, {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};

  // Paths: keys are separated by "\"; a path that starts with "\" is taken
  // from the root, any other from the current key. Names of keys and
  // values compare without regard to case and keep the case they were
  // created with. Every method but Open needs an open storage (false,
  // empty or -1 otherwise).

  virtual QString Get_CurrentMachine() = 0;  // as given to Open
  virtual QString Get_CurrentPath() = 0;     // the current key ("\" at the root)
  virtual QString Get_CurrentUser() = 0;     // as given to Open
  virtual bool Get_Exclusive() = 0;
  virtual QString Get_FileName() = 0;        // full path of the open file
  virtual QString Get_Id() = 0;              // this connection's identifier
  virtual TOvRootKey Get_RootKey() = 0;
  // Selects the root; the current key becomes the root ("\").
  virtual void Set_RootKey(TOvRootKey value) = 0;
  // The current key with its root: "<root>:<current path>" ("3:\A\B").
  virtual QString Get_RootPath() = 0;
  // Nothing runs in the background, so there is nothing to cancel.
  virtual void CancelOperation() = 0;
  // Ends the connection: releases the file, its key locks and the state
  // Open set. Open may be called again afterwards.
  virtual void Close() = 0;
  // The current key becomes the root.
  virtual void CloseKey() = 0;
  // Close; true when a storage was open.
  virtual bool CloseStorage() = 0;
  // Creates Key and its missing parents (the current key stays); true when
  // it exists afterwards.
  virtual bool CreateKey(const QString& Key) = 0;
  // Deletes Key with everything below it; false when it does not exist or
  // is the root.
  virtual bool DeleteKey(const QString& Key) = 0;
  // A value of the current key; false when it does not exist.
  virtual bool DeleteValue(const QString& Name) = 0;
  // Info := [data type, data size] of a value of the current key.
  virtual bool GetDataInfo(const QString& Name, OvVariant& Info) = 0;
  // Bytes of a value: text in Windows-1250 bytes, byte arrays their bytes,
  // numbers their size in memory (smallint 2, integer 4, double 8 ...),
  // other arrays the size of their stored form; -1 when there is no value.
  virtual int32_t GetDataSize(const QString& Name) = 0;
  virtual TOvDataType GetDataType(const QString& Name) = 0;
  // Info := [subkeys, longest subkey name, values, longest value name,
  // largest data size, last change (date-time)] of the current key.
  virtual bool GetKeyInfo(OvVariant& Info) = 0;
  // Names := array 0..n-1 of the subkey names of the current key, in name
  // order (case ignored).
  virtual void GetKeyNames(OvVariant& Names) = 0;
  // "None", "String", "Integer", "Binary", "Boolean", "Float", "Currency",
  // "DateTime", "Array", "Empty"; empty for other types.
  virtual QString GetStringOfType(TOvDataType DataType) = 0;
  // Names := array 0..n-1 of the value names of the current key, in name order.
  virtual void GetValueNames(OvVariant& Names) = 0;
  virtual bool HasSubKeys() = 0;
  virtual bool KeyExists(const QString& Key) = 0;
  // Replaces everything below the current key by the contents of a file
  // that SaveKey wrote. Name is a plain file name in the storage file's
  // folder (no folder parts).
  virtual bool LoadKey(const QString& Name) = 0;
  // Locks the current key for this connection (named locks shared by every
  // process of the file); Flag := true when another connection holds it.
  // True when this connection holds the lock afterwards.
  virtual bool LockKey(bool& Flag) = 0;
  // Copies OldName (with everything below) to NewName, which must not
  // exist; with Delete the key is moved instead.
  virtual bool MoveKey(const QString& OldName, const QString& NewName, bool Delete) = 0;
  // Opens the storage file: FileName empty = the "StorageFile" setting;
  // otherwise a plain file name in that file's folder. Exclusive keeps every
  // other connection out while this one is open. Raises when the file
  // cannot be opened.
  virtual void Open(const QString& FileName, bool Exclusive, const QString& Machine, const QString& User) = 0;
  // Makes Key the current key; false (current key unchanged) when it does
  // not exist and CanCreate is false.
  virtual bool OpenKey(const QString& Key, bool CanCreate) = 0;
  // A value of the current key; empty when there is no such value.
  virtual OvVariant ReadData(const QString& Name) = 0;
  // Values := array 0..n-1 of [name, value] pairs (two-element arrays) of
  // every value of Key, in name order; empty when Key does not exist.
  virtual void ReadValues(const QString& Key, OvVariant& Values) = 0;
  // Names: value names separated by ";" (a trailing ";" ends the list).
  // Values := array 0..n-1 with the value of each name (empty when the key
  // has no such value). False when Key does not exist (and is not created).
  // With MakeCurrent, Key becomes the current key on success.
  virtual bool ReadValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                            OvVariant& Values) = 0;
  // Renames a storage file of the storage file's folder that no connection
  // has open (plain names).
  virtual bool RenameStorage(const QString& OldName, const QString& NewName) = 0;
  // False when OldName does not exist or NewName does (case aside).
  virtual bool RenameValue(const QString& OldName, const QString& NewName) = 0;
  // Writes the current key with everything below it to a file (a plain
  // name in the storage file's folder) that LoadKey reads.
  virtual bool SaveKey(const QString& Name) = 0;
  // Releases the lock LockKey took on the current key; false when not held.
  virtual bool UnLockKey() = 0;
  virtual bool ValueExists(const QString& Name) = 0;
  // Writes a value of the current key. Raises when it cannot be written.
  virtual void WriteData(const QString& Name, const OvVariant& Data) = 0;
  // Creates Key as needed and writes every [name, value] pair of Values
  // (ReadValues' form) in one transaction. Raises when it cannot be written.
  virtual void WriteValues(const QString& Key, const OvVariant& Values) = 0;
  // Writes element i of Values (from its low bound) under name i of Names,
  // all in one transaction; false when Key does not exist (and CanCreate is
  // false) or Values has fewer elements than Names has names.
  virtual bool WriteValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                             const OvVariant& Values) = 0;

protected:
  ~IOvComStorage() = default;
};

struct IOvComLocks : IUnknown {
  static constexpr GUID IID{0xD3CDE403, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};

  // Locks are named (case ignored) and held by the locks object that took
  // them: a lock another object holds is refused, in this process or any
  // other. Locks end with UnLock, with the object, or with its process.

  // True when this object holds the lock afterwards (also when it already did).
  virtual bool Lock(const QString& Name) = 0;
  virtual void UnLock(const QString& Name) = 0;
  // True when any object holds the lock.
  virtual bool IsLocked(const QString& Name) = 0;
  // Releases every lock of this object.
  virtual void UnLockAll() = 0;

protected:
  ~IOvComLocks() = default;
};

struct IOvClassProvider : IUnknown {
  static constexpr GUID IID{0x1934DA81, 0x59B2, 0x11D1, {0x98, 0xCE, 0x00, 0xA0, 0x24, 0x9F, 0xD2, 0x61}};

  // A new object of the class on the server (its IUnknown); raises when the
  // server cannot make it.
  virtual OvComPtr<IUnknown> CreateInstance(const GUID& ClassId) = 0;
  // Announces the client; the server refuses with an EDOError whose help
  // context is 1 (version mismatch) or 2 (too many clients).
  virtual void RegisterConnection(const QString& User, const QString& Machine, const QString& Version) = 0;
  virtual void FreeUnusedLibraries() = 0;
  virtual QString GetUserList() = 0;
  virtual QString GetModuleList() = 0;
  virtual int32_t GetMachineCount() = 0;
  virtual int32_t GetBytesSent() = 0;
  virtual int32_t GetBytesReceived() = 0;
  virtual void ResetCounters() = 0;
  virtual double GetServerDateTime() = 0;
  virtual void CloseConnection(int32_t Connection) = 0;

protected:
  ~IOvClassProvider() = default;
};

// Classes of the objects that implement the interfaces.
inline constexpr GUID CLSID_OvComStorage{0x6F6DC082, 0x1FF4, 0x11D1, {0x8D, 0x57, 0xB4, 0xB1, 0x2E, 0x3D, 0x80, 0x1B}};
inline constexpr GUID CLSID_OvComLocks{0xD3CDE404, 0x4967, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}};
inline constexpr GUID CLSID_OvClassProvider{0x1934DA82, 0x59B2, 0x11D1, {0x98, 0xCE, 0x00, 0xA0, 0x24, 0x9F, 0xD2, 0x61}};

// Classes of the proxies that stand for them on a client.
inline constexpr GUID CLASS_OvIUnknownProxy{0x8058C821, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
inline constexpr GUID CLASS_OvComLocksProxy{0x8058C825, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
inline constexpr GUID CLASS_OvComStorageProxy{0x8058C827, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
inline constexpr GUID CLASS_OvClassProviderProxy{0x9BFD1E22, 0x3963, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
