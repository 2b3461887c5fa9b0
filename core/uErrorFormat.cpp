// Delphi's Format for the framework's messages: %d %u %x %e %f %g %n %m %p %s
// with index, width and precision, and the locale's separators.
#include "uError.h"

#include "OvAnsi.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
[[noreturn]] void invalidFormat(const QString& format) {
  throw OvException(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// The stored type decides, not convertibility: a QString holding "12" is refused for %d although
// QVariant could convert it. QMetaType::Char is absent because stringArg treats it as text.
bool isIntegerArg(const QVariant& v) {
  switch (v.typeId()) {
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
  case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
  case QMetaType::SChar: case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}

bool isWideArg(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::LongLong || t == QMetaType::ULongLong || ((t == QMetaType::Long || t == QMetaType::ULong) && sizeof(long) == 8);
}

bool isFloatArg(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

// Decimal digits of a value: 0.D1D2D3... x 10^exp, rounded half away from
// zero on the decimal digits as Delphi does.
struct Decimal {
  // Also set for -0.0 and for values that later round to nothing, so a minus is written only after
  // checking that digits remain.
  bool negative = false;
  QByteArray digits; // no leading zeros; empty for zero
  // Places the decimal point relative to the first digit: 0.001 is the digit 1 with exp -2.
  int exp = 0;
};

// Needs a finite value, because the text for infinity or NaN has no 'e' to find; floatText answers
// those beforehand. Only digits are copied, so the C locale's decimal point does not matter.
// printf puts the point after the first digit, hence the added one: 1234.5 prints as 1.2345...e+03
// and gets exp 4.
Decimal toDecimal(double v) {
  Decimal d;
  d.negative = std::signbit(v);
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%.16e", std::fabs(v));
  const char* e = std::strchr(buf, 'e');
  for (const char* p = buf; p < e; ++p)
    if (*p >= '0' && *p <= '9') d.digits.append(*p);
  d.exp = std::atoi(e + 1) + 1;
  while (d.digits.endsWith('0')) d.digits.chop(1);
  if (d.digits.isEmpty()) d.exp = 0;
  return d;
}

// Keeps count significant digits.
void roundDigits(Decimal& d, int count) {
  if (count >= d.digits.size()) return;
  // The value is too small to round up to the last wanted place: 0.0001 to two decimals has exp
  // -3, so count is -1.
  if (count < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits.at(count) >= '5';
  d.digits.truncate(count);
  if (up) {
    int i = count - 1;
    while (i >= 0 && d.digits.at(i) == '9') d.digits[i--] = '0';
    if (i >= 0) {
      d.digits[i] = char(d.digits.at(i) + 1);
    } else {
      // The carry ran through all kept digits. 9.996 to two decimals keeps 999, becomes 100 and
      // exp goes from 1 to 2, giving 10.00. With count 0 the new 1 must survive, hence the max:
      // 0.006 becomes 0.01.
      d.digits.prepend('1');
      d.digits.truncate(std::max(count, 1));
      ++d.exp;
    }
  }
  while (d.digits.endsWith('0')) d.digits.chop(1);
  if (d.digits.isEmpty()) d.exp = 0;
}

// Positions outside the digits read as zero on both sides, so callers pad without checks of their
// own.
QChar digitAt(const Decimal& d, int i) { return i >= 0 && i < d.digits.size() ? QChar(d.digits.at(i)) : QChar(u'0'); }

QString groupThousands(const QString& intPart, const QString& sep) {
  QString out;
  for (qsizetype i = 0; i < intPart.size(); ++i) {
    // Counts from the right end, so intPart must carry no sign: 1234567 gets separators before its
    // second and fifth digit.
    if (i > 0 && (intPart.size() - i) % 3 == 0) out += sep;
    out += intPart.at(i);
  }
  return out;
}

QString fixedText(double v, int decimals, bool thousands) {
  Decimal d = toDecimal(v);
  roundDigits(d, d.exp + decimals);
  QString intPart;
  for (int i = 0; i < d.exp; ++i) intPart += digitAt(d, i);
  if (intPart.isEmpty()) intPart = QStringLiteral("0");
  const QLocale loc;
  if (thousands) intPart = groupThousands(intPart, loc.groupSeparator());
  // A value rounded to zero loses its sign: -0.001 with two decimals reads as zero without a
  // minus.
  QString out = (d.negative && !d.digits.isEmpty() ? QStringLiteral("-") : QString()) + intPart;
  if (decimals > 0) {
    out += loc.decimalPoint();
    for (int i = 0; i < decimals; ++i) out += digitAt(d, d.exp + i);
  }
  return out;
}

QString exponentText(int exp, bool plus, int minDigits) {
  QString n = QString::number(std::abs(exp)).rightJustified(minDigits, u'0');
  return QStringLiteral("E") + (exp < 0 ? QStringLiteral("-") : plus ? QStringLiteral("+") : QString()) + n;
}

// Precision counts the digit before the point too: 1234.5 with precision 3 gives 1.23E+003 where
// the locale uses a point.
QString scientificText(double v, int precision) {
  Decimal d = toDecimal(v);
  roundDigits(d, precision);
  QString out = d.negative && !d.digits.isEmpty() ? QStringLiteral("-") : QString();
  out += digitAt(d, 0);
  if (precision > 1) out += QLocale().decimalPoint();
  for (int i = 1; i < precision; ++i) out += digitAt(d, i);
  return out + exponentText(d.digits.isEmpty() ? 0 : d.exp - 1, true, 3);
}

QString generalText(double v, int precision) {
  Decimal d = toDecimal(v);
  roundDigits(d, precision);
  if (d.digits.isEmpty()) return QStringLiteral("0");
  const QString sign = d.negative ? QStringLiteral("-") : QString();
  const QString point = QLocale().decimalPoint();
  // 0.0001 has exp -3 and stays in plain notation; 0.00001 has exp -4 and becomes 1E-5.
  if (d.exp > precision || d.exp < -3) {
    QString mant = QString(QChar(d.digits.at(0)));
    if (d.digits.size() > 1) mant += point + QString::fromLatin1(d.digits.mid(1));
    return sign + mant + exponentText(d.exp - 1, false, 0);
  }
  QString intPart;
  for (int i = 0; i < d.exp; ++i) intPart += digitAt(d, i);
  if (intPart.isEmpty()) intPart = QStringLiteral("0");
  QString frac;
  for (int i = d.exp; i < d.digits.size(); ++i) frac += digitAt(d, i);
  return sign + intPart + (frac.isEmpty() ? QString() : point + frac);
}

QString floatText(QChar type, double v, int precision) {
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // A negative precision means none was given. For e and g it counts significant digits, at least
  // 1; for the others it counts decimals, capped at 18.
  switch (type.unicode()) {
  case u'e': return scientificText(v, precision < 0 || precision > 18 ? 15 : std::max(precision, 1));
  case u'g': return generalText(v, precision < 0 || precision > 18 ? 15 : std::max(precision, 1));
  case u'f': return fixedText(v, precision < 0 ? 2 : std::min(precision, 18), false);
  case u'n': return fixedText(v, precision < 0 ? 2 : std::min(precision, 18), true);
  default: {
    const QLocale loc;
    // The locale's currency layout around the grouped amount.
    const QString amount = fixedText(std::fabs(v), precision < 0 ? 2 : std::min(precision, 18), true);
    // Formatting plus or minus one shows where the locale puts the symbol and the sign. The amount
    // replacing the 1 is unsigned because the pattern already carries the minus.
    const QString pattern = loc.toCurrencyString(v < 0 ? -1.0 : 1.0, QString(), 0);
    return QString(pattern).replace(QStringLiteral("1"), amount);
  }
  }
}

QString integerText(QChar type, const QVariant& v, int precision) {
  QString digits;
  bool negative = false;
  const bool wide = isWideArg(v);
  if (type == u'd') {
    const qlonglong n = v.toLongLong();
    negative = n < 0;
    // Unsigned subtraction also yields the magnitude of the smallest 64-bit value, whose signed
    // negation would overflow.
    digits = QString::number(negative ? 0 - qulonglong(n) : qulonglong(n));
  } else {
    // %u and %x show the bit pattern: an int of -1 becomes 4294967295 or FFFFFFFF, while a 64-bit
    // -1 keeps all 16 hex digits.
    qulonglong n = 0;
    if (v.typeId() == QMetaType::ULongLong || (v.typeId() == QMetaType::ULong && wide)) n = v.toULongLong();
    else if (wide) n = qulonglong(v.toLongLong());
    else n = quint32(v.toLongLong()); // a 32-bit argument shows as 32 bits
    digits = type == u'u' ? QString::number(n) : QString::number(n, 16).toUpper();
  }
  // The sign is not counted: -42 with precision 5 gives -00042.
  if (precision > digits.size()) digits = digits.rightJustified(precision, u'0');
  return negative ? u'-' + digits : digits;
}

QString stringArg(const QVariant& v, const QString& format) {
  switch (v.typeId()) {
  case QMetaType::QString: return v.toString();
  case QMetaType::QByteArray: return OvFromAnsi(v.toByteArray());
  case QMetaType::QChar: return QString(v.toChar());
  case QMetaType::Char: return OvFromAnsi(QByteArray(1, v.value<char>()));
  default: invalidFormat(format);
  }
}

// Reading position in the format and the argument list during one OvFormat call. Both are held by
// reference and must outlive the cursor.
struct FormatCursor {
  const QString& format;
  const QVariantList& args;
  qsizetype pos = 0;
  int nextArg = 0;

  QChar peek() const { return pos < format.size() ? format.at(pos) : QChar(); }

  const QVariant& takeArg() {
    if (nextArg >= args.size()) throw OvException(QStringLiteral("No argument for format '%1'").arg(format));
    return args.at(nextArg++);
  }

  // A number or '*' (taken from the arguments); -1 when there is none.
  int number() {
    if (peek() == u'*') {
      ++pos;
      const QVariant& a = takeArg();
      if (!isIntegerArg(a)) invalidFormat(format);
      return a.toInt();
    }
    // Minus one keeps an absent number distinct from a written 0.
    int n = -1;
    while (peek().isDigit()) n = std::max(n, 0) * 10 + (format.at(pos++).unicode() - u'0');
    return n;
  }

  // One directive, the '%' already read.
  QString directive() {
    // This number is an index or a width, and only a following ':' tells which. In "%1:-8s" the 1
    // selects the second argument and the 8 is read further down; in "%8s" the 8 is already the
    // width. Later directives continue after the selected argument.
    int width = number();
    if (peek() == u':') {
      ++pos;
      nextArg = std::max(width, 0);
      width = -1;
    }
    bool left = false;
    if (peek() == u'-') {
      left = true;
      ++pos;
    }
    if (width < 0) width = number();
    int precision = -1;
    if (peek() == u'.') {
      ++pos;
      precision = std::max(number(), 0);
    }
    if (pos >= format.size()) invalidFormat(format);
    const QChar type = format.at(pos++).toLower();
    // The value is taken last, so "%*.*f" consumes width, precision and value in that order.
    const QString text = convert(type, precision);
    if (width <= text.size()) return text;
    return left ? text.leftJustified(width) : text.rightJustified(width);
  }

  QString convert(QChar type, int precision) {
    switch (type.unicode()) {
    case u'd': case u'u': case u'x': {
      const QVariant& a = takeArg();
      if (!isIntegerArg(a)) invalidFormat(format);
      return integerText(type, a, precision);
    }
    case u'e': case u'f': case u'g': case u'n': case u'm': {
      const QVariant& a = takeArg();
      if (!isFloatArg(a)) invalidFormat(format);
      return floatText(type, a.toDouble(), precision);
    }
    case u'p': {
      const QVariant& a = takeArg();
      if (a.typeId() != QMetaType::VoidStar) invalidFormat(format);
      return QString::number(quintptr(a.value<void*>()), 16).toUpper().rightJustified(8, u'0');
    }
    case u's': {
      const QString s = stringArg(takeArg(), format);
      // For text, precision is a maximum length: "%.3s" cuts abcdef to abc.
      return precision >= 0 ? s.left(precision) : s;
    }
    default:
      invalidFormat(format);
    }
  }
};
} // namespace

QString OvFormat(const QString& format, const QVariantList& args) {
  FormatCursor c{format, args};
  QString out;
  out.reserve(format.size());
  // Each pass that continues has moved pos beyond a '%', so the loop ends. Surplus arguments are
  // left unread without an error.
  while (c.pos < format.size()) {
    const qsizetype percent = format.indexOf(u'%', c.pos);
    if (percent < 0) {
      out += QStringView(format).mid(c.pos);
      break;
    }
    out += QStringView(format).mid(c.pos, percent - c.pos);
    c.pos = percent + 1;
    if (c.peek() == u'%') {
      out += u'%';
      ++c.pos;
      continue;
    }
    out += c.directive();
  }
  return out;
}
