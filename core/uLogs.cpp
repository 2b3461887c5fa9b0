/*
 * Writes log lines to a size-limited file and keeps the program's single debug log on top of that.
 * A line passes from the log through its output, which opens the file when first needed, into a
 * small buffer and then the stream. Reading the settings creates, keeps or frees the debug log
 * under one recursive lock. Debug messages look first at atomic flags, so with no log they return
 * without waiting for that lock.
 */
#include "uLogs.h"

#include "OvAnsi.h"
#include "OvConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>

#include <time.h>

// ---------------------------------------------------------------------------
// Outputs

TOvStreamLogOutput::~TOvStreamLogOutput() {
  // An exception leaving a destructor would end the program, so a failed last write is only
  // reported.
  try {
    flushBuffer();
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  }
}

void TOvStreamLogOutput::flushBuffer() {
  if (buffer_.isEmpty()) return;
  // The buffer is emptied before the write. After a failure those bytes are dropped, and the
  // destructor does not throw over them a second time.
  const QByteArray bytes = std::exchange(buffer_, {});
  if (stream_->write(bytes) != bytes.size()) throw EOvStreamWriteError(QStringLiteral("Stream write error"));
}

void TOvStreamLogOutput::PutText(const QString& text) {
  if (!writing_) {
    writing_ = true;
    buffer_.reserve(kBufferSize);
  }
  const QByteArray bytes = OvToAnsi(text);
  // Text is cut at the buffer's edge: with 1000 bytes waiting and 100 new ones, 24 fill the
  // buffer, it is flushed, and the other 76 start the next one.
  qsizetype done = 0;
  while (done < bytes.size()) {
    const qsizetype part = std::min(kBufferSize - buffer_.size(), bytes.size() - done);
    buffer_.append(bytes.constData() + done, part);
    done += part;
    if (buffer_.size() >= kBufferSize) flushBuffer();
  }
}

void TOvStreamLogOutput::Commit() {
  flushBuffer();
  // QFile has a buffer of its own, so writing to it is not enough; flush hands the bytes to the
  // system. Other devices only get the write.
  if (auto* file = qobject_cast<QFileDevice*>(stream_)) file->flush();
}

// Counts bytes still in the buffer too, so the size check in TOvFileLogOutput::PutText does not
// lag behind by up to a buffer.
qint64 TOvStreamLogOutput::CurrentSize() { return stream_->pos() + buffer_.size(); }

TOvFileLogOutput::TOvFileLogOutput(const QString& fileName, bool append) : fileName_(fileName), append_(append) {}

TOvFileLogOutput::~TOvFileLogOutput() { closeFile(); }

void TOvFileLogOutput::closeFile() {
  // The order matters: output_ holds a plain pointer to the file and writes its last bytes there
  // while being destroyed.
  output_.reset(); // writes what is buffered
  file_.reset();
}

// Only a dot after the last slash starts an extension: "/a.b/log" becomes "/a.b/log.~".
QString TOvFileLogOutput::BackupName(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= slash) return fileName + QStringLiteral(".~");
  return fileName.left(dot) + QStringLiteral(".~") + fileName.mid(dot + 1);
}

TOvLogOutput* TOvFileLogOutput::Target() {
  if (output_) return output_.get();
  // Creating a missing file is a step of its own, so that failing to create and failing to open
  // throw different errors.
  if (!QFileInfo::exists(fileName_)) {
    QFile create(fileName_);
    if (!create.open(QIODevice::WriteOnly))
      throw EOvFileCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName_, create.errorString()));
  }
  auto file = std::make_unique<QFile>(fileName_);
  // Appending moves to the end of the file, so pos() and with it CurrentSize include the old
  // content.
  const bool ok = append_ ? file->open(QIODevice::ReadWrite) && file->seek(file->size())
                          : file->open(QIODevice::WriteOnly | QIODevice::Truncate);
  if (!ok) throw EOvFileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName_, file->errorString()));
  append_ = false; // later openings (after a rotation) start empty
  // The members are set only after a successful open; after an error the next write tries again
  // from the start.
  file_ = std::move(file);
  output_ = std::make_unique<TOvStreamLogOutput>(file_.get());
  return output_.get();
}

void TOvFileLogOutput::PutText(const QString& text) {
  // The size is tested before writing, so the file may pass the limit by one text: with a limit of
  // 1000, a 50-byte line at 990 still goes in, and the next line starts a new file.
  if (MaxSize > 0 && CurrentSize() > MaxSize) {
    closeFile();
    // A backup that is still there stays; the log then starts empty again.
    QFile::rename(fileName_, BackupName(fileName_));
  }
  Target()->PutText(text);
}

// ---------------------------------------------------------------------------
// Logs

void TOvCustomLog::SetOutput(TOvLogOutput* output) {
  // If this commit throws, the previous output stays in use.
  if (output_) output_->Commit();
  output_ = output;
}

QString TOvCustomLog::FormatLine(int level, const QString& text, const QDateTime& time) const {
  return OvFormat(LineFormat, {OvFormatLogTime(TimeFormat, time), QString::number(level), text});
}

void TOvCustomLog::AddLine(const QString& text, int level) {
  // Lower levels matter more: with a Threshold of 0, level 0 is written and level 1 dropped.
  if (level > Threshold || !output_) return;
  output_->PutText(FormatLine(level, text, OvNowLocal()) + QStringLiteral("\r\n"));
}

void TOvCustomLog::AddData(const QString& text, const QByteArray& data, int level) {
  AddLine(text, level);
  // AddLine drops a line silently, so the same test is repeated to keep the data from appearing
  // without its line.
  if (level > Threshold || !output_) return;
  output_->PutText(OvFromAnsi(data) + QStringLiteral("\r\n"));
}

void TOvCustomLog::Commit() {
  if (output_) output_->Commit();
}

TOvApplicationLog::TOvApplicationLog() : TOvApplicationLog(OvDebugLogFileName()) {}

TOvApplicationLog::TOvApplicationLog(const QString& fileName)
    : output_(std::make_unique<TOvFileLogOutput>(fileName, false)) {
  // Arguments are counted from 0, so "%2:s" takes the text and skips the level.
  LineFormat = QStringLiteral("%s %2:s");
  // Holds for the first line only when OvReadDebugLogSettings creates the log, as it then sets the
  // configured limit.
  output_->MaxSize = 1048576;
  SetOutput(output_.get());
  // This first write opens and empties the file, so the constructor throws when that fails.
  AddLine(QStringLiteral("Log started."));
}

TOvApplicationLog::~TOvApplicationLog() {
  try {
    // output_ still exists here; its own destruction afterwards brings the line to the file.
    AddLine(QStringLiteral("Log stopped."));
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  }
}

QString OvFormatLogTime(const QString& format, const QDateTime& time) {
  const QDate d = time.date();
  const QTime t = time.time();
  QString out;
  // Set by an hour so that the next "m" means minutes: "dd.mm hh:mm" gives the month first and the
  // minutes last.
  bool afterHour = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format.at(i).toLower();
    if (c == u'"' || c == u'\'') {
      const qsizetype end = format.indexOf(format.at(i), i + 1);
      // A literal without its closing quote runs to the end of the format.
      const qsizetype stop = end < 0 ? format.size() : end;
      out += format.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < format.size() && format.at(i + run).toLower() == c) ++run;
    // Pads but never cuts: 7 ms is "7" for "z" and "007" for "zzz".
    const auto num = [&](int v, int width) { return QString::number(v).rightJustified(width, u'0'); };
    switch (c.unicode()) {
    case u'h': out += num(t.hour(), run > 1 ? 2 : 1); afterHour = true; break;
    case u'n': out += num(t.minute(), run > 1 ? 2 : 1); break;
    case u's': out += num(t.second(), run > 1 ? 2 : 1); break;
    case u'z': out += num(t.msec(), run > 1 ? 3 : 1); break;
    case u'd': out += num(d.day(), run > 1 ? 2 : 1); break;
    case u'm': out += num(afterHour ? t.minute() : d.month(), run > 1 ? 2 : 1); afterHour = false; break;
    case u'y': out += run > 2 ? num(d.year(), 4) : num(d.year() % 100, 2); break;
    default: out += format.mid(i, run); break;
    }
    i += run;
  }
  return out;
}

bool OvNameInList(const QString& name, const QString& list) {
  const QString n = OvAnsiUpper(name.trimmed());
  const QString l = OvAnsiUpper(list.trimmed());
  if (l.isEmpty()) return false;
  if (l == QLatin1String("*")) return true;
  // The added separator makes the name match only at the end of an entry: "APP" is found in
  // "MYAPP,OTHER" but not in "APPX". Each separator is tried in turn, as a list may use either.
  return (l + u',').contains(n + u',') || (l + u';').contains(n + u';');
}

// ---------------------------------------------------------------------------
// The program's debug log

namespace {
qint64 monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 5 s and 250000000 ns give 5250.
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr qint64 kRereadMs = 10000;

// Process-wide state; built inside the error unit's start, so it outlives it.
struct LogState {
  // Recursive because OvReadDebugLogSettings calls OvFreeApplicationLog while holding it.
  QRecursiveMutex lock;
  OvDebugLogSettings settings;
  std::unique_ptr<TOvApplicationLog> log;
  // Taken while lock is held, so code holding clockLock must not ask for lock.
  QMutex clockLock;
  std::function<qint64()> clock;
};

// Plain flags read on every debug message, without the lock.
std::atomic<bool> g_enabled{true};
std::atomic<qint64> g_lastRead{0};
std::atomic<qint64> g_generation{0};
// Follows whether log is set and changes only under the lock. It is a quick first test;
// OvWithApplicationLog checks the pointer again.
std::atomic<bool> g_logExists{false};

LogState& state() {
  static LogState s;
  return s;
}

QString xdgDir(const char* var, const QString& fallback) {
  const QString v = qEnvironmentVariable(var);
  return v.isEmpty() ? QDir::homePath() + fallback : v;
}

QString programDir() { return QFileInfo(OvProgramFileName()).absolutePath(); }

QString changeExt(const QString& fileName, const QString& ext) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // A leading dot belongs to the name: "/opt/tool.exe" gives "/opt/tool" plus ext, while
  // "/opt/.tool" is kept whole.
  return (dot > slash + 1 ? fileName.left(dot) : fileName) + ext;
}

bool programWritesLog(const OvDebugLogSettings& s) {
  // The default settings are enabled but list no applications, so they alone start no log.
  if (!s.Enabled) return false;
  const QString name = QFileInfo(OvProgramFileName()).fileName();
  if (OvNameInList(name, s.Applications)) return true;
  // Lists written for the Windows programs name "X.exe" for our "X".
  return QFileInfo(name).suffix().isEmpty() && OvNameInList(name + QStringLiteral(".exe"), s.Applications);
}
} // namespace

QString OvDebugLogConfigFile() { return OvConfigFileName(OvProgramFileName()); }

QString OvDebugLogFileName() {
  const QString program = OvProgramFileName();
  const QFileInfo dir(programDir());
  if (dir.isDir() && dir.isWritable()) return changeExt(program, QStringLiteral(".dbg"));
  const QString state = xdgDir("XDG_STATE_HOME", QStringLiteral("/.local/state")) + QStringLiteral("/orvex");
  QDir().mkpath(state);
  return state + u'/' + changeExt(QFileInfo(program).fileName(), QStringLiteral(".dbg"));
}

qint64 OvLogTickCount() {
  LogState& s = state();
  QMutexLocker lock(&s.clockLock);
  // A replaced clock runs under this plain mutex and must not call OvLogTickCount or
  // OvSetLogClock, which would deadlock.
  return s.clock ? s.clock() : monotonicMs();
}

void OvSetLogClock(std::function<qint64()> clock) {
  LogState& s = state();
  QMutexLocker lock(&s.clockLock);
  s.clock = std::move(clock);
}

void OvReadDebugLogSettings() {
  LogState& s = state();
  QMutexLocker lock(&s.lock);
  // Noted before anything can throw, so a log that cannot be created is not tried again at each
  // message.
  g_lastRead = OvLogTickCount();
  bool wanted = false;
  // While the error unit finishes, wanted stays false, so the log is freed and not made again.
  if (!OvErrorUnitFinishing()) {
    if (const auto keys = OvReadIniSection(OvDebugLogConfigFile(), QStringLiteral("DebuggerLog"))) {
      // Starting from defaults keeps values of the previous reading out. Without the section the
      // previous settings stay in force.
      s.settings = OvDebugLogSettings{};
      s.settings.Enabled = OvIniInteger(keys->value(QStringLiteral("ENABLED")), 0) != 0;
      s.settings.Sections = keys->value(QStringLiteral("SECTIONS"));
      s.settings.Applications = keys->value(QStringLiteral("APPLICATIONS"));
      s.settings.MaxSize = OvIniInteger(keys->value(QStringLiteral("MAXSIZE")), 1048576);
    }
    wanted = programWritesLog(s.settings);
  }
  g_enabled = s.settings.Enabled;
  // Raised after the settings are stored, so whoever sees the new number also gets the new lists.
  ++g_generation;
  if (!wanted) {
    OvFreeApplicationLog();
    return;
  }
  if (s.log) {
    // A running log is only committed, since a new one would empty the file.
    s.log->Commit();
  } else {
    s.log = std::make_unique<TOvApplicationLog>();
    s.log->FileOutput().MaxSize = s.settings.MaxSize;
    // Comes last, so the flag stays false if the constructor throws.
    g_logExists = true;
  }
}

void OvRefreshDebugLogSettings() {
  // Two threads may both pass this test; the lock then makes them read one after the other.
  if (OvLogTickCount() - g_lastRead > kRereadMs) OvReadDebugLogSettings();
}

OvDebugLogSettings OvCurrentDebugLogSettings() {
  LogState& s = state();
  QMutexLocker lock(&s.lock);
  return s.settings;
}

bool OvDebugLogEnabled() { return g_enabled; }

qint64 OvDebugLogSettingsGeneration() { return g_generation; }

bool OvDebugLogSectionListed(const QString& debuggerName) {
  return OvNameInList(debuggerName, OvCurrentDebugLogSettings().Sections);
}

bool OvApplicationLogExists() { return g_logExists; }

void OvWithApplicationLog(const std::function<void(TOvApplicationLog&)>& f) {
  LogState& s = state();
  QMutexLocker lock(&s.lock);
  // The lock keeps other threads from freeing the log while f runs. Being recursive, it would not
  // stop f itself, so f must not call OvFreeApplicationLog.
  if (s.log) f(*s.log);
}

std::optional<QString> OvDebugLogText(const TOvDebugMessageDesc& desc) {
  // Stays for kinds not named below. An empty prefix still gives a line, while nullopt gives none.
  const char* prefix = "?: ";
  switch (desc.Kind) {
  case dkMessage: case dkInfo: prefix = ""; break;
  case dkWarning: prefix = "Warn: "; break;
  case dkError: prefix = "Err: "; break;
  case dkCheckPoint: prefix = "CP: "; break;
  case dkEnter: prefix = "> "; break;
  case dkLeave: prefix = "< "; break;
  case dkSeparator: return QStringLiteral("---");
  case dkClear: case 14: case 15: case dkLinkStart: case dkSections: return std::nullopt;
  case dkObject: prefix = "Obj: "; break;
  case dkStream: prefix = "Strm: "; break;
  case dkStringList: prefix = "SL: "; break;
  case dkProperty: prefix = "Prop: "; break;
  default: break;
  }
  return QString::fromLatin1(prefix) + desc.Text;
}

void OvLogDebugMessage(const TOvDebugMessageDesc& desc) {
  // The flag and the text come before the lock, so messages that write nothing do not wait for it.
  if (!g_logExists) return;
  const auto text = OvDebugLogText(desc);
  if (!text) return;
  OvWithApplicationLog([&](TOvApplicationLog& log) {
    // The data ends with a terminating zero byte that is not part of it.
    if (desc.carriesData()) log.AddData(*text, desc.Data.left(std::max<qsizetype>(desc.Data.size() - 1, 0)), 0);
    else log.AddLine(*text, 0);
  });
}

void OvFreeApplicationLog() {
  LogState& s = state();
  QMutexLocker lock(&s.lock);
  // Cleared first, so new messages turn away while the log writes its last line.
  g_logExists = false;
  s.log.reset();
}
