/*
 * Makes and checks folders that only this user may enter. OvUserPrivateDir creates its folder if
 * it can and then has OvPrivateDirProblem judge what is there, new or old.
 */
#include "OvPrivateDir.h"

#include "OvException.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
} // namespace

QString OvMakePrivateDir(const QString& base, const QString& prefix) {
  // mkdtemp writes the chosen letters over the six X, so name must be a writable buffer and is
  // read back afterwards.
  QByteArray name = QFile::encodeName(QDir(base).filePath(prefix + QStringLiteral("XXXXXX")));
  // mkdtemp picks a name nobody has and creates it 0700 in one step.
  if (!::mkdtemp(name.data()))
    throw OvException(QStringLiteral("Cannot create a private folder in %1: %2").arg(base, systemError(errno)));
  return QFile::decodeName(name);
}

QString OvPrivateDirProblem(const QString& path, uid_t owner) {
  struct stat st {};
  // lstat describes the name itself; stat would follow a link and the test for links could not
  // hit.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("%1: %2").arg(path, systemError(errno));
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(path);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(path);
  if (st.st_uid != owner) return QStringLiteral("%1 belongs to another user").arg(path);
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    return QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
  return {};
}

QString OvUserPrivateDir(const QString& base, const QString& name, QString* problem) {
  const QString path = QDir(base).filePath(name);
  QString why;
  // EEXIST is expected from the second run on; the check below then decides whether the folder may
  // be used.
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
    why = QStringLiteral("%1: %2").arg(path, systemError(errno));
  else
    why = OvPrivateDirProblem(path);
  if (problem) *problem = why;
  return why.isEmpty() ? path : QString();
}
