/*
 * Makes tool-bar icons by theme name, with a picture painted in code as the fallback. OvDrawnGlyph
 * paints the same 16-unit drawing at two resolutions, so Paint and its helpers work in one
 * coordinate system. Paint and ThemeName both switch over the whole enumeration without a default,
 * so a new glyph needs a case in each.
 */
#include "uToolGlyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
constexpr int kSize = 16;
const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kAccent(0x1f, 0x6f, 0xc5);

// Callers pass corners on half units: a pen 1 wide centred on 3.5 covers 3 to 4, a whole pixel at
// ratio 1, so the outline stays sharp under antialiasing.
void Sheet(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
}

// x is the left edge of a triangle 5 wide and 9 high, centred on y = 8. The bar stands half a unit
// beyond the tip: FirstPage has its tip at 6 and the bar from 3.5 to 5.5, LastPage its tip at 10
// and the bar from 10.5 to 12.5.
void Arrow(QPainter& p, qreal x, bool left, bool bar) {
  QPainterPath path;
  const qreal tip = left ? x : x + 5;
  const qreal base = left ? x + 5 : x;
  path.moveTo(tip, 8);
  path.lineTo(base, 3.5);
  path.lineTo(base, 12.5);
  path.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPath(path);
  if (bar) p.fillRect(QRectF(left ? x - 2.5 : x + 5.5, 3.5, 2, 9), kAccent);
}

void Paint(QPainter& p, OvGlyph glyph) {
  switch (glyph) {
    case OvGlyph::ZoomToFit:
      Sheet(p, QRectF(3.5, 1.5, 9, 13));
      p.setPen(QPen(kAccent, 1.2));
      p.drawLine(QPointF(8, 4), QPointF(8, 12));
      p.drawLine(QPointF(6, 6), QPointF(8, 4));
      p.drawLine(QPointF(10, 6), QPointF(8, 4));
      p.drawLine(QPointF(6, 10), QPointF(8, 12));
      p.drawLine(QPointF(10, 10), QPointF(8, 12));
      break;
    case OvGlyph::ZoomToWidth:
      Sheet(p, QRectF(1.5, 3.5, 13, 11));
      p.setPen(QPen(kAccent, 1.2));
      p.drawLine(QPointF(3.5, 9), QPointF(12.5, 9));
      p.drawLine(QPointF(5.5, 7), QPointF(3.5, 9));
      p.drawLine(QPointF(5.5, 11), QPointF(3.5, 9));
      p.drawLine(QPointF(10.5, 7), QPointF(12.5, 9));
      p.drawLine(QPointF(10.5, 11), QPointF(12.5, 9));
      break;
    case OvGlyph::ZoomTo100: {
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
      p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
      QFont f = p.font();
      // A pixel size keeps the text inside the lens whatever the desktop's font size is.
      f.setPixelSize(6);
      f.setBold(true);
      p.setFont(f);
      p.setPen(kAccent);
      p.drawText(QRectF(1.5, 1.5, 10, 10), Qt::AlignCenter, QStringLiteral("1:1"));
      break;
    }
    case OvGlyph::FirstPage: Arrow(p, 6, true, true); break;
    case OvGlyph::PrevPage: Arrow(p, 5.5, true, false); break;
    case OvGlyph::NextPage: Arrow(p, 5.5, false, false); break;
    case OvGlyph::LastPage: Arrow(p, 5, false, true); break;
    case OvGlyph::Print:
      Sheet(p, QRectF(4.5, 1.5, 7, 5));
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(0xc8, 0xd0, 0xd8));
      p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
      // Painted after the body, so that the lower sheet covers the body's bottom edge.
      Sheet(p, QRectF(4.5, 10.5, 7, 4));
      p.fillRect(QRectF(11.5, 8, 1.5, 1.5), kAccent);
      break;
    case OvGlyph::Save:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kAccent);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4.5, 1.5, 7, 5));
      p.drawRect(QRectF(3.5, 9.5, 9, 5));
      break;
    case OvGlyph::Close:
      p.setPen(QPen(kInk, 1.6));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
  }
}
}  // namespace

namespace {
// The desktop's icon of each button (freedesktop names).
const char* ThemeName(OvGlyph glyph) {
  switch (glyph) {
    case OvGlyph::ZoomToFit: return "zoom-fit-best";
    case OvGlyph::ZoomToWidth: return "zoom-fit-width";
    case OvGlyph::ZoomTo100: return "zoom-original";
    case OvGlyph::FirstPage: return "go-first";
    case OvGlyph::PrevPage: return "go-previous";
    case OvGlyph::NextPage: return "go-next";
    case OvGlyph::LastPage: return "go-last";
    case OvGlyph::Print: return "document-print";
    case OvGlyph::Save: return "document-save";
    case OvGlyph::Close: return "window-close";
  }
  // Reached only by a value outside the enumeration.
  return "";
}
}  // namespace

// The drawn icon is an argument, so it is built on each call even when the theme has its own.
QIcon OvToolGlyph(OvGlyph glyph) { return QIcon::fromTheme(QString::fromLatin1(ThemeName(glyph)), OvDrawnGlyph(glyph)); }

QIcon OvDrawnGlyph(OvGlyph glyph) {
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) {
    // Gives pixmaps of 16 and 32 pixels. With the ratio set, the painter's coordinates still run
    // from 0 to 16 on both.
    QPixmap pm(int(kSize * dpr), int(kSize * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Paint(p, glyph);
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}
