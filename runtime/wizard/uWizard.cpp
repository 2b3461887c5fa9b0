/*
 * Leads the user through the pages of a page control from a button bar, with a title panel that
 * follows the active page. A press, or an Enter or Escape that no control took, ends in Next, Back
 * or Cancel; the first two run through runStep, which disables the bar, calls the form's handlers,
 * then recomputes the buttons and places the focus. The visited pages in history_ decide where
 * Back leads and whether it is enabled. The busy_ flag keeps a second step from starting inside a
 * running one.
 */
#include "uWizard.h"

#include "OvApplication.h"
#include "uCtrls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <exception>

QString OvStripMnemonic(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Stepping onto the next character here takes it unexamined, so "R&&D" gives "R&D". A mark at
    // the very end has nothing to introduce and stays: "Konec&" is unchanged.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&&" keeps one, "&x" keeps x
    result += text[i];
  }
  return result;
}

// ---------------------------------------------------------------------------
// Title panel

TOvWizardTitlePanel::TOvWizardTitlePanel(QWidget* parent) : QFrame(parent) {
  // The window colour of the platform: the background of edits and lists.
  setBackgroundRole(QPalette::Base);
  // Without this the base colour set above would not be painted and the parent's background would
  // show through.
  setAutoFillBackground(true);
  setMinimumHeight(49);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(2);
  lblCaption_ = new QLabel(QStringLiteral("lblCaption"), this);
  lblCaption_->setObjectName(QStringLiteral("lblCaption"));
  QFont bold = lblCaption_->font();
  bold.setBold(true);
  lblCaption_->setFont(bold);
  lblDescription_ = new QLabel(QStringLiteral("lblDescription"), this);
  lblDescription_->setObjectName(QStringLiteral("lblDescription"));
  lblDescription_->setIndent(12);
  lblDescription_->setWordWrap(true);
  for (QLabel* label : {lblCaption_, lblDescription_}) {
    // Captions and hints come from the form; as plain text, a "<" in them is shown and not taken
    // for markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::Text);
    layout->addWidget(label);
  }
  // Takes up the spare height, so the labels stay together at the top.
  layout->addStretch();
}

void TOvWizardTitlePanel::setPageControl(TOvPageControl* pc) {
  if (pc == pageControl_) return;
  // Harmless on the first call, when no connection has been made yet.
  disconnect(pageLink_);
  pageControl_ = pc;
  if (pc) pageLink_ = connect(pc, &QTabWidget::currentChanged, this, &TOvWizardTitlePanel::Refresh);
  Refresh();
}

void TOvWizardTitlePanel::Refresh() {
  // No page control and a page control without pages both give -1, so one test covers the two.
  const int page = pageControl_ ? pageControl_->currentIndex() : -1;
  if (page < 0) {
    lblCaption_->setText(QStringLiteral("lblCaption"));
    lblDescription_->setText(QStringLiteral("lblDescription"));
    return;
  }
  // A label without a buddy would show the ampersands of the tab text as they are.
  lblCaption_->setText(OvStripMnemonic(pageControl_->tabText(page)));
  lblDescription_->setText(pageControl_->tabToolTip(page));
}

// ---------------------------------------------------------------------------
// Wizard bar

namespace {

// Visibility is judged relative to the page, so the answer is right even while the window is not
// shown yet. A widget with a focus proxy is passed over, as it would hand the focus to another
// widget.
bool takesTabFocus(const QWidget* w, const QWidget* page) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page) && !w->focusProxy();
}

// In a group of exclusive buttons the focus belongs on the checked one, as
// the arrow keys move the choice from there.
QWidget* checkedPartner(QWidget* w, const QWidget* page) {
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (!button || !button->isCheckable() || button->isChecked()) return w;
  QAbstractButton* checked = nullptr;
  if (button->group() && button->group()->exclusive()) {
    // Null when nothing in the group is checked; the button that was found then keeps the focus.
    checked = button->group()->checkedButton();
  } else if (button->autoExclusive() && button->parentWidget()) {
    // Auto-exclusive buttons have no group object: those under the same parent exclude one
    // another, hence direct children.
    for (auto* other : button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      if (other->autoExclusive() && other->isChecked()) checked = other;
  }
  // Qt keeps the tab stop on the member that had the focus last, which is
  // not the checked one after the form's code checked another.
  const bool usable = checked && checked->focusPolicy() != Qt::NoFocus && checked->isEnabled() && checked->isVisibleTo(page);
  return usable ? checked : w;
}

// The first control of the page in tab order from start (start included
// unless it is the page), once around the focus chain.
QWidget* firstFocusable(QWidget* page, QWidget* start) {
  // The focus chain is a ring through the whole window, so widgets outside the page turn up and
  // are filtered out. The test comes before the step, which lets start itself qualify; coming back
  // to start ends the search with null.
  QWidget* w = start;
  do {
    if (w != page && page->isAncestorOf(w) && takesTabFocus(w, page)) return checkedPartner(w, page);
    w = w->nextInFocusChain();
  } while (w && w != start);
  return nullptr;
}

QPushButton* barButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumWidth(75);
  // Enter presses the focused button, as in a dialog.
  button->setAutoDefault(true);
  return button;
}

}  // namespace

TOvWizard::TOvWizard(QWidget* parent)
    : QWidget(parent),
      backCaption_(QStringLiteral("< Zpět")),
      nextCaption_(QStringLiteral("Dále >")),
      cancelCaption_(QStringLiteral("Storno")),
      executeCaption_(QStringLiteral("Provést")),
      closeCaption_(QStringLiteral("Zavřít")) {
  setMinimumHeight(42);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(6);
  outer->addLayout(row);
  row->addStretch();
  btnBack_ = barButton("btnBack", backCaption_, this);
  btnNext_ = barButton("btnNext", nextCaption_, this);
  btnCancel_ = barButton("btnCancel", cancelCaption_, this);
  row->addWidget(btnBack_);
  row->addWidget(btnNext_);
  row->addSpacing(10);
  row->addWidget(btnCancel_);

  connect(btnBack_, &QPushButton::clicked, this, OvHandled(this, &TOvWizard::Back));
  connect(btnNext_, &QPushButton::clicked, this, OvHandled(this, &TOvWizard::Next));
  connect(btnCancel_, &QPushButton::clicked, this, OvHandled(this, &TOvWizard::Cancel));
  // No page control or handler can be set yet, so the initial wbsFirst set is applied directly:
  // Cancel is enabled, Back and Next are not. The three buttons must exist by now.
  applyButtons(false);
  watchWindow();
}

TOvWizard::~TOvWizard() {
  // Both pointers turn null when their object is destroyed first. When the bar is its own window
  // no filter was installed, so there is none to remove.
  if (window_ && window_ != this) window_->removeEventFilter(this);
  if (pageControl_) pageControl_->removeEventFilter(this);
}

void TOvWizard::setPageControl(TOvPageControl* pc) {
  if (pc == pageControl_) return;
  if (pageControl_) {
    disconnect(pageLink_);
    pageControl_->removeEventFilter(this);
  }
  pageControl_ = pc;
  // The entries are pages of the former control and mean nothing in the new one.
  history_.clear();
  if (pc) {
    // Pages are steps: only the bar moves between them.
    pc->tabBar()->hide();
    pc->setDocumentMode(true);
    pc->installEventFilter(this);
    pageLink_ = connect(pc, &QTabWidget::currentChanged, this, OvHandled(this, &TOvWizard::pageChanged));
  }
  if (titlePanel_) titlePanel_->setPageControl(pc);
  // Comes last because it may call the form's handlers, which then find the new control, its title
  // and an empty history in place.
  UpdateButtons();
}

void TOvWizard::setTitlePanel(TOvWizardTitlePanel* panel) {
  titlePanel_ = panel;
  // The panel and the page control can be set in either order, as both setters pass the control on
  // to the panel.
  if (panel) panel->setPageControl(pageControl_);
}

void TOvWizard::setBackCaption(const QString& text) {
  backCaption_ = text;
  // Set directly, since applyButtons leaves the text of Back alone.
  btnBack_->setText(text);
}

void TOvWizard::setNextCaption(const QString& text) {
  nextCaption_ = text;
  // Uses the remembered hasNext_, so a new caption does not call the form's handlers. In the
  // wbsExecute set the text is stored and appears once another set is applied.
  applyButtons(hasNext_);
}

void TOvWizard::setCancelCaption(const QString& text) {
  cancelCaption_ = text;
  applyButtons(hasNext_);
}

void TOvWizard::setExecuteCaption(const QString& text) {
  executeCaption_ = text;
  applyButtons(hasNext_);
}

void TOvWizard::setCloseCaption(const QString& text) {
  closeCaption_ = text;
  applyButtons(hasNext_);
}

int TOvWizard::ActivePage() const { return pageControl_ ? pageControl_->currentIndex() : -1; }

// History holds page widgets, not indices, and looks the indices up on each call. With pages 0 and
// 2 visited and page 1 then removed, the result is 0, 1. Visited pages that were deleted or taken
// out of the control are left out.
QList<int> TOvWizard::History() const {
  QList<int> result;
  for (const auto& page : history_)
    if (page && pageControl_ && pageControl_->indexOf(page) >= 0) result << pageControl_->indexOf(page);
  return result;
}

// Searches from the newest entry back and passes over pages that are gone and the page now shown.
// The latter can be on top when the form's own code went back: with history A, B and B active
// again, the answer is A.
QWidget* TOvWizard::previousPage() const {
  if (!pageControl_) return nullptr;
  for (auto it = history_.crbegin(); it != history_.crend(); ++it)
    if (*it && *it != pageControl_->currentWidget() && pageControl_->indexOf(*it) >= 0) return *it;
  return nullptr;
}

// Runs one step with the buttons disabled. The bar is updated and the
// focus placed also when a handler fails; the first error then goes on.
template <class Step>
bool TOvWizard::runStep(Step step) {
  // Disabling the bar takes the focus from the button just pressed, so the holder is noted first.
  // The guarded pointer covers a handler that deletes it.
  QPointer<QWidget> focus = window()->focusWidget();
  // Set before the step runs: a handler that opens a dialog or calls Next itself then cannot start
  // a nested step, and page changes within the step do not trigger pageChanged's update.
  busy_ = true;
  setButtonsEnabled(false);
  std::exception_ptr error;
  bool entered = false;
  try {
    entered = step();
  } catch (...) {
    error = std::current_exception();
  }
  // Must be cleared before UpdateButtons, since applyButtons leaves the buttons disabled while
  // busy_ is set.
  busy_ = false;
  try {
    UpdateButtons();
    if (entered)
      focusFirstControl();
    else if (focus && focus->isEnabled() && !focus->isHidden())
      focus->setFocus(Qt::OtherFocusReason);
  } catch (...) {
    // An error from the step outranks one raised while the bar is being updated.
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
  return entered;
}

bool TOvWizard::Start(int page) {
  if (busy_ || !pageControl_ || page < 0 || page >= pageControl_->count()) return false;
  history_.clear();
  return runStep([this, page] {
    pageControl_->setCurrentIndex(page);
    // Starting on the page already shown emits no change signal, so the panel has to be told to
    // read its texts again.
    if (titlePanel_) titlePanel_->Refresh();
    if (OnPageProcess) OnPageProcess(this, page);
    return true;
  });
}

bool TOvWizard::Next() {
  // Calls from code obey the same limits as the button. The enabled state is taken relative to the
  // bar, so a disabled parent does not count.
  if (busy_ || !pageControl_ || !btnNext_->isEnabledTo(this) || btnNext_->isHidden()) return false;
  return runStep([this] {
    const int current = ActivePage();
    bool accept = true;
    if (OnVerifyPage) OnVerifyPage(this, current, accept);
    if (!accept) return false;
    // From page 1 the proposal is 2. If OnNextPage changes it to 4, page 1 alone goes into the
    // history and Back leads from 4 straight to 1.
    int target = current + 1;
    if (OnNextPage) OnNextPage(this, current, target);
    // The handlers may have destroyed the page control, so it is tested again. On the last page
    // the unchanged proposal equals count() and the step stays.
    if (!pageControl_ || target == current || target < 0 || target >= pageControl_->count()) return false;
    // Recorded before the page is entered, so the way back remains even if OnPageProcess throws.
    history_ << pageControl_->widget(current);
    pageControl_->setCurrentIndex(target);
    if (OnPageProcess) OnPageProcess(this, target);
    return true;
  });
}

bool TOvWizard::Back() {
  if (busy_ || !btnBack_->isEnabledTo(this) || btnBack_->isHidden()) return false;
  return runStep([this] {
    // Entries above the target are dropped, then the target itself, as it becomes the active page.
    // With history A, B, C and C active, B is shown and A remains. The loop below ends because the
    // target was found in this same list.
    QWidget* target = previousPage();
    if (!target) return false;
    while (history_.last() != target) history_.removeLast();
    history_.removeLast();
    pageControl_->setCurrentWidget(target);
    return true;
  });
}

void TOvWizard::Cancel() {
  // Closing is ignored while a step runs. Cancel is not a step itself: its handler runs with busy_
  // clear and the buttons enabled.
  if (busy_) return;
  if (OnCancel)
    OnCancel(this);
  else
    window()->close();
}

void TOvWizard::UpdateButtons() {
  const int page = ActivePage();
  // No page counts as the last one; testing that first also keeps a null page control from being
  // used.
  const bool lastPage = page < 0 || page == pageControl_->count() - 1;
  auto proposed = [this](bool next) { return !previousPage() ? wbsFirst : next ? wbsInner : wbsLast; };
  bool hasNext = !lastPage;
  TOvWizardButtonSet set = proposed(hasNext);
  std::exception_ptr error;
  try {
    if (page >= 0 && OnCheckHasNext) OnCheckHasNext(this, page, hasNext);
    // Proposed anew from the form's answer. On the last page with a visited page behind it, the
    // proposal is wbsLast, but wbsInner once OnCheckHasNext says true.
    set = proposed(hasNext);
    if (page >= 0 && OnUpdateButtons) OnUpdateButtons(this, page, set);
  } catch (...) {
    // The bar's own choice rather than half an answer.
    error = std::current_exception();
    hasNext = !lastPage;
    set = proposed(hasNext);
  }
  // A value outside the sets keeps the bar's own choice too.
  buttons_ = set >= wbsFirst && set <= wbsClose ? set : proposed(hasNext);
  applyButtons(hasNext);
  // Passed on after the buttons are applied, so the bar matches the page even when a handler
  // failed.
  if (error) std::rethrow_exception(error);
}

void TOvWizard::applyButtons(bool hasNext) {
  // Kept for the caption setters and for setButtonsEnabled, which reads it at the end of this
  // method.
  hasNext_ = hasNext;
  const bool close = buttons_ == wbsClose;
  btnBack_->setHidden(close);
  btnNext_->setHidden(close);
  btnNext_->setText(buttons_ == wbsExecute ? executeCaption_ : nextCaption_);
  btnCancel_->setText(close ? closeCaption_ : cancelCaption_);
  btnNext_->setDefault(!close);
  btnCancel_->setDefault(close);
  // While a step runs, this keeps the buttons disabled even if a handler sets a caption.
  setButtonsEnabled(!busy_);
}

void TOvWizard::setButtonsEnabled(bool enabled) {
  const bool page = ActivePage() >= 0;
  btnBack_->setEnabled(enabled && page && buttons_ != wbsFirst && buttons_ != wbsClose && previousPage());
  // The set cannot override a missing next page: wbsExecute on the last page leaves its button
  // disabled unless OnCheckHasNext answers true.
  btnNext_->setEnabled(enabled && page && buttons_ != wbsLast && buttons_ != wbsClose && hasNext_);
  btnCancel_->setEnabled(enabled);
}

QPushButton* TOvWizard::defaultButton() const { return buttons_ == wbsClose ? btnCancel_ : btnNext_; }

void TOvWizard::pageChanged() {
  // A step updates the bar when it is done; a page chosen by the form's own
  // code is followed at once.
  if (!busy_) UpdateButtons();
}

void TOvWizard::focusFirstControl() {
  QWidget* page = pageControl_ ? pageControl_->currentWidget() : nullptr;
  if (!page) return;
  QWidget* target = nullptr;
  if (pageControl_->OnGetFirstFocus) {
    QWidget* offered = nullptr;
    pageControl_->OnGetFirstFocus(pageControl_, page, offered);
    // The offered widget is where the search starts, so a container or a disabled control leads to
    // the next usable one. One outside the page is ignored.
    if (offered && page->isAncestorOf(offered)) target = firstFocusable(page, offered);
  }
  if (!target) target = firstFocusable(page, page);
  // A page without controls: the default button, else the way out.
  if (!target) target = defaultButton()->isEnabled() ? defaultButton() : btnCancel_;
  // With this reason a line edit selects its content, as if the user had tabbed into it.
  target->setFocus(Qt::TabFocusReason);
}

void TOvWizard::watchWindow() {
  // The top-level window changes when the bar, or a parent above it, is placed in another one. The
  // bar gets no ParentChange for the latter, which is why event() also checks on Show.
  QWidget* w = window();
  if (w == window_) return;
  if (window_ && window_ != this) window_->removeEventFilter(this);
  window_ = w;
  if (w != this) w->installEventFilter(this);
}

bool TOvWizard::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchWindow();
  // As its own window the bar has no filter for keys, so they are handled here.
  if (e->type() == QEvent::KeyPress && window_ == this && handleKey(static_cast<QKeyEvent*>(e))) return true;
  return QWidget::event(e);
}

bool TOvWizard::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (watched == window_.data()) return handleKey(key);
    // Shift+Tab arrives as Backtab, so both directions of Ctrl+Tab are covered. Swallowing them
    // keeps the tab widget from switching pages past the handlers.
    const bool switchesPage = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                              (key->modifiers() & Qt::ControlModifier);
    if (watched == pageControl_.data() && switchesPage) return true;
  }
  return QWidget::eventFilter(watched, e);
}

// Keys that no control of the window took: Enter presses the default
// button, Escape cancels (the keys of a dialog).
bool TOvWizard::handleKey(QKeyEvent* e) {
  // Enter on the numeric pad carries the keypad modifier and must still count; combinations with
  // Ctrl, Shift or Alt are left to the window.
  if (!isVisible() || (e->modifiers() & ~Qt::KeypadModifier)) return false;
  QPushButton* button = nullptr;
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
    button = defaultButton();
  else if (e->key() == Qt::Key_Escape)
    button = btnCancel_;
  // An unavailable button leaves the key unhandled: Enter does nothing here in the wbsLast set,
  // where Next is disabled.
  if (!button || !button->isEnabled() || button->isHidden()) return false;
  // Goes through the clicked signal, so a key takes the same path as the mouse. In the closing set
  // both Enter and Escape arrive at btnCancel_.
  button->click();
  return true;
}
