// Rows per second of the SQL script component extracting a table to a script
// file and executing that script into an empty copy of the table, beside the
// engine's own command-line client doing the same in the same run:
// `sqlite3 .dump` and its replay; for Firebird (embedded engine) `isql-fb`
// writing INSERT statements with a query and replaying them.
//   bench_sqlscript [ROWS] [sqlite|firebird]   (default 1000000 rows, both engines)
#include "BenchSqlEngines.h"
#include "uSqlScript.h"

#include <QCoreApplication>

using namespace ovbench;

namespace {

void runEngine(const Engine& e, bool firebird, const QString& dir, qint64 rows) {
  std::printf("\n%s, %lld rows\n", e.name, rows);
  auto connector = std::make_shared<TOvDirectConnector>();
  const QString src = makeDb(*connector, firebird, dir, "source");
  makeDb(*connector, firebird, dir, "copy");
  const QString clientCopy = firebird ? makeDb(*connector, firebird, dir, "client") : dir + "/client.db";

  TOvInterbaseScript source(connector);
  source.SetConnection("source");
  source.Connect();
  fillTable(e, firebird, source.Database(), rows);

  const QString script = dir + "/component.sql";
  const double extractSecs = seconds([&] { source.ExtractTableToFile(e.table, script, false); });
  report("component: extract to script file", rows, extractSecs,
         QString("  %1 MB").arg(QFile(script).size() / 1e6, 0, 'f', 1));

  TOvInterbaseScript target(connector);
  target.SetConnection("copy");
  target.Connect();
  exec(target.Database(), e.schema);
  report("component: load the script file", rows, seconds([&] { target.SQL = readLines(script); }));
  const double runSecs = seconds([&] { target.Execute(); });
  report("component: execute the script", rows, runSecs,
         QString("  copy has %1 rows").arg(count(target.Database(), e.table)));
  target.Disconnect();
  source.Disconnect();

  runClient(e, firebird, *connector, dir, src, clientCopy, rows);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return runBenches(argc, argv, "SQL script component beside the engines' own clients (rows per second)", runEngine);
}
