#pragma once
// The window of OidRepair: the numbered log of the generator check with its
// time column, two progress bars (all classes, rows of the current table),
// and the buttons that run the check, save the log and end the program.
#include "uGenerators.h"

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class TOvSetupGeneratorForm : public QDialog, public IOvGeneratorView {
  Q_OBJECT
public:
  explicit TOvSetupGeneratorForm(QWidget* parent = nullptr);
  ~TOvSetupGeneratorForm() override;

  QFrame* Panel4 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QFrame* Bevel2 = nullptr;
  QFrame* Panel1 = nullptr;
  QTreeWidget* lvReport = nullptr;
  QFrame* Panel5 = nullptr;
  QProgressBar* pbMain = nullptr;
  QProgressBar* pbPartial = nullptr;
  QFrame* Bevel3 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel3 = nullptr;
  QPushButton* btnRun = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnSaveLog = nullptr;

  // The check, its object space and lists (Companies, Nests).
  TOvGeneratorRepair& Repair() { return repair_; }
  bool Running() const { return running_; }

  void AddLog(const QString& text) { repair_.AddLog(text); }
  void AddLogFmt(const QString& pattern, const QVariantList& values) { repair_.AddLogFmt(pattern, values); }
  void ShowMainProgress(int position, int max) override;
  void ShowPartProgress(int position, int max) override;
  void AddLogRow(const QString& text, const QDateTime& time) override;

  // The log as text lines, as the command line writes them.
  QStringList LogLines() const;

  void btnRunClick();
  void btnCancelClick();
  // "Uložit log…": the log into a text file the user names.
  void btnSaveLogClick();
  // False while a run is in progress; otherwise the user is asked.
  bool FormCloseQuery();
  // Escape closes as the Storno button does, through the question.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void buildHeader();
  void buildReport();
  void buildButtons();
  void setRunning(bool running);
  // The connection dialog; false when the run ends here.
  bool chooseConnection();

  TOvGeneratorRepair repair_;
  bool running_ = false;
};
