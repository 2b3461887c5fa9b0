#pragma once
// Relations without a window, for scripts and support staff:
//   Relations --connection NAME|KEY --find 0|1|2|3 [--repair]
// --find takes the items of the wizard's search choice (0-2 one kind each,
// 3 all kinds in kind order) and prints one line per finding: kind,
// description, identifier, separated by tabs; it exits 0 with no finding
// and 1 with some. --repair applies every finding in one transaction and
// prints each with what was done as a fourth column; it exits 0. Errors
// exit 2 with the message on the error output (a repair then changed
// nothing).
#include "OvGuid.h"

#include <QStringList>
#include <functional>

class QTextStream;

// Whether the arguments ask for the command line instead of the window.
bool RelIsCommandLine(const QStringList& args);

// The connection key named by the argument of --connection (a name or a
// packed key); raises an error for one that is not stored.
using TOvConnectionLookup = std::function<GUID(const QString& nameOrKey)>;

// Runs the command line (args without the program) on an object space made
// by OvCreateObjectSpace; returns the exit code.
int RelRunCommandLine(const QStringList& args, QTextStream& out, QTextStream& err, const TOvConnectionLookup& lookup);
