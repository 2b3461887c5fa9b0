// Lines, shapes, polygons and paths of the metafile player.
#include "uEmfPlayback.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <cmath>

namespace {
constexpr int kPsNull = 5;
constexpr quint32 kPsGeometric = 0x00010000;

double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

Qt::PenStyle PenStyleOf(quint32 style) {
  switch (style & 0xF) {
    case 1: return Qt::DashLine;
    case 2: case 8: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

Qt::BrushStyle HatchOf(quint32 hatch) {
  switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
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
  const bool geometric = (pen.style & kPsGeometric) != 0;
  // Lines never vanish: below one target pixel they are drawn one pixel wide.
  const bool cosmetic = pen.cosmetic || pen.width <= 0 || width * Scale(full) < 1.0;
  if (cosmetic) {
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
      case 0x2000: q.setJoinStyle(Qt::MiterJoin); break;
      default: q.setJoinStyle(Qt::RoundJoin); break;
    }
  }
  // A wide pen made by CreatePen is always solid.
  if (!geometric && !cosmetic && pen.width > 1)
    return q;
  if ((pen.style & 0xF) == 7 && !pen.dashes.isEmpty()) {
    QVector<qreal> dashes;
    const double unit = cosmetic ? 1.0 : std::max(width, 1e-6);
    for (qreal d : pen.dashes)
      dashes.append(std::max(d * widthScale / unit, 0.1));
    if (dashes.size() % 2)
      dashes.append(dashes.last());
    q.setDashPattern(dashes);
  } else {
    q.setStyle(PenStyleOf(pen.style));
  }
  return q;
}

QBrush TOvEmfPlayback::MakeBrush(const TOvEmfBrush& brush) const {
  switch (brush.style) {
    case 1: return Qt::NoBrush;
    case 2: case 3: {
      QBrush b = brush.style == 2 ? QBrush(brush.color, HatchOf(brush.hatch)) : QBrush(brush.pattern);
      // Patterns are laid in reference-device pixels, as GDI lays them, but
      // never so dense that they turn into a grey tone on screen.
      const double px = Scale(deviceToPainter_);
      const double grow = px > 0 && px < 0.75 ? 0.75 / px : 1.0;
      b.setTransform(QTransform::fromScale(grow, grow) * LogicalToDevice().inverted());
      return b;
    }
    default: return QBrush(brush.color);
  }
}

// The raster operation of the pen/brush, where the device can do it.
void TOvEmfPlayback::PrepareRop(bool) {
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

void TOvEmfPlayback::DrawLogical(const QPainterPath& path, bool fill, bool stroke) {
  if (inPath_) {
    AddToPath(path);
    return;
  }
  if (dc_.rop2 == 11)  // R2_NOP
    return;
  const QTransform full = LogicalToPainter();
  painter_.setTransform(full);
  PrepareRop(false);
  painter_.setBackgroundMode(dc_.bkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
  painter_.setBackground(dc_.bkColor);
  QPen pen = stroke ? MakePen(dc_.pen, full) : QPen(Qt::NoPen);
  QBrush brush = fill ? MakeBrush(dc_.brush) : QBrush(Qt::NoBrush);
  if (dc_.rop2 == 1 || dc_.rop2 == 16) {
    const QColor c = dc_.rop2 == 1 ? Qt::black : Qt::white;
    pen.setColor(c);
    if (brush.style() != Qt::NoBrush)
      brush = QBrush(c);
  }
  if (brush.style() != Qt::NoBrush) {
    QPainterPath filled = path;
    filled.setFillRule(dc_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    painter_.fillPath(filled, brush);
  }
  if (pen.style() != Qt::NoPen)
    painter_.strokePath(path, pen);
}

void TOvEmfPlayback::DrawDevice(const QPainterPath& path, bool fill, bool stroke) {
  if (dc_.rop2 == 11)
    return;
  painter_.setTransform(deviceToPainter_);
  PrepareRop(false);
  if (fill && dc_.brush.style != 1) {
    QPainterPath filled = path;
    filled.setFillRule(dc_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    QBrush brush = MakeBrush(dc_.brush);
    brush.setTransform(brush.transform() * LogicalToDevice());
    painter_.fillPath(filled, brush);
  }
  if (stroke) {
    const QPen pen = MakePen(dc_.pen, deviceToPainter_, Scale(LogicalToDevice()));
    if (pen.style() != Qt::NoPen)
      painter_.strokePath(path, pen);
  }
}

void TOvEmfPlayback::AddToPath(const QPainterPath& logical) {
  path_.addPath(LogicalToDevice().map(logical));
}

void TOvEmfPlayback::LineToLogical(const QPointF& to) {
  if (inPath_) {
    if (path_.elementCount() == 0)
      path_.moveTo(LogicalToDevice().map(dc_.current));
    path_.lineTo(LogicalToDevice().map(to));
  } else {
    QPainterPath line(dc_.current);
    line.lineTo(to);
    DrawLogical(line, false, true);
  }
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
      path.addRect(r.RectL(8).normalized());
      DrawLogical(path, true, true);
      return true;
    case emr::Ellipse:
      path.addEllipse(r.RectL(8).normalized());
      DrawLogical(path, true, true);
      return true;
    case emr::RoundRect:
      path.addRoundedRect(r.RectL(8).normalized(), std::abs(r.I32(24)) / 2.0, std::abs(r.I32(28)) / 2.0);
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
      const QPointF end = arc.currentPosition();
      if (inPath_)
        path_.addPath(LogicalToDevice().map(arc));
      else
        DrawLogical(arc, false, true);
      dc_.current = end;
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
    case emr::ExtFloodFill: return true;  // needs the device's pixels; not replayable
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
    if (inPath_) {
      // Continue the figure instead of starting a new one.
      if (path_.elementCount() == 0)
        path_.moveTo(LogicalToDevice().map(path.elementAt(0)));
      path_.connectPath(LogicalToDevice().map(path));
      return;
    }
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
  DrawLogical(path, false, true);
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
      if (inPath_)
        path_.closeSubpath();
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
