#include "uPreviewBox.h"

#include "uQRPreview.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TOvPreviewBox::TOvPreviewBox(QWidget* owner) : QWidget(owner) {
  setObjectName(QStringLiteral("PreviewBox"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  TextPane_ = new QPlainTextEdit(this);
  TextPane_->setObjectName(QStringLiteral("TextPane"));
  TextPane_->setFixedHeight(100);
  TextPane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TextPane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TextPane_->hide();

  TextSplitter_ = new QFrame(this);
  TextSplitter_->setObjectName(QStringLiteral("TextSplitter"));
  TextSplitter_->setFixedHeight(3);
  TextSplitter_->setCursor(Qt::SplitVCursor);
  TextSplitter_->hide();

  // Holds the keyboard focus under the preview so that keys reach the page's
  // handler without scrolling anything on their own. Read-only: whatever is
  // typed while the viewer has focus must not pile up unseen.
  FocusEdit_ = new QLineEdit(this);
  FocusEdit_->setObjectName(QStringLiteral("FocusEdit"));
  FocusEdit_->setReadOnly(true);
  FocusEdit_->setGeometry(0, 0, 1, 1);

  Preview_ = new TQRPreview(this);
  Preview_->setObjectName(QStringLiteral("Preview"));
  Preview_->SetIncrements(32, 32);

  layout->addWidget(Preview_, 1);
  layout->addWidget(TextSplitter_);
  layout->addWidget(TextPane_);
  Preview_->raise();
  setFocusProxy(FocusEdit_);
}

TOvPreviewBox::~TOvPreviewBox() {
  // The preview lets go of its report printer before the text pane goes.
  delete Preview_;
  delete TextPane_;
}

void TOvPreviewBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FocusEdit_->lower();
}
