// The parameter base and the list side: members, lookups, copying, the
// serialized record and the registration of the stream identifiers.
#include "uParams.h"

#include <vector>

// The position in the list is the type code, so code 9 gives "Datum" and code 21 "GUID"; inserting
// or moving an entry shifts the text of the codes behind it. Codes 2, 3 and 4 share one text, as
// do 9 and 11, so a text can't be turned back into a code. Codes 0, 8 and 14 have a text here
// although CreateForType has no class for them.
const QStringList& OvParamTypeNames() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const QStringList names = {
      QStringLiteral("Neznámý"), QStringLiteral("Znaky"),    QStringLiteral("Celé číslo"), QStringLiteral("Celé číslo"),
      QStringLiteral("Celé číslo"), QStringLiteral("Ano/Ne"), QStringLiteral("Číslo"),      QStringLiteral("Peníze"),
      QStringLiteral("BCD"),     QStringLiteral("Datum"),    QStringLiteral("Čas"),        QStringLiteral("Datum"),
      QStringLiteral("Bytes"),   QStringLiteral("VarBytes"), QStringLiteral("AutoInc"),    QStringLiteral("Data"),
      QStringLiteral("Poznámka"), QStringLiteral("Grafika"), QStringLiteral("Poznámka"),   QStringLiteral("Data"),
      QStringLiteral("Cursor"),  QStringLiteral("GUID"),     QStringLiteral("Seznam")};
  return names;
}

// Indexed by the kind byte. A parameter stores its kind as a plain byte, so a caller has to make
// sure it lies in 0..4 before using it as an index.
const QStringList& OvParamKindNames() {
  static const QStringList names = {QStringLiteral("Unknown"), QStringLiteral("Input"), QStringLiteral("Output"),
                                    QStringLiteral("Input/Output"), QStringLiteral("Result")};
  return names;
}

bool OvSameParamName(const QString& a, const QString& b) {
  // Folding replaces one character by one character, so names of different length can't be equal.
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
    // The lower case ASCII letters lie 32 above the capitals: "a" is 97 and becomes 65, "A".
    // Accented letters stay as they are, so "Čas" and "čas" are two different names.
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

QString OvParamKey(const QString& name) {
  // Only the first "=" counts: "Size=10" gives "Size", "a=b=c" gives "a", and "=x" gives an empty
  // key.
  const qsizetype eq = name.indexOf(u'=');
  return eq < 0 ? name : name.left(eq);
}

// ------------------------------------------------------------ classes

OV_IMPLEMENT_CLASS(TOvParameter, TOvHierarchicalPersistent)
OV_IMPLEMENT_CLASS(TOvParameters, TOvParameter)

std::unique_ptr<TOvParameter> TOvParameter::Create(const TOvClass& cls, const QString& name, uint8_t kind) {
  // The object stays in this pointer until its type is known, so the throw below also frees it.
  std::unique_ptr<TOvPersistent> object = cls.Create();
  auto* param = dynamic_cast<TOvParameter*>(object.get());
  if (!param) throw OvError(1300, {cls.ClassName()});
  // Ownership passes to the pointer returned at the end; without the release both would delete the
  // object.
  object.release();
  param->FName = name;
  param->FKind = kind;
  return std::unique_ptr<TOvParameter>(param);
}

// Maps a type code to its class and leaves construction to Create. A new parameter class needs its
// case here as well as an entry in OvRegisterParameterClasses, since type codes and stream
// identifiers are separate numbers.
std::unique_ptr<TOvParameter> TOvParameter::CreateForType(int typeCode, const QString& name, uint8_t kind) {
  const TOvClass* cls = nullptr;
  switch (typeCode) {
    case 1: cls = &TOvStringParameter::StaticClass(); break;
    case 2: cls = &TOvSmallIntParameter::StaticClass(); break;
    case 3: cls = &TOvIntegerParameter::StaticClass(); break;
    case 4: cls = &TOvWordParameter::StaticClass(); break;
    case 5: cls = &TOvBooleanParameter::StaticClass(); break;
    case 6: cls = &TOvFloatParameter::StaticClass(); break;
    case 7: cls = &TOvCurrencyParameter::StaticClass(); break;
    case 9: cls = &TOvDateParameter::StaticClass(); break;
    case 10: cls = &TOvTimeParameter::StaticClass(); break;
    case 11: cls = &TOvDateTimeParameter::StaticClass(); break;
    case 12: cls = &TOvBytesParameter::StaticClass(); break;
    // Both codes share one class, so a parameter made from code 15 reports 13 as its TypeCode.
    case 13: case 15: cls = &TOvVarBytesParameter::StaticClass(); break;
    case 16: cls = &TOvMemoParameter::StaticClass(); break;
    case 17: cls = &TOvGraphicParameter::StaticClass(); break;
    case 18: cls = &TOvFmtMemoParameter::StaticClass(); break;
    case 19: cls = &TOvTypedBinaryParameter::StaticClass(); break;
    case 20: cls = &TOvCursorParameter::StaticClass(); break;
    case 21: cls = &TOvGuidParameter::StaticClass(); break;
    case 22: cls = &TOvParameters::StaticClass(); break;
    default: throw OvError(1300, {typeCode});
  }
  return Create(*cls, name, kind);
}

// ------------------------------------------------------------ value defaults

void TOvParameter::notSupported() const { throw OvError(9, {Name()}); }

// A bare parameter has no value: its size and type code are 0 and each conversion below raises
// error 9. A typed class therefore overrides just the conversions it has.
int TOvParameter::ValueSize() const { return 0; }
uint8_t TOvParameter::TypeCode() const { return 0; }
bool TOvParameter::AsBoolean() const { notSupported(); }
OvCurrency TOvParameter::AsCurrency() const { notSupported(); }
double TOvParameter::AsDateTime() const { notSupported(); }
double TOvParameter::AsFloat() const { notSupported(); }
GUID TOvParameter::AsGuid() const { notSupported(); }
int32_t TOvParameter::AsInteger() const { notSupported(); }
QString TOvParameter::AsString() const { notSupported(); }
OvVariant TOvParameter::AsVariant() const { notSupported(); }
QString TOvParameter::AsHexString() const { notSupported(); }
QString TOvParameter::AsNeutralString() const { notSupported(); }
void TOvParameter::SetAsBoolean(bool) { notSupported(); }
void TOvParameter::SetAsCurrency(OvCurrency) { notSupported(); }
void TOvParameter::SetAsDateTime(double) { notSupported(); }
void TOvParameter::SetAsFloat(double) { notSupported(); }
void TOvParameter::SetAsGuid(const GUID&) { notSupported(); }
void TOvParameter::SetAsInteger(int32_t) { notSupported(); }
void TOvParameter::SetAsString(const QString&) { notSupported(); }
void TOvParameter::SetAsVariant(const OvVariant&) { notSupported(); }
void TOvParameter::SetAsHexString(const QString&) { notSupported(); }
void TOvParameter::SetAsNeutralString(const QString&) { notSupported(); }
// These four do nothing instead of raising, because CopyFrom, ReadFields and WriteFields call them
// for lists too, which have members but no value.
void TOvParameter::ReadValue(TOvReader&) {}
void TOvParameter::WriteValue(TOvWriter&) const {}
void TOvParameter::CopyValueTo(void*, int) const {}
void TOvParameter::CopyValueFrom(const void*, int) {}

// ------------------------------------------------------------ members

TOvParameter* TOvParameter::GetParam(int index) const { return static_cast<TOvParameter*>(Child(index)); }

// CopyFrom clones the members in turn, so the whole subtree is copied. The caller owns the result,
// which belongs to no list until it is added.
std::unique_ptr<TOvParameter> TOvParameter::Clone() const {
  std::unique_ptr<TOvParameter> copy = Create(ClassType(), FName, FKind);
  copy->CopyFrom(this);
  return copy;
}

// The list takes ownership; the returned pointer is for access and must not be deleted. Names
// aren't checked for duplicates here.
TOvParameter* TOvParameter::AddOfClass(const TOvClass& cls, const QString& name, uint8_t kind) {
  return Add(Create(cls, name, kind));
}

TOvParameter* TOvParameter::AddOfType(int typeCode, const QString& name, uint8_t kind) {
  return Add(CreateForType(typeCode, name, kind));
}

// Name, type code and kind must all match. If "Rate" exists as type 6 and type 3 is asked for, a
// second "Rate" is added, and FindParam, which goes by name alone, returns whichever comes first.
TOvParameter* TOvParameter::ObtainParam(int typeCode, const QString& name, uint8_t kind) {
  for (int i = 0; i < ChildCount(); ++i) {
    TOvParameter* p = GetParam(i);
    if (OvSameParamName(p->Name(), name) && p->TypeCode() == typeCode && p->Kind() == kind) return p;
  }
  return AddOfType(typeCode, name, kind);
}

// Searches direct members only, not their subtrees; the first match wins.
TOvParameter* TOvParameter::FindParam(const QString& name) const {
  for (int i = 0; i < ChildCount(); ++i)
    if (OvSameParamName(GetParam(i)->Name(), name)) return GetParam(i);
  return nullptr;
}

// Only the member's name is cut at "=", not the argument: a member "Size=10" is found by "size",
// while the key "Size=10" finds nothing.
TOvParameter* TOvParameter::FindParamByKey(const QString& key) const {
  for (int i = 0; i < ChildCount(); ++i)
    if (OvSameParamName(OvParamKey(GetParam(i)->Name()), key)) return GetParam(i);
  return nullptr;
}

int TOvParameter::PositionOf(const TOvParameter* member) const {
  // PositionOfName hands on the null of a failed FindParam, so a missing name ends as -1.
  if (!member) return -1;
  for (int i = 0; i < ChildCount(); ++i)
    if (Child(i) == member) return i;
  return -1;
}

int TOvParameter::PositionOfName(const QString& name) const { return PositionOf(FindParam(name)); }
bool TOvParameter::HasParam(const QString& name) const { return FindParam(name) != nullptr; }

// The default stands in for a missing member only. A member that exists but can't convert raises
// error 9: BooleanOf on an integer parameter throws and doesn't return def. The other lookups
// below work the same way.
bool TOvParameter::BooleanOf(const QString& name, bool def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsBoolean() : def;
}
OvCurrency TOvParameter::CurrencyOf(const QString& name, OvCurrency def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsCurrency() : def;
}
double TOvParameter::DateTimeOf(const QString& name, double def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsDateTime() : def;
}
double TOvParameter::FloatOf(const QString& name, double def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsFloat() : def;
}
GUID TOvParameter::GuidOf(const QString& name, const GUID& def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsGuid() : def;
}
int32_t TOvParameter::IntegerOf(const QString& name, int32_t def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsInteger() : def;
}
QString TOvParameter::StringOf(const QString& name, const QString& def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsString() : def;
}
OvVariant TOvParameter::VariantOf(const QString& name, const OvVariant& def) const {
  const TOvParameter* p = FindParam(name);
  return p ? p->AsVariant() : def;
}

// ------------------------------------------------------------ copy and record

void TOvParameter::CopyFrom(const TOvPersistent* source) {
  if (!source) {
    ResetValue();
    return;
  }
  // The two classes needn't be the same. The value crosses as raw bytes, and this object keeps its
  // own class and type code.
  const auto* src = dynamic_cast<const TOvParameter*>(source);
  if (!src) throw OvError(1301, {source->ClassName()});
  // Going on would free the members and put clones in their place, leaving pointers held by
  // callers dangling.
  if (src == this) return;
  // Everything is taken from the source before this tree changes: the source
  // may be one of this parameter's own members.
  const QString name = src->Name();
  const uint8_t kind = src->Kind();
  std::vector<std::unique_ptr<TOvParameter>> members;
  // Clone can throw; up to the end of this block nothing in this parameter has changed.
  for (int i = 0; i < src->ChildCount(); ++i) members.push_back(src->GetParam(i)->Clone());
  // A list has size 0, so for it the buffer is empty and the value copy does nothing.
  const int size = src->ValueSize();
  QByteArray buffer(size, '\0');
  src->CopyValueTo(buffer.data(), size);

  CopyValueFrom(buffer.constData(), size);
  // When the source is a member of this parameter it may be destroyed here, so from now on only
  // the local copies are used. CopyFrom(GetParam(0)), for instance, turns the parent into a copy
  // of its first member.
  FreeChildren();
  for (auto& m : members) Add(std::move(m));
  FKind = kind;
  FName = name;
}

// The order name, kind, members, value is the record format. ReadFields must follow it exactly,
// and a change in one without the other makes existing records unreadable.
void TOvParameter::WriteFields(TOvWriter& writer) const {
  writer.WriteString(FName);
  writer.WriteByte(FKind);
  WriteChildren(writer);
  WriteValue(writer);
}

void TOvParameter::ReadFields(TOvReader& reader) {
  FName = reader.ReadString();
  FKind = reader.ReadByte();
  ReadChildren(reader);
  // GetParam casts children without a check, so a child of another class has to be refused here,
  // before a lookup can reach it.
  for (int i = 0; i < ChildCount(); ++i)  // members are parameters, nothing else
    if (!dynamic_cast<TOvParameter*>(Child(i))) throw OvError(1751, {Child(i)->ClassName()});
  ReadValue(reader);
}

// ------------------------------------------------------------ registration

void OvRegisterParameterClasses() {
  // The initializer of a local static runs once even if several threads arrive together, so
  // repeated calls don't register the classes again.
  static const bool once = [] {
    // These numbers identify classes in streams and must stay fixed for stored data to be
    // readable. They aren't type codes: the integer class is 4 here but has type code 3, and the
    // boolean class is 3 here but has type code 5.
    const std::pair<int32_t, const TOvClass*> ids[] = {
        {1, &TOvParameters::StaticClass()},         {2, &TOvStringParameter::StaticClass()},
        {3, &TOvBooleanParameter::StaticClass()},   {4, &TOvIntegerParameter::StaticClass()},
        {5, &TOvFloatParameter::StaticClass()},     {6, &TOvCurrencyParameter::StaticClass()},
        {7, &TOvDateTimeParameter::StaticClass()},  {26, &TOvGuidParameter::StaticClass()},
        {27, &TOvRawParameter::StaticClass()},      {28, &TOvBytesParameter::StaticClass()},
        {29, &TOvVarBytesParameter::StaticClass()}, {30, &TOvMemoParameter::StaticClass()},
        {31, &TOvFmtMemoParameter::StaticClass()},  {32, &TOvGraphicParameter::StaticClass()},
        {33, &TOvTypedBinaryParameter::StaticClass()}, {34, &TOvCursorParameter::StaticClass()},
        {66, &TOvWordParameter::StaticClass()},     {67, &TOvSmallIntParameter::StaticClass()},
        {68, &TOvDateParameter::StaticClass()},     {69, &TOvTimeParameter::StaticClass()},
        {61469, &TOvParameter::StaticClass()},
    };
    for (const auto& [id, cls] : ids) OvRegisterStreamClass(id, *cls);
    return true;
  }();
  (void)once;
}

namespace {
// The unit registers its classes when the program loads it.
const int g_registered = (OvRegisterParameterClasses(), 0);
}
