/*
 * Decides from the command line how the program starts as a COM server and carries that out.
 * uComServInitialization creates the one server and puts StartComServer in front of the hook
 * already installed, so the work waits until OvApplicationInitialize runs. StartComServer then
 * either updates the registrations and ends the process, or registers the class objects and
 * returns. Factories added through OvRegisterProxyFactory are tied to the server existing at that
 * moment, so initialization comes first; uComServFinalization reports leftover objects and removes
 * the factories.
 */
#include "uComServ.h"

#include "OvSettings.h"
#include "uMixFunc.h"
#include "uObjects.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

TOvInitProc OvApplicationInitProc = nullptr;

namespace {
TComServer* g_server = nullptr;
TOvInitProc g_savedInitProc = nullptr;
}  // namespace

TOvLaunchMode OvLaunchModeOf(const QStringList& parameters) {
  auto has = [&](const char* name) { return OvFindCmdLineSwitch(QString::fromLatin1(name), parameters); };
  // The first match wins: with both EMBEDDING and REGSERVER given the result is lmAutomation, and
  // no registration is touched.
  if (has("AUTOMATION") || has("EMBEDDING")) return lmAutomation;
  if (has("REGSERVER")) return lmRegister;
  if (has("UNREGSERVER")) return lmUnregister;
  return lmStandalone;
}

TComServer::TComServer(const QStringList& parameters) : LaunchMode(OvLaunchModeOf(parameters)), UserInteractive(true) {}

TComServer::~TComServer() = default;

int32_t TComServer::TrackObject(bool created) { return created ? ++LiveObjects : --LiveObjects; }
int32_t TComServer::TrackFactory(bool created) { return created ? ++LiveFactories : --LiveFactories; }

QString TComServer::ModuleFileName() const { return QFileInfo(OvProgramFileName()).absoluteFilePath(); }

QString TComServer::ServerKeyName() const {
  return InLibrary ? QStringLiteral("InprocServer32") : QStringLiteral("LocalServer32");
}

QString TComServer::ServerTitle() const {
  if (!TitleOverride.isEmpty()) return TitleOverride;
  // Only the last suffix goes: tool.v2.exe gives tool.v2.
  return QFileInfo(ModuleFileName()).completeBaseName();
}

bool TComServer::Startup() {
  if (LaunchMode == lmRegister || LaunchMode == lmUnregister) {
    RegistryAction = LaunchMode != lmUnregister;
    try {
      ComClassManager().ForEachFactory(this, [this](TOvComObjectFactory* f) { OvUpdateFactoryRegistry(*f, RegistryAction); });
    } catch (const EOleRegistrationError&) {
      if (LaunchMode == lmRegister) throw;
    }
    return true;
  }
  ComClassManager().ForEachFactory(nullptr, [](TOvComObjectFactory* f) { f->RegisterClassObject(); });
  return false;
}

void TComServer::Shutdown() {
  if (LiveObjects != 0 && Debugger)
    Debugger->SendError(QStringLiteral("Server ") + ServerTitle() + QStringLiteral(": ") + OvStayOpenMessage(LiveObjects));
  ComClassManager().RemoveFactories(this);
}

TComServer* TheComServer() { return g_server; }

void OvApplicationInitialize() {
  if (OvApplicationInitProc) OvApplicationInitProc();
}

void StartComServer() {
  if (g_savedInitProc) g_savedInitProc();
  if (!g_server) return;
  bool ended = false;
  try {
    ended = g_server->Startup();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fflush(stderr);
    std::exit(1);
  }
  // std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
  if (ended) std::exit(0);
}

void uComServInitialization(const QStringList& parameters) {
  // A second call must stop here: it would save StartComServer as its own predecessor, and the
  // hook would then call itself without end.
  if (g_server) return;
  g_server = new TComServer(parameters);  // lives to the end of the process
  g_server->InLibrary = false;
  g_savedInitProc = OvApplicationInitProc;
  OvApplicationInitProc = StartComServer;
}

void uComServFinalization() {
  if (g_server) g_server->Shutdown();
}

void OvRegisterProxyFactory(TOvComObjectFactory::ComClass comClass, const GUID& classId, const QString& className) {
  // The first factory for a class identifier stays; a repeated registration changes nothing, not
  // even the name.
  if (ComClassManager().GetFactoryFromClassID(classId)) return;
  ComClassManager().Add(std::make_unique<TOvComObjectFactory>(TheComServer(), std::move(comClass), classId, className,
                                                              QString(), 0, false));
}

QString OvClassRegistrationKey(const GUID& classId) {
  return QStringLiteral("Software\\Classes\\CLSID\\") + OvGuidToString(classId);
}

void OvUpdateFactoryRegistry(const TOvComObjectFactory& factory, bool doRegister) {
  const auto settings = OvOpenRegKey(OvRegRoot::CurrentUser, OvClassRegistrationKey(factory.ClassID()));
  TComServerObject* server = factory.ComServer();
  if (doRegister) {
    settings->setValue(QStringLiteral("Default"), factory.ClassName());
    // A factory without a server gets the class name alone. With InLibrary false the path goes
    // under LocalServer32/Default.
    if (server) settings->setValue(server->ServerKeyName() + QStringLiteral("/Default"), server->ModuleFileName());
  } else {
    settings->remove(QString());
  }
  // QSettings may hold writes back; without sync a failed write might not yet show in status().
  settings->sync();
  if (settings->status() != QSettings::NoError)
    throw EOleRegistrationError(QStringLiteral("Cannot %1 the class %2 in %3.")
                                    .arg(doRegister ? QStringLiteral("register") : QStringLiteral("unregister"),
                                         factory.ClassName(), settings->fileName()));
}
