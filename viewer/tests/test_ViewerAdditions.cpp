// What a desktop viewer adds to QVXView, driven as a user drives it with
// real widgets: the extra menu items and keys, the window title, the
// page-number field and zoom percentage, dialogs that start beside the
// report, recent files, find with marked hits, and the thumbnails panel.
#include "QvxFixture.h"

#include "fFindBar.h"
#include "fMain.h"
#include "fMultiPreview.h"
#include "fPreview.h"
#include "uEmfPlayer.h"
#include "uEmfWriter.h"
#include "uQvxBuilder.h"
#include "uPreviewBox.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "OvMruManager.h"
#include "uThumbnails.h"
#include "uTileCache.h"

#include "OvTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QProgressBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPdfWriter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

using namespace qvxfixture;

namespace {

// Drives one real main window per test. Reports are written to the test's folder and opened as
// from the command line, keys go to whatever has the focus, and results are read from the public
// widgets. The dialog answers and the tile cache are shared by the whole program, so they are
// reset around each test. The window is declared after the folder and so goes before the report
// files do.
class AdditionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    OvTestDialogs().reset();
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<TOvQVXView>();
    window->resize(1100, 850);
    window->show();
    // The key tests need the focus inside this window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // One test lowers the budget of the program's one cache; without this the tests after it would
  // run with that budget.
  void TearDown() override { TOvTileCache::Instance().ResetBudget(); }

  // EXPECT and not ASSERT here and in Sample(): a fatal gtest assertion returns without a value,
  // so it compiles only in functions returning void.
  QString Report(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(Write(path, bytes));
    return path;
  }
  QString Sample(const QString& name, int pages, int distinct) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(OvWriteSampleReport(path, pages, distinct));
    return path;
  }
  void Open(const QStringList& files) {
    window->OpenCommandLine(files);
    Settle();
  }
  // Several rounds, because handling one event can post the next. This does not wait for worker
  // threads; tests that need those call WaitForSearch() or WaitForIdle() first.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // A focus widget in another window, or none at all, must not receive the key; the window
    // itself gets it then, for example after the last tab is closed.
    QWidget* focus = QApplication::focusWidget();
    QWidget* target = focus && focus->window() == window.get() ? focus : window.get();
    QTest::keyClick(target, Qt::Key(key), mods);
    Settle();
  }
  void Type(const QString& text) {
    // Unlike Key() this has no fallback, so a test first puts the focus into the field it types
    // in.
    QTest::keyClicks(QApplication::focusWidget(), text);
    Settle();
  }
  // This and the four below look up the active tab on each call. Don't keep their results over
  // opening, closing or switching tabs; the ones that reach into a page need an open tab.
  TOvMultiPreview* Host() const { return window->MultiPreview(); }
  QTabWidget* Tabs() const { return Host()->pgcPreview; }
  TOvPreview* Page() const { return Host()->ActivePage(); }
  TQRPreview* Preview() const { return Host()->ActivePreview(); }
  TOvFindBar* Find() const { return Page()->FindBar; }

  // Runs a search to its end as the user starts it: text, then Enter.
  void Search(const QString& text, bool matchCase = false) {
    // Ctrl+F comes first: it opens the bar and puts the focus into its field, which is where the
    // Enter below has to arrive. Settle() at the end lets the window handle what the finished
    // search has queued.
    Key(Qt::Key_F, Qt::ControlModifier);
    Find()->cbMatchCase->setChecked(matchCase);
    Find()->edFind->setText(text);
    Key(Qt::Key_Return);
    Find()->WaitForSearch();
    Settle();
  }

  QTemporaryDir dir;
  std::unique_ptr<TOvQVXView> window;
};

TEST_F(AdditionsTest, FileMenuGainsItsCommandsWhileOpenAndViewMenuHasTheRest) {
  Open({Report(QStringLiteral("a.QVX"), NumberedA4(2))});
  // At rest the documented four items; opened, the additions join them.
  EXPECT_EQ(window->miFile->actions().size(), 4);
  // Emitting the signal fills the menu without popping it up. The additions go in on aboutToShow
  // and are gone after aboutToHide.
  emit window->miFile->aboutToShow();
  const QList<QAction*> open = window->miFile->actions();
  // Fatal, because the entries are read by index below.
  ASSERT_EQ(open.size(), 9);
  EXPECT_EQ(open[0], window->actOpen);
  EXPECT_EQ(open[1], window->miRecent->menuAction());
  EXPECT_EQ(open[2], window->actClose);
  EXPECT_TRUE(open[3]->isSeparator());
  EXPECT_EQ(open[4], window->actSaveCopy);
  EXPECT_EQ(open[5], window->actExportPdf);
  EXPECT_EQ(open[6], window->actPrint);
  EXPECT_TRUE(open[7]->isSeparator());
  EXPECT_EQ(open[8], window->actExit);
  emit window->miFile->aboutToHide();
  Settle();
  EXPECT_EQ(window->miFile->actions().size(), 4);

  const QList<QAction*> menus = window->mnuMain->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[1]->menu(), window->miView);
  EXPECT_EQ(window->miView->title(), QStringLiteral("&Zobrazení"));
  // The zoom items show their key only as text after the tab, which Qt draws in the shortcut
  // column, and must have no shortcut of their own. The keys still work, as Ctrl+1 below shows.
  // The minus in the text is U+2212, not the hyphen of the keyboard, so retyping it breaks the
  // comparison.
  const struct {
    QAction* action;
    const char* text;
    QKeySequence key;
  } items[] = {
      {window->actZoomIn, "Př&iblížit\tCtrl++", {}},
      {window->actZoomOut, "&Oddálit\tCtrl+−", {}},
      {window->actZoomToFit, "&Celá stránka\tCtrl+1", {}},
      {window->actZoomToWidth, "Plná &šíře\tCtrl+2", {}},
      {window->actZoomTo100, "Zobrazit &100%\tCtrl+3", {}},
      {window->actThumbnails, "&Náhledy stránek", QKeySequence(Qt::Key_F4)},
      {window->actGoToPage, "&Přejít na stránku…", QKeySequence(Qt::CTRL | Qt::Key_G)},
      {window->actFind, "&Najít…", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {window->actFindNext, "Najít &další", QKeySequence(Qt::Key_F3)},
      {window->actFindPrev, "Najít pře&dchozí", QKeySequence(Qt::SHIFT | Qt::Key_F3)},
  };
  for (const auto& i : items) {
    EXPECT_TRUE(window->miView->actions().contains(i.action)) << i.text;
    EXPECT_EQ(i.action->text(), QString::fromUtf8(i.text));
    EXPECT_EQ(i.action->shortcut(), i.key) << i.text;
  }
  // The zoom modes in the menu follow the page's buttons.
  Key(Qt::Key_1, Qt::ControlModifier);
  emit window->miView->aboutToShow();
  EXPECT_TRUE(window->actZoomToFit->isChecked());
  EXPECT_FALSE(window->actZoomToWidth->isChecked());
  window->actZoomTo100->trigger();
  EXPECT_TRUE(Page()->btnZoomTo100->isChecked());
  // A whole-number division: a printer of 600 dpi gives 9600 / 600 = 16.
  EXPECT_EQ(Preview()->Zoom(), 9600 / Page()->ReportPrinter()->PrinterXDpi());
}

TEST_F(AdditionsTest, CtrlWClosesTheTabCtrlQQuitsAndTheTitleNamesTheReport) {
  const QString a = Report(QStringLiteral("a.QVX"), NumberedA4(2));
  // The & checks that the title takes the name as it is; in tab and menu texts Qt reads a single &
  // as the mark of a shortcut letter.
  const QString b = Report(QStringLiteral("b & c.QVX"), NumberedA4(3));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("PELM Report Preview"));
  Open({a, b});
  // The report opened last is the active one.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("b & c.QVX – QVXView"));
  Tabs()->setCurrentIndex(0);
  Settle();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("a.QVX – QVXView"));
  Key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(Tabs()->count(), 1);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("b & c.QVX – QVXView"));
  Key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(Tabs()->count(), 0);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("PELM Report Preview"));
  // With no tab open Ctrl+W does nothing; it must not go on to close the window.
  Key(Qt::Key_W, Qt::ControlModifier);  // nothing left to close
  EXPECT_TRUE(window->isVisible());
  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(AdditionsTest, PageNumberFieldShowsTheCountAndEnterJumps) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(12))});
  EXPECT_EQ(Page()->edPageNumber->text(), QStringLiteral("1"));
  EXPECT_EQ(Page()->lblPageCount->text(), QStringLiteral("/ 12"));
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_TRUE(Page()->edPageNumber->hasFocus());
  const struct {
    const char* typed;
    int page;  // shown afterwards
  } cases[] = {{"7", 7}, {"12", 12}, {"13", 12}, {"0", 12}, {"", 12}, {"1", 1}};
  // The cases build on each other: 13, 0 and the empty text are refused, so the page stays at the
  // 12 accepted before them, and the field shows 12 again instead of what was typed.
  for (const auto& c : cases) {
    Key(Qt::Key_G, Qt::ControlModifier);
    // Typing adds to what is in the field, so the old number has to go first.
    Page()->edPageNumber->clear();
    Type(QString::fromLatin1(c.typed));
    Key(Qt::Key_Return);
    EXPECT_EQ(Preview()->PageNumber(), c.page) << c.typed;
    EXPECT_EQ(Page()->edPageNumber->text(), QString::number(c.page)) << c.typed;
    EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka %1 z 12").arg(c.page)) << c.typed;
    EXPECT_FALSE(Page()->edPageNumber->hasFocus()) << c.typed;
  }
  // Keys typed into the field edit it; End does not jump to the last page.
  Key(Qt::Key_G, Qt::ControlModifier);
  Key(Qt::Key_End);
  Key(Qt::Key_Home);
  // The loop ended on page 1, so an End key that got through to the preview would show here as
  // page 12.
  EXPECT_EQ(Preview()->PageNumber(), 1);
  // The page commands follow the field.
  Page()->FocusPreview();
  Key(Qt::Key_End);
  EXPECT_EQ(Page()->edPageNumber->text(), QStringLiteral("12"));
}

TEST_F(AdditionsTest, ZoomPercentageFollowsEveryZoomAndCtrlPlusMinusStep) {
  Open({Report(QStringLiteral("r.QVX"), NumberedA4(2))});
  // Reads the label afresh each time, so it can be compared after every key.
  auto shown = [this] { return Page()->lblZoom->text(); };
  EXPECT_EQ(shown(), QStringLiteral("%1 %").arg(Preview()->Zoom()));
  Key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(Preview()->Zoom(), 16);
  EXPECT_EQ(shown(), QStringLiteral("16 %"));
  Key(Qt::Key_Plus, Qt::ControlModifier);
  // The expected values fit steps by a factor of 1.2, rounded: 16 * 1.2 = 19.2 gives 19, 19 * 1.2
  // = 22.8 gives 23, and 23 / 1.2 = 19.17 goes back to 19.
  EXPECT_EQ(Preview()->Zoom(), 19);
  EXPECT_FALSE(Page()->btnZoomTo100->isChecked());  // a zoom of no button
  // On many keyboards plus is Shift and the = key, so Ctrl+= has to zoom in as well.
  Key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(Preview()->Zoom(), 23);
  Key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(Preview()->Zoom(), 19);
  EXPECT_EQ(shown(), QStringLiteral("19 %"));
  Key(Qt::Key_1, Qt::ControlModifier);  // the digit row stays the page's
  EXPECT_TRUE(Page()->btnZoomToFit->isChecked());
  EXPECT_EQ(shown(), QStringLiteral("%1 %").arg(Preview()->Zoom()));
}

TEST_F(AdditionsTest, SaveAndExportDialogsStartBesideTheReportUnderItsName) {
  const QString report = Report(QStringLiteral("faktury září.QVX"), NumberedA4(3));
  Open({report});
  OvFakeDialogs& fake = OvTestDialogs();
  // The answers are used in the order the dialogs open: the first for the copy, the second for the
  // PDF.
  fake.fileAnswers = {dir.filePath(QStringLiteral("kopie.QVX")), dir.filePath(QStringLiteral("faktury.pdf"))};
  window->actSaveCopy->trigger();
  window->actExportPdf->trigger();
  ASSERT_EQ(fake.fileRequests.size(), 2);
  EXPECT_EQ(fake.fileRequests[0].directory, QFileInfo(report).absoluteFilePath());
  // The proposed name is the report's own with its ending replaced; the Czech letters and the
  // space have to survive.
  EXPECT_EQ(fake.fileRequests[1].directory, QFileInfo(dir.filePath(QStringLiteral("faktury září.pdf"))).absoluteFilePath());
  EXPECT_EQ(fake.fileRequests[1].defaultSuffix, QStringLiteral("pdf"));
  EXPECT_EQ(OvFileBytes(dir.filePath(QStringLiteral("kopie.QVX"))), OvFileBytes(report));
  const QByteArray pdf = OvFileBytes(dir.filePath(QStringLiteral("faktury.pdf")));
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // Counts page objects by the character after the name, so that the /Type /Pages node of the page
  // tree is left out. The report has three pages.
  EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 3);
  EXPECT_TRUE(fake.errors.isEmpty()) << fake.errors.join(' ').toStdString();
}

TEST_F(AdditionsTest, RecentFilesListTheOpenedReportsNewestFirst) {
  // The list outlives a window, so entries of earlier tests have to go before the exact
  // comparisons below.
  window->actClearRecent->trigger();
  const QString a = Report(QStringLiteral("a.QVX"), NumberedA4(1));
  const QString b = Report(QStringLiteral("b.QVX"), NumberedA4(1));
  Open({a, b, a});
  const QString absA = QFileInfo(a).absoluteFilePath(), absB = QFileInfo(b).absoluteFilePath();
  // Opening a again moves it to the front instead of listing it twice.
  EXPECT_EQ(window->mruFiles->Strings(), (QStringList{absA, absB}));
  QFile::remove(b);  // gone from the disk, gone from the menu
  // The menu drops missing files when it is about to open, so b is still listed until this signal.
  emit window->miRecent->aboutToShow();
  const QList<QAction*> items = window->mruFiles->Items();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->text(), QStringLiteral("&1 ") + absA);
  EXPECT_TRUE(window->miRecent->actions().contains(items[0]));
  const int tabs = Tabs()->count();
  items[0]->trigger();
  Settle();
  // A report that is already open gets one more tab when chosen here.
  EXPECT_EQ(Tabs()->count(), tabs + 1);
  // Kept per user: a new window lists it too.
  TOvQVXView other;
  // Only a: dropping the missing b was saved too, not just hidden in the first window's menu.
  EXPECT_EQ(other.mruFiles->Strings(), (QStringList{absA}));
  window->actClearRecent->trigger();
  EXPECT_TRUE(window->mruFiles->Strings().isEmpty());
}

// The colour of the page image at a point of the page (fractions).
QRgb PixelOfPage(TQRPreview* preview, QPointF fraction) {
  // Both fractions must stay below 1: exactly 1 would give a column or row just past the edge of
  // the image.
  TQRPreviewImage* image = preview->PreviewImage();
  const QImage shot = image->grab().toImage();
  return shot.pixel(int(fraction.x() * image->width()), int(fraction.y() * image->height()));
}

TEST_F(AdditionsTest, FindMarksTheHitsAndGoesFromPageToPage) {
  Open({Sample(QStringLiteral("r.QVX"), 6, 6)});
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Find()->isVisible());
  ASSERT_TRUE(Find()->edFind->hasFocus());
  Search(QString::fromUtf16(u"Žluťoučký kůň"));
  EXPECT_EQ(Find()->HitCount(), 6);  // one footer per page
  EXPECT_EQ(Find()->CurrentHit(), 0);
  EXPECT_EQ(Preview()->PageNumber(), 1);
  EXPECT_EQ(Find()->lblFindStatus->text(), QStringLiteral("Výskyt 1 z 6 (stránka 1)"));
  // The current hit is marked on the page, where the footer's text is.
  const TOvPageText text = OvPageText(Preview()->PreviewImage()->Picture()->Bytes(), true);
  // 13 is the length of the text searched for, the space included; change both together. The
  // phrase stands on one line, so it gives one rectangle.
  const QVector<QRectF> rects = OvHitRects(text, Find()->Hit(0).second, 13);
  ASSERT_EQ(rects.size(), 1);
  EXPECT_GT(rects[0].top(), 0.9);  // at the foot of the page
  EXPECT_GT(rects[0].left(), 0.5);  // right aligned
  Preview()->ShowImageRect(Preview()->PreviewImage()->PageRectToImage(rects[0]));
  Settle();
  // Orange over white paper, between the letters.
  const QRgb marked = PixelOfPage(Preview(), QPointF(rects[0].left() + 0.001, rects[0].top() + 0.002));
  // White paper has red and blue both at 255, so the low blue is what proves the mark.
  EXPECT_GT(qRed(marked), 200);
  EXPECT_LT(qBlue(marked), 120);

  Key(Qt::Key_F3);
  EXPECT_EQ(Preview()->PageNumber(), 2);
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 2 z 6"));
  EXPECT_EQ(Page()->edPageNumber->text(), QStringLiteral("2"));
  Key(Qt::Key_F3, Qt::ShiftModifier);
  // The first Shift+F3 goes from hit 1 back to hit 0, the second wraps round to hit 5 on page 6.
  Key(Qt::Key_F3, Qt::ShiftModifier);  // from the first hit round to the last
  EXPECT_EQ(Preview()->PageNumber(), 6);
  EXPECT_EQ(Find()->CurrentHit(), 5);

  // Escape closes the bar and takes the marks off.
  Find()->edFind->setFocus();
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Find()->isVisible());
  const QRgb clean = PixelOfPage(Preview(), QPointF(rects[0].left() + 0.001, rects[0].top() + 0.002));
  // Equal red and blue hold for white and for each grey, so it does not matter whether the point
  // meets paper or the edge of a letter.
  EXPECT_EQ(qRed(clean), qBlue(clean));  // white or grey again
}

TEST_F(AdditionsTest, CaseOptionAndCzechWords) {
  Open({Sample(QStringLiteral("r.QVX"), 4, 4)});
  // The sample has the word in capitals once a page. Ignoring case must also pair á with Á, but an
  // accent is never ignored: schvaleno finds nothing.
  const struct {
    const char16_t* what;
    bool matchCase;
    int hits;
  } cases[] = {
      {u"schváleno", false, 4},
      {u"schváleno", true, 0},
      {u"SCHVÁLENO", true, 4},
      {u"schvaleno", false, 0},
      {u"ÓDY", false, 4},
  };
  for (const auto& c : cases) {
    // Sets the case option every time, so no case depends on the one before it.
    Search(QString::fromUtf16(c.what), c.matchCase);
    EXPECT_EQ(Find()->HitCount(), c.hits) << QString::fromUtf16(c.what).toStdString() << c.matchCase;
    if (c.hits == 0) {
      EXPECT_EQ(Find()->lblFindStatus->text(), QStringLiteral("Nenalezeno"));
    }
  }
}

TEST_F(AdditionsTest, ALongSearchRunsInTheBackgroundAndCanBeStopped) {
  Open({Sample(QStringLiteral("long.QVX"), 2000, 8)});
  // Not Search(), which would wait for the end; this test has to act while the search is still
  // running.
  Key(Qt::Key_F, Qt::ControlModifier);
  Find()->edFind->setText(QStringLiteral("SCHVÁLENO"));
  Key(Qt::Key_Return);
  // The window keeps handling events while the worker searches.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Find()->HitCount() >= 5; }, 20000));
  // Holds only while pages are left to search. The 2000 pages are there for that: with a short
  // report the worker could be done by the time five hits are seen.
  EXPECT_TRUE(Find()->Searching());
  EXPECT_TRUE(Find()->pbFind->isVisible());
  EXPECT_TRUE(Find()->btnFindStop->isVisible());
  QTest::mouseClick(Find()->btnFindStop, Qt::LeftButton);
  // The click only asks the worker to stop; the state is checked once it has ended.
  Find()->WaitForSearch();
  Settle();
  EXPECT_FALSE(Find()->Searching());
  EXPECT_FALSE(Find()->pbFind->isVisible());
  EXPECT_LT(Find()->HitCount(), 2000);
  EXPECT_TRUE(Find()->lblFindStatus->text().contains(QStringLiteral("hledání zastaveno"))) << Find()->lblFindStatus->text().toStdString();
  // Searching again from the start finds every page.
  Find()->StartSearch();
  Find()->WaitForSearch();
  Settle();
  // One hit a page, and the hits found before the stop are not counted again.
  EXPECT_EQ(Find()->HitCount(), 2000);
}

TEST_F(AdditionsTest, ThumbnailsDrawOnlyWhatIsInViewAndFollowThePage) {
  Open({Sample(QStringLiteral("r.QVX"), 300, 8)});
  TOvThumbnails* thumbs = Page()->Thumbnails;
  EXPECT_FALSE(thumbs->isVisible());
  Key(Qt::Key_F4);
  ASSERT_TRUE(thumbs->isVisible());
  EXPECT_TRUE(window->actThumbnails->isChecked());
  // Painting is what asks for the thumbnails in view, and WaitForIdle() lets them be finished.
  // Repeating it shows that further paints do not go on to pages out of view.
  for (int i = 0; i < 3; ++i) {
    thumbs->viewport()->repaint();
    thumbs->WaitForIdle();
  }
  // The division drops the remainder, and a row may be cut off at the top and another at the
  // bottom, hence the 2. A view 800 high with rows of 250 gives 3 + 2 = 5.
  const int inView = thumbs->viewport()->height() / thumbs->sizeHintForRow(0) + 2;
  EXPECT_GT(thumbs->Rendered(), 0);
  EXPECT_LE(thumbs->Rendered(), inView);
  EXPECT_EQ(thumbs->CurrentPage(), 1);
  // A drawn thumbnail is the page: white paper with dark text on it.
  const QImage* first = thumbs->Thumbnail(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), thumbs->ThumbSize());
  EXPECT_EQ(first->pixel(2, 2), qRgb(255, 255, 255));
  // In the shared cache the thumbnails are kept under the viewport, not under the list widget
  // itself.
  EXPECT_GT(TOvTileCache::Instance().BytesOf(thumbs->viewport()), 0);

  // The page shown is marked and kept in view; a click goes to a page.
  Key(Qt::Key_End);
  EXPECT_EQ(thumbs->CurrentPage(), 300);
  // Rows count from 0, so row 297 is page 298, the third from the end. It can be clicked because
  // End has scrolled the list to page 300; visualRect() gives viewport coordinates, as the click
  // needs.
  const QRect third = thumbs->visualRect(thumbs->model()->index(297, 0));
  QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, third.center());
  Settle();
  EXPECT_EQ(Preview()->PageNumber(), 298);
  EXPECT_EQ(window->StatusText(), QStringLiteral("Stránka 298 z 300"));

  // New tabs follow the panel's setting; F4 again hides it everywhere.
  Open({Sample(QStringLiteral("s.QVX"), 2, 2)});
  EXPECT_TRUE(Page()->Thumbnails->isVisible());
  Key(Qt::Key_F4);
  EXPECT_FALSE(Page()->Thumbnails->isVisible());
}

TEST_F(AdditionsTest, ThumbnailsStayWithinTheProgramsOneCacheBudget) {
  const qint64 budget = 6LL * 1024 * 1024;
  TOvTileCache::Instance().ResetBudget(budget);
  Open({Sample(QStringLiteral("r.QVX"), 400, 8)});
  Key(Qt::Key_F4);
  TOvThumbnails* thumbs = Page()->Thumbnails;
  // Scrolled through every page, a screen at a time.
  for (int row = 0; row < 400; row += 6) {
    thumbs->scrollTo(thumbs->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    thumbs->viewport()->repaint();
    thumbs->WaitForIdle();
    // Compared with the current budget and not with the 6 MB set above, since the budget may have
    // been raised meanwhile.
    EXPECT_LE(TOvTileCache::Instance().Bytes(), TOvTileCache::Instance().Budget());
  }
  // Far more were drawn than the budget can hold at once.
  const qint64 thumbBytes = qint64(thumbs->ThumbSize().width()) * thumbs->ThumbSize().height() * 4;
  // Without this the checks in the loop would prove little: had everything fitted, no thumbnail
  // would ever have had to give way. A pixel takes 4 bytes.
  EXPECT_GT(thumbs->Rendered() * thumbBytes, TOvTileCache::Instance().Budget());
  // The budget may grow beyond the 6 MB, but here to no more than 64 MB, the larger of the two.
  EXPECT_LE(TOvTileCache::Instance().Budget(), std::max<qint64>(budget, 64LL * 1024 * 1024));
}

}  // namespace
