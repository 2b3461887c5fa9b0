// The command line of the relation wizard on the demo company database (SQLite
// and the embedded Firebird engine): what it prints, what it changes and how
// it exits.
#include "RelTestDb.h"
#include "OvTestSupport.h"
#include "uRelCmd.h"

#include <QTextStream>
#include <gtest/gtest.h>

// GoogleTest finds this overload through the argument's namespace, so a failed comparison of
// strings shows quoted text instead of a byte dump.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
const OvTestEngine kEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded};
// Non-ASCII letters and a blank make sure that the argument reaches the lookup unchanged, as run()
// compares the whole name.
const QString kName = QStringLiteral("Účetnictví demo");

// The code starts at -1, which is none of the exit codes 0, 1 and 2, so a value that was never set
// cannot pass a check.
struct CmdRun {
  int code = -1;
  QString out, err;
};
} // namespace

class CommandLineOnEngine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override { use(std::make_unique<RelTestDb>(GetParam())); }
  // Replaces the database of the test; the new one is already built when the assignment destroys
  // the old one, and install() then runs on the new one. A test that needs other data calls this
  // again after SetUp.
  void use(std::unique_ptr<RelTestDb> database) {
    db = std::move(database);
    db->install();
  }

  // Runs the command line in this process and catches both outputs as strings. The lookup knows
  // kName alone and throws for anything else, which would come back as exit code 2.
  CmdRun run(const QStringList& args) const {
    CmdRun r;
    QTextStream out(&r.out), err(&r.err);
    r.code = RelRunCommandLine(args, out, err, [](const QString& nameOrKey) {
      if (nameOrKey != kName) throw OvException(QStringLiteral("Connection '%1' unknown").arg(nameOrKey));
      return RelTestDb::kConnection;
    });
    return r;
  }
  CmdRun find(int item, bool repair = false) const {
    QStringList args{QStringLiteral("--connection"), kName, QStringLiteral("--find"), QString::number(item)};
    if (repair) args << QStringLiteral("--repair");
    return run(args);
  }
  // The printed line of the planted finding of a kind, with what was done.
  QString line(int kind, const QString& done = QString()) const {
    // Builds the expected text from the planted finding and the same OvKindDescription the command
    // uses, so these tests pin the columns and their order, not the wording. A null done leaves
    // out the fourth column: kind, description and identifier, then the newline.
    const TOvRelationFinding f = db->planted(kind);
    QString text = QString::number(kind) + u'\t' + OvKindDescription(kind) + u'\t' + f.Id;
    if (!done.isNull()) text += u'\t' + done;
    return text + u'\n';
  }
  // Makes every delete from the ledger fail, after the other repairs ran.
  void lockLedger() const {
    // The trigger body depends on the engine: SQLite can raise an error directly, while the
    // Firebird trigger provokes one by inserting a null identifier into sourcegroups.
    if (GetParam() == OvTestEngine::SQLite)
      db->exec(QStringLiteral("create trigger ledger_locked before delete on {F}generalledger "
                              "begin select raise(abort, 'ledger locked'); end"));
    else
      db->exec(QStringLiteral("create trigger ledger_locked for {F}generalledger before delete as "
                              "begin insert into {F}sourcegroups (id) values (null); end"));
  }

  std::unique_ptr<RelTestDb> db;
};

TEST_P(CommandLineOnEngine, FindPrintsTheFindingsOfTheItemAndExitsOne) {
  // Items count from 0 but the printed kinds from 1, so item 2 prints the line of kind 3, and item
  // 3 prints all three lines in kind order.
  const struct {
    int item;
    QString expected;
  } cases[] = {{0, line(1)}, {1, line(2)}, {2, line(3)}, {3, line(1) + line(2) + line(3)}};
  for (const auto& c : cases) {
    const CmdRun r = find(c.item);
    EXPECT_EQ(r.code, 1) << "item " << c.item;
    EXPECT_EQ(r.out, c.expected) << "item " << c.item;
    EXPECT_EQ(r.err, QString()) << "item " << c.item;
  }
  // Checked after all four searches, so a change made by one of them would show here.
  EXPECT_EQ(db->found(kSearchAll).size(), 3) << "finding changes nothing";
}

// Every finding of the chosen kinds is repaired in one go; a second run has
// nothing left to find and exits 0.
TEST_P(CommandLineOnEngine, RepairAppliesTheChosenKindsAndSaysWhatItDid) {
  // Item 1 selects kind 2, whose repair is a deletion. The exit code is 0 although something was
  // found, because 1 is kept for a search without repair.
  const CmdRun first = find(1, true);
  EXPECT_EQ(first.code, 0) << first.err.toStdString();
  EXPECT_EQ(first.out, line(2, QStringLiteral("Smazat")));
  EXPECT_EQ(db->found(kSearchAll), QStringList({RelKey(db->planted(1)), RelKey(db->planted(3))}));

  // The finding of kind 2 is gone by now, so the search for all kinds repairs and prints just the
  // other two.
  const CmdRun all = find(3, true);
  EXPECT_EQ(all.code, 0) << all.err.toStdString();
  EXPECT_EQ(all.out, line(1, QStringLiteral("Vytvořit")) + line(3, QStringLiteral("Smazat")));
  const CmdRun after = find(3);
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.out, QString());
}

// A finding without an identifier is printed and kept; the others are
// repaired.
TEST_P(CommandLineOnEngine, RepairKeepsAFindingWithoutIdentifier) {
  // The left side is an existing ledger record, so just the empty right side makes the new
  // relation a finding of item 0, next to the planted one.
  const QString left = db->column(QStringLiteral("select min(id) from {F}generalledger")).value(0);
  db->exec(QStringLiteral("insert into {F}relations (id, leftside_id, rightside_id, rel_def) values (:id, '%1', '', 203)")
               .arg(left),
           QStringLiteral("REL0001X11"));
  // A finding that was kept does not change the exit code: it is 0 as long as the repair itself
  // did not fail.
  const CmdRun r = find(0, true);
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
  // Both findings are of kind 1, so the test does not rely on their order. split() has removed the
  // newlines, hence chopped(1) takes the one from the expected line.
  EXPECT_TRUE(lines.contains(line(1, QStringLiteral("Vytvořit")).chopped(1)));
  const QStringList empty = lines.filter(QStringLiteral("\tPonechat"));
  ASSERT_EQ(empty.size(), 1);
  // Column 2 is the identifier; trimming lets one that consists of blanks count as empty.
  EXPECT_TRUE(empty[0].split(u'\t').value(2).trimmed().isEmpty()) << empty[0].toStdString();
  EXPECT_EQ(db->found(0).size(), 1);
}

// A failing statement exits 2 with the database's message on the error
// output and nothing on the standard output; the repairs before it are
// rolled back.
TEST_P(CommandLineOnEngine, FailedRepairExitsTwoAndChangesNothing) {
  lockLedger();
  // Item 3 includes the ledger deletion that the trigger refuses, so the whole transaction has to
  // fail.
  const CmdRun r = find(3, true);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, QString());
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("Relations: "))) << r.err.toStdString();
  // The prefix with its newline has 12 characters, so a longer text proves that a message from the
  // database follows it.
  EXPECT_GT(r.err.size(), QStringLiteral("Relations: \n").size());
  EXPECT_EQ(db->found(kSearchAll).size(), 3) << "the source group and the relation are back";
}

TEST_P(CommandLineOnEngine, NothingToFindExitsZeroAndAnEmptyRepairToo) {
  // Replaces the database from SetUp by one without planted findings, so both the plain search and
  // the repair get an empty list.
  use(std::make_unique<RelTestDb>(GetParam(), false));
  for (bool repair : {false, true}) {
    const CmdRun r = find(3, repair);
    EXPECT_EQ(r.code, 0) << repair << r.err.toStdString();
    EXPECT_EQ(r.out, QString()) << repair;
    EXPECT_EQ(r.err, QString()) << repair;
  }
}

// The engine name becomes the suffix of each test name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, CommandLineOnEngine, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// Wrong arguments and an unknown connection exit 2 with a message and touch
// no database.
TEST(RelationsCommandLine, BadArgumentsExitTwo) {
  // The parser takes the word after --find as its value even when it starts with a dash, so -1
  // reaches the range check instead of being reported as an unknown option.
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--find", "3"}, "--connection and --find are needed"},
      {{"--connection", "x"}, "--connection and --find are needed"},
      {{"--connection", "x", "--find", "4"}, "--find takes 0, 1, 2 or 3, not '4'"},
      {{"--connection", "x", "--find", "-1"}, "--find takes 0, 1, 2 or 3, not '-1'"},
      {{"--connection", "x", "--find", "all"}, "--find takes 0, 1, 2 or 3, not 'all'"},
      {{"--connection", "x", "--find", "1", "--fix"}, "Unknown option 'fix'"},
      {{"--connection", "x", "--find", "1", "extra"}, "unexpected argument 'extra'"},
      {{"--connection", "nowhere", "--find", "1"}, "Connection 'nowhere' unknown"},
      {{"--repair"}, "--connection and --find are needed"},
  };
  for (const auto& c : cases) {
    QString out, err;
    QTextStream o(&out), e(&err);
    bool looked = false;
    // The return type must be written out: the body only throws, so it would be deduced as void
    // and not fit the lookup's signature.
    const int code = RelRunCommandLine(c.args, o, e, [&](const QString& nameOrKey) -> GUID {
      looked = true;
      throw OvException(QStringLiteral("Connection '%1' unknown").arg(nameOrKey));
    });
    EXPECT_EQ(code, 2) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
    EXPECT_EQ(out, QString()) << c.args.join(u' ').toStdString();
    // Only the case with the unknown connection may get as far as the lookup; the other errors
    // have to be reported before it.
    EXPECT_EQ(looked, c.args.contains(QStringLiteral("nowhere")));
  }
}

// The switches -embedding and /REGSERVER must still lead to the window, as must an empty list.
// --connection=demo covers the form with an equals sign, and --finder shows that merely beginning
// with a known name is not enough.
TEST(RelationsCommandLine, WhichArgumentsMeanTheCommandLine) {
  const struct {
    QStringList args;
    bool commandLine;
  } cases[] = {
      {{}, false},
      {{"-embedding"}, false},
      {{"/REGSERVER"}, false},
      {{"--find", "0"}, true},
      {{"--connection=demo"}, true},
      {{"--repair"}, true},
      {{"--help"}, true},
      {{"--finder"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RelIsCommandLine(c.args), c.commandLine) << c.args.join(u' ').toStdString();
}
