#pragma once
// Archive files of named entries (stored or zlib-compressed) and the stream
// helpers that copy, compress and decompress; the TCP framing uses the same
// helpers. Everything works on QIODevice with fixed-size buffers, so memory
// does not grow with the amount of data.
#include "FileIterator.h"
#include "uBaseObjects.h"
#include "uError.h"

#include <QFile>

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// zlib failures, with zlib's own message.
class EZLibError : public OvException {
public:
  using OvException::OvException;
};
class EZCompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
  using EZLibError::EZLibError;
};

// The framework's compression levels 0..3 as zlib levels: 0 -> 0, 1 -> 1,
// 2 -> zlib default, 3 -> 9; below 0 is 0 and above 3 is 1.
int OvZLibLevel(int level);

// Compresses everything written to it into a zlib stream (window bits 15,
// memory level 8, default strategy) on Dest, through a 64 KiB buffer.
// Finish() completes the stream; without it the output stays incomplete.
class TZCompressionStream {
public:
  TZCompressionStream(QIODevice* dest, int zlibLevel);
  ~TZCompressionStream();
  TZCompressionStream(const TZCompressionStream&) = delete;
  TZCompressionStream& operator=(const TZCompressionStream&) = delete;

  void Write(const char* data, qint64 count);
  qint64 Read(char*, qint64); // raises EZCompressionError "Invalid ZStream operation!"
  void Finish();
  // Bytes delivered to Dest so far.
  qint64 CompressedSize() const { return written_; }

private:
  void deflateChunk(int flush);
  struct Impl;
  std::unique_ptr<Impl> d;
  QIODevice* dest_;
  qint64 written_ = 0;
  bool finished_ = false;
};

// Reads the inflated bytes of a zlib stream on Source, which it reads in
// 64 KiB pieces. A stream that is damaged or ends early raises
// EZDecompressionError; after the end of the stream Read returns 0.
class TZDecompressionStream {
public:
  explicit TZDecompressionStream(QIODevice* source);
  ~TZDecompressionStream();
  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  qint64 Read(char* data, qint64 count);
  void Write(const char*, qint64); // raises EZDecompressionError "Invalid ZStream operation!"
  bool AtEnd() const { return ended_; }

private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QIODevice* source_;
  bool ended_ = false;
};

// Count 0 means: until the source is exhausted. Each returns the number of
// bytes delivered to the destination. Copies start with a 256-byte buffer that
// grows fourfold after every full read, up to 64 KiB.
qint64 OvTransferStream(QIODevice* source, QIODevice* dest, qint64 count);
// Compresses Count bytes of Source (0: all) into Dest; returns the compressed size.
qint64 OvDeflateStream(QIODevice* source, QIODevice* dest, qint64 count, int level);
// Inflates the zlib stream on Source into Dest, stopping after Count bytes
// (0: at the end of the stream); returns the inflated size. With MaxOutput
// >= 0, a stream that would deliver more than MaxOutput bytes raises
// EZDecompressionError before anything beyond that limit is written.
qint64 OvInflateStream(QIODevice* source, QIODevice* dest, qint64 count, qint64 maxOutput = -1);

// Reads exactly count bytes from a device (looping over short reads) or
// raises "Stream read error"; writes all bytes or raises "Stream write error".
void OvReadBuffer(QIODevice* device, char* data, qint64 count);
void OvWriteBuffer(QIODevice* device, const char* data, qint64 count);

// --- archive ------------------------------------------------------------

// An archive whose directory cannot be right: a block link that loops or
// leaves the file, an entry that lies beyond the end of the file.
class EOvArchiveDamaged : public EReadError {
public:
  using EReadError::EReadError;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

constexpr int kOvDirSlotSize = 60;
constexpr int kOvDirSlots = 10;
constexpr int kOvDirBlockSize = kOvDirSlots * kOvDirSlotSize + 4; // 604
constexpr int kOvMaxEntryName = 50;

// One 60-byte directory slot as it stands in the file.
struct TOvDirSlot {
  uint8_t Bytes[kOvDirSlotSize] = {};
  QByteArray NameBytes() const; // the stored (Windows-1250) name bytes
  QString Name() const;
  bool Compressed() const { return Bytes[51] != 0; }
  qint32 StoredLength() const;
  qint32 DataPosition() const;
};

// A read-only window of Size bytes that starts at the reader's position.
class TOvReaderStream : public QIODevice {
public:
  TOvReaderStream(TOvReader& reader, qint64 size);
  ~TOvReaderStream() override; // the reader goes back to the window's start
  qint64 Seek(qint64 offset, TSeekOrigin origin);
  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }
  bool seek(qint64 pos) override;

protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override; // error 7702

private:
  TOvReader& reader_;
  qint64 start_;
  qint64 size_;
};

// A write-only stream that starts at the writer's position.
class TOvWriterStream : public QIODevice {
public:
  explicit TOvWriterStream(TOvWriter& writer);
  ~TOvWriterStream() override; // flushes the writer
  qint64 Seek(qint64 offset, TSeekOrigin origin);
  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;

protected:
  qint64 readData(char*, qint64) override; // error 7703
  qint64 writeData(const char* data, qint64 maxSize) override;

private:
  TOvWriter& writer_;
  qint64 start_;
  qint64 end_ = 0;
};

// A temporary file of the framework's kind, created on first use and removed
// with its owner; compressed entries pass through it in both directions.
class TOvTempFile {
public:
  ~TOvTempFile();
  QFile& File(); // created and opened read/write on first call
  void Truncate();

private:
  std::unique_ptr<QFile> file_;
};

class TOvDirReader {
public:
  explicit TOvDirReader(TOvReader& reader);
  ~TOvDirReader();
  TOvDirReader(const TOvDirReader&) = delete;
  TOvDirReader& operator=(const TOvDirReader&) = delete;

  void SeekIndex(int index);
  // A name that is not in the archive raises error 7701.
  void SeekName(const QString& name);
  TOvReader& GetReader();
  void ReleaseEntry();
  void ReadSlot(int index, TOvDirSlot& slot);
  // Index of a name (case-insensitive), -1 when there is none.
  int IndexOf(const QString& name) const;

  const QStringList& Names() const { return names_; }
  int Count() const { return int(names_.size()); }
  qint64 EntrySize() const { return entrySize_; }

private:
  TOvDirSlot locate(int index);
  TOvReader& reader_;
  QStringList names_;
  qint64 start_;
  std::vector<qint64> blocks_; // positions of the directory blocks
  qint64 entrySize_ = 0;
  TOvTempFile temp_;
  std::unique_ptr<TOvReader> tempReader_;
  bool open_ = false;
  bool compressed_ = false;
};

class TOvDirWriter {
public:
  explicit TOvDirWriter(TOvWriter& writer);
  // Completes the archive; errors there are lost, so owners call Close first.
  ~TOvDirWriter();
  TOvDirWriter(const TOvDirWriter&) = delete;
  TOvDirWriter& operator=(const TOvDirWriter&) = delete;

  void CreateEntry(const QString& name, bool compress);
  TOvWriter& GetWriter();
  void FinishEntry();
  void WriteBlock();
  // Finishes the open entry and writes the current block if it changed.
  void Close();
  int IndexOf(const QString& name) const;

  const QStringList& Names() const { return names_; }
  int Count() const { return int(names_.size()); }

private:
  uint8_t* slotBytes() { return block_ + slot_ * kOvDirSlotSize; }
  TOvWriter& writer_;
  QStringList names_;
  qint64 blockPos_;
  int slot_ = -1;
  uint8_t block_[kOvDirBlockSize] = {};
  bool dirty_ = false;
  TOvTempFile temp_;
  std::unique_ptr<TOvWriter> tempWriter_;
  bool open_ = false;
  bool compressed_ = false;
};

qint64 OvTransferFromReader(TOvReader& reader, QIODevice* dest, qint64 count);
qint64 OvTransferToWriter(QIODevice* source, TOvWriter& writer, qint64 count);
qint64 OvDeflateToWriter(QIODevice* source, TOvWriter& writer, qint64 count, int level);
qint64 OvInflateFromReader(TOvReader& reader, QIODevice* dest, qint64 storedSize);
void OvCopyArchiveEntries(TOvDirReader& source, TOvDirWriter& dest, bool forceCompress);
void OvStoreFileInArchive(TOvDirWriter& writer, const QString& fileName, const QString& archiveName, bool compress);
// Entry names that would leave Folder (a ".." part, a leading separator or a
// drive) are refused with error 7707 before anything is written.
void OvUnpackArchiveFile(TOvDirReader& reader, const QString& name, const QString& folder);
// True when an entry name stays inside the folder it is extracted to.
bool OvIsSafeEntryName(const QString& name);

// File-open mode words: access 0 read, 1 write, 2 read/write; sharing $10
// exclusive, $20 deny write, $30 deny read, $40 deny none; $FFFF create.
enum : uint16_t {
  fmOpenRead = 0x0000, fmOpenWrite = 0x0001, fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010, fmShareDenyWrite = 0x0020, fmShareDenyRead = 0x0030, fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF
};

// An archive file on disk, switched between reading and writing. Every
// switch to writing rebuilds the file: the old entries are copied into a
// fresh directory and new ones follow them.
class TOvArchiveFiler {
public:
  using TUnpackFileEvent = std::function<void(TOvArchiveFiler* sender, const QString& name, bool& extract)>;

  TOvArchiveFiler(const QString& fileName, uint16_t mode);
  ~TOvArchiveFiler();
  TOvArchiveFiler(const TOvArchiveFiler&) = delete;
  TOvArchiveFiler& operator=(const TOvArchiveFiler&) = delete;

  TOvDirReader& GetDirReader();
  TOvDirWriter& GetDirWriter();
  QStringList Names();
  void StoreFile(const QString& fileName, const QString& archiveName, bool compress);
  void UnpackFile(const QString& name, const QString& folder);
  void UnpackAll(const QString& folder);
  // Adds, compressed, every file below Folder whose name matches Mask, under
  // its path relative to Folder; returns the number of files added.
  int AddFolder(const QString& folder, const QString& mask = QStringLiteral("*"));
  // Completes the archive now (what destruction does), reporting errors.
  void Close();
  // Rebuilds the archive without the entry of that name (any case) and
  // leaves it open for writing; false, and nothing changed, when there is none.
  bool RemoveEntry(const QString& name);

  QString FileName() const { return fileName_; }
  TFileIterator& Iterator() { return *iterator_; }
  TUnpackFileEvent OnUnpackFile;
  QString FileMask;
  QString BaseFolder;

private:
  void closeReading();
  void closeWriting();
  void rebuildFrom(const QString& copy);
  QString fileName_;
  QString dropName_; // left out by the next rebuild
  std::unique_ptr<QFile> file_;
  std::unique_ptr<TOvReader> reader_;
  std::unique_ptr<TOvDirReader> dirReader_;
  std::unique_ptr<TOvWriter> writer_;
  std::unique_ptr<TOvDirWriter> dirWriter_;
  std::unique_ptr<TFileIterator> iterator_;
};

// True when a bare file name matches a mask of "*", "?" and bracketed sets (any case).
bool OvMatchesMask(const QString& fileName, const QString& mask);
