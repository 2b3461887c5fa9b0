/*
 * Hands out device streams over a single archive entry. Export removes the old entry before
 * creating its successor; import seeks first, so that reader and size belong to the entry.
 */
#include "uScriptArchive.h"

#include "uStreams.h"

std::unique_ptr<QIODevice> OvArchiveExportStream(TOvArchiveFiler& archive, const QString& entry) {
  archive.RemoveEntry(entry);
  TOvDirWriter& writer = archive.GetDirWriter();
  writer.CreateEntry(entry, true);
  return std::make_unique<TOvWriterStream>(writer.GetWriter());
}

std::unique_ptr<QIODevice> OvArchiveImportStream(TOvArchiveFiler& archive, const QString& entry) {
  TOvDirReader& reader = archive.GetDirReader();
  reader.SeekName(entry);
  return std::make_unique<TOvReaderStream>(reader.GetReader(), reader.EntrySize());
}
