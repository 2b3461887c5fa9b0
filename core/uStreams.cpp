#include "uStreams.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 kZBufferSize = 64 * 1024;
constexpr qint64 kCopyStart = 256;
constexpr qint64 kCopyMax = 64 * 1024;

const QString kInvalidZOp = QStringLiteral("Invalid ZStream operation!");

QString zMessage(const z_stream& z, int rc) {
  if (z.msg) return QString::fromLatin1(z.msg);
  return QString::fromLatin1(zError(rc));
}

// Reads up to count bytes; fewer only at the end of the data. Sequential
// devices (pipes, sockets) may deliver less before their end, so they are
// asked again until they have nothing more.
qint64 readSome(QIODevice* device, char* data, qint64 count) {
  if (!device->isSequential()) {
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
  if (count > 0) size = std::min(size, count);
  qint64 total = 0;
  for (;;) {
    const qint64 want = count > 0 ? std::min(count - total, size) : size;
    if (qint64(buffer.size()) < want) buffer.resize(size_t(want));
    const qint64 got = read(buffer.data(), want);
    if (got > 0) write(buffer.data(), got);
    total += got;
    if (count > 0 && total >= count) break;
    if (got < want) break;
    size = std::min(size * 4, kCopyMax);
    if (count > 0) size = std::min(size, count - total);
  }
  return total;
}

} // namespace

void OvReadBuffer(QIODevice* device, char* data, qint64 count) {
  if (readSome(device, data, count) != count) throw OvException(QStringLiteral("Stream read error"));
}

void OvWriteBuffer(QIODevice* device, const char* data, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 put = device->write(data + done, count - done);
    if (put <= 0) throw OvException(QStringLiteral("Stream write error"));
    done += put;
  }
}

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
  z_stream z{};
  std::vector<unsigned char> out = std::vector<unsigned char>(size_t(kZBufferSize));
};

TZCompressionStream::TZCompressionStream(QIODevice* dest, int zlibLevel) : d(std::make_unique<Impl>()), dest_(dest) {
  const int rc = deflateInit2(&d->z, zlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EZCompressionError(zMessage(d->z, rc));
  d->z.next_out = d->out.data();
  d->z.avail_out = uInt(d->out.size());
}

TZCompressionStream::~TZCompressionStream() { deflateEnd(&d->z); }

void TZCompressionStream::deflateChunk(int flush) {
  for (;;) {
    const int rc = deflate(&d->z, flush);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EZCompressionError(zMessage(d->z, rc));
    if (d->z.avail_out == 0 || (flush == Z_FINISH && rc == Z_STREAM_END)) {
      const qint64 n = qint64(d->out.size()) - d->z.avail_out;
      if (n > 0) OvWriteBuffer(dest_, reinterpret_cast<const char*>(d->out.data()), n);
      written_ += n;
      d->z.next_out = d->out.data();
      d->z.avail_out = uInt(d->out.size());
    }
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (d->z.avail_in == 0) {
      return;
    }
  }
}

void TZCompressionStream::Write(const char* data, qint64 count) {
  if (finished_) throw EZCompressionError(kInvalidZOp);
  while (count > 0) {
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
    done += room - d->z.avail_out;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress with input and room available: the data cannot go on.
      if (d->z.avail_in > 0 && d->z.avail_out > 0) throw EZDecompressionError(zMessage(d->z, rc));
    } else if (rc != Z_OK) {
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
  TZCompressionStream z(dest, OvZLibLevel(level));
  copyLoop([&](char* b, qint64 n) { return readSome(source, b, n); },
           [&](const char* b, qint64 n) { z.Write(b, n); }, count);
  z.Finish();
  return z.CompressedSize();
}

qint64 OvInflateStream(QIODevice* source, QIODevice* dest, qint64 count, qint64 maxOutput) {
  TZDecompressionStream z(source);
  qint64 total = 0;
  return copyLoop([&](char* b, qint64 n) { return z.Read(b, n); },
                  [&](const char* b, qint64 n) {
                    if (maxOutput >= 0 && total + n > maxOutput)
                      throw EZDecompressionError(
                          QStringLiteral("inflated data exceed the limit of %1 bytes").arg(maxOutput));
                    OvWriteBuffer(dest, b, n);
                    total += n;
                  },
                  count);
}
