#pragma once
// What the connected database says about itself: its tables, their columns
// and primary keys, the foreign keys between tables, and how the engine
// quotes names. Every name the component puts into a statement comes from
// here, quoted, so nothing read from a script, a stream or a caller decides
// what a statement does.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

enum class TOvSqlEngine { SQLite, Firebird };

// How the component reads and writes a column's values exactly. SQLite
// columns are Plain: each value keeps the storage class it has.
// Binary is a blob of bytes, Octets a fixed or varying string of bytes.
enum class TOvColumnClass { Plain, Integer, Float, Decimal, Date, Time, Timestamp, Text, Binary, Octets, Boolean };

struct TOvColumnInfo {
  QString Name;
  TOvColumnClass Class = TOvColumnClass::Plain;
};

struct TOvTableInfo {
  QString Name;
  std::vector<TOvColumnInfo> Columns; // in the table's order; computed columns left out
  QStringList PrimaryKey;             // in key order; empty when there is none
  // Index of a column by name: exact, else case-insensitive; -1 when none.
  int ColumnIndex(const QString& name) const;
};

// A foreign key's direction: Table refers to Referenced.
struct TOvTableReference {
  QString Table;
  QString Referenced;
};

class TOvSqlCatalog {
public:
  // Raises EOvSqlError for a driver the component does not know.
  explicit TOvSqlCatalog(const QSqlDatabase& db);

  TOvSqlEngine Engine() const { return engine_; }
  const QSqlDatabase& Database() const { return db_; }

  // User tables, sorted by name (system tables and views left out).
  QStringList TableNames() const;
  TOvTableInfo Table(const QString& name) const;
  std::vector<TOvTableReference> References() const;

  // The catalogue name of a table as a script writes it: a quoted name
  // exactly, a plain one in the engine's case rules. Empty when none.
  QString ResolveScriptName(const QString& written, bool quoted) const;
  // The catalogue name of a table a caller names: exactly, else the one
  // table whose name differs only in case. Raises EOvSqlError when none.
  QString ResolveTableName(const QString& name) const;

  // A name as a quoted identifier of the engine.
  static QString Quote(const QString& name);

private:
  std::vector<TOvColumnInfo> columns(const QString& table) const;
  QStringList primaryKey(const QString& table) const;

  QSqlDatabase db_;
  TOvSqlEngine engine_;
};

// Tables so that each comes after the tables it refers to; otherwise in the
// given order. A table that refers to itself is no cycle. Tables that refer
// to each other in a cycle raise EOvSqlError naming the cycle.
QStringList OvRightOrder(const QStringList& tables, const std::vector<TOvTableReference>& references);
