/*
 * Turns one request body into one reply body for one connection, and keeps the objects the client
 * refers to by number. Dispatch reads the request code and its arguments from one stream and
 * collects results in a second. Objects enter the table through add, are looked up through entry,
 * and leave on their last release or in ReleaseAll. A request that is refused or throws a standard
 * exception becomes an error block. The table has no lock, so calls for one connection must not
 * overlap.
 */
#include "uDODispatch.h"

#include "uBaseObjects.h"
#include "uDOProtocol.h"
#include "uError.h"
#include "uServerState.h"
#include "uServerStubs.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// The C++ class of an exception, as the error block names it.
QString exceptionClass(const std::exception& e) {
  int status = 0;
  // The demangler allocates its text with malloc, hence std::free as the deleter. If it fails, the
  // raw type name is used.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                   &std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}

// A type of its own, so that Dispatch can tell a breach of the protocol from an exception thrown
// by a called object.
class ProtocolError : public OvException {
public:
  using OvException::OvException;
};

[[noreturn]] void refuse(const QString& text) { throw ProtocolError(text); }

std::unique_ptr<TObjStream> streamOver(const QByteArray& bytes) {
  auto inner = std::make_unique<TOvVariantStream>();
  inner->write(bytes);
  // Rewound, or reading would start behind the bytes just written.
  inner->seek(0);
  return std::make_unique<TObjStream>(inner.release(), true);
}

// The cast holds only for streams made by streamOver, which puts a TOvVariantStream inside.
QByteArray bytesOf(TObjStream& s) { return static_cast<TOvVariantStream*>(s.Inner())->data(); }

}  // namespace

TOvDODispatcher::TOvDODispatcher(TOvServerState& state, int32_t connection) : state_(state), connection_(connection) {}

TOvDODispatcher::~TOvDODispatcher() { ReleaseAll(); }

void TOvDODispatcher::ReleaseAll() {
  // Taken out first: an object's end may not see a half-cleared table.
  std::map<int32_t, Entry> objects;
  objects.swap(objects_);
  objects.clear();
}

int32_t TOvDODispatcher::add(const OvComPtr<IUnknown>& object) {
  if (!object) refuse(QStringLiteral("The object could not be made."));
  while (nextId_ <= 0 || objects_.count(nextId_)) nextId_ = nextId_ <= 0 ? 1 : nextId_ + 1;
  const int32_t id = nextId_++;
  // The one reference counted here is the one the client gives back with rqRelease.
  objects_[id] = Entry{object, 1};
  return id;
}

TOvDODispatcher::Entry& TOvDODispatcher::entry(int32_t id) {
  const auto it = objects_.find(id);
  if (it == objects_.end()) refuse(QStringLiteral("Unknown object id %1.").arg(id));
  return it->second;
}

QByteArray TOvDODispatcher::Dispatch(const QByteArray& request) {
  const std::unique_ptr<TObjStream> in = streamOver(request);
  // Kept apart from the reply, so that results half written before a failure are never sent.
  const std::unique_ptr<TObjStream> results = streamOver({});
  int32_t code = 0;
  QString errorClass, errorText;
  int32_t helpContext = 0;
  bool failed = false;
  try {
    in->ExchangeItems({TObjItem(code)}, false);
    const bool registered = state_.IsRegistered(connection_);
    switch (code) {
      case OvDO::rqCreateObject: {
        GUID classId, interfaceId;
        in->ExchangeBlocks({&classId, &interfaceId}, {16, 16}, false);
        // No registration is asked for here: the client needs the provider first, since
        // RegisterConnection is one of its methods.
        if (classId != CLSID_OvClassProvider)
          refuse(QStringLiteral("Only the class provider is created this way; %1 is not.").arg(OvGuidToString(classId)));
        const OvComPtr<IUnknown> provider = state_.CreateInstance(connection_, classId);
        OvComPtr<IUnknown> wanted;
        if (provider->QueryInterface(interfaceId, wanted.put()) != S_OK)
          refuse(QStringLiteral("The class provider has no interface %1.").arg(OvGuidToString(interfaceId)));
        int32_t id = add(wanted);
        results->ExchangeItems({TObjItem(id)}, true);
        break;
      }
      case OvDO::rqMethodCall: {
        int32_t id = 0;
        OvShortString name;
        in->ExchangeItems({TObjItem(id), TObjItem(name)}, false);
        // The first byte of Raw is the length and the characters follow it, so a name of 4
        // characters takes bytes 1 to 4.
        const QByteArray method(reinterpret_cast<const char*>(name.Raw.data()) + 1, name.Raw[0]);
        if (!registered && method != "RegisterConnection")
          refuse(QStringLiteral("The client has not registered its connection."));
        // Held for the call: a release inside it must not free the object.
        const OvComPtr<IUnknown> object = entry(id).Object;
        // Lets the called method's stub enter an object into this connection's table and get its
        // id.
        TOvStubContext context{[this](const OvComPtr<IUnknown>& o) { return add(o); }};
        if (!OvInvokeServerMethod(object.get(), method, *in, *results, context))
          refuse(QStringLiteral("Object %1 has no method %2.").arg(id).arg(QString::fromLatin1(method)));
        break;
      }
      case OvDO::rqRelease: {
        int32_t id = 0;
        in->ExchangeItems({TObjItem(id)}, false);
        if (--entry(id).References <= 0) {
          // Moved out so that the id has left the table before the object ends, at the closing
          // brace.
          OvComPtr<IUnknown> last = std::move(entry(id).Object);
          objects_.erase(id);
        }
        break;
      }
      case OvDO::rqPing: break;
      case OvDO::rqQueryInterface: {
        int32_t id = 0;
        GUID interfaceId;
        in->ExchangeItems({TObjItem(id)}, false);
        in->ExchangeBlocks({&interfaceId}, {16}, false);
        if (!registered) refuse(QStringLiteral("The client has not registered its connection."));
        Entry& e = entry(id);
        OvComPtr<IUnknown> asked;
        int32_t result = e.Object->QueryInterface(interfaceId, asked.put()) == S_OK ? S_OK : E_NOINTERFACE;
        // The client keeps the same id and owes one more release: created (1), queried once (2),
        // it takes two releases to end. A missing interface is a normal reply carrying
        // E_NOINTERFACE, with the count unchanged.
        if (result == S_OK) ++e.References;
        results->ExchangeItems({TObjItem(result)}, true);
        break;
      }
      default: refuse(QStringLiteral("Unknown request %1.").arg(code));
    }
  } catch (const ProtocolError& e) {
    // This handler must stay ahead of the OvException one, which would otherwise catch the derived
    // ProtocolError and report its C++ name.
    failed = true;
    errorClass = QString::fromLatin1(OvDO::kServerErrorClass);
    errorText = e.message();
  } catch (const OvException& e) {
    failed = true;
    errorClass = exceptionClass(e);
    errorText = e.message();
    helpContext = e.helpContext();
  } catch (const std::exception& e) {
    failed = true;
    errorClass = exceptionClass(e);
    errorText = QString::fromUtf8(e.what());
  }

  const std::unique_ptr<TObjStream> reply = streamOver({});
  int32_t status = failed ? OvDO::stError : OvDO::stOk;
  // The reply repeats the request code, then gives the status; an error block or the results
  // follow.
  reply->ExchangeItems({TObjItem(code), TObjItem(status)}, true);
  if (failed) {
    reply->ExchangeItems({TObjItem(errorClass), TObjItem(errorText), TObjItem(helpContext)}, true);
    return bytesOf(*reply);
  }
  return bytesOf(*reply) + bytesOf(*results);
}
