// Any bytes as an archive: reading the directory and extracting every entry
// must end with data or an exception, stay inside the target folder and keep
// memory bounded.
#include "uStreams.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Sandbox {
  QTemporaryDir dir;
  QString archive() const { return dir.filePath("IN.OVK"); }
  QString target() const { return dir.filePath("out/inner"); }
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

// Everything extraction wrote must lie below the target folder.
void checkContained(const Sandbox& s) {
  const QString root = QDir(s.dir.path()).canonicalPath();
  const QString target = QDir(s.target()).canonicalPath();
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = QFileInfo(it.next()).canonicalFilePath();
    if (f == QFileInfo(s.archive()).canonicalFilePath()) continue;
    if (!f.startsWith(target + "/")) {
      fprintf(stderr, "written outside the target folder: %s\n", qPrintable(f));
      abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& s = sandbox();
  {
    QFile f(s.archive());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  try {
    TOvArchiveFiler filer(s.archive(), fmOpenRead | fmShareDenyWrite);
    TOvDirReader& r = filer.GetDirReader();
    for (int i = 0; i < r.Count(); ++i) {
      TOvDirSlot slot;
      r.ReadSlot(i, slot);
      try {
        filer.UnpackFile(r.Names()[i], s.target());
      } catch (const std::exception&) {
        // A refused or damaged entry; the others are still tried.
      }
    }
  } catch (const std::exception&) {
  }
  checkContained(s);
  QDir(s.dir.filePath("out")).removeRecursively();
  return 0;
}
