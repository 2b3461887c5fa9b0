#pragma once
// A fixture that runs a test on each engine the component knows: an SQLite
// file and a Firebird database of the embedded engine, both in a temporary
// folder, reached through the direct connector.
#include "uSqlCatalog.h"
#include "uSqlConnector.h"
#include "uSqlScript.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <memory>

class SqlEngineTest : public ::testing::TestWithParam<TOvSqlEngine> {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    connector_ = std::make_shared<TOvDirectConnector>();
    script_ = makeScript(QStringLiteral("main"));
  }
  void TearDown() override { script_.reset(); }

  bool fb() const { return GetParam() == TOvSqlEngine::Firebird; }
  // The text for this engine.
  QString pick(const QString& sqlite, const QString& firebird) const { return fb() ? firebird : sqlite; }

  // A new empty database registered under Key.
  void newDatabase(const QString& key) {
    const QString path = dir_.filePath(key + (fb() ? QStringLiteral(".fdb") : QStringLiteral(".db")));
    if (fb()) {
      OvCreateFirebirdDatabase(path);
      connector_->AddFirebird(key, path);
    } else {
      connector_->AddSQLite(key, path);
    }
  }
  // A component connected to a new database of that key.
  std::unique_ptr<TOvInterbaseScript> makeScript(const QString& key) {
    newDatabase(key);
    auto s = std::make_unique<TOvInterbaseScript>(connector_);
    s->SetConnection(key);
    s->Connect();
    return s;
  }
  // Runs script lines on a component (the main one by default).
  static void run(TOvInterbaseScript& s, const QStringList& lines) {
    s.SQL = lines;
    s.Execute();
  }
  void run(const QStringList& lines) { run(*script_, lines); }

  // The rows a query gives, every value as the driver delivers it.
  static QList<QVariantList> query(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QList<QVariantList> rows;
    while (q.next()) {
      QVariantList row;
      for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
      rows << row;
    }
    return rows;
  }
  QList<QVariantList> query(const QString& sql) const { return query(script_->Database(), sql); }
  qlonglong count(const QString& table) const {
    const auto rows = query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
  }

  QTemporaryDir dir_;
  std::shared_ptr<TOvDirectConnector> connector_;
  std::unique_ptr<TOvInterbaseScript> script_;
};

// Values in failure messages: their type and content.
inline void PrintTo(const QVariant& v, std::ostream* os) {
  *os << (v.isNull() ? "null " : "") << v.typeName() << ":";
  if (v.typeId() == QMetaType::QByteArray) *os << v.toByteArray().left(40).toHex().toStdString();
  else if (v.typeId() == QMetaType::Double) *os << QString::number(v.toDouble(), 'g', 17).toStdString();
  else *os << v.toString().left(60).toStdString();
}

inline std::string OvEngineName(const ::testing::TestParamInfo<TOvSqlEngine>& info) {
  return info.param == TOvSqlEngine::Firebird ? "Firebird" : "SQLite";
}

#define OV_ON_BOTH_ENGINES(suite)                                                                                 \
  INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(TOvSqlEngine::SQLite, TOvSqlEngine::Firebird), \
                           OvEngineName)
