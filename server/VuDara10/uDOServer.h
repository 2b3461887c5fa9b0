#pragma once
// The application server's network side: an Asio acceptor and one session
// per connection, all asynchronous on a few threads, each with an event loop
// of its own. A session lives on one loop: its reads, its calls into the
// objects and its writes take turns, while sessions of the other loops go
// on (the storage module serialises what must be).
//
// A session reads the framed messages (uIndy's framing): the client may take
// ClientInactivityTime seconds between messages and RecvTimeout
// milliseconds for the rest of a message once it has begun. A header with a
// bad checksum, a length outside 0..MaxMessageSize or a body that cannot be
// unpacked ends that connection only; what is in a good frame always gets a
// reply (uDODispatch).
#include "OvConfig.h"

#include <QString>
#include <memory>

class TOvServerState;

// True when the address may connect: allowed is a list of addresses and
// networks ("10.0.0.0/8", "127.0.0.1", "::1", "fe80::/10") separated by commas,
// semicolons or blanks; empty allows everyone. IPv4 addresses seen through
// IPv6 ("::ffff:10.1.2.3") count as IPv4. An entry that is not an address
// allows nobody.
bool OvClientAllowed(const QString& allowed, const QString& address);
// False with the reason when a list has an entry that is not an address or network.
bool OvCheckAllowedClients(const QString& allowed, QString* reason);

class TOvDOServer {
public:
  TOvDOServer(TOvServerState& state, int threads = 2);
  ~TOvDOServer();
  TOvDOServer(const TOvDOServer&) = delete;
  TOvDOServer& operator=(const TOvDOServer&) = delete;

  // Binds the settings' ListenAddress (all addresses when empty) and Port
  // and listens; raises OvException when it cannot. Returns "address:port".
  QString Listen();
  quint16 Port() const;
  // Serves until Stop (callable from any thread or a signal handler's post).
  void Run();
  void Stop();
  int SessionCount() const;

  struct Impl;

private:
  std::unique_ptr<Impl> d;
};
