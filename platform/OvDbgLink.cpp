/*
 * Carries framed messages over a local stream socket to a viewer. A sender connects to the
 * viewer's path and passes finished frames to sendAll; a receiver gathers bytes with readPending
 * and calls OvDbgTakeFrame on the same buffer until it stops returning 1. The descriptor is
 * non-blocking, and waiting is done in one helper against a deadline.
 */
#include "OvDbgLink.h"

#include "OvPrivateDir.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {
// The monotonic clock does not jump when the system time is set, so deadlines keep their length.
qint64 monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for events on fd until the deadline; true when they came.
bool waitFor(int fd, short events, qint64 deadline) {
  for (;;) {
    // Worked out anew in each round, so signals that interrupt poll do not lengthen the wait. With
    // 0 ms left, poll still checks once. A true result can also mean an error or hang-up, which
    // the caller's next socket call reveals.
    const qint64 left = deadline - monotonicMs();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, int(left));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}
} // namespace

QString OvDbgViewerSocketPath(QString* problem) {
  if (problem) problem->clear();
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The shared temporary folder is no place for the socket itself: another
  // user could listen there first and read every message.
  if (dir.isEmpty()) dir = OvUserPrivateDir(QDir::tempPath(), QStringLiteral("orvex-%1").arg(::geteuid()), problem);
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/OvDbgViewer");
}

QByteArray OvDbgFrame(quint32 code, const QByteArray& payload) {
  // The header is 8 bytes, little-endian: payload length without the header, then code. A 4-byte
  // payload makes a 12-byte frame whose first field is 4.
  QByteArray out(8, '\0');
  qToLittleEndian<quint32>(quint32(payload.size()), out.data());
  qToLittleEndian<quint32>(code, out.data() + 4);
  return out + payload;
}

QByteArray OvDbgIntPayload(qint32 value) {
  QByteArray out(4, '\0');
  qToLittleEndian<qint32>(value, out.data());
  return out;
}

qint32 OvDbgPayloadInt(const QByteArray& payload) {
  // A payload that is too short gives -1, the same as a transmitted -1.
  return payload.size() >= 4 ? qFromLittleEndian<qint32>(payload.constData()) : -1;
}

int OvDbgTakeFrame(QByteArray& buffer, quint32& code, QByteArray& payload) {
  if (buffer.size() < 8) return 0;
  const quint32 len = qFromLittleEndian<quint32>(buffer.constData());
  // Checked before waiting for the payload, so an oversized length is refused at once. The buffer
  // is left as it was, and another call gives -1 again.
  if (len > kOvDbgMaxFrame) return -1;
  // The sum is made in 64 bits so it cannot wrap. On 0 nothing is consumed, and the caller can
  // append more and retry.
  if (quint64(buffer.size()) < 8 + quint64(len)) return 0;
  code = qFromLittleEndian<quint32>(buffer.constData() + 4);
  payload = buffer.mid(8, len);
  buffer.remove(0, 8 + len);
  return 1;
}

OvDbgSocket::~OvDbgSocket() { close(); }

void OvDbgSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OvDbgSocket::connectTo(const QString& path, int timeoutMs) {
  close();
  if (path.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  // Needs one byte to spare for the terminating zero, which the zeroed addr supplies. A longer
  // path is refused, not cut.
  if (native.size() >= qsizetype(sizeof(addr.sun_path))) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, native.constData(), native.size());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return true;
  // A full backlog of a busy viewer: give it the time-out, no more.
  if (errno == EAGAIN || errno == EINPROGRESS) {
    if (waitFor(fd_, POLLOUT, monotonicMs() + timeoutMs)) {
      int err = 0;
      socklen_t len = sizeof(err);
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return true;
    }
  }
  close();
  return false;
}

bool OvDbgSocket::sendAll(const QByteArray& bytes, int timeoutMs) {
  if (fd_ < 0) return false;
  // One deadline covers the whole buffer, not each piece. On failure some bytes may already be
  // sent, leaving the peer with part of a frame.
  const qint64 deadline = monotonicMs() + timeoutMs;
  qsizetype done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that could end the
    // program.
    const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waitFor(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

bool OvDbgSocket::readPending(QByteArray& into) {
  if (fd_ < 0) return false;
  char buf[4096];
  for (;;) {
    // Reads until nothing is waiting. When the peer has closed, the result is false, but bytes
    // received before that are already in into and may hold complete frames.
    const ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      into.append(buf, n);
      continue;
    }
    if (n == 0) return false; // the peer closed
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool OvDbgSocket::waitReadable(int timeoutMs) {
  return fd_ >= 0 && waitFor(fd_, POLLIN, monotonicMs() + timeoutMs);
}
