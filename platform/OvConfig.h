#pragma once
// The settings file "ORVEX.CFG" and the object manager's client/server
// settings read from it (or from the settings mapping of the registry key
// \Software\KELTRA a.s.\Repository). Plain functions without process state:
// the program's object manager and a module loaded into it (the storage
// module) read the same settings the same way, each for itself.
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>

// Where a program finds "ORVEX.CFG": the file named by the environment
// variable ORVEX_CFG when it exists, else the one beside the program when
// it exists, else $XDG_CONFIG_HOME/orvex/ORVEX.CFG (returned even when it
// does not exist).
QString OvConfigFileName(const QString& programFile);

// The keys of one section of an INI file (Windows-1250 text; section and
// key names in any case, keys given back upper-cased; a pair of quotes
// around a value removed; the first of repeated keys wins). Nothing when
// the file or the section is missing.
std::optional<QHash<QString, QString>> OvReadIniSection(const QString& fileName, const QString& section);
// A number as the settings are written: decimal or "$" hexadecimal; the
// words true/false are 1/0; anything else gives def.
qint64 OvIniInteger(const QString& text, qint64 def);

struct TOvClientSettings {
  bool Local = true;
  QString ServerName;  // the computer name when not set
  int32_t ServerNotificationInterval = 60;
  int32_t RecvBufferSize = 32768;
  int32_t SendBufferSize = 32768;
  int32_t CompressionLevel = 0;
  int32_t MinSizeForCompression = 128;
  int32_t SocketBufferSize = 65536;
  int32_t RecvTimeout = -2;
};

struct TOvServerSettings {
  int32_t ProviderType = 0;
  QString ProviderEXE;  // full path (".exe" dropped)
  QString StorageDLL;   // full path (".dll" became ".so")
  QString StorageFile;  // full path
  bool CheckSingleInstance = true;
  int32_t MaxOpenedUnusedConnections = -1;
  int32_t UnusedConnectionLifeTime = 360;
  int32_t SocketBufferSize = 65536;
  int32_t ClientInactivityTime = 360;
  int32_t Port = 8090;
  int32_t SerializeServerPersistence = 0;
  QString Locale = QStringLiteral("cs_CZ.cp1250");
  int32_t CompressionLevel = 0;
  int32_t MinSizeForCompression = 128;
  QString ServiceNameSuffix;
  int32_t RecvTimeout = 60000;
  // The application server's own: the largest message it takes (bytes; a
  // larger one closes its connection), the registered connections it serves
  // at once (0: no limit), the address it listens on (empty: all) and the
  // addresses or networks ("10.1.2.3", "192.168.0.0/16", "::1"; separated
  // by commas, semicolons or blanks) that may connect (empty: any).
  int32_t MaxMessageSize = 256 * 1024 * 1024;
  int32_t MaxClients = 0;
  QString ListenAddress;
  QString AllowedClients;
};

struct TOvRepositorySettings {
  TOvClientSettings Client;
  TOvServerSettings Server;
  // The settings file they came from; empty when they came from the
  // settings mapping of the registry key.
  QString Source;
};

// The settings as the program programFile finds them: from its ORVEX.CFG
// when that file has both sections [Client] and [Server], otherwise from
// \Software\KELTRA a.s.\Repository\Client and \Server of the current user.
// Missing values take their defaults; paths are resolved against the
// program's folder. The command-line switches are not applied here.
TOvRepositorySettings OvReadRepositorySettings(const QString& programFile);

// The default provider program of a provider type (before name mapping).
QString OvDefaultProviderName(int32_t providerType);
