#pragma once
// The debug viewer's link on this platform: a Unix-domain stream socket at
// $XDG_RUNTIME_DIR/OvDbgViewer (without that variable, in this user's private
// folder "orvex-<uid>" of the temporary folder). Every frame is a 4-byte length, a 4-byte
// message code (both little-endian) and that many bytes of payload; the codes
// are the wParam values of the viewer's window messages.
#include <QByteArray>
#include <QString>

// Frame codes. Client to viewer: open, close, packet; viewer to client: open
// (the viewer's answer), end, enable/disable a section, announcement handled.
enum : quint32 {
  kOvDbgOpen = 1,
  kOvDbgClose = 2,
  kOvDbgAck = 3,
  kOvDbgEnable = 4,
  kOvDbgDisable = 5,
  kOvDbgPacket = 0x4A, // WM_COPYDATA
};

// Frames longer than this are a broken peer.
inline constexpr quint32 kOvDbgMaxFrame = 16u << 20;

// Where the viewer listens and the programs connect. Without
// XDG_RUNTIME_DIR the folder is made when missing; one that is not this
// user's private folder is refused: the result is empty and *problem says why.
QString OvDbgViewerSocketPath(QString* problem = nullptr);

QByteArray OvDbgFrame(quint32 code, const QByteArray& payload);
QByteArray OvDbgIntPayload(qint32 value);
qint32 OvDbgPayloadInt(const QByteArray& payload);

// Takes one complete frame off the front of buffer. Returns 1 when a frame
// was taken, 0 when more bytes are needed, -1 when the buffer is not a frame
// stream (too long a frame).
int OvDbgTakeFrame(QByteArray& buffer, quint32& code, QByteArray& payload);

// A non-blocking client socket. No call waits longer than its time-out.
class OvDbgSocket {
public:
  OvDbgSocket() = default;
  ~OvDbgSocket();
  OvDbgSocket(const OvDbgSocket&) = delete;
  OvDbgSocket& operator=(const OvDbgSocket&) = delete;

  // False at once when nobody listens at path.
  bool connectTo(const QString& path, int timeoutMs);
  bool isOpen() const { return fd_ >= 0; }
  // False when the peer is gone or does not take the bytes in time.
  bool sendAll(const QByteArray& bytes, int timeoutMs);
  // Appends what has arrived, without waiting. False when the peer closed
  // the link or it failed (after appending what came before).
  bool readPending(QByteArray& into);
  // Waits until bytes arrive or the peer closes; false on time-out.
  bool waitReadable(int timeoutMs);
  void close();

private:
  int fd_ = -1;
};
