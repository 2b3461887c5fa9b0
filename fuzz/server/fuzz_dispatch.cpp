// Arbitrary request bodies for the application server's dispatcher, with the
// real storage module behind it (a storage file in a temporary folder).
// Input: one flag byte (bit 0: the connection has registered), then
// messages, each a 16-bit little-endian length and that many bytes, all on
// one connection whose objects end with the input.
#include "uDODispatch.h"
#include "uObjects.h"
#include "uServerState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

TOvServerState& state() {
  static std::unique_ptr<TOvServerState> s = [] {
    static QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/ORVEX.CFG");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(QStringLiteral("[Client]\nLocal=1\n[Server]\nStorageDLL=%1\nStorageFile=%2/Storage.db\n"
                           "CheckSingleInstance=0\nMaxClients=4\n")
                .arg(QStringLiteral(OV_STORAGE_MODULE), dir.path())
                .toUtf8());
    f.close();
    qputenv("ORVEX_CFG", QFile::encodeName(config));
    OvReloadObjectManager({QStringLiteral("-LOCAL")});
    return std::make_unique<TOvServerState>(OvObjectManagerSettings().Server);
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TOvServerState& s = state();
  const int32_t connection = s.AddConnection(nullptr);
  if (data[0] & 1) s.Register(connection, QStringLiteral("fuzz"), QStringLiteral("fuzz"), OvFrameworkVersion());
  {
    TOvDODispatcher dispatcher(s, connection);
    for (size_t at = 1; at + 2 <= size;) {
      const size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
      at += 2;
      const size_t take = std::min(length, size - at);
      const QByteArray reply = dispatcher.Dispatch(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(take)));
      // Every request gets a reply: its code and a status.
      if (reply.size() < 8) std::abort();
      at += take;
    }
  }
  s.RemoveConnection(connection);
  return 0;
}
