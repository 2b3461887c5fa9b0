// The ovdemo program: a whole installation on each engine, read back through
// the business-object layer on the repository, as the client tools read it.
#include "DemoReader.h"
#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"
#include "uRepObj.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
std::string str(const QString& s) { return s.toStdString(); }

using Ran = OvProgramRun;

Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  return OvRunProgram(program, args, env);
}

// The variable is first removed, so a password set in the shell that runs the tests cannot reach
// the program; the case without a password depends on that.
QProcessEnvironment environment(const QString& password = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("ISC_PASSWORD"));
  if (!password.isEmpty()) env.insert(QStringLiteral("ISC_PASSWORD"), password);
  return env;
}

// Only makes a name and creates nothing. The serial is shared by all stems, so no two calls in one
// run return the same path.
QString newFolder(const QString& stem) {
  static int serial = 0;
  return OvTestRoot() + QStringLiteral("/%1-%2").arg(stem).arg(++serial);
}

// Manifest names of the faults that are compared as whole findings of
// OvDemoReader::generatorFindings.
const std::map<QString, TOvDemoFaultKind> kGeneratorKinds{
    {QStringLiteral("laggingGenerator"), TOvDemoFaultKind::LaggingGenerator},
    {QStringLiteral("missingGenerator"), TOvDemoFaultKind::MissingGenerator},
    {QStringLiteral("foreignNestGenerator"), TOvDemoFaultKind::ForeignNestGenerator}};
// These faults are compared by the identifiers that the wizard's searches return.
const std::map<TOvDemoFaultKind, QString> kRelationKinds{
    {TOvDemoFaultKind::MissingSourceGroup, QStringLiteral("missingSourceGroup")},
    {TOvDemoFaultKind::StaleLedgerRelation, QStringLiteral("staleLedgerRelation")},
    {TOvDemoFaultKind::UntiedLedgerRecord, QStringLiteral("untiedLedgerRecord")}};

// A value that is missing or no array gives an empty list, so a wrong key shows up as a failed
// comparison and not as a crash.
QStringList texts(const QJsonValue& array) {
  QStringList list;
  for (const QJsonValue& v : array.toArray()) list << v.toString();
  return list;
}

// The table of an all-identifiers command, as the repair tool takes it.
QString tableOf(const QString& command) {
  // "SELECT A.ID FROM {F}Firms A" gives "{F}Firms": the part after " FROM ", up to the next space.
  // The match is case sensitive, and the {F} mark stays for the reader to replace by each
  // company's prefix.
  return command.section(QStringLiteral(" FROM "), 1).section(u' ', 0, 0).trimmed();
}
} // namespace

// Each test runs once per engine. create fills password and guide as it goes, so both are of use
// only after it.
class OvDemoProgram : public ::testing::TestWithParam<OvTestEngine> {
protected:
  // The services are shared by the whole process; without this the next test would start with
  // those of the demo just read.
  void TearDown() override { OvSetObjectSpaceServices(nullptr, nullptr); }

  // ovdemo create on the engine of the test; the manifest it wrote.
  QJsonObject create(const QString& folder) {
    QString engine = QStringLiteral("sqlite");
    if (GetParam() == OvTestEngine::FirebirdEmbedded) engine = QStringLiteral("firebird");
    if (GetParam() == OvTestEngine::FirebirdServer) {
      engine = QStringLiteral("firebird://127.0.0.1:%1").arg(OvTestFirebirdServer().Port());
      password = OvTestFirebirdServer().Password();
    }
    // The 3 companies and 1500 rows come back as expected numbers in the test below, so change
    // them together.
    const Ran r = run(QStringLiteral("ovdemo"),
                      {QStringLiteral("create"), folder, QStringLiteral("--engine"), engine, QStringLiteral("--companies"),
                       QStringLiteral("3"), QStringLiteral("--rows"), QStringLiteral("1500")},
                      environment(password));
    // An ASSERT cannot be used in a function that returns a value. After a failed run the manifest
    // reads as an empty object, and the caller's ASSERT_FALSE stops the test.
    EXPECT_EQ(r.exitCode, 0) << str(r.err);
    guide = r.out;
    return QJsonDocument::fromJson(OvFileBytes(folder + QStringLiteral("/manifest.json"))).object();
  }
  // Stays empty except on the server engine; the check of the dump at the end relies on this.
  QString password;
  QString guide;
};

TEST_P(OvDemoProgram, MakesAnInstallationTheToolsRead) {
  const QString folder = newFolder(QStringLiteral("demo"));
  if (GetParam() == OvTestEngine::SQLite) QDir().mkpath(folder);  // an empty folder is as good as a new one
  const QJsonObject m = create(folder);
  ASSERT_FALSE(m.isEmpty());
  const QString bin = QFileInfo(OvProgramPath(QStringLiteral("ovdemo"))).absolutePath();

  // The manifest: absolute paths of what exists, packed keys, the demo's data.
  const char* engines[] = {"sqlite", "firebird", "firebird-server"};
  // The names are picked by the enumerator's number, so their order has to follow OvTestEngine.
  EXPECT_EQ(m[QStringLiteral("engine")].toString(), QString::fromLatin1(engines[int(GetParam())]));
  const QString config = m[QStringLiteral("config")].toString();
  EXPECT_EQ(config, folder + QStringLiteral("/ORVEX.CFG"));
  for (const char* key : {"config", "storage", "database"}) {
    const QString path = m[QString::fromLatin1(key)].toString();
    EXPECT_TRUE(QFileInfo(path).isAbsolute() && QFileInfo::exists(path)) << key << ": " << str(path);
  }
  const QJsonArray connections = m[QStringLiteral("connections")].toArray();
  ASSERT_EQ(connections.size(), 2);
  EXPECT_EQ(m[QStringLiteral("companies")].toArray().size(), 3);
  EXPECT_EQ(m[QStringLiteral("rows")].toInt(), 1500);
  EXPECT_EQ(m[QStringLiteral("classes")].toArray().size(), 8);
  const QString cfgText = QString::fromLatin1(OvFileBytes(config));
  EXPECT_TRUE(cfgText.contains(QStringLiteral("CheckSingleInstance=0"))) << str(cfgText);
  EXPECT_TRUE(cfgText.contains(QStringLiteral("StorageFile=") + m[QStringLiteral("storage")].toString()));
  for (const char* tool : {"OidRepair", "Scripter", "Relations", "ovrepo"})
    EXPECT_TRUE(guide.contains(QStringLiteral("ORVEX_CFG=%1 %2/%3").arg(config, bin, QString::fromLatin1(tool))))
        << tool << "\n" << str(guide);

  // The repository through the layer's seams, as a tool started on the demo.
  qputenv("ORVEX_CFG", config.toLocal8Bit());
  // ORVEX_CFG has to be set before this reload and before the first object space is made, as it
  // names the configuration they are to use.
  OvReloadObjectManager({});
  OvUseRepositoryForObjectSpaces();
  EXPECT_EQ(OvInstallPath(), bin + u'/');
  auto space = OvCreateObjectSpace(false);
  EXPECT_EQ(space->MasterSite(), m[QStringLiteral("masterSite")].toString());
  EXPECT_EQ(space->ActualSite(), m[QStringLiteral("actualSite")].toString());
  const QStringList nests = OvReadNestList(space->MasterSite());
  EXPECT_EQ(nests, texts(m[QStringLiteral("nests")]));

  // The map sorts the classes by persistent class, so walking it gives the monikers in the order
  // ClassMonikers is expected to return them, whatever their order in the manifest.
  std::map<QString, QJsonObject> listed;  // by persistent class: the key order of the monikers
  for (const QJsonValue& v : m[QStringLiteral("classes")].toArray())
    listed[v[QStringLiteral("persistClass")].toString()] = v.toObject();
  QStringList expectedMonikers;
  for (const auto& [persist, c] : listed) expectedMonikers << c[QStringLiteral("moniker")].toString();
  ASSERT_EQ(space->ClassMonikers(), expectedMonikers);

  QList<OvDemoClassInfo> classes;
  // Each class is checked from three sides: the object the space creates, the SQL descriptor of
  // its persistent class, and its registration in the repository. What the layer returned, and not
  // the manifest, goes into classes for the reader.
  for (const auto& [persist, c] : listed) {
    const QString moniker = c[QStringLiteral("moniker")].toString();
    SCOPED_TRACE(str(moniker));
    const auto object = space->CreateObject(OvUnPackGUID(moniker));
    EXPECT_EQ(OvPackGUID(object->GeneratorId()), c[QStringLiteral("generator")].toString());
    EXPECT_EQ(OvPackGUID(object->PersistClassId()), persist);
    TOvPersistSQLClassDescriptor sql;
    ASSERT_TRUE(sql.Open(QString::fromLatin1(kOvSqlEngineName), object->PersistClassId(), toBrowse));
    EXPECT_EQ(tableOf(sql.GetCmdAllIDs()), c[QStringLiteral("table")].toString());
    TOvRepository registration;
    registration.SetRootKey(3);
    ASSERT_TRUE(registration.OpenKey(moniker, false));
    EXPECT_EQ(registration.ReadString(QStringLiteral("Name")), c[QStringLiteral("name")].toString());
    classes.append({moniker, object->GeneratorId(), tableOf(sql.GetCmdAllIDs())});
  }

  // The company data: companies, every identifier, and the planted faults.
  const QStringList companies = texts(m[QStringLiteral("companies")]);
  space->OpenConnection(OvUnPackGUID(connections[0][QStringLiteral("key")].toString()), QString(), 0);
  EXPECT_EQ(space->ConnectionName(), connections[0][QStringLiteral("name")].toString());
  // The reader keeps a reference to the space, so it reads whichever connection the space has open
  // at the time of the call.
  OvDemoReader data(*space, classes, companies, nests);
  EXPECT_EQ(data.column(QStringLiteral("SELECT A.Prefix FROM SecurityDomains A ORDER BY A.Prefix")), companies);
  qint64 total = 0;
  // For a table with {F} in its name, ids adds up the rows of all three companies, so the sum has
  // to meet the number given to --rows exactly.
  for (const OvDemoClassInfo& c : classes) total += data.ids(c.Table).size();
  EXPECT_EQ(total, 1500);
  std::set<OvDemoFinding> planted;
  std::map<TOvDemoFaultKind, QStringList> relationIds;
  for (const QJsonValue& f : m[QStringLiteral("faultDetails")].toArray()) {
    const QString kind = f[QStringLiteral("kind")].toString();
    // The tuple has the same fields in the same order as the reader's findings, so the two sets
    // can be compared directly.
    if (kGeneratorKinds.count(kind))
      planted.insert({kGeneratorKinds.at(kind), f[QStringLiteral("moniker")].toString(), f[QStringLiteral("nest")].toString(),
                      f[QStringLiteral("id")].toString(), f[QStringLiteral("lastOid")].toString()});
    for (const auto& [k, name] : kRelationKinds)
      if (name == kind) relationIds[k] << f[QStringLiteral("id")].toString();
  }
  // Without this count, a manifest with no generator faults would agree with a reader that finds
  // none. The set also drops equal entries, so a fault listed twice would show here.
  EXPECT_EQ(planted.size(), 4u);
  // Equal sets mean that each planted fault is found and that the data gives no finding beyond
  // them.
  EXPECT_EQ(data.generatorFindings(), planted);
  EXPECT_EQ(texts(m[QStringLiteral("faults")]).size(), m[QStringLiteral("faultDetails")].toArray().size());

  // The wizard's statements are sent with {F} still in them, so the space is now opened for one
  // company, the first.
  space->OpenConnection(OvUnPackGUID(connections[0][QStringLiteral("key")].toString()), companies[0], 0);
  // column takes the first member of each row, which in all three searches is the identifier to
  // repair. The lists are compared in order, and a kind without planted faults gives an empty
  // list, so its search has to find nothing.
  for (const OvDemoWizardKind& kind : kOvDemoWizard)
    EXPECT_EQ(data.column(QString::fromLatin1(kind.search)), relationIds[kind.fault]) << kind.search;

  // The second connection: the same tables and companies, no data.
  EXPECT_FALSE(connections[1][QStringLiteral("data")].toBool());
  space->OpenConnection(OvUnPackGUID(connections[1][QStringLiteral("key")].toString()), QString(), 0);
  // A second reader on the same space. From here on the first one would read this connection as
  // well.
  OvDemoReader empty(*space, classes, companies, nests);
  EXPECT_EQ(empty.column(QStringLiteral("SELECT A.Prefix FROM SecurityDomains A ORDER BY A.Prefix")), companies);
  EXPECT_TRUE(empty.rows(QStringLiteral("SELECT A.Site FROM Generators A")).isEmpty());
  for (const OvDemoClassInfo& c : classes) EXPECT_TRUE(empty.ids(c.Table).isEmpty()) << str(c.Table);

  // ovrepo reads it too; the dump keeps the server's password scrambled.
  const Ran dump = run(QStringLiteral("ovrepo"), {QStringLiteral("dump")}, environment());
  // The child process finds the demo through ORVEX_CFG, which it inherits from this process. It
  // gets no ISC_PASSWORD, so the dump has to work without it.
  ASSERT_EQ(dump.exitCode, 0) << str(dump.err);
  const QJsonObject tree = QJsonDocument::fromJson(dump.out.toUtf8()).object();
  EXPECT_EQ(tree[QStringLiteral("format")].toString(), QStringLiteral("ovrepo"));
  // The search runs over the raw JSON text, where each backslash of a key is written twice; in C++
  // source that takes four.
  for (const QJsonValue& c : connections)
    EXPECT_TRUE(dump.out.contains(QStringLiteral("PERSISTENCE\\\\CONNECTIONS\\\\") + c[QStringLiteral("key")].toString()));
  for (const QString& moniker : expectedMonikers) EXPECT_TRUE(dump.out.contains(moniker));
  // Each text contains the empty string, so without this condition the check would fail on the
  // engines that have no password.
  if (!password.isEmpty()) {
    EXPECT_FALSE(dump.out.contains(password));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, OvDemoProgram, ::testing::ValuesIn(kOvTestEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// Wrong command lines and refused folders change nothing and exit 2.
TEST(OvDemoProgramArguments, RefusedWithoutMakingAnything) {
  // Three targets: a folder that holds a file, a path that is itself a file, and a name that does
  // not exist yet.
  const QString full = newFolder(QStringLiteral("full"));
  OvPutFile(full + QStringLiteral("/keep.txt"), "mine");
  const QString file = newFolder(QStringLiteral("file"));
  OvPutFile(file, "a file");
  const QString fresh = newFolder(QStringLiteral("fresh"));
  // message is a part of the expected error text. The program's own parsing refuses some of these
  // cases; others, such as the unknown engine or 10 rows, pass it and are refused when the
  // installation is created.
  struct Case {
    const char* what;
    QStringList args;
    QString password;
    const char* message;
  } cases[] = {
      {"no command", {}, {}, "the command is create"},
      {"no folder", {QStringLiteral("create")}, {}, "give one folder"},
      {"two folders", {QStringLiteral("create"), fresh, fresh + u'2'}, {}, "give one folder"},
      {"a folder with files", {QStringLiteral("create"), full}, {}, "is not empty"},
      {"a file", {QStringLiteral("create"), file}, {}, "is not a folder"},
      {"unknown engine", {QStringLiteral("create"), fresh, QStringLiteral("--engine"), QStringLiteral("oracle")}, {}, "unknown engine"},
      {"a database path with the server",
       {QStringLiteral("create"), fresh, QStringLiteral("--engine"), QStringLiteral("firebird://127.0.0.1/x.fdb")},
       QStringLiteral("pw"), "unknown engine"},
      {"a server without a password",
       {QStringLiteral("create"), fresh, QStringLiteral("--engine"), QStringLiteral("firebird://127.0.0.1")}, {}, "ISC_PASSWORD"},
      {"no companies", {QStringLiteral("create"), fresh, QStringLiteral("--companies"), QStringLiteral("0")}, {}, "--companies"},
      {"rows not a number", {QStringLiteral("create"), fresh, QStringLiteral("--rows"), QStringLiteral("many")}, {}, "--rows"},
      {"too few rows", {QStringLiteral("create"), fresh, QStringLiteral("--rows"), QStringLiteral("10")}, {}, "at least"},
      {"unreachable server",
       {QStringLiteral("create"), fresh, QStringLiteral("--engine"), QStringLiteral("firebird://127.0.0.1:1")},
       QStringLiteral("pw"), "(8209)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty password leaves ISC_PASSWORD unset, which is just what the case of a server without
    // a password needs.
    const Ran r = run(QStringLiteral("ovdemo"), c.args, environment(c.password));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << str(r.err);
    // The guide is printed only after the installation is complete, so a refused run leaves
    // standard output empty.
    EXPECT_TRUE(r.out.isEmpty()) << str(r.out);
    // Checked in each round, since most cases share this name and a folder left by one would
    // change what the next one tests.
    EXPECT_FALSE(QFileInfo::exists(fresh)) << "a new folder is not left behind";
  }
  // The refused runs must also leave what was there before untouched: the same single entry in the
  // folder and the same bytes in the file.
  EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("keep.txt")});
  EXPECT_EQ(OvFileBytes(file), QByteArray("a file"));
}
