// Text records of the metafile player: fonts mapped to installed families,
// glyphs placed by the recorded spacing array.
#include "uEmfPlayback.h"

#include "OvAnsi.h"
#include "uEmfFonts.h"

#include <QGlyphRun>
#include <QPainter>
#include <cmath>

namespace {
constexpr quint32 kTaUpdateCp = 1;
constexpr quint32 kTaHorizontal = 6;   // TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6
constexpr quint32 kTaVertical = 24;    // TA_TOP 0, TA_BOTTOM 8, TA_BASELINE 24
constexpr quint32 kEtoOpaque = 0x2;
constexpr quint32 kEtoClipped = 0x4;
constexpr quint32 kEtoGlyphIndex = 0x10;
constexpr quint32 kEtoPdy = 0x2000;
constexpr quint32 kEtoNoRect = 0x100;
constexpr quint32 kEtoSmallChars = 0x200;
constexpr int kGmAdvanced = 2;
constexpr double kBaseSize = 100.0;
constexpr double kDefaultHeight = 16.0;  // a font of height 0, in logical units

// The average character width of a face, per unit of its size, as the
// font record's width is measured: lower-case letters and the space
// weighted by how often they occur in text.
double AverageWidthPerEm(const QRawFont& font) {
  static const int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                   56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2, 166};
  QString sample;
  for (char c = 'a'; c <= 'z'; ++c)
    sample.append(QLatin1Char(c));
  sample.append(QLatin1Char(' '));
  const QVector<quint32> glyphs = font.glyphIndexesForString(sample);
  if (glyphs.size() != 27 || glyphs.contains(0u))  // no Latin letters: the font's own figure
    return font.averageCharWidth() / font.pixelSize();
  const QVector<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
  double sum = 0;
  for (int i = 0; i < 27; ++i)
    sum += kWeights[i] * advances[i].x();
  return sum / 1000.0 / font.pixelSize();
}

double Length(const QPointF& p) { return std::hypot(p.x(), p.y()); }
}  // namespace

TOvEmfPlayback::BaseFace TOvEmfPlayback::BaseFont(const TOvEmfFont& f) {
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(f.face).arg(f.pitchAndFamily).arg(f.weight).arg(f.italic);
  auto it = baseFonts_.find(key);
  if (it != baseFonts_.end())
    return it->second;
  const TOvEmfFace face = OvEmfFace(f.face, f.pitchAndFamily);
  int weight = f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000);
  weight = std::max(weight, face.weight);
  QFont font(face.family);
  font.setPixelSize(int(kBaseSize));
  font.setWeight(QFont::Weight(weight));
  font.setItalic(f.italic || face.italic);
  font.setKerning(false);
  BaseFace base;
  base.raw = QRawFont::fromFont(font);
  base.sameFace = face.SameFace();
  if (base.raw.isValid())
    base.averagePerEm = AverageWidthPerEm(base.raw);
  baseFonts_.emplace(key, base);
  return base;
}

// Sizing a raw font builds a new font engine, so each size is made once.
QRawFont TOvEmfPlayback::RawFont(const TOvEmfFont& f, double em) {
  const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(f.face).arg(f.pitchAndFamily).arg(f.weight).arg(f.italic).arg(em, 0, 'g', 9);
  auto it = rawFonts_.find(key);
  if (it != rawFonts_.end())
    return it->second;
  QRawFont raw = BaseFont(f).raw;
  if (raw.isValid())
    raw.setPixelSize(em);
  rawFonts_.emplace(key, raw);
  return raw;
}

namespace {
// Byte-wide glyph indices, one QChar each, as the wide records carry them.
QString ByteGlyphs(const uchar* s, quint32 count) {
  QString text(qsizetype(count), QChar(u' '));
  for (quint32 i = 0; i < count; ++i)
    text[qsizetype(i)] = QChar(char16_t(s[i]));
  return text;
}
}  // namespace

// The run's own space: x along the baseline, y down across it. In the
// compatible graphics mode it is reference-device pixels: the reference
// point follows the mapping, but glyphs stay upright and undistorted at the
// height the mapping gives them, and the escapement turns them on the
// device. In the advanced mode it is logical units under the full world
// and page transform.
bool TOvEmfPlayback::LayOutText(const TOvEmfTextSource& source, TOvEmfTextRun& run) {
  const TOvEmfFont& f = dc_.font;
  const BaseFace base = BaseFont(f);
  if (source.text.isEmpty() || !base.raw.isValid() || (source.glyphIndex && !base.sameFace))
    return false;
  const bool advanced = source.graphicsMode == kGmAdvanced;
  const QTransform toDevice = LogicalToDevice();
  QPointF ref = (dc_.textAlign & kTaUpdateCp) ? dc_.current : source.ref;
  double unitX = 1, unitY = 1;  // run units per logical unit
  if (!advanced) {
    const QPointF o = toDevice.map(QPointF(0, 0));
    unitX = Length(toDevice.map(QPointF(1, 0)) - o);
    unitY = Length(toDevice.map(QPointF(0, 1)) - o);
  }
  double em = kDefaultHeight * unitY;
  if (f.height < 0)
    em = -double(f.height) * unitY;
  else if (f.height > 0)  // a cell height: the em is the part without the internal leading
    em = f.height * unitY * kBaseSize / std::max(1.0, base.raw.ascent() + base.raw.descent());
  const double toPainterScale = std::sqrt(std::abs((advanced ? LogicalToPainter() : deviceToPainter_).determinant()));
  if (!(em * toPainterScale >= 0.2) || em > 1e6)
    return false;
  run.font = RawFont(f, em);
  if (source.glyphIndex) {
    run.glyphs.resize(source.text.size());
    for (qsizetype i = 0; i < source.text.size(); ++i)
      run.glyphs[i] = source.text[i].unicode();
  } else {
    run.glyphs = run.font.glyphIndexesForString(source.text);
  }
  // A set width scales the glyphs against the face's natural average width.
  run.stretch = 1;
  if (f.width > 0 && base.averagePerEm > 0)
    run.stretch = f.width * unitX / (base.averagePerEm * em);
  const bool spaced = source.dx.size() >= run.glyphs.size();
  const QVector<QPointF> advances = spaced ? QVector<QPointF>() : run.font.advancesForGlyphIndexes(run.glyphs);
  run.positions.resize(run.glyphs.size());
  double x = 0, logicalWidth = 0;
  for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
    run.positions[i] = QPointF(x, 0);
    const double step = spaced ? source.dx[i] * unitX : advances[i].x() * run.stretch;
    x += step;
    logicalWidth += spaced ? source.dx[i] : step / unitX;
  }
  run.width = x;
  const quint32 align = dc_.textAlign;
  run.x0 = (align & kTaHorizontal) == 6 ? -run.width / 2 : (align & kTaHorizontal) == 2 ? -run.width : 0;
  run.y0 = (align & kTaVertical) == 24 ? 0 : (align & kTaVertical) == 8 ? -run.font.descent() : run.font.ascent();
  if (align & kTaUpdateCp) {
    if ((align & kTaHorizontal) == 0)
      dc_.current.rx() += logicalWidth;
    else if ((align & kTaHorizontal) == 2)
      dc_.current.rx() -= logicalWidth;
  }
  for (QPointF& p : run.positions)
    p += QPointF(run.x0, run.y0);
  // The escapement turns the baseline counter-clockwise as seen.
  QTransform local;
  local.rotate(-f.escapement / 10.0);
  if (advanced) {
    // Glyphs stay upright even when the mapping turns y up.
    if (toDevice.determinant() < 0)
      local = local * QTransform::fromScale(1, -1);
    run.toDevice = local * QTransform::fromTranslate(ref.x(), ref.y()) * toDevice;
    // Only here may the glyphs turn apart from the baseline.
    run.glyph.rotate(-(f.orientation - f.escapement) / 10.0);
  } else {
    run.toDevice = local * QTransform::fromTranslate(toDevice.map(ref).x(), toDevice.map(ref).y());
    run.glyph = QTransform();
  }
  run.glyph = QTransform::fromScale(run.stretch, 1) * run.glyph;
  return true;
}

void TOvEmfPlayback::DrawGlyphs(const TOvEmfTextRun& run, const QTransform& toPainter) {
  if (run.glyph.type() <= QTransform::TxScale) {
    // One run: the stretch goes into the transform and out of the positions.
    QVector<QPointF> positions = run.positions;
    for (QPointF& p : positions)
      p.rx() /= run.stretch;
    QGlyphRun glyphs;
    glyphs.setRawFont(run.font);
    glyphs.setGlyphIndexes(run.glyphs);
    glyphs.setPositions(positions);
    painter_.setTransform(QTransform::fromScale(run.stretch, 1) * toPainter);
    painter_.drawGlyphRun(QPointF(0, 0), glyphs);
    return;
  }
  // Glyphs turned apart from their baseline: one at a time about its origin.
  for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
    QGlyphRun one;
    one.setRawFont(run.font);
    one.setGlyphIndexes({run.glyphs[i]});
    one.setPositions({QPointF(0, 0)});
    painter_.setTransform(run.glyph * QTransform::fromTranslate(run.positions[i].x(), run.positions[i].y()) *
                          toPainter);
    painter_.drawGlyphRun(QPointF(0, 0), one);
  }
}

void TOvEmfPlayback::DrawText(const TOvEmfTextSource& source) {
  TOvEmfTextRun run;
  if (inPath_) {
    // Text inside a path adds its glyph outlines, for filling, stroking or clipping.
    if (LayOutText(source, run))
      for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
        const QTransform at = run.glyph * QTransform::fromTranslate(run.positions[i].x(), run.positions[i].y());
        path_.addPath((at * run.toDevice).map(run.font.pathForGlyph(run.glyphs[i])));
      }
    return;
  }
  if (source.options & kEtoOpaque)
    FillRectLogical(source.rect.normalized(), dc_.bkColor);
  if (!LayOutText(source, run))
    return;
  const TOvEmfFont& f = dc_.font;
  const QTransform toPainter = run.toDevice * deviceToPainter_;
  painter_.save();
  if (source.options & kEtoClipped) {
    painter_.setTransform(LogicalToPainter());
    painter_.setClipRect(source.rect.normalized(), Qt::IntersectClip);
  }
  painter_.setTransform(toPainter);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QRawFont& raw = run.font;
  if (dc_.bkMode == 2 && !(source.options & kEtoOpaque))
    painter_.fillRect(QRectF(run.x0, run.y0 - raw.ascent(), run.width, raw.ascent() + raw.descent()), dc_.bkColor);
  painter_.setPen(dc_.textColor);
  DrawGlyphs(run, toPainter);
  painter_.setTransform(toPainter);
  const double thickness = std::max(raw.lineThickness(), raw.pixelSize() / 20);
  if (f.underline)
    painter_.fillRect(QRectF(run.x0, run.y0 + raw.underlinePosition(), run.width, thickness), dc_.textColor);
  if (f.strikeOut)
    painter_.fillRect(QRectF(run.x0, run.y0 - raw.xHeight() / 2 - thickness / 2, run.width, thickness), dc_.textColor);
  painter_.restore();
}

// One EMRTEXT: reference point, characters, options, rectangle, spacing.
void TOvEmfPlayback::PlayEmrText(const TOvEmfRecord& r, quint64 at, bool wide, int graphicsMode) {
  TOvEmfTextSource source;
  source.graphicsMode = graphicsMode;
  source.ref = r.PointL(at);
  const quint32 count = r.U32(at + 8);
  const quint32 offString = r.U32(at + 12);
  source.options = r.U32(at + 16);
  source.rect = r.RectL(at + 20);
  const quint32 offDx = r.U32(at + 36);
  source.glyphIndex = source.options & kEtoGlyphIndex;
  if (count > 0) {
    const uchar* s = r.Span(offString, quint64(count) * (wide ? 2 : 1));
    if (wide) {
      source.text.resize(qsizetype(count));
      for (quint32 i = 0; i < count; ++i)
        source.text[qsizetype(i)] = QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i)));
    } else if (source.glyphIndex) {
      source.text = ByteGlyphs(s, count);
    } else {
      source.text = OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
    }
  }
  if (offDx != 0 && count > 0) {
    const quint64 step = (source.options & kEtoPdy) ? 8 : 4;
    r.Need(quint64(offDx) + count * step);
    source.dx.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
      source.dx.append(r.I32(offDx + i * step));
  }
  DrawText(source);
}

void TOvEmfPlayback::PlayText(const TOvEmfRecord& r, bool wide) {
  switch (r.Type()) {
    case emr::PolyTextOutA: case emr::PolyTextOutW: {
      const quint32 count = r.U32(36);
      r.Need(40 + quint64(count) * 40);
      for (quint32 i = 0; i < count; ++i)
        PlayEmrText(r, 40 + quint64(i) * 40, wide, r.I32(24));
      return;
    }
    default:
      PlayEmrText(r, 36, wide, r.I32(24));
      return;
  }
}

void TOvEmfPlayback::PlaySmallText(const TOvEmfRecord& r) {
  TOvEmfTextSource source;
  source.ref = QPointF(r.I32(8), r.I32(12));
  const quint32 count = r.U32(16);
  const quint32 options = r.U32(20);
  source.graphicsMode = r.I32(24);
  quint64 at = 36;
  if (!(options & kEtoNoRect)) {
    source.rect = r.RectL(36);
    at += 16;
  }
  source.glyphIndex = options & kEtoGlyphIndex;
  if (options & kEtoSmallChars) {
    const uchar* s = r.Span(at, count);
    source.text = source.glyphIndex ? ByteGlyphs(s, count) : OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
  } else {
    const uchar* s = r.Span(at, quint64(count) * 2);
    for (quint32 i = 0; i < count; ++i)
      source.text.append(QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i))));
  }
  source.options = options & ~kEtoSmallChars & ~kEtoNoRect;
  DrawText(source);
}
