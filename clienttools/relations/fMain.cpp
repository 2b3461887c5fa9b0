/*
 * Builds the wizard's three pages in code and answers the wizard's events. Next on the first page
 * obtains an object space, entering the results page searches through it and fills the list, and
 * entering the last page repairs what the list shows as accepted. The list is the store of the
 * choices: a row carries its kind as item data and its choice as text, and the repair reads both
 * back. Search and repair both dereference ObjectSpace, so the first page is not left by Next
 * until it is set.
 */
#include "fMain.h"

#include "fStgDlg.h"
#include "uCtrls.h"
#include "uFunc.h"
#include "uObjSpace.h"
#include "uObjects.h"
#include "OvApplication.h"
#include "OvDialogService.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {
// Columns of the result list.
enum { colChoice = 0, colDescription = 1, colId = 2 };
// Used twice: as the starting widths in buildResults and as the lower bounds when FindErrors fits
// the columns to their contents.
const std::pair<int, int> kColumnWidths[] = {{colChoice, 75}, {colDescription, 300}, {colId, 75}};

// The hourglass for a step, taken back however the step ends.
class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so each set needs exactly one restore; a copy would
  // restore a second time.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QString applicationTitle() {
  const QString display = QApplication::applicationDisplayName();
  return display.isEmpty() ? QApplication::applicationName() : display;
}

// The kind lives in the user role because the column's text shows the choice, not the number. An
// item without that data would read as kind 0.
int kindOf(const QTreeWidgetItem* item) { return item->data(colChoice, Qt::UserRole).toInt(); }

// Rebuilds a finding from the row so that the rule itself stays in Repairable(); the accepted flag
// is passed as false because only kind and identifier are known here.
bool repairable(const QTreeWidgetItem* item) {
  return TOvRelationFinding{kindOf(item), item->text(colId), false}.Repairable();
}
} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  resize(595, 433);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  OvWizardTitlePanel1 = new TOvWizardTitlePanel(this);
  OvWizardTitlePanel1->setObjectName(QStringLiteral("OvWizardTitlePanel1"));
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  OvPageControl1 = new TOvPageControl(this);
  OvPageControl1->setObjectName(QStringLiteral("OvPageControl1"));
  OvPageControl1->setFocusPolicy(Qt::NoFocus);
  OvWizard1 = new TOvWizard(this);
  OvWizard1->setObjectName(QStringLiteral("OvWizard1"));
  layout->addWidget(OvWizardTitlePanel1);
  layout->addWidget(Bevel1);
  layout->addWidget(OvPageControl1, 1);
  layout->addWidget(OvWizard1);

  // The builders create the tab widgets that addTab takes below, so they have to run first.
  buildWelcome();
  buildResults();
  buildSolving();
  // The order of the addTab calls must match the Page enum: the tooltips and all wizard events
  // address pages by these indexes, 0 to 2.
  OvPageControl1->addTab(tabWelcome, QStringLiteral("Průvodce dohledáním chyb v relacích"));
  OvPageControl1->setTabToolTip(pgWelcome, QStringLiteral("První krok: výběr spojení"));
  OvPageControl1->addTab(tabResults, QStringLiteral("Nalezené chyby"));
  OvPageControl1->setTabToolTip(pgResults, QStringLiteral("Krok druhý: výběr chyb k řešení"));
  OvPageControl1->addTab(tabSolving, QStringLiteral("Oprava vazeb"));
  OvPageControl1->setTabToolTip(pgSolving, QStringLiteral("Dokončeno"));

  OvWizard1->setBackCaption(QStringLiteral("< Zpět"));
  OvWizard1->setNextCaption(QStringLiteral("Dále >"));
  OvWizard1->setCancelCaption(QStringLiteral("Storno"));
  OvWizard1->setPageControl(OvPageControl1);
  OvWizard1->setTitlePanel(OvWizardTitlePanel1);
  using namespace std::placeholders;
  // The handlers are bound to this form before FormCreate starts the wizard, so that they are in
  // place from its first page on.
  OvWizard1->OnNextPage = std::bind(&TForm1::OvWizard1NextPage, this, _1, _2, _3);
  OvWizard1->OnPageProcess = std::bind(&TForm1::OvWizard1PageProcess, this, _1, _2);
  OvWizard1->OnVerifyPage = std::bind(&TForm1::OvWizard1VerifyPage, this, _1, _2, _3);
  OvWizard1->OnCheckHasNext = std::bind(&TForm1::OvWizard1CheckHasNext, this, _1, _2, _3);
  OvWizard1->OnUpdateButtons = std::bind(&TForm1::OvWizard1UpdateButtons, this, _1, _2, _3);
  OvWizard1->OnCancel = std::bind(&TForm1::OvWizard1Cancel, this, _1);

  FormCreate();
}

// Runs while the members and child widgets still exist; they are destroyed only after this body.
TForm1::~TForm1() { FormDestroy(); }

void TForm1::buildWelcome() {
  tabWelcome = new QWidget;
  tabWelcome->setObjectName(QStringLiteral("tabWelcome"));
  rgProcess = new QGroupBox(QStringLiteral("Nalézt chyby: "), tabWelcome);
  rgProcess->setObjectName(QStringLiteral("rgProcess"));
  processItems_ = new QButtonGroup(rgProcess);
  auto* items = new QVBoxLayout(rgProcess);
  // The position in this array becomes the button's id, and FindErrors hands that id to the search
  // as its search item. Reordering the texts would therefore make a caption start a different
  // search.
  const char* texts[] = {"Chybějící zdrojové skupiny", "Již neplatné vazby mezi zdrojovou skupinou a deníkem",
                         "Záznamy v deníku/žádostech bez vazby na zdrojový doklad", "Všechny chyby"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(texts[i]), rgProcess);
    radio->setObjectName(QStringLiteral("rgProcess%1").arg(i));
    processItems_->addButton(radio, i);
    items->addWidget(radio);
  }
  // With one button checked from the start, ProcessIndex() gives 0 instead of -1.
  processItems_->button(0)->setChecked(true);
  auto* page = new QVBoxLayout(tabWelcome);
  page->addWidget(rgProcess);
  page->addStretch();
}

void TForm1::buildResults() {
  tabResults = new QWidget;
  tabResults->setObjectName(QStringLiteral("tabResults"));
  lvResults = new QTreeWidget(tabResults);
  lvResults->setObjectName(QStringLiteral("lvResults"));
  lvResults->setHeaderLabels({QStringLiteral("Druh"), QStringLiteral("Popis"), QStringLiteral("ID")});
  lvResults->setRootIsDecorated(false);
  lvResults->setUniformRowHeights(true);
  lvResults->setAllColumnsShowFocus(true);
  lvResults->setSelectionMode(QAbstractItemView::SingleSelection);
  lvResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A stretched last section would take its width from the view and ignore the width set for the
  // ID column.
  lvResults->header()->setStretchLastSection(false);
  lvResults->header()->setSectionsClickable(false);
  for (auto [column, width] : kColumnWidths) lvResults->header()->resizeSection(column, width);
  connect(lvResults, &QAbstractItemView::clicked, this, OvHandled(this, &TForm1::lvResultsClick));
  // The form sees the list's key presses before the list does, which lets eventFilter claim Space.
  lvResults->installEventFilter(this);

  Button1 = new QPushButton(QStringLiteral("Všechny"), tabResults);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, OvHandled(this, &TForm1::Button1Click));
  Button2 = new QPushButton(QStringLiteral("Žádné"), tabResults);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  connect(Button2, &QPushButton::clicked, this, OvHandled(this, &TForm1::Button2Click));

  auto* page = new QHBoxLayout(tabResults);
  page->addWidget(lvResults, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(Button1);
  side->addWidget(Button2);
  side->addStretch();
  page->addLayout(side);
}

void TForm1::buildSolving() {
  tabSolving = new QWidget;
  tabSolving->setObjectName(QStringLiteral("tabSolving"));
  lblOutcome = new QLabel(tabSolving);
  lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
  lblOutcome->setWordWrap(true);
  lblOutcome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* page = new QVBoxLayout(tabSolving);
  page->addWidget(lblOutcome, 1);
}

void TForm1::FormCreate() { OvWizard1->Start(pgWelcome); }

// The object space goes first. As a member it would otherwise be destroyed after this destructor
// body, and so after the framework has been finalized.
void TForm1::FormDestroy() {
  ObjectSpace.reset();
  OvFinalizeApp();
}

int TForm1::ProcessIndex() const { return processItems_->checkedId(); }

// An index without a button, such as -1 or 4, leaves the selection as it was.
void TForm1::SetProcessIndex(int index) {
  if (QAbstractButton* b = processItems_->button(index)) b->setChecked(true);
}

// A row counts as accepted when its text equals the accepted wording for its own kind. A row of
// kind 1 reading "Vytvořit" gives true and one reading "Ponechat" gives false, so the cell texts
// must come from ChoiceText.
QList<TOvRelationFinding> TForm1::Findings() const {
  QList<TOvRelationFinding> findings;
  for (int i = 0; i < lvResults->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvResults->topLevelItem(i);
    const int kind = kindOf(item);
    findings.append({kind, item->text(colId), item->text(colChoice) == ChoiceText(true, kind)});
  }
  return findings;
}

// ---------------------------------------------------------------------------
// Wizard events

void TForm1::OvWizard1NextPage(QObject*, int currentPage, int& nextPage) {
  // If ChooseConnection throws, nextPage is left untouched.
  if (currentPage == pgWelcome) {
    // The connection is asked for only while there is none; going back and forward again searches
    // on the open one.
    if (!ObjectSpace) ChooseConnection();
    // A cancelled dialog leaves ObjectSpace empty, and naming the current page as the next one
    // keeps the wizard here.
    nextPage = ObjectSpace ? pgResults : pgWelcome;
  } else if (currentPage == pgResults) {
    nextPage = pgSolving;
  }
}

void TForm1::OvWizard1PageProcess(QObject*, int page) {
  if (page == pgResults) {
    // A local object, so the cursor is restored even when the search throws.
    const WaitCursor wait;
    FindErrors();
  } else if (page == pgSolving) {
    const WaitCursor wait;
    Repair();
  }
}

// Only leaving the findings needs consent, since the repair runs on entering the next page. Any
// answer but Yes refuses; for other pages accept keeps the value it came with.
void TForm1::OvWizard1VerifyPage(QObject*, int page, bool& accept) {
  if (page == pgResults)
    accept = OvMessageBox(applicationTitle(), QStringLiteral("Provést změny v datech?"), mdtConfirmation, mdbYesNo, 0,
                          {}, false) == idYes;
}

void TForm1::OvWizard1CheckHasNext(QObject*, int page, bool& hasNext) {
  if (page == pgSolving) hasNext = false;
}

void TForm1::OvWizard1UpdateButtons(QObject*, int page, TOvWizardButtonSet& buttons) {
  if (page == pgResults) buttons = wbsExecute;
  else if (page == pgSolving) buttons = wbsClose;
}

void TForm1::OvWizard1Cancel(QObject*) { close(); }

// ---------------------------------------------------------------------------
// The result list

void TForm1::setChoice(QTreeWidgetItem* item, bool accepted) {
  // A finding without an identifier cannot be repaired: it stays as it is.
  item->setText(colChoice, ChoiceText(accepted && repairable(item), kindOf(item)));
}

void TForm1::Button1Click() {
  for (int i = 0; i < lvResults->topLevelItemCount(); ++i) setChoice(lvResults->topLevelItem(i), true);
}

void TForm1::Button2Click() {
  for (int i = 0; i < lvResults->topLevelItemCount(); ++i) setChoice(lvResults->topLevelItem(i), false);
}

// Shared by the mouse and the Space key, so it works on the selected row rather than on a clicked
// position. Single selection makes the first entry the only one.
void TForm1::lvResultsClick() {
  const QList<QTreeWidgetItem*> selected = lvResults->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.first();
  // A kept row becomes accepted and any other row becomes kept: for kind 2, "Ponechat" turns into
  // "Smazat" and back. A row that cannot be repaired reads as kept each time, and setChoice keeps
  // it so.
  setChoice(item, item->text(colChoice) == OvKeepChoice());
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  // Space toggles the selected row, so the choices need no mouse.
  if (watched == lvResults && e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    // Space with a modifier, such as Ctrl+Space, still goes to the list.
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      lvResultsClick();
      // Consumes the key, so the list does not act on the same press as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Steps

void TForm1::ChooseConnection() {
  TfrmStorageDialog dialog(this);
  // Accepting the dialog without a real connection leaves an empty key, which is treated like
  // cancelling.
  if (OvShowModal(&dialog) != QDialog::Accepted || dialog.ChosenKey.isEmpty()) return;
  const GUID key = OvUnPackGUID(dialog.ChosenKey);
  ObjectSpace = OvCreateObjectSpace(false);
  try {
    ObjectSpace->OpenConnection(key, OvRelationsCompany(), 0);
  } catch (...) {
    // A space that failed to open must not stay: OvWizard1NextPage takes a non-null ObjectSpace as
    // connected and would not ask again. The error is passed on to the caller.
    ObjectSpace.reset();
    throw;
  }
}

// The search finishes before the list is touched, so an error leaves the rows as they were.
// Entering the page twice with the same three findings gives six rows.
void TForm1::FindErrors() {
  const QList<TOvRelationFinding> found = TOvRelationRepair(*ObjectSpace).FindErrors(ProcessIndex());
  QList<QTreeWidgetItem*> rows;
  rows.reserve(found.size());
  for (const TOvRelationFinding& f : found) {
    auto* item = new QTreeWidgetItem(QStringList{ChoiceText(false, f.Kind), OvKindDescription(f.Kind), f.Id});
    // setChoice, Findings and repairable all read the kind from here; without it a row would lose
    // its meaning once its text changes.
    item->setData(colChoice, Qt::UserRole, f.Kind);
    rows.append(item);
  }
  // Searching again appends: the list is not cleared before.
  lvResults->addTopLevelItems(rows);
  // The designed widths are the least; a font wider than the designed one
  // must not cut identifiers off.
  for (auto [column, width] : kColumnWidths) {
    // Fitting may also shrink a column, hence the check after it: an ID column fitted to 60 goes
    // back to 75, one fitted to 110 stays at 110.
    lvResults->resizeColumnToContents(column);
    if (lvResults->header()->sectionSize(column) < width) lvResults->header()->resizeSection(column, width);
  }
  // Makes the first row current, and thereby selected, so that Space has a row to act on at once.
  // After a repeated search the user's current row is left alone.
  if (!lvResults->currentItem() && lvResults->topLevelItemCount() > 0)
    lvResults->setCurrentItem(lvResults->topLevelItem(0));
}

// Takes the choices from the list at this moment and keeps the result, which both showOutcome and
// LastRepair() read.
void TForm1::Repair() {
  lastRepair_ = TOvRelationRepair(*ObjectSpace).Repair(Findings());
  showOutcome();
}

// A failed repair is told on the page through the result's Failed and Error. Otherwise the counts
// are shown: 2 repaired and 1 kept fill %1 and %2 in that order.
void TForm1::showOutcome() {
  const TOvRelationRepairResult& r = lastRepair_;
  if (r.Failed)
    lblOutcome->setText(QStringLiteral("Oprava se nezdařila, v datech nebylo nic změněno.\n\nChyba: %1").arg(r.Error));
  else
    lblOutcome->setText(QStringLiteral("Opraveno chyb: %1\nPonecháno beze změny: %2").arg(r.Repaired).arg(r.Kept));
}
