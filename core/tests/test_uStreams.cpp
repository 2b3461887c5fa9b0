// Copy, deflate and inflate helpers: buffer growth, level mapping, zlib
// output checked against zlib's own one-shot functions, and damaged input.
#include "uStreams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QRandomGenerator>

namespace {

// A readable device that records the size of every read asked of it.
class RecordingDevice : public QIODevice {
public:
  explicit RecordingDevice(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  QList<qint64> requests;
  bool isSequential() const override { return false; }
  qint64 size() const override { return data_.size(); }

protected:
  qint64 readData(char* out, qint64 max) override {
    requests.append(max);
    const qint64 n = std::min<qint64>(max, data_.size() - pos_);
    memcpy(out, data_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray data_;
  qint64 pos_ = 0;
};

QByteArray mixedData(qint64 size, quint32 seed) {
  QRandomGenerator rng(seed);
  QByteArray out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng.bounded(2)) {
      out += QByteArray("Pozdrav z archivu, ") + QByteArray::number(rng.bounded(1000)) + '\n';
    } else {
      for (int i = 0; i < 64; ++i) out += char(rng.bounded(256));
    }
  }
  out.truncate(size);
  return out;
}

QByteArray zlibCompress(const QByteArray& data, int zlevel) {
  uLongf len = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(len), 0);
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.constData()),
                      uLong(data.size()), zlevel),
            Z_OK);
  out.truncate(qsizetype(len));
  return out;
}

QByteArray deflateBytes(const QByteArray& data, int level, qint64 count = 0) {
  QBuffer src, dst;
  src.setData(data);
  src.open(QIODevice::ReadOnly);
  dst.open(QIODevice::WriteOnly);
  const qint64 n = OvDeflateStream(&src, &dst, count, level);
  EXPECT_EQ(n, dst.data().size());
  return dst.data();
}

QByteArray inflateBytes(const QByteArray& data, qint64 count = 0, qint64 maxOutput = -1) {
  QBuffer src, dst;
  src.setData(data);
  src.open(QIODevice::ReadOnly);
  dst.open(QIODevice::WriteOnly);
  const qint64 n = OvInflateStream(&src, &dst, count, maxOutput);
  EXPECT_EQ(n, dst.data().size());
  return dst.data();
}

} // namespace

TEST(StreamHelpers, LevelMapping) {
  const struct { int level, zlib; } cases[] = {
      {-7, 0}, {-1, 0}, {0, 0}, {1, 1}, {2, Z_DEFAULT_COMPRESSION}, {3, 9}, {4, 1}, {99, 1}};
  for (const auto& c : cases) EXPECT_EQ(OvZLibLevel(c.level), c.zlib) << c.level;
}

TEST(StreamHelpers, DeflateMatchesZlibAtMappedLevel) {
  const QByteArray data = mixedData(300000, 7);
  // Stored blocks (level 0) follow the pieces the input came in, so only the
  // compressing levels can be compared byte for byte with a one-shot call.
  const struct { int level, zlib; } cases[] = {{1, 1}, {2, Z_DEFAULT_COMPRESSION}, {3, 9}, {4, 1}};
  for (const auto& c : cases) {
    const QByteArray ours = deflateBytes(data, c.level);
    EXPECT_EQ(ours, zlibCompress(data, c.zlib)) << "level " << c.level;
    EXPECT_EQ(inflateBytes(ours), data) << "level " << c.level;
  }
  for (int level : {0, -2}) {
    const QByteArray stored = deflateBytes(data, level);
    EXPECT_GT(stored.size(), data.size()) << "level " << level;
    EXPECT_EQ(inflateBytes(stored), data) << "level " << level;
  }
  // Level 4 is not 3: the fastest setting gives a different (larger) stream.
  EXPECT_NE(deflateBytes(data, 4), deflateBytes(data, 3));
}

TEST(StreamHelpers, EmptyInputIsTheEightByteStream) {
  EXPECT_EQ(deflateBytes(QByteArray(), 3), QByteArray::fromHex("78da030000000001"));
  EXPECT_EQ(inflateBytes(QByteArray::fromHex("78da030000000001")), QByteArray());
}

TEST(StreamHelpers, RoundTripsAndCounts) {
  const QByteArray data = mixedData(200000, 11);
  const qint64 sizes[] = {0, 1, 255, 256, 257, 1024, 65536, 65537, 200000};
  for (qint64 size : sizes) {
    const QByteArray part = data.left(size);
    // Count limits what is taken from the source.
    EXPECT_EQ(inflateBytes(deflateBytes(data, 3, size == 0 ? 0 : size)), size == 0 ? data : part) << size;
    // Count limits what inflate delivers.
    if (size > 0) {
      EXPECT_EQ(inflateBytes(deflateBytes(data, 2), size), part) << size;
    }
  }
}

TEST(StreamHelpers, TransferGrowsBufferFourfoldUpTo64K) {
  const struct {
    qint64 available, count;
    QList<qint64> reads;
    qint64 result;
  } cases[] = {
      // Until exhausted: 256, 1K, 4K, 16K, 64K, 64K ... until the short read.
      {200000, 0, {256, 1024, 4096, 16384, 65536, 65536, 65536}, 200000},
      // A short first read stops at once.
      {100, 0, {256}, 100},
      // Never beyond the bytes still wanted.
      {200000, 3000, {256, 1024, 1720}, 3000},
      {200000, 100, {100}, 100},
      // Count larger than the data: the short read ends it.
      {500, 5000, {256, 1024}, 500},
  };
  for (const auto& c : cases) {
    RecordingDevice src(QByteArray(c.available, 'x'));
    QBuffer dst;
    dst.open(QIODevice::WriteOnly);
    EXPECT_EQ(OvTransferStream(&src, &dst, c.count), c.result) << c.available << "/" << c.count;
    EXPECT_EQ(dst.data().size(), c.result);
    EXPECT_EQ(src.requests, c.reads) << c.available << "/" << c.count;
  }
}

TEST(StreamHelpers, DamagedStreamsFail) {
  const QByteArray good = deflateBytes(mixedData(100000, 3), 3);
  QByteArray flipped = good;
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
  QByteArray badCheck = good;
  badCheck[badCheck.size() - 1] = char(badCheck[badCheck.size() - 1] ^ 1);
  const struct {
    const char* what;
    QByteArray data;
  } cases[] = {
      {"truncated", good.left(good.size() - 10)},
      {"only header", good.left(2)},
      {"empty", QByteArray()},
      {"flipped byte", flipped},
      {"bad checksum", badCheck},
      {"not zlib", QByteArray("PK\x03\x04 this is not a zlib stream")},
      {"raw deflate", good.mid(2)},
  };
  for (const auto& c : cases) EXPECT_THROW(inflateBytes(c.data), EZDecompressionError) << c.what;
}

TEST(StreamHelpers, InflateRefusesOutputBeyondMaximum) {
  const QByteArray bomb = deflateBytes(QByteArray(10 * 1024 * 1024, '\0'), 3);
  ASSERT_LT(bomb.size(), 20000);
  QBuffer src, dst;
  src.setData(bomb);
  src.open(QIODevice::ReadOnly);
  dst.open(QIODevice::WriteOnly);
  EXPECT_THROW(OvInflateStream(&src, &dst, 0, 100000), EZDecompressionError);
  EXPECT_LE(dst.data().size(), 100000);
  // Exactly at the limit is fine, and so is a Count within it.
  EXPECT_EQ(inflateBytes(deflateBytes(QByteArray(5000, 'a'), 3), 0, 5000).size(), 5000);
  EXPECT_EQ(inflateBytes(bomb, 4096, 100000).size(), 4096);
}

TEST(StreamHelpers, WrongDirectionIsInvalidZStreamOperation) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  TZCompressionStream c(&buf, 9);
  char b[4];
  try {
    c.Read(b, 4);
    FAIL() << "reading a compression stream must fail";
  } catch (const EZCompressionError& e) {
    EXPECT_EQ(e.message(), "Invalid ZStream operation!");
  }
  TZDecompressionStream dz(&buf);
  try {
    dz.Write(b, 4);
    FAIL() << "writing a decompression stream must fail";
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.message(), "Invalid ZStream operation!");
  }
}
