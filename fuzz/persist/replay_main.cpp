// Runs the record reader over every file of the folders given.
#include <QDir>
#include <QFile>
#include <cstdio>

// The fuzz target linked with this main supplies the definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const QDir dir(QString::fromLocal8Bit(argv[i]));
    // Subfolders are not entered, and a folder that does not exist simply yields no entries.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
      QFile f(fi.filePath());
      if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fi.filePath()));
        return 1;
      }
      const QByteArray bytes = f.readAll();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  // Zero inputs count as failure, so a mistyped or empty folder cannot pass as a successful run.
  return files > 0 ? 0 : 1;
}
