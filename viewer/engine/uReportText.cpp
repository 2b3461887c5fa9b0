/*
 * Turns the picture of a page into searchable text and, on request, a box for each character.
 * TextReader walks the EMF records in order, tracks only the drawing state that places text, and
 * makes one Run of each text record it can read, in device pixels. Assemble sorts the runs into
 * lines and joins them. OvFindInText returns positions in that text and OvHitRects looks up the
 * same positions in the boxes, so text and boxes must match index by index, separators included.
 */
#include "uReportText.h"

#include "uEmfPlayer.h"
#include "uEmfRecord.h"

#include "OvAnsi.h"

#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {
constexpr quint32 kTaUpdateCp = 1;
// Masks, not flags: centre (6) contains the bit of right (2), and baseline (24) that of bottom
// (8), so the masked value has to be compared whole.
constexpr quint32 kTaHorizontal = 6;  // TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6
constexpr quint32 kTaVertical = 24;   // TA_TOP 0, TA_BOTTOM 8, TA_BASELINE 24
constexpr quint32 kEtoGlyphIndex = 0x10;
constexpr quint32 kEtoPdy = 0x2000;
constexpr quint32 kEtoNoRect = 0x100;
constexpr quint32 kEtoSmallChars = 0x200;
// Cell of a typical face per pixel of character height (ascent, descent).
constexpr double kAscent = 0.905, kDescent = 0.212;

// A negative height is the character height, a positive one the whole cell, and 0 a default;
// escapement is in tenths of a degree, counterclockwise.
struct Font {
  qint32 height = 0;
  qint32 escapement = 0;
};

// The part of the device context that places text.
struct Dc {
  int mapMode = 1;
  QPointF windowOrg, viewportOrg;
  QSizeF windowExt{1, 1}, viewportExt{1, 1};
  QTransform world;
  quint32 textAlign = 0;
  QPointF current;
  // A copy, so deleting the font's handle leaves the selected font in force, and SaveDc keeps it
  // with the rest.
  Font font;
};

// One placed text record. The boxes stay empty unless asked for; otherwise there is one per
// character of text.
struct Run {
  QString text;
  QVector<QRectF> boxes;  // device pixels
  QPointF origin;         // left end of the baseline, device pixels
  double height = 1;      // cell height, device pixels
};

class TextReader {
public:
  TextReader(const TOvMetafile& mf, bool withBoxes) : mf_(mf), boxes_(withBoxes) {}
  std::vector<Run> Read();

private:
  void Dispatch(const TOvEmfRecord& r);
  void ReadEmrText(const TOvEmfRecord& r, quint64 at, bool wide);
  void ReadSmallText(const TOvEmfRecord& r);
  void AddRun(QPointF ref, const QString& text, const QVector<qreal>& dx);
  QTransform PageToDevice() const;
  QSizeF PxPerMm() const;

  const TOvMetafile& mf_;
  bool boxes_;
  Dc dc_;
  std::vector<Dc> saved_;
  std::map<quint32, Font> fonts_;
  std::vector<Run> runs_;
};

QTransform XForm(const TOvEmfRecord& r, quint64 o) {
  return QTransform(r.F32(o), r.F32(o + 4), r.F32(o + 8), r.F32(o + 12), r.F32(o + 16), r.F32(o + 20));
}

// Moves runs_ out and leaves the drawing state as the last record set it, so a reader serves for
// one call.
std::vector<Run> TextReader::Read() {
  const QByteArray& bytes = mf_.Bytes();
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  const quint32 total = quint32(bytes.size());
  // FromBytes has checked the chain of record sizes.
  for (quint32 offset = 0; offset + 8 <= total;) {
    const quint32 size = qFromLittleEndian<quint32>(data + offset + 4);
    const TOvEmfRecord r(data + offset, size);
    if (r.Type() == emr::Eof) break;
    Dispatch(r);
    offset += size;
  }
  return std::move(runs_);
}

void TextReader::Dispatch(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::SetMapMode: dc_.mapMode = int(r.U32(8)); break;
    case emr::SetWindowExtEx: dc_.windowExt = QSizeF(r.I32(8), r.I32(12)); break;
    case emr::SetWindowOrgEx: dc_.windowOrg = r.PointL(8); break;
    case emr::SetViewportExtEx: dc_.viewportExt = QSizeF(r.I32(8), r.I32(12)); break;
    case emr::SetViewportOrgEx: dc_.viewportOrg = r.PointL(8); break;
    case emr::ScaleViewportExtEx:
    case emr::ScaleWindowExtEx: {
      QSizeF& ext = r.Type() == emr::ScaleViewportExtEx ? dc_.viewportExt : dc_.windowExt;
      // A zero divisor leaves the extent as it was.
      if (r.I32(12) != 0 && r.I32(20) != 0)
        ext = QSizeF(ext.width() * r.I32(8) / r.I32(12), ext.height() * r.I32(16) / r.I32(20));
      break;
    }
    case emr::SaveDc: saved_.push_back(dc_); break;
    case emr::RestoreDc: {
      const qint32 n = r.I32(8);
      // Negative: that many back; positive: the n-th saved state.
      const qint64 keep = n < 0 ? qint64(saved_.size()) + n : qint64(n) - 1;
      // With three states saved, -1 gives keep 2: the third is restored and two remain. 1 gives
      // keep 0: the first is restored and none remain. A number outside the stack changes nothing.
      if (keep >= 0 && keep < qint64(saved_.size())) {
        dc_ = saved_[size_t(keep)];
        saved_.resize(size_t(keep));
      }
      break;
    }
    case emr::SetWorldTransform: dc_.world = XForm(r, 8); break;
    case emr::ModifyWorldTransform: {
      const QTransform x = XForm(r, 8);
      // The order of the product matters: in mode 2 the new transform acts on a point before the
      // present one, in mode 3 after it.
      switch (r.U32(32)) {
        case 1: dc_.world = QTransform(); break;
        case 2: dc_.world = x * dc_.world; break;
        case 3: dc_.world = dc_.world * x; break;
        case 4: dc_.world = x; break;
        default: break;
      }
      break;
    }
    case emr::MoveToEx: dc_.current = r.PointL(8); break;
    case emr::SetTextAlign: dc_.textAlign = r.U32(8); break;
    case emr::ExtCreateFontIndirectW: fonts_[r.U32(8)] = Font{r.I32(12), r.I32(20)}; break;
    case emr::SelectObject: {
      const quint32 h = r.U32(8);
      // Pens and brushes are selected by this record too, so a handle that is no known font leaves
      // the font alone.
      if (const auto f = fonts_.find(h); f != fonts_.end()) dc_.font = f->second;
      else if (h >= 0x8000000Au && h <= 0x80000011u) dc_.font = Font{};  // stock fonts
      break;
    }
    case emr::DeleteObject: fonts_.erase(r.U32(8)); break;
    case emr::ExtTextOutA:
    case emr::ExtTextOutW: ReadEmrText(r, 36, r.Type() == emr::ExtTextOutW); break;
    case emr::PolyTextOutA:
    case emr::PolyTextOutW: {
      const quint32 count = r.U32(36);
      // Widened to 64 bits, because a large count times 40 could wrap to a small number and pass
      // the check.
      r.Need(40 + quint64(count) * 40);
      for (quint32 i = 0; i < count; ++i) ReadEmrText(r, 40 + quint64(i) * 40, r.Type() == emr::PolyTextOutW);
      break;
    }
    case emr::SmallTextOut: ReadSmallText(r); break;
    default: break;
  }
}

// An EMRTEXT block at offset at: reference point, count, string and spacing.
void TextReader::ReadEmrText(const TOvEmfRecord& r, quint64 at, bool wide) {
  const QPointF ref = r.PointL(at);
  const quint32 count = r.U32(at + 8);
  // Both offsets count from the start of the record, not of this block, also for the blocks of a
  // PolyTextOut.
  const quint32 offString = r.U32(at + 12);
  const quint32 options = r.U32(at + 16);
  const quint32 offDx = r.U32(at + 36);
  // Glyph indexes are numbers within a font, not characters, so such a string yields no text.
  if (count == 0 || (options & kEtoGlyphIndex)) return;
  const uchar* s = r.Span(offString, quint64(count) * (wide ? 2 : 1));
  QString text;
  if (wide) {
    text.resize(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) text[qsizetype(i)] = QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i)));
  } else {
    text = OvFromAnsi(reinterpret_cast<const char*>(s), qsizetype(count));
  }
  QVector<qreal> dx;
  // With kEtoPdy each entry is an x, y pair of 8 bytes, of which only x is used. Without spacing,
  // AddRun estimates the widths.
  if (offDx != 0) {
    const quint64 step = (options & kEtoPdy) ? 8 : 4;
    r.Need(quint64(offDx) + count * step);
    dx.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) dx.append(r.I32(offDx + i * step));
  }
  AddRun(ref, text, dx);
}

void TextReader::ReadSmallText(const TOvEmfRecord& r) {
  const QPointF ref(r.I32(8), r.I32(12));
  const quint32 count = r.U32(16);
  const quint32 options = r.U32(20);
  if (count == 0 || (options & kEtoGlyphIndex)) return;
  // The string follows the fixed fields directly, or after a 16-byte rectangle when there is one.
  const quint64 at = (options & kEtoNoRect) ? 36 : 52;
  QString text;
  if (options & kEtoSmallChars) {
    text = OvFromAnsi(reinterpret_cast<const char*>(r.Span(at, count)), qsizetype(count));
  } else {
    const uchar* s = r.Span(at, quint64(count) * 2);
    for (quint32 i = 0; i < count; ++i) text.append(QChar(char16_t(qFromLittleEndian<quint16>(s + 2 * i))));
  }
  AddRun(ref, text, {});
}

// Falls back to 96 dots per inch for a direction whose device size is missing.
QSizeF TextReader::PxPerMm() const {
  const QSize mm = mf_.DeviceMillimeters(), dev = mf_.DeviceSize();
  return QSizeF(mm.width() > 0 && dev.width() > 0 ? double(dev.width()) / mm.width() : 96 / 25.4,
                mm.height() > 0 && dev.height() > 0 ? double(dev.height()) / mm.height() : 96 / 25.4);
}

// The mapping modes as the device context defines them.
QTransform TextReader::PageToDevice() const {
  const QSizeF px = PxPerMm();
  double sx = 1, sy = 1;
  // Modes 2 to 6 have fixed units (0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch, 1/1440 inch) with y
  // pointing up, hence the minus. At 4 pixels per mm, 100 units of mode 2 make 40 pixels.
  switch (dc_.mapMode) {
    case 2: sx = px.width() * 0.1; sy = -px.height() * 0.1; break;
    case 3: sx = px.width() * 0.01; sy = -px.height() * 0.01; break;
    case 4: sx = px.width() * 0.254; sy = -px.height() * 0.254; break;
    case 5: sx = px.width() * 0.0254; sy = -px.height() * 0.0254; break;
    case 6: sx = px.width() * 25.4 / 1440; sy = -px.height() * 25.4 / 1440; break;
    case 7:
    case 8:
      if (dc_.windowExt.width() == 0 || dc_.windowExt.height() == 0) break;
      sx = dc_.viewportExt.width() / dc_.windowExt.width();
      sy = dc_.viewportExt.height() / dc_.windowExt.height();
      // Mode 7 keeps both axes at the smaller scale but with their own signs: 0.5 and -0.4 become
      // 0.4 and -0.4.
      if (dc_.mapMode == 7) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  // The shift makes the window origin land exactly on the viewport origin.
  return QTransform(sx, 0, 0, sy, dc_.viewportOrg.x() - dc_.windowOrg.x() * sx,
                    dc_.viewportOrg.y() - dc_.windowOrg.y() * sy);
}

void TextReader::AddRun(QPointF ref, const QString& text, const QVector<qreal>& dx) {
  const QTransform toDevice = dc_.world * PageToDevice();
  // Height -20 gives an em of 20; height 20 includes ascent and descent, so the em is 20 / 1.117,
  // about 17.9.
  double em = dc_.font.height < 0 ? -double(dc_.font.height) : dc_.font.height > 0 ? dc_.font.height / (kAscent + kDescent) : 16;
  QVector<double> x(text.size() + 1);
  // Running character edges in logical units. Without given spacing a character counts as 0.55 em:
  // at em 20, three characters have edges 0, 11, 22, 33.
  for (qsizetype i = 0; i < text.size(); ++i) x[i + 1] = x[i] + (i < dx.size() ? dx[i] : 0.55 * em);
  const double width = x.last();
  const quint32 align = dc_.textAlign;
  // The text starts at the current position and moves it on, so that the next run continues there;
  // centred text leaves it in place.
  if (align & kTaUpdateCp) {
    ref = dc_.current;
    if ((align & kTaHorizontal) == 0) dc_.current.rx() += width;
    else if ((align & kTaHorizontal) == 2) dc_.current.rx() -= width;
  }
  const double x0 = (align & kTaHorizontal) == 6 ? -width / 2 : (align & kTaHorizontal) == 2 ? -width : 0;
  // Offset from the reference point down to the baseline: at em 20, top alignment gives 18.1 and
  // bottom alignment -4.24.
  const double baseline = (align & kTaVertical) == 24 ? 0 : (align & kTaVertical) == 8 ? -kDescent * em : kAscent * em;

  // Along the baseline and up from it on the device; text stays upright
  // there whichever way the mapping turns the y axis.
  const QPointF origin = toDevice.map(ref);
  // Mapping one unit along each axis gives the device scale and direction without the shift.
  const QPointF unitX = toDevice.map(ref + QPointF(1, 0)) - origin;
  const QPointF unitY = toDevice.map(ref + QPointF(0, 1)) - origin;
  const double scaleX = std::hypot(unitX.x(), unitX.y()), scaleY = std::hypot(unitY.x(), unitY.y());
  // Subtracted because device y points down: an escapement of 900 on an unrotated page turns along
  // to (0, -1), straight up.
  const double angle = std::atan2(unitX.y(), unitX.x()) - dc_.font.escapement / 10.0 * M_PI / 180.0;
  const QPointF along(std::cos(angle), std::sin(angle));
  const QPointF down(-along.y(), along.x());
  auto at = [&](double u, double v) { return origin + along * (u * scaleX) + down * (v * scaleY); };

  Run run;
  run.text = text;
  run.origin = at(x0, baseline);
  // Kept above zero, since Assemble's strict comparison would otherwise split runs on one and the
  // same baseline.
  run.height = std::max(1e-6, (kAscent + kDescent) * em * scaleY);
  if (boxes_) {
    run.boxes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
      const double u0 = x0 + x[i], u1 = x0 + x[i + 1];
      const double top = baseline - kAscent * em, bottom = baseline + kDescent * em;
      const QPolygonF cell({at(u0, top), at(u1, top), at(u1, bottom), at(u0, bottom)});
      // An upright rectangle around the cell, so for slanted text it is larger than the cell
      // itself.
      run.boxes.append(cell.boundingRect());
    }
  }
  runs_.push_back(std::move(run));
}

// Lines from the top, runs of a line from the left. A run belongs to a line
// when its baseline is within half a cell of the line's first run.
TOvPageText Assemble(std::vector<Run> runs, const QRectF& frame, bool withBoxes) {
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.origin.y() < b.origin.y(); });
  TOvPageText page;
  const QRectF none;
  // Boxes become fractions of the frame: with a frame 1000 wide starting at 100, a left edge at
  // 350 becomes 0.25. The caller guarantees a frame with a size.
  auto toPage = [&frame](const QRectF& r) {
    return QRectF((r.left() - frame.left()) / frame.width(), (r.top() - frame.top()) / frame.height(),
                  r.width() / frame.width(), r.height() / frame.height());
  };
  for (size_t first = 0; first < runs.size();) {
    size_t end = first + 1;
    // Measured from the line's first run, so small steps cannot add up and pull in the next line.
    // At cell height 20, a baseline 9 pixels lower still joins and one 10 lower does not.
    while (end < runs.size() &&
           runs[end].origin.y() - runs[first].origin.y() < 0.5 * std::min(runs[first].height, runs[end].height))
      ++end;
    std::stable_sort(runs.begin() + qsizetype(first), runs.begin() + qsizetype(end),
                     [](const Run& a, const Run& b) { return a.origin.x() < b.origin.x(); });
    if (first > 0) {
      page.text += u'\n';
      // The separator gets a null box to keep the boxes in step with the text.
      if (withBoxes) page.boxes.append(none);
    }
    for (size_t i = first; i < end; ++i) {
      if (i > first) {
        page.text += u' ';
        if (withBoxes) page.boxes.append(none);
      }
      page.text += runs[i].text;
      if (withBoxes)
        for (const QRectF& b : runs[i].boxes) page.boxes.append(toPage(b));
    }
    first = end;
  }
  return page;
}
}  // namespace

TOvPageText OvPageText(const QByteArray& emf, bool withBoxes) {
  const std::unique_ptr<TOvMetafile> mf = TOvMetafile::FromBytes(emf);
  QRectF frame = mf->FrameInDevice();
  // Written with a negation so that a NaN size is caught as well; Assemble divides by both sides.
  if (!(frame.width() > 0) || !(frame.height() > 0)) frame = QRectF(0, 0, 1, 1);
  return Assemble(TextReader(*mf, withBoxes).Read(), frame, withBoxes);
}

QVector<int> OvFindInText(const QString& text, const QString& what, bool matchCase) {
  QVector<int> starts;
  // An empty search text would match without advancing, and the loop below would not end.
  if (what.isEmpty()) return starts;
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // Goes on behind each hit, so hits do not overlap: "aa" in "aaaa" is found at 0 and 2.
  for (qsizetype at = text.indexOf(what, 0, cs); at >= 0; at = text.indexOf(what, at + what.size(), cs))
    starts.append(int(at));
  return starts;
}

// Gives one rectangle for each line a hit touches. Positions outside the boxes are passed over, so
// a page read without boxes yields none.
QVector<QRectF> OvHitRects(const TOvPageText& page, int start, int length) {
  QVector<QRectF> rects;
  for (int i = std::max(0, start); i < start + length && i < page.boxes.size(); ++i) {
    const QRectF& b = page.boxes[i];
    // Separators have no place on the page.
    if (b.isNull()) continue;
    // The next character of the same line widens the last rectangle.
    if (!rects.isEmpty() && std::abs(rects.last().center().y() - b.center().y()) < b.height() / 2)
      rects.last() = rects.last().united(b);
    else
      rects.append(b);
  }
  return rects;
}
