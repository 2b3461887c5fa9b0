// The main window, its tab host and the preview pages, driven as a user
// drives them: command line, keys, tool-bar buttons, closing tabs.
#include "QvxFixture.h"

#include "fMain.h"
#include "fMultiPreview.h"
#include "fPreview.h"
#include "uPreviewBox.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uTileCache.h"

#include "OvTestKeys.h"
#include "OvTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using namespace qvxfixture;

namespace {

// Each test gets its own main window and temporary folder, drives the window with simulated input
// or direct calls, and reads back tabs, page numbers, status text and pixels. Report writes a
// file, Open loads it, and Host, Tabs, Page and Preview then reach the result through whichever
// tab is active at the moment of the call. Effects that arrive through the event queue need Settle
// before they are checked; Open and Key run it themselves. The fake dialogs are shared state:
// errors pile up there until SetUp or a test clears them.
class ViewerTest : public ::testing::Test {
protected:
  // A failed ASSERT in here keeps gtest from running the test body, so the tests use the window
  // without checking it. The dialogs are reset before the window is built, so what the window
  // reports while starting counts for this test and nothing older does.
  void SetUp() override {
    OvTestDialogs().reset();
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<TOvQVXView>();
    window->resize(1000, 800);
    window->show();
    // Key depends on this: QApplication names no focus widget while none of its windows is active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one. A failed write is recorded as a failure and the path still comes
  // back.
  QString Report(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(Write(path, bytes));
    return path;
  }

  // Goes in by the command-line entry, so several files can be given at once and the last one
  // opened ends up as the active tab.
  void Open(const QStringList& files) {
    window->OpenCommandLine(files);
    Settle();
  }

  // Handling one event may post another, such as a layout followed by a repaint, so one round may
  // not be enough. It is a fixed number of rounds, not a wait: an effect that needs time to pass
  // is not covered.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // A key press as the user makes it: to the focused control of the window.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The focus can be nowhere, as after the last tab is closed, or in another top-level window.
    // The key then goes to the main window itself.
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && focus->window() == window.get() ? focus : window.get();
    QTest::keyClick(target, Qt::Key(key), mods);
    Settle();
  }

  TOvMultiPreview* Host() const { return window->MultiPreview(); }
  QTabWidget* Tabs() const { return Host()->pgcPreview; }
  TOvPreview* Page() const { return Host()->ActivePage(); }
  // Looked up anew on each call. A pointer kept from before a tab switch still names the old tab's
  // preview, which is why tests hold one only while they stay on a single tab.
  TQRPreview* Preview() const { return Host()->ActivePreview(); }

  QStringList TabTexts() const {
    QStringList texts;
    for (int i = 0; i < Tabs()->count(); ++i) texts << Tabs()->tabText(i);
    return texts;
  }

  // Which numbered page the active preview shows, read from its pixels: the
  // box of page k lies at y = 100 k of 2970.
  int ShownPage() {
    // The view is zoomed down to 10 for the shot, so the whole page is small, and the old zoom is
    // set again before the pixels are read. Only the zoom number is saved, not the zoom mode or
    // the scroll position, so check those before calling this.
    TQRPreview* pv = Preview();
    const int zoom = pv->Zoom();
    pv->SetZoom(10);
    const QImage shot = pv->PreviewImage()->grab().toImage();
    pv->SetZoom(zoom);
    // Walks down the middle column to the first dark pixel and turns its row back into page units.
    // In a shot 301 rows high, row 32 gives 32 * 2970 / 297 / 100 = 3.2, rounded to page 3. The
    // outermost rows are left out so that a dark edge is not taken for the box.
    for (int y = 3; y < shot.height() - 4; ++y)
      if (qGray(shot.pixel(shot.width() / 2, y)) < 60) return qRound(y * 2970.0 / (shot.height() - 4) / 100);
    // No dark pixel at all: nothing is shown. Real pages count from 1, so 0 cannot be mistaken for
    // one.
    return 0;
  }

  // Must stay declared before the window. Members are destroyed in reverse order, so the window
  // and the reports it holds open go first and the folder is deleted after them.
  QTemporaryDir dir;
  std::unique_ptr<TOvQVXView> window;
};

TEST_F(ViewerTest, MainWindowActionsAndMenus) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("PELM Report Preview"));
  // An empty key means that the action must have no shortcut at all; it is compared like the
  // others.
  struct Expected { const char* name; const char* category; const char* caption; const char* hint; QKeySequence key; };
  const Expected actions[] = {
      {"actOpen", "File", "&Otevřít", "Otevře tiskový soubor", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"actClose", "File", "&Zavřít", "Zavře aktuální záložku", {}},
      {"actHelp", "Help", "&Nápověda", "Zobrazí nápovědu k aplikaci", QKeySequence(Qt::Key_F1)},
      {"actAbout", "Help", "&O aplikaci", "Zobrazí informace o aplikaci", {}},
      {"actExit", "File", "&Konec", "Ukončí celou aplikaci", {}},
      {"actRegister", "Help", "&Registrace", "Zaregistrování této aplikace jako výchozí k příponě \"QVX\"", {}},
  };
  for (const Expected& e : actions) {
    auto* a = window->findChild<QAction*>(QString::fromLatin1(e.name));
    // Fatal, as the next lines use the pointer.
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(e.caption)) << e.name;
    EXPECT_EQ(a->toolTip(), QString::fromUtf8(e.hint)) << e.name;
    EXPECT_EQ(a->shortcut(), e.key) << e.name;
    EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(e.category)) << e.name;
  }
  EXPECT_EQ(window->miFile->title(), QStringLiteral("&Soubor"));
  EXPECT_EQ(window->miHelp->title(), QStringLiteral("&Nápověda"));
  const QList<QAction*> file = window->miFile->actions();
  // The size is asserted first because the entries are then read by index.
  ASSERT_EQ(file.size(), 4);
  EXPECT_EQ(file[0], window->actOpen);
  EXPECT_EQ(file[1], window->actClose);
  EXPECT_TRUE(file[2]->isSeparator());
  EXPECT_EQ(file[3], window->actExit);
  EXPECT_EQ(window->miHelp->actions(), (QList<QAction*>{window->actHelp, window->actAbout, window->actRegister}));
  EXPECT_EQ(window->sbarMain->toolTip(), QStringLiteral("Informace"));
}

// A path that does not exist and a folder are skipped silently, while the same report named twice
// opens twice.
TEST_F(ViewerTest, CommandLineOpensExistingFilesInOrder) {
  const QString a = Report(QStringLiteral("a.QVX"), NumberedA4(2));
  const QString b = Report(QStringLiteral("b.QVX"), NumberedA4(3));
  EXPECT_FALSE(window->actClose->isEnabled());
  EXPECT_TRUE(Tabs()->isHidden());

  // Five arguments, three tabs: the missing file and the folder drop out and the others keep their
  // order. The last one opened, at index 2, is the active tab.
  Open({dir.filePath(QStringLiteral("missing.QVX")), dir.path(), a, b, a});
  EXPECT_EQ(TabTexts(), (QStringList{"a.QVX", "b.QVX", "a.QVX"}));
  EXPECT_EQ(Tabs()->currentIndex(), 2);
  EXPECT_EQ(Host()->PrinterCount(), 3);
  EXPECT_TRUE(Tabs()->isVisible());
  EXPECT_TRUE(window->actClose->isEnabled());
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty());
  // The same file twice: two independent printers.
  Tabs()->setCurrentIndex(0);
  TQRPrinter* first = Host()->ActivePrinter();
  Tabs()->setCurrentIndex(2);
  EXPECT_NE(Host()->ActivePrinter(), first);
  // The text dates from opening the last file, which has two pages; the tab switches just above do
  // not change it.
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 1 z 2"));
}

TEST_F(ViewerTest, BrokenFileIsReportedAndTheRestStillOpens) {
  const QString bad = Report(QStringLiteral("bad.QVX"), QByteArray("not a report"));
  const QString good = Report(QStringLiteral("good.QVX"), NumberedA4(1));
  Open({bad, good});
  EXPECT_EQ(OvTestDialogs().errors.size(), 1);
  // The failed file keeps its (empty) tab; the next file opens after it.
  EXPECT_EQ(TabTexts(), (QStringList{"bad.QVX", "good.QVX"}));
  // The good file came last, so its printer is the active one even though the load before it
  // failed.
  EXPECT_EQ(Host()->ActivePrinter()->PageCount(), 1);
}

// Page width is the zoom mode a newly opened report starts in, and its button must already be
// down.
TEST_F(ViewerTest, OpenedReportShowsPageOneAtPageWidth) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  EXPECT_TRUE(Page()->btnZoomToWidth->isChecked());
  EXPECT_EQ(Preview()->ZoomMode(), TQRZoomMode::Width);
  // The page is 2100 units wide and is fitted to 90 percent of the preview's width, rounded half
  // to even. A preview 980 pixels wide would give 980 / 2100 * 90 = 42.
  EXPECT_EQ(Preview()->Zoom(), OvRoundEven(double(Preview()->width()) / 2100 * 90));
  EXPECT_EQ(ShownPage(), 1);
  // Page 1 of 1: every page button disabled.
  for (QToolButton* b : {Page()->btnFirstPage, Page()->btnPrevPage, Page()->btnNextPage, Page()->btnLastPage})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // Zooming does not depend on the page count, so these stay enabled on a report with one page.
  for (QToolButton* b : {Page()->btnZoomToFit, Page()->btnZoomToWidth, Page()->btnZoomTo100})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(Page()->pnPreviewClose->isHidden());
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 1 z 1"));
}

TEST_F(ViewerTest, ToolbarHintsAndGroups) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  const struct { const char* name; const char* hint; } cases[] = {
      {"btnZoomToFit", "Celá stránka - Ctrl+1"},
      {"btnZoomToWidth", "Plná šíře - Ctrl+2"},
      {"btnZoomTo100", "Zobrazit 100% - Ctrl+3"},
      {"btnFirstPage", "První stránka - Home"},
      {"btnPrevPage", "Předchozí stránka - Ctrl+PgUp"},
      {"btnNextPage", "Další stránka - Ctrl+PgDn"},
      {"btnLastPage", "Poslední stránka - End"},
      {"btnPrint", "Tisk - Ctrl+P"},
      {"btnSave", "Uložit data do souboru - Ctrl+S"},
      {"btnPreviewClose", "Zavřít náhled - Esc"},
  };
  // Found by name on the tab sheet, as support staff and tests find them.
  QWidget* sheet = Tabs()->currentWidget();
  for (const auto& c : cases) {
    auto* b = sheet->findChild<QToolButton*>(QString::fromLatin1(c.name));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.hint)) << c.name;
  }
  EXPECT_EQ(Page()->Toolbar->height(), 31);
  EXPECT_EQ(Page()->btnZoomToFit->size(), QSize(24, 24));
  // One group: pressing one zoom button releases the others.
  QTest::mouseClick(Page()->btnZoomToFit, Qt::LeftButton);
  EXPECT_TRUE(Page()->btnZoomToFit->isChecked());
  EXPECT_FALSE(Page()->btnZoomToWidth->isChecked());
  EXPECT_EQ(Preview()->ZoomMode(), TQRZoomMode::Fit);
}

TEST_F(ViewerTest, PageWalkBackFromTheEnd) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(5))});
  Key(Qt::Key_End);
  EXPECT_EQ(Preview()->PageNumber(), 5);
  EXPECT_EQ(ShownPage(), 5);
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 5 z 5"));
  EXPECT_FALSE(Page()->btnNextPage->isEnabled());
  EXPECT_TRUE(Page()->btnPrevPage->isEnabled());
  // Number, pixels and status text are compared at each step, so a page number that moves without
  // the picture or the text following it fails here. The walk ends on page 1, where First must be
  // disabled.
  for (int k = 4; k >= 1; --k) {
    QTest::mouseClick(Page()->btnPrevPage, Qt::LeftButton);
    EXPECT_EQ(Preview()->PageNumber(), k);
    EXPECT_EQ(ShownPage(), k);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka %1 z 5").arg(k));
  }
  EXPECT_FALSE(Page()->btnFirstPage->isEnabled());
  Key(Qt::Key_End);
  // At the top of a page Ctrl+PgUp goes back twice: Page Up turns to the
  // bottom of the previous page, then Ctrl turns once more.
  Key(Qt::Key_PageUp, Qt::ControlModifier);
  // From the top of page 5, Page Up gives page 4 and Ctrl gives page 3, which is shown from its
  // top and not from the bottom.
  EXPECT_EQ(Preview()->PageNumber(), 3);
  EXPECT_EQ(Preview()->VertPosition(), 0);
  EXPECT_EQ(ShownPage(), 3);
  Key(Qt::Key_Home);
  EXPECT_EQ(ShownPage(), 1);
}

TEST_F(ViewerTest, PageKeysCrossPageBoundaries) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(5))});
  TQRPreview* pv = Preview();
  // Without room to scroll, top and bottom would be the same place and the steps below could not
  // tell scrolling from turning the page.
  ASSERT_GT(pv->verticalScrollBar()->maximum(), 0) << "the page is taller than the view at page width";

  // Page Up at the top of page 1 and Page Down at the bottom of page 5: nothing.
  Key(Qt::Key_PageUp);
  EXPECT_EQ(pv->PageNumber(), 1);
  EXPECT_EQ(pv->VertPosition(), 0);

  // Ctrl+PgDn away from the bottom: the next page from its top.
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(pv->PageNumber(), 2);
  EXPECT_EQ(pv->VertPosition(), 0);
  // At the bottom, stage one already moves on a page and stage two another.
  pv->SetVertPosition(pv->verticalScrollBar()->maximum());
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  // Page 2 at its bottom: Page Down turns to 3, then Ctrl turns to 4.
  EXPECT_EQ(pv->PageNumber(), 4);

  // Page Up at the top of page 4 shows page 3 from its bottom.
  Key(Qt::Key_PageUp);
  EXPECT_EQ(pv->PageNumber(), 3);
  EXPECT_EQ(pv->VertPosition(), pv->verticalScrollBar()->maximum());
  EXPECT_EQ(ShownPage(), 3);

  // Page Down scrolls by the client height less 10, then turns the page.
  pv->SetVertPosition(0);
  const int step = Page()->PreviewBox->height() - 10;
  Key(Qt::Key_PageDown);
  // The scroll bar cuts the step short when less than a full step is left. With a step of 600 and
  // a maximum of 450 the view would stop at 450, still on page 3.
  EXPECT_EQ(pv->VertPosition(), std::min(step, pv->verticalScrollBar()->maximum()));
  pv->SetVertPosition(pv->verticalScrollBar()->maximum());
  Key(Qt::Key_PageDown);
  EXPECT_EQ(pv->PageNumber(), 4);
  EXPECT_EQ(pv->VertPosition(), 0);

  Key(Qt::Key_End);
  pv->SetVertPosition(pv->verticalScrollBar()->maximum());
  // Read back from the view, so the last check compares with where it really stood. Page Down at
  // the end of the last page must change neither the page nor the position.
  const int bottom = pv->VertPosition();
  Key(Qt::Key_PageDown);
  EXPECT_EQ(pv->PageNumber(), 5);
  EXPECT_EQ(pv->VertPosition(), bottom);
}

TEST_F(ViewerTest, ArrowKeysScrollByTheIncrement) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  TQRPreview* pv = Preview();
  ASSERT_EQ(pv->horizontalScrollBar()->maximum(), 0) << "at page width nothing scrolls sideways";
  // The order matters: Up can move by 32 only because the two Down keys before it left the top.
  // Each row is the change from the position just before its key, not an absolute position.
  const struct { int key; int dh; int dv; } cases[] = {
      {Qt::Key_Down, 0, 32}, {Qt::Key_Down, 0, 32}, {Qt::Key_Up, 0, -32}, {Qt::Key_Right, 0, 0}, {Qt::Key_Left, 0, 0},
  };
  for (const auto& c : cases) {
    // Taken anew for each key, so the rows add up to no running total that would have to be kept
    // in step.
    const int h = pv->HorzPosition(), v = pv->VertPosition();
    Key(c.key);
    EXPECT_EQ(pv->HorzPosition() - h, c.dh) << c.key;
    EXPECT_EQ(pv->VertPosition() - v, c.dv) << c.key;
  }
  Key(Qt::Key_3, Qt::ControlModifier);  // zoom 16 on 600 dpi: the page fits both ways
  Key(Qt::Key_Down);
  Key(Qt::Key_Right);
  EXPECT_EQ(pv->VertPosition(), 0);
  EXPECT_EQ(pv->HorzPosition(), 0);
}

TEST_F(ViewerTest, ZoomKeysFollowThePrinterResolution) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  Key(Qt::Key_3, Qt::ControlModifier);
  // No printer profile has been applied yet; the zoom is the one that 600 dpi gives below.
  EXPECT_EQ(Preview()->Zoom(), 16);
  EXPECT_TRUE(Page()->btnZoomTo100->isChecked());
  // 100 % has a button of its own but no mode of its own: it counts as Other, like a zoom set by
  // the wheel.
  EXPECT_EQ(Preview()->ZoomMode(), TQRZoomMode::Other);

  TOvPrinterProfile profile;
  profile.installed = true;
  // The expected zooms equal 9600 / dpi with the fraction dropped: 9600 / 300 = 32, 9600 / 360 =
  // 26.67, so 26, and 9600 / 600 = 16.
  for (const auto& [dpi, zoom] : {std::pair{300, 32}, std::pair{360, 26}, std::pair{600, 16}}) {
    profile.xDpi = dpi;
    Host()->ActivePrinter()->ApplyPrinterProfile(profile);
    // Goes back to page width first, so Ctrl+3 has to work the zoom out anew and a value left from
    // the round before cannot pass.
    Key(Qt::Key_2, Qt::ControlModifier);
    Key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(Preview()->Zoom(), zoom) << dpi << " dpi";
  }

  Key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(Preview()->ZoomMode(), TQRZoomMode::Fit);
  EXPECT_TRUE(Page()->btnZoomToFit->isChecked());
  Key(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(Preview()->ZoomMode(), TQRZoomMode::Width);
  EXPECT_TRUE(Page()->btnZoomToWidth->isChecked());
}

// Ctrl with the first three keys of the digit row zooms on the Czech layout,
// where those keys write "+", "ě" and "š", as on the US layout: the keys
// are sent as the desktop delivers them, with their native codes.
TEST_F(ViewerTest, ZoomKeysWorkByTheirPlaceOnTheCzechLayout) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  // A new report opens at page width, so this is the zoom that the Width step must bring back.
  const int widthZoom = Preview()->Zoom();
  // The order makes each step change the mode: the page starts at Width, so Width is tried last,
  // and the second layout again starts from there. Zoom 0 means that the number is not compared.
  // The button is a member pointer, so it is looked up on the active page.
  const struct { quint32 keycode; TQRZoomMode mode; int zoom; QToolButton* TOvPreview::*button; } steps[] = {
      {10, TQRZoomMode::Fit, 0, &TOvPreview::btnZoomToFit},
      {12, TQRZoomMode::Other, 16, &TOvPreview::btnZoomTo100},
      {11, TQRZoomMode::Width, widthZoom, &TOvPreview::btnZoomToWidth},
  };
  for (const char* layout : {"us", "cz"}) {
    for (const auto& s : steps) {
      // Turns a physical key code into the key, symbol and text that the named layout produces for
      // it. The same three codes are thus tried under both layouts.
      const OvLayoutKey k = OvXkbLayoutKey(layout, s.keycode);
      SCOPED_TRACE(std::string(layout) + " \"" + k.text.toStdString() + "\"");
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      // Built by hand because the native key code and symbol have to travel with the event;
      // QTest::keyClick takes only the Qt key and the modifiers.
      QKeyEvent press(QEvent::KeyPress, k.key, Qt::ControlModifier, k.keycode, k.keysym, 0x4, k.text);
      QKeyEvent release(QEvent::KeyRelease, k.key, Qt::ControlModifier, k.keycode, k.keysym, 0x4, k.text);
      QApplication::sendEvent(focus, &press);
      QApplication::sendEvent(focus, &release);
      Settle();
      EXPECT_EQ(Preview()->ZoomMode(), s.mode);
      if (s.zoom) {
        EXPECT_EQ(Preview()->Zoom(), s.zoom);
      }
      EXPECT_TRUE((Page()->*s.button)->isChecked());
    }
  }
  EXPECT_EQ(OvXkbLayoutKey("cz", 11).text, QStringLiteral("ě")) << "the Czech layout was the one compiled";
}

// All tabs share one tile budget. Four tabs at zoom 2000, each scrolled
// over eight screens, would cache far more than it; they stay within it, the
// tab used longest ago has given its tiles up, and the shown tab keeps all of
// its own: going back over its screens plays the page no more.
TEST_F(ViewerTest, TabsShareOneTileBudgetAndHiddenTabsGiveWayFirst) {
  constexpr int kTabs = 4, kScreens = 8;
  QStringList files;
  for (int i = 1; i <= kTabs; ++i) files << Report(QStringLiteral("t%1.QVX").arg(i), NumberedA4(1));
  Open(files);
  ASSERT_EQ(Tabs()->count(), kTabs);
  // Reaches a page by its tab index, so tabs that are hidden at the moment can be measured too.
  auto image = [this](int tab) { return TOvMultiPreview::PageOf(Tabs()->widget(tab))->Preview()->PreviewImage(); };
  auto total = [&] {
    qint64 bytes = 0;
    for (int i = 0; i < kTabs; ++i) bytes += image(i)->CachedBytes();
    return bytes;
  };
  // Tiles are made by painting, so the viewport is grabbed after the scroll to force a paint of
  // that screen at once.
  auto showScreen = [this](int screen) {
    Preview()->SetVertPosition(screen * Preview()->viewport()->height());
    Preview()->viewport()->grab();
  };
  const qint64 budget = TOvTileCache::Instance().Budget();
  qint64 wanted = 0;
  for (int i = 0; i < kTabs; ++i) {
    Tabs()->setCurrentIndex(i);
    Settle();
    Preview()->SetZoom(2000);
    for (int screen = 0; screen < kScreens; ++screen) {
      showScreen(screen);
      // Checked after each screen, not just at the end, so going over the budget for a moment
      // fails too.
      ASSERT_LE(total(), budget) << "tab " << i << ", screen " << screen;
    }
    // Each tab is counted while it is still the shown one. Summed up at the end, the tabs that had
    // given way would count too little and the check below could not show that the budget was
    // really under pressure.
    wanted += image(i)->CachedBytes();  // all of its tiles: it was shown meanwhile
  }
  ASSERT_GT(wanted, budget) << "the tabs together ask for more than the budget";
  EXPECT_EQ(image(0)->CachedBytes(), 0) << "the tab used longest ago gave way first";
  // A second pass over the same screens must leave this count unchanged. A tile lost in between
  // would have to be drawn by playing the page again.
  const int plays = image(kTabs - 1)->PlayCount();
  for (int screen = 0; screen < kScreens; ++screen) showScreen(screen);
  EXPECT_EQ(image(kTabs - 1)->PlayCount(), plays) << "the shown tab's tiles were all kept";
}

TEST_F(ViewerTest, CloseActivatesTheNextTabAndWrapsToTheFirst) {
  Open({Report(QStringLiteral("a.QVX"), NumberedA4(1)), Report(QStringLiteral("b.QVX"), NumberedA4(1)),
        Report(QStringLiteral("c.QVX"), NumberedA4(1))});
  // Opening leaves the last tab active, so a middle one is chosen to show that its right neighbour
  // takes over.
  Tabs()->setCurrentIndex(1);
  window->actClose->trigger();
  EXPECT_EQ(TabTexts(), (QStringList{"a.QVX", "c.QVX"}));
  EXPECT_EQ(Tabs()->tabText(Tabs()->currentIndex()), QStringLiteral("c.QVX"));
  EXPECT_EQ(Host()->PrinterCount(), 2);

  window->actClose->trigger();  // the rightmost: the first takes over
  EXPECT_EQ(TabTexts(), (QStringList{"a.QVX"}));
  EXPECT_EQ(Tabs()->currentIndex(), 0);
  // Printers go one by one with their tabs: 3, 2, 1 and at the end 0.
  EXPECT_EQ(Host()->PrinterCount(), 1);

  window->actClose->trigger();
  Settle();
  EXPECT_EQ(Tabs()->count(), 0);
  EXPECT_EQ(Host()->PrinterCount(), 0);
  EXPECT_TRUE(Tabs()->isHidden());
  // Back to the state before the first file: tabs hidden and nothing to close.
  EXPECT_FALSE(window->actClose->isEnabled());
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 1 z 1")) << "the last text stays";
  Host()->CloseActivePage();  // nothing to close
  Key(Qt::Key_End);           // keys go nowhere
  EXPECT_EQ(Tabs()->count(), 0);
}

TEST_F(ViewerTest, KeysReachOnlyTheActivePage) {
  Open({Report(QStringLiteral("a.QVX"), NumberedA4(4)), Report(QStringLiteral("b.QVX"), NumberedA4(3))});
  Key(Qt::Key_End);
  // The second report, with three pages, was opened last and gets the key; the first one has four.
  EXPECT_EQ(Preview()->PageNumber(), 3);
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 3 z 3"));
  Tabs()->setCurrentIndex(0);
  Settle();
  EXPECT_EQ(Preview()->PageNumber(), 1) << "the other tab kept its page";
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 3 z 3")) << "switching tabs leaves the text";
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(Preview()->PageNumber(), 2);
  EXPECT_EQ(Tabs()->currentIndex(), 0) << "Ctrl+PgDn turns the page, not the tab";
  // The text is renewed by the page turn and now counts the four pages of the first report.
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 2 z 4"));
}

// A damaged page is not shown, not even the part before the damage: the
// error box says why and the page shown before stays.
TEST_F(ViewerTest, DamagedPageLeavesTheShownPageInPlace) {
  // The dark boxes lie where ShownPage looks for them, at 100 for page 1 and 200 for page 2, so a
  // shown page can be told by its pixels.
  const QByteArray page1 = Emf(210, 297, QRect(200, 100, 1700, 100));
  const QByteArray page2 = Emf(210, 297, QRect(200, 200, 1700, 100));
  QByteArray noSignature = page2;
  // In an EMF file the header's signature starts at byte 40, so this damages the header and leaves
  // the records alone.
  noSignature[40] = 'X';
  const struct { const char* name; QByteArray page; } cases[] = {
      {"header", noSignature},
      {"record in the middle", BrokenInTheMiddle(page2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The errors are compared as a whole list, so one left from the case before would make it too
    // long.
    OvTestDialogs().errors.clear();
    Open({Report(QStringLiteral("d.QVX"), Qvx({page1, c.page}))});
    // Page 1 has to be on show first, otherwise the check that it stays would prove nothing.
    ASSERT_EQ(ShownPage(), 1);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(OvTestDialogs().errors, QStringList{QStringLiteral("Metafile is not valid")});
    EXPECT_EQ(Preview()->PageNumber(), 1);
    EXPECT_TRUE(Preview()->PreviewImage()->HasPicture());
    EXPECT_EQ(ShownPage(), 1);
  }
  // Damaged on page 1: the tab opens showing nothing.
  OvTestDialogs().errors.clear();
  Open({Report(QStringLiteral("d1.QVX"), Qvx({BrokenInTheMiddle(page1), page2}))});
  EXPECT_EQ(OvTestDialogs().errors, QStringList{QStringLiteral("Metafile is not valid")});
  EXPECT_FALSE(Preview()->PreviewImage()->HasPicture());
  // The box of page 1 must not show even in part, though the damage lies only in the middle of the
  // page.
  EXPECT_EQ(ShownPage(), 0);
}

TEST_F(ViewerTest, DroppedReportsOpen) {
  const QString a = Report(QStringLiteral("drop.qvx"), NumberedA4(2));
  const QString text = Report(QStringLiteral("notes.txt"), QByteArray("x"));
  QMimeData data;
  // The text file comes first, so the window must look past it to find the report. The mixed drop
  // is accepted and only the report gets a tab; its lower-case ending counts too.
  data.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(a)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  Settle();
  EXPECT_EQ(TabTexts(), (QStringList{"drop.qvx"}));

  QMimeData textOnly;
  textOnly.setUrls({QUrl::fromLocalFile(text)});
  QDragEnterEvent refuse(QPoint(10, 10), Qt::CopyAction, &textOnly, Qt::LeftButton, Qt::NoModifier);
  // Starts from refused, so the event can end up accepted only if the window accepts it.
  refuse.setAccepted(false);
  QApplication::sendEvent(window.get(), &refuse);
  EXPECT_FALSE(refuse.isAccepted());
}

TEST_F(ViewerTest, CtrlWheelZoomsAroundTheMouse) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(1))});
  TQRPreview* pv = Preview();
  const int before = pv->Zoom();
  const QPointF at(pv->viewport()->width() / 2.0, 100);
  // An angle of 120 is one notch of a usual wheel. The event needs the position both in the
  // viewport and on the screen.
  QWheelEvent up(at, pv->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(pv->viewport(), &up);
  EXPECT_GT(pv->Zoom(), before);
  EXPECT_EQ(pv->ZoomMode(), TQRZoomMode::Other);
  EXPECT_FALSE(Page()->btnZoomToWidth->isChecked()) << "no zoom button stands for a wheel zoom";
  // Enough notches to run into the upper limit. The exact 2000 afterwards shows that the last
  // steps were cut off there and did not overshoot.
  for (int i = 0; i < 40; ++i) {
    QWheelEvent more(at, pv->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(pv->viewport(), &more);
  }
  EXPECT_EQ(pv->Zoom(), 2000) << "the wheel stops at the limit";
}

}  // namespace
