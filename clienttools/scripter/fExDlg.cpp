/*
 * Builds the extract dialog in code, fills its list with the tables of the connected database and
 * turns the checked radio button into a target number. The constructor keeps an order: the
 * controls must exist before the storage restores their states, and the table names are read last.
 * Nothing is extracted here; the caller reads Target, the table and the check boxes once the
 * dialog is accepted. Sorted and the chosen table are not among the stored properties.
 */
#include "fExDlg.h"

#include "OvApplication.h"
#include "OvFormStorage.h"
#include "OvWaitCursor.h"
#include "uScripter.h"
#include "uSqlScript.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The list's order: without regard to case, then exactly (so it is stable).
bool lessNoCase(const QString& a, const QString& b) {
  // Without the second comparison "Items" and "ITEMS" would count as equal, and std::sort may
  // leave equal elements in any order; here "ITEMS" goes first, as capitals have lower codes.
  const int c = a.compare(b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

// Gives the widget back with its own type, so that it can be created, named and assigned in one
// expression. The stored properties, such as rbFile.Checked, use these names.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

} // namespace

TfrmExtractDlg::TfrmExtractDlg(TOvInterbaseScript& script, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmExtractDlg"));
  setWindowTitle(QStringLiteral("Extract data"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  createControls();
  FormStorage1 = named(new TOvFormStorage(this, QStringLiteral("Software\\KELTRA a.s.\\Orvex"),
                                          QStringLiteral("ScriptEngine")),
                       "FormStorage1");
  FormStorage1->setOptions({});
  FormStorage1->setStoredProps({QStringLiteral("rbFile.Checked"), QStringLiteral("rbScript.Checked"),
                                QStringLiteral("rbStream.Checked"), QStringLiteral("chkAppend.Checked"),
                                QStringLiteral("chkRightOrder.Checked")});
  // Stored states may leave every radio button unchecked, which an
  // exclusive group would not allow while they are put back.
  targets_->setExclusive(false);
  FormStorage1->RestoreFormPlacement();
  targets_->setExclusive(true);
  FormCreate(script);
}

TfrmExtractDlg::~TfrmExtractDlg() {
  // The storage writes the states when it goes, so it must go while the
  // controls it reads still exist.
  delete FormStorage1;
}

void TfrmExtractDlg::createControls() {
  cbTable = named(new QComboBox(this), "cbTable");
  cbTable->setEditable(false);
  cbTable->setMaxVisibleItems(15);
  cbTable->setMinimumWidth(255);
  // Added before the table names, so it is index 0, which FormCreate selects.
  cbTable->addItem(kOvAllTables);
  chbSorted = named(new QCheckBox(QStringLiteral("Sorted"), this), "chbSorted");
  chkAppend = named(new QCheckBox(QStringLiteral("Append"), this), "chkAppend");
  chkRightOrder = named(new QCheckBox(QStringLiteral("Right Order"), this), "chkRightOrder");
  gbTarget = named(new QGroupBox(QStringLiteral(" Target "), this), "gbTarget");
  gbTarget->setMinimumSize(127, 91);
  rbScript = named(new QRadioButton(QStringLiteral("Script"), gbTarget), "rbScript");
  rbStream = named(new QRadioButton(QStringLiteral("Stream file"), gbTarget), "rbStream");
  rbFile = named(new QRadioButton(QStringLiteral("Text file"), gbTarget), "rbFile");
  rbScript->setChecked(true);
  targets_ = new QButtonGroup(this);
  for (QRadioButton* rb : {rbScript, rbStream, rbFile}) {
    rb->setAutoExclusive(false);
    targets_->addButton(rb);
  }
  btnExtract = named(new QPushButton(QStringLiteral("Extract"), this), "btnExtract");
  btnExtract->setDefault(true);
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");

  auto* radios = new QVBoxLayout(gbTarget);
  for (QRadioButton* rb : {rbScript, rbStream, rbFile}) radios->addWidget(rb);
  auto* checks = new QVBoxLayout;
  for (QCheckBox* cb : {chbSorted, chkAppend, chkRightOrder}) checks->addWidget(cb);
  checks->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addSpacing(6);
  middle->addLayout(checks);
  middle->addStretch();
  middle->addWidget(gbTarget);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnExtract);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 20, 12, 12);
  layout->addWidget(cbTable);
  layout->addLayout(middle);
  layout->addLayout(buttons);
  // The size is at least 283 by 189 and grows where the layout needs more, as with a larger font.
  setFixedSize(layout->sizeHint().expandedTo(QSize(283, 189)));

  // Links neighbours pair by pair: i = 1 joins cbTable to chbSorted, i = 8 joins btnExtract to
  // btnCancel.
  QWidget* order[] = {cbTable, chbSorted, chkAppend, chkRightOrder, rbScript, rbStream, rbFile, btnExtract, btnCancel};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // The clicked signal does not fire on setChecked, so a state set by code would not sort the
  // list.
  connect(chbSorted, &QCheckBox::clicked, this, OvHandled(this, &TfrmExtractDlg::chbSortedClick));
  connect(btnExtract, &QPushButton::clicked, this, OvHandled(this, &TfrmExtractDlg::btnExtractClick));
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmExtractDlg::FormCreate(TOvInterbaseScript& script) {
  {
    TOvWaitCursor hourglass;
    QStringList tables;
    // Needs a connected script. The names are sorted on their own, so "<All>" stays ahead of them
    // until Sorted is clicked.
    script.GetTableNames(tables);
    std::sort(tables.begin(), tables.end(), lessNoCase);
    cbTable->addItems(tables);
  }
  cbTable->setCurrentIndex(0);
}

// Sorting puts "<All>" among the names; switching it off keeps the order.
void TfrmExtractDlg::chbSortedClick() {
  if (!chbSorted->isChecked()) return;
  // Remembered by its text, because clear() drops the selection and sorting may move the item to
  // another index.
  const QString current = cbTable->currentText();
  QStringList items;
  for (int i = 0; i < cbTable->count(); ++i) items << cbTable->itemText(i);
  // The sign "<" comes before letters but after digits, so "<All>" need not stay first.
  std::sort(items.begin(), items.end(), lessNoCase);
  cbTable->clear();
  cbTable->addItems(items);
  cbTable->setCurrentIndex(cbTable->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The numbers must match TOvExtractTarget, to which the main window casts them. With no button
// checked, as restored states may leave it, the dialog is still accepted with Target 0 and nothing
// is extracted.
void TfrmExtractDlg::btnExtractClick() {
  Target = 0;
  if (rbScript->isChecked()) Target = 1;
  if (rbStream->isChecked()) Target = 2;
  if (rbFile->isChecked()) Target = 3;
  accept();
}
