#pragma once
// The framework's exceptions. Texts come from the error message file at run
// time, so codes are translated and documented outside the programs.
#include "OvException.h"

#include <QString>
#include <QVariantList>

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include "OvGuid.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class OvError : public OvException {
public:
  OvError(int code, int level = 2);
  // The looked-up text is a format ("%s", "%d" ...) applied to args; when the
  // formatting fails, the unformatted text is used.
  OvError(int code, const QVariantList& args, int level = 2);

  int Code = 0;
  int Level = 0;

  // "(Code) text" from the error message file; never fails.
  virtual QString LookupMessage() const;

protected:
  struct Deferred {};
  // For subclasses whose LookupMessage needs their own fields first.
  OvError(Deferred, int code, int level);
  void init(const QVariantList* args);
};

// An error with an OLE result code, shown as " (OLE=$XXXXXXXX)".
class OvOleError : public OvError {
public:
  OvOleError(int code, int oleCode, int level = 2);
  int OleCode = 0;
  QString LookupMessage() const override;
};

// An error reported by the application server.
class EDOError : public OvException {
public:
  using OvException::OvException;
};

// Delphi's Format: %s %d %u %x %e %f %g %n %m %p %% with optional index
// ("%1:s"), '-', width and precision ('*' takes them from the arguments).
// Throws OvException ("Format '%s' invalid or incompatible with argument",
// "No argument for format '%s'") on a bad directive or argument.
QString OvFormat(const QString& format, const QVariantList& args);

// The text of the error message file for code (the "(code) " prefix not
// included), with developer parts removed unless developer mode is on.
// Exposed for the message lookup of other error classes.
QString OvLookupErrorText(int code);

// The process-wide trace of every OvError message created.
QStringList OvErrorTrace();

// Process-wide flag of the client tools once the server is lost.
extern int OvDisconnectedFromServer;

// The program's full file name as the framework uses it (message file, log
// file and settings beside the program, the viewer's link announcement).
// Settable for embedders and tests; an empty name restores the real one.
QString OvProgramFileName();
void OvSetProgramFileName(const QString& fileName);

// ---------------------------------------------------------------------------
// Debugger channel: named message sources ("sections") reporting to an
// external debug viewer and to the application log.

// Message kinds.
enum : int {
  dkMessage = 1, dkWarning = 2, dkError = 3, dkCheckPoint = 4, dkInfo = 5, dkEnter = 6, dkLeave = 7,
  dkSeparator = 8, dkClear = 9, dkObject = 10, dkStream = 11, dkStringList = 12, dkProperty = 13,
  dkLinkStart = 100, dkSections = 101
};

// Formats of messages that carry data; the null GUID is plain text.
extern const GUID OvDebugDataFormat1; // {2106C787-E528-11D1-A311-BEC8F308CF9B}
extern const GUID OvDebugDataFormat2; // {2106C788-E528-11D1-A311-BEC8F308CF9B}

struct TOvDebugMessageDesc {
  int Kind = dkMessage;
  QString Text;
  GUID Format;     // null: plain text
  QByteArray Data; // DataSize is Data.size()
  bool carriesData() const { return Format == OvDebugDataFormat1 || Format == OvDebugDataFormat2; }
};

// The wire form of one message (the copy-data packet) and its reading back.
QByteArray OvEncodeDebugPacket(int debuggerIndex, const TOvDebugMessageDesc& desc, double timeStamp);
// False when the bytes are not a whole packet.
bool OvDecodeDebugPacket(const QByteArray& packet, int& debuggerIndex, TOvDebugMessageDesc& desc, double& timeStamp);
// Local time as days since 30 December 1899, and back.
double OvDateTimeToDays(const QDateTime& localTime);
QDateTime OvDaysToDateTime(double days);

class TOvDebuggerChannel;

class TOvDebugger {
public:
  TOvDebugger(const QString& name, const QString& description);
  virtual ~TOvDebugger();
  TOvDebugger(const TOvDebugger&) = delete;
  TOvDebugger& operator=(const TOvDebugger&) = delete;

  const QString& Name() const { return name_; }
  const QString& Description() const { return description_; }

  // Whether messages of this section go anywhere (viewer or log).
  bool IsActive();
  // Whether the viewer wants this section; opens the link at first use.
  bool ViewerWants();
  // Sends to the viewer when it wants this section, then writes the log
  // when it exists. A log file that cannot be opened throws its stream error.
  void Post(const TOvDebugMessageDesc& desc);
  // A text message of the given kind, when IsActive.
  void Send(int kind, const QString& text);
  void SendError(const QString& text) { Send(dkError, text); }

private:
  friend class TOvDebuggerChannel;
  QString name_;
  QString description_;
  bool firstUse_ = true;
  std::atomic<bool> viewerEnabled_{false};
  // Log filter, cached per settings reading.
  qint64 filterTick_ = -1;
  bool filterResult_ = false;
  std::mutex filterLock_;
};

// The link to the viewer: a Unix-domain socket ($XDG_RUNTIME_DIR/OvDbgViewer)
// carrying framed window messages. The viewer's answers (enable/disable a
// section, end of link) are read without blocking whenever a debugger asks
// whether the viewer wants it; no call waits longer than a short time-out.
class TOvDebuggerChannel {
public:
  TOvDebuggerChannel();
  ~TOvDebuggerChannel();
  TOvDebuggerChannel(const TOvDebuggerChannel&) = delete;
  TOvDebuggerChannel& operator=(const TOvDebuggerChannel&) = delete;

  void Attach(TOvDebugger* debugger);
  void Detach(TOvDebugger* debugger);
  void OpenLink();
  void CloseLink();
  void AnnounceSections();
  void Transmit(TOvDebugger* debugger, const TOvDebugMessageDesc& desc);
  // Whether a link is open (after reading what the viewer sent meanwhile).
  bool Active();

  // Index of a debugger on the wire, -1 when it is not attached.
  int IndexOf(const TOvDebugger* debugger) const;

private:
  struct Link;
  void transmitLocked(int index, const TOvDebugMessageDesc& desc);
  void announceLocked();
  bool pollLocked();
  void handleFrame(quint32 code, const QByteArray& payload);
  void dropLinkLocked();
  void waitForAckLocked();

  mutable std::recursive_mutex lock_;
  std::vector<TOvDebugger*> debuggers_;
  std::unique_ptr<Link> link_;
  qint64 retryAfter_ = 0;
};

// The process-wide channel (exists from unit start to unit end; null after).
TOvDebuggerChannel* OvDebuggerChannel();

// The process-wide general debugger "General", reached as Debugger->...
struct OvGeneralDebuggerRef {
  TOvDebugger* get() const;
  TOvDebugger* operator->() const { return get(); }
  TOvDebugger& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
};
inline constexpr OvGeneralDebuggerRef Debugger{};

// Frees the general debugger before the unit ends (a program tearing the
// framework down itself). It says farewell through the viewer first.
void OvFreeGeneralDebugger();

// True once the unit has begun finishing (the log is then not wanted).
bool OvErrorUnitFinishing();
