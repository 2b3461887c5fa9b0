// The row stream's bytes as documented, read back value for value, and
// damaged or cut streams refused.
#include "uSqlError.h"
#include "uSqlRowStream.h"
#include "uBaseObjects.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QtEndian>

namespace {

// The documented layout, spelled out independently of the writer.
struct Bytes {
  // The methods append to b and return the object itself, so a section can be written as one chain
  // in stream order.
  QByteArray b;
  Bytes& raw(const QByteArray& x) { b += x; return *this; }
  Bytes& u8(int v) { b += char(v); return *this; }
  // The type decides the width of the field, so callers name it: le<quint16>(3) appends the two
  // bytes 03 00, while a bare 3 would take four.
  template <class T> Bytes& le(T v) {
    char x[sizeof(T)];
    qToLittleEndian(v, x);
    b.append(x, sizeof(T));
    return *this;
  }
  // The length prefix counts UTF-8 bytes, not characters: "Zboží" has five characters but the
  // prefix 7.
  Bytes& text(const QByteArray& utf8) { return le<quint32>(quint32(utf8.size())).raw(utf8); }
};

// The header is the signature, version 1, the table name, a 16-bit column count and the column
// names. A 1 opens each row, and every value starts with its kind byte; kind 0 is null and has no
// data. A 0 in place of a row ends the section, followed by the row count in 64 bits.
QByteArray sampleSection() {
  Bytes s;
  s.raw("OVRS").u8(1).text("Zboží").le<quint16>(3).text("id").text("název").text("x");
  s.u8(1).u8(1).le<qint64>(-2).u8(3).text("a'b").u8(0);
  // The 64-bit constant is the bit pattern of the double 0.1. The byte array is given its size
  // because it holds a zero byte, which would otherwise end it.
  s.u8(1).u8(2).le<quint64>(0x3FB999999999999AULL).u8(4).text(QByteArray("\0\xff", 2)).u8(9).u8(1);
  s.u8(1).u8(5).text("-12.3400").u8(6).text("2024-02-29").u8(8).text("2024-02-29 13:45:01.1234");
  s.u8(0).le<qint64>(3);
  return s.b;
}

// The same three rows as in sampleSection, value for value; a change to one needs the same change
// to the other.
std::vector<TOvSqlRow> sampleRows() {
  return {{{TOvValueKind::Integer, qlonglong(-2)}, {TOvValueKind::Text, QString("a'b")}, {}},
          {{TOvValueKind::Float, 0.1}, {TOvValueKind::Binary, QByteArray("\0\xff", 2)}, {TOvValueKind::Boolean, true}},
          {{TOvValueKind::Decimal, QString("-12.3400")},
           {TOvValueKind::Date, QString("2024-02-29")},
           {TOvValueKind::Timestamp, QString("2024-02-29 13:45:01.1234")}}};
}

// Reads every section: table, columns and rows.
struct Section {
  QString table;
  QStringList columns;
  std::vector<TOvSqlRow> rows;
};
std::vector<Section> readAll(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // One reader serves the whole stream. Each section's rows are read until NextRow returns false
  // before the next section is asked for.
  TOvRowStreamReader reader(buffer);
  std::vector<Section> out;
  Section s;
  while (reader.NextSection(s.table, s.columns)) {
    // The section object is reused, so rows of the previous one must go first.
    s.rows.clear();
    TOvSqlRow row;
    while (reader.NextRow(row)) s.rows.push_back(row);
    out.push_back(s);
  }
  return out;
}

} // namespace

TEST(SqlRowStream, WritesTheDocumentedLayout) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  TOvRowStreamWriter writer(buffer);
  writer.BeginSection("Zboží", {"id", "název", "x"});
  for (const TOvSqlRow& row : sampleRows()) writer.WriteRow(row);
  writer.EndSection();
  // The comparison is with bytes built by hand, so a mistake shared by writer and reader would
  // still show.
  EXPECT_EQ(buffer.data(), sampleSection());
}

TEST(SqlRowStream, ReadsSectionsBackValueForValue) {
  // Large values cross the reader's buffer boundaries.
  const QByteArray big(300000, 'q');
  Bytes second;
  second.raw("OVRS").u8(1).text("big").le<quint16>(1).text("b").u8(1).u8(4).text(big).u8(0).le<qint64>(1);
  // The sections simply follow each other. The third one reads correctly only if the reader stops
  // at the exact end of the 300000-byte value and its section.
  const std::vector<Section> sections = readAll(sampleSection() + second.b + sampleSection());
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].table, "Zboží");
  EXPECT_EQ(sections[0].columns, (QStringList{"id", "název", "x"}));
  EXPECT_EQ(sections[0].rows, sampleRows());
  ASSERT_EQ(sections[1].rows.size(), 1u);
  EXPECT_EQ(sections[1].rows[0][0].Data.toByteArray(), big);
  EXPECT_EQ(sections[2].rows, sampleRows());
  // A stream without a single byte holds no sections and is not an error.
  EXPECT_TRUE(readAll(QByteArray()).empty());
}

TEST(SqlRowStream, RefusesDamagedAndCutStreams) {
  const QByteArray good = sampleSection();
  // The damage is placed by offset. Byte 4 is the version. The kind byte of "a'b" lies five bytes
  // before its text, ahead of the four length bytes. The last eight bytes are the row count, set
  // to 4 for three rows, and cutting nine also takes the end mark.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {"no signature", QByteArray("OVRX") + good.mid(4), "no section begins here"},
      {"unknown version", good.left(4) + char(2) + good.mid(5), "format version 2"},
      {"unknown value kind", QByteArray(good).replace(good.indexOf("a'b") - 5, 1, QByteArray(1, char(42))),
       "unknown value kind 42"},
      {"row count differs", good.left(good.size() - 8) + Bytes().le<qint64>(4).b, "row count does not match"},
      {"cut in a value", good.left(40), "Stream read error"},
      {"cut before the end mark", good.left(good.size() - 9), "Stream read error"},
      {"huge length", Bytes().raw("OVRS").u8(1).le<quint32>(0xfffffff0u).b, "Damaged row stream"},
      {"length beyond the data", Bytes().raw("OVRS").u8(1).le<quint32>(100000000u).raw("abc").b, "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readAll(c.bytes);
      // This records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "read without complaint";
    } catch (const OvException& e) {
      EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
    }
  }
}
