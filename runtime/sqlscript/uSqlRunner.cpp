#include "uSqlRunner.h"

#include "uSqlCatalog.h"
#include "uSqlError.h"
#include "uSqlLexer.h"
#include "uSqlRowStream.h"
#include "uSqlScript.h"
#include "uSqlTransfer.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Statements whose changed rows are worth telling; asking the driver about
// other statements only makes it complain.
bool changesRows(const QString& text) {
  const std::vector<TOvSqlToken> head = OvSqlTokens(text, 1);
  if (head.empty()) return false;
  for (const char* word : {"INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "UPSERT"})
    if (OvIsWord(head[0], QLatin1StringView(word))) return true;
  return false;
}

[[noreturn]] void failAt(const TOvScriptStatement& st, const QString& reason) {
  throw EOvScriptError(st.Line, OvStatementStart(st.Text), reason);
}

} // namespace

TOvScriptRun::TOvScriptRun(TOvInterbaseScript& script, const TOvSqlCatalog& catalog)
    : script_(script), catalog_(catalog), db_(catalog.Database()) {}

void TOvScriptRun::begin(const TOvScriptStatement* at) {
  if (db_.transaction()) {
    open_ = true;
    return;
  }
  const QString reason = QStringLiteral("no transaction can be started: %1").arg(OvSqlErrorText(db_.lastError()));
  if (at) failAt(*at, reason);
  throw EOvSqlError(QStringLiteral("The script cannot run: %1").arg(reason));
}

void TOvScriptRun::finish(bool commit, const TOvScriptStatement* at) {
  open_ = false;
  if (commit ? db_.commit() : db_.rollback()) return;
  const QString reason = QStringLiteral("the transaction cannot be %1: %2")
                             .arg(commit ? QStringLiteral("committed") : QStringLiteral("rolled back"),
                                  OvSqlErrorText(db_.lastError()));
  if (at) failAt(*at, reason);
  throw EOvSqlError(QStringLiteral("The script ran, but %1").arg(reason));
}

void TOvScriptRun::rollbackAfterFailure() {
  if (!open_) return;
  open_ = false;
  // The statement's own error is what the user needs; a failing rollback
  // only means the database already dropped the transaction.
  db_.rollback();
}

void TOvScriptRun::Run() {
  TOvSqlSplitter splitter(script_.SQL, script_.Terminator);
  const TOvSubstituter substituter(script_.Substitutions);
  begin(nullptr);
  try {
    TOvRawStatement raw;
    while (splitter.Next(raw)) {
      if (raw.SetTerm) continue;
      const TOvScriptStatement st = OvClassifyStatement(raw.Line, substituter.Apply(raw.Text));
      const qint64 rows = run(st);
      if (script_.OnStatement) script_.OnStatement(script_, st, rows);
    }
    finish(true, nullptr);
  } catch (...) {
    rollbackAfterFailure();
    throw;
  }
}

qint64 TOvScriptRun::run(const TOvScriptStatement& st) {
  switch (st.Kind) {
  case TOvStatementKind::Commit:
  case TOvStatementKind::Rollback:
    finish(st.Kind == TOvStatementKind::Commit, &st);
    begin(&st);
    return -1;
  case TOvStatementKind::Sql: return runSql(st);
  default: break;
  }
  try {
    return st.Kind == TOvStatementKind::Export ? runExport(st) : runImport(st);
  } catch (const EOvScriptError&) {
    throw;
  } catch (const OvException& e) {
    failAt(st, e.message());
  }
}

qint64 TOvScriptRun::runSql(const TOvScriptStatement& st) {
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  if (!q.exec(st.Text)) failAt(st, OvSqlErrorText(q.lastError()));
  return changesRows(st.Text) ? q.numRowsAffected() : -1;
}

QString TOvScriptRun::tableOf(const TOvScriptStatement& st) const {
  const QString table = catalog_.ResolveScriptName(st.Table, st.TableQuoted);
  if (table.isEmpty()) failAt(st, QStringLiteral("table %1 does not exist").arg(st.Table));
  return table;
}

qint64 TOvScriptRun::runExport(const TOvScriptStatement& st) {
  const QString table = tableOf(st);
  std::unique_ptr<QIODevice> stream;
  if (script_.OnOpenExportStream) stream = script_.OnOpenExportStream(script_, st.Entry);
  if (!stream) failAt(st, QStringLiteral("no archive gives a stream to write the entry '%1' to").arg(st.Entry));
  TOvRowStreamWriter writer(*stream);
  const qint64 rows = OvExtractTableSection(catalog_, table, st.Where, writer);
  writer.Flush();
  return rows;
}

qint64 TOvScriptRun::runImport(const TOvScriptStatement& st) {
  const QString table = tableOf(st);
  std::unique_ptr<QIODevice> stream;
  if (script_.OnOpenImportStream) stream = script_.OnOpenImportStream(script_, st.Entry);
  if (!stream) failAt(st, QStringLiteral("no archive gives a stream to read the entry '%1' from").arg(st.Entry));
  TOvRowStreamReader reader(*stream);
  return OvImportSections(catalog_, table, reader);
}
