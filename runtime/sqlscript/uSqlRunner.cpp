/*
 * Carries a script out from first statement to last. Run takes each statement from the splitter,
 * substitutes, classifies and executes it, then tells OnStatement. Everything happens inside a
 * transaction that Run begins and finally commits; a COMMIT or ROLLBACK in the script ends it and
 * begins another. Any exception on the way passes through Run, which rolls back what open_ says is
 * still open and throws it on.
 */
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
  // OvFirstWord gives the word in upper case and skips comments, so a plain comparison is enough.
  const QString first = OvFirstWord(text);
  for (const char* word : {"INSERT", "UPDATE", "DELETE", "MERGE", "REPLACE", "UPSERT"})
    if (first == QLatin1String(word)) return true;
  return false;
}

[[noreturn]] void failAt(const TOvScriptStatement& st, const QString& reason) {
  throw EOvScriptError(st.Line, OvStatementStart(st.Text), reason);
}

} // namespace

TOvScriptRun::TOvScriptRun(TOvInterbaseScript& script, const TOvSqlCatalog& catalog)
    : script_(script), catalog_(catalog), db_(catalog.Database()) {}

// The statement in at is the COMMIT or ROLLBACK that needs a new transaction and gives the error
// its line; it is null at the start of the script, where no line applies.
void TOvScriptRun::begin(const TOvScriptStatement* at) {
  query_.reset();
  if (db_.transaction()) {
    open_ = true;
    return;
  }
  const QString reason = QStringLiteral("no transaction can be started: %1").arg(OvSqlErrorText(db_.lastError()));
  if (at) failAt(*at, reason);
  throw EOvSqlError(QStringLiteral("The script cannot run: %1").arg(reason));
}

void TOvScriptRun::finish(bool commit, const TOvScriptStatement* at) {
  // Cleared before the driver is asked, so when the commit or rollback fails, Run's handler does
  // not roll back again.
  open_ = false;
  query_.reset();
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
  query_.reset();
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
      // The new terminator is already in effect, so the command is neither classified nor
      // reported.
      if (raw.SetTerm) continue;
      // Substitution comes after splitting, so a value that contains the terminator stays inside
      // its statement.
      const TOvScriptStatement st = OvClassifyStatement(raw.Line, substituter.Apply(raw.Text));
      const qint64 rows = run(st);
      // The handler runs inside the try block: an exception from it rolls the transaction back
      // like a failing statement.
      if (script_.OnStatement) script_.OnStatement(script_, st, rows);
    }
    finish(true, nullptr);
  } catch (...) {
    rollbackAfterFailure();
    throw;
  }
}

// Returns the rows a statement changed, exported or imported, or -1 when there is no such number.
qint64 TOvScriptRun::run(const TOvScriptStatement& st) {
  switch (st.Kind) {
  case TOvStatementKind::Commit:
  case TOvStatementKind::Rollback:
    finish(st.Kind == TOvStatementKind::Commit, &st);
    // The next transaction opens at once, so the statements that follow, and the final commit in
    // Run, find one.
    begin(&st);
    return -1;
  case TOvStatementKind::Sql: return runSql(st);
  default: break;
  }
  // Errors from exporting and importing know no line, so they are raised again with this
  // statement's; script errors already have one and pass unchanged.
  try {
    return st.Kind == TOvStatementKind::Export ? runExport(st) : runImport(st);
  } catch (const EOvScriptError&) {
    throw;
  } catch (const OvException& e) {
    failAt(st, e.message());
  }
}

qint64 TOvScriptRun::runSql(const TOvScriptStatement& st) {
  if (!query_) {
    query_ = std::make_unique<QSqlQuery>(db_);
    query_->setForwardOnly(true);
  }
  if (!query_->exec(st.Text)) failAt(st, OvSqlErrorText(query_->lastError()));
  // Asked before finish(), since an inactive query reports -1, and only when a handler is there to
  // hear it.
  const qint64 rows = script_.OnStatement && changesRows(st.Text) ? query_->numRowsAffected() : -1;
  // A select left open would keep SQLite from committing.
  query_->finish();
  return rows;
}

QString TOvScriptRun::tableOf(const TOvScriptStatement& st) const {
  const QString table = catalog_.ResolveScriptName(st.Table, st.TableQuoted);
  if (table.isEmpty()) failAt(st, QStringLiteral("table %1 does not exist").arg(st.Table));
  return table;
}

std::unique_ptr<QIODevice> TOvScriptRun::streamOf(const TOvScriptStatement& st, bool writing) {
  const auto& event = writing ? script_.OnOpenExportStream : script_.OnOpenImportStream;
  std::unique_ptr<QIODevice> stream;
  if (event) stream = event(script_, st.Entry);
  // A missing handler and a handler that returns no stream both end here.
  if (!stream)
    failAt(st, QStringLiteral("no archive gives a stream to %1 the entry '%2' %3")
                   .arg(writing ? QStringLiteral("write") : QStringLiteral("read"), st.Entry,
                        writing ? QStringLiteral("to") : QStringLiteral("from")));
  return stream;
}

qint64 TOvScriptRun::runExport(const TOvScriptStatement& st) {
  const QString table = tableOf(st);
  // Declared before the writer so that it outlives it: the writer's destructor may still flush to
  // this device.
  const std::unique_ptr<QIODevice> stream = streamOf(st, true);
  TOvRowStreamWriter writer(*stream);
  const qint64 rows = OvExtractTableSection(catalog_, table, st.Where, writer);
  // A write error raised here reaches the user, while the destructor would swallow it.
  writer.Flush();
  return rows;
}

qint64 TOvScriptRun::runImport(const TOvScriptStatement& st) {
  const QString table = tableOf(st);
  const std::unique_ptr<QIODevice> stream = streamOf(st, false);
  TOvRowStreamReader reader(*stream);
  return OvImportSections(catalog_, table, reader);
}
