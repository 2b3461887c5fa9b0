#pragma once
// The framework's small COM layer: result codes, IUnknown with atomic
// reference counting, a counting smart pointer, the class-factory interface,
// and modules (shared libraries opened with dlopen) that hand out class
// objects through two C-linkage exports:
//
//   extern "C" HRESULT DllGetClassObject(const GUID* classId, const GUID* interfaceId, void** object);
//   extern "C" HRESULT DllCanUnloadNow();
//
// Rules every object and module keeps:
// - An interface is an abstract class deriving from IUnknown whose static
//   member IID is its identifier. Methods after the three of IUnknown are
//   plain virtual calls; objects are only ever used inside one process.
// - A method that hands out an interface (QueryInterface, CreateInstance,
//   DllGetClassObject) gives the caller one reference, which the caller
//   releases (OvComPtr does it).
// - Nothing raises across a class factory or a module's exports: they
//   return result codes. A module is a separate copy of the framework, so it
//   shares no process-wide state with the program that loads it.
#include "OvGuid.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

using HRESULT = int32_t;

constexpr HRESULT OvHResult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = OvHResult(0x80004002);
inline constexpr HRESULT E_POINTER = OvHResult(0x80004003);
inline constexpr HRESULT E_FAIL = OvHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = OvHResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = OvHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = OvHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = OvHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = OvHResult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = OvHResult(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = OvHResult(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = OvHResult(0x800401F0);
inline constexpr HRESULT CO_E_APPSINGLEUSE = OvHResult(0x800401F6);
inline constexpr HRESULT CO_E_DLLNOTFOUND = OvHResult(0x800401F8);

// The root of every interface.
struct IUnknown {
  static constexpr GUID IID{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // On success *object holds one reference of the interface asked for;
  // otherwise it is nullptr and the result is E_NOINTERFACE.
  virtual HRESULT QueryInterface(const GUID& interfaceId, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;  // objects go away through Release only
};

// The framework's class-factory interface.
struct IOvClassFactory : IUnknown {
  static constexpr GUID IID{0x76B19120, 0x52E3, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
  // A new object of the factory's class, queried for interfaceId. Outer
  // (aggregation) is not supported: non-null gives CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& interfaceId, void** object) = 0;

protected:
  ~IOvClassFactory() = default;
};

// A counting reference to an interface T (T::IID names it).
template <class T>
class OvComPtr {
public:
  OvComPtr() = default;
  OvComPtr(std::nullptr_t) {}
  // Takes a new reference of p.
  explicit OvComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over a reference the caller already owns (an out parameter's).
  static OvComPtr Adopt(T* p) {
    OvComPtr r;
    r.p_ = p;
    return r;
  }
  OvComPtr(const OvComPtr& o) : OvComPtr(o.p_) {}
  OvComPtr(OvComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  OvComPtr(const OvComPtr<U>& o) : OvComPtr(static_cast<T*>(o.get())) {}
  OvComPtr& operator=(OvComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~OvComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const OvComPtr& a, const OvComPtr& b) { return a.p_ == b.p_; }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference to the caller, who releases it.
  T* detach() { return std::exchange(p_, nullptr); }
  // The address of an out parameter: whatever was held is released first.
  void** put() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }

  // Asks the object for another interface; empty when it has none.
  template <class U>
  OvComPtr<U> As() const {
    OvComPtr<U> r;
    if (p_) p_->QueryInterface(U::IID, r.put());
    return r;
  }

private:
  T* p_ = nullptr;
};

// QueryInterface over a list of implemented interfaces: the object as
// Interfaces[i] when interfaceId is that interface's (or IUnknown's, which
// gives the first one). nullptr when none matches.
template <class Self, class First, class... Rest>
void* OvFindInterface(Self* self, const GUID& interfaceId) {
  if (interfaceId == IUnknown::IID || interfaceId == First::IID) return static_cast<First*>(self);
  void* found = nullptr;
  ((found = found ? found : (interfaceId == Rest::IID ? static_cast<void*>(static_cast<Rest*>(self)) : nullptr)), ...);
  return found;
}

// A reference-counted implementation of one or more interfaces, freed when
// its last reference is released. Objects start with no reference: wrap a
// new one in OvComPtr (or hand it out through QueryInterface) at once.
template <class... Interfaces>
class TOvComImpl : public Interfaces... {
public:
  HRESULT QueryInterface(const GUID& interfaceId, void** object) override {
    if (!object) return E_POINTER;
    *object = OvFindInterface<TOvComImpl, Interfaces...>(this, interfaceId);
    if (!*object) *object = QueryMore(interfaceId);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefCount; }
  uint32_t Release() override {
    const uint32_t left = --FRefCount;
    if (left == 0) delete this;
    return left;
  }

protected:
  TOvComImpl() = default;
  TOvComImpl(const TOvComImpl&) = delete;
  TOvComImpl& operator=(const TOvComImpl&) = delete;
  virtual ~TOvComImpl() = default;
  // Interfaces beyond the listed ones (no reference taken here).
  virtual void* QueryMore(const GUID&) { return nullptr; }

private:
  std::atomic<uint32_t> FRefCount{0};
};

// Makes a new object and returns its first reference.
template <class Interface, class Impl, class... Args>
OvComPtr<Interface> OvMakeCom(Args&&... args) {
  return OvComPtr<Interface>(new Impl(std::forward<Args>(args)...));
}

// ---- Modules ----

extern "C" {
using TOvDllGetClassObject = HRESULT (*)(const GUID* classId, const GUID* interfaceId, void** object);
using TOvDllCanUnloadNow = HRESULT (*)();
}

// Marks the two exports of a module (a module is built with hidden
// visibility, so these are the only symbols it shows).
#define OV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// A loaded module. Modules are opened with RTLD_NODELETE: values a module
// made (strings, variant arrays) may outlive its objects, so its code stays
// mapped after OvUnloadModule; the handle is given up all the same.
struct TOvModuleHandle {
  void* Handle = nullptr;
  TOvDllGetClassObject GetClassObject = nullptr;  // nullptr when not exported
  TOvDllCanUnloadNow CanUnloadNow = nullptr;      // nullptr when not exported
};

// Opens the module at path; false with the loader's reason in error when it
// cannot be loaded.
bool OvLoadModule(const QString& path, TOvModuleHandle& module, QString* error = nullptr);
void OvUnloadModule(TOvModuleHandle& module);
