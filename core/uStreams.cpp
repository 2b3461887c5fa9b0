/*
 * Moves bytes between devices, readers and writers, plain or zlib-compressed, and builds on that
 * an archive of named entries. An archive is a chain of fixed-size directory blocks, each holding
 * entry slots and a link to the next block, with the entry data in between. TOvArchiveFiler has
 * the archive open for reading or for writing, not both, and asking for one mode closes the other.
 * Opening a filled archive for writing copies it to a temporary file, empties it and stores the
 * entries again. Compressed entries pass through a temporary file in both directions, so callers
 * see plain data through GetReader and GetWriter. Close must run to get write errors reported,
 * because the destructors swallow them.
 */
#include "uStreams.h"

#include "OvAnsi.h"
#include "uFunc.h"
#include "uMixFunc.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <zlib.h>

#include <sys/file.h>

#include <cstring>
#include <set>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 kZBufferSize = 64 * 1024;
constexpr qint64 kCopyStart = 256;
constexpr qint64 kCopyMax = 64 * 1024;

const QString kInvalidZOp = QStringLiteral("Invalid ZStream operation!");

QString zMessage(const z_stream& z, int rc) {
  // zlib sets msg only for some errors; the generic text of the return code serves for the others.
  if (z.msg) return QString::fromLatin1(z.msg);
  return QString::fromLatin1(zError(rc));
}

// Reads up to count bytes; fewer only at the end of the data. Sequential
// devices (pipes, sockets) may deliver less before their end, so they are
// asked again until they have nothing more.
qint64 readSome(QIODevice* device, char* data, qint64 count) {
  if (!device->isSequential()) {
    // A random access device delivers less than asked only at its end, so one call is enough here.
    const qint64 got = device->read(data, count);
    if (got < 0) throw OvException(QStringLiteral("Stream read error"));
    return got;
  }
  qint64 total = 0;
  while (total < count) {
    const qint64 got = device->read(data + total, count - total);
    if (got < 0) throw OvException(QStringLiteral("Stream read error"));
    if (got == 0) break;
    total += got;
  }
  return total;
}

// The copy loop shared by every helper: a buffer of 256 bytes that grows
// fourfold after each full read, to at most 64 KiB and never beyond what is
// still wanted. Exact copies insist on every byte (their reader raises at the
// end of the data); the others stop at the first short read.
template <typename ReadFn, typename WriteFn>
qint64 copyLoop(ReadFn read, WriteFn write, qint64 count) {
  std::vector<char> buffer;
  qint64 size = kCopyStart;
  // A count of 0 or less means "until the source ends". With a count of 1000 the reads are 256 and
  // then 744 bytes, because the fourfold size of 1024 is cut to what is left. With 0 they are 256,
  // 1024, 4096, 16384 and then 65536 each.
  if (count > 0) size = std::min(size, count);
  qint64 total = 0;
  for (;;) {
    const qint64 want = count > 0 ? std::min(count - total, size) : size;
    if (qint64(buffer.size()) < want) buffer.resize(size_t(want));
    const qint64 got = read(buffer.data(), want);
    if (got > 0) write(buffer.data(), got);
    total += got;
    if (count > 0 && total >= count) break;
    // A short read is the only sign of the end when no count is given, so a read function must not
    // return less than asked while more data can come. readSome and TZDecompressionStream::Read
    // keep to this.
    if (got < want) break;
    size = std::min(size * 4, kCopyMax);
    if (count > 0) size = std::min(size, count - total);
  }
  return total;
}

} // namespace

// All or nothing: data shorter than count raises, though the bytes that were read are already in
// the buffer.
void OvReadBuffer(QIODevice* device, char* data, qint64 count) {
  if (readSome(device, data, count) != count) throw OvException(QStringLiteral("Stream read error"));
}

void OvWriteBuffer(QIODevice* device, const char* data, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 put = device->write(data + done, count - done);
    // A write that accepts 0 bytes counts as a failure too; otherwise this loop would never end on
    // a device that takes nothing more.
    if (put <= 0) throw OvException(QStringLiteral("Stream write error"));
    done += put;
  }
}

// Maps the program's levels 0 to 3 to zlib's. Values below 0 store without compression, and values
// above 3 get the fastest level, not the best.
int OvZLibLevel(int level) {
  switch (level) {
  case 1: return Z_BEST_SPEED;
  case 2: return Z_DEFAULT_COMPRESSION;
  case 3: return Z_BEST_COMPRESSION;
  default: return level <= 0 ? Z_NO_COMPRESSION : Z_BEST_SPEED;
  }
}

// --- compression --------------------------------------------------------

struct TZCompressionStream::Impl {
  // The zeroed structure makes zlib use its default memory functions and leaves msg null for
  // zMessage. zlib's state points back to this structure, so it lives on the heap in Impl and must
  // not be moved once initialised.
  z_stream z{};
  std::vector<unsigned char> out = std::vector<unsigned char>(size_t(kZBufferSize));
};

TZCompressionStream::TZCompressionStream(QIODevice* dest, int zlibLevel) : d(std::make_unique<Impl>()), dest_(dest) {
  // 15 window bits give the zlib format with header and check value, which the inflateInit2 call
  // of the decompression stream expects in turn.
  const int rc = deflateInit2(&d->z, zlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EZCompressionError(zMessage(d->z, rc));
  d->z.next_out = d->out.data();
  d->z.avail_out = uInt(d->out.size());
}

// Only frees zlib's state. Output still in the buffer is not written, so a stream is complete only
// when Finish ran before.
TZCompressionStream::~TZCompressionStream() { deflateEnd(&d->z); }

// Runs deflate until the input set by the caller is used up or, with Z_FINISH, until the stream's
// end has been written. Compressed bytes collect in the 64 KiB buffer and go to dest_ when it is
// full, so after a plain Write some may still wait there, and written_ does not count them yet.
void TZCompressionStream::deflateChunk(int flush) {
  for (;;) {
    const int rc = deflate(&d->z, flush);
    // Z_BUF_ERROR only says that this call could make no progress; it is not fatal, and the
    // conditions below decide whether to go on.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EZCompressionError(zMessage(d->z, rc));
    if (d->z.avail_out == 0 || (flush == Z_FINISH && rc == Z_STREAM_END)) {
      const qint64 n = qint64(d->out.size()) - d->z.avail_out;
      if (n > 0) OvWriteBuffer(dest_, reinterpret_cast<const char*>(d->out.data()), n);
      written_ += n;
      // The buffer is emptied before the next deflate call, so each call starts with room for
      // output.
      d->z.next_out = d->out.data();
      d->z.avail_out = uInt(d->out.size());
    }
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (d->z.avail_in == 0) {
      // The input must be used up before returning, because next_in points into the caller's
      // memory, which may be gone by the next call.
      return;
    }
  }
}

void TZCompressionStream::Write(const char* data, qint64 count) {
  if (finished_) throw EZCompressionError(kInvalidZOp);
  while (count > 0) {
    // zlib counts input in 32 bits, so larger blocks go through in pieces of at most 1 GiB.
    const uInt piece = uInt(std::min<qint64>(count, 1 << 30));
    d->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    d->z.avail_in = piece;
    deflateChunk(Z_NO_FLUSH);
    data += piece;
    count -= piece;
  }
}

qint64 TZCompressionStream::Read(char*, qint64) { throw EZCompressionError(kInvalidZOp); }

void TZCompressionStream::Finish() {
  // A second call does nothing; after the first one Write raises, because nothing may follow the
  // end of a zlib stream.
  if (finished_) return;
  d->z.next_in = nullptr;
  d->z.avail_in = 0;
  deflateChunk(Z_FINISH);
  finished_ = true;
}

// --- decompression ------------------------------------------------------

struct TZDecompressionStream::Impl {
  z_stream z{};
  std::vector<unsigned char> in = std::vector<unsigned char>(size_t(kZBufferSize));
};

TZDecompressionStream::TZDecompressionStream(QIODevice* source) : d(std::make_unique<Impl>()), source_(source) {
  const int rc = inflateInit2(&d->z, 15);
  if (rc != Z_OK) throw EZDecompressionError(zMessage(d->z, rc));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&d->z); }

// Fills data from the inflated stream and returns less than count only when the compressed stream
// has ended; further calls then return 0. Input is fetched in blocks of up to 64 KiB, so the
// source may end up positioned beyond the compressed data. A caller with other data behind it must
// confine the source, as OvInflateFromReader does.
qint64 TZDecompressionStream::Read(char* data, qint64 count) {
  qint64 done = 0;
  while (done < count && !ended_) {
    if (d->z.avail_in == 0) {
      const qint64 got = readSome(source_, reinterpret_cast<char*>(d->in.data()), qint64(d->in.size()));
      // A stream cut short is damage, not an end: its check value is missing.
      if (got == 0) throw EZDecompressionError(QStringLiteral("unexpected end of compressed data"));
      d->z.next_in = d->in.data();
      d->z.avail_in = uInt(got);
    }
    const uInt room = uInt(std::min<qint64>(count - done, 1 << 30));
    d->z.next_out = reinterpret_cast<Bytef*>(data + done);
    d->z.avail_out = room;
    const int rc = inflate(&d->z, Z_NO_FLUSH);
    // avail_out now holds the room left over, so the difference is what this call produced, also
    // when the call ended the stream.
    done += room - d->z.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress with input and room available: the data cannot go on.
      if (d->z.avail_in > 0 && d->z.avail_out > 0) throw EZDecompressionError(zMessage(d->z, rc));
    } else if (rc != Z_OK) {
      // A stream that needs a preset dictionary is reported by its own text, since no dictionary
      // is ever supplied here.
      throw EZDecompressionError(rc == Z_NEED_DICT ? QStringLiteral("need dictionary") : zMessage(d->z, rc));
    }
  }
  return done;
}

void TZDecompressionStream::Write(const char*, qint64) { throw EZDecompressionError(kInvalidZOp); }

// --- helpers ------------------------------------------------------------

qint64 OvTransferStream(QIODevice* source, QIODevice* dest, qint64 count) {
  return copyLoop([&](char* b, qint64 n) { return readSome(source, b, n); },
                  [&](const char* b, qint64 n) { OvWriteBuffer(dest, b, n); }, count);
}

qint64 OvDeflateStream(QIODevice* source, QIODevice* dest, qint64 count, int level) {
  // The level is the program's 0 to 3, not zlib's own. The size is asked for after Finish, because
  // only then has the buffered rest been written and counted.
  TZCompressionStream z(dest, OvZLibLevel(level));
  copyLoop([&](char* b, qint64 n) { return readSome(source, b, n); },
           [&](const char* b, qint64 n) { z.Write(b, n); }, count);
  z.Finish();
  return z.CompressedSize();
}

// Inflates up to count bytes, or to the end of the stream when count is 0. A negative maxOutput
// sets no limit. When a positive count stops the loop early, the stream's check value may not have
// been reached and compared.
qint64 OvInflateStream(QIODevice* source, QIODevice* dest, qint64 count, qint64 maxOutput) {
  TZDecompressionStream z(source);
  qint64 total = 0;
  return copyLoop([&](char* b, qint64 n) { return z.Read(b, n); },
                  [&](const char* b, qint64 n) {
                    // Tested before the write, so dest never receives more than the limit. With a
                    // limit of 1000 and longer data, the first 256 bytes are written, and the next
                    // block of 1024 would make 1280 and raises.
                    if (maxOutput >= 0 && total + n > maxOutput)
                      throw EZDecompressionError(
                          QStringLiteral("inflated data exceed the limit of %1 bytes").arg(maxOutput));
                    OvWriteBuffer(dest, b, n);
                    total += n;
                  },
                  count);
}

// --- archive ------------------------------------------------------------

namespace {

constexpr int kFilerBuffer = 1024;

// Numbers in the archive are little-endian whatever the platform: the bytes 5C 02 00 00 give 2 *
// 256 + 92 = 604.
qint32 getInt32(const uint8_t* p) {
  return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

void putInt32(uint8_t* p, qint32 v) {
  const quint32 u = quint32(v);
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
  p[3] = uint8_t(u >> 24);
}

QString sameName(const QString& name) { return OvAnsiUpper(name); }

// Compares upper-cased names, so names differing only in case are the same entry. Returns the
// first match, or -1; the position equals the entry's index in the directory.
int indexOfName(const QStringList& names, const QString& name) {
  const QString key = sameName(name);
  for (int i = 0; i < names.size(); ++i)
    if (sameName(names[i]) == key) return i;
  return -1;
}

[[noreturn]] void damaged(const QString& why) { throw EOvArchiveDamaged(QStringLiteral("Damaged archive: %1").arg(why)); }

} // namespace

// A slot holds the name's length in byte 0, the name from byte 1, the compression flag in byte 51,
// the stored length in bytes 52 to 55 and the data position in bytes 56 to 59. The length is cut
// to the maximum so that a damaged one cannot read into the following fields.
QByteArray TOvDirSlot::NameBytes() const {
  const int n = std::min<int>(Bytes[0], kOvMaxEntryName);
  return QByteArray(reinterpret_cast<const char*>(Bytes + 1), n);
}

QString TOvDirSlot::Name() const { return OvFromAnsi(NameBytes()); }
qint32 TOvDirSlot::StoredLength() const { return getInt32(Bytes + 52); }
qint32 TOvDirSlot::DataPosition() const { return getInt32(Bytes + 56); }

// --- reader and writer streams

TOvReaderStream::TOvReaderStream(TOvReader& reader, qint64 size)
    : reader_(reader), start_(reader.Position()), size_(size) {
  // Unbuffered, because QIODevice would otherwise read ahead and the reader's position, from which
  // readData works out what is left, would no longer match what the caller has consumed.
  open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TOvReaderStream::~TOvReaderStream() {
  try {
    // The reader goes back to the window's start, however much was read. Code that needs the
    // position behind the data must set it itself.
    reader_.SetPosition(start_);
  } catch (const std::exception&) {
    // The window's start was readable once; nothing sensible is left to do.
  }
  reader_.FlushBuffer();
}

qint64 TOvReaderStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 current = reader_.Position();
  qint64 target = start_ + offset;
  if (origin == soCurrent) target = current + offset;
  else if (origin == soEnd) target = start_ + size_ - offset;
  reader_.SetPosition(target);
  // Keeps QIODevice's own position in step with the reader; it counts from the window's start and
  // cannot be negative.
  QIODevice::seek(std::max<qint64>(0, target - start_));
  return target - start_;
}

bool TOvReaderStream::seek(qint64 pos) {
  Seek(pos, soBeginning);
  return true;
}

qint64 TOvReaderStream::readData(char* data, qint64 maxSize) {
  // Cuts the request at the window's end, because the reader itself would run on into the data
  // behind it. A result of 0 there tells readSome that the data have ended.
  const qint64 left = start_ + size_ - reader_.Position();
  const qint64 n = std::min(maxSize, std::max<qint64>(0, left));
  reader_.Read(data, n);
  return n;
}

qint64 TOvReaderStream::writeData(const char*, qint64) { throw OvError(7702, 1); }

TOvWriterStream::TOvWriterStream(TOvWriter& writer) : writer_(writer), start_(writer.Position()) {
  open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TOvWriterStream::~TOvWriterStream() {
  try {
    // Unlike the reader window, this leaves the writer where the data ended. FinishEntry relies on
    // that when it computes the stored length after OvDeflateToWriter.
    writer_.FlushBuffer();
  } catch (const std::exception&) {
    // Callers that care flush before; a destructor cannot report it.
  }
}

qint64 TOvWriterStream::Seek(qint64 offset, TSeekOrigin origin) {
  const qint64 current = writer_.Position();
  qint64 target = start_ + offset;
  if (origin == soCurrent) target = current + offset;
  else if (origin == soEnd) target = current - offset;
  writer_.SetPosition(target);
  QIODevice::seek(std::max<qint64>(0, target - start_));
  return target - start_;
}

bool TOvWriterStream::seek(qint64 pos) {
  Seek(pos, soBeginning);
  return true;
}

// The highest end reached, also after seeking back: 100 bytes written, a seek to 20 and 10 more
// give a position of 30 but still a size of 100. The second term covers bytes written to the
// writer directly.
qint64 TOvWriterStream::size() const { return std::max(end_, writer_.Position() - start_); }

qint64 TOvWriterStream::readData(char*, qint64) { throw OvError(7703, 1); }

qint64 TOvWriterStream::writeData(const char* data, qint64 maxSize) {
  writer_.Write(data, maxSize);
  writer_.FlushBuffer();
  end_ = std::max(end_, writer_.Position() - start_);
  return maxSize;
}

// --- free helpers

qint64 OvTransferFromReader(TOvReader& reader, QIODevice* dest, qint64 count) {
  // Elsewhere 0 means "to the end", but a reader raises at its end instead of returning less, so
  // an exact count is required. Callers must handle empty entries themselves.
  if (count == 0) throw OvError(7704, 1);
  return copyLoop(
      [&](char* b, qint64 n) {
        reader.Read(b, n);
        return n;
      },
      [&](const char* b, qint64 n) { OvWriteBuffer(dest, b, n); }, count);
}

qint64 OvTransferToWriter(QIODevice* source, TOvWriter& writer, qint64 count) {
  return copyLoop([&](char* b, qint64 n) { return readSome(source, b, n); },
                  [&](const char* b, qint64 n) { writer.Write(b, n); }, count);
}

qint64 OvDeflateToWriter(QIODevice* source, TOvWriter& writer, qint64 count, int level) {
  TOvWriterStream stream(writer);
  return OvDeflateStream(source, &stream, count, level);
}

qint64 OvInflateFromReader(TOvReader& reader, QIODevice* dest, qint64 storedSize) {
  // The window keeps the read-ahead of the decompression within the entry's storedSize bytes, and
  // on return the reader stands at the start of the compressed data again.
  TOvReaderStream window(reader, storedSize);
  return OvInflateStream(&window, dest, 0);
}

// --- temporary files

TOvTempFile::~TOvTempFile() {
  if (!file_) return;
  file_->close();
  file_->remove();
}

// Creates the file at first use, so archives without compressed entries make none. The same file
// then serves one entry after another.
QFile& TOvTempFile::File() {
  if (!file_) {
    QString name;
    if (!OvCreateTempFile(name)) throw OvException(QStringLiteral("Cannot create file %1").arg(OvGetTempDir() + "~OVT.tmp"));
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::ReadWrite)) {
      // file_ is not set yet, so the destructor would not remove the file that was already
      // created.
      QFile::remove(name);
      throw OvException(QStringLiteral("Cannot open file %1").arg(name));
    }
    file_ = std::move(file);
  }
  return *file_;
}

void TOvTempFile::Truncate() {
  if (!file_) return;
  // resize does not move the position; without the seek the next entry would begin at the old
  // offset, behind a gap.
  file_->resize(0);
  file_->seek(0);
}

// --- directory reader

TOvDirReader::TOvDirReader(TOvReader& reader) : reader_(reader), start_(reader.Position()) {
  const qint64 fileSize = reader_.Stream().size();
  std::set<qint64> seen;
  // Collects all names and block positions in one pass and then returns the reader to the start.
  // Links are absolute file positions, and a link of 0 ends the chain.
  qint64 pos = start_;
  uint8_t block[kOvDirBlockSize];
  for (;;) {
    // Every block needs its 604 bytes inside the file, so a chain can hold no
    // more blocks than the file has room for; a link seen before is a loop.
    if (!seen.insert(pos).second) damaged(QStringLiteral("the directory blocks form a loop"));
    reader_.SetPosition(pos);
    reader_.Read(block, kOvDirBlockSize);
    blocks_.push_back(pos);
    bool last = false;
    for (int i = 0; i < kOvDirSlots && !last; ++i) {
      TOvDirSlot slot;
      memcpy(slot.Bytes, block + i * kOvDirSlotSize, kOvDirSlotSize);
      // A data position of 0 marks an unused slot and ends the directory. Slots are filled without
      // gaps, so every block before the last is full; locate depends on this to compute a slot's
      // place from its index alone.
      if (slot.DataPosition() == 0) {
        last = true;
        break;
      }
      if (slot.Bytes[0] > kOvMaxEntryName) damaged(QStringLiteral("an entry name is longer than 50 characters"));
      names_.append(slot.Name());
    }
    const qint32 link = getInt32(block + kOvDirSlots * kOvDirSlotSize);
    if (last || link == 0) break;
    if (link < 0 || link > fileSize - kOvDirBlockSize) damaged(QStringLiteral("a directory link points outside the file"));
    pos = link;
  }
  reader_.SetPosition(start_);
}

TOvDirReader::~TOvDirReader() {
  // The temporary reader works on the file owned by temp_, so it goes first.
  tempReader_.reset();
}

TOvDirSlot TOvDirReader::locate(int index) {
  if (index < 0 || index >= Count()) throw OvException(QStringLiteral("List index out of bounds (%1)").arg(index));
  // The position is restored afterwards, so ReadSlot may be called while an entry is being read,
  // as copyEntriesExcept does right after SeekIndex.
  const qint64 saved = reader_.Position();
  TOvDirSlot slot;
  reader_.SetPosition(blocks_[size_t(index / kOvDirSlots)] + qint64(index % kOvDirSlots) * kOvDirSlotSize);
  reader_.Read(slot.Bytes, kOvDirSlotSize);
  reader_.SetPosition(saved);
  return slot;
}

void TOvDirReader::ReadSlot(int index, TOvDirSlot& slot) { slot = locate(index); }

int TOvDirReader::IndexOf(const QString& name) const { return indexOfName(names_, name); }

// Makes an entry current for GetReader and EntrySize. A plain entry is read straight from the
// archive, and nothing stops the reader at its end, so the caller must keep to EntrySize. A
// compressed one is first inflated completely into the temporary file, which also yields its real
// size, as the slot knows only the stored one.
void TOvDirReader::SeekIndex(int index) {
  ReleaseEntry();
  const TOvDirSlot slot = locate(index);
  const qint64 pos = slot.DataPosition();
  const qint64 stored = slot.StoredLength();
  // Both values were widened to 64 bits, so the sum of two large 32-bit numbers cannot overflow
  // and slip past the size test.
  if (pos < 0 || stored < 0 || pos + stored > reader_.Stream().size())
    damaged(QStringLiteral("entry %1 lies outside the file").arg(slot.Name()));
  reader_.SetPosition(pos);
  entrySize_ = stored;
  compressed_ = slot.Compressed();
  if (compressed_) {
    QFile& file = temp_.File();
    entrySize_ = OvInflateFromReader(reader_, &file, stored);
    file.seek(0);
    tempReader_ = std::make_unique<TOvReader>(file, kFilerBuffer);
  }
  open_ = true;
}

void TOvDirReader::SeekName(const QString& name) {
  const int index = IndexOf(name);
  if (index < 0) throw OvError(7701, {name}, 1);
  SeekIndex(index);
}

TOvReader& TOvDirReader::GetReader() { return open_ && compressed_ ? *tempReader_ : reader_; }

void TOvDirReader::ReleaseEntry() {
  if (!open_) return;
  open_ = false;
  // The reader has to go before the file beneath it is emptied.
  tempReader_.reset();
  temp_.Truncate();
}

// --- directory writer

TOvDirWriter::TOvDirWriter(TOvWriter& writer) : writer_(writer), blockPos_(writer.Position()) {
  // Reserves the place of the first directory block, so that entry data start behind it.
  // WriteBlock fills the place in later.
  writer_.Write(block_, kOvDirBlockSize);
  writer_.FlushBuffer();
}

TOvDirWriter::~TOvDirWriter() {
  try {
    Close();
  } catch (const std::exception&) {
    // Reported by Close for owners that call it; a destructor cannot.
  }
  tempWriter_.reset();
}

void TOvDirWriter::Close() {
  // The order matters: finishing the entry enters its length in the slot, and only then is the
  // block complete enough to write. A repeated call finds nothing open or changed and just
  // flushes.
  FinishEntry();
  if (dirty_) WriteBlock();
  writer_.FlushBuffer();
}

int TOvDirWriter::IndexOf(const QString& name) const { return indexOfName(names_, name); }

void TOvDirWriter::WriteBlock() {
  writer_.FlushBuffer();
  // Block and data share one writer, so the position is saved and restored; data then continue
  // behind the last entry instead of over it.
  const qint64 saved = writer_.Position();
  writer_.SetPosition(blockPos_);
  writer_.Write(block_, kOvDirBlockSize);
  writer_.SetPosition(saved);
  dirty_ = false;
}

void TOvDirWriter::CreateEntry(const QString& name, bool compress) {
  // Must come first, because the previous entry's length goes into the current slot, which changes
  // below.
  FinishEntry();
  writer_.FlushBuffer();
  // The limit applies to the bytes of the ANSI form, not to the characters. Both name checks run
  // before the directory is touched, so a refused name adds no slot.
  const QByteArray bytes = OvToAnsi(name);
  if (bytes.size() > kOvMaxEntryName) throw OvError(7706, {name}, 1);
  if (IndexOf(name) >= 0) throw OvError(7708, {name}, 1);
  if (slot_ == kOvDirSlots - 1) {
    // The block is full, so a new one starts at the current end of the data. If that is 5000, the
    // old block gets the link 5000, the new one takes bytes 5000 to 5603, and the next entry's
    // data begin at 5604. WriteBlock must run before blockPos_ changes, or the old block would
    // land in the new one's place.
    putInt32(block_ + kOvDirSlots * kOvDirSlotSize, qint32(writer_.Position()));
    WriteBlock();
    blockPos_ = writer_.Position();
    // Zeroed, because a data position of 0 marks the unused slots and a link of 0 the end of the
    // chain.
    memset(block_, 0, sizeof block_);
    slot_ = 0;
    writer_.Write(block_, kOvDirBlockSize);
  } else {
    ++slot_;
  }
  dirty_ = true;
  uint8_t* slot = slotBytes();
  slot[0] = uint8_t(bytes.size());
  memcpy(slot + 1, bytes.constData(), size_t(bytes.size()));
  slot[51] = compress ? 1 : 0;
  putInt32(slot + 56, qint32(writer_.Position()));
  // The name is converted back from its stored bytes, so the list matches what a reader of the
  // archive will find.
  names_.append(OvFromAnsi(bytes));
  writer_.FlushBuffer();
  compressed_ = compress;
  // Data of a compressed entry collect uncompressed in the temporary file; FinishEntry deflates
  // them into the archive.
  if (compress) tempWriter_ = std::make_unique<TOvWriter>(temp_.File(), kFilerBuffer);
  open_ = true;
}

TOvWriter& TOvDirWriter::GetWriter() { return open_ && compressed_ ? *tempWriter_ : writer_; }

void TOvDirWriter::FinishEntry() {
  if (!open_) return;
  open_ = false;
  if (compressed_) {
    tempWriter_->FlushBuffer();
    tempWriter_.reset();
    QFile& file = temp_.File();
    file.seek(0);
    OvDeflateToWriter(&file, writer_, 0, 3);
    temp_.Truncate();
  }
  writer_.FlushBuffer();
  uint8_t* slot = slotBytes();
  // The length is the distance from the data position to the writer's current position: data at
  // 604 and the writer at 904 give 300. Whoever writes a plain entry must therefore leave the
  // writer at the end of its data.
  putInt32(slot + 52, qint32(writer_.Position() - getInt32(slot + 56)));
  dirty_ = true;
}

// --- entries

namespace {
// Every entry but the one named Drop (none when empty).
void copyEntriesExcept(TOvDirReader& source, TOvDirWriter& dest, bool forceCompress, const QString& drop) {
  const QString dropKey = drop.isEmpty() ? QString() : sameName(drop);
  for (int i = 0; i < source.Count(); ++i) {
    if (!dropKey.isEmpty() && sameName(source.Names()[i]) == dropKey) continue;
    // SeekIndex sets both GetReader and EntrySize, so it precedes the window. The window refers to
    // that reader and is gone at the end of each turn, before the next SeekIndex can free it.
    // Compressed entries are inflated and deflated again on the way.
    source.SeekIndex(i);
    TOvDirSlot slot;
    source.ReadSlot(i, slot);
    TOvReaderStream window(source.GetReader(), source.EntrySize());
    dest.CreateEntry(slot.Name(), forceCompress || slot.Compressed());
    OvTransferToWriter(&window, dest.GetWriter(), 0);
  }
}
} // namespace

void OvCopyArchiveEntries(TOvDirReader& source, TOvDirWriter& dest, bool forceCompress) {
  copyEntriesExcept(source, dest, forceCompress, QString());
}

void OvStoreFileInArchive(TOvDirWriter& writer, const QString& fileName, const QString& archiveName, bool compress) {
  if (writer.IndexOf(fileName) >= 0) throw OvError(7700, {fileName}, 1);
  QFile file(fileName);
  // Opened before CreateEntry, so a file that cannot be read leaves no empty entry behind.
  if (!file.open(QIODevice::ReadOnly)) throw OvException(QStringLiteral("Cannot open file %1").arg(fileName));
  QString name = archiveName.isEmpty() ? QFileInfo(fileName).fileName() : archiveName;
  // Entry names keep the backslash of their folders whatever the platform.
  name.replace(u'/', u'\\');
  writer.CreateEntry(OvAnsiUpper(name), compress);
  OvTransferToWriter(&file, writer.GetWriter(), 0);
  // Finished at once, so the length is recorded and errors of the compression surface here and not
  // at the next entry.
  writer.FinishEntry();
}

// Accepts only relative names that end in a file name. The two dots are refused as a whole part
// only: A\..\B fails, A..B passes. A trailing separator leaves an empty last part and fails as
// well.
bool OvIsSafeEntryName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'\\') || name.startsWith(u'/') || name.contains(u':')) return false;
  const QStringList parts = name.split(QRegularExpression(QStringLiteral("[\\\\/]")));
  for (const QString& part : parts)
    if (part == QLatin1String("..")) return false;
  return !parts.last().isEmpty() && !name.contains(QChar(0));
}

void OvUnpackArchiveFile(TOvDirReader& reader, const QString& name, const QString& folder) {
  const int index = reader.IndexOf(OvAnsiUpper(name));
  if (index < 0) throw OvError(7701, {name}, 1);
  // Checked before any folder or file is made, since the name becomes part of the target path.
  if (!OvIsSafeEntryName(name)) throw OvError(7707, {name}, 1);
  QString relative = name;
  relative.replace(u'\\', u'/');
  const QString target = OvNormalizeFolder(folder) + relative;
  const QString targetFolder = QFileInfo(target).path();
  if (!QFileInfo(targetFolder).isDir() && !OvCreateDir(targetFolder)) throw OvError(7705, {targetFolder}, 1);
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw OvException(QStringLiteral("Cannot create file %1").arg(target));
  reader.SeekIndex(index);
  // An empty entry leaves the empty file just created; OvTransferFromReader would raise on a count
  // of 0.
  if (reader.EntrySize() > 0) OvTransferFromReader(reader.GetReader(), &file, reader.EntrySize());
  reader.ReleaseEntry();
}

bool OvMatchesMask(const QString& fileName, const QString& mask) {
  // The expression is anchored, so the mask must fit the whole name: *.txt matches A.TXT but not
  // a.txt.bak.
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                              QRegularExpression::CaseInsensitiveOption);
  return re.match(fileName).hasMatch();
}

// --- archive filer

TOvArchiveFiler::TOvArchiveFiler(const QString& fileName, uint16_t mode)
    : fileName_(fileName), iterator_(std::make_unique<TFileIterator>()) {
  // Replaced before the bits of mode are taken apart. An existing archive is kept, not emptied: a
  // file is only created below when none exists.
  if (mode == fmCreate) mode = fmOpenReadWrite | fmShareExclusive;
  if (!QFileInfo::exists(fileName)) {
    QFile create(fileName);
    if (!create.open(QIODevice::WriteOnly)) throw OvException(QStringLiteral("Cannot create file %1").arg(fileName));
  }
  // Writing needs reading too: every opening for writing copies the old entries.
  const int access = mode & 0x3;
  file_ = std::make_unique<QFile>(fileName);
  if (!file_->open(access == fmOpenRead ? QIODevice::ReadOnly : QIODevice::ReadWrite))
    throw OvException(QStringLiteral("Cannot open file %1").arg(fileName));
  // Sharing modes become advisory locks: deny write takes a shared lock,
  // exclusive and deny read an exclusive one.
  const int share = mode & 0xF0;
  int lock = 0;
  if (share == fmShareDenyWrite) lock = LOCK_SH;
  else if (share == fmShareExclusive || share == fmShareDenyRead) lock = LOCK_EX;
  // LOCK_NB makes a conflicting lock fail at once instead of waiting for the other holder. Other
  // sharing modes take no lock.
  if (lock && flock(file_->handle(), lock | LOCK_NB) != 0)
    throw OvException(QStringLiteral("Cannot open file %1").arg(fileName));
}

TOvArchiveFiler::~TOvArchiveFiler() {
  // The directory objects work on the reader and writer, and those on the file, so they are
  // destroyed from the top down. An open directory writer still completes the archive here, but
  // its errors are lost.
  dirReader_.reset();
  dirWriter_.reset();
  reader_.reset();
  writer_.reset();
  file_.reset();
  iterator_.reset();
}

void TOvArchiveFiler::closeReading() {
  dirReader_.reset();
  reader_.reset();
}

void TOvArchiveFiler::closeWriting() {
  if (!dirWriter_) return;
  // Called explicitly because it can raise here, whereas the destructor would swallow the error.
  dirWriter_->Close();
  dirWriter_.reset();
  writer_->FlushBuffer();
  writer_.reset();
}

void TOvArchiveFiler::Close() {
  closeWriting();
  closeReading();
}

// Opens the archive for reading, completing a pending write first. The reference, like that of
// GetDirWriter, holds only until the other mode is requested or Close is called.
TOvDirReader& TOvArchiveFiler::GetDirReader() {
  if (dirReader_) return *dirReader_;
  if (dirWriter_) closeWriting();
  file_->seek(0);
  reader_ = std::make_unique<TOvReader>(*file_, kFilerBuffer);
  dirReader_ = std::make_unique<TOvDirReader>(*reader_);
  return *dirReader_;
}

// Opens the archive for writing. When it has content, the whole file is copied aside and rebuilt,
// so each change from reading to writing costs a full pass over the archive; group the writes
// together.
TOvDirWriter& TOvArchiveFiler::GetDirWriter() {
  if (dirWriter_) return *dirWriter_;
  closeReading();
  file_->seek(0);
  TOvTempFile copy;
  const bool hadEntries = file_->size() > 0;
  if (hadEntries) {
    OvTransferStream(file_.get(), &copy.File(), 0);
    // rebuildFrom opens the copy by its name through a second file object, so bytes still in this
    // one's buffer would be missing there.
    copy.File().flush();
    if (!file_->resize(0)) throw OvException(QStringLiteral("Stream write error"));
  }
  file_->seek(0);
  writer_ = std::make_unique<TOvWriter>(*file_, kFilerBuffer);
  dirWriter_ = std::make_unique<TOvDirWriter>(*writer_);
  if (hadEntries) {
    try {
      rebuildFrom(copy.File().fileName());
    } catch (...) {
      // The old content must not be lost with a failed rebuild: put it back.
      dirWriter_.reset();
      writer_.reset();
      // Emptied only after both writers are gone, because destroying them still writes to the
      // file.
      file_->resize(0);
      file_->seek(0);
      copy.File().seek(0);
      OvTransferStream(&copy.File(), file_.get(), 0);
      file_->flush();
      throw;
    }
  }
  return *dirWriter_;
}

void TOvArchiveFiler::rebuildFrom(const QString& copy) {
  TOvArchiveFiler old(copy, fmOpenRead | fmShareExclusive);
  copyEntriesExcept(old.GetDirReader(), *dirWriter_, false, dropName_);
}

bool TOvArchiveFiler::RemoveEntry(const QString& name) {
  // A new archive has no directory yet, so nothing to look up.
  if (!dirWriter_ && file_->size() == 0) return false;
  // Names may switch an idle filer to reading; the Close that follows ends whichever mode is
  // active.
  if (indexOfName(Names(), name) < 0) return false;
  // The rebuild of the next opening for writing is what leaves it out.
  Close();
  // Close had to come before this, since GetDirWriter returns a writer that is already open
  // without rebuilding. The name is cleared on both ways out, or a later rebuild would drop an
  // entry stored under it since. Afterwards the archive stays open for writing.
  dropName_ = name;
  try {
    GetDirWriter();
  } catch (...) {
    dropName_.clear();
    throw;
  }
  dropName_.clear();
  return true;
}

QStringList TOvArchiveFiler::Names() {
  // Answered from the open writer, as switching to reading would make the next store rebuild the
  // archive.
  if (dirWriter_) return dirWriter_->Names();
  return GetDirReader().Names();
}

void TOvArchiveFiler::StoreFile(const QString& fileName, const QString& archiveName, bool compress) {
  OvStoreFileInArchive(GetDirWriter(), fileName, archiveName, compress);
}

void TOvArchiveFiler::UnpackFile(const QString& name, const QString& folder) {
  bool extract = true;
  // The handler can skip the entry by setting extract to false; without a handler it is unpacked.
  if (OnUnpackFile) OnUnpackFile(this, name, extract);
  if (extract) OvUnpackArchiveFile(GetDirReader(), name, folder);
}

void TOvArchiveFiler::UnpackAll(const QString& folder) {
  const QStringList names = Names();
  for (const QString& name : names) UnpackFile(name, folder);
}

int TOvArchiveFiler::AddFolder(const QString& folder, const QString& mask) {
  FileMask = mask;
  // Without a trailing separator, which the + 1 in the handler below counts on.
  BaseFolder = OvRemoveBackslash(folder);
  const QString self = QFileInfo(fileName_).canonicalFilePath();
  int added = 0;
  TFileIterator& it = *iterator_;
  it.SetOptions(fiPath | fiRecurseFolders);
  it.SetRootFolder(BaseFolder);
  // The handlers below point into this frame: whatever ends the walk, the
  // iterator gets its own handlers back before the frame is gone.
  struct RestoreHandlers {
    TFileIterator& it;
    TFileIterator::TAddFileQueryEvent query = std::move(it.OnAddFileQuery);
    TFileIterator::TAddFileEvent add = std::move(it.OnAddFile);
    ~RestoreHandlers() {
      it.OnAddFileQuery = std::move(query);
      it.OnAddFile = std::move(add);
    }
  } restore{it};
  it.OnAddFileQuery = [&](TFileIterator*, const QString& name, const TFileInfo&, bool& canAdd) {
    // The archive never swallows itself when it lies inside the folder.
    canAdd = OvMatchesMask(QFileInfo(name).fileName(), FileMask) && QFileInfo(name).canonicalFilePath() != self;
  };
  it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo&) {
    // Entries are named relative to the folder: with the base /data/in, the file
    // /data/in/sub/a.txt gives sub/a.txt and is stored as SUB\A.TXT. An error, such as a name
    // already present, ends the walk, and the entries stored so far remain.
    StoreFile(name, name.mid(BaseFolder.size() + 1), true);
    ++added;
  };
  it.Execute();
  return added;
}
