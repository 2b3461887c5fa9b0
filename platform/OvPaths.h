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
