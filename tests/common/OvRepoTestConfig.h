#pragma once
// A repository for tests: an ORVEX.CFG in local mode with the real storage
// module (ReRor10.so of the build), a storage file in a folder of its own
// below the test root, named by ORVEX_CFG so that this process and every
// program it starts use it. The object manager reads it at its next
// (re)load: call OvReloadObjectManager({}) after making one.
#include <QString>

struct OvTestRepository {
  QString Folder;
  QString StorageFile;
  QString ConfigFile;
};

struct OvTestRepositoryOptions {
  bool CheckSingleInstance = false;
  bool Local = true;
  QString ServerName;    // when not local
  QString ExtraServer;   // more lines for [Server]

  // A client of the application server on another computer.
  static OvTestRepositoryOptions Client(const QString& server) {
    OvTestRepositoryOptions o;
    o.Local = false;
    o.ServerName = server;
    return o;
  }
  // The same with more [Server] lines.
  OvTestRepositoryOptions WithServer(const QString& lines) const {
    OvTestRepositoryOptions o = *this;
    o.ExtraServer += lines;
    return o;
  }
  // Local mode with the single-instance guard on or off.
  static OvTestRepositoryOptions Guard(bool on) {
    OvTestRepositoryOptions o;
    o.CheckSingleInstance = on;
    return o;
  }
};

OvTestRepository OvMakeTestRepository(const QString& name, const OvTestRepositoryOptions& options = {});
