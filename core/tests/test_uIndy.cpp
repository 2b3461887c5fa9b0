/*
 * Checks how OvSendMessage and OvReceiveMessage frame a message on a TCP connection: a checksummed
 * 9-byte header, a length prefix, the payload and, when compressed, the unpacked size at the end.
 * Some tests compare raw bytes read off a loopback socket, some feed hand-built bytes to the
 * receiver, and others let sender and receiver talk and compare the byte counts of both ends.
 * Small messages are sent and then read on one thread, because the socket buffers hold them;
 * larger ones need a second thread to avoid a deadlock. The last test makes sends fail and
 * inspects the connection.
 */
#include "uIndy.h"
#include "uStreams.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(hex); }

// A connected client/server pair on loopback.
struct Loopback {
  OvTcpListener listener;
  OvTcpConnection client;
  std::unique_ptr<OvTcpConnection> server;
  // Connecting before accepting works on one thread because the system completes the handshake for
  // a listening socket. The listener is declared first, so its port exists by the time the client
  // connects.
  Loopback() {
    client.Connect(QStringLiteral("127.0.0.1"), listener.Port(), 5000);
    server = listener.Accept(5000);
  }
};

// Returns the exact bytes OvSendMessage puts on the wire. The client closes after sending, so the
// loop can read byte by byte without knowing the length and ends on the graceful close. Nothing
// reads during the send, so the message must fit in the socket buffers.
QByteArray wireOf(const QByteArray& message, int level, int minSize = 128) {
  Loopback lb;
  QBuffer in;
  in.setData(message);
  in.open(QIODevice::ReadOnly);
  int count = 0;
  OvSendMessage(&lb.client, &in, count, minSize, level, 65536);
  lb.client.Disconnect();
  QByteArray wire;
  char c;
  try {
    for (;;) {
      lb.server->ReadBuffer(&c, 1, 1000);
      wire.append(c);
    }
  } catch (const EOvConnClosedGracefully&) {
  }
  EXPECT_EQ(count, wire.size());
  return wire;
}

QByteArray receive(OvTcpConnection& c, int& count, qint64 max = OvDefaultMaxMessageSize) {
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  OvReceiveMessage(&c, &out, count, 200, max);
  // The receiver must leave the stream rewound, so a caller can read the message straight away.
  EXPECT_EQ(out.pos(), 0);
  return out.data();
}

QByteArray randomBytes(qint64 n, bool compressible) {
  QByteArray b(n, Qt::Uninitialized);
  auto* g = QRandomGenerator::global();
  // The compressible form repeats runs of seven equal letters from 'a' to 'm', a pattern 91 bytes
  // long.
  for (qint64 i = 0; i < n; ++i) b[i] = compressible ? char('a' + (i / 7) % 13) : char(g->generate());
  return b;
}

}  // namespace

TEST(OvHeaderChecksum, KnownValues) {
  const QByteArray digits("123456789");
  EXPECT_EQ(OvCrc32Msb(reinterpret_cast<const uint8_t*>(digits.constData()), 9), 0x373C5870u);
  const auto h11 = OvMakeHeader(false, 11);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h11.data()), 9), hexBytes("000B000000B58218D7"));
  EXPECT_TRUE(OvVerifyHeader(h11.data()));
}

TEST(OvHeaderChecksum, EveryFlippedBitIsDetected) {
  const auto good = OvMakeHeader(true, 123456);
  for (int bit = 0; bit < 72; ++bit) {
    auto h = good;
    // The 72 bits cover the stored checksum too, not just the flag and length. Bit 13, for
    // example, flips 0x20 in byte 1, the lowest length byte.
    h[bit / 8] ^= uint8_t(1 << (bit % 8));
    EXPECT_FALSE(OvVerifyHeader(h.data())) << "bit " << bit;
  }
}

TEST(OvSendMessage, WireFormat) {
  // The empty message and the 11-byte message, uncompressed.
  EXPECT_EQ(wireOf({}, 3), hexBytes("0000000000B8B04C0D00000000"));
  // The length 11 appears twice: lowest byte first in the header (0B000000) and highest byte first
  // in the prefix (0000000B).
  EXPECT_EQ(wireOf("hello world", 0), hexBytes("000B000000B58218D7") + hexBytes("0000000B") + "hello world");
  // Compression only above the minimum size: 128 bytes stay plain, 129 are packed.
  const QByteArray m128(128, 'x'), m129(129, 'x');
  const QByteArray w128 = wireOf(m128, 3), w129 = wireOf(m129, 3);
  EXPECT_EQ(w128.at(0), 0);
  EXPECT_EQ(w128.size(), 9 + 4 + 128);
  ASSERT_EQ(w129.at(0), 1);
  // Packed layout: header, packed size, packed bytes, original size. The trailing size therefore
  // starts at 13 + packed, and the header carries the packed size, not 129.
  const qint32 packed = qFromBigEndian<qint32>(w129.constData() + 9);
  EXPECT_EQ(w129.size(), 9 + 4 + packed + 4);
  EXPECT_EQ(qFromBigEndian<qint32>(w129.constData() + 13 + packed), 129);
  EXPECT_EQ(qFromLittleEndian<qint32>(w129.constData() + 1), packed);
  // Level 0 never compresses.
  EXPECT_EQ(wireOf(m129, 0).at(0), 0);
}

TEST(OvReceiveMessage, MessagesArriveIntactAcrossSizesAndModes) {
  struct Case { qint64 size; int level; bool compressible; };
  const Case cases[] = {{0, 0, true},         {1, 3, true},          {129, 1, true},       {70000, 2, false},
                        {1 << 20, 3, true},   {1 << 20, 0, false},   {64ll << 20, 3, true}, {64ll << 20, 0, false}};
  // One connection serves all the cases, so a byte left unread or read too many by one message
  // would upset the next.
  Loopback lb;
  for (const auto& c : cases) {
    const QByteArray payload = randomBytes(c.size, c.compressible);
    // The sender runs on its own thread because 64 MiB does not fit in the socket buffers: its
    // write finishes only while this thread receives. The captured payload stays alive until
    // sent.get() has returned.
    auto sent = std::async(std::launch::async, [&] {
      QBuffer in;
      in.setData(payload);
      in.open(QIODevice::ReadOnly);
      int count = 0;
      OvSendMessage(&lb.client, &in, count, 128, c.level, 65536);
      return count;
    });
    int received = 0;
    const QByteArray got = receive(*lb.server, received);
    EXPECT_EQ(sent.get(), received) << c.size;
    EXPECT_EQ(got.size(), payload.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 64 MiB of payload.
    EXPECT_TRUE(got == payload) << "size " << c.size << " level " << c.level;
  }
}

TEST(OvReceiveMessage, BadInputIsRefused) {
  // The check runs inside the handler, while the exception object is alive, so it can use
  // dynamic_cast to find the concrete type. The limit passed to the receiver is 1 MiB.
  auto expectFailure = [](const QByteArray& wire, auto check) {
    Loopback lb;
    lb.client.WriteBuffer(wire);
    int count = 0;
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    try {
      OvReceiveMessage(lb.server.get(), &out, count, 200, 1 << 20);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      check(e);
    }
  };
  // One flipped header bit: error 9800.
  QByteArray bad = hexBytes("000B000000B58218D7") + hexBytes("0000000B") + "hello world";
  // Byte 3 holds bits 16 to 23 of the length, so the flip turns 11 into 1048587 while the checksum
  // stays that of 11.
  bad[3] = char(bad[3] ^ 0x10);
  expectFailure(bad, [](const std::exception& e) {
    auto* err = dynamic_cast<const OvError*>(&e);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Code, 9800);
  });
  // Negative or oversized lengths are refused before anything is allocated.
  const auto h = OvMakeHeader(false, 5);
  const QByteArray head(reinterpret_cast<const char*>(h.data()), 9);
  // As signed 32-bit numbers these are -1, 2147483647 and 1048577, the last just one byte over the
  // 1 MiB limit. The header before them is valid, so the prefix alone causes the refusal.
  for (const char* len : {"FFFFFFFF", "7FFFFFFF", "00100001"}) {
    expectFailure(head + hexBytes(len), [](const std::exception& e) {
      EXPECT_NE(dynamic_cast<const EOvMessageSizeError*>(&e), nullptr) << e.what();
    });
  }
  // A compressed message that inflates beyond its stated size.
  {
    QBuffer in;
    in.setData(QByteArray(5000, 'z'));
    in.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    OvDeflateStream(&in, &packed, 0, 3);
    const auto hc = OvMakeHeader(true, qint32(packed.size()));
    QByteArray wire(reinterpret_cast<const char*>(hc.data()), 9);
    wire += hexBytes("00000000");
    // Overwrites the four zero bytes after the header with the true packed size. Only the trailing
    // size is then false: 100 instead of 5000.
    qToBigEndian<qint32>(qint32(packed.size()), wire.data() + 9);
    wire += packed.data() + hexBytes("00000064");  // claims 100 bytes
    expectFailure(wire, [](const std::exception& e) {
      EXPECT_NE(dynamic_cast<const EZDecompressionError*>(&e), nullptr) << e.what();
    });
  }
}

TEST(OvReceiveMessage, HeaderFlagOtherThanOneIsPlainAndPeerCloseIsReported) {
  Loopback lb;
  std::array<uint8_t, 9> h{};
  h[0] = 2;
  h[1] = 3;
  // Taken while bytes 5 to 8 are still zero, then stored there lowest byte first. The checksum
  // matches, so the unusual flag value is what gets tested.
  const uint32_t crc = OvHeaderChecksum(h.data());
  for (int i = 0; i < 4; ++i) h[5 + i] = uint8_t(crc >> (8 * i));
  lb.client.WriteBuffer(QByteArray(reinterpret_cast<const char*>(h.data()), 9) + hexBytes("00000003") + "abc");
  int count = 0;
  EXPECT_EQ(receive(*lb.server, count), QByteArray("abc"));
  // 9 header bytes, 4 prefix bytes and 3 payload bytes.
  EXPECT_EQ(count, 16);

  // The peer closes in the middle of a message.
  lb.client.WriteBuffer(QByteArray(reinterpret_cast<const char*>(OvMakeHeader(false, 100).data()), 9) +
                        hexBytes("00000064") + "only a part");
  // Only 11 of the announced 100 payload bytes were sent, so the close falls inside the payload.
  lb.client.Disconnect();
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  try {
    OvReceiveMessage(lb.server.get(), &out, count, 50);
    ADD_FAILURE() << "no error";
  } catch (const EOvConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
}

namespace {

// A message device that claims `size` bytes but has only `readable`: a read
// reaching past them fails, or (`endsEarly`) the data just ends there.
class BrokenDevice : public QIODevice {
public:
  BrokenDevice(qint64 size, qint64 readable, bool endsEarly) : size_(size), readable_(readable), endsEarly_(endsEarly) {
    // Unbuffered keeps QIODevice from reading ahead, so readData sees the caller's own request
    // sizes and fails at the intended position.
    open(ReadOnly | Unbuffered);
  }
  qint64 size() const override { return size_; }

protected:
  // With 40 readable bytes, a request for 100 at position 0 returns -1, or 40 bytes if endsEarly_
  // is set. The next read then returns 0, and qMax keeps a position past the end from giving a
  // negative count.
  qint64 readData(char* data, qint64 max) override {
    if (pos() + max > readable_ && !endsEarly_) return -1;
    const qint64 n = qMax<qint64>(0, qMin(max, readable_ - pos()));
    std::fill_n(data, n, 'm');
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  qint64 size_, readable_;
  bool endsEarly_;
};

}  // namespace

TEST(OvSendMessage, FailedSendLeavesNothingForTheNextMessage) {
  struct Case { const char* what; qint64 size, readable; bool endsEarly; int level, threshold; bool partlySent; };
  const Case cases[] = {
      {"plain, fails in the payload", 100, 40, false, 0, 65536, false},
      {"plain, ends early", 100, 40, true, 0, 65536, false},
      {"compressed, fails while packing", 5000, 3000, false, 3, 65536, false},
      {"compressed, ends early", 5000, 3000, true, 3, 65536, false},
      {"collected until the end", 200000, 150000, false, 0, -1, false},
      {"part already on the wire", 200000, 150000, false, 0, 65536, true},
  };
  for (const auto& c : cases) {
    Loopback lb;
    auto failed = std::async(std::launch::async, [&] {
      BrokenDevice broken(c.size, c.readable, c.endsEarly);
      int count = 0;
      OvSendMessage(&lb.client, &broken, count, 128, c.level, c.threshold);
    });
    // A large message fills the socket: the peer reads while it is sent.
    std::future<QByteArray> torn;
    if (c.partlySent) torn = std::async(std::launch::async, [&] {
      int got = 0;
      return receive(*lb.server, got);
    });
    // get() rethrows on this thread what the sending thread threw, and also makes sure the send is
    // over before the connection is examined.
    EXPECT_THROW(failed.get(), std::exception) << c.what;
    EXPECT_FALSE(lb.client.WriteBuffering()) << c.what;
    // Part of the message is with the peer: only closing keeps the next
    // message from being read as the rest of this one.
    EXPECT_EQ(lb.client.Connected(), !c.partlySent) << c.what;
    if (c.partlySent) {
      // The checks above do not stop the test, so the connection is closed here even if one
      // failed. Otherwise torn.get() could wait for a receiver still expecting the rest.
      lb.client.Disconnect();
      EXPECT_THROW(torn.get(), EOvConnClosedGracefully) << c.what;
      continue;
    }
    // The following messages arrive whole and in step. The sender closes
    // after them, so a stream out of step ends instead of waiting forever.
    const QByteArray texts[] = {"hello", QByteArray(300, 'w')};
    int sent[2] = {};
    for (int i = 0; i < 2; ++i) {
      QBuffer in;
      in.setData(texts[i]);
      in.open(QIODevice::ReadOnly);
      OvSendMessage(&lb.client, &in, sent[i], 128, c.level, c.threshold);
    }
    lb.client.Disconnect();
    try {
      for (int i = 0; i < 2; ++i) {
        int received = 0;
        EXPECT_EQ(receive(*lb.server, received), texts[i]) << c.what;
        EXPECT_EQ(received, sent[i]) << c.what;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}
