/*
 * Splits command lines, starts programs and runs systemctl. OvRunSystemctl calls the runner set by
 * OvSetSystemctlRunner or, when none is set, the real tool through OvRunQuiet. That runner is
 * state shared between threads, guarded by g_runnerLock.
 */
#include "OvProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <mutex>

QStringList OvSplitCommandLine(const QString& commandLine) {
  QStringList words;
  const qsizetype n = commandLine.size();
  qsizetype i = 0;
  auto isBlank = [&](qsizetype k) { return commandLine.at(k) == u' ' || commandLine.at(k) == u'\t'; };

  // The program name: quotes group, backslashes are plain characters.
  while (i < n && isBlank(i)) ++i;
  // A blank line gives an empty list, not a list with an empty name.
  if (i >= n) return words;
  QString program;
  bool quoted = false;
  for (; i < n; ++i) {
    const QChar c = commandLine.at(i);
    if (c == u'"') quoted = !quoted;
    else if (!quoted && (c == u' ' || c == u'\t')) break;
    else program += c;
  }
  words << program;

  for (;;) {
    while (i < n && isBlank(i)) ++i;
    if (i >= n) break;
    QString word;
    quoted = false;
    while (i < n && (quoted || !isBlank(i))) {
      const QChar c = commandLine.at(i);
      if (c == u'\\') {
        // Backslashes are special only before a quote: each pair gives one, and an odd one makes
        // the quote a plain character. Three and a quote give \"; after two, the quote is left for
        // the next round to open or close a group.
        qsizetype slashes = 0;
        while (i < n && commandLine.at(i) == u'\\') ++slashes, ++i;
        if (i < n && commandLine.at(i) == u'"') {
          word += QString(slashes / 2, u'\\');
          if (slashes % 2 == 1) {
            word += u'"';
            ++i;
          }
        } else {
          word += QString(slashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // Inside quotes a doubled quote gives one quote and the group stays open: "a""b" becomes
        // a"b.
        if (quoted && i + 1 < n && commandLine.at(i + 1) == u'"') {
          word += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    // A lone pair of quotes arrives here as an empty word and is kept as an empty argument.
    words << word;
  }
  return words;
}

// With wait, true says that the program started, not that it succeeded, and -1 sets no time limit.
// Without it the program runs detached and may outlive this one.
bool OvStartProgram(const QString& program, const QStringList& arguments, bool wait,
                    const QProcessEnvironment& environment) {
  if (program.isEmpty()) return false;
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!wait) return process.startDetached();
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  if (!process.waitForStarted(-1)) return false;
  process.waitForFinished(-1);
  return true;
}

// The result is the exit code, or -1 when the program did not start within 10 seconds, ran past
// timeoutMs and was killed, or crashed.
int OvRunQuiet(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return -1;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(1000);
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

std::mutex g_runnerLock;
OvSystemctlRunner g_runner;

int runRealSystemctl(const QStringList& arguments) {
  return OvRunQuiet(QStringLiteral("systemctl"), arguments, 60000);
}

}  // namespace

OvSystemctlRunner OvSetSystemctlRunner(OvSystemctlRunner runner) {
  std::lock_guard lock(g_runnerLock);
  // The swap leaves the previous runner in the parameter, so the caller can put it back later.
  std::swap(runner, g_runner);
  return runner;
}

int OvRunSystemctl(const QStringList& arguments) {
  OvSystemctlRunner runner;
  {
    // Only the copy is made under the lock; a runner that itself calls OvSetSystemctlRunner would
    // otherwise block on it.
    std::lock_guard lock(g_runnerLock);
    runner = g_runner;
  }
  return runner ? runner(arguments) : runRealSystemctl(arguments);
}

QString OvServiceUnitName(const QString& serviceName) {
  return serviceName.endsWith(u".service") ? serviceName : serviceName + QStringLiteral(".service");
}

bool OvSystemdRunning() { return QFileInfo(QStringLiteral("/run/systemd/system")).isDir(); }
