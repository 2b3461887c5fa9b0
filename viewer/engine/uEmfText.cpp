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
  const QString family = OvEmfFontFamily(f.face, f.pitchAndFamily);
  const int weight = f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000);
  const QString key = QStringLiteral("%1|%2|%3").arg(family).arg(weight).arg(f.italic);
  auto it = rawFonts_.find(key);
  if (it != rawFonts_.end())
    return it->second;
  QFont font(family);
  font.setPixelSize(int(kBaseSize));
  font.setWeight(QFont::Weight(weight));
  font.setItalic(f.italic);
  font.setKerning(false);
  QRawFont raw = QRawFont::fromFont(font);
  rawFonts_.emplace(key, raw);
  return raw;
}

QRawFont TOvEmfPlayback::RawFont(const TOvEmfFont& f, double em) {
  QRawFont raw = BaseFont(f);
  if (raw.isValid())
    raw.setPixelSize(em);
  return raw;
}

void TOvEmfPlayback::DrawText(QPointF ref, const QString& text, const QVector<qreal>& dx,
                              quint32 options, const QRectF& rect) {
  if (inPath_)
    return;  // text outlines in paths are not replayed
  if (options & kEtoOpaque)
    FillRectLogical(rect.normalized(), dc_.bkColor);
  if (text.isEmpty() || (options & kEtoGlyphIndex))
    return;
  const TOvEmfFont& f = dc_.font;
  const QRawFont base = BaseFont(f);
  if (!base.isValid())
    return;
  double em = 16;
  if (f.height < 0)
    em = -double(f.height);
  else if (f.height > 0)
    em = f.height * kBaseSize / std::max(1.0, base.ascent() + base.descent());
  const QTransform toPainter = LogicalToPainter();
  if (em * std::sqrt(std::abs(toPainter.determinant())) < 0.2 || em > 1e6)
    return;
  const QRawFont raw = RawFont(f, em);
  const QVector<quint32> glyphs = raw.glyphIndexesForString(text);
  QVector<QPointF> positions(glyphs.size());
  double x = 0;
  const QVector<QPointF> advances = dx.size() >= glyphs.size() ? QVector<QPointF>()
                                                                 : raw.advancesForGlyphIndexes(glyphs);
  for (int i = 0; i < glyphs.size(); ++i) {
    positions[i] = QPointF(x, 0);
    x += advances.isEmpty() ? dx[i] : advances[i].x();
  }
  const double width = x;
  // Horizontal stretch of a font with a set average width.
  double stretch = 1.0;
  if (f.width > 0 && raw.averageCharWidth() > 0)
    stretch = f.width / raw.averageCharWidth();
  const quint32 align = dc_.textAlign;
  if (align & kTaUpdateCp)
    ref = dc_.current;
  double x0 = 0;
  if ((align & kTaHorizontal) == 6)
    x0 = -width / 2;
  else if ((align & kTaHorizontal) == 2)
    x0 = -width;
  double y0 = raw.ascent();
  if ((align & kTaVertical) == 24)
    y0 = 0;
  else if ((align & kTaVertical) == 8)
    y0 = -raw.descent();
  if (align & kTaUpdateCp) {
    if ((align & kTaHorizontal) == 0)
      dc_.current.rx() += width;
    else if ((align & kTaHorizontal) == 2)
      dc_.current.rx() -= width;
  }
  // Glyphs stay upright on the device even when the mapping turns y up.
  QTransform local;
  local.rotate(-f.escapement / 10.0);
  if (LogicalToDevice().determinant() < 0)
    local = local * QTransform::fromScale(1, -1);
  local = local * QTransform::fromTranslate(ref.x(), ref.y());
  painter_.save();
  if (options & kEtoClipped) {
    painter_.setTransform(toPainter);
    painter_.setClipRect(rect.normalized(), Qt::IntersectClip);
  }
  painter_.setTransform(local * toPainter);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (dc_.bkMode == 2 && !(options & kEtoOpaque))
    painter_.fillRect(QRectF(x0, y0 - raw.ascent(), width, raw.ascent() + raw.descent()), dc_.bkColor);
  for (QPointF& p : positions)
    p = QPointF((p.x() + x0) / stretch, y0);
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter_.setTransform(QTransform::fromScale(stretch, 1) * local * toPainter);
  painter_.setPen(dc_.textColor);
  painter_.drawGlyphRun(QPointF(0, 0), run);
  painter_.setTransform(local * toPainter);
  const double thickness = std::max(raw.lineThickness(), em / 20);
  if (f.underline)
    painter_.fillRect(QRectF(x0, y0 + raw.underlinePosition(), width, thickness), dc_.textColor);
  if (f.strikeOut)
    painter_.fillRect(QRectF(x0, y0 - raw.xHeight() / 2 - thickness / 2, width, thickness), dc_.textColor);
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
    text = OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
  } else {
    const uchar* s = r.Span(at, quint64(count) * 2);
    for (quint32 i = 0; i < count; ++i)
      text.append(QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i))));
  }
  DrawText(ref, text, {}, options & ~kEtoSmallChars & ~kEtoNoRect, rect);
}
