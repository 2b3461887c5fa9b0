// A client tool's start: launch modes, class registration from the command
// line (in a real program that starts like a tool), the standalone class
// getter, the alive notification and a server that goes away.
#include "OvRepoTestConfig.h"
#include "OvTcp.h"
#include "OvTestSupport.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uExe.h"
#include "uObjects.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

namespace {

// Runs parallel to kProxyNames: entry i of one belongs to entry i of the other, so a new proxy
// class goes into both at the same position.
const GUID kProxyClasses[] = {CLASS_OvIUnknownProxy, CLASS_OvClassProviderProxy, CLASS_OvComLocksProxy,
                              CLASS_OvComStorageProxy};
const char* const kProxyNames[] = {"TInterfaceProxy", "TOvClassProviderProxy", "TOvComLocksProxy",
                                   "TOvComStorageProxy"};

struct ToolRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Runs the tool to its end and blocks meanwhile. After ms milliseconds the tool is killed, and the
// result keeps ExitCode -1 and the output so far, while Err stays empty.
ToolRun runTool(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                int ms = 30000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(OvProgramPath(QStringLiteral("ovclienttool")), args);
  ToolRun r;
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(5000);
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
  }
  // A crash also becomes -1, since the exit code has no meaning then; a check for 0 therefore
  // catches both a hang and a crash.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// The child's per-user settings of the class registrations.
QString registrationFile() {
  // Children inherit this process's environment by default, so both sides resolve the same file. A
  // test that gives a child another XDG_CONFIG_HOME cannot use this path for it.
  return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Classes/CLSID.conf");
}

// A missing entry gives an empty string, which is how the tests recognise an unregistered class.
// The key may itself be a path: "LocalServer32/Default" is read below the class's own group.
QString registeredName(const GUID& classId, const QString& key = QStringLiteral("Default")) {
  QSettings s(registrationFile(), QSettings::IniFormat);
  return s.value(OvGuidToString(classId) + u'/' + key).toString();
}

class ToolStart : public ::testing::Test {
protected:
  void SetUp() override {
    // An old registration file would make a failed registration look successful and break the test
    // that expects no file at all.
    QFile::remove(registrationFile());
    repo = OvMakeTestRepository(OvCurrentTestName(), OvTestRepositoryOptions::Client(QStringLiteral("127.0.0.1")));
  }
  OvTestRepository repo;
};

TEST_F(ToolStart, RegserverWritesEveryProxyClassAndEndsWithoutAWindow) {
  for (const QString& sw : {QStringLiteral("/regserver"), QStringLiteral("-REGSERVER")}) {
    SCOPED_TRACE(sw.toStdString());
    // Without this the second switch could pass on what the first one had written.
    QFile::remove(registrationFile());
    const ToolRun run = runTool({sw});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The tool prints WINDOW only after its initialization returns, so its absence shows that the
    // program ended inside that step.
    EXPECT_FALSE(run.Out.contains(QStringLiteral("WINDOW")));
    for (size_t i = 0; i < std::size(kProxyClasses); ++i) {
      EXPECT_EQ(registeredName(kProxyClasses[i]), QString::fromLatin1(kProxyNames[i]));
      EXPECT_EQ(registeredName(kProxyClasses[i], QStringLiteral("LocalServer32/Default")),
                OvProgramPath(QStringLiteral("ovclienttool")));
    }
  }
  // Runs on the registrations left by the loop's last pass, so there is something to remove.
  const ToolRun un = runTool({QStringLiteral("/UnRegServer")});
  EXPECT_EQ(un.ExitCode, 0);
  EXPECT_FALSE(un.Out.contains(QStringLiteral("WINDOW")));
  for (const GUID& g : kProxyClasses) EXPECT_EQ(registeredName(g), QString());
}

TEST_F(ToolStart, ARegistrationThatCannotBeWrittenFailsAndAnUnregistrationEndsQuietly) {
  // A settings folder that is a file: nothing can be written under it.
  const QString blocked = repo.Folder + QStringLiteral("/blocked");
  // A plain file in the folder's place blocks writing even for a user whom folder permissions
  // would not stop.
  OvPutFile(blocked, "not a folder");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), blocked);
  const ToolRun reg = runTool({QStringLiteral("-regserver")}, env);
  // The two switches differ on failure: registering must report an error, while unregistering
  // still ends with 0.
  EXPECT_NE(reg.ExitCode, 0);
  EXPECT_TRUE(reg.Err.contains(QStringLiteral("Cannot register the class"))) << reg.Err.toStdString();
  EXPECT_FALSE(reg.Out.contains(QStringLiteral("WINDOW")));
  const ToolRun un = runTool({QStringLiteral("-unregserver")}, env);
  EXPECT_EQ(un.ExitCode, 0) << un.Err.toStdString();
  EXPECT_FALSE(un.Out.contains(QStringLiteral("WINDOW")));
}

TEST_F(ToolStart, EmbeddingWithRegserverIsAutomationAndRegistersNothing) {
  // Embedding takes precedence over the register switch: the tool goes on to show its form and
  // leaves the registration file unwritten.
  const ToolRun run = runTool({QStringLiteral("-Embedding"), QStringLiteral("/REGSERVER")});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.contains(QStringLiteral("WINDOW")));
  EXPECT_FALSE(QFile::exists(registrationFile()));
}

TEST_F(ToolStart, TheNotificationTimerHasAOneSecondFloorAndTheProviderHasNone) {
  struct Case {
    const char* name;
    QString clientLines;
    bool local;
    QString expected;
  };
  // An interval of 0 seconds gives 0 ms, raised to the floor of 1000; 5 seconds give 5000 ms.
  const Case cases[] = {
      {"interval 0", QStringLiteral("ServerNotificationInterval=0\n"), false, QStringLiteral("TIMER 1000")},
      {"interval 5", QStringLiteral("ServerNotificationInterval=5\n"), false, QStringLiteral("TIMER 5000")},
      {"its own provider", QString(), true, QStringLiteral("NO TIMER")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString text = QString::fromUtf8(OvFileBytes(repo.ConfigFile));
    // The edits pile up in one file. In the second case the line with 5 lands above the first
    // case's 0, and the expected 5000 relies on the upper line being used. The local case has to
    // stay last, as nothing turns Local=1 back to 0.
    text.replace(QStringLiteral("[Client]\n"), QStringLiteral("[Client]\n") + c.clientLines);
    if (c.local) text.replace(QStringLiteral("Local=0"), QStringLiteral("Local=1"));
    OvPutFile(repo.ConfigFile, text.toUtf8());
    const ToolRun run = runTool({});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(c.expected)) << run.Out.toStdString();
  }
}

TEST_F(ToolStart, AServerThatDiesSetsTheDisconnectionFlagOnce) {
  // Port 0 lets the system pick a free port. The probe is closed when the lambda returns, which
  // frees the number for the server started below.
  const quint16 port = [] {
    OvTcpListener probe(QStringLiteral("127.0.0.1"), 0);
    return probe.Port();
  }();
  OvPutFile(repo.ConfigFile, QStringLiteral("[Client]\nLocal=0\nServerName=127.0.0.1\nServerNotificationInterval=0\n"
                                            "[Server]\nPort=%1\nListenAddress=127.0.0.1\nStorageDLL=%2\nStorageFile=%3\n"
                                            "CheckSingleInstance=0\nProviderEXE=%4/none\n")
                                 .arg(port)
                                 .arg(OvProgramPath(QStringLiteral("ReRor10.so")), repo.StorageFile, repo.Folder)
                                 .toUtf8());
  QProcess server;
  server.start(OvProgramPath(QStringLiteral("VuDara10")), {QStringLiteral("--config"), repo.ConfigFile});
  // Waiting for this line means the server accepts connections before the tool tries to reach it.
  ASSERT_TRUE(OvFirstLineOf(server).startsWith(QStringLiteral("VuDara10 listening")));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("OV_TOOL_NOTIFY_LOG"), QStringLiteral("1"));
  // The server is killed about 1.5 seconds after the tool connects, which leaves roughly four
  // seconds of one-second ticks. If each failed tick reported the loss, the count below would
  // exceed one.
  env.insert(QStringLiteral("OV_TOOL_QUIT_MS"), QStringLiteral("5500"));
  QProcess tool;
  tool.setProcessEnvironment(env);
  tool.start(OvProgramPath(QStringLiteral("ovclienttool")), QStringList());
  // The tool prints this once it holds a storage on the server, so from here on there is a server
  // to ping.
  ASSERT_EQ(OvFirstLineOf(tool), QStringLiteral("CONNECTED"));
  QThread::msleep(1500);  // a tick or two reach the live server
  server.kill();
  server.waitForFinished(5000);
  ASSERT_TRUE(tool.waitForFinished(20000));
  const QString out = QString::fromUtf8(tool.readAllStandardOutput());
  EXPECT_EQ(out.count(QStringLiteral("DISCONNECTED")), 1) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("DISCONNECTED 1"))) << out.toStdString();
}

// ---- in process ----

TEST(ComServer, LaunchModesFromTheCommandLine) {
  struct Case {
    QStringList args;
    TOvLaunchMode mode;
  };
  // Switches need a leading "/" or "-" and ignore case, so a bare "regserver" leaves the program
  // standalone. Embedding wins when it stands beside a register switch.
  const Case cases[] = {
      {{}, lmStandalone},
      {{QStringLiteral("/automation")}, lmAutomation},
      {{QStringLiteral("-EMBEDDING"), QStringLiteral("-regserver")}, lmAutomation},
      {{QStringLiteral("/RegServer")}, lmRegister},
      {{QStringLiteral("-unregserver")}, lmUnregister},
      {{QStringLiteral("regserver")}, lmStandalone},
  };
  for (const Case& c : cases) EXPECT_EQ(OvLaunchModeOf(c.args), c.mode) << c.args.join(u' ').toStdString();
}

TEST(ComServer, DescribesItselfAndCountsAtomically) {
  TComServer server({});
  EXPECT_EQ(server.ServerKeyName(), QStringLiteral("LocalServer32"));
  server.InLibrary = true;
  EXPECT_EQ(server.ServerKeyName(), QStringLiteral("InprocServer32"));
  EXPECT_EQ(server.ServerTitle(), QFileInfo(OvProgramFileName()).completeBaseName());
  server.TitleOverride = QStringLiteral("Nástroj");
  EXPECT_EQ(server.ServerTitle(), QStringLiteral("Nástroj"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round counts up, down and up, a net gain of one, so four threads of 10000 rounds must
      // end at 40000. A counter that was not atomic could lose updates and miss that number.
      for (int i = 0; i < 10000; ++i) {
        server.TrackObject(true);
        server.TrackObject(false);
        server.TrackObject(true);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(server.LiveObjects, 40000);
  EXPECT_TRUE(server.UserInteractive);
}

TEST(ComServer, TheStandaloneGetterServesTheProgramsOwnClasses) {
  // Static, so the units stay up after this test, until the program exits. The empty list keeps
  // the test program's own switches out of the launch mode, and false leaves out the notification
  // timer.
  static TOvClientToolUnits units(QStringList(), false);
  EXPECT_EQ(OvStandaloneGetClassObject, &OvExeGetClassObject);
  OvComPtr<IOvClassFactory> factory;
  EXPECT_EQ(OvExeGetClassObject(CLASS_OvComStorageProxy, IOvClassFactory::IID, factory.put()), S_OK);
  EXPECT_TRUE(factory);
  OvComPtr<IOvComStorage> wrong;
  // The class is known here, but its factory does not offer the storage interface, so the error
  // differs from the one for an unknown class below.
  EXPECT_EQ(OvExeGetClassObject(CLASS_OvComStorageProxy, IOvComStorage::IID, wrong.put()), E_NOINTERFACE);
  // Starts as a non-null value to show that the getter itself clears the pointer when it fails.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(OvExeGetClassObject(GUID{0xDEAD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, IOvClassFactory::IID, &none),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
