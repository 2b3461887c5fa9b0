/*
 * Finds the settings file, reads its INI sections and fills the client and server settings. The
 * two fill functions see their store only through a Lookup, so the file and the registry mapping
 * share one set of names, defaults and conversions. OvReadRepositorySettings picks one store for
 * both halves and never mixes them. Nothing is cached: each call looks for the file and reads it
 * again.
 */
#include "OvConfig.h"

#include "OvAnsi.h"
#include "OvPaths.h"
#include "OvSettings.h"
#include "OvSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

QString OvConfigFileName(const QString& programFile) {
  const QString named = qEnvironmentVariable("ORVEX_CFG");
  // A variable that names a folder or a missing file is passed over without a message, and the
  // search goes on beside the program.
  if (!named.isEmpty() && QFileInfo(named).isFile()) return QFileInfo(named).absoluteFilePath();
  const QString beside = QFileInfo(programFile).absolutePath() + QStringLiteral("/ORVEX.CFG");
  if (QFileInfo::exists(beside)) return beside;
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/orvex/ORVEX.CFG");
}

std::optional<QHash<QString, QString>> OvReadIniSection(const QString& fileName, const QString& section) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Stays unset until the wanted header is seen. A section that is there but has no keys thus
  // gives an empty table, which the caller can tell from a missing section.
  std::optional<QHash<QString, QString>> result;
  bool inside = false;
  const QString wanted = section.toUpper();
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = OvFromAnsi(raw).trimmed();
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      // For "[Client]" the bracket is at 7, so 6 characters from index 1 are taken. Without a
      // closing bracket the length is -1 and the rest of the line is the name. A section that
      // occurs twice is read as one, as inside simply turns true again.
      inside = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toUpper() == wanted;
      if (inside && !result) result.emplace();
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Position 0 means an empty key and -1 no "=" at all; both lines are skipped. Once inside is
    // true, result has been set, which the dereferences below rely on.
    if (!inside || eq <= 0 || line.startsWith(u';')) continue;
    QString value = line.mid(eq + 1).trimmed();
    // The size test keeps a single quote character from counting as both ends. One matching pair
    // is removed, so blanks within the quotes survive the trimming above.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    const QString key = line.left(eq).trimmed().toUpper();
    // QHash::insert would overwrite, so the check is what lets the first of repeated keys win.
    if (!result->contains(key)) result->insert(key, value);
  }
  return result;
}

qint64 OvIniInteger(const QString& text, qint64 def) {
  const QString t = text.trimmed();
  bool ok = false;
  qint64 v = 0;
  // "$1F" and "0x1F" both give 31. Everything else is read in base 10, so "010" is 10 and not
  // octal. Empty text or a number too large for 64 bits leaves ok false and ends at def.
  if (t.startsWith(u'$'))
    v = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(u"0x", Qt::CaseInsensitive))
    v = t.mid(2).toLongLong(&ok, 16);
  else
    v = t.toLongLong(&ok, 10);
  if (ok) return v;
  if (t.compare(u"true", Qt::CaseInsensitive) == 0) return 1;
  if (t.compare(u"false", Qt::CaseInsensitive) == 0) return 0;
  return def;
}

QString OvDefaultProviderName(int32_t providerType) {
  // Type 0, which is the setting's own default, and all unlisted types share the last branch.
  switch (providerType) {
  case 1: return QStringLiteral("ReViv10.exe");
  case 2: return QStringLiteral("PX2Srv10");
  case 3: return QStringLiteral("PX2SrvX10");
  default: return QStringLiteral("VuDara10.exe");
  }
}

namespace {
// One section's values by name, whichever store they come from.
using Lookup = std::function<std::optional<QString>(const QString& name)>;

int32_t integerOf(const Lookup& get, const char* name, int32_t def) {
  const auto v = get(QString::fromLatin1(name));
  // def serves twice: for a missing value and, through OvIniInteger, for one that cannot be read
  // as a number.
  return v ? int32_t(OvIniInteger(*v, def)) : def;
}
bool booleanOf(const Lookup& get, const char* name, bool def) {
  const auto v = get(QString::fromLatin1(name));
  // Any number other than 0 is true. A word such as "yes" is not understood and gives def, not
  // false.
  return v ? OvIniInteger(*v, def ? 1 : 0) != 0 : def;
}
QString stringOf(const Lookup& get, const char* name, const QString& def) {
  const auto v = get(QString::fromLatin1(name));
  // A value that is present but empty is returned empty; def stands in only for a missing one.
  // Callers that want a default for both have to test for it.
  return v ? *v : def;
}

QString fullPath(const QString& name, const QString& programDir) {
  return OvExpandPath(OvJoinPathPosix(name, programDir));
}

void readClient(const Lookup& get, TOvClientSettings& c) {
  c.Local = booleanOf(get, "Local", true);
  c.ServerName = stringOf(get, "ServerName", OvSystemComputerName());
  c.ServerNotificationInterval = integerOf(get, "ServerNotificationInterval", 60);
  c.RecvBufferSize = integerOf(get, "RecvBufferSize", 32768);
  c.SendBufferSize = integerOf(get, "SendBufferSize", 32768);
  c.CompressionLevel = integerOf(get, "CompressionLevel", 0);
  c.MinSizeForCompression = integerOf(get, "MinSizeForCompression", 128);
  c.SocketBufferSize = integerOf(get, "SocketBufferSize", 65536);
  c.RecvTimeout = integerOf(get, "RecvTimeout", -2);
}

void readServer(const Lookup& get, const QString& programDir, TOvServerSettings& s) {
  s.ProviderType = integerOf(get, "ProviderType", 0);
  QString provider = stringOf(get, "ProviderEXE", QString());
  // Tested here instead of passing the default to stringOf, so that a bare "ProviderEXE=" gets it
  // too. ProviderType must already be read, since it selects the name: type 2 gives "PX2Srv10".
  // StorageDLL and StorageFile below follow the same pattern.
  if (provider.isEmpty()) provider = OvDefaultProviderName(s.ProviderType);
  s.ProviderEXE = fullPath(OvNativeProgramName(provider), programDir);
  QString module = stringOf(get, "StorageDLL", QString());
  if (module.isEmpty()) module = QStringLiteral("ReRor10.dll");
  s.StorageDLL = fullPath(OvNativeModuleName(module), programDir);
  QString file = stringOf(get, "StorageFile", QString());
  if (file.isEmpty()) file = QStringLiteral("Storage");
  s.StorageFile = fullPath(file, programDir);
  s.CheckSingleInstance = booleanOf(get, "CheckSingleInstance", true);
  s.MaxOpenedUnusedConnections = integerOf(get, "MaxOpenedUnusedConnections", -1);
  s.UnusedConnectionLifeTime = integerOf(get, "UnusedConnectionLifeTime", 360);
  s.SocketBufferSize = integerOf(get, "SocketBufferSize", 65536);
  s.ClientInactivityTime = integerOf(get, "ClientInactivityTime", 360);
  s.Port = integerOf(get, "Port", 8090);
  s.SerializeServerPersistence = integerOf(get, "SerializeServerPersistence", 0);
  s.Locale = stringOf(get, "Locale", QStringLiteral("cs_CZ.cp1250"));
  s.CompressionLevel = integerOf(get, "CompressionLevel", 0);
  s.MinSizeForCompression = integerOf(get, "MinSizeForCompression", 128);
  s.ServiceNameSuffix = stringOf(get, "ServiceNameSuffix", QString());
  s.RecvTimeout = integerOf(get, "RecvTimeout", 60000);
  s.MaxMessageSize = integerOf(get, "MaxMessageSize", 256 * 1024 * 1024);
  s.MaxClients = integerOf(get, "MaxClients", 0);
  // INI values arrive trimmed unless blanks stood inside quotes, and registry values are not
  // trimmed by their lookup, so these two are trimmed here for either store.
  s.ListenAddress = stringOf(get, "ListenAddress", QString()).trimmed();
  s.AllowedClients = stringOf(get, "AllowedClients", QString()).trimmed();
}

Lookup iniLookup(const QHash<QString, QString>& keys) {
  // The table is captured by value, so the lookup does not depend on the caller's copy. Names are
  // upper-cased because OvReadIniSection stores its keys that way.
  return [keys](const QString& name) -> std::optional<QString> {
    const auto it = keys.constFind(name.toUpper());
    return it == keys.constEnd() ? std::nullopt : std::optional<QString>(*it);
  };
}

Lookup registryLookup(const QString& keyPath) {
  // The shared pointer is captured by the lookup and keeps the settings object alive as long as
  // any copy of the lookup exists.
  std::shared_ptr<QSettings> settings = OvOpenRegKey(OvRegRoot::CurrentUser, keyPath);
  return [settings](const QString& name) -> std::optional<QString> {
    const QVariant v = settings->value(name);
    if (!v.isValid()) return std::nullopt;
    // toString would turn a stored bool into a word; this gives the digits "1" or "0" instead.
    if (v.typeId() == QMetaType::Bool) return QString::number(v.toBool() ? 1 : 0);
    return v.toString();
  };
}
} // namespace

TOvRepositorySettings OvReadRepositorySettings(const QString& programFile) {
  TOvRepositorySettings result;
  const QString programDir = QFileInfo(programFile).absolutePath();
  const QString file = OvConfigFileName(programFile);
  const auto client = OvReadIniSection(file, QStringLiteral("Client"));
  const auto server = OvReadIniSection(file, QStringLiteral("Server"));
  // Both sections are required. A file with [Client] alone is ignored as a whole, and Source then
  // stays empty.
  if (client && server) {
    readClient(iniLookup(*client), result.Client);
    readServer(iniLookup(*server), programDir, result.Server);
    result.Source = file;
  } else {
    const QString key = QStringLiteral("Software\\KELTRA a.s.\\Repository\\");
    readClient(registryLookup(key + QStringLiteral("Client")), result.Client);
    readServer(registryLookup(key + QStringLiteral("Server")), programDir, result.Server);
  }
  return result;
}
