// Several processes on one storage file: concurrent writers, locks of a
// killed holder, a writer killed in the middle, a busy file.
#include "OvRepoTestFixture.h"
#include "iOrvexBase.h"
#include "uObjects.h"
#include "uRepos.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include <memory>
#include <thread>

namespace {
// The caller owns the process. start() returns before the child has done anything, so a test must
// wait for its exit or its first output line before relying on its work.
std::unique_ptr<QProcess> startChild(const QStringList& args) {
  auto p = std::make_unique<QProcess>();
  p->setProgram(OvProgramPath(QStringLiteral("ovobjchild")));
  p->setArguments(args);
  p->start();
  return p;
}

// Closes the child's input, gives it five seconds to end by itself and kills it otherwise; the
// second wait collects a killed child.
void finish(QProcess& p) {
  p.closeWriteChannel();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(5000);
}

using Processes = OvRepositoryTest;
} // namespace

TEST_F(Processes, TwoWritersLoseNothing) {
  // Both children are started before either is waited for, so that their writes overlap.
  auto a = startChild({QStringLiteral("write"), QStringLiteral("1000"), QStringLiteral("A")});
  auto b = startChild({QStringLiteral("write"), QStringLiteral("1000"), QStringLiteral("B")});
  for (QProcess* p : {a.get(), b.get()}) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  TOvRepository r;
  r.SetRootKey(0);
  ASSERT_TRUE(r.OpenKey(QStringLiteral("\\CONCURRENT"), false));
  OvVariant names;
  r.Storage()->GetValueNames(names);
  // A thousand values from each writer; a smaller count would mean that one writer's changes were
  // overwritten or dropped.
  EXPECT_EQ(names.ElementCount(), 2000);
  for (const char* prefix : {"A", "B"})
    for (int i : {0, 499, 999})
      EXPECT_EQ(r.Storage()->ReadData(QString::fromLatin1(prefix) + QString::number(i)), OvVariant(i)) << prefix << i;
}

TEST_F(Processes, LockOfAKilledHolderBecomesFree) {
  auto holder = startChild({QStringLiteral("lock"), QStringLiteral("\\SHARED")});
  // Waiting for this line makes sure the child holds the lock before this process tries it.
  ASSERT_EQ(OvFirstLineOf(*holder), QStringLiteral("locked"));
  TOvLocks mine(1);
  EXPECT_FALSE(mine.TryLock(QStringLiteral("\\SHARED")));
  // Locks() works below the numbering and takes the whole name, in which the 1 given to mine
  // appears as 00001.
  EXPECT_TRUE(mine.Locks()->IsLocked(QStringLiteral("00001\\SHARED")));
  auto second = startChild({QStringLiteral("lock"), QStringLiteral("\\SHARED")});
  EXPECT_EQ(OvFirstLineOf(*second), QStringLiteral("refused"));
  finish(*second);
  // A kill leaves the child no chance to unlock, and the kernel frees the flock only once the
  // process is gone, hence the wait before the next try.
  holder->kill();
  ASSERT_TRUE(holder->waitForFinished(5000));
  EXPECT_TRUE(mine.TryLock(QStringLiteral("\\SHARED")));
}

TEST_F(Processes, AWriterKilledMidwayLeavesWholeValues) {
  auto writer = startChild({QStringLiteral("churn")});
  ASSERT_EQ(OvFirstLineOf(*writer), QStringLiteral("churning"));
  // Gives the child time to be in the middle of its writes when it is killed.
  QThread::msleep(700);
  writer->kill();
  ASSERT_TRUE(writer->waitForFinished(5000));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(repo.StorageFile).constData(), &db), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  // A sound file gives the single row "ok"; otherwise the rows describe the damage.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);

  TOvRepository r;
  r.SetRootKey(0);
  ASSERT_TRUE(r.OpenKey(QStringLiteral("\\CHURN"), false));
  OvVariant names;
  r.Storage()->GetValueNames(names);
  // With no values the loop below would check nothing and still pass.
  ASSERT_GT(names.ElementCount(), 0);
  for (int32_t i = 0; i < names.ElementCount(); ++i) {
    const QByteArray v = r.Storage()->ReadData(names.Element(i).ToString()).ArrayBytes();
    ASSERT_EQ(v.size(), 65536);
    // The last 20 bytes are the SHA-1 of the 65516 before them, so a value mixed from two writes
    // would not match.
    EXPECT_EQ(v.right(20), QCryptographicHash::hash(v.left(v.size() - 20), QCryptographicHash::Sha1)) << i;
  }
}

TEST_F(Processes, ABusyFileIsWaitedFor) {
  TOvRepository r;  // makes the file
  r.SetRootKey(0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(repo.StorageFile).constData(), &db), SQLITE_OK);
  // Takes the write lock at once, so the store below meets a busy file.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([db] {
    QThread::msleep(600);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(r.StoreValuesEx(QStringLiteral("\\Busy"), true, false, QStringLiteral("v"), OvOneElementArray(1)));
  // The limit is below the 600 ms of the sleep because the thread may have started sleeping before
  // the timer did.
  EXPECT_GE(t.elapsed(), 400);
  release.join();
  sqlite3_close(db);
  OvVariant v;
  ASSERT_TRUE(r.ReadValuesEx(QStringLiteral("\\Busy"), false, false, QStringLiteral("v"), v));
  EXPECT_EQ(v, OvOneElementArray(1));
}
