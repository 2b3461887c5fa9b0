/*
 * Searches the whole report for a typed text in a worker thread and leads the user through the
 * hits. StartSearch hands the worker its own references to the search and result objects; hits
 * come back through watcher_ to OnResults, which appends them to hits_ as pairs of page and start
 * position. Go makes one hit current, turns to its page and scrolls to it, while UpdateHighlights
 * and ShowStatus redraw marks and status from the shared state. That state belongs to the GUI
 * thread; the worker writes only to the result object and the promise.
 */
#include "fFindBar.h"

#include "fPreview.h"
#include "uEmfPlayer.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uReportSearch.h"
#include "uToolGlyphs.h"

#include "OvApplication.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// The typed text is searched once the typing pauses this long.
constexpr int kTypingPauseMs = 300;

QToolButton* NewButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoRaise(true);
  b->setIcon(icon);
  b->setToolTip(hint);
  // Without this a click would take the focus, and with it the typing, away from the search field.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}
}  // namespace

TOvFindBar::TOvFindBar(TOvPreview* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("pnFind"));
  Build();
  hide();
}

TOvFindBar::~TOvFindBar() {
  // The worker only touches its own file handle and the promise, but the
  // report file should not stay open behind a closed tab.
  StopSearch();
  // Cancelling only sets a flag that the worker polls; the wait is what ensures that the worker
  // has ended.
  WaitForSearch();
}

void TOvFindBar::Build() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);
  btnFindClose = NewButton(this, "btnFindClose", QStringLiteral("Zavřít hledání - Esc"),
                           OvToolGlyph(OvGlyph::Close));
  auto* label = new QLabel(QStringLiteral("&Najít:"), this);
  edFind = new QLineEdit(this);
  edFind->setObjectName(QStringLiteral("edFind"));
  edFind->setPlaceholderText(QStringLiteral("Text v celém reportu"));
  edFind->setClearButtonEnabled(true);
  edFind->setMinimumWidth(220);
  // Keys typed here edit the text; they do not page the report.
  edFind->setProperty("ovTypingField", true);
  label->setBuddy(edFind);
  // The drawn glyph is the fallback for an icon theme that lacks the named icon.
  btnFindPrev = NewButton(this, "btnFindPrev", QStringLiteral("Předchozí výskyt - Shift+F3"),
                          QIcon::fromTheme(QStringLiteral("go-up"), OvDrawnGlyph(OvGlyph::PrevPage)));
  btnFindNext = NewButton(this, "btnFindNext", QStringLiteral("Další výskyt - F3"),
                          QIcon::fromTheme(QStringLiteral("go-down"), OvDrawnGlyph(OvGlyph::NextPage)));
  cbMatchCase = new QCheckBox(QStringLiteral("Rozlišovat &velikost písmen"), this);
  cbMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
  cbMatchCase->setFocusPolicy(Qt::NoFocus);
  pbFind = new QProgressBar(this);
  pbFind->setObjectName(QStringLiteral("pbFind"));
  pbFind->setMaximumWidth(160);
  pbFind->setTextVisible(false);
  pbFind->hide();
  btnFindStop = NewButton(this, "btnFindStop", QStringLiteral("Zastavit hledání"),
                          QIcon::fromTheme(QStringLiteral("process-stop"), OvDrawnGlyph(OvGlyph::Close)));
  btnFindStop->setText(QStringLiteral("Zastavit"));
  btnFindStop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnFindStop->hide();
  lblFindStatus = new QLabel(this);
  lblFindStatus->setObjectName(QStringLiteral("lblFindStatus"));
  // The order of the list is the order from left to right. The element type is spelled out because
  // the pointers are of different classes.
  for (QWidget* w : std::initializer_list<QWidget*>{btnFindClose, label, edFind, btnFindPrev, btnFindNext, cbMatchCase,
                                                    pbFind, btnFindStop, lblFindStatus})
    row->addWidget(w);
  row->addStretch(1);

  // One watcher serves all searches and only its future changes, so these connections are made
  // once and before any search can report.
  watcher_ = new QFutureWatcher<TOvPageHits>(this);
  connect(watcher_, &QFutureWatcher<TOvPageHits>::resultsReadyAt, this, &TOvFindBar::OnResults);
  connect(watcher_, &QFutureWatcher<TOvPageHits>::progressValueChanged, this, [this] { ShowStatus(); });
  connect(watcher_, &QFutureWatcher<TOvPageHits>::finished, this, &TOvFindBar::OnFinished);
  typingTimer_ = new QTimer(this);
  typingTimer_->setSingleShot(true);
  typingTimer_->setInterval(kTypingPauseMs);
  connect(typingTimer_, &QTimer::timeout, this, OvHandled(this, &TOvFindBar::StartSearch));
  // start() restarts a running timer: keys at 0, 100 and 250 ms lead to one search at 550 ms.
  connect(edFind, &QLineEdit::textEdited, typingTimer_, qOverload<>(&QTimer::start));
  // Enter does not wait for the timer: FindNext sees that the text has changed and starts the
  // search at once.
  connect(edFind, &QLineEdit::returnPressed, this, OvHandled(this, &TOvFindBar::FindNext));
  connect(cbMatchCase, &QCheckBox::toggled, this, OvHandled(this, &TOvFindBar::StartSearch));
  connect(btnFindNext, &QToolButton::clicked, this, OvHandled(this, &TOvFindBar::FindNext));
  connect(btnFindPrev, &QToolButton::clicked, this, OvHandled(this, &TOvFindBar::FindPrevious));
  connect(btnFindStop, &QToolButton::clicked, this, &TOvFindBar::StopSearch);
  connect(btnFindClose, &QToolButton::clicked, this, &TOvFindBar::Close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc closes the bar only while the focus is in it or in one of its children; elsewhere the key
  // keeps its other uses.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &TOvFindBar::Close);
}

void TOvFindBar::Open() {
  show();
  edFind->setFocus(Qt::ShortcutFocusReason);
  edFind->selectAll();
}

// The hits and the searched text are kept, so after reopening, Next goes on in the same list. The
// timer must stop too, or a pending one would start a search behind the hidden bar.
void TOvFindBar::Close() {
  StopSearch();
  typingTimer_->stop();
  hide();
  if (TQRPreview* preview = page_->Preview()) preview->PreviewImage()->SetHighlights({}, {});
  page_->FocusPreview();
}

bool TOvFindBar::Searching() const { return watcher_->isRunning(); }

// Waiting does not run the event loop, and the watcher's signals travel as posted events. Sending
// them here makes OnResults and OnFinished run inside this call.
void TOvFindBar::WaitForSearch() {
  watcher_->waitForFinished();
  // Deliver what the worker left queued, as the event loop would.
  QCoreApplication::sendPostedEvents(watcher_);
}

// Returns without waiting. Hits already delivered stay in hits_ and can still be stepped through.
void TOvFindBar::StopSearch() {
  if (watcher_->isRunning()) watcher_->cancel();
}

// Null when there is no loaded report. The pointer stays owned by search_ and is replaced once the
// printer's file name differs, so StartSearch ends the old worker before calling this.
TOvReportSearch* TOvFindBar::Search() {
  TQRPrinter* printer = page_->ReportPrinter();
  if (!printer || !printer->Loaded()) return nullptr;
  // Its own handle on the tab's file; the page texts it keeps serve every
  // later search of the same report.
  if (!search_ || searchFile_ != printer->FileName()) {
    search_ = std::make_shared<TOvReportSearch>(printer->FileName());
    searchFile_ = printer->FileName();
  }
  return search_.get();
}

// With "rok" searched and "roku" in the field the hits are out of date. An empty searched text
// never counts as current.
bool TOvFindBar::SearchIsCurrent() const {
  return !searched_.isEmpty() && searched_ == edFind->text() && searchedCase_ == cbMatchCase->isChecked();
}

void TOvFindBar::StartSearch() {
  // Enter or the check box may come while the timer still counts; left running, it would search
  // the same text again.
  typingTimer_->stop();
  if (watcher_->isRunning()) {
    watcher_->cancel();
    // The old worker must be out before the new one starts, because both may use the same
    // TOvReportSearch.
    watcher_->waitForFinished();
  }
  // Whatever the old search still had queued belongs to it, not to this one.
  watcher_->setFuture(QFuture<TOvPageHits>());
  hits_.clear();
  current_ = -1;
  // A copy, since the field may change while hits arrive: their length is that of searched_, not
  // of the text now in the field.
  searched_ = edFind->text();
  searchedCase_ = cbMatchCase->isChecked();
  finished_ = false;
  result_ = std::make_shared<TOvSearchResult>();
  // Remembered at the start, so paging during the search does not change which hit is picked
  // first.
  startPage_ = page_->Preview() ? page_->Preview()->PageNumber() : 1;
  // With no text or no report the search ends here, and the empty hits_ clears the old marks.
  TOvReportSearch* search = searched_.isEmpty() ? nullptr : Search();
  if (!search) {
    finished_ = true;
    UpdateHighlights();
    ShowStatus();
    return;
  }
  pbFind->setRange(0, search->PageCount());
  pbFind->setValue(0);
  std::shared_ptr<TOvReportSearch> keep = search_;
  std::shared_ptr<TOvSearchResult> result = result_;
  const QString what = searched_;
  const bool matchCase = searchedCase_;
  // The lambda captures copies and not this, so the worker never touches the bar or its widgets.
  // The promise carries hits and progress to the watcher, whose signals arrive in the GUI thread.
  // The result is assigned when Run returns, so it may be read only once the search no longer
  // runs.
  QFuture<TOvPageHits> future =
      QtConcurrent::run([keep, result, what, matchCase](QPromise<TOvPageHits>& promise) {
        promise.setProgressRange(0, keep->PageCount());
        *result = keep->Run(
            what, matchCase, [&promise] { return promise.isCanceled(); },
            [&promise](const TOvPageHits& hits) { promise.addResult(hits); },
            [&promise](int done) { promise.setProgressValue(done); });
      });
  watcher_->setFuture(future);
  UpdateHighlights();
  ShowStatus();
}

void TOvFindBar::OnResults(int first, int end) {
  // Taken before the batch is added: once a hit is current, later batches extend the list but do
  // not move the view.
  const bool none = current_ < 0;
  for (int i = first; i < end; ++i) {
    const TOvPageHits h = watcher_->resultAt(i);
    for (int start : h.starts) hits_.append({h.page, start});
  }
  // The first hit from the page shown on is shown as soon as it is found.
  if (none) {
    // Starting on page 5 with hits on pages 2, 3 and 7, this goes to index 2, page 7. With hits on
    // 2 and 3 only, nothing is chosen yet and OnFinished decides.
    for (int i = 0; i < hits_.size(); ++i)
      if (hits_[i].first >= startPage_) {
        Go(i);
        break;
      }
  }
  UpdateHighlights();
  ShowStatus();
}

void TOvFindBar::OnFinished() {
  if (searched_.isEmpty()) return;
  // The signal also comes after a cancelled search, so a stopped search lets Next and Previous
  // wrap within the hits it found.
  finished_ = true;
  // Nothing after the page shown: wrap to the first hit of the report.
  if (current_ < 0 && !hits_.isEmpty()) Go(0);
  ShowStatus();
  emit SearchFinished();
}

void TOvFindBar::FindNext() {
  // A changed text or case setting starts a new search instead of stepping; OnResults then picks
  // the hit.
  if (!SearchIsCurrent()) {
    StartSearch();
    return;
  }
  if (hits_.isEmpty()) return;
  // Hits exist but none is current while the search has found only pages before the starting one.
  if (current_ < 0) {
    Go(0);
    return;
  }
  // Only wrap round once the whole report has been searched.
  if (current_ + 1 < hits_.size())
    Go(current_ + 1);
  else if (finished_)
    Go(0);
}

void TOvFindBar::FindPrevious() {
  if (!SearchIsCurrent()) {
    StartSearch();
    return;
  }
  if (hits_.isEmpty()) return;
  // At the first hit, or with none chosen, the step back goes to the last one: from index 0 of 3
  // hits to index 2. Until the search has finished the last hit is not known, so nothing happens.
  if (current_ > 0)
    Go(current_ - 1);
  else if (finished_)
    Go(int(hits_.size()) - 1);
}

// The index must lie within hits_; the callers check this. current_ is set before the page changes
// so that the marks drawn on the way already show this hit as the current one.
void TOvFindBar::Go(int index) {
  current_ = index;
  const int page = hits_[index].first;
  page_->GoToPage(page);  // marks the page through UpdateHighlights
  UpdateHighlights();
  TQRPreview* preview = page_->Preview();
  // boxes_ may belong to another page, for instance when the bar is hidden and UpdateHighlights
  // reads no text. Its cells would then point to the wrong place.
  if (!preview || boxesPage_ != page) return;
  const QVector<QRectF> rects = OvHitRects(boxes_, hits_[index].second, int(searched_.size()));
  if (!rects.isEmpty()) {
    QRect area = preview->PreviewImage()->PageRectToImage(rects.first());
    // A hit that runs over a line break has one rectangle per line. The union starts from the
    // first of them and brings the whole hit into view.
    for (const QRectF& r : rects) area |= preview->PreviewImage()->PageRectToImage(r);
    preview->ShowImageRect(area);
  }
  ShowStatus();
}

void TOvFindBar::UpdateHighlights() {
  TQRPreview* preview = page_->Preview();
  if (!preview) return;
  const int shown = preview->PageNumber();
  QVector<QRectF> all, current;
  const bool any = std::any_of(hits_.cbegin(), hits_.cend(), [shown](const auto& h) { return h.first == shown; });
  // The text with its cells is read only when the shown page has a hit and the bar is visible;
  // otherwise both lists stay empty.
  if (any && isVisible()) {
    if (boxesPage_ != shown) {
      const TOvMetafile* picture = preview->PreviewImage()->Picture();
      try {
        boxes_ = picture ? OvPageText(picture->Bytes(), true) : TOvPageText();
      } catch (const std::exception&) {
        boxes_ = TOvPageText();  // the page shown could be read, so this is only a guard
      }
      boxesPage_ = shown;
    }
    for (int i = 0; i < hits_.size(); ++i) {
      if (hits_[i].first != shown) continue;
      (i == current_ ? current : all) += OvHitRects(boxes_, hits_[i].second, int(searched_.size()));
    }
  }
  // Called with empty lists too, which removes the marks of an earlier search or page.
  preview->PreviewImage()->SetHighlights(all, current);
}

void TOvFindBar::ShowStatus() {
  const bool running = watcher_->isRunning();
  pbFind->setVisible(running);
  btnFindStop->setVisible(running);
  if (running) pbFind->setValue(watcher_->progressValue());
  const int pages = search_ ? search_->PageCount() : 0;
  QString text;
  if (searched_.isEmpty()) {
    text.clear();
  } else if (running) {
    text = QStringLiteral("Hledám… stránka %1 z %2, nalezeno %3").arg(watcher_->progressValue()).arg(pages).arg(hits_.size());
  } else if (hits_.isEmpty()) {
    // After a stop the text says so, because pages that were not searched may still hold the
    // phrase.
    text = result_ && result_->cancelled ? QStringLiteral("Hledání zastaveno, nenalezeno") : QStringLiteral("Nenalezeno");
  } else {
    // current_ counts from 0 and the text from 1: index 2 of 14 hits on page 5 reads "Výskyt 3 z
    // 14 (stránka 5)".
    text = current_ >= 0 ? QStringLiteral("Výskyt %1 z %2 (stránka %3)").arg(current_ + 1).arg(hits_.size()).arg(hits_[current_].first)
                         : QStringLiteral("Nalezeno %1×").arg(hits_.size());
    if (result_ && result_->cancelled)
      text += QStringLiteral(" – hledání zastaveno na stránce %1 z %2").arg(result_->pagesSearched).arg(pages);
  }
  // The worker fills the result as its last step, so the list of unreadable pages is looked at
  // only when nothing is running.
  if (!running && result_ && !result_->unreadable.isEmpty())
    text += QStringLiteral(" – nečitelné stránky: %1").arg(result_->unreadable.size());
  lblFindStatus->setText(text);
}
