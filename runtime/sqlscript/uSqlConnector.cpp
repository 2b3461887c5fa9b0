/*
 * Opens database connections by key and gives them back, and creates new Firebird databases. Every
 * Open registers a separate connection under a fresh name in Qt's process-wide list, and Release
 * takes that name to close and remove it. Creating a database bypasses Qt and calls the Firebird
 * client library, loaded on demand.
 */
#include "uSqlConnector.h"

#include "uSqlError.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <dlfcn.h>

void TOvScriptConnector::Release(const QString& connectionName) {
  {
    // The inner scope destroys this handle before removeDatabase, which Qt requires to find no
    // copy in use. The false keeps the lookup from opening a closed connection.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
}

// A key added twice keeps the later target; connections already open are not affected.
void TOvDirectConnector::Add(const QString& key, const Target& target) { targets_.insert(key, target); }

void TOvDirectConnector::AddSQLite(const QString& key, const QString& fileName) {
  Add(key, {QStringLiteral("QSQLITE"), fileName, {}, {}});
}

void TOvDirectConnector::AddFirebird(const QString& key, const QString& database, const QString& user) {
  Add(key, {QStringLiteral("QIBASE"), database, user, {}});
}

QSqlDatabase TOvDirectConnector::Open(const QString& key) {
  const auto it = targets_.constFind(key);
  if (it == targets_.constEnd()) throw EOvSqlError(QStringLiteral("No connection is known by the key %1").arg(key));
  static QAtomicInteger<int> counter;
  // The counter is static because the names are shared by all connectors, and atomic so that two
  // threads cannot draw the same one. The first name is OvScript0.
  const QString name = QStringLiteral("OvScript%1").arg(counter.fetchAndAddRelaxed(1));
  QSqlDatabase db = QSqlDatabase::addDatabase(it->Driver, name);
  db.setDatabaseName(it->Database);
  db.setUserName(it->User);
  db.setPassword(it->Password);
  if (!db.open()) {
    const QString reason = OvSqlErrorText(db.lastError());
    // The reason is read first, then the handle is emptied, so that removeDatabase finds no copy
    // in use and a failed open leaves no entry behind.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw EOvSqlError(QStringLiteral("The database %1 cannot be opened: %2").arg(it->Database, reason));
  }
  return db;
}

namespace {

// The few entry points of the Firebird client library this needs; loaded
// at run time so that nothing links the client for one call.
using IscStatus = intptr_t;
using IscHandle = unsigned int;
using ExecuteImmediate = IscStatus (*)(IscStatus*, IscHandle*, IscHandle*, unsigned short, const char*, unsigned short,
                                        const void*);
using DetachDatabase = IscStatus (*)(IscStatus*, IscHandle*);
using Interprete = IscStatus (*)(char*, unsigned int, const IscStatus**);

// Each call of fb_interpret writes one message and moves p on to the next, returning 0 at the end.
// Without that entry point the bare error code has to do.
QString clientMessage(void* lib, const IscStatus* status) {
  auto interprete = reinterpret_cast<Interprete>(dlsym(lib, "fb_interpret"));
  if (!interprete) return QStringLiteral("error %1").arg(status[1]);
  QStringList parts;
  char buf[512];
  const IscStatus* p = status;
  while (interprete(buf, sizeof buf, &p) > 0) parts << QString::fromUtf8(buf);
  return parts.join(QLatin1String(" - "));
}

} // namespace

void OvCreateFirebirdDatabase(const QString& path, const QString& user) {
  // Never unloaded: the embedded engine keeps threads of its own.
  void* lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) throw EOvSqlError(QStringLiteral("The Firebird client library cannot be loaded"));
  auto execute = reinterpret_cast<ExecuteImmediate>(dlsym(lib, "isc_dsql_execute_immediate"));
  auto detach = reinterpret_cast<DetachDatabase>(dlsym(lib, "isc_detach_database"));
  QString error;
  if (execute && detach) {
    auto literal = [](QString s) { return u'\'' + s.replace(u'\'', QLatin1String("''")) + u'\''; };
    // Quotes in the values are doubled, so a'b.fdb becomes 'a''b.fdb'. Both values go into one arg
    // call, which leaves a %2 inside the path as it is.
    const QByteArray sql = QStringLiteral("CREATE DATABASE %1 USER %2 PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8")
                               .arg(literal(path), literal(user))
                               .toUtf8();
    IscStatus status[20] = {};
    IscHandle db = 0;
    IscHandle trans = 0;
    if (execute(status, &db, &trans, 0, sql.constData(), 3, nullptr) != 0) error = clientMessage(lib, status);
    else detach(status, &db);
  } else {
    error = QStringLiteral("the client library lacks its entry points");
  }
  dlclose(lib);
  // Thrown only here so that dlclose runs on the failure paths too.
  if (!error.isEmpty()) throw EOvSqlError(QStringLiteral("The database %1 cannot be created: %2").arg(path, error));
}
