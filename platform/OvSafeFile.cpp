#include "OvSafeFile.h"

#include "OvException.h"

#include <QSaveFile>

void OvWriteFileSafely(const QString& target, const std::function<void(QIODevice&)>& write, bool unbuffered) {
  QSaveFile out(target);
  QIODevice::OpenMode mode = QIODevice::WriteOnly;
  if (unbuffered) mode |= QIODevice::Unbuffered;
  if (!out.open(mode)) throw OvException(QStringLiteral("Cannot create file %1").arg(target));
  // Leaving by an exception destroys out uncommitted, which removes the
  // temporary file and leaves the target alone.
  write(out);
  if (!out.commit()) throw OvException(QStringLiteral("Cannot write file %1").arg(target));
}
