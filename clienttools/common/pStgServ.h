/*
 * Gives client code the full IOvComStorage interface for a storage that lives on the server. A
 * call's control path runs from the interface method, through the TOvProxyOf base, to the server's
 * object, and results return as the return value or through a non-const reference. Three private
 * helpers serve methods that share a signature and differ only in the call's name. Proxies come
 * from the class factory that pStgServInitialization sets up, so it has to run before the first
 * one is requested.
 */
#pragma once
// The storage's proxy: every IOvComStorage call becomes one named call on
// the server's storage object.
#include "iOrvexBase.h"
#include "uInterfaceProxy.h"

class TOvComStorageProxy : public TOvProxyOf<IOvComStorage> {
public:
  QString Get_CurrentMachine() override;
  QString Get_CurrentPath() override;
  QString Get_CurrentUser() override;
  bool Get_Exclusive() override;
  QString Get_FileName() override;
  QString Get_Id() override;
  TOvRootKey Get_RootKey() override;
  void Set_RootKey(TOvRootKey value) override;
  QString Get_RootPath() override;
  void CancelOperation() override;
  void Close() override;
  void CloseKey() override;
  bool CloseStorage() override;
  bool CreateKey(const QString& Key) override;
  bool DeleteKey(const QString& Key) override;
  bool DeleteValue(const QString& Name) override;
  bool GetDataInfo(const QString& Name, OvVariant& Info) override;
  int32_t GetDataSize(const QString& Name) override;
  TOvDataType GetDataType(const QString& Name) override;
  bool GetKeyInfo(OvVariant& Info) override;
  void GetKeyNames(OvVariant& Names) override;
  QString GetStringOfType(TOvDataType DataType) override;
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

protected:
  // Protected, so outside code can neither delete a proxy through this type nor keep one as a
  // local variable.
  ~TOvComStorageProxy() override = default;

private:
  // The name is plain text the compiler cannot check, so a misspelt one shows only when the call
  // is made.
  QString getString(const char* name);
  bool getBoolean(const char* name);
  // A function of one string argument with a Boolean result.
  bool stringToBoolean(const char* name, const QString& argument);
  // Fits RenameStorage and RenameValue, which both take the old name first; a swapped pair would
  // still compile.
  bool twoStringsToBoolean(const char* name, const QString& first, const QString& second);
};

// The unit's start: the proxy's class factory (CLASS_OvComStorageProxy).
void pStgServInitialization();
