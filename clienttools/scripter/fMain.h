#pragma once
// Scripter's main window: the script editor, the Script and Storage menus,
// and the status bar with the hint, the connection, "Modified" and
// "Compiled". The work itself (connection, execution with the archive
// file, extraction) is TOvScripter's; the window supplies files, dialogs
// and the editor's lines.
#include "uScripter.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class TOvFormStorage;
class TOvMruManager;
class TOvSqlEditor;

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // Connections are opened by connector (the business-object layer's by
  // default).
  explicit TfrmMain(std::shared_ptr<TOvScriptConnector> connector = nullptr, QWidget* parent = nullptr);
  ~TfrmMain() override;

  QStatusBar* sbar = nullptr;
  QFrame* pnMain = nullptr;
  TOvSqlEditor* memoScript = nullptr;
  QMenuBar* mnu9 = nullptr;
  QMenu* miScript = nullptr;
  QAction* miNew = nullptr;
  QAction* miOpen = nullptr;
  QAction* miSave = nullptr;
  QAction* miSaveAs = nullptr;
  QAction* N1 = nullptr;
  QAction* miCompile = nullptr;
  QAction* miExecute = nullptr;
  QMenu* miStorage = nullptr;
  QAction* miWorkingStorage = nullptr;
  QAction* miStorageArchiveFile = nullptr;
  QAction* N2 = nullptr;
  QAction* miExtract = nullptr;
  TOvMruManager* MRUManager = nullptr;
  TOvFormStorage* FormPlacement = nullptr;

  TOvScripter& Scripter() { return *scripter_; }
  TOvInterbaseScript& script() { return scripter_->Script(); }

  bool Modified() const { return modified_; }
  bool Compiled() const { return compiled_; }
  QString ScriptFileName() const { return scriptFileName_; }
  QString ArchiveFileName() const { return scripter_->ArchiveFileName; }
  QString PanelText(int panel) const;

  void SetFileName(const QString& name);
  void SetModified(bool value);
  void SetCompiled(bool value);

  void miNewClick();
  void miOpenClick();
  void MRUManagerClick(const QString& fileName);
  void miSaveClick();
  void miSaveAsClick();
  void miCompileClick();
  void miExecuteClick();
  void miWorkingStorageClick();
  void miStorageArchiveFileClick();
  void miExtractClick();

  // Picks a connection: true when the user confirmed, with the chosen key
  // (empty for none) and name. The connection dialog by default.
  std::function<bool(QString& key, QString& name)> OnChooseConnection;

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void createComponents();
  void createMenu();
  QAction* newItem(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                   const QKeySequence& shortcut, void (TfrmMain::*handler)());
  void LoadIntoComponent();
  void loadFile(const QString& fileName);
  void saveFile(const QString& fileName);
  bool connectedOrChosen();
  void extractTo(int target, const QString& table, bool append);
  QString askSaveName();
  bool chooseConnection(QString& key, QString& name);

  std::unique_ptr<TOvScripter> scripter_;
  QLabel* panels_[4] = {};
  int fixedPanels_ = 0;  // the widths of panels 1-3
  bool modified_ = false;
  bool compiled_ = false;
  QString scriptFileName_;
};
