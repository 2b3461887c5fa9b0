#pragma once
// What the computer has of the Firebird/InterBase database client.
#include <QString>
#include <QStringList>
#include <cstdint>

enum TInterBaseState : uint8_t {
  ibsCurrent = 0,    // a Firebird client, or an InterBase of version 6 or later
  ibsOutdated = 1,   // an InterBase older than version 6
  ibsMissing = 2,    // no client library at all
  ibsClientOnly = 3, // a client library that does not tell its version
};

// The state a version text stands for. A text too short to carry a major
// version counts as outdated, so the installer brings a current client.
TInterBaseState OvInterBaseStateOfVersion(const QString& version);

// The client libraries looked for, in order.
QStringList OvInterBaseLibraries();

// Loads the first of the libraries that exists and asks it for its version
// (isc_get_client_version).
TInterBaseState InterBaseState(const QStringList& libraries = OvInterBaseLibraries());
