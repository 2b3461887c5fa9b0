/*
 * Walks a folder tree depth first and reports the files it finds through callbacks; the query
 * callback can refuse a file before it is added. One state value controls the walk: Execute takes
 * it from idle to running, Stop to stop-requested, and the walk looks at it before every entry.
 * Options and root folder can change only while idle, so one walk keeps the same settings
 * throughout.
 */
#include "FileIterator.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const QString kOnFly = QStringLiteral("Cannot change options on fly. Try later");
const QString kBusy = QStringLiteral("Iterator is not available at the moment. Please call later, but do call");

// Leaves at least one character, so the root "/" does not turn into an empty path.
QString withoutTrailingSeparator(QString folder) {
  while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\'))) folder.chop(1);
  return folder;
}

TFileInfo detailsOf(const QFileInfo& fi) {
  TFileInfo info;
  info.Size = fi.size();
  info.Time = OvPackedFileTime(fi.lastModified());
  // The file's own flag, not whether this user may write it.
  if (!(fi.permissions() & QFileDevice::WriteOwner)) info.Attr |= faReadOnly;
  if (fi.fileName().startsWith(u'.')) info.Attr |= faHidden;
  if (fi.isFile()) info.Attr |= faArchive;
  return info;
}
} // namespace

// Date in the high 16 bits, time in the low: 2024-03-05 14:30:11 gives 44<<9|3<<5|5 = 0x5865 and
// 14<<11|30<<5|5 = 0x73C5, together 0x586573C5. The year has seven bits, so years outside
// 1980..2107 give 0, as does an invalid date.
qint32 OvPackedFileTime(const QDateTime& time) {
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  if (!d.isValid() || d.year() < 1980 || d.year() > 2107) return 0;
  const quint32 date = quint32((d.year() - 1980) << 9 | d.month() << 5 | d.day());
  const quint32 clock = quint32(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
  return qint32(date << 16 | clock);
}

TFileIterator::TFileIterator(QObject* owner) : QObject(owner), rootFolder_(QDir::rootPath()) {}

void TFileIterator::checkIdle() const {
  if (state_ != stIdle) throw EFileIteratorError(kOnFly);
}

void TFileIterator::SetOptions(TFileIteratorOptions options) {
  checkIdle();
  options_ = options;
}

void TFileIterator::SetRootFolder(const QString& folder) {
  checkIdle();
  rootFolder_ = folder;
}

void TFileIterator::Execute() {
  if (state_ != stIdle) throw EFileIteratorError(kBusy);
  state_ = stRunning;
  // Goes back to idle even when a callback throws, so the iterator can be started again.
  // OnTerminate is skipped in that case, while a stopped walk still reaches it.
  struct BackToIdle {
    State& s;
    ~BackToIdle() { s = stIdle; }
  } guard{state_};
  DoActivate();
  WalkFolder(rootFolder_);
  DoTerminate();
}

void TFileIterator::Stop() {
  if (state_ == stRunning) state_ = stStopRequested;
}

void TFileIterator::WalkFolder(const QString& folder) {
  const QString base = withoutTrailingSeparator(folder);
  // Sorted by name so the order does not depend on the file system. Special
  // files (pipes, devices) are left out: reading them could block forever.
  const QFileInfoList entries = QDir(base).entryInfoList(
      QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  const QString prefix = base.endsWith(u'/') ? base : base + u'/';
  for (const QFileInfo& fi : entries) {
    // After a nested walk stops, this check on the next entry ends the outer levels too.
    if (state_ == stStopRequested) return;
    if (fi.isDir()) {
      // Linked folders are not followed: a link back up the tree would never end.
      if (!fi.fileName().startsWith(u'.') && (options_ & fiRecurseFolders) && !fi.isSymLink())
        WalkFolder(prefix + fi.fileName());
      continue;
    }
    TFileInfo info;
    if (options_ & fiDetails) info = detailsOf(fi);
    bool canAdd = true;
    const QString name = (options_ & fiPath) ? prefix + fi.fileName() : fi.fileName();
    DoAddFileQuery(name, info, canAdd);
    if (canAdd) DoAddFile(name, info);
  }
}

void TFileIterator::DoAddFile(const QString& fileName, const TFileInfo& info) {
  if (OnAddFile) OnAddFile(this, fileName, info);
}

void TFileIterator::DoAddFileQuery(const QString& fileName, const TFileInfo& info, bool& canAdd) {
  if (OnAddFileQuery) OnAddFileQuery(this, fileName, info, canAdd);
}

void TFileIterator::DoActivate() {
  if (OnActivate) OnActivate(this);
}

void TFileIterator::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}
