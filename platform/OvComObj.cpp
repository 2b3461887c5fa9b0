/*
 * Creates counted objects through registered class factories and tells when a module is idle. A
 * request enters at OvLibraryGetClassObject, which finds the factory by class id in the
 * process-wide class manager; the factory's CreateInstance then builds, counts and initializes the
 * object and queries it for the interface wanted. The object's destructor takes the same counts
 * back. Live objects and references to factories together decide the answer of
 * OvLibraryCanUnloadNow.
 */
#include "OvComObj.h"

#include "OvSystem.h"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>

#include <dlfcn.h>

// ---- Objects ----

GUID TOvCOMObject::GetCOMCLSID() const { return FFactory ? FFactory->ClassID() : GUID{}; }

// The count is copied first, because no member may be read after delete this.
uint32_t TOvCOMObject::ObjRelease() {
  const uint32_t left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

// Takes back the two counts CreateInstance made; an object without a counted name or a server
// skips the matching step.
TOvCOMObject::~TOvCOMObject() {
  if (!FCountedName.isEmpty()) OvCountOpenObject(FCountedName, -1);
  if (FServer) FServer->TrackObject(false);
}

// Takes a reference only on a match; otherwise *object is left null and the count unchanged.
HRESULT TOvCOMObject::QueryFor(const GUID& interfaceId, void** object) {
  if (!object) return E_POINTER;
  *object = ObjQueryInterface(interfaceId);
  if (!*object) return E_NOINTERFACE;
  ObjAddRef();
  return S_OK;
}

// ---- Factories ----

TOvComObjectFactory::TOvComObjectFactory(TComServerObject* comServer, ComClass comClass, const GUID& classId,
                                         const QString& className, const QString& description, int instancing,
                                         bool flag)
    : FComServer(comServer),
      FComClass(std::move(comClass)),
      FClassId(classId),
      FClassName(className),
      FDescription(description),
      FInstancing(instancing),
      FFlag(flag) {
  if (FComServer) FComServer->TrackFactory(true);
}

TOvComObjectFactory::~TOvComObjectFactory() {
  if (FComServer) FComServer->TrackFactory(false);
}

HRESULT TOvComObjectFactory::QueryInterface(const GUID& interfaceId, void** object) {
  if (!object) return E_POINTER;
  if (interfaceId == IUnknown::IID || interfaceId == IOvClassFactory::IID) {
    *object = static_cast<IOvClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TOvComObjectFactory::CreateInstance(IUnknown* outer, const GUID& interfaceId, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  try {
    TOvCOMObject* created = FComClass ? FComClass() : nullptr;
    if (!created) return E_UNEXPECTED;
    // These fields are set before anything can release the object, as its destructor uses them to
    // undo the counts made just below.
    created->FFactory = this;
    created->FServer = FComServer;
    created->FCountedName = FClassName;
    if (FComServer) FComServer->TrackObject(true);
    OvCountOpenObject(FClassName, +1);
    // The first reference keeps the object alive while it sets itself up;
    // a failing query frees it again.
    created->ObjAddRef();
    HRESULT hr = S_OK;
    // Frees the half-made object if its setup throws. Any exception from here gives E_UNEXPECTED,
    // even bad_alloc; E_OUTOFMEMORY is for one thrown outside this block.
    try {
      created->Initialize();
      hr = created->QueryFor(interfaceId, object);
    } catch (...) {
      created->ObjRelease();
      return E_UNEXPECTED;
    }
    // Unless Initialize() kept references, the count goes from 2 to 1 after a successful query,
    // leaving the caller's, and from 1 to 0 after a failed one, which deletes the object.
    created->ObjRelease();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---- Class manager ----

TOvComObjectFactory* TComClassManager::Add(std::unique_ptr<TOvComObjectFactory> factory) {
  std::lock_guard lock(FLock);
  // The manager owns the factory; the returned pointer stays valid while the list grows, until
  // RemoveFactories() drops it.
  FFactories.push_back(std::move(factory));
  return FFactories.back().get();
}

// A null comServer visits all factories. proc runs with FLock held.
void TComClassManager::ForEachFactory(TComServerObject* comServer,
                                      const std::function<void(TOvComObjectFactory*)>& proc) const {
  std::lock_guard lock(FLock);
  for (const auto& f : FFactories)
    if (!comServer || f->ComServer() == comServer) proc(f.get());
}

TOvComObjectFactory* TComClassManager::GetFactoryFromClassID(const GUID& classId) const {
  std::lock_guard lock(FLock);
  for (const auto& f : FFactories)
    if (f->ClassID() == classId) return f.get();
  return nullptr;
}

// Destroys the factories of one server, or all of them for null, so pointers to them must no
// longer be in use.
void TComClassManager::RemoveFactories(TComServerObject* comServer) {
  std::lock_guard lock(FLock);
  std::erase_if(FFactories, [comServer](const auto& f) { return !comServer || f->ComServer() == comServer; });
}

bool TComClassManager::FactoriesReferenced() const {
  std::lock_guard lock(FLock);
  return std::any_of(FFactories.begin(), FFactories.end(), [](const auto& f) { return f->RefCount() > 0; });
}

TComClassManager& ComClassManager() {
  // Never destroyed: objects alive at exit still count down through it.
  static TComClassManager* manager = new TComClassManager;
  return *manager;
}

// ---- Open objects ----

namespace {
struct OpenObjects {
  QMutex lock;
  QList<QPair<QString, int>> counts;
};
OpenObjects& openObjects() {
  static OpenObjects* table = new OpenObjects;  // outlives every object
  return *table;
}
} // namespace

void OvCountOpenObject(const QString& className, int delta) {
  OpenObjects& t = openObjects();
  QMutexLocker lock(&t.lock);
  // A class gets its entry on first use and keeps it when its count returns to 0.
  for (auto& entry : t.counts)
    if (entry.first == className) {
      entry.second += delta;
      return;
    }
  t.counts.append({className, delta});
}

QList<QPair<QString, int>> OvOpenObjectCounts() {
  OpenObjects& t = openObjects();
  QMutexLocker lock(&t.lock);
  // A copy made under the lock, so the caller can read it while other threads count.
  return t.counts;
}

// ---- Modules ----

QString TOvLibraryComServer::ModuleFileName() const {
  Dl_info info{};
  // The address of this function lies in the module that contains it.
  if (dladdr(reinterpret_cast<void*>(&OvLibraryCanUnloadNow), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
  return OvSystemModulePath(nullptr);
}

// Only the last suffix is dropped: ReRor10.so gives "ReRor10".
QString TOvLibraryComServer::ServerTitle() const { return QFileInfo(ModuleFileName()).completeBaseName(); }

HRESULT OvLibraryGetClassObject(const GUID* classId, const GUID* interfaceId, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!classId || !interfaceId) return E_INVALIDARG;
  TOvComObjectFactory* factory = ComClassManager().GetFactoryFromClassID(*classId);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  // interfaceId names an interface of the factory, not of the objects it makes.
  return factory->QueryInterface(*interfaceId, object);
}

HRESULT OvLibraryCanUnloadNow(const TOvLibraryComServer& server) {
  // A held factory blocks unloading even with no live object, since it could still create one.
  return server.LiveObjects() == 0 && !ComClassManager().FactoriesReferenced() ? S_OK : S_FALSE;
}
