/*
 * Sends each class provider call as a message that carries the method's name, and unpacks any
 * reply into a local variable. Reads of a single number or text share two helpers, and the start
 * function registers factories for both proxy classes.
 */
#include "pProvider.h"

#include "uComServ.h"

// The name goes out as the method to call, so it must match the server's spelling; 0 is the
// starting value that the reply overwrites.
int32_t TOvClassProviderProxy::getInteger(const char* name) {
  int32_t result = 0;
  CallGetMethod(name, {TObjItem(result)});
  return result;
}

QString TOvClassProviderProxy::getString(const char* name) {
  QString result;
  CallGetMethod(name, {TObjItem(result)});
  return result;
}

OvComPtr<IUnknown> TOvClassProviderProxy::CreateInstance(const GUID& ClassId) {
  // The block is made from this copy, since the parameter is const.
  GUID classId = ClassId;
  return CallGetObjectBinaryMethod("CreateInstance", {TOvBlock::Of(classId)});
}

void TOvClassProviderProxy::RegisterConnection(const QString& User, const QString& Machine, const QString& Version) {
  QString user = User, machine = Machine, version = Version;
  CallSetMethod("RegisterConnection", {TObjItem(user), TObjItem(machine), TObjItem(version)});
}

void TOvClassProviderProxy::FreeUnusedLibraries() { CallVoidMethod("FreeUnusedLibraries"); }
QString TOvClassProviderProxy::GetUserList() { return getString("GetUserList"); }
QString TOvClassProviderProxy::GetModuleList() { return getString("GetModuleList"); }
int32_t TOvClassProviderProxy::GetMachineCount() { return getInteger("GetMachineCount"); }
int32_t TOvClassProviderProxy::GetBytesSent() { return getInteger("GetBytesSent"); }
int32_t TOvClassProviderProxy::GetBytesReceived() { return getInteger("GetBytesReceived"); }
void TOvClassProviderProxy::ResetCounters() { CallVoidMethod("ResetCounters"); }

double TOvClassProviderProxy::GetServerDateTime() {
  // The reply is received as an OvExtended and converted to double only after it has been read.
  OvExtended result = OvExtended::FromDouble(0);
  CallGetMethod("GetServerDateTime", {TObjItem(result)});
  return result.ToDouble();
}

void TOvClassProviderProxy::CloseConnection(int32_t Connection) {
  int32_t connection = Connection;
  CallSetMethod("CloseConnection", {TObjItem(connection)});
}

void pProviderInitialization() {
  OvRegisterProxyFactory([] { return new TInterfaceProxy; }, CLASS_OvIUnknownProxy, QStringLiteral("TInterfaceProxy"));
  OvRegisterProxyFactory([] { return new TOvClassProviderProxy; }, CLASS_OvClassProviderProxy,
                         QStringLiteral("TOvClassProviderProxy"));
}
