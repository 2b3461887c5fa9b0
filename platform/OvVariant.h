#pragma once
// The OLE variant of the Windows world as one value type, with the
// conversion rules of the Delphi run time that the stored data and the
// server protocol were written with. Also the two number forms that cross
// every boundary: the 10-byte x87 extended float and the scaled currency.
#include "OvException.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// Variant type codes (VARTYPE) in use.
enum OvVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varByte = 17,
  varString = 256,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
};

// The platform's conversion error (text to number, variant casts).
class EConvertError : public OvException {
public:
  using OvException::OvException;
};

// 80-bit x87 extended precision: 8 bytes of mantissa with an explicit
// integer bit, then the sign and the 15-bit biased exponent. Kept as bytes
// so that a stored value is written back exactly as it was read.
struct OvExtended {
  std::array<uint8_t, 10> Bytes{};

  static OvExtended FromDouble(double value);
  static OvExtended FromBytes(const char* data);
  // Rounded to the nearest double (ties to even); overflow gives infinity.
  double ToDouble() const;
  friend bool operator==(const OvExtended&, const OvExtended&) = default;
};

// Money: a signed 64-bit count of ten-thousandths.
struct OvCurrency {
  int64_t Raw = 0;

  static OvCurrency FromRaw(int64_t raw) { return OvCurrency{raw}; }
  // value × 10000 rounded to the nearest integer, ties to even. Raises
  // EConvertError when the amount does not fit.
  static OvCurrency FromDouble(double value);
  static OvCurrency FromInt(int64_t value) { return OvCurrency{value * 10000}; }
  double ToDouble() const { return double(Raw) / 10000.0; }
  // The amount truncated toward zero.
  int64_t Trunc() const { return Raw / 10000; }
  friend bool operator==(const OvCurrency&, const OvCurrency&) = default;
};

// Rounds to the nearest integer, ties to even (the Windows run time's Round).
double OvRoundHalfEven(double value);

// ---- Text forms of the system's regional settings (QLocale()) ----

// General number form with up to 15 significant digits: fixed notation
// unless the exponent is below -4 or reaches 15 ("1,5", "1E-5", "1E20").
// decimalSeparator 0 means the system's.
QString OvFloatToStr(double value, QChar decimalSeparator = QChar());
// Parses that form (blanks around allowed, optional exponent). No thousands
// separators.
bool OvTryStrToFloat(const QString& text, double& value, QChar decimalSeparator = QChar());
double OvStrToFloat(const QString& text);  // EConvertError when invalid
bool OvTryStrToInt(const QString& text, int32_t& value);  // decimal or $hex
int32_t OvStrToInt(const QString& text);  // EConvertError when invalid
// The amount with up to 4 decimals, system separator.
QString OvCurrToStr(OvCurrency value);
bool OvTryStrToCurr(const QString& text, OvCurrency& value);

// Dates are days since 30 December 1899, the fraction being the time of day.
constexpr double OvDateDelta = 693594.0;
// Short date (always with a four-digit year), followed by a blank and the
// long time when the time of day is not midnight.
QString OvDateTimeToStr(double dateTime);
// Accepts a date, a date and a time, or a time alone, in the order and with
// the separators of the system's formats.
bool OvTryStrToDateTime(const QString& text, double& value);
double OvStrToDateTime(const QString& text);  // EConvertError when invalid

// ---- The variant ----

class OvVariant {
public:
  OvVariant() = default;  // empty
  OvVariant(int32_t value);
  OvVariant(bool value);
  OvVariant(double value);
  OvVariant(OvCurrency value);
  OvVariant(const QString& value);  // OLE string
  OvVariant(const char* value) : OvVariant(QString::fromUtf8(value)) {}

  static OvVariant Null();
  static OvVariant Smallint(int16_t value);
  static OvVariant Byte(uint8_t value);
  static OvVariant Single(float value);
  static OvVariant Date(double value);
  static OvVariant Error(int32_t code);
  static OvVariant String(const QString& value);  // native long string (256)
  static OvVariant Unknown(std::shared_ptr<void> ref);
  // A one-dimensional array with bounds low..high whose elements are zero
  // values of elementType (varVariant elements start empty).
  static OvVariant CreateArray(int32_t low, int32_t high, uint16_t elementType);
  // A zero-based byte array (element type varByte) holding bytes.
  static OvVariant ByteArray(const QByteArray& bytes, int32_t low = 0);

  uint16_t VarType() const;
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return arr_ != nullptr; }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }

  // Arrays (EConvertError when this is not an array or the index is outside
  // the bounds).
  int32_t LowBound() const;
  int32_t HighBound() const;
  int32_t ElementCount() const { return IsArray() ? HighBound() - LowBound() + 1 : 0; }
  uint16_t ElementType() const;
  OvVariant Element(int32_t index) const;
  void SetElement(int32_t index, const OvVariant& value);
  // New high bound; the low bound and element type stay.
  void Redim(int32_t high);
  // The elements as bytes: a byte array's data; any other array element by
  // element converted to an integer and cut to 8 bits.
  QByteArray ArrayBytes() const;
  // Replaces the contents of a byte array (high bound follows the size).
  void SetArrayBytes(const QByteArray& bytes);

  QString ToString() const;
  int32_t ToInteger() const;
  double ToDouble() const;
  OvCurrency ToCurrency() const;
  bool ToBoolean() const;
  double ToDate() const;
  std::shared_ptr<void> ToUnknown() const;
  // The code of an error value (the wire form carries it as an integer).
  int32_t ErrorCode() const { return type_ == varError ? int32_t(int_) : ToInteger(); }
  // The value converted to another scalar type (VarAsType).
  OvVariant AsType(uint16_t type) const;

  void Clear() { *this = OvVariant(); }
  friend bool operator==(const OvVariant& a, const OvVariant& b);

  static QString TypeName(uint16_t type);

private:
  struct ArrayData;
  [[noreturn]] void castError(uint16_t to) const;
  void detach();
  int32_t checkedIndex(int32_t index) const;

  uint16_t type_ = varEmpty;
  int64_t int_ = 0;       // smallint, integer, byte, error, boolean, currency raw
  double dbl_ = 0;        // single, double, date
  QString str_;           // OLE string, long string
  std::shared_ptr<void> unk_;
  std::shared_ptr<ArrayData> arr_;
};
