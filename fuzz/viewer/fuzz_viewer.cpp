// Fuzz target: the saved report reader and the EMF player. An input that
// starts like a metafile is played directly; anything else is read as a
// saved report whose pages are walked in a jumping order and played.
#include "uEmfPlayer.h"
#include "uError.h"
#include "uQRPrinter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>

namespace {
QGuiApplication* App() {
  static int argc = 1;
  static char name[] = "fuzz_viewer";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);  // lives for the whole process
  }();
  return app;
}

void PlayOnto(const TOvMetafile& mf) {
  QImage img(64, 90, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  mf.Play(p, QRectF(0, 0, 64, 90));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  App();
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    if (size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0) {
      PlayOnto(*TOvMetafile::FromBytes(bytes));
      return 0;
    }
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_viewer_%1.QVX").arg(getpid()));
    {
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return 0;
    }
    TQRPrinter printer;
    printer.LoadFromFile(path);
    const int count = printer.PageCount();
    for (int page : {1, count, count / 2, 2, count - 1, 1}) {
      try {
        if (auto mf = printer.GetPage(page))
          PlayOnto(*mf);
      } catch (const OvException&) {
        // a damaged page: the next one is still tried
      }
    }
  } catch (const OvException&) {
    // rejected input is the expected outcome for most of them
  }
  return 0;
}
