#include "uQvxFile.h"

#include "OvSafeFile.h"
#include "uError.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QtEndian>

namespace {
constexpr qint64 RecordHead = 8;     // page number + next-record offset
constexpr qint64 Trailer = 4;
constexpr qint64 EmfMinimum = 88;    // the EMF header record
constexpr qint64 EmfBytesField = 48; // nBytes inside the EMF header
constexpr qint64 CopyBlock = 10240;
}  // namespace

TOvQvxFile::TOvQvxFile(const QString& fileName) : fileName_(fileName), file_(fileName) {
  if (QFileInfo(fileName).isDir() || !file_.open(QIODevice::ReadOnly))
    throw OvException(QStringLiteral("Cannot open file %1").arg(fileName));
  size_ = file_.size();
  if (size_ < HeaderSize)
    throw OvException(QStringLiteral("File %1 is not a saved report").arg(fileName));
  const QByteArray head = file_.read(HeaderSize);
  if (head.size() != HeaderSize)
    throw OvException(QStringLiteral("File %1 is not a saved report").arg(fileName));
  paperIndex_ = quint8(head[4]);
  pageCount_ = qMax(0, qFromLittleEndian<qint32>(head.constData() + 8));
  landscape_ = head[24] == 0;
  pos_ = HeaderSize;
}

void TOvQvxFile::Damaged(int page, const QString& why) const {
  throw OvException(QStringLiteral("Report file %1 is damaged: page %2 cannot be read (%3)")
                        .arg(fileName_).arg(page).arg(why));
}

qint32 TOvQvxFile::ReadInt32(qint64 offset) {
  char buf[4];
  if (offset < 0 || offset + 4 > size_ || !file_.seek(offset) || file_.read(buf, 4) != 4)
    throw OvException(QStringLiteral("Report file %1 is damaged: read past its end").arg(fileName_));
  return qFromLittleEndian<qint32>(buf);
}

// A record needs its head, the smallest EMF and a trailer inside the file.
void TOvQvxFile::CheckLink(qint64 offset, int page) const {
  if (offset < HeaderSize || offset + RecordHead + EmfMinimum + Trailer > size_)
    Damaged(page, QStringLiteral("link %1 outside the file").arg(offset));
}

qint64 TOvQvxFile::LastRecordOffset() {
  const qint64 last = ReadInt32(size_ - Trailer);
  CheckLink(last, pageCount_);
  return last;
}

qint64 TOvQvxFile::LocatePage(int page) {
  if (auto it = seen_.find(page); it != seen_.end())
    return it->second;
  if (page == 1)
    return HeaderSize;
  if (page == pageCount_)
    return LastRecordOffset();
  qint64 pos = pos_;
  if (pos >= size_)
    pos = LastRecordOffset();
  CheckLink(pos, page);
  const int current = ReadInt32(pos);
  const bool forward = page > current;
  // Each step visits one record; a chain that needs more steps than there
  // are pages, or than records fit in the file, is circular or broken. The
  // second bound keeps a loop under a huge stated page count from spinning.
  const qint64 fitting = (size_ - HeaderSize) / (RecordHead + EmfMinimum + Trailer) + 1;
  const qint64 limit = qMin<qint64>(pageCount_, fitting);
  for (qint64 steps = 0; steps <= limit; ++steps) {
    CheckLink(pos, page);
    const int number = ReadInt32(pos);
    if (number >= 1 && number <= pageCount_)
      seen_.emplace(number, pos);
    if (number == page)
      return pos;
    qint64 next;
    if (forward) {
      next = ReadInt32(pos + 4);
    } else {
      if (pos - Trailer < HeaderSize)
        Damaged(page, QStringLiteral("no record before offset %1").arg(pos));
      next = ReadInt32(pos - Trailer);
    }
    if (next == pos)
      Damaged(page, QStringLiteral("record at %1 links to itself").arg(pos));
    pos = next;
  }
  Damaged(page, QStringLiteral("the links do not reach it"));
}

QByteArray TOvQvxFile::ReadPage(int page) {
  QMutexLocker locker(&lock_);
  if (page < 1 || page > pageCount_)
    Damaged(page, QStringLiteral("outside 1..%1").arg(pageCount_));
  const qint64 pos = LocatePage(page);
  CheckLink(pos, page);
  if (ReadInt32(pos) != page)
    Damaged(page, QStringLiteral("record at %1 holds another page").arg(pos));
  const qint64 emfStart = pos + RecordHead;
  const qint64 length = quint32(ReadInt32(emfStart + EmfBytesField));
  if (length < EmfMinimum || emfStart + length + Trailer > size_)
    Damaged(page, QStringLiteral("picture length %1 runs past the end of the file").arg(length));
  if (!file_.seek(emfStart))
    Damaged(page, QStringLiteral("cannot seek"));
  QByteArray emf = file_.read(length);
  if (emf.size() != length)
    Damaged(page, QStringLiteral("short read"));
  seen_.emplace(page, pos);
  pos_ = emfStart + length + Trailer;
  return emf;
}

void TOvQvxFile::CopyTo(const QString& target) {
  QMutexLocker locker(&lock_);
  // Unbuffered, so that a short write (a full disk, a size limit) shows at
  // once instead of being lost in a final flush.
  OvWriteFileSafely(
      target,
      [&](QIODevice& out) {
        if (!file_.seek(0))
          throw OvException(QStringLiteral("Cannot read file %1").arg(fileName_));
        qint64 copied = 0;
        while (copied < size_) {
          const QByteArray block = file_.read(qMin(CopyBlock, size_ - copied));
          if (block.isEmpty() || out.write(block) != block.size())
            throw OvException(QStringLiteral("Cannot write file %1").arg(target));
          copied += block.size();
        }
        // The shared position must rest on a record boundary or at the end.
        pos_ = size_;
        if (out.size() != size_)
          throw OvException(QStringLiteral("Cannot write file %1").arg(target));
      },
      true);
}
