#pragma once
// The page size dialog: one of the paper sizes the printer supports, or a
// custom width and length, for one open report. Sizes are shown and entered
// in tenths of a millimetre.
#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TQRPrinter;

// "##0.00" with the current locale's decimal separator, no grouping
// (2100 gives "2100,00" in Czech).
QString OvFormatPaperValue(int tenths);
// The text as a number with the locale's decimal separator, rounded to the
// nearest integer (ties to the even one). Throws OvException "'<text>' is not
// a valid floating point value" for anything else, also for a number too
// large for a paper dimension.
int OvParsePaperValue(const QString& text);

class TOvPreviewSetupForm : public QDialog {
  Q_OBJECT
public:
  explicit TOvPreviewSetupForm(QWidget* parent = nullptr);

  QPointer<TQRPrinter> ReportPrinter;

  // Fills the dialog from ReportPrinter.
  void LoadFromPrinter();
  // Puts the dialog's choice into ReportPrinter.
  void ApplyToPrinter();

  QWidget* pnClient = nullptr;
  QLabel* lblPaperSize = nullptr;
  QComboBox* cbPaperSize = nullptr;
  QLabel* lblPageLength = nullptr;
  QLineEdit* edPageLength = nullptr;
  QLabel* lblPageWidth = nullptr;
  QLineEdit* edPageWidth = nullptr;
  QWidget* pnBottom = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

public slots:
  void btnOKClick();

protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog for a report printer (nothing without one); returns the
// dialog's result.
int ShowPageSetup(TQRPrinter* printer);
