/*
 * Implements actions that can run after the event that triggered them, the bars and menus that
 * show them, a panel that stacks its children, and tab pages that keep these in step. A click on a
 * bound button goes through ExecuteDeferred, which parks the call in the application's single
 * delayed-event slot and runs OnExecute on delivery, or at once when the slot is taken. Control
 * boxes lay themselves out whenever a child moves, shows or hides, so the action bar only has to
 * add or hide widgets. A page change ends in Change, which rebuilds the linked bar, switches
 * navigators and sets the focus, in that order.
 */
#include "uCtrls.h"

#include "OvApplication.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

// ---------------------------------------------------------------------------
// Deferred calls

TOvDelayedEvent::TOvDelayedEvent(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("OvDelayedEvent"));
}

// Holds one call at a time. A false return tells the caller to run its work itself: either the
// slot is taken, or this is the delivery, recognised by sender being this object, and sender is
// then swapped back to the original one.
bool TOvDelayedEvent::post(QObject*& sender, TOvDelayedMethod method, QObject* data) {
  if (pending_) return false;
  if (sender == this) {
    // Null when the original sender was destroyed between posting and delivery.
    sender = savedSender_.data();
    return false;
  }
  method_ = std::move(method);
  data_ = data;
  // Remembers that data was given at all, because data_ alone turns null on destruction and would
  // then look like a call posted without data.
  hasData_ = data != nullptr;
  savedSender_ = sender;
  pending_ = true;
  QCoreApplication::postEvent(this, new QEvent(eventType()));
  return true;
}

bool TOvDelayedEvent::event(QEvent* e) {
  if (e->type() != eventType()) return QObject::event(e);
  // The slot is freed and the method moved to a local before the call, so the method may post a
  // new delayed call without overwriting the function that is running.
  pending_ = false;
  TOvDelayedMethod method = std::move(method_);
  method_ = nullptr;
  // The object the call belongs to may have gone meanwhile.
  if (method && (!hasData_ || data_)) method(this);
  return true;
}

TOvDelayedEvent* OvDelayedEvent() {
  // The QPointer clears itself when the application deletes the object, so a later call under a
  // new application creates a fresh one instead of returning a dangling pointer.
  static QPointer<TOvDelayedEvent> instance;
  if (!instance && QCoreApplication::instance()) instance = new TOvDelayedEvent(QCoreApplication::instance());
  return instance;
}

// Without an application object there is no event loop to post to; the result is false and the
// caller acts at once.
bool OvPostDelayed(QObject*& sender, TOvDelayedMethod method, QObject* data) {
  TOvDelayedEvent* delayed = OvDelayedEvent();
  return delayed && delayed->post(sender, std::move(method), data);
}

// ---------------------------------------------------------------------------
// Actions

TOvCustomAction::TOvCustomAction(QObject* parent) : QAction(parent) {
  connect(this, &QAction::triggered, this, OvHandled(this, &TOvCustomAction::runOnExecute));
}

TOvCustomAction::TOvCustomAction(const QString& text, QObject* parent) : TOvCustomAction(parent) {
  setText(text);
}

// Reached through the triggered signal, whoever raised it. executeSender_ is filled only while
// Execute is running, so a plain trigger(), or a sender that is null or already destroyed, reports
// the action itself.
void TOvCustomAction::runOnExecute() {
  if (OnExecute) OnExecute(executeSender_ ? executeSender_.data() : this);
}

// Passes the sender to runOnExecute through executeSender_, since the triggered signal has no room
// for it. The former value is put back afterwards, so a handler that executes the same action
// again with another sender leaves the outer call's sender intact.
void TOvCustomAction::Execute(QObject* sender) {
  if (!isEnabled()) return;
  QPointer<TOvCustomAction> self(this);
  QPointer<QObject> previous = executeSender_;
  executeSender_ = sender;
  trigger();
  if (self) executeSender_ = previous;  // the handler may have freed the action
}

// Runs twice for a deferred call. The first pass posts the lambda and stops. On delivery the
// lambda calls in again with the delayed-event object as sender; post then refuses, restores the
// real sender into s, and control falls through to Execute. Passing this as data drops the call if
// the action dies first.
void TOvCustomAction::ExecuteDeferred(QObject* sender) {
  QObject* s = sender;
  QPointer<TOvCustomAction> self(this);
  auto again = [self](QObject* delayed) {
    if (self) self->ExecuteDeferred(delayed);
  };
  if (OvPostDelayed(s, again, this)) return;
  Execute(s);
}

bool TOvCustomAction::Prepare(QObject* sender) {
  bool active = true;
  if (OnPrepare) OnPrepare(sender, this, active);
  return active;
}

namespace {

// Runs an action for a click or menu choice: a TOvCustomAction with sender.
void runAction(QAction* action, QObject* sender, bool deferred) {
  // A plain QAction has no sender to pass and no deferral, so it is triggered immediately whatever
  // the deferred flag says.
  if (auto* custom = qobject_cast<TOvCustomAction*>(action)) {
    if (deferred)
      custom->ExecuteDeferred(sender);
    else
      custom->Execute(sender);
  } else {
    action->trigger();
  }
}

void copyActionState(QWidget* control, const QAction* action) {
  control->setEnabled(action->isEnabled());
  // A control not placed yet must not pop up as a window of its own.
  if (!control->isWindow()) control->setVisible(action->isVisible());
  control->setToolTip(action->toolTip());
  control->setStatusTip(action->statusTip());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(action->text());
    button->setIcon(action->icon());
    // Checkable has to be set before checked, as a button ignores setChecked while it is not
    // checkable.
    button->setCheckable(action->isCheckable());
    button->setChecked(action->isChecked());
  }
}

void copyActionState(QAction* item, const QAction* action) {
  item->setText(action->text());
  item->setIcon(action->icon());
  item->setToolTip(action->toolTip());
  item->setStatusTip(action->statusTip());
  item->setEnabled(action->isEnabled());
  item->setVisible(action->isVisible());
  item->setCheckable(action->isCheckable());
  item->setChecked(action->isChecked());
  // Shown in the menu; the action itself keeps the window-wide shortcut.
  item->setShortcut(action->shortcut());
  // Widget context keeps the copied shortcut from competing with the action's own, which would
  // make the key ambiguous.
  item->setShortcutContext(Qt::WidgetShortcut);
}

// Keeps target in step with action; returns the connections.
template <class Target>
QList<QMetaObject::Connection> followAction(Target* target, QAction* action) {
  // Copies the state once up front, since the signals report only later changes. The target is the
  // context object of both connections, so they end when either the target or the action is
  // destroyed and the captured pointers are not used after that.
  copyActionState(target, action);
  auto sync = [target, action] { copyActionState(target, action); };
  return {QObject::connect(action, &QAction::changed, target, sync),
          QObject::connect(action, &QAction::toggled, target, sync)};
}

// Menu choices run the action directly (deferred is false), unlike button clicks. The item is
// passed as sender, and the action is the context object, so the link ends with whichever of the
// two goes first.
QList<QMetaObject::Connection> bindMenuItem(QAction* item, QAction* action) {
  QList<QMetaObject::Connection> links = followAction(item, action);
  links << QObject::connect(item, &QAction::triggered, action,
                            OvHandled([item, action] { runAction(action, item, false); }));
  return links;
}

}  // namespace

QList<QMetaObject::Connection> OvBindControlToAction(QWidget* control, QAction* action) {
  QList<QMetaObject::Connection> links = followAction(control, action);
  // Other kinds of widgets only mirror the action's state; they have no click to forward.
  if (auto* button = qobject_cast<QAbstractButton*>(control))
    links << QObject::connect(button, &QAbstractButton::clicked, action,
                              OvHandled([button, action] { runAction(action, button, true); }));
  return links;
}

// The list keeps weak pointers, so an action owned elsewhere may be deleted freely and actions()
// then leaves it out. Duplicates are not filtered: an action added twice is shown twice.
void TOvActionList::addAction(QAction* action) {
  if (!action) return;
  if (!action->parent()) action->setParent(this);
  actions_ << action;
}

QList<QAction*> TOvActionList::actions() const {
  QList<QAction*> result;
  for (const QPointer<QAction>& a : actions_)
    if (a) result << a.data();
  return result;
}

// ---------------------------------------------------------------------------
// Control box

namespace {

const char* const kAlignProperty = "ovAlign";

bool isHorizontal(TOvControlBoxLayoutDirection d) { return d == ldHorizontal || d == ldHorizontalRight; }

// Qt has no windowed/non-windowed split; children in the keyboard chain take
// the windowed role, the rest (labels, flat buttons, plain panels) the other.
bool isWindowed(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; }

// Where a child goes across the layout direction: start and extent within
// [lo, hi) for a child whose own extent is size.
std::pair<int, int> placeAcross(TOvControlBoxLayoutType type, int lo, int hi, int size) {
  // With lo 0, hi 100 and size 20 the results are start 0 for ltFront, 40 for ltCenter and 80 for
  // ltOpposite, each with extent 20, while ltAutosize gives start 0 and extent 100. A centred
  // child larger than the range sticks out on both sides: size 120 starts at -10.
  switch (type) {
    case ltFront: return {lo, size};
    case ltCenter: return {lo + (hi - lo - size) / 2, size};
    case ltOpposite: return {hi - size, size};
    case ltAutosize: break;
  }
  return {lo, hi - lo};
}

}  // namespace

void OvSetAlign(QWidget* w, TOvAlign align) {
  // Stored as a dynamic property, so any widget can carry an alignment, even before it is put into
  // a box. OvAlignOf reads a widget without the property as alNone.
  w->setProperty(kAlignProperty, int(align));
  if (auto* box = qobject_cast<TOvControlBox*>(w->parentWidget())) box->Realign();
}

TOvAlign OvAlignOf(const QWidget* w) {
  const QVariant v = w->property(kAlignProperty);
  return v.isValid() ? TOvAlign(v.toInt()) : alNone;
}

TOvControlBox::TOvControlBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  resize(80, 120);
}

void TOvControlBox::setLayoutType(TOvControlBoxLayoutType v) {
  if (v == layoutType_) return;
  layoutType_ = v;
  Realign();
  update();
}

void TOvControlBox::setLayoutDirection(TOvControlBoxLayoutDirection v) {
  if (v == direction_) return;
  direction_ = v;
  Realign();
  update();
}

void TOvControlBox::setLayoutDistance(int v) {
  if (v == distance_) return;
  distance_ = v;
  Realign();
  update();
}

void TOvControlBox::setAutoSize(bool v) {
  if (v == autoSize_) return;
  autoSize_ = v;
  Realign();
}

// Watches children through an event filter, because a parent is not told when a child is moved,
// resized or shown. Removal lays out the rest at once to close the gap.
bool TOvControlBox::event(QEvent* e) {
  if (e->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(e)->child();
    if (child->isWidgetType()) child->installEventFilter(this);
  } else if (e->type() == QEvent::ChildRemoved) {
    Realign();
  }
  return QFrame::event(e);
}

bool TOvControlBox::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    // Show and Hide cover real visibility; the ToParent variants also arrive when a child is shown
    // or hidden while the box itself is invisible, which changes whether the layout counts it.
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      // The filter stays installed on a child that has moved to another parent, so its events must
      // be ignored here.
      if (watched->parent() == this) Realign();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, e);
}

void TOvControlBox::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Realign();
}

void TOvControlBox::showEvent(QShowEvent* e) {
  // Automatic sizing is skipped while the box is invisible, so showing it is the moment when the
  // size is caught up.
  QFrame::showEvent(e);
  Realign();
}

// Starts with the non-tab children that lie before the first tab stop, then takes the tab stops in
// focus order, each followed by the non-tab children directly behind it by position. A label thus
// travels with the stop before it. With L1, E1, L2, E2 from top to bottom and a focus order of E2,
// E1, the result is L1, E2, E1, L2.
QList<QWidget*> TOvControlBox::orderedChildren() const {
  QList<QWidget*> sorted;
  for (QObject* o : children())
    if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow()) sorted << static_cast<QWidget*>(o);
  const bool horizontal = isHorizontal(direction_);
  // The stable sort keeps children at equal positions in their child order, so repeated layouts do
  // not shuffle them.
  std::stable_sort(sorted.begin(), sorted.end(), [horizontal](const QWidget* a, const QWidget* b) {
    return horizontal ? a->x() < b->x() : a->y() < b->y();
  });

  QList<QWidget*> tabOrder;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
    if (w->parentWidget() == this && !w->isWindow() && isWindowed(w)) tabOrder << w;

  QList<QWidget*> result;
  QSet<QWidget*> placed;
  auto take = [&](QWidget* w) {
    if (!placed.contains(w)) {
      placed.insert(w);
      result << w;
    }
  };
  for (int i = 0; i < sorted.size() && !isWindowed(sorted[i]); ++i) take(sorted[i]);
  for (QWidget* w : tabOrder) {
    take(w);
    for (qsizetype j = sorted.indexOf(w) + 1; j < sorted.size() && !isWindowed(sorted[j]); ++j) take(sorted[j]);
  }
  for (QWidget* w : sorted) take(w);
  return result;
}

void TOvControlBox::Realign() {
  // Placing children sends Move and Resize events back through eventFilter; without this guard
  // each of them would start another layout.
  if (inLayout_) return;
  inLayout_ = true;
  layoutChildren(alignDocked());
  inLayout_ = false;
  // Runs after the guard is released, so that the resize it may cause lays the children out again
  // in the new size. The recursion ends once the wanted size equals the current one.
  if (autoSize_ && isVisible()) adjustOwnSize();
  updateGeometry();
}

// Docks children side by side and returns the area left for the others. Top and bottom go first
// and span the full width; left and right share the height between them; alClient children fill
// the remainder without using it up. In a 200x100 area with distance 3, a 20 high top child and a
// 50 wide left child leave the area at (53, 23) with size 147x77.
QRect TOvControlBox::alignDocked() {
  const QRect client = contentsRect();
  int left = client.x(), top = client.y();
  int right = left + client.width(), bottom = top + client.height();
  const QList<QWidget*> kids = orderedChildren();
  for (TOvAlign side : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (QWidget* w : kids) {
      // isHidden is tested instead of isVisible, because children of a box not yet shown are
      // invisible yet must still be laid out.
      if (OvAlignOf(w) != side || w->isHidden()) continue;
      switch (side) {
        case alTop:
          w->setGeometry(left, top, right - left, w->height());
          top += w->height();
          break;
        case alBottom:
          w->setGeometry(left, bottom - w->height(), right - left, w->height());
          bottom -= w->height();
          break;
        case alLeft:
          w->setGeometry(left, top, w->width(), bottom - top);
          left += w->width();
          break;
        case alRight:
          w->setGeometry(right - w->width(), top, w->width(), bottom - top);
          right -= w->width();
          break;
        default:
          w->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
          break;
      }
    }
  }
  // Keep the gap to docked children on the sides they took.
  if (top > client.y()) top += distance_;
  if (bottom < client.y() + client.height()) bottom -= distance_;
  if (left > client.x()) left += distance_;
  if (right < client.x() + client.width()) right -= distance_;
  // QRect's corner points are inclusive, while right and bottom here lie one past the end.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TOvControlBox::layoutChildren(QRect area) {
  int left = area.x(), top = area.y();
  int right = left + area.width(), bottom = top + area.height();
  QList<QWidget*> kids = orderedChildren();
  // These directions start at the far edge, so the reversed list puts the last child there and the
  // order on screen stays left to right or top to bottom. For widths 20 and 30 in a range of 0 to
  // 100 with distance 3, the second child lands at 70 and the first at 47.
  if (direction_ == ldVerticalBottom || direction_ == ldHorizontalRight) std::reverse(kids.begin(), kids.end());
  for (QWidget* w : kids) {
    if (OvAlignOf(w) != alNone || w->isHidden()) continue;
    const int width = w->width(), height = w->height();
    if (isHorizontal(direction_)) {
      int x = 0;
      if (direction_ == ldHorizontal) {
        x = left;
        left = x + width + distance_;
      } else {
        x = right - width;
        right = x - distance_;
      }
      const auto [y, h] = placeAcross(layoutType_, top, bottom, height);
      w->setGeometry(x, y, width, h);
    } else {
      int y = 0;
      if (direction_ == ldVertical) {
        y = top;
        top = y + height + distance_;
      } else {
        y = bottom - height;
        bottom = y - distance_;
      }
      const auto [x, wd] = placeAcross(layoutType_, left, right, width);
      w->setGeometry(x, y, wd, height);
    }
  }
}

QSize TOvControlBox::sizeHint() const {
  const bool horizontal = isHorizontal(direction_);
  int along = 0, across = 0, items = 0;
  for (QWidget* w : orderedChildren()) {
    const TOvAlign a = OvAlignOf(w);
    // Only children that use up length in the stacking direction count. Those docked across it and
    // alClient children adapt to the box, so they add nothing to the hint.
    const bool stacked = a == alNone || (horizontal ? (a == alLeft || a == alRight) : (a == alTop || a == alBottom));
    if (w->isHidden() || !stacked) continue;
    const QSize hint = w->sizeHint().isValid() ? w->sizeHint() : w->size();
    // Along the direction the layout keeps the child's own size.
    along += horizontal ? (a == alNone ? w->width() : hint.width()) : (a == alNone ? w->height() : hint.height());
    across = std::max(across, horizontal ? hint.height() : hint.width());
    ++items;
  }
  if (items == 0) return QSize(80, 120);
  // Gaps lie only between items: two undocked children 20 and 30 high with distance 3 need 53,
  // plus the frame.
  along += distance_ * (items - 1);
  const QSize frame = size() - contentsRect().size();
  return horizontal ? QSize(along, across) + frame : QSize(across, along) + frame;
}

// Fits the box around the rectangle its unhidden children cover, plus the frame: bounds 50 wide in
// a box 82 wide with 80 inside give a width of 52. With no such children the size stays as it is.
void TOvControlBox::adjustOwnSize() {
  QRect bounds;
  for (QObject* o : children())
    if (o->isWidgetType() && !static_cast<QWidget*>(o)->isHidden() && !static_cast<QWidget*>(o)->isWindow())
      bounds |= static_cast<QWidget*>(o)->geometry();
  if (bounds.isNull()) return;
  const QRect inner = contentsRect();
  QSize wanted(bounds.width() + width() - inner.width(), bounds.height() + height() - inner.height());
  // A box docked in another box has its stretched dimension set by the parent, so only the free
  // one may change; changing both would set the two layouts against each other.
  switch (OvAlignOf(this)) {
    case alLeft:
    case alRight: wanted.setHeight(height()); break;
    case alTop:
    case alBottom: wanted.setWidth(width()); break;
    case alClient: wanted = size(); break;
    case alNone: break;
  }
  if (wanted != size()) resize(wanted);
}

// ---------------------------------------------------------------------------
// Navigators

TOvCustomDBNavigator::TOvCustomDBNavigator(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
}

// ---------------------------------------------------------------------------
// Action bar

namespace {

// Frees a created widget once the event being handled is over: its own
// click may be what triggered the rebuild.
void retire(QWidget* w) {
  // Hiding takes the widget out of the box's layout at once, although it exists until the deferred
  // deletion.
  w->hide();
  w->deleteLater();
}

// Puts the keyboard stops inside box after every other stop inside scope.
void moveLastInTabOrder(QWidget* box, QWidget* scope) {
  QList<QWidget*> inside;
  QWidget* last = nullptr;
  // The stops are collected before any is moved, since setTabOrder changes the very chain this
  // loop walks.
  for (QWidget* w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
    if (!scope->isAncestorOf(w) || !isWindowed(w)) continue;
    if (w == box || box->isAncestorOf(w))
      inside << w;
    else
      last = w;
  }
  for (QWidget* w : inside) {
    // Each moved stop becomes the anchor for the next, which keeps their order among themselves.
    // Without a stop outside the box, the first one stays where it is.
    if (last) QWidget::setTabOrder(last, w);
    last = w;
  }
}

template <class T>
QList<T*> alive(const QList<QPointer<T>>& list) {
  QList<T*> result;
  for (const QPointer<T>& p : list)
    if (p) result << p.data();
  return result;
}

}  // namespace

TOvActionBar::TOvActionBar(QObject* parent) : QObject(parent) {}

// The created widgets and menu items are children of the container and the menu, not of the bar,
// so they would outlive it unless freed here.
TOvActionBar::~TOvActionBar() { Clear(); }

QList<QWidget*> TOvActionBar::Controls() const { return alive(controls_); }
QList<QAction*> TOvActionBar::MenuItems() const { return alive(menuItems_); }

QList<QWidget*> TOvActionBar::ToolControls() const {
  QList<QWidget*> result;
  for (const Bound& b : toolControls_)
    if (b.control) result << b.control.data();
  return result;
}

// Frees only what the bar made; other entries of the menu stay. Deletion is deferred for menu
// items too, because the chosen item may be the cause of the rebuild.
void TOvActionBar::Clear() {
  for (QAction* item : MenuItems()) {
    if (menuItem_) menuItem_->removeAction(item);
    item->deleteLater();
  }
  menuItems_.clear();
  for (QWidget* c : Controls()) retire(c);
  controls_.clear();
  for (Bound& b : toolControls_) {
    // Tool controls belong to the form, so they are unbound, not deleted. They are disabled
    // because a click would no longer do anything until the next binding.
    for (const QMetaObject::Connection& link : b.links) QObject::disconnect(link);
    if (b.control) b.control->setEnabled(false);
  }
  toolControls_.clear();
  if (apartBox_) retire(apartBox_);
  apartBox_ = nullptr;
}

// Created on the first set-apart control and dropped by Clear. Needs a container. The layout
// settings are copied once, so later changes to the container reach this box only through the next
// Rebuild.
TOvControlBox* TOvActionBar::ensureApartBox() {
  if (!apartBox_) {
    auto* box = new TOvControlBox(container_);
    box->setFrameShape(QFrame::NoFrame);
    // Set-apart controls line up like the others.
    box->setLayoutDirection(container_->LayoutDirection());
    box->setLayoutType(container_->LayoutType());
    box->setLayoutDistance(container_->LayoutDistance());
    box->setAutoSize(true);
    // Docking places this box ahead of the undocked controls, which then share the space that is
    // left.
    OvSetAlign(box, isHorizontal(container_->LayoutDirection()) ? alRight : alBottom);
    box->show();
    apartBox_ = box;
  }
  return apartBox_;
}

void TOvActionBar::addControl(QAction* action, std::unique_ptr<QWidget> control, bool apart) {
  control->setObjectName(QStringLiteral("C") + action->objectName());
  control->setAttribute(Qt::WA_AlwaysShowToolTips);
  TOvControlBox* box = apart ? ensureApartBox() : container_.data();
  // At the far end of the box, so that the box's ordering puts it last.
  switch (box->LayoutDirection()) {
    case ldVertical: control->move(control->x(), box->height()); break;
    case ldHorizontal: control->move(box->width(), control->y()); break;
    // Layouts from the bottom or the right grow towards zero, so their far end is coordinate 0.
    case ldVerticalBottom: control->move(control->x(), 0); break;
    case ldHorizontalRight: control->move(0, control->y()); break;
  }
  QWidget* c = control.release();
  c->setParent(box);
  // A widget is hidden when it gets a new parent, and the binding skipped its visibility while it
  // was still a window of its own, so it is set here.
  c->setVisible(action->isVisible());
  controls_ << c;
  box->Realign();
}

// Clears first, so without an action list the bar ends up empty. Container and menu are each
// optional, and a tool control is bound even when the action yields neither a button nor a menu
// item.
void TOvActionBar::Rebuild() {
  Clear();
  if (!actions_) return;
  // Qt actions carry their own icons: there is no image list to hand over.
  QList<QAction*> apartItems;
  for (QAction* action : actions_->actions()) {
    if (!AcceptsAction(action)) continue;
    auto* custom = qobject_cast<TOvCustomAction*>(action);
    const bool apart = custom && custom->KeepApart();
    if (container_) {
      if (std::unique_ptr<QWidget> control = CreateControl(action)) addControl(action, std::move(control), apart);
    }
    if (menuItem_) {
      if (std::unique_ptr<QAction> item = CreateMenuItem(action)) {
        item->setObjectName(QStringLiteral("M") + action->objectName());
        QAction* m = item.release();
        m->setParent(menuItem_);
        menuItem_->addAction(m);
        menuItems_ << m;
        if (apart) apartItems << m;
      }
    }
    if (QWidget* tool = ToolControlOf(action)) toolControls_ << Bound{tool, OvBindControlToAction(tool, action)};
  }
  if (apartBox_ && container_) moveLastInTabOrder(apartBox_, container_->window());
  if (menuItem_ && !apartItems.isEmpty()) {
    QAction* separator = menuItem_->addSeparator();
    separator->setText(QStringLiteral("-"));
    // Recorded like the items so that Clear removes the separator as well.
    menuItems_ << separator;
    // Removing and adding again moves an item to the end: actions A, B (kept apart) and C give the
    // menu A, C, separator, B.
    for (QAction* m : apartItems) {
      menuItem_->removeAction(m);
      menuItem_->addAction(m);
    }
  }
}

bool TOvButtonActionBar::AcceptsAction(QAction* action) {
  auto* custom = qobject_cast<TOvCustomAction*>(action);
  return !custom || custom->Prepare(this);
}

std::unique_ptr<QWidget> TOvButtonActionBar::CreateControl(QAction* action) {
  auto* custom = qobject_cast<TOvCustomAction*>(action);
  if (custom && !custom->ShowControl()) return nullptr;
  auto button = std::make_unique<QToolButton>();
  button->setAutoRaise(true);
  // Leaves the focus in the edited control on a click, and also makes the box treat the button as
  // a non-tab child, ordered by position.
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Binding comes before sizing, because the size hint depends on the text and icon it copies. The
  // returned links can be dropped, as they end with the button.
  OvBindControlToAction(button.get(), action);
  button->resize(button->sizeHint());
  // Slots run in the order of connection, so the binding above has already copied the new caption
  // when this one measures the button.
  QToolButton* b = button.get();
  // A new caption changes the size, and the box lays itself out again.
  connect(action, &QAction::changed, b, [b] { b->resize(b->sizeHint()); });
  return button;
}

std::unique_ptr<QAction> TOvButtonActionBar::CreateMenuItem(QAction* action) {
  auto* custom = qobject_cast<TOvCustomAction*>(action);
  if (custom && !custom->ShowMenuItem()) return nullptr;
  auto item = std::make_unique<QAction>();
  bindMenuItem(item.get(), action);
  return item;
}

QWidget* TOvButtonActionBar::ToolControlOf(QAction* action) {
  auto* custom = qobject_cast<TOvCustomAction*>(action);
  return custom ? custom->ToolControl() : nullptr;
}

// ---------------------------------------------------------------------------
// Page controls

TOvCustomPageControl::TOvCustomPageControl(QWidget* parent) : QTabWidget(parent) {
  // Filtering the tab bar allows a change to be refused before it happens; currentChanged comes
  // too late for that.
  tabBar()->installEventFilter(this);
}

bool TOvCustomPageControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

bool TOvCustomPageControl::SelectPage(QWidget*) { return true; }

// Whether a user event on the tab bar would select another page.
int TOvCustomPageControl::userTarget(QEvent* e) const {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() != Qt::LeftButton) return -1;
      const int index = tabBar()->tabAt(me->position().toPoint());
      return index != currentIndex() ? index : -1;
    }
    case QEvent::Wheel: return count() > 1 ? 0 : -1;
    case QEvent::Shortcut: return 0;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(e)->key();
      const bool moves = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                         key == Qt::Key_Home || key == Qt::Key_End;
      return moves && count() > 1 ? 0 : -1;
    }
    default: return -1;
  }
}

bool TOvCustomPageControl::eventFilter(QObject* watched, QEvent* e) {
  // Returning true swallows the event, so the tab bar never sees it and the page stays.
  if (watched == tabBar() && userTarget(e) >= 0 && !CanChange()) return true;
  return QTabWidget::eventFilter(watched, e);
}

void TOvCustomPageControl::keyPressEvent(QKeyEvent* e) {
  // Ctrl+Tab is handled by the tab widget itself, not by its tab bar, so the event filter does not
  // cover it. With Shift held the key arrives as Key_Backtab.
  const bool switches = (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
                        (e->modifiers() & Qt::ControlModifier) && count() > 1;
  if (switches && !CanChange()) {
    e->accept();
    return;
  }
  QTabWidget::keyPressEvent(e);
}

TOvPageControl::TOvPageControl(QWidget* parent) : TOvCustomPageControl(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this] { Change(); });
}

// Choosing the active page succeeds without asking OnChanging; null or a widget that is not a page
// fails. On a real switch, currentChanged fires inside setCurrentWidget, so Change has run by the
// time this returns.
bool TOvPageControl::SelectPage(QWidget* sheet) {
  if (sheet && sheet == currentWidget()) return true;
  if (!sheet || indexOf(sheet) < 0) return false;
  const bool allow = CanChange();
  if (allow) setCurrentWidget(sheet);
  return allow;
}

// OnChange runs first so that it can adjust the actions the bar is about to show. The focus comes
// last, because it is given only to visible controls and the earlier steps alter visibility.
void TOvPageControl::Change() {
  if (OnChange) OnChange(this);
  if (ActionBar()) ActionBar()->Rebuild();
  updateNavigators();
  applyFirstFocus();
}

void TOvPageControl::tabInserted(int index) {
  TOvCustomPageControl::tabInserted(index);
  // A page inserted behind the active one raises no currentChanged, so its navigators have to be
  // hidden here.
  updateNavigators();
}

void TOvPageControl::updateNavigators() {
  for (int i = 0; i < count(); ++i) {
    QWidget* page = widget(i);
    const bool active = page == currentWidget();
    for (TOvCustomDBNavigator* nav : page->findChildren<TOvCustomDBNavigator*>()) nav->setVisible(active);
  }
}

void TOvPageControl::applyFirstFocus() {
  QWidget* page = currentWidget();
  // The tab bar is the tab widget's focus proxy, so hasFocus is true while the user steps through
  // the tabs by keyboard; taking the focus away would interrupt that.
  if (!page || hasFocus() || !OnGetFirstFocus) return;
  QWidget* control = nullptr;
  OnGetFirstFocus(this, page, control);
  if (!control || !page->isAncestorOf(control)) return;
  QWidget* active = window()->focusWidget();
  // A focus that lies elsewhere in the window is left alone; only a window without one, or a focus
  // already inside the page, lets the handler's choice through.
  if (active && !page->isAncestorOf(active)) return;
  // The control itself when it takes the focus, else the next stop after it.
  QWidget* w = control;
  do {
    if (isWindowed(w) && w->isEnabled() && w->isVisible()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
    // The focus chain is a ring, so the walk ends back at control when no stop is able to take the
    // focus.
    w = w->nextInFocusChain();
  } while (w && w != control);
}
