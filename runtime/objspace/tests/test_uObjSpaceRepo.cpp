// The layer's seams on a real repository (the storage module of the build):
// what the writers store is what the readers and the object spaces see.
#include "OvDbTestSupport.h"
#include "OvRepoTestFixture.h"
#include "uFunc.h"
#include "uMixFunc.h"
#include "uObjSpaceRepo.h"
#include "uRepObj.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {
std::string str(const QString& s) { return s.toStdString(); }

// With the default tail, two keys are equal exactly when their n are equal.
GUID guidOf(uint32_t n, uint8_t tail = 1) { return GUID{n, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, tail}}; }

// Gives the code of an EOvObjSpaceError, or 0 when f returns normally; the layer's codes start at
// 8200, so 0 cannot be mistaken for one. An exception of another type passes through and fails the
// test.
int raisedCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EOvObjSpaceError& e) {
    return e.Code;
  }
  return 0;
}

// Every test starts on an empty repository and leaves no services behind.
class RepositorySeams : public OvRepositoryTest {
protected:
  void SetUp() override {
    OvRepositoryTest::SetUp();
    OvUseRepositoryForObjectSpaces();
  }
  void TearDown() override { OvSetObjectSpaceServices(nullptr, nullptr); }
};

// The bytes of a nest list as the tools read it: a count, then records.
OvVariant nestRecords(qint32 count, const QList<std::function<void(TOvParameters&)>>& fill) {
  // The count is passed apart from the records so that a test can store a list whose count does
  // not match them.
  TOvVariantStream stream;
  // The count is four bytes, lowest first, on whatever machine the test runs: 3 becomes 03 00 00
  // 00.
  const qint32 le = qToLittleEndian(count);
  stream.write(reinterpret_cast<const char*>(&le), 4);
  for (const auto& f : fill) {
    TOvParameters record;
    f(record);
    stream.StoreObject(record);
  }
  OvVariant bytes;
  stream.StoreToVariant(bytes);
  return bytes;
}

// ASSERT_TRUE leaves only the function it stands in, which must return void. A failed store
// therefore marks the test as failed but does not stop the caller.
void storeNestData(const OvVariant& data) {
  TOvRepository repo;
  repo.SetRootKey(0);
  ASSERT_TRUE(repo.StoreValuesEx(QStringLiteral("\\Replics\\Nests"), true, false, QStringLiteral("Data"),
                                 OvOneElementArray(data)));
}
} // namespace

// Joins the repository fixture with an engine as the test parameter, so one test body runs for
// each entry of kOvTestEngines.
class RepositoryConnections : public RepositorySeams, public ::testing::WithParamInterface<OvTestEngine> {};

TEST_P(RepositoryConnections, AStoredConnectionOpensAndWrongOnesAreRefused) {
  const OvTestDatabase db = OvNewTestDatabase(GetParam(), QStringLiteral("seam"));
  const GUID key = guidOf(1), unknown = guidOf(2), badPassword = guidOf(3);
  // The name holds letters outside Latin-1 and a long dash, so a lossy conversion on the way
  // through the repository would show in the comparison below.
  const QString name = QStringLiteral("Účetnictví – sklad");
  OvWriteConnection(key, name, db.Address, db.Password);
  // Same address, wrong password. The wrong password contains the right one, so the later search
  // of the message for db.Password would also find the wrong one if it leaked whole.
  OvWriteConnection(badPassword, QStringLiteral("Špatné heslo"), db.Address, QStringLiteral("nic-") + db.Password);

  TOvConnectionEntry entry;
  ASSERT_TRUE(TOvRepositoryConnections().FindConnection(key, entry));
  EXPECT_EQ(entry.Name, name);
  EXPECT_EQ(entry.Address, db.Address);
  EXPECT_EQ(OvDecryptText(entry.ProtectedPassword), db.Password);
  // Any byte array contains the empty one, so the check would fail for a database without a
  // password.
  if (!db.Password.isEmpty()) {
    EXPECT_FALSE(entry.ProtectedPassword.contains(db.Password.toLatin1()));
  }
  EXPECT_FALSE(TOvRepositoryConnections().FindConnection(unknown, entry));
  EXPECT_FALSE(TOvRepositoryConnections().FindConnection(GUID(), entry));

  auto space = OvCreateObjectSpace(false);
  space->OpenConnection(key, QStringLiteral("F01"), 0);
  EXPECT_EQ(space->ConnectionName(), name);
  TOvParameters params;
  // The statement yields no rows and nothing is compared: the step passes when no error is raised,
  // which shows that the opened connection really takes statements.
  params.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)
      ->SetAsString(QStringLiteral("create table {F}probe (id char(10))"));
  space->DynamicSqlStorage().NewAction(0)->ExecuteAction(TOvStorageAction::acExecuteSql, params);

  // A fresh object space is used for the refused key, so the one opened above is not touched.
  EXPECT_EQ(raisedCode([&] { OvCreateObjectSpace(false)->OpenConnection(unknown, QString(), 0); }),
            errConnectionUnknown);
  // Only the server checks a password; the files are guarded by their rights.
  if (GetParam() == OvTestEngine::FirebirdServer) {
    // raisedCode would lose the message, which is checked here too; ADD_FAILURE covers the case
    // that nothing is raised.
    try {
      OvCreateObjectSpace(false)->OpenConnection(badPassword, QString(), 0);
      ADD_FAILURE() << "a wrong password opened the connection";
    } catch (const EOvObjSpaceError& e) {
      EXPECT_EQ(e.Code, errConnectionOpen);
      EXPECT_TRUE(e.message().contains(QStringLiteral("Špatné heslo"))) << str(e.message());
      EXPECT_FALSE(e.message().contains(db.Password)) << str(e.message());
    }
  }
}

// The engine's name becomes part of the test's name, so GoogleTest needs it to be unique among the
// engines and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Engines, RepositoryConnections, ::testing::ValuesIn(kOvTestEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

TEST_F(RepositorySeams, ClassesComeFromTheirDescriptorsAndRegistrations) {
  // Persistent class keys in an order that differs from the class
  // identifiers' and from the order of writing.
  struct Cls {
    GUID classId, generator, persist;
    const char* table;
  };
  // The persistent class keys run 0x30, 0x10, 0x20 while the class identifiers rise, so a list
  // sorted by the wrong key comes out in a different order.
  const Cls classes[] = {
      {guidOf(0x10), guidOf(0x11), guidOf(0x30), "{F}Invoices"},
      {guidOf(0x20), guidOf(0x21), guidOf(0x10), "Partners"},
      {guidOf(0x30), guidOf(0x31), guidOf(0x20), "{F}relations"},
  };
  for (const Cls& c : classes)
    OvWriteBusinessClass({c.classId, QStringLiteral("Třída ") + QString::fromLatin1(c.table), c.generator, c.persist,
                          QString::fromLatin1(c.table),
                          QStringLiteral("SELECT A.ID FROM %1 A").arg(QString::fromLatin1(c.table))});
  {
    // A persistent class of no business class, and a key that is no
    // descriptor's: neither is a class moniker.
    TOvPersistClassDescriptor d;
    d.OpenDescriptor(guidOf(0x05), toWrite);
    d.PersistClassName = QStringLiteral("Helper");
    d.BeginEdit();
    d.EndEdit();
    TOvRepository repo;
    repo.SetRootKey(0);
    // The key is made but given no values; the listing below must pass over it although it stands
    // among the class descriptors.
    ASSERT_TRUE(repo.OpenKey(QStringLiteral("\\PERSISTENCE\\CLASSES\\Notes"), true));
  }
  // A class registered with a name only.
  const GUID nameOnly = guidOf(0x40);
  {
    TOvRepository repo;
    repo.SetRootKey(3);
    // The registration exists but names no generator and no persistent class, so creation must
    // fail just as it does for a class never written.
    ASSERT_TRUE(repo.StoreValuesEx(u'\\' + OvPackGUID(nameOnly), true, false, QStringLiteral("Name"),
                                   OvOneElementArray(OvVariant(QStringLiteral("Bez generátoru")))));
  }

  auto space = OvCreateObjectSpace(false);
  QStringList expected;
  // Persistent keys 0x10, 0x20 and 0x30 belong to entries 1, 2 and 0.
  for (int i : {1, 2, 0}) expected << OvPackGUID(classes[i].classId);  // by persistent class key
  EXPECT_EQ(space->ClassMonikers(), expected);

  for (const Cls& c : classes) {
    SCOPED_TRACE(c.table);
    // The identifier goes through its text form and back, so the test also covers the packing that
    // the monikers use.
    const auto object = space->CreateObject(OvUnPackGUID(OvPackGUID(c.classId)));
    EXPECT_EQ(object->ClassId(), c.classId);
    EXPECT_EQ(object->GeneratorId(), c.generator);
    EXPECT_EQ(object->PersistClassId(), c.persist);
    TOvPersistSQLClassDescriptor sql;
    ASSERT_TRUE(sql.Open(QString::fromLatin1(kOvSqlEngineName), object->PersistClassId(), toBrowse));
    // The expected text still holds "{F}" for two of the classes: the descriptor keeps the
    // placeholder, and the prefix is put in only when a statement is prepared.
    EXPECT_EQ(sql.GetCmdAllIDs(), QStringLiteral("SELECT A.ID FROM %1 A").arg(QString::fromLatin1(c.table)));
    TOvRepository repo;
    repo.SetRootKey(3);
    ASSERT_TRUE(repo.OpenKey(OvPackGUID(c.classId), false));
    EXPECT_EQ(repo.ReadString(QStringLiteral("Name")), QStringLiteral("Třída ") + QString::fromLatin1(c.table));
  }
  // 0x40 has a registration with a name only, 0x50 has none at all; both give the same code.
  for (const GUID& g : {nameOnly, guidOf(0x50)})
    EXPECT_EQ(raisedCode([&] { space->CreateObject(g); }), errClassNotCreatable) << OvPackGUID(g).toStdString();
}

TEST_F(RepositorySeams, SitesAndTheNestList) {
  auto space = OvCreateObjectSpace(false);
  EXPECT_EQ(space->ActualSite(), QString());
  EXPECT_EQ(space->MasterSite(), QString());
  EXPECT_TRUE(OvReadNestList(QStringLiteral("11")).isEmpty());

  OvWriteSiteCodes(QStringLiteral("12"), QStringLiteral("11"));
  OvWriteNestList({QStringLiteral("11"), QStringLiteral("13"), QStringLiteral("12")});
  // The same object space answered with empty codes before the write, so it must read the sites
  // anew at each call and not keep the first answer.
  EXPECT_EQ(space->ActualSite(), QStringLiteral("12"));
  EXPECT_EQ(space->MasterSite(), QStringLiteral("11"));
  // The order is the one written, not a sorted one: 13 stays before 12.
  EXPECT_EQ(OvReadNestList(QStringLiteral("11")),
            QStringList({QStringLiteral("11"), QStringLiteral("13"), QStringLiteral("12")}));
  // An empty list replaces the stored one; it is not taken as "nothing to change".
  OvWriteNestList({});
  EXPECT_TRUE(OvReadNestList(QStringLiteral("11")).isEmpty());
}

// Lists written by others: records with more members, or without "Code".
TEST_F(RepositorySeams, NestRecordsAsStored) {
  // The code stands second, behind another member, and in lower case, so the reader has to find it
  // by name and without regard to case.
  const auto code = [](const char* c) {
    return [c](TOvParameters& p) {
      p.AddOfType(3, QStringLiteral("Number"), 0)->SetAsInteger(7);
      p.AddOfType(1, QStringLiteral("code"), 1)->SetAsString(QString::fromLatin1(c));
    };
  };
  const auto noCode = [](TOvParameters& p) { p.AddOfType(1, QStringLiteral("Name"), 0)->SetAsString(QStringLiteral("x")); };
  storeNestData(nestRecords(3, {code("11"), noCode, code("14")}));
  // The second record has no code and takes the site passed to the reader, here 99; it is neither
  // dropped nor left empty.
  EXPECT_EQ(OvReadNestList(QStringLiteral("99")),
            QStringList({QStringLiteral("11"), QStringLiteral("99"), QStringLiteral("14")}));

  // A count beyond the records fails at the end of the data.
  storeNestData(nestRecords(5, {code("11"), code("12")}));
  // The third read finds no more data. The error reaches the caller, and the two records already
  // read are not returned as a shorter list.
  EXPECT_THROW(OvReadNestList(QStringLiteral("11")), EReadError);
  // Not a byte array: no list.
  storeNestData(OvVariant(QStringLiteral("11;12")));
  EXPECT_TRUE(OvReadNestList(QStringLiteral("11")).isEmpty());
}
