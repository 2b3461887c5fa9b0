/*
 * Carries interface calls to a server object as request messages and reads the replies from the
 * same stream. A method call takes the proxy's lock, writes header and arguments, sends, checks
 * the status, reads the results and unlocks; that order is fixed, because one stream member holds
 * first the request and then the reply. Release and interface queries use a message of their own
 * and leave that stream and its lock alone. Object id, socket and connection number are set
 * together and passed on together to the proxies handed out for further interfaces.
 */
#include "uInterfaceProxy.h"

#include "OvTcp.h"
#include "uDOProtocol.h"
#include "uError.h"
#include "uObjects.h"

namespace {

// Ends a call on every path.
class StreamScope {
public:
  explicit StreamScope(TInterfaceProxy& proxy) : proxy_(proxy) {}
  // Also runs when PrepareStream throws before it takes the lock; ReleaseStream then finds another
  // holder and does nothing.
  ~StreamScope() { proxy_.ReleaseStream(); }

private:
  TInterfaceProxy& proxy_;
};

}  // namespace

// Entry i of both lists describes the same block. The memory stays the caller's and must outlive
// the exchange, which fills the blocks when writing is false.
void OvExchangeBlocks(TObjStream& stream, const QList<TOvBlock>& blocks, bool writing) {
  QList<void*> addresses;
  QList<int32_t> sizes;
  for (const TOvBlock& b : blocks) {
    addresses.append(b.Address);
    sizes.append(b.Size);
  }
  stream.ExchangeBlocks(addresses, sizes, writing);
}

// ---- TInterfaceProxy ----

TInterfaceProxy::~TInterfaceProxy() {
  if (!socket_ || objectId_ == 0) return;
  // An exception leaving a destructor would end the program, so a failed release is at most
  // logged.
  try {
    const std::unique_ptr<TObjStream> message = OvNewMessageStream();
    int32_t code = OvDO::rqRelease;
    message->ExchangeItems({TObjItem(code), TObjItem(objectId_)}, true);
    transactOwn(*message);
  } catch (const EOvSocketError&) {
    // The connection is gone, and the server freed the object with it.
  } catch (const EOvConnClosedGracefully&) {
  } catch (const std::exception& e) {
    if (Debugger) Debugger->Send(dkWarning, QStringLiteral("Release of object %1: %2").arg(objectId_).arg(e.what()));
  }
}

void* TInterfaceProxy::ObjQueryInterface(const GUID& interfaceId) {
  // The cast matters: with several bases, the untyped pointer must point at the subobject of the
  // requested interface.
  if (interfaceId == IUnknown::IID || interfaceId == IOvProxyBinding::IID) return static_cast<IOvProxyBinding*>(this);
  return nullptr;
}

HRESULT TInterfaceProxy::QueryInterface(const GUID& interfaceId, void** object) {
  const HRESULT local = QueryFor(interfaceId, object);
  if (local != E_NOINTERFACE) return local;
  // Without a registered proxy class a positive answer could not be used, so the server is not
  // asked.
  if (!socket_ || objectId_ == 0 || ProxyRepository().ProxyClassOf(interfaceId).isNull()) return E_NOINTERFACE;
  try {
    return remoteQuery(interfaceId, object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    if (Debugger) Debugger->SendError(QStringLiteral("QueryInterface of object %1: %2").arg(objectId_).arg(e.what()));
    return E_UNEXPECTED;
  }
}

HRESULT TInterfaceProxy::remoteQuery(const GUID& interfaceId, void** object) {
  const std::unique_ptr<TObjStream> message = OvNewMessageStream();
  int32_t code = OvDO::rqQueryInterface;
  GUID iid = interfaceId;
  message->ExchangeItems({TObjItem(code), TObjItem(objectId_)}, true);
  message->ExchangeBlocks({&iid}, {16}, true);
  transactOwn(*message);
  int32_t replyCode = 0, status = 0, result = 0;
  message->ExchangeItems({TObjItem(replyCode), TObjItem(status)}, false);
  // Must precede the read of the result, which follows only when the status reports no error.
  TDCOMClientManager::RaiseRemoteError(status, *message);
  message->ExchangeItems({TObjItem(result)}, false);
  if (result != S_OK) return E_NOINTERFACE;
  // The server counted one more reference: the new proxy gives it back.
  const OvComPtr<IOvProxyBinding> proxy = ProxyRepository().NewProxy(interfaceId);
  auto* base = dynamic_cast<TInterfaceProxy*>(proxy.get());
  if (!base) return E_NOINTERFACE;
  // Takes this proxy's connection number, not the socket's current one, because the object id
  // belongs to that connection.
  base->BindTo(objectId_, socket_, connection_);
  // The caller gets its own reference here; the local one ends on return.
  return proxy->QueryInterface(interfaceId, object);
}

void TInterfaceProxy::transactOwn(TObjStream& message) { socket_->Transact(message, connection_); }

void TInterfaceProxy::Bind(int32_t objectId, TDCOMClientSocket* socket, int32_t) {
  // A null socket leaves the proxy unbound. Any other must already be owned by a shared_ptr, or
  // shared_from_this throws.
  BindTo(objectId, socket ? socket->shared_from_this() : nullptr, socket ? socket->Connection() : 0);
}

void TInterfaceProxy::BindTo(int32_t objectId, const std::shared_ptr<TDCOMClientSocket>& socket, int64_t connection) {
  objectId_ = objectId;
  socket_ = socket;
  connection_ = connection;
}

void TInterfaceProxy::PrepareStream(int32_t kind, const QByteArray& methodName) {
  if (!socket_) throw EOvSocketError(QStringLiteral("The proxy is not bound to a server object."));
  // Stays locked until ReleaseStream. The mutex is not recursive, so a thread must release one
  // request before it prepares the next.
  callLock_.lock();
  callHolder_ = std::this_thread::get_id();
  stream_ = OvNewMessageStream();
  OvShortString name;
  // Byte 0 is the length and the characters follow: "Open" gives 4, then four bytes. Longer names
  // are cut to 255, the most one length byte can state.
  name.Raw[0] = uint8_t(qMin<qsizetype>(methodName.size(), 255));
  std::copy_n(methodName.constData(), name.Raw[0], name.Raw.begin() + 1);
  stream_->ExchangeItems({TObjItem(kind), TObjItem(objectId_), TObjItem(name)}, true);
}

TObjStream& TInterfaceProxy::GetMessageStream() {
  if (!stream_) throw OvException(QStringLiteral("No request is being prepared."));
  return *stream_;
}

void TInterfaceProxy::SendRequest() { socket_->Transact(GetMessageStream(), connection_); }

// Leaves the stream at the first result, so the caller reads on from there.
void TInterfaceProxy::ParseResponse() {
  TObjStream& reply = GetMessageStream();
  int32_t replyCode = 0, status = 0;
  reply.ExchangeItems({TObjItem(replyCode), TObjItem(status)}, false);
  TDCOMClientManager::RaiseRemoteError(status, reply);
}

void TInterfaceProxy::ReleaseStream() {
  // Only the thread that prepared a request ends it.
  if (callHolder_ != std::this_thread::get_id()) return;
  stream_.reset();
  // Cleared before unlocking; afterwards it could wipe out the id of a thread that has just taken
  // the lock.
  callHolder_ = std::thread::id();
  callLock_.unlock();
}

// ---- TOvInterfaceProxy ----

template <class Write, class Read>
void TOvInterfaceProxy::call(const char* name, Write&& write, Read&& read) {
  // Declared before the request is prepared, so a failure in any later step, including the
  // callbacks, still unlocks the proxy.
  StreamScope scope(*this);
  PrepareStream(kMethodCall, QByteArray(name));
  write(GetMessageStream());
  SendRequest();
  ParseResponse();
  read(GetMessageStream());
}

void TOvInterfaceProxy::CallVoidMethod(const char* name) {
  call(name, [](TObjStream&) {}, [](TObjStream&) {});
}

void TOvInterfaceProxy::CallGetMethod(const char* name, const QList<TObjItem>& results) {
  call(name, [](TObjStream&) {}, [&](TObjStream& s) { s.ExchangeItems(results, false); });
}

void TOvInterfaceProxy::CallSetMethod(const char* name, const QList<TObjItem>& arguments) {
  call(name, [&](TObjStream& s) { s.ExchangeItems(arguments, true); }, [](TObjStream&) {});
}

void TOvInterfaceProxy::CallMethod(const char* name, const QList<TObjItem>& arguments,
                                   const QList<TObjItem>& results) {
  call(
      name, [&](TObjStream& s) { s.ExchangeItems(arguments, true); },
      [&](TObjStream& s) { s.ExchangeItems(results, false); });
}

void TOvInterfaceProxy::CallGetBinaryMethod(const char* name, const QList<TOvBlock>& results) {
  call(name, [](TObjStream&) {}, [&](TObjStream& s) { OvExchangeBlocks(s, results, false); });
}

void TOvInterfaceProxy::CallSetBinaryMethod(const char* name, const QList<TOvBlock>& arguments) {
  call(name, [&](TObjStream& s) { OvExchangeBlocks(s, arguments, true); }, [](TObjStream&) {});
}

OvComPtr<IUnknown> TOvInterfaceProxy::CallGetObjectBinaryMethod(const char* name, const QList<TOvBlock>& arguments) {
  int32_t objectId = 0;
  call(
      name, [&](TObjStream& s) { OvExchangeBlocks(s, arguments, true); },
      [&](TObjStream& s) { s.ExchangeItems({TObjItem(objectId)}, false); });
  // The call has already released the stream here; the new proxy needs only the id that was read.
  const OvComPtr<IOvProxyBinding> proxy = ProxyRepository().NewProxy(IUnknown::IID);
  auto* base = dynamic_cast<TInterfaceProxy*>(proxy.get());
  if (!base) throw OvException(QStringLiteral("No proxy class is registered for IUnknown."));
  base->BindTo(objectId, Socket(), Connection());
  OvComPtr<IUnknown> result;
  OvRaiseOleResult(proxy->QueryInterface(IUnknown::IID, result.put()));
  return result;
}
