#include "uQvxBuilder.h"

#include <QtEndian>

namespace {
void Put32(QByteArray& b, qint64 at, qint64 v) { qToLittleEndian(qint32(v), b.data() + at); }
}  // namespace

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
    Put32(head, 4, at + 8 + pages[i].size() + 4);
    out.append(head);
    out.append(pages[i]);
    QByteArray trailer(4, '\0');
    Put32(trailer, 0, offsets[i]);
    out.append(trailer);
  }
  return out;
}
