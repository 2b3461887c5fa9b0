/*
 * Tests the COM layer from the inside out: reference counting and QueryInterface on an object with
 * two interfaces, the smart pointer, class factories with their manager, and a loadable module
 * with its own factory. The small classes at the top make lifetimes visible: one counts
 * destructions, another counts what a server is told about its objects and factories. Most checks
 * compare these counts after each reference is taken or dropped.
 */
#include "OvCom.h"
#include "OvComObj.h"
#include "OvTestModule.h"
#include "OvTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <thread>
#include <vector>

namespace {
struct IFirst : IUnknown {
  static constexpr GUID IID{0x11111111, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
  virtual int First() = 0;

protected:
  // Protected and not virtual, so nobody can delete an object through the interface; Release is
  // the only way to let go of it.
  ~IFirst() = default;
};
struct ISecond : IUnknown {
  static constexpr GUID IID{0x22222222, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
  virtual int Second() = 0;

protected:
  ~ISecond() = default;
};
struct INobody : IUnknown {
  static constexpr GUID IID{0x33333333, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};
};

// Counts its destructions, so a test sees exactly when the last reference went.
class Both : public TOvComImpl<IFirst, ISecond> {
public:
  explicit Both(int* destroyed) : destroyed_(destroyed) {}
  ~Both() override { ++*destroyed_; }
  int First() override { return 1; }
  int Second() override { return 2; }

private:
  int* destroyed_;
};

// A server that does nothing but count: both tracking calls return the number left after the
// change, and the tests read the two counters directly.
class CountingServer : public TComServerObject {
public:
  int32_t TrackObject(bool created) override { return created ? ++objects : --objects; }
  int32_t TrackFactory(bool created) override { return created ? ++factories : --factories; }
  QString HelpFileOf() const override { return {}; }
  QString ModuleFileName() const override { return {}; }
  QString ServerKeyName() const override { return QStringLiteral("LocalServer32"); }
  QString ServerTitle() const override { return QStringLiteral("test"); }
  void SetHelpFile(const QString&) override {}
  std::atomic<int32_t> objects{0};
  std::atomic<int32_t> factories{0};
};

class Counted : public TOvComObject<IFirst> {
public:
  // The flag lets First() tell whether the factory ran this step: 10 after it, -1 without it.
  void Initialize() override { initialized = true; }
  int First() override { return initialized ? 10 : -1; }
  bool initialized = false;
};

// A class absent from the table counts as 0, so callers need not tell "never made" from "all
// freed".
int openCount(const QString& className) {
  for (const auto& [name, count] : OvOpenObjectCounts())
    if (name == className) return count;
  return 0;
}

// The class the factory test registers; the module test uses the same id as one its module does
// not know.
constexpr GUID kCountedClass{0x44444444, 0x0004, 0x0004, {4, 4, 4, 4, 4, 4, 4, 4}};
} // namespace

TEST(OvCom, QueryInterfaceGivesEachInterfaceAndCountsReferences) {
  int destroyed = 0;
  {
    OvComPtr<IFirst> first(new Both(&destroyed));
    const OvComPtr<ISecond> second = first.As<ISecond>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Second(), 2);
    // Goes by way of IUnknown and back to the same object. The temporary pointers release at the
    // end of the statement, so the count is 2 again afterwards.
    EXPECT_EQ(first.As<IUnknown>().As<IFirst>()->First(), 1);

    // A pointer that is not null to begin with, so the check below proves that a refused query
    // clears it.
    void* raw = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(first->QueryInterface(INobody::IID, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(first->QueryInterface(IFirst::IID, nullptr), E_POINTER);
    EXPECT_FALSE(first.As<INobody>());

    // Two holders now: one AddRef/Release pair leaves the object alive.
    EXPECT_EQ(first->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(destroyed, 0);
  }
  // Both holders went out of scope at the brace, and the object must go exactly once.
  EXPECT_EQ(destroyed, 1);
}

// Follows one object through each way of passing a reference. The count runs 1 for a, 2 with b,
// still 2 after the move to c, the detach and the adoption by d, then 1 once a is reset. The query
// into e makes it 2, d's reset 1, and e's reset frees it.
TEST(OvCom, SmartPointerCopiesMovesAdoptsAndDetaches) {
  int destroyed = 0;
  OvComPtr<IFirst> a(new Both(&destroyed));
  OvComPtr<IFirst> b = a;  // copy: two references
  OvComPtr<IFirst> c = std::move(b);
  EXPECT_FALSE(b);
  IFirst* raw = c.detach();  // the caller owns that reference now
  EXPECT_FALSE(c);
  // Adopt takes over the detached reference without adding one; an extra AddRef here would leave
  // destroyed at 0 at the end of the test.
  OvComPtr<IFirst> d = OvComPtr<IFirst>::Adopt(raw);
  a.reset();
  EXPECT_EQ(destroyed, 0);
  OvComPtr<IFirst> e;
  ASSERT_EQ(d->QueryInterface(IFirst::IID, e.put()), S_OK);
  // Both sides hold the same object, so the old reference must not be dropped in a way that frees
  // it before the new one counts.
  e = d;  // assigning the same object keeps it alive
  d.reset();
  EXPECT_EQ(destroyed, 0);
  e.reset();
  EXPECT_EQ(destroyed, 1);
}

// Four threads take and drop 20000 references each. A lost update would leave a wrong count or
// free the object early, which the checks after the joins would show.
TEST(OvCom, ReferenceCountingIsAtomic) {
  int destroyed = 0;
  OvComPtr<IFirst> shared(new Both(&destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) OvComPtr<IFirst> copy = shared;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed, 0);
  // AddRef returns the new count: one for shared and one for this call, which the next line gives
  // back.
  EXPECT_EQ(shared->AddRef(), 2u);
  shared->Release();
  shared.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(OvComFactory, ObjectsCountInTheirServerAndClassUntilFreed) {
  // Declared before the manager and so destroyed after it, because factories report to their
  // server when they go.
  CountingServer server;
  TComClassManager manager;
  TOvComObjectFactory* factory = manager.Add(std::make_unique<TOvComObjectFactory>(
      &server, [] { return new Counted; }, kCountedClass, QStringLiteral("TCounted"), QStringLiteral("d"), 0, false));
  EXPECT_EQ(server.factories, 1);
  EXPECT_EQ(manager.GetFactoryFromClassID(kCountedClass), factory);
  EXPECT_EQ(manager.GetFactoryFromClassID(IFirst::IID), nullptr);

  OvComPtr<IFirst> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::IID, a.put()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::IID, b.put()), S_OK);
  EXPECT_EQ(a->First(), 10);  // Initialize ran before the caller got it
  EXPECT_EQ(server.objects, 2);
  EXPECT_EQ(openCount(QStringLiteral("TCounted")), 2);
  // The cast crosses from the interface to the class behind it, which knows the class id it was
  // made for.
  EXPECT_EQ(dynamic_cast<TOvCOMObject*>(a.get())->GetCOMCLSID(), kCountedClass);
  a.reset();
  EXPECT_EQ(server.objects, 1);
  EXPECT_EQ(openCount(QStringLiteral("TCounted")), 1);

  // A refused interface or aggregation leaves nothing behind.
  OvComPtr<ISecond> none;
  EXPECT_EQ(factory->CreateInstance(nullptr, ISecond::IID, none.put()), E_NOINTERFACE);
  EXPECT_FALSE(none);
  int destroyed = 0;
  // Only serves as an outer object to ask aggregation with; the factory must refuse it even though
  // the interface asked for is one it supports.
  OvComPtr<IFirst> outer(new Both(&destroyed));
  EXPECT_EQ(factory->CreateInstance(outer.get(), IFirst::IID, none.put()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(server.objects, 1);
  EXPECT_EQ(openCount(QStringLiteral("TCounted")), 1);
  b.reset();
  EXPECT_EQ(openCount(QStringLiteral("TCounted")), 0);

  // Factory references are counted but do not own it.
  OvComPtr<IOvClassFactory> ref(factory);
  EXPECT_TRUE(manager.FactoriesReferenced());
  ref.reset();
  EXPECT_FALSE(manager.FactoriesReferenced());
  // Destroys the server's factories, so the plain pointer in factory must not be used after this
  // line.
  manager.RemoveFactories(&server);
  EXPECT_EQ(server.factories, 0);
}

TEST(OvComFactory, ClassManagerWalksFactoriesOfOneServer) {
  CountingServer one, two;
  TComClassManager manager;
  const GUID ids[] = {{1, 0, 0, {}}, {2, 0, 0, {}}, {3, 0, 0, {}}};
  manager.Add(std::make_unique<TOvComObjectFactory>(&one, nullptr, ids[0], "A", "", 0, false));
  manager.Add(std::make_unique<TOvComObjectFactory>(&two, nullptr, ids[1], "B", "", 0, false));
  manager.Add(std::make_unique<TOvComObjectFactory>(&one, nullptr, ids[2], "C", "", 0, false));
  QStringList seen;
  // Factories come in the order they were added, and the one of the other server is passed over.
  manager.ForEachFactory(&one, [&](TOvComObjectFactory* f) { seen << f->ClassName(); });
  EXPECT_EQ(seen, QStringList({"A", "C"}));
  seen.clear();
  // A null server means no filter.
  manager.ForEachFactory(nullptr, [&](TOvComObjectFactory* f) { seen << f->ClassName(); });
  EXPECT_EQ(seen, QStringList({"A", "B", "C"}));
  // A class without its maker gives no object and no count.
  OvComPtr<IFirst> none;
  // The factory was registered with a null maker function, so there is nothing to create an object
  // with.
  EXPECT_EQ(manager.GetFactoryFromClassID(ids[1])->CreateInstance(nullptr, IFirst::IID, none.put()), E_UNEXPECTED);
  EXPECT_EQ(two.objects, 0);
  manager.RemoveFactories(&one);
  EXPECT_EQ(manager.GetFactoryFromClassID(ids[0]), nullptr);
  EXPECT_NE(manager.GetFactoryFromClassID(ids[1]), nullptr);
}

TEST(OvComModule, LoadsAModuleAndCreatesThroughItsFactory) {
  TOvModuleHandle module;
  QString error;
  ASSERT_TRUE(OvLoadModule(OvProgramPath(QStringLiteral("ovtestmod.so")), module, &error)) << error.toStdString();
  ASSERT_NE(module.GetClassObject, nullptr);
  ASSERT_NE(module.CanUnloadNow, nullptr);

  OvComPtr<IOvClassFactory> factory;
  // An unknown class is refused before the right one is asked for, using the same empty pointer.
  EXPECT_EQ(module.GetClassObject(&kCountedClass, &IOvClassFactory::IID, factory.put()), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(module.GetClassObject(&CLSID_OvTestObject, &IOvClassFactory::IID, factory.put()), S_OK);
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);  // a factory reference is out
  OvComPtr<IOvTestObject> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IOvTestObject::IID, object.put()), S_OK);
  // With the factory released, the object alone is what keeps the module in use in the checks
  // below.
  factory.reset();
  EXPECT_EQ(object->Value(), 42);
  EXPECT_EQ(QFileInfo(object->ModuleFile()).fileName(), QStringLiteral("ovtestmod.so"));
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);  // an object is alive
  // The module keeps its own open-object table: the program's knows nothing of it.
  EXPECT_EQ(openCount(QStringLiteral("TTestObject")), 0);
  // Has to come before the unload: the object's code, its Release included, lies in the module.
  object.reset();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  OvUnloadModule(module);
  EXPECT_EQ(module.Handle, nullptr);
}

TEST(OvComModule, ModuleThatCannotLoadGivesTheReason) {
  const QString bad = OvTestRoot() + QStringLiteral("/notamodule.so");
  OvPutFile(bad, "not an ELF file");
  // Two different failures, a file that is no library and a file that does not exist; both must
  // give a text and leave the handle null.
  struct { QString path; } cases[] = {{bad}, {OvTestRoot() + QStringLiteral("/missing.so")}};
  for (const auto& c : cases) {
    TOvModuleHandle module;
    QString error;
    EXPECT_FALSE(OvLoadModule(c.path, module, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(module.Handle, nullptr);
  }
}
