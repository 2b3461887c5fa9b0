/*
 * Decodes a bitmap held in a metafile record into a QImage. ReadInfo first turns the header and
 * colour table into a DibInfo, which OvDecodeDib uses to choose between embedded JPEG or PNG data,
 * run-length data and plain rows. DecodeRle and DecodeRows then write straight into the image,
 * which is filled beforehand so that pixels the data never reaches have a defined colour. Data
 * shorter than the header demands throws, while a layout that cannot be shown gives a null image.
 */
#include "uEmfDib.h"

#include "uEmfRecord.h"

#include <QtEndian>
#include <algorithm>

namespace {
// At four bytes per decoded pixel this bounds an image to 256 MiB. A bitmap of 8192 by 8192 is
// exactly at the limit and still passes.
constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;

// A width of 0 is the mark for a bitmap that cannot be shown. Height is kept positive, with the
// sign from the file moved into topDown, and masks are filled only for compression 3 and 6.
struct DibInfo {
  qint64 width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  quint32 compression = 0;
  quint32 masks[3] = {0, 0, 0};
  QVector<QRgb> colors;
};

quint32 U32(const uchar* p) { return qFromLittleEndian<quint32>(p); }

int Shift(quint32 mask) { return mask ? __builtin_ctz(mask) : 0; }
int Bits(quint32 mask) { return mask ? __builtin_popcount(mask) : 0; }
// Moves the masked bits down and stretches them to 0..255. With mask 0x7C00 the shift is 10 and
// there are 5 bits, so a stored 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255.
int Channel(quint32 value, quint32 mask) {
  const int bits = Bits(mask);
  if (bits == 0)
    return 0;
  const quint32 v = (value & mask) >> Shift(mask);
  return int(v * 255 / ((1u << std::min(bits, 31)) - 1));
}

DibInfo ReadInfo(const uchar* bmi, quint32 size, quint32 usage, const QVector<QRgb>& palette) {
  DibInfo d;
  if (size < 12)
    OvEmfInvalid();
  const quint32 headerSize = U32(bmi);
  if (headerSize > size || headerSize < 12)
    OvEmfInvalid();
  quint32 colorAt = headerSize;
  int entrySize = 4;
  quint32 used = 0;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    d.width = qFromLittleEndian<quint16>(bmi + 4);
    d.height = qFromLittleEndian<quint16>(bmi + 6);
    d.bpp = qFromLittleEndian<quint16>(bmi + 10);
    entrySize = 3;
  } else {
    if (headerSize < 40)
      OvEmfInvalid();
    d.width = qFromLittleEndian<qint32>(bmi + 4);
    const qint32 h = qFromLittleEndian<qint32>(bmi + 8);
    d.topDown = h < 0;
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    d.height = h < 0 ? -qint64(h) : h;
    d.bpp = qFromLittleEndian<quint16>(bmi + 14);
    d.compression = U32(bmi + 16);
    used = U32(bmi + 32);
    if (d.compression == 3 || d.compression == 6) {
      // Masks follow a 40-byte header; larger headers carry them inside.
      if (headerSize == 40) {
        if (size < 52)
          OvEmfInvalid();
        // The three masks take bytes 40 to 51, so the colour table can only start after them.
        colorAt = 52;
      }
      for (int i = 0; i < 3; ++i)
        d.masks[i] = U32(bmi + 40 + 4 * i);
    }
  }
  // Limiting the sides first keeps all later size arithmetic well inside 64 bits. The empty
  // DibInfo makes OvDecodeDib return a null image instead of throwing.
  if (d.width <= 0 || d.height <= 0 || d.width > 65535 || d.height > 65535 ||
      d.width * d.height > kMaxPixels)
    return DibInfo{};
  if (d.bpp <= 8 && d.bpp > 0) {
    quint32 count = used ? std::min<quint32>(used, 1u << d.bpp) : (1u << d.bpp);
    // Counts the entries that are really present, two bytes each when they are palette indexes.
    // The inner min keeps the unsigned subtraction from wrapping when the table would start past
    // the end. With a 40-byte header and 56 bytes in all, (56 - 40) / 4 leaves room for 4 entries.
    const quint32 room = (size - std::min(size, colorAt)) / (usage == 1 ? 2 : entrySize);
    count = std::min(count, room);
    for (quint32 i = 0; i < count; ++i) {
      if (usage == 1) {
        const quint16 index = qFromLittleEndian<quint16>(bmi + colorAt + 2 * i);
        d.colors.append(index < palette.size() ? palette[index] : qRgb(index & 0xFF, index & 0xFF, index & 0xFF));
      } else {
        const uchar* e = bmi + colorAt + entrySize * i;
        d.colors.append(qRgb(e[2], e[1], e[0]));
      }
    }
    // A missing table: black and white for one bit, a grey ramp otherwise.
    while (d.colors.size() < (1 << d.bpp)) {
      // Starts at the first index without an entry, so a short table keeps its own colours and
      // only the rest is made up. In a 4-bit bitmap index 5 becomes grey 5 * 255 / 15 = 85.
      const int i = int(d.colors.size());
      const int grey = d.bpp == 1 ? i * 255 : i * 255 / ((1 << d.bpp) - 1);
      d.colors.append(qRgb(grey, grey, grey));
    }
  }
  return d;
}

QRgb Color(const DibInfo& d, quint32 index) {
  return index < quint32(d.colors.size()) ? d.colors[int(index)] : qRgb(0, 0, 0);
}

void DecodeRows(const DibInfo& d, const uchar* bits, quint32 size, QImage& img, qint64 rows, bool alpha) {
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
  // 16 bytes for 15 bytes of pixels. The check below covers all rows at once, so the loop can read
  // without further tests.
  const qint64 stride = ((d.width * d.bpp + 31) / 32) * 4;
  if (stride * rows > qint64(size))
    OvEmfInvalid();
  quint32 masks[3] = {d.masks[0], d.masks[1], d.masks[2]};
  if (d.compression == 0 && d.bpp == 16) {
    masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
  } else if (d.compression == 0 && d.bpp == 32) {
    masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
  }
  for (qint64 row = 0; row < rows; ++row) {
    const uchar* src = bits + row * stride;
    // A bottom-up bitmap stores its last line first. When fewer rows than the height are decoded,
    // they therefore fill the lower end of the image.
    const qint64 y = d.topDown ? row : d.height - 1 - row;
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
    for (qint64 x = 0; x < d.width; ++x) {
      switch (d.bpp) {
        case 1: dst[x] = Color(d, (src[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: dst[x] = Color(d, (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF); break;
        case 8: dst[x] = Color(d, src[x]); break;
        case 24: dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
        case 16: {
          const quint32 v = qFromLittleEndian<quint16>(src + 2 * x);
          dst[x] = qRgb(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
          break;
        }
        case 32: {
          const quint32 v = U32(src + 4 * x);
          if (alpha) {  // premultiplied: no channel above its alpha
            const int a = int(v >> 24);
            dst[x] = qRgba(std::min(Channel(v, masks[0]), a), std::min(Channel(v, masks[1]), a),
                           std::min(Channel(v, masks[2]), a), a);
          } else {
            dst[x] = qRgb(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
          }
          break;
        }
        default: break;
      }
    }
  }
}

// RLE8/RLE4: runs and escapes; anything that would leave the bitmap stops.
void DecodeRle(const DibInfo& d, const uchar* bits, quint32 size, QImage& img) {
  const bool four = d.compression == 2;
  qint64 x = 0, row = 0;
  quint32 i = 0;
  // Pixels outside the bitmap are dropped, but x still advances, so a run that is too long does
  // not spill into the next row.
  auto put = [&](quint32 index) {
    if (x < d.width && row < d.height) {
      const qint64 y = d.topDown ? row : d.height - 1 - row;
      reinterpret_cast<QRgb*>(img.scanLine(int(y)))[x] = Color(d, index);
    }
    ++x;
  };
  while (i + 1 < size && row < d.height) {
    const quint8 count = bits[i], value = bits[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k)
        put(four ? ((k & 1) ? value & 0xF : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 1 >= size)
        break;
      // A jump right and down; the pixels passed over keep the fill colour of the image.
      x += bits[i];
      row += bits[i + 1];
      i += 2;
    } else {
      // Literal pixels, padded to an even number of bytes. Five 4-bit pixels take (5 + 1) / 2 = 3
      // bytes, and i then moves on by 4.
      const quint32 bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > size)
        OvEmfInvalid();
      for (int k = 0; k < value; ++k)
        put(four ? ((k & 1) ? bits[i + k / 2] & 0xF : bits[i + k / 2] >> 4) : bits[i + k]);
      i += (bytes + 1) & ~1u;
    }
  }
}
}  // namespace

QImage OvDecodeDib(const uchar* bmi, quint32 bmiSize, const uchar* bits, quint32 bitsSize,
                   quint32 usage, const QVector<QRgb>& palette, quint32 scans, bool alpha) {
  DibInfo d = ReadInfo(bmi, bmiSize, usage, palette);
  if (d.width == 0)
    return QImage();
  if (d.compression == 4 || d.compression == 5)  // JPEG, PNG
    return QImage::fromData(bits, int(std::min<quint32>(bitsSize, 0x7FFFFFFF)));
  const bool rle = (d.compression == 1 && d.bpp == 8) || (d.compression == 2 && d.bpp == 4);
  const bool plain = d.compression == 0 || ((d.compression == 3 || d.compression == 6) &&
                                            (d.bpp == 16 || d.bpp == 32));
  if (!rle && !plain)
    return QImage();
  if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32)
    return QImage();
  alpha = alpha && d.bpp == 32 && !rle;
  QImage img(int(d.width), int(d.height), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (img.isNull())
    return QImage();
  // Shows wherever the data sets no pixel: rows beyond scans, and run-length data that jumps or
  // ends early.
  img.fill(alpha ? Qt::transparent : Qt::white);
  if (rle)
    DecodeRle(d, bits, bitsSize, img);
  else
    DecodeRows(d, bits, bitsSize, img, scans > 0 ? std::min<qint64>(scans, d.height) : d.height, alpha);
  return img;
}
