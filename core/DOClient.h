#pragma once
// The distributed-object client: objects that live in the application server
// used through local proxies. One TCP connection per server; the server's
// class provider is created by a create-object request, every later object
// by the provider's CreateInstance. A proxy class is registered per
// interface (TInterfaceProxyRepository); the proxy is bound to the server's
// object id and the socket, and turns each call into one request and reply
// (uDOProtocol.h has the wire layout).
//
// A connection that fails in the middle of a transaction is closed; the next
// transaction on the socket connects again. Object ids belong to the
// connection that made them, so a proxy of a lost connection refuses its
// calls instead of reaching whatever object has its id on the new one.
#include "OvCom.h"
#include "OvConfig.h"
#include "SuperStream.h"
#include "uError.h"
#include "uIndy.h"

#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class TDCOMClientSocket;

// What the proxy base implements so that the client can bind a new proxy.
struct IOvProxyBinding : IUnknown {
  static constexpr GUID IID{0x9BFD1E24, 0x3963, 0x11D5, {0xA0, 0xBB, 0x00, 0x10, 0x60, 0x90, 0x27, 0x21}};
  // The server object id the proxy stands for (0 while unbound).
  virtual int32_t BoundObjectId() = 0;
  // Binds a new proxy to a server object of the socket's current
  // connection. Reserved is 0.
  virtual void Bind(int32_t objectId, TDCOMClientSocket* socket, int32_t reserved) = 0;

protected:
  ~IOvProxyBinding() = default;
};

// Interface -> class of the proxy that implements it on the client. Entries
// are appended and never removed.
class TInterfaceProxyRepository {
public:
  int IndexOfInterface(const GUID& interfaceId) const;  // -1 when missing
  GUID ProxyClassOf(const GUID& interfaceId) const;     // null when missing
  // A new, unbound proxy of the interface's proxy class; empty when the
  // interface has no proxy class. The proxy classes are the program's own
  // (registered with the class manager by the proxy units); a class the
  // program does not serve goes through the object manager.
  OvComPtr<IOvProxyBinding> NewProxy(const GUID& interfaceId) const;
  int EnsureInterface(const GUID& interfaceId);
  void RegisterProxy(const GUID& interfaceId, const GUID& proxyClassId);

private:
  struct Entry {
    GUID InterfaceId;
    GUID ProxyClassId;
  };
  mutable std::mutex lock_;
  QList<Entry> entries_;
};

// One server (host and port): a TCP connection, a lock held for one request
// and its reply, and the number of the current connection.
class TDCOMClientSocket : public std::enable_shared_from_this<TDCOMClientSocket> {
public:
  TDCOMClientSocket(const QString& host, quint16 port, const TOvClientSettings& settings);
  ~TDCOMClientSocket();
  TDCOMClientSocket(const TDCOMClientSocket&) = delete;
  TDCOMClientSocket& operator=(const TDCOMClientSocket&) = delete;

  const QString& Host() const { return host_; }
  quint16 Port() const { return port_; }

  // Transact on whatever connection there is (connecting when needed).
  static constexpr int64_t kAnyConnection = -1;
  // Sends the message and reads the reply into the same stream, rewound.
  // With a connection number, the transaction needs that connection still
  // open (EOvSocketError otherwise, nothing sent). A failure on the way
  // closes the connection and propagates.
  void Transact(TObjStream& message, int64_t connection = kAnyConnection);
  // The number of the current (or last) connection; 0 before the first.
  int64_t Connection() const { return connection_; }
  bool Connected() const;
  bool Busy() const { return busy_; }
  // TCP connections made so far.
  int ConnectCount() const { return int(connection_); }

private:
  void connectLocked();
  QString host_;
  quint16 port_;
  TOvClientSettings settings_;
  mutable std::mutex lock_;
  std::unique_ptr<OvTcpConnection> tcp_;
  std::atomic<int64_t> connection_{0};
  std::atomic<bool> busy_{false};
};

// A new message stream over a new variant stream (owned), as the client
// writes its requests.
std::unique_ptr<TObjStream> OvNewMessageStream();

class TDCOMClientManager {
public:
  TDCOMClientManager() = default;
  TDCOMClientManager(const TDCOMClientManager&) = delete;
  TDCOMClientManager& operator=(const TDCOMClientManager&) = delete;

  // The socket of the server the settings name (made on first use); empty
  // when the server name is empty. Sockets are kept per host (exact
  // comparison) and port.
  std::shared_ptr<TDCOMClientSocket> SocketForServer(const TOvRepositorySettings& settings);
  std::shared_ptr<TDCOMClientSocket> SocketForServer();  // the object manager's settings

  enum : int { crDone = 0, crNoProxy = 1, crNoServer = 3 };
  // Asks the server to create an object of classId and binds a proxy of
  // interfaceId to it: crDone with *object holding one reference, crNoProxy
  // when the interface has no proxy class, crNoServer when no server is
  // configured (neither makes any connection). Server errors raise EDOError,
  // transport errors the transport's exceptions.
  int CreateRemoteObject(const TOvRepositorySettings& settings, const GUID& classId, const GUID& interfaceId,
                         void** object);
  int CreateRemoteObject(const GUID& classId, const GUID& interfaceId, void** object);
  // The create-object request on a given socket (a connection of its own
  // for tools and tests that act as several clients).
  static int CreateObjectOn(const std::shared_ptr<TDCOMClientSocket>& socket, const GUID& classId,
                            const GUID& interfaceId, void** object);

  // Reads the reply's error block and raises it (status 4) as EDOError
  // "[class] message" with the block's help context; status 0 returns; any
  // other status raises EDOError "unexpected reply status N".
  static void RaiseRemoteError(int32_t status, TObjStream& message);

  // Pings every server with a socket; raises when one cannot be reached
  // (a socket whose connection was lost counts as unreachable: the server's
  // objects of this client are gone with it).
  void NotifyAllServers();

  QList<std::shared_ptr<TDCOMClientSocket>> Sockets() const;

private:
  mutable std::mutex lock_;
  QList<std::shared_ptr<TDCOMClientSocket>> sockets_;
};

// The process-wide instances (the repository outlives the manager).
TInterfaceProxyRepository& ProxyRepository();
TDCOMClientManager& DCOMClientManager();

// The unit's start: registers the proxy classes of the object manager's
// table and installs the connector that reaches the class provider
// (starting the provider program or service when the settings say so).
// Runs once; later calls do nothing.
void DOClientInitialization();
