#pragma once
// OidRepair without a window: the same check and log, for a scheduled check
// on a server or a check before an upgrade.
//
//   OidRepair --connection NAME|KEY [--check] [--log FILE]
//
// The log goes to standard output (UTF-8), one row a line as OvLogLine makes
// it, and to FILE as well with --log.
#include <QString>
#include <QStringList>

class QTextStream;

// Exit statuses of a command-line run.
enum TOvOidExit : int {
  oeClean = 0,        // nothing lags, or everything was fixed
  oeLagging = 1,      // --check found generators behind the data
  oeError = 2,        // the run ended on an error
  oeIncomplete = 3,   // the run finished, but some class could not be checked
};

struct TOvOidArguments {
  QString Connection;   // a packed connection key or a connection name
  bool Check = false;
  QString LogFile;
};

// True when the arguments ask for the command line (one of its options
// among them); the window is the program otherwise.
bool OvWantsCommandLine(const QStringList& arguments);

// Reads the options after the program name; false with a message for an
// unknown option, a missing value or no connection.
bool OvParseOidArguments(const QStringList& arguments, TOvOidArguments& parsed, QString& error);

// Runs the check on the named connection and returns the exit status; an
// error's message goes to err.
int OvRunOidCommandLine(const TOvOidArguments& arguments, QTextStream& out, QTextStream& err);

// The whole command-line program (parsing included): what main returns.
int OvOidCommandLineMain(const QStringList& arguments, QTextStream& out, QTextStream& err);
