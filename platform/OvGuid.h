#pragma once
// The Windows GUID with its in-memory byte order and the braced text form.
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <array>
#include <cstdint>

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};

  // The 16 bytes as they lie in memory on Windows (fields little-endian).
  std::array<uint8_t, 16> bytes() const;
  static GUID fromBytes(const uint8_t* bytes16);
  static GUID fromBytes(const std::array<uint8_t, 16>& b) { return fromBytes(b.data()); }

  bool isNull() const;
  friend bool operator==(const GUID&, const GUID&) = default;
  friend auto operator<=>(const GUID& a, const GUID& b) { return a.bytes() <=> b.bytes(); }
};

extern const GUID GUID_NULL;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
QString OvGuidToString(const GUID& g);
// Parses the braced form (hex digits in any case). Returns false for any
// other text and leaves out unchanged.
bool OvTryStringToGuid(const QString& text, GUID& out);
// A new random GUID (version 4).
GUID OvNewGuid();
// The same identifier as Qt holds it.
GUID OvGuidOf(const QUuid& uuid);
