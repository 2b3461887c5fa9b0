/*
 * Runs a private Firebird server process and hands out addresses of fresh test databases. Each
 * start attempt picks a port, fills the root folder, sets SYSDBA's password through isql and only
 * then launches the server, polling until the port accepts a connection. OvTestDatabasePlace just
 * names a database, while OvNewTestDatabase also has it created; for the server engine both bring
 * up the one shared server on demand. The in-memory classes at the end stand apart and answer
 * lookups from containers the test fills.
 */
#include "OvDbTestSupport.h"

#include "OvTestSupport.h"
#include "uFunc.h"
#include "uMixFunc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace {
// Earlier candidates win. Empty ones are skipped, so an unset environment variable can stand in
// the list; an empty result means nothing was found.
QString firstExisting(const QStringList& candidates) {
  for (const QString& c : candidates)
    if (!c.isEmpty() && QFileInfo::exists(c)) return c;
  return QString();
}

// Firebird's own root folder (plugins, messages, character sets).
QString firebirdHome() {
  // The environment variable goes first and so overrides the installed places; next come the
  // per-architecture folders, such as /usr/lib/x86_64-linux-gnu/firebird/3.0.
  QStringList candidates{qEnvironmentVariable("OV_FIREBIRD_HOME")};
  for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
    candidates << QStringLiteral("/usr/lib/%1/firebird/3.0").arg(arch);
  candidates << QStringLiteral("/usr/lib/firebird/3.0") << QStringLiteral("/opt/firebird");
  // A folder counts only if it holds plugins, so a bare or leftover directory is passed over.
  for (const QString& c : candidates)
    if (!c.isEmpty() && QFileInfo::exists(c + QStringLiteral("/plugins"))) return c;
  return QString();
}

QString serverProgram() {
  return firstExisting({qEnvironmentVariable("OV_FIREBIRD_SERVER"), QStringLiteral("/usr/sbin/firebird"),
                        firebirdHome() + QStringLiteral("/bin/firebird")});
}

QString isqlProgram() {
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
  return firstExisting({onPath, QStringLiteral("/usr/bin/isql-fb"), firebirdHome() + QStringLiteral("/bin/isql")});
}

// Port 0 lets the system choose. The probe closes on return, which frees the port for the server
// but also for other programs. Returns 0 if listening fails.
int freeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

bool writeText(const QString& path, const QString& text) { return OvWriteFile(path, text.toUtf8()); }

// The root folder of a private server: our configuration, links to what
// Firebird needs from its own root, a security database of our own.
bool prepareRoot(const QString& folder, int port, QString& error) {
  const QString home = firebirdHome();
  if (home.isEmpty()) {
    error = QStringLiteral("Firebird's root folder not found");
    return false;
  }
  QDir().mkpath(folder + QStringLiteral("/lock"));
  QDir().mkpath(folder + QStringLiteral("/db"));
  // Parts this installation lacks are skipped, as are names already in the folder, so a second
  // attempt can run over the same root.
  for (const char* part : {"plugins", "intl", "firebird.msg", "lib", "UDF", "plugins.conf"}) {
    const QString source = home + u'/' + QLatin1String(part);
    if (QFileInfo::exists(source) && !QFileInfo::exists(folder + u'/' + QLatin1String(part)))
      QFile::link(source, folder + u'/' + QLatin1String(part));
  }
  const QString security = folder + QStringLiteral("/security3.fdb");
  // Copied once only: a later attempt keeps the copy and just sets the password again.
  if (!QFileInfo::exists(security)) {
    const QString pristine = firstExisting({QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb"),
                                            home + QStringLiteral("/security3.fdb")});
    if (pristine.isEmpty() || !QFile::copy(pristine, security)) {
      error = QStringLiteral("cannot copy the security database");
      return false;
    }
    // QFile::copy carries over the permissions of the source. These replace them, so that isql and
    // the server, both run by this user, can write the file.
    QFile::setPermissions(security, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  // The first arg fills both places of %1, the second fills %2: port 40123 gives RemoteServicePort
  // = 40123 and IpcName = ovtest_fb_40123. The file is rewritten on each attempt because the port
  // changes.
  const QString conf = QStringLiteral(
                           "RemoteBindAddress = 127.0.0.1\n"
                           "RemoteServicePort = %1\n"
                           "SecurityDatabase = %2\n"
                           "IpcName = ovtest_fb_%1\n"
                           "UdfAccess = None\n")
                           .arg(port)
                           .arg(security);
  if (!writeText(folder + QStringLiteral("/firebird.conf"), conf) ||
      !writeText(folder + QStringLiteral("/databases.conf"), QStringLiteral("security.db = %1\n").arg(security))) {
    error = QStringLiteral("cannot write the configuration");
    return false;
  }
  return true;
}

// Shared by isql and the server, so both read the configuration and use the lock folder of the
// private root instead of the installed one.
QProcessEnvironment rootEnvironment(const QString& folder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("FIREBIRD"), folder);
  env.insert(QStringLiteral("FIREBIRD_LOCK"), folder + QStringLiteral("/lock"));
  return env;
}

// Runs while the private server is down: isql opens the security database by its file path, with
// no host and no password given.
bool setSysdbaPassword(const QString& folder, const QString& password, QString& error) {
  const QString isql = isqlProgram();
  if (isql.isEmpty()) {
    error = QStringLiteral("isql-fb not found");
    return false;
  }
  QString quoted = password;
  // Doubling keeps a quote inside the SQL literal: a'b is written as 'a''b'.
  quoted.replace(u'\'', QStringLiteral("''"));
  const QString script = folder + QStringLiteral("/sysdba.sql");
  writeText(script, QStringLiteral("create or alter user SYSDBA password '%1';\n").arg(quoted));
  QProcess p;
  p.setProcessEnvironment(rootEnvironment(folder));
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"), script,
                 folder + QStringLiteral("/security3.fdb")});
  // The exit checks count only if isql ended within 30 seconds; otherwise the destructor of p
  // kills it.
  const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  // The script holds the password as plain text, so it is removed on success and failure alike.
  QFile::remove(script);
  if (!done) error = QStringLiteral("setting SYSDBA's password failed: ") + QString::fromLocal8Bit(p.readAll());
  return done;
}

bool listening(int port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, quint16(port));
  return s.waitForConnected(200);
}
} // namespace

OvFirebirdServer::OvFirebirdServer(const QString& folder, const QString& password)
    : folder_(QFileInfo(folder).absoluteFilePath()), password_(password) {
  QString error;
  // A port found free may be taken by someone else before the server binds it.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (tryStart(error)) return;
  // The text is the reason of the last attempt; earlier ones are overwritten.
  throw std::runtime_error(("private Firebird server: " + error).toStdString());
}

OvFirebirdServer::~OvFirebirdServer() { Stop(); }

// Can be called repeatedly: without a process it does nothing. It waits after the kill so that the
// process is gone before its QProcess is destroyed or another attempt reuses the folder.
void OvFirebirdServer::Stop() {
  if (!process_) return;
  process_->kill();
  process_->waitForFinished(10000);
  process_.reset();
}

// The order matters: the port goes into the configuration, and the configuration and password must
// be in place before the server starts.
bool OvFirebirdServer::tryStart(QString& error) {
  Stop();
  port_ = freeLoopbackPort();
  const QString program = serverProgram();
  if (program.isEmpty()) {
    error = QStringLiteral("the server program is not installed");
    return false;
  }
  if (!prepareRoot(folder_, port_, error) || !setSysdbaPassword(folder_, password_, error)) return false;
  process_ = std::make_unique<QProcess>();
  process_->setProcessEnvironment(rootEnvironment(folder_));
  process_->setWorkingDirectory(folder_);
  process_->setStandardOutputFile(folder_ + QStringLiteral("/server.out"));
  // Append keeps stderr from truncating the file it shares with stdout.
  process_->setStandardErrorFile(folder_ + QStringLiteral("/server.out"), QIODevice::Append);
  // Even a test program that is killed takes its server along.
  process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process_->start(program, {});
  if (!process_->waitForStarted(10000)) {
    error = QStringLiteral("cannot start %1").arg(program);
    return false;
  }
  // Started is not yet ready: the process may run for a while before it accepts connections, so
  // the port is tried about every 100 ms for up to 30 seconds.
  const QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    if (process_->state() != QProcess::Running) break;
    if (listening(port_)) return true;
    QThread::msleep(100);
  }
  // The log goes in last, so a percent sign in it is not taken for a placeholder. Only its final
  // 2000 bytes are kept.
  error = QStringLiteral("no server on port %1; its log: %2")
              .arg(port_)
              .arg(QString::fromLocal8Bit(OvReadFile(folder_ + QStringLiteral("/firebird.log")).right(2000)));
  Stop();
  return false;
}

// The file lies in the db folder that prepareRoot makes; nothing here checks or creates the file
// itself.
QString OvFirebirdServer::Address(const QString& fileName) const {
  TOvDbAddress a;
  a.Engine = TOvDbEngine::FirebirdServer;
  a.Host = QStringLiteral("127.0.0.1");
  a.Port = port_;
  a.Path = folder_ + QStringLiteral("/db/") + fileName;
  return OvFormatDbAddress(a);
}

OvFirebirdServer& OvTestFirebirdServer() {
  static std::unique_ptr<OvFirebirdServer> server;
  if (!server) {
    // Eight hex digits, padded with zeros: 0x1a2b gives pw00001a2b.
    const QString password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    server = std::make_unique<OvFirebirdServer>(OvTestRoot() + QStringLiteral("/fbserver"), password);
    // Registered only after a successful start. If the constructor throws, server stays null and
    // the next call tries again.
    qAddPostRoutine([] { server.reset(); });
  }
  return *server;
}

const char* OvTestEngineName(OvTestEngine engine) {
  switch (engine) {
  case OvTestEngine::SQLite:
    return "SQLite";
  case OvTestEngine::FirebirdEmbedded:
    return "FirebirdEmbedded";
  case OvTestEngine::FirebirdServer:
    return "FirebirdServer";
  }
  return "?";
}

// The serial number is shared by all engines and stems: "a" and then "b" give a-1 and b-2. For the
// server engine this call may start the server, and so may throw.
OvTestDatabase OvTestDatabasePlace(OvTestEngine engine, const QString& stem) {
  // Tests of one program share the folder (and the server).
  static int serial = 0;
  const QString name = stem + u'-' + QString::number(++serial);
  OvTestDatabase db;
  switch (engine) {
  case OvTestEngine::SQLite:
    db.Address = QStringLiteral("sqlite:") + OvTestRoot() + u'/' + name + QStringLiteral(".sqlite");
    break;
  case OvTestEngine::FirebirdEmbedded:
    db.Address = QStringLiteral("firebird:") + OvTestRoot() + u'/' + name + QStringLiteral(".fdb");
    break;
  case OvTestEngine::FirebirdServer: {
    OvFirebirdServer& server = OvTestFirebirdServer();
    db.Address = server.Address(name + QStringLiteral(".fdb"));
    db.Password = server.Password();
    break;
  }
  }
  return db;
}

OvTestDatabase OvNewTestDatabase(OvTestEngine engine, const QString& stem) {
  const OvTestDatabase db = OvTestDatabasePlace(engine, stem);
  // OvCreateDatabase takes the address in parts, so the text is parsed back first.
  TOvDbAddress address;
  OvParseDbAddress(db.Address, address);
  OvCreateDatabase(address, db.Password);
  return db;
}

void OvMemoryConnections::Add(const GUID& key, const QString& name, const QString& address, const QString& password) {
  // A key added twice keeps the later entry.
  entries_[key] = TOvConnectionEntry{name, address, OvEncryptText(password)};
}

// On an unknown key entry stays untouched. On a hit it receives the password still scrambled, as
// Add stored it.
bool OvMemoryConnections::FindConnection(const GUID& key, TOvConnectionEntry& entry) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entry = it->second;
  return true;
}

QStringList OvMemoryRepositoryView::ClassMonikers() {
  QStringList monikers;
  for (const Class& c : Classes) monikers << OvPackGUID(c.ClassId);
  return monikers;
}

// The first match in Classes wins; without one, both output arguments keep their values.
bool OvMemoryRepositoryView::ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) {
  for (const Class& c : Classes) {
    if (c.ClassId != classId) continue;
    generator = c.Generator;
    persistClass = c.PersistClass;
    return true;
  }
  return false;
}
