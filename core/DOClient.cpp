/*
 * The client side of remote objects: it creates objects on an application server and returns local
 * proxies for them. The repository maps an interface to its proxy class, and the manager keeps one
 * socket for each host and port. A request is written to a message stream, Transact exchanges it
 * for the reply in the same stream, and the status is checked before the rest is read.
 * DOClientInitialization must have registered the proxies first, since an interface without one is
 * refused.
 */
#include "DOClient.h"

#include "OvComObj.h"
#include "uBaseObjects.h"
#include "uDOProtocol.h"
#include "uDOProvider.h"
#include "uObjects.h"

namespace {

// Busy for one transaction, also when it fails.
class BusyScope {
public:
  explicit BusyScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }

private:
  std::atomic<bool>& flag_;
};

// The process-wide pair behind ProxyRepository() and DCOMClientManager(), built on first use.
struct Units {
  // Declared in this order so that the manager goes first.
  TInterfaceProxyRepository repository;
  TDCOMClientManager manager;
};

Units& units() {
  static Units u;
  return u;
}

}  // namespace

// ---- TInterfaceProxyRepository ----

int TInterfaceProxyRepository::IndexOfInterface(const GUID& interfaceId) const {
  std::lock_guard lock(lock_);
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_[i].InterfaceId == interfaceId) return i;
  return -1;
}

// The lock is released between the search and the read. The index still holds because the methods
// here only append entries and never remove or reorder them.
GUID TInterfaceProxyRepository::ProxyClassOf(const GUID& interfaceId) const {
  const int i = IndexOfInterface(interfaceId);
  std::lock_guard lock(lock_);
  return i < 0 ? GUID{} : entries_[i].ProxyClassId;
}

// Gives an empty pointer when the interface has no proxy class. A factory registered in this
// process is preferred; otherwise OvCreateObject makes the proxy by its class id.
OvComPtr<IOvProxyBinding> TInterfaceProxyRepository::NewProxy(const GUID& interfaceId) const {
  OvComPtr<IOvProxyBinding> proxy;
  const GUID proxyClass = ProxyClassOf(interfaceId);
  if (proxyClass.isNull()) return proxy;
  if (TOvComObjectFactory* factory = ComClassManager().GetFactoryFromClassID(proxyClass)) {
    OvRaiseOleResult(factory->CreateInstance(nullptr, IOvProxyBinding::IID, proxy.put()));
    return proxy;
  }
  OvCreateObject(proxy.put(), proxyClass, IOvProxyBinding::IID);
  return proxy;
}

// Search and append happen under one lock, so two threads cannot add the same interface twice. A
// new entry has a null proxy class, which counts as having no proxy until RegisterProxy fills it.
int TInterfaceProxyRepository::EnsureInterface(const GUID& interfaceId) {
  std::lock_guard lock(lock_);
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_[i].InterfaceId == interfaceId) return i;
  entries_.append({interfaceId, GUID{}});
  return int(entries_.size()) - 1;
}

void TInterfaceProxyRepository::RegisterProxy(const GUID& interfaceId, const GUID& proxyClassId) {
  const int i = EnsureInterface(interfaceId);
  std::lock_guard lock(lock_);
  // Registering an interface again replaces its proxy class.
  entries_[i].ProxyClassId = proxyClassId;
}

// ---- TDCOMClientSocket ----

TDCOMClientSocket::TDCOMClientSocket(const QString& host, quint16 port, const TOvClientSettings& settings)
    : host_(host), port_(port), settings_(settings), tcp_(std::make_unique<OvTcpConnection>()) {}

TDCOMClientSocket::~TDCOMClientSocket() {
  if (tcp_->Connected()) tcp_->Disconnect();
}

bool TDCOMClientSocket::Connected() const {
  // Transact holds the same lock for its whole exchange, so this call waits until a running
  // transaction is over.
  std::lock_guard lock(lock_);
  return tcp_->Connected();
}

void TDCOMClientSocket::connectLocked() {
  tcp_->Connect(host_, port_);
  // Counts successful connections only; Connect raises before this when it fails. The number lets
  // a caller tell a new connection from the one it knew.
  ++connection_;
}

// Sends the message and replaces it with the reply, one transaction at a time on a socket. With
// kAnyConnection a closed socket is connected first; with a certain number it is never
// reconnected. A caller that knew connection 3 gets an error once the socket has gone on to 4,
// even though it is connected.
void TDCOMClientSocket::Transact(TObjStream& message, int64_t connection) {
  std::lock_guard lock(lock_);
  BusyScope busy(busy_);
  if (connection != kAnyConnection && (connection != connection_ || !tcp_->Connected()))
    throw EOvSocketError(QStringLiteral("The connection to the application server %1:%2 was lost.")
                             .arg(host_)
                             .arg(port_));
  if (!tcp_->Connected()) connectLocked();
  try {
    int bytes = 0;
    OvSendMessage(tcp_.get(), message.Inner(), bytes, settings_.MinSizeForCompression, settings_.CompressionLevel,
                  settings_.SocketBufferSize);
    OvReceiveMessage(tcp_.get(), message.Inner(), bytes, settings_.RecvTimeout);
  } catch (...) {
    // A request without its reply leaves the connection out of step.
    tcp_->Disconnect();
    throw;
  }
  // The caller reads the reply from its beginning.
  message.seek(0);
}

// ---- TDCOMClientManager ----

std::unique_ptr<TObjStream> OvNewMessageStream() {
  // The inner stream is handed over to the TObjStream with release().
  auto inner = std::make_unique<TOvVariantStream>();
  return std::make_unique<TObjStream>(inner.release(), true);
}

std::shared_ptr<TDCOMClientSocket> TDCOMClientManager::SocketForServer(const TOvRepositorySettings& settings) {
  const QString& host = settings.Client.ServerName;
  if (host.isEmpty()) return nullptr;
  // The host comes from the client settings but the port from the server settings.
  const auto port = quint16(settings.Server.Port);
  // Two threads asking for the first socket of a server get the same one.
  std::lock_guard lock(lock_);
  for (const auto& s : sockets_)
    if (s->Host() == host && s->Port() == port) return s;
  // No connection is made yet; the first Transact does that. The client settings count only here,
  // so a later call for the same host and port gets the socket with its first settings.
  sockets_.append(std::make_shared<TDCOMClientSocket>(host, port, settings.Client));
  return sockets_.back();
}

std::shared_ptr<TDCOMClientSocket> TDCOMClientManager::SocketForServer() {
  return SocketForServer(OvObjectManagerSettings());
}

int TDCOMClientManager::CreateRemoteObject(const GUID& classId, const GUID& interfaceId, void** object) {
  return CreateRemoteObject(OvObjectManagerSettings(), classId, interfaceId, object);
}

int TDCOMClientManager::CreateRemoteObject(const TOvRepositorySettings& settings, const GUID& classId,
                                           const GUID& interfaceId, void** object) {
  if (object) *object = nullptr;
  // Checked before anything is sent, so that the server does not create an object this side could
  // not represent.
  if (ProxyRepository().ProxyClassOf(interfaceId).isNull()) return crNoProxy;
  const std::shared_ptr<TDCOMClientSocket> socket = SocketForServer(settings);
  if (!socket) return crNoServer;
  return CreateObjectOn(socket, classId, interfaceId, object);
}

int TDCOMClientManager::CreateObjectOn(const std::shared_ptr<TDCOMClientSocket>& socket, const GUID& classId,
                                       const GUID& interfaceId, void** object) {
  if (object) *object = nullptr;
  const std::unique_ptr<TObjStream> message = OvNewMessageStream();
  int32_t code = OvDO::rqCreateObject;
  GUID cls = classId, iid = interfaceId;
  // The request is the code followed by the class and interface ids, 16 bytes each. The reply is
  // read in the order code, status, then either the object id or the error details.
  message->ExchangeItems({TObjItem(code)}, true);
  message->ExchangeBlocks({&cls, &iid}, {16, 16}, true);
  socket->Transact(*message);
  int32_t replyCode = 0, status = 0, objectId = 0;
  message->ExchangeItems({TObjItem(replyCode), TObjItem(status)}, false);
  // Must come before the object id is read, because on an error the same place in the stream holds
  // the error class.
  RaiseRemoteError(status, *message);
  message->ExchangeItems({TObjItem(objectId)}, false);

  const OvComPtr<IOvProxyBinding> proxy = ProxyRepository().NewProxy(interfaceId);
  if (!proxy) return crNoProxy;
  proxy->Bind(objectId, socket.get(), 0);
  // Gives the caller its own reference; the local one ends with this method.
  OvRaiseOleResult(proxy->QueryInterface(interfaceId, object));
  return crDone;
}

void TDCOMClientManager::RaiseRemoteError(int32_t status, TObjStream& message) {
  if (status == OvDO::stOk) return;
  if (status != OvDO::stError) throw EDOError(QStringLiteral("unexpected reply status %1").arg(status));
  QString errorClass, text;
  int32_t helpContext = 0;
  message.ExchangeItems({TObjItem(errorClass), TObjItem(text), TObjItem(helpContext)}, false);
  // Class "EFoo" with the text "bad" becomes "[EFoo] bad".
  throw EDOError(QStringLiteral("[%1] %2").arg(errorClass, text), helpContext);
}

void TDCOMClientManager::NotifyAllServers() {
  // Works on a copy of the list, so the manager's lock is not held while waiting for servers.
  for (const auto& socket : Sockets()) {
    const std::unique_ptr<TObjStream> message = OvNewMessageStream();
    int32_t code = OvDO::rqPing;
    message->ExchangeItems({TObjItem(code)}, true);
    // A socket that never connected has nothing to lose yet; one that did
    // must still have that connection.
    const int64_t connection = socket->Connection();
    socket->Transact(*message, connection == 0 ? TDCOMClientSocket::kAnyConnection : connection);
    int32_t replyCode = 0, status = 0;
    message->ExchangeItems({TObjItem(replyCode), TObjItem(status)}, false);
    RaiseRemoteError(status, *message);
  }
}

QList<std::shared_ptr<TDCOMClientSocket>> TDCOMClientManager::Sockets() const {
  std::lock_guard lock(lock_);
  return sockets_;
}

// ---- process-wide ----

TInterfaceProxyRepository& ProxyRepository() { return units().repository; }
TDCOMClientManager& DCOMClientManager() { return units().manager; }

void DOClientInitialization() {
  static std::once_flag once;
  // Later calls do nothing, and a call that comes during the first waits for it to finish.
  std::call_once(once, [] {
    units();
    for (const TOvProxyRegistration& r : OvProxyRegistrations())
      ProxyRepository().RegisterProxy(r.InterfaceId, r.ProxyClassId);
    OvSetProviderConnector(OvConnectProvider);
  });
}
