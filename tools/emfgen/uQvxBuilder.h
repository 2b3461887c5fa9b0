#pragma once
// Builds saved report files from EMF pages: a 128-byte header and one linked
// record per page (page number, next offset, EMF, own offset).
#include <QByteArray>
#include <QList>

struct TOvQvxHeader {
  int paperIndex = 9;      // byte 4
  bool landscape = false;  // byte 24 == 0
  int pageCount = -1;      // byte 8; -1: the number of pages given
  char filler = 'Q';       // the bytes the viewer does not read
};

QByteArray OvBuildQvx(const QList<QByteArray>& pages, const TOvQvxHeader& header = {});
// Offsets of the page records in a file built by OvBuildQvx.
QList<qint64> OvQvxRecordOffsets(const QList<QByteArray>& pages);
