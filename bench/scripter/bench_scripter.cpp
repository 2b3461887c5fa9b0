// Rows per second of Scripter's command line extracting a table to a
// script (both script targets) and executing that script into an empty copy
// of the table, beside the engine's own command-line client in the same
// run. The command line runs in this process as the program runs it, with
// the connection looked up in the business-object layer's connection
// descriptors and each statement's line printed (to the null device).
//   bench_scripter [ROWS] [sqlite|firebird]   (default 1000000 rows, both engines)
#include "BenchSqlEngines.h"
#include "uCmdLine.h"
#include "uDbConnect.h"
#include "uFunc.h"
#include "uMixFunc.h"
#include "uScriptConn.h"

#include <QCoreApplication>
#include <QTextStream>

#include <map>

using namespace ovbench;

namespace {

// Connection descriptors of the bench's databases, by packed key.
class TBenchConnections : public IOvConnectionResolver {
public:
  QString Add(const QString& name, const QString& address) {
    const GUID key{0xBE7C0000u + uint32_t(entries_.size()), 0x0119, 0x4000, {8, 1, 2, 3, 4, 5, 6, 7}};
    entries_[key] = TOvConnectionEntry{name, address, OvEncryptText(QString())};
    return OvPackGUID(key);
  }
  bool FindConnection(const GUID& key, TOvConnectionEntry& entry) override {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    entry = it->second;
    return true;
  }

private:
  std::map<GUID, TOvConnectionEntry> entries_;
};

// Scripter's command line with these arguments; stops the bench when it fails.
void scripter(const std::shared_ptr<TOvScriptConnector>& connector, const QStringList& args) {
  QFile null(QProcess::nullDevice());
  null.open(QIODevice::WriteOnly);
  QTextStream out(&null);
  QString error;
  QTextStream err(&error);
  const auto key = [](const QString& arg) { return arg; };
  if (OvRunScripterCommandLine(args, key, connector, out, err) != 0) {
    std::fprintf(stderr, "Scripter %s\n%s", qPrintable(args.join(' ')), qPrintable(error));
    std::exit(2);
  }
}

void runEngine(const Engine& e, bool firebird, const QString& dir, qint64 rows) {
  std::printf("\n%s, %lld rows\n", e.name, rows);
  auto direct = std::make_shared<TOvDirectConnector>();
  const QString src = makeDb(*direct, firebird, dir, "source");
  const QString copy = makeDb(*direct, firebird, dir, "copy");
  const QString clientCopy = firebird ? makeDb(*direct, firebird, dir, "client") : dir + "/client.db";
  for (const QString& key : {QStringLiteral("source"), QStringLiteral("copy")}) {
    QString name;
    {
      QSqlDatabase db = direct->Open(key);
      if (key == u"source") fillTable(e, firebird, db, rows);
      else exec(db, e.schema);
      name = db.connectionName();
    }
    direct->Release(name);  // the embedded engine: one opener at a time
  }

  auto connections = std::make_shared<TBenchConnections>();
  const QString scheme = firebird ? QStringLiteral("firebird:") : QStringLiteral("sqlite:");
  const QString source = connections->Add("source", scheme + src);
  const QString target = connections->Add("copy", scheme + copy);
  auto connector = std::make_shared<TOvObjSpaceConnector>(connections);

  const QString text = dir + "/scripter-text.sql";
  const double textSecs = seconds([&] {
    scripter(connector, {"--connection", source, "--extract", e.table, "--to", "text", text});
  });
  report("Scripter: --extract --to text", rows, textSecs, QString("  %1 MB").arg(QFile(text).size() / 1e6, 0, 'f', 1));
  const QString script = dir + "/scripter-script.sql";
  report("Scripter: --extract --to script", rows, seconds([&] {
           scripter(connector, {"--connection", source, "--extract", e.table, "--to", "script", script});
         }));
  report("Scripter: --execute", rows, seconds([&] { scripter(connector, {"--connection", target, "--execute", script}); }));
  {
    QString name;
    {
      QSqlDatabase db = direct->Open("copy");
      std::printf("  copy has %lld rows\n", count(db, e.table));
      name = db.connectionName();
    }
    direct->Release(name);
  }

  runClient(e, firebird, *direct, dir, src, clientCopy, rows);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return runBenches(argc, argv, "Scripter's command line beside the engines' own clients (rows per second)", runEngine);
}
