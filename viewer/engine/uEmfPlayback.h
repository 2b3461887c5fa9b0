#pragma once
// One playing of a metafile onto a painter: the device context state of the
// recording (mapping, transforms, selected objects, clip, path) and the
// handlers of the record types. Internal to the engine.
#include "uEmfPlayer.h"
#include "uEmfRecord.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QTransform>
#include <QVector>
#include <map>
#include <optional>
#include <vector>

class QPainter;
class TOvMetafile;

struct TOvEmfPen {
  quint32 style = 0;      // PS_* including end cap, join and type bits
  double width = 0;       // logical units; 0 draws one device pixel
  QColor color = Qt::black;
  bool cosmetic = true;
  QVector<qreal> dashes;  // user style, in logical units
};

struct TOvEmfBrush {
  quint32 style = 0;      // BS_*
  QColor color = Qt::white;
  quint32 hatch = 0;
  QImage pattern;
  bool mono = false;      // a 1-bit pattern: drawn in the text and background colours
};

struct TOvEmfFont {
  qint32 height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  quint8 charSet = 1, pitchAndFamily = 0;
  QString face;
};

struct TOvEmfObject {
  enum Kind { None, Pen, Brush, Font, Palette, Other } kind = None;
  TOvEmfPen pen;
  TOvEmfBrush brush;
  TOvEmfFont font;
  QVector<QRgb> palette;
};

struct TOvEmfDc {
  TOvEmfPen pen;
  TOvEmfBrush brush;
  TOvEmfFont font;
  QVector<QRgb> palette;
  int mapMode = 1;
  QPointF windowOrg, viewportOrg;
  QSizeF windowExt{1, 1}, viewportExt{1, 1};
  QTransform world;
  QPointF brushOrg;        // reference-device pixels
  double miterLimit = 10;
  QColor textColor = Qt::black;
  QColor bkColor = Qt::white;
  int bkMode = 2;          // OPAQUE
  quint32 textAlign = 0;
  int fillMode = 1;        // ALTERNATE
  int rop2 = 13;           // R2_COPYPEN
  int arcDirection = 1;    // AD_COUNTERCLOCKWISE
  QPointF current;
  bool clipped = false;
  QPainterPath clip;       // reference-device pixels
};

// One text as a record states it.
struct TOvEmfTextSource {
  QPointF ref;
  QString text;            // characters, or glyph indices
  QVector<qreal> dx;       // logical units
  quint32 options = 0;     // ETO_*
  QRectF rect;
  bool glyphIndex = false;
  int graphicsMode = 1;    // 1 compatible, 2 advanced
};

// One text laid out in its own space (x along the baseline, y down):
// glyphs at their positions, each shaped by glyph about its origin.
struct TOvEmfTextRun {
  QRawFont font;
  QVector<quint32> glyphs;
  QVector<QPointF> positions;
  QTransform toDevice;     // run space -> reference device
  QTransform glyph;        // width stretch, and orientation apart from the baseline
  double width = 0, stretch = 1, x0 = 0, y0 = 0;
};


class TOvEmfPlayback {
public:
  TOvEmfPlayback(const TOvMetafile& metafile, QPainter& painter, const QRectF& target,
                 TOvEmfSkipped* skipped = nullptr);
  void Run();

private:
  void Dispatch(const TOvEmfRecord& r);
  void Skip(quint32 type);
  void SetMapMode(int mode);
  bool PlayState(const TOvEmfRecord& r);
  void PlayObject(const TOvEmfRecord& r);
  void PlayClip(const TOvEmfRecord& r);
  void PlayPathRecord(const TOvEmfRecord& r);
  bool PlayShape(const TOvEmfRecord& r);
  void PlayPoly(const TOvEmfRecord& r, bool small);
  void PlayPolyPoly(const TOvEmfRecord& r, bool small);
  void PlayPolyDraw(const TOvEmfRecord& r, bool small);
  void PlayArc(const TOvEmfRecord& r);
  void PlayText(const TOvEmfRecord& r, bool wide);
  void PlayEmrText(const TOvEmfRecord& r, quint64 at, bool wide, int graphicsMode);
  void PlaySmallText(const TOvEmfRecord& r);
  void PlayRaster(const TOvEmfRecord& r);
  void PlayBlend(const TOvEmfRecord& r);
  void PlayGradient(const TOvEmfRecord& r);
  void PlayRegion(const TOvEmfRecord& r);
  TOvEmfObject ObjectAt(quint32 index) const;

  // Transforms: logical -> reference device -> painter.
  QTransform PageToDevice() const;
  QSizeF FixedScale(int mode) const;
  QTransform LogicalToDevice() const { return dc_.world * PageToDevice(); }
  QTransform LogicalToPainter() const { return LogicalToDevice() * deviceToPainter_; }
  double PxPerMmX() const;
  double PxPerMmY() const;

  // Drawing helpers.
  QPen MakePen(const TOvEmfPen& pen, const QTransform& full, double widthScale = 1.0) const;
  QBrush MakeBrush(const TOvEmfBrush& brush) const;
  void PrepareRop();
  void FillAndStroke(const QPainterPath& path, const QBrush& brush, const QPen& pen);
  void DrawLogical(const QPainterPath& path, bool fill, bool stroke);
  void DrawDevice(const QPainterPath& path, bool fill, bool stroke);
  QRectF InsideFrame(const QRectF& box) const;
  void AddToPath(const QPainterPath& logical);
  void ContinueFigure(const QPainterPath& logical);
  void LineToLogical(const QPointF& to);
  void FillRectLogical(const QRectF& rect, const QBrush& brush);
  void ApplyClip();
  void CombineClip(const QPainterPath& deviceArea, int mode);
  QPainterPath RegionPath(const TOvEmfRecord& r, quint64 offset, quint64 length) const;

  // Text.
  struct BaseFace {
    QRawFont raw;             // at 100 pixels
    bool sameFace = false;    // the installed face is the named one
    double averagePerEm = 0;  // natural average character width per pixel of size
  };
  QRawFont RawFont(const TOvEmfFont& font, double em);
  BaseFace BaseFont(const TOvEmfFont& font);
  bool LayOutText(const TOvEmfTextSource& source, TOvEmfTextRun& run);
  void DrawGlyphs(const TOvEmfTextRun& run, const QTransform& toPainter);
  void DrawText(const TOvEmfTextSource& source);

  // Raster.
  void Blit(const QRectF& dest, const QImage& image, const QRectF& source, quint32 rop);
  void PatternBlit(const QRectF& dest, quint32 rop);
  QImage ReadDib(const TOvEmfRecord& r, quint32 offBmi, quint32 cbBmi, quint32 offBits,
                 quint32 cbBits, quint32 usage, bool alpha = false) const;

  const TOvMetafile& mf_;
  QPainter& painter_;
  QTransform base_;              // the caller's transform
  QTransform deviceToPainter_;   // reference device -> painter coordinates
  bool rasterOps_ = false;
  TOvEmfDc dc_;
  std::vector<TOvEmfDc> saved_;
  std::vector<TOvEmfObject> objects_;
  bool inPath_ = false;
  QPainterPath path_;            // reference-device pixels
  bool pathDone_ = false;
  std::map<QString, QRawFont> rawFonts_;  // per playing: fonts differ by page
  std::map<QString, BaseFace> baseFonts_;
  TOvEmfSkipped* skipped_ = nullptr;
};
