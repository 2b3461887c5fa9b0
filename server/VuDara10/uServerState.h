#pragma once
// What the application server shares among its connections: the settings,
// the registered connections (for the user list, the machine count, the
// client limit and CloseConnection), the byte counters and the making of
// objects; and the class provider object each connection gets.
#include "OvConfig.h"
#include "iOrvexBase.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

struct TOvConnectionInfo {
  bool Registered = false;
  QString User;
  QString Machine;
  QString Version;
  QDateTime RegisteredAt;
  // Ends the connection (from any thread); set by the network layer.
  std::function<void()> Close;
};

class TOvServerState {
public:
  explicit TOvServerState(const TOvServerSettings& settings);

  const TOvServerSettings& Settings() const { return settings_; }

  // A number for a new connection (1, 2, ...) and its end.
  int32_t AddConnection(std::function<void()> close);
  void RemoveConnection(int32_t number);
  // Announces a client: raises EDOError with help context 1 when the first
  // two numbers of version differ from the server's, 2 when MaxClients
  // registered connections exist already.
  void Register(int32_t number, const QString& user, const QString& machine, const QString& version);
  bool IsRegistered(int32_t number) const;
  // One line per registered connection: number, user, machine, version and
  // the time it registered ("yyyy-MM-dd hh:mm:ss"), tab-separated.
  QString UserList() const;
  int32_t MachineCount() const;
  int32_t RegisteredCount() const;
  // Ends another connection; false when there is no such connection.
  bool CloseConnection(int32_t number);

  void CountSent(qint64 bytes) { sent_ += bytes; }
  void CountReceived(qint64 bytes) { received_ += bytes; }
  // Since the last reset, at most the largest Int32.
  int32_t BytesSent() const;
  int32_t BytesReceived() const;
  void ResetCounters();

  // A new object of the class: the storage and locks classes from the
  // storage module, the class provider for the connection, anything else
  // through the object manager. Raises when it cannot be made.
  OvComPtr<IUnknown> CreateInstance(int32_t connection, const GUID& classId);
  QString ModuleList() const;
  void FreeUnusedLibraries();

private:
  TOvServerSettings settings_;
  mutable std::mutex lock_;
  QMap<int32_t, TOvConnectionInfo> connections_;
  int32_t nextNumber_ = 1;
  std::atomic<qint64> sent_{0};
  std::atomic<qint64> received_{0};
};

// True when the first two dot-separated numbers of a and b are equal numbers.
bool OvSameMajorMinor(const QString& a, const QString& b);

// The class provider object of one connection.
OvComPtr<IOvClassProvider> OvNewClassProvider(TOvServerState& state, int32_t connection);
