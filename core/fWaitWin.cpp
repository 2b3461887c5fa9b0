/*
 * Shows and hides a small wait window according to a stack of requests. The free functions pass
 * requests to one shared manager, which keeps the entries, the state and a single timer serving
 * both delayed showing and delayed hiding. To display, the manager sets the wait cursor and hands
 * the newest entry to its board, which creates the window on demand and updates only what differs.
 * The window reports its destruction to the board, so after a close by hand the next display
 * builds a new one.
 */
#include "fWaitWin.h"

#include "uMixFunc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>

namespace {

constexpr int kClientWidth = 337;
constexpr int kClientHeight = 97;
constexpr int kBarHeightStep = 24;

// An hourglass: the picture at the left of the window.
QPixmap hourglass() {
  // The picture measures 32 by 32 logical units at any scale: at ratio 2 it has 64 by 64 pixels,
  // and the coordinates below stay the same.
  const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pm(QSize(32, 32) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor frame(0x6b, 0x4a, 0x2b), glass(0xe8, 0xf1, 0xf8), sand(0xd9, 0xa4, 0x41);
  QPainterPath body;
  body.moveTo(8, 4);
  body.lineTo(24, 4);
  body.cubicTo(24, 12, 17, 14, 17, 16);
  body.cubicTo(17, 18, 24, 20, 24, 28);
  body.lineTo(8, 28);
  body.cubicTo(8, 20, 15, 18, 15, 16);
  body.cubicTo(15, 14, 8, 12, 8, 4);
  p.setPen(QPen(QColor(0x55, 0x6b, 0x80), 1));
  p.setBrush(glass);
  p.drawPath(body);
  p.setPen(Qt::NoPen);
  p.setBrush(sand);
  QPainterPath top;
  top.moveTo(11, 9);
  top.lineTo(21, 9);
  top.cubicTo(20, 12, 17, 13, 16, 15);
  top.cubicTo(15, 13, 12, 12, 11, 9);
  p.drawPath(top);
  p.drawRect(QRectF(15.5, 16, 1, 8));
  QPainterPath heap;
  heap.moveTo(9.5, 27);
  heap.cubicTo(11, 22, 21, 22, 22.5, 27);
  heap.closeSubpath();
  p.drawPath(heap);
  p.setBrush(frame);
  p.drawRoundedRect(QRectF(5, 2, 22, 3), 1, 1);
  p.drawRoundedRect(QRectF(5, 27, 22, 3), 1, 1);
  return pm;
}

}  // namespace

// --- boards ---

void TOvWaitWinBoard::ShowItem(const TOvWaitWinItem&) {}

void TOvWaitWinBoard::HideWindow() {}

TOvFormWaitWinBoard::~TOvFormWaitWinBoard() { delete form_.data(); }

void TOvFormWaitWinBoard::ShowItem(const TOvWaitWinItem& item) {
  // While this is set, HideWindow does nothing, so a hide arriving during the painting below
  // cannot delete the window f points to. Done clears the flag on return and on an exception.
  showing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{showing_};

  if (!form_) form_ = new TWaitWinForm(this, atLeft_);  // frees itself on close, or in HideWindow
  TWaitWinForm* f = form_;
  bool changed = false;
  if (f->windowTitle() != item.Caption) {
    f->setWindowTitle(item.Caption);
    changed = true;
  }
  if (f->lblText->text() != item.Text) {
    f->lblText->setText(item.Text);
    f->lblText->repaint();
    changed = true;
  }
  const bool withBar = item.ProgressMax >= 0;
  // A child of a window not yet shown is neither visible nor hidden, so isHidden works on the
  // first pass too. A new window is 97 high with its bar; an entry without one takes it to 73, a
  // later entry with one back to 97.
  if (withBar != !f->barProgress->isHidden()) {
    f->barProgress->setVisible(withBar);
    f->setFixedHeight(f->height() + (withBar ? kBarHeightStep : -kBarHeightStep));
    changed = true;
  }
  if (withBar && (f->barProgress->maximum() != item.ProgressMax || f->barProgress->value() != item.ProgressPosition)) {
    f->barProgress->setMaximum(item.ProgressMax);
    f->barProgress->setValue(item.ProgressPosition);
    f->barProgress->repaint();
    changed = true;
  }
  f->show();
  // The caller keeps the thread busy: paint now rather than when events are handled.
  if (changed) f->repaint();
}

void TOvFormWaitWinBoard::HideWindow() {
  if (showing_) return;
  delete form_.data();
}

// Compares first, so that a window that is no longer the current one cannot clear the pointer to
// its successor.
void TOvFormWaitWinBoard::FormGone(TWaitWinForm* form) {
  if (form_ == form) form_ = nullptr;
}

// --- manager ---

TOvWaitWinManager::TOvWaitWinManager(TOvWaitWinBoard* board, QObject* parent) : QObject(parent), board_(board) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // never earlier than asked
  connect(&timer_, &QTimer::timeout, this, &TOvWaitWinManager::TimerFired);
}

TOvWaitWinManager::~TOvWaitWinManager() {
  DoHide();
  items_.clear();
}

// A second delayed request restarts the timer: with delays of 500, requests at 0 and 300 ms make
// the window appear at 800 ms with the second text. During a pending hide, a delayed request
// replaces the hide and the window stays up meanwhile.
void TOvWaitWinManager::Show(const QString& caption, const QString& text, int delay, int progressMax) {
  auto item = std::make_unique<TOvWaitWinItem>();
  item->Caption = caption;
  item->Text = text;
  item->ProgressMax = progressMax;
  items_.push_back(std::move(item));
  if (delay <= 0) {
    Display();
  } else if (state_ != State::Shown) {
    // While shown, the older entry stays until the next display.
    state_ = State::ShowPending;
    timer_.start(delay);
  }
}

// An entry remaining below is displayed at once, whatever the delay. When the last one goes,
// restarting the shared timer also cancels a pending show: Show with delay 500, then Hide with
// delay 200 after 100 ms, ends in DoHide at 300 ms without a window having appeared.
void TOvWaitWinManager::Hide(int delay) {
  if (items_.empty()) return;
  items_.pop_back();
  if (!items_.empty()) {
    Display();
  } else if (delay <= 0) {
    DoHide();
  } else if (state_ != State::Hidden) {
    state_ = State::HidePending;
    timer_.start(delay);
  }
}

void TOvWaitWinManager::TimerFired() {
  timer_.stop();
  if (state_ == State::ShowPending) Display();
  else if (state_ == State::HidePending) DoHide();
}

void TOvWaitWinManager::Display() {
  if (items_.empty()) return;
  timer_.stop();
  setWaitCursor(true);
  if (board_) board_->ShowItem(*items_.back());
  state_ = State::Shown;
}

void TOvWaitWinManager::DoHide() {
  timer_.stop();
  setWaitCursor(false);
  if (board_) board_->HideWindow();
  state_ = State::Hidden;
}

void TOvWaitWinManager::setWaitCursor(bool on) {
  // The hourglass is one setting of the whole application, not a stack.
  if (on == cursorSet_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Qt stacks override cursors, so cursorSet_ pairs one push with one restore however often
  // Display runs.
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
  cursorSet_ = on;
}

// --- the window ---

TWaitWinForm::TWaitWinForm(TOvFormWaitWinBoard* board, bool atLeft)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      board_(board) {
  setObjectName(QStringLiteral("WaitWinForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(kClientWidth, kClientHeight);

  img = new QLabel(this);
  img->setObjectName(QStringLiteral("img"));
  img->setGeometry(14, 14, 32, 32);
  img->setPixmap(hourglass());

  lblText = new QLabel(this);
  lblText->setObjectName(QStringLiteral("lblText"));
  lblText->setGeometry(56, 10, 273, 56);
  lblText->setWordWrap(true);
  lblText->setTextFormat(Qt::PlainText);
  lblText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  barProgress = new QProgressBar(this);
  barProgress->setObjectName(QStringLiteral("barProgress"));
  barProgress->setGeometry(56, 72, 273, 16);
  barProgress->setRange(0, 100);
  barProgress->setTextVisible(false);

  FormCreate(atLeft);
}

TWaitWinForm::~TWaitWinForm() { FormDestroy(); }

void TWaitWinForm::FormCreate(bool atLeft) {
  // With the placement flag the window manager places the window; otherwise
  // it is centred on the desktop when it first appears, with its size then.
  centred_ = !atLeft;
}

// Centres only at the first show; later shows and height changes leave the position alone. In an
// available area of 1920 by 1040 at the origin, a 337 by 73 window moves to 791, 483: the centre
// 959, 519 less 168, 36.
void TWaitWinForm::showEvent(QShowEvent* event) {
  if (centred_ && !placed_) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    placed_ = true;
  }
  QWidget::showEvent(event);
}

void TWaitWinForm::FormDestroy() {
  if (board_) board_->FormGone(this);
}

void TWaitWinForm::closeEvent(QCloseEvent* event) { FormClose(event); }

void TWaitWinForm::FormClose(QCloseEvent* event) {
  // The window frees itself (WA_DeleteOnClose); the board hears of it from FormDestroy.
  event->accept();
}

// --- the program's manager ---

namespace {

// Member order matters: the manager is destroyed first, and its destructor still calls HideWindow
// on the board.
struct WaitWinGlobals {
  TOvFormWaitWinBoard board{OvWaitWinAtLeft()};
  TOvWaitWinManager manager{&board};
};

std::unique_ptr<WaitWinGlobals>& globals() {
  static std::unique_ptr<WaitWinGlobals> g;
  return g;
}

WaitWinGlobals& ensureGlobals() {
  auto& g = globals();
  if (!g) {
    g = std::make_unique<WaitWinGlobals>();
    // Windows and timers must go before the application object does.
    qAddPostRoutine([] { globals().reset(); });
  }
  return *g;
}

}  // namespace

TOvWaitWinManager& OvWaitWinManager() { return ensureGlobals().manager; }

TOvFormWaitWinBoard& OvWaitWinFormBoard() { return ensureGlobals().board; }

void OvShowWaitWin(const QString& caption, const QString& text, int delay) {
  OvWaitWinManager().Show(caption, text, delay, -1);
}

void OvHideWaitWin(int delay) { OvWaitWinManager().Hide(delay); }
