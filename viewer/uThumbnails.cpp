/*
 * Fills a list with page pictures, driven by painting. Painting a row looks its picture up in the
 * shared tile cache; a miss puts the page in waiting_, and a zero-delay timer runs Pump, which
 * moves pages in view to running_ and starts workers. A worker reads and draws its page, then
 * queues Done back to the panel, which stores the picture, repaints the row and pumps again. The
 * page sets and the cache are touched on the panel's own thread, while workers get copies and the
 * shared Reader. Loading another report raises generation_, so results still queued for the old
 * one are dropped.
 */
#include "uThumbnails.h"

#include "uEmfCheck.h"
#include "uEmfPlayer.h"
#include "uQvxFile.h"
#include "uTileCache.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace {
constexpr int kLabelHeight = 18;
constexpr int kMargin = 6;
// Drawing is CPU work; two threads keep the panel quick without taking the
// machine.
constexpr int kThreads = 2;
}  // namespace

// One handle on the report file for the panel's workers, used by one of
// them at a time: the file's position is shared.
struct TOvThumbnails::Reader {
  QMutex lock;
  // Stays null when there is no report or it could not be opened. Pump checks this before it
  // starts a worker, so the worker dereferences it without a test.
  std::unique_ptr<TOvQvxFile> file;
};

class TOvThumbnailModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;
  int pages = 0;
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : pages; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return QString::number(index.row() + 1);
    if (role == Qt::ToolTipRole) return QStringLiteral("Stránka %1").arg(index.row() + 1);
    return {};
  }
  void Reset(int count) {
    // The reset makes the view forget its current row, so CurrentPage is 0 until SetCurrentPage is
    // called again.
    beginResetModel();
    pages = count;
    endResetModel();
  }
};

namespace {
class ThumbnailDelegate : public QStyledItemDelegate {
public:
  explicit ThumbnailDelegate(TOvThumbnails* panel) : QStyledItemDelegate(panel), panel_(panel) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // For the starting picture of 120 x 169 a row is 132 x 199: a margin on each side and the
    // label's height below.
    return panel_->ThumbSize() + QSize(2 * kMargin, 2 * kMargin + kLabelHeight);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int page = index.row() + 1;
    const QSize size = panel_->ThumbSize();
    const QRect frame(option.rect.left() + (option.rect.width() - size.width()) / 2, option.rect.top() + kMargin,
                      size.width(), size.height());
    const bool current = option.state & QStyle::State_Selected;
    if (current) p->fillRect(option.rect.adjusted(2, 2, -2, -2), option.palette.highlight().color().lighter(160));
    // The picture belongs to the cache and a later Insert may evict it, so the pointer is used at
    // once and not kept.
    if (const QImage* image = panel_->Thumbnail(page))
      p->drawImage(frame, *image);
    else
      p->fillRect(frame, QColor(245, 245, 245));  // drawn as soon as it is ready
    p->setPen(current ? option.palette.highlight().color() : QColor(120, 120, 120));
    p->drawRect(frame.adjusted(0, 0, -1, -1));
    if (current) p->drawRect(frame.adjusted(-2, -2, 1, 1));
    QFont f = p->font();
    f.setBold(current);
    p->setFont(f);
    p->setPen(option.palette.text().color());
    p->drawText(QRect(option.rect.left(), frame.bottom() + 2, option.rect.width(), kLabelHeight), Qt::AlignCenter,
                QString::number(page));
  }

private:
  TOvThumbnails* panel_;
};

// The page drawn whole, or a null image when it cannot be played: a
// thumbnail never shows half a page.
QImage DrawPage(const QByteArray& emf, QSize size) {
  // ReadPage gives empty bytes after a failed read; the null image then puts the page in failed_
  // through Done.
  if (emf.isEmpty()) return {};
  try {
    const std::unique_ptr<TOvMetafile> mf = TOvMetafile::FromBytes(emf);
    OvCheckMetafile(*mf);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    mf->Play(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
  } catch (const std::exception&) {
    return {};
  }
}

// The page's picture read through the shared handle, or nothing.
QByteArray ReadPage(QMutex& lock, TOvQvxFile& file, int page) {
  QMutexLocker locker(&lock);
  // This runs on a pool thread, where an escaping exception would end the program.
  try {
    return file.ReadPage(page);
  } catch (const std::exception&) {
    return {};
  }
}
}  // namespace

// 120 * 297 / 210 is 169 in whole numbers: the upright A4 shape stands until SetReport is given a
// paper size.
TOvThumbnails::TOvThumbnails(QWidget* parent)
    : QListView(parent), pool_(std::make_unique<QThreadPool>()), thumbSize_(kThumbWidth, kThumbWidth * 297 / 210) {
  setObjectName(QStringLiteral("lvThumbnails"));
  pool_->setMaxThreadCount(kThreads);
  model_ = new TOvThumbnailModel(this);
  setModel(model_);
  setItemDelegate(new ThumbnailDelegate(this));
  setUniformItemSizes(true);  // the view never asks every row for its size
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  setFixedWidth(kThumbWidth + 2 * kMargin + verticalScrollBar()->sizeHint().width() + 2 * frameWidth() + 4);
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { emit PageClicked(index.row() + 1); });
}

// Queued work is thrown away and running work finished before the members go. The cache is keyed
// by the viewport's address and calls isVisible on it when evicting, so the tiles must be dropped
// while the viewport still exists.
TOvThumbnails::~TOvThumbnails() {
  ++generation_;
  pool_->clear();
  pool_->waitForDone();
  TOvTileCache::Instance().Drop(viewport());
}

void TOvThumbnails::SetReport(const QString& fileName, int pageCount, QSizeF paper) {
  // A worker that finishes during the wait below has queued a Done with the old number. Without
  // the new number that call would store the old report's page under the same key as the new
  // report's.
  ++generation_;
  pool_->clear();
  pool_->waitForDone();
  waiting_.clear();
  running_.clear();
  failed_.clear();
  TOvTileCache::Instance().Drop(viewport());
  reader_ = std::make_shared<Reader>();
  if (!fileName.isEmpty() && pageCount > 0) {
    try {
      reader_->file = std::make_unique<TOvQvxFile>(fileName);
    } catch (const std::exception&) {
      // A report that cannot be opened gives an empty list, not an error.
      pageCount = 0;
    }
  }
  // Paper of 210 x 297 gives lround(169.7) = 170 pixels, and very wide paper still gets a height
  // of 1. An empty paper size keeps the previous shape.
  if (paper.width() > 0 && paper.height() > 0)
    thumbSize_ = QSize(kThumbWidth, std::max(1, int(std::lround(kThumbWidth * paper.height() / paper.width()))));
  model_->Reset(std::max(0, pageCount));
}

int TOvThumbnails::PageCount() const { return model_->pages; }

void TOvThumbnails::SetCurrentPage(int page) {
  // Pages count from 1 and rows from 0. A page outside the report gives an invalid index and
  // leaves the selection as it was.
  const QModelIndex index = model_->index(page - 1, 0);
  if (!index.isValid()) return;
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::EnsureVisible);
}

int TOvThumbnails::CurrentPage() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }

const QImage* TOvThumbnails::Thumbnail(int page) {
  if (const QImage* image = TOvTileCache::Instance().Find(viewport(), quint64(page))) return image;
  // Without the check a page that cannot be drawn would loop: Done repaints its row and the
  // repaint asks again. SetReport clears the set.
  if (!failed_.contains(page)) Request(page);
  return nullptr;
}

qint64 TOvThumbnails::CachedBytes() const { return TOvTileCache::Instance().BytesOf(viewport()); }

void TOvThumbnails::Request(int page) {
  if (running_.contains(page) || waiting_.contains(page)) return;
  waiting_.insert(page);
  // Requests come from inside painting, so the work is put off to the event loop. The flag folds
  // the requests of one repaint into a single Pump.
  if (!pumpQueued_) {
    pumpQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      pumpQueued_ = false;
      Pump();
    });
  }
}

QSet<int> TOvThumbnails::VisiblePages() const {
  QSet<int> pages;
  const QRect area = viewport()->rect();
  const QModelIndex top = indexAt(area.topLeft() + QPoint(1, 1));
  if (!top.isValid()) return pages;
  for (int row = top.row(); row < model_->pages; ++row) {
    // Rows run from top to bottom, so the first one outside the viewport ends the scan, however
    // long the report is.
    if (!visualRect(model_->index(row, 0)).intersects(area)) break;
    pages.insert(row + 1);
  }
  return pages;
}

void TOvThumbnails::Pump() {
  if (!reader_ || !reader_->file) {
    waiting_.clear();
    return;
  }
  // Only what is still in view when its turn comes is drawn.
  const QSet<int> visible = isVisible() ? VisiblePages() : QSet<int>();
  // A page dropped here is asked for again when its row is next painted.
  waiting_.intersect(visible);
  while (!waiting_.isEmpty() && running_.size() < kThreads) {
    // The lowest page goes first: with 4, 5 and 6 waiting and no worker busy, 4 and 5 start and 6
    // waits for a Done.
    const int page = *std::min_element(waiting_.cbegin(), waiting_.cend());
    waiting_.remove(page);
    running_.insert(page);
    // Copies for the worker, so that it reads none of the panel's fields.
    const std::shared_ptr<Reader> reader = reader_;
    const QSize size = thumbSize_;
    const quint64 generation = generation_;
    QPointer<TOvThumbnails> self(this);
    pool_->start([reader, page, size, generation, self] {
      // Reading holds the handle's lock; drawing does not.
      const QImage image = DrawPage(ReadPage(reader->lock, *reader->file, page), size);
      // The panel waits for its workers before it goes; the pointer only
      // guards the queued call.
      QMetaObject::invokeMethod(self.data(), [self, page, image, generation] {
        if (self) self->Done(page, image, generation);
      }, Qt::QueuedConnection);
    });
  }
}

void TOvThumbnails::Done(int page, const QImage& image, quint64 generation) {
  // The same page number may already be running for the new report, so a stale result must not
  // touch running_.
  if (generation != generation_) return;
  running_.remove(page);
  if (image.isNull()) {
    failed_.insert(page);
  } else {
    ++rendered_;
    TOvTileCache::Instance().Insert(viewport(), quint64(page), image);
  }
  update(model_->index(page - 1, 0));
  // This worker's place is free now, so the next waiting page can start.
  Pump();
}

void TOvThumbnails::WaitForIdle() {
  // Finished workers are not enough: Done arrives as a posted event and may start more of them, so
  // waiting and event delivery take turns. The rounds are limited, so this can return with pages
  // still pending.
  for (int i = 0; i < 10000 && Pending() > 0; ++i) {
    pool_->waitForDone(50);
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
  }
}

void TOvThumbnails::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  // Repaints the whole viewport, not just the uncovered strip, so the rows now in view ask for
  // their pictures.
  viewport()->update();
}

void TOvThumbnails::hideEvent(QHideEvent* event) {
  QListView::hideEvent(event);
  // Workers already running go on, and their pictures are still cached.
  waiting_.clear();  // nothing hidden is drawn
}
