// Lines, shapes, polygons and paths of the metafile player.
#include "uEmfPlayback.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>

namespace {
constexpr int kPsNull = 5;
constexpr int kPsInsideFrame = 6;
constexpr quint32 kPsGeometric = 0x00010000;

double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// Dash patterns: a cosmetic pen's in pixels of the reference device, a
// geometric pen's in pen widths.
QVector<qreal> StylePattern(quint32 style, bool cosmetic) {
  switch (style & 0xF) {
    case 1: return cosmetic ? QVector<qreal>{18, 6} : QVector<qreal>{3, 1};
    case 2: return cosmetic ? QVector<qreal>{3, 3} : QVector<qreal>{1, 1};
    case 3: return cosmetic ? QVector<qreal>{9, 6, 3, 6} : QVector<qreal>{3, 1, 1, 1};
    case 4: return cosmetic ? QVector<qreal>{9, 3, 3, 3, 3, 3} : QVector<qreal>{3, 1, 1, 1, 1, 1};
    case 8: return {1, 1};  // PS_ALTERNATE, cosmetic only
    default: return {};
  }
}

// The 8 x 8 hatch patterns, their lines in the brush colour and the rest
// clear, so the background mode decides what shows between them.
QImage HatchImage(quint32 hatch, QColor color) {
  QImage img(8, 8, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool horizontal = y == 4, vertical = x == 4;
      const bool down = x == y, up = x + y == 7;  // y grows downwards
      bool on = false;
      switch (hatch) {
        case 0: on = horizontal; break;
        case 1: on = vertical; break;
        case 2: on = down; break;
        case 3: on = up; break;
        case 4: on = horizontal || vertical; break;
        case 5: on = down || up; break;
        default: on = true; break;
      }
      if (on)
        img.setPixelColor(x, y, color);
    }
  return img;
}

// A 1-bit pattern brush: dark bits in the text colour, light ones in the background colour.
QImage MonoImage(const QImage& pattern, QColor text, QColor background) {
  QImage img = pattern.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      line[x] = qGray(line[x]) < 128 ? text.rgb() : background.rgb();
  }
  return img;
}

// Qt's angle (degrees, counter-clockwise on a y-down surface) of p on the
// ellipse inscribed in box.
double AngleOf(const QRectF& box, const QPointF& p) {
  const QPointF c = box.center();
  const double rx = box.width() / 2, ry = box.height() / 2;
  if (rx <= 0 || ry <= 0)
    return 0;
  return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180.0 / M_PI;
}
}  // namespace

QPen TOvEmfPlayback::MakePen(const TOvEmfPen& pen, const QTransform& full, double widthScale) const {
  if ((pen.style & 0xF) == kPsNull)
    return Qt::NoPen;
  QPen q(pen.color);
  const double width = pen.width * widthScale;
  const double scale = Scale(full);
  const bool geometric = (pen.style & kPsGeometric) != 0;
  const bool cosmetic = pen.cosmetic || pen.width <= 0;
  // One pixel of the device, as GDI draws cosmetic pens; geometric lines
  // never get thinner than that either.
  const bool hairline = cosmetic || width * scale < 1.0;
  if (hairline) {
    q.setWidth(0);
    q.setCosmetic(true);
    q.setCapStyle(Qt::FlatCap);
  } else {
    q.setWidthF(width);
    switch (pen.style & 0xF00) {
      case 0x100: q.setCapStyle(Qt::SquareCap); break;
      case 0x200: q.setCapStyle(Qt::FlatCap); break;
      default: q.setCapStyle(Qt::RoundCap); break;
    }
    switch (pen.style & 0xF000) {
      case 0x1000: q.setJoinStyle(Qt::BevelJoin); break;
      case 0x2000: q.setJoinStyle(Qt::SvgMiterJoin); break;  // past the limit: bevelled, as GDI does
      default: q.setJoinStyle(Qt::RoundJoin); break;
    }
    q.setMiterLimit(std::max(1.0, dc_.miterLimit / 2));  // GDI measures the whole miter, Qt from the joint
  }
  // A wide pen made by CreatePen is always solid.
  if (!geometric && !cosmetic && pen.width > 1)
    return q;
  QVector<qreal> pattern;
  if ((pen.style & 0xF) == 7 && !pen.dashes.isEmpty()) {
    for (qreal d : pen.dashes)  // user styles: device pixels, or logical units of a geometric pen
      pattern.append(cosmetic ? d : d / std::max(pen.width, 1e-6));
    if (pattern.size() % 2)
      pattern.append(pattern.last());
  } else {
    pattern = StylePattern(pen.style, cosmetic);
  }
  if (pattern.isEmpty())
    return q;
  // Into Qt's units: pen widths, or pixels of the painter for a hairline.
  double unit = 1;
  if (hairline)
    unit = cosmetic ? Scale(deviceToPainter_) : width * scale;
  double shortest = 1e9;
  for (qreal& d : pattern) {
    d = std::max(d * unit, 1e-3);
    shortest = std::min(shortest, double(d));
  }
  // Patterns finer than the pixels turn into a tone; keep that tone, with
  // dashes and gaps of at least a pixel, which Qt draws and draws quickly.
  if (hairline && shortest < 1)
    for (qreal& d : pattern)
      d /= shortest;
  q.setDashPattern(pattern);
  return q;
}

QBrush TOvEmfPlayback::MakeBrush(const TOvEmfBrush& brush) const {
  switch (brush.style) {
    case 1: return Qt::NoBrush;
    case 2: case 3: {
      QBrush b(brush.style == 2 ? HatchImage(brush.hatch, brush.color)
                                : brush.mono ? MonoImage(brush.pattern, dc_.textColor, dc_.bkColor)
                                             : brush.pattern);
      // Patterns are laid in reference-device pixels from the brush origin,
      // as GDI lays them, but never so dense that they turn into a grey tone
      // on screen.
      const double px = Scale(deviceToPainter_);
      const double grow = px > 0 && px < 0.75 ? 0.75 / px : 1.0;
      b.setTransform(QTransform::fromScale(grow, grow) * QTransform::fromTranslate(dc_.brushOrg.x(), dc_.brushOrg.y()) *
                     LogicalToDevice().inverted());
      return b;
    }
    default: return QBrush(brush.color);
  }
}

// The raster operation of the pen/brush, where the device can do it.
void TOvEmfPlayback::PrepareRop() {
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!rasterOps_)
    return;
  switch (dc_.rop2) {
    case 6: painter_.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    case 7: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case 9: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case 15: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    default: break;
  }
}

// Fills and strokes with the background mode done here: Qt's own opaque
// mode is never switched on, as it would also move later glyph runs.
void TOvEmfPlayback::FillAndStroke(const QPainterPath& path, const QBrush& brush, const QPen& pen) {
  const bool opaque = dc_.bkMode == 2;
  if (brush.style() != Qt::NoBrush) {
    QPainterPath filled = path;
    filled.setFillRule(dc_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    if (opaque && dc_.brush.style == 2)  // between hatch lines
      painter_.fillPath(filled, dc_.bkColor);
    painter_.fillPath(filled, brush);
  }
  if (pen.style() != Qt::NoPen) {
    if (opaque && pen.style() == Qt::CustomDashLine) {  // in the gaps of a styled line
      QPen gaps = pen;
      gaps.setStyle(Qt::SolidLine);
      gaps.setColor(dc_.bkColor);
      painter_.strokePath(path, gaps);
    }
    painter_.strokePath(path, pen);
  }
}

void TOvEmfPlayback::DrawLogical(const QPainterPath& path, bool fill, bool stroke) {
  if (inPath_) {
    AddToPath(path);
    return;
  }
  if (dc_.rop2 == 11)  // R2_NOP
    return;
  const QTransform full = LogicalToPainter();
  painter_.setTransform(full);
  PrepareRop();
  QPen pen = stroke ? MakePen(dc_.pen, full) : QPen(Qt::NoPen);
  QBrush brush = fill ? MakeBrush(dc_.brush) : QBrush(Qt::NoBrush);
  if (dc_.rop2 == 1 || dc_.rop2 == 16) {
    const QColor c = dc_.rop2 == 1 ? Qt::black : Qt::white;
    pen.setColor(c);
    if (brush.style() != Qt::NoBrush)
      brush = QBrush(c);
  }
  FillAndStroke(path, brush, pen);
}

void TOvEmfPlayback::DrawDevice(const QPainterPath& path, bool fill, bool stroke) {
  if (dc_.rop2 == 11)
    return;
  painter_.setTransform(deviceToPainter_);
  PrepareRop();
  QBrush brush = Qt::NoBrush;
  if (fill && dc_.brush.style != 1) {
    brush = MakeBrush(dc_.brush);
    brush.setTransform(brush.transform() * LogicalToDevice());
  }
  const QPen pen = stroke ? MakePen(dc_.pen, deviceToPainter_, Scale(LogicalToDevice())) : QPen(Qt::NoPen);
  FillAndStroke(path, brush, pen);
}

// A wide inside-frame pen keeps the shape within its box.
QRectF TOvEmfPlayback::InsideFrame(const QRectF& box) const {
  const TOvEmfPen& pen = dc_.pen;
  if ((pen.style & 0xF) != kPsInsideFrame || pen.cosmetic || pen.width <= 1)
    return box;
  const double half = pen.width / 2;
  return box.adjusted(half, half, -half, -half);
}

void TOvEmfPlayback::AddToPath(const QPainterPath& logical) {
  path_.addPath(LogicalToDevice().map(logical));
}

// Records that go on from the current position (LineTo, ArcTo, AngleArc,
// PolylineTo, PolyBezierTo, PolyDraw) continue the open figure of a path
// instead of starting one; elsewhere they draw.
void TOvEmfPlayback::ContinueFigure(const QPainterPath& logical) {
  if (!inPath_) {
    DrawLogical(logical, false, true);
    return;
  }
  const QPainterPath device = LogicalToDevice().map(logical);
  if (path_.elementCount() == 0)
    path_.addPath(device);
  else
    path_.connectPath(device);
}

void TOvEmfPlayback::LineToLogical(const QPointF& to) {
  QPainterPath line(dc_.current);
  line.lineTo(to);
  ContinueFigure(line);
  dc_.current = to;
}

void TOvEmfPlayback::FillRectLogical(const QRectF& rect, const QBrush& brush) {
  painter_.setTransform(LogicalToPainter());
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.fillRect(rect, brush);
}

bool TOvEmfPlayback::PlayShape(const TOvEmfRecord& r) {
  QPainterPath path;
  switch (r.Type()) {
    case emr::Rectangle:
      path.addRect(InsideFrame(r.RectL(8).normalized()));
      DrawLogical(path, true, true);
      return true;
    case emr::Ellipse:
      path.addEllipse(InsideFrame(r.RectL(8).normalized()));
      DrawLogical(path, true, true);
      return true;
    case emr::RoundRect:
      path.addRoundedRect(InsideFrame(r.RectL(8).normalized()), std::abs(r.I32(24)) / 2.0, std::abs(r.I32(28)) / 2.0);
      DrawLogical(path, true, true);
      return true;
    case emr::Arc: case emr::ArcTo: case emr::Chord: case emr::Pie:
      PlayArc(r);
      return true;
    case emr::AngleArc: {
      const QPointF c = r.PointL(8);
      const double radius = r.U32(16);
      const double start = r.F32(20), sweep = r.F32(24);
      if (!std::isfinite(start) || !std::isfinite(sweep))
        return true;
      const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
      QPainterPath arc(dc_.current);
      arc.arcTo(box, start, sweep);
      dc_.current = arc.currentPosition();
      ContinueFigure(arc);
      return true;
    }
    case emr::LineTo:
      LineToLogical(r.PointL(8));
      return true;
    case emr::Polygon: case emr::Polyline: case emr::PolyBezier: case emr::PolylineTo:
    case emr::PolyBezierTo:
      PlayPoly(r, false);
      return true;
    case emr::Polygon16: case emr::Polyline16: case emr::PolyBezier16: case emr::PolylineTo16:
    case emr::PolyBezierTo16:
      PlayPoly(r, true);
      return true;
    case emr::PolyPolygon: case emr::PolyPolyline: PlayPolyPoly(r, false); return true;
    case emr::PolyPolygon16: case emr::PolyPolyline16: PlayPolyPoly(r, true); return true;
    case emr::PolyDraw: PlayPolyDraw(r, false); return true;
    case emr::PolyDraw16: PlayPolyDraw(r, true); return true;
    default: return false;
  }
}

namespace {
QPolygonF ReadPoints(const TOvEmfRecord& r, quint64 offset, quint32 count, bool small) {
  const quint64 size = small ? 4 : 8;
  r.Need(offset + quint64(count) * size);
  QPolygonF points;
  points.reserve(int(std::min<quint32>(count, 1u << 20)));
  for (quint32 i = 0; i < count; ++i)
    points.append(small ? r.PointS(offset + i * size) : r.PointL(offset + i * size));
  return points;
}
}  // namespace

void TOvEmfPlayback::PlayPoly(const TOvEmfRecord& r, bool small) {
  const quint32 count = r.U32(24);
  const QPolygonF pts = ReadPoints(r, 28, count, small);
  if (pts.isEmpty())
    return;
  const quint32 t = r.Type();
  const bool to = t == emr::PolylineTo || t == emr::PolylineTo16 || t == emr::PolyBezierTo ||
                  t == emr::PolyBezierTo16;
  const bool bezier = t == emr::PolyBezier || t == emr::PolyBezier16 || t == emr::PolyBezierTo ||
                      t == emr::PolyBezierTo16;
  const bool polygon = t == emr::Polygon || t == emr::Polygon16;
  QPainterPath path;
  int i = 0;
  if (to) {
    path.moveTo(dc_.current);
  } else {
    path.moveTo(pts[0]);
    i = 1;
  }
  if (bezier) {
    for (; i + 2 < pts.size(); i += 3)
      path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  } else {
    for (; i < pts.size(); ++i)
      path.lineTo(pts[i]);
  }
  if (polygon)
    path.closeSubpath();
  if (to) {
    dc_.current = path.currentPosition();
    ContinueFigure(path);
    return;
  }
  DrawLogical(path, polygon, true);
}

void TOvEmfPlayback::PlayPolyPoly(const TOvEmfRecord& r, bool small) {
  const quint32 polys = r.U32(24);
  const quint32 total = r.U32(28);
  r.Need(32 + quint64(polys) * 4);
  const quint64 pointsAt = 32 + quint64(polys) * 4;
  const QPolygonF pts = ReadPoints(r, pointsAt, total, small);
  const bool polygon = r.Type() == emr::PolyPolygon || r.Type() == emr::PolyPolygon16;
  QPainterPath path;
  quint64 at = 0;
  for (quint32 k = 0; k < polys; ++k) {
    const quint32 n = r.U32(32 + quint64(k) * 4);
    if (at + n > total)
      OvEmfInvalid();
    if (n > 0) {
      path.moveTo(pts[int(at)]);
      for (quint32 j = 1; j < n; ++j)
        path.lineTo(pts[int(at + j)]);
      if (polygon)
        path.closeSubpath();
    }
    at += n;
  }
  DrawLogical(path, polygon, true);
}

void TOvEmfPlayback::PlayPolyDraw(const TOvEmfRecord& r, bool small) {
  const quint32 count = r.U32(24);
  const QPolygonF pts = ReadPoints(r, 28, count, small);
  const uchar* types = r.Span(28 + quint64(count) * (small ? 4 : 8), count);
  QPainterPath path(dc_.current);
  for (quint32 i = 0; i < count; ++i) {
    const int kind = types[i] & 0x6;
    if (kind == 6) {
      path.moveTo(pts[int(i)]);
    } else if (kind == 4 && i + 2 < count) {
      path.cubicTo(pts[int(i)], pts[int(i + 1)], pts[int(i + 2)]);
      i += 2;
    } else {
      path.lineTo(pts[int(i)]);
    }
    if (types[i] & 1)
      path.closeSubpath();
  }
  dc_.current = path.currentPosition();
  if (inPath_ && count > 0 && (types[0] & 0x6) == 6)  // starts with a move: a figure of its own
    AddToPath(path);
  else
    ContinueFigure(path);
}

void TOvEmfPlayback::PlayArc(const TOvEmfRecord& r) {
  const QRectF box = r.RectL(8).normalized();
  const QPointF start = r.PointL(24), end = r.PointL(32);
  const double a0 = AngleOf(box, start), a1 = AngleOf(box, end);
  double sweep = std::fmod(a1 - a0 + 720.0, 360.0);
  if (sweep <= 1e-9)
    sweep = 360.0;
  // Counter-clockwise as seen; a flipped mapping turns the logical sense.
  bool clockwise = dc_.arcDirection == 2;
  if (LogicalToDevice().determinant() < 0)
    clockwise = !clockwise;
  if (clockwise)
    sweep -= 360.0;
  QPainterPath path;
  const quint32 t = r.Type();
  if (t == emr::Pie) {
    path.moveTo(box.center());
    path.arcTo(box, a0, sweep);
    path.closeSubpath();
  } else if (t == emr::ArcTo) {
    path.moveTo(dc_.current);
    path.arcTo(box, a0, sweep);
    dc_.current = path.currentPosition();
    ContinueFigure(path);
    return;
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, sweep);
    if (t == emr::Chord)
      path.closeSubpath();
  }
  const bool closed = t == emr::Pie || t == emr::Chord;
  DrawLogical(path, closed, true);
}

void TOvEmfPlayback::PlayPathRecord(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::BeginPath:
      inPath_ = true;
      pathDone_ = false;
      path_ = QPainterPath();
      break;
    case emr::EndPath:
      if (inPath_) {
        inPath_ = false;
        pathDone_ = true;
      }
      break;
    case emr::CloseFigure:
      // What follows starts a new figure at the current position.
      if (inPath_) {
        path_.closeSubpath();
        path_.moveTo(LogicalToDevice().map(dc_.current));
      }
      break;
    case emr::AbortPath:
      inPath_ = pathDone_ = false;
      path_ = QPainterPath();
      break;
    case emr::WidenPath:
      if (pathDone_) {
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(1.0, dc_.pen.width * Scale(LogicalToDevice())));
        path_ = stroker.createStroke(path_);
      }
      break;
    case emr::FlattenPath:
      break;  // curves are drawn as curves anyway
    case emr::FillPath: case emr::StrokePath: case emr::StrokeAndFillPath:
      if (pathDone_) {
        DrawDevice(path_, r.Type() != emr::StrokePath, r.Type() != emr::FillPath);
        path_ = QPainterPath();
        pathDone_ = false;
      }
      break;
    default:
      break;
  }
}
