// The application server as its clients meet it: a real VuDara10 process on
// loopback, clients in this process (each connection of its own), ovrepo and
// a second client program.
#include "AppServerTestSupport.h"

#include "OvRepoTestFixture.h"
#include "iOrvexBase.h"
#include "uDOProtocol.h"
#include "uDOProvider.h"
#include "uIndy.h"
#include "uSync.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Checks the server through three kinds of access: proxies in this process, child programs, and
// raw TCP connections that send hand-made bytes. Each test builds its own OvTestServer.
// NewProvider then opens and registers a separate connection, and Make creates objects on it,
// while OvCreateObject and the child programs find the server through the configuration. Tests
// that need other settings, or no running server at first, pass start as false and call Start
// later or leave the start to the first client. Where the server reacts in its own time, the tests
// poll or wait for the connection's end.
const QString kLockName = QStringLiteral("REPO Company 7");

// Polls until the condition holds (true) or ms pass (false).
template <class F>
bool eventually(F condition, int ms = 10000) {
  // The condition may have a side effect, such as taking a lock: polling stops at its first true
  // result, so it succeeds at most once.
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (condition()) return true;
    QThread::msleep(50);
  }
  // One last try after the deadline catches a change that came during the final 50 ms sleep. It
  // also means the condition is tested at least once, even with ms at 0.
  return condition();
}

// Keeps an ovdochild process alive, with whatever it holds on the server, until this object is
// destroyed.
struct ChildClient {
  explicit ChildClient(const QStringList& args) {
    p.start(OvProgramPath(QStringLiteral("ovdochild")), args);
    // Waiting for the first line here means that the child has its answer from the server when the
    // constructor returns. A test can compare first with "locked" or "registered" and rely on that
    // state.
    first = OvFirstLineOf(p, 30000);
  }
  ~ChildClient() {
    // A test may have killed the child already; then nobody is left to read the line.
    if (p.state() == QProcess::NotRunning) return;
    // The newline ends the child's getline, after which it releases its lock object and finishes
    // normally.
    p.write("\n");
    if (!p.waitForFinished(10000)) p.kill();
    // This wait matters after a kill: the process must be gone before the QProcess member is
    // destroyed. After a normal end it returns at once.
    p.waitForFinished(5000);
  }
  QProcess p;
  QString first;
};

TEST(AppServerStorage, WhatOneClientWritesAnotherReads) {
  OvTestServer server(OvCurrentTestName());
  {
    // The inner scope releases the storage before ovrepo runs, so the value that ovrepo prints
    // cannot depend on an object still open here.
    const auto storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
    storage->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));
    storage->Set_RootKey(0);
    ASSERT_TRUE(storage->OpenKey(QStringLiteral("\\Firma\\Sklad"), true));
    // The accented text must survive the call to the server, the storage and the UTF-8 output of
    // ovrepo unchanged.
    storage->WriteData(QStringLiteral("Nazev"), OvVariant(QStringLiteral("Příliš žluťoučký kůň")));
    storage->WriteData(QStringLiteral("Pocet"), OvVariant(int32_t(42)));
    storage->Close();
  }
  const OvRunResult read = OvRunProgram(QStringLiteral("ovrepo"), {QStringLiteral("get"), QStringLiteral("\\Firma\\Sklad"),
                                                                   QStringLiteral("Nazev")});
  EXPECT_EQ(read.ExitCode, 0) << read.Err.toStdString();
  // ovrepo ends the value with a newline, which belongs to the expected output.
  EXPECT_EQ(read.Out, QStringLiteral("Příliš žluťoučký kůň\n"));

  // And the other way round, through a connection of its own.
  ASSERT_EQ(OvRunProgram(QStringLiteral("ovrepo"), {QStringLiteral("set"), QStringLiteral("--int"), QStringLiteral("\\Jiny"),
                                                    QStringLiteral("N"), QStringLiteral("7")}).ExitCode, 0);
  const auto provider = server.NewProvider();
  const auto storage = OvTestServer::Make<IOvComStorage>(provider, CLSID_OvComStorage);
  storage->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));
  ASSERT_TRUE(storage->OpenKey(QStringLiteral("\\Jiny"), false));
  EXPECT_EQ(storage->ReadData(QStringLiteral("N")), OvVariant(int32_t(7)));
  // A missing value is not an error: it reads as an empty variant.
  EXPECT_EQ(storage->ReadData(QStringLiteral("Missing")).VarType(), varEmpty);
}

TEST(AppServerLocks, ALockIsRefusedToOthersAndFreedWithItsConnection) {
  OvTestServer server(OvCurrentTestName());
  const auto provider = server.NewProvider();
  const auto locks = OvTestServer::Make<IOvComLocks>(provider, CLSID_OvComLocks);

  enum class End { KillProcess, CloseConnection };
  // The rounds depend on each other: the second child prints "locked" only if the first round left
  // the lock free.
  for (const End end : {End::KillProcess, End::CloseConnection}) {
    SCOPED_TRACE(int(end));
    auto child = std::make_unique<ChildClient>(QStringList{QStringLiteral("lock"), kLockName});
    ASSERT_EQ(child->first, QStringLiteral("locked"));
    // A lock held elsewhere makes Lock return false; it neither waits nor throws.
    EXPECT_FALSE(locks->Lock(kLockName));
    EXPECT_TRUE(locks->IsLocked(kLockName));
    if (end == End::KillProcess) {
      child->p.kill();
      child->p.waitForFinished(5000);
    } else {
      // The other client's number from the user list (ours is there too).
      int32_t other = 0;
      // Each line of the list is one connection with tab-separated fields, the number first and
      // the machine name third. NewProvider registers as "testbox", so the line without that name
      // is the child's.
      for (const QString& line : provider->GetUserList().split(u'\n', Qt::SkipEmptyParts))
        if (!line.contains(QStringLiteral("\ttestbox\t"))) other = line.section(u'\t', 0, 0).toInt();
      // Zero stands for "not found", as toInt also gives 0 for text that is no number.
      ASSERT_NE(other, 0) << provider->GetUserList().toStdString();
      // The child process itself lives on here, blocked on its standard input. The lock must
      // therefore go with the connection, not with the process.
      provider->CloseConnection(other);
    }
    // The server notices the end of the connection in its own time, hence the polling. The call
    // that succeeds takes the lock for this client.
    EXPECT_TRUE(eventually([&] { return locks->Lock(kLockName); }));
    // Without this the child of the next round would be refused.
    locks->UnLock(kLockName);
    EXPECT_FALSE(locks->IsLocked(kLockName));
  }
}

TEST(AppServerLoad, HundredClientsEachMakingHundredCallsLoseNothing) {
  OvTestServer server(OvCurrentTestName());
  constexpr int kClients = 100, kCalls = 100;
  // The counter is shared by the threads and so atomic. The failures need no lock, because each
  // thread writes only the slot of its own number and the vector never changes its size.
  std::atomic<int> good{0};
  std::vector<QString> failures(kClients);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value, since the loop changes c while the threads run.
    threads.emplace_back([&, c] {
      try {
        const auto provider = server.NewProvider();
        const auto storage = OvTestServer::Make<IOvComStorage>(provider, CLSID_OvComStorage);
        storage->Open(QString(), false, QStringLiteral("m%1").arg(c), QStringLiteral("u"));
        // A key for each client keeps the value names V0 to V49 of different clients apart.
        storage->OpenKey(QStringLiteral("\\Load\\C%1").arg(c), true);
        // Half the calls write, half read back what this client wrote.
        for (int k = 0; k < kCalls / 2; ++k) storage->WriteData(QStringLiteral("V%1").arg(k), OvVariant(int32_t(c * 1000 + k)));
        // The expected number identifies both client and value: client 7 wrote 7003 to V3. As k
        // stays below 1000, a reply meant for another client or another value shows up as a
        // difference.
        for (int k = 0; k < kCalls / 2; ++k)
          if (storage->ReadData(QStringLiteral("V%1").arg(k)) != OvVariant(int32_t(c * 1000 + k)))
            throw OvException(QStringLiteral("value %1 of client %2 differs").arg(k).arg(c));
        ++good;
      } catch (const std::exception& e) {
        // An exception leaving a thread function would end the whole test program, so its text is
        // kept for the main thread to report.
        failures[size_t(c)] = QString::fromUtf8(e.what());
      }
    });
  }
  // The failures and the counter are read only after the joins, when no thread writes them.
  for (auto& t : threads) t.join();
  for (const QString& f : failures) EXPECT_TRUE(f.isEmpty()) << f.toStdString();
  EXPECT_EQ(good, kClients);
  // Every value is in the file.
  const auto storage = OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
  storage->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));
  int values = 0;
  for (int c = 0; c < kClients; ++c) {
    // Declared inside the loop, so that a key that cannot be opened does not count the names of
    // the client before it again.
    OvVariant names;
    if (storage->OpenKey(QStringLiteral("\\Load\\C%1").arg(c), false)) storage->GetValueNames(names);
    values += names.ElementCount();
  }
  // Half of the 100 calls of each client were writes: 100 * 100 / 2 = 5000 values.
  EXPECT_EQ(values, kClients * kCalls / 2);
}

// ---- what a bad client sends ----

QByteArray headerBytes(bool compressed, qint32 length, bool breakChecksum = false) {
  auto h = OvMakeHeader(compressed, length);
  // One changed bit is enough: the header no longer agrees with its checksum.
  if (breakChecksum) h[6] ^= 0x10;
  QByteArray b(reinterpret_cast<const char*>(h.data()), 9);
  // The unsigned copy keeps the shifts below well defined for a negative length.
  const auto u = quint32(length);
  const char be[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  return b + QByteArray(be, 4);
}

// True when the server closes the connection within ms.
bool closedByServer(OvTcpConnection& c, int ms) {
  QElapsedTimer t;
  t.start();
  char byte;
  try {
    c.ReadBuffer(&byte, 1, ms);  // waits in steps; only an end or data returns
  } catch (const OvException&) {
    // An exception counts as the close if it comes less than two seconds after the time asked for:
    // with ms at 3000, one after 4 s still does and one after 5 s does not. A byte that arrives
    // instead leads to false.
    return t.elapsed() < ms + 2000;
  }
  return false;
}

TEST(AppServerRobustness, BadMessagesEndOnlyTheirOwnConnection) {
  // Both limits are set low for the cases below. The receive time of 800 lies well under the 3000
  // ms given to closedByServer, and 4096 lets a header with 4097 be one too long.
  OvTestServer server(OvCurrentTestName(), QStringLiteral("RecvTimeout=800\nMaxMessageSize=4096\n"));
  const auto provider = server.NewProvider();
  const auto storage = OvTestServer::Make<IOvComStorage>(provider, CLSID_OvComStorage);
  storage->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The size 19 counts the terminating zero of the literal: 2 bytes, 16 characters and the zero.
  const QByteArray zlibJunk = QByteArray("\x78\x9c not zlib at all", 19);
  // The two cases with a wrong length send a header alone. The half message announces 100 bytes
  // and sends 40, so the server can end it only by giving up the wait for the other 60.
  const Case cases[] = {
      {"garbage", QByteArray("GET / HTTP/1.0\r\n\r\n")},
      {"bad checksum", headerBytes(false, 4, true) + QByteArray(4, '\0')},
      {"oversized length", headerBytes(false, 4097)},
      {"negative length", headerBytes(false, -5)},
      {"half a message", headerBytes(false, 100) + QByteArray(40, 'x')},
      {"compressed body that does not inflate",
       headerBytes(true, qint32(zlibJunk.size())) + zlibJunk + QByteArray("\0\0\0\x10", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTcpConnection bad;
    bad.Connect(QStringLiteral("127.0.0.1"), server.port);
    bad.WriteBuffer(c.bytes);
    // Others are served meanwhile, also while the half message waits.
    storage->WriteData(QStringLiteral("During"), OvVariant(QString::fromLatin1(c.name)));
    // This storage has a connection of its own, opened before the bad one, and must read back what
    // it wrote while the bad one is still being dealt with.
    EXPECT_EQ(storage->ReadData(QStringLiteral("During")), OvVariant(QString::fromLatin1(c.name)));
    EXPECT_TRUE(closedByServer(bad, 3000));
  }
  // A message right at the limit is served.
  OvVariant big = OvVariant::ByteArray(QByteArray(3000, 'b'));
  storage->WriteData(QStringLiteral("Big"), big);
  EXPECT_EQ(storage->ReadData(QStringLiteral("Big")), big);
  // One above it is refused and ends that connection only: the next call of
  // that proxy reports the lost connection instead of reaching another object.
  EXPECT_THROW(storage->WriteData(QStringLiteral("Huge"), OvVariant::ByteArray(QByteArray(5000, 'h'))), OvException);
  EXPECT_THROW(storage->Get_RootKey(), EOvSocketError);
  // The connection of the old storage is lost, so a new one is needed. Its provider is a temporary
  // that ends with this statement; the storage must keep the connection in use without it.
  const auto again = OvTestServer::Make<IOvComStorage>(server.NewProvider(), CLSID_OvComStorage);
  again->Open(QString(), false, QStringLiteral("box"), QStringLiteral("me"));
  // The value written before the refusal is still there, as it belongs to the repository and not
  // to the lost connection.
  EXPECT_EQ(again->ReadData(QStringLiteral("Big")), big);
}

TEST(AppServerRobustness, AnIdleClientIsDroppedAfterTheInactivityTime) {
  // The pauses below lie on both sides of this limit: 600 ms without a call is allowed, 2500 ms is
  // not.
  OvTestServer server(OvCurrentTestName(), QStringLiteral("ClientInactivityTime=1\n"));
  std::shared_ptr<TDCOMClientSocket> socket;
  const auto provider = server.NewProvider(&socket);
  EXPECT_EQ(provider->GetMachineCount(), 1);
  QThread::msleep(600);
  EXPECT_EQ(provider->GetMachineCount(), 1) << "a call within the time keeps the client";
  QThread::msleep(2500);
  // The client learns of the closed connection only through its next call, which fails.
  EXPECT_THROW(provider->GetMachineCount(), OvException);
}

// ---- errors and refusals ----

TEST(AppServerErrors, ServerErrorsComeBackAsEDOErrorWithTheirHelpContext) {
  // The provider made below takes the one place, so a second registration is refused for the rest
  // of the test.
  OvTestServer server(OvCurrentTestName(), QStringLiteral("MaxClients=1\n"));
  // The message is compared by its start only, which holds the class of the server's exception in
  // brackets and the fixed part of the text.
  struct Case {
    const char* name;
    std::function<void()> call;
    QString messageStart;
    int helpContext;
  };
  std::shared_ptr<TDCOMClientSocket> socket;
  const auto provider = server.NewProvider(&socket);
  const auto storage = OvTestServer::Make<IOvComStorage>(provider, CLSID_OvComStorage);
  // The first two cases also fix the order of the server's checks. The server is full in both, yet
  // 3.01.41 is refused for its version; 2.1.7 passes that check and is then refused for the number
  // of clients. Failures without a help context of their own report 0.
  const Case cases[] = {
      {"version", [&] { server.NewProvider(nullptr, QStringLiteral("3.01.41")); },
       QStringLiteral("[EDOError] Client version 3.01.41 does not match"), OvDO::hcVersionMismatch},
      {"too many clients", [&] { server.NewProvider(nullptr, QStringLiteral("2.1.7")); },
       QStringLiteral("[EDOError] The server serves 1 clients already."), OvDO::hcTooManyClients},
      {"storage failure", [&] { storage->Open(QStringLiteral("../elsewhere.db"), false, {}, {}); },
       QStringLiteral("[OvException] "), 0},
      {"unknown class", [&] { provider->CreateInstance(GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}); },
       QStringLiteral("[OvError] (1704)"), 1704},
      {"closing no connection", [&] { provider->CloseConnection(999); },
       QStringLiteral("[EDOError] There is no connection 999."), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // A call that returns normally falls through to the failure below; the remaining cases still
      // run.
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const EDOError& e) {
      EXPECT_TRUE(e.message().startsWith(c.messageStart)) << e.message().toStdString();
      EXPECT_EQ(e.helpContext(), c.helpContext);
    }
    // The connection stays usable after an error block.
    EXPECT_EQ(storage->GetStringOfType(dtString), QStringLiteral("String"));
  }
}

// OvCreateObject does not pass the server's EDOError on: its callers get an OvError with a code,
// here 1710 when the server is full.
TEST(AppServerErrors, TheObjectManagerMapsTheRefusals) {
  struct Case {
    const char* name;
    QString serverLines;
    bool secondClient;
    int code;
  };
  const Case cases[] = {
      {"too many clients", QStringLiteral("MaxClients=1\n"), true, 1710},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTestServer server(OvCurrentTestName(), c.serverLines);
    // Declared after the server, so the child is told to finish while the server still runs.
    std::unique_ptr<ChildClient> other;
    if (c.secondClient) {
      other = std::make_unique<ChildClient>(QStringList{QStringLiteral("register")});
      // The child must be registered before the call below, or this process could take the only
      // place itself.
      ASSERT_EQ(other->first, QStringLiteral("registered"));
    }
    try {
      OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
      ADD_FAILURE() << "created";
    } catch (const OvError& e) {
      EXPECT_EQ(e.Code, c.code);
    }
  }
}

TEST(AppServerProtocol, RequestsBeforeRegistrationAndUnknownTargetsGetErrorBlocks) {
  OvTestServer server(OvCurrentTestName());
  auto socket = server.NewSocket();
  OvComPtr<IOvClassProvider> provider;
  // Made by hand instead of with NewProvider, which would register the connection at once.
  ASSERT_EQ(TDCOMClientManager::CreateObjectOn(socket, CLSID_OvClassProvider, IOvClassProvider::IID, provider.put()), 0);

  // Sends a request built by hand and reads the reply as the proxies' calls do. Transact leaves
  // the reply in the stream that held the request; its first two items are code and status, and an
  // error status is raised as EDOError.
  auto rawCall = [&](const std::function<void(TObjStream&)>& write) {
    const auto m = OvNewMessageStream();
    write(*m);
    socket->Transact(*m);
    int32_t code = 0, status = 0;
    // The last argument gives the direction: false reads the items from the stream, true writes
    // them to it.
    m->ExchangeItems({TObjItem(code), TObjItem(status)}, false);
    TDCOMClientManager::RaiseRemoteError(status, *m);
  };
  // Expects an EDOError whose message contains the text. This shows that the server answered with
  // an error block instead of closing the connection, which the following steps need.
  auto expectRefused = [&](const char* what, const std::function<void()>& call, const QString& text) {
    SCOPED_TRACE(what);
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const EDOError& e) {
      EXPECT_TRUE(e.message().contains(text)) << e.message().toStdString();
    }
  };
  expectRefused("call before registration", [&] { provider->GetUserList(); },
                QStringLiteral("has not registered its connection"));
  // A ping is answered even before registration. It runs outside expectRefused, so an error here
  // fails the test.
  rawCall([](TObjStream& m) {
    int32_t code = OvDO::rqPing;
    m.ExchangeItems({TObjItem(code)}, true);
  });
  provider->RegisterConnection(QStringLiteral("u"), QStringLiteral("m"), QStringLiteral("2.1.99"));
  expectRefused("other class by create", [&] {
    OvComPtr<IOvComStorage> s;
    TDCOMClientManager::CreateObjectOn(socket, CLSID_OvComStorage, IOvComStorage::IID, s.put());
  }, QStringLiteral("Only the class provider"));
  // The number 4711 was never given out on this connection, so there is nothing to release.
  expectRefused("unknown object", [&] {
    rawCall([](TObjStream& m) {
      int32_t code = OvDO::rqRelease, id = 4711;
      m.ExchangeItems({TObjItem(code), TObjItem(id)}, true);
    });
  }, QStringLiteral("Unknown object id 4711"));
  expectRefused("unknown request", [&] {
    rawCall([](TObjStream& m) {
      int32_t code = 9;
      m.ExchangeItems({TObjItem(code)}, true);
    });
  }, QStringLiteral("Unknown request 9"));
  // Object 1 is the provider, the one object this connection has. CloseConnection needs a whole
  // number as its argument, and the single byte written after the name is too short for it.
  expectRefused("arguments that do not decode", [&] {
    rawCall([](TObjStream& m) {
      int32_t code = OvDO::rqMethodCall, id = 1;
      OvShortString name(QStringLiteral("CloseConnection"));
      m.ExchangeItems({TObjItem(code), TObjItem(id), TObjItem(name)}, true);
      m.WriteRaw("\x01", 1);
    });
  }, QStringLiteral("Fixed read failed"));
  // After five refusals the same connection still works and is counted as one client.
  EXPECT_EQ(provider->GetMachineCount(), 1);
}

// ---- ovrepo and the provider's start ----

TEST(AppServerOvrepo, OutputIsTheSameInLocalAndRemoteMode) {
  // The server stays off at first, since the local commands open the storage file in their own
  // process.
  OvTestServer server(OvCurrentTestName(), QString(), false);
  const QString json = server.repo.Folder + QStringLiteral("/in.json");
  // In the raw string the doubled backslashes are JSON escapes: the path is \Sklad.
  OvPutFile(json, R"({"format": "ovrepo", "version": 1, "roots": [{"root": 0, "keys": [
      {"path": "\\Sklad", "values": [{"name": "Nazev", "type": "olestr", "value": "Kůň"},
                                     {"name": "N", "type": "integer", "value": 5}]},
      {"path": "\\Sklad\\Pod", "values": [{"name": "B", "type": "boolean", "value": true}]}]}]})");
  // The same storage file, once in process, once through the server.
  const QString remoteConfig = server.repo.ConfigFile;
  const QString localConfig = server.repo.Folder + QStringLiteral("/LOCAL.CFG");
  QString text = QString::fromUtf8(OvFileBytes(remoteConfig));
  // The copy differs from the server's configuration in this one setting, so both modes use the
  // same storage file.
  OvPutFile(localConfig, text.replace(QStringLiteral("Local=0"), QStringLiteral("Local=1")).toUtf8());
  // Programs started from here on inherit the variable; that alone decides whether ovrepo works
  // locally or through the server.
  qputenv("ORVEX_CFG", localConfig.toLocal8Bit());
  ASSERT_EQ(OvRunProgram(QStringLiteral("ovrepo"), {QStringLiteral("load"), json}).ExitCode, 0);
  const QList<QStringList> commands = {{QStringLiteral("dump")},
                                       {QStringLiteral("keys"), QStringLiteral("\\Sklad")},
                                       {QStringLiteral("get"), QStringLiteral("\\Sklad"), QStringLiteral("Nazev")},
                                       {QStringLiteral("get"), QStringLiteral("--raw"), QStringLiteral("\\Sklad"), QStringLiteral("N")}};
  QList<OvRunResult> local;
  // The local results are all collected before the server starts, so the file is never used from
  // both sides at once.
  for (const QStringList& c : commands) local.append(OvRunProgram(QStringLiteral("ovrepo"), c));
  // Back to the client configuration before the remote commands run.
  qputenv("ORVEX_CFG", remoteConfig.toLocal8Bit());
  server.Start();
  for (int i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].join(u' ').toStdString());
    const OvRunResult remote = OvRunProgram(QStringLiteral("ovrepo"), commands[i]);
    EXPECT_EQ(local[i].ExitCode, 0) << local[i].Err.toStdString();
    EXPECT_EQ(remote.ExitCode, local[i].ExitCode) << remote.Err.toStdString();
    EXPECT_EQ(remote.Out, local[i].Out);
    // Without this, two empty outputs would pass as equal.
    EXPECT_FALSE(remote.Out.isEmpty());
  }
}

TEST(AppServerProvider, TheFirstCallStartsTheProviderProgram) {
  // The server is not started here; the configuration names the program that the first client has
  // to start.
  OvTestServer server(OvCurrentTestName(),
                      QStringLiteral("ProviderType=0\nProviderEXE=%1\n").arg(OvProgramPath(QStringLiteral("VuDara10"))),
                      false);
  // If something listened already, the call below would prove nothing about the start.
  ASSERT_FALSE(OvProviderListening(server.port));
  const OvRunResult first = OvRunProgram(QStringLiteral("ovrepo"), {QStringLiteral("keys"), QStringLiteral("\\")});
  EXPECT_EQ(first.ExitCode, 0) << first.Err.toStdString();
  EXPECT_EQ(first.Out, QString()) << "the provider's own output stays out of the client's";
  // The provider must outlive the ovrepo process that started it.
  ASSERT_TRUE(OvProviderListening(server.port));
  // The lock file names the provider; end it.
  const qint64 pid = OvFileBytes(TOvMutex::LockFilePath(OvProviderLockName(server.port))).trimmed().toLongLong();
  // Text that is no number gives 0, and kill with 0 would signal the whole process group of this
  // test.
  ASSERT_GT(pid, 0);
  ::kill(pid_t(pid), SIGTERM);
  // The provider is not a QProcess of this test and cannot be waited for, so its end is seen by
  // its port going quiet.
  EXPECT_TRUE(eventually([&] { return !OvProviderListening(server.port); }));
}

}  // namespace
