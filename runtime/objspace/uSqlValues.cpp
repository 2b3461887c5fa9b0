/*
 * Converts between the variants of Qt SQL and the typed members of a parameter set. For a result
 * value, OvValueKindOf chooses a kind, OvParamClassOf gives the member class for it, and
 * OvTransferValue stores the value. OvSetParamValue fills a member that already exists, so there
 * the member's type decides, not the value's. OvParamBindValue goes the other way, from a member
 * to a value that can be bound.
 */
#include "uSqlValues.h"

#include <QDate>
#include <QDateTime>

#include <bit>
#include <limits>

namespace {
// An integer exactly as an extended float (64 mantissa bits hold any int64).
OvExtended extendedOf(qint64 v) {
  OvExtended e;
  if (v == 0) return e;
  const bool negative = v < 0;
  // Negated as unsigned, because the smallest int64 has no positive counterpart in qint64.
  uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  // Shifts the leading one to bit 63, where the extended format keeps it explicitly, and lowers
  // the exponent by the same count. For 5 the shift is 61, the mantissa 0xA000000000000000 and the
  // exponent 16385, so the last two bytes are 0x01 and 0x40; for -5 the last is 0xC0.
  const int shift = std::countl_zero(m);
  m <<= shift;
  const int exponent = 16383 + 63 - shift;
  for (int k = 0; k < 8; ++k) e.Bytes[k] = uint8_t(m >> (8 * k));
  e.Bytes[8] = uint8_t(exponent & 0xFF);
  e.Bytes[9] = uint8_t((exponent >> 8) | (negative ? 0x80 : 0));
  return e;
}

bool fitsInt32(const QVariant& v) {
  // Compared as unsigned: 18446744073709551615 would turn into -1 as a qint64 and seem to fit.
  if (v.typeId() == QMetaType::ULongLong) return v.toULongLong() <= uint64_t(std::numeric_limits<int32_t>::max());
  const qint64 x = v.toLongLong();
  return x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max();
}

// Day 0 is 30 December 1899, so 1 January 1900 gives 2 and dates before the base are negative.
double daysOf(const QDate& d) {
  static const QDate base(1899, 12, 30);
  return double(base.daysTo(d));
}
// The time as a fraction of a day: 18:00 is 64800000 ms and gives 0.75.
double daysOf(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }
} // namespace

TOvMemberKind OvValueKindOf(const QVariant& value, const QMetaType& declared) {
  const bool null = value.isNull();
  // A null has no value to judge by, so the column's declared type decides.
  switch (null || !value.metaType().isValid() ? declared.id() : value.typeId()) {
  case QMetaType::QString:
    return TOvMemberKind::Text;
  case QMetaType::Bool:
    return TOvMemberKind::Boolean;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
  case QMetaType::Long:
  case QMetaType::ULong:
    return TOvMemberKind::Integer;
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    // A wide integer is judged value by value, so a column's kind can change between rows:
    // 2147483647 stays Integer, 2147483648 becomes Float. A null one counts as Integer.
    return null || fitsInt32(value) ? TOvMemberKind::Integer : TOvMemberKind::Float;
  case QMetaType::Double:
  case QMetaType::Float:
    return TOvMemberKind::Float;
  case QMetaType::QDate:
    return TOvMemberKind::Date;
  case QMetaType::QTime:
    return TOvMemberKind::Time;
  case QMetaType::QDateTime:
    return TOvMemberKind::DateTime;
  case QMetaType::QByteArray:
    return TOvMemberKind::Bytes;
  default:
    return TOvMemberKind::Text;
  }
}

const TOvClass& OvParamClassOf(TOvMemberKind kind) {
  switch (kind) {
  case TOvMemberKind::Text:
    break;
  case TOvMemberKind::Integer:
    return TOvIntegerParameter::StaticClass();
  case TOvMemberKind::Float:
    return TOvFloatParameter::StaticClass();
  case TOvMemberKind::Boolean:
    return TOvBooleanParameter::StaticClass();
  case TOvMemberKind::Date:
    return TOvDateParameter::StaticClass();
  case TOvMemberKind::Time:
    return TOvTimeParameter::StaticClass();
  case TOvMemberKind::DateTime:
    return TOvDateTimeParameter::StaticClass();
  case TOvMemberKind::Bytes:
    return TOvVarBytesParameter::StaticClass();
  }
  return TOvStringParameter::StaticClass();
}

void OvTransferValue(TOvMemberKind kind, TOvParameter& member, const QVariant& value) {
  // Tested before the kinds, since a null would otherwise convert to 0 or an empty text and pass
  // for a real value.
  if (value.isNull()) return member.ResetValue();
  switch (kind) {
  case TOvMemberKind::Text:
    // Read in place: a copy of the string would cost every row of a long read.
    if (value.typeId() == QMetaType::QString) return member.SetAsString(*static_cast<const QString*>(value.constData()));
    return member.SetAsString(value.toString());
  case TOvMemberKind::Integer:
    return member.SetAsInteger(value.toInt());
  case TOvMemberKind::Float:
    // A double has 53 mantissa bits and would round 9007199254740993 to 9007199254740992, so the
    // extended bytes are copied instead. The member must therefore keep its value in that format.
    if (value.typeId() == QMetaType::LongLong) {
      const OvExtended e = extendedOf(value.toLongLong());
      return member.CopyValueFrom(e.Bytes.data(), int(e.Bytes.size()));
    }
    return member.SetAsFloat(value.toDouble());
  case TOvMemberKind::Boolean:
    return member.SetAsBoolean(value.toBool());
  case TOvMemberKind::Date:
    return member.SetAsDateTime(daysOf(value.toDate()));
  case TOvMemberKind::Time:
    return member.SetAsDateTime(daysOf(value.toTime()));
  case TOvMemberKind::DateTime:
    return member.SetAsDateTime(OvDateTimeToDays(value.toDateTime()));
  case TOvMemberKind::Bytes: {
    const QByteArray bytes = value.toByteArray();
    return member.CopyValueFrom(bytes.constData(), int(bytes.size()));
  }
  }
}

void OvSetParamValue(TOvParameter& member, const QVariant& value) {
  // Type codes not listed below stay Text. A text "12" meant for a member of code 2 is stored as
  // the integer 12.
  TOvMemberKind kind = TOvMemberKind::Text;
  if (dynamic_cast<TOvRawParameter*>(&member)) {
    kind = TOvMemberKind::Bytes;
  } else {
    switch (member.TypeCode()) {
    case 2:
    case 3:
    case 4:
      kind = TOvMemberKind::Integer;
      break;
    case 5:
      kind = TOvMemberKind::Boolean;
      break;
    case 6:
    case 7:
      kind = TOvMemberKind::Float;
      break;
    case 9:
      kind = TOvMemberKind::Date;
      break;
    case 10:
      kind = TOvMemberKind::Time;
      break;
    case 11:
      kind = TOvMemberKind::DateTime;
      break;
    }
  }
  // A currency member takes the amount, not the extended bytes of a wide integer.
  if (member.TypeCode() == 7 && !value.isNull()) return member.SetAsFloat(value.toDouble());
  OvTransferValue(kind, member, value);
}

bool OvParamBindValue(const TOvParameter& p, QVariant& value) {
  if (const auto* raw = dynamic_cast<const TOvRawParameter*>(&p)) {
    value = raw->Bytes();
    return true;
  }
  switch (p.TypeCode()) {
  case 1:
  case 16:
  case 18:
  case 21:  // packed GUID text, the form the tables keep
    value = p.AsString();
    return true;
  case 2:
  case 3:
  case 4:
    value = p.AsInteger();
    return true;
  case 5:
    value = p.AsBoolean();
    return true;
  case 6:
  case 7:
    value = p.AsFloat();
    return true;
  case 9:
    value = OvDaysToDateTime(p.AsDateTime()).date();
    return true;
  case 10:
    value = OvDaysToDateTime(p.AsDateTime()).time();
    return true;
  case 11:
    value = OvDaysToDateTime(p.AsDateTime());
    return true;
  // Other type codes have no form to bind; value is left as it was.
  default:
    return false;
  }
}
