/*
 * Converts a GUID between its fields, its 16 bytes in Windows order, its braced text and Qt's
 * QUuid. The bytes are taken apart and put together by shifts, so their order does not depend on
 * the processor.
 */
#include "OvGuid.h"

#include <QUuid>

const GUID GUID_NULL{};

std::array<uint8_t, 16> GUID::bytes() const {
  std::array<uint8_t, 16> b{};
  // Lowest byte first: a Data1 of 0x00112233 gives 33 22 11 00. Data4 is a plain byte sequence and
  // keeps its order.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(Data1 >> (8 * i));
  b[4] = static_cast<uint8_t>(Data2);
  b[5] = static_cast<uint8_t>(Data2 >> 8);
  b[6] = static_cast<uint8_t>(Data3);
  b[7] = static_cast<uint8_t>(Data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = Data4[i];
  return b;
}

GUID GUID::fromBytes(const uint8_t* b) {
  GUID g;
  // Each byte is widened before its shift; as an int, a b[3] of 0x80 or more would run into the
  // sign bit.
  g.Data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  g.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

bool GUID::isNull() const { return *this == GUID_NULL; }

QString OvGuidToString(const GUID& g) {
  auto hex = [](uint64_t v, int width) { return QString::number(v, 16).toUpper().rightJustified(width, u'0'); };
  QString s = u'{' + hex(g.Data1, 8) + u'-' + hex(g.Data2, 4) + u'-' + hex(g.Data3, 4) + u'-';
  for (int i = 0; i < 8; ++i) {
    // The text splits Data4 after its second byte, which gives the groups of 4 and 12 digits.
    if (i == 2) s += u'-';
    s += hex(g.Data4[i], 2);
  }
  return s + u'}';
}

bool OvTryStringToGuid(const QString& text, GUID& out) {
  // Exactly 38 characters: braces, 8-4-4-4-12 hexadecimal digits.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  static constexpr int dashes[] = {9, 14, 19, 24};
  QString digits;
  for (int i = 1; i < 37; ++i) {
    const QChar c = text.at(i);
    const bool dashPos = i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3];
    if (dashPos) {
      if (c != u'-') return false;
      continue;
    }
    if (!isxdigit(c.toLatin1()) || c.unicode() > 127) return false;
    digits += c;
  }
  bool ok = true;
  GUID g;
  // The loop has let through exactly 32 hexadecimal digits, so these conversions succeed, and out
  // is written only after the whole text has passed.
  g.Data1 = digits.mid(0, 8).toUInt(&ok, 16);
  g.Data2 = static_cast<uint16_t>(digits.mid(8, 4).toUShort(&ok, 16));
  g.Data3 = static_cast<uint16_t>(digits.mid(12, 4).toUShort(&ok, 16));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(digits.mid(16 + 2 * i, 2).toUShort(&ok, 16));
  out = g;
  return true;
}

GUID OvGuidOf(const QUuid& u) {
  GUID g;
  g.Data1 = u.data1;
  g.Data2 = u.data2;
  g.Data3 = u.data3;
  for (int i = 0; i < 8; ++i) g.Data4[i] = u.data4[i];
  return g;
}

GUID OvNewGuid() { return OvGuidOf(QUuid::createUuid()); }
