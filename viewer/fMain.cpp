#include "fMain.h"

#include "fAbout.h"
#include "fHelp.h"
#include "fMultiPreview.h"

#include "OvApplication.h"
#include "OvDialogService.h"
#include "OvFormStorage.h"
#include "OvKeys.h"
#include "uFunc.h"
#include "uMixFunc.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

namespace {
const QString kExtension = QStringLiteral("QVX");
const QString kRegistered = QStringLiteral("Registered");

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

TOvQVXView::TOvQVXView(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("OvQVXView"));
  setWindowTitle(QStringLiteral("PELM Report Preview"));
  setAcceptDrops(true);
  FormCreate();
  // Key preview: the window's handler sees each key before the focused control.
  qApp->installEventFilter(this);
}

TOvQVXView::~TOvQVXView() {
  qApp->removeEventFilter(this);
  FormDestroy();
}

void TOvQVXView::FormCreate() {
  fpMain = new TOvFormStorage(this, QStringLiteral("Software\\KELTRA a.s."), QStringLiteral("QVXView"));
  fpMain->setObjectName(QStringLiteral("fpMain"));
  // "Registered" is kept scrambled under the storages' shared key (a setting).
  fpMain->setKeyString(OvFormStorageKey());
  fpMain->addStoredValue(kRegistered, false);
  sbarMain = statusBar();
  sbarMain->setObjectName(QStringLiteral("sbarMain"));
  sbarMain->setToolTip(QStringLiteral("Informace"));
  statusLabel_ = new QLabel(sbarMain);
  statusLabel_->setObjectName(QStringLiteral("sbarMainText"));
  sbarMain->addWidget(statusLabel_, 1);
  CreateActions();
  CreateMenu();

  MultiPreview_ = std::make_unique<TOvMultiPreview>();
  setCentralWidget(MultiPreview_->pgcPreview);
  MultiPreview_->pgcPreview->hide();
  MultiPreview_->OnStatusText = [this](const QString& text) { SetStatusText(text); };
  connect(MultiPreview_.get(), &TOvMultiPreview::PagesChanged, this, &TOvQVXView::UpdateActions);
  actRegister->setToolTip(QStringLiteral("Zaregistrování této aplikace jako výchozí k příponě \"%1\"").arg(kExtension));
  actRegister->setStatusTip(actRegister->toolTip());
  UpdateActions();
}

void TOvQVXView::FormDestroy() {
  MultiPreview_.reset();
}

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
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actRegister, &QAction::triggered, this, OvHandled(this, &TOvQVXView::actRegisterExecute));
}

void TOvQVXView::CreateMenu() {
  mnuMain = menuBar();
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  miFile = mnuMain->addMenu(QStringLiteral("&Soubor"));
  miFile->setObjectName(QStringLiteral("miFile"));
  miFile->addAction(actOpen);
  miFile->addAction(actClose);
  miFile->addSeparator()->setObjectName(QStringLiteral("N1"));
  miFile->addAction(actExit);
  miHelp = mnuMain->addMenu(QStringLiteral("&Nápověda"));
  miHelp->setObjectName(QStringLiteral("miHelp"));
  miHelp->addAction(actHelp);
  miHelp->addAction(actAbout);
  miHelp->addAction(actRegister);
  connect(miFile, &QMenu::aboutToShow, this, &TOvQVXView::UpdateActions);
}

void TOvQVXView::aclMainUpdate(QAction* action, bool& handled) {
  if (action == actClose && !handled) actClose->setEnabled(MultiPreview_->pgcPreview->count() > 0);
}

void TOvQVXView::UpdateActions() {
  if (!MultiPreview_) return;
  for (QAction* action : {actOpen, actClose, actHelp, actAbout, actExit, actRegister}) {
    bool handled = false;
    aclMainUpdate(action, handled);
  }
}

void TOvQVXView::SetStatusText(const QString& text) { statusLabel_->setText(text); }

QString TOvQVXView::StatusText() const { return statusLabel_->text(); }

void TOvQVXView::OpenFile(const QString& fileName) { MultiPreview_->OpenFile(fileName); }

void TOvQVXView::OpenCommandLine(const QStringList& params) {
  for (const QString& name : params) {
    if (!QFileInfo(name).isFile()) continue;
    try {
      OpenFile(name);
    } catch (...) {
      OvApplication::showCurrentException();
    }
  }
}

void TOvQVXView::FormKeyDown(int key, Qt::KeyboardModifiers shift) { MultiPreview_->FormKeyDown(key, shift); }

bool TOvQVXView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) keyEvent_ = nullptr;
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() == this) {
      // A key nobody took travels up from its first receiver through the
      // parents (and may reach one twice); route it once. Which widget has
      // the focus says nothing here: the handler (a print, a dialog) may
      // move it meanwhile, and keys pressed during it pass through here
      // too, so the press is noted only once its handler has returned.
      auto* key = static_cast<QKeyEvent*>(event);
      const bool seen = event == keyEvent_ && key->timestamp() == keyTime_ && keyTarget_ &&
                        (target == keyTarget_ || target->isAncestorOf(keyTarget_));
      if (!seen) OvHandled([this, key] { FormKeyDown(OvPositionalKey(*key), key->modifiers()); })();
      keyEvent_ = event;
      keyTime_ = key->timestamp();
      keyTarget_ = target;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TOvQVXView::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // fpMain has restored the placement and stored values by now.
  FormShow();
}

void TOvQVXView::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedReports(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TOvQVXView::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedReports(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  OpenCommandLine(files);
}

void TOvQVXView::FormShow() {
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
  OvRegisterFileExtension(kExtension, QCoreApplication::applicationFilePath(), windowTitle());
}

void TOvQVXView::actRegisterExecute() {
  RegisterExtension();
  OvMessageOK(QStringLiteral("Registrace"), QStringLiteral("Registrace byla provedena"), mdtInformation, false);
}

void TOvQVXView::ShowHelpForm() {
  TOvHelpForm form;
  form.memoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  OvShowModal(&form);
}

void TOvQVXView::ShowAboutForm() {
  TOvAboutForm form;
  OvShowModal(&form);
}
