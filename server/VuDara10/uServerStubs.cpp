/*
 * Turns a method call that arrives as a name and a stream of arguments into a call on an object,
 * and puts the results into a second stream. OvInvokeServerMethod tries the storage, locks and
 * class provider tables in turn; tryInvoke looks the name up, asks the object for the table's
 * interface and runs the stub it found. A stub takes its arguments through Args, calls the object
 * and only then writes through Results, so an exception from the method leaves nothing of that
 * call in the output. The order of reads and writes inside a stub is the protocol itself and must
 * stay in step with the caller's side.
 */
#include "uServerStubs.h"

#include "iOrvexBase.h"
#include "uBaseObjects.h"

#include <QHash>

namespace {

// Reads the arguments in order.
class Args {
public:
  // Keeps only a reference, so the stream has to outlive this object. A read moves on through the
  // stream, which is why callers must ask for the values in exactly the order they were written.
  explicit Args(TObjStream& s) : s_(s) {}
  QString Str() {
    QString v;
    // The exchange fills v through the item built on it. The false selects reading; Results passes
    // true for writing.
    s_.ExchangeItems({TObjItem(v)}, false);
    return v;
  }
  bool Bool() {
    bool v = false;
    s_.ExchangeItems({TObjItem(v)}, false);
    return v;
  }
  int32_t Int() {
    int32_t v = 0;
    s_.ExchangeItems({TObjItem(v)}, false);
    return v;
  }
  OvVariant Var() {
    OvVariant v;
    s_.ExchangeItems({TObjItem(v)}, false);
    return v;
  }
  uint8_t Byte() {
    uint8_t v = 0;
    // Travels as a bare block of one byte, not as an item, the counterpart of Results::Byte.
    s_.ExchangeBlocks({&v}, {1}, false);
    return v;
  }
  GUID Guid() {
    GUID v;
    // The 16 bytes go straight into the GUID's memory, so both ends have to agree on the layout of
    // its fields.
    s_.ExchangeBlocks({&v}, {16}, false);
    return v;
  }

private:
  TObjStream& s_;
};

// Writes the results in order.
class Results {
public:
  explicit Results(TObjStream& s) : s_(s) {}
  // The overloads take v by value so that the item has a variable of its own to stand on, one that
  // lives until the exchange is done.
  Results& operator<<(QString v) { return item(TObjItem(v)); }
  Results& operator<<(bool v) { return item(TObjItem(v)); }
  Results& operator<<(int32_t v) { return item(TObjItem(v)); }
  Results& operator<<(OvVariant v) { return item(TObjItem(v)); }
  // Used for GetServerDateTime, whose double is converted to OvExtended before it is written.
  Results& operator<<(OvExtended v) { return item(TObjItem(v)); }
  // Has a name of its own because a uint8_t passed to operator<< would be promoted to int32_t and
  // leave as an integer item instead of a single byte.
  Results& Byte(uint8_t v) {
    s_.ExchangeBlocks({&v}, {1}, true);
    return *this;
  }

private:
  Results& item(const TObjItem& i) {
    s_.ExchangeItems({i}, true);
    return *this;
  }
  TObjStream& s_;
};

// The interface pointer is borrowed for the length of the call. Only the CreateInstance stub uses
// the context; the other lambdas leave that parameter unnamed.
template <class I>
using Stub = std::function<void(I*, Args&, Results&, const TOvStubContext&)>;

// Keys are compared byte for byte, so case counts: "UnLock" is found, "Unlock" is not.
template <class I>
using StubTable = QHash<QByteArray, Stub<I>>;

const StubTable<IOvComStorage>& storageStubs() {
  using S = IOvComStorage;
  // Built at the first call, which C++ makes safe against several threads arriving together, and
  // only read afterwards. A new method needs an entry here under the name the caller sends.
  static const StubTable<S> t = {
      {"Get_CurrentMachine", [](S* o, Args&, Results& r, auto&) { r << o->Get_CurrentMachine(); }},
      {"Get_CurrentPath", [](S* o, Args&, Results& r, auto&) { r << o->Get_CurrentPath(); }},
      {"Get_CurrentUser", [](S* o, Args&, Results& r, auto&) { r << o->Get_CurrentUser(); }},
      {"Get_Exclusive", [](S* o, Args&, Results& r, auto&) { r << o->Get_Exclusive(); }},
      {"Get_FileName", [](S* o, Args&, Results& r, auto&) { r << o->Get_FileName(); }},
      {"Get_Id", [](S* o, Args&, Results& r, auto&) { r << o->Get_Id(); }},
      {"Get_RootKey", [](S* o, Args&, Results& r, auto&) { r.Byte(o->Get_RootKey()); }},
      {"Set_RootKey", [](S* o, Args& a, Results&, auto&) { o->Set_RootKey(a.Byte()); }},
      {"Get_RootPath", [](S* o, Args&, Results& r, auto&) { r << o->Get_RootPath(); }},
      {"CancelOperation", [](S* o, Args&, Results&, auto&) { o->CancelOperation(); }},
      {"Close", [](S* o, Args&, Results&, auto&) { o->Close(); }},
      {"CloseKey", [](S* o, Args&, Results&, auto&) { o->CloseKey(); }},
      {"CloseStorage", [](S* o, Args&, Results& r, auto&) { r << o->CloseStorage(); }},
      {"CreateKey", [](S* o, Args& a, Results& r, auto&) { r << o->CreateKey(a.Str()); }},
      {"DeleteKey", [](S* o, Args& a, Results& r, auto&) { r << o->DeleteKey(a.Str()); }},
      {"DeleteValue", [](S* o, Args& a, Results& r, auto&) { r << o->DeleteValue(a.Str()); }},
      {"GetDataInfo",
       [](S* o, Args& a, Results& r, auto&) {
         // Read into a variable first: C++ does not fix the order in which the arguments of one
         // call are evaluated, so two reads inside the call could swap name and info.
         const QString name = a.Str();
         OvVariant info = a.Var();
         const bool ok = o->GetDataInfo(name, info);
         // The result goes before the var argument, and info is sent back even when ok is false,
         // so the caller can read both in either case.
         r << ok << info;
       }},
      {"GetDataSize", [](S* o, Args& a, Results& r, auto&) { r << o->GetDataSize(a.Str()); }},
      {"GetDataType", [](S* o, Args& a, Results& r, auto&) { r.Byte(o->GetDataType(a.Str())); }},
      {"GetKeyInfo",
       [](S* o, Args& a, Results& r, auto&) {
         OvVariant info = a.Var();
         const bool ok = o->GetKeyInfo(info);
         r << ok << info;
       }},
      {"GetKeyNames",
       [](S* o, Args& a, Results& r, auto&) {
         OvVariant names = a.Var();
         o->GetKeyNames(names);
         r << names;
       }},
      {"GetStringOfType", [](S* o, Args& a, Results& r, auto&) { r << o->GetStringOfType(a.Byte()); }},
      {"GetValueNames",
       [](S* o, Args& a, Results& r, auto&) {
         OvVariant names = a.Var();
         o->GetValueNames(names);
         r << names;
       }},
      {"HasSubKeys", [](S* o, Args&, Results& r, auto&) { r << o->HasSubKeys(); }},
      {"KeyExists", [](S* o, Args& a, Results& r, auto&) { r << o->KeyExists(a.Str()); }},
      {"LoadKey", [](S* o, Args& a, Results& r, auto&) { r << o->LoadKey(a.Str()); }},
      {"LockKey",
       [](S* o, Args& a, Results& r, auto&) {
         // The flag travels both ways: the caller's value comes in, LockKey may change it, and the
         // changed value follows the result.
         bool flag = a.Bool();
         const bool ok = o->LockKey(flag);
         r << ok << flag;
       }},
      {"MoveKey",
       [](S* o, Args& a, Results& r, auto&) {
         // Declarators of one declaration are initialised from left to right, so this reads from
         // and then to, unlike two reads placed in an argument list.
         const QString from = a.Str(), to = a.Str();
         // One read may stay inside the call, because the other arguments are already in variables
         // and nothing can overtake it.
         r << o->MoveKey(from, to, a.Bool());
       }},
      {"Open",
       [](S* o, Args& a, Results&, auto&) {
         const QString file = a.Str();
         const bool exclusive = a.Bool();
         const QString machine = a.Str(), user = a.Str();
         o->Open(file, exclusive, machine, user);
       }},
      {"OpenKey",
       [](S* o, Args& a, Results& r, auto&) {
         const QString key = a.Str();
         r << o->OpenKey(key, a.Bool());
       }},
      {"ReadData", [](S* o, Args& a, Results& r, auto&) { r << o->ReadData(a.Str()); }},
      {"ReadValues",
       [](S* o, Args& a, Results& r, auto&) {
         const QString key = a.Str();
         OvVariant values = a.Var();
         o->ReadValues(key, values);
         r << values;
       }},
      {"ReadValuesEx",
       [](S* o, Args& a, Results& r, auto&) {
         const QString key = a.Str();
         // The two flags lie between the key and the names in the stream, so the locals follow the
         // parameter order.
         const bool canCreate = a.Bool(), makeCurrent = a.Bool();
         const QString names = a.Str();
         OvVariant values = a.Var();
         const bool ok = o->ReadValuesEx(key, canCreate, makeCurrent, names, values);
         r << ok << values;
       }},
      {"RenameStorage",
       [](S* o, Args& a, Results& r, auto&) {
         const QString from = a.Str(), to = a.Str();
         r << o->RenameStorage(from, to);
       }},
      {"RenameValue",
       [](S* o, Args& a, Results& r, auto&) {
         const QString from = a.Str(), to = a.Str();
         r << o->RenameValue(from, to);
       }},
      {"SaveKey", [](S* o, Args& a, Results& r, auto&) { r << o->SaveKey(a.Str()); }},
      {"UnLockKey", [](S* o, Args&, Results& r, auto&) { r << o->UnLockKey(); }},
      {"ValueExists", [](S* o, Args& a, Results& r, auto&) { r << o->ValueExists(a.Str()); }},
      {"WriteData",
       [](S* o, Args& a, Results&, auto&) {
         const QString name = a.Str();
         o->WriteData(name, a.Var());
       }},
      {"WriteValues",
       [](S* o, Args& a, Results&, auto&) {
         const QString key = a.Str();
         o->WriteValues(key, a.Var());
       }},
      {"WriteValuesEx",
       [](S* o, Args& a, Results& r, auto&) {
         const QString key = a.Str();
         const bool canCreate = a.Bool(), makeCurrent = a.Bool();
         const QString names = a.Str();
         // The values are the last argument in the stream, so reading them here still comes after
         // the four reads above.
         r << o->WriteValuesEx(key, canCreate, makeCurrent, names, a.Var());
       }},
  };
  return t;
}

const StubTable<IOvComLocks>& locksStubs() {
  using L = IOvComLocks;
  static const StubTable<L> t = {
      {"Lock", [](L* o, Args& a, Results& r, auto&) { r << o->Lock(a.Str()); }},
      {"UnLock", [](L* o, Args& a, Results&, auto&) { o->UnLock(a.Str()); }},
      {"IsLocked", [](L* o, Args& a, Results& r, auto&) { r << o->IsLocked(a.Str()); }},
      {"UnLockAll", [](L* o, Args&, Results&, auto&) { o->UnLockAll(); }},
  };
  return t;
}

const StubTable<IOvClassProvider>& providerStubs() {
  using P = IOvClassProvider;
  static const StubTable<P> t = {
      {"CreateInstance",
       [](P* o, Args& a, Results& r, const TOvStubContext& c) {
         // The smart pointer keeps the new object alive until AddObject has taken it in hand
         // below.
         const OvComPtr<IUnknown> object = o->CreateInstance(a.Guid());
         // The caller gets a number, not a pointer. AddObject must be set in the context, since
         // calling an empty std::function throws.
         r << c.AddObject(object);
       }},
      {"RegisterConnection",
       [](P* o, Args& a, Results&, auto&) {
         const QString user = a.Str(), machine = a.Str(), version = a.Str();
         o->RegisterConnection(user, machine, version);
       }},
      {"FreeUnusedLibraries", [](P* o, Args&, Results&, auto&) { o->FreeUnusedLibraries(); }},
      {"GetUserList", [](P* o, Args&, Results& r, auto&) { r << o->GetUserList(); }},
      {"GetModuleList", [](P* o, Args&, Results& r, auto&) { r << o->GetModuleList(); }},
      {"GetMachineCount", [](P* o, Args&, Results& r, auto&) { r << o->GetMachineCount(); }},
      {"GetBytesSent", [](P* o, Args&, Results& r, auto&) { r << o->GetBytesSent(); }},
      {"GetBytesReceived", [](P* o, Args&, Results& r, auto&) { r << o->GetBytesReceived(); }},
      {"ResetCounters", [](P* o, Args&, Results&, auto&) { o->ResetCounters(); }},
      {"GetServerDateTime",
       [](P* o, Args&, Results& r, auto&) { r << OvExtended::FromDouble(o->GetServerDateTime()); }},
      {"CloseConnection", [](P* o, Args& a, Results&, auto&) { o->CloseConnection(a.Int()); }},
  };
  return t;
}

// The method of the interface I when the object has that interface.
template <class I>
bool tryInvoke(IUnknown* object, const StubTable<I>& table, const QByteArray& name, Args& args, Results& results,
               const TOvStubContext& context) {
  // The lookup comes before QueryInterface, so the object is only asked for an interface that has
  // a method of this name.
  const auto it = table.constFind(name);
  if (it == table.constEnd()) return false;
  OvComPtr<I> typed;
  // Both ways of returning false come before any argument is read, so the next table still finds
  // the input at its start. The reference obtained here is released when typed goes out of scope,
  // after the stub has run.
  if (object->QueryInterface(I::IID, typed.put()) != S_OK || !typed) return false;
  (*it)(typed.get(), args, results, context);
  return true;
}

}  // namespace

bool OvInvokeServerMethod(IUnknown* object, const QByteArray& name, TObjStream& in, TObjStream& out,
                          const TOvStubContext& context) {
  Args args(in);
  Results results(out);
  // The || stops at the first table that ran the method. The tables share no names at present; if
  // two ever did, the earlier one whose interface the object has would win.
  return tryInvoke(object, storageStubs(), name, args, results, context) ||
         tryInvoke(object, locksStubs(), name, args, results, context) ||
         tryInvoke(object, providerStubs(), name, args, results, context);
}
