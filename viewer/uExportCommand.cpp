/*
 * Runs --export and --print without a window: the arguments become checked OvExportOptions, the
 * report is loaded into a TQRPrinter, and the job goes to a printer, to PNG pictures or to a PDF.
 * The steps report trouble by throwing, and OvRunExportCommand turns that into a message and a
 * return value, 1 for a bad command line and 2 for a failed job. PNG pages are read one by one on
 * the calling thread, while workers draw and write them. Skipped records are gathered by page for
 * --verbose.
 */
#include "uExportCommand.h"

#include "uEmfPlayer.h"
#include "uExport.h"
#include "uQRPrinter.h"

#include "OvSafeFile.h"
#include "uError.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextStream>

#include <cmath>
#include <deque>
#include <memory>

namespace {
constexpr int kMinDpi = 10;
constexpr int kMaxDpi = 2400;
// A whole-page picture above this many pixels would not fit in memory.
constexpr qint64 kMaxPixels = 256LL * 1024 * 1024;
// Qt's PNG writer maps quality to a zlib level by (100 - quality) * 9 / 91, so 80 gives 180 / 91 =
// 1 in whole numbers. PNG loses nothing, so this trades file size against time and not picture
// quality.
constexpr int kPngQuality = 80;

// toInt refuses fractions, trailing text and values too large for an int. Negative numbers pass
// and are left to the range checks.
int ParseNumber(const QString& option, const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok) throw OvException(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(option, text));
  return value;
}

// Remembers which options were typed, because a value alone does not tell: --zoom 100 equals the
// default, yet together with --dpi it must be refused.
struct Given {
  bool page = false, pages = false, zoom = false, dpi = false, printer = false;
};

void CheckOutput(const OvExportOptions& o, const Given& g) {
  if (o.print && !o.output.isEmpty()) throw OvException(QStringLiteral("--export and --print cannot be combined"));
  if (!o.print && o.output.isEmpty()) throw OvException(QStringLiteral("--export needs an output file"));
  if (o.input.isEmpty()) throw OvException(QStringLiteral("no input report (.QVX) given"));
  if (g.printer && !o.print) throw OvException(QStringLiteral("--printer applies to --print only"));
  if (g.page && g.pages) throw OvException(QStringLiteral("give --page or --pages, not both"));
  if (g.zoom && g.dpi) throw OvException(QStringLiteral("give --zoom or --dpi, not both"));
  // A print job has no output file, so it must return before the suffix check, which would refuse
  // the empty name.
  if (o.print) {
    if (g.page || g.zoom || g.dpi) throw OvException(QStringLiteral("--page, --zoom and --dpi apply to .png output only"));
    if (o.verbose) throw OvException(QStringLiteral("--verbose applies to --export only"));
    return;
  }
  const QString suffix = QFileInfo(o.output).suffix().toLower();
  if (suffix != QLatin1String("pdf") && suffix != QLatin1String("png"))
    throw OvException(QStringLiteral("the output must end in .pdf or .png: %1").arg(o.output));
}

// Reads o.png, so it must run after the caller has set that field. For a print job png is false,
// and CheckOutput has already refused these options.
void CheckPng(const OvExportOptions& o, const Given& g) {
  if (!o.png) {
    if (g.page || g.zoom || g.dpi) throw OvException(QStringLiteral("--page, --zoom and --dpi apply to .png output only"));
    return;
  }
  if (o.zoom < 2 || o.zoom > 2000) throw OvException(QStringLiteral("--zoom must be 2..2000, not %1").arg(o.zoom));
  // The range applies only to a dpi that was given. A typed 0 has to be refused here, because
  // PngSize takes any dpi not above 0 as a request to size by zoom.
  if (g.dpi && (o.dpi < kMinDpi || o.dpi > kMaxDpi))
    throw OvException(QStringLiteral("--dpi must be %1..%2, not %3").arg(kMinDpi).arg(kMaxDpi).arg(o.dpi));
  if (o.page < 1) throw OvException(QStringLiteral("--page must be 1 or more, not %1").arg(o.page));
  if (o.perPage() && g.page) throw OvException(QStringLiteral("an output name with %d takes --pages, not --page"));
  // A list of one page is fine without %d: "out.png" with --pages 3 writes page 3. The count
  // includes repeats, so 2,2 is refused.
  if (!o.perPage() && o.pages.size() > 1)
    throw OvException(QStringLiteral("several pages need %d in the output name (page-%d.png): %1").arg(o.output));
}

void WritePng(const QImage& image, const QString& file) {
  OvWriteFileSafely(file, [&](QIODevice& out) {
    QImageWriter writer(&out, "png");
    // zlib level 1: report pages are mostly paper and compress well anyway,
    // while the default level costs more than drawing the page.
    writer.setQuality(kPngQuality);
    // write only returns false on failure, so the exception is what carries the failure out of the
    // callback.
    if (!writer.write(image)) throw OvException(QStringLiteral("cannot write %1: %2").arg(file, writer.errorString()));
  });
}

// The page image's size: by zoom as the preview lays it out, or at dpi
// dots per inch of the report's effective paper size.
QSize PngSize(const TQRPrinter& printer, const OvExportOptions& o) {
  // Paper sizes are in tenths of a millimetre, 254 to the inch. A width of 2100 at 300 dpi gives
  // 2100 * 300 / 254 = 2480.3, so 2480 pixels.
  if (o.dpi > 0)
    return QSize(int(std::lround(printer.EffectivePaperWidth() * o.dpi / 254.0)),
                 int(std::lround(printer.EffectivePaperLength() * o.dpi / 254.0)));
  return QSize(OvZoomedExtent(printer.EffectivePaperWidth(), o.zoom), OvZoomedExtent(printer.EffectivePaperLength(), o.zoom));
}

// Draws the page picture into an image of size and writes it as PNG.
// Safe on a worker thread: the picture is its own, and so is the file.
void RenderAndWrite(const TOvMetafile* picture, QSize size, int dpi, const QString& file, TOvEmfSkipped* skipped) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage has undefined pixels. For a page without a picture this fill is all that gets
  // drawn, and the result is a white sheet.
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (picture) picture->Play(painter, QRectF(QPointF(0, 0), QSizeF(size)), skipped);
  painter.end();
  if (dpi > 0) {
    // The image stores its resolution in dots per metre: 300 dpi is 300 / 0.0254 = 11811.02,
    // rounded to 11811. When sized by zoom, no resolution is set.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
  }
  WritePng(image, file);
}

QString PngName(const OvExportOptions& o, int page) {
  // replace works in place, so it is given a copy of the output name. For page 7, page-%d.png
  // becomes page-7.png, without padding.
  QString name = o.output;
  return o.perPage() ? name.replace(QLatin1String("%d"), QString::number(page)) : name;
}

// What a worker hands back through its future; an empty error means success. Each worker fills its
// own skipped, and only the calling thread puts it into the shared map, so no lock is needed.
struct PageDone {
  QString error;
  TOvEmfSkipped skipped;
};

// Pages are read one after another (the report's file position is shared)
// and drawn and encoded on worker threads, a few at a time.
void ExportPngs(TQRPrinter& printer, const OvExportOptions& o, TOvSkippedByPage& skipped) {
  QList<int> pages = o.pages;
  // Without %d there is one file and so one page: the single entry of --pages, or else --page.
  // With %d an empty list is filled with the whole report below.
  if (!o.perPage()) pages = {o.pages.isEmpty() ? o.page : o.pages.first()};
  if (pages.isEmpty())
    for (int p = 1; p <= printer.PageCount(); ++p) pages << p;
  const QSize size = PngSize(printer, o);
  // The width is widened before multiplying, as the product can pass the int range: 50000 x 50000
  // is 2.5 billion. All pages share this size, so the check is done once, before a worker starts.
  if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
    throw OvException(QStringLiteral("a page of %1 x %2 pixels is too large for one picture").arg(size.width()).arg(size.height()));
  // The lower bound of 1 matters: with 0 the loop that drains the queue would call finishOne on an
  // empty one. With 1 each page is finished before the next is read.
  const int inFlight = std::max(1, QThread::idealThreadCount());
  std::deque<std::pair<int, QFuture<PageDone>>> running;
  // Waits for the oldest page, not for whichever is done first, so errors surface in page order.
  // The entry is taken off the queue before the throw, and the handler below then waits only for
  // the others.
  auto finishOne = [&running, &skipped] {
    const PageDone done = running.front().second.result();
    const int page = running.front().first;
    running.pop_front();
    if (!done.error.isEmpty()) throw OvException(done.error);
    skipped[page] = done.skipped;
  };
  try {
    for (int page : pages) {
      if (page > printer.PageCount())
        throw OvException(QStringLiteral("page %1 is not in the report (it has %2 pages)").arg(page).arg(printer.PageCount()));
      std::shared_ptr<const TOvMetafile> picture(printer.GetPage(page));
      const QString file = PngName(o, page);
      const int dpi = o.dpi;
      // Everything is captured by value, because this turn of the loop may be over while the
      // worker still runs. Its copy of the shared pointer keeps the picture alive until then.
      running.emplace_back(page, QtConcurrent::run([picture, size, dpi, file]() {
        PageDone done;
        // Exceptions are turned into text inside the worker. One that escaped would reach result()
        // as a QUnhandledException instead of with its own message.
        try {
          RenderAndWrite(picture.get(), size, dpi, file, &done.skipped);
        } catch (const std::exception& e) {
          done.error = QString::fromUtf8(e.what());
        }
        return done;
      }));
      while (int(running.size()) >= inFlight) finishOne();
    }
    while (!running.empty()) finishOne();
  } catch (...) {
    for (auto& r : running) r.second.waitForFinished();  // nothing left writing behind us
    throw;
  }
}

// One line per page with records that were not drawn, for support staff.
void ReportSkipped(const TOvSkippedByPage& pages, QTextStream& err) {
  bool any = false;
  // ExportPngs stores an entry for each finished page, even if nothing was skipped there, so empty
  // ones are passed over.
  for (const auto& [page, skipped] : pages)
    if (!skipped.empty()) {
      err << "QVXView: page " << page << " skipped " << OvEmfSkippedText(skipped) << "\n";
      any = true;
    }
  if (!any) err << "QVXView: no records skipped\n";
  err.flush();
}

void Print(TQRPrinter& report, const OvExportOptions& o) {
  if (!o.printer.isEmpty()) {
    // setPrinterName returns nothing that could be checked, so an unknown name is caught here by
    // its null printer info.
    if (QPrinterInfo::printerInfo(o.printer).isNull())
      throw OvException(QStringLiteral("there is no printer named %1").arg(o.printer));
    report.Printer().setPrinterName(o.printer);
    // Has to follow setPrinterName, so that it works on the chosen printer.
    report.ReadPrinterSettings();
  }
  // Printing on no printer would do nothing and look like success.
  if (!report.PrinterInstalled()) throw OvException(QStringLiteral("there is no printer to print on"));
  // The whole list is checked before the job starts, so a wrong number costs no paper. Only the
  // upper end needs it, as OvParsePageList refuses numbers below 1.
  for (int p : o.pages)
    if (p > report.PageCount())
      throw OvException(QStringLiteral("page %1 is not in the report (it has %2 pages)").arg(p).arg(report.PageCount()));
  report.SetPageList(o.pages);
  report.PrintReport();
}
}  // namespace

QString OvExportUsage() {
  return QStringLiteral(
      "Usage: QVXView --export out.pdf [--pages LIST] [--verbose] in.QVX\n"
      "       QVXView --export out.png [--page N] [--zoom Z | --dpi D] [--verbose] in.QVX\n"
      "       QVXView --export DIR/page-%d.png [--pages LIST] [--zoom Z | --dpi D] [--verbose] in.QVX\n"
      "       QVXView --print [--printer NAME] [--pages LIST] in.QVX\n"
      "  --verbose lists the records of each page that were not drawn;\n"
      "  LIST: pages and ranges such as 1-5,9 (all pages when not given); %d: the page number;\n"
      "  N from 1; Z 2..2000 (default 100, a tenth of a millimetre per pixel); D 10..2400 dots per inch\n");
}

// Only the first argument counts. In "in.QVX --export out.pdf" the option comes second, so this is
// false and the viewer's parser reports --export as unknown.
bool OvIsExportCommand(const QStringList& args) {
  return !args.isEmpty() && (args.first() == QLatin1String("--export") || args.first() == QLatin1String("--print"));
}

// Keeps order and repeats: "1-3,9,1" gives 1 2 3 9 1. Empty parts fail because toInt refuses an
// empty string, and so does "-3", which splits into an empty start and 3.
QList<int> OvParsePageList(const QString& text) {
  QList<int> pages;
  const auto bad = [&text] { return OvException(QStringLiteral("--pages needs pages such as 1-5,9, not \"%1\"").arg(text)); };
  for (const QString& part : text.split(u',')) {
    const QStringList ends = part.trimmed().split(u'-');
    if (ends.size() > 2) throw bad();
    bool ok1 = false, ok2 = false;
    const int from = ends.first().trimmed().toInt(&ok1);
    const int to = ends.size() == 2 ? ends.last().trimmed().toInt(&ok2) : from;
    // Past this line both ends are at least 1 and in order, so the subtraction below cannot
    // overflow.
    if (!ok1 || (ends.size() == 2 && !ok2) || from < 1 || to < from) throw bad();
    // A runaway range would fill memory before the page count refuses it.
    if (to - from > 1000000) throw bad();
    for (int p = from; p <= to; ++p) pages << p;
  }
  return pages;
}

OvExportOptions OvParseExportCommand(const QStringList& args) {
  OvExportOptions o;
  Given g;
  // Must name each option whose branch reads args[++i]. The check at the top of the loop relies on
  // this list to keep that index in range.
  static const QStringList kValued = {"--export", "--page", "--pages", "--zoom", "--dpi", "--printer"};
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (kValued.contains(a) && i + 1 >= args.size()) throw OvException(QStringLiteral("%1 needs a value").arg(a));
    if (a == QLatin1String("--export")) {
      o.output = args[++i];
    } else if (a == QLatin1String("--print")) {
      o.print = true;
    } else if (a == QLatin1String("--verbose")) {
      o.verbose = true;
    } else if (a == QLatin1String("--printer")) {
      o.printer = args[++i];
      g.printer = true;
    } else if (a == QLatin1String("--page")) {
      o.page = ParseNumber(a, args[++i]);
      g.page = true;
    } else if (a == QLatin1String("--pages")) {
      o.pages = OvParsePageList(args[++i]);
      g.pages = true;
    } else if (a == QLatin1String("--zoom")) {
      o.zoom = ParseNumber(a, args[++i]);
      g.zoom = true;
    } else if (a == QLatin1String("--dpi")) {
      o.dpi = ParseNumber(a, args[++i]);
      g.dpi = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      throw OvException(QStringLiteral("unknown option %1").arg(a));
    } else if (o.input.isEmpty()) {
      o.input = a;
    } else {
      throw OvException(QStringLiteral("only one input report can be exported, got also %1").arg(a));
    }
  }
  // The order counts: CheckOutput limits an export's suffix to pdf or png, so png being false then
  // means PDF, and CheckPng depends on that field.
  CheckOutput(o, g);
  o.png = !o.print && QFileInfo(o.output).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
  CheckPng(o, g);
  return o;
}

int OvRunExportCommand(const QStringList& args, QTextStream& err) {
  OvExportOptions o;
  // Mistakes in the command line get the usage text as well; failures of the job itself, in the
  // second block, get only their message.
  try {
    o = OvParseExportCommand(args);
  } catch (const OvException& e) {
    err << "QVXView: " << e.message() << "\n" << OvExportUsage();
    err.flush();
    return 1;
  }
  try {
    if (!QFileInfo(o.input).isFile()) throw OvException(QStringLiteral("Cannot open file %1").arg(o.input));
    TQRPrinter printer;
    printer.LoadFromFile(o.input);
    TOvSkippedByPage skipped;
    if (o.print)
      Print(printer, o);
    else if (o.png)
      ExportPngs(printer, o, skipped);
    else
      OvExportPdf(printer, o.output, &skipped, o.pages);
    // A print job leaves skipped empty, but CheckOutput refuses --verbose with --print, so the "no
    // records skipped" line is not written for one.
    if (o.verbose) ReportSkipped(skipped, err);
  } catch (const std::exception& e) {
    err << "QVXView: " << QString::fromUtf8(e.what()) << "\n";
    err.flush();
    return 2;
  }
  return 0;
}
