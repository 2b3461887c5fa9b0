/*
 * Holds the connection of the script component and directs its two jobs. Connect obtains a
 * database from the connector and builds a catalog on it, and the two are kept and dropped
 * together. Execute checks the script text and leaves the run to TOvScriptRun. The extraction
 * methods resolve table names through the catalog and pass them to toStrings, toFile or toStream,
 * which read inside one transaction and handle a failure according to their target.
 */
#include "uSqlScript.h"

#include "uSqlCatalog.h"
#include "uSqlLexer.h"
#include "uSqlRowStream.h"
#include "uSqlRunner.h"
#include "uSqlTransfer.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QSaveFile>
#include <QSqlError>

namespace {

// Extraction reads every table in one transaction, so that the tables agree
// with each other; it changes nothing, so it always ends by rolling back.
class TReadTransaction {
public:
  // When the start fails the constructor throws, so the destructor does not run and no rollback is
  // sent for a transaction that never began.
  explicit TReadTransaction(QSqlDatabase& db) : db_(db) {
    if (!db_.transaction())
      throw EOvSqlError(QStringLiteral("No transaction can be started: %1").arg(OvSqlErrorText(db_.lastError())));
  }
  ~TReadTransaction() { db_.rollback(); }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

private:
  QSqlDatabase& db_;
};

// Output that ends without a line break would glue the first appended line
// to its last one.
bool endsWithoutLineBreak(QFile& file) {
  // An empty file has no last line to protect.
  if (file.size() == 0) return false;
  char last = 0;
  return file.seek(file.size() - 1) && file.read(&last, 1) == 1 && last != '\n';
}

[[noreturn]] void cannotWrite(const QString& fileName, const QString& reason) {
  throw EOvSqlError(QStringLiteral("Cannot create file %1: %2").arg(fileName, reason));
}

} // namespace

TOvInterbaseScript::TOvInterbaseScript(std::shared_ptr<TOvScriptConnector> connector)
    : connector_(std::move(connector)) {}

TOvInterbaseScript::~TOvInterbaseScript() {
  try {
    Disconnect();
  } catch (const std::exception&) {
    // A connector failing to take its connection back cannot be reported here.
  }
}

void TOvInterbaseScript::SetConnector(std::shared_ptr<TOvScriptConnector> connector) {
  // The open connection must go back to the connector that opened it, so this comes before the
  // exchange.
  Disconnect();
  connector_ = std::move(connector);
}

void TOvInterbaseScript::SetConnection(const QString& key) {
  if (key == key_) return;
  Disconnect();
  key_ = key;
}

void TOvInterbaseScript::Connect() {
  if (GetConnected()) return;
  if (key_.isEmpty()) throw EOvSqlError(QStringLiteral("No connection is chosen"));
  if (!connector_) throw EOvSqlError(QStringLiteral("No connector opens connections for the script"));
  QSqlDatabase db = connector_->Open(key_);
  try {
    catalog_ = std::make_unique<TOvSqlCatalog>(db);
  } catch (...) {
    const QString name = db.connectionName();
    // The local handle is dropped first, so that none is held here when the connector takes the
    // connection back; the name is saved because the handle is needed to ask for it.
    db = QSqlDatabase();
    connector_->Release(name);
    throw;
  }
  // Set last, so that a valid db_ implies a catalog; catalog() relies on this when it dereferences
  // catalog_.
  db_ = db;
}

void TOvInterbaseScript::Disconnect() {
  // Tests validity and not openness, so a connection that has closed by itself is still given
  // back.
  if (!db_.isValid()) return;
  const QString name = db_.connectionName();
  catalog_.reset();
  db_ = QSqlDatabase();
  connector_->Release(name);
}

bool TOvInterbaseScript::GetConnected() const { return db_.isValid() && db_.isOpen(); }

TOvSqlCatalog& TOvInterbaseScript::catalog() {
  if (!GetConnected()) throw EOvSqlError(QStringLiteral("The script is not connected to a database"));
  return *catalog_;
}

// Checks the text as written, before substitution; the run classifies each statement again after
// it.
void TOvInterbaseScript::Compile() {
  TOvSqlSplitter splitter(SQL, Terminator);
  TOvRawStatement raw;
  while (splitter.Next(raw))
    if (!raw.SetTerm) OvClassifyStatement(raw.Line, raw.Text);
}

void TOvInterbaseScript::Execute() {
  TOvSqlCatalog& cat = catalog();
  // A fault in the last statement is thus found before the first one has changed any data.
  Compile();
  TOvScriptRun(*this, cat).Run();
}

void TOvInterbaseScript::GetTableNames(QStringList& names) { names = catalog().TableNames(); }

QStringList TOvInterbaseScript::storageTables() {
  const QStringList tables = catalog().TableNames();
  // The catalog() call above has already checked the connection, so catalog_ can be used directly.
  return RightOrder ? OvRightOrder(tables, catalog_->References()) : tables;
}

// --- extraction

void TOvInterbaseScript::writeScript(const QStringList& tables, TOvLineSink& sink) {
  TReadTransaction reading(db_);
  for (const QString& table : tables) OvExtractTableScript(*catalog_, table, sink);
}

void TOvInterbaseScript::toStrings(const QStringList& tables, QStringList& lines, bool append) {
  // Built aside, so that a failure leaves the caller's lines as they were.
  QStringList out;
  TOvStringsSink sink(out);
  writeScript(tables, sink);
  if (append) lines += out;
  else lines.swap(out);
}

void TOvInterbaseScript::toFile(const QStringList& tables, const QString& fileName, bool append) {
  if (!append) {
    // A failure leaves the old file untouched.
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file that replaces the old one only on commit(); leaving by
    // an exception discards it.
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(fileName, file.errorString());
    TOvDeviceSink sink(file);
    writeScript(tables, sink);
    // The sink holds text back in its own buffer, so it must be emptied before the commit.
    sink.Flush();
    if (!file.commit()) cannotWrite(fileName, file.errorString());
    return;
  }
  QFile file(fileName);
  // Reading is needed to look at the last byte. This mode keeps existing content and creates a
  // missing file.
  if (!file.open(QIODevice::ReadWrite)) cannotWrite(fileName, file.errorString());
  const qint64 before = file.size();
  try {
    const bool needBreak = endsWithoutLineBreak(file);
    // Opening starts at position 0 and the check above may have moved it, so writing must be sent
    // to the end.
    file.seek(before);
    TOvDeviceSink sink(file);
    // An empty line adds just the line break: a file of 10 bytes without one gets it as byte 11,
    // and the extraction starts after it.
    if (needBreak) sink.Add(QString());
    writeScript(tables, sink);
    sink.Flush();
    // QFile buffers too, so a full disk may show only here.
    if (!file.flush()) cannotWrite(fileName, file.errorString());
  } catch (...) {
    // What was there before stays; the half of an extraction goes.
    file.resize(before);
    throw;
  }
}

void TOvInterbaseScript::toStream(const QStringList& tables, QIODevice& stream, bool append) {
  if (!stream.isOpen() || !stream.isWritable()) throw EOvSqlError(QStringLiteral("The stream is not open for writing"));
  // Only files and buffers can be emptied and cut back here. Other streams are written from their
  // current position, or from their end when appending to one that can seek.
  auto* file = qobject_cast<QFileDevice*>(&stream);
  auto* buffer = qobject_cast<QBuffer*>(&stream);
  if (append) {
    if (!stream.isSequential()) stream.seek(stream.size());
  } else if (file) {
    file->resize(0);
    file->seek(0);
  } else if (buffer) {
    buffer->buffer().clear();
    buffer->seek(0);
  }
  // When appending this is the old size; after the emptying above it is 0, so a failed replacement
  // leaves a file or buffer empty.
  const qint64 before = stream.pos();
  try {
    TReadTransaction reading(db_);
    // Declared inside the try block, so on failure its destructor flushes before the handler cuts
    // the stream back.
    TOvRowStreamWriter writer(stream);
    for (const QString& table : tables) OvExtractTableSection(*catalog_, table, QString(), writer);
    writer.Flush();
  } catch (...) {
    // Files and buffers go back to what they held; other streams keep the
    // cut section, which a reader refuses.
    if (file) file->resize(before);
    if (buffer) buffer->buffer().truncate(before);
    throw;
  }
}

void TOvInterbaseScript::ExtractTableToStrings(const QString& table, QStringList& lines, bool append) {
  toStrings({catalog().ResolveTableName(table)}, lines, append);
}

void TOvInterbaseScript::ExtractTableToStream(const QString& table, QIODevice& stream, bool append) {
  toStream({catalog().ResolveTableName(table)}, stream, append);
}

void TOvInterbaseScript::ExtractTableToFile(const QString& table, const QString& fileName, bool append) {
  toFile({catalog().ResolveTableName(table)}, fileName, append);
}

void TOvInterbaseScript::ExtractStorageToStrings(QStringList& lines, bool append) {
  toStrings(storageTables(), lines, append);
}

void TOvInterbaseScript::ExtractStorageToStream(QIODevice& stream, bool append) {
  toStream(storageTables(), stream, append);
}

void TOvInterbaseScript::ExtractStorageToFile(const QString& fileName, bool append) {
  toFile(storageTables(), fileName, append);
}
