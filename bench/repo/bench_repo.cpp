// Repository reads and writes per second through the in-process storage
// module (single values, and 100 values per ReadValuesEx/WriteValuesEx),
// beside plain SQLite inserts and selects of the same data in the same run
// (the same journal settings: write-ahead log, synchronous=NORMAL; one
// transaction per single write, one per batch of 100).
#include "uObjects.h"
#include "uRepos.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {
// Runs four workloads, single and batched writes and reads, first through the module and then on a
// bare SQLite table, and prints the rates side by side. Each read pass fetches what the write pass
// before it stored, so the passes must keep their order. A failed operation aborts the run instead
// of counting as a fast one.
constexpr int kValues = 4000;
// Has to divide kValues evenly: 4000 / 100 gives 40 batches, while a remainder would be counted in
// the rates but not transferred.
constexpr int kBatch = 100;

// Pads to five digits, so 7 becomes V00007. The names hold no semicolon, which lets the batch
// calls join them with one.
QString nameOf(int i) { return QStringLiteral("V%1").arg(i, 5, 10, QLatin1Char('0')); }
QString textOf(int i) { return QStringLiteral("Hodnota číslo %1 pro měření").arg(i); }

// The caller states the number of operations; nothing is counted here. 4000 operations in 0.5 s
// give 8000 per second.
double rate(int operations, const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  run();
  return operations / (double(t.nsecsElapsed()) / 1e9);
}

// The last column is module divided by plain, so a figure above 1 means the module was faster.
void report(const char* what, double module, double plain) {
  std::printf("%-34s %10.0f /s   plain SQLite %10.0f /s   (%.2fx)\n", what, module, plain, module / plain);
}

struct Figures {
  // The batch figures count values too, not calls; main divides them by kBatch to get calls.
  double write1, read1, write100, read100;  // values per second
};

// Uses the storage that main has configured, so it must run after the object manager is reloaded.
Figures throughModule() {
  TOvRepository r;
  r.SetRootKey(0);
  Figures f{};
  f.write1 = rate(kValues, [&] {
    for (int i = 0; i < kValues; ++i)
      if (!r.StoreValuesEx(QStringLiteral("\\Bench\\Single"), true, false, nameOf(i), OvOneElementArray(OvVariant(textOf(i)))))
        std::abort();
  });
  // Values were stored as one-element arrays, hence the unwrapping with OvFirstElement before the
  // check for empty.
  f.read1 = rate(kValues, [&] {
    OvVariant v;
    for (int i = 0; i < kValues; ++i)
      if (!r.ReadValuesEx(QStringLiteral("\\Bench\\Single"), false, false, nameOf(i), v) || OvFirstElement(v).IsEmpty())
        std::abort();
  });
  QList<QString> names;
  QList<OvVariant> values;
  // Names and values are put together before the clock starts, so the batch figures cover the
  // calls and not the string building. Batch 1 holds V00100; to V00199; with a semicolon after the
  // last name as well.
  for (int b = 0; b < kValues / kBatch; ++b) {
    QString n;
    // Both bounds are inclusive: 0 to 99 makes the 100 elements that the read pass checks for.
    OvVariant a = OvVariant::CreateArray(0, kBatch - 1, varVariant);
    for (int i = 0; i < kBatch; ++i) {
      n += nameOf(b * kBatch + i) + u';';
      a.SetElement(i, OvVariant(textOf(b * kBatch + i)));
    }
    names << n;
    values << a;
  }
  f.write100 = rate(kValues, [&] {
    for (int b = 0; b < names.size(); ++b)
      if (!r.StoreValuesEx(QStringLiteral("\\Bench\\Batch"), true, false, names[b], values[b])) std::abort();
  });
  f.read100 = rate(kValues, [&] {
    OvVariant v;
    for (int b = 0; b < names.size(); ++b)
      if (!r.ReadValuesEx(QStringLiteral("\\Bench\\Batch"), false, false, names[b], v) || v.ElementCount() != kBatch)
        std::abort();
  });
  return f;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// Single values go under key 1 and batched ones under key 2, so the batch pass inserts new rows
// rather than replacing those of the first pass.
Figures plainSqlite(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(QFile::encodeName(file).constData(), &db);
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=NORMAL");
  // WITHOUT ROWID keeps the rows in the primary key's own tree, so a lookup by key and name needs
  // one search instead of two.
  exec(db, "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, data, PRIMARY KEY(key, name)) WITHOUT ROWID");
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO vals(key, name, data) VALUES (?, ?, ?)", -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE key = ? AND name = ?", -1, &sel, nullptr);
  const auto put = [&](int key, int i) {
    const QByteArray name = nameOf(i).toUtf8(), text = textOf(i).toUtf8();
    sqlite3_bind_int(ins, 1, key);
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The binding outlives this call, since a reset
    // does not clear it, but the byte arrays do not.
    sqlite3_bind_text(ins, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
  };
  const auto get = [&](int key, int i) {
    const QByteArray name = nameOf(i).toUtf8();
    sqlite3_bind_int(sel, 1, key);
    sqlite3_bind_text(sel, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(sel) != SQLITE_ROW) std::abort();
    // The column's text belongs to the statement and is gone after the reset, so it is copied into
    // a QString first.
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(sel, 0)));
    if (value.isEmpty()) std::abort();
    // The select stopped at its row and is still active; without the reset the next bind would be
    // refused.
    sqlite3_reset(sel);
  };
  Figures f{};
  f.write1 = rate(kValues, [&] {
    for (int i = 0; i < kValues; ++i) put(1, i);  // each its own transaction
  });
  f.read1 = rate(kValues, [&] {
    for (int i = 0; i < kValues; ++i) get(1, i);
  });
  f.write100 = rate(kValues, [&] {
    for (int b = 0; b < kValues / kBatch; ++b) {
      // Takes the write lock at the start, and the 100 inserts then share a single commit.
      exec(db, "BEGIN IMMEDIATE");
      for (int i = 0; i < kBatch; ++i) put(2, b * kBatch + i);
      exec(db, "COMMIT");
    }
  });
  f.read100 = rate(kValues, [&] {
    for (int b = 0; b < kValues / kBatch; ++b) {
      exec(db, "BEGIN");
      for (int i = 0; i < kBatch; ++i) get(2, b * kBatch + i);
      exec(db, "COMMIT");
    }
  });
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  return f;
}
} // namespace

int main() {
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("ORVEX.CFG"));
  QFile cfg(config);
  if (!cfg.open(QIODevice::WriteOnly)) return 1;
  cfg.write(QStringLiteral("[Client]\nLocal=1\n[Server]\nStorageDLL=%1\nStorageFile=%2\nCheckSingleInstance=0\n")
                .arg(QStringLiteral(OV_STORAGE_MODULE), dir.filePath(QStringLiteral("Storage.db")))
                .toUtf8());
  // Closing writes out what is buffered, so the file is complete before the reload below.
  cfg.close();
  qputenv("ORVEX_CFG", QFile::encodeName(config));
  OvReloadObjectManager({});

  const Figures module = throughModule();
  const Figures plain = plainSqlite(dir.filePath(QStringLiteral("plain.db")));
  std::printf("%d values of about 40 characters, storage file and plain file in %s\n", kValues,
              qPrintable(dir.path()));
  report("write, one value per call", module.write1, plain.write1);
  report("read, one value per call", module.read1, plain.read1);
  report("write, 100 values per call (values)", module.write100, plain.write100);
  report("read, 100 values per call (values)", module.read100, plain.read100);
  std::printf("calls of 100 values: write %.0f /s, read %.0f /s\n", module.write100 / kBatch, module.read100 / kBatch);
  // Runs while the temporary folder still exists; the folder is removed when dir goes out of
  // scope.
  OvFinalizeApp();
  return 0;
}
