#include "uEmfCheck.h"

#include "uEmfPlayer.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Takes every drawing call and draws nothing. It claims every feature, the
// raster operations included, so the player takes the paths that read the
// most of each record (an inverted region is read only where it can be drawn).
class TOvNullEngine final : public QPaintEngine {
public:
  TOvNullEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawRects(const QRect*, int) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTextItem(const QPointF&, const QTextItem&) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  Type type() const override { return QPaintEngine::User; }
};

class TOvNullDevice final : public QPaintDevice {
public:
  explicit TOvNullDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 0;
    }
  }

private:
  QSize size_;
  mutable TOvNullEngine engine_;
};
}  // namespace

void OvCheckMetafile(const TOvMetafile& metafile) {
  // One device pixel per reference-device pixel: the scale the page is
  // recorded at, so no record is skipped for being too small to see.
  const QSizeF frame = metafile.FrameInDevice().size();
  auto extent = [](double v) { return v > 1 ? int(std::min(std::ceil(v), double(1 << 20))) : 1; };
  const QSize size(extent(frame.width()), extent(frame.height()));
  TOvNullDevice device(size);
  QPainter painter(&device);
  metafile.Play(painter, QRectF(QPointF(0, 0), QSizeF(size)));
}
