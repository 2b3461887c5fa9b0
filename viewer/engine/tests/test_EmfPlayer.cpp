// The EMF player: small metafiles played onto an image, checked by pixels;
// malformed metafiles stop with "Metafile is not valid".
#include "EngineFixtures.h"
#include "OvAnsi.h"
#include "uEmfFonts.h"
#include "uEmfPlayback.h"
#include "uError.h"

#include <QFont>
#include <QRawFont>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Draws with TOvEmfWriter, plays the finished bytes back and judges the picture by its pixels.
// Most cases are table rows: a lambda writes records onto a 100 x 100 Canvas, Render plays them
// over white, and probe points or a check lambda inspect the image. One logical unit is one pixel
// there until a case changes the mapping, so the expected places follow from the coordinates
// written. Text cases often compare two renderings instead, which keeps them free of stored
// pictures. The malformed cases feed broken bytes through the same reading and playing steps and
// expect an exception.
const QColor kRed(220, 0, 0), kGreen(0, 160, 0), kBlue(0, 0, 220);

// A point in image pixels and the colour wanted there. Near allows 40 per channel, which still
// tells red, green, blue, black and white apart: any two of them differ by at least 160 in some
// channel.
struct Probe {
  QPoint at;
  QColor color;
};

// One row of the Records table. The name becomes part of the test name, so it must be unique and
// hold only letters, digits or underscores. The probes are tested first, then check.
struct DrawCase {
  const char* name;
  std::function<void(TOvEmfWriter&)> draw;
  QList<Probe> probes;
  std::function<void(const QImage&)> check = {};  // further checks, may be empty
};

// Selects a solid brush and no outline, so that the brush colour is the only ink. Both stay
// selected for the shapes that follow, until another Select replaces them.
void FillWith(TOvEmfWriter& w, QColor c) {
  w.Select(w.CreateBrush(0, c));
  w.SelectStock(8);  // NULL_PEN
}

// Packs values as the little-endian 32-bit words that EMF records are made of. The qint64 input
// takes signed and unsigned values in one list; the cast keeps the low 32 bits, so -1 becomes four
// FF bytes.
QByteArray Le32(std::initializer_list<qint64> values) {
  QByteArray b;
  for (qint64 v : values) {
    char c[4];
    qToLittleEndian(quint32(v), c);
    b.append(c, 4);
  }
  return b;
}

// An 8 x 8 picture of four 4 x 4 quarters: a upper left, b upper right, c lower left, d lower
// right. With four different colours, a picture decoded upside down or mirrored fails the probes.
QImage FourColours(QColor a, QColor b, QColor c, QColor d) {
  QImage img(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      img.setPixelColor(x, y, y < 4 ? (x < 4 ? a : b) : (x < 4 ? c : d));
  return img;
}

// The smallest rectangle around the dark pixels. Joining to a null QRect gives the other
// rectangle, so the first hit starts the bounds. A blank image returns the null QRect, whose right
// and bottom are -1, and the text checks below fail on it.
QRect DarkBounds(const QImage& img) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128)
        r |= QRect(x, y, 1, 1);
  return r;
}

// A negative height is the em size in logical units, so -20 gives 20 pixel letters on Canvas.
// Escapement counts tenths of a degree, counterclockwise.
void TextFont(TOvEmfWriter& w, int height = -20, int escapement = 0) {
  TOvEmfFontSpec f;
  f.height = height;
  f.escapement = escapement;
  w.Select(w.CreateFont(f));
}
}  // namespace

class EmfDraw : public ::testing::TestWithParam<DrawCase> {};

TEST_P(EmfDraw, PaintsWhatTheRecordsSay) {
  TOvEmfWriter w = Canvas();
  GetParam().draw(w);
  const QImage img = Render(w.Finish());
  for (const Probe& p : GetParam().probes)
    EXPECT_TRUE(Near(img.pixel(p.at), p.color))
        << "at " << p.at.x() << "," << p.at.y() << " got " << qPrintable(QColor(img.pixel(p.at)).name())
        << " want " << qPrintable(p.color.name());
  // Calling an empty std::function throws, so rows without a check must be skipped here.
  if (GetParam().check)
    GetParam().check(img);
}

// The first argument of Poly, PolyPoly and ArcLike and the argument of Simple are EMF record
// types, so a row can pick the 32-bit or the 16-bit form of the same shape, as Polygon32 and
// Polygon16 do with 3 and 86.
INSTANTIATE_TEST_SUITE_P(
    Records, EmfDraw,
    ::testing::Values(
        DrawCase{"SolidRectangle", [](auto& w) { FillWith(w, kRed); w.Rectangle(QRect(QPoint(10, 10), QPoint(50, 50))); },
                 {{{30, 30}, kRed}, {{60, 60}, Qt::white}, {{5, 5}, Qt::white}}},
        DrawCase{"CosmeticPenLine",
                 [](auto& w) { w.Select(w.CreatePen(0, 0, kBlue)); w.MoveTo(0, 50); w.LineTo(99, 50); },
                 {{{50, 50}, kBlue}, {{50, 45}, Qt::white}}},
        DrawCase{"Ellipse", [](auto& w) { FillWith(w, kGreen); w.Ellipse(QRect(QPoint(10, 10), QPoint(90, 90))); },
                 {{{50, 50}, kGreen}, {{13, 13}, Qt::white}}},
        DrawCase{"RoundRectKeepsCornersFree",
                 [](auto& w) { FillWith(w, kGreen); w.RoundRect(QRect(QPoint(0, 0), QPoint(99, 99)), 60, 60); },
                 {{{50, 50}, kGreen}, {{3, 3}, Qt::white}, {{50, 2}, kGreen}}},
        DrawCase{"Polygon32", [](auto& w) { FillWith(w, kRed); w.Poly(3, QPolygon({{0, 0}, {99, 0}, {0, 99}})); },
                 {{{20, 20}, kRed}, {{80, 80}, Qt::white}}},
        DrawCase{"Polygon16", [](auto& w) { FillWith(w, kRed); w.Poly(86, QPolygon({{0, 0}, {99, 0}, {0, 99}})); },
                 {{{20, 20}, kRed}, {{80, 80}, Qt::white}}},
        DrawCase{"PolyPolygonAlternateLeavesHole",
                 [](auto& w) {
                   // The squares span 10 to 90 and 40 to 60. Under the alternate rule (20,20) lies
                   // inside one outline and is filled, while (50,50) lies inside two and stays
                   // white.
                   FillWith(w, kBlue);
                   w.PolyPoly(8, {QPolygon(QRect(10, 10, 80, 80)), QPolygon(QRect(40, 40, 20, 20))});
                 },
                 {{{20, 20}, kBlue}, {{50, 50}, Qt::white}}},
        DrawCase{"PolyPolygon16WindingFillsHole",
                 [](auto& w) {
                   FillWith(w, kBlue);
                   // Both squares run the same way round, so the centre has winding number 2. Not
                   // being zero, it is filled, unlike in the case before.
                   w.SetPolyFillMode(2);
                   w.PolyPoly(91, {QPolygon(QRect(10, 10, 80, 80)), QPolygon(QRect(40, 40, 20, 20))});
                 },
                 {{{20, 20}, kBlue}, {{50, 50}, kBlue}}},
        DrawCase{"AnisotropicWindowAndViewport",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetMapMode(8);
                   // 1000 logical units over 100 pixels make a factor of 0.1, so the rectangle
                   // from 100 to 500 lands on pixels 10 to 50.
                   w.SetWindowExt(1000, 1000);
                   w.SetViewportExt(100, 100);
                   w.Rectangle(QRect(QPoint(100, 100), QPoint(500, 500)));
                 },
                 {{{30, 30}, kRed}, {{60, 60}, Qt::white}}},
        DrawCase{"LometricTurnsYUp",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetMapMode(2);  // 0.1 mm; the device has 1 pixel per mm
                   // 100 units are 10 mm and so 10 pixels. As y grows upwards, -100 to -500 lands
                   // on rows 10 to 50; without the turn the box would lie above the image.
                   w.Rectangle(QRect(QPoint(100, -100), QPoint(500, -500)));
                 },
                 {{{30, 30}, kRed}, {{60, 60}, Qt::white}, {{30, 5}, Qt::white}}},
        DrawCase{"AnisotropicKeepsTheFixedModesScale",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetMapMode(2);  // 0.1 mm, then free extents that start from it
                   // No extents are set after the switch, so the scale and the turned y axis of
                   // the fixed mode must carry over. Starting again at one unit per pixel would
                   // put the box off the image.
                   w.SetMapMode(8);
                   w.Rectangle(QRect(QPoint(100, -100), QPoint(500, -500)));
                 },
                 {{{30, 30}, kRed}, {{60, 60}, Qt::white}, {{30, 5}, Qt::white}}},
        DrawCase{"WindowOrigin",
                 [](auto& w) { FillWith(w, kRed); w.SetWindowOrg(-20, -20); w.Rectangle(QRect(QPoint(0, 0), QPoint(20, 20))); },
                 {{{30, 30}, kRed}, {{10, 10}, Qt::white}}},
        DrawCase{"ViewportOriginWithIsotropicScale",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetMapMode(7);
                   w.SetWindowExt(10, 10);
                   // The factors are 40/10 = 4 and 20/10 = 2. With 2 for both axes the box covers
                   // 50 to 70; the probe at (75,60) would be red if x kept its own factor 4.
                   w.SetViewportExt(40, 20);  // isotropic: the smaller factor, 2
                   w.SetViewportOrg(50, 50);
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(10, 10)));
                 },
                 {{{60, 60}, kRed}, {{75, 60}, Qt::white}, {{40, 40}, Qt::white}}},
        DrawCase{"WorldTransformAndItsReset",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetWorldTransform(QTransform::fromTranslate(50, 0));
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(20, 20)));
                   // The reset ignores the matrix passed with it. Had the shift by 50 stayed, the
                   // blue box would land on columns 50 to 70 and leave the probe at (10,70) white.
                   w.ModifyWorldTransform(QTransform(), 1);
                   w.Select(w.CreateBrush(0, kBlue));
                   w.Rectangle(QRect(QPoint(0, 60), QPoint(20, 80)));
                 },
                 {{{60, 10}, kRed}, {{10, 10}, Qt::white}, {{10, 70}, kBlue}}},
        DrawCase{"ModifyWorldTransformMultiplies",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SetWorldTransform(QTransform::fromScale(2, 2));
                   // Translating first gives 10 to 20, then doubling gives 20 to 40. In the other
                   // order the box would cover 10 to 30 and redden the probe at (15,15).
                   w.ModifyWorldTransform(QTransform::fromTranslate(10, 10), 2);  // left: translate first
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(10, 10)));
                 },
                 {{{30, 30}, kRed}, {{15, 15}, Qt::white}, {{45, 45}, Qt::white}}},
        DrawCase{"RestoreDcBringsBackTheBrush",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SaveDc();
                   w.Select(w.CreateBrush(0, kBlue));
                   // The origin is changed along with the brush, so the restore has to bring back
                   // both: with this origin the box would be drawn from -40 to -20, outside the
                   // image.
                   w.SetWindowOrg(50, 50);
                   w.RestoreDc(-1);
                   w.Rectangle(QRect(QPoint(10, 10), QPoint(30, 30)));
                 },
                 {{{20, 20}, kRed}}},
        DrawCase{"IntersectClipRect",
                 [](auto& w) { FillWith(w, kRed); w.IntersectClip(QRect(QPoint(0, 0), QPoint(50, 100))); w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100))); },
                 {{{25, 50}, kRed}, {{75, 50}, Qt::white}}},
        DrawCase{"ExcludeClipRect",
                 [](auto& w) { FillWith(w, kRed); w.ExcludeClip(QRect(QPoint(40, 40), QPoint(60, 60))); w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100))); },
                 {{{50, 50}, Qt::white}, {{20, 20}, kRed}}},
        DrawCase{"ClipRegionThenReset",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.SelectClipRegion({QRect(QPoint(0, 0), QPoint(30, 30))}, 5);
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 50)));
                   // An empty region in copy mode takes the clip away instead of clipping
                   // everything. The probe at (80,80) lies outside the earlier 30 x 30 region, so
                   // it is red only if the clip is gone.
                   w.SelectClipRegion({}, 5);
                   w.Rectangle(QRect(QPoint(0, 70), QPoint(100, 100)));
                 },
                 {{{10, 10}, kRed}, {{50, 20}, Qt::white}, {{80, 80}, kRed}}},
        DrawCase{"ClipPath",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.Simple(59);
                   // Inside the path bracket this rectangle paints nothing and only adds its
                   // outline. The path then becomes the clip, and the larger rectangle below shows
                   // only in the left half.
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(50, 100)));
                   w.Simple(60);
                   w.SelectClipPath(5);
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100)));
                 },
                 {{{25, 50}, kRed}, {{75, 50}, Qt::white}}},
        DrawCase{"PathFillAndStroke",
                 [](auto& w) {
                   w.Select(w.CreateBrush(0, kGreen));
                   w.Select(w.CreatePen(0, 0, kBlue));
                   w.Simple(59);
                   // The triangle's slanted side runs along x + y = 100: (25,25) is inside,
                   // (80,80) beyond it, and (50,10) on the top edge, where the pen covers the
                   // fill. The path has to be ended before it can be painted.
                   w.MoveTo(10, 10);
                   w.LineTo(90, 10);
                   w.LineTo(10, 90);
                   w.Simple(61);
                   w.Simple(60);
                   w.Simple(63);
                 },
                 {{{25, 25}, kGreen}, {{50, 10}, kBlue}, {{80, 80}, Qt::white}}},
        DrawCase{"StrokePathOnlyOutlines",
                 [](auto& w) {
                   // The brush is selected so that its absence means something: a white centre
                   // shows that stroking left it unused.
                   w.Select(w.CreateBrush(0, kGreen));
                   w.Select(w.CreatePen(0, 0, kBlue));
                   w.Simple(59);
                   w.Rectangle(QRect(QPoint(10, 10), QPoint(90, 90)));
                   w.Simple(60);
                   w.Simple(64);
                 },
                 {{{50, 50}, Qt::white}, {{50, 10}, kBlue}}},
        DrawCase{"PieQuarterCounterClockwise",
                 [](auto& w) {
                   FillWith(w, kRed);
                   // The arc runs counterclockwise from the right-hand point to the top, which
                   // leaves the upper-right quarter. Run clockwise it would fill the other three,
                   // where both white probes lie.
                   w.ArcLike(47, QRect(QPoint(0, 0), QPoint(100, 100)), {100, 50}, {50, 0});
                 },
                 {{{70, 30}, kRed}, {{30, 70}, Qt::white}, {{30, 30}, Qt::white}}},
        DrawCase{"ChordClosesTheArc",
                 [](auto& w) {
                   FillWith(w, kRed);
                   // Counterclockwise from the left point to the right one passes the bottom; the
                   // closing line is then the diameter at y = 50.
                   w.ArcLike(46, QRect(QPoint(0, 0), QPoint(100, 100)), {0, 50}, {100, 50});  // lower half
                 },
                 {{{50, 75}, kRed}, {{50, 25}, Qt::white}}},
        DrawCase{"StockObjectsAndNullPen",
                 [](auto& w) { w.SelectStock(4); w.SelectStock(8); w.Rectangle(QRect(QPoint(10, 10), QPoint(90, 90))); },
                 {{{50, 50}, Qt::black}}},
        DrawCase{"Rop2NopDrawsNothing",
                 [](auto& w) { FillWith(w, kRed); w.SetRop2(11); w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100))); },
                 {{{50, 50}, Qt::white}}},
        DrawCase{"Rop2XorTwiceRestores",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100)));
                   // Xor with the same colour twice cancels out: (220,0,0) with (0,0,220) gives
                   // (220,0,220), and the second pass returns to red. The right half is painted
                   // once, for comparison.
                   w.SetRop2(7);
                   w.Select(w.CreateBrush(0, kBlue));
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(50, 100)));
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(50, 100)));
                 },
                 {{{25, 50}, kRed}, {{75, 50}, kRed}}},
        DrawCase{"GeometricWidePen",
                 [](auto& w) {
                   // The line is 10 wide around y = 50, so it covers 45 to 55. Flat caps end it at
                   // x = 20; round or square ones would reach 5 further, towards the probe at
                   // (15,50).
                   w.Select(w.ExtCreatePen(0x10000 | 0x200, 10, kBlue));  // geometric, flat caps
                   w.MoveTo(20, 50);
                   w.LineTo(80, 50);
                 },
                 {{{50, 47}, kBlue}, {{50, 53}, kBlue}, {{50, 40}, Qt::white}, {{15, 50}, Qt::white}}},
        DrawCase{"HatchedBrushLeavesGapsWhenTransparent",
                 [](auto& w) { w.SetBkMode(1); w.Select(w.CreateBrush(2, Qt::black, 4)); w.SelectStock(8); w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100))); },
                 {},
                 [](const QImage& img) {
                   // The area holds 6400 pixels. The lower limit shows that hatch lines were drawn
                   // and the upper one that gaps remain between them, without fixing the exact
                   // line spacing.
                   const int dark = DarkPixels(img, QRect(10, 10, 80, 80));
                   EXPECT_GT(dark, 200);
                   EXPECT_LT(dark, 6400 / 2);
                 }},
        DrawCase{"PatternBlitAndBlackness",
                 [](auto& w) {
                   w.Select(w.CreateBrush(0, kGreen));
                   // Neither blit has a source bitmap. The first fills from the selected brush;
                   // the second must come out black although the green brush is still selected.
                   w.BitBlt(QRect(0, 0, 50, 100), QImage(), 24, 0x00F00021);
                   w.BitBlt(QRect(50, 0, 50, 100), QImage(), 24, 0x00000042);
                 },
                 {{{25, 50}, kGreen}, {{75, 50}, Qt::black}}},
        DrawCase{"SrcAndMasksOverTheBackground",
                 [](auto& w) {
                   FillWith(w, kRed);
                   w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100)));
                   // A white 10 x 10 mask with a black block on pixels 3 to 6. Stretched tenfold
                   // the block covers 30 to 70; and-ing with white keeps the red below, and with
                   // black gives black.
                   QImage mask(10, 10, QImage::Format_RGB32);
                   mask.fill(Qt::white);
                   for (int y = 3; y < 7; ++y)
                     for (int x = 3; x < 7; ++x) mask.setPixel(x, y, qRgb(0, 0, 0));
                   w.StretchDib(QRect(0, 0, 100, 100), mask, 1, 0x008800C6);
                 },
                 {{{10, 10}, kRed}, {{50, 50}, Qt::black}}},
        DrawCase{"BitBltWithBitmap",
                 [](auto& w) { w.BitBlt(QRect(20, 20, 8, 8), FourColours(kRed, kGreen, kBlue, Qt::black), 24); },
                 {{{21, 21}, kRed}, {{26, 21}, kGreen}, {{21, 26}, kBlue}, {{26, 26}, Qt::black}, {{40, 40}, Qt::white}}},
        DrawCase{"EmfPlusCommentAndUnknownRecordsAreSkipped",
                 [](auto& w) {
                   w.Comment(QByteArray("EMF+") + QByteArray(40, '\x02'));
                   // The type is unknown but the record's size is sound, so the player can step
                   // over it. The rectangle that follows shows that playing went on.
                   w.Record(0x3FF, QByteArray(12, '\x7F'));
                   FillWith(w, kRed);
                   w.Rectangle(QRect(QPoint(10, 10), QPoint(90, 90)));
                 },
                 {{{50, 50}, kRed}}},
        DrawCase{"TextTopAligned",
                 [](auto& w) { TextFont(w); w.TextOut(10, 50, "HHHH"); },
                 {},
                 [](const QImage& img) {
                   // The text point is the top of the line, so no ink may lie above row 50, and a
                   // 20 pixel font keeps the capitals above row 70.
                   const QRect b = DarkBounds(img);
                   EXPECT_GE(b.top(), 50);
                   EXPECT_LE(b.bottom(), 70);
                   EXPECT_GE(b.left(), 10);
                   EXPECT_GT(b.width(), 30);
                 }},
        DrawCase{"TextRightBaseline",
                 [](auto& w) { TextFont(w); w.SetTextAlign(2 | 24); w.TextOut(90, 60, "HH"); },
                 {},
                 [](const QImage& img) {
                   // H stands on the baseline, so its ink ends by row 60. On the right up to 5
                   // pixels are left for the blank margin of the last glyph.
                   const QRect b = DarkBounds(img);
                   EXPECT_LE(b.right(), 90);
                   EXPECT_GE(b.right(), 85);
                   EXPECT_LE(b.bottom(), 60);
                   EXPECT_GE(b.top(), 40);
                 }},
        DrawCase{"TextCenterBottom",
                 [](auto& w) { TextFont(w); w.SetTextAlign(6 | 8); w.TextOut(50, 60, "HHH"); },
                 {},
                 [](const QImage& img) {
                   // Here the bottom of the whole text cell is at 60. The cell keeps room for
                   // descenders, which H lacks, so the ink may end up to 10 pixels higher.
                   const QRect b = DarkBounds(img);
                   EXPECT_NEAR(b.center().x(), 50, 2);
                   EXPECT_LE(b.bottom(), 60);
                   EXPECT_GE(b.bottom(), 50);
                 }},
        DrawCase{"SpacingArrayPlacesGlyphs",
                 [](auto& w) { TextFont(w); w.TextOut(5, 40, "HH", {70, 10}); },
                 {},
                 [](const QImage& img) {
                   // The first entry moves the second H 70 units on, from 5 to 75. The band from
                   // 30 to 69 must stay empty; with the font's own advance the letters would stand
                   // side by side.
                   EXPECT_GT(DarkPixels(img, QRect(5, 40, 20, 25)), 20);
                   EXPECT_EQ(DarkPixels(img, QRect(30, 0, 40, 100)), 0);
                   EXPECT_GT(DarkPixels(img, QRect(75, 40, 20, 25)), 20);
                 }},
        DrawCase{"UpdateCurrentPositionChainsRuns",
                 [](auto& w) {
                   TextFont(w);
                   w.SetTextAlign(1);
                   // In this mode the text starts at the current position and the 0, 0 passed to
                   // TextOut is ignored. The first run starts at x = 10 and advances 30, so the
                   // second starts at 40. The last check, that nothing is drawn above row 38,
                   // catches a run placed at 0, 0.
                   w.MoveTo(10, 40);
                   w.TextOut(0, 0, "H", {30});
                   w.TextOut(0, 0, "H", {30});
                 },
                 {},
                 [](const QImage& img) {
                   EXPECT_GT(DarkPixels(img, QRect(10, 40, 16, 25)), 20);
                   EXPECT_GT(DarkPixels(img, QRect(40, 40, 16, 25)), 20);
                   EXPECT_EQ(DarkPixels(img, QRect(0, 0, 100, 38)), 0);
                 }},
        DrawCase{"OpaqueBackgroundAndOpaqueRect",
                 [](auto& w) {
                   TextFont(w);
                   w.SetBkMode(2);
                   w.SetBkColor(QColor(255, 255, 0));
                   w.TextOut(10, 10, "H");
                   w.SetBkColor(kGreen);
                   // The text is empty, so what gets painted is the rectangle itself, in the
                   // background colour set last; the yellow behind the first letter must stay.
                   w.TextOut(10, 80, "", {}, 2, QRect(QPoint(0, 70), QPoint(100, 100)));
                 },
                 {{{11, 11}, QColor(255, 255, 0)}, {{50, 90}, kGreen}, {{50, 50}, Qt::white}}},
        DrawCase{"ClippedTextStaysInItsRect",
                 [](auto& w) { TextFont(w, -40); w.TextOut(10, 10, "HHHH", {}, 4, QRect(QPoint(0, 0), QPoint(30, 100))); },
                 {},
                 [](const QImage& img) {
                   // Four letters of 40 pixels would run far past x = 30, so ink inside and none
                   // from column 31 on means that the rectangle cut them.
                   EXPECT_GT(DarkPixels(img, QRect(0, 0, 30, 100)), 50);
                   EXPECT_EQ(DarkPixels(img, QRect(31, 0, 69, 100)), 0);
                 }},
        DrawCase{"EscapementTurnsTheLine",
                 [](auto& w) { TextFont(w, -15, 900); w.SetTextAlign(24); w.TextOut(50, 90, "HHHHH"); },
                 {},
                 [](const QImage& img) {
                   // 900 tenths are 90 degrees, so the line climbs from (50,90) and its ink is
                   // much taller than wide. One row below the starting point is allowed for
                   // rounding.
                   const QRect b = DarkBounds(img);
                   EXPECT_GT(b.height(), 2 * b.width());
                   EXPECT_LE(b.bottom(), 91);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every DIB depth decodes to the same picture.
class EmfDib : public ::testing::TestWithParam<int> {};

TEST_P(EmfDib, DecodesEveryDepth) {
  const int bpp = GetParam();
  const bool mono = bpp == 1;
  // One bit per pixel holds two colours, so that depth gets a black and white checker in place of
  // the coloured quarters.
  const QImage src = mono ? FourColours(Qt::black, Qt::white, Qt::white, Qt::black)
                          : FourColours(kRed, kGreen, kBlue, Qt::black);
  for (bool stretch : {true, false}) {
    TOvEmfWriter w = Canvas();
    if (stretch)
      w.StretchDib(QRect(0, 0, 100, 100), src, bpp);
    else
      w.BitBlt(QRect(0, 0, 8, 8), src, bpp);
    const QImage img = Render(w.Finish());
    // Centres of the quarters: stretched to 100 pixels each quarter is 50 wide, giving 25 and 75;
    // unstretched it is 4 wide, giving 2 and 6. Source pixels 1 and 6 lie in the matching
    // quarters. The tolerance of 12 leaves room for 16-bit pixels, which keep about 5 bits per
    // channel.
    const int q = stretch ? 25 : 2, f = stretch ? 75 : 6;
    EXPECT_TRUE(Near(img.pixel(q, q), src.pixelColor(1, 1), 12)) << bpp << " " << stretch;
    EXPECT_TRUE(Near(img.pixel(f, q), src.pixelColor(6, 1), 12)) << bpp << " " << stretch;
    EXPECT_TRUE(Near(img.pixel(q, f), src.pixelColor(1, 6), 12)) << bpp << " " << stretch;
    EXPECT_TRUE(Near(img.pixel(f, f), src.pixelColor(6, 6), 12)) << bpp << " " << stretch;
  }
}

// Depths 1, 4 and 8 store indices into a colour table, while 16, 24 and 32 store the colour in the
// pixel, so both ways of decoding are covered.
INSTANTIATE_TEST_SUITE_P(Depths, EmfDib, ::testing::Values(1, 4, 8, 16, 24, 32));

TEST(EmfText, AnsiTextUsesTheCentralEuropeanCodePage) {
  auto draw = [](bool wide) {
    TOvEmfWriter w = Canvas();
    TextFont(w, -30);
    const QString text = QString::fromUtf16(u"ŽšČ");
    if (wide) {
      w.TextOut(10, 20, text);
    } else {
      // The code page bytes are widened one to one to fit the QString parameter, and the last
      // argument asks for the ANSI form of the text record. Read as Latin-1 these bytes would be
      // other characters, so equal images need the right code page.
      const QByteArray ansi = OvToAnsi(text);
      w.TextOut(10, 20, QString::fromLatin1(ansi), {}, 0, QRect(), false);
    }
    return Render(w.Finish());
  };
  const QImage wide = draw(true);
  // Two blank images would also be equal, so the ink is checked first.
  EXPECT_GT(DarkPixels(wide, wide.rect()), 50);
  EXPECT_EQ(draw(false), wide);
}

TEST(EmfText, UnderlineAndStrikeOutAddLines) {
  auto draw = [](bool underline, bool strike) {
    TOvEmfWriter w = Canvas();
    TOvEmfFontSpec f;
    f.height = -30;
    f.underline = underline;
    f.strikeOut = strike;
    w.Select(w.CreateFont(f));
    w.TextOut(10, 20, "ooo");
    return Render(w.Finish());
  };
  // The lines are found by extra ink, not by position: each must add more than 20 dark pixels to
  // the same word drawn plain.
  const int plain = DarkPixels(draw(false, false), QRect(0, 0, 100, 100));
  EXPECT_GT(DarkPixels(draw(true, false), QRect(0, 0, 100, 100)), plain + 20);
  EXPECT_GT(DarkPixels(draw(false, true), QRect(0, 0, 100, 100)), plain + 20);
}

// Glyph indices are drawn only in the face they came from: in any other
// family the same numbers would be other letters.
TEST(EmfText, GlyphIndicesNeedTheirOwnFace) {
  auto draw = [](const QString& face, bool asGlyphs) {
    TOvEmfWriter w = Canvas();
    TOvEmfFontSpec f;
    f.face = face;
    f.height = -30;
    w.Select(w.CreateFont(f));
    QString text = QStringLiteral("Hop");
    if (asGlyphs) {
      // This font only looks up glyph numbers, which do not depend on the size; the page itself is
      // drawn with the 30 unit font above.
      QFont qf(QStringLiteral("Liberation Sans"));
      qf.setPixelSize(100);
      qf.setKerning(false);
      QString indices;
      // Each index takes the place of one UTF-16 character of the text, so it has to fit in 16
      // bits.
      for (quint32 g : QRawFont::fromFont(qf).glyphIndexesForString(text))
        indices.append(QChar(char16_t(g)));
      text = indices;
    }
    w.TextOut(10, 40, text, {}, asGlyphs ? 0x10 : 0);
    return Render(w.Finish());
  };
  const QImage letters = draw(QStringLiteral("Liberation Sans"), false);
  EXPECT_GT(DarkPixels(letters, letters.rect()), 60);
  EXPECT_EQ(draw(QStringLiteral("Liberation Sans"), true), letters);
  // Arial is itself replaced by Liberation Sans, as the family test below shows, yet the record
  // names another face, so its indices must draw nothing rather than letters that may be wrong.
  const QImage foreign = draw(QStringLiteral("Arial"), true);
  EXPECT_EQ(DarkPixels(foreign, foreign.rect()), 0);
}

// Text between BeginPath and EndPath becomes glyph outlines of the path.
TEST(EmfText, TextInAPathFillsAndClipsByItsOutlines) {
  // With how 0 the outlines are filled directly; with 1 they become the clip and a black rectangle
  // over the whole canvas shows through them. Both should look like the same letters.
  auto draw = [](int how) {
    TOvEmfWriter w = Canvas();
    TextFont(w, -60);
    w.Select(w.CreateBrush(0, Qt::black));
    w.Simple(59);  // BEGINPATH
    w.TextOut(5, 10, "HI");
    w.Simple(60);  // ENDPATH
    if (how == 0) {
      w.Simple(62);  // FILLPATH
    } else {
      w.SelectClipPath(5);  // RGN_COPY
      w.SelectStock(8);     // NULL_PEN
      w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100)));
    }
    return Render(w.Finish());
  };
  TOvEmfWriter plain = Canvas();
  TextFont(plain, -60);
  plain.TextOut(5, 10, "HI");
  // The same text drawn the usual way is the yardstick. The path versions may differ from it by a
  // fifth, since filled outlines and drawn glyphs need not cover the same edge pixels.
  const int letters = DarkPixels(Render(plain.Finish()), QRect(0, 0, 100, 100));
  ASSERT_GT(letters, 300);
  for (int how : {0, 1}) {
    const QImage img = draw(how);
    const int ink = DarkPixels(img, img.rect());
    EXPECT_NEAR(ink, letters, letters / 5) << how;
    EXPECT_EQ(DarkPixels(img, QRect(80, 0, 20, 100)), 0) << how;  // nothing beside the letters
  }
}

TEST(EmfText, WindowsFacesMapToMetricCompatibleFamilies) {
  EXPECT_EQ(OvEmfFontFamily("Arial", 0), "Liberation Sans");
  EXPECT_EQ(OvEmfFontFamily("Times New Roman", 0), "Liberation Serif");
  EXPECT_EQ(OvEmfFontFamily("Courier New", 0), "Liberation Mono");
  // For a face not known by name, the second argument decides the family.
  EXPECT_EQ(OvEmfFontFamily("No Such Face", 0x31), "Liberation Mono");
  EXPECT_EQ(OvEmfFontFamily("No Such Face", 0x12), "Liberation Serif");
}

TEST(EmfPlayer, StretchesTheFrameOntoTheTarget) {
  TOvEmfWriter w = Canvas();
  FillWith(w, kRed);
  w.Rectangle(QRect(QPoint(50, 0), QPoint(100, 50)));  // upper-right quarter
  const QByteArray emf = w.Finish();
  const auto mf = TOvMetafile::FromBytes(emf);
  // The frame is in hundredths of a millimetre: 100 mm give 10000.
  EXPECT_EQ(mf->Frame(), QRect(QPoint(0, 0), QPoint(10000, 10000)));
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // A tile: translated and clipped as the preview paints one.
  p.translate(-100, 0);
  p.setClipRect(QRect(100, 0, 300, 200));
  // The target runs from x = 100 to 500 and the painter's shift moves it to 0 to 400, of which the
  // image shows 300. The red quarter lands on columns 200 to 400 and rows 0 to 100, so (250,50) is
  // red while (50,50) and (250,150) stay white.
  mf->Play(p, QRectF(100, 0, 400, 200));
  const QTransform after = p.transform();
  p.end();
  EXPECT_EQ(after, QTransform::fromTranslate(-100, 0));  // painter state restored
  EXPECT_TRUE(Near(img.pixel(250, 50), kRed));
  EXPECT_TRUE(Near(img.pixel(50, 50), Qt::white));
  EXPECT_TRUE(Near(img.pixel(250, 150), Qt::white));
}

// Malformed metafiles: each throws "Metafile is not valid", from reading
// the bytes or from playing, and never reads outside the buffer.
struct BadCase {
  const char* name;
  // A function rather than ready bytes, so that the metafile is built inside the running test and
  // not while the table is set up.
  std::function<QByteArray()> make;
};

class EmfMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(EmfMalformed, IsNotValid) {
  const QByteArray bytes = GetParam().make();
  try {
    const auto mf = TOvMetafile::FromBytes(bytes);
    QImage img(50, 50, QImage::Format_RGB32);
    QPainter p(&img);
    // A transform other than the identity, so that one left changed or reset by a failed Play is
    // noticed.
    p.translate(3, 4);
    try {
      mf->Play(p, QRectF(0, 0, 50, 50));
    } catch (...) {
      // Play has to restore the painter even when it stops halfway. The exception is then passed
      // on to the outer handler, which checks its message; one of another type escapes and fails
      // the test.
      EXPECT_EQ(p.transform(), QTransform::fromTranslate(3, 4));
      throw;
    }
    FAIL() << "played without an error";
  } catch (const OvException& e) {
    EXPECT_EQ(e.message(), "Metafile is not valid");
  }
}

namespace {
// The writer adds the record's type and size, so the chain of records stays sound and the fault
// lies in the payload alone.
QByteArray WithRecord(quint32 type, const QByteArray& payload) {
  TOvEmfWriter w = Canvas();
  w.Record(type, payload);
  return w.Finish();
}
// Here the type and size words come from the caller, so the size itself can be wrong, such as 4000
// for a record of 16 bytes.
QByteArray WithRaw(const QByteArray& raw) {
  TOvEmfWriter w = Canvas();
  w.RawRecord(raw);
  return w.Finish();
}
// Overwrites four bytes of a copy, so at + 4 must not exceed its size. In the EMF header the
// signature is at byte 40 and the total length at 48.
QByteArray Patched(QByteArray b, int at, quint32 v) {
  qToLittleEndian(v, b.data() + at);
  return b;
}
// The bounding rectangle that opens the payload of many drawing records; the cases append the
// fields that follow it.
const QByteArray kBounds = Le32({0, 0, 10, 10});
}  // namespace

// The counts are chosen to pass careless checks. 0x40000000 points of 4 bytes make 2 to the power
// 32, which wraps to 0 in 32 bits. The PolyPolygon record states 3 points in total, but its two
// polygons claim 2 each. The spacing array is said to start at byte 80, which is just where that
// record ends.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EmfMalformed,
    ::testing::Values(
        BadCase{"Empty", [] { return QByteArray(); }},
        BadCase{"NotAMetafile", [] { return QByteArray(200, 'x'); }},
        BadCase{"WrongSignature", [] { return Patched(Canvas().Finish(), 40, 0x12345678); }},
        BadCase{"TotalPastTheData", [] { return Patched(Canvas().Finish(), 48, 100000); }},
        BadCase{"RecordSizeZero", [] { return WithRaw(Le32({43, 0})); }},
        BadCase{"RecordSizeUnaligned", [] { return WithRaw(Le32({43, 10, 0})); }},
        BadCase{"RecordSizePastTheEnd", [] { return WithRaw(Le32({43, 4000, 0, 0})); }},
        BadCase{"RectangleTooShort", [] { return WithRecord(43, Le32({1, 2})); }},
        BadCase{"PolygonCountPastTheRecord", [] { return WithRecord(3, kBounds + Le32({1000, 1, 1, 5, 5})); }},
        BadCase{"Polygon16CountPastTheRecord", [] { return WithRecord(86, kBounds + Le32({0x40000000, 0})); }},
        BadCase{"PolyPolygonCountsExceedTotal",
                [] { return WithRecord(8, kBounds + Le32({2, 3, 2, 2, 0, 0, 5, 5, 9, 9})); }},
        BadCase{"TextCharsPastTheRecord",
                [] { return WithRecord(84, kBounds + Le32({1, 0, 0, 0, 0, 500, 76, 0, 0, 0, 0, 0, 0}) + QByteArray(8, 'A')); }},
        BadCase{"TextSpacingPastTheRecord",
                [] { return WithRecord(84, kBounds + Le32({1, 0, 0, 0, 0, 2, 76, 0, 0, 0, 0, 0, 80}) + QByteArray(4, 'A')); }},
        BadCase{"FontRecordTooShort", [] { return WithRecord(82, Le32({1, 20, 0})); }},
        BadCase{"DibBitsPastTheRecord",
                [] {
                  // The bitmap header fills bytes 80 to 119 and the record ends there, yet 9999
                  // bytes of pixels are claimed from 120 on.
                  return WithRecord(81, kBounds + Le32({0, 0, 0, 0, 2, 2, 80, 40, 120, 9999, 0, 0xCC0020, 2, 2}) +
                                            Le32({40, 2, 2, 0x180001, 0, 0, 0, 0, 0, 0}));
                }},
        BadCase{"DibRowsPastTheBits",
                [] {
                  // Two 24-bit pixels take 6 bytes, padded to 8 per row. 900 rows would need 7200
                  // bytes, but the record holds 8.
                  return WithRecord(81, kBounds + Le32({0, 0, 0, 0, 2, 2, 80, 40, 120, 8, 0, 0xCC0020, 2, 2}) +
                                            Le32({40, 2, 900, 0x180001, 0, 0, 0, 0, 0, 0}) + Le32({0, 0}));
                }},
        BadCase{"DibHeaderSizeLies",
                [] {
                  // The bitmap header claims 400 bytes for itself, though the record sets 40 aside
                  // for it and only 8 more follow.
                  return WithRecord(81, kBounds + Le32({0, 0, 0, 0, 2, 2, 80, 40, 120, 8, 0, 0xCC0020, 2, 2}) +
                                            Le32({400, 2, 2, 0x180001, 0, 0, 0, 0, 0, 0}) + Le32({0, 0}));
                }},
        BadCase{"ClipRegionCountPastTheData",
                [] { return WithRecord(75, Le32({48, 5, 32, 1, 100, 1600, 0, 0, 10, 10, 0, 0, 10, 10})); }},
        BadCase{"PaletteCountPastTheRecord", [] { return WithRecord(49, Le32({1, 0x01000300, 0})); }},
        BadCase{"PolyDrawTypesMissing", [] { return WithRecord(56, kBounds + Le32({2, 0, 0, 5, 5})); }}),
    [](const auto& info) { return std::string(info.param.name); });
