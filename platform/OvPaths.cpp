/*
 * Joins, expands and translates file names and finds installed files. The two joining functions
 * work on the text alone, while OvExpandPath also needs the current folder. Only OvLocateInstalled
 * looks for files on disk, asking existingIn about the program's own folder and then about the one
 * OvInstalledFolder names.
 */
#include "OvPaths.h"

#include <QDir>
#include <QFileInfo>

// A name with a drive or a network start ignores the base. Otherwise sub\a on C:\base gives
// C:\base\sub\a, \a on C:\base\x gives C:\a, and \a on \\srv\share\x gives \\srv\share\a.
QString OvJoinPathWindows(const QString& fileName, const QString& baseDir) {
  const bool network = fileName.startsWith(u"\\\\");
  const bool drive = fileName.size() >= 2 && fileName.at(1) == u':';
  if (baseDir.isEmpty() || network || drive) return fileName;
  if (!fileName.startsWith(u'\\')) return baseDir.endsWith(u'\\') ? baseDir + fileName : baseDir + u'\\' + fileName;
  if (!baseDir.startsWith(u"\\\\")) {
    // Only the drive of the base folder (nothing when it has none).
    return baseDir.left(baseDir.indexOf(u':') + 1) + fileName;
  }
  // "\\server\share": up to the backslash that follows the share name.
  const qsizetype serverEnd = baseDir.indexOf(u'\\', 2);
  const qsizetype shareEnd = serverEnd < 0 ? -1 : baseDir.indexOf(u'\\', serverEnd + 1);
  QString root = shareEnd < 0 ? baseDir : baseDir.left(shareEnd);
  // fileName brings its own backslash, so one left at the end of the root, as in \\srv\, is
  // dropped.
  if (root.endsWith(u'\\')) root.chop(1);
  return root + fileName;
}

QString OvJoinPathPosix(const QString& fileName, const QString& baseDir) {
  if (baseDir.isEmpty() || fileName.startsWith(u'/')) return fileName;
  return baseDir.endsWith(u'/') ? baseDir + fileName : baseDir + u'/' + fileName;
}

QString OvExpandPath(const QString& path) {
  if (path.isEmpty()) return {};
  QString full = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  // ".." does not climb above the root.
  while (full.startsWith(u"/..") && (full.size() == 3 || full.at(3) == u'/')) full.remove(0, 3);
  // The loop takes off three characters a round, so a bare /.. ends up empty and stands for the
  // root.
  if (full.isEmpty()) full = QStringLiteral("/");
  // A name given as a folder ("sub/") stays one, as the system's expansion does.
  const bool folder = path.endsWith(u'/') || path.endsWith(kOvPathDelim);
  // cleanPath drops a trailing slash, so it is put back here; the root already ends with one.
  if (folder && !full.endsWith(u'/')) full += u'/';
  return QDir::toNativeSeparators(full);
}

QString OvNativeProgramName(const QString& name) {
#ifdef Q_OS_WIN
  return name;
#else
  return name.endsWith(u".exe", Qt::CaseInsensitive) ? name.chopped(4) : name;
#endif
}

QString OvNativeModuleName(const QString& name) {
#ifdef Q_OS_WIN
  return name;
#else
  return name.endsWith(u".dll", Qt::CaseInsensitive) ? name.chopped(4) + QStringLiteral(".so") : name;
#endif
}

QString OvInstalledFolder(TOvInstalledKind kind, const QString& programDir) {
  QString below;
  switch (kind) {
  case TOvInstalledKind::Module: below = QStringLiteral(OV_INSTALL_MODULEDIR); break;
  case TOvInstalledKind::Program: below = QStringLiteral(OV_INSTALL_BINDIR); break;
  case TOvInstalledKind::Data: below = QStringLiteral(OV_INSTALL_DATADIR "/orvex"); break;
  }
  // programDir is taken as the tree's folder of programs, so one step up is the root that the
  // build's OV_INSTALL_ folders are relative to.
  return QDir::cleanPath(programDir + QStringLiteral("/../") + below);
}

namespace {
// The file as named, or the one file of the folder whose name differs in case only.
QString existingIn(const QString& folder, const QString& name) {
  const QString exact = QDir::cleanPath(folder + u'/' + name);
  if (QFileInfo::exists(exact)) return exact;
  const QFileInfo wanted(exact);
  // Name filters ignore case unless told otherwise, so several files may match; with more than one
  // hit the choice would be a guess, and none is taken.
  const QStringList hits = wanted.dir().entryList({wanted.fileName()}, QDir::Files | QDir::Hidden);
  return hits.size() == 1 ? wanted.dir().filePath(hits.front()) : QString();
}
} // namespace

QString OvLocateInstalled(const QString& name, TOvInstalledKind kind, const QString& programFile) {
  if (name.isEmpty() || QDir::isAbsolutePath(name)) return name;
  const QString programDir = QFileInfo(programFile).absolutePath();
  for (const QString& folder : {programDir, OvInstalledFolder(kind, programDir)}) {
    const QString found = existingIn(folder, name);
    if (!found.isEmpty()) return found;
  }
  return QDir::cleanPath(programDir + u'/' + name);
}
