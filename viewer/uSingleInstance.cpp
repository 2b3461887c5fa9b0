#include "uSingleInstance.h"

#include "OvPrivateDir.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace {
constexpr char kAck[] = "OK\n";
// A handed-over list larger than this is not a desktop's double-click.
constexpr qint64 kMaxRequest = 1 << 20;
}  // namespace

QString OvViewerSocketPath(QString* problem) {
  if (problem) problem->clear();
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // In the shared temporary folder another user could listen first.
  if (dir.isEmpty() || !OvPrivateDirProblem(dir).isEmpty())
    dir = OvUserPrivateDir(QDir::tempPath(), QStringLiteral("orvex-%1").arg(::geteuid()), problem);
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/QVXView.socket");
}

bool OvHandToRunningViewer(const QString& socketPath, const QStringList& files, int timeoutMs) {
  if (socketPath.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray request;
  for (const QString& f : files) request += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
  request += '\n';  // the end of the list
  socket.write(request);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (socket.bytesAvailable() < qint64(sizeof kAck - 1))
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readAll().startsWith(kAck);
}

TOvViewerServer::TOvViewerServer(QObject* parent) : QObject(parent) {}

TOvViewerServer::~TOvViewerServer() = default;

bool TOvViewerServer::Listening() const { return server_ && server_->isListening(); }

bool TOvViewerServer::Listen(const QString& socketPath) {
  if (socketPath.isEmpty()) return false;
  delete server_;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TOvViewerServer::Accept);
  if (server_->listen(socketPath)) return true;
  // Nobody answered there (the caller tried): a crashed viewer's socket.
  QLocalServer::removeServer(socketPath);
  return server_->listen(socketPath);
}

void TOvViewerServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
  }
}

void TOvViewerServer::Read(QLocalSocket* socket) {
  QByteArray& buffer = buffers_[socket];
  buffer += socket->readAll();
  if (buffer.size() > kMaxRequest) {
    socket->abort();
    return;
  }
  // The list ends with an empty line.
  if (!buffer.endsWith("\n\n") && buffer != "\n") return;
  QStringList files;
  for (const QByteArray& line : buffer.split('\n'))
    if (!line.isEmpty()) files << QString::fromUtf8(line);
  buffer.clear();
  socket->write(kAck);
  socket->flush();
  // Opened from the event loop: a failing report shows its box there, not
  // while the other viewer waits for its answer.
  QMetaObject::invokeMethod(this, [this, files] { emit FilesReceived(files); }, Qt::QueuedConnection);
}

bool OvStartSingleInstance(const QStringList& files, bool newWindow, TOvViewerServer& server) {
  if (newWindow) return false;
  const QString path = OvViewerSocketPath();
  if (path.isEmpty()) return false;
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.tryLock(3000);
  if (!files.isEmpty() && OvHandToRunningViewer(path, files)) return true;
  // A viewer that answers keeps its socket; this one then just runs alone.
  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(1000)) {
    probe.abort();
    return false;
  }
  server.Listen(path);
  return false;
}
