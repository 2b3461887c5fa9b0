#pragma once
// The SQL script component: runs scripts of SQL statements and its own
// commands against one connection, and extracts table data into scripts,
// text files and row streams. The language is described for support staff
// in docs/sqlscript.md.
#include "uSqlCommand.h"
#include "uSqlConnector.h"
#include "uSqlError.h"

#include <QIODevice>
#include <QMap>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>
#include <memory>

class TOvSqlCatalog;
class TOvLineSink;

class TOvInterbaseScript {
public:
  // Asked for the stream of an archive entry during Execute; no stream
  // (nullptr) stops the run with an error. The component frees the stream
  // when the command is done with it.
  using TOpenStreamEvent = std::function<std::unique_ptr<QIODevice>(TOvInterbaseScript& sender, const QString& entry)>;
  // Told after each statement that ran, with the rows it changed (inserted,
  // updated or deleted; exported or imported); -1 when that does not apply.
  using TStatementEvent = std::function<void(TOvInterbaseScript& sender, const TOvScriptStatement& statement, qint64 rows)>;

  explicit TOvInterbaseScript(std::shared_ptr<TOvScriptConnector> connector = nullptr);
  ~TOvInterbaseScript();
  TOvInterbaseScript(const TOvInterbaseScript&) = delete;
  TOvInterbaseScript& operator=(const TOvInterbaseScript&) = delete;

  QStringList SQL;                      // the script's lines
  QMap<QString, QString> Substitutions; // name (braces included) -> value
  bool RightOrder = false;              // whole-database extraction in foreign-key order
  QString Terminator = QStringLiteral(";");
  TOpenStreamEvent OnOpenExportStream;
  TOpenStreamEvent OnOpenImportStream;
  TStatementEvent OnStatement;

  void SetConnector(std::shared_ptr<TOvScriptConnector> connector);
  // The connection key; empty for none. A different key disconnects.
  void SetConnection(const QString& key);
  QString Connection() const { return key_; }
  void Connect();
  void Disconnect();
  bool GetConnected() const;
  QSqlDatabase Database() const { return db_; }

  // Checks the whole script without a connection; the first fault raises
  // EOvScriptError with its line.
  void Compile();
  // Compiles, then runs every statement in one transaction (COMMIT and
  // ROLLBACK end it and open the next). The first failing statement rolls
  // back what is open and raises EOvScriptError with its line.
  void Execute();

  // The connected database's tables.
  void GetTableNames(QStringList& names);

  void ExtractTableToStrings(const QString& table, QStringList& lines, bool append);
  void ExtractTableToStream(const QString& table, QIODevice& stream, bool append);
  void ExtractTableToFile(const QString& table, const QString& fileName, bool append);
  void ExtractStorageToStrings(QStringList& lines, bool append);
  void ExtractStorageToStream(QIODevice& stream, bool append);
  void ExtractStorageToFile(const QString& fileName, bool append);

private:
  TOvSqlCatalog& catalog();
  QStringList storageTables();
  void toStrings(const QStringList& tables, QStringList& lines, bool append);
  void toStream(const QStringList& tables, QIODevice& stream, bool append);
  void toFile(const QStringList& tables, const QString& fileName, bool append);
  void writeScript(const QStringList& tables, TOvLineSink& sink);

  std::shared_ptr<TOvScriptConnector> connector_;
  QString key_;
  QSqlDatabase db_;
  std::unique_ptr<TOvSqlCatalog> catalog_;
};
