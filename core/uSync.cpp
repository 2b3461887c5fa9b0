/*
 * Implements a mutex between processes with flock on one file per name, and a timer that
 * recomputes whether its QTimer runs after every setter. Constructing the mutex only opens the
 * file; ownership begins when WaitFor returns true and lasts until the descriptor closes.
 */
#include "uSync.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

QString TOvMutex::LockFilePath(const QString& name) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  QString file = name;
  // a mutex name is not a path: separators would leave the folder
  for (QChar& c : file)
    if (c == u'/' || c == u'\\' || c == u'\0') c = u'_';
  // Without the prefix an empty name would give just ".lock"; with it the file is "_.lock".
  if (file.isEmpty() || file == QStringLiteral(".") || file == QStringLiteral("..")) file = u'_' + file;
  return dir + QStringLiteral("/") + file + QStringLiteral(".lock");
}

TOvMutex::TOvMutex(const QString& name) {
  const QByteArray path = QFile::encodeName(LockFilePath(name));
  do {
    // O_CLOEXEC matters because a flock lock lives as long as any copy of its descriptor: a
    // program started from here would otherwise inherit it and could keep the mutex held.
    FHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) throw EAbort();
}

TOvMutex::~TOvMutex() {
  if (FHandle >= 0) ::close(FHandle);  // releases the lock
}

bool TOvMutex::WaitFor(uint32_t milliseconds) {
  if (milliseconds == 0xFFFFFFFFu) {
    int rc;
    do rc = ::flock(FHandle, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  const QDeadlineTimer deadline{qint64(milliseconds)};
  for (;;) {
    if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // Tested after the attempt, so a wait of 0 still tries once.
    if (deadline.hasExpired()) return false;
    // Sleeps 1 to 10 ms, for example 3 when 3 remain, so polling neither spins nor overshoots
    // much.
    QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime())));
  }
}

TOvTimer::TOvTimer() : FTimer(std::make_unique<QTimer>()) {
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    if (FOnTimer) FOnTimer(this);
  });
}

TOvTimer::~TOvTimer() = default;

void TOvTimer::SetInterval(uint32_t interval) {
  FInterval = interval;
  update();
}

void TOvTimer::SetOnTimer(TimerEvent event) {
  FOnTimer = std::move(event);
  update();
}

void TOvTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  update();
}

// Runs only when it has something to call and a period to do it in.
void TOvTimer::update() {
  // Every setter call therefore restarts the period, even with an unchanged value.
  FTimer->stop();
  if (FEnabled && FInterval > 0 && FOnTimer) FTimer->start(int(std::min<uint32_t>(FInterval, INT32_MAX)));
}
