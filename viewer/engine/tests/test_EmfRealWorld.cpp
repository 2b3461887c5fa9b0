// The player on metafiles as other programs write them: text after shapes,
// fonts with a set width, pen widths under a mapping, styled lines and
// hatches, rotated and polar labels, face names and unsupported records.
// Each case is a small metafile of our own and checks where the ink is.
#include "EngineFixtures.h"
#include "uEmfFonts.h"
#include "uEmfRecord.h"

#include <QFontDatabase>
#include <functional>
#include <gtest/gtest.h>

namespace {
constexpr quint32 kTaBaseline = 24, kTaCenter = 6, kTaRight = 2, kTaBottom = 8;

QRect InkBox(const QImage& img, const QRect& within, int threshold = 128) {
  QRect box;
  const QRect r = within.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < threshold)
        box |= QRect(x, y, 1, 1);
  return box;
}

QImage Play(const QByteArray& emf, QSize size) { return TOvMetafile::FromBytes(emf)->Picture(size); }

// The share of dark pixels along row y between x0 and x1.
double InkShare(const QImage& img, int y, int x0, int x1) {
  double ink = 0;
  for (int x = x0; x < x1; ++x)
    ink += (255 - qGray(img.pixel(x, y))) / 255.0;
  return ink / (x1 - x0);
}

TOvEmfFontSpec Arial(int height, int escapement = 0) {
  TOvEmfFontSpec f;
  f.height = height;
  f.escapement = escapement;
  return f;
}
}  // namespace

// A shape drawn with the background mode left OPAQUE (the default) used to
// leave the painter in Qt's opaque mode, which places later glyph runs
// without the painter's transform: every word after it piled up at the
// page's corner, or was strung out along one row under a y-up mapping.
struct ShapeCase {
  const char* name;
  std::function<void(TOvEmfWriter&)> shape;
};

class TextAfterShape : public ::testing::TestWithParam<std::tuple<ShapeCase, bool>> {};

TEST_P(TextAfterShape, WordsStayAtTheirReferencePoints) {
  const auto& [shape, yUp] = GetParam();
  // The reference device and records of the metafile support staff sent.
  TOvEmfWriter w(QSize(1024, 768), QSizeF(300, 225));
  if (yUp) {  // the same positions written y-up: logical y = 768 - device y
    w.SetMapMode(8);
    w.SetWindowExt(1024, 768);
    w.SetViewportExt(1024, -768);
    w.SetViewportOrg(0, 768);
  }
  auto y = [&](int deviceY) { return yUp ? 768 - deviceY : deviceY; };
  w.Select(w.CreateFont(Arial(-14)));
  w.SetTextAlign(yUp ? kTaBottom : 0);
  const int tops[] = {40, 80, 120, 160};
  const char* words[] = {"FIRST", "HUCHON", "COPE", "SANTINI"};
  w.TextOut(100, y(yUp ? tops[0] + 14 : tops[0]), QString::fromLatin1(words[0]));
  shape.shape(w);
  for (int i = 1; i < 4; ++i)
    w.TextOut(100, y(yUp ? tops[i] + 14 : tops[i]), QString::fromLatin1(words[i]));
  const QImage img = Play(w.Finish(), QSize(1024, 768));
  for (int i = 0; i < 4; ++i) {
    const QRect ink = InkBox(img, QRect(0, tops[i] - 4, 290, 22));
    EXPECT_GE(ink.left(), 100) << words[i];
    EXPECT_LE(ink.left(), 103) << words[i];
    EXPECT_GT(ink.width(), 30) << words[i];
    EXPECT_LE(ink.height(), 16) << words[i];
  }
  EXPECT_TRUE(InkBox(img, QRect(0, 0, 95, 36)).isNull()) << "nothing in the corner";
  EXPECT_TRUE(InkBox(img, QRect(0, 0, 1024, 768)).intersects(QRect(300, 200, 201, 101))) << "the shape";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TextAfterShape,
    ::testing::Combine(
        ::testing::Values(ShapeCase{"Rectangle", [](TOvEmfWriter& w) { w.Rectangle(QRect(QPoint(300, 200), QPoint(500, 300))); }},
                          ShapeCase{"LineTo", [](TOvEmfWriter& w) { w.MoveTo(300, 200); w.LineTo(500, 300); }},
                          ShapeCase{"Polyline16", [](TOvEmfWriter& w) { w.Poly(87, QPolygon({{300, 200}, {400, 300}, {500, 200}})); }},
                          ShapeCase{"DashedLine", [](TOvEmfWriter& w) { w.Select(w.CreatePen(1, 0, Qt::black)); w.MoveTo(300, 250); w.LineTo(500, 250); }},
                          ShapeCase{"HatchedEllipse", [](TOvEmfWriter& w) { w.Select(w.CreateBrush(2, Qt::black, 4)); w.Ellipse(QRect(QPoint(300, 200), QPoint(500, 300))); }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "YUp" : "MmText");
    });

// lfWidth scales the glyphs against the face's natural average width, the
// same at every zoom: Arial at height -199 with its own average width 88 is
// the plain font; half that width is half as wide.
TEST(EmfFontWidth, ScalesAgainstTheNaturalAverageAtEveryZoom) {
  auto page = [](int width) {
    TOvEmfWriter w(QSize(2400, 800), QSizeF(203.2, 67.7));  // 300 dpi
    TOvEmfFontSpec f = Arial(-199);
    f.width = width;
    w.SetBkMode(1);
    w.Select(w.CreateFont(f));
    const QString text = QStringLiteral("Sales");
    w.TextOut(100, 200, text, OvGdiAdvances(f, text));
    return w.Finish();
  };
  const QByteArray plain = page(0), natural = page(88), half = page(44);
  for (double zoom : {0.27, 0.5, 1.0}) {
    const QSize size(int(2400 * zoom), int(800 * zoom));
    const QRect a = InkBox(Play(plain, size), QRect(QPoint(), size));
    const QRect b = InkBox(Play(natural, size), QRect(QPoint(), size));
    const QRect c = InkBox(Play(half, size), QRect(QPoint(), size));
    ASSERT_GT(a.width(), 100 * zoom) << zoom;
    EXPECT_NEAR(b.width(), a.width(), 0.03 * a.width() + 1) << "natural width at zoom " << zoom;
    EXPECT_NEAR(b.height(), a.height(), 1) << zoom;
    EXPECT_NEAR(c.width(), a.width() * 0.5, 0.04 * a.width() + 1) << "half width at zoom " << zoom;
    EXPECT_NEAR(c.height(), a.height(), 1) << zoom;
  }
}

// Pen widths: a width of 1 logical unit is 10 pixels where a unit is 10
// pixels; only width 0 and cosmetic pens are one pixel of the device.
struct PenCase {
  const char* name;
  std::function<quint32(TOvEmfWriter&)> pen;
  double unitsWide;  // in logical units; 0: one device pixel
};

class EmfPenWidth : public ::testing::TestWithParam<PenCase> {};

TEST_P(EmfPenWidth, ScalesWithTheMappingOnly) {
  TOvEmfWriter w = Canvas();
  w.SetMapMode(8);
  w.SetWindowExt(10, 10);
  w.SetViewportExt(100, 100);  // 10 pixels to the unit
  w.Select(GetParam().pen(w));
  w.MoveTo(5, 1);
  w.LineTo(5, 9);
  const QByteArray emf = w.Finish();
  for (int zoom : {1, 2}) {
    const QImage img = Render(emf, QSize(100, 100) * zoom);
    const QRect ink = InkBox(img, QRect(0, 30 * zoom, 100 * zoom, 40 * zoom));
    const double expected = GetParam().unitsWide > 0 ? GetParam().unitsWide * 10 * zoom : 1;
    EXPECT_NEAR(ink.width(), expected, 1.01) << "zoom " << zoom;
    EXPECT_NEAR(ink.center().x(), 50 * zoom, 1) << "zoom " << zoom;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pens, EmfPenWidth,
    ::testing::Values(PenCase{"CreatePenWidth1", [](TOvEmfWriter& w) { return w.CreatePen(0, 1, Qt::black); }, 1},
                      PenCase{"CreatePenWidth2", [](TOvEmfWriter& w) { return w.CreatePen(0, 2, Qt::black); }, 2},
                      PenCase{"CreatePenWidth0", [](TOvEmfWriter& w) { return w.CreatePen(0, 0, Qt::black); }, 0},
                      PenCase{"GeometricWidth1", [](TOvEmfWriter& w) { return w.ExtCreatePen(0x10200, 1, Qt::black); }, 1},
                      PenCase{"CosmeticExtPen", [](TOvEmfWriter& w) { return w.ExtCreatePen(0, 1, Qt::black); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Styled lines keep GDI's share of ink: cosmetic styles in pixels of the
// reference device (dash 18/6, dot 3/3, dash-dot 9/6/3/6, dash-dot-dot
// 9/3/3/3/3/3, alternate 1/1), geometric ones in pen widths (3/1, 1/1).
struct StyleCase {
  const char* name;
  std::function<quint32(TOvEmfWriter&)> pen;
  double share;
};

class EmfLineStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(EmfLineStyle, KeepsItsShareOfInk) {
  TOvEmfWriter w(QSize(1200, 100), QSizeF(1200, 100));
  w.Select(GetParam().pen(w));
  w.SetBkMode(1);
  w.MoveTo(0, 50);
  w.LineTo(1200, 50);
  const QByteArray emf = w.Finish();
  // At full size the dashes themselves; at a quarter, a tone of the same share.
  const QImage full = Render(emf, QSize(1200, 100));
  const QImage quarter = Play(emf, QSize(300, 25));
  double tone = 0;
  for (int y = 10; y < 15; ++y)
    tone += InkShare(quarter, y, 0, 300);
  EXPECT_NEAR(InkShare(full, 50, 0, 1152), GetParam().share, 0.04);
  EXPECT_NEAR(tone, GetParam().share, 0.12);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EmfLineStyle,
    ::testing::Values(StyleCase{"Dash", [](TOvEmfWriter& w) { return w.CreatePen(1, 0, Qt::black); }, 0.75},
                      StyleCase{"Dot", [](TOvEmfWriter& w) { return w.CreatePen(2, 0, Qt::black); }, 0.5},
                      StyleCase{"DashDot", [](TOvEmfWriter& w) { return w.CreatePen(3, 0, Qt::black); }, 0.5},
                      StyleCase{"DashDotDot", [](TOvEmfWriter& w) { return w.CreatePen(4, 0, Qt::black); }, 0.6},
                      StyleCase{"Alternate", [](TOvEmfWriter& w) { return w.ExtCreatePen(8, 1, Qt::black); }, 0.5},
                      StyleCase{"GeometricDash", [](TOvEmfWriter& w) { return w.ExtCreatePen(0x10201, 4, Qt::black); }, 0.75},
                      StyleCase{"GeometricDot", [](TOvEmfWriter& w) { return w.ExtCreatePen(0x10202, 4, Qt::black); }, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// The gaps of a styled line and the room between hatch lines take the
// background colour when the background mode is OPAQUE, and let what is
// below show when it is TRANSPARENT. A 1-bit pattern brush is drawn in the
// text and background colours.
struct FillCase {
  const char* name;
  std::function<void(TOvEmfWriter&)> draw;
  QRect probe;
  QColor ink;           // expected on about inkShare of the probe
  double inkShare;
  QColor rest;          // and on the rest
};

class EmfBackground : public ::testing::TestWithParam<FillCase> {};

TEST_P(EmfBackground, ShowsTheRightColours) {
  TOvEmfWriter w = Canvas();
  w.SelectStock(8);
  w.Select(w.CreateBrush(0, QColor(0, 160, 0)));
  w.Rectangle(QRect(QPoint(0, 0), QPoint(100, 100)));  // green underneath
  w.SetBkColor(QColor(255, 255, 0));
  GetParam().draw(w);
  const QImage img = Render(w.Finish());
  int ink = 0, rest = 0, other = 0;
  const QRect r = GetParam().probe;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (Near(c, GetParam().ink, 30))
        ++ink;
      else if (Near(c, GetParam().rest, 30))
        ++rest;
      else
        ++other;
    }
  const double n = double(r.width()) * r.height();
  EXPECT_NEAR(ink / n, GetParam().inkShare, 0.06) << "ink " << ink << " rest " << rest << " other " << other;
  EXPECT_NEAR((ink + rest) / n, 1.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, EmfBackground,
    ::testing::Values(
        FillCase{"OpaqueHatch", [](auto& w) { w.SetBkMode(2); w.Select(w.CreateBrush(2, Qt::black, 4)); w.Rectangle(QRect(QPoint(8, 8), QPoint(88, 88))); },
                 QRect(16, 16, 64, 64), Qt::black, 15 / 64.0, QColor(255, 255, 0)},
        FillCase{"TransparentHatch", [](auto& w) { w.SetBkMode(1); w.Select(w.CreateBrush(2, Qt::black, 4)); w.Rectangle(QRect(QPoint(8, 8), QPoint(88, 88))); },
                 QRect(16, 16, 64, 64), Qt::black, 15 / 64.0, QColor(0, 160, 0)},
        FillCase{"OpaqueDiagonalHatch", [](auto& w) { w.SetBkMode(2); w.Select(w.CreateBrush(2, Qt::blue, 2)); w.Rectangle(QRect(QPoint(8, 8), QPoint(88, 88))); },
                 QRect(16, 16, 64, 64), Qt::blue, 8 / 64.0, QColor(255, 255, 0)},
        FillCase{"OpaqueDashGaps", [](auto& w) { w.SetBkMode(2); w.Select(w.CreatePen(1, 0, Qt::black)); for (int y = 10; y < 90; ++y) { w.MoveTo(0, y); w.LineTo(100, y); } },
                 QRect(0, 20, 96, 60), Qt::black, 0.75, QColor(255, 255, 0)},
        FillCase{"TransparentDashGaps", [](auto& w) { w.SetBkMode(1); w.Select(w.CreatePen(1, 0, Qt::black)); for (int y = 10; y < 90; ++y) { w.MoveTo(0, y); w.LineTo(100, y); } },
                 QRect(0, 20, 96, 60), Qt::black, 0.75, QColor(0, 160, 0)},
        FillCase{"MonoBrushInTextAndBackgroundColours",
                 [](auto& w) {
                   QImage checker(8, 8, QImage::Format_RGB32);
                   for (int y = 0; y < 8; ++y)
                     for (int x = 0; x < 8; ++x) checker.setPixel(x, y, (x / 2 + y / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
                   w.SetTextColor(Qt::red);
                   w.Select(w.CreateMonoBrush(checker));
                   w.Rectangle(QRect(QPoint(8, 8), QPoint(88, 88)));
                 },
                 QRect(16, 16, 64, 64), Qt::red, 0.5, QColor(255, 255, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Labels around a circle, as polar charts write them after the circle:
// each sits beside its anchor, on the side its alignment says.
TEST(EmfPolarLabels, SitAroundTheCircle) {
  TOvEmfWriter w(QSize(400, 400), QSizeF(100, 100));
  w.SetMapMode(8);  // y up, the centre at the origin
  w.SetWindowExt(1000, 1000);
  w.SetViewportExt(400, -400);
  w.SetViewportOrg(200, 200);
  w.Select(w.CreatePen(0, 0, Qt::black));
  w.SelectStock(5);
  w.Ellipse(QRect(QPoint(-250, 250), QPoint(250, -250)));  // 100 pixels round
  w.Select(w.CreateFont(Arial(-60)));
  struct Label {
    QPoint at;
    quint32 align;
    QRect expect;  // device pixels the label must fall in
  };
  const Label labels[] = {{{0, 320}, kTaCenter | kTaBottom, QRect(188, 44, 24, 28)},  // N above its anchor
                          {{320, 0}, kTaBaseline, QRect(328, 178, 24, 23)},           // E right of it
                          {{0, -320}, kTaCenter, QRect(188, 328, 24, 28)},            // S below it
                          {{-320, 0}, kTaRight | kTaBaseline, QRect(48, 178, 24, 23)}};  // W left of it
  const char* names[] = {"N", "E", "S", "W"};
  for (int i = 0; i < 4; ++i) {
    w.SetTextAlign(labels[i].align);
    w.TextOut(labels[i].at.x(), labels[i].at.y(), QString::fromLatin1(names[i]));
  }
  const QImage img = Play(w.Finish(), QSize(400, 400));
  for (int i = 0; i < 4; ++i) {
    const QRect ink = InkBox(img, labels[i].expect.adjusted(-12, -12, 12, 12));
    EXPECT_TRUE(labels[i].expect.contains(ink)) << names[i] << " ink at " << ink.x() << "," << ink.y() << " "
                                                << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.width(), 10) << names[i];
  }
}

// Escapement turns the baseline, orientation the glyphs: both together in
// the compatible mode; apart in the advanced mode. "ll" shows which: two
// tall thin strokes side by side, turned, stacked, or lying in a row.
struct TurnCase {
  const char* name;
  int graphicsMode, escapement, orientation;
  bool yUp;
  bool tall;  // the ink is taller than wide
  bool thin;  // ... and a few pixels across: the strokes lie in one line
};

class EmfTextTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(EmfTextTurn, TurnsBaselineAndGlyphs) {
  const TurnCase& c = GetParam();
  TOvEmfWriter w = Canvas();
  if (c.yUp) {
    w.SetMapMode(8);
    w.SetWindowExt(100, 100);
    w.SetViewportExt(100, -100);
    w.SetViewportOrg(0, 100);
  }
  w.SetTextGraphicsMode(c.graphicsMode);
  TOvEmfFontSpec f = Arial(-30, c.escapement);
  f.orientation = c.orientation;
  w.Select(w.CreateFont(f));
  w.SetTextAlign(kTaBaseline);
  w.TextOut(50, 50, QStringLiteral("ll"), {14, 14});
  const QImage img = Render(w.Finish());
  const QRect ink = InkBox(img, img.rect());
  ASSERT_FALSE(ink.isNull());
  EXPECT_EQ(ink.height() > ink.width(), c.tall) << ink.width() << "x" << ink.height();
  EXPECT_EQ(std::min(ink.width(), ink.height()) <= 6, c.thin) << ink.width() << "x" << ink.height();
  // Upward text starts at its reference point and goes up.
  if (c.escapement == 900) {
    EXPECT_LE(ink.bottom(), 52);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, EmfTextTurn,
    ::testing::Values(TurnCase{"Level", 1, 0, 0, false, true, false},
                      TurnCase{"CompatibleUp", 1, 900, 900, false, false, false},
                      TurnCase{"CompatibleUpYUp", 1, 900, 900, true, false, false},
                      TurnCase{"CompatibleIgnoresOrientation", 1, 900, 0, false, false, false},
                      TurnCase{"AdvancedStackedUpright", 2, 900, 0, false, true, true},
                      TurnCase{"AdvancedLyingGlyphs", 2, 0, 900, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Faces as PDF tools and report generators name them are found through
// fontconfig by family, full name and PostScript name.
TEST(EmfFaces, NamesWithoutBlanksDrawInTheirFamilies) {
  auto page = [](const QString& serif, const QString& mono, int weight = 400) {
    TOvEmfWriter w(QSize(600, 200), QSizeF(150, 50));
    w.SetBkMode(1);
    TOvEmfFontSpec f = Arial(-30);
    f.face = serif;
    f.weight = weight;
    w.Select(w.CreateFont(f));
    w.TextOut(10, 20, QStringLiteral("Příliš žluťoučký kůň"));
    f.face = mono;
    w.Select(w.CreateFont(f));
    w.TextOut(10, 100, QStringLiteral("0123 iiii MMMM"));
    return Play(w.Finish(), QSize(600, 200));
  };
  const QImage spaced = page(QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(page(QStringLiteral("DejaVuSerif"), QStringLiteral("DejaVuSansMono")), spaced);
  EXPECT_NE(page(QStringLiteral("Arial"), QStringLiteral("Arial")), spaced);
  // PostScript and full names with a style draw in that style.
  const QImage bold = page(QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans Mono"), 700);
  EXPECT_EQ(page(QStringLiteral("DejaVuSerif-Bold"), QStringLiteral("DejaVu Sans Mono Bold")), bold);
  EXPECT_NE(bold, spaced);
  const TOvEmfFace liberation = OvEmfFace(QStringLiteral("LiberationMono"), 0);
  EXPECT_EQ(liberation.family, "Liberation Mono");
  EXPECT_TRUE(liberation.SameFace());
}

// A face that is not installed falls back by the pitch-and-family hints,
// as GDI's own mapper does: roman to the serif, swiss to the sans,
// modern or fixed pitch to the monospaced stand-in; no hints to the default.
TEST(EmfFaces, HintsPickSerifSansOrMonospace) {
  struct Hint {
    quint8 pitchAndFamily;
    const char* windowsFace;
  };
  const Hint hints[] = {{0x12, "Times New Roman"}, {0x22, "Arial"}, {0x31, "Courier New"}, {0x01, "Courier New"}};
  for (const Hint& h : hints) {
    const TOvEmfFace face = OvEmfFace(QStringLiteral("Garamond Premier Pro"), h.pitchAndFamily);
    EXPECT_EQ(face.match, TOvEmfFace::Hinted) << int(h.pitchAndFamily);
    EXPECT_FALSE(face.SameFace());
    EXPECT_EQ(face.family, OvEmfFontFamily(QString::fromLatin1(h.windowsFace), 0)) << int(h.pitchAndFamily);
  }
  EXPECT_TRUE(QFontDatabase::isFixedPitch(OvEmfFontFamily(QStringLiteral("No Such Face"), 0x31)));
  EXPECT_FALSE(QFontDatabase::isFixedPitch(OvEmfFontFamily(QStringLiteral("No Such Face"), 0x12)));
  EXPECT_NE(OvEmfFontFamily(QStringLiteral("No Such Face"), 0x12), OvEmfFontFamily(QStringLiteral("No Such Face"), 0x22));
  EXPECT_EQ(OvEmfFace(QStringLiteral("No Such Face"), 0).match, TOvEmfFace::Fallback);
  EXPECT_EQ(OvEmfFontFamily(QStringLiteral("Times New Roman"), 0), "Liberation Serif");
}

// Records the player does not carry out are passed over and counted; the
// state that later records need (colours, the current position, an open
// path) is kept.
TEST(EmfSkipped, UnsupportedRecordsAreCountedAndLeaveTheStateAlone) {
  TOvEmfWriter w = Canvas();
  w.Select(w.CreateFont(Arial(-20)));
  w.SetBkMode(1);
  w.SetTextAlign(1);  // update the current position
  w.MoveTo(10, 20);
  w.TextOut(0, 0, QStringLiteral("H"), {30});
  w.Record(emr::MaskBlt, QByteArray(120, '\0'));
  w.Record(emr::PlgBlt, QByteArray(132, '\0'));
  w.Record(emr::ExtFloodFill, QByteArray(12, '\0'));
  w.Record(0x3FF, QByteArray(8, '\x7F'));
  w.Record(0x3FF, QByteArray(8, '\x7F'));
  w.SetTextColor(QColor(220, 0, 0));
  w.TextOut(0, 0, QStringLiteral("H"), {30});  // continues at x 40, in red
  w.Select(w.CreateBrush(0, QColor(0, 0, 220)));
  w.Simple(59);
  w.Rectangle(QRect(QPoint(10, 60), QPoint(90, 90)));
  w.Record(emr::GlsRecord, QByteArray(8, '\0'));
  w.Simple(60);
  w.Simple(62);
  const QByteArray emf = w.Finish();
  QImage img(100, 100, QImage::Format_RGB32);
  img.fill(Qt::white);
  TOvEmfSkipped skipped;
  QPainter p(&img);
  TOvMetafile::FromBytes(emf)->Play(p, QRectF(0, 0, 100, 100), &skipped);
  p.end();
  const TOvEmfSkipped expected = {{emr::ExtFloodFill, 1}, {emr::MaskBlt, 1}, {emr::PlgBlt, 1},
                                  {emr::GlsRecord, 1}, {0x3FF, 2}};
  EXPECT_EQ(skipped, expected);
  EXPECT_EQ(OvEmfSkippedText(skipped),
            "EMR_EXTFLOODFILL 1, EMR_MASKBLT 1, EMR_PLGBLT 1, EMR_GLSRECORD 1, record type 1023 2");
  int red = 0;
  for (int y = 15; y < 45; ++y)
    for (int x = 38; x < 68; ++x)
      red += Near(img.pixel(x, y), QColor(220, 0, 0), 60);
  EXPECT_GT(red, 15) << "the second run, in red where the current position left it";
  EXPECT_TRUE(Near(img.pixel(50, 75), QColor(0, 0, 220))) << "the path survived the record inside it";
}
