#pragma once
// How the script component gets its database connection from a connection
// key. The business-object layer opens connections from the repository's
// connection descriptors; until it is wired in, and in tests and
// benchmarks, the direct connector maps keys to database files.
#include <QMap>
#include <QSqlDatabase>
#include <QString>

class TOvScriptConnector {
public:
  virtual ~TOvScriptConnector() = default;
  // An open connection for the key; raises (EOvSqlError or the layer's own
  // error) when there is none or it cannot be opened.
  virtual QSqlDatabase Open(const QString& key) = 0;
  // Gives back a connection Open returned, once nobody holds a copy of it.
  // The default closes it and removes it from Qt's connection list.
  virtual void Release(const QString& connectionName);
};

// Keys registered with the database they stand for: an SQLite file, or a
// Firebird database (a local file for the embedded engine, as user SYSDBA).
class TOvDirectConnector : public TOvScriptConnector {
public:
  struct Target {
    QString Driver; // "QSQLITE" or "QIBASE"
    QString Database;
    QString User;
    QString Password;
  };
  void Add(const QString& key, const Target& target);
  void AddSQLite(const QString& key, const QString& fileName);
  void AddFirebird(const QString& key, const QString& database, const QString& user = QStringLiteral("SYSDBA"));
  QSqlDatabase Open(const QString& key) override;

private:
  QMap<QString, Target> targets_;
};

// Creates an empty Firebird database (UTF8, page size 8192) at Path with the
// embedded engine; raises EOvSqlError when the client library refuses.
void OvCreateFirebirdDatabase(const QString& path, const QString& user = QStringLiteral("SYSDBA"));
