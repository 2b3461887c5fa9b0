/*
 * Builds demo databases with OvCreateDemoDatabase, reads them back through the object-space layer
 * and compares the result with the description the call returned. The engine-parameterised tests
 * make a database through the fixture, open a Reader on it and check identifiers, generator rows
 * and the relation wizard's searches and repairs. The plain tests use SQLite and cover exact row
 * counts and refused options. The Faults list of the description serves as the expectation: it is
 * brought into the shape of the reader's findings, so a fault planted but not found, or found but
 * not planted, fails a test.
 */
#include "DemoReader.h"
#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "uDemoDb.h"
#include "uFunc.h"
#include "uObjSpace.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {
std::string str(const QString& s) { return s.toStdString(); }

const GUID kConnection{0x0DE30001, 1, 2, {3, 4}};

using Finding = OvDemoFinding;

QList<OvDemoClassInfo> classInfo(const TOvDemoDatabase& demo) {
  QList<OvDemoClassInfo> list;
  for (const TOvDemoClass& c : demo.Classes) list.append({c.Moniker, c.Generator, c.Table});
  return list;
}

// Registers the database under kConnection and its classes in an in-memory repository, then opens
// the connection. The prefix selects the company: F01 or F02 confines a test to that company,
// while tests that count identifiers over the tables of all companies pass an empty one.
std::unique_ptr<TOvObjectSpace> openSpace(const TOvDemoDatabase& demo, const QString& password, const QString& prefix) {
  auto connections = std::make_shared<OvMemoryConnections>();
  connections->Add(kConnection, QStringLiteral("Demo"), demo.Address, password);
  auto repository = std::make_shared<OvMemoryRepositoryView>();
  for (const TOvDemoClass& c : demo.Classes) repository->Classes.push_back({c.ClassId, c.Generator, c.PersistClass});
  auto space = std::make_unique<TOvObjectSpace>(false, connections, repository);
  space->OpenConnection(kConnection, prefix, 0);
  return space;
}

// A base class rather than a member of Reader: bases are constructed in the order they are listed,
// so the space exists before OvDemoReader receives a reference to it, and it is destroyed after
// OvDemoReader. Swapping the two bases would dereference an empty pointer.
struct OwnSpace {
  std::unique_ptr<TOvObjectSpace> space;
};

// The demo database read through an object space on in-memory seams.
class Reader : public OwnSpace, public OvDemoReader {
public:
  Reader(const TOvDemoDatabase& demo, const QString& password, const QString& prefix)
      : OwnSpace{openSpace(demo, password, prefix)},
        OvDemoReader(*space, classInfo(demo), demo.Companies, demo.Nests) {}
  // Hides the base method so that tests can pass the class itself; the table name goes on with its
  // "{F}" still in place.
  QStringList ids(const TOvDemoClass& c) { return OvDemoReader::ids(c.Table); }
};

// Keeps the three kinds that concern generator rows and drops company and text, which leaves the
// tuple that generatorFindings() yields. UncheckedNest is left out on purpose, because the reader
// must not report it.
std::set<Finding> plantedGeneratorFaults(const TOvDemoDatabase& demo) {
  std::set<Finding> planted;
  for (const TOvDemoFault& f : demo.Faults)
    if (f.Kind == TOvDemoFaultKind::LaggingGenerator || f.Kind == TOvDemoFaultKind::MissingGenerator ||
        f.Kind == TOvDemoFaultKind::ForeignNestGenerator)
      planted.insert({f.Kind, f.Moniker, f.Nest, f.Id, f.LastOID});
  return planted;
}

// Identifiers come in planting order, which matters to callers that compare the list with the rows
// of a query.
QStringList plantedIds(const TOvDemoDatabase& demo, TOvDemoFaultKind kind) {
  QStringList ids;
  for (const TOvDemoFault& f : demo.Faults)
    if (f.Kind == kind) ids << f.Id;
  return ids;
}

} // namespace

class OvDemoOnEngine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  // Stores the place in the fixture before making the database, because the test body needs its
  // password afterwards to open a Reader.
  TOvDemoDatabase make(int companies, qint64 rows, bool withData = true) {
    place = OvTestDatabasePlace(GetParam(), QStringLiteral("demo"));
    TOvDemoOptions options;
    options.Address = place.Address;
    options.Password = place.Password;
    options.Companies = companies;
    options.Rows = rows;
    options.WithData = withData;
    return OvCreateDemoDatabase(options);
  }
  OvTestDatabase place;
};

TEST_P(OvDemoOnEngine, ReadsBackThroughTheLayerWithItsFaults) {
  const TOvDemoDatabase demo = make(2, 700);
  EXPECT_EQ(demo.Companies, QStringList({QStringLiteral("F01"), QStringLiteral("F02")}));
  EXPECT_EQ(demo.MasterSite, QStringLiteral("11"));
  EXPECT_TRUE(demo.Nests.contains(demo.MasterSite));
  Reader db(demo, place.Password, QString());

  // The prefixes are zero-padded, so the text order of the query is also the order in which the
  // companies were made.
  EXPECT_EQ(db.column(QStringLiteral("SELECT A.Prefix FROM SecurityDomains A ORDER BY A.Prefix")), demo.Companies);
  EXPECT_EQ(db.space->ClassMonikers().size(), demo.Classes.size());

  // The identifiers: as many as asked for, ten characters, known nests.
  qint64 total = 0;
  std::set<QString> monikers;
  for (const TOvDemoClass& c : demo.Classes) {
    SCOPED_TRACE(str(c.Name));
    const auto object = db.space->CreateObject(c.ClassId);
    EXPECT_EQ(object->GeneratorId(), c.Generator);
    monikers.insert(c.Moniker);
    const QStringList ids = db.ids(c);
    // The writer counted c.Rows at each insert, over the tables of every company, so this compares
    // its count with what the layer reads.
    EXPECT_EQ(ids.size(), c.Rows);
    total += ids.size();
    for (const QString& id : ids) {
      ASSERT_EQ(id.size(), 10) << str(id);
      // The counter takes the first eight characters, so mid(8) is the nest code. "00" is accepted
      // separately because it is not in the nest list.
      EXPECT_TRUE(demo.Nests.contains(id.mid(8)) || id.endsWith(QStringLiteral("00"))) << str(id);
    }
  }
  EXPECT_EQ(total, 700);
  EXPECT_EQ(demo.Rows, 700);
  EXPECT_EQ(monikers.size(), demo.Classes.size());

  // Generators: exactly the planted faults, of every kind.
  const std::set<Finding> planted = plantedGeneratorFaults(demo);
  EXPECT_EQ(db.generatorFindings(), planted);
  std::map<TOvDemoFaultKind, int> kinds;
  // The first tuple element is the fault kind. The two lagging rows are invoices in nest 12 and
  // ledger records in the master nest.
  for (const Finding& f : planted) ++kinds[std::get<0>(f)];
  EXPECT_EQ(kinds[TOvDemoFaultKind::LaggingGenerator], 2);
  EXPECT_EQ(kinds[TOvDemoFaultKind::MissingGenerator], 1);
  EXPECT_EQ(kinds[TOvDemoFaultKind::ForeignNestGenerator], 1);

  // The checked nests leave the master out, so whatever has data there has
  // a generator row for it.
  for (const TOvDemoClass& c : demo.Classes) {
    const QStringList ids = db.ids(c);
    const bool data =
        std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return id.endsWith(demo.MasterSite); });
    const auto rows = db.rows(QStringLiteral("SELECT A.LastOID FROM Generators A WHERE A.CLSID = '%1' AND A.Site = '%2'")
                                  .arg(OvPackGUID(c.Generator), demo.MasterSite));
    EXPECT_EQ(rows.size(), data ? 1 : 0) << str(c.Name);
  }

  // Nest "00" has data but no generator: the rules skip it (else the class
  // would fail on a nest it does not know).
  const QStringList unchecked = plantedIds(demo, TOvDemoFaultKind::UncheckedNest);
  ASSERT_EQ(unchecked.size(), 3);
  QStringList allIds;
  for (const TOvDemoClass& c : demo.Classes) allIds << db.ids(c);
  for (const QString& id : unchecked) {
    EXPECT_TRUE(id.endsWith(QStringLiteral("00"))) << str(id);
    EXPECT_TRUE(allIds.contains(id)) << str(id);
  }
  EXPECT_TRUE(db.rows(QStringLiteral("SELECT A.CLSID FROM Generators A WHERE A.Site = '00'")).isEmpty());
}

// The wizard finds each planted broken relation, and repairing all of them
// leaves nothing for the wizard nor anything new for the generators.
TEST_P(OvDemoOnEngine, BrokenRelationsRepairWithoutNewFindings) {
  const TOvDemoDatabase demo = make(2, 900);
  // The broken relations are planted in the first company only, hence F01 here and the check of
  // F02 at the end.
  Reader db(demo, place.Password, QStringLiteral("F01"));
  const std::set<Finding> generatorsBefore = db.generatorFindings();

  // Repairs are collected first and run afterwards in one transaction, so that each search sees
  // the database before anything has been changed.
  QList<std::pair<const OvDemoWizardKind*, QString>> repairs;
  for (const OvDemoWizardKind& kind : kOvDemoWizard) {
    const QList<QStringList> found = db.rows(QString::fromLatin1(kind.search));
    QStringList ids;
    for (const QStringList& row : found) ids << row[0];
    EXPECT_EQ(ids, plantedIds(demo, kind.fault)) << kind.search;
    for (const QString& id : ids) repairs.append({&kind, id});
    if (kind.fault == TOvDemoFaultKind::UntiedLedgerRecord && !found.isEmpty()) {
      // The untied record gets the ledger count of its company as its row number, which is 94 for
      // 900 rows and two companies. 94 % 3 picks the queue FP and 94 % 12 the period 2024/11. A
      // different row count could pick the queue ID, which this pattern does not accept.
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^F[VP]-\\d+/2024/\\d\\d$")).match(found[0][1]).hasMatch())
          << str(found[0][1]);
    }
  }
  ASSERT_EQ(repairs.size(), 3);

  db.space->StartTransaction();
  for (const auto& [kind, id] : repairs) db.rows(QString::fromLatin1(kind->repair), id);
  db.space->Commit();
  for (const OvDemoWizardKind& kind : kOvDemoWizard) EXPECT_TRUE(db.rows(QString::fromLatin1(kind.search)).isEmpty()) << kind.search;
  // Holds because ordinary records of the same nest were written after the planted ones, so the
  // highest identifiers stay where they were.
  EXPECT_EQ(db.generatorFindings(), generatorsBefore);

  // The other company has no broken relations.
  Reader other(demo, place.Password, QStringLiteral("F02"));
  for (const OvDemoWizardKind& kind : kOvDemoWizard) EXPECT_TRUE(other.rows(QString::fromLatin1(kind.search)).isEmpty());
}

TEST_P(OvDemoOnEngine, SchemaOnlyHasTheCompaniesAndNoData) {
  // Zero rows are accepted here because the minimum is checked only when data is wanted.
  const TOvDemoDatabase demo = make(3, 0, false);
  Reader db(demo, place.Password, QString());
  EXPECT_EQ(db.column(QStringLiteral("SELECT A.Prefix FROM SecurityDomains A ORDER BY A.Prefix")), demo.Companies);
  EXPECT_TRUE(db.rows(QStringLiteral("SELECT A.Site FROM Generators A")).isEmpty());
  for (const TOvDemoClass& c : demo.Classes) EXPECT_TRUE(db.ids(c).isEmpty()) << str(c.Name);
  EXPECT_TRUE(demo.Faults.isEmpty());
  EXPECT_EQ(demo.Rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, OvDemoOnEngine, ::testing::ValuesIn(kOvTestEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// ---------------------------------------------------------------------------

TEST(OvDemoDatabase, RowsAreExactlyWhatWasAskedFor) {
  // The minimum for one company is 54 rows. With 55 the single spare row becomes a product, since
  // the share of the company rounds down to 0. The larger cases leave remainders in the divisions
  // of the plan, which must still add up to the exact number.
  struct Case {
    int companies;
    qint64 rows;
  } cases[] = {{1, OvDemoMinimumRows(1)}, {1, OvDemoMinimumRows(1) + 1}, {3, 1000}, {2, 12345}, {5, 4099}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.companies << " companies, " << c.rows << " rows");
    const OvTestDatabase place = OvTestDatabasePlace(OvTestEngine::SQLite, QStringLiteral("rows"));
    TOvDemoOptions options;
    options.Address = place.Address;
    options.Companies = c.companies;
    options.Rows = c.rows;
    const TOvDemoDatabase demo = OvCreateDemoDatabase(options);
    Reader db(demo, QString(), QString());
    qint64 total = 0;
    // The inner c is a class and hides the case until the loop ends; c.rows below is the case
    // again.
    for (const TOvDemoClass& c : demo.Classes) total += db.ids(c).size();
    EXPECT_EQ(total, c.rows);
    // Also holds for a single company, where the lagging ledger row is derived in a different way
    // than with several.
    EXPECT_EQ(plantedGeneratorFaults(demo).size(), 4u);
    EXPECT_EQ(db.generatorFindings(), plantedGeneratorFaults(demo));
  }
}

TEST(OvDemoDatabase, RefusesWhatItCannotMake) {
  const OvTestDatabase place = OvNewTestDatabase(OvTestEngine::SQLite, QStringLiteral("taken"));
  // mid(7) drops the seven characters that precede the path in the address.
  OvPutFile(place.Address.mid(7), QByteArray("not to be overwritten"));
  const QByteArray before = OvFileBytes(place.Address.mid(7));
  TOvDemoOptions options;

  // The first case passes the option checks and is refused when the database is to be created. The
  // others are refused earlier, so the ".new" file must not appear. Two companies need 91 rows,
  // which makes 90 the largest number that is too small.
  struct Case {
    const char* what;
    QString address;
    int companies;
    qint64 rows;
    int code;
  } cases[] = {
      {"existing database", place.Address, 2, 10000, errDatabaseCreate},
      {"too few rows", place.Address + QStringLiteral(".new"), 2, OvDemoMinimumRows(2) - 1, errDatabaseCreate},
      {"no companies", place.Address + QStringLiteral(".new"), 0, 10000, errDatabaseCreate},
      {"100 companies", place.Address + QStringLiteral(".new"), 100, 100000, errDatabaseCreate},
      {"no address", QStringLiteral("demo.db"), 2, 10000, errConnectionAddress},
  };
  for (const Case& c : cases) {
    options.Address = c.address;
    options.Companies = c.companies;
    options.Rows = c.rows;
    try {
      OvCreateDemoDatabase(options);
      // Reached only if no error was raised; without it a case that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << c.what;
    } catch (const EOvObjSpaceError& e) {
      EXPECT_EQ(e.Code, c.code) << c.what;
    }
  }
  EXPECT_EQ(OvFileBytes(place.Address.mid(7)), before) << "the existing database is untouched";
  EXPECT_FALSE(QFile::exists(place.Address.mid(7) + QStringLiteral(".new")));
}
