#include "uIndy.h"

#include "uStreams.h"

#include <QBuffer>
#include <QFileDevice>

#include <limits>

namespace {

const std::array<uint32_t, 256>& crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
      t[i] = r;
    }
    return t;
  }();
  return table;
}

[[noreturn]] void assertionFailure(int line) {
  throw OvException(QStringLiteral("Assertion failure (%1, line %2)").arg(QStringLiteral("uIndy.cpp")).arg(line));
}

// Copies exactly size bytes from the connection into dest in bounded pieces,
// so memory grows with what actually arrives, not with what a header claims.
void receiveInto(OvTcpConnection* c, QIODevice* dest, qint64 size, int recvTimeout) {
  QByteArray chunk(int(qMin<qint64>(size, 64 * 1024)), Qt::Uninitialized);
  auto* buffer = qobject_cast<QBuffer*>(dest);
  for (qint64 left = size; left > 0;) {
    const qint64 n = qMin<qint64>(left, chunk.size());
    c->ReadBuffer(chunk.data(), n, recvTimeout);
    // A memory buffer grows geometrically, not by one chunk at a time.
    if (buffer && buffer->buffer().capacity() < buffer->pos() + n)
      buffer->buffer().reserve(qMax<qint64>(buffer->pos() + n, 2 * buffer->buffer().capacity()));
    OvWriteBuffer(dest, chunk.constData(), n);
    left -= n;
  }
}

qint32 checkedLength(qint32 length, qint64 max, const char* what) {
  if (length < 0 || length > max)
    throw EOvMessageSizeError(QStringLiteral("Message %1 %2 is outside 0..%3.").arg(QLatin1String(what)).arg(length).arg(max));
  return length;
}

void sendPrefixed(OvTcpConnection* c, QIODevice* payload) {
  const qint64 size = payload->size();
  c->WriteInt32BE(qint32(size));
  payload->seek(0);
  QByteArray chunk(int(qMin<qint64>(qMax<qint64>(size, 1), 64 * 1024)), Qt::Uninitialized);
  for (qint64 left = size; left > 0;) {
    const qint64 n = qMin<qint64>(left, chunk.size());
    OvReadBuffer(payload, chunk.data(), n);
    c->WriteBuffer(chunk.constData(), n);
    left -= n;
  }
}

// A send that failed: what was collected is dropped and buffering ends, so
// the next message starts clean. When part of this one already reached the
// peer the stream is out of step for good; the connection is closed rather
// than left to deliver a torn frame in front of the next message.
void abandonSend(OvTcpConnection* c, qint64 sentBefore) {
  c->CancelWriteBuffer();
  if (c->BytesSent() != sentBefore) c->Disconnect();
}

}  // namespace

uint32_t OvCrc32Msb(const uint8_t* data, size_t size) {
  const auto& t = crcTable();
  uint32_t r = 0xFFFFFFFFu;
  auto step = [&](uint8_t b) { r = t[r >> 24] ^ (r << 8) ^ b; };
  for (size_t i = 0; i < size; ++i) step(data[i]);
  for (int i = 0; i < 4; ++i) step(0);
  return r;
}

uint32_t OvHeaderChecksum(const uint8_t* header5) {
  static constexpr char hex[] = "0123456789ABCDEF";
  uint8_t buf[15];
  for (int i = 0; i < 5; ++i) {
    buf[i] = header5[i];
    buf[5 + 2 * i] = uint8_t(hex[header5[i] >> 4]);
    buf[6 + 2 * i] = uint8_t(hex[header5[i] & 15]);
  }
  return OvCrc32Msb(buf, sizeof buf);
}

bool OvVerifyHeader(const uint8_t* h) {
  const uint32_t stored = uint32_t(h[5]) | uint32_t(h[6]) << 8 | uint32_t(h[7]) << 16 | uint32_t(h[8]) << 24;
  return OvHeaderChecksum(h) == stored;
}

std::array<uint8_t, 9> OvMakeHeader(bool compressed, qint32 payloadLength) {
  std::array<uint8_t, 9> h{};
  h[0] = compressed ? 1 : 0;
  for (int i = 0; i < 4; ++i) h[1 + i] = uint8_t(quint32(payloadLength) >> (8 * i));
  const uint32_t crc = OvHeaderChecksum(h.data());
  for (int i = 0; i < 4; ++i) h[5 + i] = uint8_t(crc >> (8 * i));
  return h;
}

void OvSendMessage(OvTcpConnection* connection, QIODevice* message, int& byteCount, int minSizeForCompression,
                   int compressionLevel, int socketBufferSize) {
  if (!connection || !message || socketBufferSize < -1) assertionFailure(__LINE__);
  byteCount = 0;
  message->seek(0);
  const qint64 size = message->size();
  if (size > std::numeric_limits<qint32>::max()) throw EOvMessageSizeError(QStringLiteral("Message too large to send."));
  const qint64 sentBefore = connection->BytesSent();
  connection->OpenWriteBuffer(socketBufferSize);
  try {
    if (compressionLevel > 0 && size > minSizeForCompression) {
      QBuffer packed;
      packed.open(QIODevice::ReadWrite);
      OvDeflateStream(message, &packed, 0, compressionLevel);
      // A device that ends before its size would go out as a shorter message
      // under the full size, as the plain path refuses to do.
      if (message->pos() != size) throw OvException(QStringLiteral("Stream read error"));
      const auto header = OvMakeHeader(true, qint32(packed.size()));
      connection->WriteBuffer(reinterpret_cast<const char*>(header.data()), 9);
      sendPrefixed(connection, &packed);
      connection->WriteInt32BE(qint32(size));
      byteCount = int(9 + packed.size() + 4 + 4);
    } else {
      const auto header = OvMakeHeader(false, qint32(size));
      connection->WriteBuffer(reinterpret_cast<const char*>(header.data()), 9);
      sendPrefixed(connection, message);
      byteCount = int(9 + size + 4);
    }
  } catch (...) {
    abandonSend(connection, sentBefore);
    throw;
  }
  connection->CloseWriteBuffer();
}

void OvReceiveMessage(OvTcpConnection* connection, QIODevice* message, int& byteCount, int recvTimeout,
                      qint64 maxMessageSize) {
  if (!connection || !message) assertionFailure(__LINE__);
  byteCount = 0;
  uint8_t header[9];
  connection->ReadBuffer(reinterpret_cast<char*>(header), 9, recvTimeout);
  byteCount += 9;
  if (!OvVerifyHeader(header)) throw OvError(errBadMessageHeader);

  // Empty the message: a QBuffer is emptied through its byte array, a file by resizing.
  if (auto* buf = qobject_cast<QBuffer*>(message)) {
    buf->buffer().clear();
    buf->seek(0);
  } else {
    message->seek(0);
    if (auto* file = qobject_cast<QFileDevice*>(message)) file->resize(0);
  }

  const qint32 length = checkedLength(connection->ReadInt32BE(recvTimeout), maxMessageSize, "length");
  byteCount += 4;
  if (header[0] == 1) {
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    receiveInto(connection, &packed, length, recvTimeout);
    byteCount += length;
    const qint32 unpacked = checkedLength(connection->ReadInt32BE(recvTimeout), maxMessageSize, "uncompressed size");
    byteCount += 4;
    packed.seek(0);
    // The stated size bounds the output: a stream that inflates beyond it is refused.
    OvInflateStream(&packed, message, 0, unpacked);
  } else {
    receiveInto(connection, message, length, recvTimeout);
    byteCount += length;
  }
  message->seek(0);
}
