#pragma once
// Framework controls: a page control that keeps per-page navigators, the
// keyboard focus and an action bar in step with the active page; a panel that
// stacks its children in one direction; an action whose execution waits until
// the event that triggered it has been handled completely.
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTabWidget>

#include <functional>
#include <memory>

class QAbstractButton;

// ---------------------------------------------------------------------------
// Deferred calls

using TOvDelayedMethod = std::function<void(QObject* sender)>;

// Receives the one posted event that carries a deferred call. One instance
// exists per application (created on first use, owned by the application).
class TOvDelayedEvent : public QObject {
  Q_OBJECT
public:
  static constexpr int MessageId = 1935;
  static QEvent::Type eventType() { return QEvent::Type(QEvent::User + MessageId); }

  explicit TOvDelayedEvent(QObject* parent = nullptr);

  bool post(QObject*& sender, TOvDelayedMethod method, QObject* data);
  bool pending() const { return pending_; }

protected:
  bool event(QEvent* e) override;

private:
  bool pending_ = false;
  TOvDelayedMethod method_;
  QPointer<QObject> data_;
  bool hasData_ = false;
  QPointer<QObject> savedSender_;
};

// The application's delayed-event object (nullptr without an application).
TOvDelayedEvent* OvDelayedEvent();

// Schedules method(sender) through the event loop and returns true; the caller
// stops there. Returns false when the caller is to act at once: a call is
// already pending, or sender is the delayed-event object itself (the call is
// being delivered; sender then gets back the value it had when scheduled).
// When data (the object the method belongs to) is destroyed before delivery,
// the call is dropped.
bool OvPostDelayed(QObject*& sender, TOvDelayedMethod method, QObject* data);

// ---------------------------------------------------------------------------
// Actions

class TOvCustomAction;
using TOvPrepareActionEvent = std::function<void(QObject* sender, TOvCustomAction* action, bool& active)>;

// An action with presentation settings for action bars. Clicks of its bar
// controls and tool controls run through ExecuteDeferred.
class TOvCustomAction : public QAction {
  Q_OBJECT
public:
  explicit TOvCustomAction(QObject* parent = nullptr);
  TOvCustomAction(const QString& text, QObject* parent);

  bool ShowMenuItem() const { return showMenuItem_; }
  void setShowMenuItem(bool v) { showMenuItem_ = v; }
  bool ShowControl() const { return showControl_; }
  void setShowControl(bool v) { showControl_ = v; }
  QWidget* ToolControl() const { return toolControl_; }
  void setToolControl(QWidget* c) { toolControl_ = c; }
  bool KeepApart() const { return keepApart_; }
  void setKeepApart(bool v) { keepApart_ = v; }

  // The action's execute handler; it also runs on QAction::triggered (the
  // sender is then the action unless Execute named another).
  std::function<void(QObject* sender)> OnExecute;
  // Asked by action bars whether the action takes part (active starts true).
  TOvPrepareActionEvent OnPrepare;

  // Runs the action now with the given sender (nothing when disabled).
  void Execute(QObject* sender);
  // Runs the action once the current event has been handled; when another
  // deferred call is already pending, runs it at once.
  virtual void ExecuteDeferred(QObject* sender);
  // The answer of OnPrepare (true without a handler).
  bool Prepare(QObject* sender);

private:
  void runOnExecute();

  bool showMenuItem_ = true;
  bool showControl_ = true;
  bool keepApart_ = false;
  QPointer<QWidget> toolControl_;
  QPointer<QObject> executeSender_;
};

// Binds a control to an action: it follows the action's text, icon, hint,
// enabled, visible and checked state, and its click runs the action
// (deferred for a TOvCustomAction). Returns the connections made.
QList<QMetaObject::Connection> OvBindControlToAction(QWidget* control, QAction* action);

// An ordered list of actions, the content an action bar shows.
class TOvActionList : public QObject {
  Q_OBJECT
public:
  explicit TOvActionList(QObject* parent = nullptr) : QObject(parent) {}
  // Adds an action; an action without a parent becomes owned by the list.
  void addAction(QAction* action);
  QList<QAction*> actions() const;

private:
  QList<QPointer<QAction>> actions_;
};

// ---------------------------------------------------------------------------
// Control box

enum TOvControlBoxLayoutType { ltFront, ltCenter, ltOpposite, ltAutosize };
enum TOvControlBoxLayoutDirection { ldVertical, ldHorizontal, ldVerticalBottom, ldHorizontalRight };
// Docking of a child inside a control box (Qt widgets have no alignment of their own).
enum TOvAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A panel that stacks its children in one direction with a fixed gap. Docked
// children (OvSetAlign) are placed first along the edges; the others are
// ordered by position and keyboard order and laid out one after another.
// Every change (size, children, the properties) lays the box out again.
class TOvControlBox : public QFrame {
  Q_OBJECT
public:
  explicit TOvControlBox(QWidget* parent = nullptr);

  TOvControlBoxLayoutType LayoutType() const { return layoutType_; }
  void setLayoutType(TOvControlBoxLayoutType v);
  TOvControlBoxLayoutDirection LayoutDirection() const { return direction_; }
  void setLayoutDirection(TOvControlBoxLayoutDirection v);
  int LayoutDistance() const { return distance_; }
  void setLayoutDistance(int v);
  // Shrinks or grows the box to fit its children (not across a docked side).
  bool AutoSize() const { return autoSize_; }
  void setAutoSize(bool v);

  // What the children need along the direction and across it (for Qt layouts).
  QSize sizeHint() const override;

  // The children in layout order (docked ones included, hidden ones too).
  QList<QWidget*> orderedChildren() const;
  void Realign();

protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  QRect alignDocked();
  void layoutChildren(QRect r);
  void adjustOwnSize();

  TOvControlBoxLayoutType layoutType_ = ltAutosize;
  TOvControlBoxLayoutDirection direction_ = ldVertical;
  int distance_ = 3;
  bool autoSize_ = false;
  bool inLayout_ = false;
};

void OvSetAlign(QWidget* w, TOvAlign align);
TOvAlign OvAlignOf(const QWidget* w);

// ---------------------------------------------------------------------------
// Navigators

// Base panel of the framework's data navigators; page controls show it only
// while its page is active.
class TOvCustomDBNavigator : public QFrame {
  Q_OBJECT
public:
  explicit TOvCustomDBNavigator(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------------------
// Action bar

// Shows an action list as controls in a control box and items under a menu.
// The concrete bar decides which actions it takes and what it creates.
class TOvActionBar : public QObject {
  Q_OBJECT
public:
  explicit TOvActionBar(QObject* parent = nullptr);
  ~TOvActionBar() override;

  TOvActionList* Actions() const { return actions_; }
  void setActions(TOvActionList* list) { actions_ = list; }
  TOvControlBox* Container() const { return container_; }
  void setContainer(TOvControlBox* box) { container_ = box; }
  QMenu* MenuItem() const { return menuItem_; }
  void setMenuItem(QMenu* menu) { menuItem_ = menu; }

  QList<QWidget*> Controls() const;
  QList<QAction*> MenuItems() const;
  QList<QWidget*> ToolControls() const;
  TOvControlBox* ApartBox() const { return apartBox_; }

  // Frees what the bar created, unbinds the tool controls and shows the
  // current action list again.
  void Rebuild();
  void Clear();

protected:
  virtual bool AcceptsAction(QAction* action) = 0;
  // A new control for the action (the bar places it), or none.
  virtual std::unique_ptr<QWidget> CreateControl(QAction* action) = 0;
  // A new menu item for the action (the bar adds it under MenuItem), or none.
  virtual std::unique_ptr<QAction> CreateMenuItem(QAction* action) = 0;
  // A control elsewhere on the form that the action drives, or nullptr.
  virtual QWidget* ToolControlOf(QAction* action) = 0;

private:
  struct Bound {
    QPointer<QWidget> control;
    QList<QMetaObject::Connection> links;
  };
  void addControl(QAction* action, std::unique_ptr<QWidget> control, bool apart);
  TOvControlBox* ensureApartBox();

  QPointer<TOvActionList> actions_;
  QPointer<TOvControlBox> container_;
  QPointer<QMenu> menuItem_;
  QList<QPointer<QWidget>> controls_;
  QList<QPointer<QAction>> menuItems_;
  QList<Bound> toolControls_;
  QPointer<TOvControlBox> apartBox_;
};

// The everyday bar: takes every action (a TOvCustomAction may decline
// through OnPrepare), a flat tool button per action with ShowControl and a
// menu item per action with ShowMenuItem; its tool control is the action's
// ToolControl.
class TOvButtonActionBar : public TOvActionBar {
  Q_OBJECT
public:
  using TOvActionBar::TOvActionBar;

protected:
  bool AcceptsAction(QAction* action) override;
  std::unique_ptr<QWidget> CreateControl(QAction* action) override;
  std::unique_ptr<QAction> CreateMenuItem(QAction* action) override;
  QWidget* ToolControlOf(QAction* action) override;
};

// ---------------------------------------------------------------------------
// Page controls

using TOvChangingEvent = std::function<void(QObject* sender, bool& allowChange)>;
using TOvGetFirstFocusEvent = std::function<void(QObject* sender, QWidget* tabSheet, QWidget*& control)>;

// A tab widget with the page-change query, an optional link to an action bar
// and the SelectPage operation (the base selects nothing).
class TOvCustomPageControl : public QTabWidget {
  Q_OBJECT
public:
  explicit TOvCustomPageControl(QWidget* parent = nullptr);

  TOvActionBar* ActionBar() const { return actionBar_; }
  void setActionBar(TOvActionBar* bar) { actionBar_ = bar; }

  // Asked before the user leaves the active page and by SelectPage.
  TOvChangingEvent OnChanging;
  virtual bool CanChange();

  virtual bool SelectPage(QWidget* sheet);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  int userTarget(QEvent* e) const;
  QPointer<TOvActionBar> actionBar_;
};

// The page control of the framework: after every change of the active page
// it runs OnChange, rebuilds the linked action bar, shows only the active
// page's navigators and moves the focus to the control OnGetFirstFocus names.
class TOvPageControl : public TOvCustomPageControl {
  Q_OBJECT
public:
  explicit TOvPageControl(QWidget* parent = nullptr);

  std::function<void(QObject* sender)> OnChange;
  TOvGetFirstFocusEvent OnGetFirstFocus;

  bool SelectPage(QWidget* sheet) override;

protected:
  virtual void Change();
  void tabInserted(int index) override;

private:
  void updateNavigators();
  void applyFirstFocus();
};
