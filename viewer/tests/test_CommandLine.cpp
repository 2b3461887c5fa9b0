// QVXView's command line: usage and version for people and scripts, refused
// options, and which parameters are files to open.
#include "uCommandLine.h"

#include "OvTestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ParametersSortIntoCommands) {
  using K = OvViewerCommand;
  const struct {
    QStringList args;
    K::Kind kind;
    QStringList files;
    bool newWindow;
  } cases[] = {
      {{}, K::Open, {}, false},
      {{"a.QVX", "b.QVX"}, K::Open, {"a.QVX", "b.QVX"}, false},
      {{"--new-window", "a.QVX"}, K::Open, {"a.QVX"}, true},
      {{"a.QVX", "--new-window"}, K::Open, {"a.QVX"}, true},
      // After "--" everything is a file, even what looks like an option.
      {{"--", "--help", "-x.QVX"}, K::Open, {"--help", "-x.QVX"}, false},
      // A single dash and names starting with one dash stay file names.
      {{"-", "-a.QVX"}, K::Open, {"-", "-a.QVX"}, false},
      {{"a.QVX", "--help"}, K::Help, {}, false},
      {{"-h"}, K::Help, {}, false},
      {{"--version", "a.QVX"}, K::Version, {}, false},
      {{"--export", "o.pdf", "a.QVX"}, K::Export, {}, false},
      {{"--print", "a.QVX"}, K::Export, {}, false},
      {{"--print", "--pages", "1-3", "a.QVX"}, K::Export, {}, false},
      // The export command comes first; later it is no option of a window.
      {{"a.QVX", "--export"}, K::Bad, {}, false},
      {{"a.QVX", "--verbose"}, K::Bad, {}, false},
      {{"--new-windows"}, K::Bad, {}, false},
  };
  for (const auto& c : cases) {
    const OvViewerCommand command = OvParseViewerCommand(c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(command.kind, c.kind) << what;
    if (c.kind == K::Open) {
      EXPECT_EQ(command.files, c.files) << what;
      EXPECT_EQ(command.newWindow, c.newWindow) << what;
    }
    if (c.kind == K::Bad) {
      EXPECT_TRUE(command.error.contains(c.args.last())) << what;
    }
  }
}

// The program itself, as a script or a person at a terminal runs it: no
// window may open for any of these, so there is no display either.
TEST(CommandLine, ProgramAnswersHelpVersionAndBadOptionsOnTheTerminal) {
  const QString program = OvProgramPath(QStringLiteral("QVXView"));
  ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const struct {
    QStringList args;
    int exitCode;
    const char* out;  // expected on standard output
    const char* err;  // expected on standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: QVXView", ""},
      {{"-h"}, 0, "--new-window", ""},
      {{"--version"}, 0, "QVXView 2.01\n", ""},
      {{"--bogus", "a.QVX"}, 1, "", "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, c.args);
    ASSERT_TRUE(run.waitForFinished(20000)) << c.args.join(' ').toStdString();
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(run.exitCode(), c.exitCode) << what << " " << err.toStdString();
    if (*c.out) {
      EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << what << ": " << out.toStdString();
    }
    if (*c.err) {
      EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << what << ": " << err.toStdString();
      // A refused command line shows the usage where errors go, not on stdout.
      EXPECT_TRUE(err.contains(QStringLiteral("Usage: QVXView"))) << what;
      EXPECT_TRUE(out.isEmpty()) << what;
    } else {
      EXPECT_TRUE(err.isEmpty()) << what << ": " << err.toStdString();
    }
  }
}

}  // namespace
