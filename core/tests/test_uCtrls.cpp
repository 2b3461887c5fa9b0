// Control box layout and deferred action execution, with real widgets.
#include "uCtrls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test starts with a fresh window and a box inside it. The box and the buttons made by
// button() are children of the window's object tree, so they die with the window and no test
// deletes them. The window stays hidden until showWindow(), which lets a test set up or read the
// order before the first visible layout.
class ControlBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(400, 300);
    box = new TOvControlBox(&window);
    // With its one-pixel frame, a 200x200 box leaves a 198x198 client area, and the expected
    // values count from that area's corner.
    box->setGeometry(10, 10, 200, 200);
  }
  QPushButton* button(const QString& name, int w, int h) {
    auto* b = new QPushButton(name, box);
    b->setObjectName(name);
    b->resize(w, h);
    // Qt does not show a child that is added to an already visible parent, so buttons made after
    // showWindow() need this call to take part in the layout.
    b->show();
    return b;
  }
  void showWindow() {
    window.show();
    QCoreApplication::processEvents();
  }
  // Geometry relative to the box's client area (inside its frame).
  QRect inner(const QWidget* w) const { return w->geometry().translated(-box->contentsRect().topLeft()); }

  QWidget window;
  TOvControlBox* box = nullptr;
};

struct DirectionCase {
  const char* name;
  TOvControlBoxLayoutDirection direction;
  QList<QRect> expected;  // for buttons of 30x20, 40x20, 50x20 in a 198x198 client area
};

TEST_F(ControlBoxTest, StacksChildrenInEachDirection) {
  // The gap is 3 throughout. Packed to the bottom, three heights of 20 and two gaps make 66, so
  // the first button starts at 198 - 66 = 132. Packed to the right, 30 + 40 + 50 + 6 = 126, so the
  // row starts at 198 - 126 = 72. In both cases the first child stays topmost or leftmost.
  const DirectionCase cases[] = {
      {"vertical", ldVertical, {QRect(0, 0, 198, 20), QRect(0, 23, 198, 20), QRect(0, 46, 198, 20)}},
      {"vertical bottom", ldVerticalBottom, {QRect(0, 132, 198, 20), QRect(0, 155, 198, 20), QRect(0, 178, 198, 20)}},
      {"horizontal", ldHorizontal, {QRect(0, 0, 30, 198), QRect(33, 0, 40, 198), QRect(76, 0, 50, 198)}},
      {"horizontal right", ldHorizontalRight, {QRect(72, 0, 30, 198), QRect(105, 0, 40, 198), QRect(148, 0, 50, 198)}},
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget w;
    w.resize(300, 300);
    TOvControlBox b(&w);
    b.setGeometry(0, 0, 200, 200);
    b.setLayoutDirection(c.direction);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 3; ++i) {
      buttons << new QPushButton(&b);
      buttons.last()->resize(30 + 10 * i, 20);
    }
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(b.contentsRect(), QRect(1, 1, 198, 198));
    // Shifting by -1 takes off the frame, because geometry() counts from the box's outer corner.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->geometry().translated(-1, -1), c.expected[i]) << "button " << i;
    // Laying out again keeps the order (positions feed the next ordering).
    b.Realign();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->geometry().translated(-1, -1), c.expected[i]) << "again " << i;
  }
}

struct PlacementCase {
  TOvControlBoxLayoutType type;
  int childSize;
  int expectedStart;
  int expectedSize;
};

// For a child of 51, centring leaves (198 - 51) / 2 = 73.5, which becomes 73, and the opposite
// side starts at 198 - 51 = 147. A child of 251 does not fit: centring gives -26.5, cut to -26,
// and the opposite side gives 198 - 251 = -53, so the start may be negative.
TEST_F(ControlBoxTest, PlacesChildrenAcrossTheDirection) {
  // Client area 198 wide/high; the free space of centring is halved towards zero.
  const PlacementCase cases[] = {
      {ltFront, 51, 0, 51},       {ltCenter, 51, 73, 51},   {ltOpposite, 51, 147, 51},
      {ltAutosize, 51, 0, 198},   {ltCenter, 251, -26, 251}, {ltOpposite, 251, -53, 251},
  };
  auto* child = button("child", 10, 10);
  showWindow();
  for (const PlacementCase& c : cases) {
    for (TOvControlBoxLayoutDirection d : {ldVertical, ldHorizontal}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.childSize << " direction " << d);
      box->setLayoutDirection(d);
      box->setLayoutType(c.type);
      if (d == ldVertical) {
        // The size is set after direction and type, and in both dimensions, because an earlier
        // ltAutosize pass leaves the child stretched. The check follows without processing events,
        // so the layout has to run within the resize itself.
        child->resize(c.childSize, 20);
        EXPECT_EQ(inner(child), QRect(c.expectedStart, 0, c.expectedSize, 20));
      } else {
        child->resize(20, c.childSize);
        EXPECT_EQ(inner(child), QRect(0, c.expectedStart, 20, c.expectedSize));
      }
    }
  }
}

TEST_F(ControlBoxTest, OrdersKeyboardChildrenByTabOrderWithTheLabelsThatFollowThem) {
  // Created first, so the keyboard visits e2 before e1 although it sits lower.
  auto* e2 = new QLineEdit(box);
  auto* l1 = new QLabel("l1", box);
  auto* e1 = new QLineEdit(box);
  auto* l2 = new QLabel("l2", box);
  auto* tail = new QLabel("tail", box);
  l1->move(0, 0);
  e1->move(0, 10);
  l2->move(0, 20);
  e2->move(0, 30);
  tail->move(0, 40);
  // From top to bottom the positions read l1, e1, l2, e2, tail. Each label belongs to the edit
  // above it, which gives the groups e1 with l2 and e2 with tail, while l1 has no edit above it
  // and stays in front. Putting the edits in tab order, e2 before e1, moves their labels along.
  EXPECT_EQ(box->orderedChildren(), (QList<QWidget*>{l1, e2, tail, e1, l2}));

  for (QWidget* w : {static_cast<QWidget*>(l1), static_cast<QWidget*>(e1), static_cast<QWidget*>(l2),
                     static_cast<QWidget*>(e2), static_cast<QWidget*>(tail)})
    w->resize(50, 10);
  showWindow();
  EXPECT_EQ(inner(l1).top(), 0);
  // Each row is 10 high plus the gap of 3, so the tops advance by 13.
  EXPECT_EQ(inner(e2).top(), 13);
  EXPECT_EQ(inner(tail).top(), 26);
  EXPECT_EQ(inner(e1).top(), 39);
  EXPECT_EQ(inner(l2).top(), 52);
  // The result is stable: the new positions give the same order.
  EXPECT_EQ(box->orderedChildren(), (QList<QWidget*>{l1, e2, tail, e1, l2}));
}

// Every step builds on the state left by the previous one, and the positions are read straight
// after each change, with no event processing in between. Moving or dropping a step changes all
// later numbers.
TEST_F(ControlBoxTest, LaysOutAgainOnEveryChange) {
  auto* b0 = button("b0", 30, 20);
  auto* b1 = button("b1", 30, 20);
  auto* b2 = button("b2", 30, 20);
  showWindow();
  ASSERT_EQ(inner(b2).top(), 46);

  box->setLayoutDistance(10);
  EXPECT_EQ(inner(b1).top(), 30);
  EXPECT_EQ(inner(b2).top(), 60);

  b1->hide();  // invisible children take no room
  EXPECT_EQ(inner(b2).top(), 30);
  b1->show();
  EXPECT_EQ(inner(b2).top(), 60);

  b0->resize(30, 40);  // a child's new size moves the others
  // b0 is now 40 high, so b1 starts at 40 + 10 = 50 and b2 at 50 + 20 + 10 = 80.
  EXPECT_EQ(inner(b1).top(), 50);
  EXPECT_EQ(inner(b2).top(), 80);

  auto* b3 = button("b3", 30, 20);
  b3->move(0, 500);  // added at the far end
  EXPECT_EQ(inner(b3).top(), 110);

  box->resize(120, 200);  // stretched children follow the box's width
  EXPECT_EQ(b2->width(), 118);

  // Deleting a child closes its room as hiding does: b2 moves up to 40 + 10 = 50.
  delete b1;
  EXPECT_EQ(inner(b2).top(), 50);
}

// The top child is docked first and takes the full width of 198. The right child then gets only
// the height that is left, 198 - 30 = 168. Each docked child keeps its own thickness, 30 or 25,
// and is stretched along its side.
TEST_F(ControlBoxTest, DockedChildrenTakeTheirSideAndKeepTheGap) {
  box->setLayoutDirection(ldHorizontalRight);
  auto* top = new QLabel("top", box);
  top->resize(10, 30);
  OvSetAlign(top, alTop);
  auto* right = new QLabel("right", box);
  right->resize(25, 10);
  OvSetAlign(right, alRight);
  auto* b0 = button("b0", 30, 20);
  showWindow();

  EXPECT_EQ(inner(top), QRect(0, 0, 198, 30));
  EXPECT_EQ(inner(right), QRect(173, 30, 25, 168));
  // Remaining area: below the top child and left of the right child, each with the gap of 3.
  EXPECT_EQ(inner(b0), QRect(173 - 3 - 30, 33, 30, 198 - 33));

  top->hide();  // a hidden docked child takes no space and leaves no gap
  EXPECT_EQ(inner(right), QRect(173, 0, 25, 198));
  EXPECT_EQ(inner(b0).top(), 0);
}

TEST_F(ControlBoxTest, AutoSizeFitsTheChildren) {
  box->setLayoutDirection(ldHorizontal);
  // With ltFront the children keep their own heights, so the box's height can come from the
  // tallest child, 24, plus 2 for the frame. The width adds up to 30 + 3 + 40 + 2 = 75.
  box->setLayoutType(ltFront);
  box->setAutoSize(true);
  button("b0", 30, 20);
  auto* b1 = button("b1", 40, 24);
  showWindow();
  EXPECT_EQ(box->size(), QSize(30 + 3 + 40 + 2, 24 + 2));
  b1->resize(60, 24);
  EXPECT_EQ(box->size(), QSize(30 + 3 + 60 + 2, 24 + 2));
}

// ---------------------------------------------------------------------------

struct Recorder {
  QStringList calls;
  // The handler keeps a pointer to this recorder, so the recorder must stay in place for as long
  // as the action can still run.
  void attach(TOvCustomAction& action) {
    action.OnExecute = [this](QObject* sender) { calls << (sender ? sender->objectName() : QStringLiteral("<none>")); };
  }
};

// Only one call can wait at a time. The first call takes that place, the second finds it taken and
// runs immediately, and the waiting one is delivered by the event loop, so the calls arrive in
// reverse order.
TEST(DeferredExecution, SecondCallWhilePendingRunsAtOnceAndTheFirstFollows) {
  TOvCustomAction action;
  action.setObjectName("actRun");
  Recorder rec;
  rec.attach(action);
  QObject first, second;
  first.setObjectName("first");
  second.setObjectName("second");

  action.ExecuteDeferred(&first);
  EXPECT_TRUE(rec.calls.isEmpty());
  action.ExecuteDeferred(&second);
  EXPECT_EQ(rec.calls, QStringList{"second"});
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.calls, (QStringList{"second", "first"}));
  // Nothing is left pending: the next call is deferred again.
  action.ExecuteDeferred(&second);
  // The count stays at 2 until events are processed, which shows that delivery has freed the place
  // for a new deferred call.
  EXPECT_EQ(rec.calls.size(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.calls.last(), "second");
}

TEST(DeferredExecution, DeliveryHandsBackTheOriginalSender) {
  QObject origin;
  QObject* seenDuringDelivery = nullptr;
  QObject* restored = nullptr;
  // Starts as true so that the false expected below can come only from the nested call.
  bool actedAtDelivery = true;
  QObject* s = &origin;
  // True means that the call was queued. On delivery the callback receives the shared
  // OvDelayedEvent() object in place of the sender. Passing that object to OvPostDelayed again
  // queues nothing, returns false and writes the original sender back into the variable, which is
  // why the sender is handed over as a variable.
  ASSERT_TRUE(OvPostDelayed(s, [&](QObject* delayed) {
    seenDuringDelivery = delayed;
    QObject* again = delayed;
    actedAtDelivery = OvPostDelayed(again, [](QObject*) {}, nullptr);
    restored = again;
  }, nullptr));
  QCoreApplication::processEvents();
  EXPECT_EQ(seenDuringDelivery, OvDelayedEvent());
  EXPECT_FALSE(actedAtDelivery);
  EXPECT_EQ(restored, &origin);
}

TEST(DeferredExecution, DropsTheCallOfAnActionFreedMeanwhile) {
  bool ran = false;
  auto action = std::make_unique<TOvCustomAction>();
  action->OnExecute = [&](QObject*) { ran = true; };
  QObject sender;
  action->ExecuteDeferred(&sender);
  action.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  // The waiting place is shared by the whole program, so a dropped call has to release it too;
  // otherwise the next deferred call would run at once.
  EXPECT_FALSE(OvDelayedEvent()->pending());
}

TEST(DeferredExecution, DisabledActionDoesNotRun) {
  TOvCustomAction action;
  Recorder rec;
  rec.attach(action);
  action.setEnabled(false);
  action.ExecuteDeferred(&action);
  // Events are processed before the check so that a wrongly queued call would have had its chance
  // to run. trigger() then covers the direct way in.
  QCoreApplication::processEvents();
  action.trigger();
  EXPECT_TRUE(rec.calls.isEmpty());
}

TEST(DeferredExecution, BoundButtonFollowsTheActionAndRunsItAfterTheClick) {
  QWidget window;
  auto* button = new QPushButton(&window);
  button->setObjectName("btnSave");
  TOvCustomAction action("Uložit", nullptr);
  action.setToolTip("Uloží záznam");
  Recorder rec;
  rec.attach(action);
  OvBindControlToAction(button, &action);
  window.show();

  EXPECT_EQ(button->text(), "Uložit");
  EXPECT_EQ(button->toolTip(), "Uloží záznam");
  action.setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  action.setEnabled(true);
  action.setText("Zapsat");
  EXPECT_EQ(button->text(), "Zapsat");

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(rec.calls.isEmpty()) << "the handler waits until the click has been handled";
  QCoreApplication::processEvents();
  // The recorded sender is the button that was clicked, not the action bound to it.
  EXPECT_EQ(rec.calls, QStringList{"btnSave"});
}

TEST(DeferredExecution, PrepareAsksTheHandler) {
  TOvCustomAction action;
  EXPECT_TRUE(action.Prepare(nullptr));
  QObject bar;
  QObject* askedBy = nullptr;
  action.OnPrepare = [&](QObject* sender, TOvCustomAction* a, bool& active) {
    askedBy = sender;
    EXPECT_EQ(a, &action);
    // The flag arrives as true, so a handler that leaves it alone accepts the action, just as
    // having no handler does.
    EXPECT_TRUE(active);
    active = false;
  };
  EXPECT_FALSE(action.Prepare(&bar));
  EXPECT_EQ(askedBy, &bar);
}

}  // namespace
