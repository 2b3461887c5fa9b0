// The OidRepair program on a whole demo installation: the window driven
// offscreen, and the command line as a user starts it.
#include "OidRepairTestSupport.h"
#include "OvTestSupport.h"
#include "fGenerators.h"
#include "fStgDlg.h"
#include "uCommandLine.h"
#include "uDemoInstall.h"
#include "uFunc.h"
#include "uObjSpace.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The shape of a log time, such as "07.03.2024 09:05:04.032". Only digits and separators are
// checked, so a month of 99 would match too.
const QRegularExpression kTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));

// The counter gives each call a folder of its own (install-1, install-2 and so on), so an
// installation does not meet the files of an earlier one in the same process.
QString newFolder() {
  static int serial = 0;
  return OvTestRoot() + QStringLiteral("/install-%1").arg(++serial);
}

// A demo installation made in this process (ORVEX_CFG points at it), with
// the layer reading the repository; demo carries what the shared helpers of
// the check's tests need.
struct Installation {
  TOvDemoInstallation inst;
  OidDemo demo;

  // Takes the first connection as the company database, so Connections must not be empty. The
  // reference points into inst and is valid only as long as this installation is kept.
  const TOvDemoConnection& company() const { return inst.Connections.front(); }
};

// Creates the installation first and then lets object spaces use its repository. Only the fields
// of demo set here are filled; Repository and Password keep their defaults. The services stay set
// for the whole process until a fixture's TearDown takes them away.
Installation makeInstallation(OvTestEngine engine) {
  TOvDemoInstallOptions options;
  options.Folder = newFolder();
  options.Engine = engine == OvTestEngine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("firebird");
  options.Companies = 2;
  options.Rows = 800;
  options.ProgramFolder = QFileInfo(OvProgramPath(QStringLiteral("OidRepair"))).absolutePath();
  Installation i;
  i.inst = OvCreateDemoInstallation(options);
  OvUseRepositoryForObjectSpaces();
  i.demo.Engine = engine;
  i.demo.Demo = i.inst.Database;
  i.demo.Connection = i.company().Key;
  i.demo.ConnectionName = i.company().Name;
  return i;
}

// (n) lines of a log, without what comes before the text.
QStringList numbered(const QStringList& texts, int number) {
  QStringList found;
  // The closing bracket belongs to the prefix, so number 1 finds "(1)" but not "(10)" or "(13)".
  for (const QString& t : texts)
    if (t.startsWith(QStringLiteral("(%1)").arg(number))) found << t;
  return found;
}

// ---------------------------------------------------------------------------
// The window

class OidWindow : public ::testing::Test {
protected:
  // Each test gets a new installation, because a run repairs the planted faults and would leave
  // the next test nothing to find.
  void SetUp() override {
    OvTestDialogs().reset();
    installation = makeInstallation(OvTestEngine::SQLite);
    form = std::make_unique<TOvSetupGeneratorForm>();
    form->show();
  }
  // The form is destroyed while the object space services are still set; they are removed last, so
  // that a later test does not go on using this repository.
  void TearDown() override {
    OvTestDialogs().reset();
    OvTestDialogs().boxAnswers = {idYes};  // the form may go
    form.reset();
    OvSetObjectSpaceServices(nullptr, nullptr);
  }

  // The connection dialog answers by picking the item with the text (or
  // "<none>") and pressing OK; what the window looked like meanwhile is kept.
  void pick(const QString& item) {
    // Runs later, inside the click of run(), while the window waits for the dialog. The item is
    // therefore captured by value. The value returned stands for the dialog's result.
    OvTestDialogs().onModal = [this, item](QWidget* w) {
      auto* dialog = qobject_cast<TfrmStorageDialog*>(w);
      // Another modal window gets 0 and leaves during untouched.
      if (!dialog) return 0;
      during.runEnabled = form->btnRun->isEnabled();
      during.cancelEnabled = form->btnCancel->isEnabled();
      during.running = form->Running();
      form->close();  // refused while running, without a question
      during.visibleAfterClose = form->isVisible();
      // Counted after close(), so a question asked by the refused close would show up here as 1.
      during.boxesAsked = int(OvTestDialogs().boxes.size());
      dialog->cbConnections->setCurrentIndex(dialog->cbConnections->findText(item));
      dialog->btnOkClick();
      return int(QDialog::Accepted);
    };
  }
  QStringList texts() const {
    QStringList list;
    for (int i = 0; i < form->lvReport->topLevelItemCount(); ++i) list << form->lvReport->topLevelItem(i)->text(0);
    return list;
  }
  // The click is handled before mouseClick returns, so the dialogs and the whole processing are
  // over when the test goes on.
  void run() { QTest::mouseClick(form->btnRun, Qt::LeftButton); }

  // The defaults are the opposite of what the tests expect. If the connection dialog never
  // appears, the checks fail instead of passing on values nobody set.
  struct During {
    bool runEnabled = true, cancelEnabled = true, running = false, visibleAfterClose = false;
    int boxesAsked = -1;
  } during;
  Installation installation;
  std::unique_ptr<TOvSetupGeneratorForm> form;
};

TEST_F(OidWindow, RunFillsTheLogMovesBothBarsAndLocksTheWindowMeanwhile) {
  // After the run only the final positions can be read from the bars, so their movement is
  // collected from the signals.
  std::vector<int> mainValues, partValues;
  QObject::connect(form->pbMain, &QProgressBar::valueChanged, [&](int v) { mainValues.push_back(v); });
  QObject::connect(form->pbPartial, &QProgressBar::valueChanged, [&](int v) { partValues.push_back(v); });
  EXPECT_FALSE(form->Panel5->isVisible());
  pick(installation.company().Name);
  run();

  // Meanwhile: both buttons off, closing refused and nothing asked.
  EXPECT_FALSE(during.runEnabled);
  EXPECT_FALSE(during.cancelEnabled);
  EXPECT_TRUE(during.running);
  EXPECT_TRUE(during.visibleAfterClose);
  EXPECT_EQ(during.boxesAsked, 0);

  const QStringList log = texts();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.front(), QStringLiteral("(6) Vybráno spojení: \"%1\".").arg(installation.company().Name));
  EXPECT_EQ(log.back(), QStringLiteral("(4) Konec zpracování."));
  // The demo's planted faults: two lagging generators are raised and one missing row is inserted,
  // three fixes in all.
  EXPECT_EQ(numbered(log, 9).size(), 2) << str(log.join(u'\n'));
  EXPECT_EQ(numbered(log, 10).size(), 1);
  EXPECT_TRUE(numbered(log, 13).isEmpty());
  for (int i = 0; i < form->lvReport->topLevelItemCount(); ++i)
    EXPECT_TRUE(kTime.match(form->lvReport->topLevelItem(i)->text(1)).hasMatch())
        << str(form->lvReport->topLevelItem(i)->text(1));
  // A text with line breaks shows on one line.
  EXPECT_EQ(log[2], QStringLiteral("(3) Firmy: \"F01; F02; \"."));

  EXPECT_TRUE(form->Panel5->isVisible());
  // The run's last main step reports the class count with a maximum of 0. The bar must keep its
  // earlier maximum then and stay full.
  EXPECT_EQ(form->pbMain->value(), form->pbMain->maximum());
  EXPECT_EQ(form->pbMain->maximum(), installation.inst.Database.Classes.size());
  // valueChanged comes only when the value differs, so going from 0 to n in single steps gives n
  // signals. A start from another value can add one, hence a lower bound.
  EXPECT_GE(mainValues.size(), size_t(form->pbMain->maximum()));
  // A value above 1 shows that the bar followed the rows within a table and did not just switch
  // between empty and full.
  EXPECT_TRUE(std::any_of(partValues.begin(), partValues.end(), [](int v) { return v > 1; }));
  EXPECT_EQ(form->pbPartial->value(), 0);  // each table ends at 0

  EXPECT_TRUE(form->btnRun->isEnabled());
  EXPECT_TRUE(form->btnCancel->isEnabled());
  EXPECT_FALSE(form->Running());
  // The log was empty at the start, so there was no question about clearing it and the closing
  // message is the single box.
  ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
  EXPECT_EQ(OvTestDialogs().boxes[0].text, QStringLiteral("Zpracování dokončeno."));

  // Again: the question about the log, Yes clears it; nothing lags now.
  OvTestDialogs().boxes.clear();
  // The handler set by pick() is still in place, so the second run chooses the same connection.
  OvTestDialogs().boxAnswers = {idYes};
  run();
  ASSERT_GE(OvTestDialogs().boxes.size(), 1);
  EXPECT_EQ(OvTestDialogs().boxes[0].text, QStringLiteral("Log zpráv není prázdný.\r\nChcete jej vyčistit?"));
  const QStringList second = texts();
  EXPECT_TRUE(second.front().startsWith(QStringLiteral("(6)"))) << str(second.front());
  // The first run left two (9) lines and one (10) line. Finding none now shows both that the old
  // log is gone and that the repairs lasted.
  EXPECT_TRUE(numbered(second, 9).isEmpty());
  EXPECT_TRUE(numbered(second, 10).isEmpty());
}

TEST_F(OidWindow, NoConnectionGivesLineOneAndFreesTheButtons) {
  // "<none>" with OK, then Cancel: both end the run at once.
  pick(QStringLiteral("<none>"));
  run();
  EXPECT_FALSE(during.runEnabled);
  OvTestDialogs().onModal = [](QWidget*) { return int(QDialog::Rejected); };
  OvTestDialogs().boxAnswers = {idNo};  // keep the log
  run();
  EXPECT_EQ(texts(), QStringList(2, QStringLiteral("(1) Žádné spojení není vybráno.")));
  EXPECT_TRUE(form->btnRun->isEnabled());
  EXPECT_TRUE(form->btnCancel->isEnabled());
  EXPECT_TRUE(form->btnSaveLog->isEnabled());
  EXPECT_FALSE(form->Running());
}

TEST_F(OidWindow, SaveLogWritesTheLinesTheCommandLineWrites) {
  EXPECT_FALSE(form->btnSaveLog->isEnabled());  // nothing to save yet
  pick(installation.company().Name);
  run();
  const QString file = OvTestRoot() + QStringLiteral("/saved log.txt");
  OvTestDialogs().fileAnswers = {file};
  QTest::mouseClick(form->btnSaveLog, Qt::LeftButton);
  const QStringList lines = QString::fromUtf8(OvFileBytes(file)).split(u'\n');
  // Every row ends with a line break, so splitting gives one piece more than there are rows:
  // "a\nb\n" gives "a", "b" and an empty piece.
  ASSERT_EQ(lines.size(), form->lvReport->topLevelItemCount() + 1);
  EXPECT_EQ(lines.back(), QString());  // each line ends
  for (int i = 0; i < form->lvReport->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = form->lvReport->topLevelItem(i);
    // Time, tab, text: the same layout that Started::texts() takes apart from the program's
    // output.
    EXPECT_EQ(lines[i], item->text(1) + u'\t' + item->text(0));
  }
  EXPECT_TRUE(lines.contains(QStringLiteral("\t(3) Firmy: \"F01; F02; \"."), Qt::CaseSensitive) ||
              std::any_of(lines.begin(), lines.end(),
                          [](const QString& l) { return l.endsWith(QStringLiteral("\t(3) Firmy: \"F01; F02; \".")); }));
  // Cancelling the file dialog writes nothing.
  QFile::remove(file);
  // The one file answer was used up by the first save, so this dialog ends without a name. The
  // file was removed before, so a new one would be noticed.
  QTest::mouseClick(form->btnSaveLog, Qt::LeftButton);
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(OidWindow, ClosingAsksAndOnlyYesCloses) {
  OvTestDialogs().boxAnswers = {idNo};
  QTest::mouseClick(form->btnCancel, Qt::LeftButton);
  ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
  EXPECT_EQ(OvTestDialogs().boxes[0].text, QStringLiteral("Opravdu si přejete program ukončit?"));
  EXPECT_TRUE(form->isVisible());
  OvTestDialogs().boxAnswers = {idYes};
  // Escape must take the same way as the Cancel button. The boxes add up over both attempts, hence
  // two.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(OvTestDialogs().boxes.size(), 2);
  EXPECT_FALSE(form->isVisible());
}

// ---------------------------------------------------------------------------
// The command line

struct Started {
  // Stays -1 when the program does not start, does not finish in time or crashes.
  int status = -1;
  QString out, err;
  QStringList texts() const {  // the texts of the rows, each checked for its time
    QStringList list;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
      const QString time = line.section(u'\t', 0, 0);
      EXPECT_TRUE(kTime.match(time).hasMatch()) << str(line);
      // Takes everything after the first tab, so further tabs in a text would be kept. A wrong
      // time fails the calling test but the remaining rows are still collected.
      list << line.section(u'\t', 1);
    }
    return list;
  }
};

// Runs the built program as a separate process and waits up to 240 seconds. It finds the
// installation through the environment it inherits, so makeInstallation must have run before. On a
// timeout the output stays empty, and QProcess kills the program when p goes out of scope.
Started start(const QStringList& arguments) {
  QProcess p;
  p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // ORVEX_CFG of the installation
  p.start(OvProgramPath(QStringLiteral("OidRepair")), arguments);
  Started s;
  if (!p.waitForFinished(240000)) return s;
  s.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  s.out = QString::fromUtf8(p.readAllStandardOutput());
  s.err = QString::fromUtf8(p.readAllStandardError());
  return s;
}

class OidCommandLine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override { installation = makeInstallation(GetParam()); }
  void TearDown() override { OvSetObjectSpaceServices(nullptr, nullptr); }
  Installation installation;
};

TEST_P(OidCommandLine, CheckTellsWhatARunFixesAndChangesNothing) {
  const OidGenerators before = OvReadGenerators(installation.demo);
  const QString logFile = OvTestRoot() + QStringLiteral("/check.log");
  const Started check = start({QStringLiteral("--connection"), installation.company().Name, QStringLiteral("--check"),
                               QStringLiteral("--log"), logFile});
  // A check leaves the faults in place and reports them by its status. The real run below meets
  // the same faults but ends with oeClean, since it has repaired them.
  EXPECT_EQ(check.status, oeLagging) << str(check.err);
  EXPECT_EQ(check.err, QString());
  // The log file must hold the same text as the standard output, times included.
  EXPECT_EQ(QString::fromUtf8(OvFileBytes(logFile)), check.out);
  const QStringList checked = check.texts();
  EXPECT_EQ(checked.front(), QStringLiteral("(6) Vybráno spojení: \"%1\".").arg(installation.company().Name));
  EXPECT_EQ(checked[2], QStringLiteral("(3) Firmy: \"F01; F02; \"."));
  EXPECT_EQ(numbered(checked, 9).size(), 2);
  EXPECT_EQ(numbered(checked, 10).size(), 1);
  EXPECT_EQ(OvReadGenerators(installation.demo), before);

  // The run by key writes the same lines and fixes; then all is clean.
  const Started fix = start({QStringLiteral("--connection"), OvPackGUID(installation.company().Key)});
  EXPECT_EQ(fix.status, oeClean) << str(fix.err);
  // Only the texts are compared, because the times of two runs differ.
  EXPECT_EQ(fix.texts(), checked);
  EXPECT_NE(OvReadGenerators(installation.demo), before);
  const Started again = start({QStringLiteral("--check"), QStringLiteral("--connection"), installation.company().Name});
  EXPECT_EQ(again.status, oeClean) << str(again.err);
  EXPECT_TRUE(numbered(again.texts(), 9).isEmpty());
  EXPECT_TRUE(numbered(again.texts(), 10).isEmpty());
}

TEST_P(OidCommandLine, StatusTellsHowTheRunEnded) {
  const QString name = installation.company().Name;
  const TOvDemoClass& partners = installation.demo.ClassNamed(QStringLiteral("Partneři"));
  // The cases share one installation and run in the order of the table, so what prepare changes
  // stays for the later ones. The invoice with nest 77, for example, is still there when the class
  // is broken. The empty company list comes last because it stops a run before any class is
  // reached.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    QStringList arguments;
    int status;
    // An empty value is contained in any text, so such a case checks nothing by this field.
    QString err;       // contained in the standard error
    int lineNumber;    // a line with this number is written (0: none)
  } cases[] = {
      {"unknown connection", [] {}, {QStringLiteral("--connection"), QStringLiteral("Nikde")}, oeError,
       QStringLiteral("Nikde"), 0},
      {"unknown option", [] {}, {QStringLiteral("--connection"), name, QStringLiteral("--fix")}, oeError,
       QStringLiteral("--fix"), 0},
      {"no connection", [] {}, {QStringLiteral("--check")}, oeError, QString(), 0},
      // Before the class below is broken: this status comes from (13) alone.
      {"unknown nest in the data",
       [&] { OvDemoSql(installation.demo, {QStringLiteral("INSERT INTO F01Invoices (ID, Num) VALUES ('0000000177', 'x')")}); },
       {QStringLiteral("--connection"), name, QStringLiteral("--check")}, oeIncomplete, QString(), 13},
      {"class that cannot be made",
       [&] { OvSetClassValue(partners.Moniker, QStringLiteral("Generator"), QString()); },
       {QStringLiteral("--connection"), name}, oeIncomplete, QString(), 7},
      {"empty company list", [&] { OvDemoSql(installation.demo, {QStringLiteral("DELETE FROM SecurityDomains")}); },
       {QStringLiteral("--connection"), name}, oeError, QStringLiteral("Seznam firem nesmí být prázdný!"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called right before the program starts, so a case's change is not yet there for the cases
    // above it.
    c.prepare();
    const Started s = start(c.arguments);
    EXPECT_EQ(s.status, c.status) << str(s.err);
    EXPECT_TRUE(s.err.contains(c.err)) << str(s.err);
    // Covers the case without a connection too, which names no expected text: an error must say
    // something.
    if (c.status == oeError) {
      EXPECT_FALSE(s.err.trimmed().isEmpty());
    }
    // Errors found before the log begins must leave the standard output empty. The empty company
    // list is noticed later, after line (2) was written, so that case expects both a log line and
    // an error.
    if (c.lineNumber) {
      EXPECT_FALSE(numbered(s.texts(), c.lineNumber).isEmpty()) << str(s.out);
    } else {
      EXPECT_EQ(s.out, QString());
    }
  }
}

// Each test runs once per engine, with the engine's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, OidCommandLine,
                         ::testing::Values(OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

}  // namespace
