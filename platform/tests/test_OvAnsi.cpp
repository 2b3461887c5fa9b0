/*
 * Checks the conversion between QString and Windows-1250 bytes in both directions, the
 * upper-casing built on that character set, and the text form of GUIDs.
 */
#include "OvAnsi.h"
#include "OvGuid.h"

#include <gtest/gtest.h>

TEST(OvAnsi, CzechTextRoundTripsThroughWindows1250) {
  const QString text = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy ŘŠČŽÝÁÍÉŮÚĎŤŇ");
  const QByteArray bytes = OvToAnsi(text);
  // One byte for each character; in UTF-8 the accented letters would take two.
  EXPECT_EQ(bytes.size(), text.size());
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(1)), 0xF8);  // ř
  EXPECT_EQ(OvFromAnsi(bytes), text);
}

TEST(OvAnsi, EveryByteSurvivesDecodeAndEncode) {
  // Includes bytes to which Windows-1250 assigns no character, such as 0x81; they too must come
  // back unchanged.
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  EXPECT_EQ(OvToAnsi(OvFromAnsi(all)), all);
}

TEST(OvAnsi, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(OvToAnsi(QStringLiteral("a€中b")), QByteArray("a\x80?b"));
  // The emoji is two UTF-16 units but one character, so it gives one "?", not two.
  EXPECT_EQ(OvToAnsi(QString::fromUcs4(U"x\U0001F600y")), QByteArray("x?y"));
}

TEST(OvAnsi, UpperCaseKeepsLengthAndCzechLetters) {
  // "ß" stays, because "SS" would lengthen the text.
  EXPECT_EQ(OvAnsiUpper(QStringLiteral("žluťoučký ß")), QStringLiteral("ŽLUŤOUČKÝ ß"));
}

TEST(OvGuid, BracedTextAndByteOrder) {
  const uint8_t raw[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const GUID g = GUID::fromBytes(raw);
  // The first three groups are little-endian: bytes 0, 1, 2, 3 read as 03020100. The last eight
  // bytes keep their order.
  EXPECT_EQ(OvGuidToString(g), QStringLiteral("{03020100-0504-0706-0809-0A0B0C0D0E0F}"));
  GUID back;
  ASSERT_TRUE(OvTryStringToGuid(QStringLiteral("{03020100-0504-0706-0809-0a0b0c0d0e0f}"), back));
  EXPECT_EQ(back, g);
  EXPECT_EQ(back.bytes()[15], 15);
}

TEST(OvGuid, MalformedTextIsRefused) {
  // Starts from a real value, so a refused text that still wrote to g would show.
  GUID g = OvNewGuid();
  const GUID before = g;
  for (const char* bad : {"", "{}", "{03020100-0504-0706-0809-0A0B0C0D0E0}", "03020100-0504-0706-0809-0A0B0C0D0E0F",
                          "{03020100-0504-0706-0809-0A0B0C0D0EXF}", "{0302010000504-0706-0809-0A0B0C0D0E0F}"}) {
    EXPECT_FALSE(OvTryStringToGuid(QString::fromLatin1(bad), g)) << bad;
  }
  EXPECT_EQ(g, before);
  EXPECT_FALSE(OvNewGuid().isNull());
  EXPECT_NE(OvNewGuid(), OvNewGuid());
}
