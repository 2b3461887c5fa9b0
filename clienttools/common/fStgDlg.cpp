/*
 * Fills a fixed-size dialog with the connection names and turns the picked row into a key and a
 * name. The constructor builds the widgets and the form storage, then FormCreate loads the
 * iterator whose order the combo box rows follow. When the storage signals its restore, the saved
 * text is matched to a row. OK then looks the row up in that same iterator, so the two must stay
 * in step.
 */
#include "fStgDlg.h"

#include "OvApplication.h"
#include "OvFormStorage.h"
#include "uRepObj.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {
const QString kNone = QStringLiteral("<none>");
constexpr Qt::MatchFlags kExactly = Qt::MatchExactly | Qt::MatchCaseSensitive;
} // namespace

TfrmStorageDialog::TfrmStorageDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmStorageDialog"));
  setWindowTitle(QStringLiteral("Select Connection"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(276, 118);

  // Editable until the stored text is restored; then a plain list.
  cbConnections = new QComboBox(this);
  cbConnections->setObjectName(QStringLiteral("cbConnections"));
  cbConnections->setEditable(true);
  cbConnections->setInsertPolicy(QComboBox::NoInsert);
  cbConnections->addItem(kNone);
  cbConnections->setCurrentText(kNone);
  cbConnections->setGeometry(16, 20, 249, cbConnections->sizeHint().height());

  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setGeometry(54, 70, 75, 25);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(148, 70, 75, 25);
  btnCancel->setAutoDefault(false);
  connect(btnOk, &QPushButton::clicked, this, OvHandled(this, &TfrmStorageDialog::btnOkClick));
  connect(btnCancel, &QPushButton::clicked, this, &TfrmStorageDialog::reject);

  FormStorage1 = new TOvFormStorage(this, QStringLiteral("Software\\KELTRA a.s.\\Orvex"), QStringLiteral("ScriptEngine"));
  FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
  FormStorage1->setOptions({});
  FormStorage1->setStoredProps({QStringLiteral("cbConnections.Text")});
  connect(FormStorage1, &TOvFormStorage::RestorePlacement, this, &TfrmStorageDialog::FormStorage1RestorePlacement);

  FormCreate();
}

TfrmStorageDialog::~TfrmStorageDialog() = default;

void TfrmStorageDialog::FormCreate() {
  Iterator = std::make_unique<TOvPersistConnectionsIterator>();
  Iterator->Refresh();
  // "<none>" stays first, so item k + 1 is connection k.
  for (int i = 0; i < Iterator->Count(); ++i) cbConnections->addItem(Iterator->GetItems(i)->ConnectionName);
}

// The text must be read before setEditable(false), which drops the line edit that holds it. For a
// saved name that is no longer listed findText gives -1, and nothing is selected.
void TfrmStorageDialog::FormStorage1RestorePlacement() {
  const QString text = cbConnections->currentText();
  cbConnections->setEditable(false);
  cbConnections->setCurrentIndex(cbConnections->findText(text, kExactly));
}

void TfrmStorageDialog::btnOkClick() {
  // With nothing selected no connection was chosen, also when one of them
  // has an empty name.
  const int index = cbConnections->currentIndex() < 0 ? -1 : cbConnections->findText(cbConnections->currentText(), kExactly);
  cbConnections->setCurrentIndex(index);
  ChosenKey = index <= 0 ? QString() : Iterator->GetItems(index - 1)->DescriptorGuidText;
  ChosenName = cbConnections->currentText();
  accept();
}

void TfrmStorageDialog::btnCancelClick() {
  ChosenName.clear();
  ChosenKey.clear();
}

// Clears the choice before the base class closes the dialog, so code reacting to the close already
// sees empty values.
void TfrmStorageDialog::reject() {
  btnCancelClick();
  QDialog::reject();
}

void TfrmStorageDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres on the first show only, so a dialog shown again stays where the user moved it.
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}
