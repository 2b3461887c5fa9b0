#pragma once
// The wait window shown while a long operation keeps the user-interface
// thread busy. Requests nest: each show pushes an entry, each hide pops one,
// and the window shows the newest entry. Showing and hiding can wait a while
// so that short operations do not flash a window.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QCloseEvent;

struct TOvWaitWinItem {
  QString Caption;
  QString Text;
  int ProgressMax = -1;  // below 0: no progress bar
  int ProgressPosition = 0;
};

// The display of the manager; the base shows nothing.
class TOvWaitWinBoard {
public:
  virtual ~TOvWaitWinBoard() = default;
  virtual void ShowItem(const TOvWaitWinItem& item);
  virtual void HideWindow();
};

class TWaitWinForm;

// Shows the entries in a TWaitWinForm, created when first needed and freed on hiding.
class TOvFormWaitWinBoard : public TOvWaitWinBoard {
public:
  explicit TOvFormWaitWinBoard(bool atLeft = false) : atLeft_(atLeft) {}
  ~TOvFormWaitWinBoard() override;
  void ShowItem(const TOvWaitWinItem& item) override;
  void HideWindow() override;
  // The window while it exists.
  TWaitWinForm* Form() const { return form_; }
  // Called by the window when it is destroyed (closed by its close box).
  void FormGone(TWaitWinForm* form);

private:
  QPointer<TWaitWinForm> form_;
  bool atLeft_ = false;
  bool showing_ = false;
};

class TOvWaitWinManager : public QObject {
  Q_OBJECT
public:
  enum class State { ShowPending, Shown, HidePending, Hidden };

  // The board is not owned; it must outlive the manager.
  explicit TOvWaitWinManager(TOvWaitWinBoard* board, QObject* parent = nullptr);
  ~TOvWaitWinManager() override;

  void Show(const QString& caption, const QString& text, int delay, int progressMax = -1);
  void Hide(int delay);

  State state() const { return state_; }
  int count() const { return int(items_.size()); }
  const TOvWaitWinItem* top() const { return items_.empty() ? nullptr : items_.back().get(); }

private:
  void TimerFired();
  void Display();
  void DoHide();
  void setWaitCursor(bool on);

  std::vector<std::unique_ptr<TOvWaitWinItem>> items_;
  State state_ = State::Hidden;
  QTimer timer_;
  TOvWaitWinBoard* board_;
  bool cursorSet_ = false;
};

class TWaitWinForm : public QWidget {
  Q_OBJECT
public:
  TWaitWinForm(TOvFormWaitWinBoard* board, bool atLeft);
  ~TWaitWinForm() override;

  QLabel* lblText = nullptr;
  QLabel* img = nullptr;
  QProgressBar* barProgress = nullptr;

  void FormCreate(bool atLeft);
  void FormDestroy();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void FormClose(QCloseEvent* event);

private:
  TOvFormWaitWinBoard* board_;
  bool centred_ = true;
  bool placed_ = false;
};

// Pushes an entry without progress bar; shows it at once (delay 0) or after delay milliseconds.
void OvShowWaitWin(const QString& caption, const QString& text, int delay = 0);
// Pops the newest entry; shows the one below, or hides the window at once or after delay.
void OvHideWaitWin(int delay = 0);
// The program's manager and its form board (made on first use, freed with the application).
TOvWaitWinManager& OvWaitWinManager();
TOvFormWaitWinBoard& OvWaitWinFormBoard();
