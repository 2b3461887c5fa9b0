#pragma once
// Keyed items (buckets) and collections of them, unsorted and sorted, and a
// lock-guarded collection. The object manager keeps its class cache and its
// module table in these.
#include "OvVariant.h"
#include "uError.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <vector>

// Tags of a tagged value (the open-array element of the Windows run time).
enum TOvVarRecType : uint8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,  // short string
  vtPointer = 5,
  vtPChar = 6,
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,
};

// A tagged value. Texts, floats, amounts and variants are held as copies;
// pointers, objects and classes as passed.
struct TVarRec {
  uint8_t VType = vtInteger;
  int32_t VInteger = 0;
  bool VBoolean = false;
  char VChar = 0;  // one Windows-1250 byte
  double VExtended = 0;
  QString VString;  // vtString, vtAnsiString, vtWideString
  void* VPointer = nullptr;
  const char* VPChar = nullptr;
  QObject* VObject = nullptr;
  const QMetaObject* VClass = nullptr;
  char16_t VWideChar = 0;
  const char16_t* VPWideChar = nullptr;
  OvCurrency VCurrency;
  OvVariant VVariant;
  std::shared_ptr<void> VInterface;

  static TVarRec Integer(int32_t v);
  static TVarRec Boolean(bool v);
  static TVarRec Char(char v);
  static TVarRec Extended(double v);
  static TVarRec ShortString(const QString& v);
  static TVarRec Pointer(void* v);
  static TVarRec PChar(const char* v);
  static TVarRec Object(QObject* v);
  static TVarRec Class(const QMetaObject* v);
  static TVarRec WideChar(char16_t v);
  static TVarRec PWideChar(const char16_t* v);
  static TVarRec AnsiString(const QString& v);
  static TVarRec Currency(OvCurrency v);
  static TVarRec Variant(const OvVariant& v);
  static TVarRec Interface(std::shared_ptr<void> v);
  static TVarRec WideString(const QString& v);
};

class TOvContainer;
class TOvBucket;

// A bucket class reference: its name, its ancestor and its virtual
// constructor from a key, so that copies of a bucket keep its class.
class TOvBucketClass {
public:
  using Factory = std::unique_ptr<TOvBucket> (*)(const TVarRec& key);
  TOvBucketClass(const char* name, const TOvBucketClass* parent, const std::type_info& type, Factory factory)
      : name_(name), parent_(parent), type_(type), factory_(factory) {}
  TOvBucketClass(const TOvBucketClass&) = delete;
  TOvBucketClass& operator=(const TOvBucketClass&) = delete;

  QString ClassName() const { return QString::fromLatin1(name_); }
  const TOvBucketClass* ClassParent() const { return parent_; }
  bool InheritsFrom(const TOvBucketClass& ancestor) const;
  // The C++ class the reference stands for.
  const std::type_info& Type() const { return type_; }
  std::unique_ptr<TOvBucket> Create(const TVarRec& key) const { return factory_(key); }

private:
  const char* name_;
  const TOvBucketClass* parent_;
  const std::type_info& type_;
  Factory factory_;
};

// Every bucket class declares its class reference with these; it needs a
// constructor from one key (`using TOvBucket::TOvBucket;` will do).
#define OV_DECLARE_BUCKET_CLASS(Cls)          \
public:                                       \
  static const TOvBucketClass& StaticClass(); \
  const TOvBucketClass& ClassType() const override;

#define OV_IMPLEMENT_BUCKET_CLASS(Cls, Parent)                                                                 \
  const TOvBucketClass& Cls::StaticClass() {                                                                   \
    static const TOvBucketClass cls(#Cls, &Parent::StaticClass(), typeid(Cls),                                \
                                    [](const TVarRec& key) -> std::unique_ptr<TOvBucket> {                     \
                                      return std::make_unique<Cls>(key);                                       \
                                    });                                                                        \
    return cls;                                                                                                \
  }                                                                                                            \
  const TOvBucketClass& Cls::ClassType() const { return StaticClass(); }

// What a container is told about a bucket.
enum TOvBucketAction { baOwned = 0, baReleased = 1, baKeyChanged = 3 };

class TOvBucket {
public:
  using NotifyEvent = std::function<void(int, int)>;

  explicit TOvBucket(const TVarRec& key);
  explicit TOvBucket(std::initializer_list<TVarRec> values);  // the first is the key
  TOvBucket(const TOvBucket&) = delete;
  TOvBucket& operator=(const TOvBucket&) = delete;
  virtual ~TOvBucket();  // tells the owner, which takes it out of its list

  static const TOvBucketClass& StaticClass();
  virtual const TOvBucketClass& ClassType() const;
  QString ClassName() const { return ClassType().ClassName(); }

  virtual void SetOwner(TOvContainer* container);
  TOvContainer* Owner() const { return FOwner; }
  const TVarRec& Key() const { return FKey; }

  // Key conversions; anything a tag does not allow raises error 10001.
  virtual int32_t KeyAsInteger() const;
  virtual bool KeyAsBoolean() const;
  virtual char KeyAsChar() const;
  virtual double KeyAsFloat() const;
  virtual QString KeyAsString() const;
  virtual void* KeyAsPointer() const;
  virtual const char* KeyAsPChar() const;
  virtual QObject* KeyAsObject() const;
  virtual const QMetaObject* KeyAsClass() const;
  virtual char16_t KeyAsWideChar() const;
  virtual QString KeyAsWideString() const;
  virtual OvCurrency KeyAsCurrency() const;
  virtual OvVariant KeyAsVariant() const;
  virtual std::shared_ptr<void> KeyAsInterface() const;
  virtual QString KeyText() const { return KeyAsString(); }
  virtual void SetKeyText(const QString& text);

  // A new bucket of the same class (through its class reference) with the
  // same key; descendants with state of their own override it. A descendant
  // that declares no class reference of its own cannot be copied faithfully:
  // that raises an assertion failure instead of turning it into its ancestor.
  virtual std::unique_ptr<TOvBucket> Duplicate() const;
  virtual void Notify(int a, int b);
  NotifyEvent OnNotify;

private:
  friend class TOvContainer;
  [[noreturn]] void badKey() const;
  TVarRec FKey;
  TOvContainer* FOwner = nullptr;
  mutable QByteArray FAnsi;  // the 8-bit form handed out by KeyAsPChar
};

template <class T = TOvBucket>
std::unique_ptr<T> OvMakeBucket(std::initializer_list<TVarRec> values) {
  return std::make_unique<T>(values);
}

class TOvContainer {
public:
  using BucketNotifyEvent = std::function<void(TOvBucket*, int)>;
  using ChangeEvent = std::function<void(TOvContainer*)>;

  TOvContainer() = default;
  TOvContainer(const TOvContainer&) = delete;
  TOvContainer& operator=(const TOvContainer&) = delete;
  virtual ~TOvContainer() = default;

  virtual int Count() const = 0;
  virtual TOvBucket* Items(int index) const = 0;
  virtual void BucketNotify(TOvBucket* bucket, int action);
  virtual void SetOnBucketNotify(BucketNotifyEvent event) { FOnBucketNotify = std::move(event); }
  virtual void Changed();
  virtual void ClearAll() = 0;
  virtual void AddFrom(const TOvContainer& container) = 0;
  virtual int IndexOf(const TOvBucket* bucket) const = 0;

  ChangeEvent OnChange;

protected:
  static void clearOwner(TOvBucket* bucket) { bucket->FOwner = nullptr; }
  TOvContainer* Holder() const { return FHolder; }

private:
  BucketNotifyEvent FOnBucketNotify;
  TOvContainer* FHolder = this;
};

class TOvCollection : public TOvContainer {
public:
  virtual std::unique_ptr<TOvCollection> Duplicate() const = 0;
  // The collection owns the bucket once it is in it (a bucket of another
  // container moves over). Returns its index.
  virtual int Add(TOvBucket* bucket) = 0;
  // The same for a new bucket: released when the collection took it.
  template <class T>
  int Add(std::unique_ptr<T>&& bucket) {
    const int index = Add(static_cast<TOvBucket*>(bucket.get()));
    if (bucket->Owner() == Holder()) bucket.release();
    return index;
  }
  virtual void Delete(int index) = 0;
  virtual void Exchange(int index1, int index2) = 0;
  virtual TOvBucket* First() const = 0;
  virtual TOvBucket* Last() const = 0;
  virtual void Insert(int index, TOvBucket* bucket) = 0;
  virtual void Move(int from, int to) = 0;
  virtual TOvBucket* ItemByKey(const QString& text) const = 0;
  virtual void Pack() = 0;
  virtual int Remove(TOvBucket* bucket) = 0;
};

// The platform's list index error.
class EListError : public OvException {
public:
  using OvException::OvException;
};

class TOvBasicCollection : public TOvCollection {
public:
  TOvBasicCollection() = default;
  ~TOvBasicCollection() override;

  int Count() const override { return int(FList.size()); }
  TOvBucket* Items(int index) const override;
  int IndexOf(const TOvBucket* bucket) const override;
  TOvBucket* First() const override { return Items(0); }
  TOvBucket* Last() const override { return Items(Count() - 1); }
  using TOvCollection::Add;
  int Add(TOvBucket* bucket) override;
  void Insert(int index, TOvBucket* bucket) override;
  void Delete(int index) override;
  int Remove(TOvBucket* bucket) override;
  void Exchange(int index1, int index2) override;
  void Move(int from, int to) override;
  void Pack() override;
  void ClearAll() override;
  void AddFrom(const TOvContainer& container) override;
  std::unique_ptr<TOvCollection> Duplicate() const override;
  TOvBucket* ItemByKey(const QString& text) const override;
  virtual void Sort();
  void BucketNotify(TOvBucket* bucket, int action) override;

protected:
  void checkIndex(int index) const;
  void append(TOvBucket* bucket);
  std::vector<TOvBucket*> FList;  // owned buckets
};

enum TOvDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TOvSortedCollection : public TOvBasicCollection {
public:
  TOvSortedCollection() = default;
  explicit TOvSortedCollection(uint8_t duplicates) : FDuplicates(duplicates) {}

  uint8_t Duplicates() const { return FDuplicates; }
  int UpdateCount() const { return FUpdateCount; }
  void BeginUpdate();
  void EndUpdate();

  using TOvCollection::Add;
  int Add(TOvBucket* bucket) override;  // error 10002 for a duplicate under dupError
  void Insert(int index, TOvBucket* bucket) override;
  void Move(int from, int to) override;
  void Exchange(int index1, int index2) override;
  void AddFrom(const TOvContainer& container) override;
  std::unique_ptr<TOvCollection> Duplicate() const override;
  TOvBucket* ItemByKey(const QString& text) const override;
  void BucketNotify(TOvBucket* bucket, int action) override;

private:
  uint8_t FDuplicates = dupIgnore;
  uint8_t FUpdateCount = 0;
};

// A collection behind a re-entrant lock.
class TOvThreadCollection {
public:
  explicit TOvThreadCollection(std::unique_ptr<TOvCollection> collection);
  template <class T>
  static std::unique_ptr<TOvThreadCollection> Create() {
    return std::make_unique<TOvThreadCollection>(std::make_unique<T>());
  }
  TOvThreadCollection(const TOvThreadCollection&) = delete;
  TOvThreadCollection& operator=(const TOvThreadCollection&) = delete;
  virtual ~TOvThreadCollection();

  TOvCollection& Lock();
  void Unlock();
  void ClearAll();

private:
  QRecursiveMutex FLock;
  std::unique_ptr<TOvCollection> FCollection;
};
