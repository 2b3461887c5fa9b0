// The Scripter program on a demo installation made by ovdemo (SQLite and
// Firebird's embedded engine), found through ORVEX_CFG as a user starts it:
// connections named as the repository stores them, the data of every class
// table extracted from one database, executed into the empty one and
// extracted again, identical.
#include "OvDbTestSupport.h"
#include "OvTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

std::string str(const QString& s) { return s.toStdString(); }

using Ran = OvProgramRun;

class ScripterOnDemo : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = OvTestRoot() + QStringLiteral("/demo-%1").arg(++serial);
    const QString engine = GetParam() == OvTestEngine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("firebird");
    const Ran made = run(QStringLiteral("ovdemo"), {"create", dir_, "--engine", engine, "--companies", "2", "--rows", "400"});
    ASSERT_EQ(made.exitCode, 0) << str(made.err);
    manifest_ = QJsonDocument::fromJson(OvFileBytes(dir_ + QStringLiteral("/manifest.json"))).object();
  }
  Ran run(const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVEX_CFG"), dir_ + QStringLiteral("/ORVEX.CFG"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return OvRunProgram(program, args, env);
  }
  // The class tables of every company, as the database names them.
  QStringList tables() const {
    QStringList names;
    for (const QJsonValue& c : manifest_[QStringLiteral("classes")].toArray()) {
      const QString table = c[QStringLiteral("table")].toString();
      if (table.contains(QStringLiteral("{F}"))) {
        for (const QJsonValue& company : manifest_[QStringLiteral("companies")].toArray())
          names << QString(table).replace(QStringLiteral("{F}"), company.toString());
      } else {
        names << table;
      }
    }
    return names;
  }
  // All tables into one script file, one extraction after the other.
  void extract(const QString& connection, const QString& file) {
    bool append = false;
    for (const QString& table : tables()) {
      QStringList args{"--connection", connection, "--extract", table, "--to", "script", file};
      if (append) args << "--append";
      append = true;
      const Ran r = run(QStringLiteral("Scripter"), args);
      ASSERT_EQ(r.exitCode, 0) << str(table) << ": " << str(r.err);
    }
  }

  QString dir_;
  QJsonObject manifest_;
};

} // namespace

TEST_P(ScripterOnDemo, EveryClassTableGoesOverToTheEmptyDatabaseIdentical) {
  ASSERT_FALSE(manifest_.isEmpty());
  const QString full = dir_ + QStringLiteral("/full.sql"), again = dir_ + QStringLiteral("/again.sql");
  extract(QStringLiteral("Demo"), full);
  const QByteArray script = OvFileBytes(full);
  const qsizetype inserts = script.count("\nINSERT INTO ") + (script.startsWith("INSERT INTO ") ? 1 : 0);
  qsizetype stored = 0;  // the rows ovdemo wrote, over all classes
  for (const QJsonValue& c : manifest_[QStringLiteral("classes")].toArray()) stored += c[QStringLiteral("rows")].toInt();
  EXPECT_EQ(inserts, stored);
  EXPECT_GT(stored, 0);

  // By name as the repository stores it (Czech letters in the argument).
  const Ran executed = run(QStringLiteral("Scripter"), {"--connection", "Demo prázdná", "--execute", full});
  ASSERT_EQ(executed.exitCode, 0) << str(executed.err);
  EXPECT_EQ(executed.out.count(QStringLiteral(": 1 row\n")), inserts) << str(executed.out.left(500));

  extract(QStringLiteral("Demo prázdná"), again);
  EXPECT_EQ(OvFileBytes(again), script);

  // The same rows once more break the primary keys: the error's line, code 2.
  const Ran twice = run(QStringLiteral("Scripter"), {"--connection", "Demo prázdná", "--execute", full});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_TRUE(twice.err.contains(QStringLiteral("Line "))) << str(twice.err);
}

TEST_P(ScripterOnDemo, AConnectionNobodyStoredIsAnErrorNamingIt) {
  const Ran r = run(QStringLiteral("Scripter"), {"--connection", "Sklad", "--extract", "--all", "--to", "text",
                                                 dir_ + QStringLiteral("/x.sql")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("\"Sklad\""))) << str(r.err);
  EXPECT_FALSE(QFile::exists(dir_ + QStringLiteral("/x.sql")));
}

INSTANTIATE_TEST_SUITE_P(Engines, ScripterOnDemo,
                         ::testing::Values(OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded),
                         [](const ::testing::TestParamInfo<OvTestEngine>& info) {
                           return std::string(info.param == OvTestEngine::SQLite ? "SQLite" : "FirebirdEmbedded");
                         });
