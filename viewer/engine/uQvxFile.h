#pragma once
// The saved report file: a 128-byte header and one linked record per page
// (page number, next-record offset, the page's EMF, a trailer holding the
// record's own offset). The file stays open for the life of the object and
// every read goes through one lock, because the position is shared.
#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <map>

class TOvQvxFile {
public:
  static constexpr qint64 HeaderSize = 128;

  // Throws OvException "Cannot open file <name>" when the file cannot be
  // opened and a damage message when it is too short for the header.
  explicit TOvQvxFile(const QString& fileName);

  QString FileName() const { return fileName_; }
  int PageCount() const { return pageCount_; }
  int PaperIndex() const { return paperIndex_; }     // header byte 4 as stored
  bool Landscape() const { return landscape_; }      // header byte 24 == 0
  qint64 Size() const { return size_; }

  // The EMF bytes of page 1..PageCount. Walks the links from the current
  // position (or jumps to an offset already seen); a damaged chain raises an
  // OvException naming the page instead of looping or reading past the end.
  QByteArray ReadPage(int page);

  // Copies the whole file byte for byte into target (which is replaced).
  // The copy goes through a temporary file beside the target that is renamed
  // at the end, so saving onto the opened file itself cannot destroy it.
  void CopyTo(const QString& target);

private:
  qint64 LocatePage(int page);
  qint64 LastRecordOffset();
  qint32 ReadInt32(qint64 offset);
  void CheckLink(qint64 offset, int page) const;
  [[noreturn]] void Damaged(int page, const QString& why) const;

  QString fileName_;
  QFile file_;
  QMutex lock_;
  qint64 size_ = 0;
  qint64 pos_ = HeaderSize;
  int pageCount_ = 0;
  int paperIndex_ = 0;
  bool landscape_ = false;
  std::map<int, qint64> seen_;  // page number -> record offset
};
