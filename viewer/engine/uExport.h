#pragma once
// Whole-report and single-page export for scripts and support staff.
#include "uEmfPlayer.h"

#include <QImage>
#include <QList>
#include <QString>
#include <map>

class TQRPrinter;

// Records not drawn, by page number.
using TOvSkippedByPage = std::map<int, TOvEmfSkipped>;

// Writes every page of the loaded report as a vector PDF page of the
// report's effective paper size. Throws OvException on a file that cannot be
// written or a page that cannot be read; pdfFile is replaced only when the
// whole report was written, otherwise it stays as it was. Records the
// player passed over go to skipped when it is given. pages: these pages in
// this order (each in 1..PageCount); empty: all.
void OvExportPdf(TQRPrinter& report, const QString& pdfFile, TOvSkippedByPage* skipped = nullptr,
                 const QList<int>& pages = {});

// The whole page as an image at zoom percent, laid out as the preview lays
// it out: effective size (tenths of a millimetre) x zoom / 100 pixels, times
// dpr device pixels. Throws OvException on a page outside 1..PageCount, a
// zoom outside 2..2000, or an image too large to hold in memory.
QImage OvRenderPage(TQRPrinter& report, int page, int zoom, qreal dpr = 1.0, TOvEmfSkipped* skipped = nullptr);

// nearest(W x zoom / 100) with ties to the even integer, as the preview uses.
int OvZoomedExtent(int tenthsMm, int zoom);
