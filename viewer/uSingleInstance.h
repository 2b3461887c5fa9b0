#pragma once
// One viewer window per user: a running viewer listens on a local socket in
// the user's private runtime folder; a viewer started later hands it the
// reports to open and ends. A socket left behind by a viewer that crashed
// answers nobody and is replaced.
#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// <XDG_RUNTIME_DIR>/QVXView.socket, or the same in the user's private
// folder under the temporary folder; empty (with the reason) when no
// private folder can be had.
QString OvViewerSocketPath(QString* problem = nullptr);

// Hands the files (made absolute here) to the viewer listening on
// socketPath; true when it took them within timeoutMs.
bool OvHandToRunningViewer(const QString& socketPath, const QStringList& files, int timeoutMs = 5000);

class TOvViewerServer : public QObject {
  Q_OBJECT
public:
  explicit TOvViewerServer(QObject* parent = nullptr);
  ~TOvViewerServer() override;

  // Listens on socketPath, replacing a socket nobody answers on.
  bool Listen(const QString& socketPath);
  bool Listening() const;

signals:
  // Reports another viewer handed over, absolute names.
  void FilesReceived(const QStringList& files);

private:
  void Accept();
  void Read(QLocalSocket* socket);
  QLocalServer* server_ = nullptr;
  QHash<QLocalSocket*, QByteArray> buffers_;
};

// At start-up: when files are given and newWindow is off, hands them to a
// running viewer (true: this process is done). Otherwise makes server
// listen for later viewers, unless newWindow. The check and the listening
// happen under a lock, so two viewers started at once do not both listen.
bool OvStartSingleInstance(const QStringList& files, bool newWindow, TOvViewerServer& server);
