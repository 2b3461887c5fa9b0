/*
 * Builds EMF files record by record and measures text for them. The drawing methods pack their
 * fields little-endian into a payload and pass it to Record, which adds the head and appends it to
 * records_, so the order of calls is the order in the file. Methods that create an object return a
 * handle for Select and Delete. Finish puts the header in front and the end record behind, using
 * the counts gathered on the way. The functions at the end find a font of matching widths and give
 * advances in the form that TextOut takes as dx.
 */
#include "uEmfWriter.h"

#include <QFont>
#include <QRawFont>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {
void Put32(QByteArray& b, quint32 v) {
  char c[4];
  qToLittleEndian(v, c);
  b.append(c, 4);
}
void PutI(QByteArray& b, qint32 v) { Put32(b, quint32(v)); }
void Put16(QByteArray& b, quint16 v) {
  char c[2];
  qToLittleEndian(v, c);
  b.append(c, 2);
}
// The bits of the float are stored unchanged: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
void PutF(QByteArray& b, float f) {
  quint32 v;
  std::memcpy(&v, &f, 4);
  Put32(b, v);
}
// QRect's right and bottom are the last pixels inside, so the corners written are inclusive:
// QRect(0, 0, 10, 5) gives 0, 0, 9, 4.
void PutRect(QByteArray& b, const QRect& r) {
  PutI(b, r.left()); PutI(b, r.top()); PutI(b, r.right()); PutI(b, r.bottom());
}
// Windows colour order with red in the lowest byte: pure red is 0x0000FF, pure blue 0xFF0000.
// Alpha is dropped.
quint32 Ref(QColor c) { return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16; }
// EMF records must have a length divisible by four: 5 bytes become 8, and 8 stay 8.
QByteArray Pad(QByteArray b) {
  while (b.size() % 4)
    b.append('\0');
  return b;
}

// The head the blit records share: destination, raster operation (or blend
// function, or transparent colour), source origin and transform, source
// background colour and usage, and where the source DIB lies (none: 0).
QByteArray BlitHead(const QRect& dest, quint32 op, quint32 background, quint32 offBmi, const QByteArray& info,
                    const QByteArray& bits) {
  // An empty info means that there is no source bitmap, and both offsets are then written as 0.
  const bool dib = !info.isEmpty();
  QByteArray b;
  // The destination is written twice, first as the bounds of the record with corners, then as
  // position and size.
  PutRect(b, dest);
  PutI(b, dest.x()); PutI(b, dest.y()); PutI(b, dest.width()); PutI(b, dest.height());
  Put32(b, op); PutI(b, 0); PutI(b, 0);
  // The identity transform: the source is not scaled or turned.
  for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF(b, f);
  Put32(b, background); Put32(b, 0);
  // Offsets count from the start of the record, and the bits follow the info directly: info of 40
  // bytes at 100 puts the bits at 140. Callers must append both in this order.
  Put32(b, dib ? offBmi : 0); Put32(b, quint32(info.size()));
  Put32(b, dib ? offBmi + quint32(info.size()) : 0); Put32(b, quint32(bits.size()));
  return b;
}
}  // namespace

TOvEmfWriter::TOvEmfWriter(QSize device, QSizeF millimeters) : device_(device), mm_(millimeters) {}

TOvEmfWriter TOvEmfWriter::A4(int dpi, bool landscape) {
  QSizeF mm(210, 297);
  if (landscape)
    mm.transpose();
  // An inch has 25.4 mm: at 600 dpi an upright A4 page is 4961 x 7016 pixels.
  const QSize px(int(std::lround(mm.width() / 25.4 * dpi)), int(std::lround(mm.height() / 25.4 * dpi)));
  return TOvEmfWriter(px, mm);
}

// Nearly every record goes through here. The size written includes the 8 bytes of type and size
// and the padding: a payload of 5 bytes is padded to 8 and gives a size of 16.
void TOvEmfWriter::Record(quint32 type, const QByteArray& payload) {
  const QByteArray body = Pad(payload);
  Put32(records_, type);
  Put32(records_, quint32(body.size() + 8));
  records_.append(body);
  ++count_;
}

// The bytes must already hold type, size and padding. They are counted as one record, so pass one
// at a time, or the count in the header is wrong.
void TOvEmfWriter::RawRecord(const QByteArray& bytes) {
  records_.append(bytes);
  ++count_;
}

void TOvEmfWriter::Ints(quint32 type, std::initializer_list<qint64> values) {
  QByteArray b;
  // Each value is cut to its low 32 bits, so signed and unsigned fields both fit: -1 and
  // 0xFFFFFFFF write the same four bytes.
  for (qint64 v : values)
    Put32(b, quint32(v));
  Record(type, b);
}

// The methods made by these two macros differ only in the record number, the second argument; the
// payload is one or two signed integers.
#define ONE_INT(Name, type)            \
  void TOvEmfWriter::Name(int v) {     \
    QByteArray b;                      \
    PutI(b, v);                        \
    Record(type, b);                   \
  }
ONE_INT(SetMapMode, 17)
ONE_INT(SetBkMode, 18)
ONE_INT(SetPolyFillMode, 19)
ONE_INT(SetRop2, 20)
ONE_INT(RestoreDc, 34)
ONE_INT(SelectClipPath, 67)
#undef ONE_INT

#define TWO_INT(Name, type)               \
  void TOvEmfWriter::Name(int a, int c) { \
    QByteArray b;                         \
    PutI(b, a);                           \
    PutI(b, c);                           \
    Record(type, b);                      \
  }
TWO_INT(SetWindowExt, 9)
TWO_INT(SetWindowOrg, 10)
TWO_INT(SetViewportExt, 11)
TWO_INT(SetViewportOrg, 12)
TWO_INT(MoveTo, 27)
TWO_INT(LineTo, 54)
#undef TWO_INT

void TOvEmfWriter::SetBkColor(QColor c) { QByteArray b; Put32(b, Ref(c)); Record(25, b); }
void TOvEmfWriter::SetTextColor(QColor c) { QByteArray b; Put32(b, Ref(c)); Record(24, b); }
void TOvEmfWriter::SetTextAlign(quint32 a) { QByteArray b; Put32(b, a); Record(22, b); }
void TOvEmfWriter::SaveDc() { Record(33, {}); }

void TOvEmfWriter::SetWorldTransform(const QTransform& t) {
  QByteArray b;
  // The order is that of the XFORM structure, the translation last, with each value narrowed to
  // float.
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    PutF(b, float(v));
  Record(35, b);
}

void TOvEmfWriter::ModifyWorldTransform(const QTransform& t, int mode) {
  QByteArray b;
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    PutF(b, float(v));
  PutI(b, mode);
  Record(36, b);
}

// Handles are counted up and never given out again, not even after Delete. Finish relies on this
// when it writes nextHandle_ as the size of the handle table.
quint32 TOvEmfWriter::CreatePen(int style, int width, QColor color) {
  const quint32 h = nextHandle_++;
  QByteArray b;
  // The width is a point in this record and only its x is used, hence the 0 after it.
  Put32(b, h); PutI(b, style); PutI(b, width); PutI(b, 0); Put32(b, Ref(color));
  Record(38, b);
  return h;
}

quint32 TOvEmfWriter::ExtCreatePen(quint32 style, int width, QColor color, const QVector<quint32>& dashes,
                                   int brushStyle, int hatch) {
  const quint32 h = nextHandle_++;
  QByteArray b;
  Put32(b, h);
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // no brush bitmap
  Put32(b, style); PutI(b, width); PutI(b, brushStyle); Put32(b, Ref(color)); PutI(b, hatch);
  // The count precedes the dash lengths and is written as 0 for a pen without any.
  Put32(b, quint32(dashes.size()));
  for (quint32 d : dashes) Put32(b, d);
  Record(95, b);
  return h;
}

quint32 TOvEmfWriter::CreateBrush(int style, QColor color, int hatch) {
  const quint32 h = nextHandle_++;
  QByteArray b;
  Put32(b, h); PutI(b, style); Put32(b, Ref(color)); PutI(b, hatch);
  Record(39, b);
  return h;
}

quint32 TOvEmfWriter::CreateFont(const TOvEmfFontSpec& f) {
  const quint32 h = nextHandle_++;
  QByteArray b;
  Put32(b, h);
  // Unless set separately, the characters turn with the line of text: the orientation takes the
  // escapement's value.
  PutI(b, f.height); PutI(b, f.width); PutI(b, f.escapement); PutI(b, f.orientation.value_or(f.escapement));
  PutI(b, f.weight);
  // Eight fields of one byte each, which together keep the face name aligned to four bytes. The
  // three zeros are output precision, clip precision and quality, all left at their defaults.
  b.append(char(f.italic)); b.append(char(f.underline)); b.append(char(f.strikeOut));
  b.append(char(f.charSet)); b.append(char(0)); b.append(char(0)); b.append(char(0));
  b.append(char(f.pitchAndFamily));
  // The face name has a fixed length of 32 UTF-16 units: "Arial" is followed by 27 zeros, and
  // units beyond the 32nd are cut.
  for (int i = 0; i < 32; ++i)
    Put16(b, i < f.face.size() ? f.face.at(i).unicode() : 0);
  Record(82, b);
  return h;
}

namespace {
// Pattern brush records: handle, usage, then the DIB at offsets from the record start.
QByteArray PatternBrush(quint32 handle, quint32 usage, const QByteArray& info, const QByteArray& bits) {
  QByteArray b;
  // The DIB starts after the 8-byte record head, handle and usage (8) and these four fields (16),
  // together 32. A two-colour info of 48 bytes puts the bits at 80.
  const quint32 offBmi = 32, offBits = offBmi + quint32(info.size());
  Put32(b, handle); Put32(b, usage);
  Put32(b, offBmi); Put32(b, quint32(info.size())); Put32(b, offBits); Put32(b, quint32(bits.size()));
  return b + info + bits;
}
}  // namespace

quint32 TOvEmfWriter::CreateMonoBrush(const QImage& pattern) {
  const quint32 h = nextHandle_++;
  QByteArray bits;
  const QByteArray info = Dib(pattern, 1, &bits);
  Record(93, PatternBrush(h, 0, info, bits));
  return h;
}

quint32 TOvEmfWriter::CreateDibPatternBrush(const QImage& pattern, int bpp) {
  const quint32 h = nextHandle_++;
  QByteArray bits;
  const QByteArray info = Dib(pattern, bpp, &bits);
  Record(94, PatternBrush(h, 0, info, bits));
  return h;
}

void TOvEmfWriter::Select(quint32 handle) { QByteArray b; Put32(b, handle); Record(37, b); }
void TOvEmfWriter::Delete(quint32 handle) { QByteArray b; Put32(b, handle); Record(40, b); }

void TOvEmfWriter::Rectangle(const QRect& box) { QByteArray b; PutRect(b, box); Record(43, b); }
void TOvEmfWriter::Ellipse(const QRect& box) { QByteArray b; PutRect(b, box); Record(42, b); }
void TOvEmfWriter::RoundRect(const QRect& box, int cx, int cy) {
  QByteArray b;
  PutRect(b, box); PutI(b, cx); PutI(b, cy);
  Record(44, b);
}

// The records for arcs, chords and pies share this layout. The two points need not lie on the
// ellipse; they give the directions from its centre in which the curve starts and ends.
void TOvEmfWriter::ArcLike(quint32 type, const QRect& box, QPoint start, QPoint end) {
  QByteArray b;
  PutRect(b, box);
  PutI(b, start.x()); PutI(b, start.y()); PutI(b, end.x()); PutI(b, end.y());
  Record(type, b);
}

void TOvEmfWriter::Poly(quint32 type, const QPolygon& points) {
  // Records 85 to 92 store 16-bit coordinates. Values outside -32768 to 32767 would wrap, so
  // larger drawings need the 32-bit record types.
  const bool small = type >= 85 && type <= 92;
  QByteArray b;
  PutRect(b, points.boundingRect());
  Put32(b, quint32(points.size()));
  for (const QPoint& p : points) {
    if (small) { Put16(b, quint16(p.x())); Put16(b, quint16(p.y())); }
    else { PutI(b, p.x()); PutI(b, p.y()); }
  }
  Record(type, b);
}

void TOvEmfWriter::PolyPoly(quint32 type, const QVector<QPolygon>& polys) {
  const bool small = type >= 85;
  QByteArray b;
  QRect bounds;
  int total = 0;
  for (const QPolygon& p : polys) { bounds |= p.boundingRect(); total += int(p.size()); }
  PutRect(b, bounds);
  Put32(b, quint32(polys.size()));
  Put32(b, quint32(total));
  // All the counts come before all the points. A triangle and a rectangle write 2 polygons, 7
  // points, then 3 and 4, then the seven points in one run.
  for (const QPolygon& p : polys) Put32(b, quint32(p.size()));
  for (const QPolygon& poly : polys)
    for (const QPoint& p : poly) {
      if (small) { Put16(b, quint16(p.x())); Put16(b, quint16(p.y())); }
      else { PutI(b, p.x()); PutI(b, p.y()); }
    }
  Record(type, b);
}

void TOvEmfWriter::TextOut(int x, int y, const QString& text, const QVector<int>& dx, quint32 options,
                           const QRect& rect, bool wide) {
  // Head 8, bounds 16, mode 4, scales 8, EMRTEXT 40: the string follows at 76.
  QByteArray str;
  // The wide form stores UTF-16; the other stores one byte per character and puts '?' for anything
  // above 255.
  if (wide) {
    for (QChar c : text) Put16(str, c.unicode());
  } else {
    for (QChar c : text) str.append(c.unicode() < 256 ? char(c.unicode()) : '?');
  }
  // Padding here keeps the advances aligned: three wide characters take 6 bytes, are padded to 8,
  // and dx starts at 76 + 8 = 84.
  str = Pad(str);
  const quint32 offString = 76;
  const quint32 offDx = dx.isEmpty() ? 0 : offString + quint32(str.size());
  QByteArray b;
  PutRect(b, QRect(x, y, 1, 1));
  PutI(b, graphicsMode_); PutF(b, 1); PutF(b, 1);
  // The length is in characters, not bytes, and without the padding.
  PutI(b, x); PutI(b, y); Put32(b, quint32(text.size())); Put32(b, offString); Put32(b, options);
  // Without a rectangle an empty one is written, whose right and bottom lie before its left and
  // top.
  PutRect(b, rect.isNull() ? QRect(0, 0, -1, -1) : rect);
  Put32(b, offDx);
  b.append(str);
  // Readers expect one advance for each character when dx is given; the sizes are not checked
  // here.
  for (int d : dx) PutI(b, d);
  Record(wide ? 84 : 83, b);
}

void TOvEmfWriter::PolyTextOut(const QVector<PolyText>& runs) {
  // Head 8, bounds 16, mode 4, scales 8, count 4, then 40 bytes per EMRTEXT.
  const quint32 fixed = 40 + 40 * quint32(runs.size());
  // texts collects the fixed 40-byte parts, data the strings and advances they point to. The
  // offsets assume that data follows all fixed parts: with two runs data starts at 120, and if the
  // first run takes 4 bytes of string and 8 of advances, the second string lies at 132.
  QByteArray texts, data;
  for (const PolyText& run : runs) {
    QByteArray str;
    for (QChar c : run.text) Put16(str, c.unicode());
    str = Pad(str);
    const quint32 offString = fixed + quint32(data.size());
    const quint32 offDx = run.dx.isEmpty() ? 0 : offString + quint32(str.size());
    PutI(texts, run.at.x()); PutI(texts, run.at.y()); Put32(texts, quint32(run.text.size()));
    Put32(texts, offString); Put32(texts, 0); PutRect(texts, QRect(0, 0, -1, -1)); Put32(texts, offDx);
    data.append(str);
    for (int d : run.dx) PutI(data, d);
  }
  QByteArray b;
  PutRect(b, QRect(0, 0, 1, 1));
  PutI(b, graphicsMode_); PutF(b, 1); PutF(b, 1); Put32(b, quint32(runs.size()));
  Record(97, b + texts + data);
}

void TOvEmfWriter::AngleArc(QPoint center, int radius, float start, float sweep) {
  QByteArray b;
  PutI(b, center.x()); PutI(b, center.y()); Put32(b, quint32(radius)); PutF(b, start); PutF(b, sweep);
  Record(41, b);
}

void TOvEmfWriter::PolyDraw(const QPolygon& points, const QByteArray& types) {
  QByteArray b;
  PutRect(b, points.boundingRect());
  Put32(b, quint32(points.size()));
  for (const QPoint& p : points) { PutI(b, p.x()); PutI(b, p.y()); }
  // One type byte per point, and surplus types are cut off. Record pads the odd bytes at the end.
  b.append(types.left(points.size()));
  Record(56, b);
}

void TOvEmfWriter::SetPixel(QPoint at, QColor c) {
  QByteArray b;
  PutI(b, at.x()); PutI(b, at.y()); Put32(b, Ref(c));
  Record(15, b);
}

namespace {
QByteArray RegionData(const QVector<QRect>& rects) {
  QByteArray rgn;
  QRect bound;
  for (const QRect& r : rects) bound |= r;
  // The region head: its own size of 32, the type for rectangles, their number and the bytes they
  // take. Two rectangles take 32 bytes, 64 with the head.
  Put32(rgn, 32); Put32(rgn, 1); Put32(rgn, quint32(rects.size())); Put32(rgn, quint32(rects.size() * 16));
  PutRect(rgn, bound);
  for (const QRect& r : rects) PutRect(rgn, r);
  return rgn;
}
}  // namespace

void TOvEmfWriter::RegionRecord(quint32 type, const QVector<QRect>& rects, quint32 brush, QSize frame) {
  const QByteArray rgn = RegionData(rects);
  QRect bound;
  for (const QRect& r : rects) bound |= r;
  QByteArray b;
  PutRect(b, bound);
  Put32(b, quint32(rgn.size()));
  // Only filling (71) and framing (72) name a brush, and only framing has a stroke size. For the
  // other region records both arguments are ignored.
  if (type == 71 || type == 72) Put32(b, brush);
  if (type == 72) { PutI(b, frame.width()); PutI(b, frame.height()); }
  Record(type, b + rgn);
}

void TOvEmfWriter::GradientFill(const QVector<Vertex>& vertices, const QVector<QVector<int>>& items, int mode) {
  QByteArray b;
  QRect bound;
  // Each vertex counts as a rectangle of one pixel, because uniting with an empty QRect would
  // leave the point out of the bounds.
  for (const Vertex& v : vertices) bound |= QRect(v.at, QSize(1, 1));
  PutRect(b, bound);
  Put32(b, quint32(vertices.size())); Put32(b, quint32(items.size())); PutI(b, mode);
  for (const Vertex& v : vertices) {  // TRIVERTEX: 16-bit colour channels
    PutI(b, v.at.x()); PutI(b, v.at.y());
    // The 8-bit channel goes into the high byte, so 255 becomes 0xFF00.
    Put16(b, quint16(v.color.red() << 8)); Put16(b, quint16(v.color.green() << 8));
    Put16(b, quint16(v.color.blue() << 8)); Put16(b, 0);
  }
  for (const QVector<int>& item : items)
    for (int i : item) Put32(b, quint32(i));
  Record(118, b);
}

namespace {
// AlphaBlend and TransparentBlt: the head of a BitBlt, then the source's extents.
QByteArray BlitWithDib(const QRect& dest, quint32 op, const QByteArray& info, const QByteArray& bits, QSize src) {
  // The shared head ends at 100 and the two source extents add 8, so the DIB starts at 108.
  QByteArray b = BlitHead(dest, op, 0, 108, info, bits);
  PutI(b, src.width()); PutI(b, src.height());
  return b + info + bits;
}
}  // namespace

void TOvEmfWriter::AlphaBlend(const QRect& dest, const QImage& argb, int constantAlpha) {
  // BLENDFUNCTION: AC_SRC_OVER, 0, constant alpha, AC_SRC_ALPHA; the bits are premultiplied.
  const QImage pre = argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QByteArray info;
  // The bitmap header is written here and not by Dib, which converts to RGB32 and would lose the
  // alpha channel.
  Put32(info, 40); PutI(info, pre.width()); PutI(info, pre.height()); Put16(info, 1); Put16(info, 32);
  for (int i = 0; i < 6; ++i) Put32(info, 0);
  QByteArray bits;
  // Rows go from the bottom up, as a positive height in the header says. At 32 bits per pixel they
  // need no padding.
  for (int y = pre.height() - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(pre.constScanLine(y));
    for (int x = 0; x < pre.width(); ++x) Put32(bits, line[x]);
  }
  // The constant alpha sits in bits 16 to 23 below the flag for alpha per pixel: 128 gives
  // 0x01800000. Only the low 8 bits count, so 256 would act as 0.
  const quint32 blend = quint32(constantAlpha & 0xFF) << 16 | 0x01000000u;
  Record(114, BlitWithDib(dest, blend, info, bits, pre.size()));
}

void TOvEmfWriter::TransparentBlt(const QRect& dest, const QImage& image, QColor transparent) {
  QByteArray bits;
  // 24 bits keep every colour exact, so pixels of the transparent colour still match it.
  const QByteArray info = Dib(image, 24, &bits);
  Record(116, BlitWithDib(dest, Ref(transparent), info, bits, image.size()));
}

// Returns the bitmap header with its colour table and replaces the content of bits with the rows.
// Callers place the two one after the other in their record.
QByteArray TOvEmfWriter::Dib(const QImage& source, int bpp, QByteArray* bits) {
  QImage img = source.convertToFormat(QImage::Format_RGB32);
  QVector<QRgb> table;
  QImage indexed;
  if (bpp <= 8) {
    indexed = bpp == 1 ? img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                       : img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (bpp == 1) indexed = indexed.convertToFormat(QImage::Format_Indexed8);
    table = indexed.colorTable();
    // The table gets the full length of its depth, 16 entries at 4 bits, with unused ones zero. At
    // 4 bits only the low half of an index is stored, so the image should have at most 16 colours.
    table.resize(1 << bpp);
  }
  QByteArray info;
  Put32(info, 40); PutI(info, img.width()); PutI(info, img.height()); Put16(info, 1); Put16(info, quint16(bpp));
  Put32(info, 0); Put32(info, 0); PutI(info, 0); PutI(info, 0);
  Put32(info, bpp <= 8 ? quint32(table.size()) : 0); Put32(info, 0);
  for (QRgb c : table) { info.append(char(qBlue(c))); info.append(char(qGreen(c))); info.append(char(qRed(c))); info.append('\0'); }
  // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which gives a stride of 32
  // bytes with 2 unused.
  const int stride = ((img.width() * bpp + 31) / 32) * 4;
  // The zeros matter: the 1-bit and 4-bit cases combine pixels into their byte with OR, and the
  // padding is never written otherwise.
  bits->fill('\0', qsizetype(stride) * img.height());
  for (int row = 0; row < img.height(); ++row) {
    const int y = img.height() - 1 - row;  // bottom-up
    uchar* dst = reinterpret_cast<uchar*>(bits->data()) + qsizetype(row) * stride;
    const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = src[x];
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 0 is bit 7 of byte 0, x = 9 is bit 6 of byte
        // 1.
        case 1: dst[x >> 3] |= uchar((indexed.pixelIndex(x, y) & 1) << (7 - (x & 7))); break;
        // Two pixels share a byte, the even x in the upper half.
        case 4: dst[x >> 1] |= uchar((indexed.pixelIndex(x, y) & 0xF) << ((x & 1) ? 0 : 4)); break;
        case 8: dst[x] = uchar(indexed.pixelIndex(x, y)); break;
        // Five bits per channel with the low three dropped: pure red becomes 31 << 10, which is
        // 0x7C00.
        case 16: qToLittleEndian(quint16((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3)), dst + 2 * x); break;
        case 24: dst[3 * x] = uchar(qBlue(c)); dst[3 * x + 1] = uchar(qGreen(c)); dst[3 * x + 2] = uchar(qRed(c)); break;
        default: qToLittleEndian(quint32(c & 0xFFFFFF), dst + 4 * x); break;
      }
    }
  }
  return info;
}

void TOvEmfWriter::StretchDib(const QRect& dest, const QImage& image, int bpp, quint32 rop) {
  QByteArray bits;
  const QByteArray info = Dib(image, bpp, &bits);
  // The fixed part of this record is 80 bytes: head 8, bounds 16, target and source origin 16,
  // source size 8, the DIB fields 16, usage and operation 8, target size 8.
  const quint32 offBmi = 80, offBits = offBmi + quint32(info.size());
  QByteArray b;
  PutRect(b, dest);
  PutI(b, dest.x()); PutI(b, dest.y()); PutI(b, 0); PutI(b, 0);
  PutI(b, image.width()); PutI(b, image.height());
  Put32(b, offBmi); Put32(b, quint32(info.size())); Put32(b, offBits); Put32(b, quint32(bits.size()));
  Put32(b, 0); Put32(b, rop); PutI(b, dest.width()); PutI(b, dest.height());
  b.append(info);
  b.append(bits);
  Record(81, b);
}

void TOvEmfWriter::BitBlt(const QRect& dest, const QImage& image, int bpp, quint32 rop) {
  QByteArray bits, info;
  // A null image gives a record without a source, for raster operations that need only the brush
  // and the target.
  if (!image.isNull())
    info = Dib(image, bpp, &bits);
  Record(76, BlitHead(dest, rop, 0xFFFFFF, 100, info, bits) + info + bits);
}

void TOvEmfWriter::IntersectClip(const QRect& box) { QByteArray b; PutRect(b, box); Record(30, b); }
void TOvEmfWriter::ExcludeClip(const QRect& box) { QByteArray b; PutRect(b, box); Record(29, b); }

void TOvEmfWriter::SelectClipRegion(const QVector<QRect>& rects, int mode) {
  const QByteArray rgn = RegionData(rects);
  QByteArray b;
  // With no rectangles the size is 0 and no region data follows; in copy mode this takes the
  // clipping away.
  Put32(b, rects.isEmpty() ? 0 : quint32(rgn.size()));
  PutI(b, mode);
  if (!rects.isEmpty()) b.append(rgn);
  Record(75, b);
}

void TOvEmfWriter::Simple(quint32 type) {
  QByteArray b;
  // The bounds are simply the whole device area. All other types passed here become bare records
  // of 8 bytes.
  if (type == 62 || type == 63 || type == 64)  // fill/stroke path carry bounds
    PutRect(b, QRect(0, 0, device_.width(), device_.height()));
  Record(type, b);
}

void TOvEmfWriter::Comment(const QByteArray& data) {
  QByteArray b;
  // The length is that of the data alone; the padding added by Record is not part of the comment.
  Put32(b, quint32(data.size()));
  b.append(data);
  Record(70, b);
}

QByteArray TOvEmfWriter::Finish() const {
  QByteArray eof;
  // The end record: type, size, no palette entries, their offset, and the size once more as the
  // last field, so that a reader can find it from the end.
  Put32(eof, 14); Put32(eof, 20); Put32(eof, 0); Put32(eof, 16); Put32(eof, 20);
  // Covers the header with both extensions, up to the size in micrometres. It must equal the bytes
  // appended to h below.
  const quint32 headerSize = 108;
  const quint32 total = headerSize + quint32(records_.size()) + quint32(eof.size());
  QByteArray h;
  Put32(h, 1); Put32(h, headerSize);
  PutRect(h, QRect(QPoint(0, 0), QPoint(device_.width() - 1, device_.height() - 1)));
  // The frame is in hundredths of a millimetre: an upright A4 page ends at 21000, 29700.
  PutRect(h, QRect(QPoint(0, 0), QPoint(int(std::lround(mm_.width() * 100)), int(std::lround(mm_.height() * 100)))));
  // The two added records are the header itself and the end record, which never pass through
  // Record.
  Put32(h, 0x464D4520); Put32(h, 0x10000); Put32(h, total); Put32(h, quint32(count_ + 2));
  Put16(h, quint16(nextHandle_)); Put16(h, 0);
  Put32(h, 0); Put32(h, 0); Put32(h, 0);
  PutI(h, device_.width()); PutI(h, device_.height());
  PutI(h, int(std::lround(mm_.width()))); PutI(h, int(std::lround(mm_.height())));
  Put32(h, 0); Put32(h, 0); Put32(h, 0);
  // The same page size in micrometres, 210000 x 297000 for A4, finer than the whole millimetres
  // above.
  PutI(h, int(std::lround(mm_.width() * 1000))); PutI(h, int(std::lround(mm_.height() * 1000)));
  return h + records_ + eof;
}

namespace {
struct FaceMetrics {
  const char* face;
  const char* family;  // metric-compatible stand-in
  int avgWidth;        // the face's own average character width, units of 2048
};
const FaceMetrics kFaces[] = {
    {"Arial", "Liberation Sans", 904}, {"Times New Roman", "Liberation Serif", 821},
    {"Courier New", "Liberation Mono", 1229}};
}  // namespace

namespace {
struct GdiText {
  QRawFont raw;
  double stretch = 1;
};

// The metric-compatible font of f at its size, and the stretch of its width.
GdiText GdiFont(const TOvEmfFontSpec& f, double unitsPerPixel) {
  // Other faces as fontconfig finds them, with Arial's average width.
  const FaceMetrics* m = nullptr;
  // The comparison is exact, including upper and lower case. Without a match m stays null and the
  // face is looked up under its own name.
  for (const FaceMetrics& face : kFaces)
    if (f.face == QLatin1String(face.face))
      m = &face;
  QFont font(m ? QString::fromLatin1(m->family) : f.face);
  // A provisional size, only to have the font found. The real one is set on the raw font below,
  // which also takes fractions of a pixel.
  font.setPixelSize(100);
  font.setWeight(QFont::Weight(f.weight));
  font.setItalic(f.italic);
  GdiText t;
  t.raw = QRawFont::fromFont(font);
  // The sign of the height is dropped: -500 at 12.5 units per pixel gives 40 pixels.
  const double em = std::abs(f.height) / unitsPerPixel;
  t.raw.setPixelSize(em);
  const double average = (m ? m->avgWidth : kFaces[0].avgWidth) / 2048.0;
  // A width asks for that average character width. For Arial at 40 pixels the natural average is
  // 40 * 904 / 2048 = 17.66, so a width of 20 at one unit per pixel stretches by 1.13. Width 0
  // keeps the natural shape.
  t.stretch = f.width > 0 ? f.width / unitsPerPixel / (em * average) : 1.0;
  return t;
}
}  // namespace

QVector<int> OvGdiAdvances(const TOvEmfFontSpec& f, const QString& text, double unitsPerPixel,
                           double unitsPerPixelAcross) {
  const double across = unitsPerPixelAcross > 0 ? unitsPerPixelAcross : unitsPerPixel;
  const GdiText t = GdiFont(f, unitsPerPixel);
  const double stretch = t.stretch * unitsPerPixel / across;  // the width is logical units across
  // Glyphs are looked up character by character, without shaping, so there are no ligatures or
  // kerning.
  const QVector<quint32> glyphs = t.raw.glyphIndexesForString(text);
  const QVector<QPointF> adv = t.raw.advancesForGlyphIndexes(glyphs);
  QVector<int> dx;
  double x = 0, placed = 0;
  for (const QPointF& a : adv) {  // rounded without drifting, as GDI does
    x += a.x() * stretch * across;
    // Rounds the distance to what is already placed, not the single advance. Three advances of
    // 10.4 give 10, 11, 10, in total 31 for 31.2; rounding each alone would give 30.
    dx.append(int(std::lround(x - placed)));
    placed += dx.last();
  }
  return dx;
}

double OvGdiDescent(const TOvEmfFontSpec& f, double unitsPerPixel) {
  // The font measures in pixels; the factor brings the descent back to logical units.
  return GdiFont(f, unitsPerPixel).raw.descent() * unitsPerPixel;
}

QPainterPath OvGdiTextOutline(const TOvEmfFontSpec& f, const QString& text, const QVector<int>& dx) {
  // With one unit per pixel the outline comes out in logical units, its baseline at y = 0 and its
  // start at x = 0.
  const GdiText t = GdiFont(f, 1.0);
  const QVector<quint32> glyphs = t.raw.glyphIndexesForString(text);
  QPainterPath outline;
  // Where neighbouring glyphs overlap, the odd-even rule would leave holes.
  outline.setFillRule(Qt::WindingFill);
  double x = 0;
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    // The left factor applies first: each glyph is stretched about its own origin and then moved.
    // The other order would stretch the positions too.
    outline.addPath((QTransform::fromScale(t.stretch, 1) * QTransform::fromTranslate(x, 0)).map(t.raw.pathForGlyph(glyphs[i])));
    // Positions come from dx alone, not from the font. Glyphs beyond its end add nothing, so they
    // land on one spot.
    x += i < dx.size() ? dx[i] : 0;
  }
  return outline;
}
