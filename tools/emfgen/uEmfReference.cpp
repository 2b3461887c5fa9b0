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

QString OvInkscapeProgram() { return QStandardPaths::findExecutable(QStringLiteral("inkscape")); }

namespace {
// Another Inkscape may draw differently: the program's identity is part of the key.
QByteArray ProgramStamp(const QString& program) {
  const QFileInfo info(QFileInfo(program).canonicalFilePath());
  return info.filePath().toUtf8() + QByteArray::number(info.size()) + '/' +
         QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

QString CacheName(const QByteArray& emf, int width, const QByteArray& stamp) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(emf);
  hash.addData(QByteArray::number(width) + '/' + stamp);
  return QString::fromLatin1(hash.result().toHex());
}

bool Keep(const QString& png, const QString& cached) {
  QFile in(png);
  QSaveFile out(cached);  // whole or not at all, when two tests fill the cache at once
  return in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.readAll()) == in.size() &&
         out.commit();
}
}  // namespace

QList<QImage> OvInkscapePictures(const QList<QByteArray>& emfs, int width, const QString& cacheDir, QString* error) {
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
    if (!pictures[i].isNull())
      continue;
    QFile f(work.filePath(name + QStringLiteral(".emf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(emfs[i]) != emfs[i].size()) {
      if (error)
        *error = QStringLiteral("cannot write %1").arg(f.fileName());
      return pictures;
    }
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
  if (!ink.waitForFinished(60000 + 5000 * int(inputs.size()))) {
    ink.kill();
    ink.waitForFinished();
    if (error)
      *error = QStringLiteral("inkscape did not finish");
    return pictures;
  }
  const QString output = QString::fromLocal8Bit(ink.readAll());
  for (int k = 0; k < missing.size(); ++k) {
    QString png = inputs[k];
    png.replace(png.size() - 4, 4, QStringLiteral(".png"));
    pictures[missing[k]] = QImage(png);
    if (pictures[missing[k]].isNull()) {
      if (error)
        *error = QStringLiteral("inkscape drew no picture of %1: %2").arg(QFileInfo(inputs[k]).fileName(), output);
      continue;
    }
    Keep(png, QDir(cacheDir).filePath(QFileInfo(png).fileName()));
  }
  return pictures;
}

namespace {
QImage Grey(const QImage& source, QSize size) {
  QImage flat(size, QImage::Format_RGB32);
  flat.fill(Qt::white);  // Inkscape leaves the page transparent
  QPainter(&flat).drawImage(0, 0, source);
  // Scaling down to a third is the blur.
  return flat.convertToFormat(QImage::Format_Grayscale8)
      .scaled(size / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

TOvPictureDifference OvComparePictures(const QImage& ours, const QImage& reference, int tile) {
  TOvPictureDifference d;
  const QSize size(std::min(ours.width(), reference.width()), std::min(ours.height(), reference.height()));
  if (size.width() < 3 || size.height() < 3)
    return d;
  const QImage a = Grey(ours, size), b = Grey(reference, size);
  const int t = std::max(1, tile / 3);
  const int tilesX = (a.width() + t - 1) / t, tilesY = (a.height() + t - 1) / t;
  std::vector<qint64> tileSum(size_t(tilesX) * tilesY, 0), tileCount(size_t(tilesX) * tilesY, 0);
  qint64 sum = 0, strong = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      const int diff = std::abs(int(pa[x]) - int(pb[x]));
      sum += diff;
      strong += diff > 64;
      const size_t k = size_t(y / t) * tilesX + size_t(x / t);
      tileSum[k] += diff;
      ++tileCount[k];
    }
  }
  const double n = double(a.width()) * a.height();
  d.mean = sum / n;
  d.strong = strong / n;
  for (size_t k = 0; k < tileSum.size(); ++k) {
    // Edge tiles cut short count as their share of a whole tile.
    const double value = double(tileSum[k]) / std::max<qint64>(tileCount[k], qint64(t) * t / 2);
    if (value > d.worstTile) {
      d.worstTile = value;
      d.worstTileRect = QRect(int(k % tilesX) * t * 3, int(k / tilesX) * t * 3, t * 3, t * 3);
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
  p.fillRect(QRect(ours.width() + 10, 0, reference.width(), reference.height()), Qt::white);
  p.drawImage(ours.width() + 10, 0, reference);
  return both;
}
