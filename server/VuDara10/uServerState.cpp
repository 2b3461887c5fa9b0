/*
 * Keeps what the connections of the server have in common: who is connected and registered, the
 * traffic counters and the creation of objects. A session adds its connection at the start and
 * removes it at the end; in between, the client reaches this state through a class provider bound
 * to its connection number. The connection table is used under lock_, since sessions run on
 * several threads.
 */
#include "uServerState.h"

#include "OvComObj.h"
#include "uDOProtocol.h"
#include "uError.h"
#include "uObjects.h"

#include <QSet>
#include <limits>

TOvServerState::TOvServerState(const TOvServerSettings& settings) : settings_(settings) {}

// The callback is run on the thread of whoever calls CloseConnection, so it has to hand the work
// over to the connection's own thread.
int32_t TOvServerState::AddConnection(std::function<void()> close) {
  std::lock_guard lock(lock_);
  const int32_t number = nextNumber_++;
  connections_[number].Close = std::move(close);
  return number;
}

void TOvServerState::RemoveConnection(int32_t number) {
  std::lock_guard lock(lock_);
  // Also frees the connection's place under MaxClients. An unknown number is ignored.
  connections_.remove(number);
}

// Compares the first two parts as numbers: 10.2.7 matches 10.2 and 10.02, but not 10.3. A version
// with a single part, or with text in one of the two, matches nothing, not even itself.
bool OvSameMajorMinor(const QString& a, const QString& b) {
  const QStringList pa = a.split(u'.'), pb = b.split(u'.');
  if (pa.size() < 2 || pb.size() < 2) return false;
  for (int i = 0; i < 2; ++i) {
    bool okA = false, okB = false;
    const int na = pa[i].trimmed().toInt(&okA), nb = pb[i].trimmed().toInt(&okB);
    if (!okA || !okB || na != nb) return false;
  }
  return true;
}

void TOvServerState::Register(int32_t number, const QString& user, const QString& machine, const QString& version) {
  if (!OvSameMajorMinor(version, OvFrameworkVersion()))
    throw EDOError(QStringLiteral("Client version %1 does not match server version %2.").arg(version, OvFrameworkVersion()),
                   OvDO::hcVersionMismatch);
  // Held from the count to the entry's update, so that two clients cannot both take the last
  // place.
  std::lock_guard lock(lock_);
  auto it = connections_.find(number);
  if (it == connections_.end()) throw EDOError(QStringLiteral("Connection %1 has ended.").arg(number));
  // A connection that registers again is not counted against the limit, it only replaces its data.
  // With MaxClients 5 the fifth client finds 4 registered and gets in, the sixth finds 5 and is
  // refused; 0 or less means no limit.
  if (!it->Registered && settings_.MaxClients > 0) {
    int registered = 0;
    for (const auto& c : std::as_const(connections_)) registered += c.Registered ? 1 : 0;
    if (registered >= settings_.MaxClients)
      throw EDOError(QStringLiteral("The server serves %1 clients already.").arg(registered), OvDO::hcTooManyClients);
  }
  it->Registered = true;
  it->User = user;
  it->Machine = machine;
  it->Version = version;
  it->RegisteredAt = QDateTime::currentDateTime();
}

bool TOvServerState::IsRegistered(int32_t number) const {
  std::lock_guard lock(lock_);
  const auto it = connections_.constFind(number);
  // A connection that has ended counts as not registered.
  return it != connections_.constEnd() && it->Registered;
}

QString TOvServerState::UserList() const {
  std::lock_guard lock(lock_);
  QString text;
  for (auto it = connections_.constBegin(); it != connections_.constEnd(); ++it) {
    if (!it->Registered) continue;
    // The texts go in with one arg call, which replaces them in a single pass; a user name
    // containing %3 is therefore not taken for a placeholder.
    text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                .arg(it.key())
                .arg(it->User, it->Machine, it->Version,
                     it->RegisteredAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  }
  return text;
}

int32_t TOvServerState::MachineCount() const {
  std::lock_guard lock(lock_);
  QSet<QString> machines;
  for (const auto& c : connections_)
    if (c.Registered) machines.insert(c.Machine.toUpper());
  return int32_t(machines.size());
}

int32_t TOvServerState::RegisteredCount() const {
  std::lock_guard lock(lock_);
  int32_t n = 0;
  for (const auto& c : connections_) n += c.Registered ? 1 : 0;
  return n;
}

bool TOvServerState::CloseConnection(int32_t number) {
  std::function<void()> close;
  {
    std::lock_guard lock(lock_);
    const auto it = connections_.constFind(number);
    if (it == connections_.constEnd()) return false;
    // Copied out so that the callback runs without lock_ and may itself use this state. True means
    // that the connection was asked to close, not that it has ended.
    close = it->Close;
  }
  if (close) close();
  return true;
}

namespace {
// The counters are wider than the 32 bits handed to the client: 3,000,000,000 bytes are reported
// as 2,147,483,647.
int32_t clamped(qint64 v) { return int32_t(qMin<qint64>(v, std::numeric_limits<int32_t>::max())); }
}  // namespace

int32_t TOvServerState::BytesSent() const { return clamped(sent_); }
int32_t TOvServerState::BytesReceived() const { return clamped(received_); }

void TOvServerState::ResetCounters() {
  // The counters belong to the whole server, so a reset by one client shows for the others too.
  sent_ = 0;
  received_ = 0;
}

// Only the class provider is bound to the connection. Failures are raised as exceptions, which
// Dispatch turns into error replies.
OvComPtr<IUnknown> TOvServerState::CreateInstance(int32_t connection, const GUID& classId) {
  OvComPtr<IUnknown> object;
  if (classId == CLSID_OvClassProvider) return OvComPtr<IUnknown>(OvNewClassProvider(*this, connection));
  if (classId == CLSID_OvComStorage || classId == CLSID_OvComLocks) {
    // Straight from the storage module: the server is the one user of the
    // file, whatever the object manager's single-instance guard would say.
    const TOvDllGetClassObject getClassObject = OvModuleBucketOf(settings_.StorageDLL)->Module.GetClassObject;
    // The module was found without a class factory entry point, so there is nothing to call.
    if (!getClassObject) throw OvError(1701, {settings_.StorageDLL});
    OvComPtr<IOvClassFactory> factory;
    OvRaiseOleResult(getClassObject(&classId, &IOvClassFactory::IID, factory.put()));
    OvRaiseOleResult(factory->CreateInstance(nullptr, IUnknown::IID, object.put()));
    return object;
  }
  // Other classes go through the general object creation and not through the storage module.
  OvCreateObject(object.put(), classId, IUnknown::IID);
  return object;
}

QString TOvServerState::ModuleList() const {
  QString text;
  for (const QString& path : OvLoadedModules()) text += path + u'\n';
  return text;
}

void TOvServerState::FreeUnusedLibraries() { OvReleaseIdleModules(); }

// ---- the class provider ----

namespace {

// What a client calls to register, create objects and query the server. It holds no data of its
// own beyond the connection number, and the state it refers to must outlive it.
class TOvClassProviderObject : public TOvComImpl<IOvClassProvider> {
public:
  TOvClassProviderObject(TOvServerState& state, int32_t connection) : state_(state), connection_(connection) {}

  OvComPtr<IUnknown> CreateInstance(const GUID& ClassId) override {
    return state_.CreateInstance(connection_, ClassId);
  }
  void RegisterConnection(const QString& User, const QString& Machine, const QString& Version) override {
    // The number comes from this object and not from the caller, so a client can only register its
    // own connection.
    state_.Register(connection_, User, Machine, Version);
  }
  void FreeUnusedLibraries() override { state_.FreeUnusedLibraries(); }
  QString GetUserList() override { return state_.UserList(); }
  QString GetModuleList() override { return state_.ModuleList(); }
  int32_t GetMachineCount() override { return state_.MachineCount(); }
  int32_t GetBytesSent() override { return state_.BytesSent(); }
  int32_t GetBytesReceived() override { return state_.BytesReceived(); }
  void ResetCounters() override { state_.ResetCounters(); }
  // The server's local time, not UTC.
  double GetServerDateTime() override { return OvDateTimeToDays(QDateTime::currentDateTime()); }
  void CloseConnection(int32_t Connection) override {
    // Closing one's own connection works too: the session notes the request and sends this call's
    // reply before it ends.
    if (!state_.CloseConnection(Connection)) throw EDOError(QStringLiteral("There is no connection %1.").arg(Connection));
  }

private:
  TOvServerState& state_;
  int32_t connection_;
};

}  // namespace

OvComPtr<IOvClassProvider> OvNewClassProvider(TOvServerState& state, int32_t connection) {
  return OvMakeCom<IOvClassProvider, TOvClassProviderObject>(state, connection);
}
