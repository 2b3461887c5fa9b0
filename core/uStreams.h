#pragma once
// Archive files of named entries (stored or zlib-compressed) and the stream
// helpers that copy, compress and decompress; the TCP framing uses the same
// helpers. Everything works on QIODevice with fixed-size buffers, so memory
// does not grow with the amount of data.
#include "uError.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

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
