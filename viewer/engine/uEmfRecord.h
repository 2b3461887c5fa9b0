/*
 * Reads fields out of one record and names the record types. A TOvEmfRecord is a view given a
 * start and a size; its readers take byte offsets from that start, go through Need and turn
 * little-endian values into host order. Type is the value at offset 0, to be compared with the emr
 * constants. A failed check leaves by exception through OvEmfInvalid, so the readers return plain
 * values and no error codes.
 */
#pragma once
// Bounds-checked access to one EMF record. Every field read checks the
// record's stated size, so a short or lying record ends playing with
// "Metafile is not valid" instead of reading past the buffer.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <cstring>

[[noreturn]] void OvEmfInvalid();

// "EMR_MASKBLT" and so on; "record type N" for a type the format does not name.
QString OvEmfRecordName(quint32 type);

class TOvEmfRecord {
public:
  // The caller must make sure that size bytes exist at data, since the checks compare with size
  // alone. The view holds a bare pointer, so the buffer must outlive it.
  TOvEmfRecord(const uchar* data, quint32 size) : p_(data), size_(size) {}

  quint32 Type() const { return U32(0); }
  quint32 Size() const { return size_; }
  // bytes counts from the record's start, not from a field: with size 100, I32(96) needs 100 and
  // passes, I32(97) needs 101 and throws.
  void Need(quint64 bytes) const {
    if (bytes > size_)
      OvEmfInvalid();
  }
  // The sum is formed in 64 bits, so two 32-bit numbers taken from a record cannot wrap round to a
  // small value and pass.
  const uchar* Span(quint64 offset, quint64 length) const {
    Need(offset + length);
    return p_ + offset;
  }
  qint32 I32(quint64 o) const { Need(o + 4); return qFromLittleEndian<qint32>(p_ + o); }
  quint32 U32(quint64 o) const { Need(o + 4); return qFromLittleEndian<quint32>(p_ + o); }
  qint16 I16(quint64 o) const { Need(o + 2); return qFromLittleEndian<qint16>(p_ + o); }
  quint16 U16(quint64 o) const { Need(o + 2); return qFromLittleEndian<quint16>(p_ + o); }
  quint8 U8(quint64 o) const { Need(o + 1); return p_[o]; }
  float F32(quint64 o) const {
    const quint32 bits = U32(o);
    float f;
    static_assert(sizeof f == sizeof bits);
    // memcpy reinterprets the bits without breaking the aliasing rules. NaN and infinity come
    // through as stored.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  QPointF PointL(quint64 o) const { return QPointF(I32(o), I32(o + 4)); }
  QPointF PointS(quint64 o) const { return QPointF(I16(o), I16(o + 2)); }
  // RECTL: left, top, right, bottom.
  QRectF RectL(quint64 o) const { return QRectF(PointL(o), PointL(o + 8)); }

private:
  const uchar* p_;
  quint32 size_;
};

// Record types as stored.
namespace emr {
// The values are the numbers in the file, so they must not be renumbered; 69, 107 and 117 have no
// name here. Being unscoped with quint32 beneath, they compare with Type() without a cast.
enum : quint32 {
  Header = 1, PolyBezier = 2, Polygon = 3, Polyline = 4, PolyBezierTo = 5, PolylineTo = 6,
  PolyPolyline = 7, PolyPolygon = 8, SetWindowExtEx = 9, SetWindowOrgEx = 10,
  SetViewportExtEx = 11, SetViewportOrgEx = 12, SetBrushOrgEx = 13, Eof = 14, SetPixelV = 15,
  SetMapperFlags = 16, SetMapMode = 17, SetBkMode = 18, SetPolyFillMode = 19, SetRop2 = 20,
  SetStretchBltMode = 21, SetTextAlign = 22, SetColorAdjustment = 23, SetTextColor = 24,
  SetBkColor = 25, OffsetClipRgn = 26, MoveToEx = 27, SetMetaRgn = 28, ExcludeClipRect = 29,
  IntersectClipRect = 30, ScaleViewportExtEx = 31, ScaleWindowExtEx = 32, SaveDc = 33,
  RestoreDc = 34, SetWorldTransform = 35, ModifyWorldTransform = 36, SelectObject = 37,
  CreatePen = 38, CreateBrushIndirect = 39, DeleteObject = 40, AngleArc = 41, Ellipse = 42,
  Rectangle = 43, RoundRect = 44, Arc = 45, Chord = 46, Pie = 47, SelectPalette = 48,
  CreatePalette = 49, SetPaletteEntries = 50, ResizePalette = 51, RealizePalette = 52,
  ExtFloodFill = 53, LineTo = 54, ArcTo = 55, PolyDraw = 56, SetArcDirection = 57,
  SetMiterLimit = 58, BeginPath = 59, EndPath = 60, CloseFigure = 61, FillPath = 62,
  StrokeAndFillPath = 63, StrokePath = 64, FlattenPath = 65, WidenPath = 66,
  SelectClipPath = 67, AbortPath = 68, GdiComment = 70, FillRgn = 71, FrameRgn = 72,
  InvertRgn = 73, PaintRgn = 74, ExtSelectClipRgn = 75, BitBlt = 76, StretchBlt = 77,
  MaskBlt = 78, PlgBlt = 79, SetDiBitsToDevice = 80, StretchDiBits = 81,
  ExtCreateFontIndirectW = 82, ExtTextOutA = 83, ExtTextOutW = 84, PolyBezier16 = 85,
  Polygon16 = 86, Polyline16 = 87, PolyBezierTo16 = 88, PolylineTo16 = 89,
  PolyPolyline16 = 90, PolyPolygon16 = 91, PolyDraw16 = 92, CreateMonoBrush = 93,
  CreateDibPatternBrushPt = 94, ExtCreatePen = 95, PolyTextOutA = 96, PolyTextOutW = 97,
  SetIcmMode = 98, CreateColorSpace = 99, SetColorSpace = 100, DeleteColorSpace = 101,
  GlsRecord = 102, GlsBoundedRecord = 103, PixelFormat = 104, DrawEscape = 105, ExtEscape = 106,
  SmallTextOut = 108, ForceUfiMapping = 109, NamedEscape = 110, ColorCorrectPalette = 111,
  SetIcmProfileA = 112, SetIcmProfileW = 113, AlphaBlend = 114, SetLayout = 115, TransparentBlt = 116,
  GradientFill = 118, SetLinkedUfis = 119, SetTextJustification = 120, ColorMatchToTargetW = 121,
  CreateColorSpaceW = 122,
};
}  // namespace emr
