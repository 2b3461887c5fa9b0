/*
 * Keeps the recent reports as one string list in the user's settings, read afresh by each call
 * that needs it, with no copy held in memory.
 */
#include "uRecentFiles.h"

#include "OvSettings.h"

#include <QFileInfo>

namespace {
const QString kKey = QStringLiteral("Software\\KELTRA a.s.\\QVXView\\Recent");
const QString kValue = QStringLiteral("Files");

QStringList Stored() { return OvReadRegValue(OvRegRoot::CurrentUser, kKey, kValue).toStringList(); }
}  // namespace

void TOvRecentFiles::Add(const QString& fileName) {
  const QString path = QFileInfo(fileName).absoluteFilePath();
  QStringList files = Stored();
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kMax) files.removeLast();
  OvWriteRegValue(OvRegRoot::CurrentUser, kKey, kValue, files);
}

// Filters only the answer: a missing file stays stored and reappears once its path exists again.
QStringList TOvRecentFiles::Files() {
  QStringList files;
  for (const QString& f : Stored())
    if (QFileInfo(f).isFile()) files << f;
  return files;
}

void TOvRecentFiles::Clear() { OvWriteRegValue(OvRegRoot::CurrentUser, kKey, kValue, QStringList()); }
