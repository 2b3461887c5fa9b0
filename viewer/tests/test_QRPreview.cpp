// The preview control on its own: layout of the page image for zoom and
// paper, the zoom rules, page changes, and drawing at low and very high zoom.
#include "QvxFixture.h"

#include "uQRPreview.h"
#include "uQRPrinter.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace qvxfixture;

namespace {

// Each test gets its own shown 1000 x 800 control, and the zoom and centring numbers below are
// worked out from that size. The members go in reverse order: the control first, then the printer
// it shows, the folder with the report files last.
class PreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preview = std::make_unique<TQRPreview>();
    preview->resize(1000, 800);
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
  }

  // The file gets a new name each time because the printer of the load before still exists while
  // it is written. Assigning the new printer destroys the old one with the control still attached,
  // so this relies on the detaching that DetachesWhenThePrinterGoes checks.
  void Load(const QByteArray& file) {
    const QString path = dir.filePath(QStringLiteral("r%1.QVX").arg(++files));
    ASSERT_TRUE(Write(path, file));
    printer = std::make_unique<TQRPrinter>();
    printer->LoadFromFile(path);
    preview->SetReportPrinter(printer.get());
    preview->UpdateImage();
  }

  QSize ImageSize() const { return preview->PreviewImage()->size(); }

  // What the viewport shows at a point, as a grey level.
  int ViewGray(const QPoint& at) const {
    // grab() paints at once, so the call itself makes the control draw and fill its tiles. The
    // point counts from the corner of the viewport, not of the page: the scroll position has to be
    // added to find the place on the page.
    const QImage shot = preview->viewport()->grab().toImage();
    return qGray(shot.pixel(at));
  }

  QTemporaryDir dir;
  int files = 0;
  std::unique_ptr<TQRPrinter> printer;
  std::unique_ptr<TQRPreview> preview;
};

// Ordinary rounding would turn 0.5 into 1 and 148.5 into 149. The page layout depends on the
// difference, as the zoom 5 and zoom 15 cases of the next test show.
TEST(OvRoundEven, TiesGoToTheEvenNeighbour) {
  const struct { double v; int expected; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {148.5, 148}, {445.5, 446}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {-1.5, -2}, {7.0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(OvRoundEven(c.v), c.expected) << c.v;
}

// A side is the paper in tenths of a millimetre times zoom / 100, rounded, plus 4 pixels for frame
// and shadow: A3 at 50 gives 2970 / 2 + 4 = 1489. The picture stays 210 x 297 in every case, so
// the size must come from the paper. The landscape case keeps the zoom of the one before it, so
// the new paper alone has to change the layout.
TEST_F(PreviewTest, ImageSizeFollowsPaperOrientationAndZoom) {
  struct Case { int paper; bool landscape; int zoom; QSize expected; };
  const Case cases[] = {
      {9, false, 100, {2104, 2974}},  // A4 portrait
      {9, true, 100, {2974, 2104}},   // A4 landscape: 2970 x 2100
      {9, false, 5, {109, 152}},      // 148.5 rounds to the even 148
      {9, false, 15, {319, 450}},     // 445.5 rounds to the even 446
      {8, false, 50, {1489, 2104}},   // A3
      {9, false, 2000, {42004, 59404}},
  };
  for (const Case& c : cases) {
    Load(Qvx({Emf(210, 297)}, c.paper, c.landscape));
    preview->SetZoom(c.zoom);
    EXPECT_EQ(ImageSize(), c.expected) << "paper " << c.paper << " landscape " << c.landscape << " zoom " << c.zoom;
  }
}

TEST_F(PreviewTest, ZoomOutsideLimitsIsIgnored) {
  Load(NumberedA4(1));
  // Starting in width mode shows that a refused zoom leaves the mode alone too; an accepted one
  // switches it to Other.
  preview->ZoomToWidth();
  const int zoom = preview->Zoom();
  const QSize size = ImageSize();
  for (int bad : {1, 2001, 0, -100}) {
    preview->SetZoom(bad);
    EXPECT_EQ(preview->Zoom(), zoom) << bad;
    EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Width) << bad;
    EXPECT_EQ(ImageSize(), size) << bad;
  }
  // Both limits are themselves allowed.
  for (int good : {2, 2000}) {
    preview->SetZoom(good);
    EXPECT_EQ(preview->Zoom(), good);
    EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Other);
  }
}

TEST_F(PreviewTest, FitAndWidthUseTheControlSizeAndFollowResizes) {
  Load(NumberedA4(1));
  preview->ZoomToFit();  // min(nearest(1000/2100*95)=45, nearest(800/2970*95)=26)
  EXPECT_EQ(preview->Zoom(), 26);
  EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Fit);
  // The fitted page is centred both ways and needs no scroll bar.
  EXPECT_EQ(ImageSize(), QSize(550, 776));
  // 225 pixels are left free on each side and 12 above and below; 776 fits into 800, hence no
  // scrolling.
  EXPECT_EQ(preview->PreviewImage()->pos(), QPoint((1000 - 550) / 2, (800 - 776) / 2));
  EXPECT_EQ(preview->verticalScrollBar()->maximum(), 0);

  preview->ZoomToWidth();  // nearest(1000/2100*90) = 43
  EXPECT_EQ(preview->Zoom(), 43);
  EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Width);
  // 2100 * 0.43 + 4 = 907, and 2970 * 0.43 = 1277.1 gives 1277 + 4 = 1281. That is higher than the
  // 800 of the control, so the page starts at the top and scrolls.
  EXPECT_EQ(ImageSize(), QSize(907, 1281));
  EXPECT_EQ(preview->PreviewImage()->pos(), QPoint((1000 - 907) / 2, 0));
  EXPECT_GT(preview->verticalScrollBar()->maximum(), 0);

  preview->resize(1400, 800);  // width mode zooms again: nearest(1400/2100*90) = 60
  QApplication::processEvents();
  EXPECT_EQ(preview->Zoom(), 60);
  EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Width);

  preview->SetZoom(77);
  preview->resize(1000, 800);
  QApplication::processEvents();
  EXPECT_EQ(preview->Zoom(), 77) << "a chosen zoom stays when the control is resized";

  preview->resize(20, 20);
  QApplication::processEvents();
  // The computed zoom 1 is refused like any other below 2, so 77 stays, but the mode still changes
  // to Fit.
  preview->ZoomToFit();  // nearest(20/2100*95) = 1, below the limit
  EXPECT_EQ(preview->Zoom(), 77);
  EXPECT_EQ(preview->ZoomMode(), TQRZoomMode::Fit);
}

TEST_F(PreviewTest, PageNumberRulesAndScrollReset) {
  Load(NumberedA4(3));
  // At 100 the image is 2104 x 2974, large enough in this control for both scroll positions to
  // hold.
  preview->SetZoom(100);
  preview->SetVertPosition(500);
  preview->SetHorzPosition(40);
  for (int bad : {0, -1, 4}) {
    preview->SetPageNumber(bad);
    EXPECT_EQ(preview->PageNumber(), 1) << bad;
    EXPECT_EQ(preview->VertPosition(), 500) << bad;
  }
  preview->SetPageNumber(1);  // the current page, shown: nothing happens
  EXPECT_EQ(preview->VertPosition(), 500);
  preview->SetPageNumber(3);
  EXPECT_EQ(preview->PageNumber(), 3);
  EXPECT_EQ(preview->PreviewImage()->PageNumber(), 3);
  EXPECT_EQ(preview->VertPosition(), 0);
  EXPECT_EQ(preview->HorzPosition(), 0);
}

TEST_F(PreviewTest, ZeroPageReportShowsNothing) {
  Load(Qvx({}, 9, false, 0));
  // The number is 1 even without pages, so HasPicture() is what tells whether a page is shown.
  EXPECT_EQ(preview->PageNumber(), 1);
  EXPECT_FALSE(preview->PreviewImage()->HasPicture());
  preview->SetPageNumber(1);
  EXPECT_FALSE(preview->PreviewImage()->HasPicture());
  preview->SetZoom(10);
  const QImage shot = preview->PreviewImage()->grab().toImage();
  // No page: no white sheet, no frame, just the background.
  EXPECT_NE(shot.pixel(5, 5), QColor(Qt::white).rgb());
  // These two points are the ones the next test finds white and black when there is a page.
  EXPECT_NE(shot.pixel(0, 0), QColor(Qt::black).rgb());
}

TEST_F(PreviewTest, PageIsDrawnWhiteWithFrameAndShadow) {
  Load(NumberedA4(1));
  preview->SetZoom(10);  // 214 x 301
  const QImage shot = preview->PreviewImage()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(214, 301));
  const QRgb black = QColor(Qt::black).rgb(), white = QColor(Qt::white).rgb();
  // Across, column 0 is frame, 211 frame, 212 and 213 shadow. Where neither frame nor shadow may
  // be, equal is false: the background colour is not fixed, only that it is not black.
  const struct { QPoint at; QRgb expected; bool equal; const char* what; } cases[] = {
      {{0, 0}, black, true, "frame top left"},
      {{0, 150}, black, true, "frame left"},
      {{211, 150}, black, true, "frame right (w - 3)"},
      {{100, 298}, black, true, "frame bottom (h - 3)"},
      {{212, 150}, black, true, "right shadow"},
      {{213, 150}, black, true, "right shadow"},
      {{100, 300}, black, true, "bottom shadow"},
      {{213, 1}, black, false, "no shadow above y 2"},
      {{1, 300}, black, false, "no shadow left of x 2"},
      {{5, 5}, white, true, "sheet"},
      {{107, 40}, white, true, "sheet below the box"},
      {{107, 15}, black, true, "page 1 box"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shot.pixel(c.at) == c.expected, c.equal) << c.what << " at " << c.at.x() << "," << c.at.y();
}

TEST_F(PreviewTest, HighZoomPlaysOnlyTheVisiblePart) {
  Load(NumberedA4(1));
  preview->resize(1280, 1024);
  QApplication::processEvents();
  preview->SetZoom(2000);
  ASSERT_EQ(ImageSize(), QSize(42004, 59404));
  // The box of page 1 spans y 100..199 of 2970: about 2000..4000 pixels here.
  preview->SetHorzPosition(15000);
  // The point looked at is 2500 + 500 = 3000 pixels down the image; at 20 pixels a unit that is
  // 150, the middle of the box.
  preview->SetVertPosition(2500);
  EXPECT_LT(ViewGray({640, 500}), 40) << "inside the box";
  const qint64 cached = preview->PreviewImage()->CachedBytes();
  EXPECT_GT(cached, 0);
  // Tiles of one screen, not the 10 GB of the whole page.
  EXPECT_LT(cached, 16ll * 1024 * 1024);

  // Taken after the first grab, so the view is already in the tiles.
  const int plays = preview->PreviewImage()->PlayCount();
  ViewGray({640, 500});
  EXPECT_EQ(preview->PreviewImage()->PlayCount(), plays) << "a repaint of the same view comes from the tiles";

  // (30000 + 500) / 20 = 1525, about half of 2970.
  preview->SetVertPosition(30000);
  EXPECT_GT(ViewGray({640, 500}), 220) << "the empty middle of the sheet";
  EXPECT_GT(preview->PreviewImage()->PlayCount(), plays);
  EXPECT_LT(preview->PreviewImage()->CachedBytes(), 80ll * 1024 * 1024);
}

TEST_F(PreviewTest, DetachesWhenThePrinterGoes) {
  Load(NumberedA4(2));
  printer.reset();
  EXPECT_EQ(preview->ReportPrinter(), nullptr);
  // Page 2 exists in this report, so only the missing printer can be the reason for refusing it.
  preview->SetPageNumber(2);  // no printer: ignored, no crash
  EXPECT_EQ(preview->PageNumber(), 1);
  preview->UpdateImage();
  EXPECT_TRUE(preview->PreviewImage()->isHidden());
}

}  // namespace
