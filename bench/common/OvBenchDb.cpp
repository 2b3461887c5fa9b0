/*
 * Supports the database benchmarks with a resolver that gives each key the same address, a
 * best-of-three timer that also checks the row count, and a line counter for a client process.
 */
#include "OvBenchDb.h"

#include "uMixFunc.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

bool OvBenchConnection::FindConnection(const GUID&, TOvConnectionEntry& entry) {
  entry = {QStringLiteral("bench"), address_, OvEncryptText(QString())};
  return true;
}

double OvBenchBest(qint64 expected, const std::function<qint64()>& f) {
  double fastest = 1e30;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    const qint64 n = f();
    fastest = std::min(fastest, t.nsecsElapsed() / 1e9);
    if (n != expected) qFatal("read %lld rows, expected %lld", n, expected);
  }
  return fastest;
}

qint64 OvBenchClientRows(const QString& program, const QStringList& args, const QByteArray& input,
                         const std::function<bool(const QByteArray& line)>& isRow) {
  QProcess p;
  p.start(program, args);
  p.write(input);
  p.closeWriteChannel();
  qint64 n = 0;
  QByteArray pending;
  // Output can still be buffered after the process has ended, so both must be used up.
  while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
    p.waitForReadyRead(1000);
    pending += p.readAllStandardOutput();
    qsizetype start = 0;
    // Only the unfinished tail stays in pending: of "ab\ncd", "cd" waits for the next chunk.
    for (qsizetype nl; (nl = pending.indexOf('\n', start)) >= 0; start = nl + 1)
      if (isRow(pending.mid(start, nl - start))) ++n;
    pending.remove(0, start);
  }
  return n;
}
