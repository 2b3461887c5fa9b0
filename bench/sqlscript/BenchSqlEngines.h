#pragma once
// What the SQL benchmarks share: timing and reporting, a table of each
// engine filled with the same awkward rows, and the engine's own
// command-line client dumping and replaying it (`sqlite3 .dump` and its
// replay; `isql-fb` writing INSERT statements with a query and replaying
// them), so every benchmark sets its figures beside the same client run.
#include "uSqlConnector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ovbench {


inline double seconds(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return t.nsecsElapsed() / 1e9;
}

inline void report(const char* what, qint64 rows, double secs, const QString& extra = {}) {
  std::printf("  %-34s %10.0f rows/s  %8.2f s%s\n", what, rows / secs, secs, qPrintable(extra));
  std::fflush(stdout);
}

// A client program with its input and output in files; false when it failed.
inline bool client(const QString& program, const QStringList& args, const QString& in, const QString& out) {
  QProcess p;
  if (!in.isEmpty()) p.setStandardInputFile(in);
  p.setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted() || !p.waitForFinished(-1)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline void exec(QSqlDatabase db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(sql.left(200)), qPrintable(q.lastError().text()));
    std::exit(2);
  }
}

inline qlonglong count(QSqlDatabase db, const QString& table) {
  QSqlQuery q(db);
  if (!q.exec("SELECT COUNT(*) FROM " + table) || !q.next()) return -1;
  return q.value(0).toLongLong();
}

// Line by line, so that no second copy of a large script is made.
inline QStringList readLines(const QString& fileName) {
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

// The two engines; the Firebird client's query file is written into dir.
inline Engine sqliteEngine() {
  return Engine{
      "SQLite",
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT, data BLOB)",
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
      "INSERT INTO items SELECT x, 'Položka ' || x, x % 1000, x * 0.01, "
      "CASE WHEN x % 10 = 0 THEN 'řádek; ''v'' -- ' || char(10) || 'druhý' END, randomblob(8) FROM c",
      "items",
      [](const QString& src, const QString& dump) { return client("sqlite3", {src, ".dump items"}, {}, dump); },
      [](const QString& dump, const QString& dst) { return client("sqlite3", {dst}, dump, {}); }};
}

inline Engine firebirdEngine(const QString& dir) {
  const QString isqlQuery =
      "SET HEADING OFF;\n"
      "SELECT 'INSERT INTO ITEMS (ID, NAME, QTY, PRICE, NOTE, CREATED) VALUES (' || ID || ', ' || "
      "COALESCE('''' || REPLACE(NAME, '''', '''''') || '''', 'NULL') || ', ' || COALESCE(QTY, 'NULL') || ', ' || "
      "COALESCE(PRICE, 'NULL') || ', ' || COALESCE('''' || REPLACE(NOTE, '''', '''''') || '''', 'NULL') || ', ' || "
      "COALESCE('''' || CREATED || '''', 'NULL') || ');' FROM ITEMS ORDER BY ID;\n";
  const QString queryFile = dir + "/isql-query.sql";
  {
    QFile f(queryFile);
    f.open(QIODevice::WriteOnly);
    f.write(isqlQuery.toUtf8());
  }
  const QStringList isql{"-q", "-ch", "UTF8", "-u", "SYSDBA"};
  return Engine{
      "Firebird (embedded)",
      "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), QTY INTEGER, PRICE NUMERIC(12,2), "
      "NOTE VARCHAR(40), CREATED TIMESTAMP)",
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN i = i + 1; "
      "INSERT INTO ITEMS VALUES (:i, 'Položka ' || :i, MOD(:i, 1000), :i * 0.01, "
      "IIF(MOD(:i, 10) = 0, 'řádek; ''v'' -- ' || ASCII_CHAR(10) || 'druhý', NULL), "
      "DATEADD(:i SECOND TO TIMESTAMP '2024-01-01 00:00:00.0001')); END END",
      "ITEMS",
      [=](const QString& src, const QString& dump) { return client("isql-fb", isql + QStringList{"-i", queryFile, src}, {}, dump); },
      [=](const QString& dump, const QString& dst) { return client("isql-fb", isql + QStringList{"-b", "-i", dump, dst}, {}, {}); }};
}

// A new empty database of the engine in dir, registered with connector
// under key; its file.
inline QString makeDb(TOvDirectConnector& connector, bool firebird, const QString& dir, const QString& key) {
  const QString path = dir + "/" + key + (firebird ? ".fdb" : ".db");
  if (firebird) {
    OvCreateFirebirdDatabase(path);
    connector.AddFirebird(key, path);
  } else {
    connector.AddSQLite(key, path);
  }
  return path;
}

// Creates the engine's table in db and fills it with rows rows; reported.
inline void fillTable(const Engine& e, bool firebird, QSqlDatabase db, qint64 rows) {
  const double secs = seconds([&] {
    exec(db, e.schema);
    if (firebird) exec(db, "COMMIT");  // the driver runs each statement in its own transaction
    db.transaction();
    exec(db, e.fill.arg(rows));
    db.commit();
  });
  report("fill (engine, no script)", rows, secs);
}

// The engine's client dumps the table of src and replays the dump into
// clientCopy (for Firebird an empty database made with connector under the
// key "client", which gets the table first); both reported.
inline void runClient(const Engine& e, bool firebird, TOvDirectConnector& connector, const QString& dir,
                      const QString& src, const QString& clientCopy, qint64 rows) {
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
      QSqlDatabase db = connector.Open("client");
      exec(db, e.schema);
      name = db.connectionName();
    }
    // The embedded engine lets one process at a time have a database open.
    connector.Release(name);
  }
  const double replaySecs = seconds([&] { ok = e.clientReplay(dump, clientCopy); });
  report(firebird ? "isql-fb: replay the script" : "sqlite3: replay the dump", rows, replaySecs,
         ok ? QString() : QString("  (FAILED)"));
}

// The bench's main: [ROWS] [sqlite|firebird] (default 1000000 rows, both
// engines); run gets each engine with a folder for its files.
using EngineRun = std::function<void(const Engine& e, bool firebird, const QString& dir, qint64 rows)>;
inline int runBenches(int argc, char** argv, const char* title, const EngineRun& run) {
  const qint64 rows = argc > 1 ? QString(argv[1]).toLongLong() : 1000000;
  QTemporaryDir dir;
  if (!dir.isValid() || rows <= 0) return 1;
  std::printf("%s\n", title);
  try {
    const QString only = argc > 2 ? QString(argv[2]) : QString();
    if (only.isEmpty() || only == "sqlite") run(sqliteEngine(), false, dir.path(), rows);
    if (only.isEmpty() || only == "firebird") run(firebirdEngine(dir.path()), true, dir.path(), rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}

} // namespace ovbench
