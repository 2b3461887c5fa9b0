#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "uDbConnect.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {
std::string str(const QString& s) { return s.toStdString(); }
}

TEST(OvDbAddress, ReadsEveryFormAndWritesItBack) {
  struct Case {
    const char* text;
    TOvDbEngine engine;
    const char* path;
    const char* host;
    int port;
    const char* user;
    const char* firebirdName;
  } cases[] = {
      {"sqlite:/data/demo.sqlite", TOvDbEngine::SQLite, "/data/demo.sqlite", "", 0, "", "/data/demo.sqlite"},
      {"sqlite:relative dir/a b.db", TOvDbEngine::SQLite, "relative dir/a b.db", "", 0, "", "relative dir/a b.db"},
      {"firebird:/srv/firma.fdb", TOvDbEngine::FirebirdEmbedded, "/srv/firma.fdb", "", 0, "", "/srv/firma.fdb"},
      {"firebird://db.local//srv/firma.fdb", TOvDbEngine::FirebirdServer, "/srv/firma.fdb", "db.local", 0, "",
       "db.local:/srv/firma.fdb"},
      {"firebird://127.0.0.1:3051/firma", TOvDbEngine::FirebirdServer, "firma", "127.0.0.1", 3051, "",
       "127.0.0.1/3051:firma"},
      {"firebird://ucetni@srv:3050//d/x.fdb", TOvDbEngine::FirebirdServer, "/d/x.fdb", "srv", 3050, "ucetni",
       "srv/3050:/d/x.fdb"},
      {"firebird://[::1]:3052//d/x.fdb", TOvDbEngine::FirebirdServer, "/d/x.fdb", "::1", 3052, "",
       "[::1]/3052:/d/x.fdb"},
      {"firebird://u@[::1]/alias", TOvDbEngine::FirebirdServer, "alias", "::1", 0, "u", "[::1]:alias"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TOvDbAddress a;
    ASSERT_TRUE(OvParseDbAddress(QString::fromUtf8(c.text), a));
    EXPECT_EQ(a.Engine, c.engine);
    EXPECT_EQ(str(a.Path), c.path);
    EXPECT_EQ(str(a.Host), c.host);
    EXPECT_EQ(a.Port, c.port);
    EXPECT_EQ(str(a.User), c.user);
    EXPECT_EQ(str(a.LoginUser()), *c.user ? c.user : "SYSDBA");
    EXPECT_EQ(str(a.FirebirdName()), c.firebirdName);
    EXPECT_EQ(str(OvFormatDbAddress(a)), c.text);
  }
}

TEST(OvDbAddress, RefusesTextsThatAreNoAddress) {
  const char* texts[] = {
      "",
      "/data/demo.sqlite",          // no engine
      "mysql://srv/db",             // an engine we do not speak
      "sqlite:",                    // no file
      "firebird:",                  // no file
      "firebird://srv",             // no database
      "firebird://srv/",            // empty database name
      "firebird:///x.fdb",          // no host
      "firebird://srv:/x",          // empty port
      "firebird://srv:0/x",         // port out of range
      "firebird://srv:65536/x",     // port out of range
      "firebird://srv:30a/x",       // port not a number
      "firebird://srv:+30/x",       // port with a sign
      "firebird://a:secret@srv/x",  // a password has no place in an address
      "firebird://@srv/x",          // empty user
      "firebird://[::1/x",          // unclosed bracket
  };
  for (const char* text : texts) {
    TOvDbAddress a;
    a.Path = QStringLiteral("untouched");
    EXPECT_FALSE(OvParseDbAddress(QString::fromUtf8(text), a)) << text;
    EXPECT_EQ(a.Path, QStringLiteral("untouched")) << text;
  }
}

class OvDbCreate : public ::testing::TestWithParam<OvTestEngine> {};

// A new database is usable; a second creation at the same place is refused
// and leaves the first one with its data.
TEST_P(OvDbCreate, MakesNewDatabasesAndNeverOverwrites) {
  const OvTestDatabase made = OvNewTestDatabase(GetParam(), QStringLiteral("create"));
  TOvDbAddress address;
  ASSERT_TRUE(OvParseDbAddress(made.Address, address));
  {
    QSqlDatabase db = OvOpenDatabase(address, made.Password, QStringLiteral("create-test"), QStringLiteral("c"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("create table keep (id varchar(10))")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into keep values ('Ž1')")));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("create-test"));

  if (address.IsFirebird()) {
    // New databases write through; a filler may switch that off and on.
    const auto forcedWrites = [&] {
      const QString name = OvNewSqlConnectionName(QStringLiteral("fw"));
      int value = -1;
      {
        QSqlDatabase db = OvOpenDatabase(address, made.Password, name, QStringLiteral("c"));
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select mon$forced_writes from mon$database")) && q.next()) value = q.value(0).toInt();
      }
      QSqlDatabase::removeDatabase(name);
      return value;
    };
    EXPECT_EQ(forcedWrites(), 1);
    OvSetForcedWrites(address, made.Password, false);
    EXPECT_EQ(forcedWrites(), 0);
    OvSetForcedWrites(address, made.Password, true);
    EXPECT_EQ(forcedWrites(), 1);
  }

  try {
    OvCreateDatabase(address, made.Password);
    FAIL() << "an existing database was created again";
  } catch (const EOvObjSpaceError& e) {
    EXPECT_EQ(e.Code, errDatabaseCreate);
    EXPECT_TRUE(e.message().contains(made.Address)) << str(e.message());
  }
  {
    QSqlDatabase db = OvOpenDatabase(address, made.Password, QStringLiteral("create-test"), QStringLiteral("c"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("select id from keep")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Ž1"));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("create-test"));
}

// Opening a database that does not exist fails and does not make one.
TEST_P(OvDbCreate, OpeningAMissingDatabaseCreatesNothing) {
  const OvTestDatabase made = OvNewTestDatabase(GetParam(), QStringLiteral("sibling"));
  TOvDbAddress address;
  ASSERT_TRUE(OvParseDbAddress(made.Address, address));
  address.Path.replace(QStringLiteral("sibling"), QStringLiteral("missing"));
  try {
    OvOpenDatabase(address, made.Password, QStringLiteral("missing-test"), QStringLiteral("Chybějící"));
    FAIL() << "a missing database opened";
  } catch (const EOvObjSpaceError& e) {
    EXPECT_EQ(e.Code, errConnectionOpen);
    EXPECT_TRUE(e.message().contains(QStringLiteral("Spojení \"Chybějící\""))) << str(e.message());
  }
  EXPECT_FALSE(QFile::exists(address.Path));
  EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("missing-test")));
}

INSTANTIATE_TEST_SUITE_P(Engines, OvDbCreate, ::testing::ValuesIn(kOvTestEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });
