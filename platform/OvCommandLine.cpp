/*
 * Turns a program's command line into either an exit code or a parser full of values. The
 * constructor registers help, version, Qt's own options for desktop programs and the program's
 * options; Process then takes out switches and a leading command word, parses the rest, and either
 * answers, reports a problem or lets the program go on. Help and usage texts come from the same
 * program description and parser, so an option added after those calls is missing from them.
 */
#include "OvCommandLine.h"

#include <QTextStream>

#include <cstdio>

#ifndef OV_FRAMEWORK_VERSION
#error "the build defines OV_FRAMEWORK_VERSION"
#endif

QString OvFrameworkVersionText() { return QStringLiteral(OV_FRAMEWORK_VERSION); }

namespace {
// What QGuiApplication and QApplication take from the command line.
void addQtGuiOptions(QCommandLineParser& parser) {
  // Registered only so that the parser accepts them. A valued option also has to take its value
  // along: were "platform" listed as a flag, "-platform offscreen" would leave "offscreen" behind
  // as a positional argument.
  const char* const valued[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "style", "stylesheet",
                                "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry"};
  const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  for (const char* name : valued) {
    QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  for (const char* name : flags) {
    QCommandLineOption o(QString::fromLatin1(name));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
}

// Qt's text, or an unknown option named as it was written ("--fix", "-x").
QString parseProblem(const QCommandLineParser& parser, const QStringList& args) {
  // The parser gives unknown names without dashes, so the written form is searched for in args.
  // For "--fix=3" the name is "fix", the second test matches, and the message shows "--fix"
  // without the value. Only the first unknown name is reported.
  const QStringList unknown = parser.unknownOptionNames();
  if (unknown.isEmpty()) return parser.errorText();
  for (const QString& a : args)
    for (const QString& dashes : {QStringLiteral("--"), QStringLiteral("-")})
      if (a == dashes + unknown.front() || a.startsWith(dashes + unknown.front() + u'='))
        return QStringLiteral("unknown option %1").arg(a.section(u'=', 0, 0));
  return parser.errorText();
}

bool isSwitch(const QString& arg, const QStringList& switches) {
  // A lone "-" or "/" is not a switch. Just one leading character is removed, so "/continue"
  // matches "CONTINUE" but "--continue" does not and stays for the parser.
  if (arg.size() < 2 || (arg.front() != u'-' && arg.front() != u'/')) return false;
  return switches.contains(arg.mid(1), Qt::CaseInsensitive);
}
} // namespace

TOvCommandLine::TOvCommandLine(TOvProgramInfo info)
    : FInfo(std::move(info)),
      FHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints this help and ends.")),
      FVersion(QStringLiteral("version"), QStringLiteral("Prints the version and ends.")) {
  // "-platform" is one option, as Qt reads it; "-h" and "-o" still work.
  FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  FParser.setOptionsAfterPositionalArgumentsMode(FInfo.OptionsFirst ? QCommandLineParser::ParseAsPositionalArguments
                                                                    : QCommandLineParser::ParseAsOptions);
  FParser.addOption(FHelp);
  FParser.addOption(FVersion);
  // Qt's options go in before the program's: the parser refuses a name it already has, so in a
  // desktop program an own option called "style" would not be added.
  if (FInfo.Gui) addQtGuiOptions(FParser);
  FParser.addOptions(FInfo.Options);
}

bool TOvCommandLine::IsSwitch(const QString& argument) const { return isSwitch(argument, FInfo.Switches); }

QStringList TOvCommandLine::Arguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

QString TOvCommandLine::UsageText() const {
  QString text;
  // Without synopsis lines the usage is "[options]". An empty line inside Usage is different: it
  // stands for the program name alone, with no blank after it.
  const QStringList lines = FInfo.Usage.isEmpty() ? QStringList{QStringLiteral("[options]")} : FInfo.Usage;
  for (qsizetype i = 0; i < lines.size(); ++i)
    text += (i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("  or:  ")) + FInfo.Program +
            (lines.at(i).isEmpty() ? QString() : u' ' + lines.at(i)) + u'\n';
  return text;
}

QString TOvCommandLine::HelpText() const {
  // Qt's own text starts with a usage line naming the executable as it was
  // started; ours names the program the way its manual page does.
  QString options = FParser.helpText();
  // Everything before the "Options:" heading is cut off. If the heading is not found, the help
  // ends after the usage and description.
  const qsizetype start = options.indexOf(QStringLiteral("Options:"));
  options = start < 0 ? QString() : options.mid(start);
  QString text = UsageText();
  if (!FInfo.Description.isEmpty()) text += u'\n' + FInfo.Description + u'\n';
  return text + u'\n' + options;
}

QString TOvCommandLine::VersionText() const {
  const QString framework = OvFrameworkVersionText();
  const QString own = FInfo.Version.isEmpty() ? framework : FInfo.Version;
  QString text = FInfo.Program + u' ' + own + u'\n';
  // The framework line appears only when it adds something: a program at 2.1 on framework 3.0
  // prints two lines, one without its own version prints one.
  if (own != framework) text += QStringLiteral("Orvex framework ") + framework + u'\n';
  return text;
}

std::optional<int> TOvCommandLine::Process(const QStringList& arguments, QTextStream& out, QTextStream& err) {
  // The parser takes the first entry for the executable's name and skips it, so the real arguments
  // start at index 1. Switches are dropped before the command word is looked for; "/continue list"
  // therefore still has "list" at index 1.
  QStringList args{FInfo.Program};
  for (const QString& a : arguments)
    if (!isSwitch(a, FInfo.Switches)) args << a;
  // A command word is not the first positional argument that ends the options.
  if (args.size() > 1 && FInfo.Commands.contains(args.at(1))) args.removeAt(1);
  const auto answer = [&out](const QString& text) {
    out << text;
    out.flush();
    return 0;
  };
  QString problem;
  // parse() only reports, whereas QCommandLineParser::process() would end the program itself. The
  // order decides what wins: a parse error comes before help, help before version, and both before
  // the complaint about positional arguments, so "--help file" still prints the help.
  if (!FParser.parse(args)) problem = parseProblem(FParser, args);
  else if (FParser.isSet(FHelp)) return answer(HelpText());
  else if (FParser.isSet(FVersion)) return answer(VersionText());
  else if (!FInfo.Positional && !FParser.positionalArguments().isEmpty())
    problem = QStringLiteral("unexpected argument %1").arg(FParser.positionalArguments().constFirst());
  if (problem.isEmpty()) return std::nullopt;
  err << FInfo.Program << ": " << problem << '\n' << UsageText() << "Try '" << FInfo.Program << " --help' for more.\n";
  err.flush();
  return FInfo.UsageExit;
}

std::optional<int> TOvCommandLine::Process(const QStringList& arguments) {
  QTextStream out(stdout), err(stderr);
  return Process(arguments, out, err);
}
