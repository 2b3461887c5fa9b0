// Message transfer over loopback: round trips per second for small messages
// and MB/s for 16 MiB messages, each next to the same bytes moved over the raw
// socket without framing, in the same run.
#include "uIndy.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <thread>

namespace {

// Gives each run a fresh loopback connection with both ends in this process: the run's own thread
// sends and waits for the reply, a second thread echoes. Connecting before accepting works on one
// thread because the system completes the connection while it waits in the listener's queue. A run
// must join its echo thread before its Pair is destroyed.
struct Pair {
  OvTcpListener listener;
  OvTcpConnection client;
  std::unique_ptr<OvTcpConnection> server;
  Pair() {
    client.Connect(QStringLiteral("127.0.0.1"), listener.Port(), 5000);
    server = listener.Accept(5000);
  }
};

// The server echoes every framed message back.
void framedEcho(OvTcpConnection* c, int messages, int level) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  // The loop ends by count, with no stop signal, so both sides must be given the same number of
  // messages.
  for (int i = 0; i < messages; ++i) {
    int n = 0;
    OvReceiveMessage(c, &buf, n, -2);
    OvSendMessage(c, &buf, n, 128, level, 65536);
  }
}

// Raw bytes carry no length, so both ends must agree on the size. A message is read whole before
// it is sent back, which lets the client write all of it before reading.
void rawEcho(OvTcpConnection* c, int messages, qint64 size) {
  QByteArray b(size, Qt::Uninitialized);
  for (int i = 0; i < messages; ++i) {
    c->ReadBuffer(b.data(), size, -2);
    c->WriteBuffer(b);
  }
}

double framedRun(const QByteArray& payload, int messages, int level) {
  Pair p;
  std::thread echo(framedEcho, p.server.get(), messages, level);
  QBuffer in, out;
  in.setData(payload);
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::ReadWrite);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < messages; ++i) {
    int n = 0;
    OvSendMessage(&p.client, &in, n, 128, level, 65536);
    OvReceiveMessage(&p.client, &out, n, -2);
  }
  // Taken before the join and the comparison, so neither adds to the figure. A mismatch is
  // reported, but the time is still returned.
  const double s = t.nsecsElapsed() / 1e9;
  echo.join();
  if (out.data() != payload) std::fprintf(stderr, "echo mismatch\n");
  return s;
}

double rawRun(const QByteArray& payload, int messages) {
  Pair p;
  std::thread echo(rawEcho, p.server.get(), messages, payload.size());
  QByteArray back(payload.size(), Qt::Uninitialized);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < messages; ++i) {
    p.client.WriteBuffer(payload);
    p.client.ReadBuffer(back.data(), back.size(), -2);
  }
  const double s = t.nsecsElapsed() / 1e9;
  echo.join();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray small(100, 'q');
  const int trips = 5000;
  const double fs = framedRun(small, trips, 0), rs = rawRun(small, trips);
  std::printf("small messages (100 B), round trips/s: framed %.0f, raw socket %.0f\n", trips / fs, trips / rs);

  QByteArray big(16 << 20, Qt::Uninitialized);
  // Random bytes leave a compressor almost nothing to gain, unlike the text further down.
  for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(QRandomGenerator::global()->generate());
  const int bigs = 8;
  // 2 directions x 8 messages x 16 MiB make 256; a run of 0.5 s then gives 512 MB/s.
  const double mb = 2.0 * bigs * big.size() / (1 << 20);  // both directions
  const double fb = framedRun(big, bigs, 0), rb = rawRun(big, bigs);
  std::printf("16 MiB messages, MB/s (both directions counted): framed %.0f, raw socket %.0f\n", mb / fb, mb / rb);
  QByteArray text(16 << 20, Qt::Uninitialized);
  // Makes a slowly advancing alphabet, aabbcc at the start, that repeats every 338 bytes and so
  // compresses well.
  for (qsizetype i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 7 / 13) % 26);
  const double fc = framedRun(text, bigs, 1);
  std::printf("16 MiB compressible messages at level 1, MB/s of message data: framed %.0f\n", mb / fc);
  return 0;
}
