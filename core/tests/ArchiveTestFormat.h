/*
 * Builds an archive image in memory from a list of entries and reads such an image back into a
 * list. build appends zero-filled 604-byte blocks and puts each entry's stored bytes behind them,
 * and parse follows the links from block to block. Both keep numbers as little-endian Int32. Zero
 * marks a free slot as well as the last link, which works because offset 0 belongs to the first
 * block.
 */
#pragma once
// A second, deliberately plain reading and writing of the archive layout,
// used to check the framework's archive from the outside: blocks of ten
// 60-byte slots and a link, each entry's bytes after its block, compressed
// entries as one-shot zlib streams at level 9.
#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <stdexcept>
#include <zlib.h>

namespace archive_format {

// parse fills in storedLength and position; build ignores them and works out both itself.
struct Entry {
  QByteArray name; // stored bytes
  bool compressed = false;
  QByteArray data; // uncompressed content
  qint32 storedLength = 0;
  qint32 position = 0;
};

inline QByteArray zlibPack(const QByteArray& data) {
  uLongf len = compressBound(uLong(data.size()));
  QByteArray out(qsizetype(len), 0);
  // len goes in as the room available and comes back as the real length, hence the worst-case
  // buffer and the cut afterwards.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.constData()),
                uLong(data.size()), 9) != Z_OK)
    throw std::runtime_error("compress2");
  out.truncate(qsizetype(len));
  return out;
}

inline QByteArray zlibUnpack(const QByteArray& packed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  QByteArray out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  z.avail_in = uInt(packed.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Truncated input ends here too: with nothing left to read inflate returns Z_BUF_ERROR, so the
    // loop cannot spin.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("inflate");
    }
    out.append(buf, qsizetype(sizeof buf - z.avail_out));
  }
  inflateEnd(&z);
  return out;
}

inline void put32(QByteArray& a, qsizetype at, qint32 v) { qToLittleEndian<qint32>(v, a.data() + at); }
inline qint32 get32(const QByteArray& a, qsizetype at) {
  if (at < 0 || at + 4 > a.size()) throw std::runtime_error("read past end");
  return qFromLittleEndian<qint32>(a.constData() + at);
}

inline QByteArray build(const QList<Entry>& entries) {
  QByteArray file;
  qsizetype block = 0;
  file.append(QByteArray(604, '\0'));
  for (int i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const int slot = i % 10;
    if (i > 0 && slot == 0) {
      // The size is read before the new block is appended, so the link holds that block's offset.
      // Entry 10 is the first to get here.
      put32(file, block + 600, qint32(file.size()));
      block = file.size();
      file.append(QByteArray(604, '\0'));
    }
    const QByteArray stored = e.compressed ? zlibPack(e.data) : e.data;
    const qsizetype s = block + slot * 60;
    file[s] = char(e.name.size());
    // The name must fit bytes 1 to 50 of the slot, because the compressed flag sits at 51.
    for (int k = 0; k < e.name.size(); ++k) file[s + 1 + k] = e.name[k];
    file[s + 51] = e.compressed ? 1 : 0;
    put32(file, s + 52, qint32(stored.size()));
    // An empty entry also gets a nonzero position, 604 at the least, so parse does not take it for
    // a free slot.
    put32(file, s + 56, qint32(file.size()));
    file.append(stored);
  }
  return file;
}

inline QList<Entry> parse(const QByteArray& file) {
  QList<Entry> out;
  qsizetype block = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    if (block + 604 > file.size()) throw std::runtime_error("short block");
    for (int slot = 0; slot < 10; ++slot) {
      const qsizetype s = block + slot * 60;
      Entry e;
      e.position = get32(file, s + 56);
      if (e.position == 0) return out;
      e.name = file.mid(s + 1, quint8(file[s]));
      e.compressed = file[s + 51] != 0;
      e.storedLength = get32(file, s + 52);
      const QByteArray stored = file.mid(e.position, e.storedLength);
      // mid cuts at the end of the file, so a shorter result means the entry runs past it.
      if (stored.size() != e.storedLength) throw std::runtime_error("entry past end");
      e.data = e.compressed ? zlibUnpack(stored) : stored;
      out.append(e);
    }
    block = get32(file, block + 600);
    if (block == 0) return out;
  }
  throw std::runtime_error("endless chain");
}

} // namespace archive_format
