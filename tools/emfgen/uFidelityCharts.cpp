// Pages as charting, drawing and report programs write them: y-up
// anisotropic charts with shapes first and labels after, rotated axis
// titles, polar labels, a flow diagram, clip art and a report page.
#include "uFidelitySet.h"

#include "uFidelityPage.h"

#include <cmath>

using namespace fidelity;

namespace {
const QString kArial = QStringLiteral("Arial");

// A chart page as statistics programs begin one: the background mode left
// OPAQUE (Inkscape starts transparent: its form says so) and an anisotropic
// mapping; a negative viewport height turns y up.
TOvEmfWriter ChartPage(bool ink, QSize window, QSize viewport, QPoint origin) {
  TOvEmfWriter w = Screen();
  if (ink)
    w.SetBkMode(kOpaque);
  // The mapping mode comes before the extents, because GDI ignores extents set while a fixed
  // mapping such as MM_TEXT is active.
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(window.width(), window.height());
  w.SetViewportExt(viewport.width(), viewport.height());
  // The viewport origin is the device point where logical (0, 0) lands. In the bar chart it is (0,
  // 768) with 12000 units spread over -768 pixels, so y = 0 lies on the bottom edge and y = 12000
  // at 768 - 768 = 0, the top.
  w.SetViewportOrg(origin.x(), origin.y());
  return w;
}

// A world transform turning about centre.
QTransform Turned(QPoint centre, double degrees) {
  QTransform t;
  // QTransform applies the step added last to a point first, so a shape is turned about its own
  // (0, 0) and then moved to centre. Callers therefore give coordinates relative to centre: with
  // centre (840, 140) and 90 degrees, (130, 0) turns to (0, 130) and lands at (840, 270).
  t.translate(centre.x(), centre.y());
  t.rotate(degrees);
  return t;
}

// A statistics program's bar chart: 16000 x 12000 units, y up.
QByteArray BarChart(bool ink) {
  TOvEmfWriter w = ChartPage(ink, QSize(16000, 12000), QSize(1024, -768), QPoint(0, 768));
  // 15.625 units per pixel. 12000 / 768 gives the same figure, so one value serves for both the
  // height and the spacing of the text.
  const double upp = 16000.0 / 1024;
  // The first corner is the upper one, and with y up it has the larger y. The axis runs from 1800
  // to 10400, and these 8600 units stand for the values 0 to 80.
  const QRect plot(QPoint(1800, 10400), QPoint(15200, 1800));
  Box(w, plot, QColor(245, 245, 245), QColor(120, 120, 120));
  const quint32 grid = StyledPen(w, ink, 2, QColor(150, 150, 150));  // dotted
  w.Select(grid);
  for (int v = 1; v <= 4; ++v) {
    // One step of 2150 units is 20 on the value axis, so v = 4 falls on the top edge of the plot:
    // 1800 + 8600 = 10400.
    const int y = 1800 + v * 2150;
    w.MoveTo(1800, y);
    w.LineTo(15200, y);
  }
  const int values[2][6] = {{42, 55, 61, 38, 70, 66}, {30, 48, 52, 45, 58, 75}};
  const quint32 solid = w.CreateBrush(0, QColor(60, 110, 190));
  // Inkscape draws hatches at a scale of its own: it gets their tone.
  const QColor rust(200, 80, 40);
  // Both forms take the same hatch number and colour. Change them together, or the two pages stop
  // showing the same series.
  const quint32 hatch = ink ? w.CreateBrush(0, HatchTone(3, rust, Qt::white)) : w.CreateBrush(2, rust, 3);
  const quint32 edge = w.CreatePen(0, 10, QColor(40, 40, 40));
  w.Select(edge);
  for (int c = 0; c < 6; ++c)
    for (int s = 0; s < 2; ++s) {
      // A month takes 2200 units: two bars of 750 with a gap of 50 between them, then 650 free
      // before the next pair. The last bar ends at 14850, inside the plot edge of 15200.
      const int x = 2300 + c * 2200 + s * 800;
      // Multiplying before dividing keeps the integer arithmetic exact enough: 42 gives 361200 /
      // 80 = 4515, so the top is 6315. Dividing 42 by 80 first would give 0.
      const int top = 1800 + values[s][c] * 8600 / 80;
      w.Select(s == 0 ? solid : hatch);
      w.Rectangle(QRect(QPoint(x, top), QPoint(x + 750, 1800)));
    }
  const quint32 axis = w.CreatePen(0, 20, Qt::black);
  w.Select(axis);
  w.MoveTo(1800, 10400);
  w.LineTo(1800, 1800);
  w.LineTo(15200, 1800);
  // Labels after the shapes.
  const TOvEmfFontSpec small = Font(kArial, -170);
  for (int c = 0; c < 6; ++c)
    for (int s = 0; s < 2; ++s) {
      // 375 is half the bar width, which centres the number over its bar. The height below repeats
      // the bar's formula plus a gap of 60, so a change of scale has to be made in both places.
      const int x = 2300 + c * 2200 + s * 800 + 375;
      AlignedLabel(w, ink, kTaCenter | kTaBottom, small, x, 1800 + values[s][c] * 8600 / 80 + 60,
                   QString::number(values[s][c]), upp, true);
    }
  w.SetTextAlign(kTaCenter | kTaTop);
  const char* months[] = {"Leden", "Únor", "Březen", "Duben", "Květen", "Červen"};
  for (int c = 0; c < 6; ++c)
    Label(w, Font(kArial, -200), 2300 + c * 2200 + 775, 1700, QString::fromUtf8(months[c]), upp);
  // The numbers sit 70 units below their grid lines, because the baseline is what is placed and
  // the digits rise from it. This brings them roughly level with the line.
  w.SetTextAlign(kTaRight | kTaBaseline);
  for (int v = 0; v <= 4; ++v)
    Label(w, Font(kArial, -200), 1650, 1800 + v * 2150 - 70, QString::number(v * 20), upp);
  // The escapement of 900 tenths of a degree makes the title read upwards, and 6100 is the middle
  // of the axis between 1800 and 10400.
  AlignedLabel(w, ink, kTaCenter | kTaBottom, Font(kArial, -230, 700, 900), 800, 6100, QStringLiteral("Tržby (mil. Kč)"),
               upp, true);
  w.SetTextAlign(kTaCenter | kTaTop);
  Label(w, Font(kArial, -330, 700), 8500, 11800, QStringLiteral("Tržby podle měsíců 2026"), upp);
  // Legend.
  for (int s = 0; s < 2; ++s) {
    // The swatches reuse the brushes of the bars, so the key matches the series whichever form of
    // the hatch was made.
    w.Select(s == 0 ? solid : hatch);
    // The axes were drawn with a pen of their own, so the bars' thinner pen has to be selected
    // again for the swatches.
    w.Select(edge);
    w.Rectangle(QRect(QPoint(5500 + s * 3500, 900), QPoint(5800 + s * 3500, 600)));
    w.SetTextAlign(kTaBaseline);
    Label(w, Font(kArial, -200), 5950 + s * 3500, 620, s == 0 ? QStringLiteral("Plán") : QStringLiteral("Skutečnost"), upp);
  }
  return w.Finish();
}

// A line chart whose mapping scales x and y differently, with markers,
// styled series and slanted category labels.
QByteArray LineChart(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  w.SetMapMode(kMmAnisotropic);
  // With the window origin at y = 1000 and a negative viewport height, y = 1000 maps to the
  // viewport origin and y = 0 lies 768 pixels below it. The viewport origin needs no shift here,
  // unlike in ChartPage.
  w.SetWindowOrg(0, 1000);
  w.SetWindowExt(1200, 1000);
  w.SetViewportExt(1024, -768);
  // Text is sized by the vertical scale, spaced by the horizontal one.
  const double upp = 1000.0 / 768, across = 1200.0 / 1024;
  const quint32 axis = w.CreatePen(0, 2, Qt::black);
  w.Select(axis);
  w.MoveTo(120, 900);
  w.LineTo(120, 200);
  w.LineTo(1150, 200);
  // The values are logical y coordinates already: 700 is plotted at y = 700, level with the axis
  // label "700". Rows match the colours and pens below by index.
  const int data[3][8] = {{300, 380, 350, 470, 520, 500, 610, 700},
                          {250, 270, 330, 310, 400, 450, 430, 480},
                          {600, 560, 540, 500, 470, 420, 380, 360}};
  const QColor colours[] = {QColor(30, 90, 180), QColor(200, 60, 40), QColor(40, 140, 60)};
  const quint32 pens[] = {w.ExtCreatePen(kPsGeometric | kPsJoinMiter, 6, colours[0]),
                          StyledPen(w, ink, 1, colours[1]), StyledPen(w, ink, 3, colours[2])};
  for (int s = 0; s < 3; ++s) {
    QPolygon line;
    for (int i = 0; i < 8; ++i)
      line << QPoint(180 + i * 130, data[s][i]);
    w.Select(pens[s]);
    w.Poly(87, line);
    const quint32 fill = w.CreateBrush(0, colours[s]);
    w.Select(fill);
    // Without the null pen the markers would be outlined in the pen of their series. The next
    // series selects its own pen before its line is drawn.
    w.SelectStock(kNullPen);
    for (const QPoint& p : line) {
      // The box is square in logical units only. Its 18 units become about 15.4 pixels across and
      // 13.8 down, so the round markers come out slightly wide.
      const QRect m(p - QPoint(9, 9), p + QPoint(9, 9));
      if (s == 0)
        w.Rectangle(m);
      else if (s == 1)
        w.Ellipse(m);
      else
        w.Poly(86, QPolygon({{p.x(), p.y() + 11}, {p.x() - 10, p.y() - 8}, {p.x() + 10, p.y() - 8}}));
    }
    // A GDI object must not be deleted while it is selected, so a stock brush takes its place
    // first.
    w.SelectStock(kWhiteBrush);
    w.Delete(fill);
  }
  // Right alignment puts the end of each slanted text at its category, so the label runs down and
  // to the left from there instead of crossing into the plot.
  w.SetTextAlign(kTaRight | kTaTop);
  for (int i = 0; i < 8; ++i)
    Label(w, Font(kArial, -26, 400, 450), 180 + i * 130, 185, QStringLiteral("Týden %1").arg(i + 1), upp, across);
  w.SetTextAlign(kTaRight | kTaBaseline);
  for (int v = 2; v <= 9; ++v)
    Label(w, Font(kArial, -24), 105, v * 100 - 8, QString::number(v * 100), upp, across);
  w.SetTextAlign(kTaCenter | kTaTop);
  Label(w, Font(kArial, -36, 700), 640, 985, QStringLiteral("Vývoj objednávek"), upp, across);
  AlignedLabel(w, ink, kTaCenter | kTaBottom, Font(kArial, -28, 400, 900), 40, 550, QStringLiteral("Počet kusů"), upp,
               true, across);
  return w.Finish();
}

// A radar chart with compass labels and ring percentages around the circle.
QByteArray PolarChart(bool ink) {
  // The origin in the viewport is the centre of the circle, so the chart can be drawn in plus and
  // minus radii about (0, 0).
  TOvEmfWriter w = ChartPage(ink, QSize(3000, 3000), QSize(700, -700), QPoint(320, 384));
  const double upp = 3000.0 / 700;
  const quint32 ring = StyledPen(w, ink, 2, QColor(140, 140, 140));
  w.Select(ring);
  // The rings are drawn from the smallest to the largest. With a filling brush each larger ring
  // would cover the ones before it.
  w.SelectStock(kNullBrush);
  for (int r = 250; r <= 1000; r += 250)
    w.Ellipse(QRect(QPoint(-r, r), QPoint(r, -r)));
  const quint32 spoke = w.CreatePen(0, 0, QColor(100, 100, 100));
  w.Select(spoke);
  const char* compass[] = {"E", "NE", "N", "NW", "W", "SW", "S", "SE"};
  const int values[] = {700, 450, 900, 300, 650, 500, 800, 400};
  QPolygon shape;
  for (int i = 0; i < 8; ++i) {
    // Angles start at east and, as y points up, run counter-clockwise in steps of 45 degrees,
    // which is the order of the compass names. For i = 1 the spoke ends at (707, 707) and the
    // value 450 is plotted at (318, 318).
    const double a = i * M_PI / 4;
    w.MoveTo(0, 0);
    w.LineTo(int(std::lround(1000 * std::cos(a))), int(std::lround(1000 * std::sin(a))));
    shape << QPoint(int(std::lround(values[i] * std::cos(a))), int(std::lround(values[i] * std::sin(a))));
  }
  const QColor green(30, 120, 60);
  const quint32 area = ink ? w.CreateBrush(0, HatchTone(5, green, Qt::white)) : w.CreateBrush(2, green, 5);
  const quint32 outline = w.CreatePen(0, 12, green);
  w.Select(outline);
  w.Select(area);
  w.Poly(86, shape);
  // Labels around the circle, aligned away from it.
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    const double c = std::cos(a), s = std::sin(a);
    // The tolerance of 0.1 is needed because the cosine of a computed 90 degrees is tiny but not
    // zero. North is thus centred above its point. North-east, with both parts about 0.71, is left
    // and bottom aligned and grows up and to the right, and south-west is right and top aligned
    // and grows the other way.
    quint32 align = std::abs(c) < 0.1 ? quint32(kTaCenter) : (c > 0 ? 0u : quint32(kTaRight));
    align |= std::abs(s) < 0.1 ? quint32(kTaBaseline) : (s > 0 ? quint32(kTaBottom) : 0u);
    AlignedLabel(w, ink, align, Font(kArial, -150, 700), int(std::lround(1080 * c)), int(std::lround(1080 * s)),
                 QString::fromLatin1(compass[i]), upp, true);
  }
  w.SetTextAlign(kTaBaseline);
  // The full radius of 1000 counts as 100 %, so the ring at 250 is labelled 25 %. The offset of 30
  // both ways keeps the text clear of the north spoke and the ring.
  for (int r = 250; r <= 1000; r += 250)
    Label(w, Font(kArial, -110), 30, r + 30, QStringLiteral("%1 %").arg(r / 10), upp);
  // Percentages around a second circle, turned along their radius.
  w.SetViewportOrg(800, 384);
  w.SetWindowExt(3000, 3000);
  w.SetViewportExt(500, -500);
  // The filled shape left its own pen and brush selected. The circle needs the thin pen and no
  // filling.
  w.Select(spoke);
  w.SelectStock(kNullBrush);
  w.Ellipse(QRect(QPoint(-700, 700), QPoint(700, -700)));
  w.SetTextAlign(kTaBaseline);
  for (int i = 0; i < 12; ++i) {
    // The angle serves both the position and, times 10, the escapement, so the text reads outwards
    // from the centre. The percentage is cut to a whole number: 30 degrees give 3000 / 360 = 8 %.
    const int degrees = i * 30;
    const double a = degrees * M_PI / 180;
    Label(w, Font(kArial, -120, 400, degrees * 10), int(std::lround(760 * std::cos(a))),
          int(std::lround(760 * std::sin(a))), QStringLiteral("%1 %").arg(degrees * 100 / 360), 3000.0 / 500);
  }
  return w.Finish();
}

// A pie chart with percentages inside the slices and labels on leader lines.
QByteArray PieChart(bool) {
  TOvEmfWriter w = Screen();
  w.SetMapMode(kMmIsotropic);
  // Under the isotropic mapping the window extent has to be set before the viewport extent,
  // because GDI adjusts the viewport to keep both scales equal.
  w.SetWindowExt(2000, 2000);
  w.SetViewportExt(700, 700);
  w.SetViewportOrg(400, 384);
  const double upp = 2000.0 / 700;
  // The shares must add up to 100. At 3.6 degrees per percent they then close the circle exactly.
  const int shares[] = {35, 25, 20, 12, 8};
  const char* names[] = {"Praha", "Brno", "Ostrava", "Plzeň", "Ostatní"};
  const quint32 edge = w.CreatePen(0, 6, Qt::white);
  w.Select(edge);
  double start = 90;
  for (int i = 0; i < 5; ++i) {
    const double sweep = shares[i] * 3.6;
    // Both extents are positive, so y points down and the sines below are negated. The first
    // slice, 35 %, sweeps 126 degrees from 90 (twelve o'clock) to -36.
    const double a0 = start * M_PI / 180, a1 = (start - sweep) * M_PI / 180;  // clockwise
    const quint32 brush = w.CreateBrush(0, QColor::fromHsv(i * 60 + 10, 170, 220));
    w.Select(brush);
    const int r = 800;
    // Pie slices run counter-clockwise from the first point to the second.
    w.ArcLike(47, QRect(QPoint(-r, -r), QPoint(r, r)), QPoint(int(r * std::cos(a1)), int(-r * std::sin(a1))),
              QPoint(int(r * std::cos(a0)), int(-r * std::sin(a0))));
    // The slice's brush is replaced before it is deleted, since a selected object must not be
    // deleted.
    w.SelectStock(kWhiteBrush);
    w.Delete(brush);
    // The middle angle of the slice places the percentage, the leader line and the name on one
    // radius. The first slice has its middle at 90 - 63 = 27 degrees.
    const double mid = (start - sweep / 2) * M_PI / 180;
    w.SetBkMode(kTransparent);
    w.SetTextAlign(kTaCenter | kTaBaseline);
    Label(w, Font(kArial, -90, 700), int(520 * std::cos(mid)), int(-520 * std::sin(mid)) + 30,
          QStringLiteral("%1 %").arg(shares[i]), upp);
    w.MoveTo(int(800 * std::cos(mid)), int(-800 * std::sin(mid)));
    w.LineTo(int(920 * std::cos(mid)), int(-920 * std::sin(mid)));
    // Names in the right half start at the end of their leader and those in the left half end
    // there, so the text runs away from the pie on both sides.
    w.SetTextAlign((std::cos(mid) >= 0 ? 0u : quint32(kTaRight)) | kTaBaseline);
    Label(w, Font(kArial, -80), int(940 * std::cos(mid)), int(-940 * std::sin(mid)) + 25,
          QString::fromUtf8(names[i]), upp);
    w.Select(edge);
    start -= sweep;
  }
  w.SetTextAlign(kTaCenter | kTaTop);
  Label(w, Font(QStringLiteral("Times New Roman"), -110, 700), 1300, -950, QStringLiteral("Podíl poboček"), upp);
  return w.Finish();
}

// A flow diagram of four boxes joined by arrows, with a group frame, a return path, a heading and
// a note. Later shapes cover earlier ones, so the drawing order matters. The flag is ignored: both
// forms of the page are the same.
QByteArray Diagram(bool) {
  TOvEmfWriter w = Screen();
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(27093, 20320);  // hundredths of a millimetre, y down
  w.SetViewportExt(1024, 768);
  const double upp = 27093.0 / 1024;
  w.SetBkMode(kTransparent);
  const quint32 line = w.CreatePen(0, 40, QColor(50, 50, 90));
  const quint32 box = w.CreateBrush(0, QColor(220, 232, 250));
  const quint32 decision = w.CreateBrush(0, QColor(255, 236, 200));
  const QStringList steps = {QStringLiteral("Příjem objednávky"), QStringLiteral("Kontrola skladu"),
                             QStringLiteral("Expedice"), QStringLiteral("Fakturace")};
  const TOvEmfFontSpec f = Font(kArial, -420);
  for (int i = 0; i < steps.size(); ++i) {
    // Boxes are 4800 wide and start 6300 apart, which leaves the 1500 units that the arrow spans.
    // The first ends at 6300 and the second begins at 7800.
    const QRect r(QPoint(1500 + i * 6300, 3000), QPoint(6300 + i * 6300, 6000));
    w.Select(line);
    // Selected anew for each box, because the arrow head of the previous step left its dark brush
    // selected.
    w.Select(i == 1 ? decision : box);
    w.RoundRect(r, 900, 900);
    w.SetTextAlign(kTaCenter | kTaBaseline);
    const quint32 font = w.CreateFont(f);
    w.Select(font);
    // The spacing is computed from the same font description and scale as the font just selected.
    // If they differed, the letters would no longer fit their advances.
    w.TextOut(r.center().x(), r.center().y() + 150, steps[i], OvGdiAdvances(f, steps[i], upp), 4, r);
    // A stock object takes the font's place, so that the font is not in use when it is deleted.
    w.SelectStock(17);
    w.Delete(font);
    if (i + 1 < steps.size()) {
      const int x0 = r.right(), x1 = r.right() + 1500, y = r.center().y();
      w.MoveTo(x0, y);
      // The line stops 300 short of the tip but 150 inside the head, whose back edge is at x1 -
      // 450. The thick line thus joins the head without showing at its point.
      w.LineTo(x1 - 300, y);
      w.Select(w.CreateBrush(0, QColor(50, 50, 90)));
      w.Poly(3, QPolygon({{x1, y}, {x1 - 450, y - 220}, {x1 - 450, y + 220}}));
    }
  }
  // A dashed group frame, a Bezier connector and an opaque label on it.
  const quint32 dashed = w.ExtCreatePen(kPsGeometric | kPsEndFlat | 1, 30, QColor(120, 120, 120));
  w.Select(dashed);
  // The frame is drawn after the first two boxes it surrounds, and a filling brush would paint
  // over them.
  w.SelectStock(kNullBrush);
  w.Rectangle(QRect(QPoint(1000, 2300), QPoint(14000, 6800)));
  w.Select(line);
  // The curve leaves the first box at the middle of its lower edge and ends 100 units below the
  // third. Its midpoint is x = (3900 + 3 * 3900 + 3 * 16000 + 16000) / 8 = 9950 and y = 10512,
  // where the label below is centred. Moving the curve means moving the label.
  w.Poly(2, QPolygon({{3900, 6000}, {3900, 12000}, {16000, 12000}, {16000, 6100}}));
  // The label comes after the curve with an opaque white background, which interrupts the line
  // behind the text.
  w.SetBkMode(kOpaque);
  w.SetBkColor(Qt::white);
  w.SetTextAlign(kTaCenter | kTaBaseline);
  Label(w, Font(kArial, -380, 400), 9950, 10600, QStringLiteral("vrácení zboží"), upp);
  w.SetBkMode(kTransparent);
  w.SetTextAlign(kTaBaseline);
  Label(w, Font(QStringLiteral("Times New Roman"), -500, 700), 1500, 1600, QStringLiteral("Proces vyřízení objednávky"), upp);
  Box(w, QRect(QPoint(1500, 14000), QPoint(9000, 18500)), QColor(250, 250, 235), QColor(160, 160, 120));
  const TOvEmfFontSpec note = Font(QStringLiteral("Courier New"), -330);
  int y = 14800;
  for (const char* text : {"Poznámka:", "lhůta 48 h", "sklad Brno"}) {
    Label(w, note, 1900, y + 330, QString::fromUtf8(text), upp);
    y += 1100;
  }
  return w.Finish();
}

// Clip art: filled outlines built from paths, Beziers and polygons, drawn
// under world transforms, with gradient shading.
QByteArray ClipArt(bool ink) {
  TOvEmfWriter w = Screen();
  w.SetBkMode(kTransparent);
  // The two vertices are opposite corners of one rectangle, shaded from top to bottom. It is drawn
  // first, because the rest of the picture lies over it.
  w.GradientFill({{QPoint(0, 0), QColor(120, 180, 250)}, {QPoint(1024, 520), QColor(230, 245, 255)}}, {{0, 1}}, 1);
  const quint32 ground = w.CreateBrush(0, QColor(90, 160, 70));
  w.Select(ground);
  w.SelectStock(kNullPen);
  w.Simple(59);
  // The outline starts at the left edge, and the three Bezier points continue from there to (1024,
  // 480). The two lower corners then bring it back along the bottom of the page.
  w.MoveTo(0, 520);
  w.Poly(5, QPolygon({{300, 420}, {700, 620}, {1024, 480}}));
  w.Poly(6, QPolygon({{1024, 768}, {0, 768}}));
  w.Simple(61);
  w.Simple(60);
  w.Simple(62);
  // Sun: rays turned by the world transform.
  w.SetTextGraphicsMode(2);
  const quint32 sun = w.CreateBrush(0, QColor(250, 200, 40));
  w.Select(sun);
  for (int i = 0; i < 12; ++i) {
    // Each call replaces the transform instead of adding to it, so the angle is the full turn of
    // this ray. The rays begin 70 units from the centre, 10 outside the disc of radius 60.
    w.SetWorldTransform(Turned(QPoint(840, 140), i * 30));
    w.Poly(86, QPolygon({{70, -12}, {130, 0}, {70, 12}}));
  }
  // The disc and the house are given in page coordinates, so the turn of the last ray must be
  // undone first.
  w.ModifyWorldTransform(QTransform(), 1);
  w.Ellipse(QRect(QPoint(780, 80), QPoint(900, 200)));
  // House with a hatched roof and windows.
  const quint32 wall = w.CreateBrush(0, QColor(235, 220, 190));
  const QColor tiles(230, 120, 90), ridges(150, 40, 30);
  const quint32 roof = ink ? w.CreateBrush(0, HatchTone(4, ridges, tiles)) : w.CreateBrush(2, ridges, 4);
  const quint32 outline = w.CreatePen(0, 3, QColor(60, 40, 30));
  w.Select(outline);
  w.Select(wall);
  w.Rectangle(QRect(QPoint(200, 420), QPoint(460, 620)));
  w.SetBkMode(kOpaque);
  // GDI fills the gaps of a hatch with the background colour when the mode is opaque. The roof
  // gets dark ridges on tile colour, the same two colours that the toned brush is mixed from.
  w.SetBkColor(tiles);
  w.Select(roof);
  w.Poly(86, QPolygon({{180, 425}, {330, 300}, {480, 425}}));
  // Back to transparent, or the title at the end would stand on a strip of tile colour.
  w.SetBkMode(kTransparent);
  const quint32 glass = w.CreateBrush(0, QColor(150, 200, 240));
  w.Select(glass);
  w.PolyPoly(91, {QPolygon(QRect(230, 460, 70, 60)), QPolygon(QRect(360, 460, 70, 60))});
  // A flower from Bezier petals.
  const quint32 petal = w.CreateBrush(0, QColor(220, 90, 160));
  w.Select(petal);
  for (int i = 0; i < 6; ++i) {
    // The transform is set before the path is begun, because GDI transforms the points as they are
    // added to it. Six petals at 60 degrees complete the flower.
    w.SetWorldTransform(Turned(QPoint(700, 560), i * 60));
    w.Simple(59);
    w.MoveTo(0, 0);
    // Each petal is two mirrored curves: out from the centre to the tip at (0, -90), then back to
    // (0, 0), where the path closes on itself.
    w.Poly(5, QPolygon({{20, -40}, {60, -40}, {0, -90}}));
    w.Poly(5, QPolygon({{-60, -40}, {-20, -40}, {0, 0}}));
    w.Simple(60);
    w.Simple(63);
  }
  w.ModifyWorldTransform(QTransform(), 1);
  // The mode is stored with text records, so it is set back before the title is written.
  w.SetTextGraphicsMode(1);
  w.SetTextAlign(kTaCenter | kTaBaseline);
  w.SetTextColor(QColor(40, 60, 120));
  Label(w, Font(QStringLiteral("Times New Roman"), -48, 700, 0), 512, 730, QStringLiteral("Jaro na venkově"));
  return w.Finish();
}
}  // namespace

// Returns the pages in a fixed order, the charts first and the report page last. Each entry holds
// a name, the page for GDI and the page for Inkscape, the last made by calling the same function
// with true. A new chart needs a function with this signature and a row in the table.
QList<TOvFidelityPage> OvFidelityChartPages() {
  QList<TOvFidelityPage> pages;
  const QList<QPair<const char*, QByteArray (*)(bool)>> charts = {
      {"chart-bars", BarChart}, {"chart-lines", LineChart}, {"chart-polar", PolarChart},
      {"chart-pie", PieChart},  {"diagram", Diagram},       {"clip-art", ClipArt}};
  for (const auto& [name, page] : charts)
    pages.append({QString::fromLatin1(name), page(false), page(true)});
  // Inkscape draws a hairline one pixel of the 600 dpi device wide, next to
  // nothing at the width compared; GDI draws one pixel of the device it
  // draws on. Inkscape gets pens of one compared pixel.
  const int pixel = int(std::ceil(std::lround(210 / 25.4 * 600) / double(kOvFidelityWidth)));
  // An A4 width of 210 mm is 4961 pixels at 600 dpi, and dividing by the compared width, rounded
  // up, gives a pen of at least one compared pixel. The first call leaves the hairline at 0, one
  // device pixel. The second has to spell out the landscape argument to reach it.
  pages.append({QStringLiteral("report-page"), OvSampleReportPage(1, 3, 600), OvSampleReportPage(1, 3, 600, false, pixel)});
  return pages;
}
