#pragma once
// Saved reports for the viewer's tests, built in code: a 128-byte header and
// one linked record per page, each page a small EMF with a black box whose
// place tells the pages apart.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>
#include <QtEndian>

namespace qvxfixture {

inline void Put32(QByteArray& b, qint32 v) {
  char raw[4];
  qToLittleEndian(v, raw);
  b.append(raw, 4);
}

inline void Set32(QByteArray& b, int at, qint32 v) { qToLittleEndian(v, b.data() + at); }

// An EMF of a sheet of widthMm × lengthMm (one logical unit = 0.1 mm) with
// a black rectangle over box (logical units). Empty box: a blank sheet.
inline QByteArray Emf(int widthMm, int lengthMm, const QRect& box = {}) {
  const int w = widthMm * 10, h = lengthMm * 10;
  QByteArray e;
  Put32(e, 1);  // EMR_HEADER
  Put32(e, 88);
  for (int v : {0, 0, w - 1, h - 1}) Put32(e, v);                       // bounds, device units
  for (int v : {0, 0, widthMm * 100 - 1, lengthMm * 100 - 1}) Put32(e, v);  // frame, 0.01 mm
  Put32(e, 0x464D4520);
  Put32(e, 0x10000);
  Put32(e, 0);  // total size, below
  Put32(e, 0);  // record count, below
  Put32(e, 1);  // handles (u16) + reserved (u16)
  Put32(e, 0);  // description length
  Put32(e, 0);  // description offset
  Put32(e, 0);  // palette entries
  Put32(e, w);  // reference device, pixels
  Put32(e, h);
  Put32(e, widthMm);  // reference device, millimetres
  Put32(e, lengthMm);
  int records = 1;
  if (!box.isNull()) {
    Put32(e, 37);  // EMR_SELECTOBJECT
    Put32(e, 12);
    Put32(e, qint32(0x80000004));  // BLACK_BRUSH
    Put32(e, 43);  // EMR_RECTANGLE
    Put32(e, 24);
    for (int v : {box.left(), box.top(), box.right() + 1, box.bottom() + 1}) Put32(e, v);
    records += 2;
  }
  Put32(e, 14);  // EMR_EOF
  Put32(e, 20);
  Put32(e, 0);
  Put32(e, 16);
  Put32(e, 20);
  ++records;
  Set32(e, 48, e.size());
  Set32(e, 52, records);
  return e;
}

// emf with a record that cannot be played put before its end: a polygon that
// claims 1000 points in a record holding one, then a black box across the
// sheet's lower half that is never reached. What comes before it plays.
inline QByteArray BrokenInTheMiddle(QByteArray emf) {
  QByteArray tail;
  for (int v : {3, 36, 0, 0, 10, 10, 1000, 5, 5}) Put32(tail, v);  // EMR_POLYGON
  for (int v : {37, 12, qint32(0x80000004)}) Put32(tail, v);        // black brush
  for (int v : {43, 24, 0, 1500, 100000, 100000}) Put32(tail, v);   // EMR_RECTANGLE
  const int eof = 20;
  emf.insert(emf.size() - eof, tail);
  Set32(emf, 48, int(emf.size()));
  Set32(emf, 52, qFromLittleEndian<qint32>(emf.constData() + 52) + 3);
  return emf;
}

// The saved report: paper index, landscape flag, the page pictures. The
// header may claim another page count than the pages given.
inline QByteArray Qvx(const QList<QByteArray>& pages, int paperIndex = 9, bool landscape = false, int claimedPages = -1) {
  QByteArray f(128, '\0');
  f[4] = char(paperIndex);
  Set32(f, 8, claimedPages < 0 ? int(pages.size()) : claimedPages);
  f[24] = landscape ? 0 : 1;
  for (int i = 0; i < pages.size(); ++i) {
    const int start = f.size();
    Put32(f, i + 1);
    Put32(f, start + 8 + int(pages[i].size()) + 4);
    f.append(pages[i]);
    Put32(f, start);
  }
  return f;
}

// A4 portrait pages; page k carries a box 100 units high at y = 100 * k.
inline QByteArray NumberedA4(int count) {
  QList<QByteArray> pages;
  for (int k = 1; k <= count; ++k) pages << Emf(210, 297, QRect(200, 100 * k, 1700, 100));
  return Qvx(pages);
}

inline bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace qvxfixture
