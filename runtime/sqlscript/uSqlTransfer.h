#pragma once
// Rows moving between a table and a script or a row stream: reading a
// table's rows exactly, writing them as INSERT statements or stream sections,
// and inserting stream rows back. Table and column names always come from
// the catalogue and are quoted.
#include "uSqlCatalog.h"
#include "uSqlRowStream.h"
#include "uSqlValue.h"

#include <QIODevice>
#include <QSqlQuery>
#include <QStringList>

// The rows of one table in primary-key order, all of them or those a
// script's WHERE condition selects.
class TOvTableRows {
public:
  TOvTableRows(const TOvSqlCatalog& catalog, const TOvTableInfo& table, const QString& where = {});
  bool Next(TOvSqlRow& row);

private:
  QSqlQuery query_;
  std::vector<TOvColumnClass> classes_;
};

// Inserts rows whose columns are named by a stream section. A column the
// table does not have raises EOvSqlError before anything is inserted.
class TOvRowInserter {
public:
  TOvRowInserter(const TOvSqlCatalog& catalog, const TOvTableInfo& table, const QStringList& columns);
  void Insert(const TOvSqlRow& row);

private:
  QSqlQuery query_;
  TOvSqlEngine engine_;
  std::vector<TOvColumnClass> classes_;
};

// One INSERT statement per row, ended with ";".
class TOvInsertWriter {
public:
  TOvInsertWriter(TOvSqlEngine engine, const TOvTableInfo& table);
  // Raises EOvSqlError when the engine could not take the statement (a
  // Firebird statement above 64 KiB).
  QString Statement(const TOvSqlRow& row, qint64 rowNumber) const;

private:
  TOvSqlEngine engine_;
  QString tableName_;
  QString head_;
};

// Where the lines of an extracted script go.
class TOvLineSink {
public:
  virtual ~TOvLineSink() = default;
  virtual void Add(const QString& line) = 0;
};

class TOvStringsSink : public TOvLineSink {
public:
  explicit TOvStringsSink(QStringList& lines) : lines_(lines) {}
  void Add(const QString& line) override { lines_.append(line); }

private:
  QStringList& lines_;
};

// UTF-8 lines ended by a line feed, written in large pieces.
class TOvDeviceSink : public TOvLineSink {
public:
  explicit TOvDeviceSink(QIODevice& device) : device_(device) {}
  ~TOvDeviceSink() override; // callers Flush; what is left is written silently
  void Add(const QString& line) override;
  void Flush();

private:
  QIODevice& device_;
  QByteArray buffer_;
};

// A table's rows as comments and INSERT statements; returns the row count.
qint64 OvExtractTableScript(const TOvSqlCatalog& catalog, const QString& table, TOvLineSink& sink);
// A table's rows (those of Where when given) as one stream section.
qint64 OvExtractTableSection(const TOvSqlCatalog& catalog, const QString& table, const QString& where,
                             TOvRowStreamWriter& writer);
// Every section of a stream inserted into Table; returns the row count.
qint64 OvImportSections(const TOvSqlCatalog& catalog, const QString& table, TOvRowStreamReader& reader);

// A name as it may stand in a script comment: control characters (a line
// break in a quoted name) would end the comment, so they become blanks.
QString OvCommentSafe(const QString& text);
