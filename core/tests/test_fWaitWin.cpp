/*
 * Drives a wait-window manager through show and hide requests and checks what it asks of its
 * display, how its state changes and whether the wait cursor is set. The earlier tests give the
 * manager a recording display, so that the sequence of calls can be compared as text; the later
 * ones use the display that builds a real form, and the last goes through the program-wide
 * functions. Delays run on the event loop, so a test has to keep that loop turning while it waits.
 * Where a test has its own manager, the display is declared first, because the manager still calls
 * it while being destroyed.
 */
#include "OvSettings.h"
#include "OvTestSupport.h"
#include "fWaitWin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

// Lets googletest print a QString as quoted text in a failure message. It stands outside the
// unnamed namespace because the lookup follows the namespace of QString, which is the global one.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Records what the manager asks its display to do.
class RecordingBoard : public TOvWaitWinBoard {
public:
  // Kept in the order received, so comparing the whole list also catches an extra or a missing
  // call.
  QStringList calls;
  void ShowItem(const TOvWaitWinItem& item) override {
    // An entry shown without a progress maximum carries -1, so Show("A", "a", 0) is recorded as
    // "show A/a/-1".
    calls << "show " + item.Caption + "/" + item.Text + "/" + QString::number(item.ProgressMax);
  }
  void HideWindow() override { calls << "hide"; }
};

// overrideCursor() is null while no override is active, so the pointer is tested before the shape
// is read.
bool waitCursor() {
  return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// Runs the event loop until the condition holds (or the time is up).
template <class F>
bool waitUntil(F condition, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!condition() && t.elapsed() < ms) QTest::qWait(5);
  // Asked once more after the loop, so a condition that came true during the last wait still
  // counts. A timeout gives false and leaves the failure to the caller.
  return condition();
}

using State = TOvWaitWinManager::State;

// TearDown runs after the test body, when the body's own manager is already destroyed. A cursor
// still set at that point would leak into the next test.
class fWaitWin : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "cursor left set"; }
};

}  // namespace

TEST_F(fWaitWin, DelayedHideKeepsTheWindowForTheDelay) {
  RecordingBoard board;
  TOvWaitWinManager m(&board);
  m.Show("Tisk", "Tisknu stránku 1", 0);
  EXPECT_EQ(m.state(), State::Shown);
  EXPECT_EQ(board.calls, QStringList{"show Tisk/Tisknu stránku 1/-1"});
  EXPECT_TRUE(waitCursor());

  QElapsedTimer t;
  t.start();
  // The entry leaves the stack at once, hence the count of 0; what is delayed is taking the window
  // and the cursor away.
  m.Hide(100);
  EXPECT_EQ(m.state(), State::HidePending);
  EXPECT_EQ(m.count(), 0);
  QTest::qWait(30);
  EXPECT_EQ(board.calls.size(), 1);  // still shown
  EXPECT_TRUE(waitCursor());
  ASSERT_TRUE(waitUntil([&] { return m.state() == State::Hidden; }));
  EXPECT_GE(t.elapsed(), 100);
  EXPECT_EQ(board.calls.back(), "hide");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Shows with a delay of 150 ms and hides after about 20 ms, once directly and once with a hide
// delay of 50 ms. The wait of 300 ms runs past both timers, so a show left pending would have
// reached the board by then.
TEST_F(fWaitWin, DelayedShowThatEndsEarlyIsNeverShown) {
  for (int hideDelay : {0, 50}) {
    RecordingBoard board;
    TOvWaitWinManager m(&board);
    m.Show("Krátká", "práce", 150);
    EXPECT_EQ(m.state(), State::ShowPending);
    QTest::qWait(20);
    m.Hide(hideDelay);
    QTest::qWait(300);
    EXPECT_EQ(m.state(), State::Hidden);
    // Looks for show calls alone, so a harmless extra "hide" does not fail the test.
    for (const QString& call : board.calls) EXPECT_FALSE(call.startsWith("show")) << call.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

TEST_F(fWaitWin, DelayedShowAppearsAfterTheDelay) {
  RecordingBoard board;
  TOvWaitWinManager m(&board);
  QElapsedTimer t;
  t.start();
  m.Show("Pomalá", "práce", 80);
  EXPECT_TRUE(board.calls.isEmpty());
  // The cursor waits together with the window: it is still unset while the show is pending.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return m.state() == State::Shown; }));
  EXPECT_GE(t.elapsed(), 80);
  EXPECT_EQ(board.calls, QStringList{"show Pomalá/práce/-1"});
  EXPECT_TRUE(waitCursor());
  m.Hide(0);
  EXPECT_EQ(board.calls.back(), "hide");
}

TEST_F(fWaitWin, NestedRequestsShowTheNewestEntry) {
  RecordingBoard board;
  TOvWaitWinManager m(&board);
  m.Show("Vnější", "první", 0);
  m.Show("Vnitřní", "druhá", 0, 10);
  EXPECT_EQ(m.count(), 2);
  EXPECT_EQ(m.top()->Caption, "Vnitřní");
  m.Hide(100);  // entries remain: the outer one is shown again at once
  EXPECT_EQ(m.state(), State::Shown);
  // The third call is the outer entry coming back. The hide delay of 100 does not hold it up,
  // since a delay matters when the stack runs empty.
  EXPECT_EQ(board.calls, QStringList({"show Vnější/první/-1", "show Vnitřní/druhá/10", "show Vnější/první/-1"}));
  EXPECT_TRUE(waitCursor());
  m.Hide(0);
  EXPECT_EQ(m.state(), State::Hidden);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A hide on an empty stack does nothing.
  const QStringList before = board.calls;
  m.Hide(0);
  m.Hide(50);
  // Outlasts the 50 ms of the second hide, so a timer started by mistake would show up in the
  // calls.
  QTest::qWait(80);
  EXPECT_EQ(board.calls, before);
  EXPECT_EQ(m.state(), State::Hidden);
}

TEST_F(fWaitWin, ShowWhileHidePendingReplacesThePendingHide) {
  RecordingBoard board;
  TOvWaitWinManager m(&board);
  m.Show("A", "a", 0);
  m.Hide(60);
  m.Show("B", "b", 120);  // the window stays; B comes when its delay is over
  EXPECT_EQ(m.state(), State::ShowPending);
  // 90 ms lies between the 60 ms of the dropped hide and the 120 ms of B, so either timer firing
  // at the wrong time changes the list.
  QTest::qWait(90);
  EXPECT_EQ(board.calls, QStringList{"show A/a/-1"});  // no hide in between
  ASSERT_TRUE(waitUntil([&] { return m.state() == State::Shown; }));
  EXPECT_EQ(board.calls, QStringList({"show A/a/-1", "show B/b/-1"}));

  m.Hide(60);
  m.Show("C", "c", 0);  // no delay: at once
  EXPECT_EQ(m.state(), State::Shown);
  EXPECT_EQ(board.calls.back(), "show C/c/-1");
  // Waits past the 60 ms that the replaced hide would have needed.
  QTest::qWait(100);
  EXPECT_EQ(m.state(), State::Shown);  // the old hide is gone
  m.Hide(0);
}

// Two entries are still on the stack when the inner scope ends, so the destructor itself has to
// hide the window and restore the cursor.
TEST_F(fWaitWin, FreeingTheManagerHidesTheWindow) {
  RecordingBoard board;
  {
    TOvWaitWinManager m(&board);
    m.Show("A", "a", 0);
    m.Show("B", "b", 0);
    EXPECT_TRUE(waitCursor());
  }
  EXPECT_EQ(board.calls.back(), "hide");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(fWaitWin, FormBoardShowsTheEntryInTheWindow) {
  TOvFormWaitWinBoard board;
  TOvWaitWinManager m(&board);
  EXPECT_EQ(board.Form(), nullptr);
  m.Show("Tisk", "Tisknu stránku 3 z 12", 0);
  // A QPointer turns null when the form is deleted, which lets the end of the test prove that
  // hiding frees it.
  QPointer<TWaitWinForm> form = board.Form();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(form->windowTitle(), "Tisk");
  auto* label = form->findChild<QLabel*>("lblText");
  auto* bar = form->findChild<QProgressBar*>("barProgress");
  ASSERT_TRUE(label && bar && form->findChild<QLabel*>("img"));
  EXPECT_EQ(label->text(), "Tisknu stránku 3 z 12");
  EXPECT_EQ(label->size(), QSize(273, 56));
  EXPECT_FALSE(bar->isVisible());
  // Without a progress bar the form is 24 pixels lower: 97 - 24 = 73.
  EXPECT_EQ(form->size(), QSize(337, 97 - 24));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred on the desktop (the frame the system adds may shift it by its width).
  EXPECT_LE((form->frameGeometry().center() - area.center()).manhattanLength(), 4);

  m.Show("Export", "Zapisuji", 0, 40);  // nested, with a progress bar
  // The nested entry reuses the open form instead of making a second one.
  EXPECT_EQ(board.Form(), form.data());
  EXPECT_EQ(form->windowTitle(), "Export");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->size(), QSize(273, 16));
  EXPECT_EQ(bar->maximum(), 40);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(form->size(), QSize(337, 97));

  m.Hide(0);
  EXPECT_EQ(form->windowTitle(), "Tisk");
  EXPECT_EQ(label->text(), "Tisknu stránku 3 z 12");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(form->height(), 97 - 24);

  m.Hide(0);
  EXPECT_TRUE(form.isNull());  // hiding frees the window
  EXPECT_EQ(board.Form(), nullptr);
}

TEST_F(fWaitWin, ClosingTheWindowFreesItAndTheNextShowMakesANewOne) {
  TOvFormWaitWinBoard board;
  TOvWaitWinManager m(&board);
  m.Show("A", "a", 0);
  QPointer<TWaitWinForm> form = board.Form();
  ASSERT_TRUE(form);
  form->close();
  // Deleting a closed form may need a turn of the event loop, so the test polls for it.
  EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));
  EXPECT_EQ(board.Form(), nullptr);
  m.Show("B", "b", 0);
  ASSERT_NE(board.Form(), nullptr);
  EXPECT_EQ(board.Form()->windowTitle(), "B");
  // Closing the form did not remove entry A, so two hides are needed: the first uncovers A, the
  // second empties the stack.
  m.Hide(0);
  m.Hide(0);
  EXPECT_EQ(board.Form(), nullptr);
}

TEST_F(fWaitWin, PlacementFlagLeavesThePositionToTheSystem) {
  TOvFormWaitWinBoard board(true);
  TOvWaitWinManager m(&board);
  m.Show("A", "a", 0);
  ASSERT_NE(board.Form(), nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // More than 50 pixels from the centre, counted as horizontal plus vertical distance, means that
  // the board did not centre the form.
  EXPECT_GT((board.Form()->geometry().center() - area.center()).manhattanLength(), 50);
  m.Hide(0);
}

TEST_F(fWaitWin, ProgramWideFunctionsUseTheFormBoard) {
  OvShowWaitWin("Tisk", "Připravuji tisk…");
  TWaitWinForm* form = OvWaitWinFormBoard().Form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Tisk");
  EXPECT_TRUE(waitCursor());

  const QImage shot = form->grab().toImage();
  // A grab is measured in device pixels. At a ratio of 2 the picture is 674 x 146, and dividing
  // gives back 337 x 73.
  EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(337, 73));
  // The pictures go to the directory named in OV_SHOT_DIR, or to the test root when it is not set.
  const QString shotDir = qEnvironmentVariable("OV_SHOT_DIR", OvTestRoot());
  EXPECT_TRUE(shot.save(shotDir + "/waitwin.png"));
  OvWaitWinManager().Show("Export", "Zapisuji soubory archivu, to může chvíli trvat.", 0, 40);
  const QImage withBar = form->grab().toImage();
  EXPECT_EQ(withBar.size() / withBar.devicePixelRatio(), QSize(337, 97));
  EXPECT_TRUE(withBar.save(shotDir + "/waitwin-progress.png"));
  OvHideWaitWin();
  EXPECT_EQ(form->height(), 73);

  // This manager outlives the test, so its last entry has to be gone before the test ends;
  // otherwise the window and cursor would reach later tests.
  OvHideWaitWin(100);
  EXPECT_NE(OvWaitWinFormBoard().Form(), nullptr);
  ASSERT_TRUE(waitUntil([] { return OvWaitWinFormBoard().Form() == nullptr; }));
  EXPECT_EQ(OvWaitWinManager().state(), State::Hidden);
}
