#pragma once
// The installation preparer's window: unpacks "SETUP.OVK" into a private
// folder of the run inside the temporary folder, runs the help update, the
// database client installer and the product installer from there, and offers
// a restart that continues by itself.
#include "uIBUtils.h"

#include <QDialog>
#include <QProcessEnvironment>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// What the preparer asks of the system; tests replace the parts that would
// reach outside (restarting the computer, ending the program).
struct TSetupEnvironment {
  QString setupFolder;     // folder of the preparer, with a trailing separator
  QString programPath;     // the preparer's own program file
  QString tempFolder;      // the shared temporary folder, with a trailing separator
  bool continueMode = false;
  bool skipHelpUpdate = false;
  std::function<TInterBaseState()> interBaseState;
  std::function<bool(const QString& commandLine, bool hidden, bool wait, const QProcessEnvironment& environment)>
      execFile;
  std::function<void()> restartComputer;
  std::function<void()> endApplication;

  // The real system, with the flags taken from the program's arguments.
  static TSetupEnvironment System(const QStringList& arguments);
};

// The autostart entry that runs the preparer again after a restart. It also
// hands the run's private folder to the continue run.
QString OvRestartEntryPath();
void OvWriteRestartEntry(const QString& programPath, const QString& runFolder = QString());
QString OvRestartEntryRunFolder();  // empty when there is no entry or no folder in it
void OvRemoveRestartEntry();
// Name prefix of the run folders in the temporary folder.
inline constexpr char kOvRunFolderPrefix[] = "PELMX2Setup-";
// "Verze" text of the framework: major 2, minor 1, release 41.
QString OvFrameworkVersion();

class TfrmMain : public QDialog {
  Q_OBJECT
public:
  explicit TfrmMain(TSetupEnvironment env, QWidget* parent = nullptr);
  ~TfrmMain() override;

  static constexpr int ContinueMessage = 0x0778;

  QLabel* imgLogo = nullptr;
  QLabel* lblVersion = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* btnInstall = nullptr;
  QPushButton* btnCancel = nullptr;

  TInterBaseState interBaseState() const { return interBaseState_; }
  QString finalProgram() const { return finalProgram_; }
  // The private folder of the run (trailing separator); empty before the run
  // and after it was removed.
  QString runFolder() const { return runFolder_; }

public slots:
  void btnInstallClick();
  void btnCancelClick();

protected:
  void FormCreate();
  void FormShow();
  void FormActivate();
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

private:
  void openRunFolder();
  void closeRunFolder();
  bool unpackArchive();
  void runChild(const QString& program, const QString& arguments, const QString& logName);
  QProcessEnvironment childEnvironment() const;
  QString childProgram(const QString& name) const;
  QString readLog(const QString& name, QString* secondLine);
  void askForRestart();
  void endApplication();

  TSetupEnvironment env_;
  TInterBaseState interBaseState_ = ibsMissing;
  bool databaseReady_ = false;
  bool restartNeeded_ = false;
  bool productReady_ = false;
  bool continuePosted_ = false;
  QString finalProgram_;
  // The run's private folder, and the one a restart handed over.
  QString runFolder_;
  QString handedOverFolder_;
  bool keepRunFolder_ = false;
  // Files (relative to the run folder) a run removes after the product
  // installer; nothing adds to it yet.
  QStringList filesToDelete_;
};
