#pragma once
// The relation repair wizard: choose what to look for and the connection,
// accept or refuse each finding, then repair the accepted ones in one
// transaction and see what happened.
#include "uRelations.h"
#include "uWizard.h"

#include <QWidget>
#include <functional>
#include <memory>

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TOvObjectSpace;
class TOvPageControl;

class TForm1 : public QWidget {
  Q_OBJECT
public:
  enum Page { pgWelcome = 0, pgResults = 1, pgSolving = 2 };

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TOvWizardTitlePanel* OvWizardTitlePanel1 = nullptr;
  QFrame* Bevel1 = nullptr;
  TOvPageControl* OvPageControl1 = nullptr;
  TOvWizard* OvWizard1 = nullptr;
  QWidget* tabWelcome = nullptr;
  QWidget* tabResults = nullptr;
  QWidget* tabSolving = nullptr;
  QGroupBox* rgProcess = nullptr;
  QTreeWidget* lvResults = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* lblOutcome = nullptr;  // page 2: what the repair did

  // The business-object space of the chosen connection; empty until chosen.
  std::unique_ptr<TOvObjectSpace> ObjectSpace;

  // The radio group's selected item (0-3), -1 for none.
  int ProcessIndex() const;
  void SetProcessIndex(int index);

  // The list's findings with the choices shown.
  QList<TOvRelationFinding> Findings() const;
  // The outcome of the last repair (page 2).
  const TOvRelationRepairResult& LastRepair() const { return lastRepair_; }

  // The wizard's events.
  void OvWizard1NextPage(QObject* sender, int currentPage, int& nextPage);
  void OvWizard1PageProcess(QObject* sender, int page);
  void OvWizard1VerifyPage(QObject* sender, int page, bool& accept);
  void OvWizard1CheckHasNext(QObject* sender, int page, bool& hasNext);
  void OvWizard1UpdateButtons(QObject* sender, int page, TOvWizardButtonSet& buttons);
  void OvWizard1Cancel(QObject* sender);

  void Button1Click();
  void Button2Click();
  void lvResultsClick();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void FormCreate();
  void FormDestroy();
  void buildWelcome();
  void buildResults();
  void buildSolving();
  void ChooseConnection();
  void FindErrors();
  void Repair();
  void setChoice(QTreeWidgetItem* item, bool accepted);
  void showOutcome();

  QButtonGroup* processItems_ = nullptr;
  TOvRelationRepairResult lastRepair_;
};
