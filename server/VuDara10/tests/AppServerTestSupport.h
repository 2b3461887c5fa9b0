#pragma once
// A real application server for tests: VuDara10 of the build on loopback,
// a free port and a repository folder of the test's own; the configuration
// (ORVEX_CFG) makes this process and every program it starts a client of it.
#include "DOClient.h"
#include "OvRepoTestConfig.h"
#include "OvTcp.h"
#include "OvTestSupport.h"
#include "pProvider.h"
#include "uClientExe.h"
#include "uObjects.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

// The client units of this test program, once.
inline void OvTestClientUnits() { static TOvClientToolUnits units(QStringList(), false); }

inline quint16 OvFreeLoopbackPort() {
  OvTcpListener probe(QStringLiteral("127.0.0.1"), 0);
  return probe.Port();
}

class OvTestServer {
public:
  // extraServer: more [Server] lines; the server's configuration is the
  // repository's ORVEX.CFG (Local=0, ServerName=127.0.0.1).
  explicit OvTestServer(const QString& name, const QString& extraServer = QString(), bool start = true) {
    OvTestClientUnits();
    port = OvFreeLoopbackPort();
    repo = OvMakeTestRepository(name, OvTestRepositoryOptions::Client(QStringLiteral("127.0.0.1")).WithServer(
                                           QStringLiteral("Port=%1\nListenAddress=127.0.0.1\n").arg(port) + extraServer));
    OvReloadObjectManager({});
    if (start) Start();
  }
  ~OvTestServer() {
    Stop();
    OvReloadObjectManager({});
  }

  void Start() {
    process = std::make_unique<QProcess>();
    process->setProgram(OvProgramPath(QStringLiteral("VuDara10")));
    process->setArguments({QStringLiteral("--config"), repo.ConfigFile});
    process->start();
    ASSERT_TRUE(process->waitForStarted(10000));
    const QString line = OvFirstLineOf(*process, 20000);
    ASSERT_TRUE(line.startsWith(QStringLiteral("VuDara10 listening on"))) << line.toStdString()
                                                                         << process->readAllStandardError().toStdString();
  }
  void Stop() {
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(10000)) {
      process->kill();
      process->waitForFinished(5000);
    }
    process.reset();
  }
  void Kill() {
    process->kill();
    process->waitForFinished(5000);
    process.reset();
  }

  // A connection of its own to the server, with its class provider registered.
  std::shared_ptr<TDCOMClientSocket> NewSocket() const {
    TOvClientSettings settings;
    return std::make_shared<TDCOMClientSocket>(QStringLiteral("127.0.0.1"), port, settings);
  }
  OvComPtr<IOvClassProvider> NewProvider(std::shared_ptr<TDCOMClientSocket>* socketOut = nullptr,
                                         const QString& version = OvFrameworkVersion()) const {
    auto socket = NewSocket();
    if (socketOut) *socketOut = socket;
    OvComPtr<IOvClassProvider> provider;
    TDCOMClientManager::CreateObjectOn(socket, CLSID_OvClassProvider, IOvClassProvider::IID, provider.put());
    provider->RegisterConnection(QStringLiteral("tester"), QStringLiteral("testbox"), version);
    return provider;
  }
  template <class T>
  static OvComPtr<T> Make(const OvComPtr<IOvClassProvider>& provider, const GUID& classId) {
    OvComPtr<T> object;
    provider->CreateInstance(classId)->QueryInterface(T::IID, object.put());
    return object;
  }

  quint16 port = 0;
  OvTestRepository repo;
  std::unique_ptr<QProcess> process;
};

// A program of the build run to its end; its standard output, or "" after a time-out.
struct OvRunResult {
  int ExitCode = -1;
  QString Out;
  QString Err;
};
inline OvRunResult OvRunProgram(const QString& name, const QStringList& args, int ms = 60000) {
  QProcess p;
  p.start(OvProgramPath(name), args);
  OvRunResult r;
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  return r;
}
