/*
 * Gets reference pictures from Inkscape and measures how far other pictures are from them. Drawing
 * goes through a cache: each metafile is looked up by a hash name, the missing ones are written to
 * a temporary folder and drawn in one run, and the results are copied into the cache. Comparing is
 * separate and needs no Inkscape: both pictures become half-size grey images, and a table of
 * summed differences then serves the page-wide figures and the search for the worst window.
 */
#include "uEmfReference.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

QString OvInkscapeProgram() { return QStandardPaths::findExecutable(QStringLiteral("inkscape")); }

namespace {
// Another Inkscape may draw differently: the program's identity is part of the key.
QByteArray ProgramStamp(const QString& program) {
  // Links are resolved first, so a new program behind the same link gets another stamp.
  const QFileInfo info(QFileInfo(program).canonicalFilePath());
  return info.filePath().toUtf8() + QByteArray::number(info.size()) + '/' +
         QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

// The name is the cache key: other bytes, another width or another program give another name, so
// old pictures never have to be invalidated, they are just no longer found.
QString CacheName(const QByteArray& emf, int width, const QByteArray& stamp) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(emf);
  hash.addData(QByteArray::number(width) + '/' + stamp);
  return QString::fromLatin1(hash.result().toHex());
}

bool Keep(const QString& png, const QString& cached) {
  QFile in(png);
  QSaveFile out(cached);  // whole or not at all, when two tests fill the cache at once
  // commit comes last in the chain: if any step before it fails, the temporary file is dropped and
  // nothing appears under the cached name.
  return in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.readAll()) == in.size() &&
         out.commit();
}
}  // namespace

QList<QImage> OvInkscapePictures(const QList<QByteArray>& emfs, int width, const QString& cacheDir, QString* error) {
  // Sized at the start, so that pictures[i] belongs to emfs[i] on every return and a picture not
  // obtained is a null image.
  QList<QImage> pictures(emfs.size());
  const QString program = OvInkscapeProgram();
  if (program.isEmpty()) {
    if (error)
      *error = QStringLiteral("inkscape is not installed");
    return pictures;
  }
  const QByteArray stamp = ProgramStamp(program);
  QDir().mkpath(cacheDir);
  QTemporaryDir work;
  QStringList inputs;
  QList<int> missing;
  for (int i = 0; i < emfs.size(); ++i) {
    const QString name = CacheName(emfs[i], width, stamp);
    pictures[i] = QImage(QDir(cacheDir).filePath(name + QStringLiteral(".png")));
    // A cached file that is absent or cannot be decoded gives a null image and is simply drawn
    // again.
    if (!pictures[i].isNull())
      continue;
    QFile f(work.filePath(name + QStringLiteral(".emf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(emfs[i]) != emfs[i].size()) {
      if (error)
        *error = QStringLiteral("cannot write %1").arg(f.fileName());
      return pictures;
    }
    // inputs and missing grow together: inputs[k] is the file of emfs[missing[k]]. The loop after
    // the run relies on this. f is closed at the end of each turn, so the data is on disk before
    // Inkscape starts.
    inputs << f.fileName();
    missing << i;
  }
  if (inputs.isEmpty())
    return pictures;
  QProcess ink;
  ink.setProcessChannelMode(QProcess::MergedChannels);
  QStringList env = QProcess::systemEnvironment();
  env << QStringLiteral("HOME=") + work.path();  // Inkscape keeps its preferences there
  ink.setEnvironment(env);
  ink.start(program, inputs + QStringList{QStringLiteral("--export-type=png"),
                                          QStringLiteral("--export-width=%1").arg(width)});
  // One minute plus five seconds per file: ten files get 110 seconds. A program that cannot be
  // started ends up here as well.
  if (!ink.waitForFinished(60000 + 5000 * int(inputs.size()))) {
    ink.kill();
    // Waits for the killed process to be gone before its working folder is removed.
    ink.waitForFinished();
    if (error)
      *error = QStringLiteral("inkscape did not finish");
    return pictures;
  }
  const QString output = QString::fromLocal8Bit(ink.readAll());
  for (int k = 0; k < missing.size(); ++k) {
    QString png = inputs[k];
    // Inkscape puts each picture beside its input under the same base name, so only the four
    // characters of the ending change.
    png.replace(png.size() - 4, 4, QStringLiteral(".png"));
    pictures[missing[k]] = QImage(png);
    // One failed metafile does not stop the others. With several failures, error keeps the text of
    // the last one.
    if (pictures[missing[k]].isNull()) {
      if (error)
        *error = QStringLiteral("inkscape drew no picture of %1: %2").arg(QFileInfo(inputs[k]).fileName(), output);
      continue;
    }
    // The result is ignored on purpose: without the cached copy the picture is only drawn again
    // next time.
    Keep(png, QDir(cacheDir).filePath(QFileInfo(png).fileName()));
  }
  return pictures;
}

namespace {
// Flattened on white (Inkscape leaves the page transparent) and scaled to
// half in grey: the blur that hides anti-aliasing.
QImage Grey(const QImage& source, QSize size) {
  QImage flat(size, QImage::Format_RGB32);
  flat.fill(Qt::white);
  // The painter is a temporary that ends with this statement, so the image is finished before it
  // is converted. The source is drawn unscaled, and what exceeds size is cut off.
  QPainter(&flat).drawImage(0, 0, source);
  return flat.convertToFormat(QImage::Format_Grayscale8)
      .scaled(size / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

TOvPictureDifference OvComparePictures(const QImage& ours, const QImage& reference, int window) {
  TOvPictureDifference d;
  // Only the common top left part is compared when the sizes differ.
  const QSize size(std::min(ours.width(), reference.width()), std::min(ours.height(), reference.height()));
  // Windows are measured in the halved images: the default of 24 picture pixels becomes 12 here.
  const int w = std::max(1, window / 2);
  if (size.width() < 2 * w || size.height() < 2 * w)
    return d;
  // Both are cut to the same size, so a and b have equal dimensions and one set of indexes fits
  // both.
  const QImage a = Grey(ours, size), b = Grey(reference, size);
  // Sums of the signed difference over the rectangle from the origin to
  // each pixel, so that every window costs four look-ups.
  const int cols = a.width() + 1;
  // One extra row and column of zeros at the top and left let windows at the edge use the same
  // formula as all others.
  std::vector<qint64> sums(size_t(cols) * (a.height() + 1), 0);
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    qint64 row = 0;
    for (int x = 0; x < a.width(); ++x) {
      row += int(pb[x]) - int(pa[x]);  // more ink in ours: positive
      sums[size_t(y + 1) * cols + x + 1] = sums[size_t(y) * cols + x + 1] + row;
    }
  }
  // Mean signed difference over a square of side pixels, taken from its four corners in the table.
  // Ink moved inside the square cancels out; a surplus of 160 in a square of side 4 gives 160 / 16
  // = 10.
  auto balance = [&](int x, int y, int side) {
    return double(sums[size_t(y + side) * cols + x + side] - sums[size_t(y) * cols + x + side] -
                  sums[size_t(y + side) * cols + x] + sums[size_t(y) * cols + x]) / (double(side) * side);
  };
  // The page as a whole in cells of 8 picture pixels, so that fine patterns
  // (hatches, dots) count by their tone and not by where their lines fall.
  double total = 0;
  qint64 strong = 0, cells = 0;
  // Cells of 4 halved pixels lie side by side without overlap; a rest of under 4 pixels at the
  // right or bottom is left out.
  for (int y = 0; y + 4 <= a.height(); y += 4)
    for (int x = 0; x + 4 <= a.width(); x += 4, ++cells) {
      const double cell = std::abs(balance(x, y, 4));
      total += cell;
      strong += cell > 64;
    }
  d.mean = cells ? total / cells : 0;
  d.strong = cells ? double(strong) / cells : 0;
  // With the default window, w is 12 and the step 3, which is 6 picture pixels or a quarter of 24.
  const int step = std::max(1, w / 4);
  for (int y = 0; y + w <= a.height(); y += step)
    for (int x = 0; x + w <= a.width(); x += step) {
      const double value = std::abs(balance(x, y, w));
      if (value > d.worstWindow) {
        d.worstWindow = value;
        // Back to picture pixels: a window found at x = 30 with w = 12 is reported at 60, 24 wide.
        d.worstWindowRect = QRect(x * 2, y * 2, w * 2, w * 2);
      }
    }
  return d;
}

QImage OvSideBySide(const QImage& ours, const QImage& reference) {
  const QSize size(ours.width() + 10 + reference.width(), std::max(ours.height(), reference.height()));
  QImage both(size, QImage::Format_RGB32);
  both.fill(Qt::gray);
  QPainter p(&both);
  p.drawImage(0, 0, ours);
  // The reference may be transparent, so it gets white paper first; the 10 pixels between the
  // pictures stay grey.
  p.fillRect(QRect(ours.width() + 10, 0, reference.width(), reference.height()), Qt::white);
  p.drawImage(ours.width() + 10, 0, reference);
  return both;
}
