#pragma once
// The report printer: one opened saved report, its paper settings and the
// printer it prints on. Page sizes are kept in tenths of a millimetre.
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QRect>
#include <QSet>
#include <QString>
#include <memory>

class QPrinter;
class TOvMetafile;
class TOvQvxFile;

// What the report printer takes over from the chosen printer. ReadPrinterSettings
// fills it from Qt's printer; tests and the no-printer case build one directly.
struct TOvPrinterProfile {
  bool installed = false;     // a real printer exists
  int xDpi = 600;
  int paperCode = 9;          // Windows paper code of the current paper
  QList<int> paperCodes;      // supported Windows paper codes; empty = all
  int physicalWidth = 2100;   // tenths of a millimetre, 0 when unknown
  int physicalLength = 2970;
  int offsetLeft = 0;         // unprintable margin, tenths of a millimetre
  int offsetTop = 0;
  int copies = 1;
  bool collate = false;
};

class TQRPrinter : public QObject {
  Q_OBJECT
public:
  static constexpr int PaperSizeCount = 28;
  static constexpr int CustomPaper = 27;
  static constexpr int DefaultPaper = 0;
  static constexpr int A4Paper = 9;

  explicit TQRPrinter(QObject* parent = nullptr);
  ~TQRPrinter() override;

  // Opens the file (kept open, shared, until freed or another load) and
  // applies its header. Throws OvException "Cannot open file <name>".
  void LoadFromFile(const QString& fileName);
  // Byte copy of the opened file (through a temporary file and a rename).
  void SaveToFile(const QString& fileName);
  bool Loaded() const { return file_ != nullptr; }
  QString FileName() const;
  int PageCount() const;
  // A new picture of page 1..PageCount, nullptr outside (or when not loaded).
  // A damaged file or page raises OvException, also a picture with a record
  // that cannot be played: a page is given out whole or not at all.
  std::unique_ptr<TOvMetafile> GetPage(int page);

  int PaperSize() const { return paperSize_; }
  void SetPaperSize(int index);
  bool PaperSizeSupported(int index) const;
  static QString PaperSizeName(int index);
  static int PaperCode(int index);          // Windows paper code, -1 outside
  static int PaperIndexOfCode(int code);    // 0 when the code is not listed
  int PaperWidthValue() const;
  int PaperLengthValue() const;
  int EffectivePaperWidth() const;
  int EffectivePaperLength() const;
  int CustomWidth() const { return customWidth_; }
  int CustomLength() const { return customLength_; }
  void SetCustomWidth(int value);
  void SetCustomLength(int value);

  QPageLayout::Orientation Orientation() const { return orientation_; }
  void SetOrientation(QPageLayout::Orientation o) { orientation_ = o; }
  int Copies() const { return copies_; }
  void SetCopies(int c) { copies_ = c < 1 ? 1 : c; }
  bool Collate() const { return collate_; }
  void SetCollate(bool c) { collate_ = c; }
  int FromPage() const { return fromPage_; }
  int ToPage() const { return toPage_; }
  void SetRange(int from, int to) { fromPage_ = from; toPage_ = to; }
  // Pages to print in this order instead of the range (empty: the range).
  const QList<int>& PageList() const { return pageList_; }
  void SetPageList(const QList<int>& pages) { pageList_ = pages; }

  bool PrinterInstalled() const { return profile_.installed; }
  int PrinterXDpi() const { return profile_.xDpi; }
  QPrinter& Printer();
  // Takes over copies, collation, paper, physical size, offsets and the
  // supported sizes of Printer() (after another printer was chosen).
  void ReadPrinterSettings();
  // The same from a given profile (no real printer involved).
  void ApplyPrinterProfile(const TOvPrinterProfile& profile);
  const TOvPrinterProfile& PrinterProfile() const { return profile_; }

  // Prints the loaded report on Printer(): nothing when not loaded, or when
  // no printer is installed and Printer() is not set to PDF output.
  void PrintReport();
  bool Printing() const { return printing_; }
  // The page printed on each sheet, in order (range, copies, collation).
  QList<int> SheetPages() const;
  // The rectangle a page picture covers on a sheet, in printer dots relative
  // to the printable area's corner (negative left/top reach the sheet edge).
  QRect SheetRect(int xDpi) const;

signals:
  void printingFinished();

private:
  void ApplyToPrinter();
  // Reads and checks each of the pages once, keeping the application alive
  // in between; false when the report was closed meanwhile.
  bool CheckPages(const QList<int>& pages);

  std::unique_ptr<TOvQvxFile> file_;
  QSet<int> checkedPages_;  // pages whose picture passed OvCheckMetafile
  std::unique_ptr<QPrinter> printer_;
  TOvPrinterProfile profile_;
  int paperSize_ = DefaultPaper;
  int customWidth_ = 2100;
  int customLength_ = 2970;
  QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
  int copies_ = 1;
  bool collate_ = false;
  int fromPage_ = 0;
  int toPage_ = 0;
  QList<int> pageList_;
  bool printing_ = false;
};
