/*
 * Carries the storage interface over to a server object: each method packs its arguments, sends
 * them under its own name and unpacks any reply into local variables or the caller's variants.
 * Four small helpers cover the common shapes, by argument count and result type; the rest list
 * their items themselves. Item order and type are part of the message, so they must agree with the
 * server. Two methods with one-byte values drive the message stream by hand and must prepare,
 * write, send, parse, read and release in that order.
 */
#include "pStgServ.h"

#include "uComServ.h"

// Arguments passed by value are copied: the items point at variables.

QString TOvComStorageProxy::getString(const char* name) {
  QString result;
  CallGetMethod(name, {TObjItem(result)});
  return result;
}

// Suits methods with no arguments and a Boolean reply, actions such as CloseStorage and UnLockKey
// as well as plain queries.
bool TOvComStorageProxy::getBoolean(const char* name) {
  bool result = false;
  CallGetMethod(name, {TObjItem(result)});
  return result;
}

bool TOvComStorageProxy::stringToBoolean(const char* name, const QString& argument) {
  QString a = argument;
  bool result = false;
  CallMethod(name, {TObjItem(a)}, {TObjItem(result)});
  return result;
}

// Keeps the order of the two texts: for RenameValue the old name goes first and the new one
// second.
bool TOvComStorageProxy::twoStringsToBoolean(const char* name, const QString& first, const QString& second) {
  QString a = first, b = second;
  bool result = false;
  CallMethod(name, {TObjItem(a), TObjItem(b)}, {TObjItem(result)});
  return result;
}

QString TOvComStorageProxy::Get_CurrentMachine() { return getString("Get_CurrentMachine"); }
QString TOvComStorageProxy::Get_CurrentPath() { return getString("Get_CurrentPath"); }
QString TOvComStorageProxy::Get_CurrentUser() { return getString("Get_CurrentUser"); }
bool TOvComStorageProxy::Get_Exclusive() { return getBoolean("Get_Exclusive"); }
QString TOvComStorageProxy::Get_FileName() { return getString("Get_FileName"); }
QString TOvComStorageProxy::Get_Id() { return getString("Get_Id"); }

TOvRootKey TOvComStorageProxy::Get_RootKey() {
  // The root key travels as a binary block and not as a typed item, so this method and Set_RootKey
  // must keep to the same form.
  TOvRootKey result = 0;
  CallGetBinaryMethod("Get_RootKey", {TOvBlock::Of(result)});
  return result;
}

// The value is already this method's own copy, so the block can be made from it directly.
void TOvComStorageProxy::Set_RootKey(TOvRootKey value) { CallSetBinaryMethod("Set_RootKey", {TOvBlock::Of(value)}); }

QString TOvComStorageProxy::Get_RootPath() { return getString("Get_RootPath"); }
void TOvComStorageProxy::CancelOperation() { CallVoidMethod("CancelOperation"); }
void TOvComStorageProxy::Close() { CallVoidMethod("Close"); }
void TOvComStorageProxy::CloseKey() { CallVoidMethod("CloseKey"); }
bool TOvComStorageProxy::CloseStorage() { return getBoolean("CloseStorage"); }
bool TOvComStorageProxy::CreateKey(const QString& Key) { return stringToBoolean("CreateKey", Key); }
bool TOvComStorageProxy::DeleteKey(const QString& Key) { return stringToBoolean("DeleteKey", Key); }
bool TOvComStorageProxy::DeleteValue(const QString& Name) { return stringToBoolean("DeleteValue", Name); }

bool TOvComStorageProxy::GetDataInfo(const QString& Name, OvVariant& Info) {
  QString name = Name;
  bool result = false;
  // Info is listed on both sides: its present value is sent and the reply writes over it. In the
  // reply the function result comes before Info.
  CallMethod("GetDataInfo", {TObjItem(name), TObjItem(Info)}, {TObjItem(result), TObjItem(Info)});
  return result;
}

int32_t TOvComStorageProxy::GetDataSize(const QString& Name) {
  QString name = Name;
  int32_t result = 0;
  CallMethod("GetDataSize", {TObjItem(name)}, {TObjItem(result)});
  return result;
}

// Hand-coded: a one-byte result block.
TOvDataType TOvComStorageProxy::GetDataType(const QString& Name) {
  // Releases the stream on every way out, including an exception from sending or parsing. It is
  // declared before PrepareStream so that a failure there is covered too.
  struct Release {
    TInterfaceProxy& p;
    ~Release() { p.ReleaseStream(); }
  } release{*this};
  QString name = Name;
  TOvDataType result = 0;
  PrepareStream(kMethodCall, QByteArrayLiteral("GetDataType"));
  GetMessageStream().ExchangeItems({TObjItem(name)}, true);
  SendRequest();
  ParseResponse();
  // The flag is true where arguments are written and false where results are read; the 1 is the
  // block's size in bytes. This must come after ParseResponse and before the stream is released.
  GetMessageStream().ExchangeBlocks({&result}, {1}, false);
  return result;
}

bool TOvComStorageProxy::GetKeyInfo(OvVariant& Info) {
  bool result = false;
  CallMethod("GetKeyInfo", {TObjItem(Info)}, {TObjItem(result), TObjItem(Info)});
  return result;
}

void TOvComStorageProxy::GetKeyNames(OvVariant& Names) {
  // Names goes out as well as back; there is no function result, so the reply holds this one item.
  CallMethod("GetKeyNames", {TObjItem(Names)}, {TObjItem(Names)});
}

// Hand-coded: a one-byte argument block.
QString TOvComStorageProxy::GetStringOfType(TOvDataType DataType) {
  struct Release {
    TInterfaceProxy& p;
    ~Release() { p.ReleaseStream(); }
  } release{*this};
  TOvDataType type = DataType;
  QString result;
  PrepareStream(kMethodCall, QByteArrayLiteral("GetStringOfType"));
  // A single byte goes out as a block, while the text comes back as a normal item; neither form
  // can be changed on one side only.
  GetMessageStream().ExchangeBlocks({&type}, {1}, true);
  SendRequest();
  ParseResponse();
  GetMessageStream().ExchangeItems({TObjItem(result)}, false);
  return result;
}

void TOvComStorageProxy::GetValueNames(OvVariant& Names) {
  CallMethod("GetValueNames", {TObjItem(Names)}, {TObjItem(Names)});
}

bool TOvComStorageProxy::HasSubKeys() { return getBoolean("HasSubKeys"); }
bool TOvComStorageProxy::KeyExists(const QString& Key) { return stringToBoolean("KeyExists", Key); }
bool TOvComStorageProxy::LoadKey(const QString& Name) { return stringToBoolean("LoadKey", Name); }

bool TOvComStorageProxy::LockKey(bool& Flag) {
  bool result = false;
  // The caller's Flag is sent and then overwritten from the reply, so it can differ after the call
  // whatever the result is.
  CallMethod("LockKey", {TObjItem(Flag)}, {TObjItem(result), TObjItem(Flag)});
  return result;
}

bool TOvComStorageProxy::MoveKey(const QString& OldName, const QString& NewName, bool Delete) {
  QString a = OldName, b = NewName;
  bool del = Delete, result = false;
  CallMethod("MoveKey", {TObjItem(a), TObjItem(b), TObjItem(del)}, {TObjItem(result)});
  return result;
}

void TOvComStorageProxy::Open(const QString& FileName, bool Exclusive, const QString& Machine, const QString& User) {
  QString file = FileName, machine = Machine, user = User;
  bool exclusive = Exclusive;
  CallSetMethod("Open", {TObjItem(file), TObjItem(exclusive), TObjItem(machine), TObjItem(user)});
}

bool TOvComStorageProxy::OpenKey(const QString& Key, bool CanCreate) {
  QString key = Key;
  bool canCreate = CanCreate, result = false;
  CallMethod("OpenKey", {TObjItem(key), TObjItem(canCreate)}, {TObjItem(result)});
  return result;
}

OvVariant TOvComStorageProxy::ReadData(const QString& Name) {
  QString name = Name;
  OvVariant result;
  CallMethod("ReadData", {TObjItem(name)}, {TObjItem(result)});
  return result;
}

void TOvComStorageProxy::ReadValues(const QString& Key, OvVariant& Values) {
  QString key = Key;
  CallMethod("ReadValues", {TObjItem(key), TObjItem(Values)}, {TObjItem(Values)});
}

bool TOvComStorageProxy::ReadValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                                      OvVariant& Values) {
  QString key = Key, names = Names;
  bool canCreate = CanCreate, makeCurrent = MakeCurrent, result = false;
  // Five items go out and two come back. Values is the only one in both lists, and the caller's
  // own variant is bound, so the reply lands there directly.
  CallMethod("ReadValuesEx",
             {TObjItem(key), TObjItem(canCreate), TObjItem(makeCurrent), TObjItem(names), TObjItem(Values)},
             {TObjItem(result), TObjItem(Values)});
  return result;
}

bool TOvComStorageProxy::RenameStorage(const QString& OldName, const QString& NewName) {
  return twoStringsToBoolean("RenameStorage", OldName, NewName);
}

bool TOvComStorageProxy::RenameValue(const QString& OldName, const QString& NewName) {
  return twoStringsToBoolean("RenameValue", OldName, NewName);
}

bool TOvComStorageProxy::SaveKey(const QString& Name) { return stringToBoolean("SaveKey", Name); }
bool TOvComStorageProxy::UnLockKey() { return getBoolean("UnLockKey"); }
bool TOvComStorageProxy::ValueExists(const QString& Name) { return stringToBoolean("ValueExists", Name); }

void TOvComStorageProxy::WriteData(const QString& Name, const OvVariant& Data) {
  QString name = Name;
  OvVariant data = Data;
  CallSetMethod("WriteData", {TObjItem(name), TObjItem(data)});
}

void TOvComStorageProxy::WriteValues(const QString& Key, const OvVariant& Values) {
  QString key = Key;
  OvVariant values = Values;
  CallSetMethod("WriteValues", {TObjItem(key), TObjItem(values)});
}

bool TOvComStorageProxy::WriteValuesEx(const QString& Key, bool CanCreate, bool MakeCurrent, const QString& Names,
                                       const OvVariant& Values) {
  QString key = Key, names = Names;
  bool canCreate = CanCreate, makeCurrent = MakeCurrent, result = false;
  // Values is copied because the parameter is const; unlike in ReadValuesEx it is not part of the
  // reply.
  OvVariant values = Values;
  CallMethod("WriteValuesEx",
             {TObjItem(key), TObjItem(canCreate), TObjItem(makeCurrent), TObjItem(names), TObjItem(values)},
             {TObjItem(result)});
  return result;
}

// Must run before a proxy of this class id is asked for, since the factory is what creates it.
void pStgServInitialization() {
  OvRegisterProxyFactory([] { return new TOvComStorageProxy; }, CLASS_OvComStorageProxy,
                         QStringLiteral("TOvComStorageProxy"));
}
