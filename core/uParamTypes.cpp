// The value side of the typed parameters: storage, conversions and value
// encodings of every parameter class.
#include "OvAnsi.h"
#include "uFunc.h"
#include "uParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

OV_IMPLEMENT_CLASS(TOvStringParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvMemoParameter, TOvStringParameter)
OV_IMPLEMENT_CLASS(TOvFmtMemoParameter, TOvStringParameter)
OV_IMPLEMENT_CLASS(TOvIntegerParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvWordParameter, TOvIntegerParameter)
OV_IMPLEMENT_CLASS(TOvSmallIntParameter, TOvIntegerParameter)
OV_IMPLEMENT_CLASS(TOvFloatParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvDateTimeParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvDateParameter, TOvDateTimeParameter)
OV_IMPLEMENT_CLASS(TOvTimeParameter, TOvDateTimeParameter)
OV_IMPLEMENT_CLASS(TOvCurrencyParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvBooleanParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvGuidParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvRawParameter, TOvParameters)
OV_IMPLEMENT_CLASS(TOvBytesParameter, TOvRawParameter)
OV_IMPLEMENT_CLASS(TOvTypedBinaryParameter, TOvBytesParameter)
OV_IMPLEMENT_CLASS(TOvVarBytesParameter, TOvRawParameter)
OV_IMPLEMENT_CLASS(TOvGraphicParameter, TOvVarBytesParameter)
OV_IMPLEMENT_CLASS(TOvCursorParameter, TOvVarBytesParameter)

namespace {
const QString kNotValid = QStringLiteral("NotValidParameter");

// "A" is true, whatever else false; only ASCII letters fold.
bool letterIsTrue(const QString& s) { return OvSameParamName(s, QStringLiteral("A")); }
// The counterpart of letterIsTrue: "N" reads back as false, and so do an empty text and "1".
QString boolLetter(bool b) { return b ? QStringLiteral("A") : QStringLiteral("N"); }

// Neutral number text: a full stop whatever the system separator.
QString neutralText(double v) { return OvFloatToStr(v, u'.'); }
// Text that is not a number gives 0 instead of an error, so the neutral setters built on this
// accept any text.
double neutralParse(const QString& s) {
  double v = 0;
  return OvTryStrToFloat(s, v, u'.') ? v : 0;
}

// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. The range is tested after the cut, so
// 2147483647.9 still passes as 2147483647 while 2147483648 raises.
int32_t truncToInt(double v) {
  const double t = std::trunc(v);
  // Written as a negated range so that NaN, for which both comparisons are false, raises too.
  // Converting such a value to an integer would be undefined.
  if (!(t >= -2147483648.0 && t <= 2147483647.0))
    throw EConvertError(QStringLiteral("%1 is not a valid integer value").arg(OvFloatToStr(v)));
  return int32_t(t);
}

// Fixed-size values: copy at most min(stored size, size) bytes; reading
// first resets, so a short buffer leaves the rest zero.
void copyOut(const void* value, int valueSize, void* buffer, int size) {
  // Bytes of the buffer beyond the value are left as they were: a 4-byte value in an 8-byte buffer
  // does not touch the last four.
  if (buffer && size > 0) std::memcpy(buffer, value, size_t(std::min(valueSize, size)));
}
// A null buffer or a size of 0 or less therefore sets the value to zero bytes instead of keeping
// the old one.
void copyIn(void* value, int valueSize, const void* buffer, int size) {
  std::memset(value, 0, size_t(valueSize));
  if (buffer && size > 0) std::memcpy(value, buffer, size_t(std::min(valueSize, size)));
}

// Builds the number from bytes with the lowest first: 01 02 and six zeros give 513. T must be
// trivially copyable and at most 8 bytes long, or the shifts and the copy would go beyond the
// 64-bit u.
template <class T>
T readRaw(TOvReader& reader) {
  uint8_t b[sizeof(T)];
  reader.Read(b, sizeof(T));
  uint64_t u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t(b[i]) << (8 * i);
  T value;
  std::memcpy(&value, &u, sizeof(T));
  return value;
}

// The mirror of readRaw, with the same limit on T: 513 as a 64-bit integer is written as 01 02 and
// six zeros. The two must change together, or stored values no longer read back.
template <class T>
void writeRaw(TOvWriter& writer, T value) {
  uint64_t u = 0;
  std::memcpy(&u, &value, sizeof(T));
  uint8_t b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(u >> (8 * i));
  writer.Write(b, sizeof(T));
}

// Values in their little-endian storage layout.
template <class T>
QByteArray layoutOf(T value) {
  // For the 32-bit integer -2 the result is FE FF FF FF, so a caller with a two-byte buffer
  // receives the low half, FE FF.
  QByteArray out(sizeof(T), '\0');
  uint64_t u = 0;
  std::memcpy(&u, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = char(uint8_t(u >> (8 * i)));
  return out;
}
// The reverse of layoutOf, for buffers that may be short. Missing high bytes count as zero and the
// sign is not extended: FE FF read as a 32-bit integer gives 65534, not -2.
template <class T>
T fromLayout(const void* buffer, int size) {
  uint8_t b[sizeof(T)] = {};
  copyIn(b, sizeof(T), buffer, size);
  uint64_t u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= uint64_t(b[i]) << (8 * i);
  T value;
  std::memcpy(&value, &u, sizeof(T));
  return value;
}
}  // namespace

// ------------------------------------------------------------ string

int TOvStringParameter::ValueSize() const { return int(OvToAnsi(FValue).size()); }

bool TOvStringParameter::AsBoolean() const { return letterIsTrue(FValue); }

// Text that is no integer reads as 0, with no error; the other numeric getters of this class do
// the same.
int32_t TOvStringParameter::AsInteger() const {
  int32_t v = 0;
  return OvTryStrToInt(FValue, v) ? v : 0;
}

double TOvStringParameter::AsFloat() const {
  double v = 0;
  return OvTryStrToFloat(FValue, v) ? v : 0;
}

OvCurrency TOvStringParameter::AsCurrency() const {
  OvCurrency v;
  // On failure a fresh zero is returned rather than v, so the result does not depend on what the
  // parser left in it.
  return OvTryStrToCurr(FValue, v) ? v : OvCurrency();
}

double TOvStringParameter::AsDateTime() const {
  double v = 0;
  return OvTryStrToDateTime(FValue, v) ? v : 0;
}

void TOvStringParameter::SetAsBoolean(bool value) { FValue = boolLetter(value); }
void TOvStringParameter::SetAsInteger(int32_t value) { FValue = QString::number(value); }
void TOvStringParameter::SetAsFloat(double value) { FValue = OvFloatToStr(value); }
void TOvStringParameter::SetAsCurrency(OvCurrency value) { FValue = OvCurrToStr(value); }
// Zero stands for no date and is kept as empty text, the same text TOvDateTimeParameter::AsString
// gives for it.
void TOvStringParameter::SetAsDateTime(double value) { FValue = value == 0 ? QString() : OvDateTimeToStr(value); }

void TOvStringParameter::ReadValue(TOvReader& reader) { FValue = reader.ReadString(); }
void TOvStringParameter::WriteValue(TOvWriter& writer) const { writer.WriteString(FValue); }

void TOvStringParameter::CopyValueTo(void* buffer, int size) const {
  const QByteArray bytes = OvToAnsi(FValue);
  // ValueSize does not count the terminating zero. For "abc" it is 3, and a buffer of that size
  // gets the letters alone; 4 bytes are needed for a terminated text.
  copyOut(bytes.constData(), int(bytes.size()) + 1, buffer, size);  // with the terminating zero
}

void TOvStringParameter::CopyValueFrom(const void* buffer, int size) {
  // Without a buffer or with a size of 0 or less the text becomes empty.
  FValue = size > 0 && buffer ? OvFromAnsi(static_cast<const char*>(buffer), size) : QString();
}

// ------------------------------------------------------------ integer

void TOvIntegerParameter::SetAsCurrency(OvCurrency value) {
  // The fraction is dropped before the range test, and the test is made in 64 bits, so the
  // conversion below cannot overflow.
  const int64_t t = value.Trunc();
  if (t < INT32_MIN || t > INT32_MAX) throw EConvertError(QStringLiteral("%1 is not a valid integer value").arg(t));
  FValue = int32_t(t);
}

void TOvIntegerParameter::SetAsFloat(double value) { FValue = truncToInt(value); }
// Empty text means 0 and is not passed to the parser.
void TOvIntegerParameter::SetAsString(const QString& value) { FValue = value.isEmpty() ? 0 : OvStrToInt(value); }
void TOvIntegerParameter::CopyValueTo(void* buffer, int size) const {
  // The temporary array lives until the end of the whole statement, so its pointer stays valid
  // during the copy.
  copyOut(layoutOf(FValue).constData(), 4, buffer, size);
}
void TOvIntegerParameter::CopyValueFrom(const void* buffer, int size) { FValue = fromLayout<int32_t>(buffer, size); }

// ------------------------------------------------------------ float

OvCurrency TOvFloatParameter::AsCurrency() const { return OvCurrency::FromDouble(AsFloat()); }
int32_t TOvFloatParameter::AsInteger() const { return truncToInt(AsFloat()); }
QString TOvFloatParameter::AsString() const { return OvFloatToStr(AsFloat()); }
QString TOvFloatParameter::AsNeutralString() const { return neutralText(AsFloat()); }
void TOvFloatParameter::SetAsString(const QString& value) { SetAsFloat(value.isEmpty() ? 0 : OvStrToFloat(value)); }
void TOvFloatParameter::SetAsNeutralString(const QString& value) { SetAsFloat(neutralParse(value)); }
// The ten stored bytes are copied as they are, without going through a double. An 8-byte buffer
// just gets the first eight of them.
void TOvFloatParameter::CopyValueTo(void* buffer, int size) const { copyOut(FValue.Bytes.data(), 10, buffer, size); }
void TOvFloatParameter::CopyValueFrom(const void* buffer, int size) { copyIn(FValue.Bytes.data(), 10, buffer, size); }

// ------------------------------------------------------------ date-time

QString TOvDateTimeParameter::AsString() const {
  // Zero is the empty date and shows as empty text.
  if (FValue == 0) return QString();
  try {
    return OvDateTimeToStr(FValue);
  } catch (const OvException&) {
    // A value that cannot be written as a date gives this fixed text, so showing a parameter does
    // not raise an OvException.
    return kNotValid;
  }
}

// The neutral form is the plain number and not a date text, so it does not depend on the system's
// date format.
QString TOvDateTimeParameter::AsNeutralString() const { return neutralText(FValue); }
void TOvDateTimeParameter::SetAsNeutralString(const QString& value) { FValue = neutralParse(value); }
void TOvDateTimeParameter::ReadValue(TOvReader& reader) { FValue = readRaw<double>(reader); }
void TOvDateTimeParameter::WriteValue(TOvWriter& writer) const { writeRaw(writer, FValue); }
void TOvDateTimeParameter::CopyValueTo(void* buffer, int size) const {
  copyOut(layoutOf(FValue).constData(), 8, buffer, size);
}
void TOvDateTimeParameter::CopyValueFrom(const void* buffer, int size) { FValue = fromLayout<double>(buffer, size); }

// ------------------------------------------------------------ currency

int32_t TOvCurrencyParameter::AsInteger() const {
  // Cut first, then tested in 64 bits; an amount outside the 32-bit range raises instead of
  // wrapping round.
  const int64_t t = FValue.Trunc();
  if (t < INT32_MIN || t > INT32_MAX) throw EConvertError(QStringLiteral("%1 is not a valid integer value").arg(t));
  return int32_t(t);
}

QString TOvCurrencyParameter::AsNeutralString() const { return neutralText(FValue.ToDouble()); }

void TOvCurrencyParameter::SetAsString(const QString& value) {
  if (value.isEmpty()) {
    FValue = OvCurrency();
    return;
  }
  OvCurrency v;
  // Parsed into a local variable, so text that fails leaves the previous value in place.
  if (!OvTryStrToCurr(value, v)) throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
  FValue = v;
}

void TOvCurrencyParameter::SetAsNeutralString(const QString& value) { SetAsFloat(neutralParse(value)); }
// The raw 64-bit integer is stored, so a value comes back exactly; the neutral text goes through a
// double instead.
void TOvCurrencyParameter::ReadValue(TOvReader& reader) { FValue.Raw = readRaw<int64_t>(reader); }
void TOvCurrencyParameter::WriteValue(TOvWriter& writer) const { writeRaw(writer, FValue.Raw); }
void TOvCurrencyParameter::CopyValueTo(void* buffer, int size) const {
  copyOut(layoutOf(FValue.Raw).constData(), 8, buffer, size);
}
void TOvCurrencyParameter::CopyValueFrom(const void* buffer, int size) { FValue.Raw = fromLayout<int64_t>(buffer, size); }

// ------------------------------------------------------------ boolean

QString TOvBooleanParameter::AsString() const { return boolLetter(FValue); }
void TOvBooleanParameter::SetAsString(const QString& value) { FValue = letterIsTrue(value); }
void TOvBooleanParameter::CopyValueTo(void* buffer, int size) const {
  const uint8_t b = FValue ? 1 : 0;
  copyOut(&b, 1, buffer, size);
}
// Looks at the first byte only, and any value but 0 is true. An empty buffer gives false.
void TOvBooleanParameter::CopyValueFrom(const void* buffer, int size) { FValue = fromLayout<uint8_t>(buffer, size) != 0; }

// ------------------------------------------------------------ GUID

QString TOvGuidParameter::AsString() const { return OvPackGUID(FValue); }
void TOvGuidParameter::SetAsString(const QString& value) { FValue = OvUnPackGUID(value); }

void TOvGuidParameter::ReadValue(TOvReader& reader) {
  // Uses the same 16-byte order as WriteValue and the two buffer copies, so fromBytes and bytes()
  // must stay inverse to each other.
  uint8_t b[16];
  reader.Read(b, 16);
  FValue = GUID::fromBytes(b);
}

void TOvGuidParameter::WriteValue(TOvWriter& writer) const {
  const auto b = FValue.bytes();
  writer.Write(b.data(), 16);
}

void TOvGuidParameter::CopyValueTo(void* buffer, int size) const { copyOut(FValue.bytes().data(), 16, buffer, size); }

void TOvGuidParameter::CopyValueFrom(const void* buffer, int size) {
  uint8_t b[16];
  // A short buffer fills the missing bytes with zeros; with no buffer all 16 are zero.
  copyIn(b, 16, buffer, size);
  FValue = GUID::fromBytes(b);
}

// ------------------------------------------------------------ raw bytes

void TOvRawParameter::ResizeValue(int size) {
  // A negative size counts as empty. Otherwise the leading bytes are kept and growth is filled
  // with zeros.
  if (size <= 0) FValue = QByteArray();
  else FValue.resize(size, '\0');
}

void TOvRawParameter::fill(const void* buffer, int size) {
  // The buffer must not point into FValue, because resizing may move or free that memory before
  // the copy. A null buffer only resizes: 01 02 03 with size 2 becomes 01 02.
  ResizeValue(size);
  if (size > 0 && buffer) std::memcpy(FValue.data(), buffer, size_t(size));
}

QString TOvRawParameter::AsString() const { return OvFromAnsi(FValue); }
void TOvRawParameter::SetAsString(const QString& value) { FValue = OvToAnsi(value); }

void TOvRawParameter::SetAsVariant(const OvVariant& value) {
  // A variant that is not an array empties the value.
  const QByteArray bytes = value.IsArray() ? value.ArrayBytes() : QByteArray();
  ResizeValue(int(bytes.size()));
  if (!bytes.isEmpty()) CopyValueFrom(bytes.constData(), int(bytes.size()));
}

// Two capital digits for each byte with no separator: the bytes 0A FF give "0AFF".
QString TOvRawParameter::AsHexString() const { return QString::fromLatin1(FValue.toHex().toUpper()); }

namespace {
// Returns 0 to 15, or -1 for anything else; "c" gives 99 - 97 + 10 = 12. Only ASCII digits and
// letters count.
int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return -1;
}
}  // namespace

void TOvRawParameter::SetAsHexString(const QString& value) {
  // The old value is gone from here on, even when the new text turns out to be invalid.
  ResizeValue(0);
  // A single digit left at the end is ignored: "ABC" has one pair and gives the byte AB.
  const qsizetype pairs = value.size() / 2;
  qsizetype pos = 0;
  while (FValue.size() < pairs) {
    QByteArray block;
    while (block.size() < 256 && pos + 2 * block.size() + 1 < value.size()) {
      const qsizetype at = pos + 2 * block.size();
      const int hi = hexDigit(value.at(at)), lo = hexDigit(value.at(at + 1));
      // Ends the block at the bad pair, and the good bytes before it are still appended. The next
      // round starts at that pair, gets an empty block and raises: "0AXZ" leaves 0A and then gives
      // error 1302.
      if (hi < 0 || lo < 0) break;
      block.append(char(hi << 4 | lo));
    }
    if (block.isEmpty()) throw OvError(1302, {value});
    FValue.append(block);  // bytes decoded so far stay when a later block fails
    pos += 2 * block.size();
  }
}

void TOvRawParameter::ReadValue(TOvReader& reader) {
  const int32_t n = reader.ReadInteger();
  // Tested before the bytes are read, so a damaged length raises and the old value stays.
  if (n < 0) throw EReadError(QStringLiteral("Invalid property value"));
  FValue = reader.ReadBytes(n);
}

void TOvRawParameter::WriteValue(TOvWriter& writer) const {
  // The length goes first, because the bytes may have any value and no end mark could be told from
  // them. ReadValue expects this order.
  writer.WriteInteger(int32_t(FValue.size()));
  writer.WriteBytes(FValue);
}

void TOvRawParameter::CopyValueTo(void* buffer, int size) const {
  // No terminating zero is added, unlike the string parameter, and an empty value writes nothing
  // to the buffer.
  copyOut(FValue.constData(), int(FValue.size()), buffer, size);
}
