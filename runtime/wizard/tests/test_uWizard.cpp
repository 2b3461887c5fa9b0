// The wizard frame on a small three-page form, driven with the keyboard and
// the mouse as a user would.
#include "uWizard.h"

#include "OvException.h"
#include "OvTestSupport.h"
#include "uCtrls.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

// GoogleTest finds this overload through QString's own namespace, the global one, so it has to
// stay outside the unnamed namespace. Failed comparisons then print readable text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Title panel, a line, the pages and the bar, docked as the forms of the
// client tools dock them. Page 0 holds a radio group, page 1 a list with two
// buttons, page 2 nothing.
class DemoForm : public QWidget {
public:
  // Every widget ends up with a Qt parent, which deletes it, so the form needs no destructor and
  // the pointers below stay valid as long as the form does.
  DemoForm() {
    setObjectName(QStringLiteral("Form1"));
    resize(595, 433);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title = new TOvWizardTitlePanel(this);
    bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    pc = new TOvPageControl(this);
    // Keeps the page control itself out of the focus chain, so that the focus checks see the
    // controls on the pages or the buttons of the bar.
    pc->setFocusPolicy(Qt::NoFocus);
    wizard = new TOvWizard(this);
    layout->addWidget(title);
    layout->addWidget(bevel);
    // The stretch gives all spare height to the pages; title, line and bar keep their own, as
    // LayoutFollowsTheWindowSize expects.
    layout->addWidget(pc, 1);
    layout->addWidget(wizard);

    // The pages are created without a parent and get one from addTab further down.
    tabWelcome = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Co hledat: "), tabWelcome);
    auto* groupLayout = new QVBoxLayout(group);
    for (const char* text : {"Chybějící záznamy", "Neplatné vazby", "Vše"}) {
      radios << new QRadioButton(QString::fromUtf8(text), group);
      groupLayout->addWidget(radios.last());
    }
    // The checked item is the one that takes the focus when page 0 is entered, so one has to be
    // checked from the beginning.
    radios[0]->setChecked(true);
    (new QVBoxLayout(tabWelcome))->addWidget(group);

    tabResults = new QWidget;
    auto* resultsLayout = new QHBoxLayout(tabResults);
    lvResults = new QListWidget(tabResults);
    lvResults->addItems({QStringLiteral("první"), QStringLiteral("druhý")});
    lvResults->setCurrentRow(0);
    resultsLayout->addWidget(lvResults, 1);
    auto* side = new QVBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Všechny"), tabResults);
    Button2 = new QPushButton(QStringLiteral("Žádné"), tabResults);
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addStretch();
    resultsLayout->addLayout(side);

    // Left empty on purpose of the focus checks: with no control to focus, the focus has to fall
    // to a button of the bar.
    tabSolving = new QWidget;

    // The tab text becomes the caption in the title panel and the tooltip its description. The
    // ampersand in the second text checks that the mnemonic mark is taken out.
    pc->addTab(tabWelcome, QStringLiteral("Výběr"));
    pc->setTabToolTip(0, QStringLiteral("První krok: co hledat"));
    pc->addTab(tabResults, QStringLiteral("&Kontrola"));
    pc->setTabToolTip(1, QStringLiteral("Krok druhý: výběr chyb"));
    pc->addTab(tabSolving, QStringLiteral("Hotovo"));
    pc->setTabToolTip(2, QStringLiteral("Dokončeno"));
    wizard->setPageControl(pc);
    wizard->setTitlePanel(title);
  }

  TOvWizardTitlePanel* title = nullptr;
  QFrame* bevel = nullptr;
  TOvPageControl* pc = nullptr;
  TOvWizard* wizard = nullptr;
  QWidget* tabWelcome = nullptr;
  QList<QRadioButton*> radios;
  QWidget* tabResults = nullptr;
  QListWidget* lvResults = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QWidget* tabSolving = nullptr;
};

// The form with every event hooked: each call is logged, and the answers
// come from the tables the test fills.
class WizardTest : public ::testing::Test {
public:
  // FailingHandlerLeavesTheBarUsable calls this again between its cases to put replaced handlers
  // back. It clears the recorded dialogs, but not the log, the answer tables or onProcess.
  void SetUp() override {
    OvTestDialogs().reset();
    TOvWizard* w = form.wizard;
    // The presence of a key refuses, whatever value is stored with it; refuse[0] = false would
    // still refuse. A test withdraws a refusal with clear().
    w->OnVerifyPage = [this](QObject* sender, int page, bool& accept) {
      EXPECT_EQ(sender, form.wizard);
      log << QStringLiteral("verify %1").arg(page);
      if (refuse.count(page)) accept = false;
    };
    // The proposal is logged before the table replaces it, so "next 0>1" shows what the bar
    // suggested even when nextOf sends it to page 2.
    w->OnNextPage = [this](QObject*, int current, int& next) {
      log << QStringLiteral("next %1>%2").arg(current).arg(next);
      if (nextOf.count(current)) next = nextOf[current];
    };
    // Logged before onProcess runs, so a step that throws still leaves its entry.
    w->OnPageProcess = [this](QObject*, int page) {
      log << QStringLiteral("process %1").arg(page);
      if (onProcess) onProcess(page);
    };
    w->OnCheckHasNext = [this](QObject*, int page, bool& hasNext) {
      log << QStringLiteral("hasNext %1").arg(page);
      if (hasNextOf.count(page)) hasNext = hasNextOf[page];
    };
    // The logged number is the set the bar proposes. With setOf[1] = wbsExecute the entry still
    // reads "buttons 1=1".
    w->OnUpdateButtons = [this](QObject*, int page, TOvWizardButtonSet& buttons) {
      log << QStringLiteral("buttons %1=%2").arg(page).arg(int(buttons));
      if (setOf.count(page)) buttons = setOf[page];
    };
    // Only counts. Because a handler is set, the window stays open; the test of closing removes
    // it.
    w->OnCancel = [this](QObject*) { ++cancels; };
  }

  // As a form does it: start while being created, then show.
  void start(int page = 0) {
    // A failed ASSERT in this helper leaves only the helper, not the test that called it.
    ASSERT_TRUE(form.wizard->Start(page));
    form.show();
    form.activateWindow();
    // Focus and key checks depend on the window being active, so wait for it before any key is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Drops what Start itself logged, so that each expected log begins with the first action of
    // the user.
    log.clear();
  }
  // A key pressed wherever the focus is.
  void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // focusWidget names the child that holds the form's focus; before any child has it, the form
    // itself gets the key.
    QWidget* target = form.focusWidget() ? form.focusWidget() : &form;
    QTest::keyClick(target, key, mods);
  }
  // A real mouse click, so a disabled button ignores it just as it would for a user.
  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  int page() const { return form.wizard->ActivePage(); }
  QPushButton* back() const { return form.wizard->BackButton(); }
  QPushButton* next() const { return form.wizard->NextButton(); }
  QPushButton* cancel() const { return form.wizard->CancelButton(); }
  QString caption() const { return form.title->CaptionLabel()->text(); }
  QString description() const { return form.title->DescriptionLabel()->text(); }

  // The tables below are keyed by page index. A page without an entry keeps the answer proposed by
  // the bar.
  DemoForm form;
  QStringList log;
  std::map<int, bool> refuse;
  std::map<int, int> nextOf;
  std::map<int, bool> hasNextOf;
  std::map<int, TOvWizardButtonSet> setOf;
  std::function<void(int)> onProcess;
  int cancels = 0;
};

// The settings of the relation repair tool: Provést on the findings, only
// Zavřít at the end.
void asRepairTool(std::map<int, bool>& hasNextOf, std::map<int, TOvWizardButtonSet>& setOf) {
  hasNextOf[2] = false;
  setOf[1] = wbsExecute;
  setOf[2] = wbsClose;
}

TEST_F(WizardTest, KeyboardLeadsThroughEveryPage) {
  asRepairTool(hasNextOf, setOf);
  // The last item is checked, not the first, so that focusing simply the first control of the page
  // would be noticed.
  form.radios[2]->setChecked(true);
  start();
  EXPECT_EQ(form.focusWidget(), form.radios[2]) << "the focus starts on the chosen item of the group";
  EXPECT_TRUE(form.wizard->NextButton()->isDefault());

  // Pressed while a radio button has the focus, so the key has to find its way to the default
  // button.
  press(Qt::Key_Return);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(form.focusWidget(), form.lvResults);
  EXPECT_EQ(next()->text(), "Provést");

  press(Qt::Key_Enter);  // the keypad's Enter too, from inside the list
  EXPECT_EQ(page(), 2);
  EXPECT_TRUE(next()->isHidden());
  EXPECT_TRUE(back()->isHidden());
  EXPECT_EQ(cancel()->text(), "Zavřít");
  EXPECT_EQ(form.focusWidget(), cancel()) << "a page without controls focuses the closing button";
  EXPECT_EQ(cancels, 0);

  // In the closing set the cancel button is the default one, so Return counts a cancel; the page
  // stays, as the handler does nothing more.
  press(Qt::Key_Return);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(page(), 2);
  // The order of one step: verify the page being left, choose the target, process the new page,
  // then ask whether it has a next one and which buttons it shows. Cancelling adds no entry.
  EXPECT_EQ(log, QStringList({"verify 0", "next 0>1", "process 1", "hasNext 1", "buttons 1=1", "verify 1",
                              "next 1>2", "process 2", "hasNext 2", "buttons 2=2"}));
}

TEST_F(WizardTest, EscapeCancelsOnEveryPage) {
  for (int p : {0, 1, 2}) {
    SCOPED_TRACE(p);
    cancels = 0;
    // Start is called again on the same form and goes straight to page p, so no earlier page has
    // to be walked through.
    start(p);
    press(Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(page(), p);
    EXPECT_TRUE(form.isVisible()) << "the handler decides what cancel does";
  }
  // With a modifier Escape is not the cancel key.
  cancels = 0;
  // Sent on page 2, where the last pass of the loop ended.
  press(Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(cancels, 0);
}

TEST_F(WizardTest, CancelWithoutAHandlerClosesTheWindow) {
  // Removes the counting handler from SetUp; without one the bar closes the window itself.
  form.wizard->OnCancel = nullptr;
  start();
  click(cancel());
  EXPECT_FALSE(form.isVisible());

  // The closed form is started and shown again, now to close it by key from an inner page.
  start(1);
  press(Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WizardTest, MouseGoesForwardAndBackThroughTheVisitedPages) {
  start();
  EXPECT_FALSE(back()->isEnabled()) << "nothing visited yet";
  EXPECT_TRUE(next()->isEnabled());

  click(next());
  click(next());
  EXPECT_EQ(page(), 2);
  // The history holds the pages left behind, oldest first, without the current one.
  EXPECT_EQ(form.wizard->History(), QList<int>({0, 1}));
  EXPECT_FALSE(next()->isEnabled()) << "the last page has no next page";
  EXPECT_TRUE(back()->isEnabled());
  EXPECT_EQ(form.focusWidget(), cancel()) << "Next is disabled, so the way out takes the focus";

  click(back());
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(form.focusWidget(), form.lvResults);
  click(back());
  EXPECT_EQ(page(), 0);
  EXPECT_FALSE(back()->isEnabled());
  EXPECT_TRUE(form.wizard->History().isEmpty());
  // With nothing to return to, Back reports false and, as the log below shows, asks no handler.
  EXPECT_FALSE(form.wizard->Back());

  // Each step back adds only the hasNext and buttons questions for the page returned to: no
  // verification, no choice of target.
  EXPECT_EQ(log, QStringList({"verify 0", "next 0>1", "process 1", "hasNext 1", "buttons 1=1", "verify 1",
                              "next 1>2", "process 2", "hasNext 2", "buttons 2=2", "hasNext 1", "buttons 1=1",
                              "hasNext 0", "buttons 0=0"}))
      << "going back processes nothing";
}

TEST_F(WizardTest, RefusedVerificationKeepsThePage) {
  refuse[0] = true;
  start();
  click(next());
  EXPECT_EQ(page(), 0);
  // After a refusal the buttons are worked out afresh, but neither the target is asked for nor a
  // page processed.
  EXPECT_EQ(log, QStringList({"verify 0", "hasNext 0", "buttons 0=0"}));
  EXPECT_TRUE(form.wizard->History().isEmpty());
  EXPECT_EQ(caption(), "Výběr");
  EXPECT_TRUE(next()->isEnabled());
  EXPECT_EQ(form.focusWidget(), next()) << "the focus stays on the button that was pressed";

  // Space presses the focused button, so this also proves that the focus stayed on Next.
  press(Qt::Key_Space);  // pressing it again asks again
  EXPECT_EQ(log.count("verify 0"), 2);
  refuse.clear();
  press(Qt::Key_Space);
  EXPECT_EQ(page(), 1);
}

TEST_F(WizardTest, NextPageEventChoosesTheTarget) {
  // The index chosen by the handler, the page expected afterwards and the expected history. The
  // pages are 0 to 2, so -1 and 3 lie just outside.
  const struct {
    const char* name;
    int chosen;
    int page;
    QList<int> history;
  } cases[] = {
      {"skips a page", 2, 2, {0}},
      {"stays", 0, 0, {}},
      {"before the first page stays", -1, 0, {}},
      {"past the last page stays", 3, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nextOf[0] = c.chosen;
    // Each case reuses the form, so Start has to empty the history: the first case leaves {0}
    // behind and the second expects none.
    start();
    click(next());
    EXPECT_EQ(page(), c.page);
    EXPECT_EQ(form.wizard->History(), c.history);
    EXPECT_EQ(log.contains(QStringLiteral("process %1").arg(c.page)), c.page != 0) << "processed only when entered";
    // Removing every ampersand is enough here because the demo tabs hold at most a single mark,
    // never a doubled one.
    EXPECT_EQ(caption(), form.pc->tabText(c.page).remove(u'&'));
  }
}

TEST_F(WizardTest, BackReturnsToThePageVisitedBefore) {
  // Jumps from 0 to 2, so the page visited before and the page before by index differ.
  nextOf[0] = 2;
  start();
  click(next());
  ASSERT_EQ(page(), 2);
  click(back());
  EXPECT_EQ(page(), 0) << "not the page before by index";

  // With the jump gone the way is 0, 1, 2; one step back leaves page 1 with {0} as its history.
  nextOf.clear();
  click(next());
  click(next());
  click(back());
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(form.wizard->History(), QList<int>({0}));

  // A page chosen by the form's code is followed without touching the way back.
  form.pc->setCurrentIndex(2);
  EXPECT_EQ(caption(), "Hotovo");
  EXPECT_FALSE(next()->isEnabled());
  // Page 1 was left by code and never entered the history, which is still {0}, so Back goes from 2
  // to 0.
  click(back());
  EXPECT_EQ(page(), 0);
}

TEST_F(WizardTest, HasNextFalseDisablesNext) {
  hasNextOf[0] = false;
  start();
  EXPECT_FALSE(next()->isEnabled());
  // Return aims at a disabled default button and must do nothing; the direct call below has to be
  // turned down as well.
  press(Qt::Key_Return);
  EXPECT_FALSE(form.wizard->Next());
  EXPECT_EQ(page(), 0);
  // The missing next page stops the step before the form is asked to verify anything.
  EXPECT_FALSE(log.contains("verify 0"));

  hasNextOf[0] = true;  // the form asks again once its page is complete
  form.wizard->UpdateButtons();
  EXPECT_TRUE(next()->isEnabled());
  press(Qt::Key_Return);
  EXPECT_EQ(page(), 1);
}

TEST_F(WizardTest, ButtonSets) {
  // Each row shows page 1 with one button set and states what is visible, enabled and default,
  // then where Enter leads. In the wbsFirst row Back is disabled although page 0 was visited: the
  // set overrules the history. In the wbsLast row Next is disabled although hasNext is true.
  const struct {
    int set;
    bool hasNext;
    bool backShown, backEnabled, nextShown, nextEnabled;
    const char* nextText;
    const char* cancelText;
    bool nextIsDefault;
    int pageAfterEnter;
    int cancelsAfterEnter;
  } cases[] = {
      {wbsFirst, true, true, false, true, true, "Dále >", "Storno", true, 2, 0},
      {wbsInner, true, true, true, true, true, "Dále >", "Storno", true, 2, 0},
      {wbsLast, true, true, true, true, false, "Dále >", "Storno", true, 1, 0},
      {wbsExecute, true, true, true, true, true, "Provést", "Storno", true, 2, 0},
      {wbsExecute, false, true, true, true, false, "Provést", "Storno", true, 1, 0},
      {wbsClose, true, false, false, false, false, "Dále >", "Zavřít", false, 1, 1},
      {7, true, true, true, true, true, "Dále >", "Storno", true, 2, 0},  // unknown: the bar's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set << " hasNext " << c.hasNext);
    // The cast lets the last row pass 7, which is none of the sets; the bar then keeps wbsInner,
    // its own choice for a middle page.
    setOf[1] = TOvWizardButtonSet(c.set);
    hasNextOf[1] = c.hasNext;
    cancels = 0;
    start();
    click(next());
    ASSERT_EQ(page(), 1);
    EXPECT_EQ(form.wizard->Buttons(), c.set == 7 ? wbsInner : c.set);
    EXPECT_EQ(!back()->isHidden(), c.backShown);
    EXPECT_EQ(back()->isEnabled(), c.backEnabled);
    EXPECT_EQ(!next()->isHidden(), c.nextShown);
    EXPECT_EQ(next()->isEnabled(), c.nextEnabled);
    EXPECT_EQ(next()->text(), c.nextText);
    EXPECT_EQ(cancel()->text(), c.cancelText);
    EXPECT_EQ(next()->isDefault(), c.nextIsDefault);
    EXPECT_EQ(cancel()->isDefault(), !c.nextIsDefault);
    EXPECT_TRUE(cancel()->isEnabled());
    // Back returns whether it moved. Where it did, Next leads from page 0 to page 1 again, so that
    // Enter is tried from the same page in each row.
    EXPECT_EQ(form.wizard->Back(), c.backEnabled);
    if (c.backEnabled) form.wizard->Next();
    ASSERT_EQ(page(), 1);

    // Enter goes to the default button. If that is a disabled Next, page and count stay (wbsLast,
    // and wbsExecute without a next page); with wbsClose it is Cancel, so the count becomes 1.
    press(Qt::Key_Return);
    EXPECT_EQ(page(), c.pageAfterEnter);
    EXPECT_EQ(cancels, c.cancelsAfterEnter);
  }
}

TEST_F(WizardTest, CaptionsCanBeChanged) {
  setOf[1] = wbsExecute;
  setOf[2] = wbsClose;
  start();
  // Changed after the start, so captions already on show have to be replaced at once.
  form.wizard->setBackCaption("< Back");
  form.wizard->setNextCaption("Next >");
  form.wizard->setCancelCaption("Cancel");
  form.wizard->setExecuteCaption("Run");
  form.wizard->setCloseCaption("Close");
  EXPECT_EQ(back()->text(), "< Back");
  EXPECT_EQ(next()->text(), "Next >");
  EXPECT_EQ(cancel()->text(), "Cancel");
  click(next());
  // The execute and close captions were set while page 0 showed neither; they have to be kept
  // until a page uses them.
  EXPECT_EQ(next()->text(), "Run");
  click(next());
  EXPECT_EQ(cancel()->text(), "Close");
}

TEST_F(WizardTest, NothingElseRunsWhileAStepIsBusy) {
  int inside = 0;
  onProcess = [&](int p) {
    // Only the entry into page 1 is the long step under test; other pages pass straight through.
    if (p != 1) return;
    ++inside;
    EXPECT_TRUE(form.wizard->Busy());
    for (QPushButton* b : {back(), next(), cancel()}) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // A long step keeps the window alive; keys and calls meanwhile do nothing.
    QTest::keyClick(form.lvResults, Qt::Key_Return);
    QTest::keyClick(form.lvResults, Qt::Key_Escape);
    EXPECT_FALSE(form.wizard->Next());
    EXPECT_FALSE(form.wizard->Back());
    EXPECT_FALSE(form.wizard->Start(0));
    // Cancel returns nothing, so its refusal shows only in the count, checked after the step.
    form.wizard->Cancel();
  };
  start();
  press(Qt::Key_Return);
  // A second pass would mean that the Return or the Next call made inside had started another
  // step.
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(cancels, 0);
  EXPECT_FALSE(form.wizard->Busy());
  EXPECT_TRUE(next()->isEnabled());
  EXPECT_TRUE(cancel()->isEnabled());
}

TEST_F(WizardTest, FailingHandlerLeavesTheBarUsable) {
  using Arm = std::function<void(WizardTest&)>;
  // arm replaces one handler with a throwing one; page is where the wizard must stand afterwards.
  // Verification and the choice of target fail before the move, so 0; processing and hasNext fail
  // after it, so 1.
  const struct {
    const char* name;
    Arm arm;
    int page;
  } cases[] = {
      {"verification", [](WizardTest& t) { t.form.wizard->OnVerifyPage = [](QObject*, int, bool&) { throw OvException("ověření"); }; }, 0},
      {"next page", [](WizardTest& t) { t.form.wizard->OnNextPage = [](QObject*, int, int&) { throw OvException("výběr"); }; }, 0},
      {"processing", [](WizardTest& t) { t.onProcess = [](int p) { if (p > 0) throw OvException("hledání"); }; }, 1},
      {"has next", [](WizardTest& t) { t.form.wizard->OnCheckHasNext = [](QObject*, int p, bool& hasNext) {
         if (p > 0) {
           hasNext = false;  // half an answer is not taken
           throw OvException("další");
         }
       }; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp does not touch onProcess, so the failure armed by the processing case would otherwise
    // reach the next one. SetUp also empties the error list, which keeps the count below at one
    // per case.
    onProcess = nullptr;
    SetUp();
    c.arm(*this);
    // Starts with the failing handler already in place; the p > 0 conditions let page 0 come up
    // without an error.
    start();
    click(next());
    EXPECT_EQ(page(), c.page);
    EXPECT_EQ(OvTestDialogs().errors.size(), 1) << "shown in the error box";
    EXPECT_FALSE(form.wizard->Busy());
    // Holds for the hasNext case too: its handler had written false before it threw, and that
    // answer is dropped.
    EXPECT_TRUE(next()->isEnabled());
    EXPECT_TRUE(cancel()->isEnabled());
    EXPECT_EQ(back()->isEnabled(), c.page == 1);
    // Fails in each case: from page 0 the same handler throws again, from page 1 the step on to
    // page 2 does.
    EXPECT_THROW(form.wizard->Next(), OvException) << "called directly, the error goes to the caller";
    EXPECT_FALSE(form.wizard->Busy());
    EXPECT_TRUE(cancel()->isEnabled());
  }
}

TEST_F(WizardTest, TitlePanelFollowsTheActivePage) {
  TOvWizardTitlePanel unbound;
  EXPECT_EQ(unbound.CaptionLabel()->text(), "lblCaption");
  EXPECT_EQ(unbound.DescriptionLabel()->text(), "lblDescription");
  // A page control without pages has no text to offer, so the panel keeps its initial labels.
  TOvPageControl empty;
  unbound.setPageControl(&empty);
  EXPECT_EQ(unbound.CaptionLabel()->text(), "lblCaption");
  EXPECT_TRUE(unbound.CaptionLabel()->font().bold());

  start();
  EXPECT_EQ(caption(), "Výběr");
  EXPECT_EQ(description(), "První krok: co hledat");
  press(Qt::Key_Return);
  EXPECT_EQ(caption(), "Kontrola") << "without the mnemonic mark";
  EXPECT_EQ(description(), "Krok druhý: výběr chyb");
  click(back());
  EXPECT_EQ(caption(), "Výběr");

  form.pc->setTabText(0, "Začátek");
  // Markup in a tooltip has to appear letter by letter, hence the check for plain text below.
  form.pc->setTabToolTip(0, "<b>text</b>");
  form.title->Refresh();
  EXPECT_EQ(caption(), "Začátek");
  EXPECT_EQ(description(), "<b>text</b>");
  EXPECT_EQ(form.title->DescriptionLabel()->textFormat(), Qt::PlainText);
}

TEST(OvStripMnemonic, RemovesMarksKeepsDoubledAmpersands) {
  // In a&&&b the first two ampersands become one and the third is a mark before b, which gives
  // a&b. In Konec& nothing follows the last one, so it stays.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"&Kontrola", "Kontrola"}, {"Tisk && export", "Tisk & export"}, {"a&&&b", "a&b"},
      {"Konec&", "Konec&"},      {"", ""},                             {"bez značky", "bez značky"},
  };
  for (const auto& c : cases) EXPECT_EQ(OvStripMnemonic(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST_F(WizardTest, PagesChangeOnlyThroughTheBar) {
  start();
  EXPECT_TRUE(form.pc->tabBar()->isHidden());
  // These keys switch pages in an ordinary Qt tab widget; here they would pass by verification and
  // history.
  press(Qt::Key_Tab, Qt::ControlModifier);
  press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(page(), 0);
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(WizardTest, FocusGoesToTheFirstControlOfTheEnteredPage) {
  // The hook answers for page 1 only and leaves control as it was for the others, so page 0 still
  // focuses its checked item.
  form.pc->OnGetFirstFocus = [this](QObject*, QWidget* sheet, QWidget*& control) {
    if (sheet == form.tabResults) control = form.Button2;
  };
  start();
  EXPECT_EQ(form.focusWidget(), form.radios[0]);
  click(next());
  EXPECT_EQ(form.focusWidget(), form.Button2) << "the page control's choice wins";
  form.pc->OnGetFirstFocus = nullptr;
  click(back());
  // Changes the choice while page 0 is showing, so that the item focused earlier and the checked
  // one differ on the return.
  form.radios[1]->setChecked(true);
  click(next());
  EXPECT_EQ(form.focusWidget(), form.lvResults);
  click(back());
  EXPECT_EQ(form.focusWidget(), form.radios[1]) << "the checked item, not the one focused before";
}

// Resizing keeps the title on top, the bar at the bottom and the pages in
// between; one picture per page goes to OV_SHOT_DIR.
TEST_F(WizardTest, LayoutFollowsTheWindowSize) {
  setOf[1] = wbsExecute;
  setOf[2] = wbsClose;
  start();
  // Measured once at the starting size; the bar must keep this height at each size below.
  const int barHeight = form.wizard->height();
  EXPECT_GE(barHeight, 42);
  EXPECT_GE(form.title->height(), 49);
  for (QSize size : {QSize(595, 433), QSize(900, 640), QSize(420, 320)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    form.resize(size);
    // Lets the layout take in the new size before any geometry is read.
    QApplication::processEvents();
    const QRect bar = form.wizard->geometry();
    // QRect::bottom is the last row inside the rectangle, top + height - 1, hence the corrections
    // by one here and below.
    EXPECT_EQ(bar.bottom(), size.height() - 1);
    EXPECT_EQ(bar.width(), size.width());
    EXPECT_EQ(bar.height(), barHeight);
    EXPECT_EQ(form.title->geometry().top(), 0);
    EXPECT_EQ(form.pc->geometry().top(), form.bevel->geometry().bottom() + 1);
    EXPECT_EQ(form.pc->geometry().bottom() + 1, bar.top());
    EXPECT_EQ(form.pc->currentWidget()->width(), size.width()) << "the page fills the width";
    // Buttons stay at the right end, in their order.
    const QPoint cancelRight = cancel()->mapTo(&form, QPoint(cancel()->width(), 0));
    EXPECT_GT(cancelRight.x(), size.width() - 20);
    EXPECT_LT(next()->mapTo(&form, QPoint()).x(), cancel()->mapTo(&form, QPoint()).x());
    EXPECT_LT(back()->mapTo(&form, QPoint()).x(), next()->mapTo(&form, QPoint()).x());
  }

  // Back to the first size, so that the pictures do not depend on the last size tried.
  form.resize(595, 433);
  const QString shotDir = qEnvironmentVariable("OV_SHOT_DIR", OvTestRoot());
  for (int p : {0, 1, 2}) {
    // Page 0 is already showing after the start; each later page is reached by one click.
    if (p > 0) click(next());
    ASSERT_EQ(page(), p);
    const QImage shot = form.grab().toImage();
    const QPoint inTitle = form.title->geometry().topLeft() + QPoint(form.title->width() - 5, 5);
    // grab returns device pixels while the point is in logical ones: in the 595 wide title x is
    // 590, which at a ratio of 2 is pixel 1180.
    EXPECT_EQ(shot.pixelColor(inTitle * shot.devicePixelRatio()), form.title->palette().color(QPalette::Base))
        << "the title panel has the window colour";
    // save returns false when the picture cannot be written, so an unusable directory fails the
    // test.
    EXPECT_TRUE(shot.save(QStringLiteral("%1/wizard-page%2.png").arg(shotDir).arg(p)));
  }
}

}  // namespace
