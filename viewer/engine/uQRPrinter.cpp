/*
 * Holds one opened report with its paper, copy and printer settings, and plays its pages onto
 * sheets. A profile read from the printer first fills paper, copies and collation; LoadFromFile
 * then lets the report header override paper and orientation. PrintReport pushes the settings to
 * the QPrinter, takes the page for each sheet from SheetPages and the target area from SheetRect,
 * and gets the pictures through GetPage. Events are processed during a job, so file_ is tested
 * again after each round, and printing_ keeps a second job from starting.
 */
#include "uQRPrinter.h"

#include "uEmfCheck.h"
#include "uEmfPlayer.h"
#include "uError.h"
#include "uQvxFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

namespace {
struct PaperRow {
  const char* name;
  double width;   // millimetres
  double length;
  int code;       // Windows paper code
};

// Index order is the order stored in the report header.
const PaperRow kPapers[TQRPrinter::PaperSizeCount] = {
    {"Default size", 0, 0, 0},
    {"Letter 8 1/2 x 11 in", 215.9, 279.4, 1},
    {"Letter Small 8 1/2 x 11 in", 215.9, 279.4, 2},
    {"Tabloid 11 x 17 in", 279.4, 431.8, 3},
    {"Ledger 17 x 11 in", 431.8, 279.4, 4},
    {"Legal 8 1/2 x 14 in", 215.9, 355.6, 5},
    {"Statement 5 1/2 x 8 1/2 in", 139.7, 215.9, 6},
    {"Executive7 1/2 x 10 in", 190.5, 254.0, 7},
    {"A3 297 x 420 mm", 297.0, 420.0, 8},
    {"A4 210 x 297 mm", 210.0, 297.0, 9},
    {"A4 Small 210 x 297 mm", 210.0, 297.0, 10},
    {"A5 148 x 210 mm", 148.0, 210.0, 11},
    {"B4 250 x 354 mm", 250.0, 354.0, 12},
    {"B5 182 x 257 mm", 182.0, 257.0, 13},
    {"Folio 8 1/2 x 13 in", 215.9, 330.2, 14},
    {"Quarto 215 x 275 mm", 215.0, 275.0, 15},
    {"10x14 in", 254.0, 355.6, 16},
    {"11x17 in", 279.4, 431.8, 17},
    {"Note 8 1/2 x 11 in", 215.9, 279.0, 18},
    {"Envelope #9 3 7/8 x 8 7/8", 98.43, 225.4, 19},
    {"Envelope #10 4 1/8 x 9 1/2", 104.8, 241.3, 20},
    {"Envelope #11 4 1/2 x 10 3/8", 114.3, 263.5, 21},
    // The backslash and the digits 276 are part of these two names.
    {"Envelope #12 4 \\276 x 11", 101.6, 279.4, 22},
    {"Envelope #14 4 \\276 x 11", 127.0, 292.1, 23},
    {"C size sheet", 100.0, 100.0, 24},
    {"D size sheet", 100.0, 100.0, 25},
    {"E size sheet", 100.0, 100.0, 26},
    {"Custom Size", 0, 0, 256},
};

// Only these indexes have a usable size in kPapers; 0 and 27 take theirs from customWidth_ and
// customLength_.
bool FixedIndex(int index) { return index >= 1 && index <= 26; }
// Rounds instead of cutting off, because a product such as 215.9 * 10 may land just under the
// whole number; 98.43 mm becomes 984.
int Tenths(double mm) { return int(std::lround(mm * 10.0)); }

// The settings taken when no printer exists: every size, 600 dpi, A4.
TOvPrinterProfile NoPrinterProfile() { return TOvPrinterProfile{}; }

TOvPrinterProfile ProfileOf(QPrinter& printer) {
  TOvPrinterProfile p;
  const QPrinterInfo info(printer);
  p.installed = !info.isNull();
  if (!p.installed)
    return NoPrinterProfile();
  p.xDpi = printer.resolution() > 0 ? printer.resolution() : 600;
  const QPageLayout layout = printer.pageLayout();
  p.paperCode = layout.pageSize().windowsId();
  const QSizeF full = layout.pageSize().size(QPageSize::Millimeter);
  p.physicalWidth = full.isValid() ? Tenths(full.width()) : 0;
  p.physicalLength = full.isValid() ? Tenths(full.height()) : 0;
  const QMarginsF margins = layout.minimumMargins();
  // Qt gives the margins in the layout's own unit; a point is 1/72 inch, so 36 points become 12.7
  // mm and are stored as 127.
  const double toMm = layout.units() == QPageLayout::Millimeter ? 1.0
                      : layout.units() == QPageLayout::Inch     ? 25.4
                                                                 : 25.4 / 72.0;
  p.offsetLeft = Tenths(margins.left() * toMm);
  p.offsetTop = Tenths(margins.top() * toMm);
  for (const QPageSize& size : info.supportedPageSizes())
    p.paperCodes.append(size.windowsId());
  // An empty list would mean that every size is supported, so a printer that lists none is held to
  // its current paper.
  if (p.paperCodes.isEmpty())
    p.paperCodes.append(p.paperCode);
  p.copies = qMax(1, printer.copyCount());
  p.collate = printer.collateCopies();
  return p;
}
}  // namespace

TQRPrinter::TQRPrinter(QObject* parent) : QObject(parent) {
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  ReadPrinterSettings();
  if (PaperSizeSupported(A4Paper))
    paperSize_ = A4Paper;
}

TQRPrinter::~TQRPrinter() = default;

QPrinter& TQRPrinter::Printer() { return *printer_; }

void TQRPrinter::ReadPrinterSettings() { ApplyPrinterProfile(ProfileOf(*printer_)); }

// A code missing from kPapers gives index 0, and the physical size stored here then serves as the
// paper size. Orientation, page range and page list are left alone.
void TQRPrinter::ApplyPrinterProfile(const TOvPrinterProfile& profile) {
  profile_ = profile;
  copies_ = qMax(1, profile.copies);
  collate_ = profile.collate;
  paperSize_ = PaperIndexOfCode(profile.paperCode);
  customWidth_ = profile.physicalWidth;
  customLength_ = profile.physicalLength;
}

void TQRPrinter::LoadFromFile(const QString& fileName) {
  // The old report goes first, so a failed open leaves nothing loaded; the checked page numbers
  // belong to it and go too.
  file_.reset();
  checkedPages_.clear();
  auto file = std::make_unique<TOvQvxFile>(fileName);
  // A size the printer lacks is ignored here, and the paper set before stays.
  SetPaperSize(file->PaperIndex());
  // Without any printer the header still decides the orientation, so that
  // the pages show as they were laid out.
  orientation_ = file->Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait;
  file_ = std::move(file);
}

void TQRPrinter::SaveToFile(const QString& fileName) {
  if (file_)
    file_->CopyTo(fileName);
}

QString TQRPrinter::FileName() const { return file_ ? file_->FileName() : QString(); }
int TQRPrinter::PageCount() const { return file_ ? file_->PageCount() : 0; }

std::unique_ptr<TOvMetafile> TQRPrinter::GetPage(int page) {
  if (!file_ || page < 1 || page > file_->PageCount())
    return nullptr;
  std::unique_ptr<TOvMetafile> picture = TOvMetafile::FromBytes(file_->ReadPage(page));
  // Checked once per page and load: the file is open for reading only.
  if (!checkedPages_.contains(page)) {
    // A throw here leaves the page unmarked, so the next call checks it again.
    OvCheckMetafile(*picture);
    checkedPages_.insert(page);
  }
  return picture;
}

// Copies repeat page numbers, so done keeps each page to one read. Only GetPage's exceptions
// count: a number outside the report returns null there and passes.
bool TQRPrinter::CheckPages(const QList<int>& pages) {
  QSet<int> done;
  for (int page : pages) {
    if (done.contains(page))
      continue;
    done.insert(page);
    QCoreApplication::processEvents();
    if (!file_)
      return false;
    GetPage(page);
  }
  return true;
}

QString TQRPrinter::PaperSizeName(int index) {
  if (index < 0 || index >= PaperSizeCount)
    return QString();
  return QString::fromLatin1(kPapers[index].name);
}

int TQRPrinter::PaperCode(int index) {
  return index >= 0 && index < PaperSizeCount ? kPapers[index].code : -1;
}

int TQRPrinter::PaperIndexOfCode(int code) {
  for (int i = 1; i < PaperSizeCount; ++i)
    if (kPapers[i].code == code)
      return i;
  return 0;
}

bool TQRPrinter::PaperSizeSupported(int index) const {
  if (index == CustomPaper)
    return true;
  if (index == DefaultPaper)
    return paperSize_ != DefaultPaper;
  if (!FixedIndex(index))
    return false;
  return profile_.paperCodes.isEmpty() || profile_.paperCodes.contains(kPapers[index].code);
}

void TQRPrinter::SetPaperSize(int index) {
  if (index == DefaultPaper || ((FixedIndex(index) || index == CustomPaper) && PaperSizeSupported(index)))
    paperSize_ = index;
}

// Works only once custom paper is selected, because for default paper the same field holds the
// printer's physical width.
void TQRPrinter::SetCustomWidth(int value) {
  if (paperSize_ == CustomPaper)
    customWidth_ = value;
}

void TQRPrinter::SetCustomLength(int value) {
  if (paperSize_ == CustomPaper)
    customLength_ = value;
}

int TQRPrinter::PaperWidthValue() const {
  return FixedIndex(paperSize_) ? Tenths(kPapers[paperSize_].width) : customWidth_;
}

int TQRPrinter::PaperLengthValue() const {
  return FixedIndex(paperSize_) ? Tenths(kPapers[paperSize_].length) : customLength_;
}

// Landscape swaps the sides, so A4 becomes 2970 wide and 2100 long; a custom size is taken as
// entered.
int TQRPrinter::EffectivePaperWidth() const {
  if (orientation_ == QPageLayout::Landscape && paperSize_ != CustomPaper)
    return PaperLengthValue();
  return PaperWidthValue();
}

int TQRPrinter::EffectivePaperLength() const {
  if (orientation_ == QPageLayout::Landscape && paperSize_ != CustomPaper)
    return PaperWidthValue();
  return PaperLengthValue();
}

QList<int> TQRPrinter::SheetPages() const {
  QList<int> pages;
  if (!pageList_.isEmpty()) {
    const int n = int(pageList_.size());
    // Collated, the whole list repeats; otherwise each page comes copies_ times in a row. The list
    // 5, 2 with two copies gives 5, 2, 5, 2 or 5, 5, 2, 2.
    for (int i = 0; i < n * copies_; ++i)
      pages.append(collate_ ? pageList_[i % n] : pageList_[i / copies_]);
    return pages;
  }
  int a = fromPage_, b = toPage_;
  // 0, 0 stands for the whole report; with nothing loaded that is 1..0, so n is 0 and no sheet
  // comes out.
  if (a == 0 && b == 0) {
    a = 1;
    b = PageCount();
  }
  const int n = b - a + 1;
  if (n <= 0)
    return pages;
  const int total = n * copies_;
  for (int i = 0; i < total; ++i)
    pages.append(collate_ ? a + i % n : a + i / copies_);
  return pages;
}

// An A4 portrait sheet at 600 dpi with a left offset of 42 runs from -99 to 4861 across: f is
// about 2.362, and 2100 - 42 = 2058 tenths lie right of the corner. Landscape swaps the two
// offsets along with the sides.
QRect TQRPrinter::SheetRect(int xDpi) const {
  const double f = xDpi / 254.0;
  const int w = PaperWidthValue(), l = PaperLengthValue();
  const int x = profile_.offsetLeft, y = profile_.offsetTop;
  auto t = [](double v) { return int(std::trunc(v)); };
  if (orientation_ == QPageLayout::Landscape)
    return QRect(QPoint(-t(f * y), -t(f * x)), QPoint(t(f * (l - y)), t(f * (w - x))));
  return QRect(QPoint(-t(f * x), -t(f * y)), QPoint(t(f * (w - x)), t(f * (l - y))));
}

void TQRPrinter::ApplyToPrinter() {
  QPrinter& printer = *printer_;
  // The job carries the report's name, so a print queue tells jobs apart.
  printer.setDocName(file_ ? QFileInfo(file_->FileName()).fileName() : QString());
  QPageSize size;
  if (paperSize_ == CustomPaper || paperSize_ == DefaultPaper)
    size = QPageSize(QSizeF(customWidth_ / 10.0, customLength_ / 10.0), QPageSize::Millimeter);
  else
    size = QPageSize(QSizeF(kPapers[paperSize_].width, kPapers[paperSize_].length), QPageSize::Millimeter);
  printer.setPageSize(size);
  printer.setPageOrientation(orientation_);
  // SheetPages already repeats pages for the copies, so the printer must not multiply them again.
  printer.setCopyCount(1);
  printer.setCollateCopies(false);
  // The picture covers the whole sheet, its origin at the sheet's corner.
  printer.setFullPage(true);
}

void TQRPrinter::PrintReport() {
  if (!file_ || printing_)
    return;
  QPrinter& printer = *printer_;
  if (!profile_.installed && printer.outputFormat() != QPrinter::PdfFormat)
    return;
  printer.abort();
  ApplyToPrinter();
  const QList<int> sheets = SheetPages();
  printing_ = true;
  QPainter painter;
  // Runs on every way out from here, exceptions included, while the returns above emit nothing. It
  // is declared after painter, so painter still exists when it is ended; the signal comes last,
  // when printing_ is already false.
  struct Finish {
    TQRPrinter* self;
    QPainter& painter;
    ~Finish() {
      if (painter.isActive())
        painter.end();
      self->printing_ = false;
      emit self->printingFinished();
    }
  } finish{this, painter};
  if (sheets.isEmpty())
    return;
  // Every page is read and checked before the first sheet: a damaged page
  // stops the job before anything is printed, not half way through it.
  if (!CheckPages(sheets))
    return;
  if (!painter.begin(&printer))
    throw OvException(QStringLiteral("Printing failed"));
  const int dpi = printer.resolution();
  // SheetRect is relative to the printable corner; full-page mode puts the
  // painter's origin at the sheet corner.
  const QRect sheet = SheetRect(dpi).translated(
      int(std::trunc(dpi / 254.0 * (orientation_ == QPageLayout::Landscape ? profile_.offsetTop : profile_.offsetLeft))),
      int(std::trunc(dpi / 254.0 * (orientation_ == QPageLayout::Landscape ? profile_.offsetLeft : profile_.offsetTop))));
  for (int i = 0; i < sheets.size(); ++i) {
    QCoreApplication::processEvents();
    if (!file_)
      break;
    const std::unique_ptr<TOvMetafile> page = GetPage(sheets[i]);
    // Null for a page number outside the report, whose sheet then stays blank.
    if (page)
      page->Play(painter, sheet);
    // A new page is started only between sheets, so no blank one follows the last.
    if (i + 1 < sheets.size())
      printer.newPage();
  }
}
