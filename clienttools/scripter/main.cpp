// Scripter: edits, compiles and runs SQL scripts against a connection of
// the system, and extracts tables into scripts, stream files and text
// files; the same from the command line without a window (uCmdLine.h).
#include "fMain.h"
#include "uCmdLine.h"

#include "OvApplication.h"
#include "OvCommandLine.h"
#include "uClientExe.h"
#include "uComServ.h"
#include "uConnArg.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// What every start of the tool does before its first form: the layer reads
// connections from the repository.
void startClientTool() { OvUseRepositoryForObjectSpaces(); }

// The connection key for a --connection argument (a key or a name).
QString connectionKey(const QString& nameOrKey) { return OvPackGUID(OvConnectionFromArgument(nameOrKey)); }

int runCommandLine(int argc, char** argv, const QStringList& args) {
  QCoreApplication app(argc, argv);  // no display needed
  // No alive notification: a lost server ends the run with its error.
  const TOvClientToolUnits units(false);
  startClientTool();
  QTextStream out(stdout), err(stderr);
  const int code = OvRunScripterCommandLine(args, connectionKey, nullptr, out, err);
  OvFinalizeApp();
  return code;
}

} // namespace

int main(int argc, char** argv) {
  const QStringList args = TOvCommandLine::Arguments(argc, argv);
  const auto valued = [](const char* name, const char* text, const char* value) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text), QString::fromLatin1(value));
  };
  TOvCommandLine cl(
      {.Program = QStringLiteral("Scripter"),
       .Description = QStringLiteral(
           "Edits, compiles and runs SQL scripts against a connection of the application server and extracts "
           "tables or the whole storage into scripts, streams or text files. With --connection it runs without a "
           "window: --execute prints each statement's line and the rows it changed, --extract writes FILE. Exit "
           "code 0 on success, 2 on an error."),
       .Usage = {QString(),
                 QStringLiteral("--connection NAME|KEY --execute FILE.sql [--archive FILE.OVK] [--set NAME=VALUE]..."),
                 QStringLiteral("--connection NAME|KEY --extract TABLE|--all --to script|stream|text FILE [--append] "
                                "[--right-order]")},
       .Switches = {QStringLiteral("LOCAL"), QStringLiteral("REMOTE"), QStringLiteral("SELFREMOTE"),
                    QStringLiteral("AUTOMATION"), QStringLiteral("EMBEDDING"), QStringLiteral("REGSERVER"),
                    QStringLiteral("UNREGSERVER")},
       .Gui = true,
       .Options = {valued("connection", "The connection, by name or packed key.", "name|key"),
                   valued("execute", "Run the script <file>.", "file"),
                   valued("archive", "The archive file of exported and imported streams.", "file"),
                   valued("set", "Substitute <name=value> in the script.", "name=value"),
                   valued("extract", "Extract the table.", "table"),
                   {QStringLiteral("all"), QStringLiteral("Extract the whole storage.")},
                   valued("to", "Extract to a script, a stream or a text file (followed by the file).", "kind"),
                   {QStringLiteral("append"), QStringLiteral("Append to the file.")},
                   {QStringLiteral("right-order"), QStringLiteral("Extract in the order of the dependencies.")}}});
  if (const auto code = cl.Process(args)) return *code;
  if (OvIsScripterCommandLine(args)) return runCommandLine(argc, argv, args);

  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Scripter"));
  QApplication::setOrganizationName(QStringLiteral("KELTRA a.s."));
  const TOvClientToolUnits units;
  // REGSERVER / UNREGSERVER end the program here.
  OvApplicationInitialize();
  startClientTool();
  int code = 0;
  {
    TfrmMain frmMain;
    frmMain.show();
    code = QApplication::exec();
  }
  // The form and its components are gone; the framework ends last.
  OvFinalizeApp();
  return code;
}
