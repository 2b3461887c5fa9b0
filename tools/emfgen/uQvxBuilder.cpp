/*
 * Lays out a report file in memory or streams it to disk, and both ways must give the same bytes.
 * A 128-byte header comes first, then one record per page, with integers stored little-endian in
 * 32 bits. The streaming writer borrows the in-memory builder for the header only and then keeps
 * its own running offset, so a change to the record layout has to be made in both and in the
 * offset calculation.
 */
#include "uQvxBuilder.h"

#include "uEmfWriter.h"

#include <QFile>

#include <QtEndian>

namespace {
void Put32(QByteArray& b, qint64 at, qint64 v) { qToLittleEndian(qint32(v), b.data() + at); }
}  // namespace

// Each record adds 12 bytes to its EMF, 8 before and 4 after. Pages of 100 and 50 bytes therefore
// start at 128 and 240.
QList<qint64> OvQvxRecordOffsets(const QList<QByteArray>& pages) {
  QList<qint64> offsets;
  qint64 at = 128;
  for (const QByteArray& p : pages) {
    offsets.append(at);
    at += 8 + p.size() + 4;
  }
  return offsets;
}

QByteArray OvBuildQvx(const QList<QByteArray>& pages, const TOvQvxHeader& header) {
  QByteArray out(128, header.filler);
  out[4] = char(header.paperIndex);
  Put32(out, 8, header.pageCount < 0 ? pages.size() : header.pageCount);
  out[24] = header.landscape ? 0 : 1;
  const QList<qint64> offsets = OvQvxRecordOffsets(pages);
  for (int i = 0; i < pages.size(); ++i) {
    const qint64 at = out.size();
    QByteArray head(8, '\0');
    Put32(head, 0, i + 1);
    // For the last page this equals the file length, since no record follows it.
    Put32(head, 4, at + 8 + pages[i].size() + 4);
    out.append(head);
    out.append(pages[i]);
    QByteArray trailer(4, '\0');
    Put32(trailer, 0, offsets[i]);
    out.append(trailer);
  }
  return out;
}

bool OvWriteQvxFile(const QString& path, int pageCount, const std::function<QByteArray(int)>& page,
                    const TOvQvxHeader& header) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  TOvQvxHeader h = header;
  h.pageCount = pageCount;
  // An empty page list yields the bare header. The count was put into h first, because the default
  // of -1 would be stored here as 0 pages.
  if (f.write(OvBuildQvx({}, h)) != 128) return false;
  qint64 at = 128;
  for (int p = 1; p <= pageCount; ++p) {
    const QByteArray emf = page(p);
    QByteArray head(8, '\0'), trailer(4, '\0');
    Put32(head, 0, p);
    Put32(head, 4, at + 8 + emf.size() + 4);
    Put32(trailer, 0, at);
    if (f.write(head) != 8 || f.write(emf) != emf.size() || f.write(trailer) != 4) return false;
    at += 8 + emf.size() + 4;
  }
  return f.flush();
}

bool OvWriteSampleReport(const QString& path, int pageCount, int distinct) {
  QList<QByteArray> pages;
  for (int i = 1; i <= std::min(pageCount, distinct); ++i) pages.append(OvSampleReportPage(i, pageCount));
  return OvWriteQvxFile(path, pageCount, [&pages](int p) { return pages[(p - 1) % pages.size()]; });
}
