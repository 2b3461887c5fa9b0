/*
 * Plays the records of a metafile through a QPainter. The constructor fixes the mapping from the
 * reference device to the target, then Run walks the records in order and Dispatch hands each one
 * to the method for its kind. State and object records change dc_ and the handle table, and later
 * drawing records depend on what they left there. The clip and the current path are kept in device
 * coordinates, so a later change of mapping does not move them. Records without a handler are
 * counted by Skip, whereas malformed ones end playback with an exception.
 */
#include "uEmfPlayback.h"

#include "uEmfPlayer.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace {
// Marks an index as a stock object instead of a place in the handle table: 0x80000005 means stock
// object 5.
constexpr quint32 kStockFlag = 0x80000000;
// Bounds the table whatever number of handles the metafile states.
constexpr int kMaxHandles = 65536;
constexpr quint32 kMaxSaveDepth = 4096;

// GDI's COLORREF is 0x00bbggrr.
QColor ColorRef(quint32 c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Restores the painter even when a record throws.
struct PainterGuard {
  QPainter& p;
  // Saves twice, because ApplyClip pops and renews the inner level at each clip change while the
  // outer one keeps the caller's state. Both must still be on the stack when the destructor runs.
  explicit PainterGuard(QPainter& painter) : p(painter) { p.save(); p.save(); }
  ~PainterGuard() { p.restore(); p.restore(); }
};

// Builds the object afresh on each call, so stock objects take no room in the handle table. Index
// 9 and anything above 19 give a default object.
TOvEmfObject StockObject(quint32 index) {
  TOvEmfObject o;
  auto brush = [&](int style, QColor c) { o.kind = TOvEmfObject::Brush; o.brush.style = style; o.brush.color = c; };
  auto pen = [&](int style, QColor c) { o.kind = TOvEmfObject::Pen; o.pen.style = style; o.pen.color = c; };
  switch (index) {
    case 0: brush(0, Qt::white); break;
    case 1: brush(0, QColor(192, 192, 192)); break;
    case 2: brush(0, QColor(128, 128, 128)); break;
    case 3: brush(0, QColor(64, 64, 64)); break;
    case 4: brush(0, Qt::black); break;
    case 5: brush(1, Qt::black); break;
    case 6: pen(0, Qt::white); break;
    case 7: pen(0, Qt::black); break;
    case 8: pen(5, Qt::black); break;
    case 10: case 11: case 16:
      o.kind = TOvEmfObject::Font;
      o.font.face = QStringLiteral("Courier New");
      o.font.height = -13;
      o.font.pitchAndFamily = 0x31;
      break;
    case 12: case 13: case 14: case 17:
      o.kind = TOvEmfObject::Font;
      o.font.face = QStringLiteral("Arial");
      o.font.height = -13;
      break;
    case 15: o.kind = TOvEmfObject::Palette; break;
    case 18: brush(0, Qt::white); break;
    case 19: pen(0, Qt::black); break;
    default: break;
  }
  return o;
}
}  // namespace

TOvEmfPlayback::TOvEmfPlayback(const TOvMetafile& metafile, QPainter& painter, const QRectF& target,
                               TOvEmfSkipped* skipped)
    : mf_(metafile), painter_(painter), base_(painter.transform()), skipped_(skipped) {
  const QRectF frame = metafile.FrameInDevice();
  // Qt applies the leftmost factor first: move the frame's corner to the origin, scale, move to
  // the target, then apply the caller's own transform. With a frame from 100 to 300 and a target
  // 50 wide at 10, x = 200 becomes 100, then 25, then 35.
  deviceToPainter_ = QTransform::fromTranslate(-frame.left(), -frame.top()) *
                     QTransform::fromScale(target.width() / frame.width(), target.height() / frame.height()) *
                     QTransform::fromTranslate(target.left(), target.top()) * base_;
  // Noted once, since it depends on the paint engine and not on any record.
  rasterOps_ = painter.paintEngine() && painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  objects_.resize(size_t(std::clamp(metafile.Handles(), 1, kMaxHandles)));
}

void TOvEmfPlayback::Run() {
  PainterGuard guard(painter_);
  // Backgrounds are filled by the records' own code; Qt's opaque mode
  // would also misplace glyph runs.
  painter_.setBackgroundMode(Qt::TransparentMode);
  const QByteArray& bytes = mf_.Bytes();
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  const quint32 total = quint32(bytes.size());
  quint32 offset = 0;
  // Type and size take 8 bytes, so a shorter remainder ends playback quietly.
  while (offset + 8 <= total) {
    const quint32 size = qFromLittleEndian<quint32>(data + offset + 4);
    // A size below 8 could leave the loop standing still. The size is compared with what remains,
    // because offset + size could wrap around in 32 bits.
    if (size < 8 || size > total - offset)
      OvEmfInvalid();
    const TOvEmfRecord record(data + offset, size);
    if (record.Type() == emr::Eof)
      break;
    Dispatch(record);
    offset += size;
  }
}

// A caller that passed no map gets no counts, and playback goes on the same way.
void TOvEmfPlayback::Skip(quint32 type) {
  if (skipped_)
    ++(*skipped_)[type];
}

// Types with a handler of their own are settled in the switch. The others are offered to PlayShape
// and then to PlayState, each of which returns false for a type it does not know, and only then
// does the record count as skipped.
void TOvEmfPlayback::Dispatch(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::Header: case emr::GdiComment: case emr::SetMapperFlags: case emr::SetStretchBltMode:
    case emr::SetColorAdjustment: case emr::RealizePalette: case emr::SetPaletteEntries:
    case emr::ResizePalette: case emr::SetIcmMode: case emr::CreateColorSpace: case emr::SetColorSpace:
    case emr::DeleteColorSpace: case emr::PixelFormat: case emr::ColorCorrectPalette:
    case emr::SetIcmProfileA: case emr::SetIcmProfileW: case emr::ColorMatchToTargetW:
    case emr::CreateColorSpaceW: case emr::SetLinkedUfis: case emr::ForceUfiMapping:
      return;  // no effect on the picture as drawn here
    case emr::SetLayout:
      if (r.U32(8) & 1)  // LAYOUT_RTL would mirror what follows
        Skip(r.Type());
      return;
    case emr::SetTextJustification:
      if (r.I32(8) != 0)  // extra space in the breaks of text without spacing
        Skip(r.Type());
      return;
    case emr::ExtTextOutW: case emr::PolyTextOutW: PlayText(r, true); return;
    case emr::ExtTextOutA: case emr::PolyTextOutA: PlayText(r, false); return;
    case emr::SmallTextOut: PlaySmallText(r); return;
    case emr::BitBlt: case emr::StretchBlt: case emr::StretchDiBits: case emr::SetDiBitsToDevice:
      PlayRaster(r);
      return;
    case emr::AlphaBlend: case emr::TransparentBlt: PlayBlend(r); return;
    case emr::GradientFill: PlayGradient(r); return;
    case emr::FillRgn: case emr::FrameRgn: case emr::InvertRgn: case emr::PaintRgn:
      PlayRegion(r);
      return;
    case emr::IntersectClipRect: case emr::ExcludeClipRect: case emr::ExtSelectClipRgn:
    case emr::OffsetClipRgn: case emr::SelectClipPath: case emr::SetMetaRgn:
      PlayClip(r);
      return;
    case emr::BeginPath: case emr::EndPath: case emr::CloseFigure: case emr::FillPath:
    case emr::StrokeAndFillPath: case emr::StrokePath: case emr::FlattenPath: case emr::WidenPath:
    case emr::AbortPath:
      PlayPathRecord(r);
      return;
    case emr::SelectObject: case emr::CreatePen: case emr::ExtCreatePen: case emr::CreateBrushIndirect:
    case emr::CreateMonoBrush: case emr::CreateDibPatternBrushPt: case emr::ExtCreateFontIndirectW:
    case emr::DeleteObject: case emr::CreatePalette: case emr::SelectPalette:
      PlayObject(r);
      return;
    default:
      break;
  }
  if (!PlayShape(r) && !PlayState(r))
    Skip(r.Type());
}

// Changing to a mode with free extents keeps the scale the old mode had,
// as GDI does (programs set MM_LOMETRIC, then MM_ANISOTROPIC to turn y).
void TOvEmfPlayback::SetMapMode(int mode) {
  const int old = dc_.mapMode;
  dc_.mapMode = mode;
  // Moving between the two free modes, 7 and 8, leaves the extents alone. Coming from a fixed
  // mode, only their ratio matters: a scale of 0.4 and -0.4 gives a viewport of 400 by -400 over a
  // window of 1000 by 1000, which PageToDevice divides back to the same scale.
  if ((mode == 7 || mode == 8) && old != 7 && old != 8) {
    const QSizeF scale = FixedScale(old);
    dc_.windowExt = QSizeF(1000, 1000);
    dc_.viewportExt = QSizeF(1000 * scale.width(), 1000 * scale.height());
  }
}

// Returns false only for a type it does not handle. A known record with unusable values is ignored
// and still returns true, so it is not counted as skipped.
bool TOvEmfPlayback::PlayState(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::SetMapMode: SetMapMode(r.I32(8)); break;
    case emr::SetBrushOrgEx: dc_.brushOrg = r.PointL(8); break;
    case emr::SetMiterLimit: {
      const float limit = r.F32(8);
      // A limit that is not finite or is below 1 leaves the previous one in force.
      if (std::isfinite(limit) && limit >= 1)
        dc_.miterLimit = limit;
      break;
    }
    case emr::SetWindowExtEx:
      // PageToDevice divides by the window extent, so a zero must not get into dc_.
      if (r.I32(8) != 0 && r.I32(12) != 0)
        dc_.windowExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case emr::SetViewportExtEx:
      if (r.I32(8) != 0 && r.I32(12) != 0)
        dc_.viewportExt = QSizeF(r.I32(8), r.I32(12));
      break;
    case emr::SetWindowOrgEx: dc_.windowOrg = r.PointL(8); break;
    case emr::SetViewportOrgEx: dc_.viewportOrg = r.PointL(8); break;
    case emr::ScaleViewportExtEx: case emr::ScaleWindowExtEx: {
      const qint32 xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      // A zero divisor cannot be used, and a zero multiplier would make the extent zero, which the
      // extent records refuse as well.
      if (xn == 0 || xd == 0 || yn == 0 || yd == 0)
        break;
      QSizeF& ext = r.Type() == emr::ScaleViewportExtEx ? dc_.viewportExt : dc_.windowExt;
      ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
      break;
    }
    case emr::SetBkMode: dc_.bkMode = r.I32(8); break;
    case emr::SetPolyFillMode: dc_.fillMode = r.I32(8); break;
    case emr::SetRop2: dc_.rop2 = r.I32(8); break;
    case emr::SetTextAlign: dc_.textAlign = r.U32(8); break;
    case emr::SetTextColor: dc_.textColor = ColorRef(r.U32(8)); break;
    case emr::SetBkColor: dc_.bkColor = ColorRef(r.U32(8)); break;
    case emr::SetArcDirection: dc_.arcDirection = r.I32(8); break;
    case emr::MoveToEx:
      dc_.current = r.PointL(8);
      // The point goes into the path already mapped, so it stays put when a later record changes
      // the transform.
      if (inPath_)
        path_.moveTo(LogicalToDevice().map(dc_.current));
      break;
    case emr::SaveDc:
      if (saved_.size() < kMaxSaveDepth)
        saved_.push_back(dc_);
      break;
    case emr::RestoreDc: {
      const qint32 rel = r.I32(8);
      // Negative: relative to the top; positive: an absolute level (1-based).
      const qint64 keep = rel < 0 ? qint64(saved_.size()) + rel : qint64(rel) - 1;
      // With three saved states, -1 gives keep 2, the newest, and 1 gives keep 0, the oldest. A
      // value of 0 gives -1 and is ignored, as is a level that does not exist.
      if (keep < 0 || keep >= qint64(saved_.size()))
        break;
      dc_ = saved_[size_t(keep)];
      // Drops the restored level together with the newer ones, so the same level cannot be
      // restored twice.
      saved_.resize(size_t(keep));
      // The painter still has the clip of the state just left, so it has to be brought in line
      // with dc_.
      ApplyClip();
      break;
    }
    case emr::SetWorldTransform:
      dc_.world = QTransform(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      break;
    case emr::ModifyWorldTransform: {
      const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
      switch (r.U32(32)) {
        case 1: dc_.world = QTransform(); break;
        // Here x acts before the present transform, in the next case after it. If the present one
        // moves by 10 and x doubles, 5 becomes 10 and then 20 here, but 15 and then 30 there.
        case 2: dc_.world = x * dc_.world; break;
        case 3: dc_.world = dc_.world * x; break;
        case 4: dc_.world = x; break;
        default: break;
      }
      break;
    }
    case emr::SetPixelV: {
      const QPointF at = r.PointL(8);
      painter_.setTransform(LogicalToPainter());
      painter_.fillRect(QRectF(at, QSizeF(1, 1)), ColorRef(r.U32(16)));
      break;
    }
    default:
      return false;
  }
  return true;
}

void TOvEmfPlayback::PlayObject(const TOvEmfRecord& r) {
  const quint32 type = r.Type();
  const quint32 index = r.U32(8);
  if (type == emr::SelectObject || type == emr::SelectPalette) {
    // Selecting copies the object into dc_, so deleting or replacing the handle later does not
    // change what is selected.
    const TOvEmfObject o = ObjectAt(index);
    switch (o.kind) {
      case TOvEmfObject::Pen: dc_.pen = o.pen; break;
      case TOvEmfObject::Brush: dc_.brush = o.brush; break;
      case TOvEmfObject::Font: dc_.font = o.font; break;
      case TOvEmfObject::Palette: dc_.palette = o.palette; break;
      default: break;
    }
    return;
  }
  if (type == emr::DeleteObject) {
    // Stock indexes have the high bit set and therefore lie beyond the table, so a request to
    // delete one does nothing.
    if (index < objects_.size())
      objects_[index] = TOvEmfObject();
    return;
  }
  TOvEmfObject o;
  switch (type) {
    case emr::CreatePen:
      o.kind = TOvEmfObject::Pen;
      o.pen.style = r.U32(12);
      o.pen.width = r.I32(16);
      o.pen.color = ColorRef(r.U32(24));
      o.pen.cosmetic = o.pen.width <= 0;  // any other width is in logical units
      break;
    case emr::ExtCreatePen: {
      o.kind = TOvEmfObject::Pen;
      o.pen.style = r.U32(28);
      o.pen.width = r.U32(32);
      const quint32 brushStyle = r.U32(36);
      o.pen.color = ColorRef(r.U32(40));
      o.pen.cosmetic = (o.pen.style & 0x000F0000) == 0;
      // This has to come before the dash test below: style 0x10007 turns into 0x10005 here, and
      // its dashes are then not read.
      if (brushStyle == 1)
        o.pen.style = (o.pen.style & ~0xFu) | 5;  // a hollow brush draws nothing
      const quint32 entries = r.U32(48);
      if ((o.pen.style & 0xF) == 7) {
        // All stated entries must be present although at most 64 are kept. The count is widened
        // first, so that multiplying by 4 cannot wrap.
        r.Need(52 + quint64(entries) * 4);
        for (quint32 i = 0; i < entries && i < 64; ++i)
          o.pen.dashes.append(r.U32(52 + quint64(i) * 4));
      }
      break;
    }
    case emr::CreateBrushIndirect:
      o.kind = TOvEmfObject::Brush;
      o.brush.style = r.U32(12);
      o.brush.color = ColorRef(r.U32(16));
      o.brush.hatch = r.U32(20);
      // Other styles are drawn as solid in the recorded colour; pattern brushes arrive in records
      // of their own, handled below.
      if (o.brush.style != 0 && o.brush.style != 1 && o.brush.style != 2)
        o.brush.style = 0;
      break;
    case emr::CreateMonoBrush: case emr::CreateDibPatternBrushPt:
      o.kind = TOvEmfObject::Brush;
      o.brush.style = 3;
      o.brush.mono = type == emr::CreateMonoBrush;
      o.brush.pattern = ReadDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), r.U32(12));
      // A pattern that cannot be decoded turns the brush into a hollow one.
      if (o.brush.pattern.isNull())
        o.brush.style = 1;
      break;
    case emr::ExtCreateFontIndirectW: {
      o.kind = TOvEmfObject::Font;
      TOvEmfFont& f = o.font;
      f.height = r.I32(12);
      f.width = r.I32(16);
      f.escapement = r.I32(20);
      f.orientation = r.I32(24);
      f.weight = r.I32(28);
      f.italic = r.U8(32) != 0;
      f.underline = r.U8(33) != 0;
      f.strikeOut = r.U8(34) != 0;
      f.charSet = r.U8(35);
      f.pitchAndFamily = r.U8(39);
      // The 64 bytes hold 32 UTF-16 units. A name that fills them all has no terminating zero, so
      // the loop is bounded by the count as well.
      const uchar* face = r.Span(40, 64);
      for (int i = 0; i < 32; ++i) {
        const char16_t c = char16_t(qFromLittleEndian<quint16>(face + 2 * i));
        if (c == 0)
          break;
        f.face.append(QChar(c));
      }
      break;
    }
    case emr::CreatePalette: {
      o.kind = TOvEmfObject::Palette;
      const quint16 count = r.U16(14);
      // Checks the whole table before the loop reads from it. Palette entries store red first,
      // unlike the blue-first colours of a bitmap's table.
      const uchar* e = r.Span(16, quint64(count) * 4);
      for (quint16 i = 0; i < count; ++i)
        o.palette.append(qRgb(e[4 * i], e[4 * i + 1], e[4 * i + 2]));
      break;
    }
    default:
      return;
  }
  // An index outside the table is dropped. The object is stored only once it is fully read, so a
  // record that throws leaves the old entry in place.
  if (index < objects_.size())
    objects_[index] = std::move(o);
}

// An index outside the table gives a default object instead of an error.
TOvEmfObject TOvEmfPlayback::ObjectAt(quint32 index) const {
  if (index & kStockFlag)
    return StockObject(index & ~kStockFlag);
  return index < objects_.size() ? objects_[index] : TOvEmfObject();
}

// Without usable device sizes 96 dots per inch are assumed, about 3.78 pixels per millimetre. A
// device 1920 pixels and 508 mm wide gives the same figure.
double TOvEmfPlayback::PxPerMmX() const {
  const QSize mm = mf_.DeviceMillimeters(), dev = mf_.DeviceSize();
  return mm.width() > 0 && dev.width() > 0 ? double(dev.width()) / mm.width() : 96 / 25.4;
}

double TOvEmfPlayback::PxPerMmY() const {
  const QSize mm = mf_.DeviceMillimeters(), dev = mf_.DeviceSize();
  return mm.height() > 0 && dev.height() > 0 ? double(dev.height()) / mm.height() : 96 / 25.4;
}

// Device pixels per logical unit of the modes with a fixed scale; y turns
// up in all but MM_TEXT.
QSizeF TOvEmfPlayback::FixedScale(int mode) const {
  // Each factor is the size of one logical unit in millimetres. A hundredth of an inch is 0.254
  // mm, so at 3.78 pixels per millimetre one LOENGLISH unit is about 0.96 pixels.
  const double x = PxPerMmX(), y = PxPerMmY();
  switch (mode) {
    case 2: return {x * 0.1, -y * 0.1};                        // LOMETRIC
    case 3: return {x * 0.01, -y * 0.01};                      // HIMETRIC
    case 4: return {x * 0.254, -y * 0.254};                    // LOENGLISH
    case 5: return {x * 0.0254, -y * 0.0254};                  // HIENGLISH
    case 6: return {x * 25.4 / 1440, -y * 25.4 / 1440};        // TWIPS
    default: return {1, 1};                                    // TEXT
  }
}

QTransform TOvEmfPlayback::PageToDevice() const {
  double sx = 1, sy = 1;
  if (dc_.mapMode == 7 || dc_.mapMode == 8) {
    sx = dc_.viewportExt.width() / dc_.windowExt.width();
    sy = dc_.viewportExt.height() / dc_.windowExt.height();
    if (dc_.mapMode == 7) {
      // Mode 7 keeps proportions by using the smaller scale on both axes, while each axis keeps
      // its own direction: 2 and -3 become 2 and -2.
      const double m = std::min(std::abs(sx), std::abs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    }
  } else {
    const QSizeF fixed = FixedScale(dc_.mapMode);
    sx = fixed.width();
    sy = fixed.height();
  }
  // The offsets make the window origin land on the viewport origin. With a scale of 2, window
  // origin 100 and viewport origin 10, the offset is -190, and 100 maps to 200 - 190 = 10.
  return QTransform(sx, 0, 0, sy, dc_.viewportOrg.x() - dc_.windowOrg.x() * sx,
                    dc_.viewportOrg.y() - dc_.windowOrg.y() * sy);
}

// Clip lives in reference-device space; the caller's own clip is the state
// saved by the guard, so each change restores it and intersects anew.
void TOvEmfPlayback::ApplyClip() {
  // This also undoes the transform, pen and brush set since the last save, so drawing code has to
  // set what it needs after a clip change. The save that follows renews the level for the next
  // call and for the guard.
  painter_.restore();
  painter_.save();
  if (dc_.clipped) {
    // The painter reads a clip path through its current transform, so the device mapping must be
    // set first. Intersecting keeps the result inside the caller's clip.
    painter_.setTransform(deviceToPainter_);
    painter_.setClipPath(dc_.clip, Qt::IntersectClip);
  }
}

// Expects area in device coordinates, like dc_.clip itself.
void TOvEmfPlayback::CombineClip(const QPainterPath& area, int mode) {
  QPainterPath whole;
  if (!dc_.clipped) {
    // No clip yet is the whole device surface.
    whole.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
  }
  const QPainterPath current = dc_.clipped ? dc_.clip : whole;
  switch (mode) {
    case 1: dc_.clip = current.intersected(area); break;   // RGN_AND
    // Without a clip everything is visible already, and adding an area to that changes nothing.
    case 2: dc_.clip = dc_.clipped ? current.united(area) : whole; break;  // RGN_OR
    case 3: dc_.clip = current.united(area).subtracted(current.intersected(area)); break;
    case 4: dc_.clip = current.subtracted(area); break;    // RGN_DIFF
    case 5: dc_.clip = area; break;                        // RGN_COPY
    // An unknown mode leaves both the clip and the clipped flag as they were.
    default: return;
  }
  dc_.clipped = true;
  ApplyClip();
}

// Reads a region stored as a 32-byte header and a list of 16-byte rectangles, in device
// coordinates. The stated length must lie inside the record, and the count must fit that length:
// two rectangles need 32 + 2 * 16 = 64 bytes.
QPainterPath TOvEmfPlayback::RegionPath(const TOvEmfRecord& r, quint64 offset, quint64 length) const {
  QPainterPath path;
  if (length < 32)
    OvEmfInvalid();
  r.Need(offset + length);
  const quint32 count = r.U32(offset + 8);
  if (32 + quint64(count) * 16 > length)
    OvEmfInvalid();
  for (quint32 i = 0; i < count; ++i)
    path.addRect(r.RectL(offset + 32 + quint64(i) * 16).normalized());
  // With the winding rule, rectangles that overlap add up instead of cancelling each other out. It
  // must be set before simplified(), which uses it to find the outline.
  path.setFillRule(Qt::WindingFill);
  return path.simplified();
}

void TOvEmfPlayback::PlayClip(const TOvEmfRecord& r) {
  switch (r.Type()) {
    case emr::IntersectClipRect: case emr::ExcludeClipRect: {
      QPainterPath area;
      area.addRect(r.RectL(8).normalized());
      // The rectangle is in logical units and is mapped as a path, so it stays exact when the
      // world transform rotates it.
      CombineClip(LogicalToDevice().map(area), r.Type() == emr::IntersectClipRect ? 1 : 4);
      break;
    }
    case emr::ExtSelectClipRgn: {
      const quint32 length = r.U32(8);
      const quint32 mode = r.U32(12);
      // Without region data only mode 5 has an effect, and what remains then is the caller's own
      // clip.
      if (length == 0) {
        if (mode == 5) {  // RGN_COPY without data resets the clip
          dc_.clipped = false;
          dc_.clip = QPainterPath();
          ApplyClip();
        }
        break;
      }
      CombineClip(RegionPath(r, 16, length), int(mode));
      break;
    }
    case emr::OffsetClipRgn:
      if (dc_.clipped) {
        // Subtracting the mapped origin removes the translation and leaves the scale and rotation,
        // as a distance needs. With scale 2 and an origin at 10, a shift of 5 maps to 20 - 10 =
        // 10.
        const QPointF d = LogicalToDevice().map(r.PointL(8)) - LogicalToDevice().map(QPointF(0, 0));
        dc_.clip.translate(d);
        ApplyClip();
      }
      break;
    case emr::SelectClipPath:
      // Only a finished path can become a clip, and it is used up by that. Its points are already
      // in device coordinates, so it is combined without being mapped again.
      if (pathDone_) {
        QPainterPath area = path_;
        area.setFillRule(dc_.fillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
        CombineClip(area, int(r.U32(8)));
        path_ = QPainterPath();
        pathDone_ = false;
      }
      break;
    default:
      break;
  }
}
