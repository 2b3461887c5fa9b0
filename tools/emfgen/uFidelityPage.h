#pragma once
// Conveniences shared by the pages of the generated fidelity set.
#include "uEmfWriter.h"

#include <QPainterPath>
#include <cmath>

namespace fidelity {
enum : quint32 {
  kTaTop = 0, kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24,
  kPsGeometric = 0x10000, kPsEndSquare = 0x100, kPsEndFlat = 0x200, kPsJoinBevel = 0x1000,
  kPsJoinMiter = 0x2000,
};
enum : int {
  kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6,
  kMmIsotropic = 7, kMmAnisotropic = 8, kTransparent = 1, kOpaque = 2,
};
enum : int { kWhiteBrush = 0, kLtGrayBrush = 1, kNullBrush = 5, kBlackPen = 7, kNullPen = 8 };

// A screen as reference device: 1024 x 768 pixels at 96 dpi.
inline TOvEmfWriter Screen() {
  return TOvEmfWriter(QSize(1024, 768), QSizeF(1024 * 25.4 / 96, 768 * 25.4 / 96));
}

// GDI's cosmetic styles in device pixels: dash, dot, dash-dot, dash-dot-dot.
inline QVector<quint32> CosmeticStyle(int style) {
  switch (style) {
    case 1: return {18, 6};
    case 2: return {3, 3};
    case 3: return {9, 6, 3, 6};
    default: return {9, 3, 3, 3, 3, 3};
  }
}

// A cosmetic pen of a CreatePen style; for Inkscape, which draws styles at
// a scale of its own, the style spelt out.
inline quint32 StyledPen(TOvEmfWriter& w, bool ink, int style, QColor color) {
  return ink && style >= 1 && style <= 4 ? w.ExtCreatePen(7, 1, color, CosmeticStyle(style))
                                         : w.CreatePen(style, 0, color);
}

inline TOvEmfFontSpec Font(const QString& face, int height, int weight = 400, int escapement = 0) {
  TOvEmfFontSpec f;
  f.face = face;
  f.height = height;
  f.weight = weight;
  f.escapement = escapement;
  return f;
}

// Selects a new font and writes one text with the spacing GDI records;
// the units per pixel as for OvGdiAdvances. Returns the font's handle.
inline quint32 Label(TOvEmfWriter& w, const TOvEmfFontSpec& f, int x, int y, const QString& text,
                     double unitsPerPixel = 1.0, double unitsPerPixelAcross = 0) {
  const quint32 h = w.CreateFont(f);
  w.Select(h);
  w.TextOut(x, y, text, OvGdiAdvances(f, text, unitsPerPixel, unitsPerPixelAcross));
  w.SelectStock(17);  // DEFAULT_GUI_FONT, so the font can go
  w.Delete(h);
  return h;
}

// Text aligned by the bottom of its cell. Inkscape places it higher than
// GDI, which goes by the font's descent: its form gets the baseline, that
// descent up the glyphs from the reference point.
inline void AlignedLabel(TOvEmfWriter& w, bool ink, quint32 align, const TOvEmfFontSpec& f, int x, int y,
                         const QString& text, double unitsPerPixel = 1.0, bool yUp = false,
                         double unitsPerPixelAcross = 0) {
  if (ink && (align & kTaBaseline) == kTaBottom) {
    const double d = OvGdiDescent(f, unitsPerPixel);
    const double a = f.escapement / 10.0 * M_PI / 180;
    x += int(std::lround(-std::sin(a) * d));
    y += int(std::lround((yUp ? 1 : -1) * std::cos(a) * d));
    align |= kTaBaseline;
  }
  w.SetTextAlign(align);
  Label(w, f, x, y, text, unitsPerPixel, unitsPerPixelAcross);
}

inline void Box(TOvEmfWriter& w, const QRect& r, QColor fill, QColor line) {
  const quint32 brush = w.CreateBrush(0, fill), pen = w.CreatePen(0, 0, line);
  w.Select(brush);
  w.Select(pen);
  w.Rectangle(r);
  w.SelectStock(kWhiteBrush);
  w.SelectStock(kBlackPen);
  w.Delete(brush);
  w.Delete(pen);
}
}  // namespace fidelity

namespace fidelity {
// Spacing for text drawn at factor times its size, rounded without drifting.
inline QVector<int> ScaledSpacing(const QVector<int>& dx, double factor) {
  QVector<int> out;
  double x = 0, placed = 0;
  for (int d : dx) {
    x += d * factor;
    out.append(int(std::lround(x - placed)));
    placed += out.last();
  }
  return out;
}

inline int Sum(const QVector<int>& dx) {
  int s = 0;
  for (int d : dx)
    s += d;
  return s;
}

// A filled outline (pixels of an MM_TEXT page, at is added), written at 16
// units to the pixel so curves keep their shape.
inline void Outline(TOvEmfWriter& w, const QPainterPath& path, QPoint at, QColor color) {
  w.SaveDc();
  w.SetMapMode(kMmAnisotropic);
  w.SetWindowExt(16, 16);
  w.SetViewportExt(1, 1);
  w.SetPolyFillMode(path.fillRule() == Qt::WindingFill ? 2 : 1);
  w.SelectStock(kNullPen);
  const quint32 brush = w.CreateBrush(0, color);
  w.Select(brush);
  QVector<QPolygon> polygons;
  const QTransform scale = QTransform::fromTranslate(at.x(), at.y()) * QTransform::fromScale(16, 16);
  for (const QPolygonF& p : path.toSubpathPolygons(scale))
    polygons.append(p.toPolygon());
  w.PolyPoly(8, polygons);
  w.RestoreDc(-1);
  w.Delete(brush);
}

// The lines of an 8 x 8 pixel hatch (as the player and GDI lay them out
// from the page's origin) drawn one by one in box, for Inkscape.
inline void HatchLines(TOvEmfWriter& w, const QRect& box, int hatch, QColor color) {
  w.SaveDc();
  w.IntersectClip(QRect(box.topLeft(), box.bottomRight() + QPoint(1, 1)));
  const quint32 pen = w.CreatePen(0, 0, color);
  w.Select(pen);
  const int top = box.top() - 1, bottom = box.bottom() + 2;
  auto line = [&](QPoint a, QPoint b) {
    w.MoveTo(a.x(), a.y());
    w.LineTo(b.x(), b.y());
  };
  for (int y = box.top() / 8 * 8 + 4; y <= box.bottom() && (hatch == 0 || hatch == 4); y += 8)
    line(QPoint(box.left(), y), QPoint(box.right() + 1, y));
  for (int x = box.left() / 8 * 8 + 4; x <= box.right() && (hatch == 1 || hatch == 4); x += 8)
    line(QPoint(x, box.top()), QPoint(x, box.bottom() + 1));
  const int lowest = (box.left() - box.bottom()) / 8 * 8 - 8, highest = box.right() - box.top() + 8;
  for (int c = lowest; c <= highest && (hatch == 2 || hatch == 5); c += 8)  // x - y = 8k
    line(QPoint(c + top, top), QPoint(c + bottom, bottom));
  const int first = (box.left() + box.top()) / 8 * 8 - 1, last = box.right() + box.bottom() + 8;
  for (int c = first; c <= last && (hatch == 3 || hatch == 5); c += 8)  // x + y = 8k + 7
    line(QPoint(c - top, top), QPoint(c - bottom, bottom));
  w.RestoreDc(-1);
  w.Delete(pen);
}

// What an opaque hatch looks like from afar: its line colour over its
// background by the share of the 8 x 8 cell the lines cover.
inline QColor HatchTone(int hatch, QColor line, QColor background) {
  const double share = hatch == 4 ? 15 / 64.0 : hatch == 5 ? 16 / 64.0 : 8 / 64.0;
  auto mix = [&](int a, int b) { return int(a * share + b * (1 - share) + 0.5); };
  return QColor(mix(line.red(), background.red()), mix(line.green(), background.green()),
                mix(line.blue(), background.blue()));
}
}  // namespace fidelity
