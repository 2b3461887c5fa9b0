#pragma once
// Blocking TCP connection of the client side (and a loopback listener for the
// server side and tests), with the operations the message framing relies on:
// raw and network-order writes behind an optional write buffer, and reads that
// wait in steps of a time-out until the data arrives or the connection is lost.
#include "OvException.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The peer closed the connection.
class EOvConnClosedGracefully : public OvException {
public:
  EOvConnClosedGracefully() : OvException(QStringLiteral("Connection Closed Gracefully.")) {}
};

// A socket error (connect, read or write).
class EOvSocketError : public OvException {
public:
  using OvException::OvException;
};

class OvTcpConnection {
public:
  OvTcpConnection();
  ~OvTcpConnection();
  OvTcpConnection(const OvTcpConnection&) = delete;
  OvTcpConnection& operator=(const OvTcpConnection&) = delete;

  // Connects to host:port; fails with EOvSocketError after timeoutMs.
  void Connect(const QString& host, quint16 port, int timeoutMs = 10000);
  bool Connected() const;
  void Disconnect();
  // Takes over a connected stream socket (a socket pair in tests and fuzzing).
  void Attach(int nativeSocket);

  void WriteBuffer(const char* data, qint64 size);
  void WriteBuffer(const QByteArray& bytes) { WriteBuffer(bytes.constData(), bytes.size()); }
  void WriteInt32BE(qint32 value);
  // While open, writes collect in memory and go out whenever more than
  // threshold bytes are waiting (-1: only when closed).
  void OpenWriteBuffer(int threshold);
  void CloseWriteBuffer();
  // Ends write buffering without sending what was collected.
  void CancelWriteBuffer();
  bool WriteBuffering() const;

  // Reads exactly size bytes. Each wait for data lasts recvTimeoutMs (-2 or
  // any negative value: no limit) and is repeated until the data arrives;
  // a closed connection raises EOvConnClosedGracefully.
  void ReadBuffer(char* data, qint64 size, int recvTimeoutMs);
  qint32 ReadInt32BE(int recvTimeoutMs);

  // Bytes written to / read from the socket since creation.
  qint64 BytesSent() const;
  qint64 BytesReceived() const;

  struct Impl;

private:
  friend class OvTcpListener;
  void sendNow(const char* data, qint64 size);
  std::unique_ptr<Impl> d;
};

// Accepts connections on a local address (port 0: any free port).
class OvTcpListener {
public:
  explicit OvTcpListener(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0);
  ~OvTcpListener();
  quint16 Port() const;
  // Waits at most timeoutMs for a connection; nullptr on time-out.
  std::unique_ptr<OvTcpConnection> Accept(int timeoutMs);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
