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
#include <set>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

TOvDebugger& serverLog() {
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
  return allowed.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

// Whether address lies in one entry; nullopt when the entry is no address.
std::optional<bool> matches(const QString& entry, const asio::ip::address& address) {
  const qsizetype slash = entry.indexOf(u'/');
  asio::error_code ec;
  const asio::ip::address base = plainAddress(asio::ip::make_address(entry.left(slash).toStdString(), ec));
  if (ec) return std::nullopt;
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
  const auto u = quint32(v);
  const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  return QByteArray(b, 4);
}

qint32 fromBigEndian(const uint8_t* b) {
  return qint32(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
}

QByteArray frameOf(const QByteArray& body, const TOvServerSettings& s) {
  if (s.CompressionLevel > 0 && body.size() > s.MinSizeForCompression) {
    QBuffer source;
    source.setData(body);
    source.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    OvDeflateStream(&source, &packed, 0, s.CompressionLevel);
    const auto header = OvMakeHeader(true, qint32(packed.size()));
    return QByteArray(reinterpret_cast<const char*>(header.data()), 9) + bigEndian(qint32(packed.size())) +
           packed.data() + bigEndian(qint32(body.size()));
  }
  const auto header = OvMakeHeader(false, qint32(body.size()));
  return QByteArray(reinterpret_cast<const char*>(header.data()), 9) + bigEndian(qint32(body.size())) + body;
}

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
  return !ec && allowedAddress(allowed, a);
}

bool OvCheckAllowedClients(const QString& allowed, QString* reason) {
  for (const QString& e : entriesOf(allowed)) {
    if (!matches(e, asio::ip::make_address_v4("127.0.0.1"))) {
      if (reason) *reason = QStringLiteral("AllowedClients: \"%1\" is not an address or network.").arg(e);
      return false;
    }
  }
  return true;
}

// ---- sessions ----

class Session;

struct TOvDOServer::Impl {
  Impl(TOvServerState& s, int workers) : state(s), pool(size_t(qMax(1, workers))) {}
  TOvServerState& state;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::thread_pool pool;
  std::set<std::shared_ptr<Session>> sessions;  // network thread only
  std::atomic<int> sessionCount{0};
  void accept();
};

class Session : public std::enable_shared_from_this<Session> {
public:
  Session(TOvDOServer::Impl& server, tcp::socket socket)
      : server_(server), settings_(server.state.Settings()), socket_(std::move(socket)), inactivity_(server.io),
        messageTimer_(server.io), work_(asio::make_strand(server.pool)) {}

  void Start() {
    std::weak_ptr<Session> weak = shared_from_this();
    asio::io_context& io = server_.io;
    number_ = server_.state.AddConnection([weak, &io] {
      asio::post(io, [weak] {
        if (auto s = weak.lock()) s->requestClose();
      });
    });
    dispatcher_ = std::make_unique<TOvDODispatcher>(server_.state, number_);
    asio::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    logText(dkInfo, QStringLiteral("Connection %1 from %2").arg(number_).arg(QString::fromStdString(peer.address().to_string())));
    readFirstByte();
  }

  void Close(const QString& why) {
    if (closed_) return;
    closed_ = true;
    if (!why.isEmpty()) logText(dkWarning, QStringLiteral("Connection %1: %2").arg(number_).arg(why));
    logText(dkInfo, QStringLiteral("Connection %1 closed").arg(number_));
    asio::error_code ec;
    disarm(inactivity_);
    disarm(messageTimer_);
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    server_.state.RemoveConnection(number_);
    // The objects go on the worker that ran their calls, after any call still running.
    auto self = shared_from_this();
    asio::post(work_, [self] { self->dispatcher_.reset(); });
    server_.sessions.erase(self);
    server_.sessionCount = int(server_.sessions.size());
  }

private:
  void requestClose() {
    if (busy_) closeRequested_ = true;
    else Close(QStringLiteral("closed by the server"));
  }

  static void disarm(asio::steady_timer& t) { t.expires_at(Clock::time_point::max()); }

  void arm(asio::steady_timer& t, std::chrono::milliseconds after, const char* why) {
    if (after.count() <= 0) {
      disarm(t);
      return;
    }
    t.expires_after(after);
    t.async_wait([self = shared_from_this(), &t, why](const asio::error_code&) {
      if (!self->closed_ && t.expiry() <= Clock::now()) self->Close(QString::fromLatin1(why));
    });
  }

  // Until the first byte of a message the client may be idle; from then on
  // the rest of the message must follow within RecvTimeout.
  void readFirstByte() {
    arm(inactivity_, std::chrono::seconds(settings_.ClientInactivityTime), "inactive too long");
    asio::async_read(socket_, asio::buffer(header_, 1), [self = shared_from_this()](const asio::error_code& ec, size_t) {
      if (self->closed_) return;
      disarm(self->inactivity_);
      if (ec) return self->Close(QString());
      self->arm(self->messageTimer_, std::chrono::milliseconds(self->settings_.RecvTimeout), "message not complete in time");
      self->readRest();
    });
  }

  void readRest() {
    asio::async_read(socket_, asio::buffer(header_ + 1, 12), [self = shared_from_this()](const asio::error_code& ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->Close(QString());
      if (!OvVerifyHeader(self->header_)) return self->Close(QStringLiteral("bad message header"));
      self->compressed_ = self->header_[0] == 1;
      self->length_ = fromBigEndian(self->header_ + 9);
      if (self->length_ < 0 || self->length_ > self->settings_.MaxMessageSize)
        return self->Close(QStringLiteral("message of %1 bytes refused").arg(self->length_));
      self->payload_.clear();
      self->readPayload();
    });
  }

  // In pieces: memory grows with what arrives, not with what a header claims.
  void readPayload() {
    const qsizetype have = payload_.size();
    if (have == length_) return afterPayload();
    const qsizetype piece = qMin<qsizetype>(length_ - have, 1 << 20);
    if (payload_.capacity() < have + piece) payload_.reserve(qMin<qsizetype>(length_, qMax(have + piece, 2 * payload_.capacity())));
    payload_.resize(have + piece);
    asio::async_read(socket_, asio::buffer(payload_.data() + have, size_t(piece)),
                     [self = shared_from_this()](const asio::error_code& ec, size_t) {
                       if (self->closed_) return;
                       if (ec) return self->Close(QString());
                       self->readPayload();
                     });
  }

  void afterPayload() {
    if (!compressed_) return dispatch(0);
    asio::async_read(socket_, asio::buffer(word_, 4), [self = shared_from_this()](const asio::error_code& ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->Close(QString());
      const qint32 size = fromBigEndian(self->word_);
      if (size < 0 || size > self->settings_.MaxMessageSize)
        return self->Close(QStringLiteral("message of %1 bytes refused").arg(size));
      self->dispatch(size);
    });
  }

  void dispatch(qint32 unpackedSize) {
    disarm(messageTimer_);
    busy_ = true;
    server_.state.CountReceived(13 + length_ + (compressed_ ? 4 : 0));
    asio::post(work_, [self = shared_from_this(), body = std::move(payload_), compressed = compressed_, unpackedSize] {
      QByteArray frame;
      QString failure;
      try {
        const QByteArray request = compressed ? inflated(body, unpackedSize) : body;
        if (self->dispatcher_) frame = frameOf(self->dispatcher_->Dispatch(request), self->settings_);
      } catch (const std::exception& e) {
        failure = QStringLiteral("message cannot be unpacked: %1").arg(QString::fromUtf8(e.what()));
      }
      asio::post(self->server_.io, [self, frame = std::move(frame), failure] {
        if (self->closed_) return;
        if (!failure.isEmpty() || frame.isEmpty()) return self->Close(failure);
        self->write(frame);
      });
    });
    payload_ = QByteArray();
  }

  void write(const QByteArray& frame) {
    reply_ = frame;
    asio::async_write(socket_, asio::buffer(reply_.constData(), size_t(reply_.size())),
                      [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                        if (self->closed_) return;
                        self->server_.state.CountSent(qint64(n));
                        self->busy_ = false;
                        self->reply_ = QByteArray();
                        if (ec) return self->Close(QString());
                        if (self->closeRequested_) return self->Close(QStringLiteral("closed by the server"));
                        self->readFirstByte();
                      });
  }

  TOvDOServer::Impl& server_;
  TOvServerSettings settings_;
  tcp::socket socket_;
  asio::steady_timer inactivity_;
  asio::steady_timer messageTimer_;
  asio::strand<asio::thread_pool::executor_type> work_;
  std::unique_ptr<TOvDODispatcher> dispatcher_;  // used on work_ only
  int32_t number_ = 0;
  uint8_t header_[13] = {};  // the 9-byte header and the length prefix
  uint8_t word_[4] = {};
  bool compressed_ = false;
  qint32 length_ = 0;
  QByteArray payload_;
  QByteArray reply_;
  bool closed_ = false, busy_ = false, closeRequested_ = false;
};

void TOvDOServer::Impl::accept() {
  acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      asio::error_code e;
      const auto peer = socket.remote_endpoint(e);
      if (e || !allowedAddress(state.Settings().AllowedClients, peer.address())) {
        logText(dkWarning, QStringLiteral("Connection from %1 refused: not among the allowed clients")
                               .arg(QString::fromStdString(peer.address().to_string())));
        socket.close(e);
      } else {
        socket.set_option(tcp::no_delay(true), e);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        sessions.insert(session);
        sessionCount = int(sessions.size());
        session->Start();
      }
    }
    accept();
  });
}

TOvDOServer::TOvDOServer(TOvServerState& state, int workerThreads)
    : d(std::make_unique<Impl>(state, workerThreads)) {}

TOvDOServer::~TOvDOServer() {
  // Not running any more: the sessions end here, their objects on the pool.
  asio::error_code ec;
  d->acceptor.close(ec);
  const auto sessions = d->sessions;
  for (const auto& s : sessions) s->Close(QString());
  d->pool.join();
  d->io.restart();
  d->io.poll();
}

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
    if (!ec && ep.address().is_v6()) d->acceptor.set_option(asio::ip::v6_only(!ep.address().is_unspecified()), ec);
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
  return d->acceptor.local_endpoint(ec).port();
}

void TOvDOServer::Run() {
  asio::signal_set stopSignals(d->io, SIGINT, SIGTERM);
  stopSignals.async_wait([this](const asio::error_code& ec, int) {
    if (!ec) Stop();
  });
  d->io.run();
}

void TOvDOServer::Stop() {
  asio::post(d->io, [impl = d.get()] {
    asio::error_code ec;
    impl->acceptor.close(ec);
    const auto sessions = impl->sessions;
    for (const auto& s : sessions) s->Close(QString());
    impl->io.stop();
  });
}

int TOvDOServer::SessionCount() const { return d->sessionCount; }
