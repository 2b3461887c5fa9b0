#pragma once
// Path rules of the platform. The framework's "backslash" helpers work with
// the platform's separator; the Windows rules of resolving a name against a
// base folder are kept as plain text functions so they behave the same
// wherever they are compiled.
#include <QString>

#ifdef Q_OS_WIN
inline constexpr char16_t kOvPathDelim = u'\\';
#else
inline constexpr char16_t kOvPathDelim = u'/';
#endif

// The name joined to the base folder by the Windows rules (drive letters,
// "\\server\share" network paths, names starting at the drive's root). The
// result is not yet expanded (a Windows build expands it with OvExpandPath).
QString OvJoinPathWindows(const QString& fileName, const QString& baseDir);
// The name joined to the base folder by the POSIX rules: an absolute name
// stays as it is, a relative one is put below the base folder.
QString OvJoinPathPosix(const QString& fileName, const QString& baseDir);

// The platform's full path: relative parts against the current folder, "."
// and ".." resolved, symbolic links left as they are.
QString OvExpandPath(const QString& path);

// A configured program name of the Windows installation ("X.exe") as the
// name of the program here ("X"); a module "X.dll" becomes "X.so".
QString OvNativeProgramName(const QString& name);
QString OvNativeModuleName(const QString& name);

// What an installed file is, deciding where the install tree keeps it.
enum class TOvInstalledKind { Module, Program, Data };

// The folder of the install tree that keeps files of the kind, for a program
// installed in programDir: <bin>/../lib/orvex, <bin>/../bin, <bin>/../share/orvex.
// Relative to the program, so an installed tree can be moved as a whole.
QString OvInstalledFolder(TOvInstalledKind kind, const QString& programDir);

// A file named by the settings (a module, a program, a data file), found the
// way the programs find it: an absolute name stays as it is; a relative one
// is looked up beside the program first, then in the install tree's folder
// of its kind, each time also in another case of letters (files copied from
// Windows media). When it is in neither place, the name beside the program,
// so that a message names where it was expected first.
QString OvLocateInstalled(const QString& name, TOvInstalledKind kind, const QString& programFile);
