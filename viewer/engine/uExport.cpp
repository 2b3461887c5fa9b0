/*
 * Turns the pages of a loaded report into a PDF, one sheet per listed page, or into a single
 * raster image. Both routes check the report, page numbers and paper size first and throw
 * OvException on bad input, then fetch a page's metafile and play it through a QPainter over the
 * full sheet.
 */
#include "uExport.h"

#include "OvSafeFile.h"
#include "uEmfPlayer.h"
#include "uError.h"
#include "uQRPrinter.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace {
// A whole-page image above this many pixels would not fit in memory.
constexpr qint64 kMaxPixels = 256LL * 1024 * 1024;

QPageSize EffectivePageSize(const TQRPrinter& report) {
  // Paper sizes are in tenths of a millimetre, so 2100 becomes 210 mm; ExactMatch stops Qt
  // snapping to a nearby standard size.
  return QPageSize(QSizeF(report.EffectivePaperWidth() / 10.0, report.EffectivePaperLength() / 10.0),
                   QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}
}  // namespace

int OvZoomedExtent(int tenthsMm, int zoom) {
  // At zoom 100 a pixel covers a tenth of a millimetre: 2100 at zoom 50 gives 1050.
  return int(std::nearbyint(double(tenthsMm) * zoom / 100.0));
}

namespace {
void WritePdf(TQRPrinter& report, QIODevice& out, const QString& pdfFile, TOvSkippedByPage* skipped,
              const QList<int>& pages) {
  QPdfWriter writer(&out);
  writer.setCreator(QStringLiteral("QVXView"));
  writer.setResolution(1200);
  // Portrait keeps width and height as given, even for a wide sheet.
  writer.setPageLayout(QPageLayout(EffectivePageSize(report), QPageLayout::Portrait, QMarginsF()));
  QPainter painter;
  if (!painter.begin(&writer))
    throw OvException(QStringLiteral("Cannot create file %1").arg(pdfFile));
  const QRectF sheet(0, 0, writer.width(), writer.height());
  for (int i = 0; i < pages.size(); ++i) {
    const int page = pages[i];
    // The writer starts with its first page open. A page without a picture still gets its blank
    // sheet.
    if (i > 0)
      writer.newPage();
    const std::unique_ptr<TOvMetafile> picture = report.GetPage(page);
    if (picture)
      picture->Play(painter, sheet, skipped ? &(*skipped)[page] : nullptr);
  }
  // Ended explicitly because the destructor could not report a failure.
  if (!painter.end())
    throw OvException(QStringLiteral("Cannot write file %1").arg(pdfFile));
}
}  // namespace

void OvExportPdf(TQRPrinter& report, const QString& pdfFile, TOvSkippedByPage* skipped, const QList<int>& pages) {
  if (!report.Loaded())
    throw OvException(QStringLiteral("No report is loaded"));
  QList<int> list = pages;
  if (list.isEmpty())
    for (int page = 1; page <= report.PageCount(); ++page)
      list << page;
  // Checked before any output starts; duplicates pass and are written twice.
  for (int page : list)
    if (page < 1 || page > report.PageCount())
      throw OvException(QStringLiteral("page %1 is not in the report (it has %2 pages)").arg(page).arg(report.PageCount()));
  if (report.EffectivePaperWidth() <= 0 || report.EffectivePaperLength() <= 0)
    throw OvException(QStringLiteral("The report's paper size is unknown"));
  // A page that fails half way must not cost the file already there.
  OvWriteFileSafely(pdfFile, [&](QIODevice& out) { WritePdf(report, out, pdfFile, skipped, list); });
}

QImage OvRenderPage(TQRPrinter& report, int page, int zoom, qreal dpr, TOvEmfSkipped* skipped) {
  if (!report.Loaded())
    throw OvException(QStringLiteral("No report is loaded"));
  if (page < 1 || page > report.PageCount())
    throw OvException(QStringLiteral("Page %1 is outside 1..%2").arg(page).arg(report.PageCount()));
  if (zoom < 2 || zoom > 2000)
    throw OvException(QStringLiteral("Zoom %1 is outside 2..2000").arg(zoom));
  // Written as a negation so that NaN also falls back to 1.
  if (!(dpr > 0))
    dpr = 1.0;
  const int w = OvZoomedExtent(report.EffectivePaperWidth(), zoom);
  const int h = OvZoomedExtent(report.EffectivePaperLength(), zoom);
  const qint64 pw = qint64(std::ceil(w * dpr)), ph = qint64(std::ceil(h * dpr));
  // A sheet of 2100 x 2970 at zoom 2000 would need 42000 x 59400 pixels, far over the limit.
  if (w <= 0 || h <= 0 || pw * ph > kMaxPixels)
    throw OvException(QStringLiteral("A page image of %1 x %2 pixels is too large").arg(pw).arg(ph));
  const std::unique_ptr<TOvMetafile> picture = report.GetPage(page);
  QImage image(int(pw), int(ph), QImage::Format_RGB32);
  // From here the painter works in w x h units, not pw x ph.
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (picture)
    picture->Play(painter, QRectF(0, 0, w, h), skipped);
  return image;
}
