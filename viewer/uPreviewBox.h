#pragma once
// The panel that carries a page's preview control, with the text pane and
// its splitter that this program keeps hidden, and the edit that holds the
// keyboard focus behind the preview.
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QFrame;
class TQRPreview;

class TOvPreviewBox : public QWidget {
  Q_OBJECT
public:
  explicit TOvPreviewBox(QWidget* owner = nullptr);
  ~TOvPreviewBox() override;

  TQRPreview* Preview() const { return Preview_; }
  QPlainTextEdit* TextPane() const { return TextPane_; }
  QLineEdit* FocusEdit() const { return FocusEdit_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QPlainTextEdit* TextPane_ = nullptr;
  QFrame* TextSplitter_ = nullptr;
  QLineEdit* FocusEdit_ = nullptr;
  TQRPreview* Preview_ = nullptr;
};
