#pragma once
// The converter's window: the source text, the converted text (also put on
// the clipboard), and the buttons to convert, pin the window on top and quit.
#include <QDialog>

class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;

class TForm1 : public QDialog {
  Q_OBJECT
public:
  explicit TForm1(QWidget* parent = nullptr);

  QFrame* pnEdit = nullptr;
  QLineEdit* edSource = nullptr;
  QLineEdit* edTarget = nullptr;
  QFrame* pnButtons = nullptr;
  QPushButton* btnConvert = nullptr;
  QPushButton* btnCancel = nullptr;
  QToolButton* btnPin = nullptr;

  // Converts edSource into edTarget and copies the result to the clipboard;
  // an empty source gets a new GUID first. Throws EConvertError for a
  // malformed tuple or braced text and then leaves edTarget as it was.
  void btnConvertClick();
  void edSourceChange();
  void btnPinClick();
  void btnCancelClick();
};
