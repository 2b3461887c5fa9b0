// The command line for scripts: the same conversions, no window, clear errors.
#include "OvTestSupport.h"
#include "OvVariant.h"
#include "uFunc.h"
#include "uMorph.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The exit code and both streams of one call of IdRunCommandLine.
struct CliRun {
  int code;
  QString out;
  QString err;
};

// Runs the command line inside the test process, with strings in place of the standard streams.
CliRun run(const QStringList& args) {
  QString out, err;
  QTextStream o(&out), e(&err);
  const int code = IdRunCommandLine(args, o, e);
  // Flushed before the strings are returned, so that nothing still held by a stream is missing
  // from the result.
  o.flush();
  e.flush();
  return {code, out, err};
}

struct CliCase {
  const char* name;
  QStringList args;
  int code;
  QString out;
  QString errPart;  // a part of the message on the error stream
};

// Exit code 0 puts the result on the output stream alone; 1 (text that cannot be converted) and 2
// (wrong use) leave that stream empty and explain on the error stream. In the padding case, 26
// characters of 5 bits carry 130 bits, two more than a GUID has; unpacking drops them, and only
// packing again shows the difference.
TEST(IdMorphCommandLine, ConvertsOrExplainsWhatIsWrong) {
  const CliCase cases[] = {
      {"tuple", {"--convert", "(0, 0, 0, 192, 0, 0, 0, 0, 0, 0, 70)"}, 0, "0000000000001K0000000000CS\n", ""},
      {"quoted braced", {"--convert", "'{03020100-0504-0706-0809-0A0B0C0D0E0F}'"}, 0, "000K40S40O30I20D1C5KS3CI1W\n", ""},
      {"packed", {"--convert", "000k40s40o30i20d1c5ks3ci1w"}, 0, "{03020100-0504-0706-0809-0A0B0C0D0E0F}\n", ""},
      {"short tuple", {"--convert", "(1, 2, 3)"}, 1, "", "'' is not a valid integer value"},
      {"bad braced", {"--convert", "{0302}"}, 1, "", "'{0302}' is not a valid GUID value"},
      {"packed text of another length", {"--convert", "ABC"}, 1, "", "'ABC' is not a packed GUID"},
      {"packed text outside the alphabet", {"--convert", "000K40S40O30I20D1C5KS3CI1!"}, 1, "", "is not a packed GUID"},
      {"packed text with padding bits set", {"--convert", "000K40S40O30I20D1C5KS3CI1Z"}, 1, "", "is not a packed GUID"},
      {"no text", {"--convert"}, 2, "", "Usage: IdMorph"},
      {"empty text", {"--convert", ""}, 2, "", "Usage: IdMorph"},
      {"extra argument", {"--new", "x"}, 2, "", "Usage: IdMorph"},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
    // Every string contains the empty string, so a case without an expected message needs its own
    // check that nothing was written.
    if (c.errPart.isEmpty())
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    else
      EXPECT_TRUE(r.err.contains(c.errPart)) << r.err.toStdString();
  }
}

TEST(IdMorphCommandLine, NewPrintsOneGuidBracedAndPacked) {
  const CliRun r = run({"--new"});
  ASSERT_EQ(r.code, 0);
  // The output ends with a line break; without SkipEmptyParts the split would give a third, empty
  // line.
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  GUID g;
  ASSERT_TRUE(OvTryStringToGuid(lines[0], g));
  EXPECT_EQ(lines[0], lines[0].toUpper());
  EXPECT_EQ(lines[1], OvPackGUID(g));
  EXPECT_FALSE(g.isNull());
  // A second run must give another GUID.
  EXPECT_NE(run({"--new"}).out, r.out);
}

// Qt's own options, such as -platform, and an empty list must still reach the window.
TEST(IdMorphCommandLine, OnlyItsOwnOptionsBypassTheWindow) {
  EXPECT_TRUE(IdIsCommandLine({"--convert", "x"}));
  EXPECT_TRUE(IdIsCommandLine({"--new"}));
  EXPECT_FALSE(IdIsCommandLine({}));
  EXPECT_FALSE(IdIsCommandLine({"-platform", "offscreen"}));
}

// Starts the built program itself, since only that covers the choice main makes before it creates
// an application object.
TEST(IdMorphProgram, RunsWithoutADisplay) {
  const QString program = OvProgramPath(QStringLiteral("IdMorph"));
  QProcess p;
  // A platform that does not exist: any attempt to open a window would abort.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "none-such");
  env.remove("DISPLAY");
  p.setProcessEnvironment(env);

  p.start(program, {"--convert", "{00000000-0000-0000-C000-000000000046}"});
  ASSERT_TRUE(p.waitForFinished(10000)) << program.toStdString();
  // An abort counts as a crash exit, which is checked apart from the exit code.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAllStandardOutput(), "0000000000001K0000000000CS\n");

  // The same QProcess can be started again because the first run has finished.
  p.start(program, {"--convert", "(1, 2)"});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(p.readAllStandardError().contains("is not a valid integer value"));
}

}  // namespace

// std::function gives the different lambdas one type for the table. A call that returns is
// reported by ADD_FAILURE, and an exception of another type passes the handler and fails the test
// as well.
TEST(IdMorphErrors, OneConversionErrorWithThePlatform) {
  // The converter's errors and the platform's conversions meet in one handler.
  const struct { const char* what; std::function<void()> call; const char* message; } cases[] = {
      {"tuple", [] { IdParseTuple("(1, 2-3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"); }, "'2-3' is not a valid integer value"},
      {"braced", [] { IdConvert("{not-a-guid}"); }, "'{not-a-guid}' is not a valid GUID value"},
      {"platform", [] { OvStrToInt("abc"); }, "'abc' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message)) << c.what;
    }
  }
}
