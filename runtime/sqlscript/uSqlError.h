#pragma once
// Errors of the SQL script component: database and extraction failures, and
// faults of a script, which name the line of the statement.
#include "OvException.h"

#include <QString>

class QSqlError;

class EOvSqlError : public OvException {
public:
  using OvException::OvException;
};

// A script fault or a failed statement: Line is the 1-based line of the
// statement's first character, Start the beginning of its text, Reason what
// went wrong. The message holds all three.
class EOvScriptError : public EOvSqlError {
public:
  EOvScriptError(int line, const QString& start, const QString& reason);
  int Line = 0;
  QString Start;
  QString Reason;
};

// The first line of a statement, shortened for messages.
QString OvStatementStart(const QString& text);
// The engine's own text of a failure.
QString OvSqlErrorText(const QSqlError& error);
