/*
 * Implements a Windows-style variant with its number, currency, date and text conversions. The
 * free functions turn text into values and back using the default locale, and the variant's To...
 * methods build on them according to the stored type tag. AsType picks the matching To... method
 * and wraps its result again, and SetElement uses it to fit a value to an array's element type.
 * Scalars live in plain fields, while array contents sit behind a shared pointer that writers must
 * detach first. The OvTry... functions report bad text by returning false; their throwing partners
 * and the variant raise EConvertError.
 */
#include "OvVariant.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------- numbers

namespace {
// The extended and double formats store exponents shifted by these amounts; changing format means
// taking one off and adding the other.
constexpr int kExtBias = 16383;
constexpr int kDblBias = 1023;

uint64_t doubleBits(double d) { return std::bit_cast<uint64_t>(d); }
double bitsDouble(uint64_t b) { return std::bit_cast<double>(b); }

OvExtended makeExtended(bool negative, uint16_t exponent, uint64_t mantissa) {
  OvExtended e;
  // Stored byte by byte, lowest first, so the layout does not depend on the machine: mantissa in
  // bytes 0 to 7, exponent and sign in 8 and 9.
  for (int i = 0; i < 8; ++i) e.Bytes[i] = uint8_t(mantissa >> (8 * i));
  const uint16_t top = uint16_t(exponent | (negative ? 0x8000 : 0));
  e.Bytes[8] = uint8_t(top);
  e.Bytes[9] = uint8_t(top >> 8);
  return e;
}

// Rounds mantissa >> shift to nearest, ties to even (shift 1..64).
uint64_t shiftRound(uint64_t mantissa, int shift) {
  // Any 64-bit mantissa is below half a unit at this distance, so the result rounds to zero.
  if (shift >= 65) return 0;
  // Shifting a 64-bit number by 64 is undefined in C++, hence the separate case. An exact half
  // goes to 0, the even neighbour.
  if (shift == 64) {
    const uint64_t half = uint64_t(1) << 63;
    return mantissa > half ? 1 : 0;
  }
  const uint64_t keep = mantissa >> shift;
  const uint64_t rest = mantissa & ((uint64_t(1) << shift) - 1);
  const uint64_t half = uint64_t(1) << (shift - 1);
  // With shift 2, 10 stands for 2.5 and gives 2, while 14 stands for 3.5 and gives 4.
  return (rest > half || (rest == half && (keep & 1))) ? keep + 1 : keep;
}
}  // namespace

// Widens without loss, as each double fits the larger format. 1.0 has the stored exponent 1023 and
// no fraction; it becomes exponent 16383 with only mantissa bit 63 set, because this format writes
// out the leading 1 that a double leaves implied.
OvExtended OvExtended::FromDouble(double value) {
  const uint64_t bits = doubleBits(value);
  const bool negative = bits >> 63;
  const int exp11 = int((bits >> 52) & 0x7FF);
  const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  if (exp11 == 0x7FF) {
    // Infinity has only the leading bit set. A NaN also gets the next bit, which makes it a quiet
    // one, and keeps its payload.
    const uint64_t m = frac == 0 ? uint64_t(1) << 63 : (uint64_t(3) << 62) | (frac << 11);
    return makeExtended(negative, 0x7FFF, m);
  }
  if (exp11 == 0) {
    if (frac == 0) return makeExtended(negative, 0, 0);
    const int top = 63 - std::countl_zero(frac);  // subnormal double: normalise
    // The smallest subnormal has frac 1, so top is 0: the exponent becomes 16383 - 1074 = 15309
    // and the single bit moves up to bit 63.
    return makeExtended(negative, uint16_t(top - 1074 + kExtBias), frac << (63 - top));
  }
  return makeExtended(negative, uint16_t(exp11 - kDblBias + kExtBias), (uint64_t(1) << 63) | (frac << 11));
}

// The caller must supply at least 10 readable bytes in the order makeExtended writes.
OvExtended OvExtended::FromBytes(const char* data) {
  OvExtended e;
  std::memcpy(e.Bytes.data(), data, 10);
  return e;
}

double OvExtended::ToDouble() const {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t(Bytes[i]) << (8 * i);
  const uint16_t top = uint16_t(Bytes[8] | Bytes[9] << 8);
  const bool negative = top & 0x8000;
  const int exp15 = top & 0x7FFF;
  const uint64_t sign = negative ? uint64_t(1) << 63 : 0;
  if (exp15 == 0x7FFF) {
    // Shifting out the explicit leading bit leaves the fraction: zero means infinity, anything
    // else a NaN, which comes back as a quiet one.
    if ((mantissa << 1) == 0) return bitsDouble(sign | (uint64_t(0x7FF) << 52));
    return bitsDouble(sign | (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) | ((mantissa << 1) >> 12));
  }
  if (mantissa == 0) return bitsDouble(sign);
  // value = mantissa * 2^(e - 63); normalise so that bit 63 is set.
  int e = (exp15 == 0 ? 1 : exp15) - kExtBias;
  // Mantissas without the leading bit are accepted too; each place shifted up is taken off the
  // exponent.
  const int lead = std::countl_zero(mantissa);
  mantissa <<= lead;
  e -= lead;
  if (e > kDblBias) return bitsDouble(sign | (uint64_t(0x7FF) << 52));
  if (e >= 1 - kDblBias) {
    const uint64_t keep = shiftRound(mantissa, 11);  // 53 bits, may carry to 2^53
    // keep still contains the leading 1 as 2^52, which adds one to the exponent field, so the
    // field is entered one too low. For 1.0, 1022 plus that carry gives 1023.
    const uint64_t bits = (uint64_t(e + kDblBias - 1) << 52) + keep;
    return bitsDouble(sign | bits);  // a carry into 0x7FF gives infinity exactly
  }
  // Below the normal range each missing power of two costs one more bit: e = -1023 shifts by 12.
  // Rounding up to 2^52 yields the smallest normal number without special handling.
  const int shift = 11 + (1 - kDblBias - e);
  return bitsDouble(sign | shiftRound(mantissa, shift));
}

// nearbyint follows the current rounding mode, which is to nearest even unless the program changes
// it: 2.5 gives 2 and 3.5 gives 4.
double OvRoundHalfEven(double value) { return std::nearbyint(value); }

OvCurrency OvCurrency::FromDouble(double value) {
  const double scaled = OvRoundHalfEven(value * 10000.0);
  // The upper literal is rounded to 2^63 as a double, one more than int64_t can hold, so the test
  // has to be >= and not >.
  if (!std::isfinite(scaled) || scaled >= 9223372036854775807.0 || scaled < -9223372036854775808.0)
    throw EConvertError(QStringLiteral("%1 is not a valid currency value").arg(value));
  return OvCurrency{int64_t(scaled)};
}

// ------------------------------------------------------------ text forms

namespace {
QChar systemDecimal() { return QLocale().decimalPoint().at(0); }

// The 15 significant digits of a value, without trailing zeros, and the
// decimal exponent of the first one.
void significantDigits(double value, QString& digits, int& exponent) {
  char buf[64];
  // 14 places after the point make 15 significant digits. 1250 prints as 1.25000000000000e+03,
  // which leaves digits "125" and exponent 3. The sign is dropped here and left to the caller.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  const QString s = QString::fromLatin1(buf, res.ptr - buf);  // d.ddddddddddddddE±xx
  const qsizetype ePos = s.indexOf(u'e');
  digits = s.left(ePos).remove(u'.');
  exponent = s.mid(ePos + 1).toInt();
  while (digits.size() > 1 && digits.endsWith(u'0')) digits.chop(1);
}
}  // namespace

// Limiting the text to 15 digits hides binary noise, so 0.1 + 0.2 prints as 0.3, but the text need
// not read back as the very same double.
QString OvFloatToStr(double value, QChar sep) {
  if (sep.isNull()) sep = systemDecimal();
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // Also catches negative zero, which would otherwise get a minus sign.
  if (value == 0) return QStringLiteral("0");
  QString digits;
  int exp = 0;
  significantDigits(value, digits, exp);
  QString out = value < 0 ? QStringLiteral("-") : QString();
  // Very large and very small values use the exponent form: 1E15, or 1.5E-5 with a point as
  // separator.
  if (exp >= 15 || exp < -4) {
    out += digits.left(1);
    if (digits.size() > 1) out += sep + digits.mid(1);
    return out + u'E' + QString::number(exp);
  }
  // 0.05 has exponent -2 and digits "5", so one zero goes between separator and digits.
  if (exp < 0) return out + u'0' + sep + QString(-exp - 1, u'0') + digits;
  // 1250 has three digits for four places and is filled up with one zero. 12.5 takes the last line
  // and is cut after two digits.
  if (digits.size() <= exp + 1) return out + digits + QString(exp + 1 - digits.size(), u'0');
  return out + digits.left(exp + 1) + sep + digits.mid(exp + 1);
}

bool OvTryStrToFloat(const QString& text, double& value, QChar sep) {
  if (sep.isNull()) sep = systemDecimal();
  const QString t = text.trimmed();
  static const QRegularExpression shape(QStringLiteral("^[+-]?(\\d+(X\\d*)?|X\\d+)([eE][+-]?\\d+)?$"));
  QString probe = t;
  // The placeholder lets one fixed pattern serve whichever separator is in use. With a comma,
  // "1,5" becomes "1X5" and later "1.5", while a typed "1.5" fails the pattern.
  probe.replace(sep, u'X');
  if (!shape.match(probe).hasMatch()) return false;
  QByteArray c = probe.toLatin1();
  c.replace('X', '.');
  // from_chars does not accept a leading plus sign.
  if (c.startsWith('+')) c.remove(0, 1);
  double v = 0;
  auto res = std::from_chars(c.constData(), c.constData() + c.size(), v);
  // Numbers beyond the range of a double fail here; value is written only on success.
  if (res.ec != std::errc() || res.ptr != c.constData() + c.size()) return false;
  value = v;
  return true;
}

double OvStrToFloat(const QString& text) {
  double v = 0;
  if (!OvTryStrToFloat(text, v)) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

// Accepts leading blanks, a sign and either decimal digits or hexadecimal ones after "$" or "0x".
// Trailing blanks make it fail, and value is then left untouched.
bool OvTryStrToInt(const QString& text, int32_t& value) {
  QString t = text;
  while (t.startsWith(u' ')) t.remove(0, 1);
  bool negative = false;
  if (t.startsWith(u'-') || t.startsWith(u'+')) {
    negative = t.startsWith(u'-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(u'$')) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  // A lone sign or prefix is not a number.
  if (t.isEmpty()) return false;
  for (QChar c : t)
    if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) || c.unicode() > 127) return false;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong s = negative ? -v : v;
  // Decimal text must fit the signed range, but hexadecimal text may fill all 32 bits and wraps:
  // "$FFFFFFFF" gives -1.
  if (base == 10 && (s < std::numeric_limits<int32_t>::min() || s > std::numeric_limits<int32_t>::max())) return false;
  if (base == 16 && v > 0xFFFFFFFFLL) return false;
  value = int32_t(uint32_t(s));
  return true;
}

int32_t OvStrToInt(const QString& text) {
  int32_t v = 0;
  if (!OvTryStrToInt(text, v)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return v;
}

QString OvCurrToStr(OvCurrency value) {
  const bool negative = value.Raw < 0;
  // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does not
  // exist.
  const uint64_t mag = negative ? uint64_t(0) - uint64_t(value.Raw) : uint64_t(value.Raw);
  QString out = negative ? QStringLiteral("-") : QString();
  out += QString::number(mag / 10000);
  // The padding keeps leading zeros of the fraction: Raw 500 gives "0500", then "05", so the text
  // is 0 and 05 around the separator. Whole amounts lose all four digits and the separator too.
  QString frac = QString::number(mag % 10000).rightJustified(4, u'0');
  while (frac.endsWith(u'0')) frac.chop(1);
  if (!frac.isEmpty()) out += systemDecimal() + frac;
  return out;
}

bool OvTryStrToCurr(const QString& text, OvCurrency& value) {
  double d = 0;
  if (!OvTryStrToFloat(text, d)) return false;
  // Text can be a valid number and still be too large for a currency; this keeps the promise to
  // return false instead of throwing.
  try {
    value = OvCurrency::FromDouble(d);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

namespace {
// Day 0 of the date values; the whole part counts days from here and the fraction is the time of
// day.
const QDate kEpoch(1899, 12, 30);

// The short date format with the year widened to four digits: a two-digit
// year would not read back as the same date.
QString shortDateFormat() {
  QString f = QLocale().dateFormat(QLocale::ShortFormat);
  if (!f.contains(QStringLiteral("yyyy"))) f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return f;
}

QString longTimeFormat() {
  QString f = QLocale().timeFormat(QLocale::LongFormat);
  // In Qt's formats t stands for the time zone, which a date value does not carry.
  f.remove(u't');
  return f.trimmed();
}

// The fraction counts forward from midnight even before the epoch: -1.25 is 29 December 1899,
// 06:00, not 18:00 on the day before.
QDateTime toQDateTime(double value) {
  double days = 0;
  const double frac = std::modf(value, &days);
  // Rounding to whole milliseconds can reach a full day; addMSecs then moves on to the next date.
  const qint64 ms = qint64(std::llround(std::fabs(frac) * 86400000.0));
  return QDateTime(kEpoch.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

double fromParts(const QDate& date, const QTime& time) {
  const double days = double(kEpoch.daysTo(date));
  const double t = time.msecsSinceStartOfDay() / 86400000.0;
  // The reverse of toQDateTime: for negative days the time is subtracted, so day -1 at 06:00
  // becomes -1.25.
  return days >= 0 ? days + t : days - t;
}

// Order of day, month and year in the short format, e.g. "DMY".
QString dateOrder() {
  // "M/d/yyyy" yields "MDY" and "dd.MM.yyyy" yields "DMY"; a format lacking one of the letters
  // falls back to DMY.
  const QString f = shortDateFormat();
  QString order;
  for (QChar c : f) {
    const QChar u = c.toUpper();
    if ((u == u'D' || u == u'M' || u == u'Y') && !order.contains(u)) order += u;
  }
  return order.size() == 3 ? order : QStringLiteral("DMY");
}

bool parseDate(const QString& text, QDate& date) {
  // The three separators are accepted in any locale; only the order of the numbers follows the
  // locale. The year may be left out and is then the current one.
  static const QRegularExpression parts(QStringLiteral("^(\\d{1,4})\\s*[./-]\\s*(\\d{1,4})(?:\\s*[./-]\\s*(\\d{1,4}))?\\.?$"));
  const auto m = parts.match(text.trimmed());
  if (!m.hasMatch()) return false;
  const QString order = dateOrder();
  int d = 0, mo = 0, y = QDate::currentDate().year();
  QList<int> nums = {m.captured(1).toInt(), m.captured(2).toInt()};
  const bool hasYear = m.capturedLength(3) > 0;
  if (hasYear) nums.append(m.captured(3).toInt());
  QString used = order;
  // Without a year the two numbers take the remaining places: under MDY "3/4" is 4 March, under
  // DMY it is 3 April.
  if (!hasYear) used.remove(u'Y');
  for (int i = 0; i < nums.size(); ++i) {
    if (used.at(i) == u'D') d = nums[i];
    if (used.at(i) == u'M') mo = nums[i];
    if (used.at(i) == u'Y') {
      y = nums[i];
      // The typed length decides, not the value: "49" means 2049 and "50" means 1950, but "0049"
      // stays the year 49.
      if (m.captured(i + 1).size() <= 2) y += y < 50 ? 2000 : 1900;  // two-digit years: 1950..2049
    }
  }
  date = QDate(y, mo, d);
  // Numbers that fit the pattern but name no real day, such as month 13, are refused here.
  return date.isValid();
}

bool parseTime(const QString& text, QTime& time) {
  static const QRegularExpression parts(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,3}))?)?$"));
  const auto m = parts.match(text.trimmed());
  if (!m.hasMatch()) return false;
  // The digits are a decimal fraction, so ".5" is padded to 500 milliseconds and does not mean 5.
  const int ms = m.capturedLength(4) ? m.captured(4).leftJustified(3, u'0').toInt() : 0;
  time = QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), ms);
  return time.isValid();
}
}  // namespace

QString OvDateTimeToStr(double value) {
  // Years 1..9999, as far as the run time's dates reach.
  if (!(value >= -693593.0 && value < 2958466.0)) throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  const QDateTime dt = toQDateTime(value);
  QString out = QLocale().toString(dt.date(), shortDateFormat());
  // Midnight is left out, so a whole number prints as a bare date. A pure time such as 0.25 is
  // printed with the epoch's date in front.
  if (dt.time() != QTime(0, 0)) out += u' ' + QLocale().toString(dt.time(), longTimeFormat());
  return out;
}

// Tries a date, then a time, then both together. A time alone is placed on day 0, so "12:00" gives
// 0.5.
bool OvTryStrToDateTime(const QString& text, double& value) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  QDate date;
  QTime time;
  if (parseDate(t, date)) {
    value = fromParts(date, QTime(0, 0));
    return true;
  }
  if (parseTime(t, time)) {
    value = fromParts(kEpoch, time);
    return true;
  }
  // Split at the last blank, because the date itself may contain blanks, as in "31. 12. 2024
  // 13:45".
  const qsizetype blank = t.lastIndexOf(u' ');
  if (blank > 0 && parseDate(t.left(blank), date) && parseTime(t.mid(blank + 1), time)) {
    value = fromParts(date, time);
    return true;
  }
  return false;
}

double OvStrToDateTime(const QString& text) {
  double v = 0;
  if (!OvTryStrToDateTime(text, v)) throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
  return v;
}

// ---------------------------------------------------------------- variant

struct OvVariant::ArrayData {
  // Decides which of the two containers below is in use; the other stays empty, and code touching
  // the elements has to check this first.
  uint16_t elementType = varByte;
  int32_t low = 0;
  QByteArray bytes;         // element type varByte
  QList<OvVariant> items;   // any other element type
  int32_t count() const { return int32_t(elementType == varByte ? bytes.size() : items.size()); }
};

namespace {
// Gives the value new array elements start with. CreateArray also relies on the exception to
// refuse unknown element types.
OvVariant zeroOf(uint16_t type) {
  switch (type) {
    case varEmpty: case varVariant: return OvVariant();
    case varNull: return OvVariant::Null();
    case varSmallint: return OvVariant::Smallint(0);
    case varInteger: return OvVariant(int32_t(0));
    case varSingle: return OvVariant::Single(0);
    case varDouble: return OvVariant(0.0);
    case varCurrency: return OvVariant(OvCurrency{});
    case varDate: return OvVariant::Date(0);
    case varOleStr: return OvVariant(QString());
    case varError: return OvVariant::Error(0);
    case varBoolean: return OvVariant(false);
    case varByte: return OvVariant::Byte(0);
    case varString: return OvVariant::String(QString());
    case varUnknown: return OvVariant::Unknown(nullptr);
    default: throw EConvertError(QStringLiteral("Invalid variant type"));
  }
}

bool isTrueText(const QString& s) { return s.trimmed().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0; }
bool isFalseText(const QString& s) { return s.trimmed().compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0; }

int32_t roundToInt(double d, bool& ok) {
  const double r = OvRoundHalfEven(d);
  // Tested after rounding, so 2147483647.4 still fits. NaN and infinity fail, and the caller must
  // look at ok because the returned 0 is also a valid result.
  ok = std::isfinite(r) && r >= -2147483648.0 && r <= 2147483647.0;
  return ok ? int32_t(r) : 0;
}
}  // namespace

OvVariant::OvVariant(int32_t value) : type_(varInteger), int_(value) {}
OvVariant::OvVariant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
OvVariant::OvVariant(double value) : type_(varDouble), dbl_(value) {}
// Holds the amount times 10000, so int_ must be read together with type_: 25000 here means 2.5.
OvVariant::OvVariant(OvCurrency value) : type_(varCurrency), int_(value.Raw) {}
OvVariant::OvVariant(const QString& value) : type_(varOleStr), str_(value) {}

OvVariant OvVariant::Null() {
  OvVariant v;
  v.type_ = varNull;
  return v;
}
OvVariant OvVariant::Smallint(int16_t value) {
  OvVariant v{int32_t(value)};
  v.type_ = varSmallint;
  return v;
}
OvVariant OvVariant::Byte(uint8_t value) {
  OvVariant v{int32_t(value)};
  v.type_ = varByte;
  return v;
}
OvVariant OvVariant::Single(float value) {
  // The value went through float, so only single precision is kept even though the field is a
  // double.
  OvVariant v{double(value)};
  v.type_ = varSingle;
  return v;
}
OvVariant OvVariant::Date(double value) {
  OvVariant v(value);
  v.type_ = varDate;
  return v;
}
OvVariant OvVariant::Error(int32_t code) {
  OvVariant v(code);
  v.type_ = varError;
  return v;
}
OvVariant OvVariant::String(const QString& value) {
  OvVariant v(value);
  v.type_ = varString;
  return v;
}
OvVariant OvVariant::Unknown(std::shared_ptr<void> ref) {
  OvVariant v;
  v.type_ = varUnknown;
  v.unk_ = std::move(ref);
  return v;
}

OvVariant OvVariant::CreateArray(int32_t low, int32_t high, uint16_t elementType) {
  // high may be one below low, which makes an empty array; anything lower is refused.
  if (high < low - 1) throw EConvertError(QStringLiteral("Invalid variant array bounds"));
  zeroOf(elementType);  // rejects element types that do not exist
  OvVariant v;
  v.arr_ = std::make_shared<ArrayData>();
  v.arr_->elementType = elementType;
  v.arr_->low = low;
  v.type_ = uint16_t(varArray | elementType);
  // Both bounds count, so 1 to 3 makes three elements. The sum is done in the wider type because
  // the span of two int32_t can exceed their range.
  const qsizetype n = qsizetype(high) - low + 1;
  if (elementType == varByte) v.arr_->bytes = QByteArray(n, '\0');
  else v.arr_->items = QList<OvVariant>(n, zeroOf(elementType));
  return v;
}

OvVariant OvVariant::ByteArray(const QByteArray& bytes, int32_t low) {
  OvVariant v = CreateArray(low, low - 1, varByte);
  v.arr_->bytes = bytes;
  return v;
}

uint16_t OvVariant::VarType() const { return type_; }

void OvVariant::detach() {
  // Gives this variant its own copy when others share the array. Each method that changes elements
  // must call it before writing, or the change would show up in the other holders too.
  if (arr_ && arr_.use_count() > 1) arr_ = std::make_shared<ArrayData>(*arr_);
}

int32_t OvVariant::LowBound() const {
  if (!arr_) castError(varArray);
  return arr_->low;
}
int32_t OvVariant::HighBound() const {
  if (!arr_) castError(varArray);
  // For an empty array this is one below the low bound, so a loop from LowBound to HighBound runs
  // zero times.
  return arr_->low + arr_->count() - 1;
}
uint16_t OvVariant::ElementType() const {
  if (!arr_) castError(varArray);
  return arr_->elementType;
}

int32_t OvVariant::checkedIndex(int32_t index) const {
  if (!arr_) castError(varArray);
  // Computed in 64 bits, since index minus a negative low bound can overflow 32. With low bound 1,
  // index 3 gives position 2.
  const int64_t i = int64_t(index) - arr_->low;
  if (i < 0 || i >= arr_->count()) throw EConvertError(QStringLiteral("Variant or safe array index out of bounds"));
  return int32_t(i);
}

OvVariant OvVariant::Element(int32_t index) const {
  const int32_t i = checkedIndex(index);
  // Without the cast to uint8_t, bytes from 128 up could come out negative.
  if (arr_->elementType == varByte) return Byte(uint8_t(arr_->bytes.at(i)));
  return arr_->items.at(i);
}

void OvVariant::SetElement(int32_t index, const OvVariant& value) {
  const int32_t i = checkedIndex(index);
  detach();
  // Byte arrays keep just the low 8 bits, so 256 is stored as 0; AsType(varByte) would throw for
  // the same value.
  if (arr_->elementType == varByte) arr_->bytes[i] = char(uint8_t(value.ToInteger()));
  else if (arr_->elementType == varVariant) arr_->items[i] = value;
  else arr_->items[i] = value.AsType(arr_->elementType);
}

// Moves only the upper bound. Elements that remain keep their values and indexes, and added ones
// get the zero of the element type.
void OvVariant::Redim(int32_t high) {
  if (!arr_) castError(varArray);
  if (high < arr_->low - 1) throw EConvertError(QStringLiteral("Invalid variant array bounds"));
  detach();
  const qsizetype n = qsizetype(high) - arr_->low + 1;
  if (arr_->elementType == varByte) arr_->bytes.resize(n, '\0');
  else arr_->items.resize(n, zeroOf(arr_->elementType));
}

QByteArray OvVariant::ArrayBytes() const {
  if (!arr_) castError(varArray);
  if (arr_->elementType == varByte) return arr_->bytes;
  QByteArray out;
  out.reserve(arr_->items.size());
  // Other arrays are converted element by element, keeping the low 8 bits; an element that is no
  // number makes the whole call throw.
  for (const OvVariant& e : arr_->items) out.append(char(uint8_t(e.ToInteger())));
  return out;
}

void OvVariant::SetArrayBytes(const QByteArray& bytes) {
  if (!arr_ || arr_->elementType != varByte) castError(varArray | varByte);
  detach();
  // The length follows the new bytes while the low bound stays, so HighBound may change.
  arr_->bytes = bytes;
}

QString OvVariant::TypeName(uint16_t type) {
  QString prefix = (type & varArray) ? QStringLiteral("Array ") : QString();
  switch (type & varTypeMask) {
    case varEmpty: return prefix + QStringLiteral("Empty");
    case varNull: return prefix + QStringLiteral("Null");
    case varSmallint: return prefix + QStringLiteral("Smallint");
    case varInteger: return prefix + QStringLiteral("Integer");
    case varSingle: return prefix + QStringLiteral("Single");
    case varDouble: return prefix + QStringLiteral("Double");
    case varCurrency: return prefix + QStringLiteral("Currency");
    case varDate: return prefix + QStringLiteral("Date");
    case varOleStr: return prefix + QStringLiteral("OleStr");
    case varError: return prefix + QStringLiteral("Error");
    case varBoolean: return prefix + QStringLiteral("Boolean");
    case varVariant: return prefix + QStringLiteral("Variant");
    case varUnknown: return prefix + QStringLiteral("Unknown");
    case varByte: return prefix + QStringLiteral("Byte");
    case varString: return prefix + QStringLiteral("String");
    // Unknown types are shown as four hexadecimal digits, so an error message can still name them.
    default: return prefix + QStringLiteral("$%1").arg(type & varTypeMask, 4, 16, QChar(u'0'));
  }
}

// Ends a failed conversion and never returns, which is why callers need no return statement after
// it.
void OvVariant::castError(uint16_t to) const {
  throw EConvertError(
      QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(TypeName(type_), TypeName(to)));
}

QString OvVariant::ToString() const {
  if (arr_) castError(varString);
  switch (type_) {
    case varEmpty: return QString();
    case varSmallint: case varInteger: case varByte: return QString::number(int_);
    case varSingle: case varDouble: return OvFloatToStr(dbl_);
    case varCurrency: return OvCurrToStr(OvCurrency{int_});
    case varDate: return OvDateTimeToStr(dbl_);
    case varOleStr: case varString: return str_;
    case varBoolean: return int_ ? QStringLiteral("True") : QStringLiteral("False");
    // Null, Error and Unknown have no text form and end here.
    default: castError(varString);
  }
}

int32_t OvVariant::ToInteger() const {
  if (arr_) castError(varInteger);
  bool ok = true;
  int32_t r = 0;
  switch (type_) {
    case varEmpty: return 0;
    case varSmallint: case varInteger: case varByte: return int32_t(int_);
    // True is -1 as a number although int_ holds 1, so the field must not be returned directly.
    case varBoolean: return int_ ? -1 : 0;  // VARIANT_TRUE
    case varSingle: case varDouble: case varDate: r = roundToInt(dbl_, ok); break;
    case varCurrency: r = roundToInt(double(int_) / 10000.0, ok); break;
    case varOleStr: case varString: {
      // Integer syntax goes first because it alone knows hexadecimal: "$10" gives 16. Then come
      // numbers with a fraction, "2.5" giving 2, and last the words True and False.
      if (OvTryStrToInt(str_, r)) return r;
      double d = 0;
      if (OvTryStrToFloat(str_, d)) r = roundToInt(d, ok);
      else if (isTrueText(str_)) r = -1;
      else if (isFalseText(str_)) r = 0;
      else ok = false;
      break;
    }
    default: ok = false;
  }
  if (!ok) castError(varInteger);
  return r;
}

// Works like ToInteger but without rounding. Hexadecimal text is not accepted here, so "$10"
// converts to an integer and not to a double.
double OvVariant::ToDouble() const {
  if (arr_) castError(varDouble);
  switch (type_) {
    case varEmpty: return 0;
    case varSmallint: case varInteger: case varByte: return double(int_);
    case varBoolean: return int_ ? -1 : 0;
    case varSingle: case varDouble: case varDate: return dbl_;
    case varCurrency: return double(int_) / 10000.0;
    case varOleStr: case varString: {
      double d = 0;
      if (OvTryStrToFloat(str_, d)) return d;
      if (isTrueText(str_)) return -1;
      if (isFalseText(str_)) return 0;
      break;
    }
    default: break;
  }
  castError(varDouble);
}

OvCurrency OvVariant::ToCurrency() const {
  // Returned directly, as the way through a double would lose digits of large amounts.
  if (type_ == varCurrency) return OvCurrency{int_};
  if (type_ == varSmallint || type_ == varInteger || type_ == varByte) return OvCurrency::FromInt(int_);
  const double d = ToDouble();
  try {
    return OvCurrency::FromDouble(d);
  } catch (const EConvertError&) {
    // A value that is too large, 1E20 for instance, is reported as a failed cast that names both
    // types.
    castError(varCurrency);
  }
}

bool OvVariant::ToBoolean() const {
  if (arr_) castError(varBoolean);
  switch (type_) {
    case varEmpty: return false;
    // Any amount other than zero counts as true, so the raw currency number can be tested without
    // scaling.
    case varSmallint: case varInteger: case varByte: case varBoolean: case varCurrency: return int_ != 0;
    case varSingle: case varDouble: case varDate: return dbl_ != 0;
    case varOleStr: case varString: {
      // The words are tried before numbers; text that is neither, such as "yes", is an error and
      // not false.
      if (isTrueText(str_)) return true;
      if (isFalseText(str_)) return false;
      double d = 0;
      if (OvTryStrToFloat(str_, d)) return d != 0;
      break;
    }
    default: break;
  }
  castError(varBoolean);
}

double OvVariant::ToDate() const {
  // Text is read as a date and never as a day number: with day-month order "1.5" is 1 May of the
  // current year.
  if (type_ == varOleStr || type_ == varString) {
    double d = 0;
    if (OvTryStrToDateTime(str_, d)) return d;
    castError(varDate);
  }
  if (type_ == varBoolean || type_ == varEmpty) castError(varDate);
  try {
    return ToDouble();
  } catch (const EConvertError&) {
    castError(varDate);
  }
}

std::shared_ptr<void> OvVariant::ToUnknown() const {
  if (type_ == varUnknown) return unk_;
  // An empty variant counts as an empty reference; other types cannot be turned into one.
  if (type_ == varEmpty) return nullptr;
  castError(varUnknown);
}

OvVariant OvVariant::AsType(uint16_t type) const {
  // Comes before the array test, so asking an array for its own type gives it back, while any
  // other array type is refused.
  if (type == type_) return *this;
  if (type & varArray) castError(type);
  switch (type) {
    case varEmpty: return OvVariant();
    case varNull: return Null();
    case varSmallint: {
      const int32_t i = ToInteger();
      // The limits are checked after rounding to an integer, here and for Byte below: 300 as a
      // Byte throws instead of wrapping.
      if (i < -32768 || i > 32767) castError(type);
      return Smallint(int16_t(i));
    }
    case varInteger: return OvVariant(ToInteger());
    case varSingle: return Single(float(ToDouble()));
    case varDouble: return OvVariant(ToDouble());
    case varCurrency: return OvVariant(ToCurrency());
    case varDate: return Date(ToDate());
    case varOleStr: return OvVariant(ToString());
    case varString: return String(ToString());
    case varBoolean: return OvVariant(ToBoolean());
    // A variant element can hold a value of any type, so nothing is converted and the type tag
    // stays as it is.
    case varVariant: return *this;
    case varUnknown: return Unknown(ToUnknown());
    case varError: {
      if (type_ != varError) castError(type);
      return *this;
    }
    case varByte: {
      const int32_t i = ToInteger();
      if (i < 0 || i > 255) castError(type);
      return Byte(uint8_t(i));
    }
    default: castError(type);
  }
}

bool operator==(const OvVariant& a, const OvVariant& b) {
  // No conversion takes place: an Integer 1 differs from a Smallint 1, and an OleStr from a String
  // with the same text.
  if (a.type_ != b.type_) return false;
  if (a.arr_ || b.arr_) {
    if (!a.arr_ || !b.arr_) return false;
    // Arrays are equal by content, not by shared storage, and the low bound counts: the same
    // elements starting at 0 and at 1 differ.
    return a.arr_->low == b.arr_->low && a.arr_->elementType == b.arr_->elementType &&
           a.arr_->bytes == b.arr_->bytes && a.arr_->items == b.arr_->items;
  }
  // Compares the fields a type does not use as well, so constructors must leave those at their
  // initial values. References are equal only when they point to the same object, and a NaN
  // differs even from itself.
  return a.int_ == b.int_ && a.dbl_ == b.dbl_ && a.str_ == b.str_ && a.unk_ == b.unk_;
}
