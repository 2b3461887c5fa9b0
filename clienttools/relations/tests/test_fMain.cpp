// The relation repair wizard driven as a user drives it, with the keyboard
// and the mouse, on the demo company database (SQLite and the embedded
// Firebird engine).
#include "RelTestDb.h"
#include "OvTestSupport.h"
#include "fMain.h"
#include "uCtrls.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
const OvTestEngine kEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded};
const QString kKeep = QStringLiteral("Ponechat");
} // namespace

class WizardOnEngine : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override {
    OvTestDialogs().reset();
    QApplication::setApplicationDisplayName(QStringLiteral("Relations"));
    db = std::make_unique<RelTestDb>(GetParam(), withData());
    db->install();
    form = std::make_unique<TForm1>();
    form->ObjectSpace = db->open();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override { form.reset(); }
  virtual bool withData() const { return true; }

  void press(Qt::Key key) {
    QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
    QTest::keyClick(target, key);
  }
  void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // A radio button reacts to clicks on its circle and text only, not on the
  // whole width it is stretched to.
  void choose(int item) {
    QRadioButton* r = radio(item);
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(r->fontMetrics().height() * 2, r->height() / 2));
    ASSERT_EQ(form->ProcessIndex(), item);
  }
  void clickRow(int row) {
    QTreeWidget* list = form->lvResults;
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  QRadioButton* radio(int item) const { return form->rgProcess->findChild<QRadioButton*>(QStringLiteral("rgProcess%1").arg(item)); }
  int page() const { return form->OvWizard1->ActivePage(); }
  QPushButton* next() const { return form->OvWizard1->NextButton(); }
  QPushButton* back() const { return form->OvWizard1->BackButton(); }
  QPushButton* cancel() const { return form->OvWizard1->CancelButton(); }

  // Each row of the list as "choice|description|id".
  QStringList rows() const {
    QStringList texts;
    for (int i = 0; i < form->lvResults->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = form->lvResults->topLevelItem(i);
      texts << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
    }
    return texts;
  }
  QString row(const TOvRelationFinding& f, const QString& choice) const {
    return choice + u'|' + OvKindDescription(f.Kind) + u'|' + f.Id;
  }
  QStringList planted(const QStringList& choices) const {
    QStringList texts;
    for (int kind : kRelationKinds) texts << row(db->planted(kind), choices.value(kind - 1));
    return texts;
  }
  QString outcome() const { return form->lblOutcome->text(); }

  std::unique_ptr<RelTestDb> db;
  std::unique_ptr<TForm1> form;
};

// Enter, arrows and Space through all three pages: the checked search, the
// findings with their choices, the confirmation, the outcome, and Enter on
// "Zavřít" closes the window.
TEST_P(WizardOnEngine, KeyboardLeadsThroughAllPages) {
  EXPECT_EQ(page(), TForm1::pgWelcome);
  EXPECT_EQ(form->focusWidget(), radio(0));
  for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
  EXPECT_EQ(form->ProcessIndex(), kSearchAll);

  press(Qt::Key_Return);
  ASSERT_EQ(page(), TForm1::pgResults);
  EXPECT_EQ(form->focusWidget(), form->lvResults);
  EXPECT_EQ(rows(), planted({kKeep, kKeep, kKeep}));
  // Whole identifiers and descriptions are shown, whatever the font.
  for (int column : {1, 2}) {
    const QTreeWidgetItem* widest = form->lvResults->topLevelItem(0);
    for (int i = 0; i < form->lvResults->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = form->lvResults->topLevelItem(i);
      if (item->text(column).size() > widest->text(column).size()) widest = item;
    }
    const QRect cell = form->lvResults->visualRect(form->lvResults->indexFromItem(widest, column));
    EXPECT_GE(cell.width(), form->lvResults->fontMetrics().horizontalAdvance(widest->text(column)))
        << "column " << column;
  }
  EXPECT_EQ(next()->text(), QStringLiteral("Provést"));

  press(Qt::Key_Space);  // the first row
  press(Qt::Key_Down);
  press(Qt::Key_Space);  // the second row
  press(Qt::Key_Down);
  press(Qt::Key_Space);
  press(Qt::Key_Space);  // the third row twice: back to Ponechat
  EXPECT_EQ(rows(), planted({QStringLiteral("Vytvořit"), QStringLiteral("Smazat"), kKeep}));

  OvTestDialogs().boxAnswers = {idYes};
  press(Qt::Key_Return);
  ASSERT_EQ(page(), TForm1::pgSolving);
  EXPECT_EQ(OvTestDialogs().boxes.size(), 1);
  EXPECT_EQ(outcome(), QStringLiteral("Opraveno chyb: 2\nPonecháno beze změny: 1"));
  EXPECT_EQ(db->found(kSearchAll), QStringList{RelKey(db->planted(rkUntiedLedgerRecord))});
  EXPECT_TRUE(next()->isHidden());
  EXPECT_TRUE(back()->isHidden());
  EXPECT_EQ(cancel()->text(), QStringLiteral("Zavřít"));

  press(Qt::Key_Return);
  EXPECT_FALSE(form->isVisible());
}

// The mouse: a radio item, Dále, "Všechny", a click on one row, Provést,
// Zavřít. The clicked row stays as it is in the data.
TEST_P(WizardOnEngine, MouseLeadsThroughAllPagesAndAClickedRowIsKept) {
  choose(kSearchAll);
  click(next());
  ASSERT_EQ(page(), TForm1::pgResults);
  click(form->Button1);
  EXPECT_EQ(rows(), planted({QStringLiteral("Vytvořit"), QStringLiteral("Smazat"), QStringLiteral("Smazat")}));
  clickRow(1);
  EXPECT_EQ(rows(), planted({QStringLiteral("Vytvořit"), kKeep, QStringLiteral("Smazat")}));

  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  ASSERT_EQ(page(), TForm1::pgSolving);
  EXPECT_EQ(db->found(kSearchAll), QStringList{RelKey(db->planted(rkStaleLedgerRelation))});
  EXPECT_EQ(form->LastRepair().Repaired, 2);
  click(cancel());
  EXPECT_FALSE(form->isVisible());
}

// "Žádné" after "Všechny" leaves everything as it is; clicks toggle a row
// back and forth.
TEST_P(WizardOnEngine, AllNoneAndClickToggling) {
  form->SetProcessIndex(kSearchAll);
  click(next());
  const QStringList kept = planted({kKeep, kKeep, kKeep});
  click(form->Button1);
  click(form->Button2);
  EXPECT_EQ(rows(), kept);
  clickRow(2);
  EXPECT_EQ(rows(), planted({kKeep, kKeep, QStringLiteral("Smazat")}));
  clickRow(2);
  EXPECT_EQ(rows(), kept);

  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  EXPECT_EQ(form->LastRepair().Repaired, 0);
  EXPECT_EQ(db->found(kSearchAll).size(), 3) << "Ponechat is never repaired";
}

// No to "Provést změny v datech?": page 1 with the list as it was, nothing
// changed; the question is the one the users know.
TEST_P(WizardOnEngine, RefusedConfirmationStaysOnTheFindings) {
  form->SetProcessIndex(kSearchAll);
  click(next());
  click(form->Button1);
  const QStringList before = rows();

  OvTestDialogs().boxAnswers = {idNo};
  click(next());
  EXPECT_EQ(page(), TForm1::pgResults);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(db->found(kSearchAll).size(), 3);
  ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
  const OvMessageRequest& box = OvTestDialogs().boxes[0];
  EXPECT_EQ(box.caption, QStringLiteral("Relations"));
  EXPECT_EQ(box.text, QStringLiteral("Provést změny v datech?"));
  EXPECT_EQ(box.icon, OvBoxIcon::Question);
  EXPECT_EQ(box.buttons, QList<int>({idYes, idNo}));
  EXPECT_EQ(box.defaultIndex, 0);
  EXPECT_FALSE(box.beep);
}

// Back to page 0 and forward again searches again and appends; the doubled
// list still repairs cleanly.
TEST_P(WizardOnEngine, EnteringTheFindingsAgainAppendsThem) {
  form->SetProcessIndex(0);
  click(next());
  const QStringList first = rows();
  ASSERT_EQ(first.size(), 1);
  click(back());
  choose(kSearchAll);
  click(next());
  EXPECT_EQ(rows(), first + planted({kKeep, kKeep, kKeep}));

  click(form->Button1);
  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  EXPECT_FALSE(form->LastRepair().Failed) << form->LastRepair().Error.toStdString();
  EXPECT_EQ(outcome(), QStringLiteral("Opraveno chyb: 4\nPonecháno beze změny: 0"));
  EXPECT_TRUE(db->found(kSearchAll).isEmpty());
}

// A repair statement that fails takes back the ones before it, and page 2
// says that nothing was changed and why.
TEST_P(WizardOnEngine, FailedRepairIsShownAndChangesNothing) {
  const QString left = db->column(QStringLiteral("select min(id) from {F}generalledger")).value(0);
  db->exec(QStringLiteral("insert into {F}relations (id, leftside_id, rightside_id, rel_def) values (:id, '%1', "
                          "'GRP0000X11', 203)").arg(left),
           QStringLiteral("REL0000X11"));
  form->SetProcessIndex(kSearchAll);
  click(next());
  click(form->Button1);
  const QList<TOvRelationFinding> findings = form->Findings();
  ASSERT_EQ(findings.size(), 4);
  const QStringList before = db->found(kSearchAll);
  db->exec(QStringLiteral("insert into {F}sourcegroups (id) values (:id)"), findings[1].Id);

  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  ASSERT_EQ(page(), TForm1::pgSolving);
  EXPECT_TRUE(form->LastRepair().Failed);
  EXPECT_TRUE(outcome().startsWith(QStringLiteral("Oprava se nezdařila, v datech nebylo nic změněno.")))
      << outcome().toStdString();
  EXPECT_TRUE(outcome().contains(form->LastRepair().Error));
  QStringList expected = before;
  expected.removeOne(RelKey(findings[1]));
  EXPECT_EQ(db->found(kSearchAll), expected);
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty()) << "told on the page, not in an error box";
}

// A relation with an empty right side is listed but stays "Ponechat" whatever
// the user does.
TEST_P(WizardOnEngine, FindingWithoutIdentifierStaysKept) {
  const QString left = db->column(QStringLiteral("select min(id) from {F}generalledger")).value(0);
  db->exec(QStringLiteral("insert into {F}relations (id, leftside_id, rightside_id, rel_def) values (:id, '%1', '', 203)").arg(left),
           QStringLiteral("REL0001X11"));
  form->SetProcessIndex(0);
  click(next());
  ASSERT_EQ(form->lvResults->topLevelItemCount(), 2);
  const int empty = form->lvResults->topLevelItem(0)->text(2).trimmed().isEmpty() ? 0 : 1;
  click(form->Button1);
  EXPECT_EQ(form->lvResults->topLevelItem(empty)->text(0), kKeep);
  EXPECT_EQ(form->lvResults->topLevelItem(1 - empty)->text(0), QStringLiteral("Vytvořit"));
  clickRow(empty);
  EXPECT_EQ(form->lvResults->topLevelItem(empty)->text(0), kKeep);

  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  EXPECT_EQ(outcome(), QStringLiteral("Opraveno chyb: 1\nPonecháno beze změny: 1"));
}

// An error while searching goes to the standard error box; the wizard stays
// usable.
TEST_P(WizardOnEngine, SearchErrorReachesTheErrorBox) {
  form->ObjectSpace->CloseConnection();
  click(next());
  EXPECT_EQ(page(), TForm1::pgResults);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_TRUE(OvTestDialogs().errors[0].startsWith(QStringLiteral("(8203)"))) << OvTestDialogs().errors[0].toStdString();
  EXPECT_EQ(form->lvResults->topLevelItemCount(), 0);
  EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone after a failed step";
  click(back());
  EXPECT_EQ(page(), TForm1::pgWelcome);
}

INSTANTIATE_TEST_SUITE_P(Engines, WizardOnEngine, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// Nothing to find: an empty list, and confirming runs an empty repair.
class EmptyWizardOnEngine : public WizardOnEngine {
  bool withData() const override { return false; }
};

TEST_P(EmptyWizardOnEngine, EmptyListAndEmptyRepair) {
  form->SetProcessIndex(kSearchAll);
  click(next());
  EXPECT_EQ(form->lvResults->topLevelItemCount(), 0);
  OvTestDialogs().boxAnswers = {idYes};
  click(next());
  EXPECT_EQ(page(), TForm1::pgSolving);
  EXPECT_FALSE(form->LastRepair().Failed);
  EXPECT_FALSE(form->ObjectSpace->InTransaction());
  EXPECT_EQ(outcome(), QStringLiteral("Opraveno chyb: 0\nPonecháno beze změny: 0"));
}

INSTANTIATE_TEST_SUITE_P(Engines, EmptyWizardOnEngine, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });

// ---------------------------------------------------------------------------

// The form as designed: size, pages with their captions and hints shown in
// the title panel, the search choice, the list's columns and the buttons.
TEST(RelationsForm, PagesControlsAndTexts) {
  TForm1 form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form1"));
  EXPECT_EQ(form.OvWizard1->BackButton()->text(), QStringLiteral("< Zpět"));
  EXPECT_EQ(form.OvWizard1->NextButton()->text(), QStringLiteral("Dále >"));
  EXPECT_EQ(form.OvWizard1->CancelButton()->text(), QStringLiteral("Storno"));
  EXPECT_EQ(form.OvWizard1->ActivePage(), 0);
  EXPECT_FALSE(form.ObjectSpace);
  EXPECT_EQ(form.size(), QSize(595, 433));
  const struct {
    int page;
    const char* caption;
    const char* hint;
  } pages[] = {{0, "Průvodce dohledáním chyb v relacích", "První krok: výběr spojení"},
               {1, "Nalezené chyby", "Krok druhý: výběr chyb k řešení"},
               {2, "Oprava vazeb", "Dokončeno"}};
  ASSERT_EQ(form.OvPageControl1->count(), 3);
  for (const auto& p : pages) {
    form.OvPageControl1->setCurrentIndex(p.page);
    EXPECT_EQ(form.OvWizardTitlePanel1->CaptionLabel()->text(), QString::fromUtf8(p.caption));
    EXPECT_EQ(form.OvWizardTitlePanel1->DescriptionLabel()->text(), QString::fromUtf8(p.hint));
  }
  EXPECT_EQ(form.OvPageControl1->widget(0), form.tabWelcome);
  EXPECT_EQ(form.OvPageControl1->widget(1), form.tabResults);
  EXPECT_EQ(form.OvPageControl1->widget(2), form.tabSolving);

  EXPECT_EQ(form.rgProcess->title(), QStringLiteral("Nalézt chyby: "));
  const QList<QRadioButton*> items = form.rgProcess->findChildren<QRadioButton*>();
  QStringList texts;
  for (const QRadioButton* r : items) texts << r->text();
  EXPECT_EQ(texts, QStringList({QStringLiteral("Chybějící zdrojové skupiny"),
                                QStringLiteral("Již neplatné vazby mezi zdrojovou skupinou a deníkem"),
                                QStringLiteral("Záznamy v deníku/žádostech bez vazby na zdrojový doklad"),
                                QStringLiteral("Všechny chyby")}));
  EXPECT_EQ(form.ProcessIndex(), 0);

  const QTreeWidgetItem* header = form.lvResults->headerItem();
  EXPECT_EQ(header->text(0), QStringLiteral("Druh"));
  EXPECT_EQ(header->text(1), QStringLiteral("Popis"));
  EXPECT_EQ(header->text(2), QStringLiteral("ID"));
  EXPECT_EQ(form.lvResults->header()->sectionSize(0), 75);
  EXPECT_EQ(form.lvResults->header()->sectionSize(1), 300);
  EXPECT_EQ(form.lvResults->header()->sectionSize(2), 75);
  EXPECT_EQ(form.lvResults->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(form.lvResults->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(form.Button1->text(), QStringLiteral("Všechny"));
  EXPECT_EQ(form.Button2->text(), QStringLiteral("Žádné"));
}
