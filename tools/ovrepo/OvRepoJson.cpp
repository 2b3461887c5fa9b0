/*
 * Converts repository values, and whole trees of keys, between OvVariant and JSON.
 * OvRepoValueToJson puts the type name beside each value and calls itself for array elements;
 * OvRepoValueFromJson picks the variant to build by that name, and both leave single values to the
 * scalar helpers. OvRepoDump walks the keys through the storage, whose root and open key are
 * shared state that dumpKeys moves as it descends. OvRepoLoad turns a whole dump into variants
 * first and then writes them key by key. OvRepoValueText takes a separate way to plain text, where
 * the types are lost.
 */
#include "OvRepoJson.h"

#include "OvRecordJson.h"
#include "uRepObj.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {
struct TypeName {
  uint16_t type;
  const char* name;
};
// Read in both directions, by nameOfType and typeOfName. The names are part of the dump format, so
// changing one makes earlier dumps unloadable. A type added here also needs its case in
// scalarFromJson; "variant" has none because it serves only as an element type.
const TypeName kTypes[] = {
    {varEmpty, "empty"},     {varNull, "null"},       {varSmallint, "smallint"}, {varInteger, "integer"},
    {varSingle, "single"},   {varDouble, "double"},   {varCurrency, "currency"}, {varDate, "date"},
    {varOleStr, "olestr"},   {varError, "error"},     {varBoolean, "boolean"},   {varVariant, "variant"},
    {varByte, "byte"},       {varString, "string"},
};

QString nameOfType(uint16_t type) {
  for (const auto& t : kTypes)
    if (t.type == type) return QString::fromLatin1(t.name);
  throw OvRepoError(QStringLiteral("a value of type %1 cannot be shown").arg(OvVariant::TypeName(type)));
}

// The match is exact: "Integer" is refused, and so is a missing type, which arrives as an empty
// string.
uint16_t typeOfName(const QString& name) {
  for (const auto& t : kTypes)
    if (name == QLatin1String(t.name)) return t.type;
  throw OvRepoError(QStringLiteral("unknown value type \"%1\"").arg(name));
}

// Doubles that JSON has no number for travel as text.
QJsonValue realToJson(double d) {
  if (std::isnan(d)) return QStringLiteral("nan");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  return d;
}

// Takes back just the three words realToJson writes. A number in quotes such as "1.5" is refused,
// as is a missing value.
double realFromJson(const QJsonValue& v) {
  if (v.isDouble()) return v.toDouble();
  const QString s = v.toString();
  if (s == QLatin1String("nan")) return std::nan("");
  if (s == QLatin1String("inf")) return INFINITY;
  if (s == QLatin1String("-inf")) return -INFINITY;
  throw OvRepoError(QStringLiteral("a number was expected"));
}

// Raw counts ten-thousandths. For -12340 the magnitude 12340 splits into 1 and 2340, the trailing
// zero goes, and the sign gives "-1.234".
QString currencyText(OvCurrency c) {
  const int64_t raw = c.Raw;
  // Negated as unsigned because -raw would overflow for INT64_MIN; this way its magnitude comes
  // out as 2^63.
  const uint64_t mag = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
  QString text = QString::number(mag / 10000);
  if (const uint64_t frac = mag % 10000) {
    // The padding keeps leading zeros: a remainder of 500 becomes "0500" and then "05", so raw
    // 10500 reads 1.05 and not 1.5.
    QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
    while (f.endsWith(u'0')) f.chop(1);
    text += u'.' + f;
  }
  return raw < 0 ? u'-' + text : text;
}

OvCurrency currencyFromText(const QString& text) {
  // Fifteen digits are enough for the largest amount, 922337203685477.5807, and keep the
  // multiplication below within 64 unsigned bits. More than four decimals are refused rather than
  // rounded.
  static const QRegularExpression form(QStringLiteral("^(-?)(\\d{1,15})(?:\\.(\\d{1,4}))?$"));
  const auto m = form.match(text);
  if (!m.hasMatch()) throw OvRepoError(QStringLiteral("\"%1\" is not an amount").arg(text));
  // Decimals are filled up on the right: "1.05" gives 1 * 10000 + 500 = 10500. Without decimals
  // the empty capture becomes "0000".
  const uint64_t mag = uint64_t(m.captured(2).toULongLong()) * 10000 + m.captured(3).leftJustified(4, u'0').toULongLong();
  const bool negative = !m.captured(1).isEmpty();
  // The negative side reaches one further, to 2^63, so that INT64_MIN can be read back.
  if (mag > (negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX)))
    throw OvRepoError(QStringLiteral("\"%1\" is not an amount").arg(text));
  // Two's complement negation done in unsigned arithmetic, which also works for 2^63, a magnitude
  // int64_t cannot hold.
  return OvCurrency::FromRaw(negative ? int64_t(~mag + 1) : int64_t(mag));
}

// JSON numbers arrive as doubles, which hold integers of up to 32 bits exactly; the callers here
// ask for no wider range. Text, a missing value, a fraction like 1.5 or a number outside low to
// high raises the error, so the callers' narrowing casts cannot change the value.
int64_t integerFromJson(const QJsonValue& v, int64_t low, int64_t high) {
  const double d = v.toDouble(std::nan(""));
  if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
    throw OvRepoError(QStringLiteral("an integer from %1 to %2 was expected").arg(low).arg(high));
  return int64_t(d);
}

QJsonValue scalarToJson(const OvVariant& v) {
  switch (v.VarType()) {
    // Both become null; what tells them apart in a dump is the type name beside them.
    case varEmpty: case varNull: return QJsonValue();
    case varSmallint: case varInteger: case varByte: return v.ToInteger();
    case varError: return v.ErrorCode();
    case varBoolean: return v.ToBoolean();
    case varSingle: case varDouble: return realToJson(v.ToDouble());
    case varDate: return realToJson(v.ToDate());
    // Sent as text because a double cannot keep all 19 digits of the raw value.
    case varCurrency: return currencyText(v.ToCurrency());
    default: return v.ToString();
  }
}

OvVariant scalarFromJson(uint16_t type, const QJsonValue& v) {
  switch (type) {
    case varEmpty: return OvVariant();
    case varNull: return OvVariant::Null();
    case varSmallint: return OvVariant::Smallint(int16_t(integerFromJson(v, -32768, 32767)));
    case varInteger: return OvVariant(int32_t(integerFromJson(v, INT32_MIN, INT32_MAX)));
    case varByte: return OvVariant::Byte(uint8_t(integerFromJson(v, 0, 255)));
    case varError: return OvVariant::Error(int32_t(integerFromJson(v, INT32_MIN, INT32_MAX)));
    case varBoolean:
      if (!v.isBool()) throw OvRepoError(QStringLiteral("true or false was expected"));
      return OvVariant(v.toBool());
    // Widening a float to a double is exact, so the cast gives the same float back.
    case varSingle: return OvVariant::Single(float(realFromJson(v)));
    case varDouble: return OvVariant(realFromJson(v));
    case varDate: return OvVariant::Date(realFromJson(v));
    case varCurrency: return OvVariant(currencyFromText(v.toString()));
    case varOleStr: return OvVariant(v.toString());
    case varString: return OvVariant::String(v.toString());
    // Reached for "variant", the one name in kTypes without a case above.
    default: throw OvRepoError(QStringLiteral("a value of type %1 cannot be loaded").arg(nameOfType(type)));
  }
}

// Undefined means that there is no record to show, which the caller tells apart from a JSON value.
// Whether bytes are a record is found out by trying to read them, so a failure here is an ordinary
// outcome.
QJsonValue recordOf(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QJsonValue(QJsonValue::Undefined);
  // Has to come before the reading, so that descriptor records are recognised.
  OvRegisterDescriptorClasses();
  try {
    return OvRecordsToJson(bytes);
  } catch (const std::exception&) {
    return QJsonValue(QJsonValue::Undefined);  // plain bytes, no record
  }
}

// Elements without types or bounds, for OvRepoValueText. Byte arrays are hex here, not base64 as
// in a dump, and empty and null elements both end up as null.
QJsonValue plainJson(const OvVariant& v) {
  if (v.VarType() == (varArray | varByte)) return QString::fromLatin1(v.ArrayBytes().toHex());
  if (v.IsArray()) {
    QJsonArray a;
    for (int32_t i = v.LowBound(); i <= v.HighBound(); ++i) a.append(plainJson(v.Element(i)));
    return a;
  }
  return scalarToJson(v);
}

// Reads the key at which the storage already stands; the caller has to open it first.
QJsonArray valuesOf(IOvComStorage& s) {
  OvVariant names;
  s.GetValueNames(names);
  QJsonArray values;
  for (int32_t i = names.LowBound(); i <= names.HighBound(); ++i) {
    const QString name = names.Element(i).ToString();
    QJsonObject entry = OvRepoValueToJson(s.ReadData(name));
    // The name joins the type and the value in one object, the form in which OvRepoLoad reads an
    // entry.
    entry.insert(QStringLiteral("name"), name);
    values.append(entry);
  }
  return values;
}

// The key at the storage's current position and every key below it.
void dumpKeys(IOvComStorage& s, const QString& path, QJsonArray& keys) {
  // The values must be read now, because the recursion below moves the storage to other keys.
  keys.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("values"), valuesOf(s)}});
  OvVariant children;
  s.GetKeyNames(children);
  for (int32_t i = children.LowBound(); i <= children.HighBound(); ++i) {
    // Children are opened by their full path, so there is no need to return to the parent after
    // each one. The top is already a backslash and gets no second one: "\" gives "\Reg", which
    // gives "\Reg\Empty".
    const QString child = (path == QLatin1String("\\") ? path : path + u'\\') + children.Element(i).ToString();
    if (!s.OpenKey(child, false)) continue;  // gone meanwhile
    dumpKeys(s, child, keys);
  }
}

// One form for keys, with a leading backslash and no trailing ones: "Reg\Empty\" becomes
// "\Reg\Empty". The top stays a single backslash.
QString absoluteKey(const QString& key) {
  if (key.isEmpty()) return QStringLiteral("\\");
  QString k = key.startsWith(u'\\') ? key : u'\\' + key;
  while (k.size() > 1 && k.endsWith(u'\\')) k.chop(1);
  return k;
}
} // namespace

QJsonObject OvRepoValueToJson(const OvVariant& value) {
  QJsonObject o;
  // Byte arrays are arrays too, so they must be caught before the general array branch would list
  // them element by element.
  if (value.VarType() == (varArray | varByte)) {
    o.insert(QStringLiteral("type"), QStringLiteral("bytes"));
    const QByteArray bytes = value.ArrayBytes();
    o.insert(QStringLiteral("value"), QString::fromLatin1(bytes.toBase64()));
    if (value.LowBound() != 0) o.insert(QStringLiteral("low"), value.LowBound());
    // An aid for the reader of a dump; loading takes the bytes from "value" alone.
    const QJsonValue record = recordOf(bytes);
    if (!record.isUndefined()) o.insert(QStringLiteral("record"), record);
    return o;
  }
  if (value.IsArray()) {
    o.insert(QStringLiteral("type"), QStringLiteral("array"));
    o.insert(QStringLiteral("elementType"), nameOfType(value.ElementType()));
    o.insert(QStringLiteral("low"), value.LowBound());
    QJsonArray elements;
    // Each element carries its own type, so an array of variants may mix types and nest further
    // arrays.
    for (int32_t i = value.LowBound(); i <= value.HighBound(); ++i) elements.append(OvRepoValueToJson(value.Element(i)));
    o.insert(QStringLiteral("elements"), elements);
    return o;
  }
  o.insert(QStringLiteral("type"), nameOfType(value.VarType()));
  const QJsonValue v = scalarToJson(value);
  // Empty and null values are written as a type alone.
  if (!v.isNull()) o.insert(QStringLiteral("value"), v);
  return o;
}

OvVariant OvRepoValueFromJson(const QJsonObject& entry) {
  const QString type = entry.value(QStringLiteral("type")).toString();
  if (type == QLatin1String("bytes")) {
    // Without the abort option the decoder would skip invalid characters and return other bytes
    // than the dump meant.
    const auto decoded = QByteArray::fromBase64Encoding(entry.value(QStringLiteral("value")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw OvRepoError(QStringLiteral("bytes must be base64"));
    // A missing "low" means 0, matching the writer, which leaves it out in that case.
    return OvVariant::ByteArray(*decoded, int32_t(integerFromJson(entry.value(QStringLiteral("low")).isUndefined()
                                                                      ? QJsonValue(0)
                                                                      : entry.value(QStringLiteral("low")),
                                                                  INT32_MIN, INT32_MAX)));
  }
  if (type == QLatin1String("array")) {
    const uint16_t element = typeOfName(entry.value(QStringLiteral("elementType")).toString());
    // Other arrays have no default for "low", as the writer puts it in for each of them.
    const int32_t low = int32_t(integerFromJson(entry.value(QStringLiteral("low")), INT32_MIN, INT32_MAX));
    const QJsonArray elements = entry.value(QStringLiteral("elements")).toArray();
    try {
      // The high bound follows from the count: low -2 with two elements ends at -1, and no
      // elements put it one below low.
      OvVariant a = OvVariant::CreateArray(low, int32_t(int64_t(low) + elements.size() - 1), element);
      for (qsizetype i = 0; i < elements.size(); ++i)
        a.SetElement(int32_t(low + i), OvRepoValueFromJson(elements.at(i).toObject()));
      return a;
    } catch (const EConvertError& e) {
      // An element that does not fit the element type, such as the text "x" among integers, is
      // reported like any other bad entry.
      throw OvRepoError(e.message());
    }
  }
  return scalarFromJson(typeOfName(type), entry.value(QStringLiteral("value")));
}

QString OvRepoValueText(const OvVariant& value) {
  if (value.VarType() == (varArray | varByte)) return QString::fromLatin1(value.ArrayBytes().toHex());
  if (value.IsArray()) return QString::fromUtf8(QJsonDocument(plainJson(value).toArray()).toJson(QJsonDocument::Compact));
  switch (value.VarType()) {
    case varBoolean: return value.ToBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    // Goes through scalarToJson so that an amount comes as its exact decimal text and NaN and
    // infinities as words. What remains is a number, printed in the shortest form that reads back
    // the same; a date prints as its number.
    case varSingle: case varDouble: case varDate: case varCurrency: {
      const QJsonValue v = scalarToJson(value);
      return v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case varNull: return QStringLiteral("null");
    // Prints as nothing, unlike null, which prints its name.
    case varEmpty: return QString();
    case varError: return QString::number(value.ErrorCode());
    default: return value.ToString();
  }
}

QJsonObject OvRepoDump(IOvComStorage& storage, std::optional<int> root, const QString& key) {
  const QString start = absoluteKey(key);
  QJsonArray roots;
  bool found = false;
  // With a root given both bounds are that number, so the loop runs once; otherwise it tries 0 to
  // 255.
  for (int r = root.value_or(0); r <= root.value_or(255); ++r) {
    storage.Set_RootKey(TOvRootKey(r));
    if (!storage.OpenKey(start, false)) continue;
    // Set before the check for empty roots, so a repository without content gives a dump with no
    // roots instead of an error.
    found = true;
    QJsonArray keys;
    dumpKeys(storage, start, keys);
    // Without a root asked for, roots that hold nothing are left out.
    const QJsonObject top = keys.first().toObject();
    // One entry in keys means that the start key has no children; if it has no values either, the
    // root is skipped.
    if (!root && keys.size() == 1 && top.value(QStringLiteral("values")).toArray().isEmpty()) continue;
    roots.append(QJsonObject{{QStringLiteral("root"), r}, {QStringLiteral("keys"), keys}});
  }
  if (!found) throw OvRepoError(QStringLiteral("key %1 does not exist").arg(start), 1);
  return QJsonObject{{QStringLiteral("format"), QStringLiteral("ovrepo")},
                     {QStringLiteral("version"), 1},
                     {QStringLiteral("roots"), roots}};
}

void OvRepoLoad(IOvComStorage& storage, const QJsonObject& dump) {
  if (dump.value(QStringLiteral("format")).toString() != QLatin1String("ovrepo") ||
      dump.value(QStringLiteral("version")).toInt() != 1)
    throw OvRepoError(QStringLiteral("not an ovrepo dump of version 1"));
  // Everything is read before anything is written: a bad entry changes nothing.
  struct Key {
    int root;
    QString path;
    OvVariant pairs;
  };
  QList<Key> keys;
  for (const QJsonValue& r : dump.value(QStringLiteral("roots")).toArray()) {
    const int root = int(integerFromJson(r.toObject().value(QStringLiteral("root")), 0, 255));
    for (const QJsonValue& k : r.toObject().value(QStringLiteral("keys")).toArray()) {
      const QJsonArray values = k.toObject().value(QStringLiteral("values")).toArray();
      // A key without values gets an array from 0 to -1 and still goes into the list, so that it
      // is made again on loading.
      OvVariant pairs = OvVariant::CreateArray(0, int32_t(values.size()) - 1, varVariant);
      for (qsizetype i = 0; i < values.size(); ++i) {
        const QJsonObject entry = values.at(i).toObject();
        // WriteValues is handed an array of pairs, the name at 0 and the value at 1.
        OvVariant pair = OvVariant::CreateArray(0, 1, varVariant);
        pair.SetElement(0, OvVariant(entry.value(QStringLiteral("name")).toString()));
        pair.SetElement(1, OvRepoValueFromJson(entry));
        pairs.SetElement(int32_t(i), pair);
      }
      keys.append({root, absoluteKey(k.toObject().value(QStringLiteral("path")).toString()), pairs});
    }
  }
  // Keys are written in the order of the dump, where a parent stands before its children.
  for (const Key& k : keys) {
    storage.Set_RootKey(TOvRootKey(k.root));
    storage.WriteValues(k.path, k.pairs);
  }
}
