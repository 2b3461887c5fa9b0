#pragma once
// Builds saved report files from EMF pages: a 128-byte header and one linked
// record per page (page number, next offset, EMF, own offset).
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct TOvQvxHeader {
  int paperIndex = 9;      // byte 4
  bool landscape = false;  // byte 24 == 0
  int pageCount = -1;      // byte 8; -1: the number of pages given
  char filler = 'Q';       // the bytes the viewer does not read
};

QByteArray OvBuildQvx(const QList<QByteArray>& pages, const TOvQvxHeader& header = {});
// Offsets of the page records in a file built by OvBuildQvx.
QList<qint64> OvQvxRecordOffsets(const QList<QByteArray>& pages);

// Writes a saved report of pageCount pages record by record, page(p) giving
// the EMF of page p, so a long report never sits in memory whole. The
// header's page count is pageCount.
bool OvWriteQvxFile(const QString& path, int pageCount, const std::function<QByteArray(int)>& page,
                    const TOvQvxHeader& header = {});
// A report of sample pages: page p is OvSampleReportPage((p - 1) % distinct + 1, ...).
bool OvWriteSampleReport(const QString& path, int pageCount, int distinct);
