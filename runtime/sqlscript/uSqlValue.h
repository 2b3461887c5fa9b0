#pragma once
// One value of a row as the component carries it between a database, a
// script and a row stream, and the literal that gives it back unchanged.
#include "uSqlCatalog.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

// The kinds are also the tags of the row stream; their numbers are stored.
enum class TOvValueKind : uint8_t {
  Null = 0,
  Integer = 1,   // qlonglong
  Float = 2,     // double
  Text = 3,      // QString
  Binary = 4,    // QByteArray
  Decimal = 5,   // QString: an exact number as the engine writes it ("-12.3400")
  Date = 6,      // QString "YYYY-MM-DD"
  Time = 7,      // QString "HH:MM:SS.ffff"
  Timestamp = 8, // QString "YYYY-MM-DD HH:MM:SS.ffff"
  Boolean = 9    // bool
};
constexpr uint8_t kOvLastValueKind = 9;

struct TOvSqlValue {
  TOvValueKind Kind = TOvValueKind::Null;
  QVariant Data;
  bool operator==(const TOvSqlValue& other) const = default;
};
using TOvSqlRow = std::vector<TOvSqlValue>;

// What the driver delivered for a column of that class, as the value.
TOvSqlValue OvValueFromDriver(const QVariant& data, TOvColumnClass cls);

// A literal of the engine that reads back as exactly this value: text with
// control characters joined in as character codes (so a statement stays on
// one line), blobs in hexadecimal, doubles in a form whose arithmetic is
// exact. Raises EOvSqlError for a value the engine has no literal for (NaN).
QString OvSqlLiteral(TOvSqlEngine engine, const TOvSqlValue& value);

// The value to bind for a column of that class, and the parameter marker
// that takes it. Firebird's driver rounds exact numbers, dates and times and
// recodes byte strings, so those go in as text or as a blob and the database
// converts them (OvBindMarker wraps the marker in that conversion).
QVariant OvBindValue(TOvSqlEngine engine, TOvColumnClass cls, const TOvSqlValue& value);
QString OvBindMarker(TOvSqlEngine engine, TOvColumnClass cls);
