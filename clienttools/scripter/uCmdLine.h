#pragma once
// Scripter without a window, for scripts and support staff:
//
//   Scripter --connection NAME|KEY --execute FILE.sql [--archive FILE.OVK] [--set NAME=VALUE]...
//   Scripter --connection NAME|KEY --extract TABLE|--all --to script|stream|text FILE [--append] [--right-order]
//
// Execution prints each statement's line and the rows it changed;
// extraction writes FILE. Exit code 0 on success, 2 on an error, whose
// message (with the script line where there is one) goes to the error
// output.
#include "uScripter.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class QTextStream;

struct TOvScripterCommand {
  QString Connection;  // a connection's name or packed key
  // --execute
  QString ScriptFile;
  QString ArchiveFile;
  QMap<QString, QString> Substitutions;
  // --extract
  QString Table;  // kOvAllTables for --all
  TOvExtractTarget Target = TOvExtractTarget::None;
  QString OutputFile;
  bool Append = false;
  bool RightOrder = false;

  bool IsExtract() const { return Target != TOvExtractTarget::None; }
};

// True when the arguments ask for the command line rather than the window.
bool OvIsScripterCommandLine(const QStringList& args);
// Reads the arguments; false with the reason in error when they are not
// one of the two forms above.
bool OvParseScripterCommand(const QStringList& args, TOvScripterCommand& command, QString& error);

// The connection key (packed GUID) for a --connection argument; raises
// when there is no such connection.
using TOvConnectionLookup = std::function<QString(const QString& nameOrKey)>;

// Runs the command and returns the exit code.
int OvRunScripterCommand(const TOvScripterCommand& command, const TOvConnectionLookup& lookup,
                         std::shared_ptr<TOvScriptConnector> connector, QTextStream& out, QTextStream& err);
// Parses and runs; a usage error gives its reason and the usage, and code 2.
int OvRunScripterCommandLine(const QStringList& args, const TOvConnectionLookup& lookup,
                             std::shared_ptr<TOvScriptConnector> connector, QTextStream& out, QTextStream& err);
