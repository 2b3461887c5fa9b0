// Rows per second for reading one ID column of a large table through the
// business-object layer (ExecuteAction + ReadLine), beside a plain Qt SQL
// loop and the engine's own command-line client on the same table in the
// same run, for SQLite and the embedded Firebird engine. Also the time to
// make a demo company database of that many identifiers.
//
//   bench_objspace [ROWS [sqlite|firebird]]   (default 1,000,000 rows, both engines)
#include "OvBenchDb.h"
#include "uDemoDb.h"
#include "uMixFunc.h"
#include "uObjSpace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {
// The resolver of the benchmark ignores the key, so the value only has to be the same wherever it
// is used.
const GUID kKey{0xBE0C0001, 0, 0, {}};
// All three readers run this one statement, which keeps their times comparable.
const QString kSelect = QStringLiteral("SELECT A.ID FROM BenchIds A");

// Forced writes are off only while the table is loaded and are turned on again at the end. The
// query and the database handle live in an inner block, because Qt wants them gone before
// removeDatabase is called on their connection.
void fill(const TOvDbAddress& address, qint64 rows) {
  OvSetForcedWrites(address, QString(), false);
  const QString name = OvNewSqlConnectionName(QStringLiteral("bench-fill"));
  {
    QSqlDatabase db = OvOpenDatabase(address, QString(), name, QStringLiteral("bench"));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE BenchIds (ID CHAR(10) NOT NULL PRIMARY KEY)")))
      qFatal("%s", qPrintable(q.lastError().text()));
    // One transaction around all the inserts spares a commit for every row.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO BenchIds (ID) VALUES (?)"));
    for (qint64 i = 0; i < rows; ++i) {
      q.addBindValue(OvDemoId(quint64(i + 1), QStringLiteral("11")));
      if (!q.exec()) qFatal("%s", qPrintable(q.lastError().text()));
    }
    db.commit();
  }
  QSqlDatabase::removeDatabase(name);
  OvSetForcedWrites(address, QString(), true);
}

// Converts each value to a string, so that the loop does comparable work to the layer, which also
// hands out strings. If no characters came back the result is -1, which cannot match the expected
// count and stops the benchmark.
qint64 plainLoop(const QSqlDatabase& db) {
  qint64 n = 0, chars = 0;
  QSqlQuery q(db);
  q.setForwardOnly(true);
  q.exec(kSelect);
  while (q.next()) {
    chars += q.value(0).toString().size();
    ++n;
  }
  return chars ? n : -1;
}

// The statement travels as the input parameter @{SQL}. The same parameter object is then passed to
// every ReadLine, and the identifier of the current row is taken from it. As in plainLoop, -1
// marks a read that gave no text.
qint64 readLine(TOvObjectSpace& space) {
  TOvParameters params;
  params.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)->SetAsString(kSelect);
  auto action = space.DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, params);
  qint64 n = 0, chars = 0;
  while (action->ReadLine(params)) {
    chars += params.GetParam(0)->AsString().size();
    ++n;
  }
  return chars ? n : -1;
}

// The client's own output, one identifier a line.
qint64 client(const QString& program, const QStringList& args, const QByteArray& input) {
  // The ID column is CHAR(10), so a trimmed length of 10 tells a row from blank lines; trimming
  // also drops the padding a client may add.
  return OvBenchClientRows(program, args, input, [](const QByteArray& line) { return line.trimmed().size() == 10; });
}

// The ratio is the plain time divided by this time, so above 1 means faster than the plain loop:
// 0.50 s plain against 0.25 s gives 2.00x. A plain time of 0 leaves the ratio out, as for the
// plain loop itself.
void report(const char* what, qint64 rows, double seconds, double plain) {
  std::printf("  %-28s %10.0f rows/s  (%.3f s)", what, rows / seconds, seconds);
  if (plain > 0) std::printf("  %.2fx the plain Qt SQL loop", plain / seconds);
  std::printf("\n");
}

void benchEngine(const char* title, const QString& address, qint64 rows) {
  TOvDbAddress a;
  OvParseDbAddress(address, a);
  OvCreateDatabase(a, QString());
  QElapsedTimer t;
  // Started after the database was created, so the fill time covers the table and its rows only.
  t.start();
  fill(a, rows);
  std::printf("%s: %lld rows of one CHAR(10) ID column (filled in %.1f s)\n", title, rows, t.nsecsElapsed() / 1e9);

  // Both read on a connection opened beforehand.
  double plain = 0, layer = 0;
  const QString name = OvNewSqlConnectionName(QStringLiteral("bench-plain"));
  {
    const QSqlDatabase db = OvOpenDatabase(a, QString(), name, QStringLiteral("bench"));
    // The layer finds its database through the resolver, which hands it the same address that the
    // plain connection uses.
    TOvObjectSpace space(false, std::make_shared<OvBenchConnection>(address), nullptr);
    space.OpenConnection(kKey, QString(), 0);
    for (int round = 0; round < 2; ++round) {  // alternate, so neither gets a cold start alone
      // The second round overwrites the results of the first, so the printed figures come from the
      // round that ran when both ways had already read the table.
      plain = OvBenchBest(rows, [&] { return plainLoop(db); });
      layer = OvBenchBest(rows, [&] { return readLine(space); });
    }
  }
  // The handle and the object space ended with the block above, so the connection can be removed
  // and the file is free for the client below.
  QSqlDatabase::removeDatabase(name);
  report("plain Qt SQL loop", rows, plain, 0);
  report("ExecuteAction + ReadLine", rows, layer, plain);

  // The embedded engine opens a file for one process: the client comes last.
  if (a.IsFirebird()) {
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const QByteArray script = "SET HEADING OFF;\n" + kSelect.toUtf8() + ";\n";
    if (isql.isEmpty()) return (void)std::printf("  isql-fb not found\n");
    // The time covers the whole call, so starting the client process and reading its output
    // through a pipe are included.
    report("isql-fb", rows, OvBenchBest(rows, [&] {
             return client(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), a.Path},
                           script);
           }), plain);
  } else {
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) return (void)std::printf("  sqlite3 not found\n");
    report("sqlite3", rows, OvBenchBest(rows, [&] {
             return client(sqlite, {QStringLiteral("-batch"), QStringLiteral("-noheader"), a.Path}, kSelect.toUtf8() + ";\n");
           }), plain);
  }
}

// Times the whole of OvCreateDemoDatabase. The rate is worked out from the number of rows the
// result reports, not from the number asked for.
void benchDemo(const char* title, const QString& address, qint64 rows) {
  TOvDemoOptions options;
  options.Address = address;
  options.Rows = rows;
  QElapsedTimer t;
  t.start();
  const TOvDemoDatabase demo = OvCreateDemoDatabase(options);
  const double seconds = t.nsecsElapsed() / 1e9;
  std::printf("%s: demo database of %lld identifiers, %lld companies: %.1f s (%.0f rows/s)\n", title, demo.Rows,
              qint64(demo.Companies.size()), seconds, demo.Rows / seconds);
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
  const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
  // Without a second argument both engines run.
  const bool sqlite = only.isEmpty() || only == "sqlite", firebird = only.isEmpty() || only == "firebird";
  QTemporaryDir dir;
  const QString folder = dir.path();
  // Exceptions end the run with a message and exit code 1, whereas a wrong row count or a failed
  // insert ends it through qFatal and does not pass through here.
  try {
    if (sqlite) benchEngine("SQLite", QStringLiteral("sqlite:") + folder + QStringLiteral("/bench.sqlite"), rows);
    if (firebird)
      benchEngine("Firebird embedded", QStringLiteral("firebird:") + folder + QStringLiteral("/bench.fdb"), rows);
    if (sqlite) benchDemo("SQLite", QStringLiteral("sqlite:") + folder + QStringLiteral("/demo.sqlite"), rows);
    if (firebird) benchDemo("Firebird embedded", QStringLiteral("firebird:") + folder + QStringLiteral("/demo.fdb"), rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
