#pragma once
// A client tool as a small COM server for its proxy classes: the server
// description its class factories consult (counters, launch mode), the
// start that runs before the first form (registering the class objects, or
// writing/removing the class registrations for REGSERVER/UNREGSERVER and
// ending the program), and the registry update of one factory.
//
// Class registrations live in the user's settings, where the key
// HKEY_CURRENT_USER Software\Classes\CLSID\{…} maps: a group per class identifier with
// "Default" = the class name and "LocalServer32/Default" = the program.
#include "OvComObj.h"
#include "uError.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

enum TOvLaunchMode : uint8_t { lmStandalone = 0, lmAutomation = 1, lmRegister = 2, lmUnregister = 3 };

// AUTOMATION or EMBEDDING: 1; else REGSERVER: 2; else UNREGSERVER: 3; else 0
// (switches with "-" or "/", any case).
TOvLaunchMode OvLaunchModeOf(const QStringList& parameters);

// A class registration that could not be written or removed.
class EOleRegistrationError : public OvException {
public:
  using OvException::OvException;
};

class TComServer : public TComServerObject {
public:
  explicit TComServer(const QStringList& parameters);
  ~TComServer() override;

  int32_t TrackObject(bool created) override;
  int32_t TrackFactory(bool created) override;
  QString HelpFileOf() const override { return HelpFile; }
  QString ModuleFileName() const override;
  QString ServerKeyName() const override;
  QString ServerTitle() const override;
  void SetHelpFile(const QString& value) override { HelpFile = value; }

  // Launch modes 2 and 3: updates the registry through every factory and
  // returns true (the program ends then); a registration error raises in
  // mode 2 and is dropped in mode 3. Other modes register the class objects
  // of the framework's factories and return false.
  bool Startup();
  // The end of the server: objects still alive go to the debugger; the
  // factories of this server are freed.
  void Shutdown();

  std::atomic<int32_t> LiveObjects{0};
  std::atomic<int32_t> LiveFactories{0};
  QString TitleOverride;
  QString HelpFile;
  bool InLibrary = false;
  TOvLaunchMode LaunchMode = lmStandalone;
  bool RegistryAction = false;
  bool UserInteractive = false;
};

// The process's server (made by uComServInitialization; never freed, since
// objects released at the very end still count down through it).
TComServer* TheComServer();

// The application's initialization hook, run by OvApplicationInitialize
// (each tool's main calls it before it creates a form).
using TOvInitProc = void (*)();
extern TOvInitProc OvApplicationInitProc;
void OvApplicationInitialize();

// The remembered hook, then TheComServer's Startup. Launch modes 2 and 3 end
// the program here: exit code 0, or 1 with the registration error on the
// standard error output.
void StartComServer();

// The unit's start (server from the command line, StartComServer installed
// as the initialization hook) and end (Shutdown).
void uComServInitialization(const QStringList& parameters);
void uComServFinalization();

// Registers a proxy class's factory with TheComServer.
void OvRegisterProxyFactory(TOvComObjectFactory::ComClass comClass, const GUID& classId, const QString& className);

// Writes (or removes) the class registration of a factory: the group of its
// class identifier with the class name and the server key (ServerKeyName)
// holding the module file (ModuleFileName). Raises EOleRegistrationError.
void OvUpdateFactoryRegistry(const TOvComObjectFactory& factory, bool doRegister);
// Where the registrations are kept (key path of the user's settings).
QString OvClassRegistrationKey(const GUID& classId);
