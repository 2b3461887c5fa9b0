/*
 * Stores table rows as sections and reads them back. A section is a signature, a version byte, the
 * table name, a 16-bit column count and the column names, then rows that each begin with a mark
 * byte, then an end mark with the row count. The writer expects BeginSection, WriteRow per row,
 * EndSection; the reader expects NextSection, then NextRow until it returns false. Both work
 * through buffer_, and both count rows so that the reader can compare its count with the stored
 * one.
 */
#include "uSqlRowStream.h"

#include "uSqlError.h"
#include "uStreams.h"

#include <QtEndian>
#include <cstring>

namespace {

const char kSignature[4] = {'O', 'V', 'R', 'S'};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kRowMark = 1;
constexpr uint8_t kEndMark = 0;
// The writer passes its buffer on once it holds this much; the reader asks the device for at least
// this much at a time.
constexpr qsizetype kChunk = 64 * 1024;
constexpr quint32 kMaxLength = 0x7fffffff;

[[noreturn]] void damaged(const QString& why) {
  throw EOvSqlError(QStringLiteral("Damaged row stream: %1").arg(why));
}

} // namespace

// --- writer

TOvRowStreamWriter::TOvRowStreamWriter(QIODevice& device) : device_(device) { buffer_.reserve(kChunk * 2); }

TOvRowStreamWriter::~TOvRowStreamWriter() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Callers flush first; a destructor cannot report it.
  }
}

// Numbers go out in little-endian order whatever the host uses, so getInt must read with the same
// T that was written here.
template <class T> void TOvRowStreamWriter::putInt(T value) {
  char raw[sizeof(T)];
  qToLittleEndian(value, raw);
  buffer_.append(raw, sizeof(T));
}

void TOvRowStreamWriter::putBytes(const QByteArray& bytes) {
  if (quint64(bytes.size()) > kMaxLength) throw EOvSqlError(QStringLiteral("A value is too long for a row stream"));
  putInt<quint32>(quint32(bytes.size()));
  buffer_ += bytes;
}

void TOvRowStreamWriter::putText(const QString& text) { putBytes(text.toUtf8()); }

// Called after a whole header or row, so the buffer can grow past kChunk by the size of one of
// them.
void TOvRowStreamWriter::maybeFlush() {
  if (buffer_.size() >= kChunk) Flush();
}

void TOvRowStreamWriter::Flush() {
  if (buffer_.isEmpty()) return;
  OvWriteBuffer(&device_, buffer_.constData(), buffer_.size());
  buffer_.clear();
}

void TOvRowStreamWriter::BeginSection(const QString& table, const QStringList& columns) {
  // The header holds the column count in 16 bits, so 65535 is the largest that fits; the reader
  // refuses a count of zero.
  if (columns.isEmpty() || columns.size() > 0xffff) throw EOvSqlError(QStringLiteral("A row stream section needs 1 to 65535 columns"));
  buffer_.append(kSignature, sizeof kSignature);
  buffer_.append(char(kVersion));
  putText(table);
  putInt<quint16>(quint16(columns.size()));
  for (const QString& c : columns) putText(c);
  columns_ = columns.size();
  rows_ = 0;
  maybeFlush();
}

void TOvRowStreamWriter::WriteRow(const TOvSqlRow& row) {
  // Rows carry no count of their own, so one of another length would shift everything after it.
  // After EndSection columns_ is 0, which refuses any row with values until the next BeginSection.
  if (qsizetype(row.size()) != columns_) throw EOvSqlError(QStringLiteral("A row does not fit its section"));
  buffer_.append(char(kRowMark));
  for (const TOvSqlValue& v : row) {
    // The number of the enum value itself is stored, so renumbering TOvValueKind would change the
    // meaning of existing streams. An Integer 5 takes nine bytes: the kind, then 05 and seven
    // zeros.
    buffer_.append(char(v.Kind));
    switch (v.Kind) {
    case TOvValueKind::Null: break;
    case TOvValueKind::Integer: putInt<qint64>(v.Data.toLongLong()); break;
    case TOvValueKind::Float: {
      const double d = v.Data.toDouble();
      quint64 bits = 0;
      std::memcpy(&bits, &d, sizeof d);
      putInt<quint64>(bits);
      break;
    }
    case TOvValueKind::Binary: putBytes(v.Data.toByteArray()); break;
    case TOvValueKind::Boolean: buffer_.append(char(v.Data.toBool() ? 1 : 0)); break;
    // Kinds without a case above travel as text; value() has the same default, so the two switches
    // must change together.
    default: putText(v.Data.toString()); break;
    }
  }
  ++rows_;
  maybeFlush();
}

void TOvRowStreamWriter::EndSection() {
  buffer_.append(char(kEndMark));
  putInt<qint64>(rows_);
  columns_ = 0;
  Flush();
}

// --- reader

TOvRowStreamReader::TOvRowStreamReader(QIODevice& device) : device_(device) {}

// Makes count bytes readable from pos_ on without consuming them. Dropping the consumed front
// moves the data, so pointers into buffer_ do not survive a call.
void TOvRowStreamReader::need(qsizetype count) {
  if (buffer_.size() - pos_ >= count) return;
  if (pos_ > 0) {
    buffer_.remove(0, pos_);
    pos_ = 0;
  }
  // Lengths read from the stream are not trusted: the buffer grows only by
  // what actually arrives.
  while (buffer_.size() < count) {
    // With an empty buffer, a count of 1 asks for 65536 bytes and a count of 1048576 asks for all
    // of them at once.
    const qsizetype want = std::max(kChunk, std::min(count - buffer_.size(), qsizetype(16) * kChunk));
    const qsizetype old = buffer_.size();
    buffer_.resize(old + want);
    const qint64 got = device_.read(buffer_.data() + old, want);
    // Cuts the buffer back to what arrived; a result of -1 counts as no bytes and ends in the
    // error below.
    buffer_.resize(old + std::max<qint64>(got, 0));
    if (got <= 0) throw EReadError(QStringLiteral("Stream read error"));
  }
}

// Finds the end by trying to fetch one byte, which stays in the buffer for the next read.
bool TOvRowStreamReader::atEnd() {
  if (pos_ < buffer_.size()) return false;
  try {
    need(1);
  } catch (const EReadError&) {
    return true;
  }
  return false;
}

uint8_t TOvRowStreamReader::byte() {
  need(1);
  return uint8_t(buffer_[pos_++]);
}

template <class T> T TOvRowStreamReader::getInt() {
  need(sizeof(T));
  const T v = qFromLittleEndian<T>(buffer_.constData() + pos_);
  pos_ += sizeof(T);
  return v;
}

QByteArray TOvRowStreamReader::bytes(qint64 count) {
  // The count is 64 bits wide so that a stored length above 0x7fffffff stays positive and is
  // caught here.
  if (count > qint64(kMaxLength)) damaged(QStringLiteral("a length of %1 bytes").arg(count));
  QByteArray out;
  while (out.size() < count) {
    // A value of 2500000 bytes takes three rounds: 1048576 twice, then 402848.
    const qsizetype piece = qsizetype(std::min<qint64>(count - out.size(), 16 * kChunk));
    need(piece);
    out.append(buffer_.constData() + pos_, piece);
    pos_ += piece;
  }
  return out;
}

QString TOvRowStreamReader::text() { return QString::fromUtf8(bytes(getInt<quint32>())); }

TOvSqlValue TOvRowStreamReader::value() {
  const uint8_t kind = byte();
  // Checked before the cast, because the switch below would read an unknown kind as text.
  if (kind > kOvLastValueKind) damaged(QStringLiteral("unknown value kind %1").arg(kind));
  TOvSqlValue v;
  v.Kind = TOvValueKind(kind);
  switch (v.Kind) {
  case TOvValueKind::Null: break;
  case TOvValueKind::Integer: v.Data = qlonglong(getInt<qint64>()); break;
  case TOvValueKind::Float: {
    const quint64 bits = getInt<quint64>();
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    v.Data = d;
    break;
  }
  case TOvValueKind::Binary: v.Data = bytes(getInt<quint32>()); break;
  case TOvValueKind::Boolean: v.Data = byte() != 0; break;
  default: v.Data = text(); break;
  }
  return v;
}

bool TOvRowStreamReader::NextSection(QString& table, QStringList& columns) {
  // No section length is stored, so the next section can only be found by reading this one's rows
  // to the end.
  if (inSection_) damaged(QStringLiteral("a section was left before its end"));
  if (atEnd()) return false;
  // Signature and version make five bytes. A stream that stops among them raises the read error;
  // only one that stops before the first byte counts as ended.
  need(sizeof kSignature + 1);
  if (std::memcmp(buffer_.constData() + pos_, kSignature, sizeof kSignature) != 0) damaged(QStringLiteral("no section begins here"));
  pos_ += sizeof kSignature;
  const uint8_t version = byte();
  if (version != kVersion) damaged(QStringLiteral("format version %1 is not known").arg(version));
  table = text();
  const quint16 count = getInt<quint16>();
  if (count == 0) damaged(QStringLiteral("a section without columns"));
  columns.clear();
  for (int i = 0; i < count; ++i) columns << text();
  columns_ = count;
  rows_ = 0;
  inSection_ = true;
  return true;
}

bool TOvRowStreamReader::NextRow(TOvSqlRow& row) {
  if (!inSection_) return false;
  const uint8_t mark = byte();
  if (mark == kEndMark) {
    // Three rows followed by a stored count of 4 are refused here, although every row was
    // readable.
    if (getInt<qint64>() != rows_) damaged(QStringLiteral("the row count does not match the rows"));
    inSection_ = false;
    return false;
  }
  if (mark != kRowMark) damaged(QStringLiteral("no row begins here"));
  row.resize(columns_);
  for (TOvSqlValue& v : row) v = value();
  ++rows_;
  return true;
}
