/*
 * Builds the conversion window in code and handles its signals. The constructor places fields and
 * buttons in two sunken panels and connects them. Typing in edSource relabels btnConvert, whose
 * click sends the text through the functions of uMorph into edTarget and on to the clipboard. A
 * failed conversion throws before the target or the clipboard is touched. Pinning and closing act
 * on the window alone.
 */
#include "fMain.h"

#include "OvApplication.h"
#include "uFunc.h"
#include "uMorph.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

QFrame* loweredPanel(const char* name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return panel;
}

// A drawing pin seen from the side: round head, collar and needle.
QIcon pinIcon() {
  QPixmap pixmap(16, 16);
  // A new QPixmap has undefined content, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(90, 90, 90), 1.5));
  p.drawLine(QPointF(8, 9), QPointF(8, 15));
  p.setPen(QPen(QColor(120, 0, 0), 1));
  p.setBrush(QColor(200, 30, 30));
  p.drawRect(QRectF(5, 7.5, 6, 2));
  p.drawEllipse(QRectF(4, 1, 8, 7));
  return QIcon(pixmap);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("GUID conversion utility"));
  resize(485, 108);

  pnEdit = loweredPanel("pnEdit", this);
  edSource = new QLineEdit(pnEdit);
  edSource->setObjectName(QStringLiteral("edSource"));
  edSource->setGeometry(8, 9, 343, edSource->sizeHint().height());
  edTarget = new QLineEdit(pnEdit);
  edTarget->setObjectName(QStringLiteral("edTarget"));
  edTarget->setGeometry(8, 49, 343, edTarget->sizeHint().height());
  edTarget->setEnabled(false);

  pnButtons = loweredPanel("pnButtons", this);
  pnButtons->setFixedWidth(117);
  btnConvert = new QPushButton(QStringLiteral("Nový"), pnButtons);
  btnConvert->setObjectName(QStringLiteral("btnConvert"));
  btnConvert->setGeometry(8, 8, 75, 27);
  btnConvert->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Konec"), pnButtons);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(8, 48, 75, 27);
  // Push buttons in a QDialog are auto-default: with the focus here, Enter would close the window
  // instead of converting.
  btnCancel->setAutoDefault(false);
  btnPin = new QToolButton(pnButtons);
  btnPin->setObjectName(QStringLiteral("btnPin"));
  btnPin->setGeometry(88, 8, 24, 24);
  btnPin->setIcon(pinIcon());
  btnPin->setCheckable(true);
  btnPin->setAutoRaise(true);
  btnPin->setToolTip(QStringLiteral("Vždy navrchu"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Takes all the width that the fixed pnButtons leaves: 485 - 117 = 368 at the starting size,
  // enough for fields that end at 8 + 343 = 351.
  layout->addWidget(pnEdit, 1);
  layout->addWidget(pnButtons);

  connect(edSource, &QLineEdit::textChanged, this, &TForm1::edSourceChange);
  // The slot can throw EConvertError, and Qt does not support exceptions that leave a slot, hence
  // the OvHandled wrapper.
  connect(btnConvert, &QPushButton::clicked, this, OvHandled(this, &TForm1::btnConvertClick));
  connect(btnCancel, &QPushButton::clicked, this, &TForm1::btnCancelClick);
  connect(btnPin, &QToolButton::clicked, this, &TForm1::btnPinClick);
}

void TForm1::btnConvertClick() {
  // setText emits textChanged, so edSourceChange also switches the button's label here.
  if (edSource->text().isEmpty()) edSource->setText(OvGuidToString(OvCreateGuid()));
  edTarget->setText(IdConvert(IdStripQuotes(edSource->text())));
  // QLineEdit::copy takes only the selected text.
  edTarget->selectAll();
  edTarget->copy();
}

void TForm1::edSourceChange() {
  btnConvert->setText(edSource->text().isEmpty() ? QStringLiteral("Nový") : QStringLiteral("Konverze"));
}

void TForm1::btnPinClick() {
  // Read before the flag changes, since afterwards the window is hidden in either case.
  const bool wasVisible = isVisible();
  // Changing the flag re-creates the native window, which hides it.
  setWindowFlag(Qt::WindowStaysOnTopHint, btnPin->isChecked());
  if (wasVisible) show();
}

void TForm1::btnCancelClick() { close(); }
