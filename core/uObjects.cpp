/*
 * Creates objects by class identifier and decides where each one is made: in the program, in a
 * loaded module or through the class provider. OvTryCreateObject finds the class's bucket with
 * OvClassBucketOf and goes on to createLocal or createRemote; OvCreateObject turns the result
 * codes into errors. They share one ObjectManager, built at the first call of manager(), which
 * holds the settings, class cache, module table, storage pool and provider connection. The two
 * collections carry their own locks, the connection and the instance mutex a std::mutex each. The
 * manager's destructor takes these parts down in a fixed order.
 */
#include "uObjects.h"

#include "OvDialogService.h"
#include "OvPaths.h"
#include "uFunc.h"
#include "uMixFunc.h"
#include "uRepObj.h"
#include "uRepos.h"
#include "uSync.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include <atomic>
#include <cstdlib>
#include <mutex>

TOvGetClassObjectFunc OvStandaloneGetClassObject = nullptr;

namespace {

// The command line without the program name, also before the application
// object exists (the manager may be used first by a unit's start-up).
QStringList programArguments() {
  if (QCoreApplication::instance()) return QCoreApplication::arguments().mid(1);
  QFile f(QStringLiteral("/proc/self/cmdline"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList args;
  for (const QByteArray& a : f.readAll().split('\0')) args.append(QString::fromLocal8Bit(a));
  // The system ends each argument with a zero byte, so the split leaves an empty item at the end:
  // prog, zero, -LOCAL, zero gives "prog", "-LOCAL" and "". One item is dropped, so a real empty
  // last argument stays.
  if (!args.isEmpty() && args.back().isEmpty()) args.removeLast();
  return args.mid(1);
}

// Canonical paths resolve symbolic links but are empty for a file that does not exist; then the
// absolute paths are compared as plain text.
bool sameFile(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  return !ca.isEmpty() && !cb.isEmpty() ? ca == cb : QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// A collection's lock held for a scope.
class CollectionLock {
public:
  explicit CollectionLock(TOvThreadCollection& c) : FCollection(c), FItems(c.Lock()) {}
  // Runs on exceptions too, so an error 1701 or 1702 raised during a lookup does not leave the
  // collection locked.
  ~CollectionLock() { FCollection.Unlock(); }
  TOvCollection* operator->() const { return &FItems; }
  TOvCollection& operator*() const { return FItems; }

private:
  TOvThreadCollection& FCollection;
  TOvCollection& FItems;
};

struct ObjectManager {
  ObjectManager()
      : classCache(std::make_unique<TOvThreadCollection>(std::make_unique<TOvClassCache>())),
        modules(TOvThreadCollection::Create<TOvSortedCollection>()),
        pool(std::make_unique<TOvStoragePool>()),
        debugger(std::make_unique<TOvDebugger>(QStringLiteral("uObjects"), QStringLiteral("Object Manager"))) {
    // Nothing called from here may use manager(): its static object is still being built, and
    // entering that initialisation again on the same thread is undefined.
    load(programArguments());
  }
  ~ObjectManager();

  void load(const QStringList& parameters) {
    programFile = OvProgramFileName();
    settings = OvReadObjectManagerSettings(programFile, parameters);
    // The file comparison comes first, so the possible host lookup in OvIsThisComputer is skipped
    // when the provider is another program.
    isProvider = sameFile(settings.Server.ProviderEXE, programFile) && OvIsThisComputer(settings.Client.ServerName);
  }

  QString programFile;
  TOvRepositorySettings settings;
  bool isProvider = false;
  std::unique_ptr<TOvThreadCollection> classCache;
  std::unique_ptr<TOvThreadCollection> modules;
  std::unique_ptr<TOvStoragePool> pool;
  std::unique_ptr<TOvDebugger> debugger;
  // Guards the creation, waiting and reset of mutex below.
  std::mutex mutexLock;
  std::unique_ptr<TOvMutex> mutex;
  // Guards both provider and connector; connectProvider keeps it while connecting, so threads that
  // come meanwhile wait and then share the one connection.
  std::mutex providerLock;
  OvComPtr<IOvClassProvider> provider;
  TOvProviderConnector connector;
  std::atomic<int> moduleLoads{0};
};

std::atomic<bool> g_ended{false};
// Set when the single-instance guard ends the process from inside a
// creation: the class cache's lock is held then, so the cache is left to
// the system instead of being torn down.
std::atomic<bool> g_guardExit{false};

ObjectManager& manager() {
  static ObjectManager m;
  return m;
}

ObjectManager::~ObjectManager() {
  // Set before anything is torn down: from here on OvStoragePool answers nullptr instead of
  // handing out a pool that is going away.
  g_ended = true;
  if (g_guardExit) {
    (void)classCache.release();
    (void)modules.release();
    // The two released collections are now leaked on purpose; the remaining members are still
    // destroyed in the usual way after this return.
    return;
  }
  try {
    OvFinalizeApp();
  } catch (const std::exception& e) {
    debugger->SendError(QString::fromUtf8(e.what()));
  }
  // The pool goes before the report, so the report lists what is open without it. The debugger has
  // to outlive both, as it receives the lines.
  pool.reset();
  for (const QString& line : OvOpenObjectsReport()) debugger->SendError(line);
  modules.reset();
  classCache.reset();
  debugger.reset();
  mutex.reset();
  provider.reset();
}

// ---- single-instance guard ----

void runSingleInstanceGuard(ObjectManager& m) {
  {
    // The inner scope drops this lock before the message and std::exit. The exit destroys the
    // manager with its mutexes, and destroying a locked std::mutex is undefined.
    std::lock_guard lock(m.mutexLock);
    if (!m.mutex) m.mutex = std::make_unique<TOvMutex>(OvSingleInstanceMutexName(m.settings.Server.StorageFile));
    // A zero wait does not block. On success the mutex stays in the manager, so the name remains
    // taken until a reload or the end of the program.
    if (m.mutex->WaitFor(0)) return;
  }
  OvMessageOK(QStringLiteral("Opakované spuštění"),
              QStringLiteral("Pokus o opakované spuštění stejné jednouživatelské\nverze systému PELM X2.\n\n"
                             "Po stisku tlačítka bude aplikace ukončena."),
              mdtError);
  // A program without a window did nothing: its caller must not take the
  // run for a success.
  g_guardExit = true;
  std::exit(OvDialogService::instance() ? 0 : 2);
}

// ---- creation ----

TOvDllGetClassObject moduleEntry(const QString& path) {
  ObjectManager& m = manager();
  // OvModuleBucketOf takes the same lock again on this thread, which works because the
  // collection's lock is re-entrant.
  CollectionLock lock(*m.modules);
  return OvModuleBucketOf(path)->Module.GetClassObject;
}

HRESULT createLocal(const TOvClassBucket& bucket, const GUID& classId, const GUID& interfaceId, void** object) {
  OvComPtr<IOvClassFactory> factory;
  HRESULT hr;
  // A class registered under the program's own path is made by the installed function, without
  // loading any module.
  if (bucket.ModulePath == OvGetModuleName(nullptr)) {
    if (!OvStandaloneGetClassObject) return CO_E_NOTINITIALIZED;
    hr = OvStandaloneGetClassObject(classId, IOvClassFactory::IID, factory.put());
  } else {
    TOvDllGetClassObject getClassObject = nullptr;
    try {
      getClassObject = moduleEntry(bucket.ModulePath);
    } catch (...) {
      // Error 1701 from the module table ends here as a code, which OvCreateObject reports as
      // error 1705.
      return CO_E_DLLNOTFOUND;
    }
    if (!getClassObject) return CLASS_E_CLASSNOTAVAILABLE;
    hr = getClassObject(&classId, &IOvClassFactory::IID, factory.put());
  }
  if (FAILED(hr)) return hr;
  // Covers a class-object function that reports success but hands back no factory, which the next
  // line would dereference.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(nullptr, interfaceId, object);
}

// The provider connection, made and registered at the first remote creation.
HRESULT connectProvider(ObjectManager& m, OvComPtr<IOvClassProvider>& provider) {
  std::lock_guard lock(m.providerLock);
  if (!m.provider) {
    try {
      if (!m.connector) return REGDB_E_READREGDB;
      m.provider = m.connector(m.settings);
      if (!m.provider) return REGDB_E_READREGDB;
      try {
        m.provider->RegisterConnection(OvGetUserName(), OvGetComputerName(), OvFrameworkVersion());
      } catch (const EDOError& e) {
        // The provider refuses a client with help context 1 or 2. These become 1829 and 1395,
        // which OvCreateObject raises as errors 1709 and 1710.
        if (e.helpContext() == 1) return 1829;
        if (e.helpContext() == 2) return 1395;
        // Caught by the outer handler, so any other refusal ends as REGDB_E_READREGDB, that is
        // error 1703.
        throw;
      }
    } catch (...) {
      return REGDB_E_READREGDB;  // the connection, when one came back, stays assigned
    }
  }
  provider = m.provider;
  return S_OK;
}

HRESULT createRemote(const GUID& classId, const GUID& interfaceId, void** object) {
  OvComPtr<IOvClassProvider> provider;
  // Compared with S_OK rather than tested with FAILED, because 1829 and 1395 are positive numbers
  // and FAILED would take them for success.
  if (const HRESULT hr = connectProvider(manager(), provider); hr != S_OK) return hr;
  try {
    const OvComPtr<IUnknown> instance = provider->CreateInstance(classId);
    if (!instance) return E_UNEXPECTED;
    return instance->QueryInterface(interfaceId, object);
  } catch (const OvOleError& e) {
    return e.OleCode;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Each row is an interface identifier followed by the class identifier of its proxy;
// OvProxyRegistrations copies the rows in this order.
const GUID kProxyTable[][2] = {
    {IUnknown::IID, CLASS_OvIUnknownProxy},
    {IOvClassProvider::IID, CLASS_OvClassProviderProxy},
    {{0xE89618C0, 0xAECB, 0x11D1, {0xAA, 0xE2, 0x00, 0x40, 0x95, 0x45, 0x2B, 0x84}},
     {0x8058C823, 0x39BA, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}}},
    {IOvComLocks::IID, CLASS_OvComLocksProxy},
    {IOvComStorage::IID, CLASS_OvComStorageProxy},
    {{0x1C2ADEA1, 0x59D6, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}},
     {0xDE89C661, 0x3A55, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}}},
    {{0x1C2ADEA4, 0x59D6, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}},
     {0xDE89C663, 0x3A55, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}}},
    {{0x1C2ADEA6, 0x59D6, 0x11D1, {0xBB, 0x67, 0x00, 0x20, 0xAF, 0xF9, 0x25, 0x37}},
     {0xDE89C665, 0x3A55, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}}},
};
} // namespace

// ---- configuration and published state ----

TOvRepositorySettings OvReadObjectManagerSettings(const QString& programFile, const QStringList& parameters) {
  TOvRepositorySettings s = OvReadRepositorySettings(programFile);
  // The first match wins: with both -LOCAL and -REMOTE given, the mode is local. Without any of
  // the three switches the value from the settings stays.
  if (OvFindCmdLineSwitch(QStringLiteral("LOCAL"), parameters)) {
    s.Client.Local = true;
  } else if (OvFindCmdLineSwitch(QStringLiteral("REMOTE"), parameters)) {
    s.Client.Local = false;
  } else if (OvFindCmdLineSwitch(QStringLiteral("SELFREMOTE"), parameters)) {
    s.Client.Local = false;
    s.Client.ServerName = OvGetComputerName();
  }
  // Applies whether local mode came from the settings or the switch. With these two values load()
  // finds isProvider true, so classes marked remote are created in this process as well.
  if (s.Client.Local) {
    s.Client.ServerName = OvGetComputerName();
    s.Server.ProviderEXE = QFileInfo(programFile).absoluteFilePath();
  }
  return s;
}

// The reference stays valid across a reload, but the values behind it are replaced in place.
const TOvRepositorySettings& OvObjectManagerSettings() { return manager().settings; }

void OvReloadObjectManager() { OvReloadObjectManager(programArguments()); }

void OvReloadObjectManager(const QStringList& parameters) {
  ObjectManager& m = manager();
  {
    CollectionLock lock(*m.classCache);
    // With the cache empty, the next storage creation passes through TOvClassCache::Add again and
    // so repeats the single-instance check. Loaded modules and the connector are kept.
    lock->ClearAll();
  }
  m.pool->Clear();
  {
    std::lock_guard lock(m.providerLock);
    m.provider.reset();
  }
  {
    std::lock_guard lock(m.mutexLock);
    // The name comes from the StorageFile setting, which may change in load(); the guard makes a
    // new mutex when it next runs.
    m.mutex.reset();
  }
  m.load(parameters);
}

bool OvIsThisComputer(const QString& serverName) {
  const QString computer = OvGetComputerName();
  for (const QString& self : {computer, QStringLiteral("LocalHost"), QStringLiteral("127.0.0.1")})
    if (serverName.compare(self, Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // Only a literal IP address goes on to the host lookup, which blocks. Another host name, such as
  // "server2", is answered false here without being resolved.
  if (!address.setAddress(serverName)) return false;
  const QHostInfo info = QHostInfo::fromName(computer);
  if (info.error() != QHostInfo::NoError) return false;
  for (const QHostAddress& a : info.addresses())
    if (a.isEqual(address)) return true;
  return false;
}

bool OvIsProvider() { return manager().isProvider; }

int OvServerNotificationInterval() { return manager().settings.Client.ServerNotificationInterval; }

QString OvAppServerServiceName() {
  return QStringLiteral("ZIDOR2IduDizavu") + manager().settings.Server.ServiceNameSuffix;
}

// The precision of 2 pads with zeros: 2, 1 and 41 give "2.01.41".
QString OvFrameworkVersion() { return OvFormat(QStringLiteral("%d.%2.2d.%2.2d%s"), {2, 1, 41, QString()}); }

void OvSetProviderConnector(TOvProviderConnector connector) {
  ObjectManager& m = manager();
  std::lock_guard lock(m.providerLock);
  // A connection already made is kept; the new connector is first used after OvReloadObjectManager
  // or OvFinalizeApp has dropped it.
  m.connector = std::move(connector);
}

const QList<TOvProxyRegistration>& OvProxyRegistrations() {
  static const QList<TOvProxyRegistration> table = [] {
    QList<TOvProxyRegistration> t;
    for (const auto& row : kProxyTable) t.append({row[0], row[1]});
    return t;
  }();
  return table;
}

// ---- class cache and module table ----

TOvClassBucket::TOvClassBucket(const QString& packedClassId, bool internal, bool remote, const QString& modulePath)
    : TOvBucket(TVarRec::AnsiString(packedClassId)), Internal(internal), Remote(remote), ModulePath(modulePath) {}

TOvDllBucket::TOvDllBucket(const QString& path, const TOvModuleHandle& module)
    : TOvBucket(TVarRec::AnsiString(path)), Module(module) {}

// Removing a bucket from the module table therefore unloads the library; no pointer into its code
// may be used afterwards.
TOvDllBucket::~TOvDllBucket() { OvUnloadModule(Module); }

int TOvClassCache::Add(TOvBucket* bucket) {
  ObjectManager& m = manager();
  // The check comes before the insertion, so a second instance ends before the storage class is
  // cached and before any storage object is made. Only the provider program is checked.
  if (m.settings.Server.CheckSingleInstance && bucket->KeyText() == OvPackGUID(CLSID_OvComStorage) && m.isProvider)
    runSingleInstanceGuard(m);
  return TOvSortedCollection::Add(bucket);
}

TOvClassBucket* OvClassBucketOf(const GUID& classId) {
  ObjectManager& m = manager();
  const QString key = OvPackGUID(classId);
  // Held from the lookup to the insertion, so two threads asking for the same class cannot both
  // add a bucket.
  CollectionLock lock(*m.classCache);
  if (TOvBucket* found = lock->ItemByKey(key)) return static_cast<TOvClassBucket*>(found);
  std::unique_ptr<TOvClassBucket> bucket;
  // The storage class cannot be looked up in the repository: reading the repository needs a
  // storage object, and the lookup would call itself without end.
  if (classId == CLSID_OvComStorage || classId == CLSID_OvComLocks) {
    bucket = std::make_unique<TOvClassBucket>(key, true, true, m.settings.Server.StorageDLL);
  } else {
    // Reading the registration makes a storage object, which comes back
    // here on this thread: the cache's lock is re-entrant.
    TOvClassDescriptor registration;
    if (!registration.OpenClass(classId, toBrowse)) throw OvError(1702);
    bucket = std::make_unique<TOvClassBucket>(key, registration.Internal, registration.Remote,
                                              OvExpandModulePath(registration.ModulePath));
  }
  // Taken before the move below, which empties the unique pointer.
  TOvClassBucket* result = bucket.get();
  lock->Add(std::move(bucket));
  return result;
}

TOvDllBucket* OvModuleBucketOf(const QString& path) {
  ObjectManager& m = manager();
  CollectionLock lock(*m.modules);
  // Paths are compared exactly, so two spellings of one file give two buckets.
  for (int i = 0; i < lock->Count(); ++i)
    if (lock->Items(i)->KeyText() == path) return static_cast<TOvDllBucket*>(lock->Items(i));
  TOvModuleHandle module;
  QString reason;
  if (!OvLoadModule(path, module, &reason)) {
    // The reason is sent now because createLocal keeps nothing of the error except
    // CO_E_DLLNOTFOUND.
    m.debugger->SendError(reason);
    throw OvError(1701, {path});
  }
  // Nothing lowers this count; a module that is unloaded and loaded again counts twice.
  ++m.moduleLoads;
  auto bucket = std::make_unique<TOvDllBucket>(path, module);
  TOvDllBucket* result = bucket.get();
  lock->Add(std::move(bucket));
  return result;
}

int OvModuleLoadCount() { return manager().moduleLoads; }

QStringList OvLoadedModules() {
  ObjectManager& m = manager();
  CollectionLock lock(*m.modules);
  QStringList paths;
  for (int i = 0; i < lock->Count(); ++i) paths.append(lock->Items(i)->KeyText());
  return paths;
}

QString OvSingleInstanceMutexName(const QString& storageFile) {
  // The end of a long path is kept, where the file name is: of 300 characters the first 40 are
  // dropped.
  QString name = storageFile.size() > 260 ? storageFile.right(260) : storageFile;
  return name.replace(u'\\', u'_');
}

// ---- object creation ----

HRESULT OvTryCreateObject(const GUID& classId, const GUID& interfaceId, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  try {
    const TOvClassBucket* bucket = nullptr;
    try {
      bucket = OvClassBucketOf(classId);
    } catch (const EAbort&) {
      // OvCreateObject turns this code back into EAbort, so an abort passes through the code form
      // unchanged.
      return CO_E_APPSINGLEUSE;
    } catch (...) {
      // A missing registration raises 1702 inside, but callers of OvCreateObject see it as 1704.
      return REGDB_E_CLASSNOTREG;
    }
    // The provider makes even remote classes itself; sending them to the connection would make it
    // a client of its own.
    if (!bucket->Remote || OvIsProvider()) return createLocal(*bucket, classId, interfaceId, object);
    return createRemote(classId, interfaceId, object);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void OvCreateObject(void** object, const GUID& classId, const GUID& interfaceId) {
  if (classId.isNull()) throw OvError(1708);
  const HRESULT hr = OvTryCreateObject(classId, interfaceId, object);
  switch (hr) {
    case S_OK: return;
    case 1829: throw OvError(1709);
    case 1395: throw OvError(1710);
    case E_NOINTERFACE: throw OvError(1707);
    case REGDB_E_READREGDB: throw OvError(1703);
    case REGDB_E_CLASSNOTREG: throw OvError(1704, {OvPackGUID(classId)});
    case CO_E_DLLNOTFOUND: throw OvError(1705, {OvPackGUID(classId)});
    case CO_E_APPSINGLEUSE: throw EAbort();
    default: OvRaiseOleResult(hr);
  }
}

void OvRaiseOleResult(HRESULT code) {
  // Every code but 0 raises, success codes such as S_FALSE included.
  if (code != 0) throw OvOleError(0, code, 2);
}

// ---- open objects and the end ----

QString OvStayOpenMessage(int count) {
  const QString n = QString::number(count);
  // Czech has three plural forms: one, two to four, and the rest, which also takes 0 and 22.
  if (count == 1) return QStringLiteral("dosud otevřen 1 objekt");
  if (count >= 2 && count <= 4) return QStringLiteral("dosud otevřeny ") + n + QStringLiteral(" objekty");
  return QStringLiteral("dosud otevřeno ") + n + QStringLiteral(" objektů");
}

QStringList OvOpenObjectsReport() {
  QStringList lines;
  for (const auto& [name, count] : OvOpenObjectCounts())
    if (count != 0) lines.append(QStringLiteral("Třída ") + name + QStringLiteral(": ") + OvStayOpenMessage(count));
  return lines;
}

void OvFinalizeApp() {
  ObjectManager& m = manager();
  OvComPtr<IOvClassProvider> provider;
  {
    std::lock_guard lock(m.providerLock);
    // Moved out under the lock and released after it, so connectProvider is not blocked while the
    // connection closes. A later remote creation connects anew.
    provider = std::move(m.provider);
  }
  provider.reset();
  OvReleaseIdleModules();
}

void OvReleaseIdleModules() {
  ObjectManager& m = manager();
  if (!m.modules) return;
  CollectionLock lock(*m.modules);
  // Passes repeat until one removes nothing, because unloading a module may free another. If B is
  // held by A and stands before it, the first pass unloads A, the second B, and the third ends the
  // loop. Modules without CanUnloadNow stay.
  for (bool removed = true; removed;) {
    removed = false;
    for (int i = 0; i < lock->Count();) {
      const auto* bucket = static_cast<TOvDllBucket*>(lock->Items(i));
      if (bucket->Module.CanUnloadNow && bucket->Module.CanUnloadNow() == S_OK) {
        lock->Delete(i);  // unloads it; the same index is looked at again
        removed = true;
      } else {
        ++i;
      }
    }
  }
}

TOvStoragePool* OvStoragePool() { return g_ended ? nullptr : manager().pool.get(); }
