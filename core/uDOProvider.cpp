/*
 * Gets a client to the server's class provider, starting that provider on this computer first when
 * the settings call for it. OvConnectProvider picks the start by provider type, then creates the
 * object through DCOMClientManager. The program start watches a named lock per port and then the
 * port itself, while the service start waits on the port alone. A start that does not apply gives
 * false; one that was tried and failed raises OvException.
 */
#include "uDOProvider.h"

#include "DOClient.h"
#include "OvTcp.h"
#include "uMixFunc.h"
#include "uObjects.h"
#include "uSync.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <atomic>

namespace {

std::atomic<int> g_startLimit{30000};
constexpr int kLockPollMs = 200;

[[noreturn]] void notStarted(const QString& what) {
  throw OvException(QStringLiteral("The application server %1 did not start in time.").arg(what));
}

}  // namespace

QString OvProviderLockName(int port) { return QStringLiteral("VuDara10-port-%1").arg(port); }

bool OvProviderListening(int port) {
  TOvMutex probe(OvProviderLockName(port));
  // Whoever can take the lock sees that nobody listens; give it back at once.
  return !probe.WaitFor(0);
}

// A client's OvProviderListening holds this lock for a moment, so a waitMs above 0 keeps such a
// probe from looking like a second provider.
std::unique_ptr<TOvMutex> OvTakeProviderLock(int port, int waitMs) {
  auto lock = std::make_unique<TOvMutex>(OvProviderLockName(port));
  if (!lock->WaitFor(uint32_t(waitMs))) return nullptr;
  return lock;
}

bool OvWaitForPort(const QString& host, quint16 port, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    try {
      OvTcpConnection probe;
      // One attempt gets the time left, held between 1 and 1000 ms: 5000 left gives 1000, 250
      // gives 250, and 0 still gives 1, so a timeout of 0 makes one attempt.
      probe.Connect(host, port, int(qMax<qint64>(1, qMin<qint64>(1000, deadline.remainingTime()))));
      return true;
    } catch (const OvException&) {
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

int OvProviderStartLimit() { return g_startLimit; }
void OvSetProviderStartLimit(int ms) { g_startLimit = ms; }

bool OvStartProviderProgram(const TOvRepositorySettings& settings) {
  const int port = settings.Server.Port;
  if (!OvIsThisComputer(settings.Client.ServerName)) return false;
  if (!QFileInfo(settings.Server.ProviderEXE).isFile()) return false;
  if (OvProviderListening(port)) return false;
  // Detached and quiet: the provider outlives its starter and logs through
  // the framework log, never into the starter's output.
  QProcess provider;
  provider.setProgram(settings.Server.ProviderEXE);
  provider.setStandardInputFile(QProcess::nullDevice());
  provider.setStandardOutputFile(QProcess::nullDevice());
  provider.setStandardErrorFile(QProcess::nullDevice());
  if (!provider.startDetached())
    throw OvException(QStringLiteral("Cannot start %1.").arg(settings.Server.ProviderEXE));
  // One deadline covers both waits: when the lock shows up after 4 of 30 s, the port has the other
  // 26.
  const QDeadlineTimer deadline(OvProviderStartLimit());
  while (!OvProviderListening(port)) {
    if (deadline.hasExpired()) notStarted(settings.Server.ProviderEXE);
    QThread::msleep(kLockPollMs);
  }
  if (!OvWaitForPort(settings.Client.ServerName, quint16(port), int(qMax<qint64>(0, deadline.remainingTime()))))
    notStarted(settings.Server.ProviderEXE);
  return true;
}

bool OvStartProviderService(const TOvRepositorySettings& settings, bool systemdRunning) {
  if (!systemdRunning || !OvIsThisComputer(settings.Client.ServerName)) return false;
  const QString service = OvAppServerServiceName();
  if (OvIsNTServiceRunning(service)) return false;
  if (!OvStartNTService(service)) throw OvException(QStringLiteral("Cannot start the service %1.").arg(service));
  if (!OvWaitForPort(settings.Client.ServerName, quint16(settings.Server.Port), OvProviderStartLimit()))
    notStarted(service);
  return true;
}

OvComPtr<IOvClassProvider> OvConnectProvider(const TOvRepositorySettings& settings) {
  // The result is dropped because false may just mean that the provider already runs or sits on
  // another computer; the connection is tried either way.
  if (settings.Server.ProviderType == 0) OvStartProviderProgram(settings);
  if (settings.Server.ProviderType == 1) OvStartProviderService(settings, OvRunningOnNT());
  OvComPtr<IOvClassProvider> provider;
  DCOMClientManager().CreateRemoteObject(settings, CLSID_OvClassProvider, IOvClassProvider::IID,
                                         provider.put());
  return provider;
}
