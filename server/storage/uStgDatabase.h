#pragma once
// One storage file as an SQLite database: the connection, its cached
// statements, transactions, and the schema of keys and values.
//
// A process shares one connection per file among its storage objects (the
// database's lock serialises them); several processes share the file
// through SQLite's write-ahead log. A write runs in one immediate
// transaction, so it is all there or not at all, and a busy file is waited
// for (kOvStgBusyTimeoutMs) before the call fails.
//
// Schema (format 1, application id 'OVRP'):
//   keys(id, parent -> keys.id on delete cascade, root, name, uname, changed)
//     one row per key; each root has a row with parent NULL and name ''.
//   vals(key -> keys.id on delete cascade, uname, name, type, data)
//     uname is the upper-cased name (names compare without regard to case);
//     type and data as uStgValues describes.
#include "uStgValues.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

inline constexpr int kOvStgBusyTimeoutMs = 10000;

class TOvStgDatabase;

// A statement of the database's cache, reset when it goes out of scope.
// When the cached one is in use (a nested call), a private one is made.
class TOvStgStatement {
public:
  TOvStgStatement(TOvStgDatabase& db, const char* sql);
  ~TOvStgStatement();
  TOvStgStatement(const TOvStgStatement&) = delete;
  TOvStgStatement& operator=(const TOvStgStatement&) = delete;

  TOvStgStatement& Bind(int index, int64_t value);
  TOvStgStatement& Bind(int index, const QString& value);
  TOvStgStatement& BindReal(int index, double value);
  TOvStgStatement& BindNull(int index);
  TOvStgStatement& BindData(int index, const TOvStgData& value);  // the data column
  // True while there is a row; raises on an error.
  bool Step();
  // Runs a statement that gives no rows.
  void Exec() { while (Step()) {} }

  int64_t Int(int column) const;
  double Real(int column) const;
  QString Text(int column) const;
  bool IsNull(int column) const;
  TOvStgData Data(int typeColumn, int dataColumn) const;

private:
  TOvStgDatabase& FDb;
  sqlite3_stmt* FStmt = nullptr;
  bool FPrivate = false;
  bool* FBusy = nullptr;
};

class TOvStgDatabase {
public:
  // The connection to path shared in this process (opened and given the
  // schema when needed). Raises OvException when the file cannot be opened
  // or is not a storage file.
  static std::shared_ptr<TOvStgDatabase> Shared(const QString& path);
  // A connection of its own (files that SaveKey and LoadKey exchange).
  static std::unique_ptr<TOvStgDatabase> OpenPrivate(const QString& path);
  ~TOvStgDatabase();
  TOvStgDatabase(const TOvStgDatabase&) = delete;
  TOvStgDatabase& operator=(const TOvStgDatabase&) = delete;

  const QString& Path() const { return FPath; }

  // Runs f in a transaction while holding the database's lock: an
  // immediate (writing) one when write is true. Commits when f returns,
  // rolls back when it raises. A call inside f joins the running
  // transaction.
  template <class F>
  auto Transaction(bool write, F&& f) -> decltype(f()) {
    std::lock_guard lock(FLock);
    if (FDepth > 0) {
      if (write && !FWriting) throw OvException(QStringLiteral("A write inside a reading transaction"));
      return f();
    }
    begin(write);
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        commit();
      } else {
        auto result = f();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  // Raises the connection's last error, naming the file.
  [[noreturn]] void Fail(int code) const;
  void Exec(const char* sql);

private:
  friend class TOvStgStatement;
  explicit TOvStgDatabase(const QString& path);
  void begin(bool write);
  void commit();
  void rollback();
  void prepareSchema();
  sqlite3_stmt* prepare(const char* sql);

  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  QString FPath;
  sqlite3* FDb = nullptr;
  std::recursive_mutex FLock;
  int FDepth = 0;
  bool FWriting = false;
  std::map<std::string, Cached> FCache;
};

// Now as days since 30 December 1899 (the "changed" column).
double OvStgNow();
