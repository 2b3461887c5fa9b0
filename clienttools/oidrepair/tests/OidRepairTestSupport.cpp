/*
 * Sets up a demo database with a matching repository for the tests of the identifier check, and
 * runs the check on it. OvMakeOidDemo creates both, then installs the services through which
 * object spaces find the connection, classes and sites; the helpers that open a space depend on it
 * having run. Tests may then change data with OvDemoSql or OvSetClassValue, call OvRunRepair, and
 * compare its recorded events with what OvReadGenerators finds in the table.
 */
#include "OidRepairTestSupport.h"

#include "uFunc.h"
#include "uObjSpace.h"
#include "uParams.h"
#include "uRepObj.h"
#include "uRepos.h"

#include <QDataStream>
#include <QRegularExpression>
#include <gtest/gtest.h>

std::string str(const QString& s) { return s.toStdString(); }

// The reference points into Demo.Classes and is valid only as long as that list is unchanged. An
// unknown name throws.
const TOvDemoClass& OidDemo::ClassNamed(const QString& name) const {
  for (const TOvDemoClass& c : Demo.Classes)
    if (c.Name == name) return c;
  throw std::runtime_error("no demo class " + name.toStdString());
}

const TOvDemoFault& OidDemo::Fault(TOvDemoFaultKind kind) const {
  for (const TOvDemoFault& f : Demo.Faults)
    if (f.Kind == kind) return f;
  throw std::runtime_error("no such demo fault");
}

namespace {
const GUID kConnection{0x01D0E3A1, 0x17, 0x7, {1, 2, 3, 4, 5, 6, 7, 8}};

void storeValues(TOvRootKey root, const QString& key, const QString& names, const QList<OvVariant>& items) {
  TOvRepository r;
  r.SetRootKey(root);
  // The upper bound is inclusive: three items make an array 0 to 2. The names list carries one
  // name with a closing semicolon for each item, in the same order.
  OvVariant values = OvVariant::CreateArray(0, int32_t(items.size()) - 1, varVariant);
  for (int i = 0; i < items.size(); ++i) values.SetElement(i, items[i]);
  if (!r.StoreValuesEx(key, true, false, names, values)) throw std::runtime_error("cannot write " + key.toStdString());
}

// The nest list as the replication part of the system stores it: a count
// and one parameter record with "Code" per nest.
OvVariant nestRecords(const QStringList& nests) {
  TOvVariantStream stream;
  {
    QDataStream out(&stream);
    // QDataStream writes big-endian by default; with this, two nests give the bytes 02 00 00 00.
    // The block ends the QDataStream before StoreObject writes to the same stream.
    out.setByteOrder(QDataStream::LittleEndian);
    out << qint32(nests.size());
  }
  for (const QString& nest : nests) {
    TOvParameters record;
    record.AddOfType(1, QStringLiteral("Code"), 1)->SetAsString(nest);
    stream.StoreObject(record);
  }
  OvVariant bytes;
  stream.StoreToVariant(bytes);
  return bytes;
}

void writeRepository(const TOvDemoDatabase& demo) {
  for (const TOvDemoClass& c : demo.Classes) {
    // ClassIdentifiers looks a class up by its packed identifier, so it is found only if its
    // Moniker is that same text.
    storeValues(3, u'\\' + c.Moniker, QStringLiteral("Name;Generator;PersistClass;"),
                {OvVariant(c.Name), OvVariant(OvPackGUID(c.Generator)), OvVariant(OvPackGUID(c.PersistClass))});
    TOvPersistSQLClassDescriptor sql;
    sql.Open(QStringLiteral("INTERBASE"), c.PersistClass, toWrite);
    sql.SqlText1 = c.SelectAllIds();
    sql.BeginEdit();
    sql.EndEdit();
  }
  storeValues(0, QStringLiteral("\\Replics"), QStringLiteral("ActualSite;MasterSite;"),
              {OvVariant(demo.ActualSite), OvVariant(demo.MasterSite)});
  storeValues(0, QStringLiteral("\\Replics\\Nests"), QStringLiteral("DATA;"), {nestRecords(demo.Nests)});
}

// The layer reads classes and sites through its seam; here from the
// repository the test wrote.
class RepositoryView : public IOvRepositoryView {
public:
  explicit RepositoryView(QStringList monikers) : monikers_(std::move(monikers)) {}
  QStringList ClassMonikers() override { return monikers_; }
  bool ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) override {
    TOvRepository r;
    r.SetRootKey(3);
    if (!r.OpenKey(u'\\' + OvPackGUID(classId), false)) return false;
    generator = OvUnPackGUID(r.ReadString(QStringLiteral("Generator")));
    persistClass = OvUnPackGUID(r.ReadString(QStringLiteral("PersistClass")));
    // A class whose key exists still fails when either identifier is null.
    return !generator.isNull() && !persistClass.isNull();
  }
  QString ActualSite() override { return site(QStringLiteral("ActualSite")); }
  QString MasterSite() override { return site(QStringLiteral("MasterSite")); }

private:
  static QString site(const QString& name) {
    TOvRepository r;
    // A missing key gives an empty site name, not an error.
    return r.OpenKey(QStringLiteral("\\Replics"), false) ? r.ReadString(name) : QString();
  }
  QStringList monikers_;
};
}  // namespace

OidDemo OvMakeOidDemo(OvTestEngine engine, const OidDemoOptions& options) {
  OidDemo d;
  d.Engine = engine;
  d.Repository = OvFreshTestRepository();
  const OvTestDatabase place = OvTestDatabasePlace(engine, QStringLiteral("demo"));
  TOvDemoOptions demoOptions;
  demoOptions.Address = place.Address;
  demoOptions.Password = place.Password;
  demoOptions.Companies = options.Companies;
  demoOptions.Rows = options.Rows;
  d.Demo = OvCreateDemoDatabase(demoOptions);
  d.Password = place.Password;
  d.Connection = kConnection;
  d.ConnectionName = QStringLiteral("Demo");
  writeRepository(d.Demo);
  auto connections = std::make_shared<OvMemoryConnections>();
  connections->Add(d.Connection, d.ConnectionName, d.Demo.Address, d.Password);
  QStringList monikers;
  for (const TOvDemoClass& c : d.Demo.Classes) monikers << c.Moniker;
  // Sorting makes the class order the same whatever order the demo lists them in.
  monikers.sort();
  OvSetObjectSpaceServices(connections, std::make_shared<RepositoryView>(monikers));
  return d;
}

void OvSetClassValue(const QString& moniker, const QString& name, const QString& value) {
  // RepositoryView reads the key anew on each call, so the change shows without installing the
  // services again.
  storeValues(3, u'\\' + moniker, name + u';', {OvVariant(value)});
}

std::unique_ptr<TOvObjectSpace> OvOpenDemoSpace(const OidDemo& demo) {
  auto space = OvCreateObjectSpace(false);
  space->OpenConnection(demo.Connection, QString(), 0);
  return space;
}

void OvDemoSql(const OidDemo& demo, const QStringList& statements, const TOvSqlValues& values) {
  auto space = OvOpenDemoSpace(demo);
  for (const QString& statement : statements) {
    // Starts afresh for each statement; otherwise the parameters would pile up from one to the
    // next.
    TOvParameters args;
    args.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)->SetAsString(statement);
    for (const auto& [name, value] : values) args.AddOf<TOvStringParameter>(name, pkInput)->SetAsString(value);
    space->DynamicSqlStorage().NewAction(0)->ExecuteAction(TOvStorageAction::acExecuteSql, args);
  }
}

OidGenerators OvReadGenerators(const OidDemo& demo) {
  auto space = OvOpenDemoSpace(demo);
  TOvParameters row;
  row.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)
      ->SetAsString(QStringLiteral("SELECT CLSID, Site, LastOID FROM Generators"));
  auto action = space->DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, row);
  OidGenerators rows;
  // row carried the statement in and now takes each line read, so parameters 0, 1 and 2 are CLSID,
  // Site and LastOID. Trimming keeps padding out of the map keys; a repeated pair would overwrite
  // the earlier entry.
  while (action->ReadLine(row))
    rows[{row.GetParam(0)->AsString().trimmed(), row.GetParam(1)->AsString().trimmed()}] =
        row.GetParam(2)->AsString().trimmed();
  return rows;
}

// ---------------------------------------------------------------------------

void OidRecordingView::AddLogRow(const QString& text, const QDateTime& time) {
  events.push_back({Event::Log, text});
  // Only log events have a time: after a log, a progress and a log event, times holds two entries,
  // and times[1] belongs to Lines()[1], not to events[1].
  times.push_back(time);
}
void OidRecordingView::ShowMainProgress(int position, int max) { events.push_back({Event::Main, {}, position, max}); }
void OidRecordingView::ShowPartProgress(int position, int max) { events.push_back({Event::Part, {}, position, max}); }

QStringList OidRecordingView::Lines() const {
  QStringList lines;
  for (const Event& e : events)
    if (e.kind == Event::Log) lines << e.text;
  return lines;
}

QStringList OidRecordingView::Lines(int number) const {
  // The closing bracket keeps numbers apart: 1 gives (1), which does not match a line starting
  // with (10).
  const QString tag = QStringLiteral("(%1)").arg(number);
  QStringList lines;
  for (const QString& line : Lines())
    if (line.startsWith(tag)) lines << line;
  return lines;
}

OidRun OvRunRepair(const OidDemo& demo, bool checkOnly) {
  OidRun run;
  TOvGeneratorRepair repair(run.view);
  repair.CheckOnly = checkOnly;
  try {
    repair.OpenConnection(demo.Connection, demo.ConnectionName);
    repair.Process();
  } catch (...) {
    // The error is kept as text, so the test can still examine the log and summary gathered up to
    // it.
    run.error = OvCurrentExceptionMessage();
  }
  run.summary = repair.Summary;
  return run;
}
