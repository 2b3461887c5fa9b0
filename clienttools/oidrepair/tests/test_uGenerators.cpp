// The generator check: identifier order, nest items, log lines, and whole
// runs on the demo installation (SQLite and the embedded Firebird engine).
#include "OidRepairTestSupport.h"
#include "uFunc.h"
#include "uGenerators.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace {

// ---------------------------------------------------------------------------
// Without a database

TEST(OidIdentifiers, HigherIsDecidedFromTheTenthCharacterBackwards) {
  struct Case {
    const char* a;
    const char* b;
    bool above;
  } cases[] = {
      {"0000000111", "9999999011", true},  // the 8th character decides before the 7th
      {"9999999011", "0000000111", false},
      {"AAAAAAAA12", "AAAAAAAA12", false},
      {"B000000012", "A000000012", true},  // the 1st character counts last
      {"0000000012", "ZZZZZZZZ11", true},  // the nest weighs most
      // Shorter values compare as if filled up with blanks, the way a
      // CHAR(10) column keeps them.
      {"ABC", "ABC       ", false},
      {"ABC       ", "ABC", false},
      {"ABC", "ABC      0", false},
      {"0000000000", "", true},
      {"", "0000000000", false},
      {"", "", false},
      // Only ten characters count.
      {"00000000129", "0000000012", false},
      // Character codes of the 8-bit text: "Š" (0x8A) above "Z", "á" (0xE1) above "Š".
      {"\xc5\xa0" "000000012", "Z000000012", true},
      {"\xc3\xa1" "000000012", "\xc5\xa0" "000000012", true},
      {"\xc5\xa0" "000000012", "\xc3\xa1" "000000012", false},
  };
  for (const Case& c : cases) {
    const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
    EXPECT_EQ(OvIdAbove(a, b), c.above) << c.a << " above " << c.b;
  }
}

TEST(OidIdentifiers, NestIsTheNinthAndTenthCharacter) {
  const struct {
    const char* id;
    const char* nest;
  } cases[] = {{"0000000111", "11"}, {"ABCDEFGH00", "00"}, {"123456789", "9"}, {"12345678", ""}, {"", ""},
               {"ABCDEFGH123", "12"}};
  for (const auto& c : cases) EXPECT_EQ(OvNestOf(QString::fromLatin1(c.id)).toString(), QString::fromLatin1(c.nest)) << c.id;
}

TEST(OidNestItem, RaiseKeepsTheValueBeforeTheFirstRaise) {
  struct Case {
    const char* stored;  // LastOID of the generator row
    QStringList raises;
    const char* maxId;
    const char* oldId;
    bool changed;
  } cases[] = {
      {"A000000012", {"B000000012", "C000000012"}, "C000000012", "A000000012", true},
      // An empty LastOID stays the old value, however often the data raises it.
      {"", {"B000000012", "C000000012"}, "C000000012", "", true},
      {"A000000012", {"A000000012"}, "A000000012", "", false},
      // Only ten characters are kept.
      {"", {"B0000000123"}, "B000000012", "", true},
  };
  for (const Case& c : cases) {
    TOvNestItem item;
    item.Code = QStringLiteral("12");
    item.MaxId = QString::fromLatin1(c.stored);
    item.HasGenerator = true;
    for (const QString& id : c.raises) item.Raise(id);
    EXPECT_EQ(item.MaxId, QString::fromLatin1(c.maxId)) << c.stored;
    EXPECT_EQ(item.OldId, QString::fromLatin1(c.oldId)) << c.stored;
    EXPECT_EQ(item.Changed, c.changed) << c.stored;
  }
}

TEST(OidCommands, TableOfCommandIsTheFirstWordAfterFrom) {
  const struct {
    const char* command;
    const char* table;
  } cases[] = {
      {"SELECT A.ID FROM {F}Invoices A", "{F}Invoices"},
      {"SELECT A.ID FROM Partners", "Partners"},
      {"SELECT A.ID FROM T1 A WHERE A.ID IN (SELECT B.ID FROM T2 B)", "T1"},
      // " FROM " is looked for as written.
      {"select a.id from Partners a", "select"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOvGeneratorRepair::TableOfCommand(QString::fromLatin1(c.command)), QString::fromLatin1(c.table)) << c.command;
}

TEST(OidLog, LinesCarryTheTimeATabAndTheTextOnOneLine) {
  const QDateTime time(QDate(2024, 3, 7), QTime(9, 5, 4, 32));
  EXPECT_EQ(OvLogTimeText(time), QStringLiteral("07.03.2024 09:05:04.032"));
  EXPECT_EQ(OvLogLine(OvLogTimeText(time), QStringLiteral("(3) Firmy: \"F01\r\nF02\r\n\".")),
            QStringLiteral("07.03.2024 09:05:04.032\t(3) Firmy: \"F01; F02; \"."));
  EXPECT_EQ(OvLogOneLine(QStringLiteral("a\nb\rc")), QStringLiteral("a; b; c"));
}

// ---------------------------------------------------------------------------
// On the demo installation

class OidOnEngine : public ::testing::TestWithParam<OvTestEngine> {
public:  // the cases of a table set the fixture up
  void SetUp() override { demo = OvMakeOidDemo(GetParam()); }

  QString gen(const QString& className) const { return OvPackGUID(demo.ClassNamed(className).Generator); }
  QString moniker(const QString& className) const { return demo.ClassNamed(className).Moniker; }
  // The rows of the class tables that the run reads per class, in order.
  static std::map<QString, int> tablesReadPerClass(const OidRecordingView& view) {
    std::map<QString, int> tables;
    QString current;
    for (const auto& e : view.events) {
      if (e.kind == OidRecordingView::Event::Log && e.text.startsWith(QStringLiteral("(12)"))) current = e.text;
      if (e.kind == OidRecordingView::Event::Part && e.position == 0 && e.max > 0) ++tables[current];
    }
    return tables;
  }

  OidDemo demo;
};

QString classLine(const QString& name) { return QStringLiteral("(12) Zpracování třídy \"%1\".").arg(name); }

TEST_P(OidOnEngine, PlantedFaultsAreRepairedAndASecondRunChangesNothing) {
  const OidGenerators before = OvReadGenerators(demo);
  const OidRun run = OvRunRepair(demo);
  ASSERT_EQ(run.error, QString());

  const QStringList lines = run.Lines();
  ASSERT_GE(lines.size(), 5);
  EXPECT_EQ(lines.front(), QStringLiteral("(6) Vybráno spojení: \"Demo\"."));
  EXPECT_EQ(lines[1], QStringLiteral("(2) Začátek logu."));
  EXPECT_EQ(lines[2], QStringLiteral("(3) Firmy: \"F01\r\nF02\r\n\"."));
  // The master nest is not among the stored ones that are checked.
  EXPECT_EQ(lines[3], QStringLiteral("(11) Hnízda: \"12\r\n13\r\n\"."));
  EXPECT_EQ(lines.back(), QStringLiteral("(4) Konec zpracování."));
  EXPECT_EQ(run.Lines(12).size(), demo.Demo.Classes.size());
  EXPECT_TRUE(run.Lines(7).isEmpty());
  EXPECT_TRUE(run.Lines(13).isEmpty()) << str(run.Lines(13).join(u'\n'));

  // The lagging generators are raised, the old value shown in "oldid".
  QStringList expected9;
  OidGenerators after = before;
  for (const TOvDemoFault& f : demo.Demo.Faults) {
    const QString name = [&] {
      for (const TOvDemoClass& c : demo.Demo.Classes)
        if (c.Moniker == f.Moniker) return c.Name;
      return QString();
    }();
    const QString key = OvPackGUID(demo.ClassNamed(name).Generator);
    if (f.Kind == TOvDemoFaultKind::LaggingGenerator) {
      expected9 << QStringLiteral("(9) Oprava: id:\"%1\", oldid:\"%2\", nest:\"%3\", třída: \"%4\", gen: \"%5\".")
                       .arg(f.Id, f.LastOID, f.Nest, name, key);
      after[{key, f.Nest}] = f.Id;
    } else if (f.Kind == TOvDemoFaultKind::MissingGenerator) {
      EXPECT_EQ(run.Lines(10), QStringList(QStringLiteral("(10) Nový: id:\"%1\", nest:\"%2\", třída: \"%3\", gen: \"%4\".")
                                               .arg(f.Id, f.Nest, name, key)));
      after[{key, f.Nest}] = f.Id;
    } else if (f.Kind == TOvDemoFaultKind::ForeignNestGenerator) {
      EXPECT_TRUE(run.Lines(8).contains(
          QStringLiteral("(8): Pozor, existuje gen. na hnízdo \"%1\", třída \"%2\", generator: \"%3\".").arg(f.Nest, name, key)))
          << str(run.Lines(8).join(u'\n'));
    }
  }
  QStringList found9 = run.Lines(9);
  found9.sort();
  expected9.sort();
  EXPECT_EQ(found9, expected9);
  EXPECT_EQ(run.summary.Fixes, 3);
  EXPECT_EQ(run.summary.FailedClasses, 0);
  // Exactly those rows changed or came; nest "00" got nothing.
  EXPECT_EQ(OvReadGenerators(demo), after);

  // Every identifier was read once: tables without "{F}" once, the others
  // once per company.
  EXPECT_EQ(run.summary.Identifiers, demo.Demo.Rows);
  const auto tables = tablesReadPerClass(run.view);
  for (const TOvDemoClass& c : demo.Demo.Classes)
    EXPECT_EQ(tables.at(classLine(c.Name)), c.CompanySpecific() ? 2 : 1) << str(c.Name);

  // The main bar goes once over all classes.
  std::vector<std::pair<int, int>> main;
  for (const auto& e : run.view.events)
    if (e.kind == OidRecordingView::Event::Main) main.push_back({e.position, e.max});
  ASSERT_EQ(main.size(), demo.Demo.Classes.size() + 1);
  EXPECT_EQ(main.front(), std::make_pair(0, int(demo.Demo.Classes.size())));
  EXPECT_EQ(main.back(), std::make_pair(int(demo.Demo.Classes.size()), 0));

  const OidRun second = OvRunRepair(demo);
  EXPECT_EQ(second.error, QString());
  EXPECT_TRUE(second.Lines(9).isEmpty()) << str(second.Lines(9).join(u'\n'));
  EXPECT_TRUE(second.Lines(10).isEmpty());
  EXPECT_EQ(second.summary.Fixes, 0);
  EXPECT_EQ(OvReadGenerators(demo), after);
}

TEST_P(OidOnEngine, HigherIdentifierIsTheOneHigherFromTheTenthCharacter) {
  const QString key = gen(QStringLiteral("Partneři"));
  // Below every partner of the demo in nest 11, then the two of the example.
  OvDemoSql(demo, {QStringLiteral("UPDATE Generators SET LastOID = '0000000011' WHERE CLSID = :k AND Site = '11'"),
                   QStringLiteral("INSERT INTO Partners (ID, Name) VALUES ('9999999011', 'devítky')"),
                   QStringLiteral("INSERT INTO Partners (ID, Name) VALUES ('0000000111', 'nuly')")},
            {{QStringLiteral("k"), key}});
  const OidRun run = OvRunRepair(demo);
  ASSERT_EQ(run.error, QString());
  const QString fix =
      QStringLiteral("(9) Oprava: id:\"0000000111\", oldid:\"0000000011\", nest:\"11\", třída: \"Partneři\", gen: \"%1\".")
          .arg(key);
  EXPECT_TRUE(run.Lines(9).contains(fix)) << str(run.Lines(9).join(u'\n'));
  EXPECT_EQ((OvReadGenerators(demo)[{key, QStringLiteral("11")}]), QStringLiteral("0000000111"));
}

TEST_P(OidOnEngine, ValuesFromTheDataAreBoundNotPasted) {
  // Identifiers with quotes, above everything else of their nest.
  const QString update = QStringLiteral("';DROP'Z12"), insert = QStringLiteral("x' OR 'Z13");
  const QString key = gen(QStringLiteral("Partneři"));
  OvDemoSql(demo, {QStringLiteral("INSERT INTO Partners (ID, Name) VALUES (:a, 'a')"),
                   QStringLiteral("INSERT INTO Partners (ID, Name) VALUES (:b, 'b')")},
            {{QStringLiteral("a"), update}, {QStringLiteral("b"), insert}});
  const OidGenerators before = OvReadGenerators(demo);
  const OidRun run = OvRunRepair(demo);
  ASSERT_EQ(run.error, QString());
  EXPECT_TRUE(run.Lines(13).isEmpty()) << str(run.Lines(13).join(u'\n'));
  const OidGenerators after = OvReadGenerators(demo);
  EXPECT_EQ((after.at({key, QStringLiteral("12")})), update);
  EXPECT_EQ((after.at({key, QStringLiteral("13")})), insert);
  // Nothing else came or went but the demo's planted fixes.
  EXPECT_EQ(after.size(), before.size() + 1);
}

// A class that cannot be checked is logged, the others still are.
TEST_P(OidOnEngine, ClassFailuresAreLoggedOnceAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::function<void(OidOnEngine&)> setup;
    QString failed;  // the class
    int line;
    QString expected;  // the line, %1 standing for the class's moniker
  } cases[] = {
      {"object cannot be created",
       [](OidOnEngine& t) { OvSetClassValue(t.moniker(QStringLiteral("Partneři")), QStringLiteral("Generator"), QString()); },
       QStringLiteral("Partneři"), 7,
       QStringLiteral("(7) Pozor, třída \"Partneři\" nejde vytvořit, tudíž není možné provést kontrolu unikátních čísel.")},
      {"unknown nest in every company",
       [](OidOnEngine& t) {
         OvDemoSql(t.demo, {QStringLiteral("INSERT INTO F01Invoices (ID, Num) VALUES ('0000000177', 'x')"),
                            QStringLiteral("INSERT INTO F02Invoices (ID, Num) VALUES ('0000000277', 'y')")});
       },
       QStringLiteral("Faktury"), 13, QStringLiteral("(13) Chyba při zpracování třídy \"Faktury\": \"Hnízdo \"77\" v objektu není!\".")},
      {"no description of the table",
       [](OidOnEngine& t) {
         OvSetClassValue(t.moniker(QStringLiteral("Partneři")), QStringLiteral("PersistClass"),
                         OvPackGUID(GUID{0xBADC1A55, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}));
       },
       QStringLiteral("Partneři"), 13,
       QStringLiteral("(13) Chyba při zpracování třídy \"Partneři\": \"Není možné otevřít deskriptor pro třídu \"%1\"!\".")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    demo = OvMakeOidDemo(GetParam());
    const OidGenerators before = OvReadGenerators(demo);
    c.setup(*this);
    const QString& failed = c.failed;
    const OidRun run = OvRunRepair(demo);
    ASSERT_EQ(run.error, QString());
    EXPECT_EQ(run.Lines(c.line), QStringList(QString(c.expected).replace(QStringLiteral("%1"), moniker(failed))));
    EXPECT_EQ(run.Lines(c.line == 7 ? 13 : 7), QStringList());
    EXPECT_EQ(run.Lines().back(), QStringLiteral("(4) Konec zpracování."));
    EXPECT_EQ(run.summary.FailedClasses, 1);
    // The failed class's generators stay; the others' planted faults are fixed.
    const OidGenerators after = OvReadGenerators(demo);
    for (const TOvDemoFault& f : demo.Demo.Faults) {
      if (f.Kind != TOvDemoFaultKind::LaggingGenerator && f.Kind != TOvDemoFaultKind::MissingGenerator) continue;
      const TOvDemoClass* cls = nullptr;
      for (const TOvDemoClass& k : demo.Demo.Classes)
        if (k.Moniker == f.Moniker) cls = &k;
      const auto key = std::make_pair(OvPackGUID(cls->Generator), f.Nest);
      const auto was = before.find(key);
      const QString expected = cls->Name == failed ? (was == before.end() ? QString() : was->second) : f.Id;
      const auto now = after.find(key);
      EXPECT_EQ(now == after.end() ? QString() : now->second, expected) << str(cls->Name) << " " << str(f.Nest);
    }
  }
}

TEST_P(OidOnEngine, FailingUpdateRollsTheClassBack) {
  const QString key = gen(QStringLiteral("Faktury"));
  // Invoices lag in the master nest too; their update of nest 12 fails
  // after that of nest 11 went through.
  const OidGenerators planted = OvReadGenerators(demo);
  const QString lowered = QStringLiteral("0000000011");
  QStringList statements{QStringLiteral("UPDATE Generators SET LastOID = '0000000011' WHERE CLSID = :k AND Site = '11'")};
  if (GetParam() == OvTestEngine::SQLite)
    statements << QStringLiteral("CREATE TRIGGER refuse12 BEFORE UPDATE ON Generators WHEN NEW.Site = '12' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  else
    statements << QStringLiteral("CREATE EXCEPTION refused 'refused by trigger'")
               << QStringLiteral("CREATE TRIGGER refuse12 FOR Generators BEFORE UPDATE AS BEGIN "
                                 "IF (NEW.Site = '12') THEN EXCEPTION refused; END");
  OvDemoSql(demo, statements, {{QStringLiteral("k"), key}});

  const OidRun run = OvRunRepair(demo);
  ASSERT_EQ(run.error, QString());
  const QStringList failures = run.Lines(13);
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].startsWith(QStringLiteral("(13) Chyba při zpracování třídy \"Faktury\": \""))) << str(failures[0]);
  EXPECT_TRUE(failures[0].contains(QStringLiteral("refused by trigger"))) << str(failures[0]);
  // Both fixes were logged before the failure; neither stayed.
  int invoiceFixes = 0;
  for (const QString& line : run.Lines(9)) invoiceFixes += line.contains(QStringLiteral("třída: \"Faktury\""));
  EXPECT_EQ(invoiceFixes, 2);
  const OidGenerators after = OvReadGenerators(demo);
  EXPECT_EQ((after.at({key, QStringLiteral("11")})), lowered);
  EXPECT_EQ((after.at({key, QStringLiteral("12")})), (planted.at({key, QStringLiteral("12")})));
  // The classes after it were fixed as usual.
  const TOvDemoFault& missing = demo.Fault(TOvDemoFaultKind::MissingGenerator);
  EXPECT_EQ((after.at({gen(QStringLiteral("Partneři")), missing.Nest})), missing.Id);
}

TEST_P(OidOnEngine, EmptyCompanyListEndsTheRun) {
  OvDemoSql(demo, {QStringLiteral("DELETE FROM SecurityDomains")});
  const OidGenerators before = OvReadGenerators(demo);
  const OidRun run = OvRunRepair(demo);
  EXPECT_EQ(run.error, QStringLiteral("Seznam firem nesmí být prázdný!"));
  EXPECT_EQ(run.Lines(), QStringList({QStringLiteral("(6) Vybráno spojení: \"Demo\"."), QStringLiteral("(2) Začátek logu.")}));
  EXPECT_EQ(OvReadGenerators(demo), before);
}

// A check writes what a run would write, fixes that a run would make to a
// generator included when a later class shares it, and changes nothing.
TEST_P(OidOnEngine, CheckWritesTheLinesOfARunAndChangesNothing) {
  // Products share the generator of the partners, which has no row for nest
  // 13: the first of the two classes inserts it, the second raises it.
  const QString shared = gen(QStringLiteral("Partneři"));
  OvSetClassValue(moniker(QStringLiteral("Zboží")), QStringLiteral("Generator"), shared);
  const bool partnersFirst = moniker(QStringLiteral("Partneři")) < moniker(QStringLiteral("Zboží"));
  const QString later = partnersFirst ? QStringLiteral("Zboží") : QStringLiteral("Partneři");
  OvDemoSql(demo, {QStringLiteral("INSERT INTO %1 (ID, Name) VALUES ('ZZZZZZZZ13', 'poslední')")
                       .arg(partnersFirst ? QStringLiteral("Products") : QStringLiteral("Partners"))});
  const OidGenerators before = OvReadGenerators(demo);

  const OidRun check = OvRunRepair(demo, true);
  ASSERT_EQ(check.error, QString());
  EXPECT_EQ(OvReadGenerators(demo), before);
  EXPECT_EQ(OvRunRepair(demo, true).Lines(), check.Lines());

  const OidRun real = OvRunRepair(demo);
  ASSERT_EQ(real.error, QString());
  EXPECT_EQ(check.Lines(), real.Lines());
  EXPECT_EQ(check.summary.Fixes, real.summary.Fixes);
  QStringList shared13;
  for (const QString& line : real.Lines())
    if ((line.startsWith(QStringLiteral("(9)")) || line.startsWith(QStringLiteral("(10)"))) &&
        line.contains(QStringLiteral("nest:\"13\"")) && line.contains(shared))
      shared13 << line;
  ASSERT_EQ(shared13.size(), 2) << str(real.Lines().join(u'\n'));
  EXPECT_TRUE(shared13[0].startsWith(QStringLiteral("(10)"))) << str(shared13[0]);
  EXPECT_TRUE(shared13[1].startsWith(QStringLiteral("(9) Oprava: id:\"ZZZZZZZZ13\""))) << str(shared13[1]);
  EXPECT_TRUE(shared13[1].contains(QStringLiteral("třída: \"%1\"").arg(later))) << str(shared13[1]);
  EXPECT_EQ((OvReadGenerators(demo).at({shared, QStringLiteral("13")})), QStringLiteral("ZZZZZZZZ13"));
  EXPECT_EQ(OvRunRepair(demo, true).summary.Fixes, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, OidOnEngine,
                         ::testing::Values(OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

}  // namespace
