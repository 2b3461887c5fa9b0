#pragma once
// Values between Qt SQL and typed parameters: the parameter class that
// carries a column value, the value's transfer into a member, and the value
// a parameter binds to a statement.
#include "uParams.h"

#include <QMetaType>
#include <QVariant>

// What a database value becomes.
enum class TOvMemberKind : uint8_t {
  Text,      // string (1)
  Integer,   // integer (3): every integer that fits 32 bits
  Float,     // float (6): real numbers, and wider integers exactly
  Boolean,   // boolean (5)
  Date,      // date (9)
  Time,      // time (10)
  DateTime,  // date-time (11)
  Bytes,     // var-bytes (13)
};

// By the value; a NULL by the column's declared type.
TOvMemberKind OvValueKindOf(const QVariant& value, const QMetaType& declared);
const TOvClass& OvParamClassOf(TOvMemberKind kind);
// Sets a member of OvParamClassOf(kind) from the value; NULL empties it.
void OvTransferValue(TOvMemberKind kind, TOvParameter& member, const QVariant& value);

// The same for a member of any parameter class.
inline const TOvClass& OvParamClassForValue(const QVariant& value, const QMetaType& declared) {
  return OvParamClassOf(OvValueKindOf(value, declared));
}
void OvSetParamValue(TOvParameter& member, const QVariant& value);

// The value of a parameter for binding; false for a parameter without value
// (a list).
bool OvParamBindValue(const TOvParameter& param, QVariant& value);
