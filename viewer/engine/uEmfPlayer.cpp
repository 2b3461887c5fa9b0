/*
 * Loads a metafile from raw bytes and plays it onto a painter. FromBytes checks the header, walks
 * the record chain once and keeps the header fields with a copy of the bytes up to the chain's
 * end. Play hands the object to a TOvEmfPlayback made for that one call, so the metafile itself
 * stays unchanged. FrameInDevice gives the area to be stretched, and Picture is Play onto a fresh
 * white image.
 */
#include "uEmfPlayer.h"

#include "uEmfPlayback.h"
#include "uError.h"

#include <QPainter>
#include <QStringList>

namespace {
constexpr quint32 kEmfSignature = 0x464D4520;  // " EMF"
// The last header field read, at offset 84, ends at byte 88.
constexpr quint32 kHeaderMinimum = 88;

// QRect's corner form keeps right and bottom exactly as stored, so width() is one more than right
// minus left.
QRect RectOf(const TOvEmfRecord& r, quint64 offset) {
  return QRect(QPoint(r.I32(offset), r.I32(offset + 4)), QPoint(r.I32(offset + 8), r.I32(offset + 12)));
}
}  // namespace

void OvEmfInvalid() { throw OvException(QString::fromLatin1(OvMetafileInvalid)); }

std::unique_ptr<TOvMetafile> TOvMetafile::FromBytes(const QByteArray& emf) {
  if (emf.size() < qsizetype(kHeaderMinimum))
    OvEmfInvalid();
  const auto* data = reinterpret_cast<const uchar*>(emf.constData());
  const TOvEmfRecord all(data, quint32(emf.size()));
  const quint32 headerSize = all.U32(4);
  if (all.U32(0) != emr::Header || headerSize < kHeaderMinimum || headerSize % 4 != 0 ||
      all.U32(40) != kEmfSignature)
    OvEmfInvalid();
  const quint32 total = all.U32(48);
  if (total < headerSize || total > quint32(emf.size()))
    OvEmfInvalid();
  std::unique_ptr<TOvMetafile> mf(new TOvMetafile);
  const TOvEmfRecord header(data, headerSize);
  mf->bounds_ = RectOf(header, 8);
  mf->frame_ = RectOf(header, 24);
  mf->handles_ = header.U16(56);
  mf->device_ = QSize(header.I32(72), header.I32(76));
  mf->millimeters_ = QSize(header.I32(80), header.I32(84));
  // The chain of record sizes must fit exactly; anything after EOF is ignored.
  quint32 offset = 0;
  // The count includes the header, since the walk starts at offset 0.
  int records = 0;
  bool ended = false;
  while (offset < total && !ended) {
    if (total - offset < 8)
      OvEmfInvalid();
    const quint32 type = qFromLittleEndian<quint32>(data + offset);
    const quint32 size = qFromLittleEndian<quint32>(data + offset + 4);
    // A size of at least 8 makes the walk advance, and comparing with what is left avoids the
    // overflow that offset + size could have.
    if (size < 8 || size % 4 != 0 || size > total - offset)
      OvEmfInvalid();
    ended = type == emr::Eof;
    offset += size;
    ++records;
  }
  mf->records_ = records;
  mf->data_ = emf.left(offset);
  return mf;
}

QRectF TOvMetafile::FrameInDevice() const {
  if (device_.width() > 0 && device_.height() > 0 && millimeters_.width() > 0 &&
      millimeters_.height() > 0 && frame_.right() > frame_.left() && frame_.bottom() > frame_.top()) {
    // Pixels per 0.01 mm: 1000 pixels over 200 mm give 0.05, so a frame edge at 10000 lands on
    // pixel 500.
    const double sx = double(device_.width()) / (millimeters_.width() * 100.0);
    const double sy = double(device_.height()) / (millimeters_.height() * 100.0);
    return QRectF(QPointF(frame_.left() * sx, frame_.top() * sy),
                  QPointF(frame_.right() * sx, frame_.bottom() * sy));
  }
  // Bounds include their last pixel, hence the + 1: 0 to 99 is 100 wide, and 0 to -1 is empty,
  // which Play passes over.
  return QRectF(QPointF(bounds_.left(), bounds_.top()), QPointF(bounds_.right() + 1, bounds_.bottom() + 1));
}

QImage TOvMetafile::Picture(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Play(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

QString OvEmfSkippedText(const TOvEmfSkipped& skipped) {
  QStringList parts;
  for (const auto& [type, count] : skipped)
    parts << QStringLiteral("%1 %2").arg(OvEmfRecordName(type)).arg(count);
  return parts.join(QStringLiteral(", "));
}

void TOvMetafile::Play(QPainter& painter, const QRectF& target, TOvEmfSkipped* skipped) const {
  if (!painter.isActive() || target.isEmpty())
    return;
  const QRectF frame = FrameInDevice();
  if (!(frame.width() > 0) || !(frame.height() > 0))
    return;
  TOvEmfPlayback playback(*this, painter, target, skipped);
  playback.Run();
}
