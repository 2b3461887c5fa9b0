/*
 * Shows one report page as a large child widget inside a scroll area and paints just its exposed
 * part. TQRPreview holds zoom, centring and scroll positions: a zoom change sizes the image, lays
 * out the bars and moves the image within the viewport. A move exposes new strips, for which
 * TQRPreviewImage takes tiles from the shared TOvTileCache or plays the page's metafile to make
 * them. Setting a report printer loads page 1 but neither sizes nor shows the image, so a zoom
 * call, a resize or UpdateImage has to follow before the page appears.
 */
#include "uQRPreview.h"

#include "uEmfPlayer.h"
#include "uQRPrinter.h"
#include "uTileCache.h"

#include <QEasingCurve>
#include <QHash>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// A tie is decided by the parity of the floor: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and
// becomes 4, -2.5 has floor -3 and becomes -2.
int OvRoundEven(double value) {
  double f = std::floor(value);
  const double d = value - f;
  if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  return static_cast<int>(f);
}

namespace {
// Zoom limits in percent. SetZoom ignores a value outside them, while SteppedZoom clamps to them.
constexpr int kMinZoom = 2;
constexpr int kMaxZoom = 2000;

// Row in the high 32 bits, column in the low ones, so column 3 of row 2 is 0x200000003; paintEvent
// takes the key apart the same way.
quint64 TileKey(int tx, int ty) { return (quint64(quint32(ty)) << 32) | quint32(tx); }

QRect DeviceRect(const QRect& r, qreal dpr) {
  return QRect(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr), qRound(r.height() * dpr));
}
}  // namespace

// ---------------------------------------------------------------------------
// TQRPreviewImage

TQRPreviewImage::TQRPreviewImage(TQRPreview* preview) : QWidget(preview->viewport()) {
  setObjectName(QStringLiteral("PreviewImage"));
  // Every pixel is painted from the tiles; no background erase, cheap moves.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Tiles are filed in the shared cache under this object's address, so they must go before another
// image can get the same address.
TQRPreviewImage::~TQRPreviewImage() { ClearTiles(); }

TQRPrinter* TQRPreviewImage::ReportPrinter() const { return printer_.data(); }

void TQRPreviewImage::SetReportPrinter(TQRPrinter* printer) {
  printer_ = printer;
  // Dropped before loading, so unlike a plain page change, a failed read of page 1 does not leave
  // the previous report's picture in place.
  picture_.reset();
  ClearTiles();
  SetPageNumber(1);
}

void TQRPreviewImage::SetPageNumber(int page) {
  // Read first: a page that fails to load leaves the shown one in place.
  std::unique_ptr<TOvMetafile> picture = printer_ ? printer_->GetPage(page) : nullptr;
  pageNumber_ = page;
  picture_ = std::move(picture);
  // The tile key holds no page number, and a new page of the same size causes no resize, so the
  // old tiles must be dropped here.
  ClearTiles();
  update();
}

void TQRPreviewImage::SetHighlights(const QVector<QRectF>& hits, const QVector<QRectF>& current) {
  if (hits == highlights_ && current == currentHighlights_) return;
  highlights_ = hits;
  currentHighlights_ = current;
  update();  // drawn over the tiles, which stay as they are
}

// Scales by the whole widget, frame and shadow included, because DrawPage plays the picture into
// that same area; marks therefore stay on their text at every zoom.
QRect TQRPreviewImage::PageRectToImage(const QRectF& f) const {
  return QRectF(f.x() * width(), f.y() * height(), f.width() * width(), f.height() * height()).toAlignedRect();
}

void TQRPreviewImage::PaintHighlights(QPainter& p) const {
  if (highlights_.isEmpty() && currentHighlights_.isEmpty()) return;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  // Multiplied, so the text under the mark stays as dark as it was.
  p.setCompositionMode(QPainter::CompositionMode_Multiply);
  for (const QRectF& r : highlights_) p.fillRect(PageRectToImage(r).adjusted(-1, -1, 1, 1), QColor(255, 235, 90));
  for (const QRectF& r : currentHighlights_) p.fillRect(PageRectToImage(r).adjusted(-1, -1, 1, 1), QColor(255, 150, 40));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setPen(QPen(QColor(200, 90, 0), 1));
  p.setBrush(Qt::NoBrush);
  // The outline falls just outside the fill: for a mark 50 wide at x 100 the fill covers 99 to 150
  // and the outline runs at 98 and 151.
  for (const QRectF& r : currentHighlights_) p.drawRect(PageRectToImage(r).adjusted(-2, -2, 1, 1));
}

void TQRPreviewImage::ClearTiles() { TOvTileCache::Instance().Drop(this); }

qint64 TQRPreviewImage::CachedBytes() const { return TOvTileCache::Instance().BytesOf(this); }

void TQRPreviewImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ClearTiles();
}

// The two extra tiles each way cover the rounded-down division and a view that starts inside a
// tile. A 1000 x 800 view at ratio 1 counts 5 x 5 tiles of 262144 bytes, so twice that asks for
// 13107200 bytes.
void TQRPreviewImage::EnsureCacheFits(const QSize& visible, qreal dpr) {
  // Room for two screens of tiles, so scrolling back and forth stays cached.
  const qint64 across = visible.width() / kTileSize + 2;
  const qint64 down = visible.height() / kTileSize + 2;
  const qint64 tileBytes = qint64(std::ceil(kTileSize * dpr) * std::ceil(kTileSize * dpr) * 4);
  TOvTileCache::Instance().EnsureBudget(2 * across * down * tileBytes);
}

// Needs a loaded picture; paintEvent returns early without one. The frame and shadow come after
// the picture because it is played into the full widget area and could otherwise cover them. They
// take up the 4 pixels that UpdateImage adds to each side length.
void TQRPreviewImage::DrawPage(QPainter& p) const {
  const int w = width();
  const int h = height();
  p.fillRect(QRect(1, 1, w - 4, h - 4), Qt::white);
  p.save();
  try {
    picture_->Play(p, QRectF(0, 0, w, h));
  } catch (const std::exception&) {
    // Pages are checked whole when read, so this is only a last guard: a
    // paint event must not throw.
  }
  p.restore();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Frame through (0,0) (0,h-3) (w-3,h-3) (w-3,0), shadow two pixels wide.
  p.fillRect(QRect(0, 0, w - 2, 1), Qt::black);
  p.fillRect(QRect(0, 0, 1, h - 2), Qt::black);
  p.fillRect(QRect(w - 3, 0, 1, h - 2), Qt::black);
  p.fillRect(QRect(0, h - 3, w - 2, 1), Qt::black);
  p.fillRect(QRect(w - 2, 2, 2, h - 2), Qt::black);
  p.fillRect(QRect(2, h - 2, w - 2, 2), Qt::black);
}

QImage TQRPreviewImage::RenderBlock(const QRect& block, qreal dpr) {
  const QRect dev = DeviceRect(block, dpr);
  QImage img(dev.size(), QImage::Format_RGB32);
  // With the ratio set, the painter works in logical pixels while the image holds device pixels: a
  // 512 x 256 block at ratio 1.5 becomes a 768 x 384 image.
  img.setDevicePixelRatio(dpr);
  const QWidget* bg = parentWidget() ? parentWidget() : this;
  img.fill(bg->palette().color(bg->backgroundRole()));
  QPainter p(&img);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  p.translate(-block.topLeft());
  p.setClipRect(block);
  DrawPage(p);
  ++playCount_;
  return img;
}

void TQRPreviewImage::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect exposed = event->rect() & rect();
  if (!picture_ || exposed.isEmpty()) {
    // The widget is declared opaque, so Qt erases nothing and the area must be filled here even
    // without a page.
    const QWidget* bg = parentWidget() ? parentWidget() : this;
    p.fillRect(event->rect(), bg->palette().color(bg->backgroundRole()));
    return;
  }
  const qreal dpr = devicePixelRatioF();
  // Tiles hold device pixels, so those made for another pixel ratio, as after a move to a
  // different screen, no longer fit.
  if (dpr != tileDpr_) {
    ClearTiles();
    tileDpr_ = dpr;
  }
  if (parentWidget()) EnsureCacheFits(parentWidget()->size(), dpr);

  // right() and bottom() are inclusive: an exposed span of x 200 to 600 needs columns 0 to 2.
  const int tx0 = exposed.left() / kTileSize, tx1 = exposed.right() / kTileSize;
  const int ty0 = exposed.top() / kTileSize, ty1 = exposed.bottom() / kTileSize;
  auto tileRect = [this](int tx, int ty) {
    return QRect(tx * kTileSize, ty * kTileSize, kTileSize, kTileSize) & rect();
  };

  // Take the cached tiles first (inserting new ones may evict them), then
  // play the page once into the bounding block of the missing ones.
  TOvTileCache& cache = TOvTileCache::Instance();
  QHash<quint64, QImage> have;
  QRect missing;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (const QImage* cached = cache.Find(this, TileKey(tx, ty)))
        have.insert(TileKey(tx, ty), *cached);
      else
        missing |= tileRect(tx, ty);
    }
  if (!missing.isEmpty()) {
    const QImage block = RenderBlock(missing, dpr);
    for (int ty = ty0; ty <= ty1; ++ty)
      for (int tx = tx0; tx <= tx1; ++tx) {
        const quint64 key = TileKey(tx, ty);
        const QRect r = tileRect(tx, ty);
        // The bounding block may also cover tiles found in the cache; those are kept and not cut
        // again.
        if (have.contains(key) || !missing.contains(r)) continue;
        // The tile is cut relative to the block's corner: the one at (256, 512) in a block
        // starting at (256, 256) comes from (0, 256), then scaled to device pixels.
        QImage tile = block.copy(DeviceRect(r.translated(-missing.topLeft()), dpr));
        tile.setDevicePixelRatio(dpr);
        have.insert(key, tile);
        cache.Insert(this, key, tile);
      }
  }
  p.setClipRect(exposed);
  for (auto it = have.cbegin(); it != have.cend(); ++it) {
    const int tx = int(quint32(it.key())), ty = int(quint32(it.key() >> 32));
    p.drawImage(QRectF(tileRect(tx, ty)), it.value(), QRectF(it.value().rect()));
  }
  PaintHighlights(p);
}

// ---------------------------------------------------------------------------
// TQRPreview

TQRPreview::TQRPreview(QWidget* owner) : QAbstractScrollArea(owner) {
  setFrameShape(QFrame::NoFrame);
  // Keys belong to the preview page's handler; the control never takes focus.
  setFocusPolicy(Qt::NoFocus);
  horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  // Must exist before the resize below, since resizeEvent leads to UpdateImage, which uses it.
  image_ = new TQRPreviewImage(this);
  image_->hide();
  resize(250, 250);
}

TQRPreview::~TQRPreview() {
  // Let go of the report printer before the image goes.
  printer_ = nullptr;
}

TQRPrinter* TQRPreview::ReportPrinter() const { return printer_.data(); }

void TQRPreview::SetReportPrinter(TQRPrinter* printer) {
  printer_ = printer;
  pageNumber_ = 1;
  image_->SetReportPrinter(printer);
}

// Pages out of range are ignored. The current page is read again only if it has no picture. When
// reading throws, the page number and scroll position stay as they were, because both are set
// after the image has taken the page.
void TQRPreview::SetPageNumber(int page) {
  if (!printer_ || page < 1 || page > printer_->PageCount()) return;
  if (page == pageNumber_ && image_->HasPicture()) return;
  image_->SetPageNumber(page);
  pageNumber_ = page;
  SetHorzPosition(0);
  SetVertPosition(0);
}

void TQRPreview::SetZoom(int zoom) {
  if (zoom < kMinZoom || zoom > kMaxZoom) return;
  // Any direct zoom ends Fit or Width, which is why ZoomToFit and ZoomToWidth set their mode only
  // after calling this.
  zoomMode_ = TQRZoomMode::Other;
  const bool changed = zoom != zoom_;
  zoom_ = zoom;
  UpdateImage();
  if (changed) emit ZoomChanged(zoom_);
}

namespace {
// The next zoom by 1.2 per step, never standing still, within the limits.
int SteppedZoom(int zoom, int steps) {
  // From 100, one step gives 120 and two give 144. From 2, one step gives 2.4, which rounds back
  // to 2, so the next line forces 3. Steps must not be 0, or that line would zoom out by one; both
  // callers rule this out.
  int next = qRound(zoom * std::pow(1.2, steps));
  if (next == zoom) next += steps > 0 ? 1 : -1;
  return std::clamp(next, kMinZoom, kMaxZoom);
}
}  // namespace

void TQRPreview::ZoomStep(int steps) {
  if (!printer_ || steps == 0) return;
  const int zoom = SteppedZoom(zoom_, steps);
  if (zoom == zoom_) return;
  ZoomAround(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
  emit UserZoomed(zoom_);
}

void TQRPreview::ShowImageRect(const QRect& rect) {
  // In content coordinates: the image's place when both positions are 0.
  const QRect r = rect.translated(origin_);
  const QSize view = viewport()->size();
  // Leaves a position alone if the span is already in view; otherwise a third of the spare room is
  // kept beside it. With a view of 800 and a span of 1000 to 1100, the spare 700 gives 233: coming
  // from 1500 the position becomes 767, from 0 it becomes 533. A span larger than the view is
  // shown from its start.
  auto bring = [](int pos, int lo, int hi, int extent) {
    if (hi - lo > extent || lo < pos) return lo - std::max(0, (extent - (hi - lo)) / 3);
    if (hi > pos + extent) return hi - extent + std::max(0, (extent - (hi - lo)) / 3);
    return pos;
  };
  SetHorzPosition(bring(HorzPosition(), r.left(), r.right() + 1, view.width()));
  SetVertPosition(bring(VertPosition(), r.top(), r.bottom() + 1, view.height()));
}

// Measures the whole control, not the viewport, so bars coming or going do not alter the result.
// For a control of 1000 x 700 and paper of 800 x 1100 the candidates are 119 and 60, and the
// smaller wins.
void TQRPreview::ZoomToFit() {
  if (!printer_) return;
  const int w = printer_->EffectivePaperWidth(), l = printer_->EffectivePaperLength();
  if (w <= 0 || l <= 0) return;
  SetZoom(std::min(OvRoundEven(double(width()) / w * 95), OvRoundEven(double(height()) / l * 95)));
  zoomMode_ = TQRZoomMode::Fit;
}

void TQRPreview::ZoomToWidth() {
  if (!printer_) return;
  const int w = printer_->EffectivePaperWidth();
  if (w <= 0) return;
  SetZoom(OvRoundEven(double(width()) / w * 90));
  UpdateImage();
  zoomMode_ = TQRZoomMode::Width;
}

// Sizes the image first, then centres it, then lays out the bars, since each step uses the one
// before. Paper 800 wide at zoom 60 gives 484 pixels, placed at x 258 in a control 1000 wide. The
// view always returns to the top left, so a caller wanting another position sets it afterwards.
void TQRPreview::UpdateImage() {
  if (!printer_) {
    image_->hide();
    origin_ = {};
    LayoutScrollBars();
    return;
  }
  const int w = OvRoundEven(double(printer_->EffectivePaperWidth()) * zoom_ / 100) + 4;
  const int h = OvRoundEven(double(printer_->EffectivePaperLength()) * zoom_ / 100) + 4;
  image_->resize(w, h);
  origin_ = QPoint(w < width() ? (width() - w) / 2 : 0, h < height() ? (height() - h) / 2 : 0);
  LayoutScrollBars();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  // Called directly because setting a bar to the value it already has triggers no
  // scrollContentsBy.
  PositionImage();
  image_->show();
  image_->update();
}

void TQRPreview::LayoutScrollBars() {
  // Decided here rather than by the scroll area's deferred logic, so the
  // ranges are right as soon as the image is laid out.
  const QSize full = size();
  const int barW = verticalScrollBar()->sizeHint().width();
  const int barH = horizontalScrollBar()->sizeHint().height();
  const bool shown = printer_ != nullptr;
  const int w = shown ? image_->width() : 0;
  const int h = shown ? image_->height() : 0;
  bool needH = w > full.width(), needV = h > full.height();
  // One bar takes room from the other direction and may force the second. With bars 17 wide, an
  // image 990 x 1500 in a control of 1000 x 700 needs the vertical bar, which leaves 983 across,
  // so the horizontal one is needed too.
  if (needH && !needV) needV = h > full.height() - barH;
  if (needV && !needH) needH = w > full.width() - barW;
  const int vw = full.width() - (needV ? barW : 0);
  const int vh = full.height() - (needH ? barH : 0);
  // A page centred on the whole control that fits beside the other bar stays
  // clear of it rather than scrolling by a few pixels.
  origin_.setX(std::min(origin_.x(), std::max(0, vw - w)));
  // For an image 970 wide beside that 17-pixel bar, the x origin drops from 15 to 13; the content
  // then ends at 983 and the horizontal range is 0.
  origin_.setY(std::min(origin_.y(), std::max(0, vh - h)));
  const int cw = origin_.x() + w, ch = origin_.y() + h;
  setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, std::max(0, cw - vw));
  verticalScrollBar()->setRange(0, std::max(0, ch - vh));
  horizontalScrollBar()->setPageStep(std::max(1, vw));
  verticalScrollBar()->setPageStep(std::max(1, vh));
}

void TQRPreview::PositionImage() {
  image_->move(origin_.x() - horizontalScrollBar()->value(), origin_.y() - verticalScrollBar()->value());
}

int TQRPreview::HorzPosition() const { return horizontalScrollBar()->value(); }
int TQRPreview::VertPosition() const { return verticalScrollBar()->value(); }
void TQRPreview::SetHorzPosition(int pos) { horizontalScrollBar()->setValue(pos); }
void TQRPreview::SetVertPosition(int pos) {
  // Otherwise the next tick of a running wheel scroll would overwrite this position. The animation
  // itself sets the bar directly, so it does not stop itself here.
  if (scrollAnimation_) scrollAnimation_->stop();
  verticalScrollBar()->setValue(pos);
}
int TQRPreview::HorzIncrement() const { return horizontalScrollBar()->singleStep(); }
int TQRPreview::VertIncrement() const { return verticalScrollBar()->singleStep(); }

void TQRPreview::SetIncrements(int horz, int vert) {
  horizontalScrollBar()->setSingleStep(horz);
  verticalScrollBar()->setSingleStep(vert);
}

void TQRPreview::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Fit and Width follow the new size; Other keeps its zoom and is only centred again.
  if (zoomMode_ == TQRZoomMode::Fit)
    ZoomToFit();
  else if (zoomMode_ == TQRZoomMode::Width)
    ZoomToWidth();
  UpdateImage();
}

// The deltas are not needed, as the place is worked out from the bars' absolute values.
void TQRPreview::scrollContentsBy(int, int) { PositionImage(); }

void TQRPreview::ZoomAround(int zoom, const QPointF& anchor) {
  // Keep the point of the page under the mouse where it is.
  const QSizeF before = image_->size();
  // Taken before SetZoom, which resets both positions and may move the origin. With the anchor at
  // x 400, position 600 and origin 0, the point is at 1000; if the image grows from 2000 to 2400
  // wide it lands at 1200 and the position becomes 800.
  const QPointF onImage = anchor + QPointF(HorzPosition(), VertPosition()) - QPointF(origin_);
  const QPointF rel(onImage.x() / std::max(1.0, before.width()), onImage.y() / std::max(1.0, before.height()));
  SetZoom(zoom);
  const QPointF after(rel.x() * image_->width(), rel.y() * image_->height());
  SetHorzPosition(qRound(after.x() + origin_.x() - anchor.x()));
  SetVertPosition(qRound(after.y() + origin_.y() - anchor.y()));
}

void TQRPreview::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Fine wheels send parts of a 120-unit notch, so the rest is carried over: three events of 50
    // make one step and leave 30.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ %= 120;
    if (steps != 0 && printer_) {
      const int zoom = SteppedZoom(zoom_, steps);
      if (zoom != zoom_) {
        ZoomAround(zoom, event->position());
        emit UserZoomed(zoom_);
      }
    }
    event->accept();
    return;
  }
  if (!event->pixelDelta().isNull() || event->angleDelta().y() == 0 || (event->modifiers() & Qt::ShiftModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // One notch of 120 moves three increments, 96 pixels at an increment of 32; turning the wheel
  // away from the user scrolls up.
  SmoothScrollBy(-event->angleDelta().y() * 3 * VertIncrement() / 120);
  event->accept();
}

void TQRPreview::SmoothScrollBy(int dy) {
  QScrollBar* bar = verticalScrollBar();
  if (!scrollAnimation_) {
    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(140);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [bar](const QVariant& v) { bar->setValue(v.toInt()); });
  }
  const bool running = scrollAnimation_->state() == QAbstractAnimation::Running;
  // During a running animation the distance adds to its target, not to the bar's present value, so
  // quick notches are not lost: two of 96 from 0 end at 192. Clamping keeps the target from piling
  // up beyond the range.
  scrollTarget_ = std::clamp((running ? scrollTarget_ : bar->value()) + dy, bar->minimum(), bar->maximum());
  scrollAnimation_->stop();
  scrollAnimation_->setStartValue(bar->value());
  scrollAnimation_->setEndValue(scrollTarget_);
  scrollAnimation_->start();
}

void TQRPreview::keyPressEvent(QKeyEvent* event) {
  // Paging and scrolling keys are the preview page's; do not scroll twice.
  event->ignore();
}
