// The application server over loopback: small calls per second
// (Get_RootKey), ReadValuesEx of a 1 MiB byte array in MB/s, the same
// traffic by the plain framed transfer without the server (an echo thread),
// and calls per second with 1, 10 and 100 concurrent clients.
//   bench_server [seconds per figure, default 2]
#include "DOClient.h"
#include "OvTcp.h"
#include "uBaseObjects.h"
#include "uClientExe.h"
#include "uIndy.h"
#include "uObjects.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Length of each timed run. The calls under test go to a separate server process, and the same
// message sizes are then sent to an echo thread to show what the transport alone can do. main sets
// this once, before any thread reads it.
double g_seconds = 2.0;

// Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope,
// which leaves the number for the server to bind.
quint16 freePort() {
  OvTcpListener probe(QStringLiteral("127.0.0.1"), 0);
  return probe.Port();
}

struct Client {
  std::shared_ptr<TDCOMClientSocket> socket;
  OvComPtr<IOvClassProvider> provider;
  OvComPtr<IOvComStorage> storage;
};

// The order matters: the provider is created over the socket, the connection is registered with
// it, and only then does it create the storage object, which is opened last.
Client connect(quint16 port) {
  Client c;
  c.socket = std::make_shared<TDCOMClientSocket>(QStringLiteral("127.0.0.1"), port, TOvClientSettings());
  TDCOMClientManager::CreateObjectOn(c.socket, CLSID_OvClassProvider, IOvClassProvider::IID, c.provider.put());
  c.provider->RegisterConnection(QStringLiteral("bench"), QStringLiteral("bench"), OvFrameworkVersion());
  c.provider->CreateInstance(CLSID_OvComStorage)->QueryInterface(IOvComStorage::IID, c.storage.put());
  c.storage->Open(QString(), false, QStringLiteral("bench"), QStringLiteral("bench"));
  return c;
}

// Runs body until the time is up; returns calls per second.
template <class F>
double perSecond(F body) {
  QElapsedTimer t;
  t.start();
  qint64 n = 0;
  // The clock is checked between calls, so the last call may run past the limit; dividing by the
  // real elapsed time allows for that. With 2 s and calls of 0.9 s, three calls end at 2.7 s and
  // give 1.11 per second.
  while (t.elapsed() < qint64(g_seconds * 1000)) {
    body();
    ++n;
  }
  return double(n) * 1000.0 / double(t.elapsed());
}

// The plain framed round trip: the request as it is sent, a reply of the
// given size, an echo thread on the other end.
double rawRoundTrips(const QByteArray& request, const QByteArray& reply) {
  OvTcpListener listener(QStringLiteral("127.0.0.1"), 0);
  std::atomic<bool> done{false};
  std::thread echo([&] {
    auto c = listener.Accept(10000);
    TOvVariantStream in, out;
    // The reply is written once and sent again in each round; what was received is not looked at.
    out.write(reply);
    int bytes = 0;
    try {
      while (!done) {
        OvReceiveMessage(c.get(), &in, bytes, -2);
        OvSendMessage(c.get(), &out, bytes, 128, 0, 65536);
      }
    } catch (const std::exception&) {
    }
  });
  OvTcpConnection client;
  client.Connect(QStringLiteral("127.0.0.1"), listener.Port());
  TOvVariantStream message;
  const double rate = perSecond([&] {
    // The reply is received into the same stream, so the request has to be put back before each
    // send.
    message.buffer() = request;
    int bytes = 0;
    OvSendMessage(&client, &message, bytes, 128, 0, 65536);
    OvReceiveMessage(&client, &message, bytes, -2);
  });
  // The flag alone would not wake an echo thread waiting for the next message. Disconnecting ends
  // that wait with an exception, which the thread catches, and the join must come before the
  // locals it refers to are destroyed.
  done = true;
  client.Disconnect();
  echo.join();
  return rate;
}

double concurrentCalls(quint16 port, int clients) {
  std::vector<Client> cs;
  // Connections are made before the clock starts, so their set-up is not measured.
  for (int i = 0; i < clients; ++i) cs.push_back(connect(port));
  std::atomic<qint64> calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  QElapsedTimer t;
  t.start();
  // Threads hold references into cs, which must not grow once the first has started. Each thread
  // has a client of its own.
  for (auto& c : cs)
    threads.emplace_back([&] {
      while (!stop) {
        c.storage->Get_RootKey();
        ++calls;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(qint64(g_seconds * 1000)));
  stop = true;
  for (auto& th : threads) th.join();
  // Read after the joins, so calls still under way at the stop count in both the number and the
  // time: 20000 calls in 2.5 s give 8000 per second.
  return double(calls) * 1000.0 / double(t.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is not a number converts to 0 and so ends up as the minimum of 0.2 s.
  if (argc > 1) g_seconds = qMax(0.2, QString::fromLocal8Bit(argv[1]).toDouble());
  const TOvClientToolUnits units(QStringList(), false);
  QTemporaryDir dir;
  const quint16 port = freePort();
  const QString config = dir.path() + QStringLiteral("/ORVEX.CFG");
  QFile f(config);
  f.open(QIODevice::WriteOnly);
  f.write(QStringLiteral("[Client]\nLocal=0\nServerName=127.0.0.1\n[Server]\nPort=%1\nListenAddress=127.0.0.1\n"
                         "StorageDLL=%2\nStorageFile=%3/Storage.db\nCheckSingleInstance=0\n")
              .arg(port)
              .arg(QStringLiteral(OV_STORAGE_MODULE), dir.path())
              .toUtf8());
  f.close();
  QProcess server;
  server.start(QStringLiteral(OV_SERVER_PROGRAM), {QStringLiteral("--config"), config});
  // The server's first output is taken as the sign that it accepts connections.
  if (!server.waitForReadyRead(20000)) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  Client c = connect(port);
  const double small = perSecond([&] { c.storage->Get_RootKey(); });

  // The same message sizes by the plain framing.
  const auto request = OvNewMessageStream();
  {
    int32_t code = 2, id = 1;
    OvShortString name(QStringLiteral("Get_RootKey"));
    request->ExchangeItems({TObjItem(code), TObjItem(id), TObjItem(name)}, true);
  }
  // The encoded call is taken as plain bytes, so the echo run sends a request of realistic size.
  const QByteArray requestBytes = static_cast<TOvVariantStream*>(request->Inner())->data();
  const double raw = rawRoundTrips(requestBytes, QByteArray(9, '\0'));

  // One call carries exactly 1 MiB, so calls per second can be printed directly as MB/s.
  const QByteArray mib(1 << 20, 'q');
  c.storage->OpenKey(QStringLiteral("\\Bench"), true);
  // Goes to the key opened just above, as does ReadData later, whereas ReadValuesEx names its path
  // itself.
  c.storage->WriteData(QStringLiteral("Blob"), OvVariant::ByteArray(mib));
  OvVariant values;
  const double reads = perSecond([&] {
    c.storage->ReadValuesEx(QStringLiteral("\\Bench"), false, false, QStringLiteral("Blob"), values);
  });
  const double readData = perSecond([&] { c.storage->ReadData(QStringLiteral("Blob")); });
  // Small request and large reply, the counterpart of ReadData; the next run is that of
  // ReadValuesEx. Both figures count a round trip as 1 MiB, even when it moves that much each way.
  const double rawBig = rawRoundTrips(requestBytes, mib);
  // ReadValuesEx sends its var argument too: 1 MiB each way.
  const double rawBoth = rawRoundTrips(mib, mib);

  std::printf("small calls (Get_RootKey):        %10.0f calls/s\n", small);
  std::printf("raw framed round trip:            %10.0f round trips/s\n", raw);
  std::printf("small calls / raw round trip:     %10.2f (goal >= 0.70)\n", small / raw);
  std::printf("ReadValuesEx of 1 MiB:            %10.1f MB/s\n", reads);
  std::printf("ReadData of 1 MiB:                %10.1f MB/s\n", readData);
  std::printf("plain framed transfer of 1 MiB:   %10.1f MB/s\n", rawBig);
  std::printf("the same, 1 MiB each way:         %10.1f MB/s\n", rawBoth);
  // The client in c stays connected but idle during these runs, in addition to the n counted ones.
  for (int n : {1, 10, 100}) {
    const double rate = concurrentCalls(port, n);
    std::printf("%3d concurrent clients:           %10.0f calls/s\n", n, rate);
  }
  std::fflush(stdout);
  // Lets go of main's connection before the server is told to stop.
  c = Client();
  server.terminate();
  server.waitForFinished(10000);
  return 0;
}
