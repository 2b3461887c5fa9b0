#pragma once
// Root of the persistent object model: class references that a stream names
// by number, objects that write and read their own fields, the tagged filers
// and the memory stream that travels as a byte-array variant.
#include "OvVariant.h"
#include "uError.h"

#include <QBuffer>
#include <QIODevice>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <memory>
#include <vector>

class TOvPersistent;
class TOvReader;
class TOvWriter;

// The platform filer's read error ("Invalid property value", "Stream read
// error") and write error ("Stream write error").
class EReadError : public OvException {
public:
  using OvException::OvException;
};
class EWriteError : public OvException {
public:
  using OvException::OvException;
};

// A class reference: its name, its ancestor and its virtual constructor.
class TOvClass {
public:
  using Factory = std::unique_ptr<TOvPersistent> (*)();
  TOvClass(const char* name, const TOvClass* parent, Factory factory)
      : name_(name), parent_(parent), factory_(factory) {}
  TOvClass(const TOvClass&) = delete;
  TOvClass& operator=(const TOvClass&) = delete;

  QString ClassName() const { return QString::fromLatin1(name_); }
  const TOvClass* ClassParent() const { return parent_; }
  bool InheritsFrom(const TOvClass& ancestor) const;
  std::unique_ptr<TOvPersistent> Create() const { return factory_(); }

private:
  const char* name_;
  const TOvClass* parent_;
  Factory factory_;
};

// Every persistent class declares its class reference with these.
#define OV_DECLARE_CLASS(Cls)            \
public:                                  \
  static const TOvClass& StaticClass();  \
  const TOvClass& ClassType() const override;

#define OV_IMPLEMENT_CLASS(Cls, Parent)                                                              \
  const TOvClass& Cls::StaticClass() {                                                               \
    static const TOvClass cls(#Cls, &Parent::StaticClass(),                                          \
                              []() -> std::unique_ptr<TOvPersistent> { return std::make_unique<Cls>(); }); \
    return cls;                                                                                      \
  }                                                                                                  \
  const TOvClass& Cls::ClassType() const { return StaticClass(); }

// ---- Stream class table: numbers that name classes in every record ----

struct OvStreamClassEntry {
  int32_t Id;
  const TOvClass* Class;
};
void OvRegisterStreamClass(int32_t id, const TOvClass& cls);
const TOvClass& OvStreamClassOf(int32_t id);    // error 1750 when unknown
int32_t OvStreamIdOf(const TOvClass& cls);      // exact class; error 1750 when unknown
const TOvClass* OvFindStreamClass(int32_t id);  // nullptr when unknown
void OvClearStreamClasses();
QList<OvStreamClassEntry> OvStreamClasses();     // in registration order

// ---- Persistent objects ----

class TOvPersistent {
public:
  TOvPersistent() = default;
  TOvPersistent(const TOvPersistent&) = delete;
  TOvPersistent& operator=(const TOvPersistent&) = delete;
  virtual ~TOvPersistent() = default;

  static const TOvClass& StaticClass();
  virtual const TOvClass& ClassType() const;
  QString ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const TOvClass& cls) const { return ClassType().InheritsFrom(cls); }

  virtual void CopyFrom(const TOvPersistent* source);  // error 1752 unless overridden
  virtual void ReadFields(TOvReader& reader);
  virtual void WriteFields(TOvWriter& writer) const;
  virtual void EndLoading();
  bool Loading() const { return FState & 1; }

  // An empty or non-array variant leaves the object as it is.
  void LoadFromByteArray(const OvVariant& bytes);
  void SaveToByteArray(OvVariant& bytes) const;
  OvVariant SaveToByteArray() const;
  // Reads one record from the current position; afterwards the device
  // stands right after it.
  void LoadFromStream(QIODevice& stream);

private:
  friend class TOvReader;
  uint8_t FState = 0;
};

// A node of an owned tree: children are destroyed with their holder, and a
// node destroyed on its own leaves its holder's list first.
class TOvHierarchicalPersistent : public TOvPersistent {
  OV_DECLARE_CLASS(TOvHierarchicalPersistent)
public:
  TOvHierarchicalPersistent() = default;
  ~TOvHierarchicalPersistent() override;

  TOvHierarchicalPersistent* Parent() const { return FParent; }
  virtual void ResetValue();
  virtual void FreeChildren();

  // Takes ownership; returns the child.
  TOvHierarchicalPersistent* Add(std::unique_ptr<TOvHierarchicalPersistent> child);
  template <class T>
  T* Add(std::unique_ptr<T> child) {
    T* raw = child.get();
    Add(std::unique_ptr<TOvHierarchicalPersistent>(std::move(child)));
    return raw;
  }
  // Moves a node that another holder owns (or that nobody holds and whose
  // ownership the caller hands over) to the end of this list.
  void Add(TOvHierarchicalPersistent* child);
  void Clear();
  int ChildCount() const { return FChildren ? int(FChildren->size()) : 0; }
  TOvHierarchicalPersistent* Child(int index) const;
  void DeleteChild(int index);
  // Takes the child out without destroying it; the caller owns it then.
  std::unique_ptr<TOvHierarchicalPersistent> RemoveChild(TOvHierarchicalPersistent* child);

  void ReadChildren(TOvReader& reader);
  void WriteChildren(TOvWriter& writer) const;

private:
  void detachFromParent();
  TOvHierarchicalPersistent* FParent = nullptr;
  std::unique_ptr<std::vector<TOvHierarchicalPersistent*>> FChildren;  // owned nodes
};

// ---- Filers ----

// Tags of the tagged primitives.
enum OvValueTag : uint8_t {
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
};

// Reads ahead up to the buffer size on seekable devices (files, memory);
// destroying the reader, or FlushBuffer, puts the device back right after
// what was consumed. Sequential devices are read exactly as needed.
class TOvReader {
public:
  explicit TOvReader(QIODevice& stream, int bufSize = 4096);
  TOvReader(const TOvReader&) = delete;
  TOvReader& operator=(const TOvReader&) = delete;
  virtual ~TOvReader();

  QIODevice& Stream() const { return stream_; }
  qint64 Position() const { return bufStart_ + bufPos_; }
  void SetPosition(qint64 position);
  void FlushBuffer();
  bool EndOfStream();

  void Read(void* buffer, qint64 count);  // "Stream read error" when short
  QByteArray ReadBytes(qint64 count);
  uint8_t ReadByte();
  uint8_t ReadValue();  // a tag byte
  uint8_t NextValue();  // the next tag byte, not consumed
  int32_t ReadInteger();
  QByteArray ReadAnsiString();  // the stored bytes of a tagged string
  QString ReadString();         // the same, decoded from Windows-1250
  OvExtended ReadFloat();
  bool ReadBoolean();

  virtual TOvPersistent& ReadTopObject(TOvPersistent& instance);
  virtual std::unique_ptr<TOvPersistent> ReadTopObject();
  virtual TOvPersistent& ReadPersistent(TOvPersistent& instance);
  virtual std::unique_ptr<TOvPersistent> ReadPersistent();

  // Records nest at most this deep; deeper data is taken as garbage.
  static constexpr int MaxDepth = 1000;

private:
  void ensure(qint64 count);
  const TOvClass& readClass();
  void readInto(TOvPersistent& object);
  template <class F>
  auto topLevel(F&& read);

  QIODevice& stream_;
  int bufSize_;
  QByteArray buf_;
  qsizetype bufPos_ = 0;
  qint64 bufStart_ = 0;  // device position of buf_[0]
  int depth_ = 0;
  std::vector<TOvPersistent*>* objectsRead_ = nullptr;
};

class TOvWriter {
public:
  explicit TOvWriter(QIODevice& stream, int bufSize = 4096);
  TOvWriter(const TOvWriter&) = delete;
  TOvWriter& operator=(const TOvWriter&) = delete;
  virtual ~TOvWriter();  // flushes (errors there are lost: call FlushBuffer)

  QIODevice& Stream() const { return stream_; }
  qint64 Position() const { return stream_.pos() + buf_.size(); }
  void SetPosition(qint64 position);
  void FlushBuffer();  // "Stream write error" when the device refuses

  void Write(const void* buffer, qint64 count);
  void WriteBytes(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }
  void WriteByte(uint8_t value) { Write(&value, 1); }
  void WriteValue(uint8_t tag) { Write(&tag, 1); }
  void WriteInteger(int32_t value);
  void WriteAnsiString(const QByteArray& bytes);
  void WriteString(const QString& text);  // as Windows-1250 bytes
  void WriteFloat(const OvExtended& value);
  void WriteFloat(double value) { WriteFloat(OvExtended::FromDouble(value)); }
  void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

  virtual void WritePersistent(const TOvPersistent& instance);

private:
  QIODevice& stream_;
  int bufSize_;
  QByteArray buf_;
};

// A memory stream that converts to and from a byte-array variant.
class TOvVariantStream : public QBuffer {
public:
  TOvVariantStream();
  qint64 ReadFromVariant(const OvVariant& value);
  void StoreToVariant(OvVariant& value);
  void SetSize(qint64 size);
  qint64 Size() const { return data().size(); }

  TOvPersistent& LoadObject(TOvPersistent& instance);
  std::unique_ptr<TOvPersistent> LoadObject();
  void StoreObject(const TOvPersistent& instance);
};

// A string list whose additions and Lock…Unlock regions are serialised.
struct OvStringList {
  QStringList Strings;
  QList<void*> Objects;  // associated pointers, not owned
  int Count() const { return int(Strings.size()); }
  int IndexOf(const QString& s) const { return int(Strings.indexOf(s)); }
  int AddObject(const QString& s, void* object);
};

class TThreadStringList {
public:
  TThreadStringList() = default;
  virtual ~TThreadStringList();
  virtual int Append(const QString& s);
  virtual int AppendObject(const QString& s, void* object);
  OvStringList& Lock();
  void Unlock();

private:
  QMutex lock_;
  OvStringList list_;
};
