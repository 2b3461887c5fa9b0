/*
 * Tests how objects are created by class id: from the program itself, from a loaded module, or
 * through a provider on another computer, and which error code each failure gives. Most tests
 * write class registrations into a test repository, reload the object manager and then ask for an
 * object. Remote creation runs against a provider that lives in this process, while the
 * single-instance guard is tested with real child processes. Settings, the provider connector and
 * loaded modules are shared by the whole process, so the fixtures and tests have to set them up
 * and clear them in a fixed order.
 */
#include "RepoTestSupport.h"

#include "OvComObj.h"
#include "OvSystem.h"
#include "OvTestModule.h"
#include "uMixFunc.h"
#include "uRepObj.h"
#include "uSync.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>

#include <barrier>
#include <thread>

// GoogleTest finds this overload through the namespace of QString, which is the global one, so it
// cannot move into the anonymous namespace below.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
// The first of these ids is never registered by a test. The others are registered by the tests
// that need them, and all four differ in their second and third fields, so one test's registration
// cannot answer for another.
constexpr GUID kUnregistered{0x0BADC1A5, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kProgramClass{0x0BADC1A5, 0x0003, 0x0004, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kBrokenModuleClass{0x0BADC1A5, 0x0005, 0x0006, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kRemoteClass{0x0BADC1A5, 0x0007, 0x0008, {1, 2, 3, 4, 5, 6, 7, 8}};

QString testModule() { return OvProgramPath(QStringLiteral("ovtestmod.so")); }

// Each test gets a fresh repository, so registrations do not carry over. The class-object function
// is a global pointer that one test sets, and it has to be cleared here even when that test stops
// early.
class Creation : public ::testing::Test {
protected:
  void SetUp() override {
    useRepoMessages();
    repo = OvFreshTestRepository();
  }
  void TearDown() override { OvStandaloneGetClassObject = nullptr; }
  OvTestRepository repo;
};

// Returns 0 when nothing was thrown, so an expected code other than 0 also proves that there was
// an error. The message is written only when an OvError was caught; other exceptions pass through
// and fail the test.
int codeOf(const std::function<void()>& f, QString* message = nullptr) {
  try {
    f();
  } catch (const OvError& e) {
    if (message) *message = e.message();
    return e.Code;
  }
  return 0;
}

// An entry that was not traced gives -1, which is smaller than every real position. A test of
// order must therefore check first that the earlier entry exists, or it would pass without it.
qsizetype indexOfCode(const QStringList& trace, int code) {
  const QString prefix = QStringLiteral("(%1)").arg(code);
  for (qsizetype i = 0; i < trace.size(); ++i)
    if (trace.at(i).startsWith(prefix)) return i;
  return -1;
}
} // namespace

// ---- settings and published state ----

TEST(ObjectManagerSettings, SwitchesAndLocalMode) {
  const OvTestRepository r = OvMakeTestRepository(QStringLiteral("switches"),
                                                  OvTestRepositoryOptions::Client(QStringLiteral("far.example")));
  const QString program = OvTestRoot() + QStringLiteral("/bin/tool");
  const QString computer = OvGetComputerName();
  // LOCAL wins over REMOTE wherever it stands in the list, and REMOTE wins over SELFREMOTE.
  // SELFREMOTE alone still means remote mode, but with this computer as the server, so local is
  // false while the name is the computer's own.
  struct {
    QStringList parameters;
    bool local;
    QString server;
  } cases[] = {
      {{}, false, QStringLiteral("far.example")},
      {{QStringLiteral("/REMOTE"), QStringLiteral("-LOCAL")}, true, computer},  // LOCAL is looked at first
      {{QStringLiteral("-remote")}, false, QStringLiteral("far.example")},
      {{QStringLiteral("/SelfRemote")}, false, computer},
      {{QStringLiteral("/REMOTE"), QStringLiteral("/SELFREMOTE")}, false, QStringLiteral("far.example")},
      {{QStringLiteral("LOCAL")}, false, QStringLiteral("far.example")},  // not a switch without - or /
  };
  for (const auto& c : cases) {
    const TOvRepositorySettings s = OvReadObjectManagerSettings(program, c.parameters);
    EXPECT_EQ(s.Client.Local, c.local) << c.parameters.join(u' ').toStdString();
    EXPECT_EQ(s.Client.ServerName, c.server) << c.parameters.join(u' ').toStdString();
    // In local mode the program is its own provider.
    EXPECT_EQ(s.Server.ProviderEXE == program, c.local);
  }
  // Without the variable nothing is configured, so the client settings of this test do not reach
  // the later ones.
  qunsetenv("ORVEX_CFG");
}

TEST(ObjectManagerSettings, NothingConfiguredMeansLocalModeAndThisProgramProvides) {
  qunsetenv("ORVEX_CFG");
  // The manager keeps the settings it has read, so clearing the variable has no effect until they
  // are loaded again.
  OvReloadObjectManager({});
  const TOvRepositorySettings& s = OvObjectManagerSettings();
  EXPECT_TRUE(s.Client.Local);
  EXPECT_EQ(s.Client.ServerName, OvGetComputerName());
  EXPECT_EQ(s.Server.Port, 8090);
  EXPECT_TRUE(OvIsProvider());
  EXPECT_EQ(OvServerNotificationInterval(), 60);
  EXPECT_EQ(OvAppServerServiceName(), QStringLiteral("ZIDOR2IduDizavu"));
  EXPECT_EQ(OvFrameworkVersion(), QStringLiteral("2.01.41"));
}

TEST(ObjectManagerSettings, ThisComputer) {
  const QString computer = OvGetComputerName();
  struct { QString name; bool self; } cases[] = {
      {computer, true}, {computer.toUpper(), true}, {QStringLiteral("localhost"), true},
      {QStringLiteral("LOCALHOST"), true}, {QStringLiteral("127.0.0.1"), true},
      {QStringLiteral("far.example"), false}, {QStringLiteral("192.0.2.77"), false}, {QString(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(OvIsThisComputer(c.name), c.self) << c.name.toStdString();
  const QHostInfo info = QHostInfo::fromName(computer);
  // Some machines cannot resolve their own name, so the address is checked only when there is one.
  if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
    EXPECT_TRUE(OvIsThisComputer(info.addresses().front().toString()));
  }
}

TEST(ObjectManagerSettings, StayOpenMessages) {
  // Czech uses one form for 1, another for 2 to 4 and a third for the rest. Zero and negative
  // counts take the third form, so -1 must not be treated like 1.
  struct { int count; const char* text; } cases[] = {
      {1, "dosud otevřen 1 objekt"},    {2, "dosud otevřeny 2 objekty"},  {4, "dosud otevřeny 4 objekty"},
      {5, "dosud otevřeno 5 objektů"}, {0, "dosud otevřeno 0 objektů"}, {-1, "dosud otevřeno -1 objektů"},
  };
  for (const auto& c : cases) EXPECT_EQ(OvStayOpenMessage(c.count), QString::fromUtf8(c.text));
}

TEST(ObjectManagerSettings, MutexNameOfTheStorageFile) {
  // The fixed part "\data\" has 6 characters and the filler 254. Together with the 12 characters
  // of "D:\very\long" the path has 272, of which the last 260 are kept.
  const QString tail = QStringLiteral("\\data\\") + QString(254, u'x');  // 260 characters
  // Only backslashes are replaced by underscores; the colon and forward slashes stay. Too long a
  // path loses its beginning and not its end, so files in different folders of a deep tree still
  // get different names.
  struct { QString file; QString name; } cases[] = {
      {QStringLiteral("C:\\PELM\\Storage"), QStringLiteral("C:_PELM_Storage")},
      {QStringLiteral("/opt/pelm/Storage"), QStringLiteral("/opt/pelm/Storage")},
      {QStringLiteral("D:\\very\\long") + tail, QString(tail).replace(u'\\', u'_')},
  };
  for (const auto& c : cases) EXPECT_EQ(OvSingleInstanceMutexName(c.file), c.name);
  EXPECT_EQ(OvSingleInstanceMutexName(QStringLiteral("D:\\very\\long") + tail).size(), 260);
}

TEST(ObjectManagerSettings, ProxyTable) {
  const QList<TOvProxyRegistration>& table = OvProxyRegistrations();
  // The size is checked with ASSERT because the lines below use fixed positions, and at() must not
  // be called beyond the end.
  ASSERT_EQ(table.size(), 8);
  EXPECT_EQ(table.at(0).InterfaceId, IUnknown::IID);
  EXPECT_EQ(table.at(0).ProxyClassId, CLASS_OvIUnknownProxy);
  EXPECT_EQ(table.at(4).InterfaceId, IOvComStorage::IID);
  EXPECT_EQ(table.at(4).ProxyClassId, CLASS_OvComStorageProxy);
  EXPECT_EQ(OvGuidToString(table.at(7).ProxyClassId), QStringLiteral("{DE89C665-3A55-11D5-A0BB-001060902721}"));
}

// ---- creation in the program and from modules ----

TEST_F(Creation, ClassFromAModule) {
  // Registered as remote, but this program is its own provider.
  registerClass(CLSID_OvTestObject, true, true, testModule());
  auto object = OvCreateObject<IOvTestObject>(CLSID_OvTestObject);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->Value(), 42);
  EXPECT_TRUE(OvLoadedModules().contains(testModule()));
  const TOvClassBucket* bucket = OvClassBucketOf(CLSID_OvTestObject);
  // The registration keeps both marks. The object came from the module although the class is also
  // remote, because a provider does not ask another provider.
  EXPECT_TRUE(bucket->Internal);
  EXPECT_TRUE(bucket->Remote);
  EXPECT_EQ(bucket->ModulePath, testModule());
  // An interface the object does not have.
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvComLocks>(CLSID_OvTestObject); }), 1707);
  // An empty class id has a code of its own and is not reported as a class that is not registered.
  // The check above gets 1707 since the class exists but its object lacks the interface.
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvTestObject>(GUID()); }), 1708);
}

TEST_F(Creation, RelativeModulePathIsTheProgramFolders) {
  // Not the provider: a relative path is taken from the program's folder.
  OvMakeTestRepository(OvCurrentTestName(), OvTestRepositoryOptions::Client(QStringLiteral("far.example")));
  // The fixture's repository was still in use until this reload; only now does the program count
  // as a client.
  OvReloadObjectManager({});
  EXPECT_FALSE(OvIsProvider());
  const QString cwd = QDir::currentPath();
  const QString programDir = QFileInfo(OvGetModuleName(nullptr)).absolutePath();
  EXPECT_EQ(OvExpandModulePath(QStringLiteral("mod.so")), programDir + QStringLiteral("/mod.so"));
  EXPECT_EQ(OvExpandModulePath(QStringLiteral("../x/mod.so")), QFileInfo(programDir + QStringLiteral("/../x/mod.so")).absoluteFilePath());
  EXPECT_EQ(OvExpandModulePath(QStringLiteral("/abs/mod.so")), QStringLiteral("/abs/mod.so"));
  // Resolving a path must not do its work by changing the current folder, which all threads share.
  EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST_F(Creation, ProviderTakesModulePathsFromTheInstallationPath) {
  EXPECT_TRUE(OvIsProvider());
  const QString programDir = QFileInfo(OvGetModuleName(nullptr)).absolutePath();
  EXPECT_EQ(OvExpandModulePath(QStringLiteral("mod.so")), programDir + QStringLiteral("/mod.so"));  // no \INSTALL yet
  {
    // The inner block ends the use of this repository object before the stored path is read
    // through the other functions.
    TOvRepository r;
    r.SetRootKey(0);
    ASSERT_TRUE(r.StoreValuesEx(QStringLiteral("\\INSTALL"), true, false, QStringLiteral("Path"),
                                OvOneElementArray(OvVariant(repo.Folder))));
  }
  // The folder was stored without a closing slash and comes back with one, so a relative module
  // path can be appended directly.
  EXPECT_EQ(OvInstallPath(), repo.Folder + u'/');
  EXPECT_EQ(OvExpandModulePath(QStringLiteral("mods/mod.so")), repo.Folder + QStringLiteral("/mods/mod.so"));
}

TEST_F(Creation, ClassOfTheProgramNeedsItsClassObjectFunction) {
  // The registered module is the running program itself. Such a class is not loaded from a file
  // but asked for through OvStandaloneGetClassObject, which is still null at this point.
  registerClass(kProgramClass, true, false, OvGetModuleName(nullptr));
  try {
    OvCreateObject<IOvTestObject>(kProgramClass);
    FAIL() << "created without a class-object function";
  } catch (const OvOleError& e) {
    EXPECT_EQ(e.OleCode, CO_E_NOTINITIALIZED);
    EXPECT_TRUE(e.message().endsWith(QStringLiteral(" (OLE=$800401F0)"))) << e.what();
  }

  class Local : public TOvComObject<IOvTestObject> {
  public:
    int32_t Value() override { return 7; }
    QString ModuleFile() override { return QString(); }
  };
  // The class manager takes ownership of the factory, which is why the function below can look it
  // up by class id and use it without keeping a pointer of its own.
  ComClassManager().Add(std::make_unique<TOvComObjectFactory>(nullptr, [] { return new Local; }, kProgramClass,
                                                              QStringLiteral("TLocal"), QString(), 0, false));
  // Plays the part that an exported class-object function has in a module: it finds the factory
  // for the class and returns the interface asked for, or the COM code for a class it does not
  // have.
  OvStandaloneGetClassObject = [](const GUID& classId, const GUID& interfaceId, void** object) -> HRESULT {
    TOvComObjectFactory* f = ComClassManager().GetFactoryFromClassID(classId);
    if (!f) return CLASS_E_CLASSNOTAVAILABLE;
    return f->QueryInterface(interfaceId, object);
  };
  // This object is released at the end of the statement, so it is not among the two that the
  // report counts below.
  EXPECT_EQ(OvCreateObject<IOvTestObject>(kProgramClass)->Value(), 7);
  // The open objects of the program's classes are what the end reports.
  auto one = OvCreateObject<IOvTestObject>(kProgramClass);
  auto two = OvCreateObject<IOvTestObject>(kProgramClass);
  EXPECT_TRUE(OvOpenObjectsReport().contains(QStringLiteral("Třída TLocal: dosud otevřeny 2 objekty")));
  one.reset();
  two.reset();
  // The check above looks for one whole entry, while here the entries are joined so that the class
  // name would be found in any part of the report.
  EXPECT_FALSE(OvOpenObjectsReport().join(u'|').contains(QStringLiteral("TLocal")));
}

TEST_F(Creation, UnregisteredClassTracesTheLookupThenFails) {
  // The mark must be set before the creation, since just the entries traced after it are examined.
  const TraceMark mark;
  QString message;
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvTestObject>(kUnregistered); }, &message), 1704);
  EXPECT_EQ(message, QStringLiteral("(1704) Class %1 not registered").arg(OvPackGUID(kUnregistered)));
  const QStringList trace = mark.since();
  EXPECT_GE(indexOfCode(trace, 1702), 0);
  EXPECT_LT(indexOfCode(trace, 1702), indexOfCode(trace, 1704));
  // Starting from a value that is not null shows that a failed call clears the output, so a caller
  // can test the pointer. This variant returns an HRESULT where OvCreateObject throws.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(OvTryCreateObject(kUnregistered, IOvTestObject::IID, &raw), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(Creation, ModuleThatWillNotLoad) {
  const QString broken = repo.Folder + QStringLiteral("/broken.so");
  OvPutFile(broken, "not a module");
  registerClass(kBrokenModuleClass, true, false, broken);
  const TraceMark mark;
  QString message;
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvTestObject>(kBrokenModuleClass); }, &message), 1705);
  // The caller is told the class, while the path of the file that would not load appears in the
  // trace alone. The trace entry must come before the error.
  EXPECT_EQ(message, QStringLiteral("(1705) Module of class %1 not found").arg(OvPackGUID(kBrokenModuleClass)));
  const QStringList trace = mark.since();
  const qsizetype loading = indexOfCode(trace, 1701);
  ASSERT_GE(loading, 0);
  EXPECT_EQ(trace.at(loading), QStringLiteral("(1701) Module %1 cannot be loaded").arg(broken));
  EXPECT_LT(loading, indexOfCode(trace, 1705));
  // A failed load must leave no entry behind, or a later creation could take the module for a
  // loaded one.
  EXPECT_FALSE(OvLoadedModules().contains(broken));
}

TEST_F(Creation, TwoThreadsLoadAModuleOnce) {
  // A copy of its own: its first load is slow, so the threads meet in it.
  const QString copy = repo.Folder + QStringLiteral("/ovtestmod-race.so");
  ASSERT_TRUE(QFile::copy(testModule(), copy));
  registerClass(CLSID_OvTestObject, true, false, copy);
  // The variable is set before the threads start and removed after they have ended, because the
  // environment must not change while another thread reads it.
  qputenv("OV_TESTMOD_SLOW_MS", "300");
  // Earlier tests may have loaded modules already, so the difference is what counts.
  const int before = OvModuleLoadCount();
  // The barrier lets both threads go at the same moment, once the second one has arrived.
  std::barrier start(2);
  OvComPtr<IOvTestObject> made[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      start.arrive_and_wait();
      // The variant without exceptions is used because an exception that leaves a thread's
      // function ends the whole program. Each thread writes to its own slot, and a failure shows
      // as an empty pointer after the join.
      OvTryCreateObject(CLSID_OvTestObject, IOvTestObject::IID, made[i].put());
    });
  for (auto& t : threads) t.join();
  qunsetenv("OV_TESTMOD_SLOW_MS");
  ASSERT_TRUE(made[0] && made[1]);
  EXPECT_EQ(made[0]->ModuleFile(), copy);
  EXPECT_EQ(made[1]->ModuleFile(), copy);
  EXPECT_EQ(OvModuleLoadCount(), before + 1);
  EXPECT_EQ(OvLoadedModules().count(copy), 1);
}

TEST_F(Creation, IdleModulesAreUnloaded) {
  registerClass(CLSID_OvTestObject, true, false, testModule());
  auto object = OvCreateObject<IOvTestObject>(CLSID_OvTestObject);
  // The code behind the object's methods lies in the module, so unloading it while the object is
  // alive would crash the next call. The same call must unload it once the last object is
  // released.
  OvReleaseIdleModules();
  EXPECT_TRUE(OvLoadedModules().contains(testModule()));  // an object is alive
  object.reset();
  OvReleaseIdleModules();
  EXPECT_FALSE(OvLoadedModules().contains(testModule()));
  EXPECT_EQ(OvCreateObject<IOvTestObject>(CLSID_OvTestObject)->Value(), 42);  // loaded again on demand
}

// ---- creation on the server ----

namespace {
// A class provider in this process: storage and locks from the real module,
// the test class from the test module.
class FakeProvider : public TOvComImpl<IOvClassProvider> {
public:
  enum Refusal { None, VersionMismatch, TooMany, Broken };
  Refusal refusal = None;
  QStringList registrations;
  // Counts instances that were made; a request that ends in an exception before that point does
  // not change it.
  int created = 0;

  // Takes the usual way through a module: load it, ask it for the factory of the class, and let
  // the factory make the object. The refused class throws an OLE error before any module is
  // touched, so the test can see whether that code reaches the caller.
  OvComPtr<IUnknown> CreateInstance(const GUID& classId) override {
    if (classId == kRemoteClass) throw OvOleError(0, OvHResult(0x80070005));
    const QString module = classId == CLSID_OvTestObject ? testModule() : OvProgramPath(QStringLiteral("ReRor10.so"));
    TOvModuleHandle handle;
    if (!OvLoadModule(module, handle)) throw EDOError(QStringLiteral("no module"));
    OvComPtr<IOvClassFactory> factory;
    if (FAILED(handle.GetClassObject(&classId, &IOvClassFactory::IID, factory.put())))
      throw EDOError(QStringLiteral("no class"));
    OvComPtr<IUnknown> object;
    factory->CreateInstance(nullptr, IUnknown::IID, object.put());
    ++created;
    return object;
  }
  void RegisterConnection(const QString& user, const QString& machine, const QString& version) override {
    // The attempt is recorded before it may be refused, so refused registrations can be counted as
    // well.
    registrations << user + u'|' + machine + u'|' + version;
    if (refusal == VersionMismatch) throw EDOError(QStringLiteral("[EDOError] version"), 1);
    if (refusal == TooMany) throw EDOError(QStringLiteral("[EDOError] too many"), 2);
    if (refusal == Broken) throw EDOError(QStringLiteral("[EDOError] other"), 7);
  }
  void FreeUnusedLibraries() override {}
  QString GetUserList() override { return {}; }
  QString GetModuleList() override { return {}; }
  int32_t GetMachineCount() override { return 0; }
  int32_t GetBytesSent() override { return 0; }
  int32_t GetBytesReceived() override { return 0; }
  void ResetCounters() override {}
  double GetServerDateTime() override { return 0; }
  void CloseConnection(int32_t) override {}
};

// Gives each test a client whose server is an in-process provider, and counts how often the
// manager connects to it.
class Remote : public ::testing::Test {
protected:
  void SetUp() override {
    useRepoMessages();
    OvMakeTestRepository(OvCurrentTestName(), OvTestRepositoryOptions::Client(QStringLiteral("far.example")));
    OvReloadObjectManager({});
    // The registrations are written through a provider too: this program
    // is no provider.
    OvComPtr<FakeProvider> setup(new FakeProvider);
    // The callback holds its own reference to the setup provider, which therefore outlives this
    // function for as long as the callback is installed.
    OvSetProviderConnector([setup](const TOvRepositorySettings&) { return OvComPtr<IOvClassProvider>(setup.get()); });
    registerClass(CLSID_OvTestObject, true, true, testModule());
    registerClass(kRemoteClass, true, true, testModule());
    OvReloadObjectManager({});  // the test makes its own connection
    connect();
  }
  // The callback made by connect() holds a pointer to the fixture, so it must be removed before
  // the fixture is destroyed. The reload then drops the connection that was made through it.
  void TearDown() override {
    OvSetProviderConnector(nullptr);
    OvReloadObjectManager({});
  }
  void connect() {
    OvSetProviderConnector([this](const TOvRepositorySettings& s) {
      ++connections;
      EXPECT_EQ(s.Client.ServerName, QStringLiteral("far.example"));
      return OvComPtr<IOvClassProvider>(provider.get());
    });
  }
  OvComPtr<FakeProvider> provider{new FakeProvider};
  int connections = 0;
};
} // namespace

TEST_F(Remote, WithoutAConnectorTheServerIsUnreachable) {
  EXPECT_FALSE(OvIsProvider());
  // Having no connector and having one that throws must look the same to the caller. An ordinary
  // C++ exception from the connection has to be turned into code 1703 and must not escape.
  OvSetProviderConnector(nullptr);
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvComStorage>(CLSID_OvComStorage); }), 1703);
  OvSetProviderConnector([](const TOvRepositorySettings&) -> OvComPtr<IOvClassProvider> {
    throw std::runtime_error("connection refused");
  });
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvComStorage>(CLSID_OvComStorage); }), 1703);
}

TEST_F(Remote, ObjectsComeFromTheProviderAfterOneRegistration) {
  auto storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
  auto locks = OvCreateObject<IOvComLocks>(CLSID_OvComLocks);
  auto object = OvCreateObject<IOvTestObject>(CLSID_OvTestObject);
  EXPECT_TRUE(storage && locks);
  EXPECT_EQ(object->Value(), 42);
  // Three different classes share one connection, so the registration is sent once too. It carries
  // user, computer and framework version, separated by bars.
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(provider->registrations,
            QStringList({OvGetUserName() + u'|' + OvGetComputerName() + QStringLiteral("|2.01.41")}));
  EXPECT_EQ(provider->created, 4);  // the registration's storage, then the three asked for
  EXPECT_EQ(codeOf([] { OvCreateObject<IOvComLocks>(CLSID_OvTestObject); }), 1707);
  try {
    OvCreateObject<IOvTestObject>(kRemoteClass);  // the provider fails with an OLE error
    FAIL();
  } catch (const OvOleError& e) {
    // The provider's OLE code arrives unchanged and is not replaced by one of the manager's own
    // codes.
    EXPECT_EQ(e.OleCode, OvHResult(0x80070005));
  }
}

TEST_F(Remote, RefusedRegistrations) {
  // The provider refuses with code 1 for the version, 2 for too many and 7 for anything else. The
  // first two have their own errors, and a code without one is reported as an unreachable server.
  struct { FakeProvider::Refusal refusal; int code; } cases[] = {
      {FakeProvider::VersionMismatch, 1709}, {FakeProvider::TooMany, 1710}, {FakeProvider::Broken, 1703},
  };
  for (const auto& c : cases) {
    // Reloading drops the refused connection of the previous round, which would otherwise be kept.
    // The counters start again as well, so each round expects exactly one connection and one
    // registration.
    OvReloadObjectManager({});
    connect();
    connections = 0;
    provider->registrations.clear();
    provider->refusal = c.refusal;
    EXPECT_EQ(codeOf([] { OvCreateObject<IOvComStorage>(CLSID_OvComStorage); }), c.code);
    // The refused connection stays: the next creation does not connect or register again.
    OvComPtr<IOvComStorage> again;
    // The result does not matter here; the call is made to see that the two counters stay at 1.
    OvTryCreateObject(CLSID_OvComStorage, IOvComStorage::IID, again.put());
    EXPECT_EQ(connections, 1) << c.code;
    EXPECT_EQ(provider->registrations.size(), 1) << c.code;
  }
}

// ---- single-instance guard ----

namespace {
// The child inherits this process's environment, so it finds the repository the test has just
// made. With the extra variable it prints its message box instead of showing it. The function does
// not wait for the child, and destroying the QProcess kills one that is still running, so an early
// end of the test leaves none behind.
std::unique_ptr<QProcess> guardChild(bool fakeDialogs) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (fakeDialogs) env.insert(QStringLiteral("OV_CHILD_FAKE_DIALOGS"), QStringLiteral("1"));
  p->setProcessEnvironment(env);
  p->start(OvProgramPath(QStringLiteral("ovobjchild")), {QStringLiteral("guard")});
  return p;
}

} // namespace

TEST(SingleInstance, SecondProcessOnTheSameStorageGetsTheBoxAndEnds) {
  OvMakeTestRepository(QStringLiteral("guard"), OvTestRepositoryOptions::Guard(true));
  auto first = guardChild(false);
  // The second process may start only after this line has been read. Otherwise it could be the one
  // that opens the storage, and the first would be turned away.
  ASSERT_EQ(OvFirstLineOf(*first), QStringLiteral("opened"));

  auto second = guardChild(true);  // a program with a window: its box is answered
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  // The box arrives as one line of kind, title and text, with its line breaks written as a
  // backslash and n.
  EXPECT_EQ(QString::fromUtf8(second->readAllStandardOutput()).trimmed(),
            QStringLiteral("BOX|Opakované spuštění|Pokus o opakované spuštění stejné jednouživatelské\\nverze systému "
                           "PELM X2.\\n\\nPo stisku tlačítka bude aplikace ukončena."));

  auto console = guardChild(false);  // no window: the text on the error output, and not a success
  ASSERT_TRUE(console->waitForFinished(15000));
  EXPECT_EQ(console->exitCode(), 2);
  EXPECT_TRUE(QString::fromUtf8(console->readAllStandardError()).contains(QStringLiteral("verze systému PELM X2.")));
  EXPECT_TRUE(console->readAllStandardOutput().isEmpty());  // it never opened

  // Closing its input tells the child to end. It must be gone before the next one starts, since
  // the storage stays taken until then.
  first->closeWriteChannel();
  ASSERT_TRUE(first->waitForFinished(15000));
  auto third = guardChild(true);  // the first one is gone
  EXPECT_EQ(OvFirstLineOf(*third), QStringLiteral("opened"));
  third->closeWriteChannel();
  third->waitForFinished(15000);

  // With the guard off both run.
  OvMakeTestRepository(QStringLiteral("guard"), OvTestRepositoryOptions::Guard(false));
  auto a = guardChild(true), b = guardChild(true);
  // Neither input has been closed yet, so both children have the storage open at the same time
  // when the second line is read.
  EXPECT_EQ(OvFirstLineOf(*a), QStringLiteral("opened"));
  EXPECT_EQ(OvFirstLineOf(*b), QStringLiteral("opened"));
  for (QProcess* p : {a.get(), b.get()}) {
    p->closeWriteChannel();
    p->waitForFinished(15000);
  }
  qunsetenv("ORVEX_CFG");
}
