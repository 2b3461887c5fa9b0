/*
 * Runs the script tool's main window: it moves text between the editor, files and the script
 * object, and starts compiling, running and extracting through the TOvScripter it owns. The text
 * exists twice, in the editor and in script().SQL; LoadIntoComponent copies the first to the
 * second, and the modified flag tells that they may differ. Handlers that load or save a file
 * therefore do the copy and clear the flag. Running and extracting first pass connectedOrChosen,
 * which asks for a connection when none is open.
 */
#include "fMain.h"

#include "fExDlg.h"
#include "fStgDlg.h"
#include "uSqlEditor.h"

#include "OvApplication.h"
#include "OvDialogService.h"
#include "OvFormStorage.h"
#include "OvMruManager.h"
#include "OvWaitCursor.h"
#include "uFunc.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

namespace {

// Shown in the title and also the mark of a script without a file: miSaveClick compares against
// it.
const QString kNoName = QStringLiteral("<noname>");
const QString kNone = QStringLiteral("<none>");
// The form placement and the recent files share this path and section, and the extract dialog
// spells out the same two strings for its own storage.
const QString kKeyPath = QStringLiteral("Software\\KELTRA a.s.\\Orvex");
const QString kSection = QStringLiteral("ScriptEngine");
// Panels 1-3 are 150, 50 and 50 wide, wider where their text needs it;
// panel 0 takes the rest but for 30 pixels of frames and spacing.
constexpr int kPanelWidths[] = {0, 150, 50, 50};
// Texts 2 and 3 serve twice: createComponents measures them for the panel widths, and SetModified
// and SetCompiled show them.
const QString kPanelTexts[] = {QString(), QString(), QStringLiteral("Modified"), QStringLiteral("Compiled")};
constexpr int kPanelSpacing = 30;

// The script dialogs' filter; file systems here tell case apart, so each
// pattern comes in both cases, and "any file" is every name.
const QString kScriptFilter =
    QStringLiteral("Orvex SQL scripts (*.SQL *.sql);;Text files (*.TXT *.txt);;Any file (*)");
const QString kArchiveFilter = QStringLiteral("Archive files (*.OVK *.ovk)");

// Throws instead of returning null, so callers use the result without a check.
OvDialogService& dialogs() {
  OvDialogService* s = OvDialogService::instance();
  if (!s) throw OvException(QStringLiteral("No dialog service installed"));
  return *s;
}

// The long part of a hint ("short|long"), or all of it.
QString longHint(const QString& hint) {
  // "Open|Load a script" gives "Load a script"; the menu hints set here have no bar and are shown
  // whole.
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace

TfrmMain::TfrmMain(std::shared_ptr<TOvScriptConnector> connector, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  resize(413, 336);
  scripter_ = std::make_unique<TOvScripter>(std::move(connector));
  // When the scripter needs an archive file it asks through the same dialog as the menu item.
  // Capturing this is sound because the window owns the scripter.
  scripter_->OnChooseArchive = [this] { miStorageArchiveFileClick(); };
  createComponents();
  // Comes last, since it uses the scripter, the editor, the save item and the panels. It gives the
  // window its first title.
  miNewClick();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::createComponents() {
  sbar = statusBar();
  sbar->setObjectName(QStringLiteral("sbar"));
  sbar->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(sbar);
    panels_[i]->setObjectName(QStringLiteral("sbarPanel%1").arg(i));
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    // Panel 0 has width 0 in the table and gets its real width in resizeEvent. For the others a
    // text 60 pixels wide with a frame of 1 needs 60 + 2 + 6 = 68, so a panel meant to be 50
    // becomes 68.
    if (kPanelWidths[i]) {
      // The designed widths were for a smaller font; the texts must not be cut.
      const int needed = panels_[i]->fontMetrics().horizontalAdvance(kPanelTexts[i]) + 2 * panels_[i]->frameWidth() + 6;
      panels_[i]->setFixedWidth(qMax(kPanelWidths[i], needed));
      fixedPanels_ += panels_[i]->width();
    }
    sbar->addWidget(panels_[i]);
  }
  panels_[1]->setText(kNone);

  pnMain = new QFrame(this);
  pnMain->setObjectName(QStringLiteral("pnMain"));
  pnMain->setFrameShape(QFrame::Panel);
  pnMain->setFrameShadow(QFrame::Sunken);
  auto* layout = new QVBoxLayout(pnMain);
  layout->setContentsMargins(1, 1, 1, 1);
  memoScript = new TOvSqlEditor(pnMain);
  memoScript->setObjectName(QStringLiteral("memoScript"));
  layout->addWidget(memoScript);
  setCentralWidget(pnMain);
  // Text set by code raises this signal too, so whoever fills the editor from a file must clear
  // the flag afterwards.
  connect(memoScript, &QsciScintilla::textChanged, this, [this] { SetModified(true); });

  createMenu();
  FormPlacement = new TOvFormStorage(this, kKeyPath, kSection);
  FormPlacement->setObjectName(QStringLiteral("FormPlacement"));
  // Takes miScript, so createMenu must have run.
  MRUManager = new TOvMruManager(miScript, kKeyPath, kSection, this);
  MRUManager->setObjectName(QStringLiteral("MRUManager"));
  // The click carries a file name, so it is bound into a lambda without arguments, which OvHandled
  // wraps and which is called at once.
  connect(MRUManager, &TOvMruManager::Click, this,
          [this](const QString& name) { OvHandled([this, name] { MRUManagerClick(name); })(); });
}

// The hint set as status tip reaches panel 0 through event(). An empty key sequence, as for Save
// As, means no shortcut.
QAction* TfrmMain::newItem(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                           const QKeySequence& shortcut, void (TfrmMain::*handler)()) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  item->setStatusTip(hint);
  item->setToolTip(hint);
  item->setShortcut(shortcut);
  connect(item, &QAction::triggered, this, OvHandled(this, handler));
  return item;
}

void TfrmMain::createMenu() {
  mnu9 = menuBar();
  mnu9->setObjectName(QStringLiteral("mnu9"));
  miScript = mnu9->addMenu(QStringLiteral("&Script"));
  miScript->setObjectName(QStringLiteral("miScript"));
  miNew = newItem(miScript, "miNew", QStringLiteral("&New"), QStringLiteral("Vytvoření nového scriptu"),
                  QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmMain::miNewClick);
  miOpen = newItem(miScript, "miOpen", QStringLiteral("&Open..."), QStringLiteral("Načtení již existujícího scriptu"),
                   QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::miOpenClick);
  miSave = newItem(miScript, "miSave", QStringLiteral("&Save"), QStringLiteral("Uložení skriptu"),
                   QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::miSaveClick);
  miSaveAs = newItem(miScript, "miSaveAs", QStringLiteral("Save &As..."),
                     QStringLiteral("Uložení skriptu pod novým jménem"), QKeySequence(), &TfrmMain::miSaveAsClick);
  N1 = miScript->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  miCompile = newItem(miScript, "miCompile", QStringLiteral("&Compile"), QStringLiteral("Kompilace skriptu"),
                      QKeySequence(Qt::CTRL | Qt::Key_F9), &TfrmMain::miCompileClick);
  miExecute = newItem(miScript, "miExecute", QStringLiteral("&Execute"), QStringLiteral("Vykonání skriptu"),
                      QKeySequence(Qt::Key_F9), &TfrmMain::miExecuteClick);
  miStorage = mnu9->addMenu(QStringLiteral("Sto&rage"));
  miStorage->setObjectName(QStringLiteral("miStorage"));
  miWorkingStorage = newItem(miStorage, "miWorkingStorage", QStringLiteral("Working storage..."),
                             QStringLiteral("Nastavení spojení s databází"), QKeySequence(Qt::CTRL | Qt::Key_W),
                             &TfrmMain::miWorkingStorageClick);
  miStorageArchiveFile = newItem(miStorage, "miStorageArchiveFile", QStringLiteral("Archive file..."),
                                 QStringLiteral("Nastavení souboru s daty pro export a import"),
                                 QKeySequence(Qt::CTRL | Qt::Key_R), &TfrmMain::miStorageArchiveFileClick);
  N2 = miStorage->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  miExtract = newItem(miStorage, "miExtract", QStringLiteral("&Extract..."),
                      QStringLiteral("Vytvoření skriptu pro naplnění tabulky"), QKeySequence(Qt::CTRL | Qt::Key_E),
                      &TfrmMain::miExtractClick);
}

QString TfrmMain::PanelText(int panel) const {
  return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

// --- state

void TfrmMain::SetFileName(const QString& name) {
  // At the first call the stored name is still empty, so "<noname>" differs from it and the title
  // gets set.
  if (name == scriptFileName_) return;
  scriptFileName_ = name;
  setWindowTitle(QStringLiteral("Orvex SQL Scripting Tool - ") + name);
}

void TfrmMain::SetModified(bool value) {
  // Acts only when the value changes; the step from unmodified to modified also takes back the
  // compiled mark.
  if (value == modified_) return;
  modified_ = value;
  miSave->setEnabled(value);
  panels_[2]->setText(value ? kPanelTexts[2] : QString());
  if (value) SetCompiled(false);
}

void TfrmMain::SetCompiled(bool value) {
  if (value == compiled_) return;
  compiled_ = value;
  panels_[3]->setText(value ? kPanelTexts[3] : QString());
}

// Compiling and running work on this copy, so text typed later does not count until the next call.
void TfrmMain::LoadIntoComponent() { script().SQL = memoScript->Lines(); }

// Qt sends an empty tip when the pointer leaves a menu item, which clears panel 0 by the same
// path.
bool TfrmMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Panel 0 shows hints; the status bar's own message would cover the panels.
    panels_[0]->setText(longHint(static_cast<QStatusTipEvent*>(event)->tip()));
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // With a window 413 wide and panels 1 to 3 at their table widths, 250 together, panel 0 gets 413
  // - 250 - 30 = 133. In a very narrow window the difference turns negative and is held at 0.
  panels_[0]->setFixedWidth(qMax(0, width() - fixedPanels_ - kPanelSpacing));
}

// --- files

void TfrmMain::loadFile(const QString& fileName) {
  // Read before anything changes: a file that cannot be read must not
  // lend its name to the text already in the editor.
  const QStringList lines = OvReadScriptFile(fileName);
  SetFileName(fileName);
  // This may raise the modified flag; both callers clear it.
  memoScript->SetLines(lines);
}

void TfrmMain::saveFile(const QString& fileName) { OvWriteScriptFile(fileName, memoScript->Lines()); }

void TfrmMain::miNewClick() {
  memoScript->SetLines({});
  SetFileName(kNoName);
  LoadIntoComponent();
  // Must follow SetLines, because emptying the editor can raise the flag.
  SetModified(false);
}

void TfrmMain::miOpenClick() {
  OvFileRequest dlgOpen;
  dlgOpen.parent = this;
  dlgOpen.filter = kScriptFilter;
  dlgOpen.defaultSuffix = QStringLiteral("SQL");
  const QString name = dialogs().openFileName(dlgOpen);
  if (name.isEmpty()) return;
  loadFile(name);
  SetModified(false);
  LoadIntoComponent();
  // Reached only after the file was read, so a name whose loading threw does not enter the list.
  MRUManager->Add(name);
}

void TfrmMain::MRUManagerClick(const QString& fileName) {
  loadFile(fileName);
  LoadIntoComponent();
  SetModified(false);
}

void TfrmMain::miSaveClick() {
  if (scriptFileName_ == kNoName) return miSaveAsClick();
  saveFile(scriptFileName_);
  LoadIntoComponent();
  SetModified(false);
}

// Serves script saving and both extract files; an empty result means that no name was chosen, and
// the callers then stop.
QString TfrmMain::askSaveName() {
  OvFileRequest dlgSave;
  dlgSave.parent = this;
  dlgSave.filter = kScriptFilter;
  dlgSave.defaultSuffix = QStringLiteral("SQL");
  return dialogs().saveFileName(dlgSave);
}

void TfrmMain::miSaveAsClick() {
  const QString name = askSaveName();
  if (name.isEmpty()) return;
  SetFileName(name);
  saveFile(name);
  LoadIntoComponent();
  SetModified(false);
  MRUManager->Add(name);
}

// --- script

void TfrmMain::miCompileClick() {
  LoadIntoComponent();
  {
    TOvWaitCursor hourglass;
    script().Compile();
  }
  // A Compile that throws skips this line and leaves the mark as it was.
  SetCompiled(true);
}

void TfrmMain::miExecuteClick() {
  // While the flag is off the script already holds the editor's text, because New, Open and Save
  // copy it when they clear the flag. Compile copies it too but leaves the flag on, so a run after
  // it copies once more.
  if (modified_) LoadIntoComponent();
  if (!connectedOrChosen()) return;
  {
    TOvWaitCursor hourglass;
    scripter_->Execute();
  }
  SetCompiled(true);
}

// --- storage

bool TfrmMain::chooseConnection(QString& key, QString& name) {
  // A set hook replaces the dialog completely. When the result is false, key and name are not to
  // be used.
  if (OnChooseConnection) return OnChooseConnection(key, name);
  TfrmStorageDialog dlg(this);
  if (OvShowModal(&dlg) != QDialog::Accepted) return false;
  key = dlg.ChosenKey;
  name = dlg.ChosenName;
  return true;
}

void TfrmMain::miWorkingStorageClick() {
  script().Disconnect();
  QString key, name;
  if (!chooseConnection(key, name)) {
    // Disconnected now, so the panel must not name the old connection.
    panels_[1]->setText(kNone);
    return;
  }
  script().SetConnection(key);
  // An empty key is a valid answer and means no connection: it is set on the script, but nothing
  // is opened.
  if (!key.isEmpty()) {
    TOvWaitCursor hourglass;
    // A key that cannot be opened is taken back, so that the script and the panel agree. The
    // exception goes on and also ends the command that asked for the connection through
    // connectedOrChosen.
    try {
      script().Connect();
    } catch (...) {
      script().SetConnection(QString());
      panels_[1]->setText(kNone);
      throw;
    }
  }
  panels_[1]->setText(name.isEmpty() ? kNone : name);
}

// Tests again after asking, since the user may have cancelled or chosen no connection; callers
// then return without doing anything.
bool TfrmMain::connectedOrChosen() {
  if (!script().GetConnected()) miWorkingStorageClick();
  return script().GetConnected();
}

void TfrmMain::miStorageArchiveFileClick() {
  OvFileRequest dlgArchiveFile;
  dlgArchiveFile.parent = this;
  dlgArchiveFile.filter = kArchiveFilter;
  dlgArchiveFile.defaultSuffix = QStringLiteral("OVK");
  dlgArchiveFile.mustExist = false;  // a new archive is created on first use
  const QString name = dialogs().openFileName(dlgArchiveFile);
  // Cancelling keeps the archive file chosen before.
  if (!name.isEmpty()) scripter_->ArchiveFileName = name;
}

void TfrmMain::miExtractClick() {
  if (!connectedOrChosen()) return;
  // The dialog reads the table names while it is constructed, hence the connection check above.
  // Its controls can still be read after it closes, as it lives until this method ends.
  TfrmExtractDlg dlg(script(), this);
  if (OvShowModal(&dlg) != QDialog::Accepted) return;
  script().RightOrder = dlg.chkRightOrder->isChecked();
  extractTo(dlg.Target, dlg.cbTable->currentText(), dlg.chkAppend->isChecked());
}

void TfrmMain::extractTo(int target, const QString& table, bool append) {
  switch (TOvExtractTarget(target)) {
    case TOvExtractTarget::Script: {
      QStringList lines;
      // When appending, the extraction starts from the editor's present lines; otherwise the list
      // is empty and the result replaces the whole text.
      if (append && memoScript->length() > 0) lines = memoScript->Lines();
      {
        TOvWaitCursor hourglass;
        scripter_->ExtractToStrings(table, lines, append);
      }
      // The editor is touched only after the extraction has finished, so one that throws leaves
      // the text alone. The changed text counts as modified, and Execute will copy it to the
      // script first.
      memoScript->ReplaceLines(lines);
      break;
    }
    case TOvExtractTarget::Stream: {
      const QString name = askSaveName();
      if (name.isEmpty()) return;
      // Created after the name was asked for, so the file dialog does not open under a wait
      // cursor.
      TOvWaitCursor hourglass;
      scripter_->ExtractToStreamFile(table, name, append);
      break;
    }
    case TOvExtractTarget::File: {
      const QString name = askSaveName();
      if (name.isEmpty()) return;
      TOvWaitCursor hourglass;
      scripter_->ExtractToTextFile(table, name, append);
      break;
    }
    case TOvExtractTarget::None:
      break;  // no target chosen: nothing to extract
  }
}
