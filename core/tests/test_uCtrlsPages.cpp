// The page control with navigators, first focus and a linked action bar.
#include "uCtrls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Lets GoogleTest print strings as readable text in failures. It finds the function through the
// namespace of QString, the global one, so this must stay outside the unnamed namespace below.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Carries out pending deleteLater() calls at once, so that lookups by name and QPointer checks
// afterwards no longer see the released objects.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QStringList names(const QList<QAction*>& items) {
  QStringList result;
  for (QAction* a : items) result << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  return result;
}

// A form with an edit outside a page control of two pages; each page has two
// edits, a label and a navigator nested in a panel.
struct Form {
  Form() {
    window.resize(500, 400);
    auto* layout = new QVBoxLayout(&window);
    edOutside = new QLineEdit(&window);
    layout->addWidget(edOutside);
    pc = new TOvPageControl(&window);
    layout->addWidget(pc);
    for (int i = 0; i < 2; ++i) {
      auto* page = new QWidget;
      auto* pl = new QVBoxLayout(page);
      // The braces create the widgets from left to right, and creation order is Qt's default tab
      // order. The focus cases rely on it: first is the page's first stop, and second is the next
      // stop after the label.
      Page p{page, new QLineEdit(page), new QLabel("popis", page), new QLineEdit(page), nullptr};
      pl->addWidget(p.first);
      pl->addWidget(p.label);
      pl->addWidget(p.second);
      auto* panel = new QFrame(page);
      pl->addWidget(panel);
      // The navigator sits in a panel and not directly on the page, so the page control has to
      // search deeper than the page's own children to find it.
      p.navigator = new TOvCustomDBNavigator(panel);
      pages << p;
      // addTab() gives the page, created without a parent, to the tab widget, which then owns it.
      pc->addTab(page, QStringLiteral("Strana %1").arg(i + 1));
    }
  }
  void show() {
    window.show();
    window.activateWindow();
    // The focus checks need an active window. A failed assertion here leaves only show(); the
    // calling test still goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Clicks the real tab bar, so the switch takes the user's path and not a call of SelectPage.
  void clickTab(int index) {
    QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(index).center());
  }

  struct Page {
    QWidget* sheet;
    QLineEdit* first;
    QLabel* label;
    QLineEdit* second;
    TOvCustomDBNavigator* navigator;
  };
  QWidget window;
  QLineEdit* edOutside = nullptr;
  TOvPageControl* pc = nullptr;
  QList<Page> pages;
};

class PageControlTest : public ::testing::Test {
protected:
  void showWindow() { form.show(); }
  void clickTab(int index) { form.clickTab(index); }

  Form form;
  // These references give the tests short names for the parts of form. They bind to its members,
  // so form has to be declared before them.
  QWidget& window = form.window;
  QLineEdit*& edOutside = form.edOutside;
  TOvPageControl*& pc = form.pc;
  QList<Form::Page>& pages = form.pages;
};

TEST_F(PageControlTest, ShowsOnlyTheNavigatorsOfTheActivePage) {
  showWindow();
  EXPECT_TRUE(pages[0].navigator->isVisible());
  // isHidden() tells whether the navigator itself was hidden. Testing isVisible() alone would
  // prove nothing here, since everything on an inactive page is invisible anyway.
  EXPECT_TRUE(pages[1].navigator->isHidden());

  ASSERT_TRUE(pc->SelectPage(pages[1].sheet));
  EXPECT_TRUE(pages[0].navigator->isHidden());
  EXPECT_TRUE(pages[1].navigator->isVisible());

  clickTab(0);  // the user's switch runs the same handling
  EXPECT_EQ(pc->currentIndex(), 0);
  EXPECT_TRUE(pages[0].navigator->isVisible());
  EXPECT_TRUE(pages[1].navigator->isHidden());
}

TEST_F(PageControlTest, ChangeQueryGuardsSelectPageAndTheUser) {
  showWindow();
  bool allow = false;
  QObject* askedBy = nullptr;
  // The handler reads allow each time it is called, so the same handler first refuses and later
  // permits the change.
  pc->OnChanging = [&](QObject* sender, bool& allowChange) {
    askedBy = sender;
    allowChange = allow;
  };

  EXPECT_TRUE(pc->SelectPage(pages[0].sheet)) << "the active page needs no question";
  EXPECT_EQ(askedBy, nullptr);

  EXPECT_FALSE(pc->SelectPage(pages[1].sheet));
  EXPECT_EQ(askedBy, pc);
  EXPECT_EQ(pc->currentIndex(), 0);

  // A refusal has to hold for the mouse and for the arrow keys as well, both of which reach the
  // tab bar without SelectPage.
  clickTab(1);
  EXPECT_EQ(pc->currentIndex(), 0);
  QTest::keyClick(pc->tabBar(), Qt::Key_Right);
  EXPECT_EQ(pc->currentIndex(), 0);

  // A widget that is not one of the pages is turned down with false.
  QWidget stranger;
  EXPECT_FALSE(pc->SelectPage(&stranger));

  allow = true;
  EXPECT_TRUE(pc->SelectPage(pages[1].sheet));
  EXPECT_EQ(pc->currentIndex(), 1);
  clickTab(0);
  EXPECT_EQ(pc->currentIndex(), 0);
}

TEST(CustomPageControl, SelectPageOfTheBaseSelectsNothing) {
  TOvCustomPageControl pc;
  auto* a = new QWidget;
  auto* b = new QWidget;
  pc.addTab(a, "a");
  pc.addTab(b, "b");
  // The base class reports success without switching: the tab widget made the first page added, a,
  // current, and it stays so. True from the base therefore does not mean that the page is showing.
  EXPECT_TRUE(pc.SelectPage(b));
  EXPECT_EQ(pc.currentWidget(), a);
}

struct FocusCase {
  const char* name;
  const char* focusBefore;  // "outside", "page0" or "tabs"
  const char* offered;      // "second", "label", "otherPage" or "none"
  const char* expected;     // where the focus ends
};

TEST(PageControlFocus, FirstFocusGoesToTheOfferedControlOfTheActivePage) {
  const FocusCase cases[] = {
      {"focus on the left page moves to the offered edit", "page0", "second", "second"},
      {"a control that takes no focus passes it to the next stop", "page0", "label", "second"},
      {"focus outside the pages stays", "outside", "second", "outside"},
      {"a control of another page is ignored", "page0", "otherPage", "first"},
      {"no control leaves the focus where the page change put it", "page0", "none", "first"},
      {"the page control keeps its own focus", "tabs", "second", "tabs"},
  };
  // Each case builds its own form, because focus and current page would otherwise carry over from
  // the case before.
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.name);
    Form form;
    form.show();
    auto& pages = form.pages;
    auto* pc = form.pc;
    auto* edOutside = form.edOutside;
    const QString before = c.focusBefore;
    QWidget* start = before == "outside" ? static_cast<QWidget*>(edOutside)
                     : before == "tabs"  ? static_cast<QWidget*>(pc->tabBar())
                                         : static_cast<QWidget*>(pages[0].first);
    start->setFocus();
    // Confirms that the starting point really took the focus; without this a case could pass for
    // the wrong reason.
    ASSERT_EQ(form.window.focusWidget(), start);

    QWidget* askedFor = nullptr;
    // The handler receives the page being opened and a control that starts as null. Leaving it
    // null offers nothing, as in the "none" case.
    pc->OnGetFirstFocus = [&](QObject*, QWidget* sheet, QWidget*& control) {
      askedFor = sheet;
      EXPECT_EQ(control, nullptr);
      const QString offered = c.offered;
      if (offered == "second") control = pages[1].second;
      if (offered == "label") control = pages[1].label;
      if (offered == "otherPage") control = pages[0].second;
    };
    ASSERT_TRUE(pc->SelectPage(pages[1].sheet));
    const QString expected = c.expected;
    QWidget* want = expected == "outside" ? static_cast<QWidget*>(edOutside)
                    : expected == "tabs"  ? static_cast<QWidget*>(pc->tabBar())
                    : expected == "first" ? static_cast<QWidget*>(pages[1].first)
                                          : static_cast<QWidget*>(pages[1].second);
    EXPECT_EQ(form.window.focusWidget(), want);
    // When the tab bar holds the focus the handler is not asked at all. With the focus outside the
    // pages it is asked, but the edit it offers does not get the focus.
    EXPECT_EQ(askedFor, before == "tabs" ? nullptr : pages[1].sheet);
  }
}

// ---------------------------------------------------------------------------

// Two pages with their own actions; switching pages swaps the bar's list.
class ActionBarTest : public PageControlTest {
protected:
  void SetUp() override {
    PageControlTest::SetUp();
    box = new TOvControlBox(&window);
    box->setObjectName("pnActions");
    box->setLayoutDirection(ldHorizontal);
    box->setFixedHeight(30);
    window.layout()->addWidget(box);
    menu = new QMenu("Akce", &window);
    // This button belongs to the window and not to the box, so the bar may bind and release it but
    // does not create it.
    btnExternal = new QPushButton("Externí", &window);
    window.layout()->addWidget(btnExternal);

    add(lists[0], "actNew", "Nový");
    add(lists[0], "actSave", "Uložit");
    // Listed third but set apart, so the tests expect it after actPrint in the menu and at the far
    // end of the box.
    add(lists[0], "actClose", "Zavřít")->setKeepApart(true);
    add(lists[0], "actPrint", "Tisk")->setToolControl(btnExternal);
    add(lists[1], "actRefresh", "Obnovit");
    add(lists[1], "actExport", "Export");

    bar.setContainer(box);
    bar.setMenuItem(menu);
    pc->setActionBar(&bar);
    // The handler only swaps the list and calls no Rebuild(). The page tests still expect the new
    // page's controls, so refreshing them is left to the linked bar and page control.
    pc->OnChange = [this](QObject*) { bar.setActions(&lists[pc->currentIndex()]); };
    bar.setActions(&lists[0]);
    // No page change has happened yet, so the first set of controls is built explicitly, once
    // container, menu and list are in place.
    bar.Rebuild();
  }
  TOvCustomAction* add(TOvActionList& list, const char* name, const char* text) {
    // The list becomes the action's parent, which ties their lifetimes together and lets the tests
    // find an action with findChild() by its name.
    auto* a = new TOvCustomAction(QString::fromUtf8(text), &list);
    // The name matters beyond lookup: the bar's controls are expected as "C" plus this name and
    // its menu items as "M" plus it, such as CactNew and MactNew.
    a->setObjectName(name);
    a->OnExecute = [this, a](QObject* sender) { executed << a->objectName() + "<-" + sender->objectName(); };
    list.addAction(a);
    return a;
  }
  QStringList containerNames() const {
    QStringList result;
    // The search goes through all levels, so it also finds the button inside the set-apart box.
    // Widgets without a name are dropped, and sorting makes the comparison independent of creation
    // order.
    for (QWidget* w : box->findChildren<QWidget*>()) result << w->objectName();
    result.removeAll(QString());
    result.sort();
    return result;
  }

  // Members are destroyed in reverse order, so the bar goes before the lists it points to, and the
  // widgets of the inherited form go last.
  TOvActionList lists[2];
  TOvControlBox* box = nullptr;
  QMenu* menu = nullptr;
  QPushButton* btnExternal = nullptr;
  TOvButtonActionBar bar;
  QStringList executed;
};

TEST_F(ActionBarTest, BuildsNamedControlsAndMenuItemsWithTheSetApartOnesLast) {
  showWindow();
  EXPECT_EQ(containerNames(), (QStringList{"CactClose", "CactNew", "CactPrint", "CactSave"}));
  EXPECT_EQ(names(menu->actions()), (QStringList{"MactNew", "MactSave", "MactPrint", "-", "MactClose"}));

  ASSERT_NE(bar.ApartBox(), nullptr);
  auto* close = box->findChild<QToolButton*>("CactClose");
  EXPECT_EQ(close->parentWidget(), bar.ApartBox());
  EXPECT_EQ(close->text(), "Zavřít");
  // The set-apart box sits at the right end, the others run from the left.
  const auto* cnew = box->findChild<QToolButton*>("CactNew");
  const auto* csave = box->findChild<QToolButton*>("CactSave");
  const auto* cprint = box->findChild<QToolButton*>("CactPrint");
  // The first button starts at 1, just inside the box's frame.
  EXPECT_EQ(cnew->x(), 1);
  // QRect::right() is the last pixel inside the rectangle, so + 1 gives the first free one and + 3
  // adds the gap.
  EXPECT_EQ(csave->x(), cnew->geometry().right() + 1 + 3);
  EXPECT_EQ(cprint->x(), csave->geometry().right() + 1 + 3);
  EXPECT_EQ(bar.ApartBox()->geometry().right(), box->contentsRect().right());
  EXPECT_EQ(bar.ApartBox()->width(), close->width());
  EXPECT_LT(cprint->geometry().right(), bar.ApartBox()->x());

  EXPECT_EQ(bar.ToolControls(), QList<QWidget*>{btnExternal});
  EXPECT_EQ(btnExternal->text(), "Tisk");
}

TEST_F(ActionBarTest, PageChangeReplacesWhatThePreviousPageCreated) {
  showWindow();
  // A QPointer turns null when its object is deleted, so these show that the old parts were really
  // destroyed and not just hidden or taken out.
  QPointer<QWidget> oldButton = box->findChild<QToolButton*>("CactNew");
  QPointer<QWidget> oldApart = bar.ApartBox();
  QPointer<QAction> oldItem = menu->findChild<QAction*>("MactNew");
  // The items are New, Save, Print, separator, Close, which puts the separator at index 3.
  QPointer<QAction> oldSeparator = menu->actions().at(3);
  ASSERT_TRUE(oldButton && oldApart && oldItem && oldSeparator);

  ASSERT_TRUE(pc->SelectPage(pages[1].sheet));
  flushDeletes();
  EXPECT_TRUE(oldButton.isNull());
  EXPECT_TRUE(oldApart.isNull());
  EXPECT_TRUE(oldItem.isNull());
  EXPECT_TRUE(oldSeparator.isNull());
  EXPECT_EQ(containerNames(), (QStringList{"CactExport", "CactRefresh"}));
  EXPECT_EQ(names(menu->actions()), (QStringList{"MactRefresh", "MactExport"}));
  EXPECT_EQ(names(bar.MenuItems()), (QStringList{"MactRefresh", "MactExport"}));
  // No action of the second list is set apart, so no box is made for them.
  EXPECT_EQ(bar.ApartBox(), nullptr);

  // The external tool control is let go: disabled and no longer running the action.
  EXPECT_FALSE(btnExternal->isEnabled());
  // A disabled button ignores clicks, so it is enabled again first. Only then does the missing
  // call prove that the action was disconnected.
  btnExternal->setEnabled(true);
  QTest::mouseClick(btnExternal, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(executed.isEmpty());

  // Back again: the same set, once.
  ASSERT_TRUE(pc->SelectPage(pages[0].sheet));
  flushDeletes();
  EXPECT_EQ(containerNames(), (QStringList{"CactClose", "CactNew", "CactPrint", "CactSave"}));
  EXPECT_EQ(names(menu->actions()), (QStringList{"MactNew", "MactSave", "MactPrint", "-", "MactClose"}));
}

TEST_F(ActionBarTest, ClicksRunTheActionAfterwardsEvenWhenTheyRebuildTheBar) {
  showWindow();
  auto* save = lists[0].findChild<TOvCustomAction*>("actSave");
  save->OnExecute = [&](QObject* sender) {
    executed << "actSave<-" + sender->objectName();
    // The handler runs only after the click has been fully handled, so the button is no longer in
    // use when the page change replaces it. Running it within the click would pull the button away
    // from under its own mouse event.
    pc->SelectPage(pages[1].sheet);  // frees the very button that was clicked
  };
  QTest::mouseClick(box->findChild<QToolButton*>("CactSave"), Qt::LeftButton);
  EXPECT_TRUE(executed.isEmpty());
  QCoreApplication::processEvents();
  flushDeletes();
  EXPECT_EQ(executed, QStringList{"actSave<-CactSave"});
  EXPECT_EQ(containerNames(), (QStringList{"CactExport", "CactRefresh"}));

  pc->SelectPage(pages[0].sheet);
  menu->findChild<QAction*>("MactNew")->trigger();
  QTest::mouseClick(btnExternal, Qt::LeftButton);
  QCoreApplication::processEvents();
  // btnExternal has no object name, so its entry ends right after the arrow.
  EXPECT_EQ(executed, (QStringList{"actSave<-CactSave", "actNew<-MactNew", "actPrint<-"}));
}

TEST_F(ActionBarTest, ActionsDeclineOrHideTheirParts) {
  auto* save = lists[0].findChild<TOvCustomAction*>("actSave");
  auto* fresh = lists[0].findChild<TOvCustomAction*>("actNew");
  auto* close = lists[0].findChild<TOvCustomAction*>("actClose");
  // Declining in OnPrepare removes both the button and the menu item, while the two setters below
  // remove one of them each. That leaves Close and Print in the box, and New and Print in the
  // menu.
  save->OnPrepare = [](QObject*, TOvCustomAction*, bool& active) { active = false; };
  fresh->setShowControl(false);
  close->setShowMenuItem(false);
  // SetUp has already built the bar with the old settings, so the changes are applied by building
  // it again.
  bar.Rebuild();
  flushDeletes();
  EXPECT_EQ(containerNames(), (QStringList{"CactClose", "CactPrint"}));
  // No set-apart menu item: no separator either.
  EXPECT_EQ(names(menu->actions()), (QStringList{"MactNew", "MactPrint"}));
}

TEST_F(ActionBarTest, RightToLeftBarPutsTheFirstActionRightmost) {
  // A plain box with this direction keeps its first child leftmost. The bar reverses that: its
  // first action ends at the right edge and the next one stands to its left.
  box->setLayoutDirection(ldHorizontalRight);
  bar.setActions(&lists[1]);
  bar.Rebuild();
  showWindow();
  const auto* refresh = box->findChild<QToolButton*>("CactRefresh");
  const auto* exportButton = box->findChild<QToolButton*>("CactExport");
  EXPECT_EQ(refresh->geometry().right(), box->contentsRect().right());
  EXPECT_EQ(exportButton->geometry().right() + 1 + 3, refresh->x());
}

TEST_F(ActionBarTest, ControlsFollowTheirAction) {
  showWindow();
  auto* save = lists[0].findChild<TOvCustomAction*>("actSave");
  auto* button = box->findChild<QToolButton*>("CactSave");
  auto* item = menu->findChild<QAction*>("MactSave");
  // The width is noted before the text changes, because the same button is updated in place; no
  // Rebuild() is called in this test.
  const int widthBefore = button->width();
  save->setText("Uložit a zavřít záznam");
  EXPECT_EQ(item->text(), "Uložit a zavřít záznam");
  EXPECT_GT(button->width(), widthBefore);
  // The wider button pushes its neighbour along, so a change of text also has to lay the box out
  // again.
  EXPECT_EQ(box->findChild<QToolButton*>("CactPrint")->x(), button->geometry().right() + 1 + 3);
  save->setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(item->isEnabled());
  save->setVisible(false);
  EXPECT_TRUE(button->isHidden());
  // The hidden button gives up its room and its gap, so Print now follows New directly.
  EXPECT_EQ(box->findChild<QToolButton*>("CactPrint")->x(), box->findChild<QToolButton*>("CactNew")->geometry().right() + 1 + 3);
}

}  // namespace
