#pragma once
// The base of the client's interface proxies: a proxy stands for one server
// object (its id on one connection of one socket) and turns each interface
// call into one method-call request.
//
// TInterfaceProxy drives one request by hand:
//   PrepareStream(2, "Name");                 // request header
//   GetMessageStream().ExchangeItems(..., true);   // the arguments
//   SendRequest(); ParseResponse();           // EDOError for a server error
//   GetMessageStream().ExchangeItems(..., false);  // the results, in order
//   ReleaseStream();                          // always, also after a failure
// TOvInterfaceProxy has the seven call shapes written once over typed
// argument lists (TObjItem: kind and variable), and TOvProxyOf<I> makes a
// proxy class of an interface.
//
// A proxy's last release tells the server (one release request), unless its
// connection is gone. QueryInterface for another interface with a proxy
// class asks the server and hands out a new proxy bound to the same object.
#include "DOClient.h"
#include "OvComObj.h"
#include "SuperStream.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <mutex>
#include <thread>

class TInterfaceProxy : public TOvCOMObject, public IOvProxyBinding {
public:
  TInterfaceProxy() = default;

  HRESULT QueryInterface(const GUID& interfaceId, void** object) override;
  uint32_t AddRef() override { return ObjAddRef(); }
  uint32_t Release() override { return ObjRelease(); }

  int32_t BoundObjectId() override { return objectId_; }
  void Bind(int32_t objectId, TDCOMClientSocket* socket, int32_t reserved) override;
  // Binds to a given connection of the socket (the proxies a query hands out).
  void BindTo(int32_t objectId, const std::shared_ptr<TDCOMClientSocket>& socket, int64_t connection);
  const std::shared_ptr<TDCOMClientSocket>& Socket() const { return socket_; }
  int64_t Connection() const { return connection_; }

  // Starts a request of kind (2: method call) for the bound object.
  void PrepareStream(int32_t kind, const QByteArray& methodName);
  // The request while it is written, the reply once it came.
  TObjStream& GetMessageStream();
  void SendRequest();
  // Reads the reply's status; raises the server's error as EDOError.
  void ParseResponse();
  void ReleaseStream();

protected:
  ~TInterfaceProxy() override;
  void* ObjQueryInterface(const GUID& interfaceId) override;

private:
  HRESULT remoteQuery(const GUID& interfaceId, void** object);
  // A request of its own (release, query) outside the method-call stream.
  void transactOwn(TObjStream& message);

  int32_t objectId_ = 0;
  std::shared_ptr<TDCOMClientSocket> socket_;
  int64_t connection_ = 0;
  std::mutex callLock_;  // one request of this proxy at a time
  std::atomic<std::thread::id> callHolder_{};
  std::unique_ptr<TObjStream> stream_;
};

// A raw memory block of a binary call shape.
struct TOvBlock {
  void* Address;
  int32_t Size;
  template <class T>
  static TOvBlock Of(T& value) {
    return {&value, int32_t(sizeof(T))};
  }
};

class TOvInterfaceProxy : public TInterfaceProxy {
protected:
  static constexpr int32_t kMethodCall = 2;

  void CallVoidMethod(const char* name);
  // Results: one item per result variable (its kind and address).
  void CallGetMethod(const char* name, const QList<TObjItem>& results);
  void CallSetMethod(const char* name, const QList<TObjItem>& arguments);
  // Results come in order: the function result first, then var arguments.
  void CallMethod(const char* name, const QList<TObjItem>& arguments, const QList<TObjItem>& results);
  void CallGetBinaryMethod(const char* name, const QList<TOvBlock>& results);
  void CallSetBinaryMethod(const char* name, const QList<TOvBlock>& arguments);
  // The server's reply is the id of a new object, bound to an IUnknown proxy.
  OvComPtr<IUnknown> CallGetObjectBinaryMethod(const char* name, const QList<TOvBlock>& arguments);

private:
  template <class Write, class Read>
  void call(const char* name, Write&& write, Read&& read);
};

// A proxy class of one interface. Its IUnknown is the interface's.
template <class Interface>
class TOvProxyOf : public TOvInterfaceProxy, public Interface {
public:
  HRESULT QueryInterface(const GUID& interfaceId, void** object) override {
    return TOvInterfaceProxy::QueryInterface(interfaceId, object);
  }
  uint32_t AddRef() override { return ObjAddRef(); }
  uint32_t Release() override { return ObjRelease(); }

protected:
  void* ObjQueryInterface(const GUID& interfaceId) override {
    if (interfaceId == IUnknown::IID || interfaceId == Interface::IID) return static_cast<Interface*>(this);
    return TOvInterfaceProxy::ObjQueryInterface(interfaceId);
  }
};

// Moves lists of blocks into the two lists the object stream takes.
void OvExchangeBlocks(TObjStream& stream, const QList<TOvBlock>& blocks, bool writing);
