// The installation preparer end to end: a real archive of small shell-script
// installers that leave their logs, the real window on the offscreen
// platform, the fake dialog service, and a restart that only records itself.
#include "OvPrivateDir.h"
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

#include <functional>

#include <sys/stat.h>

namespace {

// Each child writes "<name>.ran" into the witness folder: its arguments and
// current folder on the first line, its TMPDIR, TMP and TEMP on the second;
// then its log lines (if any) into its temporary folder.
QByteArray script(const QString& witness, const char* name, const QByteArray& logName, const QByteArray& log) {
  // The path is put in double quotes for the shell, so a blank in it does no harm.
  const QByteArray ran = '"' + QFile::encodeName(witness) + '/' + name + ".ran\"";
  // The arguments are printed without a line break, so pwd ends the same line: "/Q" in folder F
  // gives "/Q|F".
  QByteArray s = "#!/bin/sh\nprintf '%s|' \"$@\" > " + ran + "\npwd >> " + ran +
                 "\nprintf '%s|%s|%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\" >> " + ran + "\n";
  // The log text is the format string of the shell's printf, so the "\\n" of the C++ literals
  // reaches the log as a real line break. Writing by way of TMPDIR also proves that the child got
  // the run folder.
  if (!logName.isEmpty()) s += "printf '" + log + "' > \"$TMPDIR/" + logName + "\"\n";
  return s;
}

// Uses lstat, so a link is reported as itself and not as its target. The result is 0 when the path
// does not exist.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The defaults describe a machine with a current client and installers that leave no logs.
struct Scenario {
  QByteArray ibLog;       // first line(s) IBSetup writes; empty: no log at all
  QByteArray x2Log;       // the same for X2Setup
  TInterBaseState state = ibsCurrent;
  QStringList arguments;  // the preparer's command line
};

// What the run looked like while its first child ran.
struct RunSnapshot {
  QString folder;  // without the trailing separator
  QString canonical;  // as the children's pwd tells it
  mode_t mode = 0;
  QStringList files;
  QByteArray readme;
};

// Gives each test its own installation medium, temporary folder and witness folder below root.
// environment() redirects the preparer to them and turns the restart and the end of the program
// into counters, while the children really run. install() and continueRun() drive the window, and
// the tests then look at the witnesses, the snapshot and what is left in the temporary folder.
class SetupTest : public ::testing::Test {
protected:
  // Tests that loop over cases call this again for each one, so it has to undo whatever the case
  // before left behind.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // TSetupEnvironment wants its folders with a trailing separator.
    setupDir = root.filePath("medium") + "/";
    tempDir = root.filePath("temp") + "/";
    witness = root.filePath("ran");
    QDir().mkpath(setupDir);
    QDir().mkpath(tempDir);
    // The shared temporary folder: every user may create names in it.
    ::chmod(QFile::encodeName(tempDir).constData(), 01777);
    finalProgram = root.filePath("installed/pelmx2");
    OvPutFile(finalProgram, "#!/bin/sh\ntouch \"" + root.filePath("final.ran").toUtf8() + "\"\n");
    QFile(finalProgram).setPermissions(QFile(finalProgram).permissions() | QFileDevice::ExeOwner);
    // A witness from an earlier case would look like a start of the final program.
    QFile::remove(root.filePath("final.ran"));
    OvTestDialogs().reset();
    OvRemoveRestartEntry();
    forgetRun();
  }
  // Forgets what the last run did, as the restart's continue run finds it.
  void forgetRun() {
    // Leaves the temporary folder and the restart entry alone, because the continue run has to
    // find both.
    QDir(witness).removeRecursively();
    QDir().mkpath(witness);
    started.clear();
    childTemp.clear();
    snapshot = {};
    restarts = ends = 0;
  }
  // The entry is not below root, so the removal of the temporary directory would not take it
  // along.
  void TearDown() override { OvRemoveRestartEntry(); }

  void buildArchive(const Scenario& s) {
    const QString src = root.filePath("src/");
    OvPutFile(src + "hhupd.exe", script(witness, "hhupd", "", ""));
    // An empty log text also gives an empty log name, and script() then writes no log at all,
    // which is different from an empty log.
    OvPutFile(src + "IBSetup.exe", script(witness, "ibsetup", s.ibLog.isEmpty() ? "" : "IBSetup.LOG", s.ibLog));
    OvPutFile(src + "X2Setup.exe", script(witness, "x2setup", s.x2Log.isEmpty() ? "" : "X2Setup.LOG", s.x2Log));
    OvPutFile(src + "readme.txt", "not a program");
    QFile::remove(setupDir + "SETUP.OVK");
    TOvArchiveFiler archive(setupDir + "SETUP.OVK", fmCreate);
    for (const char* f : {"hhupd.exe", "IBSetup.exe", "X2Setup.exe", "readme.txt"})
      archive.StoreFile(src + f, QString(), true);
  }

  TSetupEnvironment environment(const Scenario& s) {
    // Starting from the real environment keeps its reading of the switches and its way of starting
    // programs; what follows replaces the rest.
    TSetupEnvironment env = TSetupEnvironment::System(s.arguments);
    env.setupFolder = setupDir;
    env.tempFolder = tempDir;
    env.programPath = setupDir + "Setup";
    // The state is copied into the lambda, since the scenario is often a temporary that is gone
    // before the window asks.
    env.interBaseState = [state = s.state] { return state; };
    // Taken before execFile is replaced, or the new function would end up calling itself.
    const auto realExec = env.execFile;
    env.execFile = [this, realExec](const QString& cmd, bool hidden, bool wait, const QProcessEnvironment& e) {
      // The flag is printed as a number, so a waited-for child reads "wait=1" and the final
      // program "wait=0".
      started << QStringLiteral("%1 wait=%2").arg(cmd).arg(wait);
      childTemp << e.value("TMPDIR");
      // Taken before the first child starts: the archive is unpacked by then, and no installer has
      // changed the folder yet.
      if (snapshot.folder.isEmpty() && wait) takeSnapshot(cmd);
      return realExec(cmd, hidden, wait, e);
    };
    env.restartComputer = [this] { ++restarts; };
    // Counted, not carried out, so the test goes on and can check that a run ends exactly once.
    env.endApplication = [this] { ++ends; };
    return env;
  }

  void takeSnapshot(const QString& commandLine) {
    // The part between the first two quotes is the program: "/t/X/HHUPD.EXE" /Q gives
    // /t/X/HHUPD.EXE.
    const QString program = commandLine.section(u'"', 1, 1);
    snapshot.folder = QFileInfo(program).path();
    snapshot.canonical = QDir(snapshot.folder).canonicalPath();
    snapshot.mode = modeOf(snapshot.folder);
    snapshot.files = QDir(snapshot.folder).entryList(QDir::Files, QDir::Name);
    snapshot.readme = OvReadFile(snapshot.folder + "/README.TXT");
  }

  // Runs the whole installation by a click, as the user does.
  void install(const Scenario& s) {
    buildArchive(s);
    // The window lives only in this method, so its destructor has run too before a test looks at
    // the files.
    TfrmMain form(environment(s));
    form.show();
    // The click returns only when the whole run is over, as the children are waited for inside the
    // handler.
    QTest::mouseClick(form.btnInstall, Qt::LeftButton);
    progressMax = form.Progress->maximum();
    progressValue = form.Progress->value();
    // Read while the window still exists, so an empty name shows that the run itself removed the
    // folder, not the destructor.
    folderAfterRun = form.runFolder();
  }

  // Runs the continue mode as the restart entry starts it: by itself.
  void continueRun(const Scenario& s) {
    buildArchive(s);
    TfrmMain form(environment(s));
    form.show();
    // No click here: the loop delivers the posted event that starts the run. The ten-second limit
    // keeps a run that never ends from hanging the test.
    QElapsedTimer t;
    t.start();
    while (ends == 0 && t.elapsed() < 10000) QCoreApplication::processEvents();
  }

  bool ran(const char* child) const { return QFileInfo::exists(witness + '/' + child + ".ran"); }
  QString ranLine(const char* child, int line) const {
    // value() gives an empty string for a line that is not there, so a child that did not run
    // fails a comparison and does not crash.
    return QString::fromUtf8(OvReadFile(witness + '/' + child + ".ran")).split(u'\n').value(line);
  }
  QStringList sharedEntries() const {
    // Hidden and System bring in dot files and broken links too, so leftovers of those kinds do
    // not go unnoticed.
    return QDir(tempDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir root;
  QString setupDir, tempDir, witness, finalProgram, folderAfterRun;
  QStringList started, childTemp;
  RunSnapshot snapshot;
  int restarts = 0, ends = 0, progressMax = -1, progressValue = -1;
};

// The final program is started without waiting, so its witness may appear only after the run.
// Looks every 20 ms for up to 5 seconds.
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
  // The bar is the one control that must be hidden, since it lies in the same strip as the two
  // buttons.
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
  // With a file name in this variable the test also saves a picture of the window; without it
  // nothing is written.
  const QString shot = qEnvironmentVariable("OV_SETUP_SCREENSHOT");
  if (!shot.isEmpty()) form.grab().save(shot);
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  // Cancelling ends the program once, without starting a child or making a run folder.
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(sharedEntries().isEmpty()) << "no run, no folder";
}

TEST_F(SetupTest, DatabaseInstallerRunsUnlessTheClientIsCurrent) {
  const struct { TInterBaseState state; bool ibRuns; } cases[] = {
      {ibsCurrent, false}, {ibsOutdated, true}, {ibsMissing, true}, {ibsClientOnly, true}};
  for (const auto& c : cases) {
    // The fixture is set up once per test, so each case asks for a fresh one itself.
    SetUp();
    // Both logs say "OK", so the state of the client alone decides whether the database installer
    // runs. For the current client its log text is not used.
    install({"OK\\n", "OK\\n" + finalProgram.toUtf8() + "\\n", c.state, {}});
    EXPECT_EQ(ran("ibsetup"), c.ibRuns) << int(c.state);
    EXPECT_TRUE(ran("x2setup")) << int(c.state);
    EXPECT_TRUE(ran("hhupd"));
    EXPECT_EQ(ends, 1);
  }
}

TEST_F(SetupTest, CurrentClientGoesStraightToTheProductAndTheFinalProgram) {
  // The lower-case "ok" checks that the answer is compared without regard to case.
  install({"", "ok\\n" + finalProgram.toUtf8() + "\\n", ibsCurrent, {}});
  // Everything unpacked, executable, one step of progress per entry.
  EXPECT_EQ(progressMax, 4);
  EXPECT_EQ(progressValue, 4);
  // The names come out of the archive in capitals although the sources were mixed, which is why
  // findProgram ignores case.
  EXPECT_EQ(snapshot.files, QStringList({"HHUPD.EXE", "IBSETUP.EXE", "README.TXT", "X2SETUP.EXE"}));
  EXPECT_EQ(snapshot.readme, QByteArray("not a program"));
  // Children run from the run folder, which is their current folder.
  const QString& folder = snapshot.canonical;
  // The folder is compared in canonical form, because pwd may report a path with its links
  // resolved.
  EXPECT_EQ(ranLine("hhupd", 0), "/Q|" + folder);
  EXPECT_EQ(ranLine("x2setup", 0), setupDir + "|" + folder);
  EXPECT_FALSE(ran("ibsetup"));
  // Help update, product installer and final program; the database installer is left out for a
  // current client.
  ASSERT_EQ(started.size(), 3);
  EXPECT_TRUE(started[0].endsWith("/HHUPD.EXE\" /Q wait=1")) << started[0].toStdString();
  EXPECT_EQ(started[2], QStringLiteral("\"%1\" wait=0").arg(finalProgram));
  EXPECT_TRUE(waitForFile(root.filePath("final.ran")));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(OvTestDialogs().boxes.isEmpty());
}

TEST_F(SetupTest, RunFolderIsPrivateNewAndTheChildrensTemporaryFolder) {
  install({"OK\\n", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsOutdated, {}});
  // A folder of its own, made for this run inside the shared folder.
  ASSERT_FALSE(snapshot.folder.isEmpty());
  // Adding the separator back gives exactly tempDir, so the run folder lies directly in it and not
  // deeper.
  EXPECT_EQ(QFileInfo(snapshot.folder).path() + u'/', tempDir);
  EXPECT_TRUE(QFileInfo(snapshot.folder).fileName().startsWith(kOvRunFolderPrefix)) << snapshot.folder.toStdString();
  // Measured while the first child was about to start, so the folder was closed to others before
  // anything ran from it.
  EXPECT_EQ(snapshot.mode, 0700u);
  // Every installer has it as its temporary folder, under all three names.
  for (const char* child : {"hhupd", "ibsetup", "x2setup"})
    EXPECT_EQ(ranLine(child, 1), QStringLiteral("%1|%1|%1").arg(snapshot.folder)) << child;
  // The installed program outlives the folder, so it does not get it.
  ASSERT_EQ(childTemp.size(), 4);
  // The last of the four starts is the final program. It must not inherit a temporary folder that
  // is about to be deleted.
  EXPECT_NE(childTemp.last(), snapshot.folder);
  EXPECT_TRUE(waitForFile(root.filePath("final.ran")));
  // Gone at the end, with everything in it.
  EXPECT_FALSE(QFileInfo::exists(snapshot.folder));
  EXPECT_TRUE(folderAfterRun.isEmpty());
  EXPECT_TRUE(sharedEntries().isEmpty()) << sharedEntries().join(' ').toStdString();
}

TEST_F(SetupTest, LogsAndProgramsPlantedInTheSharedFolderAreNeverUsed) {
  // Another user prepares the shared folder: logs that ask for a restart
  // and name a program to start, and installers of their own.
  const QString evil = root.filePath("evil");
  OvPutFile(evil, "#!/bin/sh\ntouch \"" + root.filePath("evil.ran").toUtf8() + "\"\n");
  QFile(evil).setPermissions(QFile(evil).permissions() | QFileDevice::ExeOwner);
  // If the preparer read logs from the shared folder, this one would bring up the restart
  // question.
  OvPutFile(tempDir + "IBSetup.LOG", "REBOOT\r\n");
  OvPutFile(tempDir + "X2Setup.LOG", "OK\r\n" + evil.toUtf8() + "\r\n");
  // These spellings are ones findProgram would accept, if it looked in the shared folder.
  for (const char* name : {"X2SETUP.EXE", "X2Setup", "hhupd"}) {
    OvPutFile(tempDir + name, "#!/bin/sh\ntouch \"" + root.filePath("evil.ran").toUtf8() + "\"\n");
    QFile(tempDir + name).setPermissions(QFile(tempDir + name).permissions() | QFileDevice::ExeOwner);
  }
  const QStringList planted = sharedEntries();

  // With no log from the real product installer, the planted one is the only log that names a
  // program to start.
  install({"OK\\n", "", ibsOutdated, {}});  // the product installer leaves no log
  EXPECT_TRUE(ran("ibsetup"));
  EXPECT_TRUE(ran("x2setup"));
  EXPECT_TRUE(OvTestDialogs().boxes.isEmpty()) << "no restart question";
  // Help update, database installer and product installer, with no final program as a fourth.
  EXPECT_EQ(started.size(), 3) << started.join('\n').toStdString();
  // A program started without waiting needs a moment to leave its mark, so an immediate check
  // would prove nothing.
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(root.filePath("evil.ran")));
  EXPECT_EQ(sharedEntries(), planted) << "the shared folder is not touched";
}

TEST_F(SetupTest, RebootInLowerCaseAsksToRestartAndArrangesToContinue) {
  // "Yes" must leave an entry and one restart, "No" neither of them.
  const struct { int answer; bool entry; int restarts; } cases[] = {{idYes, true, 1}, {idNo, false, 0}};
  for (const auto& c : cases) {
    SetUp();
    // Queued beforehand, because the question comes up while the click inside install() is still
    // being handled.
    OvTestDialogs().boxAnswers.push_back(c.answer);
    install({"reboot\\n", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsOutdated, {}});
    EXPECT_TRUE(ran("ibsetup"));
    EXPECT_EQ(ranLine("ibsetup", 0).section('|', 0, 0), setupDir);
    EXPECT_FALSE(ran("x2setup")); // not in this run
    // The log is gone even where the folder is kept, so the continue run cannot take "reboot" for
    // a new answer.
    EXPECT_FALSE(QFileInfo::exists(snapshot.folder + "/IBSetup.LOG"));
    ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
    const OvMessageRequest& box = OvTestDialogs().boxes[0];
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, "Pro dokončení instalace je zapotřebí restartovat Váš počítač.\n"
                        "Přejete si nyní restartovat počítač ?");
    EXPECT_EQ(box.buttons, (QList<int>{idYes, idNo}));
    EXPECT_EQ(restarts, c.restarts);
    EXPECT_EQ(QFileInfo::exists(OvRestartEntryPath()), c.entry);
    // The run folder stays for the continue run only.
    EXPECT_EQ(QFileInfo::exists(snapshot.folder), c.entry);
    if (c.entry) {
      const QString entry = QString::fromUtf8(OvReadFile(OvRestartEntryPath()));
      EXPECT_TRUE(entry.contains("Exec=\"" + setupDir + "Setup\" /CONTINUE\n")) << entry.toStdString();
      EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
      // The entry holds the path without the trailing separator, just as the snapshot does.
      EXPECT_EQ(OvRestartEntryRunFolder(), snapshot.folder);
      EXPECT_EQ(OvPrivateDirProblem(snapshot.folder), QString());
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("final.ran")));
    OvRemoveRestartEntry();
    // After "Yes" the folder is kept on purpose, so the test removes it before the next case.
    QDir(snapshot.folder).removeRecursively();
  }
}

TEST_F(SetupTest, ContinueRunCarriesOnInTheFolderItWasHandedWhileItIsStillOurs) {
  const QString outside = root.filePath("outside");
  // "reused" says whether the continue run works in the folder it was handed; "leftAlone" says
  // that a refused folder must still hold its files afterwards.
  const struct { const char* what; std::function<void(const QString&)> spoil; bool reused, leftAlone; } cases[] = {
      {"still ours", [](const QString&) {}, true, false},
      {"opened to others", [](const QString& f) { ::chmod(QFile::encodeName(f).constData(), 0755); }, false, true},
      {"replaced by a link", [&](const QString& f) {
         QDir(f).removeRecursively();
         QDir().mkpath(outside);
         ::chmod(QFile::encodeName(outside).constData(), 0700);
         QFile::link(outside, f);
       }, false, false},
      {"wiped by the restart", [](const QString& f) { QDir(f).removeRecursively(); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The link case fills this folder, so a leftover must not reach the next case.
    QDir(outside).removeRecursively();
    OvTestDialogs().boxAnswers.push_back(idYes);
    install({"REBOOT\\n", "", ibsOutdated, {}});
    const QString handed = snapshot.folder;
    ASSERT_EQ(OvRestartEntryRunFolder(), handed);
    // A log from before the restart must not pass for this run's.
    OvPutFile(handed + "/X2Setup.LOG", "OK\n" + finalProgram.toUtf8() + "\n");
    // Comes after the log was put there, so each case starts from a folder that would mislead a
    // careless continue run.
    c.spoil(handed);

    // Clears the witnesses only; the entry and the folder stay, as they would over a restart.
    forgetRun();
    // The product installer writes no log this time, so an "OK" could only come from the old file,
    // and that would start the final program.
    continueRun({"", "", ibsCurrent, {"/CONTINUE"}});
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFileInfo::exists(OvRestartEntryPath()));
    ASSERT_TRUE(ran("x2setup"));
    // The second witness line holds TMPDIR first, which tells the folder the child really worked
    // in.
    const QString used = ranLine("x2setup", 1).section(u'|', 0, 0);
    EXPECT_EQ(used == handed, c.reused) << used.toStdString();
    EXPECT_FALSE(QFileInfo::exists(used)) << "the folder of the run is removed at its end";
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("final.ran"))) << "the old log was read";
    // A folder that is not ours any more is left as it is.
    if (c.leftAlone) {
      EXPECT_TRUE(QFileInfo::exists(handed + "/X2Setup.LOG"));
    }
    // Removes the link itself in the link case and fails harmlessly on a real folder, which the
    // next line deletes.
    QFile::remove(handed);
    QDir(handed).removeRecursively();
  }
}

TEST_F(SetupTest, RestartEntryCarriesTheRunFolderWhateverItsName) {
  // A usual name, then a blank, a backslash and a tab, then a leading blank, and at last no
  // folder. Each has to come back unchanged through the escapes.
  for (const QString& folder : {QStringLiteral("/tmp/PELMX2Setup-aB3dE9"), QStringLiteral("/a b/\\x\ty"),
                                QStringLiteral(" lead"), QString()}) {
    OvWriteRestartEntry(setupDir + "Setup", folder);
    EXPECT_EQ(OvRestartEntryRunFolder(), folder) << folder.toStdString();
    const QStringList lines = QString::fromUtf8(OvReadFile(OvRestartEntryPath())).split(u'\n', Qt::SkipEmptyParts);
    // Five lines are fixed and the folder adds a sixth. A larger count would mean that a path had
    // broken its line.
    EXPECT_EQ(lines.size(), folder.isEmpty() ? 5 : 6) << "one line each";
  }
  OvRemoveRestartEntry();
  EXPECT_EQ(OvRestartEntryRunFolder(), QString());
}

TEST_F(SetupTest, ContinueRunsByItselfAndRemovesTheEntry) {
  const Scenario s{"", "OK\\n" + finalProgram.toUtf8() + "\\n", ibsCurrent, {"/continue"}};
  buildArchive(s);
  // Written without a folder, so the continue run has to make a new one.
  OvWriteRestartEntry(setupDir + "Setup");
  ASSERT_TRUE(QFileInfo::exists(OvRestartEntryPath()));
  TfrmMain form(environment(s));
  // The constructor already removes the entry, before the window is shown, so a run that fails
  // later is not started again at the next login.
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
    // The switch leaves out the help update, so the product installer is the only child that may
    // start.
    install({"", c.x2Log, ibsCurrent, {"-NoHelpUpdate"}});
    EXPECT_FALSE(ran("hhupd")) << c.what;
    EXPECT_TRUE(ran("x2setup")) << c.what;
    ASSERT_EQ(started.size(), 1) << c.what; // only the product installer
    EXPECT_TRUE(started[0].contains("X2SETUP")) << c.what;
    QThread::msleep(100);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("final.ran"))) << c.what;
    // The run folder is removed after a failed product installation as well.
    EXPECT_TRUE(sharedEntries().isEmpty()) << c.what;
  }
}

TEST_F(SetupTest, NoDatabaseLogMeansNoProductInstaller) {
  // A missing database log means neither ready nor restart, so the run ends without a question and
  // without the product installer, though that one would have reported "OK".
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
    // The empty array stands for no file at all; the other case puts 300 zero bytes in the
    // archive's place.
    if (!c.archive.isEmpty()) OvPutFile(setupDir + "SETUP.OVK", c.archive);
    {
      // The inner block destroys the window before the last check, since after a failed unpacking
      // its destructor is what removes the run folder.
      TfrmMain form(environment({}));
      form.show();
      QTest::mouseClick(form.btnInstall, Qt::LeftButton);
      ASSERT_EQ(OvTestDialogs().errors.size(), 1) << c.what;
      EXPECT_TRUE(OvTestDialogs().errors[0].contains(c.message)) << OvTestDialogs().errors[0].toStdString();
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(form.btnInstall->isVisible());
      EXPECT_FALSE(form.btnCancel->isVisible());
      EXPECT_TRUE(started.isEmpty());
      // A failed unpacking does not end the program, so the user can read the message and close
      // the window.
      EXPECT_EQ(ends, 0) << c.what;
    }
    // The user closes the window: nothing of the run stays behind.
    EXPECT_TRUE(sharedEntries().isEmpty()) << c.what;
  }
}

TEST(SetupSwitches, AnyCaseWithDashOrSlash) {
  // The last case shows that a word without "-" or "/" is no switch and that a shortened name is
  // not accepted.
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
