// VuDara10: the application server. Serves the storage, the named locks and
// the class provider to the clients of the object manager over TCP.
//   VuDara10 [--config FILE]
// FILE (an ORVEX.CFG) wins over ORVEX_CFG. Runs in the foreground until
// SIGINT or SIGTERM. See README.md and docs/server-protocol.md.
#include "uDOProvider.h"
#include "uDOServer.h"
#include "uError.h"
#include "uObjects.h"
#include "uServerState.h"
#include "uSync.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace {

int fail(const QString& text, int code = 1) {
  std::fprintf(stderr, "VuDara10: %s\n", text.toLocal8Bit().constData());
  if (Debugger) Debugger->SendError(text);
  return code;
}

// Support staff see who holds the port's lock.
void writePid(int port) {
  QFile f(TOvMutex::LockFilePath(OvProviderLockName(port)));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(qint64(::getpid())) + '\n');
}

// Messages of a megabyte or more are taken apart and put together in a few
// buffers each; given back to the system after every call, their pages
// fault in again on the next one, which costs more than the copying. Keep
// freed memory (up to 64 MiB at the top of a heap) for the next message.
void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemory();
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args.at(i);
    if (a == QLatin1String("--config") && i + 1 < args.size()) {
      const QString file = QFileInfo(args.at(++i)).absoluteFilePath();
      if (!QFileInfo(file).isFile()) return fail(QStringLiteral("configuration %1 does not exist").arg(file), 2);
      qputenv("ORVEX_CFG", QFile::encodeName(file));
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      std::printf("usage: VuDara10 [--config FILE]\n");
      return 0;
    } else {
      return fail(QStringLiteral("unknown argument %1\nusage: VuDara10 [--config FILE]").arg(a), 2);
    }
  }
  try {
    // The server is its own provider: its classes are made here, in process.
    OvReloadObjectManager({QStringLiteral("-LOCAL")});
    const TOvServerSettings& settings = OvObjectManagerSettings().Server;
    const std::unique_ptr<TOvMutex> lock = OvTakeProviderLock(settings.Port, 5000);
    if (!lock) return fail(QStringLiteral("another application server serves port %1").arg(settings.Port));
    TOvServerState state(settings);
    TOvDOServer server(state);
    const QString where = server.Listen();
    writePid(settings.Port);
    std::printf("VuDara10 listening on %s\n", where.toLocal8Bit().constData());
    std::fflush(stdout);
    if (Debugger) Debugger->Send(dkInfo, QStringLiteral("Listening on %1, storage %2").arg(where, settings.StorageFile));
    server.Run();
    if (Debugger) Debugger->Send(dkInfo, QStringLiteral("Stopped"));
    return 0;
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}
