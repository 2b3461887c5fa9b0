#pragma once
// One whole message across a TCP connection: a 9-byte header with a checksum,
// the payload with a network-order length prefix, optionally zlib-compressed
// with its uncompressed size after it. The application server frames the
// same way in both directions.
#include "OvTcp.h"
#include "uError.h"

#include <QIODevice>
#include <array>
#include <cstdint>

// Error code of a received header whose checksum does not match.
inline constexpr int errBadMessageHeader = 9800;

// Messages larger than this are refused on receipt (the header could claim
// anything up to 2 GiB); the receiver never allocates for a length it refuses.
inline constexpr qint64 OvDefaultMaxMessageSize = qint64(256) * 1024 * 1024;

// A received length or uncompressed size outside 0..the maximum.
class EOvMessageSizeError : public OvException {
public:
  using OvException::OvException;
};

// The transfer settings with their defaults.
struct TOvTransferSettings {
  int CompressionLevel = 0;        // 0 never compresses, 1..3 fastest..best
  int MinSizeForCompression = 128; // compress only messages larger than this
  int SocketBufferSize = 65536;    // write-buffer threshold, -1: send at the end
  int RecvTimeout = -2;            // each wait for data in ms, -2: no limit
  qint64 MaxMessageSize = OvDefaultMaxMessageSize;
};

// CRC over the five header bytes followed by their upper-case hex text.
uint32_t OvHeaderChecksum(const uint8_t* header5);
// The CRC steps alone over any bytes (four zero bytes appended, no inversion).
uint32_t OvCrc32Msb(const uint8_t* data, size_t size);
// Recomputes the checksum of a received 9-byte header and compares.
bool OvVerifyHeader(const uint8_t* header9);
// The 9-byte header for a payload of the given length.
std::array<uint8_t, 9> OvMakeHeader(bool compressed, qint32 payloadLength);

// Sends the whole message from its beginning. ByteCount: bytes put on the wire.
// When it fails, nothing of the message stays in the connection's write
// buffer and buffering is off; a connection that already carried part of the
// message is closed, since the peer could no longer find the next header.
void OvSendMessage(OvTcpConnection* connection, QIODevice* message, int& byteCount, int minSizeForCompression,
                   int compressionLevel, int socketBufferSize);
// Empties message and fills it with the next message; its position is 0 on return.
// ByteCount: bytes taken from the wire.
void OvReceiveMessage(OvTcpConnection* connection, QIODevice* message, int& byteCount, int recvTimeout,
                      qint64 maxMessageSize = OvDefaultMaxMessageSize);

inline void OvSendMessage(OvTcpConnection* c, QIODevice* m, int& byteCount, const TOvTransferSettings& s) {
  OvSendMessage(c, m, byteCount, s.MinSizeForCompression, s.CompressionLevel, s.SocketBufferSize);
}
inline void OvReceiveMessage(OvTcpConnection* c, QIODevice* m, int& byteCount, const TOvTransferSettings& s) {
  OvReceiveMessage(c, m, byteCount, s.RecvTimeout, s.MaxMessageSize);
}
