#pragma once
// Small helpers shared by the engine's tests: report files on disk and
// metafiles played onto an image.
#include "OvTestSupport.h"
#include "uEmfPlayer.h"
#include "uEmfWriter.h"
#include "uQvxBuilder.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

// Distinct small pages: each one draws a different rectangle.
inline QByteArray TinyPage(int n) {
  TOvEmfWriter w(QSize(210, 297), QSizeF(210, 297));
  w.Rectangle(QRect(QPoint(n, n), QPoint(n + 20, n + 20)));
  return w.Finish();
}

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  return OvWriteFile(path, bytes) ? path : QString();
}

// Plays emf over a white image of size pixels.
inline QImage Render(const QByteArray& emf, QSize size = QSize(100, 100)) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  TOvMetafile::FromBytes(emf)->Play(p, QRectF(QPointF(0, 0), QSizeF(size)));
  return img;
}

// A 100 x 100 device of 100 x 100 mm: logical units are pixels of the image.
inline TOvEmfWriter Canvas() { return TOvEmfWriter(QSize(100, 100), QSizeF(100, 100)); }

inline bool Near(QRgb a, QColor b, int tolerance = 40) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Number of pixels in rect darker than the threshold grey.
inline int DarkPixels(const QImage& img, const QRect& rect, int threshold = 128) {
  int n = 0;
  const QRect r = rect.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(img.pixel(x, y)) < threshold)
        ++n;
  return n;
}
