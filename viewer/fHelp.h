#pragma once
// The viewer's help box: what the program is for and how to start it.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TOvHelpForm : public QDialog {
  Q_OBJECT
public:
  explicit TOvHelpForm(QWidget* parent = nullptr);

  QPlainTextEdit* memoHelp = nullptr;
  QPushButton* btnOK = nullptr;

  // The ten lines of the help text.
  static QStringList HelpLines();

protected:
  // OK is also the cancel button: Escape closes with OK as well.
  void reject() override { accept(); }
};
