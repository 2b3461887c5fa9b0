#pragma once
// A small line log with pluggable outputs, and on top of it the program's
// debug log file (".dbg") fed by the framework's debuggers. Whether a program
// writes it is decided by the "DebuggerLog" section of "ORVEX.CFG", re-read at
// most every ten seconds while debug messages flow, so the log can be turned
// on and off in a running program.
#include "uError.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Stream errors of the log's file.
class EOvStreamError : public OvException {
public:
  using OvException::OvException;
};
class EOvFileCreateError : public EOvStreamError {
public:
  using EOvStreamError::EOvStreamError;
};
class EOvFileOpenError : public EOvStreamError {
public:
  using EOvStreamError::EOvStreamError;
};
class EOvStreamWriteError : public EOvStreamError {
public:
  using EOvStreamError::EOvStreamError;
};

class TOvLogOutput {
public:
  virtual ~TOvLogOutput() = default;
  virtual void PutText(const QString& text) = 0;
  virtual void Commit() {}
  virtual qint64 CurrentSize() { return -1; }
};

// An output that forwards to another one, found when needed.
class TOvLogOutputAdapter : public TOvLogOutput {
public:
  void PutText(const QString& text) override { Target()->PutText(text); }
  void Commit() override { Target()->Commit(); }
  qint64 CurrentSize() override { return Target()->CurrentSize(); }

protected:
  virtual TOvLogOutput* Target() = 0;
};

// Text as Windows-1250 bytes into a stream (not owned), through a 1024-byte
// buffer made at the first write. The buffer reaches the stream when it
// fills, at Commit and when the output is destroyed.
class TOvStreamLogOutput : public TOvLogOutput {
public:
  explicit TOvStreamLogOutput(QIODevice* stream) : stream_(stream) {}
  ~TOvStreamLogOutput() override;
  void PutText(const QString& text) override;
  void Commit() override;
  qint64 CurrentSize() override;

  static constexpr qsizetype kBufferSize = 1024;

private:
  void flushBuffer();
  QIODevice* stream_;
  bool writing_ = false;
  QByteArray buffer_;
};

// A file opened at the first write. Above MaxSize (bytes, 0 = no limit) the
// next write closes it, renames it to the backup name (".dbg" -> ".~dbg")
// and starts it anew.
class TOvFileLogOutput : public TOvLogOutputAdapter {
public:
  TOvFileLogOutput(const QString& fileName, bool append);
  ~TOvFileLogOutput() override;
  void PutText(const QString& text) override;

  const QString& FileName() const { return fileName_; }
  qint64 MaxSize = 0;

  // "LOG.dbg" -> "LOG.~dbg".
  static QString BackupName(const QString& fileName);

protected:
  TOvLogOutput* Target() override;

private:
  void closeFile();
  QString fileName_;
  bool append_;
  std::unique_ptr<QFile> file_;
  std::unique_ptr<TOvStreamLogOutput> output_;
};

class TOvCustomLog {
public:
  TOvCustomLog() = default;
  virtual ~TOvCustomLog() = default;
  TOvCustomLog(const TOvCustomLog&) = delete;
  TOvCustomLog& operator=(const TOvCustomLog&) = delete;

  TOvLogOutput* Output() const { return output_; }
  // Commits the previous output first. The output is not owned.
  void SetOutput(TOvLogOutput* output);

  int Threshold = 0;
  QString TimeFormat = QStringLiteral("hh:nn:ss.zzz");
  // Arguments: the formatted time, the level in decimal, the text.
  QString LineFormat = QStringLiteral("%s [%s] %s");

  virtual QString FormatLine(int level, const QString& text, const QDateTime& time) const;
  void AddLine(const QString& text, int level = 0);
  // The line, then the data bytes as text on their own line.
  void AddData(const QString& text, const QByteArray& data, int level = 0);
  void Commit();

private:
  TOvLogOutput* output_ = nullptr;
};

// The program's debug log: time and text per line, written to fileName
// (default: OvDebugLogFileName()), starting with "Log started." and ending
// with "Log stopped.".
class TOvApplicationLog : public TOvCustomLog {
public:
  TOvApplicationLog();
  explicit TOvApplicationLog(const QString& fileName);
  ~TOvApplicationLog() override;
  TOvFileLogOutput& FileOutput() { return *output_; }

private:
  std::unique_ptr<TOvFileLogOutput> output_;
};

// Delphi's FormatDateTime for the log's time formats (h, hh, n, nn, s, ss,
// z, zzz, d, dd, m, mm, yy, yyyy, quoted literals).
QString OvFormatLogTime(const QString& format, const QDateTime& time);

// The name-list rule of the settings: lists separated by ',' or ';', "*"
// means all, an entry also matches as the tail of a longer name.
bool OvNameInList(const QString& name, const QString& list);

struct OvDebugLogSettings {
  bool Enabled = true;
  QString Sections;
  QString Applications;
  qint64 MaxSize = 1048576;
};

// Where the log goes: beside the program, or under $XDG_STATE_HOME/orvex/
// when the program's folder is not writable.
QString OvDebugLogFileName();
// The settings file: the one named by ORVEX_CFG, else "ORVEX.CFG" beside the
// program, else in $XDG_CONFIG_HOME/orvex/ (OvConfigFileName).
QString OvDebugLogConfigFile();

// Reads the settings now and creates, commits or frees the application log.
// Creating it may throw the stream error of its first line.
void OvReadDebugLogSettings();
// Reads them when more than 10000 ms passed since the last reading.
void OvRefreshDebugLogSettings();
OvDebugLogSettings OvCurrentDebugLogSettings();
bool OvDebugLogEnabled();
// Grows with every reading; caches keyed by it last until the next one.
qint64 OvDebugLogSettingsGeneration();
bool OvDebugLogSectionListed(const QString& debuggerName);

bool OvApplicationLogExists();
// Runs f on the application log under the log's lock, when it exists.
void OvWithApplicationLog(const std::function<void(TOvApplicationLog&)>& f);
// Writes a debugger's message with its kind's prefix (nothing for the kinds
// the log leaves out), when the application log exists.
void OvLogDebugMessage(const TOvDebugMessageDesc& desc);
// The log line text of a message; nothing for the kinds the log leaves out.
std::optional<QString> OvDebugLogText(const TOvDebugMessageDesc& desc);
void OvFreeApplicationLog();

// The millisecond tick count of the settings' re-reading; tests replace it.
// An empty function restores the monotonic clock.
qint64 OvLogTickCount();
void OvSetLogClock(std::function<qint64()> clock);
