#pragma once
// Saved reports for the printing and saving tests: every page carries the
// text "STRANA <n>" large enough to be found again in a printed PDF, and a
// black square whose place along the bottom tells the number too (for PDFs
// whose text was turned into pictures on the way, as through cups-pdf).
#include "OvTestSupport.h"
#include "uEmfWriter.h"
#include "uQvxBuilder.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

// The square of page n on a 300 dpi A4 page (2480 x 3508 dots).
inline QRect OvPageMark(int page) { return QRect(150 + (page - 1) * 400, 3000, 160, 160); }

inline QByteArray OvNumberedPage(int page) {
  TOvEmfWriter w = TOvEmfWriter::A4(300);
  TOvEmfFontSpec font;
  font.face = QStringLiteral("DejaVu Sans");
  font.height = -120;
  w.SetBkMode(1);
  w.Select(w.CreateFont(font));
  w.TextOut(300, 400, QStringLiteral("STRANA %1").arg(page));
  w.Rectangle(QRect(200, 300, 2200, 700));
  w.Select(w.CreateBrush(0, QColor(Qt::black)));
  w.Rectangle(OvPageMark(page));
  return w.Finish();
}

inline QByteArray OvNumberedReport(int pages) {
  QList<QByteArray> emfs;
  for (int i = 1; i <= pages; ++i) emfs << OvNumberedPage(i);
  return OvBuildQvx(emfs);
}

// The number told by the black square on a page of a PDF (0 = none found).
inline int OvPdfPageMark(const QString& pdf, int page) {
  QTemporaryDir tmp;
  const QString prefix = tmp.filePath(QStringLiteral("page"));
  QProcess render;
  render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("30"),
                                            QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                                            QStringLiteral("-l"), QString::number(page), pdf, prefix});
  render.waitForFinished(20000);
  const QImage image(prefix + QStringLiteral(".pgm"));
  if (image.isNull()) return 0;
  int found = 0;
  for (int n = 1; n <= 5; ++n) {
    // The square's centre, scaled from 300 dpi A4 to the picture.
    const QPointF c = QRectF(OvPageMark(n)).center();
    const QPoint at(int(c.x() * image.width() / 2480.0), int(c.y() * image.height() / 3508.0));
    if (image.valid(at) && qGray(image.pixel(at)) < 100) {
      if (found) return 0;  // two squares: not one of our pages
      found = n;
    }
  }
  return found;
}

// The page numbers printed on the pages of a PDF, in order (poppler's tools).
inline QList<int> OvPdfPageNumbers(const QString& pdf, QString* error) {
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf});
  info.waitForFinished(20000);
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
  if (!m.hasMatch()) {
    *error = QStringLiteral("pdfinfo: ") + QString::fromUtf8(info.readAllStandardError());
    return {};
  }
  const int pages = m.captured(1).toInt();
  QList<int> numbers;
  for (int p = 1; p <= pages; ++p) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                              QString::number(p), pdf, QStringLiteral("-")});
    text.waitForFinished(20000);
    const auto n = QRegularExpression(QStringLiteral("STRANA\\s*(\\d+)")).match(QString::fromUtf8(text.readAllStandardOutput()));
    numbers << (n.hasMatch() ? n.captured(1).toInt() : OvPdfPageMark(pdf, p));
  }
  return numbers;
}
