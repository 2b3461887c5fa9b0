#include "fPreview.h"

#include "OvApplication.h"
#include "uPreviewBox.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"
#include "uToolGlyphs.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kButtonSize = 24;
constexpr int kGroupGap = 8;

QWidget* NewPanel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  return panel;
}
}  // namespace

TOvPreview::TOvPreview(QWidget* owner) : QWidget(owner) {
  setObjectName(QStringLiteral("OvPreview"));
  pnPreview = NewPanel(this, "pnPreview");
  auto* layout = new QVBoxLayout(pnPreview);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolbar();
  layout->addWidget(Toolbar);
  FormCreate();
  layout->addWidget(PreviewBox, 1);
}

TOvPreview::~TOvPreview() { FormDestroy(); }

void TOvPreview::FormCreate() {
  PreviewBox = new TOvPreviewBox(pnPreview);
  btnZoomToWidth->setChecked(true);
  connect(Preview(), &TQRPreview::UserZoomed, this, [this] { ClearZoomGroup(); });
}

void TOvPreview::FormDestroy() {
  // The main panel lives on the tab sheet; it goes with the page, and the
  // preview box (and its preview control) with it.
  delete pnPreview;
  pnPreview = nullptr;
  PreviewBox = nullptr;
}

QToolButton* TOvPreview::NewButton(QWidget* parent, const char* name, const QString& hint, int glyph) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoRaise(true);
  b->setFixedSize(kButtonSize, kButtonSize);
  b->setIconSize(QSize(16, 16));
  b->setIcon(OvToolGlyph(static_cast<OvGlyph>(glyph)));
  b->setToolTip(hint);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void TOvPreview::BuildToolbar() {
  Toolbar = NewPanel(pnPreview, "Toolbar");
  Toolbar->setFixedHeight(31);
  auto* bar = new QHBoxLayout(Toolbar);
  bar->setContentsMargins(2, 0, 2, 0);
  bar->setSpacing(0);

  pnPreviewClose = NewPanel(Toolbar, "pnPreviewClose");
  pnPreviewClose->setFixedWidth(113);
  auto* closeLayout = new QHBoxLayout(pnPreviewClose);
  closeLayout->setContentsMargins(0, 0, 0, 0);
  btnPreviewClose = new QToolButton(pnPreviewClose);
  btnPreviewClose->setObjectName(QStringLiteral("btnPreviewClose"));
  btnPreviewClose->setText(QStringLiteral("Zavřít náhled"));
  btnPreviewClose->setToolTip(QStringLiteral("Zavřít náhled - Esc"));
  btnPreviewClose->setAutoRaise(true);
  btnPreviewClose->setEnabled(false);
  closeLayout->addWidget(btnPreviewClose);
  bar->addWidget(pnPreviewClose);

  pnButtons = NewPanel(Toolbar, "pnButtons");
  pnButtons->setFixedWidth(248);
  auto* row = new QHBoxLayout(pnButtons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  btnZoomToFit = NewButton(pnButtons, "btnZoomToFit", QStringLiteral("Celá stránka - Ctrl+1"), int(OvGlyph::ZoomToFit));
  btnZoomToWidth = NewButton(pnButtons, "btnZoomToWidth", QStringLiteral("Plná šíře - Ctrl+2"), int(OvGlyph::ZoomToWidth));
  btnZoomTo100 = NewButton(pnButtons, "btnZoomTo100", QStringLiteral("Zobrazit 100% - Ctrl+3"), int(OvGlyph::ZoomTo100));
  btnFirstPage = NewButton(pnButtons, "btnFirstPage", QStringLiteral("První stránka - Home"), int(OvGlyph::FirstPage));
  btnPrevPage = NewButton(pnButtons, "btnPrevPage", QStringLiteral("Předchozí stránka - Ctrl+PgUp"), int(OvGlyph::PrevPage));
  btnNextPage = NewButton(pnButtons, "btnNextPage", QStringLiteral("Další stránka - Ctrl+PgDn"), int(OvGlyph::NextPage));
  btnLastPage = NewButton(pnButtons, "btnLastPage", QStringLiteral("Poslední stránka - End"), int(OvGlyph::LastPage));
  btnPrint = NewButton(pnButtons, "btnPrint", QStringLiteral("Tisk - Ctrl+P"), int(OvGlyph::Print));
  btnSave = NewButton(pnButtons, "btnSave", QStringLiteral("Uložit data do souboru - Ctrl+S"), int(OvGlyph::Save));

  // Enabled once the page shows a loaded report (UpdateNavigation).
  btnPrint->setEnabled(false);
  btnSave->setEnabled(false);

  ZoomGroup = new QButtonGroup(this);
  ZoomGroup->setExclusive(true);
  for (QToolButton* b : {btnZoomToFit, btnZoomToWidth, btnZoomTo100}) {
    b->setCheckable(true);
    b->setEnabled(false);
    ZoomGroup->addButton(b);
    row->addWidget(b);
  }
  row->addSpacing(kGroupGap);
  for (QToolButton* b : {btnFirstPage, btnPrevPage, btnNextPage, btnLastPage}) row->addWidget(b);
  row->addSpacing(kGroupGap);
  row->addWidget(btnPrint);
  row->addWidget(btnSave);
  row->addStretch(1);
  bar->addWidget(pnButtons);
  bar->addStretch(1);

  connect(btnZoomToFit, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnZoomToFitClick));
  connect(btnZoomToWidth, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnZoomToWidthClick));
  connect(btnZoomTo100, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnZoomTo100Click));
  connect(btnFirstPage, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnFirstPageClick));
  connect(btnPrevPage, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnPrevPageClick));
  connect(btnNextPage, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnNextPageClick));
  connect(btnLastPage, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnLastPageClick));
  connect(btnPrint, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnPrintClick));
  connect(btnSave, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnSaveClick));
  connect(btnPreviewClose, &QToolButton::clicked, this, OvHandled(this, &TOvPreview::btnPreviewCloseClick));
}

TQRPreview* TOvPreview::Preview() const { return PreviewBox ? PreviewBox->Preview() : nullptr; }

TQRPrinter* TOvPreview::ReportPrinter() const { return Preview() ? Preview()->ReportPrinter() : nullptr; }

void TOvPreview::ClearZoomGroup() {
  // A zoom chosen with the mouse wheel belongs to none of the three buttons.
  ZoomGroup->setExclusive(false);
  for (QAbstractButton* b : ZoomGroup->buttons()) b->setChecked(false);
  ZoomGroup->setExclusive(true);
}

void TOvPreview::UpdateNavigation() {
  const int page = Preview()->PageNumber();
  const int count = ReportPrinter() ? ReportPrinter()->PageCount() : 0;
  btnFirstPage->setEnabled(page > 1);
  btnPrevPage->setEnabled(btnFirstPage->isEnabled());
  btnNextPage->setEnabled(page < count);
  btnLastPage->setEnabled(btnNextPage->isEnabled());
  UpdateReportCommands();
  if (OnStatusText) OnStatusText(QString::asprintf("Stránka %d z %d%s", page, count, ""));
}

bool TOvPreview::ReportLoaded() const { return ReportPrinter() && ReportPrinter()->Loaded(); }

void TOvPreview::UpdateReportCommands() {
  // A tab whose file failed to load has nothing to print or save.
  btnPrint->setEnabled(ReportLoaded());
  btnSave->setEnabled(ReportLoaded());
}

void TOvPreview::btnZoomToFitClick() {
  QCoreApplication::processEvents();
  Preview()->ZoomToFit();
}

void TOvPreview::btnZoomToWidthClick() {
  QCoreApplication::processEvents();
  Preview()->ZoomToWidth();
}

void TOvPreview::btnZoomTo100Click() {
  QCoreApplication::processEvents();
  TQRPrinter* printer = ReportPrinter();
  if (!printer) return;
  // Screen pixels per printer dot at 96 dpi, as a percentage: 9600 / dpi.
  const int dpi = printer->PrinterXDpi();
  if (dpi > 0) Preview()->SetZoom(9600 / dpi);
}

void TOvPreview::btnFirstPageClick() {
  Preview()->SetPageNumber(1);
  UpdateNavigation();
}

void TOvPreview::btnPrevPageClick() {
  Preview()->SetPageNumber(Preview()->PageNumber() - 1);
  UpdateNavigation();
}

void TOvPreview::btnNextPageClick() {
  Preview()->SetPageNumber(Preview()->PageNumber() + 1);
  UpdateNavigation();
}

void TOvPreview::btnLastPageClick() {
  if (TQRPrinter* printer = ReportPrinter()) Preview()->SetPageNumber(printer->PageCount());
  UpdateNavigation();
}

void TOvPreview::btnPrintClick() {
  TQRPrinter* printer = ReportPrinter();
  // Ctrl+P again while the sheets go out: the dialog would change the
  // printer under the running print.
  if (!ReportLoaded() || printer->Printing()) return;
  // The tab may be closed while its sheets go out; the host then frees this
  // page only after the print, but nothing here touches it afterwards.
  PrintReportCommand(*printer, window());
}

void TOvPreview::btnSaveClick() { SaveReportAs(); }

QString TOvPreview::SaveReportAs() {
  return ReportLoaded() ? ::SaveReportAs(*ReportPrinter(), window()) : QString();
}

void TOvPreview::btnPreviewCloseClick() {
  pnButtons->show();
  if (OnClose) OnClose();
}

void TOvPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  if (!Preview()) return;
  if (!PreviewBox->TextPane()->hasFocus()) KeyScroll(key);
  if (shift & Qt::ControlModifier) KeyCommand(key);
}

void TOvPreview::KeyScroll(int key) {
  TQRPreview* pv = Preview();
  const int client = PreviewBox->height();
  switch (key) {
    case Qt::Key_PageUp: {
      const int before = pv->VertPosition();
      pv->SetVertPosition(before - client + 10);
      if (pv->VertPosition() == before && btnPrevPage->isEnabled()) {
        btnPrevPageClick();
        // Show the previous page from its bottom.
        int last;
        do {
          last = pv->VertPosition();
          pv->SetVertPosition(last + 1000);
        } while (pv->VertPosition() != last);
      }
      break;
    }
    case Qt::Key_PageDown: {
      const int before = pv->VertPosition();
      pv->SetVertPosition(before + client - 10);
      if (pv->VertPosition() == before && btnNextPage->isEnabled()) btnNextPageClick();
      break;
    }
    case Qt::Key_End:
      if (btnLastPage->isEnabled()) btnLastPageClick();
      break;
    case Qt::Key_Home:
      if (btnFirstPage->isEnabled()) btnFirstPageClick();
      break;
    case Qt::Key_Left: pv->SetHorzPosition(pv->HorzPosition() - pv->HorzIncrement()); break;
    case Qt::Key_Right: pv->SetHorzPosition(pv->HorzPosition() + pv->HorzIncrement()); break;
    case Qt::Key_Up: pv->SetVertPosition(pv->VertPosition() - pv->VertIncrement()); break;
    case Qt::Key_Down: pv->SetVertPosition(pv->VertPosition() + pv->VertIncrement()); break;
    default: break;
  }
}

void TOvPreview::KeyCommand(int key) {
  switch (key) {
    case Qt::Key_P:
      if (btnPrint->isEnabled()) btnPrintClick();
      break;
    case Qt::Key_S:
      if (btnSave->isEnabled()) btnSaveClick();
      break;
    case Qt::Key_1:
      btnZoomToFit->setChecked(true);
      btnZoomToFitClick();
      break;
    case Qt::Key_2:
      btnZoomToWidth->setChecked(true);
      btnZoomToWidthClick();
      break;
    case Qt::Key_3:
      btnZoomTo100->setChecked(true);
      btnZoomTo100Click();
      break;
    case Qt::Key_PageUp:
      if (btnPrevPage->isEnabled()) btnPrevPageClick();
      break;
    case Qt::Key_PageDown:
      if (btnNextPage->isEnabled()) btnNextPageClick();
      break;
    default: break;
  }
}
