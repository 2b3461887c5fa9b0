/*
 * Accepts TCP connections, checks the peer against the allowed list and exchanges framed messages
 * with it. The acceptor hands connections to the event loops in turn, and a session then cycles
 * through readMore, parse, dispatch and write, with no new read until the reply is out. Sessions
 * on different loops share the server state and the session set, which has its own mutex; a
 * session's own fields need none. Listen comes before Run, Stop makes Run return, and the
 * destructor closes the sessions that are left.
 */
#include "uDOServer.h"

#include "uDODispatch.h"
#include "uError.h"
#include "uIndy.h"
#include "uServerState.h"
#include "uStreams.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <QBuffer>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

TOvDebugger& serverLog() {
  // Made at first use; C++ guarantees that this happens once even when several loops log at the
  // same time.
  static TOvDebugger log(QStringLiteral("VuDara10"), QStringLiteral("Application server"));
  return log;
}

void logText(int kind, const QString& text) { serverLog().Send(kind, text); }

// ---- allowed clients ----

asio::ip::address plainAddress(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

QStringList entriesOf(const QString& allowed) {
  // Runs of separators count as one, and a text of separators alone gives no entries, like an
  // empty one.
  return allowed.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

// Whether address lies in one entry; nullopt when the entry is no address.
std::optional<bool> matches(const QString& entry, const asio::ip::address& address) {
  const qsizetype slash = entry.indexOf(u'/');
  asio::error_code ec;
  // Without a slash the index is -1, for which left returns the whole text.
  const asio::ip::address base = plainAddress(asio::ip::make_address(entry.left(slash).toStdString(), ec));
  if (ec) return std::nullopt;
  // Taken after the mapping above, so the prefix of an entry in mapped IPv6 form counts IPv4 bits
  // and may not exceed 32.
  const int bits = base.is_v4() ? 32 : 128;
  int prefix = bits;
  if (slash >= 0) {
    bool ok = false;
    prefix = entry.mid(slash + 1).toInt(&ok);
    if (!ok || prefix < 0 || prefix > bits) return std::nullopt;
  }
  if (base.is_v4() != address.is_v4()) return false;
  const auto a = base.is_v4() ? std::vector<uint8_t>(base.to_v4().to_bytes().begin(), base.to_v4().to_bytes().end())
                              : std::vector<uint8_t>(base.to_v6().to_bytes().begin(), base.to_v6().to_bytes().end());
  const auto b = address.is_v4()
                     ? std::vector<uint8_t>(address.to_v4().to_bytes().begin(), address.to_v4().to_bytes().end())
                     : std::vector<uint8_t>(address.to_v6().to_bytes().begin(), address.to_v6().to_bytes().end());
  // Compares the leading bits only, so host bits in the entry do not matter. For a /12, bits 0 to
  // 7 cover the first byte and bits 8 to 11 the top half of the second; bit 11 is byte 1 with mask
  // 0x10. A prefix of 0 compares nothing.
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((a[size_t(bit / 8)] & mask) != (b[size_t(bit / 8)] & mask)) return false;
  }
  return true;
}

bool allowedAddress(const QString& allowed, const asio::ip::address& address) {
  const QStringList entries = entriesOf(allowed);
  if (entries.isEmpty()) return true;
  const asio::ip::address plain = plainAddress(address);
  for (const QString& e : entries) {
    const auto m = matches(e, plain);
    if (!m) return false;  // a list with a broken entry lets nobody in
    if (*m) return true;
  }
  return false;
}

// ---- framing ----

QByteArray bigEndian(qint32 v) {
  // Unsigned, so that the shifts work on the plain bit pattern. The most significant byte goes
  // first: 258 becomes 0, 0, 1, 2.
  const auto u = quint32(v);
  const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  return QByteArray(b, 4);
}

qint32 fromBigEndian(const uint8_t* b) {
  // Each byte is widened before its shift. A set top bit gives a negative number, which parse
  // refuses as a length.
  return qint32(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
}

QByteArray frameOf(const QByteArray& body, const TOvServerSettings& s) {
  // Level 0 turns compression off, and a body of exactly MinSizeForCompression bytes still goes
  // out plain.
  if (s.CompressionLevel > 0 && body.size() > s.MinSizeForCompression) {
    QBuffer source;
    source.setData(body);
    source.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    OvDeflateStream(&source, &packed, 0, s.CompressionLevel);
    const auto header = OvMakeHeader(true, qint32(packed.size()));
    // A packed message carries the unpacked size behind its data: 100 bytes packed to 40 make a
    // frame of 9 + 4 + 40 + 4 = 57 bytes. Sent plain they make 9 + 4 + 100 = 113.
    return QByteArray(reinterpret_cast<const char*>(header.data()), 9) + bigEndian(qint32(packed.size())) +
           packed.data() + bigEndian(qint32(body.size()));
  }
  const auto header = OvMakeHeader(false, qint32(body.size()));
  return QByteArray(reinterpret_cast<const char*>(header.data()), 9) + bigEndian(qint32(body.size())) + body;
}

// The size is the sender's claim, so the caller checks it against MaxMessageSize beforehand and
// the result is compared with it afterwards. A mismatch throws, which makes dispatch close the
// connection.
QByteArray inflated(const QByteArray& packed, qint32 size) {
  QBuffer source;
  source.setData(packed);
  source.open(QIODevice::ReadOnly);
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  OvInflateStream(&source, &out, 0, size);
  if (out.size() != size) throw EZDecompressionError(QStringLiteral("The message is shorter than its stated size."));
  return out.data();
}

}  // namespace

bool OvClientAllowed(const QString& allowed, const QString& address) {
  asio::error_code ec;
  const asio::ip::address a = asio::ip::make_address(address.toStdString(), ec);
  // An address that cannot be parsed is refused even when the list is empty.
  return !ec && allowedAddress(allowed, a);
}

bool OvCheckAllowedClients(const QString& allowed, QString* reason) {
  for (const QString& e : entriesOf(allowed)) {
    // The loopback address is only a probe: whether it matches is ignored, and just the empty
    // optional of a malformed entry counts.
    if (!matches(e, asio::ip::make_address_v4("127.0.0.1"))) {
      if (reason) *reason = QStringLiteral("AllowedClients: \"%1\" is not an address or network.").arg(e);
      return false;
    }
  }
  return true;
}

// ---- sessions ----

class Session;

// What the handlers of the server share. It sits on the heap behind a stable pointer, because
// sessions and handlers keep references to it.
struct TOvDOServer::Impl {
  Impl(TOvServerState& s, int threads) : state(s), contexts(makeContexts(threads)), acceptor(*contexts.front()) {}
  static std::vector<std::unique_ptr<asio::io_context>> makeContexts(int threads) {
    std::vector<std::unique_ptr<asio::io_context>> c;
    // At least one loop, since the acceptor is built on the first. The argument 1 tells Asio that
    // a single thread will run the loop.
    for (int i = 0; i < qMax(1, threads); ++i) c.push_back(std::make_unique<asio::io_context>(1));
    return c;
  }
  TOvServerState& state;
  // One event loop per thread; a session stays on the loop it was given,
  // so its handlers never meet and never change threads.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  size_t nextContext = 0;  // the acceptor's handler only
  // Declared after contexts because it is built on the first of them and has to be destroyed
  // before it.
  tcp::acceptor acceptor;
  // Sessions are added on the acceptor's loop but removed on their own, and SessionCount may be
  // asked from elsewhere.
  std::mutex sessionsLock;
  std::set<std::shared_ptr<Session>> sessions;
  void accept();
  void add(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(sessionsLock);
    sessions.insert(s);
  }
  void remove(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(sessionsLock);
    sessions.erase(s);
  }
  std::set<std::shared_ptr<Session>> all() {
    std::lock_guard lock(sessionsLock);
    // A copy, so that the caller can close sessions while walking through it: Close calls remove,
    // which takes the same lock and erases from the set.
    return sessions;
  }
};

// One client connection. Pending handlers hold a shared pointer to the session, so it outlives its
// removal from the server's set until the last of them has run.
class Session : public std::enable_shared_from_this<Session> {
public:
  // Every handler of the session (reads, the calls into the objects,
  // writes, its watch) runs on the socket's event loop, one at a time.
  Session(TOvDOServer::Impl& server, tcp::socket socket)
      : server_(server), settings_(server.state.Settings()), socket_(std::move(socket)),
        watch_(socket_.get_executor()) {}

  tcp::socket::executor_type Executor() { return socket_.get_executor(); }

  void Start() {
    // Weak, so that the callback stored in the server state does not keep the session alive.
    std::weak_ptr<Session> weak = shared_from_this();
    auto executor = socket_.get_executor();
    number_ = server_.state.AddConnection([weak, executor] {
      // Posted because the request may come from another loop, or from a call this very session is
      // executing. Closing on the spot would destroy the dispatcher in the middle of that call.
      asio::post(executor, [weak] {
        if (auto s = weak.lock()) s->requestClose();
      });
    });
    dispatcher_ = std::make_unique<TOvDODispatcher>(server_.state, number_);
    asio::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    logText(dkInfo, QStringLiteral("Connection %1 from %2").arg(number_).arg(QString::fromStdString(peer.address().to_string())));
    // Set before the watch starts, so that the idle time counts from here for a client that never
    // sends anything.
    lastActivity_ = Clock::now();
    watch();
    readMore();
  }

  void Close(const QString& why) {
    // Several paths may lead here, and handlers still pending after the first close find closed_
    // set and return. An empty reason is an ordinary end and is logged without a warning.
    if (closed_) return;
    closed_ = true;
    if (!why.isEmpty()) logText(dkWarning, QStringLiteral("Connection %1: %2").arg(number_).arg(why));
    logText(dkInfo, QStringLiteral("Connection %1 closed").arg(number_));
    asio::error_code ec;
    watch_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    server_.state.RemoveConnection(number_);
    // The connection's objects (and the locks they hold) end with it.
    dispatcher_.reset();
    // The session may lose its place in the set here, but the caller's shared pointer keeps it
    // alive until Close returns.
    server_.remove(shared_from_this());
  }

private:
  void requestClose() {
    // While a request is being answered the wish is only noted; the write handler closes once the
    // reply has gone out.
    if (busy_) closeRequested_ = true;
    else Close(QStringLiteral("closed by the server"));
  }

  // The time limits, checked now and then rather than armed per message
  // (a timer per message costs more than the message): between messages the
  // client may be idle ClientInactivityTime seconds; once a message has
  // begun, the rest must follow within RecvTimeout milliseconds.
  void watch() {
    const qint64 idleMs = qint64(settings_.ClientInactivityTime) * 1000, messageMs = settings_.RecvTimeout;
    qint64 step = 1000;
    for (const qint64 limit : {idleMs, messageMs})
      if (limit > 0) step = qMin(step, qMax<qint64>(20, limit / 4));
    watch_.expires_after(std::chrono::milliseconds(step));
    watch_.async_wait([self = shared_from_this(), idleMs, messageMs](const asio::error_code& ec) {
      if (ec || self->closed_) return;
      const auto now = Clock::now();
      auto over = [&](Clock::time_point since, qint64 ms) {
        return ms > 0 && now - since > std::chrono::milliseconds(ms);
      };
      // The two limits exclude each other through have_: bytes waiting mean a message has begun,
      // none means the client is idle. Neither applies while a request is being answered.
      if (!self->busy_ && self->have_ > 0 && over(self->messageStart_, messageMs))
        return self->Close(QStringLiteral("message not complete in time"));
      if (!self->busy_ && self->have_ == 0 && over(self->lastActivity_, idleMs))
        return self->Close(QStringLiteral("inactive too long"));
      self->watch();
    });
  }

  // Room for what may come: a whole message once its length is known (it
  // grows with what arrives, not with what a header claims).
  void readMore() {
    const qsizetype want = need_ > 0 ? need_ : 13;
    qsizetype room = qMax<qsizetype>(want, have_ + 64 * 1024);
    if (need_ > 0) room = qMin<qsizetype>(room, qMax<qsizetype>(need_, have_ + qMax<qsizetype>(have_, 64 * 1024)));
    // The buffer's size is capacity, not content; have_ marks where the data ends. At least 64 KiB
    // stay free behind it, so a read never gets an empty buffer.
    if (inbox_.size() < room) inbox_.resize(room);
    // Only one read may be pending, and inbox_ must not be resized or trimmed until it completes,
    // since the socket writes straight into its memory.
    socket_.async_read_some(asio::buffer(inbox_.data() + have_, size_t(inbox_.size() - have_)),
                            [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                              if (self->closed_) return;
                              // The client hanging up arrives here as an error too, hence the
                              // empty reason.
                              if (ec) return self->Close(QString());
                              if (self->have_ == 0) self->messageStart_ = Clock::now();
                              self->have_ += qsizetype(n);
                              self->lastActivity_ = Clock::now();
                              self->parse();
                            });
  }

  void parse() {
    // 13 bytes are the 9 of the header and the 4 of the length. Until they are there, nothing can
    // be judged.
    if (have_ < 13) return readMore();
    const auto* h = reinterpret_cast<const uint8_t*>(inbox_.constData());
    // The header is checked once per message; need_ then stays set while the rest arrives.
    if (need_ == 0) {
      if (!OvVerifyHeader(h)) return Close(QStringLiteral("bad message header"));
      const qint32 length = fromBigEndian(h + 9);
      if (length < 0 || length > settings_.MaxMessageSize)
        return Close(QStringLiteral("message of %1 bytes refused").arg(length));
      // A packed message has 4 more bytes at its end for the unpacked size: a length of 40 makes
      // 13 + 40 + 4 = 57.
      need_ = 13 + qsizetype(length) + (h[0] == 1 ? 4 : 0);
    }
    if (have_ < need_) return readMore();
    const bool compressed = h[0] == 1;
    const qint32 length = fromBigEndian(h + 9);
    // A copy, because the message is cut out of inbox_ before the body is used; h is not valid
    // after that either.
    const QByteArray body = inbox_.mid(13, length);
    qint32 unpacked = 0;
    if (compressed) {
      unpacked = fromBigEndian(h + 13 + length);
      // Checked before unpacking, so that a small message cannot ask for more than MaxMessageSize.
      if (unpacked < 0 || unpacked > settings_.MaxMessageSize)
        return Close(QStringLiteral("message of %1 bytes refused").arg(unpacked));
    }
    server_.state.CountReceived(need_);
    // What follows belongs to the next message.
    inbox_.remove(0, need_);
    have_ -= need_;
    need_ = 0;
    // Bytes left over already belong to the next message. The read handler starts the clock only
    // for an empty inbox, so it is started here.
    if (have_ > 0) messageStart_ = Clock::now();
    dispatch(body, compressed, unpacked);
  }

  void dispatch(const QByteArray& body, bool compressed, qint32 unpackedSize) {
    // Stays set until the reply is written. No read is pending meanwhile, so requests sent ahead
    // wait their turn and are answered in order.
    busy_ = true;
    QByteArray frame;
    QString failure;
    try {
      // The call runs on the loop's own thread, so other sessions of this loop wait for it.
      // Dispatch answers standard exceptions of the request itself; a body that cannot be unpacked
      // ends up in the handler below and gets no reply.
      frame = frameOf(dispatcher_->Dispatch(compressed ? inflated(body, unpackedSize) : body), settings_);
    } catch (const std::exception& e) {
      failure = QStringLiteral("message cannot be unpacked: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty()) return Close(failure);
    write(frame);
  }

  void write(const QByteArray& frame) {
    // Asio only refers to the bytes, so they must live in the session until the write completes;
    // the caller's frame is gone before that.
    reply_ = frame;
    asio::async_write(socket_, asio::buffer(reply_.constData(), size_t(reply_.size())),
                      [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                        if (self->closed_) return;
                        self->server_.state.CountSent(qint64(n));
                        self->busy_ = false;
                        self->reply_ = QByteArray();
                        self->lastActivity_ = Clock::now();
                        if (ec) return self->Close(QString());
                        if (self->closeRequested_) return self->Close(QStringLiteral("closed by the server"));
                        // Not readMore: a complete next message may already be in inbox_, and its
                        // sender may send nothing more until it is answered.
                        self->parse();
                      });
  }

  TOvDOServer::Impl& server_;
  // A copy from when the session was made, so its limits stay the same for as long as it lives.
  TOvServerSettings settings_;
  tcp::socket socket_;
  asio::steady_timer watch_;
  // Exists from Start until Close.
  std::unique_ptr<TOvDODispatcher> dispatcher_;
  int32_t number_ = 0;
  QByteArray inbox_;     // received bytes, the current message first
  qsizetype have_ = 0;   // bytes of inbox_ that hold data
  qsizetype need_ = 0;   // the current message's size once its header is read
  Clock::time_point lastActivity_;
  Clock::time_point messageStart_;
  QByteArray reply_;
  // Plain flags without a lock, since they are touched only on the session's loop, or by the
  // server's destructor when no loop runs.
  bool closed_ = false, busy_ = false, closeRequested_ = false;
};

void TOvDOServer::Impl::accept() {
  // Takes the loops in turn, refused connections included: with two loops they go to 0, 1, 0, 1.
  // The new socket belongs to the chosen loop, while this handler runs on the acceptor's.
  asio::io_context& loop = *contexts[nextContext++ % contexts.size()];
  acceptor.async_accept(loop, [this](const asio::error_code& ec, tcp::socket socket) {
    // A closed acceptor ends the chain; after other errors the next accept is still started.
    if (!acceptor.is_open()) return;
    if (!ec) {
      asio::error_code e;
      const auto peer = socket.remote_endpoint(e);
      if (e || !allowedAddress(state.Settings().AllowedClients, peer.address())) {
        logText(dkWarning, QStringLiteral("Connection from %1 refused: not among the allowed clients")
                               .arg(QString::fromStdString(peer.address().to_string())));
        socket.close(e);
      } else {
        // Sends small replies at once instead of letting TCP hold them back to gather more data. A
        // failure here is ignored.
        socket.set_option(tcp::no_delay(true), e);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        add(session);
        // Start has to run on the session's own loop, which is usually not the one this handler
        // runs on.
        asio::dispatch(session->Executor(), [session] { session->Start(); });
      }
    }
    accept();
  });
}

TOvDOServer::TOvDOServer(TOvServerState& state, int threads) : d(std::make_unique<Impl>(state, threads)) {}

// Run must have returned before this, because the sessions are closed from the calling thread.
TOvDOServer::~TOvDOServer() {
  // Nothing runs any more: the sessions end here, with their objects.
  asio::error_code ec;
  d->acceptor.close(ec);
  for (const auto& s : d->all()) s->Close(QString());
  for (const auto& c : d->contexts) {
    // A stopped loop runs nothing until it is restarted. The poll then lets the cancelled handlers
    // finish and drop their sessions while Impl is still whole.
    c->restart();
    c->poll();
  }
}

// Opens the port and queues the first accept; clients are served only once Run drives the loops.
// Port 0 lets the system pick a free one, which the returned text and Port then show.
QString TOvDOServer::Listen() {
  const TOvServerSettings& s = d->state.Settings();
  QString reason;
  if (!OvCheckAllowedClients(s.AllowedClients, &reason)) throw OvException(reason);
  if (s.Port < 0 || s.Port > 65535) throw OvException(QStringLiteral("Port %1 is not a TCP port.").arg(s.Port));
  asio::error_code ec;
  tcp::endpoint endpoint;
  if (s.ListenAddress.isEmpty()) {
    endpoint = tcp::endpoint(tcp::v6(), quint16(s.Port));
  } else {
    const auto address = asio::ip::make_address(s.ListenAddress.toStdString(), ec);
    if (ec) throw OvException(QStringLiteral("ListenAddress \"%1\" is not an address.").arg(s.ListenAddress));
    endpoint = tcp::endpoint(address, quint16(s.Port));
  }
  auto open = [&](const tcp::endpoint& ep) {
    d->acceptor.close(ec);
    d->acceptor.open(ep.protocol(), ec);
    // The unspecified address takes IPv4 clients on the same socket; a specific IPv6 address such
    // as ::1 stays IPv6 only.
    if (!ec && ep.address().is_v6()) d->acceptor.set_option(asio::ip::v6_only(!ep.address().is_unspecified()), ec);
    // Lets a restarted server bind its port although connections of the previous run still linger
    // in the system.
    if (!ec) d->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) d->acceptor.bind(ep, ec);
    if (!ec) d->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  };
  open(endpoint);
  // All addresses on a machine without IPv6: the IPv4 ones.
  if (ec && s.ListenAddress.isEmpty()) open(tcp::endpoint(tcp::v4(), quint16(s.Port)));
  if (ec)
    throw OvException(QStringLiteral("Cannot listen on %1 port %2: %3")
                          .arg(s.ListenAddress.isEmpty() ? QStringLiteral("all addresses") : s.ListenAddress)
                          .arg(s.Port)
                          .arg(QString::fromStdString(ec.message())));
  d->accept();
  const auto local = d->acceptor.local_endpoint(ec);
  return QStringLiteral("%1:%2").arg(QString::fromStdString(local.address().to_string())).arg(local.port());
}

quint16 TOvDOServer::Port() const {
  asio::error_code ec;
  // Gives 0 when the acceptor is not open.
  return d->acceptor.local_endpoint(ec).port();
}

// The calling thread drives the first loop and each further loop gets a thread of its own, so two
// loops start one extra thread. Returns after Stop, once the threads have ended.
void TOvDOServer::Run() {
  asio::io_context& first = *d->contexts.front();
  asio::signal_set stopSignals(first, SIGINT, SIGTERM);
  stopSignals.async_wait([this](const asio::error_code& ec, int) {
    if (!ec) Stop();
  });
  // A loop without a session waits for one instead of returning.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
  for (const auto& c : d->contexts) busy.push_back(asio::make_work_guard(*c));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < d->contexts.size(); ++i) threads.emplace_back([c = d->contexts[i].get()] { c->run(); });
  first.run();
  for (auto& t : threads) t.join();
}

// Posted because the acceptor belongs to the first loop. Called before Run, it takes effect as
// soon as Run starts. The loops stop without waiting for open sessions, which the destructor
// closes.
void TOvDOServer::Stop() {
  asio::post(*d->contexts.front(), [impl = d.get()] {
    asio::error_code ec;
    impl->acceptor.close(ec);
    for (const auto& c : impl->contexts) c->stop();
  });
}

int TOvDOServer::SessionCount() const {
  std::lock_guard lock(d->sessionsLock);
  return int(d->sessions.size());
}
