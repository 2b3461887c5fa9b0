#pragma once
// COM classes of a program or a module: the server description that class
// factories consult, the class factories themselves, the class manager that
// lists them, the base of their objects, and the per-class counts of objects
// still open.
//
// A program or module registers each of its classes once:
//
//   ComClassManager().Add(std::make_unique<TOvComObjectFactory>(
//       server, [] { return new TMyObject; }, CLSID_My, "TMyObject", "", 0, false));
//
// The class manager owns its factories. Objects made by a factory count in
// their server (TrackObject) and in the open-object table under the
// factory's class name until they are freed.
#include "OvCom.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What class factories need to know of the program or module serving them.
class TComServerObject {
public:
  virtual ~TComServerObject() = default;
  // Atomic counters of live objects and live factories; return the new count.
  virtual int32_t TrackObject(bool created) = 0;
  virtual int32_t TrackFactory(bool created) = 0;
  virtual QString HelpFileOf() const = 0;
  virtual QString ModuleFileName() const = 0;
  virtual QString ServerKeyName() const = 0;
  virtual QString ServerTitle() const = 0;
  virtual void SetHelpFile(const QString& value) = 0;
};

class TOvComObjectFactory;

// Base of the objects of a COM class (see TOvComObject below for the
// interface part). Reference counting is atomic; the object is freed when
// its last reference goes.
class TOvCOMObject {
public:
  TOvCOMObject(const TOvCOMObject&) = delete;
  TOvCOMObject& operator=(const TOvCOMObject&) = delete;

  // Called by the factory once the object is counted, before the first
  // reference is handed out.
  virtual void Initialize() {}
  // The class identifier of the factory that made it (null when made directly).
  GUID GetCOMCLSID() const;
  TOvComObjectFactory* Factory() const { return FFactory; }

  uint32_t ObjAddRef() { return ++FRefCount; }
  uint32_t ObjRelease();
  uint32_t RefCount() const { return FRefCount; }

protected:
  TOvCOMObject() = default;
  virtual ~TOvCOMObject();
  // The object as the interface asked for, or nullptr (no reference taken).
  virtual void* ObjQueryInterface(const GUID& interfaceId) = 0;
  HRESULT QueryFor(const GUID& interfaceId, void** object);

private:
  friend class TOvComObjectFactory;
  std::atomic<uint32_t> FRefCount{0};
  TOvComObjectFactory* FFactory = nullptr;
  TComServerObject* FServer = nullptr;
  QString FCountedName;  // the open-object entry it counts in
};

// An object of a COM class that implements Interfaces.
template <class... Interfaces>
class TOvComObject : public TOvCOMObject, public Interfaces... {
public:
  HRESULT QueryInterface(const GUID& interfaceId, void** object) override { return QueryFor(interfaceId, object); }
  uint32_t AddRef() override { return ObjAddRef(); }
  uint32_t Release() override { return ObjRelease(); }

protected:
  void* ObjQueryInterface(const GUID& interfaceId) override {
    return OvFindInterface<TOvComObject, Interfaces...>(this, interfaceId);
  }
};

// The class factory of one class. Its references are counted (a module
// cannot be unloaded while a caller holds one) but do not own it: the class
// manager does.
class TOvComObjectFactory : public IOvClassFactory {
public:
  // A new object of the class, not yet referenced.
  using ComClass = std::function<TOvCOMObject*()>;

  TOvComObjectFactory(TComServerObject* comServer, ComClass comClass, const GUID& classId, const QString& className,
                      const QString& description, int instancing, bool flag);
  TOvComObjectFactory(const TOvComObjectFactory&) = delete;
  TOvComObjectFactory& operator=(const TOvComObjectFactory&) = delete;
  virtual ~TOvComObjectFactory();

  HRESULT QueryInterface(const GUID& interfaceId, void** object) override;
  uint32_t AddRef() override { return ++FRefCount; }
  uint32_t Release() override { return --FRefCount; }
  HRESULT CreateInstance(IUnknown* outer, const GUID& interfaceId, void** object) override;

  // Linux has no system-wide table of running class objects: the class
  // manager is what serves a class, so this only records the request.
  void RegisterClassObject() { FRegistered = true; }
  bool Registered() const { return FRegistered; }

  TComServerObject* ComServer() const { return FComServer; }
  const GUID& ClassID() const { return FClassId; }
  const QString& ClassName() const { return FClassName; }
  const QString& Description() const { return FDescription; }
  int Instancing() const { return FInstancing; }
  bool Flag() const { return FFlag; }
  uint32_t RefCount() const { return FRefCount; }

private:
  TComServerObject* FComServer;
  ComClass FComClass;
  GUID FClassId;
  QString FClassName;
  QString FDescription;
  int FInstancing;
  bool FFlag;
  bool FRegistered = false;
  std::atomic<uint32_t> FRefCount{0};
};

// The list of the process's (or module's) class factories.
class TComClassManager {
public:
  // Takes the factory; a second factory of one class identifier replaces
  // nothing: the first one keeps serving. Returns the factory.
  TOvComObjectFactory* Add(std::unique_ptr<TOvComObjectFactory> factory);
  // Calls proc for every factory of comServer (of every server when nullptr),
  // in the order they were added.
  void ForEachFactory(TComServerObject* comServer, const std::function<void(TOvComObjectFactory*)>& proc) const;
  TOvComObjectFactory* GetFactoryFromClassID(const GUID& classId) const;
  // Frees the factories of comServer (every factory when nullptr).
  void RemoveFactories(TComServerObject* comServer);
  // True when a caller holds a reference to any factory.
  bool FactoriesReferenced() const;

private:
  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TOvComObjectFactory>> FFactories;
};

// The process-wide class manager. It is never destroyed, so objects still
// alive at exit can count down through their factories.
TComClassManager& ComClassManager();

// The counts of objects still open per class name (process-wide). A count
// that returns to 0 stays listed.
void OvCountOpenObject(const QString& className, int delta);
QList<QPair<QString, int>> OvOpenObjectCounts();  // in order of first appearance

// The server of a module: counts its live objects and factories, so that
// the module can tell whether it may be unloaded.
class TOvLibraryComServer : public TComServerObject {
public:
  int32_t TrackObject(bool created) override { return created ? ++FObjects : --FObjects; }
  int32_t TrackFactory(bool created) override { return created ? ++FFactories : --FFactories; }
  QString HelpFileOf() const override { return FHelpFile; }
  QString ModuleFileName() const override;
  QString ServerKeyName() const override { return QStringLiteral("InprocServer32"); }
  QString ServerTitle() const override;
  void SetHelpFile(const QString& value) override { FHelpFile = value; }
  int32_t LiveObjects() const { return FObjects; }

private:
  std::atomic<int32_t> FObjects{0};
  std::atomic<int32_t> FFactories{0};
  QString FHelpFile;
};

// What a module's two exports do: the factory of classId from the module's
// class manager, queried for interfaceId (CLASS_E_CLASSNOTAVAILABLE when the
// module has no such class); S_OK when no object of server is alive and no
// factory is referenced, else S_FALSE.
HRESULT OvLibraryGetClassObject(const GUID* classId, const GUID* interfaceId, void** object);
HRESULT OvLibraryCanUnloadNow(const TOvLibraryComServer& server);
