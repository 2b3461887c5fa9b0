#pragma once
// The object manager: every framework object that is made by class
// identifier is made here, in the program itself (the program's class-object
// function), in a module loaded into the process (a shared library that
// exports DllGetClassObject), or on the application server (through the
// class provider). The storage and locks classes always come from the
// "StorageDLL" module; every other class takes its registration from the
// repository (root 3, key "\<packed class identifier>").
//
// The manager's state is made at its first use (reading the settings and
// the command line then) and ends with the program: OvFinalizeApp, the
// storage pool, the report of objects still open, the modules.
//
// Typical use:
//   OvComPtr<IOvComStorage> storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
#include "OvCom.h"
#include "OvComObj.h"
#include "OvConfig.h"
#include "iOrvexBase.h"
#include "uContain.h"

#include <QString>
#include <QStringList>
#include <functional>

class TOvStoragePool;

// ---- configuration and published state ----

// The settings as the program programFile with the command-line parameters
// finds them: read by OvReadRepositorySettings, then the switches LOCAL
// (local mode), else REMOTE (not local), else SELFREMOTE (not local, the
// server is this computer). In local mode the server is this computer and
// the provider program is the program itself.
TOvRepositorySettings OvReadObjectManagerSettings(const QString& programFile, const QStringList& parameters);
// The settings of this process (switches applied).
const TOvRepositorySettings& OvObjectManagerSettings();
// Reads the settings and the command line again and empties the class cache:
// for tests and embedders that change the configuration (ORVEX_CFG) while
// nothing is being created. parameters: the program's arguments without its
// name (the running program's when not given).
void OvReloadObjectManager();
void OvReloadObjectManager(const QStringList& parameters);

// True when the server name denotes this computer: the computer name,
// "LocalHost", "127.0.0.1" (any case), or an IP address of the computer name.
bool OvIsThisComputer(const QString& serverName);
// True when the provider program is this program and the server this computer.
bool OvIsProvider();
// The "ServerNotificationInterval" setting (seconds).
int OvServerNotificationInterval();
// "ZIDOR2IduDizavu" and the "ServiceNameSuffix" setting.
QString OvAppServerServiceName();
// "2.01.41", the framework version a client announces to the provider.
QString OvFrameworkVersion();

// The class-object function of the program's own classes (nullptr until the
// program installs one): the factory of classId queried for interfaceId.
using TOvGetClassObjectFunc = HRESULT (*)(const GUID& classId, const GUID& interfaceId, void** object);
extern TOvGetClassObjectFunc OvStandaloneGetClassObject;

// ---- the road to the application server ----

// Makes the connection to the class provider of the server the settings
// name (starting the provider program or service first when they say so)
// and returns the provider. Installed by the distributed-object client;
// raises when the server cannot be reached. Without a connector the manager
// cannot create remote objects (REGDB_E_READREGDB, error 1703).
using TOvProviderConnector = std::function<OvComPtr<IOvClassProvider>(const TOvRepositorySettings& settings)>;
void OvSetProviderConnector(TOvProviderConnector connector);

// Interfaces the client can use on the server, with the class of the proxy
// that stands for each; the distributed-object client registers them.
struct TOvProxyRegistration {
  GUID InterfaceId;
  GUID ProxyClassId;
};
const QList<TOvProxyRegistration>& OvProxyRegistrations();

// ---- class cache and module table ----

// A class's registration as the manager uses it.
class TOvClassBucket : public TOvBucket {
public:
  TOvClassBucket(const QString& packedClassId, bool internal, bool remote, const QString& modulePath);
  bool Internal;
  bool Remote;
  QString ModulePath;  // absolute
};

// A loaded module; destroying the bucket unloads it.
class TOvDllBucket : public TOvBucket {
public:
  TOvDllBucket(const QString& path, const TOvModuleHandle& module);
  ~TOvDllBucket() override;
  TOvModuleHandle Module;
};

// The class cache: adding the storage class's bucket runs the
// single-instance guard first.
class TOvClassCache : public TOvSortedCollection {
public:
  using TOvSortedCollection::Add;
  int Add(TOvBucket* bucket) override;
};

// The registration of a class, from the cache or made now (error 1702 when
// the repository has none). The bucket lives until the manager ends.
TOvClassBucket* OvClassBucketOf(const GUID& classId);
// The loaded module of path, loaded now when needed (error 1701 with the
// path when it cannot be loaded).
TOvDllBucket* OvModuleBucketOf(const QString& path);
// How many modules this process has loaded (each load of a path counts once
// until it is unloaded again).
int OvModuleLoadCount();
// Paths of the modules loaded now.
QStringList OvLoadedModules();

// ---- single-instance guard ----

// The mutex name of a storage file (full path): its last 260 characters,
// every backslash replaced by "_".
QString OvSingleInstanceMutexName(const QString& storageFile);

// ---- object creation ----

// Creates an object; returns a COM result code or the framework code 1395
// or 1829; never raises. On success *object holds one reference.
HRESULT OvTryCreateObject(const GUID& classId, const GUID& interfaceId, void** object);
// The raising form: errors 1703-1710, a silent abort for CO_E_APPSINGLEUSE,
// the OLE error for any other failure.
void OvCreateObject(void** object, const GUID& classId, const GUID& interfaceId);

template <class T>
OvComPtr<T> OvCreateObject(const GUID& classId) {
  OvComPtr<T> object;
  OvCreateObject(object.put(), classId, T::IID);
  return object;
}

// Nothing for 0; otherwise raises OvOleError (code 0, level 2) with the code.
void OvRaiseOleResult(HRESULT code);

// ---- open objects and the end ----

// "dosud otevřen 1 objekt", "dosud otevřeny 3 objekty", "dosud otevřeno 5 objektů".
QString OvStayOpenMessage(int count);
// The lines the manager's end sends to the debugger: "Třída <class>: <stay
// open message>" for every class with objects still open.
QStringList OvOpenObjectsReport();
// Releases the provider connection and the idle modules. Programs call it
// when they end.
void OvFinalizeApp();
// Unloads every module whose DllCanUnloadNow says it may go.
void OvReleaseIdleModules();

// The storage pool of the repository (nullptr once the manager has ended).
TOvStoragePool* OvStoragePool();
