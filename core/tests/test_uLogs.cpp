// The line log, its outputs and the program's debug log with its settings.
#include "OvAnsi.h"
#include "OvDbgLink.h"
#include "OvViewerProcess.h"
#include "uLogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A file that is missing or cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts of a log's lines, the time stamp checked and cut off.
QStringList logTexts(const QString& file) {
  const QByteArray bytes = readAll(file);
  EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << "lines end with CR LF";
  QStringList texts;
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
  for (const QString& line : OvFromAnsi(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    // The stamp "hh:mm:ss.zzz " is 13 characters long. A line without one is marked instead of
    // dropped, so data lines and missing stamps show up in the comparisons.
    if (line.contains(stamp)) texts << line.mid(13);
    else texts << QStringLiteral("(no time) ") + line;
  }
  return texts;
}

struct ListCase {
  const char* name;
  const char* list;
  bool expected;
};

// An entry matches if it ends with the name, ignoring case and outer spaces: xsetup.exe covers
// SETUP.EXE, but setup.exe2 does not cover setup.exe. Both ';' and ',' separate entries. The star
// counts only when it is the whole list, so "*,other" matches no setup.exe.
TEST(NameList, TailMatchRule) {
  const ListCase cases[] = {
      {"setup.exe", "setup.exe", true},      {"setup.exe", "", false},
      {"setup.exe", "  ", false},            {"relations.exe", "*", true},
      {"relations.exe", " * ", true},        {"SETUP.EXE", "xsetup.exe", true},
      {"setup.exe", "other.exe;setup.exe", true}, {"setup.exe", "setup.exe,other.exe", true},
      {"setup.exe", "setup.exe2", false},    {"setup", "setup.exe", false},
      {" setup.exe ", "SETUP.EXE", true},    {"b", "a, b", true},
      {"a", "b,a;c", true},                  {"c", "a;b,c", true},
      {"ř", "Ř", true},                      {"setup.exe", "*,other", false},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.list);
    EXPECT_EQ(OvNameInList(QString::fromUtf8(c.name), QString::fromUtf8(c.list)), c.expected);
  }
}

TEST(CustomLog, ThresholdFormatsAndBuffer) {
  QBuffer first, second;
  first.open(QIODevice::ReadWrite);
  second.open(QIODevice::ReadWrite);
  TOvStreamLogOutput out1(&first), out2(&second);
  TOvCustomLog log;
  log.SetOutput(&out1);
  log.AddLine(QStringLiteral("viditelný"), 0);
  // A line passes if its level is not above Threshold, so this one is dropped until Threshold
  // becomes 1. The dropped text must be missing from the expected pattern below.
  log.AddLine(QStringLiteral("skrytý"), 1);
  log.Threshold = 1;
  log.AddLine(QStringLiteral("úroveň 1"), 1);
  log.TimeFormat = QStringLiteral("'T'hh");
  // The new time format applies from this line on. The data follows its heading on a separate line
  // as raw bytes, so E8 reads back as č through OvFromAnsi.
  log.AddData(QStringLiteral("data"), QByteArray("a\xe8"), 1);
  EXPECT_TRUE(first.data().isEmpty()) << "lines wait in the writer's buffer";
  // CurrentSize includes the bytes still waiting in the buffer, although the stream itself is
  // empty.
  EXPECT_GT(out1.CurrentSize(), 0);
  log.SetOutput(&out2); // commits the previous output
  const QString text = OvFromAnsi(first.data());
  static const QRegularExpression expected(QStringLiteral(
      "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[0\\] viditelný\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[1\\] úroveň 1\r\nT\\d\\d \\[1\\] data\r\nač\r\n$"));
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();
  EXPECT_EQ(out1.CurrentSize(), first.data().size());

  // Past the 1024-byte buffer the stream sees the text without a commit.
  EXPECT_EQ(out2.CurrentSize(), 0);
  // 60 lines of 30 bytes make 1800 bytes, more than one 1024-byte buffer but less than two. Part
  // of the text must therefore have reached the stream while the rest waits for Commit.
  for (int i = 0; i < 60; ++i) log.AddLine(QString(20, u'x'), 0);
  const qint64 lineSize = 8 + 20 + 2; // "T09 [0] " with the time format above, the text, CR LF
  EXPECT_GE(second.data().size(), TOvStreamLogOutput::kBufferSize);
  EXPECT_LT(second.data().size(), 60 * lineSize);
  EXPECT_EQ(out2.CurrentSize(), 60 * lineSize) << "buffered bytes count";
  log.Commit();
  EXPECT_EQ(second.data().size(), 60 * lineSize);
}

TEST(CustomLog, LogTimeFormat) {
  const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 4, 7));
  EXPECT_EQ(OvFormatLogTime(QStringLiteral("hh:nn:ss.zzz"), t), QStringLiteral("09:05:04.007"));
  // The letter m means the month here, but minutes when it follows the hours, so "d.m" gives 7.3
  // and "h:mm" gives 9:05. In the format above, nn stands for minutes.
  EXPECT_EQ(OvFormatLogTime(QStringLiteral("d.m.yyyy h:mm"), t), QStringLiteral("7.3.2024 9:05"));
  EXPECT_EQ(OvFormatLogTime(QStringLiteral("\"at\" hh"), t), QStringLiteral("at 09"));
}

// The program's log, with the program and its settings in a temporary folder
// and a clock the test moves.
class DebugLog : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // Milliseconds, as the clock given to OvSetLogClock returns them. Tests add to it to reach the
  // next reading of the settings without waiting.
  qint64 now = 1000000;

  void SetUp() override {
    QFile::remove(OvDbgViewerSocketPath()); // no viewer: only the log counts
    // The program name comes before the settings are read, because ORVEX.CFG is looked up beside
    // the program.
    setProgram(QStringLiteral("setup.exe"));
    OvSetLogClock([this] { return now; });
    // Enabled matters even with no program listed: a log that is switched off does not read its
    // settings again, and some tests rely on that later reading instead of asking for one.
    config("Enabled=1"); // on, but for no program yet
    OvReadDebugLogSettings();
  }
  void TearDown() override {
    // The log is freed while the test's clock is still in place. The clock's lambda captures this
    // fixture, so it must be replaced before the fixture is destroyed.
    OvFreeApplicationLog();
    OvSetLogClock({});
    OvSetProgramFileName({});
  }
  void setProgram(const QString& name, const QString& folder = {}) {
    OvSetProgramFileName((folder.isEmpty() ? dir.path() : folder) + u'/' + name);
  }
  QString file(const QString& name) const { return dir.filePath(name); }
  // Replaces the whole file on each call. The [Client] section comes first with Enabled=0, so a
  // reader that ignored section names would find logging off. A failed ASSERT here leaves only
  // this function, not the test that called it.
  void config(const QByteArray& section, const QString& where = {}) {
    QFile f(where.isEmpty() ? file(QStringLiteral("ORVEX.CFG")) : where);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Client]\r\nEnabled=0\r\n\r\n[DebuggerLog]\r\n" + section + "\r\n");
  }
};

struct AppCase {
  const char* name;
  QByteArray settings;
  const char* program;
  bool writes;
};

TEST_F(DebugLog, ApplicationsDecideWhoWrites) {
  const AppCase cases[] = {
      {"listed program", "Enabled=1\r\nApplications=setup.exe", "setup.exe", true},
      {"another program", "Enabled=1\r\nApplications=setup.exe", "relations.exe", false},
      {"all programs", "Enabled=1\r\nApplications=*", "relations.exe", true},
      {"tail of a longer name", "enabled=1\r\napplications=xsetup.exe", "setup.exe", true},
      {"logging off", "Enabled=0\r\nApplications=setup.exe", "setup.exe", false},
      {"empty list", "Enabled=1", "setup.exe", false},
      {"Windows name for this platform's program", "Enabled=1\r\nApplications=setup.exe", "setup", true},
      {"quoted value, hexadecimal flag", "Enabled=$1\r\nApplications=\"OidRepair.exe;setup.exe\"", "setup.exe", true},
  };
  for (const AppCase& c : cases) {
    SCOPED_TRACE(c.name);
    setProgram(QString::fromLatin1(c.program));
    config(c.settings);
    OvReadDebugLogSettings();
    // Reading the settings is enough to start the log; no message has been posted yet.
    EXPECT_EQ(OvApplicationLogExists(), c.writes);
    const QString log = OvDebugLogFileName();
    EXPECT_EQ(QFileInfo(log).absolutePath(), dir.path()) << "beside the program";
    // Freeing the log writes "Log stopped." and any buffered text, so the file can be compared
    // only after this.
    OvFreeApplicationLog();
    if (c.writes) {
      EXPECT_EQ(logTexts(log), QStringList({QStringLiteral("Log started."), QStringLiteral("Log stopped.")}));
    } else {
      EXPECT_FALSE(QFile::exists(log));
    }
    // Cases share program names, so a log left by one that writes would break the check that a
    // later one leaves no file.
    QFile::remove(log);
  }
}

TEST_F(DebugLog, KindsAndTheirPrefixes) {
  config("Enabled=1\r\nApplications=setup.exe\r\nSections=Sekce");
  OvReadDebugLogSettings();
  TOvDebugger d(QStringLiteral("Sekce"), QStringLiteral("s"));
  const struct {
    int kind;
    const char* text;
  } posts[] = {{1, "zpráva"}, {5, "info"}, {2, "w"}, {3, "e"}, {4, "c"}, {6, "f"}, {7, "f"}, {8, "ignored"},
               {9, "clear"}, {14, "x"}, {15, "y"}, {10, "o"}, {11, "s"}, {12, "l"}, {13, "p"}, {42, "?"}};
  // The number is the message kind and decides the prefix. Kinds 8, 9, 14 and 15 together leave a
  // single "---" and none of their texts, while the unknown kind 42 is still logged, with "?: " in
  // front.
  for (const auto& p : posts) d.Send(p.kind, QString::fromUtf8(p.text));
  TOvDebugMessageDesc data;
  data.Kind = dkStringList;
  data.Text = QStringLiteral("řádky");
  data.Format = OvDebugDataFormat1;
  // The explicit length of 11 takes in the closing null byte: 5 + 2 + 3 + 1. The expected log has
  // the two text lines without that byte, and no time stamps on them.
  data.Data = QByteArray("jedna\r\ndva\0", 11);
  d.Post(data);
  OvFreeApplicationLog();
  EXPECT_EQ(logTexts(file(QStringLiteral("setup.dbg"))),
            QStringList({"Log started.", "zpráva", "info", "Warn: w", "Err: e", "CP: c", "> f", "< f", "---", "Obj: o",
                         "Strm: s", "SL: l", "Prop: p", "?: ?", "SL: řádky", "(no time) jedna", "(no time) dva",
                         "Log stopped."}));
}

TEST_F(DebugLog, SettingsAreReadAgainAfterTenSeconds) {
  config("Enabled=1\r\nApplications=setup.exe\r\nSections=Alpha");
  OvReadDebugLogSettings();
  TOvDebugger alpha(QStringLiteral("Alpha"), QStringLiteral("a"));
  TOvDebugger beta(QStringLiteral("Beta"), QStringLiteral("b"));
  EXPECT_TRUE(alpha.IsActive());
  EXPECT_FALSE(beta.IsActive());

  config("Enabled=1\r\nApplications=setup.exe\r\nSections=Beta");
  // The settings are read again only when more than 10000 ms have passed. At exactly 10000 the old
  // ones still apply, and one more millisecond makes the next IsActive call read the file.
  now += 10000;
  EXPECT_TRUE(alpha.IsActive()) << "not yet read again";
  now += 1;
  EXPECT_FALSE(alpha.IsActive());
  EXPECT_TRUE(beta.IsActive());

  // Sections names only Beta by now, so this text does not appear in the expected log below.
  alpha.Send(dkMessage, QStringLiteral("posláno bez filtru")); // Post logs whatever the caller decided
  beta.Send(dkMessage, QStringLiteral("beta"));
  config("Enabled=0\r\nApplications=setup.exe\r\nSections=Beta");
  // The IsActive call below reads the new settings, which end the log and write "Log stopped.".
  // The file is therefore complete without a call to OvFreeApplicationLog.
  now += 10001;
  EXPECT_FALSE(beta.IsActive());
  EXPECT_FALSE(OvApplicationLogExists());
  EXPECT_EQ(logTexts(file(QStringLiteral("setup.dbg"))),
            QStringList({"Log started.", "beta", "Log stopped."}));

  // Switched off, nothing re-reads: a file turning it on waits for the next start.
  config("Enabled=1\r\nApplications=setup.exe\r\nSections=Beta");
  now += 20000;
  EXPECT_FALSE(beta.IsActive());
  EXPECT_FALSE(OvApplicationLogExists());
}

TEST_F(DebugLog, RotationAndSecondRotation) {
  config("Enabled=1\r\nApplications=setup.exe\r\nMaxSize=200");
  OvReadDebugLogSettings();
  TOvDebugger d(QStringLiteral("Rot"), QStringLiteral("r"));
  const QString log = file(QStringLiteral("setup.dbg"));
  const QString backup = file(QStringLiteral("setup.~dbg"));
  int line = 0;
  // Tests the condition before each post, so on return line is the number of the post that
  // fulfilled it. The bound of 100 ends the loop if that never happens.
  const auto postUntil = [&](const std::function<bool()>& done) {
    while (!done() && line < 100) d.Post([&] {
        TOvDebugMessageDesc m;
        // Padding the number to three digits gives each line the same size: 13 for the stamp, 9
        // for the text and 2 for CR LF, 24 bytes in all.
        m.Text = QStringLiteral("řádek %1").arg(++line, 3, 10, QChar(u'0'));
        return m;
      }());
  };
  postUntil([&] { return QFile::exists(backup); });
  ASSERT_TRUE(QFile::exists(backup));
  // The start line takes 27 bytes, so eight posted lines bring the log to 27 + 8 * 24 = 219, the
  // first size above 200. The ninth line then rotates it: the backup ends with 008 and the new
  // file starts with 009.
  const int firstRotation = line;
  const QStringList saved = logTexts(backup);
  EXPECT_EQ(saved.front(), QStringLiteral("Log started."));
  EXPECT_EQ(saved.back(), QStringLiteral("řádek %1").arg(firstRotation - 1, 3, 10, QChar(u'0')));
  EXPECT_GT(readAll(backup).size(), 200);
  EXPECT_LT(readAll(backup).size(), 200 + 30);
  // The new log is still open and its first lines may be only in the buffer, so they are committed
  // before the file is read.
  OvWithApplicationLog([](TOvApplicationLog& l) { l.Commit(); });
  EXPECT_EQ(logTexts(log).front(), QStringLiteral("řádek %1").arg(firstRotation, 3, 10, QChar(u'0')))
      << "the new file starts with the line that rotated it";

  // The backup is still there: the second rotation empties the log instead.
  const QByteArray backupBytes = readAll(backup);
  // Committing first makes the size on disk include the line just posted; buffered text would
  // otherwise hide the growth and the emptying.
  const auto sizeNow = [&] {
    OvWithApplicationLog([](TOvApplicationLog& l) { l.Commit(); });
    return QFileInfo(log).size();
  };
  qint64 last = sizeNow();
  postUntil([&] {
    const qint64 s = sizeNow();
    const bool shrank = s < last;
    last = s;
    return shrank;
  });
  EXPECT_EQ(readAll(backup), backupBytes);
  const QStringList texts = logTexts(log);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts.front(), QStringLiteral("řádek %1").arg(line, 3, 10, QChar(u'0')));
}

TEST_F(DebugLog, UnwritableProgramFolderUsesTheStateFolder) {
  const QString missing = dir.filePath(QStringLiteral("not-there"));
  setProgram(QStringLiteral("setup.exe"), missing);
  // The test needs XDG_CONFIG_HOME and XDG_STATE_HOME to be set, since both paths are built
  // directly from them. With the program folder missing, the settings come from the first and the
  // log goes to the second.
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  QDir().mkpath(configHome + QStringLiteral("/orvex"));
  config("Enabled=1\r\nApplications=*", configHome + QStringLiteral("/orvex/ORVEX.CFG"));
  OvReadDebugLogSettings();
  ASSERT_TRUE(OvApplicationLogExists());
  OvFreeApplicationLog();
  const QString log = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/orvex/setup.dbg");
  EXPECT_EQ(OvDebugLogFileName(), log);
  EXPECT_EQ(logTexts(log).value(0), QStringLiteral("Log started."));
  // This file lies outside the temporary folder, so it would outlast the test and could supply
  // settings to later ones.
  QFile::remove(configHome + QStringLiteral("/orvex/ORVEX.CFG"));
}

TEST_F(DebugLog, LogThatCannotBeOpenedRaisesAndTheProgramGoesOn) {
  config("Enabled=1\r\nApplications=setup.exe\r\nSections=Alpha");
  QDir().mkpath(file(QStringLiteral("setup.dbg"))); // a folder where the file should be
  TOvDebugger alpha(QStringLiteral("Alpha"), QStringLiteral("a"));
  // Makes the settings due again, so the Send below reads them and tries to start the log. The
  // open error comes out of that Send.
  now += 10001;
  try {
    alpha.Send(dkMessage, QStringLiteral("první"));
    ADD_FAILURE() << "no stream error";
  } catch (const EOvFileOpenError& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot open file \"%1\"").arg(file(QStringLiteral("setup.dbg")))))
        << e.what();
  }
  EXPECT_FALSE(OvApplicationLogExists());
  EXPECT_NO_THROW(alpha.Send(dkMessage, QStringLiteral("druhá"))); // within the ten seconds: no new attempt

  // Fixed, the next reading starts the log.
  QDir().rmdir(file(QStringLiteral("setup.dbg")));
  // The failed attempt counted as a reading, so another ten seconds must pass before the log is
  // tried again. The second text is not kept for later and is missing from the expected log.
  now += 10001;
  alpha.Send(dkMessage, QStringLiteral("třetí"));
  OvFreeApplicationLog();
  EXPECT_EQ(logTexts(file(QStringLiteral("setup.dbg"))), QStringList({"Log started.", "třetí", "Log stopped."}));

  // A file that cannot even be created.
  const QByteArray oldState = qgetenv("XDG_STATE_HOME");
  // A folder cannot be created below a regular file, so the fallback log fails at creation, not at
  // opening as above.
  qputenv("XDG_STATE_HOME", file(QStringLiteral("ORVEX.CFG")).toLocal8Bit()); // a file, not a folder
  const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  QDir().mkpath(configHome + QStringLiteral("/orvex"));
  config("Enabled=1\r\nApplications=*", configHome + QStringLiteral("/orvex/ORVEX.CFG"));
  setProgram(QStringLiteral("setup.exe"), dir.filePath(QStringLiteral("not-there")));
  EXPECT_THROW(OvReadDebugLogSettings(), EOvFileCreateError);
  EXPECT_FALSE(OvApplicationLogExists());
  // The environment belongs to the whole process, so the old value must return for later tests.
  // The checks above use EXPECT, so a failure there still reaches this line.
  qputenv("XDG_STATE_HOME", oldState);
  QFile::remove(configHome + QStringLiteral("/orvex/ORVEX.CFG"));
}

// A whole program: the unit starts the log before anything else and at the
// end writes "Log stopped." and closes the viewer's link, without the
// farewell of a general debugger freed too early.
TEST(ProgramLifecycle, StartAndEndOfTheUnit) {
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("ovdbgsend"));
  // The program runs from a copy in the temporary folder, so its settings and its log lie beside
  // it there.
  ASSERT_TRUE(QFile::copy(OvToolPath(QStringLiteral("ovdbgsend")), program));
  {
    // The inner block closes the file before the program starts, so the program finds the complete
    // settings.
    QFile cfg(dir.filePath(QStringLiteral("ORVEX.CFG")));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[DebuggerLog]\r\nEnabled=1\r\nApplications=ovdbgsend.exe\r\n");
  }
  // Started before the program, so there is a viewer to receive the message and to report the
  // closing of the link.
  OvViewerProcess viewer;
  ASSERT_TRUE(viewer.started());
  QProcess run;
  run.start(program, {QStringLiteral("--section"), QStringLiteral("Foo"), QStringLiteral("--kind"), QStringLiteral("2"),
                      QStringLiteral("zpráva")});
  ASSERT_TRUE(run.waitForFinished(10000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" Foo 2 zpráva")).isNull());
  EXPECT_FALSE(viewer.waitFor(QStringLiteral("closed link")).isNull());
  // Checked after "closed link" has arrived, so a farewell sent before the link closed would
  // already have been printed.
  EXPECT_FALSE(viewer.printed(QStringLiteral("Proboha")));
  EXPECT_EQ(logTexts(dir.filePath(QStringLiteral("ovdbgsend.dbg"))),
            QStringList({"Log started.", "Warn: zpráva", "Log stopped."}));
}
} // namespace
