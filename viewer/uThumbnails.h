#pragma once
// The side panel of page thumbnails of a preview page. Only the thumbnails
// in view are drawn, on a worker thread with its own handle on the report
// file; the pictures live in the program's one tile cache, so they count
// against the same budget as the preview's tiles and give way like them.
#include <QListView>
#include <QSet>
#include <memory>

class QThreadPool;
class TOvThumbnailModel;

class TOvThumbnails : public QListView {
  Q_OBJECT
public:
  // Width of a thumbnail's picture, pixels.
  static constexpr int kThumbWidth = 120;

  explicit TOvThumbnails(QWidget* parent = nullptr);
  ~TOvThumbnails() override;

  // The report whose pages are shown (empty name, or count 0: none).
  void SetReport(const QString& fileName, int pageCount, QSizeF paper);
  int PageCount() const;
  // Marks the page shown in the preview and keeps it in view.
  void SetCurrentPage(int page);
  int CurrentPage() const;

  // The cached picture of a page, or nullptr (drawing it is then asked for).
  const QImage* Thumbnail(int page);
  QSize ThumbSize() const { return thumbSize_; }
  // Pages being drawn right now or waiting, and how many were drawn so far.
  int Pending() const { return int(running_.size() + waiting_.size()); }
  int Rendered() const { return rendered_; }
  qint64 CachedBytes() const;
  // Waits until no thumbnail is being drawn (tests, benchmark).
  void WaitForIdle();

signals:
  // The user clicked a page.
  void PageClicked(int page);

protected:
  void scrollContentsBy(int dx, int dy) override;
  void hideEvent(QHideEvent* event) override;

private:
  struct Reader;
  void Request(int page);
  void Pump();
  void Done(int page, const QImage& image, quint64 generation);
  QSet<int> VisiblePages() const;

  TOvThumbnailModel* model_ = nullptr;
  std::unique_ptr<QThreadPool> pool_;
  std::shared_ptr<Reader> reader_;
  QSize thumbSize_;
  QSet<int> waiting_, running_, failed_;
  quint64 generation_ = 0;
  int rendered_ = 0;
  bool pumpQueued_ = false;
};
