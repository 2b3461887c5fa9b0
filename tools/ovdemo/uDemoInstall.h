#pragma once
// A whole demo installation in one folder: the company database and an
// empty one of the same schema, a repository storage file, an ORVEX.CFG in
// local mode pointing at it, the repository content the client tools read
// (classes, connections, sites, nests), and manifest.json describing it.
#include "uDemoDb.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

struct TOvDemoInstallOptions {
  QString Folder;                     // new, or an empty folder
  QString Engine = QStringLiteral("sqlite");  // sqlite | firebird | firebird://[USER@]HOST[:PORT]
  QString Password;                   // a server's login; stored scrambled with the connections
  int Companies = 2;
  qint64 Rows = 10000;
  QString ProgramFolder;              // the programs and the storage module ReRor10.so
  std::function<void(qint64 done, qint64 total)> Progress;
};

struct TOvDemoConnection {
  QString Name;
  GUID Key;
  QString Address;
  QString Database;  // the file (on the server for a server)
  bool HasData = false;
};

struct TOvDemoInstallation {
  QString Folder;      // absolute
  QString Engine;      // "sqlite", "firebird" (embedded) or "firebird-server"
  QString Server;      // "HOST:PORT" of a server
  QString ConfigFile;
  QString StorageFile;
  QString InstallPath;
  QList<TOvDemoConnection> Connections;  // the company data first, then the empty one
  TOvDemoDatabase Database;
};

// The engine of --engine: the engine, the address of a database file of
// that engine, and the server part; false for anything else.
bool OvDemoEngineAddress(const QString& engine, const QString& file, QString& kind, QString& address, QString& server);

// Makes the installation. Sets ORVEX_CFG of this process to its
// configuration and reloads the object manager, which then writes the
// repository as in any program. Raises OvException for a folder that is not
// new or empty, an unknown engine or a path the configuration cannot hold,
// and the layer's errors for the databases; what was made is removed again
// when it fails.
TOvDemoInstallation OvCreateDemoInstallation(const TOvDemoInstallOptions& options);

// manifest.json of the installation (absolute paths, packed GUIDs).
QJsonObject OvDemoManifest(const TOvDemoInstallation& installation);
// How to start each tool on it, for people.
QString OvDemoGuide(const TOvDemoInstallation& installation, const QString& programFolder);
