/*
 * Turns address texts into TOvDbAddress and back, opens Qt SQL connections for them, and creates
 * or adjusts databases. Opening goes through Qt's drivers, while creating a Firebird database and
 * switching its forced writes go through firebirdCall, which talks to the client library directly.
 * Failures to open, create or adjust are raised as EOvObjSpaceError, with the password masked in
 * the database's own words. The client library's entry points are loaded once and shared by all
 * later calls, and a counter keeps connection names distinct within the process.
 */
#include "uDbConnect.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSqlError>
#include <QUrl>

#include <atomic>
#include <cstdint>

QString TOvDbAddress::LoginUser() const { return User.isEmpty() ? QStringLiteral("SYSDBA") : User; }

QString TOvDbAddress::FirebirdName() const {
  if (Engine != TOvDbEngine::FirebirdServer) return Path;
  // An IPv6 host has colons of its own, so it is bracketed to keep them apart from the colon
  // before the path.
  const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
  // Host srv, port 3051 and path erp give "srv/3051:erp"; with port 0 the result is "srv:erp" and
  // the client picks its default port.
  return Port ? QStringLiteral("%1/%2:%3").arg(host).arg(Port).arg(Path) : host + u':' + Path;
}

namespace {
const QString kSqlite = QStringLiteral("sqlite:");
const QString kFirebird = QStringLiteral("firebird:");
// Begins with kFirebird as well, so the parser must test this prefix first; otherwise a server
// address would be read as an embedded file.
const QString kFirebirdServer = QStringLiteral("firebird://");

// Where "[USER@]HOST[:PORT]" ends: the first slash outside brackets.
qsizetype authorityEnd(const QString& rest) {
  // For "[::1]:3050/erp" the result is 10, the slash before the name. Without any such slash it is
  // -1, which the parser refuses.
  bool bracket = false;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    if (rest[i] == u'[') bracket = true;
    else if (rest[i] == u']') bracket = false;
    else if (rest[i] == u'/' && !bracket) return i;
  }
  return -1;
}

// "[USER@]HOST[:PORT]" of a server address.
bool parseAuthority(const QString& text, TOvDbAddress& a) {
  QString rest = text;
  // The last "@" divides user and host, so a user name may itself contain one: "a@b@srv" gives
  // user "a@b" and host "srv".
  const qsizetype at = rest.lastIndexOf(u'@');
  if (at >= 0) {
    a.User = rest.left(at);
    // A password in the address would be shown wherever the address is.
    if (a.User.isEmpty() || a.User.contains(u':')) return false;
    rest = rest.mid(at + 1);
  }
  QString port;
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    if (close < 0) return false;
    // For "[::1]:3050" close is 4, so three characters from index 1 give "::1", the form without
    // brackets that Host holds.
    a.Host = rest.mid(1, close - 1);
    const QString after = rest.mid(close + 1);
    // Behind the bracket only a port may follow, so "[::1]x" is refused, and so is the bare colon
    // in "[::1]:".
    if (!after.isEmpty() && !after.startsWith(u':')) return false;
    port = after.mid(1);
    if (after.startsWith(u':') && port.isEmpty()) return false;
  } else {
    // An IPv6 address without brackets does not get through: "fe80::1" splits into host "fe80" and
    // port ":1", which is no number.
    const qsizetype colon = rest.indexOf(u':');
    a.Host = colon < 0 ? rest : rest.left(colon);
    if (colon >= 0 && (port = rest.mid(colon + 1)).isEmpty()) return false;
  }
  if (a.Host.isEmpty() || a.Host.contains(u'/')) return false;
  if (!port.isEmpty()) {
    bool ok = false;
    a.Port = port.toInt(&ok);
    // toInt would accept "+3050", which would not be written back the same way; the first
    // character must therefore be a digit.
    if (!ok || a.Port < 1 || a.Port > 65535 || !port.front().isDigit()) return false;
  }
  return true;
}
} // namespace

bool OvParseDbAddress(const QString& text, TOvDbAddress& address) {
  // Filled apart from the caller's address, which is assigned only once every check has passed.
  TOvDbAddress a;
  if (text.startsWith(kSqlite, Qt::CaseInsensitive)) {
    a.Engine = TOvDbEngine::SQLite;
    a.Path = text.mid(kSqlite.size());
  } else if (text.startsWith(kFirebirdServer, Qt::CaseInsensitive)) {
    a.Engine = TOvDbEngine::FirebirdServer;
    const QString rest = text.mid(kFirebirdServer.size());
    const qsizetype slash = authorityEnd(rest);
    if (slash < 0 || !parseAuthority(rest.left(slash), a)) return false;
    // Only the one dividing slash is dropped: in "srv//data/a.fdb" it stands at 3, and the path
    // keeps its own as "/data/a.fdb".
    a.Path = rest.mid(slash + 1);
  } else if (text.startsWith(kFirebird, Qt::CaseInsensitive)) {
    a.Engine = TOvDbEngine::FirebirdEmbedded;
    a.Path = text.mid(kFirebird.size());
  } else {
    return false;
  }
  if (a.Path.isEmpty()) return false;
  address = a;
  return true;
}

QString OvFormatDbAddress(const TOvDbAddress& a) {
  switch (a.Engine) {
  case TOvDbEngine::SQLite:
    return kSqlite + a.Path;
  case TOvDbEngine::FirebirdEmbedded:
    return kFirebird + a.Path;
  case TOvDbEngine::FirebirdServer:
    break;
  }
  QString text = kFirebirdServer;
  if (!a.User.isEmpty()) text += a.User + u'@';
  text += a.Host.contains(u':') ? u'[' + a.Host + u']' : a.Host;
  // Port 0 is left out, and the parser gives 0 again for an address without a port.
  if (a.Port) text += u':' + QString::number(a.Port);
  return text + u'/' + a.Path;
}

// ---------------------------------------------------------------------------

EOvObjSpaceError::EOvObjSpaceError(int code, const QString& subject, const QString& detail, int level)
    : OvError(Deferred{}, code, level), Subject(subject), Detail(detail) {
  // Runs here and not in the base constructor: there a virtual call would still reach the base's
  // LookupMessage, and Subject and Detail would not exist yet.
  init(nullptr);
}

QString EOvObjSpaceError::LookupMessage() const {
  QString text = OvError::LookupMessage() + u' ' + Subject;
  if (!Detail.isEmpty()) text += QStringLiteral(": ") + Detail;
  return text;
}

QString OvConnectionSubject(const QString& connectionName) {
  return QStringLiteral("Spojení \"%1\"").arg(connectionName);
}
QString OvClassSubject(const QString& moniker) { return QStringLiteral("Třída \"%1\"").arg(moniker); }

QString OvDbErrorDetail(const QSqlError& error, const QString& secret) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  // Replacing an empty text would put the stars between all the characters, hence the test.
  if (!secret.isEmpty()) text.replace(secret, QStringLiteral("***"));
  return text;
}

QString OvNewSqlConnectionName(const QString& stem) {
  // The counter is atomic, so threads that open connections at the same time still get different
  // names. The first name for the stem "ovobjspace" is "ovobjspace-1" if no other was asked for
  // before.
  static std::atomic<quint64> counter{0};
  return stem + u'-' + QString::number(++counter);
}

namespace {
QString driverOf(const TOvDbAddress& a) { return a.IsFirebird() ? QStringLiteral("QIBASE") : QStringLiteral("QSQLITE"); }

// A URI that opens the file for reading and writing but never creates it.
QString sqliteUri(const QString& path) {
  // A file URI needs an absolute path. Full encoding keeps a "?" or "#" in a file name from being
  // read as the start of the query or fragment.
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
         QStringLiteral("?mode=rw");
}

void requireDriver(const TOvDbAddress& a, int code, const QString& displayName) {
  if (!QSqlDatabase::isDriverAvailable(driverOf(a)))
    throw EOvObjSpaceError(code, OvConnectionSubject(displayName),
                           QStringLiteral("Qt SQL driver %1 is not installed").arg(driverOf(a)));
}
} // namespace

QSqlDatabase OvOpenDatabase(const TOvDbAddress& address, const QString& password, const QString& qtName,
                            const QString& displayName) {
  requireDriver(address, errConnectionOpen, displayName);
  QString detail;
  {
    // The handle lives in this inner block so that it is gone before removeDatabase below; Qt
    // warns about a connection that is removed while handles to it exist. On success the caller
    // gets the handle and must remove qtName itself.
    QSqlDatabase db = QSqlDatabase::addDatabase(driverOf(address), qtName);
    if (address.IsFirebird()) {
      db.setDatabaseName(address.FirebirdName());
      // Text travels as UTF-8 on the connection; the handling of fixed-length columns in
      // uDynSql.cpp counts on its 4 bytes a character.
      db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
      if (db.open(address.LoginUser(), password)) return db;
    } else {
      db.setDatabaseName(sqliteUri(address.Path));
      // Several programs may work on one file side by side.
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
      if (db.open()) return db;
    }
    // The error text is copied while the handle still exists.
    detail = OvDbErrorDetail(db.lastError(), password);
  }
  QSqlDatabase::removeDatabase(qtName);
  throw EOvObjSpaceError(errConnectionOpen, OvConnectionSubject(displayName), detail);
}

// ---------------------------------------------------------------------------
// Creating databases. Qt SQL cannot create a Firebird database, so the
// client library's own call is used, loaded at run time like the driver.

namespace {
using IscStatus = intptr_t;
using IscDbHandle = unsigned int;
using CreateFn = IscStatus (*)(IscStatus*, unsigned short, const char*, IscDbHandle*, unsigned short, const char*,
                               unsigned short);
using AttachFn = IscStatus (*)(IscStatus*, short, const char*, IscDbHandle*, short, const char*);
using DetachFn = IscStatus (*)(IscStatus*, IscDbHandle*);
using InterpretFn = int (*)(char*, unsigned int, const IscStatus**);

// Parameter block tags of the client library.
enum : char {
  dpbVersion1 = 1,
  dpbForceWrite = 24,
  dpbUserName = 28,
  dpbPassword = 29,
  dpbLcCtype = 48,
  dpbSqlDialect = 63,
  dpbSetDbCharset = 68,
};

struct FbClient {
  CreateFn create = nullptr;
  AttachFn attach = nullptr;
  DetachFn detach = nullptr;
  InterpretFn interpret = nullptr;
};

// The local static is set up once, even when several threads come first together. A failed load is
// kept as well, with null entries, so a library installed later is found only by a new process.
// Destroying the QLibrary object does not unload the library, so the pointers stay valid.
const FbClient& fbClient() {
  static const FbClient client = [] {
    FbClient c;
    QLibrary lib(QStringLiteral("fbclient"), 2);
    if (!lib.load()) return c;
    c.create = reinterpret_cast<CreateFn>(lib.resolve("isc_create_database"));
    c.attach = reinterpret_cast<AttachFn>(lib.resolve("isc_attach_database"));
    c.detach = reinterpret_cast<DetachFn>(lib.resolve("isc_detach_database"));
    c.interpret = reinterpret_cast<InterpretFn>(lib.resolve("fb_interpret"));
    return c;
  }();
  return client;
}

bool addClumplet(QByteArray& dpb, char tag, const QByteArray& value) {
  // The block stores the length in a single byte between tag and value, so 255 bytes is the limit.
  // "UTF8" under dpbLcCtype becomes 48, 4 and then the four letters.
  if (value.size() > 255) return false;
  dpb.append(tag).append(char(value.size())).append(value);
  return true;
}

QString statusText(const FbClient& fb, const IscStatus* status) {
  QStringList parts;
  char buffer[1024];
  // fb_interpret moves p on to the next message with each call and returns 0 after the last. The
  // caller's pointer stays where it was.
  const IscStatus* p = status;
  while (fb.interpret && fb.interpret(buffer, sizeof buffer, &p) > 0) parts << QString::fromUtf8(buffer);
  return parts.join(QStringLiteral(" - "));
}

// Creates the database, or attaches to it, with the login and the extra
// parameters; the handle is given up again at once.
void firebirdCall(bool create, const TOvDbAddress& a, const QString& password, const QByteArray& extra, int code) {
  const FbClient& fb = fbClient();
  const QString subject = OvConnectionSubject(OvFormatDbAddress(a));
  // A missing interpret is not fatal: statusText then gives an empty text, and the error is raised
  // without the database's words.
  if (!fb.create || !fb.attach || !fb.detach)
    throw EOvObjSpaceError(code, subject, QStringLiteral("Firebird client library not found"));
  QByteArray dpb(1, dpbVersion1);
  const bool ok = addClumplet(dpb, dpbUserName, a.LoginUser().toUtf8()) &&
                  (password.isEmpty() || addClumplet(dpb, dpbPassword, password.toUtf8()));
  dpb += extra;
  const QByteArray name = a.FirebirdName().toUtf8();
  // The limit is the largest value of the signed 16-bit length that the attach call takes; both
  // calls share the check.
  if (!ok || name.size() > 0x7FFF) throw EOvObjSpaceError(code, subject, QStringLiteral("user, password or name too long"));
  IscStatus status[20] = {};
  IscDbHandle db = 0;
  if (create)
    fb.create(status, static_cast<unsigned short>(name.size()), name.constData(), &db,
              static_cast<unsigned short>(dpb.size()), dpb.constData(), 0);
  else
    fb.attach(status, static_cast<short>(name.size()), name.constData(), &db, static_cast<short>(dpb.size()),
              dpb.constData());
  // The client reports through the status array: a leading 1 followed by a code other than 0 is an
  // error. Anything else counts as success.
  if (status[0] == 1 && status[1] != 0) {
    QString detail = statusText(fb, status);
    if (!password.isEmpty()) detail.replace(password, QStringLiteral("***"));
    throw EOvObjSpaceError(code, subject, detail);
  }
  fb.detach(status, &db);
}

void createFirebird(const TOvDbAddress& a, const QString& password) {
  QByteArray extra;
  const int32_t dialect = 3;
  // The first entry sets the character set of the new database, the second that of this
  // connection.
  addClumplet(extra, dpbSetDbCharset, "UTF8");
  addClumplet(extra, dpbLcCtype, "UTF8");
  addClumplet(extra, dpbSqlDialect, QByteArray(reinterpret_cast<const char*>(&dialect), 4));
  firebirdCall(true, a, password, extra, errDatabaseCreate);
}
} // namespace

void OvCreateDatabase(const TOvDbAddress& address, const QString& password) {
  const QString shown = OvFormatDbAddress(address);
  if (address.IsFirebird()) return createFirebird(address, password);
  // An empty file is an empty SQLite database.
  QFile file(address.Path);
  // NewOnly makes the open fail when the file exists, so a database already there is not emptied.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw EOvObjSpaceError(errDatabaseCreate, OvConnectionSubject(shown), file.errorString());
}

void OvSetForcedWrites(const TOvDbAddress& address, const QString& password, bool on) {
  if (!address.IsFirebird()) return;
  QByteArray extra;
  // The setting is passed as a parameter of an ordinary attach, so the database must exist and the
  // login must be accepted.
  addClumplet(extra, dpbForceWrite, QByteArray(1, on ? 1 : 0));
  firebirdCall(false, address, password, extra, errConnectionOpen);
}
