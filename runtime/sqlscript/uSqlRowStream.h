#pragma once
// The binary row stream: what EXPORT TABLE writes into an archive entry,
// what IMPORT TABLE reads back, and what extraction to a stream produces.
// A stream is a run of table sections; appending adds sections. The layout
// is described in docs/sqlscript.md. Both sides buffer, so the streams they
// work on may be unbuffered (an archive entry flushes every write).
#include "uSqlValue.h"

#include <QIODevice>
#include <QStringList>

class TOvRowStreamWriter {
public:
  explicit TOvRowStreamWriter(QIODevice& device);
  ~TOvRowStreamWriter(); // flushes what is left, silently; callers call Flush
  TOvRowStreamWriter(const TOvRowStreamWriter&) = delete;
  TOvRowStreamWriter& operator=(const TOvRowStreamWriter&) = delete;

  void BeginSection(const QString& table, const QStringList& columns);
  void WriteRow(const TOvSqlRow& row);
  void EndSection();
  // Hands the buffered bytes to the device; raises "Stream write error".
  void Flush();

private:
  void putText(const QString& text);
  void putBytes(const QByteArray& bytes);
  template <class T> void putInt(T value);
  void maybeFlush();

  QIODevice& device_;
  QByteArray buffer_;
  qsizetype columns_ = 0;
  qint64 rows_ = 0;
};

class TOvRowStreamReader {
public:
  explicit TOvRowStreamReader(QIODevice& device);
  TOvRowStreamReader(const TOvRowStreamReader&) = delete;
  TOvRowStreamReader& operator=(const TOvRowStreamReader&) = delete;

  // The next section's header; false at the end of the stream. A damaged
  // stream raises EOvSqlError, a cut one "Stream read error".
  bool NextSection(QString& table, QStringList& columns);
  // The next row of the section; false after its last row.
  bool NextRow(TOvSqlRow& row);

private:
  bool atEnd();
  void need(qsizetype count);
  uint8_t byte();
  template <class T> T getInt();
  QByteArray bytes(qint64 count);
  QString text();
  TOvSqlValue value();

  QIODevice& device_;
  QByteArray buffer_;
  qsizetype pos_ = 0;
  qsizetype columns_ = 0;
  qint64 rows_ = 0;
  bool inSection_ = false;
};
