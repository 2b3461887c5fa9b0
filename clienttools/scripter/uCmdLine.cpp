/*
 * Turns an argument list into one run of the scripter and an exit code. TParser fills a
 * TOvScripterCommand option by option and then checks that the options fit together.
 * OvRunScripterCommand resolves the connection, connects and hands over to extract or execute,
 * chosen by whether the command has a target. Parse faults come back as text, while faults during
 * a run arrive as exceptions; both end as a message on err and code 2.
 */
#include "uCmdLine.h"

#include <QFileInfo>
#include <QTextStream>

namespace {

const char* const kUsage =
    "Usage:\n"
    "  Scripter --connection NAME|KEY --execute FILE.sql [--archive FILE.OVK] [--set NAME=VALUE]...\n"
    "  Scripter --connection NAME|KEY --extract TABLE|--all --to script|stream|text FILE [--append] [--right-order]\n";

// An unknown word gives None, which the parser reports as a bad --to. A command that parsed with
// --to therefore has a real target, and IsExtract() can rely on that.
TOvExtractTarget targetOf(const QString& word) {
  if (word == u"script") return TOvExtractTarget::Script;
  if (word == u"stream") return TOvExtractTarget::Stream;
  if (word == u"text") return TOvExtractTarget::File;
  return TOvExtractTarget::None;
}

// Reads the options into command; the first fault is the error.
class TParser {
public:
  TParser(const QStringList& args, TOvScripterCommand& command) : args_(args), c_(command) {}

  QString Run() {
    // These flags live only during the parse. Whether the options suit each other is decided in
    // check() after the loop, so their order on the command line is free.
    bool execute = false, extract = false, all = false;
    while (i_ < args_.size()) {
      const QString option = args_[i_++];
      if (option == u"--connection") {
        if (!value(c_.Connection)) return missing(option);
      } else if (option == u"--execute") {
        execute = true;
        if (!value(c_.ScriptFile)) return missing(option);
      } else if (option == u"--archive") {
        if (!value(c_.ArchiveFile)) return missing(option);
      } else if (option == u"--set") {
        QString pair;
        if (!value(pair)) return missing(option);
        const qsizetype eq = pair.indexOf(u'=');
        // indexOf gives -1 without "=" and 0 for an empty name; both are refused. Only the first
        // "=" splits: "A=B=C" sets A to "B=C", and "A=" sets A to an empty text. A repeated name
        // keeps its last value.
        if (eq <= 0) return QStringLiteral("--set needs NAME=VALUE, not \"%1\"").arg(pair);
        c_.Substitutions.insert(pair.left(eq), pair.mid(eq + 1));
      } else if (option == u"--extract") {
        extract = true;
        // value() would refuse "--all" because it looks like an option, so it is left unread here
        // and the next turn of the loop sets the flag.
        if (i_ < args_.size() && args_[i_] == u"--all") continue;  // read as the next option
        if (!value(c_.Table)) return QStringLiteral("--extract needs a table or --all");
      } else if (option == u"--all") {
        all = true;
      } else if (option == u"--to") {
        QString kind;
        if (!value(kind) || (c_.Target = targetOf(kind)) == TOvExtractTarget::None)
          return QStringLiteral("--to needs script, stream or text");
        if (!value(c_.OutputFile)) return QStringLiteral("--to %1 needs a file").arg(kind);
      } else if (option == u"--append") {
        c_.Append = true;
      } else if (option == u"--right-order") {
        c_.RightOrder = true;
      } else {
        return QStringLiteral("Unknown option \"%1\"").arg(option);
      }
    }
    return check(execute, extract, all);
  }

private:
  // The value after an option; an option in its place is no value.
  bool value(QString& into) {
    // Because of this test a file or table name that begins with "--" cannot be given.
    if (i_ >= args_.size() || args_[i_].startsWith(QStringLiteral("--"))) return false;
    into = args_[i_++];
    // An empty argument is consumed but still counts as a missing value.
    return !into.isEmpty();
  }
  static QString missing(const QString& option) { return QStringLiteral("%1 needs a value").arg(option); }

  QString check(bool execute, bool extract, bool all) {
    if (c_.Connection.isEmpty()) return QStringLiteral("--connection is missing");
    // Equal flags mean that both forms were given or neither was.
    if (execute == extract) return QStringLiteral("Give either --execute or --extract");
    if (execute) {
      if (c_.Target != TOvExtractTarget::None || all || c_.Append || c_.RightOrder)
        return QStringLiteral("--to, --all, --append and --right-order belong to --extract");
      return QString();
    }
    if (!c_.ArchiveFile.isEmpty() || !c_.Substitutions.isEmpty())
      return QStringLiteral("--archive and --set belong to --execute");
    // Refuses a table together with --all: with "--extract T --all" both sides are true. It has to
    // run before Table is set to kOvAllTables below, or --all alone would fail as well.
    if (all == !c_.Table.isEmpty()) return QStringLiteral("--extract needs a table or --all");
    if (all) c_.Table = kOvAllTables;
    if (c_.Target == TOvExtractTarget::None) return QStringLiteral("--to is missing");
    return QString();
  }

  const QStringList& args_;
  TOvScripterCommand& c_;
  // Index of the next unread argument; Run() and value() both advance it.
  qsizetype i_ = 0;
};

void execute(TOvScripter& scripter, const TOvScripterCommand& command, QTextStream& out) {
  // An empty name stays empty. No OnChooseArchive is set here, so without --archive an EXPORT or
  // IMPORT gets a null stream.
  scripter.ArchiveFileName = command.ArchiveFile.isEmpty() ? QString() : QFileInfo(command.ArchiveFile).absoluteFilePath();
  scripter.Script().OnStatement = [&out](TOvInterbaseScript&, const TOvScriptStatement& statement, qint64 rows) {
    if (rows < 0) out << QStringLiteral("Line %1\n").arg(statement.Line);
    else out << QStringLiteral("Line %1: %2 %3\n").arg(statement.Line).arg(rows).arg(rows == 1 ? QLatin1String("row") : QLatin1String("rows"));
    out.flush();
  };
  scripter.Script().SQL = OvReadScriptFile(command.ScriptFile);
  scripter.Execute(command.Substitutions);
}

void extract(TOvScripter& scripter, const TOvScripterCommand& command) {
  scripter.Script().RightOrder = command.RightOrder;
  switch (command.Target) {
    case TOvExtractTarget::Script: {
      // The lines a script in the editor would get, then saved.
      QStringList lines;
      // OvWriteScriptFile replaces the whole file, so appending means reading the old lines first.
      // A missing file simply starts from no lines.
      if (command.Append && QFileInfo::exists(command.OutputFile)) lines = OvReadScriptFile(command.OutputFile);
      scripter.ExtractToStrings(command.Table, lines, command.Append);
      OvWriteScriptFile(command.OutputFile, lines);
      break;
    }
    case TOvExtractTarget::Stream:
      scripter.ExtractToStreamFile(command.Table, command.OutputFile, command.Append);
      break;
    case TOvExtractTarget::File:
      scripter.ExtractToTextFile(command.Table, command.OutputFile, command.Append);
      break;
    // Not reached from OvRunScripterCommand, which calls extract only when IsExtract() is true.
    case TOvExtractTarget::None:
      break;
  }
}

} // namespace

// One argument with "--" is enough, even an unknown one, so a mistyped option ends in the usage
// text and not in a window.
bool OvIsScripterCommandLine(const QStringList& args) {
  for (const QString& a : args)
    if (a.startsWith(QStringLiteral("--"))) return true;
  return false;
}

bool OvParseScripterCommand(const QStringList& args, TOvScripterCommand& command, QString& error) {
  // Starts from defaults so that nothing of an earlier command survives. After a failure command
  // holds whatever was read before the fault.
  command = TOvScripterCommand();
  error = TParser(args, command).Run();
  return error.isEmpty();
}

int OvRunScripterCommand(const TOvScripterCommand& command, const TOvConnectionLookup& lookup,
                         std::shared_ptr<TOvScriptConnector> connector, QTextStream& out, QTextStream& err) {
  try {
    // Created inside the try block: when something throws, the scripter is destroyed, and an open
    // archive closed with it, before the handler writes the message.
    TOvScripter scripter(std::move(connector));
    scripter.Script().SetConnection(lookup(command.Connection));
    scripter.Script().Connect();
    if (command.IsExtract()) extract(scripter, command);
    else execute(scripter, command, out);
    out.flush();
    return 0;
  } catch (const std::exception& e) {
    err << QString::fromUtf8(e.what()) << '\n';
  }
  out.flush();
  err.flush();
  return 2;
}

int OvRunScripterCommandLine(const QStringList& args, const TOvConnectionLookup& lookup,
                             std::shared_ptr<TOvScriptConnector> connector, QTextStream& out, QTextStream& err) {
  TOvScripterCommand command;
  QString error;
  // The usage text follows parse faults only; a fault during the run prints just its own message.
  if (!OvParseScripterCommand(args, command, error)) {
    err << error << '\n' << kUsage;
    err.flush();
    return 2;
  }
  return OvRunScripterCommand(command, lookup, std::move(connector), out, err);
}
