#pragma once
// The per-user freedesktop file association: a shared-mime-info package that
// declares the type, a desktop entry that opens it, and the default
// application in mimeapps.list.
#include <QString>

struct OvFileAssociation {
  QString extension;    // without the dot ("QVX")
  QString typeName;     // the desktop entry's id without ".desktop" ("QVX_auto_file")
  QString mimeType;     // "application/x-qvx"
  QString description;  // the type's comment and the entry's name
  QString programPath;  // the program that opens the files
};

// The MIME type declared for an extension: "application/x-" and the
// extension in lower case.
QString OvMimeTypeForExtension(const QString& extension);

// The user's data and configuration folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME
// or their defaults below the home folder).
QString OvXdgDataHome();
QString OvXdgConfigHome();

// Writes the three files and refreshes the MIME and desktop caches when
// their tools exist. A file that cannot be written raises OvException
// "Failed to set data for '<file>'"; files written before stay.
void OvRegisterDesktopAssociation(const OvFileAssociation& association);

// The text of an Exec= line that runs the program with one file ("%f"),
// quoted and escaped as desktop entries require.
QString OvDesktopExecLine(const QString& programPath);

// Sets key=value in a section of a desktop-style text (mimeapps.list),
// keeping every other line; adds the section or the key when missing.
QString OvSetDesktopFileKey(const QString& text, const QString& section, const QString& key, const QString& value);
// The value of key in a section; empty when missing.
QString OvDesktopFileKey(const QString& text, const QString& section, const QString& key);
