#pragma once
// How the storage file keeps a value: its variant type and its data as
// SQLite holds it. Scalars use SQLite's own types (integers, reals, UTF-8
// text), so the file stays readable with the sqlite3 tool; a zero-based
// byte array is its bytes; every other array (and a NaN, which SQLite
// would turn into NULL) is an encoded blob. Every value the variant can
// hold (interface references aside) reads back equal.
#include "OvVariant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

// The type column: the variant type, with this flag when the data is the
// encoded form of the value.
inline constexpr int32_t kOvStgEncoded = 0x10000;

struct TOvStgData {
  // SQL NULL, INTEGER, REAL, TEXT, BLOB.
  std::variant<std::monostate, int64_t, double, QString, QByteArray> Data;
  int32_t Type = 0;
};

// The stored form of a value. Raises OvException for a value that cannot
// be stored (an interface reference).
TOvStgData OvStgEncode(const OvVariant& value);
// The value back; raises OvException when the stored form is damaged.
OvVariant OvStgDecode(const TOvStgData& stored);

// Any value as bytes (little-endian; the encoded blob of the type column).
QByteArray OvStgEncodeValue(const OvVariant& value);
OvVariant OvStgDecodeValue(const QByteArray& bytes);
