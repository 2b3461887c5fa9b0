#pragma once
// Databases for tests: new SQLite and Firebird databases in the test's
// temporary folder, a private Firebird server on a free loopback port, the
// three engines as a test parameter, and in-memory stand-ins for the
// business-object layer's connection resolver and repository view.
#include "uObjSpace.h"

#include <QProcess>
#include <QString>
#include <map>
#include <ostream>
#include <memory>
#include <vector>

// A Firebird server of our own: its root folder (configuration, a copy of
// the security database with SYSDBA's password set, lock files, server
// log) and its databases live in one folder; it listens on 127.0.0.1 only
// and dies with the test program.
class OvFirebirdServer {
public:
  // Starts the server in folder (made as needed). Throws std::runtime_error
  // with the reason when it does not come up within the time limit.
  OvFirebirdServer(const QString& folder, const QString& password);
  ~OvFirebirdServer();
  OvFirebirdServer(const OvFirebirdServer&) = delete;
  OvFirebirdServer& operator=(const OvFirebirdServer&) = delete;

  int Port() const { return port_; }
  const QString& Password() const { return password_; }
  const QString& Folder() const { return folder_; }
  // The address of a database file of the server's folder.
  QString Address(const QString& fileName) const;
  void Stop();

private:
  bool tryStart(QString& error);
  QString folder_;
  QString password_;
  int port_ = 0;
  std::unique_ptr<QProcess> process_;
};

// The test program's server, started on first use and stopped when the
// application object goes.
OvFirebirdServer& OvTestFirebirdServer();

enum class OvTestEngine { SQLite, FirebirdEmbedded, FirebirdServer };
const char* OvTestEngineName(OvTestEngine engine);
// How test names show the engine.
inline void PrintTo(OvTestEngine engine, std::ostream* os) { *os << OvTestEngineName(engine); }
inline const OvTestEngine kOvTestEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded,
                                              OvTestEngine::FirebirdServer};

struct OvTestDatabase {
  QString Address;
  QString Password;
};
// The place of a new database of the engine, named after stem and a serial
// number; its file lies in the test's temporary folder (the server's folder
// for the server). OvNewTestDatabase also makes it, empty.
OvTestDatabase OvTestDatabasePlace(OvTestEngine engine, const QString& stem);
OvTestDatabase OvNewTestDatabase(OvTestEngine engine, const QString& stem);

class OvMemoryConnections : public IOvConnectionResolver {
public:
  // Stores the password scrambled, as the repository does.
  void Add(const GUID& key, const QString& name, const QString& address, const QString& password);
  bool FindConnection(const GUID& key, TOvConnectionEntry& entry) override;

private:
  std::map<GUID, TOvConnectionEntry> entries_;
};

class OvMemoryRepositoryView : public IOvRepositoryView {
public:
  struct Class {
    GUID ClassId;
    GUID Generator;
    GUID PersistClass;
  };
  std::vector<Class> Classes;  // in key order
  QString Actual = QStringLiteral("11");
  QString Master = QStringLiteral("11");

  QStringList ClassMonikers() override;
  bool ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) override;
  QString ActualSite() override { return Actual; }
  QString MasterSite() override { return Master; }
};
