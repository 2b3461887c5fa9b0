/*
 * Runs the viewer's main window, turning menu choices, keys, dropped files and recent files into
 * calls on the tab host and its active page. FormCreate builds the status bar, actions, menus and
 * tab host in that order, and the host's signals then lead to UpdateActions, which refreshes
 * enabled states and the title. Commands on a report find their page through LoadedPage at the
 * moment they run, so they do nothing while no report is loaded. Key presses come through an
 * application-wide event filter to RouteKey, which passes them to the page handler and then to the
 * window's extra zoom keys. MultiPreview_ is the state shared by nearly all of this and must exist
 * before a command or key is handled.
 */
#include "fMain.h"

#include "fAbout.h"
#include "fHelp.h"
#include "fFindBar.h"
#include "fMultiPreview.h"
#include "fPreview.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"
#include "uThumbnails.h"

#include "OvApplication.h"
#include "OvDialogService.h"
#include "OvFormStorage.h"
#include "OvKeys.h"
#include "OvMruManager.h"
#include "uFunc.h"
#include "uMixFunc.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QTabWidget>
#include <QUrl>

namespace {
const QString kExtension = QStringLiteral("QVX");
const QString kRegistered = QStringLiteral("Registered");

// Gives the local paths of the existing report files in a drop, and an empty list for null data or
// data without URLs. The suffix is what follows the last dot, in either case: "a.QVX" passes,
// "a.qvx.zip", a folder named "b.qvx" and a web link do not. Drag enter and drop both ask here, so
// they agree on what is accepted.
QStringList DroppedReports(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QFileInfo info(url.toLocalFile());
    if (url.isLocalFile() && info.isFile() && info.suffix().compare(QLatin1String("qvx"), Qt::CaseInsensitive) == 0)
      files << info.filePath();
  }
  return files;
}
}  // namespace

// The event filter goes in last, because the key handler uses MultiPreview_, which FormCreate has
// to make first.
TOvQVXView::TOvQVXView(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("OvQVXView"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setAcceptDrops(true);
  FormCreate();
  // Key preview: the window's handler sees each key before the focused control.
  qApp->installEventFilter(this);
}

// The filter comes off before the tab host goes, so that no key press is routed to a host already
// destroyed.
TOvQVXView::~TOvQVXView() {
  qApp->removeEventFilter(this);
  FormDestroy();
}

void TOvQVXView::FormCreate() {
  fpMain = new TOvFormStorage(this, QStringLiteral("Software\\KELTRA a.s."), QStringLiteral("QVXView"));
  fpMain->setObjectName(QStringLiteral("fpMain"));
  // "Registered" is kept scrambled under the storages' shared key (a setting).
  fpMain->setKeyString(OvFormStorageKey());
  // The value starts as false, and that is what makes FormShow ask its question on the first
  // start.
  fpMain->addStoredValue(kRegistered, false);
  sbarMain = statusBar();
  sbarMain->setObjectName(QStringLiteral("sbarMain"));
  sbarMain->setToolTip(QStringLiteral("Informace"));
  statusLabel_ = new QLabel(sbarMain);
  statusLabel_->setObjectName(QStringLiteral("sbarMainText"));
  sbarMain->addWidget(statusLabel_, 1);
  // The menus take the action pointers, so the actions come first. Both are built before
  // MultiPreview_ exists; that works because their handlers use it when triggered, not when
  // connected.
  CreateActions();
  CreateMenu();

  MultiPreview_ = std::make_unique<TOvMultiPreview>();
  setCentralWidget(MultiPreview_->pgcPreview);
  MultiPreview_->pgcPreview->hide();
  MultiPreview_->OnStatusText = [this](const QString& text) { SetStatusText(text); };
  connect(MultiPreview_.get(), &TOvMultiPreview::PagesChanged, this, &TOvQVXView::UpdateActions);
  connect(MultiPreview_.get(), &TOvMultiPreview::ActivePageChanged, this, &TOvQVXView::UpdateActions);
  // The recent list gets an absolute path, as a relative one such as "faktura.QVX" would mean
  // another file, or none, when started from a different folder. A tab opened after the thumbnails
  // were switched on has not heard of it, so the current choice is applied here.
  connect(MultiPreview_.get(), &TOvMultiPreview::FileOpened, this, [this](const QString& fileName) {
    mruFiles->Add(QFileInfo(fileName).absoluteFilePath());
    if (TOvPreview* page = MultiPreview_->ActivePage()) page->ShowThumbnails(actThumbnails->isChecked());
    UpdateActions();
  });
  // NewAction got an empty hint for this action; the text is filled in here with the extension.
  actRegister->setToolTip(QStringLiteral("Zaregistrování této aplikace jako výchozí k příponě \"%1\"").arg(kExtension));
  actRegister->setStatusTip(actRegister->toolTip());
  // Sets the starting state: with no tab open, closing and the report commands are disabled.
  UpdateActions();
}

// Destroys the host while the status label and actions it reports to are still alive. reset()
// empties the pointer before it deletes the object, so a signal sent during the deletion finds
// MultiPreview_ null in UpdateActions and is ignored.
void TOvQVXView::FormDestroy() {
  MultiPreview_.reset();
}

// Makes an action owned by aclMain, which must exist by now. Adding it to the window as well is
// what keeps its shortcut working while the menu holding it is closed.
QAction* TOvQVXView::NewAction(const char* name, const char* category, const QString& caption, const QString& hint) {
  auto* action = new QAction(caption, aclMain);
  action->setObjectName(QString::fromLatin1(name));
  action->setProperty("category", QString::fromLatin1(category));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  addAction(action);
  return action;
}

void TOvQVXView::CreateActions() {
  aclMain = new QObject(this);
  aclMain->setObjectName(QStringLiteral("aclMain"));
  actOpen = NewAction("actOpen", "File", QStringLiteral("&Otevřít"), QStringLiteral("Otevře tiskový soubor"));
  actOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actClose = NewAction("actClose", "File", QStringLiteral("&Zavřít"), QStringLiteral("Zavře aktuální záložku"));
  actHelp = NewAction("actHelp", "Help", QStringLiteral("&Nápověda"), QStringLiteral("Zobrazí nápovědu k aplikaci"));
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  actAbout = NewAction("actAbout", "Help", QStringLiteral("&O aplikaci"), QStringLiteral("Zobrazí informace o aplikaci"));
  actExit = NewAction("actExit", "File", QStringLiteral("&Konec"), QStringLiteral("Ukončí celou aplikaci"));
  actRegister = NewAction("actRegister", "Help", QStringLiteral("&Registrace"), QString());

  connect(actOpen, &QAction::triggered, this, OvHandled([this] { MultiPreview_->OpenWithDialog(); }));
  connect(actClose, &QAction::triggered, this, OvHandled([this] { MultiPreview_->CloseActivePage(); }));
  connect(actHelp, &QAction::triggered, this, OvHandled(this, &TOvQVXView::ShowHelpForm));
  connect(actAbout, &QAction::triggered, this, OvHandled(this, &TOvQVXView::ShowAboutForm));
  // Leaves through the window's normal close, the same path as its close button.
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actRegister, &QAction::triggered, this, OvHandled(this, &TOvQVXView::actRegisterExecute));
  CreateViewerActions();
}

void TOvQVXView::CreateMenu() {
  mnuMain = menuBar();
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  miFile = mnuMain->addMenu(QStringLiteral("&Soubor"));
  miFile->setObjectName(QStringLiteral("miFile"));
  miFile->addAction(actOpen);
  miFile->addAction(actClose);
  // ShowFileExtras finds this separator by its position, second from the end, so the exit item
  // must stay last in the menu.
  miFile->addSeparator()->setObjectName(QStringLiteral("N1"));
  miFile->addAction(actExit);
  miHelp = mnuMain->addMenu(QStringLiteral("&Nápověda"));
  miHelp->setObjectName(QStringLiteral("miHelp"));
  miHelp->addAction(actHelp);
  miHelp->addAction(actAbout);
  miHelp->addAction(actRegister);
  connect(miFile, &QMenu::aboutToShow, this, &TOvQVXView::UpdateActions);
  // miView is created on its own and then inserted before the help menu, which gives the order
  // Soubor, Zobrazení, Nápověda.
  CreateViewMenu();
  mnuMain->insertMenu(miHelp->menuAction(), miView);
}

// Closing is the one command here whose state depends on the tabs. A caller that passes handled as
// true keeps the state it has set itself; UpdateActions passes false.
void TOvQVXView::aclMainUpdate(QAction* action, bool& handled) {
  if (action == actClose && !handled) actClose->setEnabled(MultiPreview_->pgcPreview->count() > 0);
}

// Reached from the host's signals, from opening menus and from Ctrl+W, so it has to be cheap to
// repeat and must cope with a missing host. UpdateTitle relies on the null check made here.
void TOvQVXView::UpdateActions() {
  if (!MultiPreview_) return;
  for (QAction* action : {actOpen, actClose, actHelp, actAbout, actExit, actRegister}) {
    bool handled = false;
    aclMainUpdate(action, handled);
  }
  UpdateViewerActions();
  UpdateTitle();
}

void TOvQVXView::SetStatusText(const QString& text) { statusLabel_->setText(text); }

QString TOvQVXView::StatusText() const { return statusLabel_->text(); }

void TOvQVXView::OpenFile(const QString& fileName) { MultiPreview_->OpenFile(fileName); }

// Dropped files and the recent list come through here too, so a file that vanished between the
// choice and the opening is skipped the same way.
void TOvQVXView::OpenCommandLine(const QStringList& params) {
  for (const QString& name : params) {
    if (!QFileInfo(name).isFile()) continue;
    try {
      OpenFile(name);
    } catch (...) {
      // Takes no argument, so it belongs inside the catch block, where the exception is still the
      // current one.
      OvApplication::showCurrentException();
    }
  }
}

void TOvQVXView::FormKeyDown(int key, Qt::KeyboardModifiers shift) { MultiPreview_->FormKeyDown(key, shift); }

bool TOvQVXView::eventFilter(QObject* watched, QEvent* event) {
  // Forgets the press on a release. A later event object may be created at the same address, so
  // the address alone cannot tell two presses apart.
  if (event->type() == QEvent::KeyRelease) keyEvent_ = nullptr;
  // The filter sees the events of the whole application. Objects that are not widgets, such as the
  // native window object that gets a key first, are passed over, which also makes the cast valid;
  // the window() test leaves keys in dialogs alone.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() == this) {
      // A key nobody took travels up from its first receiver through the
      // parents (and may reach one twice); route it once. Which widget has
      // the focus says nothing here: the handler (a print, a dialog) may
      // move it meanwhile, and keys pressed during it pass through here
      // too, so the press is noted only once its handler has returned.
      auto* key = static_cast<QKeyEvent*>(event);
      // Example: a press in the find field is new and gets routed, and keyTarget_ becomes the
      // field. If the field ignores it, the same event arrives at the find bar, an ancestor of the
      // field, so it counts as seen and keyTarget_ moves up to the bar, ready for the next parent.
      const bool seen = event == keyEvent_ && key->timestamp() == keyTime_ && keyTarget_ &&
                        (target == keyTarget_ || target->isAncestorOf(keyTarget_));
      if (!seen) OvHandled([this, key] { RouteKey(*key); })();
      keyEvent_ = event;
      keyTime_ = key->timestamp();
      keyTarget_ = target;
    }
  }
  // Routing a key does not consume it: the event goes on to the base class's filter and from there
  // to the focused control.
  return QMainWindow::eventFilter(watched, event);
}

// A window may be shown more than once, but the start-up work belongs to the first time. shown_ is
// set before FormShow because its question runs a nested event loop, in which another show event
// could arrive.
void TOvQVXView::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // fpMain has restored the placement and stored values by now.
  FormShow();
}

// One report among the dragged files is enough to accept. Otherwise the event stays unaccepted and
// the drop is refused.
void TOvQVXView::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedReports(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// The list is built again from the dropped data, so of "a.qvx" and "b.txt" dropped together just
// the first is opened.
void TOvQVXView::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedReports(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  OpenCommandLine(files);
}

void TOvQVXView::FormShow() {
  // Despite its name the value records that the question was asked, not that the registration
  // worked. A user who answered no can still register from the help menu.
  if (fpMain->storedValue(kRegistered).toBool()) return;
  // Set first: whatever the answer, and even if registering fails, the
  // question is not asked again.
  fpMain->setStoredValue(kRegistered, true);
  const int answer =
      OvMessageBox(QStringLiteral("Registrace"),
                   QStringLiteral("Přejete si zaregistrovat tuto aplikaci k příponě \"%1\"?").arg(kExtension),
                   mdtConfirmation, mdbYesNo, 0, {}, false);
  if (answer != idYes) return;
  // This runs from the window's first showing, outside any command: report
  // a failure here and go on starting.
  try {
    RegisterExtension();
  } catch (...) {
    OvApplication::showCurrentException();
  }
}

void TOvQVXView::RegisterExtension() {
  // The absolute path of the running program: the desktop starts it from
  // anywhere, so the (maybe relative) name it was called by will not do.
  // The caption names the open report while one is shown; the file type
  // keeps the program's own name.
  OvRegisterFileExtension(kExtension, QCoreApplication::applicationFilePath(), QString::fromLatin1(kCaption));
}

// The confirmation follows the registration, so an exception from RegisterExtension skips it and
// no success is reported.
void TOvQVXView::actRegisterExecute() {
  RegisterExtension();
  OvMessageOK(QStringLiteral("Registrace"), QStringLiteral("Registrace byla provedena"), mdtInformation, false);
}

// The form lives on the stack for the length of the modal call. Its text box starts without
// wrapping, so wrapping to the box's width is set before it is shown.
void TOvQVXView::ShowHelpForm() {
  TOvHelpForm form;
  form.memoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  OvShowModal(&form);
}

void TOvQVXView::ShowAboutForm() {
  TOvAboutForm form;
  OvShowModal(&form);
}

// ---------------------------------------------------------------------------
// Additions of a desktop viewer: recent files, save a copy, PDF export and
// print in "Soubor", the "Zobrazení" menu, find, thumbnails, the title.

namespace {
// Unlike NewAction, this does not add the action to the window; the caller has to, or its shortcut
// works only through a widget that holds it. An icon missing from the desktop theme leaves a null
// icon, and the action shows its text alone.
QAction* ThemedAction(QObject* owner, const char* name, const QString& caption, const char* icon) {
  auto* action = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), caption, owner);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// Keys whose place on the keyboard matters (the digit row) go through the
// key preview, like the page's own Ctrl+1..3; the menu shows them as text.
QString WithKeyText(const QString& caption, const QString& keys) { return caption + u'\t' + keys; }
}  // namespace

// Gives null at each stage that may be lacking: no host, no tab, a page without a printer, or a
// printer with nothing loaded. A caller that gets a page may therefore use its ReportPrinter()
// without checking again.
TOvPreview* TOvQVXView::LoadedPage() const {
  TOvPreview* page = MultiPreview_ ? MultiPreview_->ActivePage() : nullptr;
  return page && page->ReportPrinter() && page->ReportPrinter()->Loaded() ? page : nullptr;
}

// Where a caption carries its key after a tab character, the menu shows it in the shortcut column
// but no shortcut is registered. Ctrl++, for one, is run by ExtraKeys; a real shortcut in addition
// could run the command a second time.
void TOvQVXView::CreateViewerActions() {
  actSaveCopy = ThemedAction(this, "actSaveCopy", WithKeyText(QStringLiteral("Uložit &kopii…"), QStringLiteral("Ctrl+S")), "document-save-as");
  actExportPdf = ThemedAction(this, "actExportPdf", QStringLiteral("&Exportovat do PDF…"), "application-pdf");
  actPrint = ThemedAction(this, "actPrint", WithKeyText(QStringLiteral("&Tisk…"), QStringLiteral("Ctrl+P")), "document-print");
  actZoomIn = ThemedAction(this, "actZoomIn", WithKeyText(QStringLiteral("Př&iblížit"), QStringLiteral("Ctrl++")), "zoom-in");
  actZoomOut = ThemedAction(this, "actZoomOut", WithKeyText(QStringLiteral("&Oddálit"), QStringLiteral("Ctrl+−")), "zoom-out");
  actZoomToFit = ThemedAction(this, "actZoomToFit", WithKeyText(QStringLiteral("&Celá stránka"), QStringLiteral("Ctrl+1")), "zoom-fit-best");
  actZoomToWidth = ThemedAction(this, "actZoomToWidth", WithKeyText(QStringLiteral("Plná &šíře"), QStringLiteral("Ctrl+2")), "zoom-fit-width");
  actZoomTo100 = ThemedAction(this, "actZoomTo100", WithKeyText(QStringLiteral("Zobrazit &100%"), QStringLiteral("Ctrl+3")), "zoom-original");
  actGoToPage = ThemedAction(this, "actGoToPage", QStringLiteral("&Přejít na stránku…"), "go-jump");
  actGoToPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  actFind = ThemedAction(this, "actFind", QStringLiteral("&Najít…"), "edit-find");
  actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  actFindNext = ThemedAction(this, "actFindNext", QStringLiteral("Najít &další"), "go-down");
  actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  actFindPrev = ThemedAction(this, "actFindPrev", QStringLiteral("Najít pře&dchozí"), "go-up");
  actFindPrev->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  actThumbnails = ThemedAction(this, "actThumbnails", QStringLiteral("&Náhledy stránek"), "view-preview");
  actThumbnails->setShortcut(QKeySequence(Qt::Key_F4));
  actThumbnails->setCheckable(true);
  for (QAction* a : {actSaveCopy, actExportPdf, actPrint, actZoomIn, actZoomOut, actZoomToFit, actZoomToWidth, actZoomTo100,
                     actGoToPage, actFind, actFindNext, actFindPrev, actThumbnails})
    addAction(a);  // their keys work with the menus closed
  // One zoom mode at most, none after a zoom of no button (the wheel).
  auto* zoomModes = new QActionGroup(this);
  zoomModes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {actZoomToFit, actZoomToWidth, actZoomTo100}) {
    a->setCheckable(true);
    zoomModes->addAction(a);
  }

  // Closing a tab and quitting by the desktop's usual keys; the two actions
  // themselves keep their documented settings.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this, [this] {
    // Refreshes the enabled state first, since the test on the next line depends on it.
    UpdateActions();
    if (actClose->isEnabled()) actClose->trigger();
  });
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, actExit, &QAction::trigger);

  // Wraps a command so that it gets the loaded page of the moment it is triggered, not of the
  // moment it was connected. With no such page the command is silently left out.
  auto onPage = [this](auto command) {
    return OvHandled([this, command] {
      if (TOvPreview* page = LoadedPage()) command(page);
    });
  };
  connect(actSaveCopy, &QAction::triggered, this, onPage([](TOvPreview* p) { p->btnSaveClick(); }));
  connect(actPrint, &QAction::triggered, this, onPage([](TOvPreview* p) { p->btnPrintClick(); }));
  connect(actExportPdf, &QAction::triggered, this,
          onPage([this](TOvPreview* p) { ExportPdfAs(*p->ReportPrinter(), this); }));
  connect(actZoomIn, &QAction::triggered, this, onPage([](TOvPreview* p) { p->Preview()->ZoomStep(1); }));
  connect(actZoomOut, &QAction::triggered, this, onPage([](TOvPreview* p) { p->Preview()->ZoomStep(-1); }));
  // setChecked alone does not emit clicked, so the page's button is checked first and its click
  // handler then called directly. The handler ignores the action's own check mark: choosing the
  // mode already marked clears that mark, yet the mode is applied again, and SyncZoomActions
  // restores the mark when the menu next opens.
  connect(actZoomToFit, &QAction::triggered, this, onPage([](TOvPreview* p) {
    p->btnZoomToFit->setChecked(true);
    p->btnZoomToFitClick();
  }));
  connect(actZoomToWidth, &QAction::triggered, this, onPage([](TOvPreview* p) {
    p->btnZoomToWidth->setChecked(true);
    p->btnZoomToWidthClick();
  }));
  connect(actZoomTo100, &QAction::triggered, this, onPage([](TOvPreview* p) {
    p->btnZoomTo100->setChecked(true);
    p->btnZoomTo100Click();
  }));
  connect(actGoToPage, &QAction::triggered, this, onPage([](TOvPreview* p) { p->FocusPageNumber(); }));
  connect(actFind, &QAction::triggered, this, onPage([](TOvPreview* p) { p->FindBar->Open(); }));
  // With the bar hidden or its text empty there is nothing to repeat, so F3 opens the bar instead.
  // isHidden() asks whether the bar itself was hidden, whatever the state of its parents. The
  // previous-hit command follows the same rule.
  connect(actFindNext, &QAction::triggered, this, onPage([](TOvPreview* p) {
    if (p->FindBar->isHidden() || p->FindBar->edFind->text().isEmpty()) p->FindBar->Open();
    else p->FindBar->FindNext();
  }));
  connect(actFindPrev, &QAction::triggered, this, onPage([](TOvPreview* p) {
    if (p->FindBar->isHidden() || p->FindBar->edFind->text().isEmpty()) p->FindBar->Open();
    else p->FindBar->FindPrevious();
  }));
  // Connected to toggled, not triggered, so a change of the check mark made by code reaches the
  // tabs as well.
  connect(actThumbnails, &QAction::toggled, this, &TOvQVXView::ShowThumbnails);
}

// Prepares the additions to the file menu as well as the view menu. It needs miFile and the viewer
// actions, so it runs after both were made.
void TOvQVXView::CreateViewMenu() {
  miRecent = new QMenu(QStringLiteral("Otevřít &nedávné"), this);
  miRecent->setObjectName(QStringLiteral("miRecent"));
  miRecent->setIcon(QIcon::fromTheme(QStringLiteral("document-open-recent")));
  actClearRecent = miRecent->addAction(QStringLiteral("&Vymazat seznam"));
  actClearRecent->setObjectName(QStringLiteral("actClearRecent"));
  // The list follows, newest first, kept with the window's other settings.
  mruFiles = new TOvMruManager(miRecent, QStringLiteral("Software\\KELTRA a.s."), QStringLiteral("QVXView"), this);
  mruFiles->setObjectName(QStringLiteral("mruFiles"));
  // Goes through OpenCommandLine rather than OpenFile, so a report that fails to load is reported
  // there.
  connect(mruFiles, &TOvMruManager::Click, this, [this](const QString& file) { OpenCommandLine({file}); });
  connect(actClearRecent, &QAction::triggered, this, [this] {
    for (const QString& f : mruFiles->Strings()) mruFiles->Remove(f);
  });
  connect(miRecent, &QMenu::aboutToShow, this, &TOvQVXView::FillRecentMenu);
  fileExtrasSeparator_ = new QAction(this);
  fileExtrasSeparator_->setSeparator(true);
  // ShowFileExtras removes what is listed here. A new addition to the file menu must join this
  // list too, or it would stay in the menu after it closes.
  fileExtras_ = {miRecent->menuAction(), fileExtrasSeparator_, actSaveCopy, actExportPdf, actPrint};
  // The documented four items are the menu's own; the additions join them
  // while it is open.
  connect(miFile, &QMenu::aboutToShow, this, [this] { ShowFileExtras(true); });
  connect(miFile, &QMenu::aboutToHide, this, [this] {
    // After the chosen item has run.
    QTimer::singleShot(0, this, [this] { ShowFileExtras(false); });
  });

  miView = new QMenu(QStringLiteral("&Zobrazení"), this);
  miView->setObjectName(QStringLiteral("miView"));
  miView->addAction(actZoomIn);
  miView->addAction(actZoomOut);
  miView->addSeparator();
  for (QAction* a : {actZoomToFit, actZoomToWidth, actZoomTo100}) miView->addAction(a);
  miView->addSeparator();
  miView->addAction(actThumbnails);
  miView->addAction(actGoToPage);
  miView->addSeparator();
  for (QAction* a : {actFind, actFindNext, actFindPrev}) miView->addAction(a);
  // The page's own buttons and the mouse wheel change the zoom without telling the window, so the
  // check marks are read afresh at each opening.
  connect(miView, &QMenu::aboutToShow, this, [this] {
    UpdateActions();
    SyncZoomActions();
  });
}

// Takes the additions out first in either case, so showing twice in a row leaves a single set.
// removeAction does not delete an action, and those also added to the window keep their keys.
void TOvQVXView::ShowFileExtras(bool show) {
  for (QAction* a : fileExtras_) miFile->removeAction(a);
  if (!show) return;
  miFile->insertAction(actClose, miRecent->menuAction());
  const QList<QAction*> items = miFile->actions();
  // With the recent list inserted the menu holds five items: open, recent, close, separator, exit.
  // Index 5 - 2 = 3 is the separator. Were the menu too short, the null pointer would make
  // insertAction append at the end.
  QAction* n1 = items.size() >= 3 ? items[items.size() - 2] : nullptr;  // the separator before "Konec"
  // Each item goes directly before the same separator, so they end up in the order of this list.
  for (QAction* a : {fileExtrasSeparator_, actSaveCopy, actExportPdf, actPrint}) miFile->insertAction(n1, a);
  UpdateActions();
}

void TOvQVXView::FillRecentMenu() {
  // Reports gone from the disk are not offered.
  for (const QString& f : mruFiles->Strings())
    if (!QFileInfo(f).isFile()) mruFiles->Remove(f);
  // Judged after the missing files were removed, so a list emptied just now leaves nothing to
  // clear.
  actClearRecent->setEnabled(!mruFiles->Strings().isEmpty());
}

// The thumbnail action is left out on purpose of this list: it is a choice for the whole window
// and can be made before a report is open.
void TOvQVXView::UpdateViewerActions() {
  const bool loaded = LoadedPage() != nullptr;
  for (QAction* a : {actSaveCopy, actExportPdf, actPrint, actZoomIn, actZoomOut, actZoomToFit, actZoomToWidth,
                     actZoomTo100, actGoToPage, actFind, actFindNext, actFindPrev})
    a->setEnabled(loaded);
  // A second print cannot be started from the menu while the active report is still printing.
  if (TOvPreview* page = LoadedPage()) actPrint->setEnabled(!page->ReportPrinter()->Printing());
}

// Copies the page's zoom buttons to the menu. setChecked does not emit triggered, so no zoom
// command runs, and without a loaded page the three marks are cleared.
void TOvQVXView::SyncZoomActions() {
  TOvPreview* page = LoadedPage();
  actZoomToFit->setChecked(page && page->btnZoomToFit->isChecked());
  actZoomToWidth->setChecked(page && page->btnZoomToWidth->isChecked());
  actZoomTo100->setChecked(page && page->btnZoomTo100->isChecked());
}

void TOvQVXView::UpdateTitle() {
  TOvPreview* page = MultiPreview_->ActivePage();
  QString name;
  if (page && page->ReportPrinter() && page->ReportPrinter()->Loaded())
    name = QFileInfo(page->ReportPrinter()->FileName()).fileName();
  else if (page)
    name = MultiPreview_->pgcPreview->tabText(MultiPreview_->pgcPreview->currentIndex()).replace(QStringLiteral("&&"), QStringLiteral("&"));
  setWindowTitle(name.isEmpty() ? QString::fromLatin1(kCaption) : name + QStringLiteral(" – QVXView"));
}

void TOvQVXView::ShowThumbnails(bool show) {
  // One choice for every tab, as a desktop viewer's side panel.
  for (int i = 0; i < MultiPreview_->pgcPreview->count(); ++i)
    if (TOvPreview* page = TOvMultiPreview::PageOf(MultiPreview_->pgcPreview->widget(i))) page->ShowThumbnails(show);
}

void TOvQVXView::RouteKey(const QKeyEvent& key) {
  const int positional = OvPositionalKey(key);
  // Keys typed into the find or page-number field edit it; with Ctrl they
  // still are the page's commands.
  const QWidget* focus = QApplication::focusWidget();
  const bool typing = focus && focus->property("ovTypingField").toBool();
  // A plain "5" typed in the page-number field is kept from the page handler, while Ctrl+P pressed
  // there still reaches it.
  if (!typing || (key.modifiers() & Qt::ControlModifier)) FormKeyDown(positional, key.modifiers());
  ExtraKeys(key, positional);
}

// Zoom keys by the character they produce, not by their place. The test for Ctrl is a bit test, so
// Shift may be held too, as some layouts need it to reach '+'.
void TOvQVXView::ExtraKeys(const QKeyEvent& key, int positional) {
  if (!(key.modifiers() & Qt::ControlModifier)) return;
  // The digit row is the page's (Ctrl+1..3) wherever '+' sits on it.
  if (positional >= Qt::Key_0 && positional <= Qt::Key_9) return;
  switch (key.key()) {
    // On a US layout '+' is Shift and '=', and '_' is Shift and '-'. Taking both characters of
    // each key makes the zoom work with or without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal: actZoomIn->trigger(); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: actZoomOut->trigger(); break;
    default: break;
  }
}
