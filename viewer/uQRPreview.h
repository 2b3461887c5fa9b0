#pragma once
// The preview control: a scroll box that shows one page of a report printer
// as a picture. The page image is laid out at its full size (tens of
// thousands of pixels at high zoom) so that the scroll bars and positions
// behave as for a real picture, but only the visible part is ever played:
// tiles rendered at the screen's pixel ratio, cached while the size stays.
#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QVector>
#include <memory>

class TQRPrinter;
class TOvMetafile;
class TQRPreview;
class QVariantAnimation;

enum class TQRZoomMode { Other, Fit, Width };

class TQRPreviewImage : public QWidget {
  Q_OBJECT
public:
  explicit TQRPreviewImage(TQRPreview* preview);
  ~TQRPreviewImage() override;

  TQRPrinter* ReportPrinter() const;
  void SetReportPrinter(TQRPrinter* printer);
  int PageNumber() const { return pageNumber_; }
  // Reads and draws the page; the old picture stays when reading fails.
  void SetPageNumber(int page);
  bool HasPicture() const { return picture_ != nullptr; }
  const TOvMetafile* Picture() const { return picture_.get(); }

  // Found text marked over the page: rectangles as fractions of the page
  // (0..1 across and down); current ones stand out. Empty lists clear them.
  void SetHighlights(const QVector<QRectF>& hits, const QVector<QRectF>& current);
  // A rectangle of the page (fractions) in this image's pixels.
  QRect PageRectToImage(const QRectF& fraction) const;

  // Its tiles in the program's tile cache: dropped whenever the size or the
  // page changes.
  void ClearTiles();
  qint64 CachedBytes() const;
  // Number of times a block of the page was played (for the benchmark).
  int PlayCount() const { return playCount_; }

  static constexpr int kTileSize = 256;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void DrawPage(QPainter& painter) const;
  QImage RenderBlock(const QRect& block, qreal dpr);
  void EnsureCacheFits(const QSize& visible, qreal dpr);

  void PaintHighlights(QPainter& painter) const;

  QPointer<TQRPrinter> printer_;
  std::unique_ptr<TOvMetafile> picture_;
  QVector<QRectF> highlights_, currentHighlights_;
  int pageNumber_ = 1;
  qreal tileDpr_ = 0;
  int playCount_ = 0;
};

class TQRPreview : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TQRPreview(QWidget* owner = nullptr);
  ~TQRPreview() override;

  TQRPrinter* ReportPrinter() const;
  void SetReportPrinter(TQRPrinter* printer);

  int PageNumber() const { return pageNumber_; }
  void SetPageNumber(int page);

  int Zoom() const { return zoom_; }
  void SetZoom(int zoom);
  TQRZoomMode ZoomMode() const { return zoomMode_; }
  void ZoomToFit();
  void ZoomToWidth();
  void UpdateImage();
  // Zooms in (steps > 0) or out by 1.2 per step about the middle of the
  // view, within 2..2000, as Ctrl + wheel does about the mouse.
  void ZoomStep(int steps);
  // Scrolls as little as needed to bring a rectangle of the page image
  // (image pixels) into view.
  void ShowImageRect(const QRect& rect);

  TQRPreviewImage* PreviewImage() const { return image_; }

  // Scroll positions in pixels; setters clamp to the scroll range.
  int HorzPosition() const;
  int VertPosition() const;
  void SetHorzPosition(int pos);
  void SetVertPosition(int pos);
  int HorzIncrement() const;
  int VertIncrement() const;
  void SetIncrements(int horz, int vert);

signals:
  // The user zoomed with Ctrl + mouse wheel (the zoom mode is now Other).
  void UserZoomed(int zoom);
  // The zoom changed, by whatever means.
  void ZoomChanged(int zoom);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void LayoutScrollBars();
  void PositionImage();
  void ZoomAround(int zoom, const QPointF& anchor);
  void SmoothScrollBy(int dy);

  QPointer<TQRPrinter> printer_;
  TQRPreviewImage* image_ = nullptr;
  int pageNumber_ = 1;
  int zoom_ = 100;
  TQRZoomMode zoomMode_ = TQRZoomMode::Other;
  QPoint origin_;  // left/top of the image when both positions are 0
  QVariantAnimation* scrollAnimation_ = nullptr;
  int scrollTarget_ = 0;
  int wheelRemainder_ = 0;
};

// Windows' rounding for layout: the nearest integer, ties to the even one.
int OvRoundEven(double value);
