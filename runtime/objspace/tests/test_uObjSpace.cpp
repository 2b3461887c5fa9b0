#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "uFunc.h"
#include "uObjSpace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
std::string str(const QString& s) { return s.toStdString(); }

const GUID kConnection{0x5A1B2C3D, 0x0101, 0x4202, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOtherConnection{0x5A1B2C3D, 0x0101, 0x4202, {1, 2, 3, 4, 5, 6, 7, 9}};
const QString kName = QStringLiteral("Účetnictví – demo");

// The code and message of the layer's error that f raises.
struct Raised {
  int code = 0;
  QString message;
};
Raised raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOvObjSpaceError& e) {
    return {e.Code, e.message()};
  }
  return {};
}

// Runs one statement; the rows it gives, each as "NAME=value" texts.
QList<QStringList> run(TOvObjectSpace& space, const QString& sql,
                       const std::function<void(TOvParameters&)>& bind = nullptr) {
  TOvParameters params;
  params.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)->SetAsString(sql);
  if (bind) bind(params);
  auto action = space.DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, params);
  QList<QStringList> rows;
  while (action->ReadLine(params)) {
    QStringList row;
    for (int i = 0; i < params.GetLocalMemberCount(); ++i)
      row << params.GetParam(i)->Name().toUpper() + u'=' + params.GetParam(i)->AsString();
    rows << row;
  }
  return rows;
}

int count(TOvObjectSpace& space, const QString& table) {
  const auto rows = run(space, QStringLiteral("select count(*) as n from ") + table);
  return rows.size() == 1 ? rows[0][0].section(u'=', 1).toInt() : -1;
}

void addString(TOvParameters& p, const QString& name, const QString& value) {
  p.AddOf<TOvStringParameter>(name, pkInput)->SetAsString(value);
}
} // namespace

// The same cases on SQLite, the embedded Firebird engine and a Firebird server.
class OvObjectSpaceOnEngine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override {
    db = OvNewTestDatabase(GetParam(), QStringLiteral("space"));
    connections->Add(kConnection, kName, db.Address, db.Password);
    space = makeSpace(QStringLiteral("F01"));
    run(*space, QStringLiteral("create table {F}items (id char(10) not null primary key, name varchar(60), "
                               "qty integer, price double precision)"));
  }

  std::unique_ptr<TOvObjectSpace> makeSpace(const QString& prefix) {
    auto s = std::make_unique<TOvObjectSpace>(false, connections, repository);
    s->OpenConnection(kConnection, prefix, 0);
    return s;
  }

  void insert(TOvObjectSpace& s, const QString& id, const QString& name = QStringLiteral("x")) {
    run(s, QStringLiteral("insert into {F}items (id, name, qty, price) values (:id, :name, 1, 2.5)"),
        [&](TOvParameters& p) {
          addString(p, QStringLiteral("id"), id);
          addString(p, QStringLiteral("name"), name);
        });
  }

  OvTestDatabase db;
  std::shared_ptr<OvMemoryConnections> connections = std::make_shared<OvMemoryConnections>();
  std::shared_ptr<OvMemoryRepositoryView> repository = std::make_shared<OvMemoryRepositoryView>();
  std::unique_ptr<TOvObjectSpace> space;
};

TEST_P(OvObjectSpaceOnEngine, CompanyPrefixNamesTheTables) {
  insert(*space, QStringLiteral("0000000111"));
  EXPECT_EQ(count(*space, QStringLiteral("F01items")), 1);
  EXPECT_EQ(space->CompanyPrefix(), QStringLiteral("F01"));
  EXPECT_EQ(space->ConnectionName(), kName);

  // Every "{F}" of a statement, and only the prefix of this space.
  const auto rows = run(*space, QStringLiteral("select a.id from {F}items a where exists "
                                               "(select 1 from {F}items b where b.id = a.id)"));
  EXPECT_EQ(rows.size(), 1);
  auto other = makeSpace(QStringLiteral("F02"));
  EXPECT_EQ(raised([&] { count(*other, QStringLiteral("{F}items")); }).code, errStatementFailed);
}

TEST_P(OvObjectSpaceOnEngine, RefusesAPrefixThatIsNoNameFragment) {
  for (const char* prefix : {"F01 A", "F01;", "F'01", "F0-1"}) {
    auto s = std::make_unique<TOvObjectSpace>(false, connections, repository);
    EXPECT_EQ(raised([&] { s->OpenConnection(kConnection, QString::fromUtf8(prefix), 0); }).code, errCompanyPrefix)
        << prefix;
    EXPECT_FALSE(s->IsConnected());
  }
}

// Values travel as bound parameters, so quotes, comment marks and
// statement ends inside them stay data.
TEST_P(OvObjectSpaceOnEngine, NamedParametersStayData) {
  const QString nasty = QStringLiteral("O'Brien'); drop table F01items; -- :id ?");
  insert(*space, QStringLiteral("A'1"), nasty);
  insert(*space, QStringLiteral("B2"), QStringLiteral("Žluťoučký kůň"));
  const auto rows = run(*space, QStringLiteral("select id, name from {F}items where name = :name or id = :ID"),
                        [&](TOvParameters& p) {
                          addString(p, QStringLiteral("NAME"), nasty);
                          addString(p, QStringLiteral("id"), QStringLiteral("B2"));
                          addString(p, QStringLiteral("unused"), QStringLiteral("ignored"));
                        });
  ASSERT_EQ(rows.size(), 2);
  QStringList names{rows[0][1], rows[1][1]};
  names.sort();
  EXPECT_EQ(names, QStringList({QStringLiteral("NAME=") + nasty, QStringLiteral("NAME=Žluťoučký kůň")}));
  EXPECT_EQ(count(*space, QStringLiteral("F01items")), 2);

  // Ten characters of two bytes each fill a char(10) exactly.
  const QString czech = QStringLiteral("Žluťoučký1");
  insert(*space, czech);
  const auto back = run(*space, QStringLiteral("select id from {F}items where id = :id"),
                        [&](TOvParameters& p) { addString(p, QStringLiteral("id"), czech); });
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0][0], QStringLiteral("ID=") + czech);
  run(*space, QStringLiteral("delete from {F}items where id = :id"),
      [&](TOvParameters& p) { addString(p, QStringLiteral("id"), czech); });

  // A ":name" inside a literal is text; one outside that is not given is an error.
  EXPECT_EQ(run(*space, QStringLiteral("select ':id' as t from {F}items where id = 'B2'"))[0][0],
            QStringLiteral("T=:id"));
  const Raised missing = raised([&] { run(*space, QStringLiteral("delete from {F}items where id = :id")); });
  EXPECT_EQ(missing.code, errActionArguments);
  EXPECT_TRUE(missing.message.contains(QStringLiteral(":id"))) << str(missing.message);
  EXPECT_EQ(count(*space, QStringLiteral("F01items")), 2);
}

TEST_P(OvObjectSpaceOnEngine, RowsAreTypedMembersInSelectOrder) {
  run(*space, QStringLiteral("insert into {F}items (id, name, qty, price) values ('K1', null, 7, 12.75)"));
  run(*space, QStringLiteral("insert into {F}items (id, name, qty, price) values ('K2', 'druhý', -3, 0.5)"));

  TOvParameters row;
  addString(row, QStringLiteral("@{SQL}"),
            QStringLiteral("select qty, id, price, name, qty * 2 as twice from {F}items order by id"));
  auto action = space->DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, row);

  struct Expect {
    const char* name;
    int typeCode;
    const char* first;
    const char* second;
  } columns[] = {
      {"QTY", 3, "7", "-3"},
      {"ID", 1, "K1        ", "K2        "},  // char(10) keeps its blanks
      {"PRICE", 6, "12,75", "0,5"},          // Czech decimal comma
      {"NAME", 1, "", "druhý"},              // NULL: the column's type, empty
      {"TWICE", 3, "14", "-6"},
  };
  const bool padded = GetParam() != OvTestEngine::SQLite;
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(action->ReadLine(row));
    ASSERT_EQ(row.GetLocalMemberCount(), 5);
    for (int i = 0; i < 5; ++i) {
      const TOvParameter* m = row.GetParam(i);
      EXPECT_TRUE(OvSameParamName(m->Name(), QString::fromUtf8(columns[i].name))) << str(m->Name());
      EXPECT_EQ(m->TypeCode(), columns[i].typeCode) << columns[i].name;
      QString expected = QString::fromUtf8(r == 0 ? columns[i].first : columns[i].second);
      if (!padded) expected = expected.trimmed();
      EXPECT_EQ(m->AsString(), expected) << columns[i].name;
    }
    EXPECT_EQ(row.FindParam(QStringLiteral("qty")), row.GetParam(0));
  }
  EXPECT_FALSE(action->ReadLine(row));
  EXPECT_FALSE(action->ReadLine(row));
  EXPECT_EQ(row.GetParam(1)->AsString().trimmed(), QStringLiteral("K2"));  // the last row stays

  // A statement without rows delivers none.
  addString(row, QStringLiteral("@{SQL}"), QStringLiteral("update {F}items set qty = 0 where id = 'none'"));
  action->ExecuteAction(TOvStorageAction::acExecuteSql, row);
  EXPECT_FALSE(action->ReadLine(row));
}

TEST_P(OvObjectSpaceOnEngine, CommitKeepsAndRollbackUndoes) {
  auto observer = makeSpace(QStringLiteral("F01"));
  insert(*space, QStringLiteral("AUTO"));
  EXPECT_EQ(count(*observer, QStringLiteral("{F}items")), 1) << "outside a transaction a statement commits itself";

  space->StartTransaction();
  EXPECT_TRUE(space->InTransaction());
  insert(*space, QStringLiteral("KEPT"));
  EXPECT_EQ(count(*space, QStringLiteral("{F}items")), 2);
  EXPECT_EQ(count(*observer, QStringLiteral("{F}items")), 1) << "not visible before the commit";
  space->Commit();
  EXPECT_FALSE(space->InTransaction());
  EXPECT_EQ(count(*observer, QStringLiteral("{F}items")), 2);

  space->StartTransaction();
  insert(*space, QStringLiteral("GONE"));
  run(*space, QStringLiteral("delete from {F}items where id = 'AUTO'"));
  space->Rollback();
  EXPECT_FALSE(space->InTransaction());
  const auto rows = run(*observer, QStringLiteral("select id from {F}items order by id"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0][0].trimmed(), QStringLiteral("ID=AUTO"));
  EXPECT_EQ(rows[1][0].trimmed(), QStringLiteral("ID=KEPT"));
}

TEST_P(OvObjectSpaceOnEngine, FailedStatementLeavesTheTransactionUsable) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    run(*space, QStringLiteral("delete from {F}items"));
    space->StartTransaction();
    insert(*space, QStringLiteral("FIRST"));
    EXPECT_EQ(raised([&] { insert(*space, QStringLiteral("FIRST")); }).code, errStatementFailed);
    EXPECT_EQ(raised([&] { run(*space, QStringLiteral("insert into nosuchtable values (1)")); }).code,
              errStatementFailed);
    EXPECT_TRUE(space->InTransaction());
    insert(*space, QStringLiteral("SECOND"));
    commit ? space->Commit() : space->Rollback();
    EXPECT_EQ(count(*space, QStringLiteral("{F}items")), commit ? 2 : 0);
  }
}

TEST_P(OvObjectSpaceOnEngine, TransactionCallsOutOfTurn) {
  EXPECT_EQ(raised([&] { space->Commit(); }).code, errTransactionState);
  EXPECT_EQ(raised([&] { space->Rollback(); }).code, 0) << "a roll-back with nothing running is harmless";
  space->StartTransaction();
  EXPECT_EQ(raised([&] { space->StartTransaction(); }).code, errTransactionState);
  EXPECT_TRUE(space->InTransaction());
  space->Rollback();
}

// Errors name the connection and never show the password.
TEST_P(OvObjectSpaceOnEngine, OpeningErrorsNameTheConnection) {
  TOvObjectSpace fresh(false, connections, repository);
  const Raised unknown = raised([&] { fresh.OpenConnection(kOtherConnection, QStringLiteral("F01"), 0); });
  EXPECT_EQ(unknown.code, errConnectionUnknown);
  EXPECT_TRUE(unknown.message.contains(OvPackGUID(kOtherConnection))) << str(unknown.message);

  const QString wrongPassword = QStringLiteral("Wr0ng-Heslo-42");
  connections->Add(kOtherConnection, QStringLiteral("Druhá firma"), db.Address, wrongPassword);
  const Raised wrong = raised([&] { fresh.OpenConnection(kOtherConnection, QStringLiteral("F01"), 0); });
  if (GetParam() == OvTestEngine::FirebirdServer) {
    EXPECT_EQ(wrong.code, errConnectionOpen);
    EXPECT_TRUE(wrong.message.contains(QStringLiteral("Spojení \"Druhá firma\""))) << str(wrong.message);
    EXPECT_FALSE(wrong.message.contains(wrongPassword)) << str(wrong.message);
    EXPECT_FALSE(wrong.message.contains(db.Password)) << str(wrong.message);
    EXPECT_FALSE(fresh.IsConnected());
  } else {
    // A file database has no login: file rights guard it.
    EXPECT_EQ(wrong.code, 0) << str(wrong.message);
    EXPECT_TRUE(fresh.IsConnected());
  }

  connections->Add(kOtherConnection, QStringLiteral("Špatná adresa"), QStringLiteral("oracle://x/y"), wrongPassword);
  const Raised address = raised([&] { fresh.OpenConnection(kOtherConnection, QString(), 0); });
  EXPECT_EQ(address.code, errConnectionAddress);
  EXPECT_TRUE(address.message.contains(QStringLiteral("Špatná adresa"))) << str(address.message);
  EXPECT_FALSE(fresh.IsConnected()) << "the connection open before is closed";
}

TEST_P(OvObjectSpaceOnEngine, ActionArgumentsAreChecked) {
  TOvParameters params;
  auto action = space->DynamicSqlStorage().NewAction(0);
  EXPECT_EQ(raised([&] { action->ExecuteAction(TOvStorageAction::acExecuteSql, params); }).code, errActionArguments);
  addString(params, QStringLiteral("@{SQL}"), QStringLiteral("select id from {F}items where id = ?"));
  EXPECT_EQ(raised([&] { action->ExecuteAction(TOvStorageAction::acExecuteSql, params); }).code, errActionArguments);
  params.Clear();
  addString(params, QStringLiteral("@{SQL}"), QStringLiteral("select id from {F}items"));
  EXPECT_EQ(raised([&] { action->ExecuteAction(2, params); }).code, errActionArguments);
  params.Clear();
  addString(params, QStringLiteral("@{SQL}"), QStringLiteral("select id from {F}items where id = :list"));
  params.AddOf<TOvParameters>(QStringLiteral("list"), pkInput);  // a list has no value to bind
  EXPECT_EQ(raised([&] { action->ExecuteAction(TOvStorageAction::acExecuteSql, params); }).code, errActionArguments);
  EXPECT_FALSE(action->ReadLine(params));
}

INSTANTIATE_TEST_SUITE_P(Engines, OvObjectSpaceOnEngine, ::testing::ValuesIn(kOvTestEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// ---------------------------------------------------------------------------

TEST(OvObjectSpace, UnreachableServerNamesTheConnection) {
  OvFirebirdServer& server = OvTestFirebirdServer();
  auto connections = std::make_shared<OvMemoryConnections>();
  // A port nobody listens on: the server's own, once it is stopped, would
  // stop it for other tests; a free one is as good.
  QString address = server.Address(QStringLiteral("x.fdb"));
  address.replace(QStringLiteral(":%1/").arg(server.Port()), QStringLiteral(":1/"));
  connections->Add(kConnection, QStringLiteral("Pobočka Brno"), address, server.Password());
  TOvObjectSpace space(false, connections, nullptr);
  const Raised r = raised([&] { space.OpenConnection(kConnection, QString(), 0); });
  EXPECT_EQ(r.code, errConnectionOpen);
  EXPECT_TRUE(r.message.contains(QStringLiteral("Spojení \"Pobočka Brno\""))) << str(r.message);
  EXPECT_FALSE(r.message.contains(server.Password())) << str(r.message);
}

TEST(OvObjectSpace, ClassesObjectsAndSitesComeFromTheRepositoryView) {
  auto repository = std::make_shared<OvMemoryRepositoryView>();
  const GUID invoice{0x11111111, 1, 1, {1}}, ledger{0x22222222, 2, 2, {2}}, bare{0x33333333, 3, 3, {3}};
  const GUID generator{0xAAAA0001, 0, 0, {}}, persist{0xBBBB0001, 0, 0, {}};
  repository->Classes = {{invoice, generator, persist}, {ledger, generator, GUID()}, {bare, GUID(), GUID()}};
  repository->Actual = QStringLiteral("12");
  TOvObjectSpace space(false, nullptr, repository);

  EXPECT_EQ(space.ClassMonikers(), QStringList({OvPackGUID(invoice), OvPackGUID(ledger), OvPackGUID(bare)}));
  EXPECT_EQ(space.ActualSite(), QStringLiteral("12"));
  EXPECT_EQ(space.MasterSite(), QStringLiteral("11"));
  const auto object = space.CreateObject(invoice);
  EXPECT_EQ(object->ClassId(), invoice);
  EXPECT_EQ(object->GeneratorId(), generator);
  EXPECT_EQ(object->PersistClassId(), persist);

  // Without a persistent class, without both, or not registered at all.
  for (const GUID& g : {ledger, bare, GUID{0x44444444, 4, 4, {4}}}) {
    const Raised r = raised([&] { space.CreateObject(g); });
    EXPECT_EQ(r.code, errClassNotCreatable);
    EXPECT_TRUE(r.message.contains(OvPackGUID(g))) << str(r.message);
  }
}

TEST(OvObjectSpace, WithoutServicesNothingIsKnown) {
  OvSetObjectSpaceServices(nullptr, nullptr);
  auto space = OvCreateObjectSpace(false);
  EXPECT_FALSE(space->Flag());
  EXPECT_EQ(raised([&] { space->OpenConnection(kConnection, QString(), 0); }).code, errConnectionUnknown);
  EXPECT_EQ(raised([&] { space->DynamicSqlStorage().NewAction(0); }).code, errConnectionClosed);
  EXPECT_EQ(raised([&] { space->CreateObject(kConnection); }).code, errClassNotCreatable);
  EXPECT_TRUE(space->ClassMonikers().isEmpty());

  auto repository = std::make_shared<OvMemoryRepositoryView>();
  repository->Master = QStringLiteral("21");
  OvSetObjectSpaceServices(nullptr, repository);
  EXPECT_EQ(OvCreateObjectSpace(true)->MasterSite(), QStringLiteral("21"));
  OvSetObjectSpaceServices(nullptr, nullptr);
}
