/*
 * Opens the database behind a connection key: the key is unpacked to a GUID, the resolver finds
 * its entry, and the entry's address and decrypted password go to OvOpenDatabase. Each step that
 * fails raises before the next begins.
 */
#include "uScriptConn.h"

#include "uDbConnect.h"
#include "uFunc.h"
#include "uMixFunc.h"

TOvObjSpaceConnector::TOvObjSpaceConnector(std::shared_ptr<IOvConnectionResolver> resolver)
    : resolver_(std::move(resolver)) {}

QSqlDatabase TOvObjSpaceConnector::Open(const QString& key) {
  const auto resolver = resolver_ ? resolver_ : OvObjectSpaceConnections();
  const GUID id = OvUnPackGUID(key);
  TOvConnectionEntry entry;
  // A null GUID counts as unknown without the resolver being asked.
  if (id.isNull() || !resolver || !resolver->FindConnection(id, entry))
    throw EOvObjSpaceError(errConnectionUnknown, OvConnectionSubject(key), QString());
  TOvDbAddress address;
  // The address is not repeated: a hand-written one may hold more than it should.
  if (!OvParseDbAddress(entry.Address, address))
    throw EOvObjSpaceError(errConnectionAddress, OvConnectionSubject(entry.Name), QString());
  QString password = OvDecryptText(entry.ProtectedPassword);
  QSqlDatabase db;
  try {
    // Both ways out overwrite the local password text.
    db = OvOpenDatabase(address, password, OvNewSqlConnectionName(QStringLiteral("scripter")), entry.Name);
  } catch (...) {
    password.fill(QChar(0));
    throw;
  }
  password.fill(QChar(0));
  return db;
}
