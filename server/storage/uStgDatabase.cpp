/*
 * Opens a storage file with SQLite, checks that it is one and gives it the schema, then serves
 * statements and transactions on it. Shared hands out one connection per file through the
 * registry, while OpenPrivate makes a separate one. Transaction, in the header, calls begin,
 * commit and rollback here and keeps FDepth and FWriting under the database's lock.
 * TOvStgStatement borrows a prepared statement from FCache for its scope, so it must not outlive
 * its database. SQLite errors in statements and Exec end in Fail, which raises OvException.
 */
#include "uStgDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

namespace {
// The highest user_version accepted. The literal 1 that prepareSchema writes must change together
// with it.
constexpr int kFormat = 1;
// In decimal this is 1331057232, the literal prepareSchema writes. If the two differed, a file
// would be refused at its second opening.
constexpr int kApplicationId = 0x4F565250;  // "OVRP"

// Run at every opening, so each statement must do nothing when its object exists. keys_root is
// needed beside keys_child because a unique index treats NULL parents as different, and would let
// one root have two rows.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " root INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " uname TEXT NOT NULL,"
    " changed REAL NOT NULL DEFAULT 0)",
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, uname)",
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_root ON keys(root) WHERE parent IS NULL",
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " uname TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data,"
    " PRIMARY KEY(key, uname)) WITHOUT ROWID",
};

// Connections shared in this process, by file. Never destroyed: storage
// objects released at exit still find it.
struct Registry {
  std::mutex lock;
  // Weak pointers let a connection close with its last user; the expired entry stays and is filled
  // again by the next Shared.
  std::map<QString, std::weak_ptr<TOvStgDatabase>> open;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

QString canonical(const QString& path) {
  const QFileInfo info(path);
  // Resolves symbolic links, so two spellings of one file share a connection. It is empty for a
  // file that does not exist yet, where the absolute path has to do.
  const QString c = info.canonicalFilePath();
  return c.isEmpty() ? info.absoluteFilePath() : c;
}
} // namespace

double OvStgNow() {
  const QDateTime now = QDateTime::currentDateTime();
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // The division turns milliseconds into days with the time as the fraction: 43200000 ms, or
  // twelve hours, is 0.5.
  return double(epoch.msecsTo(QDateTime(now.date(), now.time()))) / 86400000.0;
}

// ---- statements ----

TOvStgStatement::TOvStgStatement(TOvStgDatabase& db, const char* sql) : FDb(db) {
  // References into a std::map stay valid while other entries are added, so FBusy can point into
  // this entry for the whole scope.
  auto& entry = db.FCache[sql];
  if (!entry.stmt) entry.stmt = db.prepare(sql);
  // Resetting or rebinding a statement that an outer call is still stepping through would break
  // that call's loop, so the inner one gets its own.
  if (entry.busy) {
    FStmt = db.prepare(sql);
    FPrivate = true;
  } else {
    FStmt = entry.stmt;
    FBusy = &entry.busy;
    entry.busy = true;
  }
}

TOvStgStatement::~TOvStgStatement() {
  if (FPrivate) {
    sqlite3_finalize(FStmt);
    return;
  }
  // The reset ends the run even when rows are left. It keeps the bindings, so they are cleared
  // separately and the next user starts with NULL parameters.
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  *FBusy = false;
}

TOvStgStatement& TOvStgStatement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(FStmt, index, value);
  return *this;
}

TOvStgStatement& TOvStgStatement::Bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone when this method returns but the
  // statement runs later.
  sqlite3_bind_text(FStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

TOvStgStatement& TOvStgStatement::BindReal(int index, double value) {
  sqlite3_bind_double(FStmt, index, value);
  return *this;
}

TOvStgStatement& TOvStgStatement::BindNull(int index) {
  sqlite3_bind_null(FStmt, index);
  return *this;
}

TOvStgStatement& TOvStgStatement::BindData(int index, const TOvStgData& value) {
  struct Binder {
    sqlite3_stmt* s;
    int i;
    void operator()(std::monostate) const { sqlite3_bind_null(s, i); }
    void operator()(int64_t v) const { sqlite3_bind_int64(s, i, v); }
    void operator()(double v) const { sqlite3_bind_double(s, i, v); }
    void operator()(const QString& v) const {
      const QByteArray utf8 = v.toUtf8();
      sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void operator()(const QByteArray& v) const {
      // A null pointer would bind NULL, so empty bytes are passed as "" with length 0 and stay an
      // empty blob.
      sqlite3_bind_blob(s, i, v.isEmpty() ? "" : v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
  };
  std::visit(Binder{FStmt, index}, value.Data);
  return *this;
}

bool TOvStgStatement::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  FDb.Fail(rc);
}

int64_t TOvStgStatement::Int(int column) const { return sqlite3_column_int64(FStmt, column); }
double TOvStgStatement::Real(int column) const { return sqlite3_column_double(FStmt, column); }
bool TOvStgStatement::IsNull(int column) const { return sqlite3_column_type(FStmt, column) == SQLITE_NULL; }

QString TOvStgStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
  // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
  return QString::fromUtf8(text, sqlite3_column_bytes(FStmt, column));
}

TOvStgData TOvStgStatement::Data(int typeColumn, int dataColumn) const {
  TOvStgData d;
  d.Type = int32_t(sqlite3_column_int64(FStmt, typeColumn));
  // The column's own storage class picks the C++ type; Type is only carried along. NULL leaves
  // Data as it was constructed.
  switch (sqlite3_column_type(FStmt, dataColumn)) {
    case SQLITE_INTEGER: d.Data = int64_t(sqlite3_column_int64(FStmt, dataColumn)); break;
    case SQLITE_FLOAT: d.Data = sqlite3_column_double(FStmt, dataColumn); break;
    case SQLITE_TEXT: d.Data = Text(dataColumn); break;
    case SQLITE_BLOB: {
      const void* blob = sqlite3_column_blob(FStmt, dataColumn);
      d.Data = QByteArray(static_cast<const char*>(blob), sqlite3_column_bytes(FStmt, dataColumn));
      break;
    }
    default: break;
  }
  return d;
}

// ---- database ----

TOvStgDatabase::TOvStgDatabase(const QString& path) : FPath(path) {
  const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &FDb,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle, which carries the message and has to be closed.
    const QString reason = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(FDb);
    FDb = nullptr;
    throw OvException(QStringLiteral("Storage file %1 cannot be opened: %2").arg(path, reason));
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, kOvStgBusyTimeoutMs);
  try {
    prepareSchema();
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

TOvStgDatabase::~TOvStgDatabase() {
  // sqlite3_close refuses to close a connection that still has statements, so they go first.
  for (auto& [sql, entry] : FCache) sqlite3_finalize(entry.stmt);
  sqlite3_close(FDb);
}

std::shared_ptr<TOvStgDatabase> TOvStgDatabase::Shared(const QString& path) {
  const QString key = canonical(path);
  Registry& r = registry();
  // Held while the file is opened too, so two threads asking for the same file cannot both make a
  // connection.
  std::lock_guard lock(r.lock);
  if (auto db = r.open[key].lock()) return db;
  std::shared_ptr<TOvStgDatabase> db(new TOvStgDatabase(key));
  r.open[key] = db;
  return db;
}

std::unique_ptr<TOvStgDatabase> TOvStgDatabase::OpenPrivate(const QString& path) {
  return std::unique_ptr<TOvStgDatabase>(new TOvStgDatabase(path));
}

void TOvStgDatabase::Fail(int code) const {
  QString reason = QString::fromUtf8(sqlite3_errmsg(FDb));
  if (reason.isEmpty()) reason = QString::fromUtf8(sqlite3_errstr(code));
  throw OvException(QStringLiteral("Storage file %1: %2").arg(FPath, reason));
}

sqlite3_stmt* TOvStgDatabase::prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  return stmt;
}

void TOvStgDatabase::Exec(const char* sql) {
  const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

// Prepared once: parsing them for every call cost as much as a small read.
void TOvStgDatabase::begin(bool write) {
  // An immediate transaction takes the write lock here, where the busy timeout applies. FDepth is
  // set only after success, so a failed BEGIN leaves no transaction marked as running.
  TOvStgStatement(*this, write ? "BEGIN IMMEDIATE" : "BEGIN").Exec();
  FDepth = 1;
  FWriting = write;
}

void TOvStgDatabase::commit() {
  FDepth = 0;
  TOvStgStatement(*this, "COMMIT").Exec();
}

void TOvStgDatabase::rollback() {
  FDepth = 0;
  // A failed COMMIT may have ended the transaction already.
  if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TOvStgDatabase::prepareSchema() {
  // This setting belongs to the connection and has no effect inside a transaction, so it comes
  // first. The cascading deletes of both tables depend on it.
  Exec("PRAGMA foreign_keys=ON");
  // Turning on the write-ahead log needs the file to itself for a moment;
  // another process may be doing the same right now.
  for (int attempt = 0;; ++attempt) {
    const int rc = sqlite3_exec(FDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) break;
    // Extended codes are on, so the low byte is compared to catch every kind of busy. With 20 ms a
    // round, attempt 500 (10000 ms) still waits and attempt 501 fails.
    if ((rc & 0xFF) != SQLITE_BUSY || attempt * 20 > kOvStgBusyTimeoutMs) Fail(rc);
    QThread::msleep(20);
  }
  Exec("PRAGMA synchronous=NORMAL");
  // A writing transaction lets processes that open a new file together pass one at a time; the
  // later one finds the finished schema.
  Transaction(true, [this] {
    TOvStgStatement appId(*this, "PRAGMA application_id");
    appId.Step();
    const int64_t id = appId.Int(0);
    TOvStgStatement version(*this, "PRAGMA user_version");
    version.Step();
    const int64_t format = version.Int(0);
    TOvStgStatement foreign(*this,
                            "SELECT count(*) FROM sqlite_master WHERE name NOT IN "
                            "('keys', 'vals', 'keys_child', 'keys_root') AND name NOT LIKE 'sqlite_%'");
    foreign.Step();
    // A new file has id 0 and no foreign objects and passes. A file with id 0 and a table "users"
    // is refused, as is one with another program's id.
    if ((id != 0 && id != kApplicationId) || (id == 0 && foreign.Int(0) > 0))
      throw OvException(QStringLiteral("%1 is not a storage file").arg(FPath));
    if (format > kFormat)
      throw OvException(QStringLiteral("Storage file %1 has a newer format (%2)").arg(FPath).arg(format));
    for (const char* sql : kSchema) Exec(sql);
    if (id == 0) Exec("PRAGMA application_id=1331057232");
    if (format == 0) Exec("PRAGMA user_version=1");
  });
}
