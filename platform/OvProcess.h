#pragma once
// Starting programs and asking the service manager. The command lines the
// programs were configured with follow the Windows quoting rules, so they are
// split by those rules here.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

// Splits a command line the way Windows programs split theirs: blanks and
// tabs separate words; "..." groups; inside a word 2n backslashes before a
// quote give n backslashes and the quote opens or closes a group, 2n+1 give
// n backslashes and a literal quote; "" inside a group is a literal quote.
// The first word (the program) only knows plain quotes, no escapes.
QStringList OvSplitCommandLine(const QString& commandLine);

// Starts a program in the caller's current folder with the given environment
// (by default ours); its standard input is empty, its output goes where ours
// goes. With wait, waits for it to end without time limit. Returns whether it
// started.
bool OvStartProgram(const QString& program, const QStringList& arguments, bool wait,
                    const QProcessEnvironment& environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent));

// Runs a program with no input and its output dropped, waiting at most
// timeoutMs (a program still running then is killed). Returns its exit code,
// or -1 when it did not start, crashed or took too long.
int OvRunQuiet(const QString& program, const QStringList& arguments, int timeoutMs);

// The runner of systemctl: gets the arguments, returns the exit code, or -1
// when systemctl could not be run. Tests install their own.
using OvSystemctlRunner = std::function<int(const QStringList& arguments)>;
// Installs a runner (an empty one restores the real systemctl) and returns the previous one.
OvSystemctlRunner OvSetSystemctlRunner(OvSystemctlRunner runner);
int OvRunSystemctl(const QStringList& arguments);

// The unit name of a service ("postgresql" -> "postgresql.service").
QString OvServiceUnitName(const QString& serviceName);
// True when systemd manages this machine.
bool OvSystemdRunning();
