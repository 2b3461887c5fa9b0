#pragma once
// Walks a folder tree and reports its files through events; the archive
// filer uses it to add a folder by file mask.
#include "uError.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class EFileIteratorError : public OvException {
public:
  using OvException::OvException;
};

enum TFileIteratorOption : unsigned {
  fiPath = 1u << 0,           // report Folder/Name rather than the bare name
  fiDetails = 1u << 1,        // fill TFileInfo
  fiRecurseFolders = 1u << 2, // walk sub-folders
};
using TFileIteratorOptions = unsigned;

// Windows attribute bits, the values TFileInfo::Attr carries.
enum : qint32 { faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faDirectory = 0x10, faArchive = 0x20 };

struct TFileInfo {
  qint64 Size = 0;
  qint32 Time = 0; // packed date-time stamp (local time)
  qint32 Attr = 0;
};

class TFileIterator : public QObject {
public:
  using TNotifyEvent = std::function<void(TFileIterator* sender)>;
  using TAddFileEvent = std::function<void(TFileIterator* sender, const QString& fileName, const TFileInfo& info)>;
  using TAddFileQueryEvent =
      std::function<void(TFileIterator* sender, const QString& fileName, const TFileInfo& info, bool& canAdd)>;

  explicit TFileIterator(QObject* owner = nullptr);

  TFileIteratorOptions Options() const { return options_; }
  void SetOptions(TFileIteratorOptions options);
  QString RootFolder() const { return rootFolder_; }
  void SetRootFolder(const QString& folder);

  // Walks RootFolder: OnActivate, the files, OnTerminate. A start while a walk
  // runs raises EFileIteratorError.
  void Execute();
  // Asks a running walk to stop after the current file.
  void Stop();
  bool Running() const { return state_ != stIdle; }
  bool StopRequested() const { return state_ == stStopRequested; }

  TAddFileEvent OnAddFile;
  TAddFileQueryEvent OnAddFileQuery;
  TNotifyEvent OnActivate;
  TNotifyEvent OnTerminate;

  virtual void WalkFolder(const QString& folder);

protected:
  virtual void DoAddFile(const QString& fileName, const TFileInfo& info);
  virtual void DoAddFileQuery(const QString& fileName, const TFileInfo& info, bool& canAdd);
  virtual void DoActivate();
  virtual void DoTerminate();

private:
  enum State : uint8_t { stIdle = 0, stRunning = 1, stStopRequested = 2 };
  void checkIdle() const;
  TFileIteratorOptions options_ = fiPath | fiDetails | fiRecurseFolders;
  QString rootFolder_;
  State state_ = stIdle;
};

// The packed local date-time stamp of a moment (2-second resolution).
qint32 OvPackedFileTime(const QDateTime& time);
