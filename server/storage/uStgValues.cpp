/*
 * Converts variants to the type and data of a stored row and back. Scalars and strings become
 * plain SQL data and zero-based byte arrays a plain blob; other arrays and NaN are written by
 * Writer as a little-endian blob, marked with kOvStgEncoded in the type. Decoding picks its way by
 * that mark and raises an error when type and data do not fit together. Writer and Reader must
 * agree field by field, or stored blobs become unreadable.
 */
#include "uStgValues.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void damaged() { throw OvException(QStringLiteral("Stored value is damaged")); }

// Both the plain and the blob form hold these types as a 64-bit integer, so encoder and decoder
// have to ask the same question here.
bool isIntegral(uint16_t type) {
  return type == varSmallint || type == varInteger || type == varError || type == varBoolean || type == varByte;
}

int64_t integralOf(const OvVariant& v) {
  switch (v.VarType()) {
    case varError: return v.ErrorCode();
    case varBoolean: return v.ToBoolean() ? 1 : 0;
    default: return v.ToInteger();
  }
}

// The number was made by integralOf from a value of the same type, so the narrowing casts lose
// nothing.
OvVariant integralValue(uint16_t type, int64_t n) {
  switch (type) {
    case varSmallint: return OvVariant::Smallint(int16_t(n));
    case varError: return OvVariant::Error(int32_t(n));
    case varBoolean: return OvVariant(n != 0);
    case varByte: return OvVariant::Byte(uint8_t(n));
    default: return OvVariant(int32_t(n));
  }
}

OvVariant realValue(uint16_t type, double d) {
  switch (type) {
    case varSingle: return OvVariant::Single(float(d));
    case varDate: return OvVariant::Date(d);
    default: return OvVariant(d);
  }
}

class Writer {
public:
  void u16(uint16_t v) { put(qToLittleEndian(v)); }
  void i32(int32_t v) { put(qToLittleEndian(v)); }
  void i64(int64_t v) { put(qToLittleEndian(v)); }
  // Goes by the bit pattern, which lets a NaN pass through and gives doubles the same byte order
  // as integers.
  void f64(double v) { i64(std::bit_cast<int64_t>(v)); }
  void bytes(const QByteArray& b) {
    i32(int32_t(b.size()));
    out.append(b);
  }
  void value(const OvVariant& v);
  void array(const OvVariant& v);
  QByteArray out;

private:
  template <class T>
  void put(T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

// The type word comes first and tells Reader what follows. An Integer 5 takes 10 bytes, two for
// the type and eight for the number; Empty and Null are the type word alone.
void Writer::value(const OvVariant& v) {
  const uint16_t type = v.VarType();
  u16(type);
  if (v.IsArray()) return array(v);
  if (isIntegral(type)) return i64(integralOf(v));
  switch (type) {
    case varEmpty: case varNull: return;
    case varSingle: case varDouble: return f64(v.ToDouble());
    case varDate: return f64(v.ToDate());
    case varCurrency: return i64(v.ToCurrency().Raw);
    case varOleStr: case varString: return bytes(v.ToString().toUtf8());
    default: throw OvException(QStringLiteral("A value of type %1 cannot be stored").arg(OvVariant::TypeName(type)));
  }
}

// After the type word come low bound, element type and, except for bytes, a count and the elements
// with their own type words. Two Integer elements make 2 + 4 + 2 + 4 + 2 * 10 = 32 bytes.
void Writer::array(const OvVariant& v) {
  i32(v.LowBound());
  u16(v.ElementType());
  if (v.ElementType() == varByte) return bytes(v.ArrayBytes());
  i32(v.ElementCount());
  for (int32_t i = v.LowBound(); i <= v.HighBound(); ++i) value(v.Element(i));
}

class Reader {
public:
  // Only a reference is kept, so the byte array must outlive the reader.
  explicit Reader(const QByteArray& b) : in(b) {}
  uint16_t u16() { return qFromLittleEndian(take<uint16_t>()); }
  int32_t i32() { return qFromLittleEndian(take<int32_t>()); }
  int64_t i64() { return qFromLittleEndian(take<int64_t>()); }
  double f64() { return std::bit_cast<double>(i64()); }
  QByteArray bytes() {
    const int32_t n = i32();
    // Checked before mid, which would quietly return fewer bytes: a length of 10 with 4 bytes left
    // raises.
    if (n < 0 || n > in.size() - pos) damaged();
    const QByteArray b = in.mid(pos, n);
    pos += n;
    return b;
  }
  OvVariant value(int depth);
  OvVariant array(uint16_t type, int depth);
  bool atEnd() const { return pos == in.size(); }

private:
  template <class T>
  T take() {
    if (in.size() - pos < qsizetype(sizeof(T))) damaged();
    T v;
    // Copied rather than read through a pointer, since fields are not aligned; the number after a
    // type word starts at offset 2.
    std::memcpy(&v, in.constData() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  const QByteArray& in;
  qsizetype pos = 0;
};

OvVariant Reader::value(int depth) {
  // Nested arrays recurse through array, so the limit keeps a damaged blob from exhausting the
  // stack.
  if (depth > 1000) damaged();
  const uint16_t type = u16();
  if (type & varArray) return array(type, depth);
  if (isIntegral(type)) return integralValue(type, i64());
  switch (type) {
    case varEmpty: return OvVariant();
    case varNull: return OvVariant::Null();
    case varSingle: case varDouble: case varDate: return realValue(type, f64());
    case varCurrency: return OvVariant(OvCurrency::FromRaw(i64()));
    case varOleStr: return OvVariant(QString::fromUtf8(bytes()));
    case varString: return OvVariant::String(QString::fromUtf8(bytes()));
    default: damaged();
  }
}

OvVariant Reader::array(uint16_t type, int depth) {
  const int32_t low = i32();
  const uint16_t element = u16();
  // The element type is stored twice, and the two must agree; this also rejects any other flag
  // bits in the type word.
  if (uint16_t(varArray | element) != type) damaged();
  try {
    if (element == varByte) return OvVariant::ByteArray(bytes(), low);
    const int32_t count = i32();
    // Every element takes at least its two type bytes: a damaged count
    // fails here instead of allocating what it claims.
    if (count < 0 || int64_t(low) + count - 1 > INT32_MAX) damaged();
    // Starts empty and grows only after all elements have been read. With low 1 and count 3 the
    // final high bound is 3.
    OvVariant array = OvVariant::CreateArray(low, low - 1, element);
    QList<OvVariant> items;
    for (int32_t i = 0; i < count; ++i) items.append(value(depth + 1));
    array.Redim(int32_t(int64_t(low) + count - 1));
    for (int32_t i = 0; i < count; ++i) array.SetElement(low + i, items.at(i));
    return array;
  } catch (const EConvertError&) {
    damaged();
  }
}

} // namespace

QByteArray OvStgEncodeValue(const OvVariant& value) {
  Writer w;
  w.value(value);
  return w.out;
}

OvVariant OvStgDecodeValue(const QByteArray& bytes) {
  Reader r(bytes);
  OvVariant v = r.value(0);
  // Bytes left over mean the blob is not what Writer produced.
  if (!r.atEnd()) damaged();
  return v;
}

TOvStgData OvStgEncode(const OvVariant& value) {
  TOvStgData s;
  const uint16_t type = value.VarType();
  s.Type = type;
  if (value.IsArray()) {
    // A plain blob has no place for a low bound, so a byte array starting at 1 takes the encoded
    // form.
    if (type == (varArray | varByte) && value.LowBound() == 0) {
      s.Data = value.ArrayBytes();
    } else {
      s.Type |= kOvStgEncoded;
      s.Data = OvStgEncodeValue(value);
    }
    return s;
  }
  // SQLite stores a NaN as NULL, which would lose the value, so it goes into a blob instead.
  if ((type == varSingle || type == varDouble || type == varDate) && std::isnan(value.ToDouble())) {
    s.Type |= kOvStgEncoded;
    s.Data = OvStgEncodeValue(value);
    return s;
  }
  if (isIntegral(type)) {
    s.Data = integralOf(value);
    return s;
  }
  switch (type) {
    case varEmpty: case varNull: break;
    case varSingle: case varDouble: s.Data = value.ToDouble(); break;
    case varDate: s.Data = value.ToDate(); break;
    // The raw integer keeps the currency exact, where a double could round it.
    case varCurrency: s.Data = value.ToCurrency().Raw; break;
    case varOleStr: case varString: s.Data = value.ToString(); break;
    default: throw OvException(QStringLiteral("A value of type %1 cannot be stored").arg(OvVariant::TypeName(type)));
  }
  return s;
}

OvVariant OvStgDecode(const TOvStgData& stored) {
  // At most one of these pointers is set, and the branches below use it to require data that suits
  // the type.
  const auto* i = std::get_if<int64_t>(&stored.Data);
  const auto* d = std::get_if<double>(&stored.Data);
  const auto* t = std::get_if<QString>(&stored.Data);
  const auto* b = std::get_if<QByteArray>(&stored.Data);
  if (stored.Type & kOvStgEncoded) {
    if (!b) damaged();
    OvVariant v = OvStgDecodeValue(*b);
    // The blob repeats the type, which must match the row's type without the mark.
    if (v.VarType() != (stored.Type & ~kOvStgEncoded)) damaged();
    return v;
  }
  const auto type = uint16_t(stored.Type);
  if (stored.Type != type) damaged();
  if (type == (varArray | varByte)) {
    if (b) return OvVariant::ByteArray(*b);
    if (std::holds_alternative<std::monostate>(stored.Data)) return OvVariant::ByteArray({});  // SQLite gives an empty blob as NULL
    damaged();
  }
  if (isIntegral(type) && i) return integralValue(type, *i);
  if (type == varCurrency && i) return OvVariant(OvCurrency::FromRaw(*i));
  if ((type == varSingle || type == varDouble || type == varDate) && d) return realValue(type, *d);
  if (type == varOleStr && t) return OvVariant(*t);
  if (type == varString && t) return OvVariant::String(*t);
  if (type == varEmpty) return OvVariant();
  if (type == varNull) return OvVariant::Null();
  damaged();
}
