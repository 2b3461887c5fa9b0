#pragma once
// A named mutex shared by the processes of one computer and a periodic
// timer on the event loop.
#include "uError.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

// The silent abort: ends an operation without a message.
class EAbort : public OvException {
public:
  EAbort() : OvException(QStringLiteral("Operation aborted")) {}
};

// An exclusive lock on a file named after the mutex in the user's runtime
// folder (else the temp folder). Ownership ends when the object is destroyed
// or the process ends, whichever comes first.
class TOvMutex {
public:
  explicit TOvMutex(const QString& name);  // EAbort when the lock file cannot be opened
  TOvMutex(const TOvMutex&) = delete;
  TOvMutex& operator=(const TOvMutex&) = delete;
  virtual ~TOvMutex();

  // Wait at most this long for ownership (0: try once; 0xFFFFFFFF: forever).
  bool WaitFor(uint32_t milliseconds);
  // Where the lock file of a mutex name lies.
  static QString LockFilePath(const QString& name);

private:
  int FHandle = -1;
};

class TOvTimer {
public:
  using TimerEvent = std::function<void(TOvTimer*)>;

  TOvTimer();  // 1000 ms, enabled, no event yet
  TOvTimer(const TOvTimer&) = delete;
  TOvTimer& operator=(const TOvTimer&) = delete;
  virtual ~TOvTimer();

  uint32_t Interval() const { return FInterval; }
  bool Enabled() const { return FEnabled; }
  void SetInterval(uint32_t interval);
  void SetOnTimer(TimerEvent event);
  void SetEnabled(bool enabled);

private:
  void update();
  std::unique_ptr<QTimer> FTimer;
  TimerEvent FOnTimer;
  uint32_t FInterval = 1000;
  bool FEnabled = true;
};
