// Time of the relation wizard's three searches on a generated company with
// 100,000 relations and 100,000 ledger records (a percent of them broken),
// through the business-object layer and, in the same run, the same
// statements through the engine's own command-line client. SQLite and the
// embedded Firebird engine.
//
//   bench_relations [ROWS [sqlite|firebird]]   (default 100,000, both engines)
#include "OvBenchDb.h"
#include "uDemoDb.h"
#include "uMixFunc.h"
#include "uObjSpace.h"
#include "uRelations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
// The resolver gives the same database for whatever key it is asked, so the value itself does not
// matter.
const GUID kKey{0xBE0C0018, 0, 0, {}};

// Identifier ranges, apart so that no two tables share an identifier.
enum : quint64 { idLedger = 1, idGroup = 300000, idDocument = 400000, idRelation = 500000, idGone = 900000 };
// The range starts leave room for the default 100,000 rows: the 99,000 document identifiers end at
// 498,999, just below the relations at 500,000. A larger run needs the starts checked again.
QString id(quint64 base, qint64 i) { return OvDemoId(base + quint64(i), QStringLiteral("11")); }

// The counts are worked out while the rows are written, and each search must later find exactly as
// many. Kind k is kept at index k - 1.
struct Company {
  qint64 relations = 0, ledger = 0;
  qint64 expected[3] = {};  // findings of kinds 1-3
};

// Holds one prepared statement at a time: prepare replaces the last one, and row binds its values
// in the order of the question marks. An error stops the program, so callers have no result to
// check.
class Filler {
public:
  explicit Filler(QSqlDatabase& db) : q_(db) {}
  void prepare(const QString& sql) {
    if (!q_.prepare(sql)) fail();
  }
  void row(const QVariantList& values) {
    for (const QVariant& v : values) q_.addBindValue(v);
    if (!q_.exec()) fail();
  }

private:
  [[noreturn]] void fail() { qFatal("%s", qPrintable(q_.lastError().text())); }
  QSqlQuery q_;
};

// Every ledger record but the last percent is tied to a document; the last
// percent of the relations are ledger-to-group relations (203), of which
// every other one names a ledger record that is gone and every fourth a
// source group that is gone.
Company fill(const TOvDbAddress& address, qint64 rows) {
  Company c;
  c.ledger = rows;
  c.relations = rows;
  // With 100,000 rows, 1,000 relations are of the last kind and 99,000 tie a ledger record to a
  // document.
  const qint64 groups = 1000, broken = rows / 100, tied = rows - broken;
  OvSetForcedWrites(address, QString(), false);
  const QString name = OvNewSqlConnectionName(QStringLiteral("bench-fill"));
  {
    QSqlDatabase db = OvOpenDatabase(address, QString(), name, QStringLiteral("bench"));
    db.transaction();
    Filler f(db);
    f.prepare(QStringLiteral("INSERT INTO F01periods (ID, Code) VALUES (?, ?)"));
    // Periods start at 399,900 and queues at 399,800, in the gap between the 1,000 groups from
    // 300,000 and the documents from 400,000.
    for (int i = 0; i < 12; ++i) f.row({id(idDocument - 100, i), QStringLiteral("2024/%1").arg(i + 1)});
    f.prepare(QStringLiteral("INSERT INTO F01accdocqueues (ID, Code) VALUES (?, ?)"));
    for (int i = 0; i < 3; ++i) f.row({id(idDocument - 200, i), QStringLiteral("Q%1").arg(i)});
    f.prepare(QStringLiteral("INSERT INTO F01sourcegroups (ID, Name) VALUES (?, ?)"));
    for (qint64 i = 0; i < groups; ++i) f.row({id(idGroup, i), QStringLiteral("Skupina %1").arg(i)});
    f.prepare(QStringLiteral("INSERT INTO F01generalledger (ID, AccDocQueue_ID, Period_ID, OrdNumber, Text, Amount, "
                             "IsRequest) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (qint64 i = 0; i < rows; ++i)
      f.row({id(idLedger, i), id(idDocument - 200, i % 3), id(idDocument - 100, i % 12), i + 1,
             QStringLiteral("Zápis %1").arg(i), double(i % 10000) / 100, QStringLiteral("N")});
    f.prepare(QStringLiteral("INSERT INTO F01relations (ID, LeftSide_ID, RightSide_ID, Rel_Def) VALUES (?, ?, ?, ?)"));
    // Relation i ties document i to ledger record i, which leaves the last percent of the ledger
    // records without a document.
    for (qint64 i = 0; i < tied; ++i) f.row({id(idRelation, i), id(idDocument, i), id(idLedger, i), 100});
    for (qint64 i = 0; i < broken; ++i) {
      // The two faults never meet, since one needs an odd i and the other a multiple of 4. Of
      // 1,000 relations 500 lose the ledger record, 250 lose the group, and the 250 with i % 4 ==
      // 2 stay whole.
      const bool ledgerGone = i % 2 == 1, groupGone = i % 4 == 0;
      // No record is ever inserted under the identifiers from idGone on. The ledger records named
      // here are among the first ones, which are tied already, so these relations do not change
      // which records lack a document.
      f.row({id(idRelation, tied + i), ledgerGone ? id(idGone, i) : id(idLedger, i),
             groupGone ? id(idGone + 50000, i) : id(idGroup, i % groups), 203});
      c.expected[1] += ledgerGone;
      c.expected[0] += groupGone;
    }
    // Kind 3 counts the ledger records that no document is tied to, which are the last percent.
    c.expected[2] = broken;
    db.commit();
  }
  QSqlDatabase::removeDatabase(name);
  OvSetForcedWrites(address, QString(), true);
  return c;
}

// Rows of the client's output: lines that begin with an identifier.
qint64 client(const QString& program, const QStringList& args, const QByteArray& input) {
  // The identifier must be followed by white space, a column bar or the end of the line, so longer
  // words do not count as rows. Being static, the expression is built once and not for each line.
  static const QRegularExpression row(QStringLiteral("^\\s*[0-9A-Z]{10}(\\s|\\||$)"));
  return OvBenchClientRows(program, args, input,
                           [](const QByteArray& line) { return row.match(QString::fromUtf8(line)).hasMatch(); });
}

// The demo database supplies the tables without data, and fill writes the rows whose findings are
// known. The layer is measured first, inside a block that closes its connection, and the client
// then runs on the same file.
void benchEngine(const char* title, const QString& address, qint64 rows) {
  TOvDbAddress a;
  OvParseDbAddress(address, a);
  TOvDemoOptions options;
  options.Address = address;
  options.Companies = 1;
  options.WithData = false;
  OvCreateDemoDatabase(options);
  QElapsedTimer t;
  t.start();
  const Company c = fill(a, rows);
  std::printf("%s: %lld relations, %lld ledger records (filled in %.1f s)\n", title, c.relations, c.ledger,
              t.nsecsElapsed() / 1e9);

  double layer[3] = {};
  {
    TOvObjectSpace space(false, std::make_shared<OvBenchConnection>(address), nullptr);
    space.OpenConnection(kKey, OvRelationsCompany(), 0);
    const TOvRelationRepair relations(space);
    // Kinds are numbered from 1, while FindErrors and the arrays count from 0. OvBenchBest stops
    // the run if a search finds another number than fill planted.
    for (int kind : kRelationKinds)
      layer[kind - 1] = OvBenchBest(c.expected[kind - 1], [&] { return qint64(relations.FindErrors(kind - 1).size()); });
  }

  // The embedded engine opens its file for one process: the client after.
  QString program;
  QStringList args;
  QByteArray prologue;
  if (a.IsFirebird()) {
    program = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    args = {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), a.Path};
    prologue = "SET HEADING OFF;\n";
  } else {
    program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    args = {QStringLiteral("-batch"), QStringLiteral("-noheader"), a.Path};
  }
  double own[3] = {};
  for (int kind : kRelationKinds) {
    // Without a client the times stay 0 and the table prints "not found" instead.
    if (program.isEmpty()) break;
    // The rows were written to tables that begin with F01, so the company put in for {F} has to be
    // that one for the counts to agree.
    const QByteArray sql = prologue + OvKindSelect(kind).replace(QStringLiteral("{F}"), OvRelationsCompany()).toUtf8() + ";\n";
    // Starting the process is part of this time, while the layer above worked on a connection that
    // was already open.
    own[kind - 1] = OvBenchBest(c.expected[kind - 1], [&] { return client(program, args, sql); });
  }
  const char* clientName = a.IsFirebird() ? "isql-fb" : "sqlite3";
  std::printf("  %-6s %8s  %12s  %12s\n", "kind", "found", "layer", clientName);
  for (int kind : kRelationKinds) {
    std::printf("  %-6d %8lld  %10.3f s", kind, c.expected[kind - 1], layer[kind - 1]);
    if (program.isEmpty()) std::printf("  %12s\n", "not found");
    else std::printf("  %10.3f s\n", own[kind - 1]);
  }
  // Adds up the fastest run of each kind; with the default rows the findings are 250 + 500 + 1,000
  // = 1,750.
  std::printf("  %-6s %8lld  %10.3f s", "all", c.expected[0] + c.expected[1] + c.expected[2],
              layer[0] + layer[1] + layer[2]);
  if (!program.isEmpty()) std::printf("  %10.3f s", own[0] + own[1] + own[2]);
  std::printf("\n");
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
  const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
  QTemporaryDir dir;
  // Catches what the database and object layers throw; a failed insert or a wrong count ends the
  // program through qFatal instead.
  try {
    if (only.isEmpty() || only == "sqlite")
      benchEngine("SQLite", QStringLiteral("sqlite:") + dir.path() + QStringLiteral("/relations.sqlite"), rows);
    if (only.isEmpty() || only == "firebird")
      benchEngine("Firebird embedded", QStringLiteral("firebird:") + dir.path() + QStringLiteral("/relations.fdb"), rows);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
