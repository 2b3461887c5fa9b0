#pragma once
// A small writer of Enhanced Metafiles, for fixtures, samples, benchmarks
// and fuzz seeds. Logical units are reference-device pixels (MM_TEXT) unless
// a record changes the mapping.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>
#include <initializer_list>
#include <optional>

struct TOvEmfFontSpec {
  QString face = QStringLiteral("Arial");
  int height = -40;  // negative: character height in logical units
  int width = 0;
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  int escapement = 0;  // tenths of a degree
  std::optional<int> orientation{};  // glyph angle; unset: the escapement
  int charSet = 238;   // EASTEUROPE_CHARSET
  int pitchAndFamily = 0;
};

class TOvEmfWriter {
public:
  // device: the reference device in pixels; millimeters: its size.
  TOvEmfWriter(QSize device, QSizeF millimeters);
  // An A4 portrait page at dpi.
  static TOvEmfWriter A4(int dpi = 600, bool landscape = false);

  // Any record: type and the bytes after the 8-byte record head (padded to 4).
  void Record(quint32 type, const QByteArray& payload);
  // A record with exactly these bytes (its head included): for broken fixtures.
  void RawRecord(const QByteArray& bytes);
  // A record made of 32-bit values (SetArcDirection, ScaleViewportExtEx ...).
  void Ints(quint32 type, std::initializer_list<qint64> values);

  void SetMapMode(int mode);
  void SetWindowExt(int cx, int cy);
  void SetWindowOrg(int x, int y);
  void SetViewportExt(int cx, int cy);
  void SetViewportOrg(int x, int y);
  void SetBkMode(int mode);
  void SetBkColor(QColor c);
  void SetTextColor(QColor c);
  void SetTextAlign(quint32 align);
  void SetPolyFillMode(int mode);
  void SetRop2(int rop);
  void SaveDc();
  void RestoreDc(int relative);
  void SetWorldTransform(const QTransform& t);
  void ModifyWorldTransform(const QTransform& t, int mode);

  quint32 CreatePen(int style, int width, QColor color);
  quint32 ExtCreatePen(quint32 style, int width, QColor color, const QVector<quint32>& dashes = {},
                       int brushStyle = 0, int hatch = 0);
  quint32 CreateBrush(int style, QColor color, int hatch = 0);
  // Pattern brushes: a 1-bit pattern drawn in the text and background
  // colours, and a DIB pattern of its own colours.
  quint32 CreateMonoBrush(const QImage& pattern);
  quint32 CreateDibPatternBrush(const QImage& pattern, int bpp);
  quint32 CreateFont(const TOvEmfFontSpec& font);
  void Select(quint32 handle);
  void SelectStock(int stock) { Select(0x80000000u | quint32(stock)); }
  void Delete(quint32 handle);

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(const QRect& box);   // left, top, right, bottom as stored
  void Ellipse(const QRect& box);
  void RoundRect(const QRect& box, int cx, int cy);
  void ArcLike(quint32 type, const QRect& box, QPoint start, QPoint end);
  void Poly(quint32 type, const QPolygon& points);  // 32- or 16-bit type
  void PolyPoly(quint32 type, const QVector<QPolygon>& polys);
  void TextOut(int x, int y, const QString& text, const QVector<int>& dx = {}, quint32 options = 0,
               const QRect& rect = QRect(), bool wide = true);
  // The graphics mode stored with later text records (1 compatible, 2 advanced).
  void SetTextGraphicsMode(int mode) { graphicsMode_ = mode; }
  struct PolyText {
    QPoint at;
    QString text;
    QVector<int> dx;
  };
  void PolyTextOut(const QVector<PolyText>& runs);
  void AngleArc(QPoint center, int radius, float start, float sweep);
  void PolyDraw(const QPolygon& points, const QByteArray& types);
  void SetPixel(QPoint at, QColor c);
  // Region records over rectangles: FillRgn, FrameRgn (brush, frame size), PaintRgn, InvertRgn.
  void RegionRecord(quint32 type, const QVector<QRect>& rects, quint32 brush = 0, QSize frame = QSize());
  struct Vertex {
    QPoint at;
    QColor color;
  };
  // mode 0/1: rectangles (horizontal/vertical), 2: triangles; each item indexes vertices.
  void GradientFill(const QVector<Vertex>& vertices, const QVector<QVector<int>>& items, int mode);
  void AlphaBlend(const QRect& dest, const QImage& argb, int constantAlpha = 255);
  void TransparentBlt(const QRect& dest, const QImage& image, QColor transparent);
  // Stores image as a DIB of bpp (1, 4, 8, 16, 24, 32) in a StretchDIBits record.
  void StretchDib(const QRect& dest, const QImage& image, int bpp, quint32 rop = 0x00CC0020);
  void BitBlt(const QRect& dest, const QImage& image, int bpp, quint32 rop = 0x00CC0020);
  void IntersectClip(const QRect& box);
  void ExcludeClip(const QRect& box);
  void SelectClipRegion(const QVector<QRect>& rects, int mode);
  void Simple(quint32 type);  // BeginPath, EndPath, FillPath ... (bounds added where needed)
  void SelectClipPath(int mode);
  void Comment(const QByteArray& data);

  // The finished metafile: header, records and EOF.
  QByteArray Finish() const;

  static QByteArray Dib(const QImage& image, int bpp, QByteArray* bits);

private:
  QSize device_;
  QSizeF mm_;
  QByteArray records_;
  int count_ = 0;
  quint32 nextHandle_ = 1;
  int graphicsMode_ = 1;
};

// Spacing array as GDI records it for a text in font f: advances of the
// metric-compatible family in device pixels, rounded without drifting, in
// logical units. unitsPerPixel is logical units per device pixel down (the
// font's height) and across (the spacing; 0: the same as down). A font with
// a set width is stretched against Arial's natural average width (0.4414 of
// the height).
QVector<int> OvGdiAdvances(const TOvEmfFontSpec& f, const QString& text, double unitsPerPixel = 1.0,
                           double unitsPerPixelAcross = 0);
// The font's descent below the baseline, in logical units.
double OvGdiDescent(const TOvEmfFontSpec& f, double unitsPerPixel = 1.0);
// The outlines of that text (logical units as pixels), baseline at y = 0,
// glyphs stretched by the font's width and placed by dx.
QPainterPath OvGdiTextOutline(const TOvEmfFontSpec& f, const QString& text, const QVector<int>& dx);

// A realistic report page (header, table, totals, logo, Czech text) as EMF;
// its rules are drawn with a pen of hairline width (0: one device pixel).
QByteArray OvSampleReportPage(int page, int pageCount, int dpi = 600, bool landscape = false, int hairline = 0);
// The texts of the table rows of OvSampleReportPage(page, ...), row by row
// and cell by cell: what a search of the page must find where. Every page
// also carries "SCHVÁLENO" and "Žluťoučký kůň úpěl ďábelské ódy" once.
QStringList OvSampleReportTableTexts(int page, bool landscape = false);
// A dense listing: 136 lines of six small cells (over 800 text runs), the
// worst case of a text-heavy page.
QByteArray OvDenseListingPage(int dpi = 600);
