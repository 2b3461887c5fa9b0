#pragma once
// The storage class {6F6DC082-...} of the storage module: one connection to
// a storage file (IOvComStorage). A storage object is used by one thread at
// a time; the file's shared connection serialises the objects of a process.
#include "uLckServer.h"
#include "uStgTree.h"

#include "OvComObj.h"
#include "iOrvexBase.h"

#include <QStringList>
#include <memory>

// The "StorageFile" setting as the program that loaded the module finds it.
QString OvStgConfiguredFile();
// A file of the storage file's folder named by a client: only a plain name
// (no folder parts, not "." or ".."). Raises OvException otherwise.
QString OvStgFileInFolder(const QString& storageFile, const QString& name);
// Value names of a ";" list ("a;b;" -> [a, b]).
QStringList OvStgSplitNames(const QString& names);
// The data type and its name that the storage reports for a stored value.
TOvDataType OvStgDataType(const TOvStgData& stored);
QString OvStgTypeName(TOvDataType type);

class TOvComStorageObject : public TOvComObject<IOvComStorage> {
public:
  TOvComStorageObject();
  ~TOvComStorageObject() override;

  QString Get_CurrentMachine() override { return FMachine; }
  QString Get_CurrentPath() override { return OvStgJoinPath(FCurrent); }
  QString Get_CurrentUser() override { return FUser; }
  bool Get_Exclusive() override { return FExclusive; }
  QString Get_FileName() override { return FFile; }
  QString Get_Id() override { return FId; }
  TOvRootKey Get_RootKey() override { return FRoot; }
  void Set_RootKey(TOvRootKey value) override;
  QString Get_RootPath() override;
  void CancelOperation() override {}
  void Close() override;
  void CloseKey() override { FCurrent.clear(); }
  bool CloseStorage() override;
  bool CreateKey(const QString& Key) override;
  bool DeleteKey(const QString& Key) override;
  bool DeleteValue(const QString& Name) override;
  bool GetDataInfo(const QString& Name, OvVariant& Info) override;
  int32_t GetDataSize(const QString& Name) override;
  TOvDataType GetDataType(const QString& Name) override;
  bool GetKeyInfo(OvVariant& Info) override;
  void GetKeyNames(OvVariant& Names) override;
  QString GetStringOfType(TOvDataType DataType) override { return OvStgTypeName(DataType); }
  void GetValueNames(OvVariant& Names) override;
  bool HasSubKeys() override;
  bool KeyExists(const QString& Key) override;
  bool LoadKey(const QString& Name) override;
  bool LockKey(bool& Flag) override;
  bool MoveKey(const QString& OldName, const QString& NewName, bool Delete) override;
  void Open(const QString& FileName, bool Exclusive, const QString& Machine, const QString& User) override;
  bool OpenKey(const QString& Key, bool CanCreate) override;
  OvVariant ReadData(const QString& Name) override;
  void ReadValues(const QString& Key, OvVariant& Values) override;
  bool ReadValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                    OvVariant& Values) override;
  bool RenameStorage(const QString& OldName, const QString& NewName) override;
  bool RenameValue(const QString& OldName, const QString& NewName) override;
  bool SaveKey(const QString& Name) override;
  bool UnLockKey() override;
  bool ValueExists(const QString& Name) override;
  void WriteData(const QString& Name, const OvVariant& Data) override;
  void WriteValues(const QString& Key, const OvVariant& Values) override;
  bool WriteValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                     const OvVariant& Values) override;

private:
  template <class F>
  auto read(F&& f) {
    return FDb->Transaction(false, [&] {
      TOvStgTree tree(*FDb);
      return f(tree);
    });
  }
  template <class F>
  auto write(F&& f) {
    return FDb->Transaction(true, [&] {
      TOvStgTree tree(*FDb);
      return f(tree);
    });
  }
  void requireOpen() const;
  std::optional<int64_t> currentKey(TOvStgTree& tree) { return tree.FindKey(FRoot, FCurrent); }
  std::optional<TOvStgData> storedValue(const QString& name);
  QString keyLockName() const;
  QString companionFileOf(const QString& name) const;

  std::shared_ptr<TOvStgDatabase> FDb;
  int FOpenLock = -1;
  std::unique_ptr<TOvNamedLocks> FKeyLocks;
  QString FId;
  QString FFile;
  QString FMachine;
  QString FUser;
  bool FExclusive = false;
  TOvRootKey FRoot = 0;
  QStringList FCurrent;
};
