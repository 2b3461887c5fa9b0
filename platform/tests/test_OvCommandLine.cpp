/*
 * Runs the command line handling on sample programs and checks what the user sees and what the
 * program gets. Process either answers by itself, with an exit code and a text on one of two
 * streams, or returns no code, which tells the program to go on. A table covers the outcomes; two
 * further tests look at the parsed values and the help text.
 */
#include "OvCommandLine.h"

#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// An empty code means the program goes on; 0 is a request answered, another number a usage error.
struct Outcome {
  std::optional<int> code;
  QString out, err;
};

Outcome process(const TOvProgramInfo& info, const QStringList& args) {
  TOvCommandLine cl(info);
  Outcome o;
  QTextStream out(&o.out), err(&o.err);
  o.code = cl.Process(args, out, err);
  return o;
}

// A tool with commands whose options come before its positional arguments.
TOvProgramInfo repoTool() {
  // OptionsFirst ends the options at the first argument after the command, so in "set KEY -5" the
  // "-5" is a value and not an unknown option.
  return {.Program = QStringLiteral("tool"),
          .Description = QStringLiteral("Does things."),
          .Usage = {QStringLiteral("get [--root N] KEY"), QStringLiteral("set KEY VALUE")},
          .Switches = {QStringLiteral("REMOTE")},
          .Commands = {QStringLiteral("get"), QStringLiteral("set")},
          .OptionsFirst = true,
          .Options = {{QStringLiteral("root"), QStringLiteral("Root."), QStringLiteral("n")},
                      {QStringLiteral("o"), QStringLiteral("Output."), QStringLiteral("file")}}};
}

// The opposite kind: it takes no positional arguments, and being a Gui program it lets Qt's own
// options such as -platform through.
TOvProgramInfo desktopProgram() {
  return {.Program = QStringLiteral("Viewer"), .Version = QStringLiteral("2.01"), .Positional = false, .Gui = true};
}

TEST(CommandLine, AnswersOrGoesOn) {
  // The two parts are pieces of text to be found in the output, not the whole of it.
  struct Case {
    const char* name;
    TOvProgramInfo info;
    QStringList args;
    std::optional<int> code;
    QString outPart, errPart;
  };
  // Help and version go to the output stream with code 0, errors to the error stream with 1. The
  // last case sets UsageExit to 2, for a program that already uses 1 as a result.
  const Case cases[] = {
      {"nothing", repoTool(), {}, std::nullopt, "", ""},
      {"help", repoTool(), {"--help"}, 0, "Usage: tool get [--root N] KEY\n  or:  tool set KEY VALUE\n", ""},
      {"short help", repoTool(), {"-h"}, 0, "--root <n>", ""},
      {"help after a command", repoTool(), {"get", "--help"}, 0, "Does things.", ""},
      {"version", repoTool(), {"--version"}, 0, "tool " + OvFrameworkVersionText() + "\n", ""},
      {"own version names the framework's", desktopProgram(), {"--version"}, 0,
       "Viewer 2.01\nOrvex framework " + OvFrameworkVersionText() + "\n", ""},
      {"unknown option", repoTool(), {"get", "--bogus", "K"}, 1, "", "unknown option --bogus"},
      {"unknown option gives the usage", repoTool(), {"--bogus"}, 1, "", "Usage: tool get"},
      {"missing value", repoTool(), {"get", "--root"}, 1, "", "Missing value after '--root'"},
      {"options then arguments", repoTool(), {"get", "--root", "2", "KEY"}, std::nullopt, "", ""},
      {"a value like an option after the arguments", repoTool(), {"set", "KEY", "-5"}, std::nullopt, "", ""},
      {"single-dash option", repoTool(), {"set", "-o", "out", "KEY", "-"}, std::nullopt, "", ""},
      {"switch with a dash", repoTool(), {"-REMOTE", "get", "K"}, std::nullopt, "", ""},
      {"switch with a slash in another case", repoTool(), {"get", "/remote", "K"}, std::nullopt, "", ""},
      {"no positional arguments wanted", desktopProgram(), {"file.QVX"}, 1, "", "unexpected argument file.QVX"},
      {"Qt's options of a desktop program", desktopProgram(), {"-platform", "offscreen", "-reverse"}, std::nullopt, "", ""},
      {"Qt's options are not a tool's", repoTool(), {"-platform", "offscreen"}, 1, "", "unknown option -platform"},
      {"a program whose 1 means an outcome", {.Program = QStringLiteral("check"), .UsageExit = 2}, {"--bogus"}, 2, "",
       "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = process(c.info, c.args);
    EXPECT_EQ(o.code, c.code);
    // An empty part demands an empty stream, so a message sent to the wrong one fails the case.
    if (c.outPart.isEmpty()) EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    else EXPECT_TRUE(o.out.contains(c.outPart)) << o.out.toStdString();
    if (c.errPart.isEmpty()) EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    else EXPECT_TRUE(o.err.contains(c.errPart)) << o.err.toStdString();
  }
}

TEST(CommandLine, ValuesAndSwitchesReachTheProgram) {
  TOvCommandLine cl(repoTool());
  QString out, err;
  QTextStream o(&out), e(&err);
  // No code came back, so the program goes on. The switch between command and option does not end
  // the options: --root still gets its 7.
  ASSERT_FALSE(cl.Process({"get", "/REMOTE", "--root", "7", "KEY"}, o, e));
  EXPECT_EQ(cl.Parser().value(QStringLiteral("root")), QStringLiteral("7"));
  // Neither the command "get" nor the switch is left among the arguments.
  EXPECT_EQ(cl.Parser().positionalArguments(), QStringList{QStringLiteral("KEY")});
  // The declared name is REMOTE: case does not matter, but exactly one leading dash or a slash
  // does.
  EXPECT_TRUE(cl.IsSwitch(QStringLiteral("-Remote")));
  EXPECT_FALSE(cl.IsSwitch(QStringLiteral("REMOTE")));  // without "-" or "/" it is an argument
  EXPECT_FALSE(cl.IsSwitch(QStringLiteral("--REMOTE")));
}

TEST(CommandLine, HelpNamesTheProgramNotThePathItWasStartedBy) {
  TOvCommandLine cl(desktopProgram());
  const QString help = cl.HelpText();
  EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: Viewer [options]\n"))) << help.toStdString();
  // Qt's parser uses this placeholder for a program name it does not know, and it must not reach
  // the user.
  EXPECT_FALSE(help.contains(QStringLiteral("<executable_name>")));
  EXPECT_FALSE(help.contains(QStringLiteral("platform"))) << "Qt's own options stay out of the help";
}

}  // namespace
