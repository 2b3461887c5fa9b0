#pragma once
// A database of each engine Scripter is tried on (SQLite and Firebird's
// embedded engine), reached the way the program reaches it: a connection
// key looked up in the business-object layer's connection resolver (here
// the in-memory one), opened by Scripter's connector.
#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "uFunc.h"
#include "uScriptConn.h"
#include "uScripter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

inline const OvTestEngine kScripterEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded};

inline std::string OvScripterEngineName(const ::testing::TestParamInfo<OvTestEngine>& info) {
  return info.param == OvTestEngine::SQLite ? "SQLite" : "FirebirdEmbedded";
}

class ScripterDbTest : public ::testing::TestWithParam<OvTestEngine> {
protected:
  bool fb() const { return GetParam() != OvTestEngine::SQLite; }
  QString pick(const QString& sqlite, const QString& firebird) const { return fb() ? firebird : sqlite; }

  // A new empty database stored under a new connection key; the key's text.
  QString newConnection(const QString& name) {
    const OvTestDatabase db = OvNewTestDatabase(GetParam(), QStringLiteral("scripter"));
    GUID key = GUID{0x5C417E00u + uint32_t(++serial_), 0x0119, 0x4000, {8, 1, 2, 3, 4, 5, 6, 7}};
    connections_->Add(key, name, db.Address, db.Password);
    return OvPackGUID(key);
  }
  // A scripter connected to the connection of that key.
  std::unique_ptr<TOvScripter> connect(const QString& key) {
    auto s = std::make_unique<TOvScripter>(connector_);
    s->Script().SetConnection(key);
    s->Script().Connect();
    return s;
  }
  static void run(TOvScripter& s, const QStringList& lines) {
    s.Script().SQL = lines;
    s.Execute();
  }
  // Every row of a query, values as the driver gives them.
  static QList<QVariantList> rows(TOvScripter& s, const QString& sql) {
    QSqlQuery q(s.Script().Database());
    q.setForwardOnly(true);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QList<QVariantList> result;
    while (q.next()) {
      QVariantList row;
      for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
      result << row;
    }
    return result;
  }
  static qlonglong count(TOvScripter& s, const QString& table) {
    const auto r = rows(s, QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return r.isEmpty() ? -1 : r.first().first().toLongLong();
  }

  std::shared_ptr<OvMemoryConnections> connections_ = std::make_shared<OvMemoryConnections>();
  std::shared_ptr<TOvObjSpaceConnector> connector_ = std::make_shared<TOvObjSpaceConnector>(connections_);
  static inline int serial_ = 0;
};
