/*
 * Wraps a storage and passes each call on with its arguments and result unchanged, after raising a
 * counter kept under the method's name. The overrides share one path: count notes the name and
 * hands back the wrapped storage, on which the same method is then called. Tests read calls for a
 * single method or total for the sum. Calls the wrapped storage makes on itself do not come
 * through here and are not counted.
 */
#pragma once
// A storage that forwards every call to a real one and counts the calls by
// method name, for tests that must see what the repository asks.
#include "iOrvexBase.h"

#include <QMap>
#include <QString>

class CountingStorage : public TOvComImpl<IOvComStorage> {
public:
  // inner must not be null, since every forwarded call goes straight through it. The wrapper holds
  // its own reference, so the storage lives at least as long as the wrapper.
  explicit CountingStorage(OvComPtr<IOvComStorage> inner) : FInner(std::move(inner)) {}
  // A method that was not called has no entry. The map is public, so a test can clear it between
  // two steps and count only the later one.
  QMap<QString, int> calls;
  // Sums over all methods: two ReadData calls and one OpenKey give 3.
  int total() const {
    int n = 0;
    for (int c : calls) n += c;
    return n;
  }
  // The count goes up before the real call is made, so a call that raises an error is counted as
  // well.
  QString Get_CurrentMachine() override { return count("Get_CurrentMachine")->Get_CurrentMachine(); }
  QString Get_CurrentPath() override { return count("Get_CurrentPath")->Get_CurrentPath(); }
  QString Get_CurrentUser() override { return count("Get_CurrentUser")->Get_CurrentUser(); }
  bool Get_Exclusive() override { return count("Get_Exclusive")->Get_Exclusive(); }
  QString Get_FileName() override { return count("Get_FileName")->Get_FileName(); }
  QString Get_Id() override { return count("Get_Id")->Get_Id(); }
  TOvRootKey Get_RootKey() override { return count("Get_RootKey")->Get_RootKey(); }
  // Reading and setting the root key count under separate names, so a test can tell them apart.
  void Set_RootKey(TOvRootKey v) override { count("Set_RootKey")->Set_RootKey(v); }
  QString Get_RootPath() override { return count("Get_RootPath")->Get_RootPath(); }
  void CancelOperation() override { count("CancelOperation")->CancelOperation(); }
  void Close() override { count("Close")->Close(); }
  void CloseKey() override { count("CloseKey")->CloseKey(); }
  bool CloseStorage() override { return count("CloseStorage")->CloseStorage(); }
  bool CreateKey(const QString& k) override { return count("CreateKey")->CreateKey(k); }
  bool DeleteKey(const QString& k) override { return count("DeleteKey")->DeleteKey(k); }
  bool DeleteValue(const QString& n) override { return count("DeleteValue")->DeleteValue(n); }
  // The caller's variant goes on by reference, so the wrapped storage fills it directly; the other
  // methods with output arguments work the same way.
  bool GetDataInfo(const QString& n, OvVariant& i) override { return count("GetDataInfo")->GetDataInfo(n, i); }
  int32_t GetDataSize(const QString& n) override { return count("GetDataSize")->GetDataSize(n); }
  TOvDataType GetDataType(const QString& n) override { return count("GetDataType")->GetDataType(n); }
  bool GetKeyInfo(OvVariant& i) override { return count("GetKeyInfo")->GetKeyInfo(i); }
  void GetKeyNames(OvVariant& n) override { count("GetKeyNames")->GetKeyNames(n); }
  QString GetStringOfType(TOvDataType t) override { return count("GetStringOfType")->GetStringOfType(t); }
  void GetValueNames(OvVariant& n) override { count("GetValueNames")->GetValueNames(n); }
  bool HasSubKeys() override { return count("HasSubKeys")->HasSubKeys(); }
  bool KeyExists(const QString& k) override { return count("KeyExists")->KeyExists(k); }
  bool LoadKey(const QString& n) override { return count("LoadKey")->LoadKey(n); }
  bool LockKey(bool& f) override { return count("LockKey")->LockKey(f); }
  bool MoveKey(const QString& o, const QString& n, bool d) override { return count("MoveKey")->MoveKey(o, n, d); }
  void Open(const QString& f, bool e, const QString& m, const QString& u) override { count("Open")->Open(f, e, m, u); }
  bool OpenKey(const QString& k, bool c) override { return count("OpenKey")->OpenKey(k, c); }
  OvVariant ReadData(const QString& n) override { return count("ReadData")->ReadData(n); }
  void ReadValues(const QString& k, OvVariant& v) override { count("ReadValues")->ReadValues(k, v); }
  // Counted apart from ReadValues; a test that wants every bulk read has to add the two.
  bool ReadValuesEx(const QString& k, bool c, bool m, const QString& n, OvVariant& v) override {
    return count("ReadValuesEx")->ReadValuesEx(k, c, m, n, v);
  }
  bool RenameStorage(const QString& o, const QString& n) override { return count("RenameStorage")->RenameStorage(o, n); }
  bool RenameValue(const QString& o, const QString& n) override { return count("RenameValue")->RenameValue(o, n); }
  bool SaveKey(const QString& n) override { return count("SaveKey")->SaveKey(n); }
  bool UnLockKey() override { return count("UnLockKey")->UnLockKey(); }
  bool ValueExists(const QString& n) override { return count("ValueExists")->ValueExists(n); }
  void WriteData(const QString& n, const OvVariant& d) override { count("WriteData")->WriteData(n, d); }
  void WriteValues(const QString& k, const OvVariant& v) override { count("WriteValues")->WriteValues(k, v); }
  bool WriteValuesEx(const QString& k, bool c, bool m, const QString& n, const OvVariant& v) override {
    return count("WriteValuesEx")->WriteValuesEx(k, c, m, n, v);
  }

private:
  // The name is typed by hand in each override and must match the method called on the result, or
  // the count lands under the wrong key.
  IOvComStorage* count(const char* method) {
    // The first use of a name inserts it with 0, so it becomes 1 here.
    ++calls[QString::fromLatin1(method)];
    // The pointer is only borrowed for the one call; FInner keeps the ownership.
    return FInner.get();
  }
  OvComPtr<IOvComStorage> FInner;
};
