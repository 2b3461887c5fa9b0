#pragma once
// The wizard frame: a title panel naming the active step and a button bar
// that leads the user through the pages of a page control, asking the form
// at every step (see docs/wizard.md).
#include "uCtrls.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// ---------------------------------------------------------------------------
// Title panel

// Shows the active page's caption (its tab text, bold) and hint (its tab
// tool tip) and follows the page control whenever the active page changes.
// Until it is bound to a page control with pages it shows its design-time
// texts "lblCaption" and "lblDescription".
class TOvWizardTitlePanel : public QFrame {
  Q_OBJECT
public:
  explicit TOvWizardTitlePanel(QWidget* parent = nullptr);

  TOvPageControl* PageControl() const { return pageControl_; }
  void setPageControl(TOvPageControl* pc);

  QLabel* CaptionLabel() const { return lblCaption_; }
  QLabel* DescriptionLabel() const { return lblDescription_; }

  // Reads the active page's texts again (tab texts have no change signal).
  void Refresh();

private:
  QPointer<TOvPageControl> pageControl_;
  QMetaObject::Connection pageLink_;
  QLabel* lblCaption_ = nullptr;
  QLabel* lblDescription_ = nullptr;
};

// ---------------------------------------------------------------------------
// Wizard bar

// The button sets of the bar. Back is enabled only when there is a visited
// page to return to and Next only when the page has a next page, whatever
// the set says.
enum TOvWizardButtonSet : int {
  wbsFirst = 0,    // Back disabled, Next, Cancel: a step with no way back
  wbsInner = 1,    // Back, Next, Cancel
  wbsLast = 2,     // Back, Next disabled, Cancel: the end of the road
  wbsExecute = 3,  // Back, Next reading ExecuteCaption ("Provést"), Cancel
  wbsClose = 4,    // only the closing button, reading CloseCaption ("Zavřít")
};

using TOvWizardPageEvent = std::function<void(QObject* sender, int page)>;
using TOvWizardVerifyEvent = std::function<void(QObject* sender, int page, bool& accept)>;
using TOvWizardNextPageEvent = std::function<void(QObject* sender, int currentPage, int& nextPage)>;
using TOvWizardHasNextEvent = std::function<void(QObject* sender, int page, bool& hasNext)>;
using TOvWizardButtonsEvent = std::function<void(QObject* sender, int page, TOvWizardButtonSet& buttons)>;
using TOvWizardNotifyEvent = std::function<void(QObject* sender)>;

// The bottom bar of a wizard form: "< Zpět", "Dále >" and "Storno". It shows
// the pages of its page control one at a time (the tab bar is hidden and
// Ctrl+Tab does not switch pages), keeps the title panel in step, and makes
// Enter press the default button and Escape cancel anywhere in its window.
//
// Next: OnVerifyPage (may refuse), OnNextPage (may choose another page or
// stay), then the page is entered: OnPageProcess, OnCheckHasNext,
// OnUpdateButtons, and the focus moves to the page's first control.
// Back returns to the page visited before, without processing it again.
class TOvWizard : public QWidget {
  Q_OBJECT
public:
  explicit TOvWizard(QWidget* parent = nullptr);
  ~TOvWizard() override;

  TOvPageControl* PageControl() const { return pageControl_; }
  void setPageControl(TOvPageControl* pc);
  TOvWizardTitlePanel* TitlePanel() const { return titlePanel_; }
  void setTitlePanel(TOvWizardTitlePanel* panel);

  QString BackCaption() const { return backCaption_; }
  void setBackCaption(const QString& text);
  QString NextCaption() const { return nextCaption_; }
  void setNextCaption(const QString& text);
  QString CancelCaption() const { return cancelCaption_; }
  void setCancelCaption(const QString& text);
  QString ExecuteCaption() const { return executeCaption_; }
  void setExecuteCaption(const QString& text);
  QString CloseCaption() const { return closeCaption_; }
  void setCloseCaption(const QString& text);

  QPushButton* BackButton() const { return btnBack_; }
  QPushButton* NextButton() const { return btnNext_; }
  // Cancel, or Close in the closing set.
  QPushButton* CancelButton() const { return btnCancel_; }

  // A page has been entered (forwards or at the start).
  TOvWizardPageEvent OnPageProcess;
  // Leaving a page forwards; accept starts true.
  TOvWizardVerifyEvent OnVerifyPage;
  // The page Next goes to; nextPage starts as the following index. The
  // current page or an index outside the pages means: stay.
  TOvWizardNextPageEvent OnNextPage;
  // Whether the page has a next page; starts true except on the last page.
  TOvWizardHasNextEvent OnCheckHasNext;
  // The button set of the page; starts as wbsFirst without a page to return
  // to, otherwise wbsInner, or wbsLast when there is no next page.
  TOvWizardButtonsEvent OnUpdateButtons;
  // Cancel or Close was pressed; without a handler the window is closed.
  TOvWizardNotifyEvent OnCancel;

  // Begins at the page: forgets the visited pages and enters it. False for
  // an index outside the pages or while a step is running.
  bool Start(int page = 0);
  // What the buttons do; false when the button is not available or the
  // step stayed on the page. Errors of the handlers pass through; the bar
  // is usable again afterwards.
  bool Next();
  bool Back();
  void Cancel();
  // Asks OnCheckHasNext and OnUpdateButtons again and applies the answer.
  void UpdateButtons();

  int ActivePage() const;
  TOvWizardButtonSet Buttons() const { return buttons_; }
  // Indices of the visited pages that Back returns to, oldest first.
  QList<int> History() const;
  // True while a step and its handlers run; the buttons are then disabled.
  bool Busy() const { return busy_; }

protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void watchWindow();
  bool handleKey(QKeyEvent* e);
  void pageChanged();
  void applyButtons(bool hasNext);
  void setButtonsEnabled(bool enabled);
  QPushButton* defaultButton() const;
  QWidget* previousPage() const;
  void focusFirstControl();
  template <class Step>
  bool runStep(Step step);

  QPointer<TOvPageControl> pageControl_;
  QPointer<TOvWizardTitlePanel> titlePanel_;
  QPointer<QWidget> window_;
  QList<QPointer<QWidget>> history_;
  QMetaObject::Connection pageLink_;

  QPushButton* btnBack_ = nullptr;
  QPushButton* btnNext_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QString backCaption_;
  QString nextCaption_;
  QString cancelCaption_;
  QString executeCaption_;
  QString closeCaption_;
  TOvWizardButtonSet buttons_ = wbsFirst;
  bool hasNext_ = false;
  bool busy_ = false;
};

// The caption without its mnemonic marks ("&Soubor" → "Soubor", "&&" → "&").
QString OvStripMnemonic(const QString& text);
