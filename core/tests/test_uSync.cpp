/*
 * Checks a named mutex between two processes and inside one, and a timer that calls back from the
 * event loop. For the two-process case the test binary starts itself again, running just the
 * disabled helper test, with the lock folder and mutex name passed in environment variables. The
 * child prints OWNED once it holds the mutex, and the parent starts its own attempts after reading
 * that word. The child lets go when its input closes or when it is killed.
 */
#include "uSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

// Run by the tests below in a second process: owns the mutex named in the
// environment until its input closes.
TEST(OvMutexHelper, DISABLED_HoldUntilInputCloses) {
  // Both processes must use the same lock folder, so this is set before the mutex is created.
  qputenv("XDG_RUNTIME_DIR", qgetenv("OV_MUTEX_DIR"));
  TOvMutex mutex(QString::fromUtf8(qgetenv("OV_MUTEX_NAME")));
  ASSERT_TRUE(mutex.WaitFor(5000));
  std::fputs("OWNED\n", stdout);
  // Output to a pipe is buffered; without the flush the parent would wait for OWNED in vain.
  std::fflush(stdout);
  QFile in;
  ASSERT_TRUE(in.open(stdin, QIODevice::ReadOnly));
  in.readAll();  // until the parent closes our input
}

namespace {
// qWait runs the event loop between checks, which is what lets timer events arrive at all.
bool waitUntil(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QTest::qWait(5);
  return done();
}

std::unique_ptr<QProcess> startHolder(const QString& name) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OV_MUTEX_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
  env.insert("OV_MUTEX_NAME", name);
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(),
           {"--gtest_also_run_disabled_tests", "--gtest_filter=OvMutexHelper.DISABLED_HoldUntilInputCloses"});
  // Returning nullptr destroys the QProcess, which also kills a child that is still running.
  if (!p->waitForStarted(10000)) return nullptr;
  const QDeadlineTimer deadline(15000);
  while (!p->readAllStandardOutput().contains("OWNED") && !deadline.hasExpired()) {
    if (p->state() != QProcess::Running) return nullptr;
    p->waitForReadyRead(200);
  }
  return deadline.hasExpired() ? nullptr : std::move(p);
}
}  // namespace

TEST(OvMutex, AnotherProcessOwnsItUntilItEndsOrDies) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "holder killed" : "holder ends");
    // Separate names keep the two rounds independent.
    const QString name = kill ? QStringLiteral("Orvex\\killed") : QStringLiteral("Orvex\\ended");
    std::unique_ptr<QProcess> holder = startHolder(name);
    ASSERT_TRUE(holder) << "the helper process did not take the mutex";
    TOvMutex mine(name);
    EXPECT_FALSE(mine.WaitFor(0));
    EXPECT_FALSE(mine.WaitFor(150));
    // A killed child runs no destructors, so the mutex has to become free through the death of the
    // process alone.
    if (kill) holder->kill();
    else holder->closeWriteChannel();
    ASSERT_TRUE(holder->waitForFinished(15000));
    if (!kill) {
      EXPECT_EQ(holder->exitCode(), 0) << holder->readAllStandardOutput().toStdString();
    }
    EXPECT_TRUE(mine.WaitFor(2000));
  }
}

TEST(OvMutex, SecondObjectWaitsForTheFirstInOneProcess) {
  auto first = std::make_unique<TOvMutex>(QStringLiteral("Orvex/local"));
  TOvMutex second(QStringLiteral("Orvex/local"));
  EXPECT_TRUE(first->WaitFor(0));
  EXPECT_TRUE(first->WaitFor(0));  // the owner may wait again
  EXPECT_FALSE(second.WaitFor(0));
  first.reset();
  EXPECT_TRUE(second.WaitFor(0));
  // a name never reaches outside the lock folder
  EXPECT_TRUE(TOvMutex::LockFilePath("../../x").startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"));
  // The +1 skips the slash after the folder; what remains must be a single file name.
  EXPECT_FALSE(TOvMutex::LockFilePath("../../x").mid(qEnvironmentVariable("XDG_RUNTIME_DIR").size() + 1).contains('/'));
}

TEST(OvTimer, CallsTheEventOncePerPeriodWhileEnabled) {
  TOvTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  int ticks = 0;
  TOvTimer* sender = nullptr;
  timer.SetInterval(20);
  timer.SetOnTimer([&](TOvTimer* t) {
    ++ticks;
    sender = t;
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }, 5000));
  EXPECT_EQ(sender, &timer);

  timer.SetEnabled(false);
  const int stopped = ticks;
  // 100 ms spans five periods of 20 ms, so a timer still running would show.
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped);

  timer.SetInterval(0);  // no period, no events
  timer.SetEnabled(true);
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped);
  // The timer is still enabled, so a non-zero interval alone must start the events again.
  timer.SetInterval(10);
  EXPECT_TRUE(waitUntil([&] { return ticks > stopped; }, 5000));
}
