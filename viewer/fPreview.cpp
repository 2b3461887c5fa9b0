/*
 * Builds and runs the page of one report tab: tool bar, preview box with a thumbnail strip beside
 * it, and find bar. The constructor builds these in a fixed order, since later steps use widgets
 * made by earlier ones. Page changes from buttons, keys, thumbnails or the number field set the
 * page on the preview control and then call UpdateNavigation, which brings the buttons, status
 * text, number field and thumbnails in line. The enabled state of the page buttons doubles as the
 * range check for the keys. The report printer is reached through the preview control and may be
 * absent until the host attaches one.
 */
#include "fPreview.h"

#include "OvApplication.h"
#include "fFindBar.h"
#include "uPreviewBox.h"
#include "uThumbnails.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"
#include "uToolGlyphs.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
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
  // The order matters: FormCreate checks btnZoomToWidth, which BuildToolbar makes, and BuildBody
  // places the PreviewBox that FormCreate makes.
  BuildToolbar();
  layout->addWidget(Toolbar);
  FormCreate();
  BuildBody();
  layout->addWidget(pnBody, 1);
  // Adding the bar to this layout makes pnPreview its parent, so it is deleted together with the
  // panel.
  layout->addWidget(FindBar);
}

void TOvPreview::BuildBody() {
  // Thumbnails (hidden until asked for) beside the preview; the find bar
  // under them.
  pnBody = NewPanel(pnPreview, "pnBody");
  auto* row = new QHBoxLayout(pnBody);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  Thumbnails = new TOvThumbnails(pnBody);
  Thumbnails->hide();
  row->addWidget(Thumbnails);
  // The box was created on pnPreview; the layout moves it to pnBody. Its stretch of 1 gives it the
  // width that the thumbnails leave.
  row->addWidget(PreviewBox, 1);
  // The strip already holds the clicked page when the signal arrives, so the page is read from
  // there. The focus then returns to the preview, so that the paging keys work again.
  connect(Thumbnails, &TOvThumbnails::PageClicked, this, OvHandled([this] {
    GoToPage(Thumbnails->CurrentPage());
    FocusPreview();
  }));
  FindBar = new TOvFindBar(this, pnPreview);
  // UpdateNavigation emits PageChanged even when the number stayed the same, so the highlights are
  // also refreshed after a load.
  connect(this, &TOvPreview::PageChanged, FindBar, &TOvFindBar::UpdateHighlights);
}

TOvPreview::~TOvPreview() { FormDestroy(); }

void TOvPreview::FormCreate() {
  PreviewBox = new TOvPreviewBox(pnPreview);
  // Full width is the starting mode. This only marks the button: the zoom handlers listen to
  // clicked, which setChecked does not emit.
  btnZoomToWidth->setChecked(true);
  // A zoom made by the user in the preview no longer matches a button, so the checked one is
  // released.
  connect(Preview(), &TQRPreview::UserZoomed, this, [this] { ClearZoomGroup(); });
  connect(Preview(), &TQRPreview::ZoomChanged, this, &TOvPreview::UpdateZoomLabel);
}

void TOvPreview::BuildPageNumber() {
  // "12 / 2000": the page shown, typed over and Enter to go elsewhere; and
  // the zoom in percent.
  pnPageNumber = NewPanel(Toolbar, "pnPageNumber");
  auto* row = new QHBoxLayout(pnPageNumber);
  row->setContentsMargins(kGroupGap, 0, 0, 0);
  row->setSpacing(4);
  edPageNumber = new QLineEdit(pnPageNumber);
  edPageNumber->setObjectName(QStringLiteral("edPageNumber"));
  edPageNumber->setToolTip(QStringLiteral("Číslo stránky - Ctrl+G"));
  edPageNumber->setAlignment(Qt::AlignRight);
  edPageNumber->setFixedWidth(56);
  // Digits only; an empty or unknown number shows the page again on Enter.
  edPageNumber->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), edPageNumber));
  edPageNumber->setEnabled(false);
  // Keys typed here edit the number; they do not page the report.
  edPageNumber->setProperty("ovTypingField", true);
  lblPageCount = new QLabel(QStringLiteral("/ 0"), pnPageNumber);
  lblPageCount->setObjectName(QStringLiteral("lblPageCount"));
  lblZoom = new QLabel(pnPageNumber);
  lblZoom->setObjectName(QStringLiteral("lblZoom"));
  lblZoom->setToolTip(QStringLiteral("Zvětšení"));
  lblZoom->setMinimumWidth(48);
  lblZoom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(edPageNumber);
  row->addWidget(lblPageCount);
  row->addSpacing(kGroupGap);
  row->addWidget(lblZoom);
  connect(edPageNumber, &QLineEdit::returnPressed, this, OvHandled(this, &TOvPreview::edPageNumberReturn));
  // Qt emits editingFinished both on Enter and when the field loses the focus; on Enter,
  // returnPressed has run first.
  connect(edPageNumber, &QLineEdit::editingFinished, this, [this] {
    // Left without Enter: show the page that is shown again.
    if (!edPageNumber->hasFocus() && Preview()) edPageNumber->setText(QString::number(Preview()->PageNumber()));
  });
}

// An empty field converts to 0, which GoToPage ignores. While the field has the focus
// UpdateNavigation leaves its text alone, so the number is written back here: typing 99 in a
// report of 12 pages shows the old page number again.
void TOvPreview::edPageNumberReturn() {
  const int page = edPageNumber->text().toInt();
  GoToPage(page);
  edPageNumber->setText(QString::number(Preview()->PageNumber()));
  FocusPreview();
}

void TOvPreview::UpdateZoomLabel() {
  // Without a printer there is no zoom to report, so the label is blank.
  lblZoom->setText(Preview() && ReportPrinter() ? QStringLiteral("%1 %").arg(Preview()->Zoom()) : QString());
}

void TOvPreview::GoToPage(int page) {
  TQRPrinter* printer = ReportPrinter();
  // The page buttons rely on being disabled at the ends, but a number given here may have been
  // typed, so the range is tested.
  if (!printer || page < 1 || page > printer->PageCount()) return;
  Preview()->SetPageNumber(page);
  UpdateNavigation();
}

void TOvPreview::FocusPreview() {
  if (PreviewBox) PreviewBox->FocusEdit()->setFocus(Qt::OtherFocusReason);
}

void TOvPreview::FocusPageNumber() {
  // UpdateNavigation enables the field once a report with at least one page is loaded; until then
  // the shortcut does nothing.
  if (!edPageNumber->isEnabled()) return;
  edPageNumber->setFocus(Qt::ShortcutFocusReason);
  // With the old number selected, the first digit typed replaces it.
  edPageNumber->selectAll();
}

void TOvPreview::ShowThumbnails(bool show) {
  Thumbnails->setVisible(show);
  // UpdateNavigation skips a hidden strip, so its current page may be out of date and is set again
  // when it is shown.
  if (show && Preview()) Thumbnails->SetCurrentPage(Preview()->PageNumber());
}

// Asks about visibility relative to pnPreview, so the answer stays true for a strip switched on in
// a tab that is not in front.
bool TOvPreview::ThumbnailsShown() const { return Thumbnails->isVisibleTo(pnPreview); }

void TOvPreview::ReportLoaded() {
  TQRPrinter* printer = ReportPrinter();
  const bool loaded = Loaded();
  // Loaded() guarantees a printer, so it is used only in those branches. After a failed load the
  // strip gets no name, zero pages and an invalid size, in place of an earlier report's data.
  Thumbnails->SetReport(loaded ? printer->FileName() : QString(), loaded ? printer->PageCount() : 0,
                        loaded ? QSizeF(printer->EffectivePaperWidth(), printer->EffectivePaperLength()) : QSizeF());
  UpdateNavigation();
  UpdateZoomLabel();
}

void TOvPreview::FormDestroy() {
  // The main panel lives on the tab sheet; it goes with the page, and the
  // preview box (and its preview control) with it.
  delete pnPreview;
  pnPreview = nullptr;
  // With the box gone, Preview() and ReportPrinter() return nullptr and do not reach into deleted
  // widgets.
  PreviewBox = nullptr;
}

// The glyph comes as an int because the header does not declare OvGlyph; callers cast to int and
// the cast back is made here.
QToolButton* TOvPreview::NewButton(QWidget* parent, const char* name, const QString& hint, int glyph) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoRaise(true);
  b->setFixedSize(kButtonSize, kButtonSize);
  b->setIconSize(QSize(16, 16));
  b->setIcon(OvToolGlyph(static_cast<OvGlyph>(glyph)));
  b->setToolTip(hint);
  // A click leaves the focus in the preview, so the page's keys go on working after it.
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
  // Nine buttons of 24 pixels and two gaps of 8 take 216 + 16 = 232 pixels; the stretch at the end
  // of the row takes up the other 16.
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

  // The group belongs to the page, not to the panel, and does not own the buttons in it.
  ZoomGroup = new QButtonGroup(this);
  ZoomGroup->setExclusive(true);
  for (QToolButton* b : {btnZoomToFit, btnZoomToWidth, btnZoomTo100}) {
    b->setCheckable(true);
    // UpdateNavigation does not touch the zoom buttons; the tab host enables them when it adds the
    // page.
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
  BuildPageNumber();
  bar->addWidget(pnPageNumber);
  bar->addStretch(1);

  // The handlers hang on clicked, not on toggled, so code may check a zoom button without starting
  // a zoom. Code that wants both has to call the handler itself, as KeyCommand does.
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

// Returns nullptr before FormCreate has made the box and after FormDestroy has deleted it.
TQRPreview* TOvPreview::Preview() const { return PreviewBox ? PreviewBox->Preview() : nullptr; }

// The page keeps no printer pointer of its own. Asking the preview control each time picks up a
// printer attached later.
TQRPrinter* TOvPreview::ReportPrinter() const { return Preview() ? Preview()->ReportPrinter() : nullptr; }

void TOvPreview::ClearZoomGroup() {
  // A zoom chosen with the mouse wheel belongs to none of the three buttons.
  ZoomGroup->setExclusive(false);
  // An exclusive group refuses to uncheck its checked button, so exclusiveness is switched off
  // around this loop.
  for (QAbstractButton* b : ZoomGroup->buttons()) b->setChecked(false);
  ZoomGroup->setExclusive(true);
}

// Call this after a page change or a load; it needs a preview control. PageChanged goes out last,
// when the buttons and fields already show the new state.
void TOvPreview::UpdateNavigation() {
  const int page = Preview()->PageNumber();
  const int count = ReportPrinter() ? ReportPrinter()->PageCount() : 0;
  // On page 1 of 1 all four buttons are off; on page 3 of 12 all are on. Without a printer the
  // count is 0, which turns off the forward buttons.
  btnFirstPage->setEnabled(page > 1);
  btnPrevPage->setEnabled(btnFirstPage->isEnabled());
  btnNextPage->setEnabled(page < count);
  btnLastPage->setEnabled(btnNextPage->isEnabled());
  UpdateReportCommands();
  if (OnStatusText) OnStatusText(QString::asprintf("Stránka %d z %d%s", page, count, ""));
  edPageNumber->setEnabled(Loaded() && count > 0);
  // A number being typed is not overwritten when the page changes meanwhile.
  if (!edPageNumber->hasFocus()) edPageNumber->setText(Loaded() ? QString::number(page) : QString());
  lblPageCount->setText(QStringLiteral("/ %1").arg(count));
  if (Thumbnails->isVisibleTo(pnPreview)) Thumbnails->SetCurrentPage(page);
  emit PageChanged(page);
}

// True also means that ReportPrinter() is not null; the print, save and load code relies on that.
bool TOvPreview::Loaded() const { return ReportPrinter() && ReportPrinter()->Loaded(); }

void TOvPreview::UpdateReportCommands() {
  // A tab whose file failed to load has nothing to print or save.
  btnPrint->setEnabled(Loaded());
  btnSave->setEnabled(Loaded());
}

void TOvPreview::btnZoomToFitClick() {
  // Lets queued events, such as a resize or layout of a tab just added, be handled before the zoom
  // is set.
  QCoreApplication::processEvents();
  Preview()->ZoomToFit();
}

void TOvPreview::btnZoomToWidthClick() {
  QCoreApplication::processEvents();
  Preview()->ZoomToWidth();
}

void TOvPreview::btnZoomTo100Click() {
  QCoreApplication::processEvents();
  // Fetched after the events have run, so that a change of printer made by one of them is seen.
  TQRPrinter* printer = ReportPrinter();
  if (!printer) return;
  // Screen pixels per printer dot at 96 dpi, as a percentage: 9600 / dpi.
  const int dpi = printer->PrinterXDpi();
  // Whole-number division drops the fraction: 600 dpi gives 16 percent, 203 dpi gives 47. A
  // resolution of 0 or less leaves the zoom as it is.
  if (dpi > 0) Preview()->SetZoom(9600 / dpi);
}

void TOvPreview::btnFirstPageClick() {
  Preview()->SetPageNumber(1);
  UpdateNavigation();
}

// Does not test for the first page; callers other than the button itself check isEnabled() first.
// The same holds for btnNextPageClick at the last page.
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
  // May be null here; the test of Loaded() comes first in the condition below and stops before the
  // pointer is used.
  TQRPrinter* printer = ReportPrinter();
  // Ctrl+P again while the sheets go out: the dialog would change the
  // printer under the running print.
  if (!Loaded() || printer->Printing()) return;
  // The tab may be closed while its sheets go out; the host then frees this
  // page only after the print, but nothing here touches it afterwards.
  PrintReportCommand(*printer, window());
}

void TOvPreview::btnSaveClick() { SaveReportAs(); }

QString TOvPreview::SaveReportAs() {
  // The leading :: selects the free function; inside the class the plain name means this method,
  // which takes no arguments.
  return Loaded() ? ::SaveReportAs(*ReportPrinter(), window()) : QString();
}

void TOvPreview::btnPreviewCloseClick() {
  pnButtons->show();
  // OnClose is optional, and calling an empty std::function would throw.
  if (OnClose) OnClose();
}

void TOvPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  if (!Preview()) return;
  // While the text pane has the focus it keeps the scrolling keys to itself; the Ctrl commands
  // still work.
  if (!PreviewBox->TextPane()->hasFocus()) KeyScroll(key);
  if (shift & Qt::ControlModifier) KeyCommand(key);
}

// A page turn is recognised by trying to scroll: if the position did not change, the edge was
// already reached. This relies on the preview control limiting the positions it is given.
void TOvPreview::KeyScroll(int key) {
  TQRPreview* pv = Preview();
  const int client = PreviewBox->height();
  switch (key) {
    case Qt::Key_PageUp: {
      const int before = pv->VertPosition();
      // Ten pixels of the old view stay visible: with a box 600 high, one press moves by 590.
      pv->SetVertPosition(before - client + 10);
      if (pv->VertPosition() == before && btnPrevPage->isEnabled()) {
        btnPrevPageClick();
        // Show the previous page from its bottom.
        int last;
        // Pushes down in steps of 1000 until the position stops growing. With a lowest position of
        // 1400 it goes 0, 1000, 1400, and the next try, still 1400, ends the loop.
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
      // The page turns only on a press that could not scroll, so the bottom of a page is seen
      // before the next one comes.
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

// Runs the button handlers for Ctrl keys. Print, save and paging respect the disabled state of
// their button, as a mouse click would.
void TOvPreview::KeyCommand(int key) {
  switch (key) {
    case Qt::Key_P:
      if (btnPrint->isEnabled()) btnPrintClick();
      break;
    case Qt::Key_S:
      if (btnSave->isEnabled()) btnSaveClick();
      break;
    case Qt::Key_1:
      // A mouse click checks the button by itself; from the keyboard it has to be done here, and
      // the group releases the other two.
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
