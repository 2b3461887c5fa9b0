/*
 * Carries bytes over blocking TCP, with asio doing the socket work and poll doing the timed waits.
 * Writes go through WriteBuffer, which either sends at once or collects in pending until the
 * threshold is passed or the buffer is closed. Reads are served from inbox first and go to the
 * socket only for the rest. Connect and Attach begin with Disconnect, which drops both buffers, so
 * bytes of an old connection never reach a new one. Failures surface as exceptions, and the socket
 * then stays open until Disconnect or destruction.
 */
#include "OvTcp.h"

#define ASIO_STANDALONE
#include <asio.hpp>

#include <poll.h>

#include <chrono>
#include <cstring>

struct OvTcpConnection::Impl {
  asio::io_context io;
  // Must stay below io: members are destroyed in reverse order, and the socket has to go before
  // the context it runs on.
  asio::ip::tcp::socket socket{io};
  QByteArray pending;  // collected while write buffering is open
  QByteArray inbox;    // received but not yet taken
  qsizetype inboxPos = 0;
  bool buffering = false;
  int threshold = -1;
  qint64 sent = 0;
  qint64 received = 0;
};

namespace {

[[noreturn]] void raiseSocket(const QString& what, const asio::error_code& ec) {
  throw EOvSocketError(QStringLiteral("%1: %2").arg(what, QString::fromStdString(ec.message())));
}

// These codes mean the other side is gone; callers turn them into EOvConnClosedGracefully and the
// remaining ones into EOvSocketError.
bool isClosed(const asio::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted;
}

}  // namespace

OvTcpConnection::OvTcpConnection() : d(std::make_unique<Impl>()) {}
OvTcpConnection::~OvTcpConnection() = default;

void OvTcpConnection::Connect(const QString& host, quint16 port, int timeoutMs) {
  Disconnect();
  asio::error_code ec;
  asio::ip::tcp::resolver resolver(d->io);
  const auto endpoints = resolver.resolve(host.toStdString(), std::to_string(port), ec);
  if (ec) raiseSocket(QStringLiteral("Cannot resolve %1").arg(host), ec);
  // Serves as the "no answer yet" mark: the handler overwrites it, so finding it after run_for
  // means the time ran out.
  asio::error_code result = asio::error::would_block;
  asio::async_connect(d->socket, endpoints, [&](const asio::error_code& e, const auto&) { result = e; });
  // A context that has run out of work stays stopped, so a second Connect would return at once
  // without this.
  d->io.restart();
  d->io.run_for(std::chrono::milliseconds(timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs));
  if (result == asio::error::would_block) {
    d->socket.close(ec);
    d->io.restart();
    // The handler refers to the local variable result, so it has to run before this function is
    // left.
    d->io.run();  // lets the cancelled handler finish
    throw EOvSocketError(QStringLiteral("Connect to %1:%2 timed out").arg(host).arg(port));
  }
  if (result) raiseSocket(QStringLiteral("Cannot connect to %1:%2").arg(host).arg(port), result);
  d->socket.set_option(asio::ip::tcp::no_delay(true), ec);
}

void OvTcpConnection::Attach(int nativeSocket) {
  Disconnect();
  asio::error_code ec;
  // From here on the connection owns the descriptor, and Disconnect or destruction closes it.
  d->socket.assign(asio::ip::tcp::v4(), nativeSocket, ec);
  if (ec) raiseSocket(QStringLiteral("Cannot attach socket"), ec);
}

// Tells only that our own socket is open; a peer that went away shows up at the next read or
// write.
bool OvTcpConnection::Connected() const { return d->socket.is_open(); }

void OvTcpConnection::Disconnect() {
  asio::error_code ec;
  if (d->socket.is_open()) {
    d->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    d->socket.close(ec);
  }
  // Collected writes are dropped, not sent. The byte counters are kept, since they run over the
  // object's whole life.
  d->pending.clear();
  d->inbox.clear();
  d->inboxPos = 0;
  d->buffering = false;
}

void OvTcpConnection::sendNow(const char* data, qint64 size) {
  if (size <= 0) return;
  asio::error_code ec;
  // Bytes that left before a failure count too: the peer may have them.
  d->sent += qint64(asio::write(d->socket, asio::buffer(data, size_t(size)), ec));
  // asio::write repeats until the whole block is out or an error occurs, so a partial send without
  // ec cannot happen.
  if (ec) {
    if (isClosed(ec)) throw EOvConnClosedGracefully();
    raiseSocket(QStringLiteral("Socket write failed"), ec);
  }
}

void OvTcpConnection::WriteBuffer(const char* data, qint64 size) {
  if (!d->buffering) {
    sendNow(data, size);
    return;
  }
  d->pending.append(data, size);
  // With threshold 8, eight waiting bytes stay and a ninth sends all nine; a negative threshold
  // holds everything back until CloseWriteBuffer.
  if (d->threshold >= 0 && d->pending.size() > d->threshold) {
    // Taken out first: after a failed send nothing of it stays behind.
    QByteArray out;
    out.swap(d->pending);
    sendNow(out.constData(), out.size());
  }
}

void OvTcpConnection::WriteInt32BE(qint32 value) {
  const auto v = quint32(value);
  // 258 goes out as the bytes 0, 0, 1, 2, whatever the byte order of the machine.
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  WriteBuffer(b, 4);
}

void OvTcpConnection::OpenWriteBuffer(int threshold) {
  d->buffering = true;
  d->threshold = threshold;
}

void OvTcpConnection::CloseWriteBuffer() {
  // Cleared before sending, so that a throwing send still leaves the connection in unbuffered
  // mode.
  d->buffering = false;
  QByteArray out;
  out.swap(d->pending);
  sendNow(out.constData(), out.size());
}

void OvTcpConnection::CancelWriteBuffer() {
  d->buffering = false;
  d->pending.clear();
}

bool OvTcpConnection::WriteBuffering() const { return d->buffering; }

void OvTcpConnection::ReadBuffer(char* data, qint64 size, int recvTimeoutMs) {
  if (!d->socket.is_open()) throw EOvSocketError(QStringLiteral("Not connected."));
  // Counts the bytes already in data. When an exception ends the read, those bytes are used up and
  // cannot be read again.
  qint64 done = 0;
  // What an earlier read brought along first.
  const qint64 buffered = qMin<qint64>(size, d->inbox.size() - d->inboxPos);
  if (buffered > 0) {
    std::memcpy(data, d->inbox.constData() + d->inboxPos, size_t(buffered));
    d->inboxPos += buffered;
    done = buffered;
  }
  constexpr qint64 kInbox = 64 * 1024;
  while (done < size) {
    // Each wait lasts one time-out step and is repeated: only data or the
    // loss of the connection ends a read.
    pollfd p{d->socket.native_handle(), POLLIN, 0};
    const int rc = ::poll(&p, 1, recvTimeoutMs < 0 ? -1 : recvTimeoutMs);
    if (rc < 0 && errno != EINTR) throw EOvSocketError(QStringLiteral("Socket wait failed"));
    if (rc <= 0) continue;
    // Small reads go through the inbox so that a header, its length and a
    // short payload cost one system call; large ones land in place.
    const bool direct = size - done >= kInbox;
    // The loop is reached only once the earlier inbox content was used up, so overwriting it loses
    // nothing.
    if (!direct) d->inbox.resize(kInbox);
    asio::error_code ec;
    const size_t n = direct ? d->socket.read_some(asio::buffer(data + done, size_t(size - done)), ec)
                            : d->socket.read_some(asio::buffer(d->inbox.data(), size_t(kInbox)), ec);
    if (ec) {
      if (!direct) d->inbox.clear();
      d->inboxPos = 0;
      if (isClosed(ec)) throw EOvConnClosedGracefully();
      if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) continue;
      raiseSocket(QStringLiteral("Socket read failed"), ec);
    }
    d->received += qint64(n);
    if (direct) {
      done += qint64(n);
      continue;
    }
    d->inbox.resize(qsizetype(n));
    // If 100 bytes arrive for a 4-byte read, 4 are copied and inboxPos becomes 4; the next 96
    // bytes then need no system call.
    const qint64 take = qMin<qint64>(qint64(n), size - done);
    std::memcpy(data + done, d->inbox.constData(), size_t(take));
    d->inboxPos = take;
    done += take;
  }
}

qint32 OvTcpConnection::ReadInt32BE(int recvTimeoutMs) {
  unsigned char b[4];
  ReadBuffer(reinterpret_cast<char*>(b), 4, recvTimeoutMs);
  return qint32(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
}

qint64 OvTcpConnection::BytesSent() const { return d->sent; }
// Includes bytes that still wait in the inbox, so it can be ahead of what ReadBuffer has
// delivered.
qint64 OvTcpConnection::BytesReceived() const { return d->received; }

struct OvTcpListener::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
};

OvTcpListener::OvTcpListener(const QString& address, quint16 port) : d(std::make_unique<Impl>()) {
  asio::error_code ec;
  const asio::ip::tcp::endpoint ep(asio::ip::make_address(address.toStdString(), ec), port);
  if (ec) raiseSocket(QStringLiteral("Bad address %1").arg(address), ec);
  d->acceptor.open(ep.protocol(), ec);
  // Each step runs only if the ones before succeeded, so ec keeps the first failure for the
  // message.
  if (!ec) d->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) d->acceptor.bind(ep, ec);
  if (!ec) d->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) raiseSocket(QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port), ec);
}

OvTcpListener::~OvTcpListener() = default;

// For a listener created with port 0 this gives the port the system picked.
quint16 OvTcpListener::Port() const { return d->acceptor.local_endpoint().port(); }

std::unique_ptr<OvTcpConnection> OvTcpListener::Accept(int timeoutMs) {
  pollfd p{d->acceptor.native_handle(), POLLIN, 0};
  // A failed or interrupted wait gives nullptr just as a time-out does.
  if (::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0) return nullptr;
  auto conn = std::make_unique<OvTcpConnection>();
  // The accepted socket must live on the connection's own io_context.
  asio::error_code ec;
  asio::ip::tcp::socket s(conn->d->io);
  d->acceptor.accept(s, ec);
  if (ec) raiseSocket(QStringLiteral("Accept failed"), ec);
  s.set_option(asio::ip::tcp::no_delay(true), ec);
  conn->d->socket = std::move(s);
  return conn;
}
