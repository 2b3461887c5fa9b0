/*
 * Reads the structure of a SQLite or Firebird database from the engine's own catalogue and sorts
 * tables so that each comes after those it refers to. The constructor picks the engine from the
 * driver name, and the queries branch on that choice. All of them go through one helper that turns
 * a failure into EOvSqlError. Table expects a name as the catalogue spells it, which the two
 * Resolve methods supply. References yields the pairs that OvRightOrder takes; the sorting itself
 * needs no database.
 */
#include "uSqlCatalog.h"

#include "uSqlError.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace {

// Firebird's field type codes.
enum : int {
  fbSmallint = 7, fbInteger = 8, fbFloat = 10, fbDFloat = 11, fbDate = 12, fbTime = 13, fbChar = 14,
  fbBigint = 16, fbBoolean = 23, fbDecFloat16 = 24, fbDecFloat34 = 25, fbInt128 = 26, fbDouble = 27,
  fbTimeTz = 28, fbTimestampTz = 29, fbTimestamp = 35, fbVarchar = 37, fbCString = 40, fbBlob = 261
};
// Character sets whose text is bytes: NONE and OCTETS.
bool byteCharset(int id) { return id == 0 || id == 1; }

// Charset matters only for character types and text blobs; a charset of -1, used where the
// catalogue has none, does not count as bytes.
TOvColumnClass firebirdClass(int type, int subType, int scale, int charset) {
  switch (type) {
  case fbSmallint:
  case fbInteger:
  // Firebird stores NUMERIC and DECIMAL as scaled integers with a negative scale: 1234 with scale
  // -2 means 12.34. Treated as Integer, such a column would lose its decimal places.
  case fbBigint: return scale < 0 ? TOvColumnClass::Decimal : TOvColumnClass::Integer;
  case fbInt128:
  case fbDecFloat16:
  case fbDecFloat34: return TOvColumnClass::Decimal;
  case fbFloat:
  case fbDFloat:
  case fbDouble: return TOvColumnClass::Float;
  case fbDate: return TOvColumnClass::Date;
  case fbTime:
  case fbTimeTz: return TOvColumnClass::Time;
  case fbTimestamp:
  case fbTimestampTz: return TOvColumnClass::Timestamp;
  case fbChar:
  case fbVarchar:
  case fbCString: return byteCharset(charset) ? TOvColumnClass::Octets : TOvColumnClass::Text;
  // Sub-type 1 is a text blob. In a byte character set its encoding is unknown, so it is handled
  // as Binary, like the other sub-types.
  case fbBlob: return subType == 1 && !byteCharset(charset) ? TOvColumnClass::Text : TOvColumnClass::Binary;
  case fbBoolean: return TOvColumnClass::Boolean;
  // A type code not listed above is no error; the column is just given no particular class.
  default: return TOvColumnClass::Plain;
  }
}

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
  QSqlQuery q(db);
  // This must be set before exec. The result can then be walked only once and only forwards, which
  // is all the callers do.
  q.setForwardOnly(true);
  bool ok = q.prepare(sql);
  // The values fill the ? marks in order. After a failed prepare exec is skipped, so lastError
  // still describes the prepare.
  for (const QVariant& v : binds) q.addBindValue(v);
  ok = ok && q.exec();
  if (!ok) throw EOvSqlError(QStringLiteral("The database's catalogue cannot be read: %1").arg(OvSqlErrorText(q.lastError())));
  return q;
}

QStringList firstColumn(QSqlQuery q) {
  QStringList out;
  while (q.next()) out << q.value(0).toString();
  return out;
}

} // namespace

// An exact match anywhere wins over one that ignores case. With columns Id and ID, asking for ID
// gives index 1, while id gives index 0. The result is -1 when nothing matches.
int TOvTableInfo::ColumnIndex(const QString& name) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Name == name) return int(i);
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

TOvSqlCatalog::TOvSqlCatalog(const QSqlDatabase& db) : db_(db) {
  const QString driver = db.driverName();
  if (driver == QLatin1String("QSQLITE")) engine_ = TOvSqlEngine::SQLite;
  else if (driver == QLatin1String("QIBASE")) engine_ = TOvSqlEngine::Firebird;
  else throw EOvSqlError(QStringLiteral("The database driver %1 is not supported").arg(driver));
}

// Doubles inner quotes and adds the outer ones, so a"b becomes "a""b". The name must come in
// unquoted, or its quotes become part of it.
QString TOvSqlCatalog::Quote(const QString& name) {
  QString q = name;
  q.replace(u'"', QLatin1String("\"\""));
  return u'"' + q + u'"';
}

QStringList TOvSqlCatalog::TableNames() const {
  QStringList names;
  // In the SQLite query the underscore is escaped because LIKE takes a bare one for any character,
  // which would also drop a table named sqliteX1. In the Firebird query trim removes the blanks
  // that pad catalogue names, and coalesce counts a null flag as 0.
  if (engine_ == TOvSqlEngine::SQLite) {
    // Internal tables (sqlite_sequence, statistics) and virtual tables are not data.
    names = firstColumn(run(db_, QStringLiteral("select name from sqlite_master where type = 'table' "
                                                "and name not like 'sqlite\\_%' escape '\\' "
                                                "and coalesce(sql, '') not like 'CREATE VIRTUAL%'")));
  } else {
    // Persistent user tables only: no views, no temporary tables.
    names = firstColumn(run(db_, QStringLiteral("select trim(trailing from rdb$relation_name) from rdb$relations "
                                                "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null "
                                                "and coalesce(rdb$relation_type, 0) = 0")));
  }
  // Sorting here and not in SQL gives both engines the same order, by character code: B comes
  // before a.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TOvColumnInfo> TOvSqlCatalog::columns(const QString& table) const {
  std::vector<TOvColumnInfo> cols;
  // SQLite values carry their own type whatever the column declares, so its columns are all Plain.
  if (engine_ == TOvSqlEngine::SQLite) {
    // Hidden and generated columns cannot be written.
    QSqlQuery q = run(db_, QStringLiteral("select name from pragma_table_xinfo(?) where hidden = 0 order by cid"),
                      {table});
    while (q.next()) cols.push_back({q.value(0).toString(), TOvColumnClass::Plain});
    return cols;
  }
  QSqlQuery q = run(db_, QStringLiteral("select trim(trailing from rf.rdb$field_name), f.rdb$field_type, "
                                        "coalesce(f.rdb$field_sub_type, 0), coalesce(f.rdb$field_scale, 0), "
                                        "coalesce(f.rdb$character_set_id, -1) "
                                        "from rdb$relation_fields rf join rdb$fields f "
                                        "on f.rdb$field_name = rf.rdb$field_source "
                                        "where rf.rdb$relation_name = ? and f.rdb$computed_blr is null "
                                        "order by rf.rdb$field_position"),
                    {table});
  // The values are passed in the order of the select list: type, sub-type, scale and character
  // set. Computed columns were already left out by the query.
  while (q.next())
    cols.push_back({q.value(0).toString(),
                    firebirdClass(q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt())});
  return cols;
}

QStringList TOvSqlCatalog::primaryKey(const QString& table) const {
  // In SQLite pk is a column's place in the key, counted from 1, and 0 outside it. Sorting by it
  // gives key order, not table order: PRIMARY KEY (b, a) yields b, a. A table without a key gives
  // an empty list.
  if (engine_ == TOvSqlEngine::SQLite)
    return firstColumn(run(db_, QStringLiteral("select name from pragma_table_xinfo(?) where pk > 0 order by pk"),
                           {table}));
  return firstColumn(run(db_, QStringLiteral("select trim(trailing from s.rdb$field_name) "
                                             "from rdb$relation_constraints rc join rdb$index_segments s "
                                             "on s.rdb$index_name = rc.rdb$index_name "
                                             "where rc.rdb$relation_name = ? and rc.rdb$constraint_type = 'PRIMARY KEY' "
                                             "order by s.rdb$field_position"),
                         {table}));
}

TOvTableInfo TOvSqlCatalog::Table(const QString& name) const {
  TOvTableInfo info;
  info.Name = name;
  info.Columns = columns(name);
  // The catalogue queries give no rows for an unknown table and do not fail, so an empty column
  // list is the only sign of one.
  if (info.Columns.empty()) throw EOvSqlError(QStringLiteral("Table %1 does not exist or has no columns").arg(name));
  info.PrimaryKey = primaryKey(name);
  return info;
}

std::vector<TOvTableReference> TOvSqlCatalog::References() const {
  std::vector<TOvTableReference> refs;
  if (engine_ == TOvSqlEngine::Firebird) {
    // Distinct merges several foreign keys between the same two tables into one pair. The SQLite
    // branch may repeat a pair, which OvRightOrder tolerates because it only checks the same name
    // twice.
    QSqlQuery q = run(db_, QStringLiteral("select distinct trim(trailing from fk.rdb$relation_name), "
                                          "trim(trailing from pk.rdb$relation_name) "
                                          "from rdb$relation_constraints fk "
                                          "join rdb$ref_constraints r on r.rdb$constraint_name = fk.rdb$constraint_name "
                                          "join rdb$relation_constraints pk on pk.rdb$constraint_name = r.rdb$const_name_uq "
                                          "where fk.rdb$constraint_type = 'FOREIGN KEY'"));
    while (q.next()) refs.push_back({q.value(0).toString(), q.value(1).toString()});
    return refs;
  }
  // SQLite keeps the referenced name as the statement wrote it.
  const QStringList tables = TableNames();
  for (const QString& table : tables) {
    const QStringList targets = firstColumn(run(db_, QStringLiteral("select \"table\" from pragma_foreign_key_list(?)"), {table}));
    for (const QString& target : targets) {
      const QString known = ResolveScriptName(target, false);
      // SQLite lets a foreign key name a table that does not exist; such a reference is skipped,
      // since there is nothing to put in order.
      if (!known.isEmpty()) refs.push_back({table, known});
    }
  }
  return refs;
}

// Follows each engine's rule for names in statements. On Firebird an unquoted items means ITEMS,
// and a quoted name must match exactly on both engines. SQLite ignores case in unquoted names. An
// unknown name gives an empty string, not an exception, so callers have to test for it.
QString TOvSqlCatalog::ResolveScriptName(const QString& written, bool quoted) const {
  const QStringList tables = TableNames();
  if (quoted || engine_ == TOvSqlEngine::Firebird) {
    const QString wanted = quoted ? written : written.toUpper();
    return tables.contains(wanted) ? wanted : QString();
  }
  for (const QString& t : tables)
    if (t.compare(written, Qt::CaseInsensitive) == 0) return t;
  return {};
}

// Unlike ResolveScriptName this applies one rule to both engines, and it throws when it finds no
// table.
QString TOvSqlCatalog::ResolveTableName(const QString& name) const {
  const QStringList tables = TableNames();
  if (tables.contains(name)) return name;
  QStringList like;
  for (const QString& t : tables)
    if (t.compare(name, Qt::CaseInsensitive) == 0) like << t;
  // Only a single match that ignores case is accepted. With Items and ITEMS both present, items is
  // ambiguous and ends in the same error as a missing table.
  if (like.size() == 1) return like.first();
  throw EOvSqlError(QStringLiteral("Table %1 does not exist").arg(name));
}

// --- right order

namespace {

// One cycle among tables that cannot be placed, as "A -> B -> A".
QString findCycle(const QStringList& left, const QHash<QString, QStringList>& needs) {
  // Call this only when no table in left can be placed: each then needs another one in left, so a
  // next step is always found and the walk must come back to a table it has passed.
  QStringList path{left.first()};
  for (;;) {
    QString next;
    for (const QString& n : needs.value(path.last()))
      if (left.contains(n)) {
        next = n;
        break;
      }
    const qsizetype seen = path.indexOf(next);
    // Tables that merely lead into the cycle are cut off. With A needing B, B needing C and C
    // needing B, the path is A, B, C and the next table is B, found at index 1, which gives "B ->
    // C -> B".
    if (seen >= 0) return (path.mid(seen) << next).join(QLatin1String(" -> "));
    path << next;
  }
}

} // namespace

QStringList OvRightOrder(const QStringList& tables, const std::vector<TOvTableReference>& references) {
  QHash<QString, QStringList> needs;
  // A table's reference to itself and references to tables outside the list put no demand on the
  // order, so they are left out; kept, they could never be met.
  for (const TOvTableReference& r : references)
    if (r.Table != r.Referenced && tables.contains(r.Referenced)) needs[r.Table] << r.Referenced;
  QStringList placed;
  QSet<QString> done;
  QStringList left = tables;
  while (!left.isEmpty()) {
    // Each round starts again from the front, so tables keep their given order where references
    // allow it. For C, A, B with C referring to A, the first round skips C and places A, the
    // second places C, and B comes last: A, C, B.
    const auto ready = std::find_if(left.begin(), left.end(), [&](const QString& t) {
      const QStringList& n = needs[t];
      return std::all_of(n.begin(), n.end(), [&](const QString& r) { return done.contains(r); });
    });
    // Tables are left but none is ready, which can only mean a cycle among them.
    if (ready == left.end())
      throw EOvSqlError(QStringLiteral("The tables refer to each other in a cycle, so no order puts every table "
                                       "after the tables it refers to: %1")
                            .arg(findCycle(left, needs)));
    // The name is copied to both places before erase, which makes the iterator invalid.
    placed << *ready;
    done.insert(*ready);
    left.erase(ready);
  }
  return placed;
}
