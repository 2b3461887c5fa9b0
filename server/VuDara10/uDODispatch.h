#pragma once
// One connection's side of the protocol (uDOProtocol.h) without the
// network: its object table with a reference count per object id, and the
// turning of one request body into one reply body. Whatever a client sends
// comes back as a reply; a failure is an error block, never an exception.
#include "OvCom.h"

#include <QByteArray>
#include <map>

class TOvServerState;

class TOvDODispatcher {
public:
  TOvDODispatcher(TOvServerState& state, int32_t connection);
  ~TOvDODispatcher();
  TOvDODispatcher(const TOvDODispatcher&) = delete;
  TOvDODispatcher& operator=(const TOvDODispatcher&) = delete;

  QByteArray Dispatch(const QByteArray& request);
  // Frees every object of the connection (its locks go with them).
  void ReleaseAll();
  int ObjectCount() const { return int(objects_.size()); }
  int32_t Connection() const { return connection_; }

private:
  struct Entry {
    OvComPtr<IUnknown> Object;
    int32_t References = 0;
  };
  int32_t add(const OvComPtr<IUnknown>& object);
  Entry& entry(int32_t id);

  TOvServerState& state_;
  int32_t connection_;
  std::map<int32_t, Entry> objects_;
  int32_t nextId_ = 1;
};
