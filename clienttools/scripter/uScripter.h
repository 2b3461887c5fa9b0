#pragma once
// What Scripter does, apart from its window: the script component with its
// connection, the archive file that EXPORT and IMPORT use during one
// execution, and extraction to the three targets. The main form and the
// command line both drive it.
#include "uSqlScript.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TOvArchiveFiler;

// Where an extraction goes; the extract dialog's Target.
enum class TOvExtractTarget : int { None = 0, Script = 1, Stream = 2, File = 3 };

// The table name that stands for the whole database.
inline const QString kOvAllTables = QStringLiteral("<All>");

// The lines of a script file: UTF-8 (what extraction writes), or
// Windows-1250 when the bytes are not UTF-8 (older scripts). Line breaks
// may be LF or CR LF. Raises when the file cannot be read.
QStringList OvReadScriptFile(const QString& fileName);
// Writes the lines as UTF-8, each ended by a line break; the old file is
// replaced only once the new one is complete.
void OvWriteScriptFile(const QString& fileName, const QStringList& lines);

class TOvScripter {
public:
  // Read-write, exclusive: nobody else changes the archive during a run.
  static constexpr uint16_t kArchiveMode = 0x12;

  // Connections are opened by connector; by default through the
  // business-object layer's connection descriptors.
  explicit TOvScripter(std::shared_ptr<TOvScriptConnector> connector = nullptr);
  ~TOvScripter();
  TOvScripter(const TOvScripter&) = delete;
  TOvScripter& operator=(const TOvScripter&) = delete;

  TOvInterbaseScript& Script() { return script_; }

  // The archive file chosen for exports and imports; empty until chosen.
  QString ArchiveFileName;
  // Asked when an export or import needs the archive and none is chosen;
  // it may set ArchiveFileName (leaving it empty gives the script no stream).
  std::function<void()> OnChooseArchive;
  // The archive open during an execution, else nullptr.
  TOvArchiveFiler* ArchiveFiler() const { return archive_.get(); }
  // Opens the archive (choosing it first when none is chosen) unless it is
  // open already; true when it is open then. A missing file is created.
  bool OpenArchive();

  // Runs the script with "{F}" standing for "F01" and then the given
  // substitutions (which may set "{F}" otherwise). The archive, if the run
  // opened it, is closed afterwards, also when the run fails.
  void Execute(const QMap<QString, QString>& substitutions = {});

  // Extraction of one table, or of the whole database for kOvAllTables.
  void ExtractToStrings(const QString& table, QStringList& lines, bool append);
  // A stream file is replaced only once the extraction has succeeded; with
  // append, rows are added to it (a missing file is created).
  void ExtractToStreamFile(const QString& table, const QString& fileName, bool append);
  void ExtractToTextFile(const QString& table, const QString& fileName, bool append);

private:
  std::unique_ptr<QIODevice> exportStream(const QString& entry);
  std::unique_ptr<QIODevice> importStream(const QString& entry);
  void closeArchive(bool report);

  TOvInterbaseScript script_;
  std::unique_ptr<TOvArchiveFiler> archive_;
};
