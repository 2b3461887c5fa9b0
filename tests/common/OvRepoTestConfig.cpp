/*
 * Sets up a repository on disk for a test: it empties a folder named after the test, writes the
 * configuration text there and points ORVEX_CFG at it. The storage file is only named here, not
 * created.
 */
#include "OvRepoTestConfig.h"

#include "OvTestSupport.h"

#include <QDir>

OvTestRepository OvMakeTestRepository(const QString& name, const OvTestRepositoryOptions& options) {
  OvTestRepository r;
  r.Folder = OvTestRoot() + QStringLiteral("/repo-") + name;
  // A second call with the same name wipes what the first one left.
  QDir(r.Folder).removeRecursively();
  QDir().mkpath(r.Folder);
  r.StorageFile = r.Folder + QStringLiteral("/Storage.db");
  r.ConfigFile = r.Folder + QStringLiteral("/ORVEX.CFG");
  QString text = QStringLiteral("[Client]\nLocal=%1\n").arg(options.Local ? 1 : 0);
  if (!options.ServerName.isEmpty()) text += QStringLiteral("ServerName=%1\n").arg(options.ServerName);
  text += QStringLiteral("[Server]\nStorageDLL=%1\nStorageFile=%2\nCheckSingleInstance=%3\n")
              .arg(OvProgramPath(QStringLiteral("ReRor10.so")), r.StorageFile)
              .arg(options.CheckSingleInstance ? 1 : 0);
  // [Server] is the last section written, so the extra lines land in it; they bring their own line
  // ends.
  text += options.ExtraServer;
  OvPutFile(r.ConfigFile, text.toUtf8());
  qputenv("ORVEX_CFG", r.ConfigFile.toLocal8Bit());
  return r;
}
