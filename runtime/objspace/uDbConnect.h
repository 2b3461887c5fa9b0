#pragma once
// Database addresses of the business-object layer and the connections they
// open through Qt SQL: SQLite files, Firebird files opened by the embedded
// engine, and databases of a Firebird server.
//
//   sqlite:PATH                         an SQLite file
//   firebird:PATH                       a Firebird file, embedded engine
//   firebird://[USER@]HOST[:PORT]/NAME  a database of a Firebird server; NAME
//                                       is what the server knows: an alias,
//                                       or a path (an absolute path keeps its
//                                       slash: firebird://srv//data/a.fdb)
//
// Firebird logs in as USER, "SYSDBA" when the address names none. A
// password never appears in an address.
#include "uError.h"

#include <QSqlDatabase>
#include <QString>

enum class TOvDbEngine { SQLite, FirebirdEmbedded, FirebirdServer };

struct TOvDbAddress {
  TOvDbEngine Engine = TOvDbEngine::SQLite;
  QString Path;  // the file, or the database name on the server
  QString Host;  // server only; IPv6 addresses without brackets
  int Port = 0;  // server only; 0 is the server's default port
  QString User;  // Firebird only; empty means SYSDBA

  bool IsFirebird() const { return Engine != TOvDbEngine::SQLite; }
  QString LoginUser() const;
  // The database name as the Firebird client takes it ("host/port:path").
  QString FirebirdName() const;
};

// False (and address untouched) for a text that is not an address above.
bool OvParseDbAddress(const QString& text, TOvDbAddress& address);
// The address text; OvParseDbAddress reads it back to the same address.
QString OvFormatDbAddress(const TOvDbAddress& address);

// Codes of the business-object layer in the error message file.
enum : int {
  errConnectionUnknown = 8200,     // no connection of that key
  errConnectionAddress = 8201,     // the address is not one of the forms above
  errConnectionOpen = 8202,        // unreachable, missing, refused login
  errConnectionClosed = 8203,      // no connection is open
  errStatementFailed = 8204,       // the database refused a statement
  errActionArguments = 8205,       // unknown action, no statement, a parameter missing or without value
  errTransactionState = 8206,      // a second start, a commit with none running
  errClassNotCreatable = 8207,     // no registration, or no generator or persistent class
  errCompanyPrefix = 8208,         // a prefix that is not a name fragment
  errDatabaseCreate = 8209,        // a new database could not be made
};

// An error of the layer. After the text of the message file it names what
// failed (a connection, never its password; a class) and gives the
// database's own words, so the message is clear even without the file.
class EOvObjSpaceError : public OvError {
public:
  EOvObjSpaceError(int code, const QString& subject, const QString& detail, int level = 2);
  QString Subject;  // 'Spojení "Účetnictví"', 'Třída "…"'
  QString Detail;
  QString LookupMessage() const override;
};
QString OvConnectionSubject(const QString& connectionName);
QString OvClassSubject(const QString& moniker);

// The detail of a Qt SQL error with every occurrence of secret removed.
QString OvDbErrorDetail(const QSqlError& error, const QString& secret = QString());

// Opens a Qt SQL connection named qtName for the address. The password is
// handed to the driver and not kept by Qt. Raises errConnectionOpen naming
// displayName when the database cannot be opened; a missing SQLite file is
// not created.
QSqlDatabase OvOpenDatabase(const TOvDbAddress& address, const QString& password, const QString& qtName,
                            const QString& displayName);

// Makes a new, empty database (UTF-8 text) at the address; an existing one
// is never overwritten. Raises errDatabaseCreate.
void OvCreateDatabase(const TOvDbAddress& address, const QString& password);

// Whether a Firebird database writes every page through to the disk at
// once (on for a new database: a crash then loses nothing committed).
// Filling a large database is several times faster without; the filler
// switches it on again afterwards. Nothing for SQLite.
// Raises errConnectionOpen.
void OvSetForcedWrites(const TOvDbAddress& address, const QString& password, bool on);

// A unique Qt SQL connection name with the given stem.
QString OvNewSqlConnectionName(const QString& stem);
