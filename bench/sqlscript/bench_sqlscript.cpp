// Rows per second of the SQL script component extracting a table to a script
// file and executing that script into an empty copy of the table, beside the
// engine's own command-line client doing the same in the same run:
// `sqlite3 .dump` and its replay; for Firebird (embedded engine) `isql-fb`
// writing INSERT statements with a query and replaying them.
//   bench_sqlscript [ROWS] [sqlite|firebird]   (default 1000000 rows, both engines)
#include "uSqlConnector.h"
#include "uSqlScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlError>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

double seconds(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return t.nsecsElapsed() / 1e9;
}

void report(const char* what, qint64 rows, double secs, const QString& extra = {}) {
  std::printf("  %-34s %10.0f rows/s  %8.2f s%s\n", what, rows / secs, secs, qPrintable(extra));
  std::fflush(stdout);
}

// A client program with its input and output in files; false when it failed.
bool client(const QString& program, const QStringList& args, const QString& in, const QString& out) {
  QProcess p;
  if (!in.isEmpty()) p.setStandardInputFile(in);
  p.setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted() || !p.waitForFinished(-1)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void exec(QSqlDatabase db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    std::exit(2);
  }
}

qlonglong count(QSqlDatabase db, const QString& table) {
  QSqlQuery q(db);
  if (!q.exec("SELECT COUNT(*) FROM " + table) || !q.next()) return -1;
  return q.value(0).toLongLong();
}

// Line by line, so that no second copy of a large script is made.
QStringList readLines(const QString& fileName) {
  QFile f(fileName);
  QStringList lines;
  if (!f.open(QIODevice::ReadOnly)) return lines;
  while (!f.atEnd()) {
    QByteArray line = f.readLine();
    if (line.endsWith('\n')) line.chop(1);
    lines << QString::fromUtf8(line);
  }
  return lines;
}

struct Engine {
  const char* name;
  QString schema;      // the table, created in the source and in the copy
  QString fill;        // fills the source with ROWS rows (%1)
  QString table;
  std::function<bool(const QString& src, const QString& dump)> clientDump;
  std::function<bool(const QString& dump, const QString& dst)> clientReplay;
};

void runEngine(const Engine& e, bool firebird, const QString& dir, qint64 rows) {
  std::printf("\n%s, %lld rows\n", e.name, rows);
  auto connector = std::make_shared<TOvDirectConnector>();
  auto makeDb = [&](const QString& key) {
    const QString path = dir + "/" + key + (firebird ? ".fdb" : ".db");
    if (firebird) {
      OvCreateFirebirdDatabase(path);
      connector->AddFirebird(key, path);
    } else {
      connector->AddSQLite(key, path);
    }
    return path;
  };
  const QString src = makeDb("source");
  const QString copy = makeDb("copy");
  const QString clientCopy = firebird ? makeDb("client") : dir + "/client.db";

  TOvInterbaseScript source(connector);
  source.SetConnection("source");
  source.Connect();
  const double fillSecs = seconds([&] {
    QSqlDatabase db = source.Database();
    exec(db, e.schema);
    if (firebird) exec(db, "COMMIT"); // the driver runs each statement in its own transaction
    db.transaction();
    exec(db, e.fill.arg(rows));
    db.commit();
  });
  report("fill (engine, no script)", rows, fillSecs);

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

  const QString dump = dir + "/client.sql";
  bool ok = true;
  const double dumpSecs = seconds([&] { ok = e.clientDump(src, dump); });
  report(firebird ? "isql-fb: query to INSERT script" : "sqlite3: .dump", rows, dumpSecs,
         QString("  %1 MB%2").arg(QFile(dump).size() / 1e6, 0, 'f', 1).arg(ok ? "" : "  (FAILED)"));
  if (firebird) {
    // The client's copy gets the same empty table first, like the component's.
    QFile f(dump);
    f.open(QIODevice::Append);
    f.write("COMMIT;\n");
    f.close();
    QString name;
    {
      QSqlDatabase db = connector->Open("client");
      exec(db, e.schema);
      name = db.connectionName();
    }
    // The embedded engine lets one process at a time have a database open.
    connector->Release(name);
  }
  const double replaySecs = seconds([&] { ok = e.clientReplay(dump, clientCopy); });
  report(firebird ? "isql-fb: replay the script" : "sqlite3: replay the dump", rows, replaySecs,
         ok ? QString() : QString("  (FAILED)"));
  (void)copy;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 rows = argc > 1 ? QString(argv[1]).toLongLong() : 1000000;
  QTemporaryDir dir;
  if (!dir.isValid() || rows <= 0) return 1;

  const Engine sqlite{
      "SQLite",
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT, data BLOB)",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
      "INSERT INTO items SELECT x, 'Položka ' || x, x % 1000, x * 0.01, "
      "CASE WHEN x % 10 = 0 THEN 'řádek; ''v'' -- ' || char(10) || 'druhý' END, randomblob(8) FROM c",
      "items",
      [](const QString& src, const QString& dump) { return client("sqlite3", {src, ".dump items"}, {}, dump); },
      [](const QString& dump, const QString& dst) { return client("sqlite3", {dst}, dump, {}); }};

  const QString isqlQuery =
      "SET HEADING OFF;\n"
      "SELECT 'INSERT INTO ITEMS (ID, NAME, QTY, PRICE, NOTE, CREATED) VALUES (' || ID || ', ' || "
      "COALESCE('''' || REPLACE(NAME, '''', '''''') || '''', 'NULL') || ', ' || COALESCE(QTY, 'NULL') || ', ' || "
      "COALESCE(PRICE, 'NULL') || ', ' || COALESCE('''' || REPLACE(NOTE, '''', '''''') || '''', 'NULL') || ', ' || "
      "COALESCE('''' || CREATED || '''', 'NULL') || ');' FROM ITEMS ORDER BY ID;\n";
  const QString queryFile = dir.filePath("isql-query.sql");
  {
    QFile f(queryFile);
    f.open(QIODevice::WriteOnly);
    f.write(isqlQuery.toUtf8());
  }
  const QStringList isql{"-q", "-ch", "UTF8", "-u", "SYSDBA"};
  const Engine firebird{
      "Firebird (embedded)",
      "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), QTY INTEGER, PRICE NUMERIC(12,2), "
      "NOTE VARCHAR(40), CREATED TIMESTAMP)",
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN i = i + 1; "
      "INSERT INTO ITEMS VALUES (:i, 'Položka ' || :i, MOD(:i, 1000), :i * 0.01, "
      "IIF(MOD(:i, 10) = 0, 'řádek; ''v'' -- ' || ASCII_CHAR(10) || 'druhý', NULL), "
      "DATEADD(:i SECOND TO TIMESTAMP '2024-01-01 00:00:00.0001')); END END",
      "ITEMS",
      [&](const QString& src, const QString& dump) { return client("isql-fb", isql + QStringList{"-i", queryFile, src}, {}, dump); },
      [&](const QString& dump, const QString& dst) { return client("isql-fb", isql + QStringList{"-b", "-i", dump, dst}, {}, {}); }};

  std::printf("SQL script component beside the engines' own clients (rows per second)\n");
  try {
    const QString only = argc > 2 ? QString(argv[2]) : QString();
    if (only.isEmpty() || only == "sqlite") runEngine(sqlite, false, dir.path(), rows);
    if (only.isEmpty() || only == "firebird") runEngine(firebird, true, dir.path(), rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
