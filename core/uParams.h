/*
 * Defines a tree node with a name, a kind and an optional value, and one class for each sort of
 * value. The base does the work that doesn't depend on the value: it keeps and finds members,
 * copies subtrees and runs the stream record. For the value itself it calls virtual methods, so
 * CopyFrom asks the source for its size and bytes and hands them to the target, and the record
 * methods end with ReadValue or WriteValue. Lookups by name find the member first and then call
 * its own conversion. The typed classes derive from the list class, so each of them can hold
 * members beside its value.
 */
#pragma once
// Typed parameters: named, typed values with a kind byte that are also
// nodes of a tree. They carry arguments and result rows between the client
// tools and the server's business objects and hold descriptor properties.
#include "OvGuid.h"
#include "OvVariant.h"
#include "uBaseObjects.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Kinds of a parameter (index into OvParamKindNames).
enum TOvParamKind : uint8_t { pkUnknown = 0, pkInput = 1, pkOutput = 2, pkInputOutput = 3, pkResult = 4 };

// Display names by type code (0..22) and by kind (0..4).
const QStringList& OvParamTypeNames();
const QStringList& OvParamKindNames();

// Names compare with the ASCII letters folded to upper case; every other
// character must match exactly.
bool OvSameParamName(const QString& a, const QString& b);
// The part of a name before the first "=", or the whole name.
QString OvParamKey(const QString& name);

// A parent owns its members, and the pointers returned by the add and find methods stay valid only
// while the member exists; CopyFrom, for one, frees the old members. A new typed class has to keep
// ValueSize, CopyValueTo and CopyValueFrom in step with each other, and ReadValue in step with
// WriteValue.
class TOvParameter : public TOvHierarchicalPersistent {
  OV_DECLARE_CLASS(TOvParameter)
public:
  TOvParameter() = default;

  // The virtual constructor of cls, then Name and Kind.
  static std::unique_ptr<TOvParameter> Create(const TOvClass& cls, const QString& name, uint8_t kind);
  // For a class known at compile time: no cast is needed and error 1300 can't occur. T must derive
  // from TOvParameter and have a default constructor, because name and kind are set after
  // construction.
  template <class T>
  static std::unique_ptr<T> Create(const QString& name, uint8_t kind) {
    auto p = std::make_unique<T>();
    p->FName = name;
    p->FKind = kind;
    return p;
  }
  // By type code; error 1300 for a code without a class.
  static std::unique_ptr<TOvParameter> CreateForType(int typeCode, const QString& name, uint8_t kind);

  const QString& Name() const { return FName; }
  // The siblings aren't checked, so renaming can give two members the same name; FindParam then
  // returns the first of them.
  void SetName(const QString& name) { FName = name; }
  uint8_t Kind() const { return FKind; }
  // Takes a plain byte, so the values of TOvParamKind are a convention that isn't enforced here.
  void SetKind(uint8_t kind) { FKind = kind; }

  // The number of bytes CopyFrom allocates before it calls CopyValueTo, so an override must cover
  // everything that method writes.
  virtual int ValueSize() const;
  // Tells apart classes that otherwise behave alike, and is what ObtainParam compares. The value
  // is fixed by the class, so changing the type means creating another object.
  virtual uint8_t TypeCode() const;

  // Value reads and writes; a conversion a class does not have raises
  // error 9 and leaves the value as it is.
  virtual bool AsBoolean() const;
  virtual OvCurrency AsCurrency() const;
  virtual double AsDateTime() const;
  virtual double AsFloat() const;
  virtual GUID AsGuid() const;
  virtual int32_t AsInteger() const;
  virtual QString AsString() const;
  virtual OvVariant AsVariant() const;
  // Of the classes here only the raw byte classes support the hexadecimal form; on the others it
  // raises error 9.
  virtual QString AsHexString() const;
  virtual void SetAsBoolean(bool value);
  virtual void SetAsCurrency(OvCurrency value);
  virtual void SetAsDateTime(double value);
  virtual void SetAsFloat(double value);
  virtual void SetAsGuid(const GUID& value);
  virtual void SetAsInteger(int32_t value);
  virtual void SetAsString(const QString& value);
  virtual void SetAsVariant(const OvVariant& value);
  virtual void SetAsHexString(const QString& value);
  // The counterpart of SetAsNeutralString. Integer, boolean and GUID parameters reuse AsString,
  // and the raw classes give hexadecimal text; float, date and currency have separate versions, so
  // their neutral text must not be mixed up with that of AsString.
  virtual QString AsNeutralString() const;
  virtual void SetAsNeutralString(const QString& value);

  // Members.
  TOvParameter* GetParam(int index) const;
  // Counts direct members; members of members aren't included.
  int GetLocalMemberCount() const { return ChildCount(); }
  // No conversion is needed, because the member methods are in the base and work on typed
  // parameters too.
  TOvParameter* GetAsList() { return this; }
  std::unique_ptr<TOvParameter> Clone() const;

  // AddOf goes through this method, while AddOfType adds on its own. An override that must see
  // each new member has to cover both.
  virtual TOvParameter* AddOfClass(const TOvClass& cls, const QString& name, uint8_t kind);
  // The cast isn't checked, so an override of AddOfClass must return an object of the class it was
  // given.
  template <class T>
  T* AddOf(const QString& name, uint8_t kind) {
    return static_cast<T*>(AddOfClass(T::StaticClass(), name, kind));
  }
  // The only adding method that may return an existing member. It creates a new one through
  // AddOfType, so an override of that method takes effect here as well.
  virtual TOvParameter* ObtainParam(int typeCode, const QString& name, uint8_t kind);
  virtual TOvParameter* AddOfType(int typeCode, const QString& name, uint8_t kind);
  // HasParam, PositionOfName and the lookups with a default all rely on this method, so overriding
  // it changes them too. FindParamByKey and ObtainParam run their own loops and aren't affected.
  virtual TOvParameter* FindParam(const QString& name) const;
  virtual TOvParameter* FindParamByKey(const QString& key) const;
  virtual int PositionOf(const TOvParameter* member) const;
  virtual int PositionOfName(const QString& name) const;
  virtual bool BooleanOf(const QString& name, bool def) const;
  virtual OvCurrency CurrencyOf(const QString& name, OvCurrency def) const;
  virtual double DateTimeOf(const QString& name, double def) const;
  virtual double FloatOf(const QString& name, double def) const;
  virtual GUID GuidOf(const QString& name, const GUID& def) const;
  virtual int32_t IntegerOf(const QString& name, int32_t def) const;
  virtual QString StringOf(const QString& name, const QString& def) const;
  virtual OvVariant VariantOf(const QString& name, const OvVariant& def) const;
  virtual bool HasParam(const QString& name) const;

  // The value part of the record, and the value as bytes.
  virtual void ReadValue(TOvReader& reader);
  // Writes the value alone; WriteFields has already written name, kind and members by then. It
  // must write exactly what ReadValue takes, or the reader loses its place in the stream.
  virtual void WriteValue(TOvWriter& writer) const;
  // CopyFrom passes a buffer of ValueSize bytes, filled with zeros beforehand.
  virtual void CopyValueTo(void* buffer, int size) const;
  // The bytes may come from a parameter of another class, so size is that of the source and
  // needn't equal the ValueSize of this object.
  virtual void CopyValueFrom(const void* buffer, int size);

  void CopyFrom(const TOvPersistent* source) override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;

protected:
  // Raises error 9 with the parameter's name. Because it's marked as never returning, the getters
  // that call it need no return statement.
  [[noreturn]] void notSupported() const;

private:
  QString FName;
  uint8_t FKind = 0;
};

// Adds no value of its own. As the typed classes derive from it, a successful dynamic_cast to
// TOvParameters doesn't prove that an object is a plain list.
class TOvParameters : public TOvParameter {
  OV_DECLARE_CLASS(TOvParameters)
public:
  uint8_t TypeCode() const override { return 22; }
};

// Classes that only report another type code than their base.
#define OV_PARAMETER_VARIANT(Cls, Base, Code)                \
  class Cls : public Base {                                  \
    OV_DECLARE_CLASS(Cls)                                    \
  public:                                                    \
    uint8_t TypeCode() const override { return Code; }       \
  };

// Text converts to and from numbers, dates and booleans, but the GUID and hexadecimal methods
// aren't overridden and raise error 9. Where a caller needs a GUID from text, the text has to go
// through a GUID parameter.
class TOvStringParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvStringParameter)
public:
  int ValueSize() const override;
  uint8_t TypeCode() const override { return 1; }
  void ResetValue() override { FValue.clear(); }
  bool AsBoolean() const override;
  OvCurrency AsCurrency() const override;
  double AsDateTime() const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  QString AsString() const override { return FValue; }
  OvVariant AsVariant() const override { return OvVariant(FValue); }
  // Text has no regional form, so the neutral version is the value itself.
  QString AsNeutralString() const override { return FValue; }
  void SetAsBoolean(bool value) override;
  void SetAsCurrency(OvCurrency value) override;
  void SetAsDateTime(double value) override;
  void SetAsFloat(double value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsString(const QString& value) override { FValue = value; }
  void SetAsVariant(const OvVariant& value) override { FValue = value.ToString(); }
  void SetAsNeutralString(const QString& value) override { FValue = value; }
  void ReadValue(TOvReader& reader) override;
  void WriteValue(TOvWriter& writer) const override;
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  QString FValue;
};
// Values behave exactly as in the string class, but each variant is a class with its own stream
// identifier, so a memo comes back from a stream as a memo and not as a string.
OV_PARAMETER_VARIANT(TOvMemoParameter, TOvStringParameter, 16)
OV_PARAMETER_VARIANT(TOvFmtMemoParameter, TOvStringParameter, 18)

class TOvIntegerParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvIntegerParameter)
public:
  // The size of the int32_t below. The word and small integer variants inherit it.
  int ValueSize() const override { return 4; }
  uint8_t TypeCode() const override { return 3; }
  void ResetValue() override { FValue = 0; }
  OvCurrency AsCurrency() const override { return OvCurrency::FromInt(FValue); }
  // A double holds each 32-bit integer exactly, so nothing is lost here.
  double AsFloat() const override { return FValue; }
  int32_t AsInteger() const override { return FValue; }
  QString AsString() const override { return QString::number(FValue); }
  OvVariant AsVariant() const override { return OvVariant(FValue); }
  // QString::number ignores the regional settings, so the ordinary text already serves as the
  // neutral one.
  QString AsNeutralString() const override { return AsString(); }
  void SetAsCurrency(OvCurrency value) override;
  void SetAsFloat(double value) override;
  void SetAsInteger(int32_t value) override { FValue = value; }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override { FValue = value.ToInteger(); }
  void SetAsNeutralString(const QString& value) override { SetAsString(value); }
  void ReadValue(TOvReader& reader) override { FValue = reader.ReadInteger(); }
  void WriteValue(TOvWriter& writer) const override { writer.WriteInteger(FValue); }
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  int32_t FValue = 0;
};
// The variants change the type code, not the storage: the value remains a 4-byte int32_t and isn't
// narrowed to 16 bits. SetAsInteger(70000) on a word parameter keeps 70000.
OV_PARAMETER_VARIANT(TOvWordParameter, TOvIntegerParameter, 4)
OV_PARAMETER_VARIANT(TOvSmallIntParameter, TOvIntegerParameter, 2)

class TOvFloatParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvFloatParameter)
public:
  // The 10 bytes of the extended format, not the 8 of a double; a buffer sized for a double would
  // be too small.
  int ValueSize() const override { return 10; }
  uint8_t TypeCode() const override { return 6; }
  void ResetValue() override { FValue = OvExtended(); }
  OvCurrency AsCurrency() const override;
  double AsDateTime() const override { return FValue.ToDouble(); }
  // The result is rounded to a double. Code that needs the stored value unchanged takes it from
  // Extended().
  double AsFloat() const override { return FValue.ToDouble(); }
  int32_t AsInteger() const override;
  QString AsString() const override;
  OvVariant AsVariant() const override { return OvVariant(AsFloat()); }
  QString AsNeutralString() const override;
  // This and the next setters go through SetAsFloat, so whatever comes in passes through a double
  // before it's stored.
  void SetAsCurrency(OvCurrency value) override { SetAsFloat(value.ToDouble()); }
  void SetAsDateTime(double value) override { SetAsFloat(value); }
  void SetAsFloat(double value) override { FValue = OvExtended::FromDouble(value); }
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override { SetAsFloat(value.ToDouble()); }
  void SetAsNeutralString(const QString& value) override;
  // Reads the extended value directly; a detour through AsFloat and SetAsFloat could drop digits
  // on each trip.
  void ReadValue(TOvReader& reader) override { FValue = reader.ReadFloat(); }
  void WriteValue(TOvWriter& writer) const override { writer.WriteFloat(FValue); }
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;
  const OvExtended& Extended() const { return FValue; }

private:
  OvExtended FValue;
};

class TOvDateTimeParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvDateTimeParameter)
public:
  // The size of the double that holds date and time together.
  int ValueSize() const override { return 8; }
  uint8_t TypeCode() const override { return 11; }
  void ResetValue() override { FValue = 0; }
  double AsDateTime() const override { return FValue; }
  double AsFloat() const override { return FValue; }
  QString AsString() const override;
  // Uses the date form of the variant; passing the bare double, as the float class does, would
  // lose the information that the number is a date.
  OvVariant AsVariant() const override { return OvVariant::Date(FValue); }
  QString AsNeutralString() const override;
  void SetAsDateTime(double value) override { FValue = value; }
  // The same double as for SetAsDateTime, taken over without conversion. Integer and currency
  // conversions aren't overridden and raise error 9.
  void SetAsFloat(double value) override { FValue = value; }
  void SetAsString(const QString& value) override { FValue = OvStrToDateTime(value); }
  void SetAsVariant(const OvVariant& value) override { FValue = value.ToDate(); }
  void SetAsNeutralString(const QString& value) override;
  void ReadValue(TOvReader& reader) override;
  void WriteValue(TOvWriter& writer) const override;
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  double FValue = 0;
};
// Both variants keep the full double. SetAsDateTime(1.5) stores 1.5 in a date parameter and in a
// time parameter alike; neither part is cut off, so code that compares values must allow for the
// other part.
OV_PARAMETER_VARIANT(TOvDateParameter, TOvDateTimeParameter, 9)
OV_PARAMETER_VARIANT(TOvTimeParameter, TOvDateTimeParameter, 10)

class TOvCurrencyParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvCurrencyParameter)
public:
  int ValueSize() const override { return 8; }
  uint8_t TypeCode() const override { return 7; }
  void ResetValue() override { FValue = OvCurrency(); }
  // Returns the amount as stored. AsFloat goes through a double, so sums of money are better
  // passed on in this form.
  OvCurrency AsCurrency() const override { return FValue; }
  double AsFloat() const override { return FValue.ToDouble(); }
  int32_t AsInteger() const override;
  QString AsString() const override { return OvCurrToStr(FValue); }
  OvVariant AsVariant() const override { return OvVariant(FValue); }
  QString AsNeutralString() const override;
  void SetAsCurrency(OvCurrency value) override { FValue = value; }
  // The double is converted to the currency format on the way in, so AsFloat needn't return
  // exactly the number that was set.
  void SetAsFloat(double value) override { FValue = OvCurrency::FromDouble(value); }
  void SetAsInteger(int32_t value) override { FValue = OvCurrency::FromInt(value); }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override { FValue = value.ToCurrency(); }
  void SetAsNeutralString(const QString& value) override;
  void ReadValue(TOvReader& reader) override;
  void WriteValue(TOvWriter& writer) const override;
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  OvCurrency FValue;
};

// There are no numeric conversions: IntegerOf on a boolean member raises error 9 and doesn't give
// 0 or 1. Callers use BooleanOf, the text or the variant.
class TOvBooleanParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvBooleanParameter)
public:
  int ValueSize() const override { return 1; }
  uint8_t TypeCode() const override { return 5; }
  void ResetValue() override { FValue = false; }
  bool AsBoolean() const override { return FValue; }
  QString AsString() const override;
  OvVariant AsVariant() const override { return OvVariant(FValue); }
  QString AsNeutralString() const override { return AsString(); }
  void SetAsBoolean(bool value) override { FValue = value; }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override { FValue = value.ToBoolean(); }
  void SetAsNeutralString(const QString& value) override { SetAsString(value); }
  void ReadValue(TOvReader& reader) override { FValue = reader.ReadBoolean(); }
  void WriteValue(TOvWriter& writer) const override { writer.WriteBoolean(FValue); }
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  bool FValue = false;
};

class TOvGuidParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvGuidParameter)
public:
  int ValueSize() const override { return 16; }
  uint8_t TypeCode() const override { return 21; }
  void ResetValue() override { FValue = GUID(); }
  GUID AsGuid() const override { return FValue; }
  QString AsString() const override;
  // The variant carries the GUID as text, and SetAsVariant takes the text way back, so both depend
  // on the format AsString and SetAsString agree on.
  OvVariant AsVariant() const override { return OvVariant(AsString()); }
  QString AsNeutralString() const override { return AsString(); }
  void SetAsGuid(const GUID& value) override { FValue = value; }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override { SetAsString(value.ToString()); }
  void SetAsNeutralString(const QString& value) override { SetAsString(value); }
  void ReadValue(TOvReader& reader) override;
  void WriteValue(TOvWriter& writer) const override;
  void CopyValueTo(void* buffer, int size) const override;
  void CopyValueFrom(const void* buffer, int size) override;

private:
  GUID FValue;
};

// A byte buffer. The base keeps the list type code.
class TOvRawParameter : public TOvParameters {
  OV_DECLARE_CLASS(TOvRawParameter)
public:
  // Follows the current buffer, so CopyFrom transfers the whole content whatever its length; an
  // empty buffer gives 0.
  int ValueSize() const override { return int(FValue.size()); }
  void ResetValue() override { FValue = QByteArray(); }
  virtual void ResizeValue(int size);
  // A reference to the live buffer: it shows later changes and ends with the parameter. Take a
  // copy to keep the bytes.
  const QByteArray& Bytes() const { return FValue; }

  QString AsString() const override;
  OvVariant AsVariant() const override { return OvVariant::ByteArray(FValue); }
  QString AsHexString() const override;
  // Hexadecimal text can represent every byte value, including zero, so the bytes survive a trip
  // through SetAsNeutralString, which expects the same form.
  QString AsNeutralString() const override { return AsHexString(); }
  void SetAsString(const QString& value) override;
  void SetAsVariant(const OvVariant& value) override;
  void SetAsHexString(const QString& value) override;  // error 1302 on invalid text
  void SetAsNeutralString(const QString& value) override { SetAsHexString(value); }
  void ReadValue(TOvReader& reader) override;
  void WriteValue(TOvWriter& writer) const override;
  void CopyValueTo(void* buffer, int size) const override;
  // The base takes the bytes too: a clone or copy of a bare raw parameter
  // read from a stream must not come out as zeros.
  void CopyValueFrom(const void* buffer, int size) override { fill(buffer, size); }

protected:
  void fill(const void* buffer, int size);
  // Protected, so derived byte classes can work on the buffer directly.
  QByteArray FValue;
};

// Behaves like the raw class and adds only its type code, which lets CreateForType and ObtainParam
// address it.
class TOvBytesParameter : public TOvRawParameter {
  OV_DECLARE_CLASS(TOvBytesParameter)
public:
  uint8_t TypeCode() const override { return 12; }
};
// Derives from the bytes class, so a dynamic_cast to TOvBytesParameter accepts it as well; only
// the type code or the class itself tells the two apart.
OV_PARAMETER_VARIANT(TOvTypedBinaryParameter, TOvBytesParameter, 19)

class TOvVarBytesParameter : public TOvRawParameter {
  OV_DECLARE_CLASS(TOvVarBytesParameter)
public:
  // The graphic and cursor variants below override this code again and inherit the rest.
  uint8_t TypeCode() const override { return 13; }
};
OV_PARAMETER_VARIANT(TOvGraphicParameter, TOvVarBytesParameter, 17)
OV_PARAMETER_VARIANT(TOvCursorParameter, TOvVarBytesParameter, 20)

// Makes sure the parameter classes are in the stream class table (they are
// registered once per process when the unit is loaded).
void OvRegisterParameterClasses();
