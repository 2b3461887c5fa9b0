/*
 * Creates a demo database on the chosen engine and registers it in an in-memory connection list
 * and repository view. Spaces from open() use these two directly, while install() hands them to
 * the code under test. The query helpers each open a space of their own, apart from the one a
 * tested window holds.
 */
#include "RelTestDb.h"

#include "DemoReader.h"

const GUID RelTestDb::kConnection{0x7E1A0001, 0x0018, 0x4002, {1, 8, 2, 0, 2, 4, 0, 1}};

RelTestDb::RelTestDb(OvTestEngine engine, bool withData)
    : connections(std::make_shared<OvMemoryConnections>()), repository(std::make_shared<OvMemoryRepositoryView>()) {
  place = OvTestDatabasePlace(engine, QStringLiteral("relations"));
  TOvDemoOptions options;
  options.Address = place.Address;
  options.Password = place.Password;
  options.Companies = 2;
  options.Rows = 900;
  options.WithData = withData;
  demo = OvCreateDemoDatabase(options);
  connections->Add(kConnection, QStringLiteral("Účetnictví demo"), demo.Address, place.Password);
  // The class entries come from the database just created, so the repository view agrees with it.
  for (const TOvDemoClass& c : demo.Classes) repository->Classes.push_back({c.ClassId, c.Generator, c.PersistClass});
}

std::unique_ptr<TOvObjectSpace> RelTestDb::open(const QString& prefix) const {
  auto space = std::make_unique<TOvObjectSpace>(false, connections, repository);
  space->OpenConnection(kConnection, prefix, 0);
  return space;
}

// Needed before the tested code calls OvCreateObjectSpace.
void RelTestDb::install() const { OvSetObjectSpaceServices(connections, repository); }

QList<QStringList> RelTestDb::rows(const QString& sql, const QString& id) const {
  const auto space = open();
  return OvDemoReader(*space, {}, {}, {}).rows(sql, id);
}

QStringList RelTestDb::column(const QString& sql, const QString& id) const {
  QStringList values;
  for (const QStringList& row : rows(sql, id)) values << row.value(0);
  return values;
}

// Kinds start at 1, so kind 2 reads faults[1]; only 1 to 3 are valid. Without a matching fault the
// result is a default finding.
TOvRelationFinding RelTestDb::planted(int kind) const {
  static const TOvDemoFaultKind faults[] = {TOvDemoFaultKind::MissingSourceGroup,
                                            TOvDemoFaultKind::StaleLedgerRelation,
                                            TOvDemoFaultKind::UntiedLedgerRecord};
  for (const TOvDemoFault& f : demo.Faults)
    if (f.Kind == faults[kind - 1]) return {kind, f.Id, false};
  return {};
}

// Takes the wizard's search item, counted from 0, not a kind.
QStringList RelTestDb::found(int searchItem) const {
  const auto space = open();
  return RelKeys(TOvRelationRepair(*space).FindErrors(searchItem));
}

QString RelKey(const TOvRelationFinding& f) { return QString::number(f.Kind) + u':' + f.Id; }

// Keeps the order of the findings, so comparing two lists also compares their order.
QStringList RelKeys(const QList<TOvRelationFinding>& findings) {
  QStringList keys;
  for (const TOvRelationFinding& f : findings) keys << RelKey(f);
  return keys;
}
