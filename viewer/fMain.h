#pragma once
// The viewer's main window: menu, status bar and the tab host's page
// control in between. Every key press in the window reaches the active
// page's handler before the focused control sees it.
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class TOvFormStorage;
class TOvMultiPreview;
class TOvPreview;
class TOvMruManager;
class QKeyEvent;

class TOvQVXView : public QMainWindow {
  Q_OBJECT
public:
  explicit TOvQVXView(QWidget* parent = nullptr);
  ~TOvQVXView() override;

  void OpenFile(const QString& fileName);
  // Opens every parameter that names an existing file, in order; others are
  // skipped without a word. A file that fails to load is reported and the
  // rest still open.
  void OpenCommandLine(const QStringList& params);
  void SetStatusText(const QString& text);
  QString StatusText() const;
  TOvMultiPreview* MultiPreview() const { return MultiPreview_.get(); }

  void FormKeyDown(int key, Qt::KeyboardModifiers shift);
  // The action list's update handler, run for each action.
  void aclMainUpdate(QAction* action, bool& handled);
  void UpdateActions();

  // Dialog-driven commands.
  void FormShow();
  void RegisterExtension();
  void actRegisterExecute();
  void ShowHelpForm();
  void ShowAboutForm();

  QMenuBar* mnuMain = nullptr;
  QMenu* miFile = nullptr;
  QMenu* miHelp = nullptr;
  QStatusBar* sbarMain = nullptr;
  QObject* aclMain = nullptr;
  QAction* actOpen = nullptr;
  QAction* actClose = nullptr;
  QAction* actHelp = nullptr;
  QAction* actAbout = nullptr;
  QAction* actExit = nullptr;
  QAction* actRegister = nullptr;

  // Additions of a desktop viewer; the items above keep their contract.
  QMenu* miRecent = nullptr;
  QAction* actClearRecent = nullptr;
  TOvMruManager* mruFiles = nullptr;  // the recent reports in miRecent
  QMenu* miView = nullptr;
  QAction* actSaveCopy = nullptr;
  QAction* actExportPdf = nullptr;
  QAction* actPrint = nullptr;
  QAction* actZoomIn = nullptr;
  QAction* actZoomOut = nullptr;
  QAction* actZoomToFit = nullptr;
  QAction* actZoomToWidth = nullptr;
  QAction* actZoomTo100 = nullptr;
  QAction* actGoToPage = nullptr;
  QAction* actFind = nullptr;
  QAction* actFindNext = nullptr;
  QAction* actFindPrev = nullptr;
  QAction* actThumbnails = nullptr;
  // The caption when no report is shown, and the file type's description.
  static constexpr const char* kCaption = "PELM Report Preview";

  // Window placement and stored values, per user.
  TOvFormStorage* fpMain = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void FormCreate();
  void FormDestroy();
  void CreateActions();
  void CreateMenu();
  void CreateViewerActions();
  void CreateViewMenu();
  void ShowFileExtras(bool show);
  void FillRecentMenu();
  void UpdateTitle();
  void UpdateViewerActions();
  void SyncZoomActions();
  // Keys of the additions that go by the key preview rather than shortcuts.
  void ExtraKeys(const QKeyEvent& key, int positional);
  void RouteKey(const QKeyEvent& key);
  void ShowThumbnails(bool show);
  // The active tab's page when it shows a loaded report.
  TOvPreview* LoadedPage() const;
  QAction* NewAction(const char* name, const char* category, const QString& caption, const QString& hint);

  std::unique_ptr<TOvMultiPreview> MultiPreview_;
  QLabel* statusLabel_ = nullptr;
  bool shown_ = false;
  QList<QAction*> fileExtras_;
  QAction* fileExtrasSeparator_ = nullptr;
  // The key press last seen and where, to route each press only once.
  const QEvent* keyEvent_ = nullptr;
  quint64 keyTime_ = 0;
  QPointer<QWidget> keyTarget_;
};
