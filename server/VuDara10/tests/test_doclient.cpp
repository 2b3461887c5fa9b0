// The distributed-object client and the proxies: the client's own rules
// (no connection when nothing can come of it, one connection per server,
// error blocks as EDOError), the call shapes against a real server, and a
// scripted server for replies a real one never sends.
#include "AppServerTestSupport.h"

#include "OvRepoTestFixture.h"
#include "iOrvexBase.h"
#include "uBaseObjects.h"
#include "pLckServ.h"
#include "pStgServ.h"
#include "uDOProtocol.h"
#include "uDOServer.h"
#include "uIndy.h"
#include "uServerState.h"

#include <QDateTime>

#include <thread>

namespace {

// A server that answers the first request of one connection with a reply
// the test writes.
class ScriptedServer {
public:
  // The listener is ready before the thread starts, so a client may connect as soon as the
  // constructor is done. The thread takes one connection, reads one request without looking at it,
  // and sends what the function wrote.
  explicit ScriptedServer(std::function<void(TObjStream&)> reply) : listener_(QStringLiteral("127.0.0.1"), 0) {
    thread_ = std::thread([this, reply = std::move(reply)] {
      auto c = listener_.Accept(20000);
      // When no client came, the thread simply ends, so that the destructor's join can return.
      if (!c) return;
      TOvVariantStream request;
      int bytes = 0;
      OvReceiveMessage(c.get(), &request, bytes, 5000);
      const auto m = OvNewMessageStream();
      reply(*m);
      OvSendMessage(c.get(), m->Inner(), bytes, 128, 0, -1);
    });
  }
  // The thread uses listener_ through this, so it must have ended before the members are
  // destroyed.
  ~ScriptedServer() { thread_.join(); }
  quint16 Port() const { return listener_.Port(); }

private:
  OvTcpListener listener_;
  std::thread thread_;
};

// Sets the two values that these tests vary, the server's name and port; the rest keeps its
// defaults.
TOvRepositorySettings settingsFor(const QString& host, quint16 port) {
  TOvRepositorySettings s;
  s.Client.ServerName = host;
  s.Server.Port = port;
  return s;
}

TEST(DOClient, RefusesWithoutTouchingTheNetworkWhenNothingCanComeOfIt) {
  OvTestClientUnits();
  // An invented interface id, for which no proxy is registered.
  const GUID noProxy{0xAAAA0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* name;
    QString server;
    GUID interfaceId;
    int result;
  };
  // Neither case needs a listener: both must be decided before a connection is tried, and the
  // result code tells which rule refused.
  const Case cases[] = {
      {"empty server name", QString(), IOvComStorage::IID, TDCOMClientManager::crNoServer},
      {"interface without proxy", QStringLiteral("127.0.0.1"), noProxy, TDCOMClientManager::crNoProxy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = DCOMClientManager().Sockets().size();
    // A pointer that is not null at the start shows that a refused call clears the caller's
    // variable.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DCOMClientManager().CreateRemoteObject(settingsFor(c.server, 1), CLSID_OvComStorage, c.interfaceId, &object),
              c.result);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DCOMClientManager().Sockets().size(), before) << "no socket was made";
  }
}

TEST(DOClient, RequestsToOneServerShareOneConnection) {
  OvTestServer server(OvCurrentTestName());
  const TOvRepositorySettings s = settingsFor(QStringLiteral("127.0.0.1"), server.port);
  OvComPtr<IOvClassProvider> a, b;
  // Both requests go through the manager with equal settings, in contrast to NewProvider, which
  // makes a socket for each call.
  ASSERT_EQ(DCOMClientManager().CreateRemoteObject(s, CLSID_OvClassProvider, IOvClassProvider::IID, a.put()), 0);
  ASSERT_EQ(DCOMClientManager().CreateRemoteObject(s, CLSID_OvClassProvider, IOvClassProvider::IID, b.put()), 0);
  const auto socket = DCOMClientManager().SocketForServer(s);
  EXPECT_EQ(socket->ConnectCount(), 1);
  // Only a registers, yet b can be used afterwards: the registration belongs to the connection,
  // not to the provider object.
  a->RegisterConnection(QStringLiteral("u"), QStringLiteral("m"), OvFrameworkVersion());
  EXPECT_EQ(b->GetUserList().count(u'\n'), 1) << "both providers are one registered connection";
  // Threads on one socket take turns; nothing interleaves.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // The right answer is 1 throughout, as there is one connection. A reply mixed up between
      // threads would leave the sum below 8 * 50 = 400.
      for (int i = 0; i < 50; ++i)
        if (b->GetMachineCount() == 1) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8 * 50);
  // The load of the threads must not have caused a second connection either.
  EXPECT_EQ(socket->ConnectCount(), 1);
}

TEST(DOClient, ReplyStatusesBecomeErrors) {
  OvTestClientUnits();
  // The reply function writes the whole answer; message and helpContext are what the client must
  // make of it.
  struct Case {
    const char* name;
    std::function<void(TObjStream&)> reply;
    QString message;
    int helpContext;
  };
  // The error block holds code, status, class name, text and help context in this order, and the
  // client joins class and text to "[class] text". The second reply has an item where an object id
  // could stand, but status 7 is unknown, so it must not be taken for success.
  const Case cases[] = {
      {"error block",
       [](TObjStream& m) {
         int32_t code = 1, status = OvDO::stError, help = 2;
         QString cls = QStringLiteral("EAccessViolation"), text = QStringLiteral("Access denied");
         m.ExchangeItems({TObjItem(code), TObjItem(status), TObjItem(cls), TObjItem(text), TObjItem(help)}, true);
       },
       QStringLiteral("[EAccessViolation] Access denied"), 2},
      {"unknown status",
       [](TObjStream& m) {
         int32_t code = 1, status = 7, id = 5;
         m.ExchangeItems({TObjItem(code), TObjItem(status), TObjItem(id)}, true);
       },
       QStringLiteral("unexpected reply status 7"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a listener of its own, because a ScriptedServer answers one request and is
    // then finished.
    ScriptedServer server(c.reply);
    OvComPtr<IOvClassProvider> provider;
    try {
      // These errors come from a server's reply and are thrown, unlike the refusals made before
      // any connection, which are returned as a result code.
      DCOMClientManager().CreateRemoteObject(settingsFor(QStringLiteral("127.0.0.1"), server.Port()),
                                             CLSID_OvClassProvider, IOvClassProvider::IID, provider.put());
      ADD_FAILURE() << "no error";
    } catch (const EDOError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.helpContext(), c.helpContext);
    }
    // The caller's pointer stays empty after the exception, so there is no half-made proxy to
    // release.
    EXPECT_FALSE(provider);
  }
}

// Gives each test a fresh server, one registered connection and an open storage on it. The members
// are destroyed in reverse order, so the proxies are released before the server is stopped.
class Proxies : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<OvTestServer>(OvCurrentTestName());
    // The socket is kept as well, next to the proxies that talk through it.
    provider = server->NewProvider(&socket);
    storage = OvTestServer::Make<IOvComStorage>(provider, CLSID_OvComStorage);
    storage->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));
  }
  std::unique_ptr<OvTestServer> server;
  std::shared_ptr<TDCOMClientSocket> socket;
  OvComPtr<IOvClassProvider> provider;
  OvComPtr<IOvComStorage> storage;
};

TEST_F(Proxies, CallShapesCarryTheirArgumentsAndResults) {
  // set-binary and get-binary
  storage->Set_RootKey(3);
  EXPECT_EQ(storage->Get_RootKey(), 3);
  // The root path is made from the key number: 3 gives "3:\".
  EXPECT_EQ(storage->Get_RootPath(), QStringLiteral("3:\\"));
  // full with var arguments: both results come back
  ASSERT_TRUE(storage->OpenKey(QStringLiteral("\\K"), true));
  bool heldByOther = true;
  EXPECT_TRUE(storage->LockKey(heldByOther));
  EXPECT_FALSE(heldByOther) << "the updated flag comes back";
  EXPECT_TRUE(storage->UnLockKey());
  // set with a variant: the caller's value is untouched
  const OvVariant values = OvTestArray({OvVariant(QStringLiteral("a")), OvVariant(int32_t(2))});
  const OvVariant copy = values;
  EXPECT_TRUE(storage->WriteValuesEx(QStringLiteral("\\K"), false, true, QStringLiteral("S;I"), values));
  EXPECT_EQ(values, copy);
  // Starts with a value that no result has, so an untouched variable would be noticed.
  OvVariant read = OvVariant(int32_t(99));
  // Asking in the order I;S gives 2 first and then "a": the result follows the names asked for,
  // not the order of writing.
  EXPECT_TRUE(storage->ReadValuesEx(QStringLiteral("\\K"), false, false, QStringLiteral("I;S"), read));
  EXPECT_EQ(read.Element(0), OvVariant(int32_t(2)));
  EXPECT_EQ(read.Element(1), OvVariant(QStringLiteral("a")));
  OvVariant info;
  EXPECT_TRUE(storage->GetDataInfo(QStringLiteral("S"), info));
  // The first element of the information is the data type.
  EXPECT_EQ(info.Element(0).ToInteger(), dtString);
  // hand-coded methods, including a type the server does not know
  EXPECT_EQ(storage->GetDataType(QStringLiteral("I")), dtInteger);
  EXPECT_EQ(storage->GetStringOfType(dtBinary), QStringLiteral("Binary"));
  // An unknown type gives an empty string and no error.
  EXPECT_EQ(storage->GetStringOfType(200), QString());
  // a 1 MiB byte array both ways
  const OvVariant bytes = OvVariant::ByteArray(QByteArray(1 << 20, 'z'));
  storage->WriteData(QStringLiteral("Blob"), bytes);
  EXPECT_EQ(storage->ReadData(QStringLiteral("Blob")), bytes);
  // The size is that of the data alone, 1 << 20 = 1048576 bytes, without anything the transfer
  // adds.
  EXPECT_EQ(storage->GetDataSize(QStringLiteral("Blob")), 1 << 20);
}

TEST_F(Proxies, TheProviderReportsConnectionsCountersAndTime) {
  const double before = OvDateTimeToDays(QDateTime::currentDateTime());
  const double serverTime = provider->GetServerDateTime();
  // Both times are in days, so the tolerance is 5 seconds, enough for the call itself.
  EXPECT_NEAR(serverTime, before, 5.0 / 86400);
  const QStringList fields = provider->GetUserList().trimmed().split(u'\t');
  // Checked with ASSERT because the lines below index the fields. The first one, the connection's
  // number, is not compared.
  ASSERT_EQ(fields.size(), 5);
  EXPECT_EQ(fields[1], QStringLiteral("tester"));
  EXPECT_EQ(fields[2], QStringLiteral("testbox"));
  EXPECT_EQ(fields[3], OvFrameworkVersion());
  // The storage made in SetUp is what had this module loaded.
  EXPECT_TRUE(provider->GetModuleList().contains(QStringLiteral("ReRor10.so")));
  // Clears what SetUp and the calls above have added, so that the counts below come from this
  // test's own traffic.
  provider->ResetCounters();
  const int32_t sent = provider->GetBytesSent();
  storage->WriteData(QStringLiteral("X"), OvVariant::ByteArray(QByteArray(10000, 'x')));
  // Counted from the server's side: the 10000 bytes that the client writes are received there, and
  // its replies raise the bytes sent.
  EXPECT_GE(provider->GetBytesReceived(), 10000);
  EXPECT_GT(provider->GetBytesSent(), sent);
  provider->FreeUnusedLibraries();  // the module is in use: it stays
  EXPECT_TRUE(provider->GetModuleList().contains(QStringLiteral("ReRor10.so")));
}

TEST_F(Proxies, QueryInterfaceAsksTheServerAndBindsTheSameObject) {
  OvComPtr<IOvComLocks> notLocks;
  // The refusal comes back as a result code, as with a local object, and not as an exception.
  EXPECT_EQ(storage->QueryInterface(IOvComLocks::IID, notLocks.put()), E_NOINTERFACE);
  OvComPtr<IUnknown> unknown;
  EXPECT_EQ(storage->QueryInterface(IUnknown::IID, unknown.put()), S_OK);
  // An IUnknown proxy asked for the storage gets a storage proxy of the same object.
  const OvComPtr<IUnknown> raw = provider->CreateInstance(CLSID_OvComStorage);
  // The binding shows which server object a proxy stands for; equal ids mean that no second
  // storage was created.
  OvComPtr<IOvProxyBinding> rawBinding = raw.As<IOvProxyBinding>();
  OvComPtr<IOvComStorage> typed;
  ASSERT_EQ(raw->QueryInterface(IOvComStorage::IID, typed.put()), S_OK);
  EXPECT_EQ(typed.As<IOvProxyBinding>()->BoundObjectId(), rawBinding->BoundObjectId());
  typed->Open(QString(), false, QStringLiteral("m"), QStringLiteral("u"));
  // The name "u" was given through typed, while SetUp opened its storage as "me", so the answer
  // comes from the new object.
  EXPECT_EQ(typed->Get_CurrentUser(), QStringLiteral("u"));
}

TEST_F(Proxies, AFailedCallReleasesItsStreamAndKeepsTheResultVariables) {
  // A value that is no array, so the check after GetKeyNames shows that the later call did fill
  // it.
  OvVariant names = OvVariant(QStringLiteral("kept"));
  EXPECT_THROW(storage->Open(QStringLiteral("/etc/passwd"), false, {}, {}), EDOError);
  // The proxy's next call goes through: the failed one ended its request.
  storage->GetKeyNames(names);
  EXPECT_TRUE(names.IsArray());
  // Makes sure that the test went through the remote proxy and not through a storage object in
  // this process.
  const auto* proxy = dynamic_cast<TOvComStorageProxy*>(storage.get());
  ASSERT_NE(proxy, nullptr);
}

TEST_F(Proxies, ReleasingTheLastReferenceFreesTheServerObjectAndItsLocks) {
  auto locks = OvTestServer::Make<IOvComLocks>(provider, CLSID_OvComLocks);
  ASSERT_TRUE(locks->Lock(QStringLiteral("L")));
  // On a second connection, so that the lock has a real competitor.
  const auto other = OvTestServer::Make<IOvComLocks>(server->NewProvider(), CLSID_OvComLocks);
  EXPECT_FALSE(other->Lock(QStringLiteral("L")));
  // This is the last reference, so the proxy releases its object on the server. The connection
  // itself stays open through the provider.
  locks.reset();
  // One try must do, without polling: the server has freed the lock by the time reset returns.
  EXPECT_TRUE(other->Lock(QStringLiteral("L")));
}

TEST_F(Proxies, ProxiesOfALostConnectionRefuseInsteadOfReachingAnotherObject) {
  // Kill gives the server no chance to say goodbye, so the client finds out by itself.
  server->Kill();
  EXPECT_THROW(storage->Get_RootKey(), OvException);
  // The same port and configuration are used again, so the new server is reachable where the old
  // one was. Its object numbers start afresh, and an old id could now belong to another object.
  server->Start();
  // The socket connects again; the old proxy stays refused without sending.
  const auto fresh = server->NewProvider();
  EXPECT_THROW(storage->Get_RootKey(), EOvSocketError);
  // The refused proxy has not registered anything: the fresh connection is the only one the new
  // server knows.
  EXPECT_EQ(fresh->GetMachineCount(), 1);
  // NotifyAllServers of a lost connection raises.
  const auto s = DCOMClientManager().SocketForServer(settingsFor(QStringLiteral("127.0.0.1"), server->port));
  OvComPtr<IOvClassProvider> p;
  // The manager has sockets of its own, apart from those of NewProvider. This call connects one,
  // so that NotifyAllServers has a server to reach.
  DCOMClientManager().CreateRemoteObject(settingsFor(QStringLiteral("127.0.0.1"), server->port), CLSID_OvClassProvider,
                                         IOvClassProvider::IID, p.put());
  // With the server running the same call succeeds, so the failure after the second Kill comes
  // from the lost connection.
  EXPECT_NO_THROW(DCOMClientManager().NotifyAllServers());
  server->Kill();
  EXPECT_ANY_THROW(DCOMClientManager().NotifyAllServers());
}

TEST(AppServerSettings, VersionsCompareByTheirFirstTwoNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The parts compare as numbers, so 1 equals 01, and a third number is ignored. A version without
  // two readable numbers matches nothing here: "2", "x.1" and the empty text are all refused.
  const Case cases[] = {{"2.1.41", "2.01.41", true}, {"2.01.7", "2.01.41", true}, {"2.02.41", "2.01.41", false},
                        {"3.01.41", "2.01.41", false}, {"2", "2.01.41", false}, {"x.1", "2.01", false},
                        {"", "2.01.41", false}};
  for (const Case& c : cases)
    EXPECT_EQ(OvSameMajorMinor(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same) << c.a;
}

TEST(AppServerSettings, AllowedClientsAreAddressesAndNetworks) {
  struct Case {
    const char* allowed;
    const char* address;
    bool ok;
  };
  const Case cases[] = {{"", "203.0.113.9", true},
                        {"127.0.0.1", "127.0.0.1", true},
                        {"127.0.0.1", "127.0.0.2", false},
                        {"10.0.0.0/8; 192.168.1.0/24", "192.168.1.77", true},
                        {"10.0.0.0/8, 192.168.1.0/24", "192.168.2.1", false},
                        {"10.0.0.0/8", "::ffff:10.9.8.7", true},
                        {"::1", "::1", true},
                        {"fe80::/10", "fe80::1", true},
                        {"fe80::/10", "::1", false},
                        {"10.0.0.0/33", "10.0.0.1", false},
                        {"nonsense 127.0.0.1", "127.0.0.1", false}};
  for (const Case& c : cases)
    EXPECT_EQ(OvClientAllowed(QString::fromLatin1(c.allowed), QString::fromLatin1(c.address)), c.ok)
        << c.allowed << " / " << c.address;
  QString reason;
  EXPECT_FALSE(OvCheckAllowedClients(QStringLiteral("10.0.0.0/8 bad"), &reason));
  // The reason quotes the entry that could not be read, so a user can find it in a longer list.
  EXPECT_TRUE(reason.contains(QStringLiteral("\"bad\"")));
}

TEST(AppServerSettings, ClientsOutsideTheAllowedListAreTurnedAway) {
  OvTestServer server(OvCurrentTestName(), QStringLiteral("AllowedClients=10.0.0.0/8\n"));
  EXPECT_THROW(server.NewProvider(), OvException);
}

}  // namespace
