/*
 * Turns tagged values into bucket keys and keeps buckets in lists that own them. A collection
 * takes a bucket through SetOwner, which makes the former container drop it before the new one is
 * told, so ownership and list membership change through BucketNotify. Lookup and sorting both work
 * on KeyText, which is KeyAsString unless a descendant overrides it. The sorted collection
 * restores its order after additions and key changes, or once at the end of a
 * BeginUpdate/EndUpdate pair. The thread collection adds a mutex that callers hold from Lock to
 * Unlock.
 */
#include "uContain.h"

#include "OvAnsi.h"

#include <QCollator>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>

// ------------------------------------------------------------ tagged values

namespace {
// Sets the tag alone; the fields of the other tags keep their defaults, so a reader has to look at
// VType first.
TVarRec tagged(uint8_t type) {
  TVarRec r;
  r.VType = type;
  return r;
}

QString demangled(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the raw type name is used instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

// Wide text as it comes back from the 8-bit code page.
QString narrowed(const QString& s) { return OvFromAnsi(OvToAnsi(s)); }

QCollator collator(Qt::CaseSensitivity cs) {
  QCollator c;
  c.setCaseSensitivity(cs);
  return c;
}
int compareCase(const QString& a, const QString& b) {
  // Built at the first call and reused, so a sort does not construct a collator for each
  // comparison.
  static const QCollator c = collator(Qt::CaseSensitive);
  return c.compare(a, b);
}
int compareNoCase(const QString& a, const QString& b) {
  static const QCollator c = collator(Qt::CaseInsensitive);
  return c.compare(a, b);
}
}  // namespace

TVarRec TVarRec::Integer(int32_t v) { auto r = tagged(vtInteger); r.VInteger = v; return r; }
TVarRec TVarRec::Boolean(bool v) { auto r = tagged(vtBoolean); r.VBoolean = v; return r; }
TVarRec TVarRec::Char(char v) { auto r = tagged(vtChar); r.VChar = v; return r; }
TVarRec TVarRec::Extended(double v) { auto r = tagged(vtExtended); r.VExtended = v; return r; }
TVarRec TVarRec::ShortString(const QString& v) { auto r = tagged(vtString); r.VString = v; return r; }
TVarRec TVarRec::Pointer(void* v) { auto r = tagged(vtPointer); r.VPointer = v; return r; }
// Just the address is kept. The text must outlive the value, since KeyAsString and KeyAsPChar read
// it when they are called.
TVarRec TVarRec::PChar(const char* v) { auto r = tagged(vtPChar); r.VPChar = v; return r; }
TVarRec TVarRec::Object(QObject* v) { auto r = tagged(vtObject); r.VObject = v; return r; }
TVarRec TVarRec::Class(const QMetaObject* v) { auto r = tagged(vtClass); r.VClass = v; return r; }
TVarRec TVarRec::WideChar(char16_t v) { auto r = tagged(vtWideChar); r.VWideChar = v; return r; }
TVarRec TVarRec::PWideChar(const char16_t* v) { auto r = tagged(vtPWideChar); r.VPWideChar = v; return r; }
TVarRec TVarRec::AnsiString(const QString& v) { auto r = tagged(vtAnsiString); r.VString = v; return r; }
TVarRec TVarRec::Currency(OvCurrency v) { auto r = tagged(vtCurrency); r.VCurrency = v; return r; }
TVarRec TVarRec::Variant(const OvVariant& v) { auto r = tagged(vtVariant); r.VVariant = v; return r; }
// Shares ownership, so the object stays alive at least as long as this value.
TVarRec TVarRec::Interface(std::shared_ptr<void> v) { auto r = tagged(vtInterface); r.VInterface = std::move(v); return r; }
TVarRec TVarRec::WideString(const QString& v) { auto r = tagged(vtWideString); r.VString = v; return r; }

// ------------------------------------------------------------ bucket

TOvBucket::TOvBucket(const TVarRec& key) : FKey(key) {}

// Values after the first are ignored. An empty list gives the default tagged value, an integer 0,
// whose text is "0".
TOvBucket::TOvBucket(std::initializer_list<TVarRec> values) : FKey(values.size() ? *values.begin() : TVarRec()) {}

// Deleting a listed bucket directly is allowed, because the owner then erases it from its list.
// TOvBasicCollection::Delete clears FOwner beforehand, so no notification comes from here in that
// case.
TOvBucket::~TOvBucket() {
  if (FOwner) FOwner->BucketNotify(this, baReleased);
}

// Changes the owner but does not list the bucket in the new container; append and Insert do that
// themselves. The old container is told first because its baReleased handling erases the bucket
// and resets FOwner, which would otherwise wipe out the new owner.
void TOvBucket::SetOwner(TOvContainer* container) {
  if (container == FOwner) return;
  if (FOwner) FOwner->BucketNotify(this, baReleased);
  FOwner = container;
  if (container) container->BucketNotify(this, baOwned);
}

void TOvBucket::badKey() const { throw OvError(10001, {int(FKey.VType)}); }

void TOvBucket::SetKeyText(const QString&) {}

// Walks up the parent chain starting with the class itself, so a class inherits from itself.
// Comparing addresses is enough because references cannot be copied and StaticClass returns the
// same object each time.
bool TOvBucketClass::InheritsFrom(const TOvBucketClass& ancestor) const {
  for (const TOvBucketClass* c = this; c; c = c->parent_)
    if (c == &ancestor) return true;
  return false;
}

// The reference is built on first use, so a descendant in another source file can name it as its
// parent whatever the order of static initialization. The null parent ends the walk in
// InheritsFrom.
const TOvBucketClass& TOvBucket::StaticClass() {
  static const TOvBucketClass cls("TOvBucket", nullptr, typeid(TOvBucket),
                                  [](const TVarRec& key) { return std::make_unique<TOvBucket>(key); });
  return cls;
}

const TOvBucketClass& TOvBucket::ClassType() const { return StaticClass(); }

std::unique_ptr<TOvBucket> TOvBucket::Duplicate() const {
  // ClassType is virtual, so a descendant without its own declaration answers with its ancestor's
  // reference, while typeid still names the real class. The mismatch is what the test below
  // detects.
  const TOvBucketClass& cls = ClassType();
  // Never a silent copy of another class: the copy would lose what the
  // descendant is for.
  if (typeid(*this) != cls.Type())
    throw OvException(QStringLiteral("%1 declares no bucket class of its own (uContain.cpp, line %2)")
                          .arg(demangled(typeid(*this)))
                          .arg(__LINE__));
  // Just the key is passed on. The copy starts without an owner and without an OnNotify handler.
  return cls.Create(FKey);
}

void TOvBucket::Notify(int a, int b) {
  if (OnNotify) OnNotify(a, b);
}

int32_t TOvBucket::KeyAsInteger() const {
  switch (FKey.VType) {
    case vtInteger: return FKey.VInteger;
    // Going through uint8_t keeps bytes above 127 positive: byte 0xE1 gives 225, not -31.
    case vtChar: return uint8_t(FKey.VChar);
    case vtExtended: {
      const double r = OvRoundHalfEven(FKey.VExtended);
      // Checked before the cast, since converting an out-of-range double to int32_t is undefined.
      // The negated form also catches NaN, for which both comparisons are false. 2147483647 passes
      // and 2147483648 throws.
      if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw EConvertError(QStringLiteral("Invalid floating point operation"));
      return int32_t(r);
    }
    case vtVariant: return FKey.VVariant.ToInteger();
    default: badKey();
  }
}

bool TOvBucket::KeyAsBoolean() const {
  if (FKey.VType == vtBoolean) return FKey.VBoolean;
  if (FKey.VType == vtVariant) return FKey.VVariant.ToBoolean();
  badKey();
}

char TOvBucket::KeyAsChar() const {
  if (FKey.VType == vtChar) return FKey.VChar;
  badKey();
}

double TOvBucket::KeyAsFloat() const {
  switch (FKey.VType) {
    case vtInteger: return FKey.VInteger;
    case vtExtended: return FKey.VExtended;
    case vtCurrency: return FKey.VCurrency.ToDouble();
    case vtVariant: return FKey.VVariant.ToDouble();
    default: badKey();
  }
}

// Supplies the default KeyText, so these texts decide order and lookup in collections. An
// interface key has no text and raises error 10001, also when a collection tries to sort or search
// by it.
QString TOvBucket::KeyAsString() const {
  switch (FKey.VType) {
    case vtInteger: return QString::number(FKey.VInteger);
    case vtBoolean: return FKey.VBoolean ? QStringLiteral("true") : QStringLiteral("false");
    case vtChar: return OvFromAnsi(&FKey.VChar, 1);
    case vtExtended: return OvFloatToStr(FKey.VExtended);
    case vtString: case vtAnsiString: return FKey.VString;
    case vtPointer:
      // Upper-case hexadecimal padded to the full pointer width: with 8-byte pointers, 0x1A2B
      // becomes 0000000000001A2B.
      return QStringLiteral("%1").arg(quintptr(FKey.VPointer), int(2 * sizeof(void*)), 16, QChar(u'0')).toUpper();
    case vtPChar: return FKey.VPChar ? OvFromAnsi(QByteArray(FKey.VPChar)) : QString();
    // The text is the class name, not the object's identity, so two objects of one class have
    // equal keys in a collection.
    case vtObject: return FKey.VObject ? QString::fromLatin1(FKey.VObject->metaObject()->className()) : QString();
    case vtClass: return FKey.VClass ? QString::fromLatin1(FKey.VClass->className()) : QString();
    case vtWideChar: return narrowed(QString(QChar(FKey.VWideChar)));
    case vtPWideChar: return FKey.VPWideChar ? narrowed(QString::fromUtf16(FKey.VPWideChar)) : QString();
    case vtCurrency: return OvFloatToStr(FKey.VCurrency.ToDouble());
    case vtVariant: return FKey.VVariant.ToString();
    case vtWideString: return narrowed(FKey.VString);
    default: badKey();
  }
}

void* TOvBucket::KeyAsPointer() const {
  switch (FKey.VType) {
    case vtInteger: return reinterpret_cast<void*>(intptr_t(FKey.VInteger));
    case vtPointer: return FKey.VPointer;
    case vtPChar: return const_cast<char*>(FKey.VPChar);
    case vtObject: return FKey.VObject;
    case vtClass: return const_cast<QMetaObject*>(FKey.VClass);
    case vtPWideChar: return const_cast<char16_t*>(FKey.VPWideChar);
    // Points into the key's own string data, so it is valid only while the bucket lives. It must
    // not be written through, because QString shares its data between copies.
    case vtAnsiString: case vtWideString: return const_cast<QChar*>(FKey.VString.constData());
    case vtInterface: return FKey.VInterface.get();
    default: badKey();
  }
}

const char* TOvBucket::KeyAsPChar() const {
  switch (FKey.VType) {
    case vtPointer: return static_cast<const char*>(FKey.VPointer);
    case vtPChar: return FKey.VPChar;
    case vtAnsiString:
      // Converted into a member so that the returned pointer survives the call. It holds until the
      // next KeyAsPChar call on this bucket or the bucket's end.
      FAnsi = OvToAnsi(FKey.VString);
      return FAnsi.constData();
    default: badKey();
  }
}

QObject* TOvBucket::KeyAsObject() const {
  if (FKey.VType == vtObject) return FKey.VObject;
  // Correct only if the stored address was a QObject pointer when it became void*; the cast cannot
  // check or adjust it.
  if (FKey.VType == vtPointer) return static_cast<QObject*>(FKey.VPointer);
  badKey();
}

const QMetaObject* TOvBucket::KeyAsClass() const {
  if (FKey.VType == vtClass) return FKey.VClass;
  badKey();
}

char16_t TOvBucket::KeyAsWideChar() const {
  if (FKey.VType == vtWideChar) return FKey.VWideChar;
  badKey();
}

// Hands wide text out unchanged, whereas KeyAsString passes it through the 8-bit code page. The
// 8-bit string tags are refused here.
QString TOvBucket::KeyAsWideString() const {
  switch (FKey.VType) {
    case vtWideChar: return QString(QChar(FKey.VWideChar));
    case vtPWideChar: return FKey.VPWideChar ? QString::fromUtf16(FKey.VPWideChar) : QString();
    case vtVariant: return FKey.VVariant.ToString();
    case vtWideString: return FKey.VString;
    default: badKey();
  }
}

OvCurrency TOvBucket::KeyAsCurrency() const {
  switch (FKey.VType) {
    case vtInteger: return OvCurrency::FromInt(FKey.VInteger);
    case vtExtended: return OvCurrency::FromDouble(FKey.VExtended);
    case vtCurrency: return FKey.VCurrency;
    case vtVariant: return FKey.VVariant.ToCurrency();
    default: badKey();
  }
}

OvVariant TOvBucket::KeyAsVariant() const {
  switch (FKey.VType) {
    case vtInteger: return OvVariant(FKey.VInteger);
    case vtChar: return OvVariant(int32_t(uint8_t(FKey.VChar)));
    case vtWideChar: return OvVariant(int32_t(FKey.VWideChar));
    // Goes through the integer conversion, so the fraction is lost and a value outside the 32-bit
    // range raises EConvertError.
    case vtExtended: return OvVariant(KeyAsInteger());
    case vtBoolean: return OvVariant(FKey.VBoolean);
    case vtString: case vtAnsiString: return OvVariant::String(FKey.VString);
    case vtCurrency: return OvVariant(FKey.VCurrency);
    case vtVariant: return FKey.VVariant;
    case vtInterface: return OvVariant::Unknown(FKey.VInterface);
    case vtWideString: return OvVariant(FKey.VString);
    default: badKey();
  }
}

std::shared_ptr<void> TOvBucket::KeyAsInterface() const {
  if (FKey.VType == vtInterface) return FKey.VInterface;
  // The aliasing constructor with an empty owner gives a pointer with no reference count, so
  // whoever supplied the address must keep the object alive.
  if (FKey.VType == vtPointer) return std::shared_ptr<void>(std::shared_ptr<void>(), FKey.VPointer);  // not counted
  badKey();
}

// ------------------------------------------------------------ container

void TOvContainer::BucketNotify(TOvBucket* bucket, int action) {
  // The listener runs before the owner field is updated below, so on a release it can still read
  // the old owner from the bucket.
  if (FOnBucketNotify) FOnBucketNotify(bucket, action);
  if (action == baOwned) bucket->FOwner = FHolder;
  else if (action == baReleased) bucket->FOwner = nullptr;
}

void TOvContainer::Changed() {
  if (OnChange) OnChange(this);
}

// ------------------------------------------------------------ basic collection

TOvBasicCollection::~TOvBasicCollection() {
  OnChange = nullptr;  // nobody listens to a collection being torn down
  ClearAll();
}

void TOvBasicCollection::checkIndex(int index) const {
  if (index < 0 || index >= Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TOvBucket* TOvBasicCollection::Items(int index) const {
  checkIndex(index);
  return FList[size_t(index)];
}

// Compares addresses, not keys, and returns -1 when the bucket is not listed.
int TOvBasicCollection::IndexOf(const TOvBucket* bucket) const {
  const auto it = std::find(FList.begin(), FList.end(), bucket);
  return it == FList.end() ? -1 : int(it - FList.begin());
}

void TOvBasicCollection::append(TOvBucket* bucket) {
  // a bucket already here is not listed twice (it would be freed twice)
  if (!bucket || IndexOf(bucket) >= 0) return;
  bucket->SetOwner(Holder());  // leaves its former container first
  FList.push_back(bucket);
}

// A bucket already listed just gets its present index back, and null gives -1. Changed is raised
// in these cases too.
int TOvBasicCollection::Add(TOvBucket* bucket) {
  append(bucket);
  Changed();
  return IndexOf(bucket);
}

void TOvBasicCollection::Insert(int index, TOvBucket* bucket) {
  if (index < 0 || index > Count()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  if (!bucket || IndexOf(bucket) >= 0) return;
  bucket->SetOwner(Holder());
  // An index equal to Count appends. The limit is taken again here because SetOwner runs
  // notification handlers, which may have shortened the list since the check above.
  FList.insert(FList.begin() + std::min(index, Count()), bucket);
  Changed();
}

void TOvBasicCollection::Delete(int index) {
  checkIndex(index);
  TOvBucket* bucket = FList[size_t(index)];
  FList.erase(FList.begin() + index);
  // With the entry erased and the owner cleared, the destructor has nobody to notify. Otherwise it
  // would call back into this list, and the bucket listener would hear of a release.
  clearOwner(bucket);
  delete bucket;  // owned by this list
  Changed();
}

// Frees the bucket as well, so the caller's pointer is dead afterwards. The result is the index it
// had, or -1 if it was not here and nothing happened.
int TOvBasicCollection::Remove(TOvBucket* bucket) {
  const int index = IndexOf(bucket);
  if (index >= 0) Delete(index);
  return index;
}

void TOvBasicCollection::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  std::swap(FList[size_t(index1)], FList[size_t(index2)]);
  Changed();
}

void TOvBasicCollection::Move(int from, int to) {
  checkIndex(from);
  checkIndex(to);
  TOvBucket* bucket = FList[size_t(from)];
  FList.erase(FList.begin() + from);
  // The target is the position after removal: moving 0 to 2 in A B C D leaves B C D, then gives B
  // C A D.
  FList.insert(FList.begin() + to, bucket);
  Changed();
}

void TOvBasicCollection::Pack() {
  FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end());
  Changed();
}

// Works from the back so that no remaining entry has to shift. Each deletion raises Changed
// separately.
void TOvBasicCollection::ClearAll() {
  while (Count() > 0) Delete(Count() - 1);
}

void TOvBasicCollection::AddFrom(const TOvContainer& container) {
  // Copies are added through the virtual Add, so a sorted collection applies its duplicate rule to
  // each. A refused copy is freed by its unique_ptr.
  for (int i = 0; i < container.Count(); ++i) Add(container.Items(i)->Duplicate());
}

std::unique_ptr<TOvCollection> TOvBasicCollection::Duplicate() const {
  auto copy = std::make_unique<TOvBasicCollection>();
  copy->AddFrom(*this);
  return copy;
}

TOvBucket* TOvBasicCollection::ItemByKey(const QString& text) const {
  for (TOvBucket* b : FList)
    if (b->KeyText() == text) return b;
  return nullptr;
}

void TOvBasicCollection::Sort() {
  // The stable sort leaves buckets with equal keys in their previous relative order.
  std::stable_sort(FList.begin(), FList.end(),
                   [](const TOvBucket* a, const TOvBucket* b) { return compareCase(a->KeyText(), b->KeyText()) < 0; });
  Changed();
}

void TOvBasicCollection::BucketNotify(TOvBucket* bucket, int action) {
  TOvCollection::BucketNotify(bucket, action);
  if (action == baReleased) {
    // Takes out a bucket that is leaving or being destroyed, without freeing it and without
    // raising Changed.
    const auto it = std::find(FList.begin(), FList.end(), bucket);
    if (it != FList.end()) FList.erase(it);
  }
}

// ------------------------------------------------------------ sorted collection

void TOvSortedCollection::BeginUpdate() { ++FUpdateCount; }

void TOvSortedCollection::EndUpdate() {
  // An unmatched call is ignored, so the counter cannot drop below zero. With nested pairs only
  // the outermost one sorts.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Sort();
}

int TOvSortedCollection::Add(TOvBucket* bucket) {
  if (!bucket) return -1;
  // Tested before append, so a refused bucket keeps its owner and the list stays as it was. The 0
  // returned below is not proof of acceptance; the unique_ptr overload looks at the bucket's owner
  // instead.
  if (FDuplicates != dupAccept && ItemByKey(bucket->KeyText())) {
    if (FDuplicates == dupError) throw OvError(10002, {bucket->KeyText()}, 1);
    return 0;  // the caller keeps the bucket
  }
  append(bucket);
  if (FUpdateCount == 0) Sort();
  // Looked up after sorting, because the new bucket rarely stays at the end. During an update the
  // index is provisional, as EndUpdate may still move the bucket.
  return IndexOf(bucket);
}

// The requested index is ignored; the key decides the position, and the duplicate rule of Add
// applies.
void TOvSortedCollection::Insert(int, TOvBucket* bucket) { Add(bucket); }

void TOvSortedCollection::Move(int, int) {}

// Swaps the key texts rather than the positions, which has an effect only for buckets that
// override SetKeyText. Both texts are read before either is written, and the open update stops a
// re-sort between the two writes.
void TOvSortedCollection::Exchange(int index1, int index2) {
  TOvBucket* a = Items(index1);
  TOvBucket* b = Items(index2);
  BeginUpdate();
  const QString ta = a->KeyText(), tb = b->KeyText();
  a->SetKeyText(tb);
  b->SetKeyText(ta);
  EndUpdate();
  Changed();
}

void TOvSortedCollection::AddFrom(const TOvContainer& container) {
  BeginUpdate();
  try {
    TOvBasicCollection::AddFrom(container);
  } catch (...) {
    // Closes the update on failure too; otherwise the counter would stay raised and later
    // additions would never be sorted.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::unique_ptr<TOvCollection> TOvSortedCollection::Duplicate() const {
  // The duplicate rule has to be in place before copying, since AddFrom applies it to each bucket.
  auto copy = std::make_unique<TOvSortedCollection>(FDuplicates);
  copy->AddFrom(*this);
  return copy;
}

TOvBucket* TOvSortedCollection::ItemByKey(const QString& text) const {
  // The order is not kept up during an update, so a binary search could miss entries; the list is
  // scanned instead.
  if (FUpdateCount > 0) return TOvBasicCollection::ItemByKey(text);
  TOvBucket* found = nullptr;
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compareNoCase(FList[size_t(mid)]->KeyText(), text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = FList[size_t(mid)];
      // Continues to the left after a match to reach the first of several equal keys. For b in a,
      // b, b, c it hits index 1, then checks index 0 and returns index 1.
      hi = mid - 1;
    }
  }
  return found;
}

void TOvSortedCollection::BucketNotify(TOvBucket* bucket, int action) {
  TOvBasicCollection::BucketNotify(bucket, action);
  // A key changed during an update waits for the sort in EndUpdate.
  if (action == baKeyChanged && FUpdateCount == 0) Sort();
}

// ------------------------------------------------------------ thread collection

TOvThreadCollection::TOvThreadCollection(std::unique_ptr<TOvCollection> collection)
    : FCollection(std::move(collection)) {}

TOvThreadCollection::~TOvThreadCollection() {
  // Waits until another thread has left its Lock/Unlock section, then frees the collection with
  // the mutex held. The locker releases the mutex before that member is destroyed.
  QMutexLocker lock(&FLock);
  FCollection.reset();
}

// Each call needs an Unlock on the same thread, and the reference may be used only in between. The
// mutex is recursive, so the holding thread may lock again or call ClearAll.
TOvCollection& TOvThreadCollection::Lock() {
  FLock.lock();
  return *FCollection;
}

void TOvThreadCollection::Unlock() { FLock.unlock(); }

void TOvThreadCollection::ClearAll() {
  QMutexLocker lock(&FLock);
  FCollection->ClearAll();
}
