// ovdbgsend: sends one debug message the way a framework program does, to
// check that a viewer (or the program's log) receives it.
#include "uError.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Sends a debug message to the debug viewer and the program's log."));
  parser.addHelpOption();
  QCommandLineOption sectionOpt(QStringLiteral("section"), QStringLiteral("Section name (default General)."), QStringLiteral("name"));
  QCommandLineOption kindOpt(QStringLiteral("kind"), QStringLiteral("Message kind (default 1)."), QStringLiteral("number"), QStringLiteral("1"));
  parser.addOptions({sectionOpt, kindOpt});
  parser.addPositionalArgument(QStringLiteral("text"), QStringLiteral("The message."));
  parser.process(app);

  bool ok = false;
  const int kind = parser.value(kindOpt).toInt(&ok);
  if (!ok) {
    std::fprintf(stderr, "ovdbgsend: --kind takes a number\n");
    return 2;
  }
  const QString text = parser.positionalArguments().join(u' ');
  try {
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
