/*
 * Checks that object records survive the way to JSON and back without losing a byte, and that bad
 * input ends in an error. Two tests call OvRecordsToJson and OvRecordsFromJson directly, on a
 * stream that sampleRecords builds from a parameter list followed by a lone parameter. The last
 * one runs the ovrecord program, feeds it bytes on standard input and looks at its exit code,
 * error text and JSON.
 */
#include "OvRecordJson.h"
#include "OvTestSupport.h"
#include "uParams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

QByteArray sampleRecords() {
  TOvParameters list;
  list.SetName(QStringLiteral("řádek"));
  for (int code : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22}) {
    TOvParameter* p = list.AddOfType(code, QStringLiteral("m%1").arg(code), uint8_t(code % 5));
    // The order of the branches matters: 18, 21 and 22 must be taken before "code >= 17" would
    // give them hex bytes. The final branch is left with 2, 3, 4, 6, 7, 9, 10 and 11, of which 6
    // gets a NaN.
    if (code == 22) p->AddOfType(1, "inner", 1)->SetAsString("x");
    else if (code == 21) p->SetAsGuid(OvNewGuid());
    else if (code == 1 || code == 16 || code == 18) p->SetAsString(QStringLiteral("text č"));
    else if (code == 12 || code == 13 || code >= 17) p->SetAsHexString("00ff10");
    else if (code == 5) p->SetAsBoolean(true);
    else p->SetAsFloat(code == 6 ? std::nan("") : 1234.5678);
  }
  // an extended value with more precision than a double holds
  const QByteArray precise = hex("0102030405060708ff3f");
  list.AddOf<TOvFloatParameter>("precise", 0)->CopyValueFrom(precise.constData(), 10);
  // The raw value has 19 digits, more than a JSON number read as a double can keep, so a dump that
  // wrote it as a number would fail the comparison.
  list.AddOf<TOvCurrencyParameter>("big", 0)->SetAsCurrency(OvCurrency::FromRaw(INT64_MAX));
  TOvParameter plain;
  // The records follow each other with no separator, so the reader must find where the first one
  // ends.
  return list.SaveToByteArray().ArrayBytes() + plain.SaveToByteArray().ArrayBytes();
}
}  // namespace

TEST(OvRecordTool, DumpAndEncodeGiveTheSameBytes) {
  const QByteArray bytes = sampleRecords();
  const QJsonArray records = OvRecordsToJson(bytes);
  ASSERT_EQ(records.size(), 2);
  const QJsonObject first = records[0].toObject();
  EXPECT_EQ(first["class"].toString(), "TOvParameters");
  EXPECT_EQ(first["name"].toString(), QStringLiteral("řádek"));
  EXPECT_EQ(first["members"].toArray()[0].toObject()["value"].toString(), QStringLiteral("text č"));
  EXPECT_EQ(records[1].toObject()["id"].toInt(), 61469);
  // through the JSON text, as the tool writes and reads it
  const QJsonArray reread = QJsonDocument::fromJson(QJsonDocument(records).toJson()).array();
  // Compared as hex text so that a mismatch prints readably.
  EXPECT_EQ(OvRecordsFromJson(reread).toHex().toStdString(), bytes.toHex().toStdString());
}

TEST(OvRecordTool, ClearErrors) {
  const QByteArray bytes = sampleRecords();
  struct Case {
    QByteArray input;
    const char* start;
  } cases[] = {
      {bytes.left(bytes.size() - 3), "truncated record 2"},
      {bytes.left(40), "truncated record 1"},
      {hex("02 63"), "unknown class identifier in record 1"},
      {hex("06 00"), "malformed record 1"},
  };
  for (const auto& c : cases) {
    try {
      OvRecordsToJson(c.input);
      // Reached only when the call did not throw.
      ADD_FAILURE() << c.start;
    } catch (const OvRecordError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromLatin1(c.start))) << e.what();
    }
  }
  // In turn: an unknown class, an unknown id, a value that is not hex, one byte where an extended
  // takes ten, and an element that is not an object.
  const char* badJson[] = {
      R"([{"class": "TNothing", "name": "x"}])",
      R"([{"id": 12345}])",
      R"([{"class": "TOvBytesParameter", "value": "zz"}])",
      R"([{"class": "TOvParameters", "members": [{"class": "TOvFloatParameter", "extended": "00"}]}])",
      R"([5])",
  };
  for (const char* j : badJson) EXPECT_THROW(OvRecordsFromJson(QJsonDocument::fromJson(j).array()), OvRecordError) << j;
}

TEST(OvRecordTool, ProgramExitsNonZeroOnBadInput) {
  const QString tool = OvProgramPath(QStringLiteral("ovrecord"));
  QProcess p;
  p.start(tool, {"dump", "-"});
  ASSERT_TRUE(p.waitForStarted(10000));
  p.write(hex("02 02 06 05 41"));
  // The program reads its input to the end, so without this it would go on waiting and
  // waitForFinished would time out.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardError().startsWith("ovrecord: truncated record 1"));

  p.start(tool, {"dump", "-"});
  ASSERT_TRUE(p.waitForStarted(10000));
  // The last two bytes are the ASCII codes of the "xy" expected below.
  p.write(hex("02 02 06 01 41 01 02 00 06 02 78 79"));
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  const QJsonArray out = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
  EXPECT_EQ(out[0].toObject()["value"].toString(), "xy");
}
