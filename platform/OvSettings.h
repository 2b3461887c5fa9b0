#pragma once
// Registry keys of the Windows programs as QSettings. A key path
// "Software\<Org>\<App>\<sub>..." of HKEY_CURRENT_USER is the user-scope
// settings of <Org>/<App>, group "<sub>/..."; HKEY_LOCAL_MACHINE is the same
// in system scope. Values are read and written by their registry names.
#include <QSettings>
#include <QString>
#include <memory>

enum class OvRegRoot { CurrentUser, LocalMachine };

// Opens the settings for a key path ("Software\KELTRA a.s.\Orvex\Errors").
// The returned object has the key's group entered. A path with fewer than
// three parts has no application and maps to "<Org>"'s general settings.
std::unique_ptr<QSettings> OvOpenRegKey(OvRegRoot root, const QString& keyPath);

// Convenience: one value of a key, or def when it is missing.
QVariant OvReadRegValue(OvRegRoot root, const QString& keyPath, const QString& name, const QVariant& def = {});
void OvWriteRegValue(OvRegRoot root, const QString& keyPath, const QString& name, const QVariant& value);

// The organisation under which the framework keeps its settings.
inline constexpr const char* kOvOrganization = "KELTRA a.s.";
