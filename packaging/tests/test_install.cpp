// The installed suite: `cmake --install` into a temporary prefix, the tree
// moved elsewhere (it must not care where it lives), and the programs run
// from there with nothing of the build on any path.
#include "OvTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#ifdef OV_HAVE_APPSERVER
#include <QTcpServer>
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// code stays -1 unless the program ended by a normal exit, so a crash or an overrun of the time
// limit can never pass for an exit code the tests expect.
struct ProgramRun {
  int code = -1;
  QString out, err;
};

// Every program the build installs (ov_program with a description), and the
// one the command line must name in its version line.
QStringList installedPrograms() {
  // The definition is a comma-separated list; an empty one gives no names rather than one blank
  // name. The list may hold ReRor10, which lives in lib/orvex and not in bin, so the tests that
  // build bin paths from it leave that name out.
  return QString::fromLatin1(OV_INSTALLED_PROGRAMS).split(u',', Qt::SkipEmptyParts);
}

// All tests share one installed tree, made once before the first of them and held in static
// members. They only read it: whatever a test writes goes to its own folders under OvTestRoot(),
// so the order of the tests does not matter.
class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<QTemporaryDir>(OvTestRoot() + QStringLiteral("/install-XXXXXX"));
    const QString staged = root_->filePath(QStringLiteral("staged"));
    QProcess p;
    // cmake --install only copies what is already built, so the build tree must be complete before
    // this suite runs.
    p.start(QStringLiteral("cmake"), {QStringLiteral("--install"), OvBinaryDir(), QStringLiteral("--prefix"), staged});
    p.waitForFinished(300000);
    installLog_ = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    installed_ = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // The tree is moved after installing: nothing may depend on where it was put.
    prefix_ = root_->filePath(QStringLiteral("moved/usr"));
    // rename() does not create missing parents, so "moved" is made first, while "moved/usr" itself
    // must not exist yet. Source and target lie in the same temporary folder, which keeps this a
    // plain rename.
    QDir().mkpath(QFileInfo(prefix_).absolutePath());
    installed_ = installed_ && QDir().rename(staged, prefix_);
  }
  // Resetting the pointer deletes the temporary folder with the installed tree in it, here rather
  // than during the destruction of statics at exit.
  static void TearDownTestSuite() { root_.reset(); }

  // A fatal failure in SetUp keeps the test body from running, so after a failed installation each
  // test reports the install log instead of a trail of missing files.
  void SetUp() override { ASSERT_TRUE(installed_) << installLog_.toStdString(); }

  static QString path(const QString& relative) { return prefix_ + u'/' + relative; }

  // The environment of a user of the installed suite: the system's own
  // folders on PATH, no library path, no display, a home of its own.
  static QProcessEnvironment userEnvironment(const QString& home) {
    // A default-constructed environment is empty, unlike systemEnvironment(), so variables of the
    // test run such as DISPLAY are not copied into it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // The variable's own name in lower case serves as the folder name: with home /t/h,
    // XDG_DATA_HOME becomes /t/h/xdg_data_home.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      env.insert(QString::fromLatin1(var), home + u'/' + QString::fromLatin1(var).toLower());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // The runtime folder has to be accessible to its owner alone. Qt prints a warning to stderr
    // when the permissions are wrong, and the help test expects stderr to be empty.
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
  }

  // Runs an installed program to its end and collects its result. The home folder is named after
  // the current test, so several runs within one test share their settings while different tests
  // do not.
  ProgramRun run(const QString& program, const QStringList& args, const QStringList& extraEnv = {}, int ms = 60000) {
    const QString home = OvTestRoot() + QStringLiteral("/home-") + OvCurrentTestName();
    QDir().mkpath(home);
    QProcessEnvironment env = userEnvironment(home);
    // Only the first '=' separates name and value: "ORVEX_CFG=/a=b" sets ORVEX_CFG to "/a=b". The
    // pairs are inserted after the defaults and therefore replace a default of the same name.
    for (const QString& pair : extraEnv) env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(path(QStringLiteral("bin/") + program), args);
    ProgramRun r;
    if (!p.waitForFinished(ms)) {
      // The second wait collects the killed process before p is destroyed. The result keeps code
      // -1, and err carries the reason in place of the program's output.
      p.kill();
      p.waitForFinished();
      r.err = QStringLiteral("did not end within %1 ms").arg(ms);
      return r;
    }
    // exitCode() has a meaning only after a normal exit; a program ended by a signal is reported
    // as -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
  }

  // An ORVEX.CFG for the installed programs: the repository in the test's
  // folder, the storage module named as Windows settings name it.
  QString writeConfig(const QString& extraServer = {}) {
    // One folder for each test: a second call within the same test writes the same ORVEX.CFG
    // again, and the storage path beside it stays the same.
    const QString dir = OvTestRoot() + QStringLiteral("/cfg-") + OvCurrentTestName();
    const QString file = dir + QStringLiteral("/ORVEX.CFG");
    // extraServer goes in at the very end and so belongs to [Server]; it must consist of whole
    // lines, such as "Port=5000\n". Both values are filled in by one arg() call, so a "%2" inside
    // the folder name would not be taken for a placeholder.
    OvPutFile(file, QStringLiteral("[Client]\nLocal=1\n[Server]\nStorageDLL=ReRor10.dll\nStorageFile=%1/Storage\n%2")
                        .arg(dir, extraServer)
                        .toLocal8Bit());
    return file;
  }

  static std::unique_ptr<QTemporaryDir> root_;
  static QString prefix_;
  static QString installLog_;
  static bool installed_;
};

std::unique_ptr<QTemporaryDir> Installed::root_;
QString Installed::prefix_;
QString Installed::installLog_;
bool Installed::installed_ = false;

TEST_F(Installed, LayoutPutsEveryKindOfFileInItsPlace) {
  QStringList expected{
      "lib/orvex/ReRor10.so", "share/orvex/Error.TXT", "share/orvex/samples/Sample.QVX",
      "share/mime/packages/orvex.xml", "share/doc/orvex/copyright", "share/doc/orvex-common/changelog.gz"};
  for (const QString& program : installedPrograms()) {
    // ReRor10 is a module, already expected above as lib/orvex/ReRor10.so, and has neither a bin
    // entry nor a manual page.
    if (program == QLatin1String("ReRor10")) continue;
    expected << QStringLiteral("bin/") + program;
    // Manual pages are expected only when the build defines a non-empty OV_MAN_PAGES; QVXView then
    // needs share/man/man1/QVXView.1.gz.
    if (!QString::fromLatin1(OV_MAN_PAGES).isEmpty()) expected << QStringLiteral("share/man/man1/%1.1.gz").arg(program);
  }
  // The desktop entry, the metadata and the icon of an application share one id as their base
  // name, so a renamed file of the three shows up here.
  for (const QString& app : {QStringLiteral("QVXView"), QStringLiteral("IdMorph")}) {
    const QString id = QStringLiteral("cz.keltra.") + app;
    expected << QStringLiteral("share/applications/%1.desktop").arg(id) << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id)
             << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id);
  }
  // EXPECT rather than ASSERT, so that one run lists every missing file.
  for (const QString& file : expected) EXPECT_TRUE(QFileInfo::exists(path(file))) << file.toStdString();
  // Test helpers of the build stay out.
  for (const char* helper : {"ovtestmod.so", "ovobjchild", "ovdochild"})
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/") + QString::fromLatin1(helper)))) << helper;
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/ReRor10.so"))));
}

TEST_F(Installed, ProgramsCarryNoPathOfTheBuild) {
  const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
  if (readelf.isEmpty()) GTEST_SKIP() << "readelf is not installed";
  // Looks at the files directly in bin; the iterator does not enter subfolders, and lib/orvex is
  // not part of this check.
  QDirIterator it(path(QStringLiteral("bin")), QDir::Files);
  QStringList checked;
  while (it.hasNext()) {
    const QString file = it.next();
    QProcess p;
    p.start(readelf, {QStringLiteral("-d"), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString dynamic = QString::fromUtf8(p.readAllStandardOutput());
    // "RUNPATH" does not contain "RPATH" as a substring, so both names of the dynamic section have
    // to be looked for.
    EXPECT_FALSE(dynamic.contains(QStringLiteral("RPATH")) || dynamic.contains(QStringLiteral("RUNPATH")))
        << file.toStdString() << "\n" << dynamic.toStdString();
    checked << file;
  }
  // Without this an empty bin folder would pass, as the loop would have checked nothing.
  EXPECT_FALSE(checked.isEmpty());
}

TEST_F(Installed, EveryProgramAnswersHelpVersionAndUnknownOptionsWithoutADisplay) {
  const QString framework = QStringLiteral(OV_FRAMEWORK_VERSION_TEXT);
  QStringList programs = installedPrograms();
  programs.removeAll(QStringLiteral("ReRor10"));
  ASSERT_FALSE(programs.isEmpty());
  // A platform that does not exist: a program that opened a window would abort.
  const QStringList noDisplay{QStringLiteral("QT_QPA_PLATFORM=none-such")};
  for (const QString& program : programs) {
    SCOPED_TRACE(program.toStdString());
    const ProgramRun help = run(program, {QStringLiteral("--help")}, noDisplay);
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: ") + program)) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const ProgramRun version = run(program, {QStringLiteral("--version")}, noDisplay);
    EXPECT_EQ(version.code, 0);
    // The first line must be exactly the program's name and its version. For "Relations X"
    // followed by more lines, words is {"Relations", "X"}; if X is not the framework's version,
    // the output must also say "framework " and that version.
    const QStringList words = version.out.section(u'\n', 0, 0).split(u' ');
    // Fatal, because words[0] and words[1] are read next.
    ASSERT_EQ(words.size(), 2) << version.out.toStdString();
    EXPECT_EQ(words[0], program);
    if (words[1] != framework) {
      EXPECT_TRUE(version.out.contains(QStringLiteral("framework ") + framework));
    }

    const ProgramRun wrong = run(program, {QStringLiteral("--no-such-option")}, noDisplay);
    // Where 1 reports an outcome scripts act on, a wrong command line is 2.
    static const QStringList usageTwo{QStringLiteral("OidRepair"), QStringLiteral("Relations"), QStringLiteral("ovrepo"),
                                      QStringLiteral("VuDara10")};
    // OidRepair shows why the codes differ: its --check returns 1 when generators lag, as the demo
    // test below expects, so a mistyped option needs another code.
    EXPECT_EQ(wrong.code, usageTwo.contains(program) ? 2 : 1);
    // The complaint and the usage text go to stderr, which keeps them out of a pipe or file that
    // collects the program's output.
    EXPECT_TRUE(wrong.out.isEmpty()) << wrong.out.toStdString();
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("no-such-option"))) << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Usage: ") + program)) << wrong.err.toStdString();
  }
}

TEST_F(Installed, ViewerExportsTheSampleAsPdf) {
  // An absolute path, since run() starts the program in its home folder and a relative one would
  // be resolved there.
  const QString pdf = OvTestRoot() + QStringLiteral("/exported/Sample.pdf");
  QDir().mkpath(QFileInfo(pdf).absolutePath());
  const ProgramRun r = run(QStringLiteral("QVXView"),
                    {QStringLiteral("--export"), pdf, path(QStringLiteral("share/orvex/samples/Sample.QVX"))});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  const QByteArray bytes = OvFileBytes(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(16).toStdString();
  // PDF allows the space between a key and a name value to be left out, so both spellings count.
  EXPECT_TRUE(bytes.contains("/Type /Page") || bytes.contains("/Type/Page"));
}

TEST_F(Installed, StorageModuleIsFoundInTheModuleFolder) {
  // The settings name ReRor10.dll without a folder, so the programs have to turn that into the
  // installed lib/orvex/ReRor10.so on their own.
  const QStringList env{QStringLiteral("ORVEX_CFG=") + writeConfig()};
  const ProgramRun set = run(QStringLiteral("ovrepo"), {"set", "\\Test", "Greeting", "Dobrý den"}, env);
  ASSERT_EQ(set.code, 0) << set.err.toStdString();
  // A second process reads the value, so it must have reached the storage and not just the memory
  // of the first. The accented letter shows that the text survives the conversions on the way
  // there and back.
  const ProgramRun get = run(QStringLiteral("ovrepo"), {"get", "\\Test", "Greeting"}, env);
  EXPECT_EQ(get.code, 0) << get.err.toStdString();
  EXPECT_EQ(get.out.trimmed(), QStringLiteral("Dobrý den"));
}

TEST_F(Installed, ErrorTextsComeFromTheInstalledMessageFile) {
  // A module that is nowhere: the framework's error is explained by the text of
  // share/orvex/Error.TXT (there is none beside the program).
  ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("bin/Error.TXT"))));
  // Nothing creates the folder "none", so loading this path has to fail.
  const QString missing = OvTestRoot() + QStringLiteral("/none/Missing.so");
  const QString cfg = writeConfig();
  QByteArray text = OvFileBytes(cfg);
  // The search text must match the line writeConfig() writes. If that line changes, replace()
  // finds nothing, the working module is loaded and the test no longer meets a load error.
  text.replace("StorageDLL=ReRor10.dll", "StorageDLL=" + missing.toLocal8Bit());
  OvPutFile(cfg, text);
  const ProgramRun r = run(QStringLiteral("ovrepo"), {"keys", "\\"}, {QStringLiteral("ORVEX_CFG=") + cfg});
  EXPECT_NE(r.code, 0);
  // Czech for "cannot load"; the phrase in the next check means "without description" and must not
  // stand in its place.
  EXPECT_TRUE(r.err.contains(QStringLiteral("nelze načíst"))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("BEZ POPISU"))) << r.err.toStdString();
}

TEST_F(Installed, DesktopFilesAndMetadataValidate) {
  const QString desktopValidate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
  // Both tools are needed further down, so the test is skipped as a whole if either is absent.
  // They are looked up on the PATH of the test run, not on the one of userEnvironment().
  if (desktopValidate.isEmpty() || appstream.isEmpty()) GTEST_SKIP() << "desktop-file-utils or appstream missing";
  const QStringList desktops = QDir(path(QStringLiteral("share/applications"))).entryList({"*.desktop"}, QDir::Files);
  const QStringList metainfo = QDir(path(QStringLiteral("share/metainfo"))).entryList({"*.xml"}, QDir::Files);
  ASSERT_FALSE(desktops.isEmpty());
  // Each installed application brings one desktop entry and one metadata file; only the numbers
  // are compared here, the names are the layout test's matter.
  ASSERT_EQ(desktops.size(), metainfo.size());
  for (const QString& d : desktops) {
    QProcess p;
    p.start(desktopValidate, {path(QStringLiteral("share/applications/") + d)});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << d.toStdString() << p.readAll().toStdString();
    // Exec names a program of the installed tree, Icon an installed icon.
    const QString entry = QString::fromUtf8(OvFileBytes(path(QStringLiteral("share/applications/") + d)));
    // For "\nExec=QVXView %f\nIcon=..." the three steps give the rest after the key, then "QVXView
    // %f", then "QVXView". The line break in front of the key keeps TryExec= from matching.
    const QString exec = entry.section(QStringLiteral("\nExec="), 1).section(u'\n', 0, 0).section(u' ', 0, 0);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("bin/") + exec)).isExecutable()) << exec.toStdString();
    // Icon holds a bare name without folder or suffix, as icon themes want it, so the path is put
    // together here.
    const QString icon = entry.section(QStringLiteral("\nIcon="), 1).section(u'\n', 0, 0);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
  }
  // The installed metadata, and the entries ready for programs still to come.
  QStringList files;
  for (const QString& m : metainfo) files << path(QStringLiteral("share/metainfo/") + m);
  const QString source = OvSourceDir() + QStringLiteral("/packaging/");
  for (const QString& m : QDir(source + QStringLiteral("metainfo")).entryList({"*.xml"}, QDir::Files))
    files << source + QStringLiteral("metainfo/") + m;
  for (const QString& d : QDir(source + QStringLiteral("desktop")).entryList({"*.desktop"}, QDir::Files))
    files << source + QStringLiteral("desktop/") + d;
  // The file's suffix picks the validator. --no-net keeps appstreamcli from following the links in
  // the metadata, so the result does not depend on a network connection.
  for (const QString& file : files) {
    QProcess p;
    if (file.endsWith(QStringLiteral(".desktop"))) p.start(desktopValidate, {file});
    else p.start(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << file.toStdString() << p.readAll().toStdString();
  }
}

// Every file below root (folders left out), relative to it.
QStringList filesBelow(const QString& root) {
  QStringList files;
  // System and Hidden bring in dangling links and dot files, which QDir::Files alone would pass
  // over. mid() drops root and the slash after it, so root must be given without a trailing slash:
  // below "/t/usr", "/t/usr/bin/x" becomes "bin/x".
  QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(root.size() + 1);
  // The iterator promises no order, and the lists are compared element by element.
  files.sort();
  return files;
}

TEST_F(Installed, DebianPackagesHoldTheInstalledTreeAndPassLintian) {
  const QString out = OvTestRoot() + QStringLiteral("/debs");
  QProcess cpack;
  // cpack packs from the configuration in the build tree and puts the packages into the folder
  // given with -B.
  cpack.start(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out,
                                        QStringLiteral("--config"), OvBinaryDir() + QStringLiteral("/CPackConfig.cmake")});
  ASSERT_TRUE(cpack.waitForFinished(600000));
  ASSERT_EQ(cpack.exitCode(), 0) << cpack.readAll().toStdString();
  const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
  // The suite is split into several packages; a single one would mean the split was lost.
  ASSERT_GE(debs.size(), 2) << debs.join(u' ').toStdString();
  const QString unpacked = OvTestRoot() + QStringLiteral("/unpacked");
  for (const QString& deb : debs) {
    QProcess x;
    // dpkg -x only unpacks, with no installation and no root rights. All packages go into the same
    // folder, so that together they have to make up the whole tree.
    x.start(QStringLiteral("dpkg"), {QStringLiteral("-x"), out + u'/' + deb, unpacked});
    ASSERT_TRUE(x.waitForFinished(60000));
    ASSERT_EQ(x.exitCode(), 0) << deb.toStdString();
  }
  // Compares relative names, not contents. A file that no package holds fails here just as one
  // that is in a package but not in the installed tree.
  EXPECT_EQ(filesBelow(unpacked + QStringLiteral("/usr")), filesBelow(prefix_));
  // Nothing outside /usr: the server's settings in /etc are made by its postinst.
  for (const QString& f : filesBelow(unpacked))
    EXPECT_TRUE(f.startsWith(QStringLiteral("usr/"))) << f.toStdString();

  const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
  // The skip comes after the checks of the package contents, which therefore run without lintian
  // too.
  if (lintian.isEmpty()) GTEST_SKIP() << "lintian is not installed";
  QProcess check;
  QStringList args{QStringLiteral("--fail-on"), QStringLiteral("error")};
  for (const QString& deb : debs) args << out + u'/' + deb;
  check.start(lintian, args);
  ASSERT_TRUE(check.waitForFinished(600000));
  const QString report = QString::fromUtf8(check.readAll());
  EXPECT_EQ(check.exitCode(), 0) << report.toStdString();
  // An error line may be the very first of the report, with no line break before it, hence the
  // second condition.
  EXPECT_FALSE(report.contains(QStringLiteral("\nE: ")) || report.startsWith(QStringLiteral("E: "))) << report.toStdString();
}

TEST_F(Installed, DemoInstallationWorksFromTheInstalledTree) {
  const QString demo = OvTestRoot() + QStringLiteral("/demo-") + OvCurrentTestName();
  const ProgramRun made = run(QStringLiteral("ovdemo"), {"create", demo, "--rows", "2000"}, {}, 300000);
  ASSERT_EQ(made.code, 0) << made.err.toStdString();
  // A missing or broken manifest parses to an empty object, which leaves config empty and stops
  // the test at the next assertion.
  const QJsonObject manifest = QJsonDocument::fromJson(OvFileBytes(demo + QStringLiteral("/manifest.json"))).object();
  const QString config = manifest.value(QStringLiteral("config")).toString();
  ASSERT_TRUE(QFileInfo::exists(config));
  // The demo's settings name the installed storage module.
  EXPECT_TRUE(QString::fromLocal8Bit(OvFileBytes(config)).contains(path(QStringLiteral("lib/orvex/ReRor10.so"))));
  const ProgramRun keys = run(QStringLiteral("ovrepo"), {"keys", "\\"}, {QStringLiteral("ORVEX_CFG=") + config});
  EXPECT_EQ(keys.code, 0) << keys.err.toStdString();
  EXPECT_FALSE(keys.out.trimmed().isEmpty());
#ifdef OV_HAVE_OIDREPAIR
  // The generator check finds every generator the demo left behind its data.
  QString company;
  // Takes the name of a connection whose "data" is true, the last one if there are several.
  for (const QJsonValue c : manifest.value(QStringLiteral("connections")).toArray())
    if (c.toObject().value(QStringLiteral("data")).toBool()) company = c.toObject().value(QStringLiteral("name")).toString();
  const ProgramRun check = run(QStringLiteral("OidRepair"), {"--connection", company, "--check"},
                               {QStringLiteral("ORVEX_CFG=") + config}, 300000);
  EXPECT_EQ(check.code, 1) << check.err.toStdString();  // generators lag
  // A lagging generator is raised to the planted identifier, a missing one made for it.
  int planted = 0;
  for (const QJsonValue f : manifest.value(QStringLiteral("faultDetails")).toArray()) {
    const QJsonObject fault = f.toObject();
    const QString kind = fault.value(QStringLiteral("kind")).toString();
    // The manifest lists faults of other kinds as well; only the two about generators are expected
    // in this report.
    if (kind != QLatin1String("laggingGenerator") && kind != QLatin1String("missingGenerator")) continue;
    ++planted;
    // An id 1234 is searched as id:"1234", quotes included, so that 12345 does not match. The
    // manifest must hold the id as a string, as toString() gives an empty text for a JSON number.
    const QString id = QStringLiteral("id:\"%1\"").arg(fault.value(QStringLiteral("id")).toString());
    EXPECT_TRUE(check.out.contains(id)) << kind.toStdString() << " " << id.toStdString() << "\n" << check.out.toStdString();
  }
  // Keeps the loop from passing on a manifest without any generator fault.
  EXPECT_GT(planted, 0);
#endif
}

#ifdef OV_HAVE_APPSERVER
TEST_F(Installed, ApplicationServerAnswersRemoteClients) {
  // The installed server on a free loopback port, and ovrepo of the installed
  // tree talking to it in remote mode.
  QTcpServer probe;
  // Listening without a port number lets the system choose a free one. The probe is closed before
  // the server starts, since the server has to bind that same port.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();
  const QString serverCfg = writeConfig(QStringLiteral("Port=%1\nListenAddress=127.0.0.1\n").arg(port));
  QProcess server;
  const QString home = OvTestRoot() + QStringLiteral("/home-server");
  QDir().mkpath(home);
  server.setProcessEnvironment(userEnvironment(home));
  server.start(path(QStringLiteral("bin/VuDara10")), {QStringLiteral("--config"), serverCfg});
  // Waiting for this line orders the two sides: the client runs start only once the server says it
  // is listening.
  ASSERT_TRUE(OvFirstLineOf(server).startsWith(QStringLiteral("VuDara10 listening"))) << server.readAllStandardError().toStdString();
  const QString clientDir = OvTestRoot() + QStringLiteral("/client");
  const QString clientCfg = clientDir + QStringLiteral("/ORVEX.CFG");
  // The client's settings name no storage module or file, so the value read back has to come
  // through the server.
  OvPutFile(clientCfg, QStringLiteral("[Client]\nLocal=0\nServerName=127.0.0.1\n[Server]\nPort=%1\n").arg(port).toLocal8Bit());
  const QStringList env{QStringLiteral("ORVEX_CFG=") + clientCfg};
  const ProgramRun set = run(QStringLiteral("ovrepo"), {"set", "\\Remote", "Via", "server"}, env);
  // Not fatal, so that a failed client run still reaches the orderly end of the server below.
  EXPECT_EQ(set.code, 0) << set.err.toStdString();
  const ProgramRun get = run(QStringLiteral("ovrepo"), {"get", "\\Remote", "Via"}, env);
  EXPECT_EQ(get.out.trimmed(), QStringLiteral("server")) << get.err.toStdString();
  // terminate() sends SIGTERM, and the server has to end by itself within 15 seconds.
  server.terminate();
  EXPECT_TRUE(server.waitForFinished(15000));
}
#endif

}  // namespace
