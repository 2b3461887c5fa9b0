/*
 * Stores objects as records, a class number followed by the object's own fields, and builds them
 * again from that number through the class table. Writing goes from WritePersistent to the
 * object's WriteFields, and reading from ReadTopObject through readInto to ReadFields; both
 * recurse when a node handles its children. EndLoading calls are held back until the outermost
 * record is complete. Classes have to be registered before their records are written or read.
 * Reader and writer each keep a buffer in front of the device, so the device position is exact
 * only after a flush. Tree nodes own their children through raw pointers, kept consistent by Add
 * and detachFromParent.
 */
#include "uBaseObjects.h"

#include "OvAnsi.h"

#include <QMutexLocker>
#include <algorithm>

namespace {
const QString kInvalidValue = QStringLiteral("Invalid property value");
const QString kReadError = QStringLiteral("Stream read error");
const QString kWriteError = QStringLiteral("Stream write error");

std::vector<OvStreamClassEntry>& streamClasses() {
  // Built on first use, so registrations made during static initialisation work in whatever order
  // the source files are initialised.
  static std::vector<OvStreamClassEntry> table;
  return table;
}
}  // namespace

// ------------------------------------------------------------ class table

bool TOvClass::InheritsFrom(const TOvClass& ancestor) const {
  // The walk starts at the class itself, so a class counts as inheriting from itself. Classes are
  // compared by address, which works because StaticClass returns one static object per class.
  for (const TOvClass* c = this; c; c = c->parent_)
    if (c == &ancestor) return true;
  return false;
}

void OvRegisterStreamClass(int32_t id, const TOvClass& cls) { streamClasses().push_back({id, &cls}); }

const TOvClass* OvFindStreamClass(int32_t id) {
  // The first match wins: if a number is registered twice, the later entry is not reached here.
  for (const auto& e : streamClasses())
    if (e.Id == id) return e.Class;
  return nullptr;
}

const TOvClass& OvStreamClassOf(int32_t id) {
  if (const TOvClass* c = OvFindStreamClass(id)) return *c;
  throw OvError(1750, {id});
}

int32_t OvStreamIdOf(const TOvClass& cls) {
  for (const auto& e : streamClasses())
    if (e.Class == &cls) return e.Id;
  throw OvError(1750, {cls.ClassName()});
}

// Swapping with an empty vector gives back the memory too, which clear() would keep.
void OvClearStreamClasses() { std::vector<OvStreamClassEntry>().swap(streamClasses()); }

QList<OvStreamClassEntry> OvStreamClasses() {
  return QList<OvStreamClassEntry>(streamClasses().begin(), streamClasses().end());
}

// ------------------------------------------------------------ persistent

const TOvClass& TOvPersistent::StaticClass() {
  // The null parent marks the root and ends the walk in InheritsFrom.
  static const TOvClass cls("TOvPersistent", nullptr,
                            []() -> std::unique_ptr<TOvPersistent> { return std::make_unique<TOvPersistent>(); });
  return cls;
}
const TOvClass& TOvPersistent::ClassType() const { return StaticClass(); }

void TOvPersistent::CopyFrom(const TOvPersistent*) { throw OvError(1752, {ClassName()}); }
void TOvPersistent::ReadFields(TOvReader&) {}
void TOvPersistent::WriteFields(TOvWriter&) const {}
// Clears the loading bit that readInto sets. An override must call this one, or Loading() stays
// true.
void TOvPersistent::EndLoading() { FState &= uint8_t(~1u); }

void TOvPersistent::LoadFromByteArray(const OvVariant& bytes) {
  TOvVariantStream stream;
  // ReadFromVariant leaves the stream at position 0, where LoadObject expects the record to begin.
  if (stream.ReadFromVariant(bytes) > 0) stream.LoadObject(*this);
}

void TOvPersistent::SaveToByteArray(OvVariant& bytes) const {
  TOvVariantStream stream;
  stream.StoreObject(*this);
  stream.StoreToVariant(bytes);
}

OvVariant TOvPersistent::SaveToByteArray() const {
  OvVariant v;
  SaveToByteArray(v);
  return v;
}

void TOvPersistent::LoadFromStream(QIODevice& stream) {
  TOvReader reader(stream);
  reader.ReadTopObject(*this);
}  // the reader puts the device back right after the record

// ------------------------------------------------------------ hierarchy

OV_IMPLEMENT_CLASS(TOvHierarchicalPersistent, TOvPersistent)

TOvHierarchicalPersistent::~TOvHierarchicalPersistent() {
  // Leaves the holder's list first, so the holder has no pointer to a node that is half destroyed.
  detachFromParent();
  FreeChildren();
}

void TOvHierarchicalPersistent::ResetValue() {}

void TOvHierarchicalPersistent::FreeChildren() {
  while (FChildren && !FChildren->empty()) {
    TOvHierarchicalPersistent* last = FChildren->back();
    FChildren->pop_back();
    // The child is already off the list; with its parent cleared, its destructor skips
    // detachFromParent, which would otherwise search for an entry that is gone.
    last->FParent = nullptr;
    delete last;  // owned by this list
  }
}

void TOvHierarchicalPersistent::detachFromParent() {
  if (!FParent) return;
  auto& siblings = *FParent->FChildren;
  // A node with a parent is in that parent's list, because Add sets both together. Without that
  // rule find would return end(), which erase must not be given.
  siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  FParent = nullptr;
}

TOvHierarchicalPersistent* TOvHierarchicalPersistent::Add(std::unique_ptr<TOvHierarchicalPersistent> child) {
  TOvHierarchicalPersistent* raw = child.release();
  Add(raw);
  return raw;
}

void TOvHierarchicalPersistent::Add(TOvHierarchicalPersistent* child) {
  if (!child) return;
  // A node cannot hold itself or one of its holders: the tree would own itself.
  for (const TOvHierarchicalPersistent* p = this; p; p = p->FParent)
    if (p == child) throw OvException(QStringLiteral("A node cannot be added below itself"));
  // Leaving the old list comes first, so that two lists never own one node. Adding a node again to
  // the same holder moves it to the end: with children a, b, c, Add(a) gives b, c, a.
  child->detachFromParent();
  if (!FChildren) FChildren = std::make_unique<std::vector<TOvHierarchicalPersistent*>>();
  FChildren->push_back(child);
  child->FParent = this;
}

void TOvHierarchicalPersistent::Clear() {
  ResetValue();
  FreeChildren();
}

TOvHierarchicalPersistent* TOvHierarchicalPersistent::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return (*FChildren)[size_t(index)];
}

void TOvHierarchicalPersistent::DeleteChild(int index) {
  // An index out of range gives nullptr, and deleting that does nothing.
  delete Child(index);  // leaves the list in its destructor
}

std::unique_ptr<TOvHierarchicalPersistent> TOvHierarchicalPersistent::RemoveChild(TOvHierarchicalPersistent* child) {
  // Accepts direct children only; a deeper descendant gives nullptr and stays where it is.
  if (!child || child->FParent != this) return nullptr;
  child->detachFromParent();
  return std::unique_ptr<TOvHierarchicalPersistent>(child);
}

void TOvHierarchicalPersistent::ReadChildren(TOvReader& reader) {
  // Loading replaces the present children instead of adding to them. TOvPersistent::ReadFields is
  // empty, so a node class that stores children has to call this from its own ReadFields, at the
  // same point where its WriteFields calls WriteChildren.
  FreeChildren();
  const int32_t count = reader.ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TOvPersistent> object = reader.ReadPersistent();
    // The unique_ptr keeps ownership until the cast has succeeded, so an object of the wrong kind
    // is destroyed when the error is thrown.
    auto* node = dynamic_cast<TOvHierarchicalPersistent*>(object.get());
    if (!node) throw OvError(1751, {object->ClassName()});  // only nodes can be children
    object.release();
    Add(std::unique_ptr<TOvHierarchicalPersistent>(node));
  }
}

void TOvHierarchicalPersistent::WriteChildren(TOvWriter& writer) const {
  writer.WriteInteger(ChildCount());
  for (int i = 0; i < ChildCount(); ++i) writer.WritePersistent(*Child(i));
}

// ------------------------------------------------------------ reader

TOvReader::TOvReader(QIODevice& stream, int bufSize)
    : stream_(stream), bufSize_(std::max(bufSize, 16)), bufStart_(stream.pos()) {}

TOvReader::~TOvReader() { FlushBuffer(); }

void TOvReader::FlushBuffer() {
  const qint64 pos = Position();
  // Read-ahead leaves the device beyond the consumed bytes. If 4096 bytes were fetched from
  // position 0 and 10 consumed, the device goes back to 10. Sequential devices cannot seek and are
  // not read ahead.
  if (!stream_.isSequential() && bufPos_ < buf_.size()) stream_.seek(pos);
  buf_.clear();
  bufPos_ = 0;
  bufStart_ = pos;
}

void TOvReader::SetPosition(qint64 position) {
  buf_.clear();
  bufPos_ = 0;
  if (!stream_.seek(position)) throw EReadError(kReadError);
  bufStart_ = position;
}

// Makes at least count unread bytes available at bufPos_, or throws. Consumed bytes are dropped
// first and bufStart_ moves by the same amount, so Position() does not change.
void TOvReader::ensure(qint64 count) {
  const qint64 have = buf_.size() - bufPos_;
  if (have >= count) return;
  buf_.remove(0, bufPos_);
  bufStart_ += bufPos_;
  bufPos_ = 0;
  // With 3 bytes left and 10 needed, a sequential device is asked for 7, since asking for more
  // could take bytes meant for someone else; a seekable one is asked for a whole buffer.
  const qint64 want = stream_.isSequential() ? count - have : std::max<qint64>(count - have, bufSize_);
  const QByteArray more = stream_.read(want);
  buf_.append(more);
  if (buf_.size() < count) throw EReadError(kReadError);
}

bool TOvReader::EndOfStream() {
  if (bufPos_ < buf_.size()) return false;
  try {
    // The probe byte stays in the buffer unconsumed, so the next read still gets it.
    ensure(1);
  } catch (const EReadError&) {
    return true;
  }
  return false;
}

void TOvReader::Read(void* buffer, qint64 count) {
  if (count <= 0) return;
  if (count <= bufSize_) {
    ensure(count);
    std::copy_n(buf_.constData() + bufPos_, count, static_cast<char*>(buffer));
    bufPos_ += count;
    return;
  }
  const QByteArray bytes = ReadBytes(count);
  std::copy_n(bytes.constData(), count, static_cast<char*>(buffer));
}

QByteArray TOvReader::ReadBytes(qint64 count) {
  if (count < 0) throw EReadError(kReadError);
  // Large counts come from the data itself: grow as the bytes arrive instead
  // of trusting the count up front.
  QByteArray out;
  while (out.size() < count) {
    const qint64 step = std::min<qint64>(count - out.size(), std::max<qint64>(bufSize_, 65536));
    // Asks for no more than one buffer at a time, so a false count fails once the data runs out,
    // before much memory is taken.
    ensure(std::min<qint64>(step, bufSize_));
    const qint64 take = std::min<qint64>(step, buf_.size() - bufPos_);
    out.append(buf_.constData() + bufPos_, take);
    bufPos_ += take;
  }
  return out;
}

uint8_t TOvReader::ReadByte() {
  ensure(1);
  return uint8_t(buf_.at(bufPos_++));
}

uint8_t TOvReader::ReadValue() { return ReadByte(); }

uint8_t TOvReader::NextValue() {
  ensure(1);
  return uint8_t(buf_.at(bufPos_));
}

// The tag gives the width, and the bytes are stored low byte first. The cast to a signed type
// restores the sign: tag 3 with bytes 56 and 255 gives 65336, which as int16_t is -200.
int32_t TOvReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: {
      return int8_t(ReadByte());
    }
    case vaInt16: {
      uint8_t b[2];
      Read(b, 2);
      return int16_t(uint16_t(b[0] | b[1] << 8));
    }
    case vaInt32: {
      uint8_t b[4];
      Read(b, 4);
      return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    default:
      throw EReadError(kInvalidValue);
  }
}

QByteArray TOvReader::ReadAnsiString() {
  switch (ReadValue()) {
    case vaString:
      // The short form has a one-byte length, so it holds at most 255 bytes.
      return ReadBytes(ReadByte());
    case vaLString: {
      uint8_t b[4];
      Read(b, 4);
      const int32_t n = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
      if (n < 0) throw EReadError(kInvalidValue);
      return ReadBytes(n);
    }
    default:
      throw EReadError(kInvalidValue);
  }
}

QString TOvReader::ReadString() { return OvFromAnsi(ReadAnsiString()); }

OvExtended TOvReader::ReadFloat() {
  // The tag is only peeked at, because ReadInteger must read it itself when a whole number was
  // stored in place of a float.
  if (NextValue() == vaExtended) {
    ReadValue();
    char b[10];
    Read(b, 10);
    return OvExtended::FromBytes(b);
  }
  return OvExtended::FromDouble(ReadInteger());
}

bool TOvReader::ReadBoolean() { return ReadValue() == vaTrue; }

const TOvClass& TOvReader::readClass() { return OvStreamClassOf(ReadInteger()); }

// Runs ReadFields with the object marked as loading and noted for EndLoading. Objects are noted
// before their fields are read, so a holder comes before its children. The check allows depths 0
// to 999 and stops damaged data from exhausting the stack.
void TOvReader::readInto(TOvPersistent& object) {
  if (depth_ >= MaxDepth) throw EReadError(kInvalidValue);
  if (objectsRead_) objectsRead_->push_back(&object);
  object.FState |= 1;
  ++depth_;
  try {
    object.ReadFields(*this);
  } catch (...) {
    // The depth must go down on failure too, or a reader used again would reach MaxDepth too
    // early.
    --depth_;
    throw;
  }
  --depth_;
}

TOvPersistent& TOvReader::ReadPersistent(TOvPersistent& instance) {
  const TOvClass& cls = readClass();
  // The class must match exactly; a record of a descendant class is refused as well.
  if (&instance.ClassType() != &cls) throw OvError(1751, {cls.ClassName(), instance.ClassName()});
  readInto(instance);
  return instance;
}

std::unique_ptr<TOvPersistent> TOvReader::ReadPersistent() {
  std::unique_ptr<TOvPersistent> object = readClass().Create();
  readInto(*object);
  return object;
}

// Runs one outermost read and then calls EndLoading on the objects it collected, so each of them
// finds the whole tree loaded. If the read throws, no EndLoading is called. The list is a local
// variable, so objectsRead_ has to be reset on both ways out.
template <class F>
auto TOvReader::topLevel(F&& read) {
  std::vector<TOvPersistent*> objects;
  objectsRead_ = &objects;
  try {
    auto result = read();
    objectsRead_ = nullptr;
    for (TOvPersistent* o : objects) o->EndLoading();
    return result;
  } catch (...) {
    objectsRead_ = nullptr;
    throw;
  }
}

TOvPersistent& TOvReader::ReadTopObject(TOvPersistent& instance) {
  return *topLevel([&] { return &ReadPersistent(instance); });
}

std::unique_ptr<TOvPersistent> TOvReader::ReadTopObject() {
  return topLevel([&] { return ReadPersistent(); });
}

// ------------------------------------------------------------ writer

TOvWriter::TOvWriter(QIODevice& stream, int bufSize) : stream_(stream), bufSize_(std::max(bufSize, 16)) {
  buf_.reserve(bufSize_);
}

TOvWriter::~TOvWriter() {
  try {
    FlushBuffer();
  } catch (const EWriteError&) {
    // A destructor cannot report it; callers that care flush first.
  }
}

void TOvWriter::FlushBuffer() {
  if (buf_.isEmpty()) return;
  const qint64 written = stream_.write(buf_);
  const qint64 expected = buf_.size();
  // Emptied before the error is thrown, so the destructor does not write the same bytes a second
  // time.
  buf_.clear();
  if (written != expected) throw EWriteError(kWriteError);
}

void TOvWriter::SetPosition(qint64 position) {
  FlushBuffer();
  if (!stream_.seek(position)) throw EWriteError(kWriteError);
}

void TOvWriter::Write(const void* buffer, qint64 count) {
  if (count <= 0) return;
  // Flushing before a block that does not fit keeps the bytes in order. With a 4096-byte buffer
  // holding 4000, a block of 200 causes a flush and is then buffered; a block of 5000 goes
  // straight to the device after the flush.
  if (buf_.size() + count > bufSize_) FlushBuffer();
  if (count >= bufSize_) {
    if (stream_.write(static_cast<const char*>(buffer), count) != count) throw EWriteError(kWriteError);
    return;
  }
  buf_.append(static_cast<const char*>(buffer), count);
}

// Picks the shortest form that holds the value: 100 takes 2 bytes, tag included, 200 takes 3 as it
// exceeds 127, and 40000 takes 5.
void TOvWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    const uint8_t b[2] = {vaInt8, uint8_t(value)};
    Write(b, 2);
  } else if (value >= -32768 && value <= 32767) {
    const uint8_t b[3] = {vaInt16, uint8_t(value), uint8_t(value >> 8)};
    Write(b, 3);
  } else {
    const uint32_t u = uint32_t(value);
    const uint8_t b[5] = {vaInt32, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    Write(b, 5);
  }
}

void TOvWriter::WriteAnsiString(const QByteArray& bytes) {
  const qsizetype n = bytes.size();
  if (n <= 255) {
    const uint8_t b[2] = {vaString, uint8_t(n)};
    Write(b, 2);
  } else {
    // A length of 256 no longer fits one byte and is stored as 0, 1, 0, 0 after the tag.
    const uint32_t u = uint32_t(n);
    const uint8_t b[5] = {vaLString, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    Write(b, 5);
  }
  WriteBytes(bytes);
}

void TOvWriter::WriteString(const QString& text) { WriteAnsiString(OvToAnsi(text)); }

void TOvWriter::WriteFloat(const OvExtended& value) {
  WriteValue(vaExtended);
  Write(value.Bytes.data(), 10);
}

void TOvWriter::WritePersistent(const TOvPersistent& instance) {
  // The number is looked up before anything is written, so an unregistered class throws without
  // leaving part of its own record behind.
  WriteInteger(OvStreamIdOf(instance.ClassType()));
  instance.WriteFields(*this);
}

// ------------------------------------------------------------ variant stream

TOvVariantStream::TOvVariantStream() { open(QIODevice::ReadWrite); }

void TOvVariantStream::SetSize(qint64 size) {
  const qint64 pos = this->pos();
  buffer().resize(size);
  // The buffer is resized behind QBuffer's back, so a position past the new end has to be pulled
  // in by hand.
  if (pos > size) seek(size);
}

qint64 TOvVariantStream::ReadFromVariant(const OvVariant& value) {
  // A variant that is not an array counts as empty: the stream is cleared and 0 returned, which
  // LoadFromByteArray takes as nothing to load.
  const QByteArray bytes = value.IsArray() ? value.ArrayBytes() : QByteArray();
  SetSize(0);
  seek(0);
  if (!bytes.isEmpty()) {
    buffer() = bytes;
    seek(0);
  }
  return bytes.size();
}

void TOvVariantStream::StoreToVariant(OvVariant& value) {
  const qint64 n = Size();
  seek(0);
  if (n <= 0) {
    value.Clear();
    return;
  }
  // A zero-based byte array is refilled; a variant of another type or lower bound is replaced by a
  // new array.
  if (value.IsArray() && value.ElementType() == varByte && value.LowBound() == 0) value.SetArrayBytes(data());
  else value = OvVariant::ByteArray(data());
}

TOvPersistent& TOvVariantStream::LoadObject(TOvPersistent& instance) {
  // When this reader is destroyed it moves the stream back to just after the record, so several
  // records can be loaded in turn.
  TOvReader reader(*this, 4096);
  return reader.ReadTopObject(instance);
}

std::unique_ptr<TOvPersistent> TOvVariantStream::LoadObject() {
  TOvReader reader(*this, 4096);
  return reader.ReadTopObject();
}

void TOvVariantStream::StoreObject(const TOvPersistent& instance) {
  TOvWriter writer(*this, 4096);
  writer.WritePersistent(instance);
  // Flushed here because the writer's destructor would swallow a write error.
  writer.FlushBuffer();
}

// ------------------------------------------------------------ string list

int OvStringList::AddObject(const QString& s, void* object) {
  // Both lists grow together, so one index serves for a string and its pointer.
  Strings.append(s);
  Objects.append(object);
  return int(Strings.size()) - 1;
}

TThreadStringList::~TThreadStringList() {
  // The locker ends with this body, before lock_ itself is destroyed.
  QMutexLocker lock(&lock_);
  list_ = OvStringList();
}

int TThreadStringList::Append(const QString& s) { return AppendObject(s, nullptr); }

int TThreadStringList::AppendObject(const QString& s, void* object) {
  QMutexLocker lock(&lock_);
  return list_.AddObject(s, object);
}

// The reference may be used only until Unlock. The mutex is not recursive, so calling Append in
// between from the same thread would deadlock; add to the returned list directly.
OvStringList& TThreadStringList::Lock() {
  lock_.lock();
  return list_;
}

void TThreadStringList::Unlock() { lock_.unlock(); }
