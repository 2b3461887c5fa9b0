/*
 * Carries one value at a time between a driver's QVariant, the tagged TOvSqlValue, a script
 * literal and a bound parameter. Incoming data is sorted by the column's class, literals by the
 * value's own kind, and bindings by engine, class and kind together. OvBindMarker and OvBindValue
 * form a pair: both have to be given the same engine and class, because both ask bindsAsText which
 * Firebird columns travel as text for the database to convert. Nothing is kept between calls, and
 * a value that has no literal raises EOvSqlError instead of being approximated.
 */
#include "uSqlValue.h"

#include "uSqlError.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// 2^53. Below this magnitude every whole number is an exact double, which floatLiteral relies on
// for both its plain and its divided form.
constexpr double kTwo53 = 9007199254740992.0;
// Firebird refuses string literals longer than 16383 characters; shorter
// pieces are joined with ||.
constexpr qsizetype kFirebirdPiece = 8000;

// Doubles each apostrophe, so O'Neil becomes 'O''Neil'. Control characters pass through unchanged;
// textLiteral takes them out beforehand.
QString quoted(QStringView text) {
  QString out;
  out.reserve(text.size() + 2);
  out += u'\'';
  for (QChar c : text) {
    if (c == u'\'') out += u'\'';
    out += c;
  }
  out += u'\'';
  return out;
}

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

// 'text' pieces and character codes joined with ||, so that line breaks and
// other control characters survive any editor the script passes through.
QString textLiteral(TOvSqlEngine engine, const QString& text) {
  // The loop below would produce no parts at all for an empty text, and the statement would be
  // left with a gap instead of a value.
  if (text.isEmpty()) return QStringLiteral("''");
  const bool fb = engine == TOvSqlEngine::Firebird;
  QStringList parts;
  qsizetype i = 0;
  while (i < text.size()) {
    // A run of control characters: a, CR, LF, b becomes 'a' || char(13, 10) || 'b' for SQLite, and
    // 'a' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'b' for Firebird, whose function takes one code.
    if (isControl(text[i])) {
      QStringList codes;
      while (i < text.size() && isControl(text[i])) {
        if (fb) parts << QStringLiteral("ASCII_CHAR(%1)").arg(text[i].unicode());
        else codes << QString::number(text[i].unicode());
        ++i;
      }
      if (!fb) parts << QStringLiteral("char(%1)").arg(codes.join(QLatin1String(", ")));
      continue;
    }
    // The piece is measured before its apostrophes are doubled: 8000 of them grow to 16000
    // characters, still below Firebird's limit. The character at i is not a control character, so
    // e moves at least one step and the outer loop always advances.
    qsizetype e = i;
    while (e < text.size() && !isControl(text[e]) && (!fb || e - i < kFirebirdPiece)) ++e;
    // A surrogate pair stays in one piece.
    if (fb && e < text.size() && e > i + 1 && text[e - 1].isHighSurrogate()) --e;
    parts << quoted(QStringView(text).mid(i, e - i));
    i = e;
  }
  return parts.join(QLatin1String(" || "));
}

QString binaryLiteral(TOvSqlEngine engine, const QByteArray& bytes) {
  const QString hex = QString::fromLatin1(bytes.toHex().toUpper());
  return (engine == TOvSqlEngine::Firebird ? QStringLiteral("x'") : QStringLiteral("X'")) + hex + u'\'';
}

// Neither engine reads every decimal double exactly, so a double is written
// as arithmetic both do exactly: an integer, an integer divided by an exact
// power of ten (its shortest decimal digits), or its 53-bit mantissa times a
// power of two.
QString floatLiteral(TOvSqlEngine engine, double d) {
  const bool fb = engine == TOvSqlEngine::Firebird;
  if (std::isnan(d)) throw EOvSqlError(QStringLiteral("A NaN value has no literal"));
  // SQLite reads a number too large for a double as infinity, so 1e999 gives the value back.
  if (std::isinf(d)) {
    if (fb) throw EOvSqlError(QStringLiteral("An infinite value has no literal in this database"));
    return d > 0 ? QStringLiteral("1e999") : QStringLiteral("-1e999");
  }
  // The mark makes a whole number a floating-point literal (3e0 or 3.0); without it the value
  // would be read as an integer.
  const QString realMark = fb ? QStringLiteral("e0") : QStringLiteral(".0");
  if (std::abs(d) < kTwo53 && d == std::trunc(d)) return QString::number(qint64(d)) + realMark;
  // For -12.34 the shortest form is -1.234e+01: digits 1234, exponent 1, scale 4 - 1 - 1 = 2,
  // which gives (-1234.0 / 1e2) in SQLite and (-1234e0 / 1e2) in Firebird.
  const QString e = QString::number(d, 'e', QLocale::FloatingPointShortest);
  const qsizetype at = e.indexOf(u'e');
  const int exponent = e.sliced(at + 1).toInt();
  const bool negative = e.startsWith(u'-');
  QString digits = e.left(at).remove(u'-').remove(u'.');
  const int scale = int(digits.size()) - 1 - exponent; // d = digits / 10^scale
  const qint64 n = digits.toLongLong();
  // Powers of ten are exact doubles up to 1e22, and so is n below 2^53. One division of two exact
  // numbers rounds once, to the double nearest the decimal, which is d again.
  if (n < qint64(kTwo53) && scale >= 1 && scale <= 22)
    return QStringLiteral("(%1%2%3 / 1e%4)").arg(negative ? QStringLiteral("-") : QString()).arg(n).arg(realMark).arg(scale);
  // frexp returns a signed fraction of magnitude 0.5 up to 1, so 53 more bits make it whole. 2^60
  // splits into 0.5 and 61, giving (4503599627370496 * POWER(2, 8)).
  int binExp = 0;
  const double fraction = std::frexp(d, &binExp);
  const qint64 mantissa = qint64(std::ldexp(fraction, 53));
  const int power = binExp - 53;
  // 2^power alone would be below the smallest double for the tiniest values.
  if (power < -1000) return QStringLiteral("(%1 * POWER(2, -537) * POWER(2, %2))").arg(mantissa).arg(power + 537);
  return QStringLiteral("(%1 * POWER(2, %2))").arg(mantissa).arg(power);
}

// The text enters the statement without quotes, so its shape is checked first: -12.3400 and 1.5E+3
// pass, while .5, 1,5 and an empty text raise EOvSqlError.
QString decimalLiteral(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
  if (!number.match(text).hasMatch()) throw EOvSqlError(QStringLiteral("\"%1\" is not an exact number").arg(text));
  return text;
}

// Firebird gets the type in front, as in TIME '10:30:00.0000'; SQLite has no such types and gets
// the bare string.
QString typedLiteral(TOvSqlEngine engine, const char* type, const QString& text) {
  return engine == TOvSqlEngine::Firebird ? QString::fromLatin1(type) + u' ' + quoted(text) : quoted(text);
}

} // namespace

TOvSqlValue OvValueFromDriver(const QVariant& data, TOvColumnClass cls) {
  // A null is Null whatever the class, so the conversions below never turn it into 0 or an empty
  // text.
  if (data.isNull()) return {};
  switch (cls) {
  case TOvColumnClass::Integer: return {TOvValueKind::Integer, data.toLongLong()};
  case TOvColumnClass::Float: return {TOvValueKind::Float, data.toDouble()};
  // Kept as text, so the digits of a delivered string, trailing zeros included, do not pass
  // through a double here.
  case TOvColumnClass::Decimal: return {TOvValueKind::Decimal, data.toString().trimmed()};
  case TOvColumnClass::Date: return {TOvValueKind::Date, data.toString().trimmed()};
  case TOvColumnClass::Time: return {TOvValueKind::Time, data.toString().trimmed()};
  case TOvColumnClass::Timestamp: return {TOvValueKind::Timestamp, data.toString().trimmed()};
  case TOvColumnClass::Boolean: return {TOvValueKind::Boolean, data.toBool()};
  case TOvColumnClass::Binary:
  case TOvColumnClass::Octets: return {TOvValueKind::Binary, data.toByteArray()};
  case TOvColumnClass::Text:
    // Text blobs come from the driver as their UTF-8 bytes.
    if (data.typeId() == QMetaType::QByteArray) return {TOvValueKind::Text, QString::fromUtf8(data.toByteArray())};
    return {TOvValueKind::Text, data.toString()};
  case TOvColumnClass::Plain: break;
  }
  // Only Plain columns get here. The type of each delivered value picks the kind, so two rows may
  // hold different kinds in the same column.
  switch (data.typeId()) {
  case QMetaType::LongLong:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long: return {TOvValueKind::Integer, data.toLongLong()};
  case QMetaType::Double:
  case QMetaType::Float: return {TOvValueKind::Float, data.toDouble()};
  case QMetaType::QByteArray: return {TOvValueKind::Binary, data.toByteArray()};
  case QMetaType::Bool: return {TOvValueKind::Boolean, data.toBool()};
  default: return {TOvValueKind::Text, data.toString()};
  }
}

QString OvSqlLiteral(TOvSqlEngine engine, const TOvSqlValue& value) {
  const bool fb = engine == TOvSqlEngine::Firebird;
  switch (value.Kind) {
  case TOvValueKind::Null: return QStringLiteral("NULL");
  case TOvValueKind::Integer: return QString::number(value.Data.toLongLong());
  case TOvValueKind::Float: return floatLiteral(engine, value.Data.toDouble());
  case TOvValueKind::Text: return textLiteral(engine, value.Data.toString());
  case TOvValueKind::Binary: return binaryLiteral(engine, value.Data.toByteArray());
  case TOvValueKind::Decimal: return decimalLiteral(value.Data.toString());
  case TOvValueKind::Date: return typedLiteral(engine, "DATE", value.Data.toString());
  case TOvValueKind::Time: return typedLiteral(engine, "TIME", value.Data.toString());
  case TOvValueKind::Timestamp: return typedLiteral(engine, "TIMESTAMP", value.Data.toString());
  case TOvValueKind::Boolean:
    if (fb) return value.Data.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return value.Data.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  }
  // Each kind of the enumeration has returned above; only a number outside it ends here.
  throw EOvSqlError(QStringLiteral("Unknown kind of value"));
}

namespace {
// Shared by the marker and the value, so that a text parameter and its CAST appear together or not
// at all.
bool bindsAsText(TOvSqlEngine engine, TOvColumnClass cls) {
  return engine == TOvSqlEngine::Firebird &&
         (cls == TOvColumnClass::Decimal || cls == TOvColumnClass::Date || cls == TOvColumnClass::Time ||
          cls == TOvColumnClass::Timestamp);
}
} // namespace

QString OvBindMarker(TOvSqlEngine engine, TOvColumnClass cls) {
  if (bindsAsText(engine, cls)) return QStringLiteral("CAST(? AS VARCHAR(64))");
  // Only a blob parameter carries bytes untouched; the database turns it into the string.
  if (engine == TOvSqlEngine::Firebird && cls == TOvColumnClass::Octets)
    return QStringLiteral("CAST(CAST(? AS BLOB SUB_TYPE BINARY) AS VARCHAR(32765) CHARACTER SET OCTETS)");
  return QStringLiteral("?");
}

namespace {

// The drivers bind a null string or byte array as NULL; an empty value
// must stay empty.
QString nonNull(QString s) { return s.isNull() ? QStringLiteral("") : s; }
QByteArray nonNull(QByteArray b) { return b.isNull() ? QByteArray("") : b; }

// 17 significant digits are enough to get the same double back from the text.
QString asText(const TOvSqlValue& value) {
  switch (value.Kind) {
  case TOvValueKind::Float: return QString::number(value.Data.toDouble(), 'g', 17);
  case TOvValueKind::Binary: return nonNull(QString::fromUtf8(value.Data.toByteArray()));
  case TOvValueKind::Boolean: return value.Data.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  default: return nonNull(value.Data.toString());
  }
}

// SQLite keeps what it is given: each kind as its own storage class.
QVariant sqliteBind(const TOvSqlValue& value) {
  // The column's class plays no part here. Decimals, dates and times fall to the default and are
  // bound as strings.
  switch (value.Kind) {
  case TOvValueKind::Integer: return value.Data.toLongLong();
  case TOvValueKind::Float: return value.Data.toDouble();
  case TOvValueKind::Binary: return nonNull(value.Data.toByteArray());
  case TOvValueKind::Boolean: return qlonglong(value.Data.toBool() ? 1 : 0);
  default: return nonNull(value.Data.toString());
  }
}

} // namespace

QVariant OvBindValue(TOvSqlEngine engine, TOvColumnClass cls, const TOvSqlValue& value) {
  if (value.Kind == TOvValueKind::Null) return QVariant(QMetaType::fromType<QString>());
  if (engine == TOvSqlEngine::SQLite) return sqliteBind(value);
  if (bindsAsText(engine, cls)) return asText(value);
  switch (cls) {
  case TOvColumnClass::Binary:
  case TOvColumnClass::Octets:
    // Any other kind meant for a byte column goes in as the UTF-8 bytes of its text form.
    return nonNull(value.Kind == TOvValueKind::Binary ? value.Data.toByteArray() : asText(value).toUtf8());
  case TOvColumnClass::Text: return asText(value);
  case TOvColumnClass::Boolean: return value.Data.toBool();
  case TOvColumnClass::Integer: return value.Data.toLongLong();
  case TOvColumnClass::Float: return value.Data.toDouble();
  // Plain columns keep the value's own type; text passes through nonNull so that an empty string
  // does not turn into NULL.
  default: return value.Kind == TOvValueKind::Text ? QVariant(nonNull(value.Data.toString())) : value.Data;
  }
}
