// Identifiers per second of a whole OidRepair run (connection, generators,
// every class table of every company, the check of each identifier) on a
// generated demo installation, beside reading the same ID columns with a
// plain Qt SQL loop in the same run.
//
//   bench_oidrepair [ROWS [sqlite|firebird]]   (default 1,000,000 identifiers, 4 companies, both engines)
#include "uDbConnect.h"
#include "uDemoInstall.h"
#include "uGenerators.h"
#include "uObjSpace.h"
#include "uObjSpaceRepo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class NoView : public IOvGeneratorView {
public:
  void AddLogRow(const QString&, const QDateTime&) override {}
  void ShowMainProgress(int, int) override {}
  void ShowPartProgress(int, int) override {}
};

// The tables a run reads: those of every company for a "{F}" table.
QStringList tablesOf(const TOvDemoDatabase& demo) {
  QStringList tables;
  for (const TOvDemoClass& c : demo.Classes) {
    if (!c.CompanySpecific()) {
      tables << c.Table;
      continue;
    }
    for (const QString& prefix : demo.Companies) tables << QString(c.Table).replace(QStringLiteral("{F}"), prefix);
  }
  return tables;
}

qint64 plainRead(const QSqlDatabase& db, const QStringList& tables) {
  qint64 n = 0, chars = 0;
  for (const QString& table : tables) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT A.ID FROM %1 A").arg(table))) qFatal("cannot read %s", qPrintable(table));
    while (q.next()) {
      chars += q.value(0).toString().size();
      ++n;
    }
  }
  return chars ? n : -1;
}

// A check run (it writes nothing, so every round does the same work).
qint64 wholeRun(const TOvDemoConnection& connection) {
  NoView view;
  TOvGeneratorRepair repair(view);
  repair.CheckOnly = true;
  repair.OpenConnection(connection.Key, connection.Name);
  repair.Process();
  if (repair.Summary.FailedClasses) qFatal("%d classes failed", repair.Summary.FailedClasses);
  return repair.Summary.Identifiers;
}

double best(qint64 rows, const std::function<qint64()>& f) {
  double fastest = 1e30;
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer t;
    t.start();
    const qint64 n = f();
    fastest = std::min(fastest, t.nsecsElapsed() / 1e9);
    if (n != rows) qFatal("read %lld identifiers of %lld", n, rows);
  }
  return fastest;
}

void benchEngine(const QString& engine, qint64 rows) {
  QTemporaryDir dir;
  TOvDemoInstallOptions options;
  options.Folder = dir.path() + QStringLiteral("/install");
  options.Engine = engine;
  options.Companies = 4;
  options.Rows = rows;
  options.ProgramFolder = QStringLiteral(OV_BIN_DIR);
  QElapsedTimer t;
  t.start();
  const TOvDemoInstallation inst = OvCreateDemoInstallation(options);
  OvUseRepositoryForObjectSpaces();
  const QStringList tables = tablesOf(inst.Database);
  std::printf("%s: %lld identifiers in %lld tables of %lld classes, %lld companies (made in %.1f s)\n",
              qPrintable(engine), rows, qlonglong(tables.size()), qlonglong(inst.Database.Classes.size()),
              qlonglong(inst.Database.Companies.size()), t.nsecsElapsed() / 1e9);

  TOvDbAddress address;
  OvParseDbAddress(inst.Connections.front().Address, address);
  const QString name = OvNewSqlConnectionName(QStringLiteral("bench-plain"));
  double plain = 0, run = 0;
  {
    const QSqlDatabase db = OvOpenDatabase(address, QString(), name, QStringLiteral("bench"));
    for (int round = 0; round < 2; ++round) {  // alternate, so neither gets a cold start alone
      plain = best(rows, [&] { return plainRead(db, tables); });
      run = best(rows, [&] { return wholeRun(inst.Connections.front()); });
    }
  }
  QSqlDatabase::removeDatabase(name);
  std::printf("  plain Qt SQL loop over the ID columns  %10.0f identifiers/s  (%.3f s)\n", rows / plain, plain);
  std::printf("  whole OidRepair run (--check)          %10.0f identifiers/s  (%.3f s)  %.2fx the time of the plain loop\n",
              rows / run, run, run / plain);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qint64 rows = args.size() > 1 ? args[1].toLongLong() : 1000000;
  QStringList engines{QStringLiteral("sqlite"), QStringLiteral("firebird")};
  if (args.size() > 2) engines = {args[2]};
  for (const QString& engine : engines) benchEngine(engine, rows);
  return 0;
}
