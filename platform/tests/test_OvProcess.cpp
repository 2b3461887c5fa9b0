/*
 * Covers splitting command lines by the Windows rules, turning Windows program and library names
 * into native ones, and running programs. The name and splitting tests only compare strings; the
 * others start real /bin/sh children. One way of running reports whether the program started, the
 * other gives its exit code.
 */
#include "OvPaths.h"
#include "OvProcess.h"

#include <gtest/gtest.h>

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// The bar between words shows in a failure where one ends: [prog|a b] is two words, not three.
[[maybe_unused]] static void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[' << l.join("|").toStdString() << ']';
}

// The first word follows simpler rules than the rest. In "pro"g" x the quotes just switch quoting
// on and off: pro is quoted, g is not, and the last quote opens a group that takes in the blank,
// giving prog x.
TEST(OvProcess, CommandLinesSplitByWindowsRules) {
  struct { const char* line; QStringList words; } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a   b  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" /S", {"C:\\Program Files\\x.exe", "/S"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \\\"a\\\"", {"prog", "\"a\""}},              // \" is a quote character
      {"prog a\\\\b", {"prog", "a\\\\b"}},                // backslashes without a quote stay
      {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},          // 2n backslashes before a quote: n, and the quote closes
      {"prog \"a\\\\\\\"\" b", {"prog", "a\\\"", "b"}},    // 2n+1: n and a literal quote
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},               // "" inside a group
      {"prog \"\"", {"prog", ""}},                         // an empty argument
      {"prog \"unfinished arg", {"prog", "unfinished arg"}},
      {"C:\\dir\\prog.exe a", {"C:\\dir\\prog.exe", "a"}}, // the program keeps its backslashes
      {"\"pro\"g\" x", {"prog x"}},                        // the program name knows only plain quotes
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(OvSplitCommandLine(QString::fromLatin1(c.line)), c.words) << c.line;
}

// Each function changes only its own extension, in either case, and leaves the path and the case
// of the stem alone. Without a dot, "exe" is a plain name.
TEST(OvProcess, WindowsProgramAndModuleNames) {
  struct { const char* in; const char* program; const char* module; } cases[] = {
      {"Setup.exe", "Setup", "Setup.exe"},  {"/opt/x/IBSETUP.EXE", "/opt/x/IBSETUP", "/opt/x/IBSETUP.EXE"},
      {"stg.dll", "stg.dll", "stg.so"},     {"STG.DLL", "STG.DLL", "STG.so"},
      {"plain", "plain", "plain"},          {"exe", "exe", "exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OvNativeProgramName(c.in), QString::fromLatin1(c.program));
    EXPECT_EQ(OvNativeModuleName(c.in), QString::fromLatin1(c.module));
  }
}

TEST(OvProcess, StartProgramWaitsOrNot) {
  EXPECT_TRUE(OvStartProgram("/bin/sh", {"-c", "exit 3"}, true));  // started: its exit code is not ours
  EXPECT_FALSE(OvStartProgram("/nonexistent/prog", {}, true));
  EXPECT_FALSE(OvStartProgram("", {}, false));
  EXPECT_EQ(OvServiceUnitName("ovprovider"), "ovprovider.service");
  EXPECT_EQ(OvServiceUnitName("ovprovider.service"), "ovprovider.service");
}

TEST(OvProcess, QuietRunsGiveExitCodesOrMinusOne) {
  // In the fourth script $$ is the shell's own process id, so it dies by a signal and has no exit
  // code. That, a timeout and a failed start all give -1, so a caller cannot tell them apart.
  struct { const char* script; int timeout; int code; } cases[] = {
      {"exit 0", 5000, 0}, {"exit 3", 5000, 3}, {"echo noise; echo more >&2; exit 1", 5000, 1},
      {"kill -9 $$", 5000, -1}, {"sleep 5", 100, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(OvRunQuiet("/bin/sh", {"-c", c.script}, c.timeout), c.code) << c.script;
  EXPECT_EQ(OvRunQuiet("/nonexistent/prog", {}, 1000), -1);
}
