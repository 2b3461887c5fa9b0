// Text records of the metafile player: fonts mapped to installed families,
// glyphs placed by the recorded spacing array.
#include "uEmfPlayback.h"

#include "OvAnsi.h"

#include <QFontDatabase>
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
constexpr double kBaseSize = 100.0;

struct FaceAlias {
  const char* face;
  const char* family;
};

// Metric-compatible families first, so the recorded spacing still fits.
const FaceAlias kAliases[] = {
    {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
    {"arial ce", "Liberation Sans"},       {"ms sans serif", "Liberation Sans"},
    {"microsoft sans serif", "Liberation Sans"}, {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},            {"segoe ui", "Liberation Sans"},
    {"calibri", "Liberation Sans"},        {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
    {"times new roman ce", "Liberation Serif"}, {"ms serif", "Liberation Serif"},
    {"georgia", "DejaVu Serif"},           {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},        {"courier new ce", "Liberation Mono"},
    {"lucida console", "DejaVu Sans Mono"}, {"consolas", "DejaVu Sans Mono"},
};
}  // namespace

QString OvEmfFontFamily(const QString& face, quint8 pitchAndFamily) {
  const QString key = face.trimmed().toLower();
  for (const FaceAlias& a : kAliases)
    if (key == QLatin1String(a.face) && QFontDatabase::hasFamily(QString::fromLatin1(a.family)))
      return QString::fromLatin1(a.family);
  if (!key.isEmpty() && QFontDatabase::hasFamily(face.trimmed()))
    return face.trimmed();
  const int family = pitchAndFamily & 0xF0;
  if ((pitchAndFamily & 0x3) == 1 || family == 0x30)  // FIXED_PITCH, FF_MODERN
    return QStringLiteral("Liberation Mono");
  if (family == 0x10)  // FF_ROMAN
    return QStringLiteral("Liberation Serif");
  return QStringLiteral("Liberation Sans");
}

QRawFont TOvEmfPlayback::BaseFont(const TOvEmfFont& f) {
  const int weight = f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000);
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(f.face).arg(f.pitchAndFamily).arg(weight).arg(f.italic);
  auto it = rawFonts_.find(key);
  if (it != rawFonts_.end())
    return it->second;
  const QString family = OvEmfFontFamily(f.face, f.pitchAndFamily);
  QFont font(family);
  font.setPixelSize(int(kBaseSize));
  font.setWeight(QFont::Weight(weight));
  font.setItalic(f.italic);
  font.setKerning(false);
  QRawFont raw = QRawFont::fromFont(font);
  rawFonts_.emplace(key, raw);
  return raw;
}

// Sizing a raw font builds a new font engine, so each size is made once.
QRawFont TOvEmfPlayback::RawFont(const TOvEmfFont& f, double em) {
  const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(f.face).arg(f.pitchAndFamily).arg(f.weight).arg(f.italic).arg(em, 0, 'g', 9);
  auto it = rawFonts_.find(key);
  if (it != rawFonts_.end())
    return it->second;
  QRawFont raw = BaseFont(f);
  if (raw.isValid())
    raw.setPixelSize(em);
  rawFonts_.emplace(key, raw);
  return raw;
}

namespace {
// Glyph indices only mean something in the very font they were taken from.
bool ExactFace(const TOvEmfFont& f) {
  return !f.face.trimmed().isEmpty() && OvEmfFontFamily(f.face, f.pitchAndFamily) == f.face.trimmed();
}

// Byte-wide glyph indices, one QChar each, as the wide records carry them.
QString ByteGlyphs(const uchar* s, quint32 count) {
  QString text(qsizetype(count), QChar(u' '));
  for (quint32 i = 0; i < count; ++i)
    text[qsizetype(i)] = QChar(char16_t(s[i]));
  return text;
}
}  // namespace

bool TOvEmfPlayback::LayOutText(QPointF ref, const QString& text, const QVector<qreal>& dx, bool glyphIndex,
                                TOvEmfTextRun& run) {
  if (text.isEmpty() || (glyphIndex && !ExactFace(dc_.font)))
    return false;
  const TOvEmfFont& f = dc_.font;
  const QRawFont base = BaseFont(f);
  if (!base.isValid())
    return false;
  double em = 16;
  if (f.height < 0)
    em = -double(f.height);
  else if (f.height > 0)
    em = f.height * kBaseSize / std::max(1.0, base.ascent() + base.descent());
  if (em * std::sqrt(std::abs(LogicalToPainter().determinant())) < 0.2 || em > 1e6)
    return false;
  run.font = RawFont(f, em);
  if (glyphIndex) {
    run.glyphs.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
      run.glyphs[i] = text[i].unicode();
  } else {
    run.glyphs = run.font.glyphIndexesForString(text);
  }
  const QVector<QPointF> advances = dx.size() >= run.glyphs.size() ? QVector<QPointF>()
                                                                     : run.font.advancesForGlyphIndexes(run.glyphs);
  run.positions.resize(run.glyphs.size());
  double x = 0;
  for (qsizetype i = 0; i < run.glyphs.size(); ++i) {
    run.positions[i] = QPointF(x, 0);
    x += advances.isEmpty() ? dx[i] : advances[i].x();
  }
  run.width = x;
  // Horizontal stretch of a font with a set average width.
  run.stretch = f.width > 0 && run.font.averageCharWidth() > 0 ? f.width / run.font.averageCharWidth() : 1.0;
  const quint32 align = dc_.textAlign;
  if (align & kTaUpdateCp)
    ref = dc_.current;
  run.x0 = (align & kTaHorizontal) == 6 ? -run.width / 2 : (align & kTaHorizontal) == 2 ? -run.width : 0;
  run.y0 = (align & kTaVertical) == 24 ? 0 : (align & kTaVertical) == 8 ? -run.font.descent() : run.font.ascent();
  if (align & kTaUpdateCp) {
    if ((align & kTaHorizontal) == 0)
      dc_.current.rx() += run.width;
    else if ((align & kTaHorizontal) == 2)
      dc_.current.rx() -= run.width;
  }
  for (QPointF& p : run.positions)
    p = QPointF((p.x() + run.x0) / run.stretch, run.y0);
  // Glyphs stay upright on the device even when the mapping turns y up.
  run.local.rotate(-f.escapement / 10.0);
  if (LogicalToDevice().determinant() < 0)
    run.local = run.local * QTransform::fromScale(1, -1);
  run.local = run.local * QTransform::fromTranslate(ref.x(), ref.y());
  return true;
}

void TOvEmfPlayback::DrawText(QPointF ref, const QString& text, const QVector<qreal>& dx, quint32 options,
                              const QRectF& rect) {
  TOvEmfTextRun run;
  if (inPath_) {
    // Text inside a path adds its glyph outlines, for filling, stroking or clipping.
    if (LayOutText(ref, text, dx, options & kEtoGlyphIndex, run)) {
      const QTransform toDevice = QTransform::fromScale(run.stretch, 1) * run.local * LogicalToDevice();
      for (qsizetype i = 0; i < run.glyphs.size(); ++i)
        path_.addPath(toDevice.map(run.font.pathForGlyph(run.glyphs[i]).translated(run.positions[i])));
    }
    return;
  }
  if (options & kEtoOpaque)
    FillRectLogical(rect.normalized(), dc_.bkColor);
  if (!LayOutText(ref, text, dx, options & kEtoGlyphIndex, run))
    return;
  const TOvEmfFont& f = dc_.font;
  const QTransform toPainter = LogicalToPainter();
  painter_.save();
  if (options & kEtoClipped) {
    painter_.setTransform(toPainter);
    painter_.setClipRect(rect.normalized(), Qt::IntersectClip);
  }
  painter_.setTransform(run.local * toPainter);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QRawFont& raw = run.font;
  if (dc_.bkMode == 2 && !(options & kEtoOpaque))
    painter_.fillRect(QRectF(run.x0, run.y0 - raw.ascent(), run.width, raw.ascent() + raw.descent()), dc_.bkColor);
  QGlyphRun glyphs;
  glyphs.setRawFont(raw);
  glyphs.setGlyphIndexes(run.glyphs);
  glyphs.setPositions(run.positions);
  painter_.setTransform(QTransform::fromScale(run.stretch, 1) * run.local * toPainter);
  painter_.setPen(dc_.textColor);
  painter_.drawGlyphRun(QPointF(0, 0), glyphs);
  painter_.setTransform(run.local * toPainter);
  const double thickness = std::max(raw.lineThickness(), raw.pixelSize() / 20);
  if (f.underline)
    painter_.fillRect(QRectF(run.x0, run.y0 + raw.underlinePosition(), run.width, thickness), dc_.textColor);
  if (f.strikeOut)
    painter_.fillRect(QRectF(run.x0, run.y0 - raw.xHeight() / 2 - thickness / 2, run.width, thickness), dc_.textColor);
  painter_.restore();
}

void TOvEmfPlayback::PlayText(const TOvEmfRecord& r, bool wide) {
  const QPointF ref = r.PointL(36);
  const quint32 count = r.U32(44);
  const quint32 offString = r.U32(48);
  const quint32 options = r.U32(52);
  const QRectF rect = r.RectL(56);
  const quint32 offDx = r.U32(72);
  QString text;
  if (count > 0) {
    const uchar* s = r.Span(offString, quint64(count) * (wide ? 2 : 1));
    if (wide) {
      text.resize(qsizetype(count));
      for (quint32 i = 0; i < count; ++i)
        text[qsizetype(i)] = QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i)));
    } else if (options & kEtoGlyphIndex) {
      text = ByteGlyphs(s, count);
    } else {
      text = OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
    }
  }
  QVector<qreal> dx;
  if (offDx != 0 && count > 0) {
    const quint64 step = (options & kEtoPdy) ? 8 : 4;
    r.Need(quint64(offDx) + count * step);
    dx.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
      dx.append(r.I32(offDx + i * step));
  }
  DrawText(ref, text, dx, options, rect);
}

void TOvEmfPlayback::PlaySmallText(const TOvEmfRecord& r) {
  const QPointF ref(r.I32(8), r.I32(12));
  const quint32 count = r.U32(16);
  const quint32 options = r.U32(20);
  quint64 at = 36;
  QRectF rect;
  if (!(options & kEtoNoRect)) {
    rect = r.RectL(36);
    at += 16;
  }
  QString text;
  if (options & kEtoSmallChars) {
    const uchar* s = r.Span(at, count);
    text = (options & kEtoGlyphIndex) ? ByteGlyphs(s, count) : OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
  } else {
    const uchar* s = r.Span(at, quint64(count) * 2);
    for (quint32 i = 0; i < count; ++i)
      text.append(QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i))));
  }
  DrawText(ref, text, {}, options & ~kEtoSmallChars & ~kEtoNoRect, rect);
}
