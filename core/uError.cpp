/*
 * Builds error texts from a message file and carries debug messages to a viewer and to the log. An
 * OvError looks its code up, formats the text and adds it to a trace kept in the ErrorUnit. A
 * TOvDebugger hands its messages to the shared channel, which sends them as packets over a socket,
 * and to the application log. The viewer switches debuggers on and off by their place in the
 * channel's list. Atomic pointers and flags beside the unit tell callers what still exists during
 * shutdown.
 */
#include "uError.h"

#include "OvAnsi.h"
#include "OvDbgLink.h"
#include "OvPaths.h"
#include "OvSettings.h"
#include "uLogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>
#include <cmath>
#include <cstring>
#include <time.h>
#include <unistd.h>

int OvDisconnectedFromServer = 0;

const GUID OvDebugDataFormat1{0x2106C787, 0xE528, 0x11D1, {0xA3, 0x11, 0xBE, 0xC8, 0xF3, 0x08, 0xCF, 0x9B}};
const GUID OvDebugDataFormat2{0x2106C788, 0xE528, 0x11D1, {0xA3, 0x11, 0xBE, 0xC8, 0xF3, 0x08, 0xCF, 0x9B}};

// ---------------------------------------------------------------------------
// Unit state. One object built at first use (at the latest during static
// initialisation of this file) in the order trace list, channel, general
// debugger, log settings; its destructor undoes them in reverse. Whatever it
// touches in uLogs is itself a function-local static built inside this
// constructor, so it outlives the unit.

namespace {
// These mirror the unit's state outside it, so that code running during its construction or after
// its destruction can look without calling unit().
std::atomic<TOvDebuggerChannel*> g_channel{nullptr};
std::atomic<TOvDebugger*> g_general{nullptr};
std::atomic<bool> g_finishing{false};
std::atomic<bool> g_traceAlive{false};

const QString kFarewell = QStringLiteral("Proboha, někdo mne odstřelil dřív než měl. Umírááááám...");

struct ErrorUnit {
  QMutex traceLock;
  QStringList trace;
  std::unique_ptr<TOvDebuggerChannel> channel;
  std::unique_ptr<TOvDebugger> general;

  ErrorUnit() {
    g_traceAlive = true;
    channel = std::make_unique<TOvDebuggerChannel>();
    // Published before the general debugger is built: that constructor calls channelOrStart, which
    // would otherwise enter unit() again while its static is still being initialised.
    g_channel = channel.get();
    general = std::make_unique<TOvDebugger>(QStringLiteral("General"), QStringLiteral("All nonspecific messages"));
    g_general = general.get();
    try {
      OvReadDebugLogSettings();
    } catch (const std::exception& e) {
      // No caller to hand the stream error to yet; the next reading retries.
      qWarning("%s", e.what());
    }
  }

  ~ErrorUnit() {
    // Set first, so that from here on channelOrStart starts nothing, the general debugger sends no
    // farewell and Detach announces no new list.
    g_finishing = true;
    try {
      OvFreeApplicationLog();
    } catch (const std::exception& e) {
      qWarning("%s", e.what());
    }
    // The general debugger goes before the channel because its destructor detaches from it.
    // Clearing g_channel next makes debuggers destroyed later skip the detach.
    freeGeneral();
    g_channel = nullptr;
    channel.reset();
    QMutexLocker lock(&traceLock);
    g_traceAlive = false;
    trace.clear();
  }

  void freeGeneral() {
    std::unique_ptr<TOvDebugger> gone = std::move(general);
    gone.reset(); // its destructor still finds itself as the general debugger
    g_general = nullptr;
  }
};

ErrorUnit& unit() {
  static ErrorUnit u;
  return u;
}

// Programs start the unit (and with it the log) before main runs.
const bool g_unitStarted = (unit(), true);

// Builds the unit on first use. Once shutdown has begun it only reports what is left, so callers
// must expect null.
TOvDebuggerChannel* channelOrStart() {
  if (TOvDebuggerChannel* c = g_channel.load()) return c;
  if (!g_finishing) unit();
  return g_channel.load();
}

// Deadlines use this clock because setting the wall clock does not move it. Example: 12 s and
// 345678901 ns give 12345.
qint64 monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QMutex g_programLock;
QString g_programOverride;
} // namespace

bool OvErrorUnitFinishing() { return g_finishing; }

TOvDebuggerChannel* OvDebuggerChannel() { return channelOrStart(); }

TOvDebugger* OvGeneralDebuggerRef::get() const {
  // Called for its side effect of building the unit, which sets g_general; the result can still be
  // null during construction and after the debugger is freed.
  channelOrStart();
  return g_general.load();
}

void OvFreeGeneralDebugger() {
  if (g_general.load()) unit().freeGeneral();
}

QString OvProgramFileName() {
  {
    QMutexLocker lock(&g_programLock);
    if (!g_programOverride.isEmpty()) return g_programOverride;
  }
  // Valid before the application object exists and after it is gone.
  static const QString real = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return real;
}

void OvSetProgramFileName(const QString& fileName) {
  QMutexLocker lock(&g_programLock);
  g_programOverride = fileName;
}

QStringList OvErrorTrace() {
  // Before the unit is built and after its trace is cleared, the answer is an empty list, and the
  // unit is not touched.
  if (!g_traceAlive) return {};
  ErrorUnit& u = unit();
  QMutexLocker lock(&u.traceLock);
  return u.trace;
}

// ---------------------------------------------------------------------------
// Errors

OvError::OvError(int code, int level) : OvError(Deferred{}, code, level) { init(nullptr); }

OvError::OvError(int code, const QVariantList& args, int level) : OvError(Deferred{}, code, level) { init(&args); }

// Leaves the message unset, so that a derived constructor can fill its own fields before it runs
// init; OvOleError::LookupMessage reads OleCode.
OvError::OvError(Deferred, int code, int level) : Code(code), Level(level) { setHelpContext(code); }

void OvError::init(const QVariantList* args) {
  QString text = LookupMessage();
  if (args) {
    try {
      text = OvFormat(text, *args);
    } catch (const std::exception&) {
      // The unformatted text is still worth showing.
    }
  }
  setMessage(text);
  // Both conditions together mean that the trace is already gone. When only the first holds, the
  // unit was not built yet and unit() builds it.
  if (!g_traceAlive && g_finishing) return;
  ErrorUnit& u = unit();
  QMutexLocker lock(&u.traceLock);
  // Asked again under the lock, because the destructor clears the flag while holding the same
  // lock.
  if (g_traceAlive) u.trace.append(text);
}

namespace {
QString quoted(const QString& s) { return u'"' + s + u'"'; }

// Beside the program, else in the installed layout's data folder.
QString defaultMessageFile() {
  return OvLocateInstalled(QStringLiteral("Error.TXT"), TOvInstalledKind::Data, OvProgramFileName());
}

// Cuts every bracketed part, brackets included; one that is never closed takes the rest of the
// text. "Disk [d1] full [x" becomes "Disk  full ". The search resumes at the cut, since the text
// has moved up to it.
QString removeDeveloperParts(QString text) {
  for (qsizetype open = text.indexOf(u'['); open >= 0; open = text.indexOf(u'[', open)) {
    const qsizetype close = text.indexOf(u']', open);
    text.remove(open, close < 0 ? text.size() - open : close - open + 1);
  }
  return text;
}

// The text after the colon of the line for code, or nothing.
std::optional<QByteArray> matchLine(QByteArray line, int code) {
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  // Only the first colon separates, so " 17 :a:b" matches code 17 and yields "a:b". Lines without
  // a decimal number before the colon are passed over.
  const qsizetype colon = line.indexOf(':');
  if (colon < 0) return std::nullopt;
  bool ok = false;
  const int n = line.left(colon).trimmed().toInt(&ok, 10);
  if (!ok || n != code) return std::nullopt;
  return line.mid(colon + 1);
}
} // namespace

// Scans the file from the top and takes the first line whose number matches. A missing file, a
// read error or an unknown code gives a substitute text instead of an exception, so building an
// error does not fail for want of its description.
QString OvLookupErrorText(int code) {
  QString file = OvOpenRegKey(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Orvex\\Errors"))
                     ->value(QStringLiteral("MessageFile"))
                     .toString();
  if (file.isEmpty()) file = defaultMessageFile();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("BEZ POPISU (Nenalezen soubor %1)").arg(quoted(file));
  QByteArray line;
  for (;;) {
    char buf[4096];
    const qint64 n = f.readLine(buf, sizeof(buf));
    if (n < 0) {
      if (f.atEnd() && f.error() == QFileDevice::NoError) break;
      return QStringLiteral("BEZ POPISU (Chyba při čtení souboru %1)").arg(quoted(file));
    }
    line.append(buf, n);
    // readLine returns at most 4095 bytes here, so a longer line arrives in pieces that are joined
    // before matching. The last line may lack its newline.
    if (!line.endsWith('\n') && !f.atEnd()) continue; // a long line, read on
    if (auto text = matchLine(line, code)) {
      const bool developer = OvOpenRegKey(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Orvex"))
                                 ->value(QStringLiteral("Development"))
                                 .toString() == QLatin1String("1");
      const QString decoded = OvFromAnsi(*text);
      return developer ? decoded : removeDeveloperParts(decoded);
    }
    line.clear();
    if (f.atEnd()) break;
  }
  return QStringLiteral("BEZ POPISU");
}

QString OvError::LookupMessage() const {
  QString result = u'(' + QString::number(Code) + QStringLiteral(") ") + OvLookupErrorText(Code);
  // The message file spells a line break inside a text as the six characters #13#10, since a real
  // one would end the entry.
  return result.replace(QLatin1String("#13#10"), QLatin1String("\r\n"));
}

OvOleError::OvOleError(int code, int oleCode, int level) : OvError(Deferred{}, code, level), OleCode(oleCode) {
  init(nullptr);
}

QString OvOleError::LookupMessage() const {
  // The unsigned cast keeps a negative code from printing a minus sign: -2147467259 gives "
  // (OLE=$80004005)". toUpper applies to this suffix only, not to the message.
  return OvError::LookupMessage() + QStringLiteral(" (OLE=$%1)").arg(uint32_t(OleCode), 8, 16, QChar(u'0')).toUpper();
}

// ---------------------------------------------------------------------------
// Debug packets

QDateTime OvNowLocal() {
  // Looking up the zone offset is the costly part, so it is redone only when the second changes.
  static std::atomic<qint64> cachedSecond{std::numeric_limits<qint64>::min()};
  static std::atomic<int> cachedOffset{0};
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  // Rounds down before 1970 too: -1 ms belongs to second -1, where plain division would give 0.
  const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  if (cachedSecond.load() != second) {
    cachedOffset = QDateTime::fromSecsSinceEpoch(second).offsetFromUtc();
    cachedSecond = second; // after the offset: whoever sees this second sees its offset
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cachedOffset.load());
}

// Day 0 is 30 December 1899 and the fraction is the part of the day gone by: 1 January 1900, 06:00
// gives 2.25.
double OvDateTimeToDays(const QDateTime& localTime) {
  static const QDate base(1899, 12, 30);
  const QDateTime t = localTime.toLocalTime();
  return double(base.daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime OvDaysToDateTime(double days) {
  static const QDate base(1899, 12, 30);
  // The fraction counts forward from midnight before the base date as well, matching
  // OvDateTimeToDays: -0.75 is day -1 at 06:00.
  const double whole = std::floor(days);
  // Rounding can reach 86400000 ms, which is no valid time of day; the clamp makes it 23:59:59.999
  // instead of carrying into the next day.
  const int ms = std::clamp(int(std::llround((days - whole) * 86400000.0)), 0, 86399999);
  return QDateTime(base.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(ms));
}

namespace {
// Now as days since 1899, from our cheap "now" (already local wall-clock time).
double nowDays() {
  static const QDate base(1899, 12, 30);
  const QDateTime t = OvNowLocal();
  return double(base.daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

void putInt(QByteArray& out, qint32 v) {
  char b[4];
  qToLittleEndian<qint32>(v, b);
  out.append(b, 4);
}
// Does not check bounds: the caller must make sure that four bytes exist at this offset.
qint32 getInt(const QByteArray& in, qsizetype at) { return qFromLittleEndian<qint32>(in.constData() + at); }
} // namespace

// Little-endian layout by offset: 0 zero, 4 debugger index (-1 for none), 8 kind, 12 text length,
// 16 time stamp, 24 format GUID, 40 data length, 44 text, then data and five zero bytes. The fixed
// part is 44 + 5 = 49 bytes, so 10 bytes of text and 3 of data make 62. The text length counts
// converted bytes, not characters of the QString.
QByteArray OvEncodeDebugPacket(int debuggerIndex, const TOvDebugMessageDesc& desc, double timeStamp) {
  const QByteArray text = OvToAnsi(desc.Text);
  QByteArray out;
  out.reserve(49 + text.size() + desc.Data.size());
  putInt(out, 0);
  putInt(out, debuggerIndex);
  putInt(out, desc.Kind);
  putInt(out, qint32(text.size()));
  char ts[8];
  qToLittleEndian<double>(timeStamp, ts);
  out.append(ts, 8);
  const auto guid = desc.Format.bytes();
  out.append(reinterpret_cast<const char*>(guid.data()), 16);
  putInt(out, qint32(desc.Data.size()));
  out.append(text);
  out.append(desc.Data);
  out.append(5, '\0');
  return out;
}

bool OvDecodeDebugPacket(const QByteArray& packet, int& debuggerIndex, TOvDebugMessageDesc& desc, double& timeStamp) {
  if (packet.size() < 49) return false;
  const qint32 n = getInt(packet, 12);
  const qint32 m = getInt(packet, 40);
  // The lengths come from the packet, so they are checked before use, and summed in 64 bits
  // because two large ones would overflow 32. Nothing is written to the outputs before this point;
  // surplus bytes at the end are accepted.
  if (n < 0 || m < 0 || qint64(packet.size()) < 49 + qint64(n) + qint64(m)) return false;
  debuggerIndex = getInt(packet, 4);
  desc.Kind = getInt(packet, 8);
  timeStamp = qFromLittleEndian<double>(packet.constData() + 16);
  desc.Format = GUID::fromBytes(reinterpret_cast<const uint8_t*>(packet.constData() + 24));
  desc.Text = OvFromAnsi(packet.mid(44, n));
  desc.Data = packet.mid(44 + n, m);
  return true;
}

// ---------------------------------------------------------------------------
// Debuggers

TOvDebugger::TOvDebugger(const QString& name, const QString& description) : name_(name), description_(description) {
  if (TOvDebuggerChannel* c = channelOrStart()) c->Attach(this);
}

TOvDebugger::~TOvDebugger() {
  // Only a general debugger freed before the unit shuts down says farewell; freeGeneral keeps
  // g_general set until this destructor is done so that the test can succeed.
  if (g_general.load() == this && !g_finishing) {
    try {
      SendError(kFarewell);
    } catch (const std::exception&) {
      // A destructor cannot pass the log's error on.
    }
  }
  // Reads g_channel directly, because channelOrStart could build the unit just to detach from it.
  if (TOvDebuggerChannel* c = g_channel.load()) c->Detach(this);
}

bool TOvDebugger::ViewerWants() {
  TOvDebuggerChannel* c = g_channel.load();
  if (!c) throw OvException(QStringLiteral("errDebuggerChannelNotAAssigned"));
  // Active also reads the viewer's waiting frames, so viewerEnabled_ is up to date when returned
  // below. The link is tried only on a debugger's first use; later messages do not pay for
  // connecting again.
  if (!c->Active() && firstUse_) c->OpenLink();
  firstUse_ = false;
  return viewerEnabled_;
}

bool TOvDebugger::IsActive() {
  bool result = ViewerWants();
  if (OvDebugLogEnabled()) {
    OvRefreshDebugLogSettings();
    const qint64 generation = OvDebugLogSettingsGeneration();
    if (OvApplicationLogExists()) {
      std::lock_guard lock(filterLock_);
      // The section lookup is repeated only when the settings generation has moved on; until then
      // the cached answer for this name holds.
      if (filterTick_ != generation) {
        filterResult_ = OvDebugLogSectionListed(name_);
        filterTick_ = generation;
      }
      result = result || filterResult_;
    }
  }
  return result;
}

// Does not ask IsActive as Send does: the log gets the message even when the viewer does not want
// it. ViewerWants has thrown if there is no channel, so the pointer is valid when it returns true.
void TOvDebugger::Post(const TOvDebugMessageDesc& desc) {
  if (ViewerWants()) g_channel.load()->Transmit(this, desc);
  OvLogDebugMessage(desc);
}

void TOvDebugger::Send(int kind, const QString& text) {
  if (!IsActive()) return;
  TOvDebugMessageDesc desc;
  desc.Kind = kind;
  desc.Text = text;
  Post(desc);
}

// ---------------------------------------------------------------------------
// Channel

namespace {
// Longest wait for the viewer in any one call.
constexpr int kViewerTimeoutMs = 500;
// After a viewer that listens but does not answer, no new attempt for this long.
constexpr int kRetryPauseMs = 5000;
} // namespace

// One viewer connection. The inbox outlives a single read because a frame may arrive in pieces,
// and acked records the answer to the latest section list.
struct TOvDebuggerChannel::Link {
  OvDbgSocket socket;
  QByteArray inbox;
  bool acked = false;
};

TOvDebuggerChannel::TOvDebuggerChannel() = default;

TOvDebuggerChannel::~TOvDebuggerChannel() {
  std::lock_guard lock(lock_);
  for (TOvDebugger* d : debuggers_) d->viewerEnabled_ = false;
  // CloseLink locks lock_ again while it is held here, as AnnounceSections does inside OpenLink,
  // so the mutex must be recursive.
  if (link_) CloseLink();
}

int TOvDebuggerChannel::IndexOf(const TOvDebugger* debugger) const {
  std::lock_guard lock(lock_);
  const auto it = std::find(debuggers_.begin(), debuggers_.end(), debugger);
  return it == debuggers_.end() ? -1 : int(it - debuggers_.begin());
}

void TOvDebuggerChannel::Attach(TOvDebugger* debugger) {
  std::lock_guard lock(lock_);
  debuggers_.push_back(debugger);
  // With a link the debugger starts enabled, until the viewer's answer to the list below says
  // otherwise.
  debugger->viewerEnabled_ = link_ != nullptr;
  // The viewer knows sections by their place in the list: tell it the new list.
  if (link_) announceLocked();
}

void TOvDebuggerChannel::Detach(TOvDebugger* debugger) {
  std::lock_guard lock(lock_);
  const auto it = std::find(debuggers_.begin(), debuggers_.end(), debugger);
  if (it == debuggers_.end()) return;
  debuggers_.erase(it);
  // Removing an entry shifts the index of those behind it, so the viewer needs the new list.
  // During shutdown this is skipped, which also spares the wait for its acknowledgement.
  if (link_ && !g_finishing) announceLocked();
}

bool TOvDebuggerChannel::Active() {
  std::lock_guard lock(lock_);
  return pollLocked();
}

// Connects, sends an open frame with the process id and keeps the link only if an open frame comes
// back in time. A failed connect sets no pause, while a viewer that accepts but stays silent does.
// Start message and section list follow; without a link both do nothing.
void TOvDebuggerChannel::OpenLink() {
  std::lock_guard lock(lock_);
  if (!link_ && monotonicMs() >= retryAfter_) {
    auto link = std::make_unique<Link>();
    if (link->socket.connectTo(OvDbgViewerSocketPath(), kViewerTimeoutMs)) {
      bool answered = false;
      const qint64 deadline = monotonicMs() + kViewerTimeoutMs;
      if (link->socket.sendAll(OvDbgFrame(kOvDbgOpen, OvDbgIntPayload(qint32(::getpid()))), kViewerTimeoutMs)) {
        // Each wait gets only what is left of the shared deadline, so a trickle of other frames
        // cannot stretch the handshake.
        while (!answered && link->socket.waitReadable(int(std::max<qint64>(0, deadline - monotonicMs())))) {
          const bool alive = link->socket.readPending(link->inbox);
          quint32 code = 0;
          QByteArray payload;
          while (!answered && OvDbgTakeFrame(link->inbox, code, payload) > 0) answered = code == kOvDbgOpen;
          if (!alive) break;
        }
      }
      // Frames that came in behind the answer stay in the inbox and are handled by the next
      // pollLocked.
      if (answered) link_ = std::move(link);
      else retryAfter_ = monotonicMs() + kRetryPauseMs;
    }
  }
  TOvDebugMessageDesc start;
  start.Kind = dkLinkStart;
  start.Text = OvProgramFileName();
  transmitLocked(-1, start);
  AnnounceSections();
}

void TOvDebuggerChannel::AnnounceSections() {
  std::lock_guard lock(lock_);
  announceLocked();
}

void TOvDebuggerChannel::announceLocked() {
  if (!link_) return;
  TOvDebugMessageDesc desc;
  desc.Kind = dkSections;
  // One "Name=Description" line per debugger in list order; the line's position is the index used
  // in packets and enable frames.
  for (const TOvDebugger* d : debuggers_) desc.Text += d->Name() + u'=' + d->Description() + QStringLiteral("\r\n");
  // Cleared before sending, or the acknowledgement of an earlier list would end the wait at once.
  link_->acked = false;
  transmitLocked(-1, desc);
  waitForAckLocked();
}

// The viewer answers a section list with its enable/disable messages and an
// acknowledgement; waiting for it lets the first messages of a section go
// where the viewer wants them.
void TOvDebuggerChannel::waitForAckLocked() {
  const qint64 deadline = monotonicMs() + kViewerTimeoutMs;
  // link_ is tested on every round because pollLocked may drop it. A timeout is not an error: the
  // link stays, and late enable or disable frames are taken in by a later poll.
  while (link_ && !link_->acked) {
    if (!pollLocked() || link_->acked) break;
    if (!link_->socket.waitReadable(int(std::max<qint64>(0, deadline - monotonicMs())))) break;
  }
}

void TOvDebuggerChannel::Transmit(TOvDebugger* debugger, const TOvDebugMessageDesc& desc) {
  std::lock_guard lock(lock_);
  const auto it = std::find(debuggers_.begin(), debuggers_.end(), debugger);
  // A debugger that is not in the list sends with index -1, like the channel's own messages.
  transmitLocked(it == debuggers_.end() ? -1 : int(it - debuggers_.begin()), desc);
}

void TOvDebuggerChannel::transmitLocked(int index, const TOvDebugMessageDesc& desc) {
  if (!link_) return;
  const QByteArray packet = OvEncodeDebugPacket(index, desc, nowDays());
  // A failed send ends the link and switches every attached debugger off; the caller is not told.
  if (!link_->socket.sendAll(OvDbgFrame(kOvDbgPacket, packet), kViewerTimeoutMs)) dropLinkLocked();
}

bool TOvDebuggerChannel::pollLocked() {
  if (!link_) return false;
  // The result is looked at only after the loop, so that frames received just before the viewer
  // hung up are still handled.
  const bool alive = link_->socket.readPending(link_->inbox);
  for (;;) {
    quint32 code = 0;
    QByteArray payload;
    // A close frame handled in the previous round has already dropped the link, hence the test
    // before its inbox is used.
    const int got = link_ ? OvDbgTakeFrame(link_->inbox, code, payload) : 0;
    // A negative result means that the stream can no longer be split into frames, so the link is
    // given up.
    if (got < 0) {
      dropLinkLocked();
      return false;
    }
    if (got == 0) break;
    handleFrame(code, payload);
  }
  if (!alive) dropLinkLocked();
  return link_ != nullptr;
}

void TOvDebuggerChannel::handleFrame(quint32 code, const QByteArray& payload) {
  const qint32 index = OvDbgPayloadInt(payload);
  switch (code) {
  case kOvDbgClose:
    dropLinkLocked();
    break;
  case kOvDbgEnable:
  case kOvDbgDisable:
    // The index comes from the viewer and may refer to an older, longer list; one out of range is
    // ignored.
    if (index >= 0 && size_t(index) < debuggers_.size()) debuggers_[size_t(index)]->viewerEnabled_ = code == kOvDbgEnable;
    break;
  case kOvDbgAck:
    if (link_) link_->acked = true;
    break;
  default:
    break;
  }
}

void TOvDebuggerChannel::dropLinkLocked() {
  link_.reset();
  // The flags must fall with the link, because ViewerWants returns them without asking whether a
  // link exists.
  for (TOvDebugger* d : debuggers_) d->viewerEnabled_ = false;
}

void TOvDebuggerChannel::CloseLink() {
  std::lock_guard lock(lock_);
  // The goodbye is a courtesy: whether or not it can be sent, the link is dropped next.
  if (link_) link_->socket.sendAll(OvDbgFrame(kOvDbgClose, OvDbgIntPayload(qint32(::getpid()))), kViewerTimeoutMs);
  dropLinkLocked();
}
