/*
 * Writes values, arrays, variants and object graphs to an inner QIODevice in a compact binary form
 * and reads them back. Plain items carry no type tag, so writer and reader must exchange the same
 * kinds in the same order; variants and objects are preceded by a type code or a class name.
 * Everything ends in WriteRaw and ReadExact, which go straight to the inner device and raise on a
 * short transfer. Objects are transferred by procs from a registration list shared by all streams.
 * With identity tracking on, each stream also numbers its objects, so a repeated one is sent as an
 * index.
 */
#include "SuperStream.h"

#include "OvAnsi.h"

#include <QBuffer>
#include <QFileDevice>
#include <QMutex>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// The class is held by address, so the TObjClass must outlive its entry. Writing looks it up by
// that address, reading by its Name, the only part of it that goes into the stream.
struct Registration {
  const TObjClass* cls;
  TObjTransferProc proc;
  int32_t version;
};

QMutex g_regLock;
std::vector<Registration>& registrations() {
  static std::vector<Registration> list;
  return list;
}

const Registration* findByClass(const TObjClass* cls) {
  QMutexLocker lock(&g_regLock);
  for (const auto& r : registrations())
    if (r.cls == cls) return &r;
  return nullptr;
}

const Registration* findByName(const QString& name) {
  QMutexLocker lock(&g_regLock);
  for (const auto& r : registrations())
    if (r.cls->Name == name) return &r;
  return nullptr;
}

// Index that stands for a null object when identities are tracked. It differs from -1, which
// announces a new object, and is out of reach of real list positions.
constexpr int32_t kNilIndex = 0x7FFFFFFF;

[[noreturn]] void fail(const QString& message) { throw TObjStreamException(message); }
[[noreturn]] void fail(const char* message) { fail(QString::fromLatin1(message)); }

// Bytes per element of a counted array; 0 for kinds with their own form.
int fixedElementSize(int kind) {
  switch (kind) {
    case okInteger: case okRaw4: return 4;
    case okBoolean: case okChar: return 1;
    case okExtended: return 10;
    case okWideChar: return 2;
    case okCurrency: case okRaw8: return 8;
    default: return 0;
  }
}

// The refusals of kinds that have no encoding, for items written and for arrays.
void refuseUnwritable(int kind, bool inArray) {
  // fail does not return, so a refused case cannot run into the next one. Variants and wide
  // strings are refused only as array elements; ExchangeItem can write them singly.
  switch (kind) {
    case okPointer: fail("Can't stream raw pointers.");
    case okClass: fail("Can't write class objects.");
    case okPWideChar: fail("Pointers to wide char not supported yet.");
    case okInterface: fail("Interface not supported yet.");
    case okVariant: if (inArray) fail("Variant not supported yet."); break;
    case okWideString: if (inArray) fail("Wide string not supported yet."); break;
    default: break;
  }
}

// Wide strings are refused here although ExchangeItem writes them, so an okWideString item goes
// one way only.
void refuseUnreadable(int kind) {
  switch (kind) {
    case okPointer: fail("Can't read in pointers.");
    case okClass: fail("Can't read in class objects.");
    case okPWideChar: fail("Can't read in pointers to wide char.");
    case okInterface: fail("Can't read in interfaces.");
    case okWideString: fail("Can't read in wide strings.");
    default: break;
  }
}

// Both PutVariant and GetVariant use this as their gate. A type added here also needs a case in
// putValue and in getValue.
bool isScalarVariantType(uint16_t t) {
  switch (t) {
    case varEmpty: case varNull: case varSmallint: case varInteger: case varError: case varByte:
    case varSingle: case varDouble: case varCurrency: case varDate: case varOleStr: case varString:
    case varBoolean: case varVariant:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- OvShortString ----

void OvShortString::Set(const QString& text) {
  // The limit counts converted bytes, not characters, because the length must fit the single byte
  // Raw[0]: 300 bytes are cut to 255. The zero fill removes what a longer earlier text left
  // behind.
  const QByteArray b = OvToAnsi(text).left(255);
  Raw.fill(0);
  Raw[0] = uint8_t(b.size());
  std::memcpy(Raw.data() + 1, b.constData(), size_t(b.size()));
}

QString OvShortString::Text() const { return OvFromAnsi(reinterpret_cast<const char*>(Raw.data() + 1), Raw[0]); }

// ---- registrations ----

void OvRegisterObjClass(const TObjClass& cls, TObjTransferProc proc, int32_t version) {
  QMutexLocker lock(&g_regLock);
  // Registering the same class object again replaces its proc and version in place, so a class has
  // at most one entry.
  for (auto& r : registrations()) {
    if (r.cls == &cls) {
      r.proc = std::move(proc);
      r.version = version;
      return;
    }
  }
  registrations().push_back({&cls, std::move(proc), version});
}

void OvUnregisterObjClass(const TObjClass& cls) {
  QMutexLocker lock(&g_regLock);
  auto& list = registrations();
  std::erase_if(list, [&](const Registration& r) { return r.cls == &cls; });
}

// ---- TStreamAdapter ----

TStreamAdapter::TStreamAdapter(QIODevice* inner, bool ownsStream) : inner_(inner), owns_(ownsStream) {
  // An inner device that is already open keeps its mode; the adapter then takes over whatever mode
  // the inner device has.
  if (!inner_->isOpen()) inner_->open(QIODevice::ReadWrite);
  // Unbuffered, because the TObjStream methods read the inner device directly. Read-ahead in the
  // adapter would move the inner position past data that those methods still expect.
  QIODevice::open(inner_->openMode() | QIODevice::Unbuffered);
}

TStreamAdapter::~TStreamAdapter() {
  if (owns_) delete inner_;
}

bool TStreamAdapter::isSequential() const { return inner_->isSequential(); }
qint64 TStreamAdapter::size() const { return inner_->size(); }
qint64 TStreamAdapter::pos() const { return inner_->pos(); }
bool TStreamAdapter::atEnd() const { return inner_->atEnd(); }

bool TStreamAdapter::seek(qint64 pos) {
  // QIODevice keeps a position of its own, so it is moved along; the result reported is the inner
  // device's.
  QIODevice::seek(pos);
  return inner_->seek(pos);
}

void TStreamAdapter::SetSize(qint64 size) {
  if (auto* buffer = qobject_cast<QBuffer*>(inner_)) {
    // The byte array is resized behind the buffer's back, so the position is clamped first: at
    // position 100, a new size of 40 leaves it at 40. Devices that are neither buffers nor files
    // keep their size.
    const qint64 p = qMin(buffer->pos(), size);
    buffer->buffer().resize(size);
    buffer->seek(p);
  } else if (auto* file = qobject_cast<QFileDevice*>(inner_)) {
    file->resize(size);
  }
}

qint64 TStreamAdapter::readData(char* data, qint64 maxSize) { return inner_->read(data, maxSize); }
qint64 TStreamAdapter::writeData(const char* data, qint64 maxSize) { return inner_->write(data, maxSize); }

// ---- TObjStream: primitives ----

TObjStream::TObjStream(QIODevice* inner, bool ownsStream, int options)
    : TStreamAdapter(inner, ownsStream), options_(options) {}

TObjStream::~TObjStream() = default;

// One read must deliver the whole count; a partial result raises instead of waiting for more. A
// count of zero or less reads nothing and is no error, which lets empty strings and blocks
// through.
void TObjStream::ReadExact(void* buffer, qint64 count) {
  if (count <= 0) return;
  if (Inner()->read(static_cast<char*>(buffer), count) != count)
    fail("Fixed read failed -- incorrect number of bytes read.");
}

void TObjStream::WriteRaw(const void* data, qint64 count) {
  if (count > 0 && Inner()->write(static_cast<const char*>(data), count) != count)
    throw TObjStreamException(QStringLiteral("Stream write error"));
}

void TObjStream::WriteInt32(int32_t v) {
  const int32_t le = qToLittleEndian(v);
  WriteRaw(&le, 4);
}

int32_t TObjStream::ReadInt32() {
  int32_t le;
  ReadExact(&le, 4);
  return qFromLittleEndian(le);
}

// The 4-byte length counts converted bytes, and no terminator follows: a 5-byte text takes 9
// bytes. ReadLongString takes a zero or negative length as an empty text.
void TObjStream::WriteLongString(const QString& s) {
  const QByteArray b = OvToAnsi(s);
  WriteInt32(int32_t(b.size()));
  WriteRaw(b.constData(), b.size());
}

QString TObjStream::ReadLongString() {
  const int32_t n = ReadInt32();
  if (n <= 0) return {};
  // Read in bounded pieces: a damaged length fails at the end of the data
  // instead of allocating what it claims.
  QByteArray b;
  for (int32_t left = n; left > 0;) {
    const int32_t piece = qMin(left, 1 << 20);
    const qsizetype at = b.size();
    b.resize(at + piece);
    ReadExact(b.data() + at, piece);
    left -= piece;
  }
  return OvFromAnsi(b);
}

void TObjStream::WriteShortString(const QString& s) {
  OvShortString ss(s);
  WriteRaw(ss.Raw.data(), 1 + ss.Length());
}

// The length byte is read into Raw[0] first and then says how many bytes follow. It cannot exceed
// 255, so the text always fits.
QString TObjStream::ReadShortString() {
  OvShortString ss;
  ReadExact(ss.Raw.data(), 1);
  ReadExact(ss.Raw.data() + 1, ss.Raw[0]);
  return ss.Text();
}

// ---- items ----

void TObjStream::BeginExchange() { headerDone_ = true; }

void TObjStream::ExchangeItems(const QList<TObjItem>& items, bool writing) {
  BeginExchange();
  ExchangeItemList(items, writing);
}

void TObjStream::ExchangeItemList(const QList<TObjItem>& items, bool writing) {
  for (const auto& item : items) ExchangeItem(item, writing);
}

// An entry in kinds replaces the item's own kind but keeps its address, so the variable there must
// really have the type the new kind implies. A short kinds list, or okNoOverride in it, leaves the
// item as it is.
void TObjStream::ExchangeTypedItems(const QList<TObjItem>& items, const QList<int>& kinds, bool writing) {
  BeginExchange();
  for (qsizetype i = 0; i < items.size(); ++i) {
    const int k = i < kinds.size() ? kinds[i] : okNoOverride;
    ExchangeItem(k == okNoOverride ? items[i] : TObjItem(k, items[i].Address), writing);
  }
}

// Address is cast according to Kind without a check, so the two must agree. Only the value's bytes
// are transferred: a reader that lists different kinds gets out of step without noticing at once.
void TObjStream::ExchangeItem(const TObjItem& item, bool writing) {
  void* a = item.Address;
  if (writing) {
    refuseUnwritable(item.Kind, false);
    switch (item.Kind) {
      case okInteger: WriteInt32(*static_cast<int32_t*>(a)); break;
      case okBoolean: { const uint8_t b = *static_cast<bool*>(a) ? 1 : 0; WriteRaw(&b, 1); break; }
      case okChar: WriteRaw(a, 1); break;
      case okExtended: WriteRaw(static_cast<OvExtended*>(a)->Bytes.data(), 10); break;
      case okShortString: { auto* s = static_cast<OvShortString*>(a); WriteRaw(s->Raw.data(), 1 + s->Length()); break; }
      case okPChar: { auto* b = static_cast<QByteArray*>(a); WriteInt32(int32_t(b->size())); WriteRaw(b->constData(), b->size()); break; }
      case okObject: PutObject(static_cast<std::shared_ptr<TObjStreamable>*>(a)->get()); break;
      case okWideChar: { const char16_t c = qToLittleEndian(*static_cast<char16_t*>(a)); WriteRaw(&c, 2); break; }
      case okAnsiString: WriteLongString(*static_cast<QString*>(a)); break;
      case okCurrency: { const int64_t v = qToLittleEndian(static_cast<OvCurrency*>(a)->Raw); WriteRaw(&v, 8); break; }
      case okVariant: PutVariant(*static_cast<OvVariant*>(a)); break;
      // The length is in bytes, two per UTF-16 unit: "ab" is written as 4, then 61 00 62 00.
      case okWideString: {
        const QString& s = *static_cast<QString*>(a);
        WriteInt32(int32_t(s.size() * 2));
        for (QChar c : s) { const char16_t u = qToLittleEndian(c.unicode()); WriteRaw(&u, 2); }
        break;
      }
      case okRaw4: WriteRaw(a, 4); break;
      case okRaw8: WriteRaw(a, 8); break;
      default: break;  // other kinds carry nothing
    }
    return;
  }
  refuseUnreadable(item.Kind);
  switch (item.Kind) {
    case okInteger: *static_cast<int32_t*>(a) = ReadInt32(); break;
    // Read through a byte, since a bool may not hold anything but 0 or 1; any nonzero byte becomes
    // true.
    case okBoolean: { uint8_t b; ReadExact(&b, 1); *static_cast<bool*>(a) = b != 0; break; }
    case okChar: ReadExact(a, 1); break;
    case okExtended: ReadExact(static_cast<OvExtended*>(a)->Bytes.data(), 10); break;
    case okShortString: { auto* s = static_cast<OvShortString*>(a); ReadExact(s->Raw.data(), 1); ReadExact(s->Raw.data() + 1, s->Raw[0]); break; }
    case okPChar: {
      const int32_t n = ReadInt32();
      QByteArray b;
      if (n > 0) { b.resize(n); ReadExact(b.data(), n); }
      *static_cast<QByteArray*>(a) = b;
      break;
    }
    case okObject: *static_cast<std::shared_ptr<TObjStreamable>*>(a) = FetchObject(); break;
    case okWideChar: { char16_t c; ReadExact(&c, 2); *static_cast<char16_t*>(a) = qFromLittleEndian(c); break; }
    case okAnsiString: *static_cast<QString*>(a) = ReadLongString(); break;
    case okCurrency: { int64_t v; ReadExact(&v, 8); static_cast<OvCurrency*>(a)->Raw = qFromLittleEndian(v); break; }
    case okVariant: GetVariant(*static_cast<OvVariant*>(a)); break;
    case okRaw4: ReadExact(a, 4); break;
    case okRaw8: ReadExact(a, 8); break;
    default: break;
  }
}

// ---- arrays and blocks ----

void TObjStream::ExchangeArrays(const QList<TObjItem>& items, const QList<int32_t>& counts, bool writing) {
  ExchangeTypedArrays(items, counts, {}, writing);
}

void TObjStream::ExchangeTypedArrays(const QList<TObjItem>& items, const QList<int32_t>& counts,
                                     const QList<int>& kinds, bool writing) {
  BeginExchange();
  for (qsizetype i = 0; i < items.size(); ++i) {
    // Each array may have its kind overridden, which also changes the element size used to step
    // through memory. An array with no entry in counts gets count 0.
    const int k = i < kinds.size() && kinds[i] != okNoOverride ? kinds[i] : items[i].Kind;
    exchangeArray(items[i], k, counts.value(i), writing);
  }
}

// An array is its 4-byte count followed by the elements. When reading, the caller has already
// provided room for count elements, so a different count in the stream raises before any element
// is stored. The write refusals apply in both directions.
void TObjStream::exchangeArray(const TObjItem& item, int kind, int32_t count, bool writing) {
  refuseUnwritable(kind, true);
  if (writing) {
    WriteInt32(count);
  } else if (ReadInt32() != count) {
    fail("object count differs from expected.");
  }
  auto* base = static_cast<char*>(item.Address);
  if (const int size = fixedElementSize(kind)) {
    // Computed in 64 bits: 500,000,000 elements of 8 bytes would overflow a 32-bit product.
    const qint64 total = qint64(size) * count;
    // Booleans are read one at a time so that nonzero bytes other than 1 become a proper true; the
    // block read below would store them unchanged.
    if (kind == okBoolean && !writing) {
      for (int32_t i = 0; i < count; ++i) {
        uint8_t b;
        ReadExact(&b, 1);
        reinterpret_cast<bool*>(base)[i] = b != 0;
      }
      return;
    }
    // The whole array moves as one block, which works only if the elements lie 10 bytes apart with
    // no padding.
    if (kind == okExtended) static_assert(sizeof(OvExtended) == 10);
    // Fixed-size elements are little-endian in memory on every supported platform.
    if (writing) WriteRaw(base, total); else ReadExact(base, total);
    return;
  }
  // These elements are C++ objects of varying encoded length, so each goes through ExchangeItem,
  // and the address advances by the size of the real type.
  for (int32_t i = 0; i < count; ++i) {
    switch (kind) {
      case okShortString: ExchangeItem(TObjItem(okShortString, reinterpret_cast<OvShortString*>(base) + i), writing); break;
      case okAnsiString: ExchangeItem(TObjItem(okAnsiString, reinterpret_cast<QString*>(base) + i), writing); break;
      case okObject: ExchangeItem(TObjItem(okObject, reinterpret_cast<std::shared_ptr<TObjStreamable>*>(base) + i), writing); break;
      case okPChar: ExchangeItem(TObjItem(okPChar, reinterpret_cast<QByteArray*>(base) + i), writing); break;
      default: return;  // kinds without an encoding carry nothing
    }
  }
}

// Blocks have neither count nor length in the stream, so both sides must pass the same sizes. A
// missing size counts as 0 and transfers nothing.
void TObjStream::ExchangeBlocks(const QList<void*>& addresses, const QList<int32_t>& sizes, bool writing) {
  BeginExchange();
  for (qsizetype i = 0; i < addresses.size(); ++i) {
    if (writing) WriteRaw(addresses[i], sizes.value(i)); else ReadExact(addresses[i], sizes.value(i));
  }
}

// ---- variants ----

void TObjStream::putValue(uint16_t type, const OvVariant& v) {
  switch (type) {
    case varEmpty: case varNull: break;
    case varError: WriteInt32(v.ErrorCode()); break;
    case varSmallint: case varInteger: case varByte: WriteInt32(v.ToInteger()); break;
    case varSingle: case varDouble: WriteRaw(OvExtended::FromDouble(v.ToDouble()).Bytes.data(), 10); break;
    case varCurrency: { const int64_t raw = qToLittleEndian(v.ToCurrency().Raw); WriteRaw(&raw, 8); break; }
    case varDate: case varOleStr: case varString: WriteLongString(v.ToString()); break;
    case varBoolean: { const uint8_t b = v.ToBoolean() ? 1 : 0; WriteRaw(&b, 1); break; }
    // An element of a variant array can have a type of its own, so it is written as a complete
    // variant with its own type code.
    case varVariant: PutVariant(v); break;
    default: fail("This kind of variant not supported yet.");
  }
}

// Writes the type code, then either the value or the two bounds and the elements. An integer array
// 0..2 is the code 0x2003, the bounds 0 and 2 and three 4-byte values, 24 bytes in all. The type
// checks come first, so an unsupported outer type raises before anything is written.
void TObjStream::PutVariant(const OvVariant& v) {
  const uint16_t type = v.VarType();
  const uint16_t base = type & varTypeMask;
  if (!v.IsArray() && !isScalarVariantType(base)) fail("This kind of variant not supported yet.");
  if (v.IsArray() && !isScalarVariantType(base)) fail("This kind of variant not supported yet.");
  WriteInt32(int32_t(type));
  if (!v.IsArray()) {
    putValue(base, v);
    return;
  }
  const int32_t lo = v.LowBound(), hi = v.HighBound();
  WriteInt32(lo);
  WriteInt32(hi);
  // Byte arrays go out as one block, one byte per element, whereas a single byte variant takes 4
  // bytes. GetVariant makes the same distinction.
  if (base == varByte) {
    const QByteArray bytes = v.ArrayBytes();
    WriteRaw(bytes.constData(), bytes.size());
    return;
  }
  for (int32_t i = lo; i <= hi; ++i) putValue(base, v.Element(i));
}

OvVariant TObjStream::getValue(uint16_t type) {
  switch (type) {
    case varEmpty: return OvVariant();
    case varNull: return OvVariant::Null();
    case varSmallint: return OvVariant::Smallint(int16_t(ReadInt32()));
    case varInteger: return OvVariant(ReadInt32());
    case varError: return OvVariant::Error(ReadInt32());
    case varByte: return OvVariant::Byte(uint8_t(ReadInt32()));
    case varSingle: case varDouble: {
      OvExtended e;
      ReadExact(e.Bytes.data(), 10);
      return type == varSingle ? OvVariant::Single(float(e.ToDouble())) : OvVariant(e.ToDouble());
    }
    case varCurrency: { int64_t raw; ReadExact(&raw, 8); return OvVariant(OvCurrency::FromRaw(qFromLittleEndian(raw))); }
    // putValue wrote the date as text, so it is converted back here.
    case varDate: return OvVariant(ReadLongString()).AsType(varDate);
    case varOleStr: return OvVariant(ReadLongString());
    case varString: return OvVariant::String(ReadLongString());
    case varBoolean: { uint8_t b; ReadExact(&b, 1); return OvVariant(b != 0); }
    case varVariant: {
      // Nesting costs the reader stack, and a message could nest without end.
      if (variantDepth_ >= kMaxVariantDepth) throw TObjStreamException(QStringLiteral("Variant nesting too deep."));
      ++variantDepth_;
      OvVariant nested;
      // The depth counter belongs to the stream, so it must be restored on failure too; otherwise
      // every failed read would lower the nesting limit for later ones.
      try {
        GetVariant(nested);
      } catch (...) {
        --variantDepth_;
        throw;
      }
      --variantDepth_;
      return nested;
    }
    default: throw TObjStreamException(QStringLiteral("This kind of variant not supported yet. %1").arg(type));
  }
}

// Results are built in locals and assigned at the end, so v keeps its old value when reading
// fails.
void TObjStream::GetVariant(OvVariant& v) {
  const auto code = uint32_t(ReadInt32());
  const uint16_t base = code & varTypeMask;
  const bool array = (code & varArray) != 0;
  // Arrays of empty or null elements do not exist (and their elements would
  // take no bytes, so a damaged count could not be bounded by the data).
  const bool noArray = array && (base == varEmpty || base == varNull);
  // Bits besides the type and the array flag are refused: 0x2003 passes as an integer array, while
  // 0x4003, a by-reference integer, raises.
  if ((code & ~uint32_t(varTypeMask | varArray)) != 0 || !isScalarVariantType(base) || noArray)
    throw TObjStreamException(QStringLiteral("This kind of variant not supported yet. %1").arg(code));
  if (!array) {
    v = getValue(base);
    return;
  }
  const int32_t lo = ReadInt32(), hi = ReadInt32();
  // Bounds of 0..-1 give count 0 and are a valid empty array; 5..3 gives -1 and raises. The 64-bit
  // arithmetic keeps extreme bounds from wrapping around.
  if (qint64(hi) - lo + 1 < 0)
    throw TObjStreamException(QStringLiteral("Invalid variant array bounds %1..%2.").arg(lo).arg(hi));
  const qint64 count = qint64(hi) - lo + 1;
  if (base == varByte) {
    // Bounded pieces: a damaged count fails at the end of the data.
    QByteArray bytes;
    for (qint64 left = count; left > 0;) {
      const qint64 piece = qMin<qint64>(left, 1 << 20);
      const qsizetype at = bytes.size();
      bytes.resize(at + piece);
      ReadExact(bytes.data() + at, piece);
      left -= piece;
    }
    v = OvVariant::ByteArray(bytes, lo);
    return;
  }
  // Elements are read before the array is sized, so a damaged count cannot
  // make it allocate more than the data holds.
  QList<OvVariant> elements;
  for (qint64 i = 0; i < count; ++i) elements.append(getValue(base));
  OvVariant result = OvVariant::CreateArray(lo, hi, base);
  // The list counts from 0 and the array from lo: with lo = 5, elements[2] goes to index 7.
  for (qint64 i = 0; i < count; ++i) result.SetElement(int32_t(lo + i), elements[i]);
  v = result;
}

// ---- objects ----

void TObjStream::transferChain(const TObjClass* cls, TObjStreamable* obj, bool writing, bool cont) {
  for (; cls && cont; cls = cls->Parent) {
    const Registration* r = findByClass(cls);
    if (!r) continue;
    // A copy, so that the version read from the stream does not alter the registration.
    int32_t version = r->version;
    if (writing) WriteInt32(version); else version = ReadInt32();
    cont = true;
    r->proc(obj, *this, writing, cont, version);
  }
}

// With tracking, a null is kNilIndex, a known object is its list position, and a new one is -1
// followed by class name and data. Writing A, B, A gives -1 with A, -1 with B, then just 0.
// Without tracking, a null is a single zero byte, which FetchObject reads as an empty class name,
// and a repeated object is written in full again.
void TObjStream::PutObject(const TObjStreamable* obj) {
  const bool track = options_ & ooTrackIdentity;
  if (!obj) {
    if (track) WriteInt32(kNilIndex);
    else WriteRaw("\0", 1);
    return;
  }
  if (track) {
    qsizetype index = -1;
    for (qsizetype i = 0; i < identity_.size(); ++i)
      if (identity_[i].get() == obj) index = i;
    WriteInt32(int32_t(index));
    if (index >= 0) return;
    // Listed before its data is written, so a reference back to it from inside that data becomes
    // an index instead of endless recursion. The empty deleter means the list does not own the
    // object: it must stay alive until ForgetObjects, or another object at the same address would
    // be taken for it.
    identity_.append(std::shared_ptr<TObjStreamable>(const_cast<TObjStreamable*>(obj), [](TObjStreamable*) {}));
  }
  const TObjClass& cls = obj->ObjClass();
  // Only the object's own class has to be registered; transferChain passes over unregistered
  // ancestors.
  if (!findByClass(&cls)) fail(QStringLiteral("Trying to write unregistered class (%1).").arg(cls.Name));
  WriteShortString(cls.Name);
  transferChain(&cls, const_cast<TObjStreamable*>(obj), true, true);
}

// The counterpart of PutObject: reads the index when tracking, then the class name, creates the
// object through the class's Create and fills it. Both sides must use the same tracking option,
// since it decides whether an index is there at all.
std::shared_ptr<TObjStreamable> TObjStream::FetchObject() {
  BeginExchange();
  const bool track = options_ & ooTrackIdentity;
  if (track) {
    const int32_t index = ReadInt32();
    if (index == kNilIndex) return nullptr;
    if (index >= 0 && index < identity_.size()) return identity_[index];
  }
  const QString name = ReadShortString();
  if (name.isEmpty()) return nullptr;
  const Registration* r = findByName(name);
  if (!r) throw OvException(QStringLiteral("Cannot read - unregistered class (%1).").arg(name));
  std::shared_ptr<TObjStreamable> obj = r->cls->Create ? r->cls->Create() : nullptr;
  if (!obj) throw OvException(QStringLiteral("Cannot read - unregistered class (%1).").arg(name));
  // Listed before its contents are read, as in PutObject, so that positions match the writer's and
  // a nested reference back to this object resolves. It is then still only partly filled.
  if (track) identity_.append(obj);
  // The first version is read here rather than in transferChain, so that OnObjectCreated can see
  // the new object and its version before any data arrives. The ancestors then follow through
  // transferChain.
  const int32_t version = ReadInt32();
  if (OnObjectCreated) OnObjectCreated(obj.get(), *this, version);
  bool cont = true;
  r->proc(obj.get(), *this, false, cont, version);
  transferChain(r->cls->Parent, obj.get(), false, cont);
  return obj;
}

// Writes the object with the given proc in place of the registered one for its own class; the
// ancestors still use theirs. No identity index is written, and version is handed to the proc but
// not stored, so this form does not match what FetchObject reads. obj must not be null.
void TObjStream::PutObjectBy(const TObjStreamable* obj, const TObjTransferProc& proc, int32_t version) {
  const TObjClass& cls = obj->ObjClass();
  WriteShortString(cls.Name);
  bool cont = true;
  proc(const_cast<TObjStreamable*>(obj), *this, true, cont, version);
  transferChain(cls.Parent, const_cast<TObjStreamable*>(obj), true, cont);
}

// Reads neither the class name nor the first version: the caller must have consumed the name
// already, have the object at hand and supply the version for proc. Afterwards, version holds the
// one read for the last registered ancestor, or is otherwise as the proc left it.
void TObjStream::FetchObjectBy(TObjStreamable* obj, const TObjTransferProc& proc, int32_t& version) {
  bool cont = true;
  proc(obj, *this, false, cont, version);
  for (const TObjClass* cls = obj->ObjClass().Parent; cls && cont; cls = cls->Parent) {
    const Registration* r = findByClass(cls);
    if (!r) continue;
    version = ReadInt32();
    r->proc(obj, *this, false, cont, version);
  }
}

// Numbering starts again at 0, so writer and reader must do this at the same point of the data. It
// also drops the list's references to objects that were read.
void TObjStream::ForgetObjects() { identity_.clear(); }
