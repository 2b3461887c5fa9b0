/*
 * Runs scripts and extractions through one script component and supplies the files around it.
 * Script files are read and written as lists of lines. During Execute the component asks for
 * export and import streams through two callbacks, which open the archive on first need; Execute
 * closes it when the run ends. Extractions choose between one table and the whole database and
 * pass on to the component.
 */
#include "uScripter.h"

#include "OvAnsi.h"
#include "uScriptArchive.h"
#include "uScriptConn.h"
#include "uStreams.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
bool allTables(const QString& table) { return table == kOvAllTables; }
} // namespace

QStringList OvReadScriptFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EOvSqlError(QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // Bytes that are not valid UTF-8 are decoded again from the start as ANSI, so a file is never
  // read as a mixture of both.
  if (utf8.hasError()) text = OvFromAnsi(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Only one final break is dropped, since it ends the last line and starts no new one: "a\nb\n"
  // gives two lines. A file with just "\n" gives one empty line, an empty file gives none, and
  // OvWriteScriptFile writes both back the same way.
  if (text.endsWith(u'\n')) text.chop(1);
  return text.isEmpty() && bytes.isEmpty() ? QStringList() : text.split(u'\n');
}

void OvWriteScriptFile(const QString& fileName, const QStringList& lines) {
  QSaveFile file(fileName);
  bool ok = file.open(QIODevice::WriteOnly);
  for (const QString& line : lines) {
    if (!ok) break;
    // The first failed write stops the loop. Without commit() QSaveFile drops its temporary file
    // and the old file stays as it was.
    ok = file.write(line.toUtf8()) >= 0 && file.write("\n", 1) == 1;
  }
  if (!ok || !file.commit())
    throw EOvSqlError(QStringLiteral("Cannot create file %1: %2").arg(fileName, file.errorString()));
}

TOvScripter::TOvScripter(std::shared_ptr<TOvScriptConnector> connector)
    : script_(connector ? std::move(connector) : std::make_shared<TOvObjSpaceConnector>()) {
  // The callbacks capture this, so the object must stay where it is; the class forbids copying.
  script_.OnOpenExportStream = [this](TOvInterbaseScript&, const QString& entry) { return exportStream(entry); };
  script_.OnOpenImportStream = [this](TOvInterbaseScript&, const QString& entry) { return importStream(entry); };
}

TOvScripter::~TOvScripter() { closeArchive(false); }

bool TOvScripter::OpenArchive() {
  if (!archive_) {
    // The name is kept after a run, so a later run opens the same file without asking. If the
    // choice leaves it empty, the next export or import asks again.
    if (ArchiveFileName.isEmpty() && OnChooseArchive) OnChooseArchive();
    if (!ArchiveFileName.isEmpty()) archive_ = std::make_unique<TOvArchiveFiler>(ArchiveFileName, kArchiveMode);
  }
  return archive_ != nullptr;
}

std::unique_ptr<QIODevice> TOvScripter::exportStream(const QString& entry) {
  return OpenArchive() ? OvArchiveExportStream(*archive_, entry) : nullptr;
}

std::unique_ptr<QIODevice> TOvScripter::importStream(const QString& entry) {
  return OpenArchive() ? OvArchiveImportStream(*archive_, entry) : nullptr;
}

void TOvScripter::closeArchive(bool report) {
  if (!archive_) return;
  // Moved out first, so that archive_ is already empty if Close() raises and no second close is
  // tried.
  std::unique_ptr<TOvArchiveFiler> archive = std::move(archive_);
  if (!report) return;  // its destructor completes it as far as it can
  archive->Close();
}

void TOvScripter::Execute(const QMap<QString, QString>& substitutions) {
  // "{F}" is the company table prefix the scripts are written with.
  script_.Substitutions.insert(QStringLiteral("{F}"), QStringLiteral("F01"));
  // Inserted after the default, so a caller's "{F}" replaces "F01".
  for (auto it = substitutions.cbegin(); it != substitutions.cend(); ++it) script_.Substitutions.insert(it.key(), it.value());
  try {
    script_.Execute();
  } catch (...) {
    // Closes without a report so that the script's own error is the one that reaches the caller.
    closeArchive(false);
    throw;
  }
  // A run that succeeded must not hide an archive that could not be completed.
  closeArchive(true);
}

void TOvScripter::ExtractToStrings(const QString& table, QStringList& lines, bool append) {
  if (allTables(table)) script_.ExtractStorageToStrings(lines, append);
  else script_.ExtractTableToStrings(table, lines, append);
}

void TOvScripter::ExtractToStreamFile(const QString& table, const QString& fileName, bool append) {
  auto extract = [&](QIODevice& stream) {
    if (allTables(table)) script_.ExtractStorageToStream(stream, append);
    else script_.ExtractTableToStream(table, stream, append);
  };
  if (append) {
    // The component cuts the file back to its old end when it fails.
    QFile file(fileName);
    // ReadWrite keeps the present content and creates a missing file.
    if (!file.open(QIODevice::ReadWrite))
      throw EOvSqlError(QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString()));
    extract(file);
    return;
  }
  // A new file takes the place of the old one only when it is complete.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EOvSqlError(QStringLiteral("Cannot create file %1: %2").arg(fileName, file.errorString()));
  // If this raises, commit() is not reached and the old file remains.
  extract(file);
  if (!file.commit()) throw EOvSqlError(QStringLiteral("Cannot create file %1: %2").arg(fileName, file.errorString()));
}

void TOvScripter::ExtractToTextFile(const QString& table, const QString& fileName, bool append) {
  if (allTables(table)) script_.ExtractStorageToFile(fileName, append);
  else script_.ExtractTableToFile(table, fileName, append);
}
