/*
 * Times the generator check on a demo installation with four companies and Rows at 1000000, and
 * compares it with a plain read of the same ID columns. The demo is made once; a round then
 * measures a whole run, the plain read, and ReadColumn with TOvReadCache on their own, and prints
 * the figures. ENG=fb picks Firebird, any other value SQLite. Without ROUNDS the loop count is 0
 * and only the set-up time is printed. Nothing is asserted.
 */
#include "OidRepairTestSupport.h"
#include "uDbConnect.h"
#include "uFunc.h"
#include <QElapsedTimer>
#include <QSqlQuery>
#include <gtest/gtest.h>
class NullView : public IOvGeneratorView {
public:
  void AddLogRow(const QString&, const QDateTime&) override {}
  void ShowMainProgress(int, int) override {}
  void ShowPartProgress(int, int) override {}
};
TEST(Perf, Run) {
  OidDemoOptions o; o.Rows = 1000000; o.Companies = 4;
  QElapsedTimer t; t.start();
  OidDemo d = OvMakeOidDemo(qEnvironmentVariable("ENG") == "fb" ? OvTestEngine::FirebirdEmbedded : OvTestEngine::SQLite, o);
  printf("made %.1f s\n", t.nsecsElapsed()/1e9);
  for (int r = 0; r < qEnvironmentVariableIntValue("ROUNDS"); ++r) {
    NullView v; TOvGeneratorRepair rep(v);
    t.restart();
    rep.OpenConnection(d.Connection, "x"); rep.Process();
    double run = t.nsecsElapsed()/1e9;
    TOvDbAddress a; OvParseDbAddress(d.Demo.Address, a);
    qint64 n = 0;
    t.restart();
    {
      // The block ends the life of db and its queries before removeDatabase, which Qt requires.
      // Opening the connection counts towards the plain time, as OpenConnection does towards the
      // run.
      QSqlDatabase db = OvOpenDatabase(a, d.Password, "plainx", "x");
      for (const auto& c : d.Demo.Classes)
        for (const QString& p : c.CompanySpecific() ? d.Demo.Companies : QStringList{QString()}) {
          QSqlQuery q(db); q.setForwardOnly(true); q.exec(QString("SELECT A.ID FROM %1 A").arg(QString(c.Table).replace("{F}", p)));
          while (q.next()) { n += q.value(0).toString().size() > 0; }
        }
    }
    QSqlDatabase::removeDatabase("plainx");
    double plain = t.nsecsElapsed()/1e9;
    {
      NullView v2; TOvGeneratorRepair r2(v2); r2.OpenConnection(d.Connection, "x");
      r2.Nests = QStringList{"11","12","13","19"};
      QElapsedTimer t2; t2.start(); qint64 tot=0; double check=0;
      for (const auto& c : d.Demo.Classes)
        for (const QString& p : c.CompanySpecific() ? d.Demo.Companies : QStringList{QString()}) {
          QStringList ids; r2.ReadColumn(QString(c.Table).replace("{F}", p), "ID", ids); tot += ids.size();
          TOvReadCache cache(r2, OvPackGUID(c.Generator), c.Moniker);
          for (const QString& n : r2.Nests) cache.AddNest(n);
          QElapsedTimer t3; t3.start();
          // Nest 00 is not among the nests added to the cache, so its identifiers are left out.
          for (const QString& id : ids) if (!id.endsWith("00")) cache.CheckIdentifier(id);
          check += t3.nsecsElapsed()/1e9;
        }
      printf("readcolumn+check %.3f s, of which check %.3f (%lld)\n", t2.nsecsElapsed()/1e9, check, tot);
    }
    printf("run %.3f s (%lld ids), plain %.3f s (%lld), ratio %.2f\n", run, rep.Summary.Identifiers, plain, n, run/plain);
  }
}
