/*
 * Exercises the helper functions of uMixFunc.h on real temporary folders, child processes and
 * settings, so most results are judged by what is left on disk or what a program printed. The
 * systemctl calls are the exception: there a callback records the arguments and supplies the exit
 * code. Several tests change state of the whole process, such as the current folder, the XDG
 * variables, the systemctl runner and a stored setting, and this has to be undone for the tests
 * that follow. The number tests need a default locale with a decimal comma, set before they run.
 */
#include "OvException.h"
#include "OvPaths.h"
#include "OvProcess.h"
#include "OvSettings.h"
#include "OvTestSupport.h"
#include "uMixFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cmath>

// Readable failure messages for texts.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Callers can therefore
// poll a file that does not exist yet, and a comparison with expected text simply fails.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The last check is made after the loop, so a file that appears during the final sleep still
// counts. Existence is all it tells: the writer may not have finished the content.
bool waitForFile(const QString& path, int ms) {
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(path) && t.elapsed() < ms) QThread::msleep(10);
  return QFileInfo::exists(path);
}

// Restores the current folder when the test ends.
struct CurrentDirGuard {
  // The folder is read when the guard is constructed, so the guard must be declared before the
  // first setCurrent. Declared after a QTemporaryDir it is also destroyed first, which leaves the
  // temporary folder before that folder is deleted.
  QString saved = QDir::currentPath();
  ~CurrentDirGuard() { QDir::setCurrent(saved); }
};

}  // namespace

// --- folders and temporary files ---

TEST(uMixFuncFiles, CreateDirMakesMissingParentsAndKeepsExisting) {
  QTemporaryDir tmp;
  const QString existing = tmp.path() + "/have";
  ASSERT_TRUE(QDir().mkdir(existing));
  QFile marker(existing + "/marker");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();

  // An empty path and the root leave nothing to create, and that counts as success rather than as
  // an error.
  EXPECT_TRUE(OvCreateDir(""));
  EXPECT_TRUE(OvCreateDir("/"));
  EXPECT_TRUE(OvCreateDir(existing));
  // The marker shows that the existing folder was kept with its content, not deleted and made
  // again.
  EXPECT_TRUE(QFile::exists(existing + "/marker"));
  // Three levels are absent here and the path ends in a slash, so neither may stop the creation.
  EXPECT_TRUE(OvCreateDir(tmp.path() + "/a/b/c/"));
  EXPECT_TRUE(QFileInfo(tmp.path() + "/a/b/c").isDir());

  // A file in the way makes it fail, also for folders below it.
  EXPECT_FALSE(OvCreateDir(existing + "/marker"));
  EXPECT_FALSE(OvCreateDir(existing + "/marker/sub"));

  // Relative paths are made in the current folder, short names included.
  CurrentDirGuard guard;
  QDir::setCurrent(tmp.path());
  EXPECT_TRUE(OvCreateDir("x/y"));
  EXPECT_TRUE(QFileInfo(tmp.path() + "/x/y").isDir());
  EXPECT_TRUE(OvCreateDir("z"));
  EXPECT_TRUE(QFileInfo(tmp.path() + "/z").isDir());
}

TEST(uMixFuncFiles, TempFilesAreUniqueEmptyAndNamedTheFrameworksWay) {
  QTemporaryDir tmp;
  QSet<QString> names;
  for (int i = 0; i < 50; ++i) {
    // The preset text catches a call that returns true without setting the name: "unchanged" is
    // not an absolute path, so the checks below would fail.
    QString name = "unchanged";
    ASSERT_TRUE(OvCreateTempFileEx(tmp.path(), name));
    const QFileInfo info(name);
    EXPECT_TRUE(info.isAbsolute());
    EXPECT_EQ(info.absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith("~OV")) << name.toStdString();
    EXPECT_TRUE(info.fileName().endsWith(".tmp"));
    bool hex = false;
    // Dropping three characters in front and four at the end leaves the middle part: "~OV1A2B.tmp"
    // gives "1A2B". The conversion sets the flag to false for an empty text, a digit outside base
    // 16 or a number too large for an unsigned int.
    info.fileName().mid(3).chopped(4).toUInt(&hex, 16);
    EXPECT_TRUE(hex) << name.toStdString();
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    names.insert(name);
  }
  // A repeated name would make the set smaller than the number of calls. The count on disk then
  // shows that each call left its file behind and made no others.
  EXPECT_EQ(names.size(), 50);
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 50);

  QString name = "unchanged";
  EXPECT_FALSE(OvCreateTempFileEx(tmp.path() + "/missing", name));
  // After a failure the caller's variable must still hold what it held before the call.
  EXPECT_EQ(name, "unchanged");

  EXPECT_TRUE(OvGetTempDir().endsWith('/'));
  // Both sides go through QDir, which drops the closing slash that the previous check demands of
  // the function's own result.
  EXPECT_EQ(QDir(OvGetTempDir()).absolutePath(), QDir(QDir::tempPath()).absolutePath());
  QString inTemp;
  ASSERT_TRUE(OvCreateTempFile(inTemp));
  EXPECT_EQ(QFileInfo(inTemp).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
  // This file lies in the system's temporary folder and not in tmp, so nothing else would delete
  // it.
  QFile::remove(inTemp);
}

TEST(uMixFuncFiles, NamesOfComputerUserAndModules) {
  EXPECT_EQ(OvGetComputerName(), QSysInfo::machineHostName());
  EXPECT_FALSE(OvGetUserName().isEmpty());
  // A null handle stands for the running program itself.
  EXPECT_EQ(OvGetModuleName(nullptr), QCoreApplication::applicationFilePath());
  // With RTLD_NOLOAD dlopen gives a handle only for a library that is already in the process, so
  // the test needs zlib to be loaded by then. The handle still adds a reference, which the dlclose
  // at the end gives back.
  void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(zlib, nullptr);
  const QString path = OvGetModuleName(zlib);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("libz.so")) << path.toStdString();
  EXPECT_TRUE(QFileInfo(path).isAbsolute());
  dlclose(zlib);
}

// --- scrambling ---

TEST(uMixFuncScramble, RoundTripsAnyBytes) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  const QByteArray cases[] = {
      {}, QByteArray(1, '\0'), QByteArray(5, '\0'), "heslo", "\xff\x80\x7f\x00\x01", all, all.repeated(40),
      QByteArray("P\xF8\xEDli\x9A \x9Elu\x9Do\x75\xE8k\xFD"),  // Czech in Windows-1250
  };
  for (const QByteArray& plain : cases) {
    const QByteArray scrambled = OvEncrypt(plain);
    // The scrambled form is one byte longer than the text, so even an empty text gives one byte.
    // This is why a single byte decrypts to nothing further down.
    EXPECT_EQ(scrambled.size(), plain.size() + 1);
    EXPECT_EQ(OvDecrypt(scrambled), plain) << plain.toHex().left(40).constData();
  }
  // These letters are not all in Latin-1, so a text conversion through an 8-bit Latin-1 form would
  // lose some of them.
  EXPECT_EQ(OvDecryptText(OvEncryptText(QStringLiteral("Žluťoučký kůň"))), QStringLiteral("Žluťoučký kůň"));
  EXPECT_EQ(OvDecrypt({}), QByteArray());
  EXPECT_EQ(OvDecrypt("x"), QByteArray());
}

TEST(uMixFuncScramble, ResultsVaryAndHideTheText) {
  QSet<QByteArray> results;
  for (int i = 0; i < 20; ++i) results.insert(OvEncrypt("heslo"));
  // The same text has to give at least two different results in twenty calls. It is not required
  // that all twenty differ, since a repeated result is allowed.
  EXPECT_GT(results.size(), 1);
  for (const QByteArray& r : results) EXPECT_FALSE(r.contains("heslo"));
  // A run of equal bytes does not come out as a run.
  const QByteArray zeros = OvEncrypt(QByteArray(16, '\0'));
  // Sixteen zero bytes become seventeen bytes, and at least nine different values must occur among
  // them.
  EXPECT_GT(QSet<char>(zeros.begin(), zeros.end()).size(), 8);
}

TEST(uMixFuncScramble, KeepsTheValuesStoredByOtherPrograms) {
  // Scrambled once with the framework's constants, outside this code.
  EXPECT_EQ(OvDecrypt(QByteArray::fromHex("37187482e9b5")), "heslo");
  // The explicit length of 4 is needed because the text begins with a zero byte, where a C string
  // would end. Five scrambled bytes give these four.
  EXPECT_EQ(OvDecrypt(QByteArray::fromHex("58b2f6ad41")), QByteArray("\x00\xff\x80\xe8", 4));
}

// --- paths, programs, switches ---

TEST(uMixFuncPaths, FullPathByPosixRules) {
  QTemporaryDir tmp;
  CurrentDirGuard guard;
  ASSERT_TRUE(QDir::setCurrent(tmp.path()));
  // The folder is read back instead of using tmp.path(), because the system may report it with
  // symbolic links resolved, and the expected paths below are built from it.
  const QString cwd = QDir::currentPath();
  // An absolute name ignores the base, and a relative base is itself taken from the current
  // folder. Going up stops at the root: "../../../../up.txt" on "/base" has more steps than
  // folders and gives "/up.txt". An empty name gives the base with a closing slash, but two empty
  // texts give an empty text and not the current folder.
  struct { const char* name; const char* base; QString expected; } cases[] = {
      {"a/b.txt", "/base", "/base/a/b.txt"},
      {"a/b.txt", "/base/", "/base/a/b.txt"},
      {"/k.txt", "/base", "/k.txt"},
      {"../x/./y.txt", "/base/sub", "/base/x/y.txt"},
      {"../../../../up.txt", "/base", "/up.txt"},
      {"b.txt", "", cwd + "/b.txt"},
      {"b.txt", "rel", cwd + "/rel/b.txt"},
      {"", "/base", "/base/"},
      {"", "", ""},
      {"/..", "", "/"},
      {"sub/", "/base", "/base/sub/"},
      {"a//b", "/base", "/base/a/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OvGetFullPath(c.name, c.base), c.expected) << c.name << " | " << c.base;
}

TEST(uMixFuncPaths, WindowsRulesOfJoiningAName) {
  // A name that starts with one backslash keeps just the root of the base: "\x\y.txt" on
  // "D:\data\z" gives "D:\x\y.txt", and on a network path the root is server and share together. A
  // base with neither drive nor share leaves such a name as it is.
  struct { const char* name; const char* base; const char* expected; } cases[] = {
      {"a\\b.txt", "C:\\base", "C:\\base\\a\\b.txt"},
      {"a\\b.txt", "C:\\base\\", "C:\\base\\a\\b.txt"},
      {"\\x\\y.txt", "D:\\data\\z", "D:\\x\\y.txt"},
      {"\\x.txt", "\\\\srv\\share\\dir", "\\\\srv\\share\\x.txt"},
      {"\\x.txt", "\\\\srv\\share", "\\\\srv\\share\\x.txt"},
      {"\\x.txt", "\\\\srv\\share\\", "\\\\srv\\share\\x.txt"},
      {"C:\\k.txt", "D:\\any", "C:\\k.txt"},
      {"\\\\srv\\s\\k.txt", "D:\\any", "\\\\srv\\s\\k.txt"},
      {"\\x.txt", "nodrive", "\\x.txt"},
      {"k.txt", "", "k.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OvJoinPathWindows(c.name, c.base), QString::fromLatin1(c.expected)) << c.name << " | " << c.base;
}

TEST(uMixFuncPrograms, ExecFileSplitsWindowsCommandLinesAndWaits) {
  QTemporaryDir tmp;
  const QString out = tmp.path() + "/args.txt";
  // The shell writes each argument it got between bars.
  const QString line = QStringLiteral("/bin/sh -c \"printf '|%s' \\\"$@\\\" > '") + out +
                       QStringLiteral("'\" sh \"two words\" back\\\\slash say\\\"hi\\\" \"\"");
  // The word sh after the script becomes $0, so printf sees four arguments. Quotes group "two
  // words", an escaped quote becomes a plain one, backslashes that do not stand before a quote
  // stay doubled, and the empty pair of quotes remains an argument, which gives the last bar.
  ASSERT_TRUE(OvExecFile(line, true, true));
  EXPECT_EQ(readFile(out), "|two words|back\\\\slash|say\"hi\"|");

  // A program configured with its Windows name runs under its own.
  const QString out2 = tmp.path() + "/exe.txt";
  ASSERT_TRUE(OvExecFile(QStringLiteral("/bin/sh.exe -c \"echo ok > '") + out2 + "'\"", false, true));
  EXPECT_EQ(readFile(out2), "ok\n");

  // Without waiting the call returns while the program runs.
  const QString out3 = tmp.path() + "/later.txt";
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(OvExecFile(QStringLiteral("/bin/sh -c \"sleep 0.3; echo done > '") + out3 + "'\"", false, false));
  // The program sleeps 300 ms before the shell creates the file, so a call that waited could not
  // return within 250 ms, and the file must not exist yet.
  EXPECT_LT(t.elapsed(), 250);
  EXPECT_FALSE(QFileInfo::exists(out3));
  EXPECT_TRUE(waitForFile(out3, 5000));

  // A given environment is the program's, waited for or not.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The mark is added to a copy of the current environment, so PATH and the other variables stay
  // available to the shell.
  env.insert("OV_MARK", "given");
  for (const bool wait : {true, false}) {
    const QString outEnv = tmp.path() + QStringLiteral("/env%1.txt").arg(wait);
    // The shell expands $OV_MARK itself, so the file shows the environment the child really
    // received. The flag is part of the file name, env1.txt or env0.txt, which keeps the second
    // round from reading the result of the first.
    ASSERT_TRUE(OvExecFile(QStringLiteral("/bin/sh -c \"echo $OV_MARK > '") + outEnv + "'\"", false, wait, env));
    QElapsedTimer written;  // the detached one may still be writing
    written.start();
    while (!readFile(outEnv).endsWith('\n') && written.elapsed() < 5000) QThread::msleep(20);
    EXPECT_EQ(readFile(outEnv), "given\n") << wait;
  }

  EXPECT_FALSE(OvExecFile("", false, true));
  EXPECT_FALSE(OvExecFile("   ", false, true));
  EXPECT_FALSE(OvExecFile(tmp.path() + "/no-such-program arg", false, true));
  // A program that cannot be started is reported even when the caller does not wait for it.
  EXPECT_FALSE(OvExecFile(tmp.path() + "/no-such-program arg", false, false));
}

TEST(uMixFuncPrograms, SwitchesWithDashOrSlashInAnyCase) {
  // One leading dash or slash is removed and the whole rest is compared. So "-" and "/" match the
  // empty name, "--x" matches "-x" but not "x", and "nohelp" does not match "nohelpupdate". Case
  // is ignored for accented letters too.
  const QStringList params{"-nohelpupdate", "/CONTINUE", "file.qvx", "", "-", "/", "--x", "-Příliš"};
  struct { const char* name; bool found; } cases[] = {
      {"NOHELPUPDATE", true}, {"nohelpupdate", true}, {"continue", true}, {"Continue", true},
      {"file.qvx", false},    {"", true},             {"-x", true},       {"x", false},
      {"PŘÍLIŠ", true},       {"nohelp", false},      {"CONTINUEX", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OvFindCmdLineSwitch(QString::fromUtf8(c.name), params), c.found) << c.name;
  EXPECT_FALSE(OvFindCmdLineSwitch("nohelpupdate", {}));
  EXPECT_FALSE(OvFindCmdLineSwitch("NOHELPUPDATE", {"nohelpupdate"}));
  // The program's own parameters: gtest's are not switches of ours.
  EXPECT_FALSE(OvFindCmdLineSwitch("NOHELPUPDATE"));
}

// --- numbers ---

TEST(uMixFuncNumbers, DatabaseNotationIgnoresTheLocale) {
  // With a decimal point as the default, a conversion that wrongly followed the locale would pass
  // unnoticed.
  ASSERT_EQ(QLocale().decimalPoint(), ",");
  // Numbers are rounded to 15 significant digits and written plainly while the whole part fits in
  // them; beyond that, and below 0.0001, an exponent without plus sign or padding is used.
  // 999999999999999.9 rounds up to a 16-digit number and so becomes "1E15".
  struct { double value; const char* text; } cases[] = {
      {1.5, "1.5"}, {-1.5, "-1.5"}, {0, "0"}, {100, "100"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
      {123456789012345, "123456789012345"}, {1e15, "1E15"}, {1.5e20, "1.5E20"}, {0.0001, "0.0001"},
      {0.00001, "1E-5"}, {-2.5e-7, "-2.5E-7"}, {2.0 / 3, "0.666666666666667"}, {1234.5678, "1234.5678"},
      {999999999999999.9, "1E15"},
  };
  for (const auto& c : cases) EXPECT_EQ(OvFloatToIBStr(c.value), QString::fromLatin1(c.text)) << c.text;
  EXPECT_EQ(OvFloatToIBStr(NAN), "NAN");
  EXPECT_EQ(OvFloatToIBStr(-INFINITY), "-INF");

  // Blanks around a number are accepted. A text that is not a number as a whole gives 0, including
  // a decimal comma, a blank between digits and the words nan and inf, so the caller cannot tell
  // such a text from a real zero.
  struct { const char* text; double value; } back[] = {
      {"1.5", 1.5}, {" -1.5 ", -1.5}, {"1E15", 1e15}, {"2.5e-7", 2.5e-7}, {"1,5", 0}, {"", 0}, {"abc", 0},
      {"1.5x", 0}, {"1 000", 0}, {"nan", 0}, {"inf", 0}, {"1.2.3", 0},
  };
  for (const auto& c : back) EXPECT_DOUBLE_EQ(OvIBStrToFloat(c.text), c.value) << c.text;
  // Digits past the fifteenth are lost in the text, so the result is compared with the value
  // rounded to 15 digits and not with the value itself.
  for (double v : {1.0 / 7, -12345.678, 6.02214076e23, 1e-300})
    EXPECT_DOUBLE_EQ(OvIBStrToFloat(OvFloatToIBStr(v)), std::stod(QString::number(v, 'g', 15).toStdString()));
  EXPECT_EQ(QLocale().decimalPoint(), ",");
}

// --- services ---

TEST(uMixFuncServices, StartAndQueryGoThroughSystemctl) {
  QList<QStringList> calls;
  int answer = 0;
  // The callback refers to local variables, so the previous runner must be put back before they go
  // out of scope. An ASSERT placed before that point could return early and leave a dangling
  // callback behind.
  const auto previous = OvSetSystemctlRunner([&](const QStringList& args) {
    calls << args;
    return answer;
  });
  EXPECT_TRUE(OvStartNTService("ovprovider"));
  EXPECT_TRUE(OvIsNTServiceRunning("ovprovider.service"));
  answer = 3;  // inactive / failed to queue
  EXPECT_FALSE(OvStartNTService("ovprovider"));
  EXPECT_FALSE(OvIsNTServiceRunning("-H evil"));
  answer = -1;  // systemctl missing
  EXPECT_FALSE(OvIsNTServiceRunning("ovprovider"));
  // An empty name is refused before systemctl is called, which is why five calls are expected
  // below although six were made.
  EXPECT_FALSE(OvStartNTService(""));
  OvSetSystemctlRunner(previous);

  ASSERT_EQ(calls.size(), 5);
  // The bare name gets its suffix, while a name that already ends in .service does not get a
  // second one. With --no-block systemctl returns once the job is queued, so success does not mean
  // that the service is running.
  EXPECT_EQ(calls[0], QStringList({"start", "--no-block", "--", "ovprovider.service"}));
  EXPECT_EQ(calls[1], QStringList({"is-active", "--quiet", "--", "ovprovider.service"}));
  // A name can never become an option of systemctl.
  EXPECT_EQ(calls[3], QStringList({"is-active", "--quiet", "--", "-H evil.service"}));
}

// --- controls ---

TEST(uMixFuncControls, OffsetRectMovesAndRefusesOverflow) {
  QRect r(QPoint(10, 20), QPoint(30, 40));
  // Both corners move by the same amounts: 10+5 and 20-25 give (15, -5), 30+5 and 40-25 give (35,
  // 15).
  OvOffsetRect(r, 5, -25);
  EXPECT_EQ(r, QRect(QPoint(15, -5), QPoint(35, 15)));
  // The right edge is one below the largest int, so moving it by 2 would overflow although the
  // left edge would fit. The rectangle must stay as it was, so all the sums have to be checked
  // before the first one is stored.
  QRect edge(QPoint(0, 0), QPoint(INT_MAX - 1, 5));
  const QRect before = edge;
  EXPECT_THROW(OvOffsetRect(edge, 2, 0), OvException);
  EXPECT_EQ(edge, before);
  QRect low(QPoint(0, INT_MIN + 1), QPoint(5, 0));
  EXPECT_THROW(OvOffsetRect(low, 0, -2), OvException);
}

TEST(uMixFuncControls, OrdinalPropertiesBySetName) {
  // A timer offers integer, boolean, enumeration and text properties without needing a window.
  QTimer timer;
  EXPECT_TRUE(OvHasProperty(&timer, "interval"));
  EXPECT_TRUE(OvHasProperty(&timer, "objectName"));
  EXPECT_FALSE(OvHasProperty(&timer, "Interval"));
  EXPECT_FALSE(OvHasProperty(&timer, "caption"));
  EXPECT_THROW(OvHasProperty(nullptr, "interval"), OvException);

  OvSetOrdProperty(&timer, "interval", 250);
  EXPECT_EQ(timer.interval(), 250);
  OvSetOrdProperty(&timer, "singleShot", 1);
  EXPECT_TRUE(timer.isSingleShot());
  OvSetOrdProperty(&timer, "singleShot", 0);
  EXPECT_FALSE(timer.isSingleShot());
  OvSetOrdProperty(&timer, "timerType", Qt::VeryCoarseTimer);
  EXPECT_EQ(timer.timerType(), Qt::VeryCoarseTimer);
  timer.setObjectName("keep");
  OvSetOrdProperty(&timer, "objectName", 7);  // not ordinal: left alone
  EXPECT_EQ(timer.objectName(), "keep");
  OvSetOrdProperty(&timer, "noSuchProperty", 7);
  // A null object is ignored here, whereas OvHasProperty throws for it. The interval checked next
  // must still be the earlier 250.
  OvSetOrdProperty(nullptr, "interval", 7);
  EXPECT_EQ(timer.interval(), 250);
}

// --- wait-window flag ---

TEST(uMixFuncSettings, WaitWindowAtLeftOnlyForTheTextOne) {
  const QString key = "Software\\KELTRA a.s.\\Orvex";
  auto settings = OvOpenRegKey(OvRegRoot::CurrentUser, key);
  settings->remove("WaitWinLeftPosition");
  // The removal has to reach the stored settings before the function reads them, otherwise it
  // could still find an old value.
  settings->sync();
  EXPECT_FALSE(OvWaitWinAtLeft());
  // The value must read exactly as "1". A stored number 1 passes because its text is the same, but
  // "01" and " 1" do not, so neither trimming nor a numeric conversion may be added.
  struct { QVariant value; bool on; } cases[] = {
      {"1", true}, {1, true}, {"yes", false}, {"01", false}, {"", false}, {" 1", false}, {"0", false}, {"true", false},
  };
  for (const auto& c : cases) {
    OvWriteRegValue(OvRegRoot::CurrentUser, key, "WaitWinLeftPosition", c.value);
    EXPECT_EQ(OvWaitWinAtLeft(), c.on) << c.value.toString().toStdString();
  }
  settings->remove("WaitWinLeftPosition");
  settings->sync();
}

// --- file association ---

class uMixFuncAssociation : public ::testing::Test {
protected:
  // Both variables are read before the first check, because TearDown runs even when SetUp fails
  // and writes both back. The checks keep the tests from changing the desktop settings of the user
  // who runs them.
  void SetUp() override {
    dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(dataHome.startsWith(OvTestRoot()));
    ASSERT_TRUE(configHome.startsWith(OvTestRoot()));
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
  }
  // The answer "timeout" also covers a program that could not be started, since waitForFinished is
  // false for both. The working folder lets a test name a file of the test root without its path.
  static QString xdgMime(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(OvTestRoot());
    p.start("xdg-mime", args);
    if (!p.waitForFinished(20000)) return "timeout";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  QString dataHome, configHome;
};

TEST_F(uMixFuncAssociation, RegistersTheViewerAsOpenerOfItsFiles) {
  const QString program = QCoreApplication::applicationFilePath();
  // An older list with other entries must keep them.
  QDir().mkpath(configHome);
  QFile list(configHome + "/mimeapps.list");
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\napplication/x-qvx=old.desktop;\n");
  list.close();

  OvRegisterFileExtension("QVX", program, "Tiskový náhled & QVX");
  OvRegisterFileExtension("QVX", program, "Tiskový náhled & QVX");  // again: nothing doubles

  const QString package = QString::fromUtf8(readFile(dataHome + "/mime/packages/QVX_auto_file.xml"));
  EXPECT_TRUE(package.contains("type=\"application/x-qvx\"")) << package.toStdString();
  EXPECT_TRUE(package.contains("<glob pattern=\"*.qvx\"/>"));
  EXPECT_TRUE(package.contains("<glob pattern=\"*.QVX\"/>"));
  EXPECT_TRUE(package.contains("<comment>Tiskový náhled &amp; QVX</comment>"));

  const QString entry = QString::fromUtf8(readFile(dataHome + "/applications/QVX_auto_file.desktop"));
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(entry.contains("\nName=Tiskový náhled & QVX\n"));
  EXPECT_TRUE(entry.contains("\nExec=" + program + " %f\n")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nMimeType=application/x-qvx;\n"));

  const QString apps = QString::fromUtf8(readFile(configHome + "/mimeapps.list"));
  // The new default goes to the end of its section, and the new opener goes in front of
  // old.desktop, since the first entry is preferred. The exact comparison also shows that the
  // second registration added nothing.
  EXPECT_EQ(apps,
            "[Default Applications]\ntext/plain=editor.desktop\napplication/x-qvx=QVX_auto_file.desktop\n\n"
            "[Added Associations]\napplication/x-qvx=QVX_auto_file.desktop;old.desktop;\n");

  // From here the desktop's own tool has to agree with the files, which proves that they can be
  // used and not merely that they contain the expected text.
  EXPECT_EQ(xdgMime({"query", "default", "application/x-qvx"}), "QVX_auto_file.desktop");
  const QString sample = OvTestRoot() + "/x.QVX";
  QFile f(sample);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("QRP");
  f.close();
  EXPECT_EQ(xdgMime({"query", "filetype", sample}), "application/x-qvx");
  EXPECT_EQ(xdgMime({"query", "filetype", "x.QVX"}), "application/x-qvx");
}

TEST_F(uMixFuncAssociation, FailedWriteNamesTheFileAndKeepsEarlierOnes) {
  QTemporaryDir tmp;
  // A plain file where a folder is needed makes the creation fail for any user, while a folder
  // without write permission would not stop root.
  const QString blocker = tmp.path() + "/file";
  QFile b(blocker);
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.close();

  // The MIME package is the first file written, so it is the one named when the data folder cannot
  // be made. If a check ends the test early, TearDown still restores the variable.
  qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
  try {
    OvRegisterFileExtension("QVX", "/usr/bin/true", "x");
    FAIL() << "no error";
  } catch (const OvException& e) {
    EXPECT_EQ(e.message(), "Failed to set data for '" + blocker + "/mime/packages/QVX_auto_file.xml'");
  }

  // Now the data folder works and the list of applications is what fails. The package and the
  // desktop entry were written before it and remain, as there is no rollback.
  qputenv("XDG_DATA_HOME", (tmp.path() + "/data").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
  try {
    OvRegisterFileExtension("QVX", "/usr/bin/true", "x");
    FAIL() << "no error";
  } catch (const OvException& e) {
    EXPECT_EQ(e.message(), "Failed to set data for '" + blocker + "/mimeapps.list'");
  }
  EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/data/mime/packages/QVX_auto_file.xml"));
  EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/data/applications/QVX_auto_file.desktop"));
}
