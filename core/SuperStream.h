#pragma once
// The typed binary encoding of the application-server messages. One call
// describes a sequence of values for both directions: writing takes them
// from the variables, reading puts them back into the same variables. The
// encoding carries no tags: both sides must describe the same sequence.
//
// Objects: C++ has no run-time class chain, so a streamable class describes
// itself with a TObjClass (its name, its parent's TObjClass and a factory)
// and registers a transfer procedure with a version for each class of the
// chain that contributes data (OvRegisterObjClass).
#include "OvException.h"
#include "OvVariant.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class TObjStream;

// Errors of the encoding.
class TObjStreamException : public OvException {
public:
  using OvException::OvException;
};

// Item kinds (the values on the wire side of the description).
enum TObjKind : int {
  okInteger = 0,      // int32_t
  okBoolean = 1,      // bool (one byte 0/1)
  okChar = 2,         // char (one ANSI byte)
  okExtended = 3,     // OvExtended
  okShortString = 4,  // OvShortString
  okPointer = 5,      // refused
  okPChar = 6,        // QByteArray (ANSI characters, no terminator)
  okObject = 7,       // std::shared_ptr<TObjStreamable>
  okClass = 8,        // refused
  okWideChar = 9,     // char16_t
  okPWideChar = 10,   // refused
  okAnsiString = 11,  // QString (ANSI on the wire)
  okCurrency = 12,    // OvCurrency
  okVariant = 13,     // OvVariant
  okInterface = 14,   // refused
  okWideString = 15,  // QString (UTF-16LE on the wire)
  okRaw4 = -2,        // any 4 bytes (float, ...)
  okRaw8 = -3,        // any 8 bytes (double, int64, ...)
  okNoOverride = -1,  // in a kind-override list: keep the item's own kind
};

// A byte string in its 256-byte memory form: length byte, then the characters.
struct OvShortString {
  std::array<uint8_t, 256> Raw{};
  OvShortString() = default;
  OvShortString(const QString& text) { Set(text); }  // NOLINT: used as a value
  void Set(const QString& text);  // cut to 255 ANSI bytes
  QString Text() const;
  int Length() const { return Raw[0]; }
};
static_assert(sizeof(OvShortString) == 256);

// A tagged item: the kind and the address of the variable it describes.
struct TObjItem {
  int Kind = okInteger;
  void* Address = nullptr;

  TObjItem(int kind, void* address) : Kind(kind), Address(address) {}
  TObjItem(int32_t& v) : Kind(okInteger), Address(&v) {}
  TObjItem(bool& v) : Kind(okBoolean), Address(&v) {}
  TObjItem(char& v) : Kind(okChar), Address(&v) {}
  TObjItem(OvExtended& v) : Kind(okExtended), Address(&v) {}
  TObjItem(OvShortString& v) : Kind(okShortString), Address(&v) {}
  TObjItem(QByteArray& v) : Kind(okPChar), Address(&v) {}
  TObjItem(char16_t& v) : Kind(okWideChar), Address(&v) {}
  TObjItem(QString& v) : Kind(okAnsiString), Address(&v) {}
  TObjItem(OvCurrency& v) : Kind(okCurrency), Address(&v) {}
  TObjItem(OvVariant& v) : Kind(okVariant), Address(&v) {}
  TObjItem(std::shared_ptr<class TObjStreamable>& v) : Kind(okObject), Address(&v) {}
};

// The run-time class of a streamable object.
struct TObjClass {
  QString Name;
  const TObjClass* Parent = nullptr;  // nullptr at the root
  std::function<std::shared_ptr<class TObjStreamable>()> Create;
};

class TObjStreamable {
public:
  virtual ~TObjStreamable() = default;
  virtual const TObjClass& ObjClass() const = 0;
};

// Transfers one class's fields of Obj; clearing Continue stops the ancestors.
using TObjTransferProc =
    std::function<void(TObjStreamable* obj, TObjStream& stream, bool writing, bool& cont, int32_t version)>;

// Adds (or replaces) the registration of a class. Registrations live for the process.
void OvRegisterObjClass(const TObjClass& cls, TObjTransferProc proc, int32_t version);
void OvUnregisterObjClass(const TObjClass& cls);

// A stream over another stream: every operation goes to the inner one.
class TStreamAdapter : public QIODevice {
  Q_OBJECT
public:
  TStreamAdapter(QIODevice* inner, bool ownsStream);
  ~TStreamAdapter() override;

  QIODevice* Inner() const { return inner_; }
  bool OwnsStream() const { return owns_; }
  bool isSequential() const override;
  qint64 size() const override;
  qint64 pos() const override;
  bool seek(qint64 pos) override;
  bool atEnd() const override;
  void SetSize(qint64 size);

protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

private:
  QIODevice* inner_;
  bool owns_;
};

enum TObjStreamOption { ooTrackIdentity = 1 };

class TObjStream : public TStreamAdapter {
  Q_OBJECT
public:
  TObjStream(QIODevice* inner, bool ownsStream, int options = 0);
  ~TObjStream() override;

  int Options() const { return options_; }
  bool HeaderDone() const { return headerDone_; }
  std::function<void(TObjStreamable* obj, TObjStream& stream, int32_t version)> OnObjectCreated;

  virtual void ExchangeItemList(const QList<TObjItem>& items, bool writing);
  virtual void ExchangeItems(const QList<TObjItem>& items, bool writing);
  virtual void ExchangeTypedItems(const QList<TObjItem>& items, const QList<int>& kinds, bool writing);
  // Arrays: for array i, items[i] gives the element kind and the address of
  // the first element; counts[i] the element count.
  virtual void ExchangeArrays(const QList<TObjItem>& items, const QList<int32_t>& counts, bool writing);
  virtual void ExchangeTypedArrays(const QList<TObjItem>& items, const QList<int32_t>& counts,
                                   const QList<int>& kinds, bool writing);
  virtual void ExchangeBlocks(const QList<void*>& addresses, const QList<int32_t>& sizes, bool writing);
  virtual void PutObject(const TObjStreamable* obj);
  virtual std::shared_ptr<TObjStreamable> FetchObject();
  virtual void PutObjectBy(const TObjStreamable* obj, const TObjTransferProc& proc, int32_t version);
  virtual void FetchObjectBy(TObjStreamable* obj, const TObjTransferProc& proc, int32_t& version);
  virtual void ForgetObjects();
  virtual void BeginExchange();

  void PutVariant(const OvVariant& v);
  void GetVariant(OvVariant& v);
  void ReadExact(void* buffer, qint64 count);
  void ExchangeItem(const TObjItem& item, bool writing);

  // Primitive forms, for transfer procedures.
  void WriteInt32(int32_t v);
  int32_t ReadInt32();
  void WriteLongString(const QString& s);
  QString ReadLongString();
  void WriteShortString(const QString& s);
  QString ReadShortString();
  void WriteRaw(const void* data, qint64 count);

private:
  void exchangeArray(const TObjItem& item, int kind, int32_t count, bool writing);
  void putValue(uint16_t type, const OvVariant& v);
  OvVariant getValue(uint16_t type);
  void transferChain(const TObjClass* cls, TObjStreamable* obj, bool writing, bool cont);

  int options_;
  bool headerDone_ = false;
  // Variants inside variants being read, bounded so that data cannot
  // exhaust the stack.
  static constexpr int kMaxVariantDepth = 64;
  int variantDepth_ = 0;
  // Identity table in order of first appearance; objects written through the
  // stream are held without ownership, objects read are owned with the caller.
  QList<std::shared_ptr<TObjStreamable>> identity_;
};
