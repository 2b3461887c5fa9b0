// The searches and repairs of the relation wizard on the demo company
// database, on SQLite and on the embedded Firebird engine.
#include "RelTestDb.h"
#include "OvTestSupport.h"
#include "uRelations.h"

#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
const OvTestEngine kEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded};

QList<TOvRelationFinding> acceptAll(QList<TOvRelationFinding> findings) {
  for (TOvRelationFinding& f : findings) f.Accepted = true;
  return findings;
}

const QString kRelationInsert =
    QStringLiteral("insert into {F}relations (id, leftside_id, rightside_id, rel_def) values (:id, '%1', %2, 203)");
} // namespace

class RelationsOnEngine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override {
    db = std::make_unique<RelTestDb>(GetParam());
    space = db->open();
  }
  QStringList find(int item) const { return RelKeys(TOvRelationRepair(*space).FindErrors(item)); }
  TOvRelationRepairResult repair(const QList<TOvRelationFinding>& findings) const {
    return TOvRelationRepair(*space).Repair(findings);
  }
  // A relation 203 from the first ledger record to the right side given as
  // an SQL literal, with a new identifier.
  void addRelation(const QString& id, const QString& rightSide) const {
    const QString left = db->column(QStringLiteral("select min(id) from {F}generalledger")).value(0);
    db->exec(kRelationInsert.arg(left, rightSide), id);
  }

  std::unique_ptr<RelTestDb> db;
  std::unique_ptr<TOvObjectSpace> space;
};

TEST_P(RelationsOnEngine, EachItemFindsItsPlantedKindsInKindOrder) {
  const QString k1 = RelKey(db->planted(rkMissingSourceGroup));
  const QString k2 = RelKey(db->planted(rkStaleLedgerRelation));
  const QString k3 = RelKey(db->planted(rkUntiedLedgerRecord));
  ASSERT_FALSE(db->planted(rkUntiedLedgerRecord).Id.isEmpty());
  const struct {
    int item;
    QStringList expected;
  } cases[] = {{0, {k1}}, {1, {k2}}, {2, {k3}}, {kSearchAll, {k1, k2, k3}}};
  for (const auto& c : cases) EXPECT_EQ(find(c.item), c.expected) << "item " << c.item;

  // Every finding starts as not accepted; the other company has none.
  for (const TOvRelationFinding& f : TOvRelationRepair(*space).FindErrors(kSearchAll)) EXPECT_FALSE(f.Accepted);
  EXPECT_TRUE(TOvRelationRepair(*db->open(QStringLiteral("F02"))).FindErrors(kSearchAll).isEmpty());
}

// Only what was accepted changes; a second repair of the rest leaves
// nothing to find, and the repairs did what their kind says.
TEST_P(RelationsOnEngine, RepairsOnlyTheAcceptedFindings) {
  QList<TOvRelationFinding> findings = TOvRelationRepair(*space).FindErrors(kSearchAll);
  ASSERT_EQ(findings.size(), 3);
  findings[0].Accepted = true;
  findings[2].Accepted = true;
  const TOvRelationRepairResult first = repair(findings);
  EXPECT_FALSE(first.Failed) << first.Error.toStdString();
  EXPECT_EQ(first.Repaired, 2);
  EXPECT_EQ(first.Kept, 1);
  EXPECT_FALSE(space->InTransaction());
  EXPECT_EQ(db->found(kSearchAll), QStringList{RelKey(findings[1])});

  const QString group = findings[0].Id, relation = findings[1].Id, record = findings[2].Id;
  EXPECT_EQ(db->column(QStringLiteral("select id from {F}sourcegroups where id = :id"), group), QStringList{group});
  EXPECT_TRUE(db->column(QStringLiteral("select id from {F}generalledger where id = :id"), record).isEmpty());
  EXPECT_EQ(db->column(QStringLiteral("select id from {F}relations where id = :id"), relation), QStringList{relation});

  const TOvRelationRepairResult second = repair(acceptAll(TOvRelationRepair(*space).FindErrors(kSearchAll)));
  EXPECT_EQ(second.Repaired, 1);
  EXPECT_TRUE(db->found(kSearchAll).isEmpty());
  EXPECT_TRUE(db->column(QStringLiteral("select id from {F}relations where id = :id"), relation).isEmpty());
}

// Searching again appends the findings again; each is still applied once,
// so inserting the missing source group twice does not fail the repair.
TEST_P(RelationsOnEngine, FindingsListedTwiceAreRepairedOnce) {
  TOvRelationRepair relations(*space);
  QList<TOvRelationFinding> findings = relations.FindErrors(kSearchAll) + relations.FindErrors(kSearchAll);
  ASSERT_EQ(findings.size(), 6);
  const TOvRelationRepairResult result = repair(acceptAll(findings));
  EXPECT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Repaired, 6);
  EXPECT_EQ(result.Kept, 0);
  EXPECT_TRUE(db->found(kSearchAll).isEmpty());
  EXPECT_EQ(db->column(QStringLiteral("select count(*) from {F}sourcegroups where id = :id"), findings[0].Id),
            QStringList{QStringLiteral("1")});
}

// A statement that fails after others ran takes them back with it.
TEST_P(RelationsOnEngine, AFailingStatementUndoesTheOnesBefore) {
  addRelation(QStringLiteral("REL0000X11"), QStringLiteral("'GRP0000X11'"));
  const QStringList before = find(kSearchAll);
  QList<TOvRelationFinding> findings = acceptAll(TOvRelationRepair(*space).FindErrors(kSearchAll));
  ASSERT_EQ(findings.size(), 4);
  ASSERT_EQ(findings[1].Kind, rkMissingSourceGroup);
  // Someone else creates the second missing group meanwhile: its insert
  // fails after the first group's insert has run.
  db->exec(QStringLiteral("insert into {F}sourcegroups (id) values (:id)"), findings[1].Id);

  const TOvRelationRepairResult result = repair(findings);
  EXPECT_TRUE(result.Failed);
  EXPECT_FALSE(result.Error.isEmpty());
  EXPECT_EQ(result.Repaired, 0);
  EXPECT_EQ(result.Kept, 4);
  EXPECT_FALSE(space->InTransaction());
  QStringList expected = before;
  expected.removeOne(RelKey(findings[1]));
  EXPECT_EQ(db->found(kSearchAll), expected) << "the first group's insert was rolled back";
}

// A relation with an empty right side is listed without identifier and
// never repaired: there is no source group to create. Identifiers are bound
// as data, so quotes in them change nothing.
TEST_P(RelationsOnEngine, FindingsWithoutIdentifierAreKeptAndIdentifiersAreData) {
  addRelation(QStringLiteral("REL0002X11"), QStringLiteral("''"));
  addRelation(QStringLiteral("REL0003X11"), QStringLiteral("'O''x'';--'"));
  const QString countGroups = QStringLiteral("select count(*) from {F}sourcegroups");
  const int groups = db->column(countGroups).value(0).toInt();

  QList<TOvRelationFinding> findings = acceptAll(TOvRelationRepair(*space).FindErrors(0));
  ASSERT_EQ(findings.size(), 3);
  int withoutId = 0;
  for (const TOvRelationFinding& f : findings) withoutId += f.Repairable() ? 0 : 1;
  EXPECT_EQ(withoutId, 1);

  const TOvRelationRepairResult result = repair(findings);
  EXPECT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Repaired, 2);
  EXPECT_EQ(result.Kept, 1);
  EXPECT_EQ(db->column(countGroups).value(0).toInt(), groups + 2);
  const QString quoted = QStringLiteral("O'x';--");
  EXPECT_EQ(db->column(QStringLiteral("select id from {F}sourcegroups where id like :id"), quoted + u'%').value(0).trimmed(),
            quoted);
  const QStringList left = db->found(0);
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0].mid(2).trimmed().isEmpty()) << left[0].toStdString();
}

TEST_P(RelationsOnEngine, NoFindingsGiveAnEmptyListAndAnEmptyRepair) {
  RelTestDb empty(GetParam(), false);
  const auto emptySpace = empty.open();
  TOvRelationRepair relations(*emptySpace);
  for (int item = 0; item <= kSearchAll; ++item) EXPECT_TRUE(relations.FindErrors(item).isEmpty()) << item;
  const TOvRelationRepairResult result = relations.Repair({});
  EXPECT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Repaired, 0);
  EXPECT_EQ(result.Kept, 0);
  EXPECT_FALSE(emptySpace->InTransaction()) << "the empty transaction was committed";
}

INSTANTIATE_TEST_SUITE_P(Engines, RelationsOnEngine, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// Without a connection the search raises the layer's error and the repair
// reports it.
TEST(Relations, ClosedConnectionFailsTheSearchAndIsToldByTheRepair) {
  TOvObjectSpace space(false, std::make_shared<OvMemoryConnections>(), std::make_shared<OvMemoryRepositoryView>());
  EXPECT_THROW(TOvRelationRepair(space).FindErrors(kSearchAll), EOvObjSpaceError);
  const TOvRelationRepairResult result =
      TOvRelationRepair(space).Repair({{rkStaleLedgerRelation, QStringLiteral("REL0000011"), true}});
  EXPECT_TRUE(result.Failed);
  EXPECT_TRUE(result.Error.startsWith(QStringLiteral("(8203)"))) << result.Error.toStdString();
}
