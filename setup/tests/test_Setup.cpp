// The installation preparer end to end: a real archive of small shell-script
// installers that leave their logs, the real window on the offscreen
// platform, the fake dialog service, and a restart that only records itself.
#include "OvTestSupport.h"
#include "fMain.h"
#include "uStreams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Each child writes "<name>.ran" into its current folder with its arguments,
// then its log lines (if any).
QByteArray script(const char* name, const QByteArray& logName, const QByteArray& log) {
  QByteArray s = "#!/bin/sh\nprintf '%s|' \"$@\" > " + QByteArray(name) + ".ran\npwd >> " + name + ".ran\n";
  if (!logName.isEmpty()) s += "printf '" + log + "' > " + logName + "\n";
  return s;
}

struct Scenario {
  QByteArray ibLog;       // first line(s) IBSetup writes; empty: no log at all
  QByteArray x2Log;       // the same for X2Setup
  TInterBaseState state = ibsCurrent;
  QStringList arguments;  // the preparer's command line
};

class SetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    setupDir = root.filePath("medium") + "/";
    tempDir = root.filePath("temp") + "/";
    QDir().mkpath(setupDir);
    QDir().mkpath(tempDir);
    finalProgram = root.filePath("installed/pelmx2");
    OvPutFile(finalProgram, "#!/bin/sh\ntouch \"" + root.filePath("final.ran").toUtf8() + "\"\n");
    QFile(finalProgram).setPermissions(QFile(finalProgram).permissions() | QFileDevice::ExeOwner);
    OvTestDialogs().reset();
    OvRemoveRestartEntry();
  }
  void TearDown() override { OvRemoveRestartEntry(); }

  void buildArchive(const Scenario& s) {
    const QString src = root.filePath("src/");
    OvPutFile(src + "hhupd.exe", script("hhupd", "", ""));
    OvPutFile(src + "IBSetup.exe", script("ibsetup", s.ibLog.isEmpty() ? "" : "IBSetup.LOG", s.ibLog));
    OvPutFile(src + "X2Setup.exe", script("x2setup", s.x2Log.isEmpty() ? "" : "X2Setup.LOG", s.x2Log));
    OvPutFile(src + "readme.txt", "not a program");
    QFile::remove(setupDir + "SETUP.OVK");
    TOvArchiveFiler archive(setupDir + "SETUP.OVK", fmCreate);
    for (const char* f : {"hhupd.exe", "IBSetup.exe", "X2Setup.exe", "readme.txt"})
      archive.StoreFile(src + f, QString(), true);
  }

  TSetupEnvironment environment(const Scenario& s) {
    TSetupEnvironment env = TSetupEnvironment::System(s.arguments);
    env.setupFolder = setupDir;
    env.tempFolder = tempDir;
    env.programPath = setupDir + "Setup";
    env.interBaseState = [state = s.state] { return state; };
    const auto realExec = env.execFile;
    env.execFile = [this, realExec](const QString& cmd, bool hidden, bool wait) {
      started << QStringLiteral("%1 wait=%2").arg(cmd).arg(wait);
      return realExec(cmd, hidden, wait);
    };
    env.restartComputer = [this] { ++restarts; };
    env.endApplication = [this] { ++ends; };
    return env;
  }

  // Runs the whole installation by a click, as the user does.
  void install(const Scenario& s) {
    buildArchive(s);
    TfrmMain form(environment(s));
    form.show();
    QTest::mouseClick(form.btnInstall, Qt::LeftButton);
    progressMax = form.Progress->maximum();
    progressValue = form.Progress->value();
  }

  bool ran(const char* child) const { return QFileInfo::exists(tempDir + child + ".ran"); }
  QString ranWith(const char* child) const { return QString::fromUtf8(OvReadFile(tempDir + child + ".ran")).trimmed(); }

  QTemporaryDir root;
  QString setupDir, tempDir, finalProgram;
  QStringList started;
  int restarts = 0, ends = 0, progressMax = -1, progressValue = -1;
};

bool waitForFile(const QString& path) {
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(path) && t.elapsed() < 5000) QThread::msleep(20);
  return QFileInfo::exists(path);
}

} // namespace

TEST_F(SetupTest, WindowShowsItsControls) {
  buildArchive({});
  TfrmMain form(environment({}));
  form.show();
  EXPECT_EQ(form.windowTitle(), "PELM® X2 - Příprava instalace");
  EXPECT_EQ(form.size(), QSize(380, 273));
  const struct { const char* name; QRect geometry; bool visible; } controls[] = {
      {"imgLogo", {0, 0, 380, 235}, true},     {"lblVersion", {149, 215, 87, 13}, true},
      {"Progress", {0, 244, 380, 21}, false},  {"btnInstall", {116, 243, 75, 25}, true},
      {"btnCancel", {198, 243, 75, 25}, true},
  };
  for (const auto& c : controls) {
    auto* w = form.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    EXPECT_EQ(w->isVisible(), c.visible) << c.name;
  }
  EXPECT_EQ(form.lblVersion->text(), "Verze 2.01.41");
  EXPECT_EQ(form.btnInstall->text(), "Instalovat");
  EXPECT_EQ(form.btnCancel->text(), "Konec");
  EXPECT_TRUE(form.btnInstall->isDefault());
  EXPECT_FALSE(form.imgLogo->pixmap().isNull());
  const QString shot = qEnvironmentVariable("OV_SETUP_SCREENSHOT");
  if (!shot.isEmpty()) form.grab().save(shot);
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(started.isEmpty());
}

TEST_F(SetupTest, DatabaseInstallerRunsUnlessTheClientIsCurrent) {
  const struct { TInterBaseState state; bool ibRuns; } cases[] = {
      {ibsCurrent, false}, {ibsOutdated, true}, {ibsMissing, true}, {ibsClientOnly, true}};
  for (const auto& c : cases) {
    SetUp();
    started.clear();
    ends = 0;
    install({"OK\\n", "OK\\n" + finalProgram.toUtf8() + "\\n", c.state, {}});
    EXPECT_EQ(ran("ibsetup"), c.ibRuns) << int(c.state);
    EXPECT_TRUE(ran("x2setup")) << int(c.state);
    EXPECT_TRUE(ran("hhupd"));
    EXPECT_EQ(ends, 1);
    QDir(tempDir).removeRecursively();
    QDir().mkpath(tempDir);
    QFile::remove(root.filePath("final.ran"));
  }
}

TEST_F(SetupTest, CurrentClientGoesStraightToTheProductAndTheFinalProgram) {
  install({"", "ok\\n" + finalProgram.toUtf8() + "\\n", ibsCurrent, {}});
  // Everything unpacked, executable, one step of progress per entry.
  EXPECT_EQ(progressMax, 4);
  EXPECT_EQ(progressValue, 4);
  EXPECT_EQ(OvReadFile(tempDir + "README.TXT"), QByteArray("not a program"));
  // Children run from the temporary folder, which is their current folder.
  const QString temp = QDir(tempDir).canonicalPath();
  EXPECT_EQ(ranWith("hhupd"), "/Q|" + temp);
  EXPECT_EQ(ranWith("x2setup"), setupDir + "|" + temp);
  EXPECT_FALSE(ran("ibsetup"));
  EXPECT_FALSE(QFileInfo::exists(tempDir + "X2Setup.LOG")); // read and removed
  ASSERT_EQ(started.size(), 3);
  EXPECT_TRUE(started[0].endsWith("/HHUPD.EXE\" /Q wait=1")) << started[0].toStdString();
  EXPECT_EQ(started[2], QStringLiteral("\"%1\" wait=0").arg(finalProgram));
  EXPECT_TRUE(waitForFile(root.filePath("final.ran")));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(OvTestDialogs().boxes.isEmpty());
}

TEST_F(SetupTest, RebootInLowerCaseAsksToRestartAndArrangesToContinue) {
  const struct { int answer; bool entry; int restarts; } cases[] = {{idYes, true, 1}, {idNo, false, 0}};
  for (const auto& c : cases) {
    SetUp();
    restarts = 0;
    OvTestDialogs().boxAnswers.push_back(c.answer);
    install({"reboot\\n", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsOutdated, {}});
    EXPECT_TRUE(ran("ibsetup"));
    EXPECT_EQ(ranWith("ibsetup").section('|', 0, 0), setupDir);
    EXPECT_FALSE(ran("x2setup")); // not in this run
    EXPECT_FALSE(QFileInfo::exists(tempDir + "IBSetup.LOG"));
    ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
    const OvMessageRequest& box = OvTestDialogs().boxes[0];
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, "Pro dokončení instalace je zapotřebí restartovat Váš počítač.\n"
                        "Přejete si nyní restartovat počítač ?");
    EXPECT_EQ(box.buttons, (QList<int>{idYes, idNo}));
    EXPECT_EQ(restarts, c.restarts);
    EXPECT_EQ(QFileInfo::exists(OvRestartEntryPath()), c.entry);
    if (c.entry) {
      const QString entry = QString::fromUtf8(OvReadFile(OvRestartEntryPath()));
      EXPECT_TRUE(entry.contains("Exec=\"" + setupDir + "Setup\" /CONTINUE\n")) << entry.toStdString();
      EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("final.ran")));
    ends = 0;
    OvRemoveRestartEntry();
  }
}

TEST_F(SetupTest, ContinueRunsByItselfAndRemovesTheEntry) {
  const Scenario s{"", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsCurrent, {"/continue"}};
  buildArchive(s);
  OvWriteRestartEntry(setupDir + "Setup");
  ASSERT_TRUE(QFileInfo::exists(OvRestartEntryPath()));
  TfrmMain form(environment(s));
  EXPECT_FALSE(QFileInfo::exists(OvRestartEntryPath()));
  form.show();
  QElapsedTimer t;
  t.start();
  while (ends == 0 && t.elapsed() < 10000) QCoreApplication::processEvents();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(ran("hhupd")); // the restart entry does not skip the help update
  EXPECT_TRUE(ran("x2setup"));
  EXPECT_TRUE(waitForFile(root.filePath("final.ran")));
  // Activating the window again does not start a second run.
  form.hide();
  form.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(ends, 1);
}

TEST_F(SetupTest, MissingOrFailedProductStartsNothing) {
  const struct { const char* what; QByteArray x2Log; } cases[] = {
      {"final program missing", "OK\\n" + root.filePath("installed/nothing-here").toUtf8() + "\\n"},
      {"installer failed", "FAILED\\n" + finalProgram.toUtf8() + "\\n"},
      {"no log at all", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    started.clear();
    install({"", c.x2Log, ibsCurrent, {"-NoHelpUpdate"}});
    EXPECT_FALSE(ran("hhupd")) << c.what;
    EXPECT_TRUE(ran("x2setup")) << c.what;
    ASSERT_EQ(started.size(), 1) << c.what; // only the product installer
    EXPECT_TRUE(started[0].contains("X2SETUP")) << c.what;
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("final.ran"))) << c.what;
  }
}

TEST_F(SetupTest, NoDatabaseLogMeansNoProductInstaller) {
  install({"", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsMissing, {}});
  EXPECT_TRUE(ran("ibsetup"));
  EXPECT_FALSE(ran("x2setup"));
  EXPECT_TRUE(OvTestDialogs().boxes.isEmpty());
  EXPECT_EQ(ends, 1);
}

TEST_F(SetupTest, ArchiveErrorsShowAndLeaveTheWindowWithoutButtons) {
  const struct { const char* what; QByteArray archive; const char* message; } cases[] = {
      {"missing archive", QByteArray(), "Stream read error"},
      {"truncated archive", QByteArray(300, '\0'), "Stream read error"},
  };
  for (const auto& c : cases) {
    SetUp();
    QFile::remove(setupDir + "SETUP.OVK");
    if (!c.archive.isEmpty()) OvPutFile(setupDir + "SETUP.OVK", c.archive);
    TfrmMain form(environment({}));
    form.show();
    QTest::mouseClick(form.btnInstall, Qt::LeftButton);
    ASSERT_EQ(OvTestDialogs().errors.size(), 1) << c.what;
    EXPECT_TRUE(OvTestDialogs().errors[0].contains(c.message)) << OvTestDialogs().errors[0].toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.btnInstall->isVisible());
    EXPECT_FALSE(form.btnCancel->isVisible());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(ends, 0) << c.what;
  }
}

TEST(SetupSwitches, AnyCaseWithDashOrSlash) {
  const struct { QStringList args; bool cont, skip; } cases[] = {
      {{}, false, false},
      {{"/CONTINUE"}, true, false},
      {{"/continue", "-NOHELPUPDATE"}, true, true},
      {{"-nohelpupdate"}, false, true},
      {{"CONTINUE", "/NOHELP"}, false, false},
  };
  for (const auto& c : cases) {
    const TSetupEnvironment env = TSetupEnvironment::System(c.args);
    EXPECT_EQ(env.continueMode, c.cont) << c.args.join(' ').toStdString();
    EXPECT_EQ(env.skipHelpUpdate, c.skip) << c.args.join(' ').toStdString();
  }
}
