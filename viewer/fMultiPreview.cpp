#include "fMultiPreview.h"

#include "OvApplication.h"
#include "fPreviewSetup.h"
#include "uPreviewBox.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"

#include "OvDialogService.h"
#include "uFunc.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TOvMultiPreview::TOvMultiPreview(QWidget* owner) : QWidget(owner) {
  setObjectName(QStringLiteral("OvMultiPreview"));
  FormCreate();
}

TOvMultiPreview::~TOvMultiPreview() { FormDestroy(); }

void TOvMultiPreview::FormCreate() {
  pgcPreview = new QTabWidget(this);
  pgcPreview->setObjectName(QStringLiteral("pgcPreview"));
  pgcPreview->setDocumentMode(true);
  // Keys stay with the page's handler; the tabs never take the focus.
  pgcPreview->setFocusPolicy(Qt::NoFocus);
  pgcPreview->tabBar()->setFocusPolicy(Qt::NoFocus);
  pgcPreview->hide();
  pmPreview = new QMenu(pgcPreview);
  pmPreview->setObjectName(QStringLiteral("pmPreview"));
  miChangePage = pmPreview->addAction(QStringLiteral("Změna rozměrů stránky"));
  miChangePage->setObjectName(QStringLiteral("miChangePage"));
  connect(miChangePage, &QAction::triggered, this, OvHandled(this, &TOvMultiPreview::miChangePageClick));
  pgcPreview->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pgcPreview, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (pgcPreview->count() == 0) return;
    // The menu works on the active tab: a right click on another tab makes
    // that one active first, so the command acts on the tab clicked.
    QTabBar* bar = pgcPreview->tabBar();
    const int index = bar->tabAt(bar->mapFrom(pgcPreview, pos));
    if (index >= 0) pgcPreview->setCurrentIndex(index);
    pmPreview->popup(pgcPreview->mapToGlobal(pos));
  });
  connect(pgcPreview, &QTabWidget::currentChanged, this, [this] {
    if (TOvPreview* page = ActivePage(); page && page->PreviewBox) page->PreviewBox->FocusEdit()->setFocus();
    emit ActivePageChanged();
  });
  closeTimer_ = new QTimer(this);
  closeTimer_->setInterval(200);
  connect(closeTimer_, &QTimer::timeout, this, &TOvMultiPreview::CloseWhenPrinted);
}

void TOvMultiPreview::FormDestroy() {
  CloseAllPages();
  delete pgcPreview;  // it lives on the main window
  pgcPreview = nullptr;
}

TOvPreview* TOvMultiPreview::PageOf(QWidget* sheet) {
  return sheet ? sheet->findChild<TOvPreview*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TOvPreview* TOvMultiPreview::ActivePage() const { return pgcPreview ? PageOf(pgcPreview->currentWidget()) : nullptr; }

TQRPreview* TOvMultiPreview::ActivePreview() const {
  TOvPreview* page = ActivePage();
  return page ? page->Preview() : nullptr;
}

TQRPrinter* TOvMultiPreview::ActivePrinter() const {
  TQRPreview* preview = ActivePreview();
  return preview ? preview->ReportPrinter() : nullptr;
}

QWidget* TOvMultiPreview::AddPage(const QString& caption) {
  auto* sheet = new QWidget(this);
  sheet->setObjectName(QStringLiteral("TabSheet"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new TOvPreview(sheet);
  page->hide();  // only its main panel is shown, on the sheet
  layout->addWidget(page->pnPreview);
  page->pnPreviewClose->hide();
  for (QToolButton* b : {page->btnZoomToFit, page->btnZoomToWidth, page->btnZoomTo100}) b->setEnabled(true);
  page->OnStatusText = OnStatusText;
  // A file name may hold '&'; show it as it is, not as a mnemonic.
  QString text = caption;
  text.replace(u'&', QStringLiteral("&&"));
  const int index = pgcPreview->addTab(sheet, text);
  pgcPreview->setCurrentIndex(index);
  pgcPreview->show();
  page->PreviewBox->FocusEdit()->setFocus();
  emit PagesChanged();
  return sheet;
}

TQRPrinter* TOvMultiPreview::NewPrinter() {
  Printers.push_back(std::make_unique<TQRPrinter>());
  return Printers.back().get();
}

void TOvMultiPreview::AttachPrinter(TQRPrinter* printer) {
  if (TQRPreview* preview = ActivePreview()) preview->SetReportPrinter(printer);
}

void TOvMultiPreview::FreePrinter(TQRPrinter* printer) {
  auto it = std::find_if(Printers.begin(), Printers.end(), [printer](const auto& p) { return p.get() == printer; });
  if (it != Printers.end()) Printers.erase(it);
}

void TOvMultiPreview::OpenFile(const QString& fileName) {
  AddPage(QFileInfo(fileName).fileName());
  AttachPrinter(NewPrinter());
  ActivePrinter()->LoadFromFile(fileName);
  TOvPreview* page = ActivePage();
  page->UpdateNavigation();
  page->btnZoomToWidth->setChecked(true);
  page->btnZoomToWidthClick();
  TQRPreview* preview = ActivePreview();
  preview->UpdateImage();
  preview->SetPageNumber(1);
  preview->PreviewImage()->SetPageNumber(1);
  page->ReportLoaded();
  emit FileOpened(fileName);
}

void TOvMultiPreview::OpenWithDialog() {
  OvDialogService* dialogs = OvDialogService::instance();
  if (!dialogs) return;
  OvFileRequest request;
  request.parent = window();
  request.filter = OvQvxFileFilter();
  request.mustExist = false;  // a typed missing name gets our own message
  const QString name = dialogs->openFileName(request);
  if (name.isEmpty()) return;
  if (QFileInfo(name).isFile())
    OpenFile(name);
  else
    OvMessageOK(QStringLiteral("Chyba"), QStringLiteral("Soubor %1 nenalezen.").arg(name), mdtWarning, false);
}

void TOvMultiPreview::miChangePageClick() {
  TQRPreview* preview = ActivePreview();
  TQRPrinter* printer = ActivePrinter();
  if (!preview || !printer) return;
  // A bad custom number is reported by the dialog itself, after the paper
  // size was already taken: the page is laid out again either way.
  ShowPageSetup(printer);
  preview->UpdateImage();  // same zoom, new paper; repaints the page
}

void TOvMultiPreview::CloseActivePage() {
  if (!pgcPreview || pgcPreview->count() == 0) return;
  QWidget* sheet = pgcPreview->currentWidget();
  if (!sheet) return;
  // The next tab takes over; after the rightmost one, the first.
  if (pgcPreview->count() > 1) pgcPreview->setCurrentIndex((pgcPreview->currentIndex() + 1) % pgcPreview->count());
  sheet->hide();
  ClosePage(sheet);
}

void TOvMultiPreview::CloseAllPages() {
  if (!pgcPreview) return;
  for (int i = pgcPreview->count() - 1; i >= 0; --i) ClosePage(pgcPreview->widget(i));
}

void TOvMultiPreview::ClosePage(QWidget* sheet) {
  if (!sheet) return;
  TOvPreview* page = PageOf(sheet);
  TQRPrinter* printer = page ? page->ReportPrinter() : nullptr;
  const int index = pgcPreview->indexOf(sheet);
  if (index >= 0) pgcPreview->removeTab(index);
  if (printer && printer->Printing()) {
    // Its print loop is still running on this page and printer: free them
    // when it has finished.
    sheet->hide();
    closing_.emplace_back(sheet);
    closeTimer_->start();
  } else {
    FinishClose(sheet, printer);
  }
  if (pgcPreview->count() == 0) pgcPreview->hide();
  emit PagesChanged();
}

void TOvMultiPreview::FinishClose(QWidget* sheet, TQRPrinter* printer) {
  delete PageOf(sheet);  // its preview control lets go of the printer
  FreePrinter(printer);
  delete sheet;
}

void TOvMultiPreview::CloseWhenPrinted() {
  for (auto it = closing_.begin(); it != closing_.end();) {
    QWidget* sheet = *it;
    TOvPreview* page = PageOf(sheet);
    TQRPrinter* printer = page ? page->ReportPrinter() : nullptr;
    if (sheet && printer && printer->Printing()) {
      ++it;
      continue;
    }
    if (sheet) FinishClose(sheet, printer);
    it = closing_.erase(it);
  }
  if (closing_.empty()) closeTimer_->stop();
}

void TOvMultiPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  if (!pgcPreview) return;
  if (TOvPreview* page = PageOf(pgcPreview->currentWidget())) page->FormKeyDown(key, shift);
}
