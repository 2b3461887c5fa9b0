/*
 * Builds the window that runs the identifier check and acts as the view the check reports to. A
 * click on btnRun drops the previous object space, lets the user choose a connection and calls
 * repair_.Process; repair_ was given this form at construction, and log rows and progress come
 * back through AddLogRow, ShowMainProgress and ShowPartProgress. The running_ flag ties the parts
 * together: while it is set, the buttons are disabled and the window refuses to close. Closing by
 * button, Escape or title bar meets in closeEvent, where the user is asked once.
 */
#include "fGenerators.h"

#include "OvApplication.h"
#include "OvDialogService.h"
#include "OvSafeFile.h"
#include "aConsts.h"
#include "fStgDlg.h"
#include "uFunc.h"
#include "uObjSpace.h"
#include "uObjects.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QFrame* panel(const char* name, QWidget* parent) {
  auto* p = new QFrame(parent);
  p->setObjectName(QString::fromLatin1(name));
  return p;
}

QFrame* bevel(const char* name, QWidget* parent) {
  auto* line = panel(name, parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QProgressBar* progressBar(const char* name, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setFixedHeight(14);
  bar->setTextVisible(false);
  return bar;
}

QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(75, 25);
  return b;
}

}  // namespace

TOvSetupGeneratorForm::TOvSetupGeneratorForm(QWidget* parent) : QDialog(parent), repair_(*this) {
  setObjectName(QStringLiteral("OvSetupGeneratorForm"));
  setWindowTitle(QStringLiteral("Nastavení hodnot generátorů"));
  // A main window: minimise and maximise like any other.
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  resize(643, 470);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The build methods create the frames that the addWidget calls below use, so they come first;
  // until then the pointers are null. Panel1 alone has a stretch factor and takes up the extra
  // height.
  buildHeader();
  buildReport();
  buildButtons();
  layout->addWidget(Panel4);
  layout->addWidget(Bevel2);
  layout->addWidget(Panel1, 1);
  layout->addWidget(Bevel3);
  layout->addWidget(Panel2);
}

// FormDestroy: the object space goes before the framework ends.
TOvSetupGeneratorForm::~TOvSetupGeneratorForm() {
  repair_.Reset();
  OvFinalizeApp();
}

void TOvSetupGeneratorForm::buildHeader() {
  Panel4 = panel("Panel4", this);
  Panel4->setFixedHeight(41);
  Panel4->setAutoFillBackground(true);
  QPalette pal = Panel4->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  Panel4->setPalette(pal);
  Label3 = new QLabel(QStringLiteral("Kontrola a oprava unikátních identifikátorů"), Panel4);
  Label3->setObjectName(QStringLiteral("Label3"));
  QFont bold = Label3->font();
  bold.setBold(true);
  Label3->setFont(bold);
  // Panel4 has no layout, so the label needs its size set by hand, and only after the bold font,
  // which changes the text width.
  Label3->adjustSize();
  Label3->move(9, 6);
  Label4 = new QLabel(
      QStringLiteral("Program projede všechny záznamy, nalezne nejvyšší identifikátory a opraví tabulku Generators."), Panel4);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->adjustSize();
  Label4->move(9, 21);
  Bevel2 = bevel("Bevel2", this);
}

void TOvSetupGeneratorForm::buildReport() {
  Panel1 = panel("Panel1", this);
  auto* layout = new QVBoxLayout(Panel1);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(0);

  lvReport = new QTreeWidget(Panel1);
  lvReport->setObjectName(QStringLiteral("lvReport"));
  lvReport->setColumnCount(2);
  lvReport->setHeaderLabels({QStringLiteral("Zpráva"), QStringLiteral("Čas")});
  lvReport->setRootIsDecorated(false);
  lvReport->setUniformRowHeights(true);
  lvReport->setSelectionMode(QAbstractItemView::SingleSelection);
  lvReport->header()->setSectionsClickable(false);
  // With the last section stretched, the width set for the time column below would not hold.
  lvReport->header()->setStretchLastSection(false);
  lvReport->setColumnWidth(0, 400);
  // The time shows whole whatever the font: 150 pixels cut it off in a
  // larger one.
  const int timeWidth = lvReport->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00.000")) + 16;
  lvReport->setColumnWidth(1, std::max(150, timeWidth));
  layout->addWidget(lvReport, 1);

  Panel5 = panel("Panel5", Panel1);
  Panel5->setFixedHeight(35);
  auto* bars = new QVBoxLayout(Panel5);
  bars->setContentsMargins(0, 3, 0, 3);
  bars->setSpacing(1);
  pbMain = progressBar("pbMain", Panel5);
  pbPartial = progressBar("pbPartial", Panel5);
  bars->addWidget(pbMain);
  bars->addWidget(pbPartial);
  // Hidden until the first ShowMainProgress call.
  Panel5->setVisible(false);
  layout->addWidget(Panel5);
  Bevel3 = bevel("Bevel3", this);
}

void TOvSetupGeneratorForm::buildButtons() {
  Panel2 = panel("Panel2", this);
  Panel2->setFixedHeight(40);
  auto* row = new QHBoxLayout(Panel2);
  row->setContentsMargins(5, 0, 0, 0);
  row->setSpacing(0);
  btnSaveLog = button(QStringLiteral("Uložit log…"), "btnSaveLog", Panel2);
  // button() fixes the width at 75; this caption may need more, depending on font and style.
  btnSaveLog->setFixedWidth(std::max(75, btnSaveLog->sizeHint().width()));
  // In a QDialog an auto-default button with the focus takes over Enter; switching it off here and
  // on btnCancel leaves Enter to btnRun.
  btnSaveLog->setAutoDefault(false);
  btnSaveLog->setEnabled(false);
  row->addWidget(btnSaveLog, 0, Qt::AlignVCenter);
  row->addStretch(1);

  Panel3 = panel("Panel3", Panel2);
  Panel3->setFixedWidth(160);
  btnRun = button(QStringLiteral("Run >>"), "btnRun", Panel3);
  btnRun->setDefault(true);
  btnRun->move(0, 7);
  btnCancel = button(QStringLiteral("Storno"), "btnCancel", Panel3);
  btnCancel->setAutoDefault(false);
  btnCancel->move(80, 7);
  row->addWidget(Panel3);

  connect(btnRun, &QPushButton::clicked, this, OvHandled(this, &TOvSetupGeneratorForm::btnRunClick));
  connect(btnCancel, &QPushButton::clicked, this, &TOvSetupGeneratorForm::btnCancelClick);
  connect(btnSaveLog, &QPushButton::clicked, this, OvHandled(this, &TOvSetupGeneratorForm::btnSaveLogClick));
}

// ---------------------------------------------------------------------------
// Log and progress

void TOvSetupGeneratorForm::AddLogRow(const QString& text, const QDateTime& time) {
  // The row shows on one line; the text keeps its line breaks.
  auto* item = new QTreeWidgetItem(lvReport, {OvLogOneLine(text), OvLogTimeText(time)});
  // Column 0 shows only the flattened text, so LogLines takes the full message from here.
  item->setData(0, Qt::UserRole, text);
  item->setToolTip(0, text);
  lvReport->scrollToItem(item);
  // During a run the button stays off; setRunning(false) turns it on at the end.
  if (!running_) btnSaveLog->setEnabled(true);
}

QStringList TOvSetupGeneratorForm::LogLines() const {
  QStringList lines;
  for (int i = 0; i < lvReport->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvReport->topLevelItem(i);
    lines << OvLogLine(item->text(1), item->data(0, Qt::UserRole).toString());
  }
  return lines;
}

void TOvSetupGeneratorForm::ShowMainProgress(int position, int max) {
  Panel5->setVisible(true);
  // A max of 0 keeps the earlier maximum: after (3, 12) a call with (4, 0) shows 4 of 12. The
  // maximum goes first, because QProgressBar ignores a value outside its range.
  if (max != 0) pbMain->setMaximum(max);
  pbMain->setValue(position);
}

void TOvSetupGeneratorForm::ShowPartProgress(int position, int max) {
  // Panel5 is not shown here, so this bar becomes visible only after a ShowMainProgress call.
  if (max != 0) pbPartial->setMaximum(max);
  pbPartial->setValue(position);
}

// ---------------------------------------------------------------------------
// Run

void TOvSetupGeneratorForm::setRunning(bool running) {
  running_ = running;
  btnRun->setEnabled(!running);
  btnCancel->setEnabled(!running);
  // An empty log cannot be saved, so ending a run enables this only if rows exist.
  btnSaveLog->setEnabled(!running && lvReport->topLevelItemCount() > 0);
}

void TOvSetupGeneratorForm::btnRunClick() {
  // Any answer but Yes keeps the old rows, and the new run's rows follow them.
  if (lvReport->topLevelItemCount() > 0 &&
      OvMessageBox(cWarning, QStringLiteral("Log zpráv není prázdný.\r\nChcete jej vyčistit?"), mdtExclamation, mdbYesNo,
                   0, {}, false) == idYes)
    lvReport->clear();
  // chooseConnection judges by repair_.ObjectSpace, so a space left from the previous run would
  // count as a choice even after a cancelled dialog.
  repair_.Reset();
  setRunning(true);
  // Every way out, an error included, ends the Running state.
  struct Idle {
    TOvSetupGeneratorForm* form;
    ~Idle() { form->setRunning(false); }
  } idle{this};

  if (!chooseConnection()) {
    AddLog(QStringLiteral("(1) Žádné spojení není vybráno."));
    return;
  }
  repair_.Process();
  // Idle has not been destroyed yet, so the window still refuses to close while this message is
  // open.
  OvMessageBox(cWarning, QStringLiteral("Zpracování dokončeno."), mdtInformation, mdbOK);
}

bool TOvSetupGeneratorForm::chooseConnection() {
  auto dialog = std::make_unique<TfrmStorageDialog>(this);
  if (OvShowModal(dialog.get()) == QDialog::Accepted) {
    const GUID key = OvUnPackGUID(dialog->ChosenKey);
    // An accepted dialog without a key opens nothing, and the caller then logs that no connection
    // was chosen.
    if (!dialog->ChosenKey.isEmpty()) repair_.OpenConnection(key, dialog->cbConnections->currentText());
  }
  return repair_.ObjectSpace != nullptr;
}

void TOvSetupGeneratorForm::btnSaveLogClick() {
  OvFileRequest request;
  request.parent = this;
  request.caption = QStringLiteral("Uložit log");
  request.filter = QStringLiteral("Textové soubory (*.txt);;Všechny soubory (*)");
  request.defaultSuffix = QStringLiteral("txt");
  OvDialogService* service = OvDialogService::instance();
  const QString file = service ? service->saveFileName(request) : QString();
  // An empty name, which a missing dialog service also gives, writes nothing.
  if (file.isEmpty()) return;
  // The last line gets a line break too; UTF-8 keeps the Czech letters.
  const QByteArray bytes = (LogLines().join(u'\n') + u'\n').toUtf8();
  OvWriteFileSafely(file, [&](QIODevice& out) { out.write(bytes); });
}

// ---------------------------------------------------------------------------
// Closing

bool TOvSetupGeneratorForm::FormCloseQuery() {
  if (running_) return false;
  return OvMessageBox(cQuestion, QStringLiteral("Opravdu si přejete program ukončit?"), mdtConfirmation, mdbYesNo) ==
         idYes;
}

void TOvSetupGeneratorForm::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // QDialog's own close handling would ask reject(), which asks again.
  QDialog::reject();
  event->accept();
}

// Goes through close() so that closeEvent asks; the base class reject() would hide the dialog
// without a question.
void TOvSetupGeneratorForm::reject() { close(); }

void TOvSetupGeneratorForm::btnCancelClick() { close(); }
