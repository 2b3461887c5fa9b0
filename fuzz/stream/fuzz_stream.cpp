// Fuzzes what a peer can send: the first byte picks the reader, the rest is
// the input. 0: a framed message over a socket pair; 1: an object record;
// 2: a variant record; 3: a fixed item list with arrays.
#include "SuperStream.h"
#include "uIndy.h"

#include <QBuffer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

struct TNode : TObjStreamable {
  static const TObjClass& Class() {
    static const TObjClass c{QStringLiteral("TNode"), nullptr, [] { return std::make_shared<TNode>(); }};
    return c;
  }
  const TObjClass& ObjClass() const override { return Class(); }
  QString name;
  OvVariant value;
  std::shared_ptr<TObjStreamable> next;
};

void registerOnce() {
  static const bool done = [] {
    OvRegisterObjClass(TNode::Class(), [](TObjStreamable* o, TObjStream& s, bool w, bool&, int32_t) {
      auto* n = static_cast<TNode*>(o);
      s.ExchangeItemList({TObjItem(n->name), TObjItem(n->value), TObjItem(n->next)}, w);
    }, 1);
    return true;
  }();
  (void)done;
}

void receiveFramed(const QByteArray& wire) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
  // The whole input fits the socket buffer (inputs are small), then the
  // writer closes: the reader sees the data and then the end.
  if (::write(sv[1], wire.constData(), size_t(wire.size())) != wire.size()) {
    ::close(sv[0]);
    ::close(sv[1]);
    return;
  }
  ::close(sv[1]);
  OvTcpConnection c;
  c.Attach(sv[0]);
  QBuffer message;
  message.open(QIODevice::ReadWrite);
  try {
    for (int i = 0; i < 4; ++i) {
      int count = 0;
      OvReceiveMessage(&c, &message, count, 10, 1 << 20);
    }
  } catch (const std::exception&) {
  }
}

template <typename F>
void readWith(const QByteArray& bytes, int options, F f) {
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  TObjStream s(&buf, false, options);
  try {
    f(s);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  registerOnce();
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  switch (data[0] % 4) {
    case 0: receiveFramed(input); break;
    case 1: readWith(input, (data[0] & 4) ? ooTrackIdentity : 0, [](TObjStream& s) { s.FetchObject(); }); break;
    case 2: readWith(input, 0, [](TObjStream& s) { OvVariant v; s.GetVariant(v); }); break;
    default:
      readWith(input, 0, [](TObjStream& s) {
        int32_t ints[4];
        OvShortString names[2];
        QString strings[2];
        bool flag;
        OvExtended e;
        s.ExchangeItems({TObjItem(flag), TObjItem(e)}, false);
        s.ExchangeArrays({TObjItem(ints[0]), TObjItem(names[0]), TObjItem(strings[0])}, {4, 2, 2}, false);
      });
  }
  return 0;
}
