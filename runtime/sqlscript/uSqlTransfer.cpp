/*
 * Moves rows between database tables and their outside forms. TOvTableRows selects a table's rows
 * as values; from there they become INSERT statements in a line sink or a section of a row stream.
 * In the other direction, OvImportSections reads sections and inserts each row through a prepared
 * query. Column classes, kept in the same order as the columns, decide how a value is selected,
 * converted and bound.
 */
#include "uSqlTransfer.h"

#include "uSqlError.h"
#include "uStreams.h"

#include <QSqlError>

namespace {

// Firebird 3 takes statements of at most 64 KiB.
constexpr qsizetype kFirebirdStatementBytes = 65535;
// Once this many bytes have gathered, TOvDeviceSink::Add passes them to the device.
constexpr qsizetype kSinkChunk = 64 * 1024;

// How a column is selected so that its value arrives exactly: Firebird's
// driver rounds exact numbers through double and cuts times to milliseconds,
// so those come as the engine's own text; byte strings come as blobs, which
// the driver hands over untouched.
QString selectExpression(TOvSqlEngine engine, const TOvColumnInfo& column) {
  const QString name = TOvSqlCatalog::Quote(column.Name);
  if (engine != TOvSqlEngine::Firebird) return name;
  switch (column.Class) {
  case TOvColumnClass::Decimal:
  case TOvColumnClass::Date:
  case TOvColumnClass::Time:
  case TOvColumnClass::Timestamp: return QStringLiteral("CAST(%1 AS VARCHAR(64))").arg(name);
  case TOvColumnClass::Octets: return QStringLiteral("CAST(%1 AS BLOB SUB_TYPE BINARY)").arg(name);
  default: return name;
  }
}

QString quotedList(const QStringList& names) {
  QStringList q;
  for (const QString& n : names) q << TOvSqlCatalog::Quote(n);
  return q.join(QLatin1String(", "));
}

QStringList columnNames(const TOvTableInfo& table) {
  QStringList names;
  for (const TOvColumnInfo& c : table.Columns) names << c.Name;
  return names;
}

[[noreturn]] void queryFailed(const QString& what, const QSqlQuery& q) {
  throw EOvSqlError(QStringLiteral("%1: %2").arg(what, OvSqlErrorText(q.lastError())));
}

} // namespace

// A line break in a table name would end the comment line and leave the rest of the name to be
// read as SQL. Control characters are replaced one for one, so a name of A, line break, B becomes
// A, blank, B.
QString OvCommentSafe(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
  return out;
}

// --- reading

TOvTableRows::TOvTableRows(const TOvSqlCatalog& catalog, const TOvTableInfo& table, const QString& where)
    : query_(catalog.Database()) {
  QStringList exprs;
  for (const TOvColumnInfo& c : table.Columns) {
    exprs << selectExpression(catalog.Engine(), c);
    // Kept in select order, so that Next can pair result column i with classes_[i].
    classes_.push_back(c.Class);
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(exprs.join(QLatin1String(", ")), TOvSqlCatalog::Quote(table.Name));
  // The condition is the script's own SQL; the line break keeps a trailing
  // line comment in it from swallowing the bracket.
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE (%1\n)").arg(where);
  // Gives the rows a repeatable order; for a table without a primary key the order is left to the
  // engine.
  if (!table.PrimaryKey.isEmpty()) sql += QStringLiteral(" ORDER BY ") + quotedList(table.PrimaryKey);
  // Set before exec, which lets the driver hand rows over one by one without keeping those already
  // read.
  query_.setForwardOnly(true);
  if (!query_.exec(sql)) queryFailed(QStringLiteral("The rows of table %1 cannot be read").arg(table.Name), query_);
}

bool TOvTableRows::Next(TOvSqlRow& row) {
  if (!query_.next()) {
    // next() returns false at the end and on an error alike; without this test a broken read would
    // pass for a shorter table.
    if (query_.lastError().isValid()) queryFailed(QStringLiteral("Reading rows failed"), query_);
    return false;
  }
  row.resize(classes_.size());
  for (size_t i = 0; i < classes_.size(); ++i) row[i] = OvValueFromDriver(query_.value(int(i)), classes_[i]);
  return true;
}

// --- inserting

TOvRowInserter::TOvRowInserter(const TOvSqlCatalog& catalog, const TOvTableInfo& table, const QStringList& columns)
    : query_(catalog.Database()), engine_(catalog.Engine()) {
  QStringList names;
  QStringList marks;
  for (const QString& c : columns) {
    // Columns are found by name, so their order may differ from the table's. Columns B, A for a
    // table declared A, B give an INSERT listing B, A, with classes_ in that order too, and the
    // first value of a row goes to B.
    const int index = table.ColumnIndex(c);
    if (index < 0) throw EOvSqlError(QStringLiteral("Table %1 has no column %2").arg(table.Name, c));
    const TOvColumnInfo& info = table.Columns[size_t(index)];
    names << info.Name;
    classes_.push_back(info.Class);
    // The marker depends on engine and class, and Insert passes the same pair to OvBindValue, so
    // the two functions must agree.
    marks << OvBindMarker(engine_, info.Class);
  }
  const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(TOvSqlCatalog::Quote(table.Name), quotedList(names), marks.join(QLatin1String(", ")));
  // Prepared once here and then executed for every row with new values.
  if (!query_.prepare(sql)) queryFailed(QStringLiteral("Rows cannot be inserted into table %1").arg(table.Name), query_);
}

void TOvRowInserter::Insert(const TOvSqlRow& row) {
  // The loop below uses the row's positions to index classes_, so a longer row would read past its
  // end.
  if (row.size() != classes_.size()) throw EOvSqlError(QStringLiteral("A row does not fit its table"));
  for (size_t i = 0; i < row.size(); ++i) query_.bindValue(int(i), OvBindValue(engine_, classes_[i], row[i]));
  if (!query_.exec()) queryFailed(QStringLiteral("A row cannot be inserted"), query_);
}

// --- INSERT statements

TOvInsertWriter::TOvInsertWriter(TOvSqlEngine engine, const TOvTableInfo& table)
    : engine_(engine), tableName_(table.Name),
      head_(QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(TOvSqlCatalog::Quote(table.Name), quotedList(columnNames(table)))) {}

// Builds on head_, which already holds everything up to the opening bracket of the values. The row
// number serves only the error message.
QString TOvInsertWriter::Statement(const TOvSqlRow& row, qint64 rowNumber) const {
  QString s = head_;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) s += QLatin1String(", ");
    s += OvSqlLiteral(engine_, row[i]);
  }
  s += QLatin1String(");");
  // A UTF-16 unit takes at most three bytes in UTF-8, so the cheap test spares most encoding:
  // 20000 units give at most 60000 bytes and pass, while 30000 could give 90000 and are encoded to
  // get the true size.
  if (engine_ == TOvSqlEngine::Firebird && s.size() * 3 > kFirebirdStatementBytes &&
      s.toUtf8().size() > kFirebirdStatementBytes)
    throw EOvSqlError(QStringLiteral("Row %1 of table %2 needs an INSERT statement longer than the database takes "
                                     "(64 KiB); extract the table to a stream instead")
                          .arg(rowNumber)
                          .arg(tableName_));
  return s;
}

// --- sinks

TOvDeviceSink::~TOvDeviceSink() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Callers flush first; a destructor cannot report it.
  }
}

// Lines end in a bare line feed on every platform. The size is tested after a whole line, so the
// buffer can exceed the chunk by one line.
void TOvDeviceSink::Add(const QString& line) {
  buffer_ += line.toUtf8();
  buffer_ += '\n';
  if (buffer_.size() >= kSinkChunk) Flush();
}

void TOvDeviceSink::Flush() {
  if (buffer_.isEmpty()) return;
  // Only this buffer is emptied; a device with a buffer of its own must be flushed by the caller,
  // as toFile does.
  OvWriteBuffer(&device_, buffer_.constData(), buffer_.size());
  buffer_.clear();
}

// --- whole tables

qint64 OvExtractTableScript(const TOvSqlCatalog& catalog, const QString& table, TOvLineSink& sink) {
  const TOvTableInfo info = catalog.Table(table);
  const TOvInsertWriter writer(catalog.Engine(), info);
  // The query runs in this constructor, so a table that cannot be read fails before its heading
  // reaches the sink.
  TOvTableRows rows(catalog, info);
  sink.Add(QStringLiteral("-- Table %1").arg(OvCommentSafe(info.Name)));
  TOvSqlRow row;
  // Raised before each statement is built, so the first row is number 1 in an error message and
  // the final value is the number of rows.
  qint64 count = 0;
  while (rows.Next(row)) sink.Add(writer.Statement(row, ++count));
  sink.Add(QStringLiteral("-- %1 rows of table %2").arg(count).arg(OvCommentSafe(info.Name)));
  return count;
}

qint64 OvExtractTableSection(const TOvSqlCatalog& catalog, const QString& table, const QString& where,
                             TOvRowStreamWriter& writer) {
  const TOvTableInfo info = catalog.Table(table);
  // Runs the query before the section begins, so a faulty condition leaves no header in the
  // stream.
  TOvTableRows rows(catalog, info, where);
  writer.BeginSection(info.Name, columnNames(info));
  TOvSqlRow row;
  qint64 count = 0;
  while (rows.Next(row)) {
    writer.WriteRow(row);
    ++count;
  }
  writer.EndSection();
  return count;
}

// All sections go into the given table; the table name stored in a section does not choose the
// target. A stream without sections imports nothing and returns 0.
qint64 OvImportSections(const TOvSqlCatalog& catalog, const QString& table, TOvRowStreamReader& reader) {
  const TOvTableInfo info = catalog.Table(table);
  QString sectionTable;
  QStringList columns;
  TOvSqlRow row;
  qint64 count = 0;
  while (reader.NextSection(sectionTable, columns)) {
    // Each section brings its own column list, so each needs its own prepared INSERT.
    TOvRowInserter inserter(catalog, info, columns);
    // Runs until NextRow returns false, which also checks the section's row count and allows
    // NextSection to be called again.
    while (reader.NextRow(row)) {
      inserter.Insert(row);
      ++count;
    }
  }
  return count;
}
