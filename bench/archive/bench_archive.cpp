// Throughput and peak memory of `ovk create` and `ovk extract` on a folder of
// mixed files, next to `gzip -9` (and `gzip -d`) on the same bytes in the same
// run. Peak memory is measured per child process; a small and a large folder
// show that it does not grow with the data.
//   bench_archive [MB]   (default 200)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

Measure spawn(const QStringList& args) {
  std::vector<QByteArray> bytes;
  for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  Measure m;
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return m;
  // The child's own high-water mark (VmHWM) belongs to the program it runs,
  // unlike the rusage figure, which keeps the spawning process's size.
  int status = 0;
  for (;;) {
    QFile proc(QStringLiteral("/proc/%1/status").arg(pid));
    if (proc.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : proc.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) m.peakKiB = std::max(m.peakKiB, line.mid(6).trimmed().split(' ')[0].toLong());
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    usleep(5000);
  }
  m.seconds = t.nsecsElapsed() / 1e9;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// Text-like, random and sparse files of many sizes, some in sub-folders.
qint64 makeFolder(const QString& root, qint64 totalBytes) {
  QRandomGenerator rng(20261216);
  const QByteArray words[] = {"faktura ", "sklad ", "objednávka ", "PELM ", "X2 ", "účet ", "0123456789 ", "\n"};
  qint64 total = 0;
  int n = 0;
  while (total < totalBytes) {
    const int kind = n % 3;
    qint64 size = 1000 + rng.bounded(kind == 0 ? 4'000'000 : 12'000'000);
    size = std::min(size, totalBytes - total);
    QByteArray data;
    data.reserve(size);
    if (kind == 0) {
      while (data.size() < size) data += words[rng.bounded(8)];
    } else if (kind == 1) {
      data.resize(size);
      rng.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    } else {
      data = QByteArray(size, '\0');
      for (qint64 i = 0; i < size; i += 4096) data[i] = char(rng.bounded(256));
    }
    data.truncate(size);
    const QString dir = root + QStringLiteral("/part%1").arg(n % 4);
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/FILE%1.DAT").arg(n));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    total += size;
    ++n;
  }
  return total;
}

void report(const char* what, qint64 bytes, const Measure& m, bool showPeak = true) {
  std::printf("%-20s %8.1f MB/s  %7.2f s", what, bytes / 1e6 / m.seconds, m.seconds);
  if (showPeak) std::printf("  peak %6.1f MiB", m.peakKiB / 1024.0);
  std::printf("%s\n", m.status == 0 ? "" : "  (FAILED)");
}

void runSet(const QString& work, qint64 megabytes) {
  const QString src = work + "/src";
  const qint64 bytes = makeFolder(src, megabytes * 1'000'000);
  std::printf("\n%lld MB of mixed files (text, random, sparse)\n", megabytes);
  const Measure create = spawn({OVK_PATH, "create", work + "/A.OVK", src});
  const Measure extract = spawn({OVK_PATH, "extract", work + "/A.OVK", work + "/out"});
  const Measure gz = spawn({"sh", "-c", QStringLiteral("tar -cf - -C '%1' . | gzip -9 > '%2/a.tar.gz'").arg(src, work)});
  const Measure gunzip = spawn({"sh", "-c", QStringLiteral("mkdir -p '%1/gout' && gzip -dc '%1/a.tar.gz' | tar -xf - -C '%1/gout'").arg(work)});
  std::fflush(stdout);
  report("ovk create", bytes, create);
  report("tar | gzip -9", bytes, gz, false);
  report("ovk extract", bytes, extract);
  report("gzip -d | tar", bytes, gunzip, false);
  std::printf("archive %.1f MB, tar.gz %.1f MB\n", QFileInfo(work + "/A.OVK").size() / 1e6,
              QFileInfo(work + "/a.tar.gz").size() / 1e6);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
  for (qint64 mb : {std::max<qint64>(1, megabytes / 10), megabytes}) {
    QTemporaryDir work;
    runSet(work.path(), mb);
  }
  return 0;
}
