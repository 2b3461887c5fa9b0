#pragma once
// The archive side of EXPORT TABLE and IMPORT TABLE: the streams the
// script's events hand out for an entry of an open archive file.
#include <QIODevice>
#include <QString>
#include <memory>

class TOvArchiveFiler;

// A compressed entry to write; an older entry of the same name (any case)
// is dropped first, so an export replaces it.
std::unique_ptr<QIODevice> OvArchiveExportStream(TOvArchiveFiler& archive, const QString& entry);
// The entry to read; a name that is not in the archive raises error 7701.
std::unique_ptr<QIODevice> OvArchiveImportStream(TOvArchiveFiler& archive, const QString& entry);
