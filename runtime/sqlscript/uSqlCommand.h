#pragma once
// What a statement of a script is: plain SQL for the database, or one of
// the component's own commands (COMMIT, ROLLBACK, EXPORT TABLE, IMPORT TABLE).
#include <QString>

enum class TOvStatementKind { Sql, Commit, Rollback, Export, Import };

struct TOvScriptStatement {
  TOvStatementKind Kind = TOvStatementKind::Sql;
  int Line = 0;
  QString Text;
  // EXPORT and IMPORT: the table as written (a quoted name keeps its case),
  // the condition of EXPORT's WHERE (empty for all rows) and the archive entry.
  QString Table;
  bool TableQuoted = false;
  QString Where;
  QString Entry;
};

// Longest archive entry name.
constexpr int kOvMaxEntryNameLength = 50;

// Reads one statement (substitutions already made). A malformed command of
// the component, or a command of an interactive client that the component
// does not run, raises EOvScriptError with the line.
TOvScriptStatement OvClassifyStatement(int line, const QString& text);
