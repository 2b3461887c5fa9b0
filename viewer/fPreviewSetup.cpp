/*
 * Shows a modal dialog that picks the paper size of a report printer, with width and length for
 * custom paper. ShowPageSetup sets the printer and fills the controls before the dialog runs; OK
 * writes the choice back, while cancelling leaves the printer alone. Numbers are shown and read in
 * the user's locale by a matching pair of functions.
 */
#include "fPreviewSetup.h"

#include "OvApplication.h"
#include "uError.h"
#include "uFunc.h"
#include "uQRPrinter.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cfenv>
#include <climits>
#include <cmath>

// The number is not scaled: 2100 becomes 2100,00 in a Czech locale. Group separators are left out
// because OvParsePaperValue rejects them.
QString OvFormatPaperValue(int tenths) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(double(tenths), 'f', 2);
}

// Accepts spaces around the number and throws OvException for text that is no number, is not
// finite or does not fit an int.
int OvParsePaperValue(const QString& text) {
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double value = locale.toDouble(text.trimmed(), &ok);
  // A value beyond the integer range cannot be a paper size; it gets the same
  // error rather than an undefined conversion.
  if (!ok || !std::isfinite(value) || std::fabs(value) > double(INT_MAX))
    throw OvException(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  // nearbyint follows the thread's current rounding mode, so it is set to nearest for this call
  // and then restored. Halves go to the even number: 210.5 gives 210 and 211.5 gives 212.
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(previous);
  return int(rounded);
}

TOvPreviewSetupForm::TOvPreviewSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OvPreviewSetupForm"));
  setWindowTitle(QStringLiteral("Nastavení stránky"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  pnClient = new QWidget(this);
  pnClient->setObjectName(QStringLiteral("pnClient"));
  lblPaperSize = new QLabel(QStringLiteral("Výběr"), pnClient);
  lblPaperSize->setObjectName(QStringLiteral("lblPaperSize"));
  cbPaperSize = new QComboBox(pnClient);
  cbPaperSize->setObjectName(QStringLiteral("cbPaperSize"));
  cbPaperSize->setEditable(false);
  cbPaperSize->setMinimumWidth(170);
  lblPageLength = new QLabel(QStringLiteral("Výška"), pnClient);
  lblPageLength->setObjectName(QStringLiteral("lblPageLength"));
  edPageLength = new QLineEdit(pnClient);
  edPageLength->setObjectName(QStringLiteral("edPageLength"));
  edPageLength->setMaxLength(50);
  lblPageWidth = new QLabel(QStringLiteral("Šířka"), pnClient);
  lblPageWidth->setObjectName(QStringLiteral("lblPageWidth"));
  edPageWidth = new QLineEdit(pnClient);
  edPageWidth->setObjectName(QStringLiteral("edPageWidth"));
  edPageWidth->setMaxLength(50);
  for (QLineEdit* ed : {edPageLength, edPageWidth}) ed->setMinimumWidth(60);

  auto* grid = new QGridLayout(pnClient);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->addWidget(lblPaperSize, 0, 0);
  grid->addWidget(cbPaperSize, 0, 1, 1, 3);
  grid->addWidget(lblPageLength, 1, 0);
  grid->addWidget(edPageLength, 1, 1);
  grid->addWidget(lblPageWidth, 1, 2);
  grid->addWidget(edPageWidth, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  pnBottom->setFixedHeight(30);
  btnOK = new QPushButton(QStringLiteral("&OK"), pnBottom);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Storno"), pnBottom);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout(pnBottom);
  buttons->setContentsMargins(5, 0, 5, 4);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  connect(btnOK, &QPushButton::clicked, this, OvHandled(this, &TOvPreviewSetupForm::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnClient, 1);
  layout->addWidget(pnBottom);
  setMinimumSize(215, 99);
  // Fixes the size at the layout's hint, but at no less than 215 by 99: a hint of 200 by 120 gives
  // 215 by 120.
  setFixedSize(sizeHint().expandedTo(QSize(215, 99)));
}

// Needs ReportPrinter set beforehand. Sizes the printer does not support are left out, so a row
// number in the list is not a paper index; names link the two.
void TOvPreviewSetupForm::LoadFromPrinter() {
  cbPaperSize->clear();
  if (!ReportPrinter) return;
  for (int i = 0; i < TQRPrinter::PaperSizeCount; ++i)
    if (ReportPrinter->PaperSizeSupported(i)) cbPaperSize->addItem(TQRPrinter::PaperSizeName(i));
  const int current = cbPaperSize->findText(TQRPrinter::PaperSizeName(ReportPrinter->PaperSize()),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A current size that is not in the list falls back to the first row, and an empty list to no
  // selection.
  cbPaperSize->setCurrentIndex(current >= 0 ? current : (cbPaperSize->count() > 0 ? 0 : -1));
  edPageWidth->setText(OvFormatPaperValue(ReportPrinter->PaperWidthValue()));
  edPageLength->setText(OvFormatPaperValue(ReportPrinter->PaperLengthValue()));
}

void TOvPreviewSetupForm::ApplyToPrinter() {
  if (!ReportPrinter) return;
  const QString chosen = cbPaperSize->currentText();
  int index = -1;
  // Turns the chosen name back into a paper index; the first match ends the loop. A name that is
  // not found leaves the printer unchanged.
  for (int i = 0; i < TQRPrinter::PaperSizeCount && index < 0; ++i)
    if (TQRPrinter::PaperSizeName(i) == chosen) index = i;
  if (index < 0) return;
  ReportPrinter->SetPaperSize(index);
  if (index == TQRPrinter::CustomPaper) {
    // The two fields count only for custom paper. The size is already set when they are parsed, so
    // a bad width keeps the previous custom numbers, and a bad length comes after the new width
    // was stored.
    ReportPrinter->SetCustomWidth(OvParsePaperValue(edPageWidth->text()));
    ReportPrinter->SetCustomLength(OvParsePaperValue(edPageLength->text()));
  }
}

void TOvPreviewSetupForm::btnOKClick() {
  // A bad number still closes the dialog; the error goes on to the
  // application's error box.
  struct CloseAnyway {
    QDialog* d;
    // Runs on a normal return and also while an exception from ApplyToPrinter passes through, so
    // the dialog ends as accepted either way.
    ~CloseAnyway() { d->accept(); }
  } closer{this};
  ApplyToPrinter();
}

void TOvPreviewSetupForm::showEvent(QShowEvent* event) {
  // Centred on the main window.
  QWidget* main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
  // Moves the top left corner by half the dialog's size: a main window centred at 800, 500 puts a
  // dialog of 215 by 99 at 693, 451.
  if (main && main != this) move(main->geometry().center() - rect().center());
  QDialog::showEvent(event);
}

// Returns the dialog's result, or 0, the value of QDialog::Rejected, when there is no printer. The
// form has no parent, so showEvent centres it on the active window.
int ShowPageSetup(TQRPrinter* printer) {
  if (!printer) return 0;
  TOvPreviewSetupForm form;
  form.ReportPrinter = printer;
  form.LoadFromPrinter();
  return OvShowModal(&form);
}
