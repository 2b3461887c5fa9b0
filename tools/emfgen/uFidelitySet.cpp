// The record kinds, one page per group: text, mapping modes, transforms,
// pens, brushes, paths, clipping, shapes and bitmaps. Each page is written
// by a function of one flag, ink: true writes the form Inkscape draws (the
// same picture in records it handles), false the form programs write.
#include "uFidelitySet.h"

#include "uFidelityPage.h"

#include <QPainter>
#include <functional>

using namespace fidelity;

namespace {
const QString kArial = QStringLiteral("Arial");

// Crosses at the reference points, so a misplaced text shows beside its mark.
void Cross(TOvEmfWriter& w, int x, int y, int size) {
  // LineTo leaves out its end pixel, so each arm goes one further to come out even on both sides:
  // size 12 at x = 170 draws from 158 up to and including 182.
  w.MoveTo(x - size, y);
  w.LineTo(x + size + 1, y);
  w.MoveTo(x, y - size);
  w.LineTo(x, y + size + 1);
}

// Both forms share one sequence of records and branch only where a record differs. The grey pen
// chosen here also draws the crosses of the chained runs further down, because Label changes and
// resets the font alone.
QByteArray TextAlignment(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  const quint32 grey = w.CreatePen(0, 0, QColor(150, 150, 150));
  w.Select(grey);
  const quint32 horizontal[] = {0, kTaCenter, kTaRight};
  const quint32 vertical[] = {0, kTaBaseline, kTaBottom};
  const char* names[] = {"Left", "Center", "Right"};
  const char* rows[] = {"top", "baseline", "bottom"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int x = 170 + c * 340, y = 90 + r * 150;
      Cross(w, x, y, 12);
      AlignedLabel(w, ink, horizontal[c] | vertical[r], Font(kArial, -28), x, y,
                   QStringLiteral("%1 %2").arg(names[c], rows[r]));
    }
  // Runs chained through the current position, left to right and right to
  // left; Inkscape gets each run at its place.
  const TOvEmfFontSpec f = Font(kArial, -24, 700);
  // Made after the grid because Label leaves the stock font selected. From here this font stays
  // selected for the chains, the three runs and the two opaque texts, and goes only at the end.
  const quint32 font = w.CreateFont(f);
  w.Select(font);
  // Draws words end to end from start. With kTaUpdateCp the text call ignores its coordinates and
  // moves the current position itself; the ink form keeps x by hand, adding each word's summed
  // advances times direction. Going left from 960, a word 70 wide puts the next right edge at 890.
  auto chain = [&](QPoint start, quint32 align, const QStringList& words, int direction) {
    Cross(w, start.x(), start.y(), 8);
    w.SetTextAlign(align | (ink ? 0u : quint32(kTaUpdateCp)));
    // Cross has just left the current position at the foot of its vertical arm, so it has to be
    // put back on the reference point before the first chained run.
    w.MoveTo(start.x(), start.y());
    int x = start.x();
    for (const QString& word : words) {
      const QVector<int> dx = OvGdiAdvances(f, word);
      w.TextOut(ink ? x : 0, ink ? start.y() : 0, word, dx);
      x += direction * Sum(dx);
    }
  };
  chain(QPoint(60, 560), kTaBaseline,
        {QStringLiteral("Chained "), QStringLiteral("through "), QStringLiteral("the "), QStringLiteral("current "),
         QStringLiteral("position.")},
        1);
  // The words come in the order they are placed, from the right end leftwards, so the line reads
  // "Growing to the left." Each trailing space belongs to the word on its left and keeps the gap.
  chain(QPoint(960, 660), kTaBaseline | kTaRight,
        {QStringLiteral("left."), QStringLiteral("to the "), QStringLiteral("Growing ")}, -1);
  // Three runs in one record (for Inkscape, one record each).
  w.SetTextAlign(kTaBaseline);
  QVector<TOvEmfWriter::PolyText> runs;
  for (const auto& [x, word] : {std::pair{600, QStringLiteral("PolyTextOut")}, std::pair{790, QStringLiteral("three")},
                                std::pair{890, QStringLiteral("runs")}})
    runs.append({QPoint(x, 610), word, OvGdiAdvances(f, word)});
  if (ink) {
    for (const auto& run : runs)
      w.TextOut(run.at.x(), run.at.y(), run.text, run.dx);
  } else {
    w.PolyTextOut(runs);
  }
  w.SetTextAlign(0);
  w.SetTextColor(QColor(0, 90, 160));
  w.SetBkColor(QColor(200, 230, 255));
  const QRect box(QPoint(50, 695), QPoint(240, 735));
  if (ink) {
    Box(w, box, QColor(200, 230, 255), QColor(200, 230, 255));
    w.Select(font);
  }
  // Option 2 (ETO_OPAQUE) fills box with the background colour although the background mode is
  // still transparent. The ink form has already painted that box, so it passes 0 and must draw the
  // text after it.
  w.TextOut(60, 700, QStringLiteral("Opaque box"), OvGdiAdvances(f, QStringLiteral("Opaque box")), ink ? 0 : 2, box);
  w.SetBkColor(QColor(255, 230, 120));
  w.SetBkMode(kOpaque);
  w.TextOut(300, 700, QStringLiteral("Opaque background"), OvGdiAdvances(f, QStringLiteral("Opaque background")));
  // The stock font takes the place of the created one first, as an object should not be deleted
  // while it is selected.
  w.SelectStock(17);
  w.Delete(font);
  return w.Finish();
}

// Shapes between text runs with the background left OPAQUE, as many programs
// do (Inkscape starts transparent: it is told).
QByteArray TextAfterShapes(bool ink) {
  TOvEmfWriter w = Screen();
  if (ink)
    w.SetBkMode(kOpaque);
  const quint32 pen = w.CreatePen(0, 0, Qt::black);
  const quint32 brush = w.CreateBrush(0, QColor(190, 215, 240));
  w.Select(pen);
  w.Select(brush);
  const TOvEmfFontSpec f = Font(kArial, -20);
  const QStringList words = {QStringLiteral("FIRST"), QStringLiteral("HUCHON"), QStringLiteral("COPE"),
                             QStringLiteral("SANTINI"), QStringLiteral("LAST")};
  for (int i = 0; i < words.size(); ++i) {
    Label(w, f, 80, 40 + i * 60, words[i]);
    // One shape follows each of the first four labels, so the next label always comes straight
    // after a rectangle, a line, a polyline or an ellipse. The last word has no shape after it.
    switch (i) {
      case 0: w.Rectangle(QRect(QPoint(300, 40), QPoint(480, 120))); break;
      case 1: w.MoveTo(300, 160); w.LineTo(480, 200); break;
      case 2: w.Poly(87, QPolygon({{300, 230}, {360, 280}, {420, 230}, {480, 280}})); break;
      case 3: w.Ellipse(QRect(QPoint(300, 300), QPoint(480, 360))); break;
      default: break;
    }
  }
  // The same under a y-up anisotropic mapping of the right half.
  w.SaveDc();
  // Window and viewport give 480 / 2000 = 720 / 3000 = 0.24 pixel per unit on both axes, and the
  // negative viewport height turns y upwards. The first label at (100, 2800) lands at x = 540 + 24
  // = 564 and y = 740 - 672 = 68.
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(2000, 3000);
  w.SetViewportExt(480, -720);
  w.SetViewportOrg(540, 740);
  const TOvEmfFontSpec g = Font(kArial, -90);
  const double upp = 2000.0 / 480;  // logical units per pixel across
  for (int i = 0; i < words.size(); ++i) {
    // Steps of 250 units are 60 pixels, the row distance of the left half. The advances need upp
    // (about 4.17) because they are written in logical units, not in pixels.
    Label(w, g, 100, 2800 - i * 250, words[i], upp);
    if (i == 0)
      w.Rectangle(QRect(QPoint(1000, 2800), QPoint(1800, 2500)));
    if (i == 1) {
      w.MoveTo(1000, 2450);
      w.LineTo(1800, 2300);
    }
    if (i == 2)
      w.Poly(87, QPolygon({{1000, 2100}, {1300, 1900}, {1600, 2100}, {1800, 1900}}));
  }
  w.RestoreDc(-1);
  return w.Finish();
}

// Writes two blocks down the left side that share y: eight faces 44 apart, then four widths 46
// apart starting at 50 + 8 * 44 = 402. The three sizes go in a column of their own at x = 600.
QByteArray Fonts(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  w.SetTextAlign(kTaBaseline);
  struct Face {
    const char* face;
    int weight;
    bool italic, underline, strike;
  };
  const Face faces[] = {{"Arial", 400, false, false, false},          {"Arial", 700, false, false, false},
                        {"Times New Roman", 400, true, false, false}, {"Times New Roman", 700, false, true, false},
                        {"Courier New", 400, false, false, true},     {"DejaVuSerif", 400, false, false, false},
                        {"LiberationMono", 400, false, false, false}, {"DejaVuSansMono", 700, false, false, false}};
  int y = 50;
  for (const Face& face : faces) {
    TOvEmfFontSpec f = Font(QString::fromLatin1(face.face), -26, face.weight);
    f.italic = face.italic;
    f.underline = face.underline;
    f.strikeOut = face.strike;
    // The sample holds letters beyond Latin-1, such as ř and ů, so this source has to be read as
    // UTF-8 or the page changes.
    Label(w, f, 40, y, QStringLiteral("%1: Příliš žluťoučký kůň 0123").arg(QString::fromLatin1(face.face)));
    y += 44;
  }
  // Set widths: natural, condensed and wide, against Arial's average width.
  // Inkscape ignores the width: it gets the stretched glyphs' outlines.
  for (int width : {0, 12, 8, 17}) {
    TOvEmfFontSpec f = Font(kArial, -28, 700);
    f.width = width;
    const QString text = QStringLiteral("Width %1: Sales by region 2026").arg(width);
    const QVector<int> dx = OvGdiAdvances(f, text);
    // Width 0 asks for the font's natural width, which needs no stretching, so that row is real
    // text in both forms. The outline uses the same advances that Label would write for the other
    // rows.
    if (ink && width != 0)
      Outline(w, OvGdiTextOutline(f, text, dx), QPoint(40, y), Qt::black);
    else
      Label(w, f, 40, y, text);
    y += 46;
  }
  // The heights are negative, so subtracting them moves down: -10 gives y = 90, -14 gives 102 and
  // -40 gives 180, which leaves the largest text room above its baseline.
  for (int size : {-10, -14, -40})
    Label(w, Font(kArial, size), 600, 60 - size * 3, QStringLiteral("Size %1").arg(-size));
  return w.Finish();
}

// Places eight labels around a ring and then four single texts at other angles. Escapement is in
// tenths of a degree counterclockwise, so 900 runs up the page, 1800 upside down to the left and
// 2700 down.
QByteArray TextRotation(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  const QPoint c(330, 384);
  const quint32 pen = w.CreatePen(0, 0, QColor(160, 160, 160));
  w.Select(pen);
  w.SelectStock(kNullBrush);
  w.Ellipse(QRect(c - QPoint(60, 60), c + QPoint(60, 60)));
  w.SetTextAlign(kTaBaseline);
  for (int angle = 0; angle < 360; angle += 45) {
    const double a = angle * M_PI / 180;
    // The sine is subtracted because page y grows downwards while the angles turn
    // counterclockwise. At 90 degrees the label starts at (330, 314), ten pixels outside the ring
    // of radius 60, and runs away from the centre.
    const QPoint at(c.x() + int(std::lround(70 * std::cos(a))), c.y() - int(std::lround(70 * std::sin(a))));
    Label(w, Font(kArial, -24, 400, angle * 10), at.x(), at.y(), QStringLiteral("%1 degrees").arg(angle));
  }
  // Axis titles as charts write them.
  AlignedLabel(w, ink, kTaCenter | kTaBottom, Font(kArial, -26, 700, 900), 720, 384, QStringLiteral("Vertical title"));
  w.SetTextAlign(kTaCenter | kTaTop);
  Label(w, Font(kArial, -26, 700, 2700), 800, 384, QStringLiteral("Downward title"));
  w.SetTextAlign(kTaBaseline);
  Label(w, Font(QStringLiteral("Times New Roman"), -30, 400, 1800), 1000, 120, QStringLiteral("Upside down"));
  return w.Finish();
}

// The same scene of 250 x 190 mm in the units of each mapping mode.
// Inkscape takes the fixed modes' units for device pixels: it gets the
// mode's scale written out as an anisotropic mapping instead.
struct Scene {
  // A mapping mode number as SetMapMode takes it. MappedScene compares it by range, so the fixed
  // modes must keep consecutive numbers.
  int mode;
  double unitsPerMm;  // logical units per millimetre
  // True when logical y grows upwards. The scene itself is laid out with y down, and MappedScene
  // negates y where this is set.
  bool yUp;
  // Optional origins and extents, given in the mode's own logical units. It runs after the mode is
  // set and before anything is drawn.
  std::function<void(TOvEmfWriter&)> setUp = {};
};

// Draws one scene given in millimetres through whatever mapping s describes. Lengths go through
// unitsPerMm and points through P, so pages of different modes show the same picture at nearly the
// same scale, apart from the shifts that setUp makes.
QByteArray MappedScene(const Scene& s, bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  const bool fixed = s.mode >= kMmLoMetric && s.mode <= kMmTwips;
  if (ink && fixed) {
    // A large extent keeps the scale precise, since the viewport extent has to be a whole number.
    // With 10 units per millimetre, 100000 units become 37786 pixels across, good to about five
    // digits.
    constexpr int kExt = 100000;
    // The scale comes from the screen's size in whole millimetres: 270.93 rounds to 271, so x gets
    // 1024 / 271 = 3.7786 pixels per millimetre, while y gets 768 / 203 = 3.7833. The axes
    // therefore need separate factors.
    const double pxPerUnitX = 1024 / std::round(1024 * 25.4 / 96) / s.unitsPerMm;
    const double pxPerUnitY = 768 / std::round(768 * 25.4 / 96) / s.unitsPerMm;
    w.SetMapMode(kMmAnisotropic);
    w.SetWindowExt(kExt, kExt);
    w.SetViewportExt(int(std::lround(kExt * pxPerUnitX)), -int(std::lround(kExt * pxPerUnitY)));
  } else {
    w.SetMapMode(s.mode);
  }
  // This has to follow the mapping mode, because GDI takes extents only in the isotropic and
  // anisotropic modes. The test is needed since calling an empty std::function throws.
  if (s.setUp)
    s.setUp(w);
  // Turns scene millimetres into logical units, rounded to the nearest. At 10 units per millimetre
  // with y up, (30, 180) becomes (300, -1800).
  auto P = [&](double xMm, double yMm) {
    return QPoint(int(std::lround(xMm * s.unitsPerMm)), int(std::lround((s.yUp ? -yMm : yMm) * s.unitsPerMm)));
  };
  // With y up the second corner has the smaller y, so the rectangle comes out with a negative
  // height. It is passed on like that, with its corners as given.
  auto R = [&](double x0, double y0, double x1, double y1) { return QRect(P(x0, y0), P(x1, y1)); };
  const quint32 frame = w.ExtCreatePen(kPsGeometric | kPsEndFlat | kPsJoinMiter, int(std::lround(0.8 * s.unitsPerMm)),
                                       QColor(30, 30, 30));
  w.Select(frame);
  w.SelectStock(kNullBrush);
  w.Rectangle(R(10, 10, 250, 190));
  const quint32 blue = w.CreateBrush(0, QColor(70, 120, 200));
  w.Select(blue);
  w.Rectangle(R(30, 30, 110, 90));
  w.Ellipse(R(140, 30, 230, 110));
  w.MoveTo(P(30, 180).x(), P(30, 180).y());
  w.LineTo(P(230, 120).x(), P(230, 120).y());
  w.SetTextAlign(kTaBaseline);
  // The negative height asks for the size of the characters and not of the cell: 7 mm at 10 units
  // per millimetre is -70. The labels below get their units per pixel from the nominal 96 dpi,
  // here 10 / 3.78 = 2.65.
  const TOvEmfFontSpec f = Font(kArial, -int(std::lround(7 * s.unitsPerMm)));
  Label(w, f, P(30, 110).x(), P(30, 110).y(), QStringLiteral("Mapped 7 mm text"), s.unitsPerMm / (96 / 25.4));
  w.SetTextAlign(kTaBaseline | kTaRight);
  Label(w, f, P(230, 160).x(), P(230, 160).y(), QStringLiteral("right edge"), s.unitsPerMm / (96 / 25.4));
  return w.Finish();
}

// Runs each scene through MappedScene in both forms. Only the isotropic scene needs a different
// description for Inkscape, so its reference is made again at the end.
QList<TOvFidelityPage> MapModes() {
  const double pxPerMm = 1024 / std::round(1024 * 25.4 / 96);
  // Pixel extents for 400 and 250 mm, 1511 and 945. The isotropic scene sets them against 10000
  // units, which is 250 mm at 40 units per millimetre, so the vertical scale is the smaller and
  // the right one.
  const int isoX = int(std::lround(400 * pxPerMm)), isoY = int(std::lround(250 * pxPerMm));
  const QList<QPair<QString, Scene>> scenes = {
      {"map-text", {kMmText, pxPerMm, false, [](TOvEmfWriter& w) {
                      // The two origins add up: logical (0, 0) lands at pixel (0 + 20 + 10, 0 + 10
                      // + 5) = (30, 15).
                      w.SetWindowOrg(-20, -10);
                      w.SetViewportOrg(10, 5);
                    }}},
      {"map-lometric", {kMmLoMetric, 10, true}},
      {"map-himetric", {kMmHiMetric, 100, true, [](TOvEmfWriter& w) { w.SetWindowOrg(-500, 300); }}},
      {"map-loenglish", {kMmLoEnglish, 100 / 25.4, true}},
      {"map-hienglish", {kMmHiEnglish, 1000 / 25.4, true, [](TOvEmfWriter& w) { w.SetViewportOrg(20, 15); }}},
      {"map-twips", {kMmTwips, 1440 / 25.4, true}},
      // 40 units per mm: the viewport is wider than needed, so y decides.
      {"map-isotropic", {kMmIsotropic, 40, true, [=](TOvEmfWriter& w) {
                           // In isotropic mode the window extent has to come before the viewport
                           // extent, because setting the viewport is what makes GDI adjust it to
                           // equal scales.
                           w.SetWindowExt(10000, 10000);
                           w.SetViewportExt(isoX, -isoY);
                           w.SetWindowOrg(200, -200);
                           w.SetViewportOrg(5, 5);
                         }}},
      {"map-anisotropic", {kMmAnisotropic, 10, false, [=](TOvEmfWriter& w) {
                             w.SetWindowExt(1000, 1000);
                             w.SetViewportExt(int(std::lround(100 * pxPerMm)), int(std::lround(100 * pxPerMm)));
                             w.Ints(31, {5, 2, 3, 2});  // ScaleViewportExtEx: x 2.5, y 1.5
                             // In numbers, the viewport goes from 378 x 378 to 945 x 567 and the
                             // window from 1000 x 1000 to 2500 x 1500. Both axes are back at 0.378
                             // pixel per unit, provided both records are applied.
                             w.Ints(32, {5, 2, 3, 2});  // ScaleWindowExtEx: the same, so 1:1 again
                           }}},
  };
  QList<TOvFidelityPage> pages;
  for (const auto& [name, scene] : scenes)
    pages.append({name, MappedScene(scene, false), MappedScene(scene, true)});
  // Inkscape does not take the smaller scale of an isotropic mapping itself.
  Scene iso = scenes[6].second;
  iso.mode = kMmAnisotropic;
  iso.setUp = [=](TOvEmfWriter& w) {
    w.SetWindowExt(10000, 10000);
    // The same height on both axes writes out what isotropic mode arrives at: 945 / 10000 pixel
    // per unit across as well as down.
    w.SetViewportExt(isoY, -isoY);
    w.SetWindowOrg(200, -200);
    w.SetViewportOrg(5, 5);
  };
  // Both lists are indexed by position, and 6 is the isotropic scene. A scene added before it has
  // to move this index and the one above.
  pages[6].reference = MappedScene(iso, true);
  return pages;
}

// Draws the same box and caption through a series of transforms. The variable world repeats what
// the transform records add up to, and has to be updated with them, since the ink form maps
// outlines through it and restores it afterwards.
QByteArray WorldTransforms(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  w.SetTextGraphicsMode(2);
  const quint32 brush = w.CreateBrush(0, QColor(230, 150, 60));
  const quint32 pen = w.CreatePen(0, 2, QColor(90, 50, 10));
  w.Select(brush);
  w.Select(pen);
  const TOvEmfFontSpec f = Font(kArial, -22);
  QTransform world;  // as the records leave it
  // Inkscape sizes text by one scale: under a transform that scales x and
  // y apart it gets the glyphs' outlines.
  auto item = [&](const QString& text, bool uneven) {
    w.Rectangle(QRect(QPoint(0, 0), QPoint(160, 60)));
    w.SetTextAlign(kTaBaseline);
    if (!ink || !uneven) {
      Label(w, f, 10, 40, text);
      return;
    }
    // The outline is moved to the text's reference point and mapped to page pixels here. The world
    // transform is therefore set to identity while Outline writes it, or it would apply twice, and
    // is put back for the next item.
    const QPainterPath outline = world.map(OvGdiTextOutline(f, text, OvGdiAdvances(f, text)).translated(10, 40));
    w.ModifyWorldTransform(QTransform(), 1);
    Outline(w, outline, QPoint(0, 0), Qt::black);
    w.SetWorldTransform(world);
  };
  world = QTransform::fromTranslate(60, 60);
  w.SetWorldTransform(world);
  item(QStringLiteral("translated"), false);
  world = QTransform();
  // Qt applies the later call to the points first: they are turned by 30 degrees about the origin
  // and then moved to (420, 60), which is the box's top left corner.
  world.translate(420, 60);
  world.rotate(30);
  w.SetWorldTransform(world);
  item(QStringLiteral("rotated 30"), false);
  // This gives x' = x + 0.5 y + 700 and y' = y + 60, so the box's lower left corner (0, 60) lands
  // at (730, 120).
  world = QTransform(1, 0, 0.5, 1, 700, 60);
  w.SetWorldTransform(world);
  item(QStringLiteral("sheared"), false);
  w.ModifyWorldTransform(QTransform(), 1);  // identity
  w.ModifyWorldTransform(QTransform::fromTranslate(60, 330), 4);
  w.ModifyWorldTransform(QTransform::fromScale(1.6, 0.8), 2);  // scale first, then translate
  // In a Qt product the left factor applies first, matching mode 2, which puts the new transform
  // before the current one. The box corner (160, 60) goes to (256 + 60, 48 + 330) = (316, 378).
  // Mode 3 below puts its transform after, moving that corner to y = 538.
  world = QTransform::fromScale(1.6, 0.8) * QTransform::fromTranslate(60, 330);
  item(QStringLiteral("scaled"), true);
  w.ModifyWorldTransform(QTransform::fromTranslate(0, 160), 3);  // then move down
  world = world * QTransform::fromTranslate(0, 160);
  item(QStringLiteral("moved"), true);
  w.ModifyWorldTransform(QTransform(), 1);
  w.SetTextGraphicsMode(1);
  w.SetTextAlign(kTaBaseline);
  Label(w, f, 500, 600, QStringLiteral("back to identity"));
  return w.Finish();
}

// Rows down the left share y, which each block moves on by 30: seven styles from 40 to 220, then
// the alternate pen, the user style and two dashes on a band. Wide pens and the scaled mapping
// fill the right side at fixed places.
QByteArray Pens(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  w.SetTextAlign(kTaBaseline);
  const TOvEmfFontSpec f = Font(kArial, -16);
  int y = 40;
  // Cosmetic styles: solid, dash, dot, dash-dot, dash-dot-dot, null, inside
  // frame. Inkscape draws the styles at its own scale: it gets them spelt out.
  for (int style = 0; style <= 6; ++style, y += 30) {
    const QColor blue(20, 40, 120);
    const quint32 pen = StyledPen(w, ink, style, blue);
    w.Select(pen);
    w.MoveTo(40, y);
    w.LineTo(460, y);
    w.SelectStock(kBlackPen);
    w.Delete(pen);
    Label(w, f, 480, y + 5, QStringLiteral("CreatePen style %1").arg(style));
  }
  // PS_ALTERNATE: every other pixel.
  const quint32 alternate = ink ? w.ExtCreatePen(7, 1, QColor(120, 0, 0), {1, 1}) : w.ExtCreatePen(8, 1, QColor(120, 0, 0));
  w.Select(alternate);
  w.MoveTo(40, y);
  w.LineTo(460, y);
  y += 30;
  const quint32 user = w.ExtCreatePen(7, 1, QColor(0, 100, 0), {12, 4, 2, 4});
  w.Select(user);
  w.MoveTo(40, y);
  w.LineTo(460, y);
  y += 30;
  // Dashes over a band, gaps filled with the background colour when opaque.
  Box(w, QRect(QPoint(30, y - 12), QPoint(470, y + 42)), QColor(60, 60, 60), QColor(60, 60, 60));
  w.SetBkColor(QColor(255, 240, 0));
  const quint32 dash = StyledPen(w, ink, 1, QColor(200, 0, 0));
  // The gaps' colour goes down first as a solid line and the dashes are drawn over it, which looks
  // like an opaque background. The second row, 30 lower, is drawn with a transparent one in both
  // forms, so the dark band shows through.
  if (ink) {
    const quint32 gaps = w.CreatePen(0, 0, QColor(255, 240, 0));
    w.Select(gaps);
    w.MoveTo(40, y);
    w.LineTo(460, y);
  } else {
    w.SetBkMode(kOpaque);
  }
  w.Select(dash);
  w.MoveTo(40, y);
  w.LineTo(460, y);
  w.SetBkMode(kTransparent);
  w.MoveTo(40, y + 30);
  w.LineTo(460, y + 30);
  // Geometric widths with caps and joins on a zigzag.
  const quint32 caps[] = {0, kPsEndSquare, kPsEndFlat};
  const quint32 joins[] = {0, kPsJoinBevel, kPsJoinMiter};
  for (int i = 0; i < 3; ++i) {
    // Caps and joins are taken in pairs, not in all combinations: round with round (both are 0),
    // square with bevel, flat with miter. A width of 14 makes the differences visible.
    const quint32 pen = w.ExtCreatePen(kPsGeometric | caps[i] | joins[i], 14, QColor(40, 130, 60));
    w.Select(pen);
    const int x = 600 + i * 130;
    w.Poly(4, QPolygon({{x, 80}, {x + 50, 160}, {x + 90, 60}}));
  }
  // A geometric dash: three widths on, one off.
  const QColor violet(120, 60, 160);
  const quint32 geoDash = ink ? w.ExtCreatePen(kPsGeometric | kPsEndFlat | 7, 6, violet, {18, 6})
                              : w.ExtCreatePen(kPsGeometric | kPsEndFlat | 1, 6, violet);
  w.Select(geoDash);
  w.MoveTo(600, 230);
  w.LineTo(980, 230);
  // A width of one logical unit under a mapping of four pixels per unit,
  // and a width of 0, one pixel whatever the mapping.
  w.SaveDc();
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(100, 100);
  w.SetViewportExt(400, 400);
  w.SetViewportOrg(580, 300);
  const quint32 one = w.CreatePen(0, 1, QColor(0, 0, 0));
  // One unit is 400 / 100 = 4 pixels here, so this pen draws four pixels wide.
  w.Select(one);
  w.SelectStock(kNullBrush);
  w.Rectangle(QRect(QPoint(5, 5), QPoint(95, 95)));
  w.MoveTo(5, 50);
  w.LineTo(95, 50);
  const quint32 hair = w.CreatePen(0, 0, QColor(0, 0, 0));
  w.Select(hair);
  if (!ink) {
    w.MoveTo(50, 5);
    w.LineTo(50, 95);
  }
  w.RestoreDc(-1);
  if (ink) {  // Inkscape widens a hairline with the mapping: made and drawn in pixels
    w.Select(w.CreatePen(0, 0, QColor(0, 0, 0)));
    // The hairline's ends worked out in pixels, since the mapping is gone after RestoreDc: x = 580
    // + 50 * 4 = 780, y from 300 + 5 * 4 = 320 to 300 + 95 * 4 = 680.
    w.MoveTo(780, 320);
    w.LineTo(780, 680);
  }
  return w.Finish();
}

// Diagonals every four pixels with one full row across. Eight is a multiple of four, so the
// diagonals run on unbroken from tile to tile, and the row shows whether the pattern is upside
// down.
QImage Pattern(bool colour) {
  QImage img(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool on = (x + y) % 4 == 0 || (y == 3);
      img.setPixelColor(x, y, on ? (colour ? QColor(200, 30, 30) : Qt::black) : (colour ? QColor(250, 220, 150) : Qt::white));
    }
  return img;
}

QByteArray Brushes(bool ink) {
  TOvEmfWriter w = Screen();
  const TOvEmfFontSpec f = Font(kArial, -16);
  const QColor background(255, 255, 200);
  w.SelectStock(kNullPen);
  // A coloured band behind each row shows what the background mode leaves;
  // Inkscape gets the opaque background as a fill of its own.
  for (int row = 0; row < 2; ++row) {
    const int y = 40 + row * 160;
    Box(w, QRect(QPoint(20, y - 10), QPoint(1000, y + 110)), QColor(150, 200, 150), QColor(150, 200, 150));
    w.SetBkMode(row == 0 || ink ? kTransparent : kOpaque);
    w.SetBkColor(background);
    for (int hatch = 0; hatch < 6; ++hatch) {
      const QRect cell(QPoint(40 + hatch * 160, y), QPoint(170 + hatch * 160, y + 90));
      const QColor lines(0, 0, 160);
      if (ink) {  // Inkscape draws hatches at a scale of its own: the lines one by one
        if (row == 1)
          Box(w, cell, background, background);
        HatchLines(w, cell, hatch, lines);
        // The null brush keeps the frame from painting over the hatch lines just drawn. The order
        // background, lines, frame matters for the same reason.
        w.SelectStock(kNullBrush);
        w.SelectStock(kBlackPen);
        w.Rectangle(cell);
        continue;
      }
      const quint32 brush = w.CreateBrush(2, lines, hatch);
      w.Select(brush);
      w.SelectStock(kBlackPen);
      w.Rectangle(cell);
      w.SelectStock(kWhiteBrush);
      w.Delete(brush);
    }
  }
  w.SetBkMode(kTransparent);
  int x = 40;
  const int y = 370;
  w.SelectStock(kBlackPen);
  for (int stock : {0, 1, 2, 3, 4}) {
    w.SelectStock(stock);
    w.Rectangle(QRect(QPoint(x, y), QPoint(x + 100, y + 80)));
    x += 120;
  }
  const quint32 solid = w.CreateBrush(0, QColor(230, 120, 20));
  w.Select(solid);
  // The loop above has moved x on to 40 + 5 * 120 = 640, so the ellipse takes the sixth place in
  // the row.
  w.Ellipse(QRect(QPoint(x, y), QPoint(x + 150, y + 80)));
  // Pattern brushes: a colour DIB, and a 1-bit pattern in the text and
  // background colours (for Inkscape, a DIB in those colours).
  const quint32 dib = w.CreateDibPatternBrush(Pattern(true), 24);
  w.Select(dib);
  w.Rectangle(QRect(QPoint(40, 500), QPoint(400, 700)));
  const QColor text(0, 110, 0), back(220, 240, 255);
  w.SetTextColor(text);
  w.SetBkColor(back);
  // Does by hand what GDI does with a monochrome brush when it paints: black pixels take the text
  // colour, white ones the background colour. Both forms start from the same pattern, so their
  // pixels agree.
  QImage coloured = Pattern(false);
  for (int py = 0; py < 8; ++py)
    for (int px = 0; px < 8; ++px)
      coloured.setPixelColor(px, py, qGray(coloured.pixel(px, py)) < 128 ? text : back);
  const quint32 mono = ink ? w.CreateDibPatternBrush(coloured, 24) : w.CreateMonoBrush(Pattern(false));
  w.Select(mono);
  w.Rectangle(QRect(QPoint(440, 500), QPoint(800, 700)));
  w.SelectStock(kWhiteBrush);
  w.SetTextColor(Qt::black);
  w.SetTextAlign(kTaBaseline);
  Label(w, f, 40, 730, QStringLiteral("DIB pattern"));
  Label(w, f, 440, 730, QStringLiteral("Mono pattern in text and background colours"));
  return w.Finish();
}

// Five corners taken 144 degrees apart, starting at the top, so the outline crosses itself. The
// middle is circled twice: alternate fill leaves it empty and winding fill covers it, which is
// what the two stars in Paths show.
QPolygon Star(QPoint c, int r) {
  QPolygon p;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    p << QPoint(c.x() + int(std::lround(r * std::cos(a))), c.y() + int(std::lround(r * std::sin(a))));
  }
  return p;
}

QByteArray Paths(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  const QColor gold(250, 190, 60);
  const quint32 fill = w.CreateBrush(0, gold);
  const quint32 pen = w.ExtCreatePen(kPsGeometric | kPsJoinMiter, 5, QColor(120, 60, 0));
  w.Select(fill);
  w.Select(pen);
  // An open figure closed by CloseFigure, with lines, a Bezier and an arc.
  w.Simple(59);
  w.MoveTo(60, 200);
  // This and the next two records go on from the current position, so their order makes the
  // figure. The last draws a line to the start of its arc, goes over the top to (60, 220), and
  // closing the figure returns to (60, 200).
  w.Poly(6, QPolygon({{60, 60}, {200, 60}}));
  w.Poly(5, QPolygon({{280, 60}, {300, 200}, {220, 220}}));
  w.ArcLike(55, QRect(QPoint(60, 150), QPoint(200, 290)), {200, 220}, {60, 220});
  w.Simple(61);
  w.Simple(60);
  w.Simple(63);  // StrokeAndFillPath
  for (int mode : {1, 2}) {  // alternate and winding fill
    w.SetPolyFillMode(mode);
    w.Simple(59);
    w.Poly(3, Star(QPoint(mode == 1 ? 450 : 650, 150), 100));
    w.Simple(60);
    w.Simple(62);  // FillPath
  }
  // Stroked only: PolyDraw (for Inkscape, its lines and Bezier one by one).
  w.Simple(59);
  if (ink) {
    w.MoveTo(800, 60);
    w.LineTo(900, 60);
    w.Poly(5, QPolygon({{960, 120}, {980, 220}, {900, 250}}));
    w.LineTo(820, 200);
    // Closes the figure back to its start at (800, 60), so that StrokePath joins that corner
    // instead of leaving two ends.
    w.Simple(61);
  } else {
    w.PolyDraw(QPolygon({{800, 60}, {900, 60}, {960, 120}, {980, 220}, {900, 250}, {820, 200}}),
               QByteArray("\x06\x02\x04\x04\x04\x03", 6));
  }
  w.Simple(60);
  w.Simple(64);  // StrokePath
  // AngleArc: 270 degrees clockwise from the left (for Inkscape, an ArcTo).
  w.MoveTo(100, 420);
  if (ink) {
    // Clockwise from the left point over the top and the right to the bottom is 270 degrees. The
    // arc starts at the current position (100, 420), so no joining line appears. The direction is
    // set back after it because it holds for all later arcs.
    w.Ints(57, {2});
    w.ArcLike(55, QRect(QPoint(100, 320), QPoint(300, 520)), {100, 420}, {200, 520});
    w.Ints(57, {1});
  } else {
    w.AngleArc(QPoint(200, 420), 100, 180, -270);
  }
  const quint32 thin = w.CreatePen(0, 3, QColor(0, 80, 160));
  w.Select(thin);
  w.PolyPoly(90, {QPolygon({{400, 350}, {500, 450}, {600, 350}}), QPolygon({{400, 480}, {500, 380}, {600, 480}})});
  w.MoveTo(650, 420);
  w.Poly(88, QPolygon({{700, 320}, {800, 520}, {850, 420}}));  // PolyBezierTo16 from the pen position
  // This curve carries its own start and leaves the current position alone. The line record below
  // therefore goes on from (850, 420), where the curve before this one ended; the ink form writes
  // that point out.
  w.Poly(85, QPolygon({{650, 560}, {700, 460}, {800, 660}, {850, 560}}));
  if (ink)
    w.Poly(87, QPolygon({{850, 420}, {900, 560}, {950, 660}, {1000, 560}}));
  else
    w.Poly(89, QPolygon({{900, 560}, {950, 660}, {1000, 560}}));  // PolylineTo16
  // Text added to a path and filled (for Inkscape, text in the fill colour).
  w.SelectStock(kNullPen);
  const TOvEmfFontSpec f = Font(kArial, -80, 700);
  const quint32 font = w.CreateFont(f);
  w.Select(font);
  if (ink) {
    // The other form fills the text's path with the gold brush selected at the top. Here no path
    // is made, so the same colour has to come from the text colour.
    w.SetTextColor(gold);
  } else {
    w.Simple(59);
  }
  w.TextOut(80, 560, QStringLiteral("Path"), OvGdiAdvances(f, QStringLiteral("Path")));
  if (!ink) {
    w.Simple(60);
    w.Simple(62);
  }
  return w.Finish();
}

QByteArray Clipping(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  w.SelectStock(kNullPen);
  const quint32 red = w.CreateBrush(0, QColor(210, 60, 60));
  const quint32 blue = w.CreateBrush(0, QColor(60, 90, 210));
  // Callers pass rectangles that reach beyond the clip, so the edges that show are the clip's. The
  // null pen selected above keeps outlines out of the picture.
  auto fill = [&](quint32 brush, const QRect& r) {
    w.Select(brush);
    w.Rectangle(r);
  };
  w.SaveDc();
  w.IntersectClip(QRect(QPoint(40, 40), QPoint(240, 240)));
  w.ExcludeClip(QRect(QPoint(100, 100), QPoint(180, 180)));
  fill(red, QRect(QPoint(0, 0), QPoint(300, 300)));
  w.RestoreDc(-1);
  // Region combinations: AND, OR, XOR, DIFF, COPY (for Inkscape, rectangle
  // clips and one fill for each part).
  const QRect a(QPoint(0, 0), QPoint(120, 120)), b(QPoint(60, 60), QPoint(180, 180));
  for (int mode = 1; mode <= 5; ++mode) {
    // Three to a row: modes 1 to 3 stand at x = 300, 530 and 760 with y = 20, modes 4 and 5 at x =
    // 300 and 530 with y = 250.
    const QPoint at(300 + ((mode - 1) % 3) * 230, 20 + ((mode - 1) / 3) * 230);
    const QRect area(at, at + QPoint(200, 200));
    if (!ink) {
      w.SaveDc();
      // Mode 5 copies, so a replaces whatever clip there was, and the next record combines b with
      // it by the mode under test. SaveDc and RestoreDc keep each mode from starting with the last
      // one's clip.
      w.SelectClipRegion({a.translated(at)}, 5);
      w.SelectClipRegion({b.translated(at)}, mode);
      fill(blue, area);
      w.RestoreDc(-1);
      continue;
    }
    // Fills what lies within in but not within out; a null out excludes nothing. Each part saves
    // and restores the clip for itself, because intersecting and excluding can only make a clip
    // smaller.
    auto part = [&](const QRect& in, const QRect& out) {
      w.SaveDc();
      w.IntersectClip(in);
      if (!out.isNull())
        w.ExcludeClip(out);
      fill(blue, area);
      w.RestoreDc(-1);
    };
    const QRect A = a.translated(at), B = b.translated(at);
    switch (mode) {
      case 1: part(A & B, QRect()); break;
      case 2: part(A, QRect()); part(B, QRect()); break;
      // XOR takes two parts, each square without the other, so the shared 60 x 60 pixels stay
      // empty.
      case 3: part(A, B); part(B, A); break;
      case 4: part(A, B); break;
      default: part(B, QRect()); break;
    }
  }
  // A clip path (an ellipse) moved by OffsetClipRgn; for Inkscape, the ellipse itself.
  w.SaveDc();
  const QRect ellipse(QPoint(40, 300), QPoint(260, 460));
  if (ink) {
    w.Select(red);
    w.Ellipse(ellipse.translated(0, 200));
  } else {
    w.Simple(59);
    w.Ellipse(ellipse);
    w.Simple(60);
    w.SelectClipPath(5);
    w.Ints(26, {0, 200});  // OffsetClipRgn
    // The moved ellipse spans y from 500 to 660 and this fill from 480 to 700, so all of it shows.
    // If the clip had stayed at 300 to 460, nothing would.
    fill(red, QRect(QPoint(0, 480), QPoint(300, 700)));
  }
  w.SetTextColor(Qt::white);
  w.SetTextAlign(kTaCenter | kTaBaseline);
  Label(w, Font(kArial, -40, 700), 150, 595, QStringLiteral("CLIP"));
  w.SetTextAlign(0);
  w.RestoreDc(-1);
  // A text cut by its own rectangle (ETO_CLIPPED; for Inkscape, a clip).
  w.SetTextColor(Qt::black);
  const TOvEmfFontSpec f = Font(kArial, -40);
  const quint32 font = w.CreateFont(f);
  w.Select(font);
  const QRect cut(QPoint(530, 540), QPoint(800, 620));
  const QString text = QStringLiteral("Cut by its rectangle");
  if (ink) {
    w.SaveDc();
    w.IntersectClip(cut);
  }
  w.TextOut(540, 560, text, OvGdiAdvances(f, text), ink ? 0 : 4, cut);
  if (ink)
    w.RestoreDc(-1);
  // A clip that RestoreDC brings back.
  w.IntersectClip(QRect(QPoint(540, 640), QPoint(1000, 700)));
  if (!ink) {
    // Changing the clip between SaveDc and RestoreDc must leave no trace: the fill below reaches
    // from (500, 600) to (1020, 760) but should show only within (540, 640) to (1000, 700).
    w.SaveDc();
    w.SelectClipRegion({}, 5);
    w.RestoreDc(-1);
  }
  fill(blue, QRect(QPoint(500, 600), QPoint(1020, 760)));
  return w.Finish();
}

QByteArray Shapes(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  const quint32 pen = w.CreatePen(0, 3, QColor(40, 40, 40));
  const quint32 green = w.CreateBrush(0, QColor(90, 180, 90));
  w.Select(pen);
  w.Select(green);
  w.Ellipse(QRect(QPoint(30, 30), QPoint(230, 150)));
  w.RoundRect(QRect(QPoint(260, 30), QPoint(480, 150)), 60, 40);
  for (int dir : {1, 2}) {
    w.Ints(57, {dir});  // SetArcDirection
    const int y = dir == 1 ? 180 : 360;
    const QRect box(QPoint(30, y), QPoint(190, y + 160));
    // The same end points are used for both directions. Counterclockwise from the right to the top
    // gives a quarter of the ellipse, clockwise the other three quarters. Only the direction from
    // the centre counts, so the chord's end may lie outside its box.
    w.ArcLike(45, box, {190, y + 80}, {110, y});
    w.ArcLike(46, box.translated(200, 0), {390, y + 80}, {210, y + 80});
    w.ArcLike(47, box.translated(400, 0), {590, y + 80}, {510, y});
  }
  w.Ints(57, {1});
  w.PolyPoly(8, {QPolygon({{650, 40}, {950, 40}, {950, 300}, {650, 300}}),
                 QPolygon({{720, 100}, {880, 100}, {880, 240}, {720, 240}})});
  // Both polygons of a pair run the same way round, so winding fill covers the inner one in the
  // next shape, while the pair above, filled alternately, has a hole.
  w.SetPolyFillMode(2);
  w.PolyPoly(91, {QPolygon({{650, 340}, {950, 340}, {950, 560}, {650, 560}}),
                  QPolygon({{720, 400}, {880, 400}, {880, 500}, {720, 500}})});
  w.Poly(2, QPolygon({{40, 600}, {120, 520}, {220, 700}, {300, 600}}));
  // Pixels and region records; for Inkscape, the same as rectangles.
  const QColor pixel(200, 0, 0), violet(200, 120, 220);
  for (int i = 0; i < 20; ++i) {
    const QPoint at(340 + i * 4, 560);
    if (ink)
      Box(w, QRect(at, at + QPoint(1, 1)), pixel, pixel);
    else
      w.SetPixel(at, pixel);
  }
  const quint32 brush = w.CreateBrush(0, violet);
  const QVector<QRect> filled = {QRect(QPoint(340, 600), QPoint(440, 700)), QRect(QPoint(440, 650), QPoint(540, 740))};
  const QRect framed(QPoint(580, 600), QPoint(700, 720)), painted(QPoint(740, 600), QPoint(860, 720));
  if (ink) {
    w.SelectStock(kNullPen);
    w.Select(brush);
    for (const QRect& r : filled)
      w.Rectangle(r);
    // Four strips six pixels wide make the frame: the lower one starts at 720 - 6 = 714 and the
    // right one at 700 - 6 = 694. Corners are rebuilt from width and height because QRect's own
    // bottom right lies one pixel short of them.
    for (const QRect& r : {QRect(framed.topLeft(), QSize(120, 6)), QRect(QPoint(580, 714), QSize(120, 6)),
                           QRect(framed.topLeft(), QSize(6, 120)), QRect(QPoint(694, 600), QSize(6, 120))})
      w.Rectangle(QRect(r.topLeft(), r.topLeft() + QPoint(r.width(), r.height())));
    w.Select(green);
    w.Rectangle(painted);
  } else {
    w.RegionRecord(71, filled, brush);
    w.RegionRecord(72, {framed}, brush, QSize(6, 6));
    // The next record names no brush and paints with the selected one, so green has to be selected
    // first.
    w.Select(green);
    w.RegionRecord(74, {painted});
  }
  return w.Finish();
}

// Four quadrants of different hues and a black diagonal, so that a mirrored or turned copy can be
// told from the original. At size 32 the diagonal is two pixels wide.
QImage Picture(int size) {
  QImage img(size, size, QImage::Format_RGB32);
  QPainter p(&img);
  for (int i = 0; i < 4; ++i)
    p.fillRect(QRect((i % 2) * size / 2, (i / 2) * size / 2, size / 2, size / 2),
               QColor::fromHsv(i * 90, 200, 230));
  p.setPen(QPen(Qt::black, size / 16));
  p.drawLine(0, 0, size, size);
  return img;
}

// The colour of the stripes behind the raster operations at x.
QColor Stripe(int x) { return QColor::fromHsv(std::clamp((x - 300) / 40, 0, 7) * 40, 120, 250); }

// A triangle shaded between its corners, white around it.
QImage ShadedTriangle(QSize size, const QPoint (&p)[3], const QColor (&c)[3]) {
  QImage img(size, QImage::Format_RGB32);
  // Twice the triangle's signed area. Dividing by it makes the weights positive inside for either
  // order of corners; the corners must not lie on one line, or it is zero.
  const double det = double(p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - double(p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double u = ((px - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (py - p[0].y())) / det;
      const double v = ((p[1].x() - p[0].x()) * (py - p[0].y()) - (px - p[0].x()) * (p[1].y() - p[0].y())) / det;
      if (u < 0 || v < 0 || u + v > 1) {
        img.setPixelColor(x, y, Qt::white);
        continue;
      }
      // The weights t, u and v of the three corners add up to 1. In the triangle (0, 0), (300, 0),
      // (150, 160) the point (150, 80) gets u = 0.25, v = 0.5 and t = 0.25, so half its colour
      // comes from the third corner.
      const double t = 1 - u - v;
      img.setPixelColor(x, y, QColor(int(c[0].red() * t + c[1].red() * u + c[2].red() * v + 0.5),
                                     int(c[0].green() * t + c[1].green() * u + c[2].green() * v + 0.5),
                                     int(c[0].blue() * t + c[1].blue() * u + c[2].blue() * v + 0.5)));
    }
  return img;
}

QByteArray Bitmaps(bool ink) {
  TOvEmfWriter w = Screen();
  const QImage pic = Picture(32);
  int x = 30;
  for (int bpp : {1, 4, 8, 24, 32}) {
    w.StretchDib(QRect(x, 30, 160, 160), pic, bpp);
    x += 190;
  }
  w.BitBlt(QRect(30, 230, 32, 32), pic, 24);
  // Mirrored both ways by negative extents; for Inkscape, a mirrored picture.
  if (ink)
    w.StretchDib(QRect(90, 230, 160, 160), pic.mirrored(true, true), 24);
  else
    w.StretchDib(QRect(250, 390, -160, -160), pic, 24);
  // Raster operations over a striped background; for Inkscape, their results.
  for (int i = 0; i < 8; ++i)
    Box(w, QRect(QPoint(300 + i * 40, 230), QPoint(339 + i * 40, 420)), Stripe(300 + i * 40), Stripe(300 + i * 40));
  QImage mask(16, 16, QImage::Format_RGB32);
  mask.fill(Qt::white);
  QPainter(&mask).fillRect(4, 4, 8, 8, Qt::black);
  const QRect painted(460, 240, 120, 120);
  if (ink) {
    // The black square of the mask worked out on the page: 16 mask pixels over 120 make 7.5 each,
    // so its start at 4 lands at 320 + 30 = 350 and 240 + 30 = 270, and its 8 pixels span 60.
    // ANDing with white leaves the stripes as they are.
    Box(w, QRect(QPoint(350, 270), QPoint(410, 330)), Qt::black, Qt::black);
    // Computes the OR of picture and stripes for each page pixel. px * 32 / 120 picks the source
    // pixel, 0 to 31, and the stripe colour depends on the page's x, so painted.x() is added.
    QImage ored(painted.size(), QImage::Format_RGB32);
    for (int py = 0; py < ored.height(); ++py)
      for (int px = 0; px < ored.width(); ++px)
        ored.setPixel(px, py, (pic.pixel(px * 32 / 120, py * 32 / 120) | Stripe(painted.x() + px).rgb()) | 0xFF000000);
    w.StretchDib(painted, ored, 24);
  } else {
    w.StretchDib(QRect(320, 240, 120, 120), mask, 1, 0x008800C6);  // SRCAND
    w.StretchDib(painted, pic, 24, 0x00EE0086);                      // SRCPAINT
  }
  const quint32 brush = w.CreateBrush(0, QColor(0, 140, 140));
  w.Select(brush);
  // This operation uses no source, only the selected brush, hence the empty image. The brush has
  // to be selected before it.
  w.BitBlt(QRect(600, 240, 100, 60), QImage(), 24, 0x00F00021);  // PATCOPY
  w.BitBlt(QRect(600, 320, 100, 60), QImage(), 24, 0x00000042);  // BLACKNESS
  // Alpha over the white page, and a transparent colour.
  const QColor glassColour(0, 0, 200, 120);
  const QRect glassRect(700, 450, 250, 200), keyedRect(400, 460, 200, 200);
  QImage keyed = pic;
  QPainter(&keyed).fillRect(8, 8, 16, 16, QColor(255, 0, 255));
  if (ink) {
    // Mixes by hand over white: alpha 120 / 255 = 0.47 gives 135 for red and green and 94 + 135 =
    // 229 for blue. This holds only while nothing else is drawn beneath the glass.
    const double a = glassColour.alphaF();
    const QColor mixed(int(255 * (1 - a) + 0.5), int(255 * (1 - a) + 0.5), int(200 * a + 255 * (1 - a) + 0.5));
    Box(w, QRect(glassRect.topLeft(), glassRect.topLeft() + QPoint(glassRect.width(), glassRect.height())), mixed, mixed);
    QImage white = keyed;
    QPainter(&white).fillRect(8, 8, 16, 16, Qt::white);
    w.StretchDib(keyedRect, white, 24);
  } else {
    QImage glass(32, 32, QImage::Format_ARGB32);
    glass.fill(glassColour);
    w.AlphaBlend(glassRect, glass);
    w.TransparentBlt(keyedRect, keyed, QColor(255, 0, 255));
  }
  // The two vertices are opposite corners, and mode 0 shades from left to right, from white to
  // blue.
  w.GradientFill({{QPoint(30, 460), QColor(255, 255, 255)}, {QPoint(330, 560), QColor(0, 90, 180)}}, {{0, 1}}, 0);
  const QPoint corners[3] = {QPoint(30, 580), QPoint(330, 580), QPoint(180, 740)};
  const QColor colours[3] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)};
  if (ink) {
    // The corners above less the picture's place at (30, 580). The two lists and the 300 x 160
    // size have to change together.
    const QPoint local[3] = {QPoint(0, 0), QPoint(300, 0), QPoint(150, 160)};
    w.StretchDib(QRect(30, 580, 300, 160), ShadedTriangle(QSize(300, 160), local, colours), 24);
  } else {
    w.GradientFill({{corners[0], colours[0]}, {corners[1], colours[1]}, {corners[2], colours[2]}}, {{0, 1, 2}}, 2);
  }
  return w.Finish();
}

// Calls the page function twice, each call with a writer of its own, so no state passes between
// the forms. The plain form goes before the ink one, as in MapModes.
TOvFidelityPage Both(const char* name, QByteArray (*page)(bool)) {
  return {QString::fromLatin1(name), page(false), page(true)};
}
}  // namespace

// The pages come out in the order listed here. MapModes returns finished pages, since its scenes
// need more than the one flag that Both passes on, and the chart pages are added last.
QList<TOvFidelityPage> OvFidelitySet() {
  QList<TOvFidelityPage> pages = {Both("text-alignment", TextAlignment), Both("text-after-shapes", TextAfterShapes),
                                  Both("fonts", Fonts), Both("text-rotation", TextRotation)};
  pages += MapModes();
  pages += {Both("world-transform", WorldTransforms), Both("pens", Pens),         Both("brushes", Brushes),
            Both("paths", Paths),                     Both("clipping", Clipping), Both("shapes", Shapes),
            Both("bitmaps", Bitmaps)};
  pages += OvFidelityChartPages();
  return pages;
}
