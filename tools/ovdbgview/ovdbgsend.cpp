// ovdbgsend: sends one debug message the way a framework program does, to
// check that a viewer (or the program's log) receives it.
#include "OvCommandLine.h"
#include "uError.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Exits with 0 once the message is sent, 1 when sending throws and 2 when the kind is not a
// number; command line handling may end it earlier with its own code.
int main(int argc, char** argv) {
  const QCommandLineOption sectionOpt(QStringLiteral("section"), QStringLiteral("Section name (default General)."),
                                      QStringLiteral("name"));
  const QCommandLineOption kindOpt(QStringLiteral("kind"), QStringLiteral("Message kind (default 1)."),
                                   QStringLiteral("number"), QStringLiteral("1"));
  TOvCommandLine cl({.Program = QStringLiteral("ovdbgsend"),
                     .Description = QStringLiteral("Sends one debug message the way a framework program does, to the "
                                                   "debug viewer and the program's log."),
                     .Usage = {QStringLiteral("[--section NAME] [--kind N] TEXT...")},
                     .Options = {sectionOpt, kindOpt}});
  cl.Parser().addPositionalArgument(QStringLiteral("text"), QStringLiteral("The message."));
  // Runs before the application object exists, so the arguments are taken from argc and argv.
  if (const auto code = cl.Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  const QCommandLineParser& parser = cl.Parser();
  QCoreApplication app(argc, argv);

  bool ok = false;
  // toInt returns 0 on failure, so only ok tells a valid 0 from a word.
  const int kind = parser.value(kindOpt).toInt(&ok);
  if (!ok) {
    std::fprintf(stderr, "ovdbgsend: --kind takes a number\n");
    return 2;
  }
  // Unquoted words become one message, joined by single spaces.
  const QString text = parser.positionalArguments().join(u' ');
  try {
    // General, given or implied, goes through the shared Debugger. Another name gets a debugger of
    // its own for this one message; the comparison is case-sensitive, so general counts as another
    // name.
    if (parser.isSet(sectionOpt) && parser.value(sectionOpt) != u"General") {
      TOvDebugger section(parser.value(sectionOpt), QStringLiteral("ovdbgsend"));
      section.Send(kind, text);
    } else {
      Debugger->Send(kind, text);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovdbgsend: %s\n", e.what());
    return 1;
  }
  return 0;
}
