// One viewer window per user, with real processes: a second QVXView hands
// its reports to the running one and ends; a crashed viewer's socket does
// not stop the next one; --new-window stays apart. Each test has its own
// runtime, temporary and settings folders.
#include "QvxFixture.h"

#include "uSingleInstance.h"

#include "OvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace qvxfixture;

namespace {

class OneWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"run", "tmp", "config", "data", "cache", "state"}) QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    socket = dir.filePath(QStringLiteral("run/QVXView.socket"));
    for (const char* name : {"a.QVX", "b.QVX", "c.QVX"}) ASSERT_TRUE(Write(dir.filePath(QString::fromLatin1(name)), NumberedA4(2)));
  }
  void TearDown() override {
    for (auto& p : viewers) {
      p->kill();
      p->waitForFinished(5000);
    }
  }

  // A viewer left running (the first-run question keeps its window busy,
  // which must not keep it from taking reports).
  QProcess* StartViewer(const QStringList& args) {
    viewers.push_back(std::make_unique<QProcess>());
    QProcess* p = viewers.back().get();
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(dir.path());
    p->start(OvProgramPath(QStringLiteral("QVXView")), args);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
  }
  bool Listening() const { return QTest::qWaitFor([this] { return QFile::exists(socket); }, 15000); }

  // Runs a viewer to its end; its exit code, or -1 when it did not end.
  int RunViewer(const QStringList& args, int ms = 15000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());  // relative names are this folder's
    p.start(OvProgramPath(QStringLiteral("QVXView")), args);
    if (!p.waitForFinished(ms)) {
      p.kill();
      p.waitForFinished(5000);
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // The reports a viewer has opened, newest first: its recent-files list.
  QString Recent() const {
    return QString::fromUtf8(OvReadFile(dir.filePath(QStringLiteral("config/KELTRA a.s./QVXView.conf"))));
  }
  bool Opened(const QString& name) const {
    return QTest::qWaitFor([&] { return Recent().contains(dir.filePath(name)); }, 15000);
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  QString socket;
  std::vector<std::unique_ptr<QProcess>> viewers;
};

TEST_F(OneWindowTest, ASecondViewerHandsItsReportsToTheFirstAndEnds) {
  QProcess* first = StartViewer({});
  ASSERT_TRUE(Listening());
  EXPECT_EQ(RunViewer({QStringLiteral("a.QVX"), QStringLiteral("b.QVX")}), 0);
  EXPECT_TRUE(Opened(QStringLiteral("a.QVX"))) << Recent().toStdString();
  EXPECT_TRUE(Opened(QStringLiteral("b.QVX")));
  EXPECT_EQ(first->state(), QProcess::Running);
  // Started alone with nothing to hand over, a viewer gets its own window;
  // --new-window keeps the reports to itself: both keep running.
  QProcess* own = StartViewer({QStringLiteral("--new-window"), QStringLiteral("c.QVX")});
  EXPECT_FALSE(own->waitForFinished(3000));
  EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(OneWindowTest, ACrashedViewerDoesNotBlockTheNextOne) {
  QProcess* first = StartViewer({});
  ASSERT_TRUE(Listening());
  first->kill();  // no clean-up: the socket file stays behind
  ASSERT_TRUE(first->waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(socket));
  EXPECT_FALSE(OvHandToRunningViewer(socket, {dir.filePath(QStringLiteral("a.QVX"))}, 2000));

  // The next viewer starts normally: it keeps running with its report and
  // takes over the socket, so a third one hands it a report.
  QProcess* next = StartViewer({QStringLiteral("a.QVX")});
  EXPECT_FALSE(next->waitForFinished(3000));
  EXPECT_EQ(next->state(), QProcess::Running);
  ASSERT_TRUE(QTest::qWaitFor([&] { return OvHandToRunningViewer(socket, {}, 1000); }, 15000));
  EXPECT_EQ(RunViewer({QStringLiteral("c.QVX")}), 0);
  EXPECT_TRUE(Opened(QStringLiteral("c.QVX")));
}

}  // namespace
