// Raster and region records of the metafile player.
#include "uEmfPlayback.h"

#include "uEmfDib.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// Bits 16 to 23 of a code are the operation's truth table, indexed by pattern, source and
// destination as bits 2, 1 and 0. UsesSource compares the entries that differ in the source bit
// alone: 0xCC leaves 0x33, so kSrcCopy reads the source, while 0xF0 leaves 0, so kPatCopy does
// not.
enum : quint32 {
  kSrcCopy = 0x00CC0020, kNotSrcCopy = 0x00330008, kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086,
  kSrcInvert = 0x00660046, kMergePaint = 0x00BB0226, kPatCopy = 0x00F00021,
  kPatInvert = 0x005A0049, kDstInvert = 0x00550009, kBlackness = 0x00000042,
  kWhiteness = 0x00FF0062,
};

// Whether a ternary raster operation reads the source bitmap.
bool UsesSource(quint32 rop) { return (((rop >> 2) ^ rop) & 0x00330000) != 0; }

// A bitmap whose pixels of one colour let the destination show through.
QImage WithTransparent(const QImage& image, QRgb see) {
  // The conversion gives a copy with an alpha channel, so the caller's image keeps its pixels. The
  // match is exact and ignores alpha.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (see & 0xFFFFFF))
        line[x] = 0;
  }
  return out;
}
}  // namespace

QImage TOvEmfPlayback::ReadDib(const TOvEmfRecord& r, quint32 offBmi, quint32 cbBmi, quint32 offBits,
                               quint32 cbBits, quint32 usage, bool alpha) const {
  // A record may carry no bitmap; the null image tells the caller so. Otherwise both spans are
  // checked against the record before the decoder sees them.
  if (cbBmi == 0)
    return QImage();
  const uchar* bmi = r.Span(offBmi, cbBmi);
  const uchar* bits = r.Span(offBits, cbBits);
  return OvDecodeDib(bmi, cbBmi, bits, cbBits, usage, dc_.palette, 0, alpha);
}

// Carries out the operations that need no source bitmap; with any other code the destination stays
// as it is.
void TOvEmfPlayback::PatternBlit(const QRectF& dest, quint32 rop) {
  switch (rop) {
    case kPatCopy: FillRectLogical(dest, MakeBrush(dc_.brush)); break;
    case kBlackness: FillRectLogical(dest, Qt::black); break;
    case kWhiteness: FillRectLogical(dest, Qt::white); break;
    case kDstInvert: case kPatInvert:
      // Inverting needs a paint device that can combine with what is already drawn. Without raster
      // operations these two codes draw nothing, as a plain fill would hide the picture below.
      if (rasterOps_) {
        painter_.setTransform(LogicalToPainter());
        painter_.setCompositionMode(rop == kDstInvert ? QPainter::RasterOp_NotDestination
                                                      : QPainter::RasterOp_SourceXorDestination);
        // RasterOp_NotDestination ignores the brush colour; white merely makes the fill solid.
        painter_.fillRect(dest, rop == kDstInvert ? QBrush(Qt::white) : MakeBrush(dc_.brush));
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      break;
    default: break;
  }
}

// Draws the part from of source onto dest, given in logical units. Where raster operations are not
// available, the source colour that would leave the destination unchanged is made transparent and
// the other pixels are painted over it.
void TOvEmfPlayback::Blit(const QRectF& dest, const QImage& source, const QRectF& from, quint32 rop) {
  if (source.isNull() || dest.width() == 0 || dest.height() == 0)
    return;
  QImage image = source;
  QRectF d = dest, s = from;
  // Negative extents mirror the picture.
  if (d.width() < 0 || d.height() < 0) {
    // The used part is cut out before mirroring, so that from still refers to the unmirrored
    // bitmap. A dest at x 100 with width -50 becomes x 50 with width 50, drawn flipped.
    image = image.copy(s.toAlignedRect()).mirrored(d.width() < 0, d.height() < 0);
    s = QRectF(0, 0, image.width(), image.height());
    d = d.normalized();
  }
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (rop) {
    // Inverting detaches image from source, so the caller's bitmap is not changed.
    case kNotSrcCopy: image.invertPixels(); break;
    case kSrcAnd:
      // White AND destination is the destination, so white is the colour to let through.
      if (rasterOps_) mode = QPainter::RasterOp_SourceAndDestination;
      else image = WithTransparent(image, qRgb(255, 255, 255));
      break;
    case kSrcPaint: case kSrcInvert:
      // Black leaves the destination unchanged under both OR and XOR, so one fallback serves the
      // two codes.
      if (rasterOps_)
        mode = rop == kSrcPaint ? QPainter::RasterOp_SourceOrDestination : QPainter::RasterOp_SourceXorDestination;
      else
        image = WithTransparent(image, qRgb(0, 0, 0));
      break;
    case kMergePaint:
      // This operation is NOT source OR destination: once inverted, the source is handled like
      // kSrcPaint, and its white pixels, now black, let the destination show.
      image.invertPixels();
      if (rasterOps_) mode = QPainter::RasterOp_SourceOrDestination;
      else image = WithTransparent(image, qRgb(0, 0, 0));
      break;
    default: break;
  }
  painter_.setTransform(LogicalToPainter());
  painter_.setCompositionMode(mode);
  painter_.drawImage(d, image, s);
  // Drawing that follows without setting a mode of its own relies on plain painting being
  // restored.
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TOvEmfPlayback::PlayRaster(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::StretchDiBits: {
      const QRectF dest(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
      const quint32 rop = r.U32(68);
      const QImage image = ReadDib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
      // With no usable bitmap, an operation that ignores the source can still be drawn; one that
      // reads it is dropped.
      if (image.isNull()) {
        if (!UsesSource(rop))
          PatternBlit(dest.normalized(), rop);
        return;
      }
      // In a bitmap of 100 rows, ys 10 and cy 20 select the rows from 100 - 10 - 20 = 70
      // downwards.
      const double cx = r.I32(40), cy = r.I32(44), xs = r.I32(32), ys = r.I32(36);
      // Source rows count from the bitmap's lower edge.
      const QRectF from(xs, image.height() - ys - cy, cx, cy);
      Blit(dest, image, from, rop);
      return;
    }
    case emr::BitBlt: case emr::StretchBlt: {
      const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
      const quint32 rop = r.U32(40);
      const quint32 cbBmi = r.U32(88);
      if (cbBmi == 0) {
        PatternBlit(dest.normalized(), rop);
        return;
      }
      const QImage image = ReadDib(r, r.U32(84), cbBmi, r.U32(92), r.U32(96), r.U32(80));
      const bool stretch = r.Type() == emr::StretchBlt;
      // BitBlt states no source size, so it takes that of dest, without the sign, which Blit reads
      // as mirroring. Offsets 100 and 104 are read for StretchBlt alone: in a BitBlt they may hold
      // bitmap data or lie past the end.
      const QRectF from(r.I32(44), r.I32(48), stretch ? r.I32(100) : std::abs(dest.width()),
                        stretch ? r.I32(104) : std::abs(dest.height()));
      Blit(dest, image, from, rop);
      return;
    }
    case emr::SetDiBitsToDevice: {
      const double cx = r.I32(40), cy = r.I32(44);
      const QRectF dest(r.I32(24), r.I32(28), cx, cy);
      const quint32 cbBmi = r.U32(52);
      if (cbBmi == 0)
        return;
      const uchar* bmi = r.Span(r.U32(48), cbBmi);
      const uchar* bits = r.Span(r.U32(56), r.U32(60));
      // Decoded here and not through ReadDib, which passes a fixed 0 where this record has its own
      // value at offset 72.
      const QImage image = OvDecodeDib(bmi, cbBmi, bits, r.U32(60), r.U32(64), dc_.palette, r.U32(72));
      if (image.isNull())
        return;
      const QRectF from(r.I32(32), image.height() - r.I32(36) - cy, cx, cy);
      Blit(dest, image, from, kSrcCopy);
      return;
    }
    default:
      return;
  }
}

// AlphaBlend and TransparentBlt share one layout: destination, blend
// function or transparent colour, source position, source DIB, source size.
void TOvEmfPlayback::PlayBlend(const TOvEmfRecord& r) {
  const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
  const bool blend = r.Type() == emr::AlphaBlend;
  const quint32 function = r.U32(40);
  const QRectF from(r.I32(44), r.I32(48), r.I32(100), r.I32(104));
  const bool sourceAlpha = blend && ((function >> 24) & 1);  // AC_SRC_ALPHA
  QImage image = ReadDib(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80), sourceAlpha);
  // isEmpty also turns away negative extents, so Blit never mirrors a picture that comes from
  // here.
  if (image.isNull() || dest.isEmpty() || from.isEmpty())
    return;
  // The transparent colour keeps red in its lowest byte: 0x000000FF is pure red.
  if (!blend)
    image = WithTransparent(image, qRgb(function & 0xFF, (function >> 8) & 0xFF, (function >> 16) & 0xFF));
  painter_.save();
  if (blend)
    painter_.setOpacity(((function >> 16) & 0xFF) / 255.0);  // SourceConstantAlpha
  // kSrcCopy paints with SourceOver, so the opacity set above and the alpha of the pixels both
  // take effect. The save and restore around it keep that opacity from later records.
  Blit(dest, image, from, kSrcCopy);
  painter_.restore();
}

namespace {
struct Vertex {
  QPointF at;
  QColor color;
};

// u is the weight of b, v that of c, and a gets the rest; they must not be negative or exceed 1 in
// sum. Adding 0.5 rounds: halfway from 0 to 255 gives 128.
QColor Mix(const Vertex& a, const Vertex& b, const Vertex& c, double u, double v) {
  const double w = 1 - u - v;
  return QColor(int(a.color.red() * w + b.color.red() * u + c.color.red() * v + 0.5),
                int(a.color.green() * w + b.color.green() * u + c.color.green() * v + 0.5),
                int(a.color.blue() * w + b.color.blue() * u + c.color.blue() * v + 0.5));
}

// A triangle shaded between its corners' colours, as a picture over its
// bounding box in painter pixels (at most 512 a side) and clipped to it.
void ShadeTriangle(QPainter& painter, const QTransform& toPainter, const Vertex (&v)[3]) {
  QPolygonF triangle;
  for (const Vertex& p : v)
    triangle << toPainter.map(p.at);
  const QRectF box = triangle.boundingRect();
  if (box.width() < 0.5 && box.height() < 0.5)
    return;
  // The cap bounds memory and time. A box 2000 pixels wide is shaded in 512 columns and stretched
  // by drawImage.
  const QSize size(std::clamp(int(std::ceil(box.width())), 1, 512), std::clamp(int(std::ceil(box.height())), 1, 512));
  const QPointF a = triangle[0], b = triangle[1], c = triangle[2];
  // Twice the signed area of the triangle. Near zero the corners lie on one line and the divisions
  // below have no meaning.
  const double det = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
  if (std::abs(det) < 1e-9)
    return;
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const QPointF p(box.left() + (x + 0.5) * box.width() / size.width(),
                      box.top() + (y + 0.5) * box.height() / size.height());
      // Solves p = a + u(b - a) + w(c - a) at the centre of each image pixel.
      const double u = ((p.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (p.y() - a.y())) / det;
      const double w = ((b.x() - a.x()) * (p.y() - a.y()) - (p.x() - a.x()) * (b.y() - a.y())) / det;
      // Pixels of the box outside the triangle have weights outside 0 to 1. Clamping u first and w
      // to what remains keeps the colours valid: u 0.8 and w 0.5 become 0.8 and 0.2.
      line[x] = Mix(v[0], v[1], v[2], std::clamp(u, 0.0, 1.0), std::clamp(w, 0.0, 1.0 - std::clamp(u, 0.0, 1.0))).rgb();
    }
  }
  painter.save();
  // The corners are already in painter pixels, so the transform must be cleared before the clip is
  // set and the image drawn.
  painter.setTransform(QTransform());
  QPainterPath clip;
  clip.addPolygon(triangle);
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.drawImage(box, image);
  painter.restore();
}
}  // namespace

void TOvEmfPlayback::PlayGradient(const TOvEmfRecord& r) {
  const quint32 count = r.U32(24), items = r.U32(28), mode = r.U32(32);
  // Checks the whole record before the vertex list grows, in 64 bits so that large counts cannot
  // wrap. Three vertices and one triangle need 36 + 48 + 12 = 96 bytes.
  r.Need(36 + quint64(count) * 16 + quint64(items) * (mode == 2 ? 12 : 8));
  QVector<Vertex> vertices;
  vertices.reserve(qsizetype(std::min<quint32>(count, 1u << 16)));
  for (quint32 i = 0; i < count; ++i) {
    const quint64 at = 36 + quint64(i) * 16;
    // Colour channels are 16 bits wide and the high byte is kept: 0xFF00 becomes 255.
    vertices.append({r.PointL(at), QColor(r.U16(at + 8) >> 8, r.U16(at + 10) >> 8, r.U16(at + 12) >> 8)});
  }
  const quint64 list = 36 + quint64(count) * 16;
  auto vertex = [&](quint64 at) -> const Vertex* {
    const quint32 index = r.U32(at);
    // A bad index drops just the shape that uses it and does not end the playing.
    return index < count ? &vertices[qsizetype(index)] : nullptr;
  };
  const QTransform toPainter = LogicalToPainter();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (quint32 k = 0; k < items; ++k) {
    if (mode == 2) {
      const Vertex* a = vertex(list + quint64(k) * 12);
      const Vertex* b = vertex(list + quint64(k) * 12 + 4);
      const Vertex* c = vertex(list + quint64(k) * 12 + 8);
      if (a && b && c)
        ShadeTriangle(painter_, toPainter, {*a, *b, *c});
      continue;
    }
    const Vertex* a = vertex(list + quint64(k) * 8);
    const Vertex* b = vertex(list + quint64(k) * 8 + 4);
    if (!a || !b || mode > 1)
      continue;
    // Only the rectangle is normalized. The gradient keeps the corners' own order, so a first
    // corner on the right still starts with its colour there.
    const QRectF rect = QRectF(a->at, b->at).normalized();
    // Colours run from the first corner to the second, across or down.
    QLinearGradient gradient(a->at, mode == 0 ? QPointF(b->at.x(), a->at.y()) : QPointF(a->at.x(), b->at.y()));
    gradient.setColorAt(0, a->color);
    gradient.setColorAt(1, b->color);
    painter_.setTransform(toPainter);
    painter_.fillRect(rect, gradient);
  }
}

void TOvEmfPlayback::PlayRegion(const TOvEmfRecord& r) {
  const quint32 length = r.U32(24);
  switch (r.Type()) {
    case emr::FillRgn: {
      const QPainterPath area = RegionPath(r, 32, length);
      const TOvEmfObject o = ObjectAt(r.U32(28));
      // A handle that is not a brush draws nothing.
      if (o.kind == TOvEmfObject::Brush)
        painter_.setTransform(LogicalToPainter()), painter_.fillPath(area, MakeBrush(o.brush));
      break;
    }
    case emr::FrameRgn: {
      // The frame lies inside the region: what is left of it shrunk by the
      // frame's width across and height down.
      const QPainterPath area = RegionPath(r, 40, length);
      const TOvEmfObject o = ObjectAt(r.U32(28));
      if (o.kind == TOvEmfObject::Brush) {
        const double across = std::max(1, r.I32(32)), down = std::max(1, r.I32(36));
        QPainterPath inner = area;
        // Intersecting with the region shifted each way trims every side: 100 by 50 with across 2
        // and down 3 leaves 96 by 44.
        for (const QPointF& d : {QPointF(across, 0), QPointF(-across, 0), QPointF(0, down), QPointF(0, -down)})
          inner = inner.intersected(area.translated(d));
        painter_.setTransform(LogicalToPainter());
        painter_.fillPath(area.subtracted(inner), MakeBrush(o.brush));
      }
      break;
    }
    case emr::PaintRgn: {
      const QPainterPath area = RegionPath(r, 28, length);
      painter_.setTransform(LogicalToPainter());
      painter_.fillPath(area, MakeBrush(dc_.brush));
      break;
    }
    case emr::InvertRgn:
      // Without raster operations the record is passed over before its region data is read.
      if (rasterOps_) {
        const QPainterPath area = RegionPath(r, 28, length);
        painter_.setTransform(LogicalToPainter());
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillPath(area, Qt::white);
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      break;
    default:
      break;
  }
}
