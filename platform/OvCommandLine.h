#pragma once
// The options every program and tool shares: --help prints the usage and
// ends with 0, --version the version, an unknown option gives the usage on
// standard error and ends with 1. Runs before the application object exists,
// so a desktop program answers --help without a display. The manual pages
// are made from this help text at build time.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

// The framework's version, which a program without one of its own reports.
QString OvFrameworkVersionText();

struct TOvProgramInfo {
  QString Program{};          // name in the usage lines and the version line
  QString Description{};      // one paragraph below the usage
  QStringList Usage{};        // synopsis lines without the program name
  QString Version{};          // empty: the framework's
  // Windows-style switches ("-CONTINUE", "/continue"): in any case, with "-"
  // or "/" in front; the program reads them itself.
  QStringList Switches{};
  // First words that name a command ("list", "get"); options may follow.
  QStringList Commands{};
  // Options end at the first argument that is not one (after the command),
  // so a value such as "-5" later on is taken as it is.
  bool OptionsFirst = false;
  // Arguments that are not options (files to open): none is an error.
  bool Positional = true;
  // A desktop program: Qt's own options ("-platform offscreen", "-style X")
  // pass on to the application object.
  bool Gui = false;
  // The program's own options (more can be added before Process).
  QList<QCommandLineOption> Options{};
  // The exit code of an unknown option. 1, unless the program's 1 reports
  // an outcome a script acts on (generators lag, findings, no such key).
  int UsageExit = 1;
};

class TOvCommandLine {
public:
  explicit TOvCommandLine(TOvProgramInfo info);

  // The program's own options; add them before Process.
  QCommandLineParser& Parser() { return FParser; }
  void AddOption(const QCommandLineOption& option) { FParser.addOption(option); }

  // Checks the arguments (without the program name). Returns the exit code
  // when the program is to end now (help, version: 0 with the text on out;
  // unknown option or missing value: UsageExit with the usage on err), otherwise
  // nothing and the parser holds the values.
  std::optional<int> Process(const QStringList& arguments, QTextStream& out, QTextStream& err);
  // The same on the process's standard output and error.
  std::optional<int> Process(const QStringList& arguments);
  // argv as Qt would read it, without the program name (for main before the
  // application object exists).
  static QStringList Arguments(int argc, char** argv);

  // One of the program's Windows-style switches.
  bool IsSwitch(const QString& argument) const;

  QString HelpText() const;
  QString VersionText() const;
  QString UsageText() const;

private:
  TOvProgramInfo FInfo;
  QCommandLineParser FParser;
  QCommandLineOption FHelp;
  QCommandLineOption FVersion;
};
