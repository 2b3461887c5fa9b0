/*
 * Opens, holds and closes the one database session of an object space, and answers class and site
 * questions from the repository view. The process-wide services are installed first, and a space
 * created afterwards takes its own share of them. Opening turns a key into an entry, an address
 * and a password, from which the session is made. Transactions and the storage then reach it
 * through session(), which raises while nothing is open.
 */
#include "uObjSpace.h"

#include "uFunc.h"
#include "uMixFunc.h"

#include <QMutex>
#include <QRegularExpression>

namespace {
// One lock guards both pointers, so a space is never made with the resolver of one installation
// and the view of another.
struct Services {
  QMutex lock;
  std::shared_ptr<IOvConnectionResolver> connections;
  std::shared_ptr<IOvRepositoryView> repository;
};
Services& services() {
  static Services s;
  return s;
}

// Overwrites the characters of a password that is no longer needed.
void wipe(QString& text) {
  text.fill(QChar(0));
  text.clear();
}
} // namespace

// The prefix becomes part of table names, so only name characters may pass.
bool OvValidCompanyPrefix(const QString& prefix) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]*$"));
  return re.match(prefix).hasMatch();
}

void OvSetObjectSpaceServices(std::shared_ptr<IOvConnectionResolver> connections,
                              std::shared_ptr<IOvRepositoryView> repository) {
  Services& s = services();
  QMutexLocker lock(&s.lock);
  s.connections = std::move(connections);
  s.repository = std::move(repository);
}

std::shared_ptr<IOvConnectionResolver> OvObjectSpaceConnections() {
  Services& s = services();
  QMutexLocker lock(&s.lock);
  return s.connections;
}

// The space gets copies of the pointers: a later OvSetObjectSpaceServices reaches new spaces, not
// this one.
std::unique_ptr<TOvObjectSpace> OvCreateObjectSpace(bool flag) {
  Services& s = services();
  QMutexLocker lock(&s.lock);
  return std::make_unique<TOvObjectSpace>(flag, s.connections, s.repository);
}

// The session source runs when it is called, not here, so it hands out the session open at that
// moment, also after a reconnect. It captures this, which holds because a space cannot be copied.
TOvObjectSpace::TOvObjectSpace(bool flag, std::shared_ptr<IOvConnectionResolver> connections,
                               std::shared_ptr<IOvRepositoryView> repository)
    : flag_(flag),
      connections_(std::move(connections)),
      repository_(std::move(repository)),
      storage_([this] {
        session();  // raises when nothing is open
        return session_;
      }) {}

TOvObjectSpace::~TOvObjectSpace() = default;

void TOvObjectSpace::OpenConnection(const GUID& connection, const QString& companyPrefix, int) {
  // From here on a failure leaves the space closed, not on its former connection.
  CloseConnection();
  TOvConnectionEntry entry;
  if (!connections_ || !connections_->FindConnection(connection, entry))
    throw EOvObjSpaceError(errConnectionUnknown, OvConnectionSubject(OvPackGUID(connection)), QString());
  const QString subject = OvConnectionSubject(entry.Name);
  // Checked before the session exists, because the prefix replaces "{F}" in the statement text and
  // is not bound as a value.
  if (!OvValidCompanyPrefix(companyPrefix))
    throw EOvObjSpaceError(errCompanyPrefix, subject, QStringLiteral("prefix \"%1\"").arg(companyPrefix));
  TOvDbAddress address;
  // The address is not repeated: a hand-written one may hold more than it should.
  if (!OvParseDbAddress(entry.Address, address)) throw EOvObjSpaceError(errConnectionAddress, subject, QString());
  QString password = OvDecryptText(entry.ProtectedPassword);
  // The password must be overwritten also when the session's constructor raises, hence the catch
  // that wipes and passes the error on.
  try {
    session_ = std::make_shared<TOvDbSession>(address, password, entry.Name, companyPrefix);
  } catch (...) {
    wipe(password);
    throw;
  }
  wipe(password);
}

// Drops only the space's share; an action still holding the session keeps it alive.
void TOvObjectSpace::CloseConnection() { session_.reset(); }

TOvDbSession& TOvObjectSpace::session() const {
  if (!session_)
    throw EOvObjSpaceError(errConnectionClosed, OvConnectionSubject(QString()), QStringLiteral("no connection is open"));
  return *session_;
}

QString TOvObjectSpace::ConnectionName() const { return session_ ? session_->DisplayName() : QString(); }
QString TOvObjectSpace::CompanyPrefix() const { return session_ ? session_->CompanyPrefix() : QString(); }

void TOvObjectSpace::StartTransaction() { session().StartTransaction(); }
void TOvObjectSpace::Commit() { session().Commit(); }
void TOvObjectSpace::Rollback() { session().Rollback(); }
// Answers false without a session, where the three calls above raise.
bool TOvObjectSpace::InTransaction() const { return session_ && session_->InTransaction(); }

QStringList TOvObjectSpace::ClassMonikers() const { return repository_ ? repository_->ClassMonikers() : QStringList(); }

std::unique_ptr<TOvBusinessObject> TOvObjectSpace::CreateObject(const GUID& classId) const {
  GUID generator, persistClass;
  if (!repository_ || !repository_->ClassIdentifiers(classId, generator, persistClass) || generator.isNull() ||
      persistClass.isNull())
    throw EOvObjSpaceError(errClassNotCreatable, OvClassSubject(OvPackGUID(classId)), QString());
  return std::make_unique<TOvBusinessObject>(classId, generator, persistClass);
}

QString TOvObjectSpace::ActualSite() const { return repository_ ? repository_->ActualSite() : QString(); }
QString TOvObjectSpace::MasterSite() const { return repository_ ? repository_->MasterSite() : QString(); }
