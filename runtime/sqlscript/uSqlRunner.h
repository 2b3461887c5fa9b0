#pragma once
// One run of a script: its statements in order inside the component's
// transaction, the component's own commands carried out, and the first
// failure rolled back and reported with its line.
#include "uSqlCommand.h"

#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

class TOvInterbaseScript;
class TOvSqlCatalog;

class TOvScriptRun {
public:
  TOvScriptRun(TOvInterbaseScript& script, const TOvSqlCatalog& catalog);
  void Run();

private:
  void begin(const TOvScriptStatement* at);
  void finish(bool commit, const TOvScriptStatement* at);
  qint64 run(const TOvScriptStatement& st);
  qint64 runSql(const TOvScriptStatement& st);
  qint64 runExport(const TOvScriptStatement& st);
  qint64 runImport(const TOvScriptStatement& st);
  QString tableOf(const TOvScriptStatement& st) const;
  // The archive event's stream for the entry; none stops the run.
  std::unique_ptr<QIODevice> streamOf(const TOvScriptStatement& st, bool writing);
  void rollbackAfterFailure();

  TOvInterbaseScript& script_;
  const TOvSqlCatalog& catalog_;
  QSqlDatabase db_;
  bool open_ = false;
  // One query serves every statement of a transaction; a new transaction gets a new one.
  std::unique_ptr<QSqlQuery> query_;
};
