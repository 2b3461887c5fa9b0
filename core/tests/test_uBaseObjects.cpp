/*
 * Pins down the binary record format and the objects stored in it. The first tests check the
 * reader and writer byte by byte, the next ones the ownership rules of tree nodes, and the
 * following ones whole trees saved to a byte array and loaded again, including wrong classes,
 * cut-off records and garbage. The last tests cover the variant stream, records that follow one
 * another in a file, and a string list shared by threads. The node classes defined here get their
 * stream identifiers during static initialisation, before a test runs, because saving and loading
 * look a class up by its identifier.
 */
#include "ErrorCode.h"
#include "uBaseObjects.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {
// A small tree node with an integer, a text and its children.
class TTestNode : public TOvHierarchicalPersistent {
  OV_DECLARE_CLASS(TTestNode)
public:
  int32_t Number = 0;
  QString Text;
  // Shared by all nodes and switched off while null. A test that points it at a local list must
  // set it back to null before that list goes away.
  static inline QStringList* endLog = nullptr;

  // Reads in exactly the order in which WriteFields writes: number, text, children. The values
  // carry no names, so a change to one method needs the same change in the other.
  void ReadFields(TOvReader& r) override {
    Number = r.ReadInteger();
    Text = r.ReadString();
    ReadChildren(r);
  }
  void WriteFields(TOvWriter& w) const override {
    w.WriteInteger(Number);
    w.WriteString(Text);
    WriteChildren(w);
  }
  void EndLoading() override {
    // Logged ahead of the inherited call, so a node's text is in the list before the base class
    // does its part.
    if (endLog) endLog->append(Text);
    TOvHierarchicalPersistent::EndLoading();
  }
  // The cast is not checked, so it suits trees built from TTestNode alone. An index out of range
  // yields null, as Child does.
  TTestNode* node(int i) const { return static_cast<TTestNode*>(Child(i)); }
};
OV_IMPLEMENT_CLASS(TTestNode, TOvHierarchicalPersistent)

class TOtherNode : public TTestNode {
  OV_DECLARE_CLASS(TOtherNode)
};
OV_IMPLEMENT_CLASS(TOtherNode, TTestNode)

class TUnregistered : public TTestNode {
  // Declares its class but is left out of the registration below, so it has no identifier to be
  // saved under.
  OV_DECLARE_CLASS(TUnregistered)
};
OV_IMPLEMENT_CLASS(TUnregistered, TTestNode)

// A registered class that is not a tree node.
class TLeaf : public TOvPersistent {
  // Used for a child that a tree must refuse. In the bytes 03 84 03, 02 00, 06 00, 02 01, 04 70 11
  // 01 00 the parts are class 900, number 0, an empty text, one child, and the child's class
  // 70000, which is this one.
  OV_DECLARE_CLASS(TLeaf)
};
OV_IMPLEMENT_CLASS(TLeaf, TOvPersistent)

const int kRegistered = [] {
  // The constant exists for the side effect of its initialiser; its value 0 is not used. 70000
  // does not fit into 16 bits, so that identifier is stored in the four-byte form.
  OvRegisterStreamClass(900, TTestNode::StaticClass());
  OvRegisterStreamClass(901, TOtherNode::StaticClass());
  OvRegisterStreamClass(70000, TLeaf::StaticClass());
  return 0;
}();

std::unique_ptr<TTestNode> makeNode(int n, const QString& text) {
  auto node = std::make_unique<TTestNode>();
  node->Number = n;
  node->Text = text;
  return node;
}

// Returns the bytes that a writer produces. The inner scope matters: the writer's destructor sends
// out what is still buffered, so the data may be read only after it.
QByteArray written(const std::function<void(TOvWriter&)>& write, int bufSize = 4096) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  {
    TOvWriter w(buf, bufSize);
    write(w);
  }
  return buf.data();
}

// Takes byte lists with spaces between the pairs, as they stand in the tables below.
QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

// Fails when nothing is thrown or the message differs. An exception of another type is not caught
// here and fails the test by leaving it.
void expectReadError(const std::function<void()>& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const EReadError& e) {
    EXPECT_EQ(e.message(), QString::fromLatin1(message));
  }
}

}  // namespace

// The first byte names the width: 02 for one byte, 03 for two, 04 for four, with the value signed
// and lowest byte first. 127 fits into one byte as 7f, while 128 needs two, 80 00. 61469 is f01d
// in hex, above 32767, so it takes four bytes although it would fit into 16 unsigned bits.
TEST(OvFiler, TaggedIntegersPickTheSmallestForm) {
  struct Case {
    int32_t value;
    const char* bytes;
  } cases[] = {
      {0, "02 00"},           {127, "02 7f"},          {-128, "02 80"},          {128, "03 80 00"},
      {-129, "03 7f ff"},     {32767, "03 ff 7f"},     {-32768, "03 00 80"},     {32768, "04 00 80 00 00"},
      {-32769, "04 ff 7f ff ff"}, {INT32_MAX, "04 ff ff ff 7f"}, {INT32_MIN, "04 00 00 00 80"}, {61469, "04 1d f0 00 00"},
  };
  for (const auto& c : cases) {
    const QByteArray bytes = written([&](TOvWriter& w) { w.WriteInteger(c.value); });
    EXPECT_EQ(bytes.toHex(' '), hex(c.bytes).toHex(' ')) << c.value;
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    TOvReader r(in);
    EXPECT_EQ(r.ReadInteger(), c.value);
    // The value must use up its bytes exactly, or the next read would start in the wrong place.
    EXPECT_TRUE(r.EndOfStream());
  }
}

TEST(OvFiler, StringsFloatsAndBooleans) {
  const QString s255(255, u'x'), s256(256, u'y');
  const QByteArray short255 = written([&](TOvWriter& w) { w.WriteString(s255); });
  const QByteArray long256 = written([&](TOvWriter& w) { w.WriteString(s256); });
  // Tag 06 has a one-byte length and ends at 255 characters: 2 + 255 = 257 bytes. One character
  // more switches to tag 0c with a four-byte length: 5 + 256 = 261.
  EXPECT_EQ(short255.left(2), hex("06 ff"));
  EXPECT_EQ(short255.size(), 257);
  EXPECT_EQ(long256.left(5), hex("0c 00 01 00 00"));
  EXPECT_EQ(long256.size(), 261);
  EXPECT_EQ(written([](TOvWriter& w) { w.WriteString(QString()); }), hex("06 00"));
  // Windows-1250 bytes: č = E8, ř = F8
  EXPECT_EQ(written([](TOvWriter& w) { w.WriteString(QStringLiteral("čř")); }), hex("06 02 e8 f8"));
  // A float is an 80-bit extended number, lowest byte first. For 1.0 the mantissa is 80 followed
  // by zeros and the exponent 3fff, which stands for 2 to the power 0.
  EXPECT_EQ(written([](TOvWriter& w) { w.WriteFloat(1.0); }), hex("05 00 00 00 00 00 00 00 80 ff 3f"));
  EXPECT_EQ(written([](TOvWriter& w) { w.WriteBoolean(true); w.WriteBoolean(false); }), hex("09 08"));
  // Raw bytes go out without tag or length, so their reader has to know the count. The length 3 is
  // passed because the data contains a zero byte.
  EXPECT_EQ(written([](TOvWriter& w) { w.WriteBytes(QByteArray("\x00\x01\xff", 3)); w.WriteByte(7); }), QByteArray("\x00\x01\xff\x07", 4));

  QBuffer in;
  // The second float has mantissa a0 (1.25), exponent 4000 (a factor of 2) and the sign bit, which
  // gives -2.5. 03 10 27 is the integer 2710 in hex, 10000.
  in.setData(short255 + long256 + hex("06 02 e8 f8") + hex("05 00 00 00 00 00 00 00 a0 00 c0") + hex("03 10 27") +
             hex("09 08 02"));
  in.open(QIODevice::ReadOnly);
  TOvReader r(in, 64);  // smaller than the long string: reads across refills
  EXPECT_EQ(r.ReadString(), s255);
  EXPECT_EQ(r.ReadString(), s256);
  EXPECT_EQ(r.ReadString(), QStringLiteral("čř"));
  EXPECT_EQ(r.ReadFloat().ToDouble(), -2.5);
  EXPECT_EQ(r.ReadFloat().ToDouble(), 10000.0);  // an integer tag where a float is expected
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());  // any other tag is false and is consumed
  EXPECT_TRUE(r.EndOfStream());
}

// Two kinds of failure are kept apart. A tag or length that makes no sense gives "Invalid property
// value", and data that ends too early gives "Stream read error". The length ff ff ff ff is -1 and
// falls into the first kind; 00 00 00 7f is a huge positive length with one byte behind it and
// falls into the second.
TEST(OvFiler, MalformedAndTruncatedInputRaiseReadErrors) {
  struct Case {
    const char* bytes;
    std::function<void(TOvReader&)> read;
    const char* message;
  } cases[] = {
      {"06 01 41", [](TOvReader& r) { r.ReadInteger(); }, "Invalid property value"},
      {"05 00", [](TOvReader& r) { r.ReadInteger(); }, "Invalid property value"},
      {"02 41", [](TOvReader& r) { r.ReadString(); }, "Invalid property value"},
      {"0c ff ff ff ff", [](TOvReader& r) { r.ReadString(); }, "Invalid property value"},
      {"06 41", [](TOvReader& r) { r.ReadFloat(); }, "Invalid property value"},
      {"", [](TOvReader& r) { r.ReadInteger(); }, "Stream read error"},
      {"04 01 02", [](TOvReader& r) { r.ReadInteger(); }, "Stream read error"},
      {"06 05 41 42", [](TOvReader& r) { r.ReadString(); }, "Stream read error"},
      {"0c 00 00 00 7f 41", [](TOvReader& r) { r.ReadString(); }, "Stream read error"},
      {"05 00 00 00", [](TOvReader& r) { r.ReadFloat(); }, "Stream read error"},
      {"", [](TOvReader& r) { r.ReadBoolean(); }, "Stream read error"},
      {"01", [](TOvReader& r) { char b[2]; r.Read(b, 2); }, "Stream read error"},
  };
  for (const auto& c : cases) {
    QBuffer in;
    in.setData(hex(c.bytes));
    in.open(QIODevice::ReadOnly);
    TOvReader r(in);
    // Adds the input bytes to a failure message, since all cases share one check.
    SCOPED_TRACE(c.bytes);
    expectReadError([&] { c.read(r); }, c.message);
  }
}

TEST(OvFiler, WriterBuffersAndReaderRestoresThePosition) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  {
    TOvWriter w(buf, 16);
    // The values take 2 bytes for 0, 3 each up to 32000 and 5 each from 33000 on, so the 16-byte
    // buffer fills many times and values straddle its end.
    for (int i = 0; i < 100; ++i) w.WriteInteger(i * 1000);
    EXPECT_GT(buf.size(), 0);  // full buffers went out, the rest waits
    // Position counts the buffered bytes too, so the difference is what still waits in the writer.
    EXPECT_LT(w.Position() - buf.size(), 16);
    w.FlushBuffer();
    EXPECT_EQ(buf.size(), w.Position());
  }
  buf.seek(0);
  {
    TOvReader r(buf, 4096);
    EXPECT_EQ(r.ReadInteger(), 0);
    EXPECT_EQ(r.ReadInteger(), 1000);
    // The integer 0 takes 2 bytes and 1000 takes 3. The read-ahead has fetched far more, but
    // Position reports what was consumed.
    EXPECT_EQ(r.Position(), 5);
  }
  EXPECT_EQ(buf.pos(), 5);  // not where the read-ahead stopped
}

TEST(OvHierarchy, OwnershipInvariants) {
  TTestNode a, b;
  TTestNode* c1 = a.Add(makeNode(1, "c1"));
  TTestNode* c2 = a.Add(makeNode(2, "c2"));
  EXPECT_EQ(a.ChildCount(), 2);
  EXPECT_EQ(c1->Parent(), &a);

  b.Add(c1);  // moves it
  EXPECT_EQ(a.ChildCount(), 1);
  EXPECT_EQ(a.Child(0), c2);
  EXPECT_EQ(b.Child(0), c1);
  EXPECT_EQ(c1->Parent(), &b);

  // Deleting outside the range is ignored, and asking for such a child gives null; neither throws.
  a.DeleteChild(-1);
  a.DeleteChild(a.ChildCount());
  EXPECT_EQ(a.ChildCount(), 1);
  EXPECT_EQ(a.Child(a.ChildCount()), nullptr);
  EXPECT_EQ(a.Child(-1), nullptr);

  TTestNode* grand = c2->Add(makeNode(3, "g"));
  delete c2;  // destroying a child directly takes it out of its holder
  EXPECT_EQ(a.ChildCount(), 0);

  // RemoveChild hands ownership back to the caller. The result is kept in a variable because c1 is
  // used again below and would otherwise be destroyed here.
  std::unique_ptr<TOvHierarchicalPersistent> taken = b.RemoveChild(c1);
  EXPECT_EQ(taken.get(), c1);
  EXPECT_EQ(c1->Parent(), nullptr);
  EXPECT_EQ(b.ChildCount(), 0);
  EXPECT_EQ(b.RemoveChild(c1), nullptr);

  // a node cannot own itself, directly or through a child
  TTestNode* inner = c1->Add(makeNode(4, "inner"));
  // A refused Add must leave the tree as it was, which the parent check afterwards confirms.
  EXPECT_THROW(inner->Add(c1), OvException);
  EXPECT_THROW(c1->Add(c1), OvException);
  EXPECT_EQ(inner->Parent(), c1);
  (void)grand;
}

TEST(OvPersistent, TreeRoundTripsThroughAByteArray) {
  TTestNode root;
  root.Number = -5;
  root.Text = QStringLiteral("kořen");
  TTestNode* a = root.Add(makeNode(100000, "a"));
  a->Add(makeNode(7, "a1"));
  // 300 characters force the long string form inside a nested record.
  a->Add(makeNode(8, QString(300, u'z')));
  root.Add(makeNode(9, "b"));

  const OvVariant bytes = root.SaveToByteArray();
  ASSERT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(bytes.LowBound(), 0);
  EXPECT_EQ(bytes.ArrayBytes().left(3), hex("03 84 03"));  // identifier 900

  QStringList order;
  // Switched on just for this load, so that neither building the trees nor the later load adds to
  // the order.
  TTestNode::endLog = &order;
  TTestNode copy;
  copy.Add(makeNode(1, "old"));  // replaced by what is read
  copy.LoadFromByteArray(bytes);
  TTestNode::endLog = nullptr;

  EXPECT_EQ(order, QStringList({"kořen", "a", "a1", QString(300, u'z'), "b"}));  // parents before children
  EXPECT_EQ(copy.Text, root.Text);
  EXPECT_EQ(copy.Number, -5);
  ASSERT_EQ(copy.ChildCount(), 2);
  EXPECT_EQ(copy.node(0)->Number, 100000);
  EXPECT_EQ(copy.node(0)->node(1)->Text, QString(300, u'z'));
  EXPECT_EQ(copy.node(1)->Text, "b");
  // A std::function rather than a plain lambda, because the body calls itself by name. A node left
  // in the loading state at whatever depth would be found.
  std::function<void(const TOvHierarchicalPersistent&)> noneLoading = [&](const TOvHierarchicalPersistent& n) {
    EXPECT_FALSE(n.Loading());
    for (int i = 0; i < n.ChildCount(); ++i) noneLoading(*n.Child(i));
  };
  noneLoading(copy);
  // Saving the copy again compares every stored field at once, including those not checked above.
  EXPECT_EQ(copy.SaveToByteArray(), bytes);

  // a reader-created object of the recorded class
  TOvVariantStream stream;
  stream.ReadFromVariant(bytes);
  std::unique_ptr<TOvPersistent> made = stream.LoadObject();
  // Class objects are compared by address, so there has to be a single one for each class.
  ASSERT_EQ(&made->ClassType(), &TTestNode::StaticClass());
  EXPECT_EQ(static_cast<TTestNode&>(*made).ChildCount(), 2);
}

// A variant without bytes means that there is nothing to load. The object keeps its number and its
// child, unlike a load with data, which replaces the children.
TEST(OvPersistent, EmptyOrNonArrayVariantsLeaveTheObjectAlone) {
  for (const OvVariant& v : {OvVariant(), OvVariant::Null(), OvVariant(5), OvVariant("abc"), OvVariant::ByteArray({})}) {
    TTestNode n;
    n.Number = 3;
    n.Add(makeNode(1, "x"));
    EXPECT_NO_THROW(n.LoadFromByteArray(v));
    EXPECT_EQ(n.Number, 3);
    EXPECT_EQ(n.ChildCount(), 1);
  }
}

// Three codes are told apart: 1750 for a class or identifier missing from the table, 1751 for a
// record whose class does not suit the object being loaded, and 1752 for a copy that the class
// does not support.
TEST(OvPersistent, FrameworkErrors) {
  TTestNode node;
  const OvVariant bytes = node.SaveToByteArray();

  TOtherNode other;
  other.Number = 42;
  // The recorded class must match exactly; being related is not enough in either direction. The
  // check comes before the fields are read, so Number stays 42.
  EXPECT_EQ(errorCode([&] { other.LoadFromByteArray(bytes); }), 1751);  // an ancestor's record
  EXPECT_EQ(other.Number, 42);
  EXPECT_EQ(errorCode([&] { node.LoadFromByteArray(other.SaveToByteArray()); }), 1751);  // a descendant's

  TUnregistered lost;
  EXPECT_EQ(errorCode([&] { lost.SaveToByteArray(); }), 1750);
  // 03 99 03 is the identifier 921, which is not registered.
  EXPECT_EQ(errorCode([&] { node.LoadFromByteArray(OvVariant::ByteArray(hex("03 99 03"))); }), 1750);
  EXPECT_EQ(errorCode([&] { OvStreamClassOf(12345); }), 1750);
  EXPECT_EQ(errorCode([&] { node.CopyFrom(&other); }), 1752);

  // a child record of a class that cannot be a child
  EXPECT_EQ(errorCode([&] { node.LoadFromByteArray(OvVariant::ByteArray(hex("03 84 03 02 00 06 00 02 01 04 70 11 01 00"))); }), 1751);
}

TEST(OvPersistent, StreamClassTableTakesTheFirstMatch) {
  EXPECT_EQ(&OvStreamClassOf(900), &TTestNode::StaticClass());
  EXPECT_EQ(OvStreamIdOf(TOtherNode::StaticClass()), 901);
  // OvFindStreamClass answers null for an unknown identifier, where OvStreamClassOf throws.
  EXPECT_EQ(OvFindStreamClass(-1), nullptr);
  EXPECT_TRUE(TOtherNode::StaticClass().InheritsFrom(TOvHierarchicalPersistent::StaticClass()));
  EXPECT_FALSE(TTestNode::StaticClass().InheritsFrom(TOtherNode::StaticClass()));
  EXPECT_EQ(TOtherNode().ClassName(), "TOtherNode");
}

TEST(OvPersistent, TruncatedAndGarbageRecordsFailCleanly) {
  TTestNode root;
  root.Text = "root";
  root.Add(makeNode(1, "a"))->Add(makeNode(2, QString(400, u'q')));
  const QByteArray full = root.SaveToByteArray().ArrayBytes();
  // Starts at 1 because an empty array counts as nothing to load and raises no error. The text of
  // 400 characters makes some prefixes end inside a four-byte length.
  for (int n = 1; n < full.size(); ++n) {
    TTestNode target;
    try {
      target.LoadFromByteArray(OvVariant::ByteArray(full.left(n)));
      ADD_FAILURE() << "prefix " << n << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.message(), "Stream read error") << n;
    }
  }
  // a record nested far deeper than any real tree
  QByteArray deep;
  // Each 9-byte piece is a node of class 900 with number 0, an empty text and a child count of 1,
  // so the next piece becomes its child. Loading must end with a read error before 100000 nested
  // calls use up the stack.
  for (int i = 0; i < 100000; ++i) deep += hex("03 84 03 02 00 06 00 02 01");
  TTestNode target;
  EXPECT_THROW(target.LoadFromByteArray(OvVariant::ByteArray(deep)), EReadError);
  // pseudo-random garbage: any outcome but a crash
  uint32_t seed = 1;
  for (int round = 0; round < 2000; ++round) {
    // Starts with a valid identifier, so the load gets past the class check and the junk reaches
    // the field and child readers.
    QByteArray junk = hex("03 84 03");
    // The seed is fixed, so a failing round can be repeated. Unsigned arithmetic wraps by
    // definition, and the byte comes from bits 16 to 23: the first seed, 1103527590, gives c6.
    for (int i = 0; i < 40; ++i) junk += char((seed = seed * 1103515245 + 12345) >> 16);
    TTestNode t;
    try {
      t.LoadFromByteArray(OvVariant::ByteArray(junk));
    } catch (const OvException&) {
    }
  }
}

TEST(OvVariantStream, VariantConversions) {
  TOvVariantStream s;
  OvVariant v = OvVariant(5);
  s.StoreToVariant(v);
  EXPECT_TRUE(v.IsEmpty());  // an empty stream clears the variant

  // Returns the number of bytes taken and rewinds, ready for reading. A variant that is not a byte
  // array gives 0 and also drops the earlier contents.
  EXPECT_EQ(s.ReadFromVariant(OvVariant::ByteArray("abc")), 3);
  EXPECT_EQ(s.pos(), 0);
  EXPECT_EQ(s.ReadFromVariant(OvVariant("abc")), 0);
  EXPECT_EQ(s.Size(), 0);

  s.write("hello");
  OvVariant target = OvVariant::ByteArray("0123456789");  // resized in place
  s.StoreToVariant(target);
  EXPECT_EQ(target.ArrayBytes(), "hello");
  // The array counts from 0, so five bytes end at index 4. The old ten-byte array must not leave a
  // tail behind.
  EXPECT_EQ(target.HighBound(), 4);
  EXPECT_EQ(s.pos(), 0);
  s.SetSize(2);
  s.StoreToVariant(target);
  EXPECT_EQ(target.ArrayBytes(), "he");
}

TEST(OvVariantStream, ConsecutiveRecordsLoadOneAfterTheOther) {
  TTestNode first, second;
  first.Text = "first";
  first.Add(makeNode(1, QString(5000, u'x')));  // longer than the read-ahead
  second.Text = "second";
  QTemporaryDir dir;
  QFile file(dir.filePath("records.bin"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  {
    TOvWriter w(file);
    w.WritePersistent(first);
    w.WritePersistent(second);
  }
  const qint64 total = file.pos();
  file.seek(0);
  TTestNode a, b;
  // Loading must leave the file right behind the first record although the reader fetched more, or
  // the second load would start inside the next record.
  a.LoadFromStream(file);
  const qint64 afterFirst = file.pos();
  b.LoadFromStream(file);
  EXPECT_EQ(a.Text, "first");
  EXPECT_EQ(a.node(0)->Text.size(), 5000);
  EXPECT_EQ(b.Text, "second");
  EXPECT_EQ(file.pos(), total);
  // What remains after the first load has to be exactly the length of the second record.
  EXPECT_EQ(afterFirst, total - second.SaveToByteArray().ElementCount());
}

TEST(OvThreadStringList, AppendsFromManyThreadsAllArrive) {
  TThreadStringList list;
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(QThread::create([&list, t] {
      // Texts combine thread and counter, as in "3-499", so they are distinct and a lost append
      // shows in the count: 4 x 500 = 2000.
      for (int i = 0; i < 500; ++i) list.AppendObject(QStringLiteral("%1-%2").arg(t).arg(i), &list);
    }));
  for (auto& th : threads) th->start();
  for (auto& th : threads) th->wait();
  // The reference is to be used between Lock and Unlock, while other threads are kept out.
  OvStringList& inner = list.Lock();
  EXPECT_EQ(inner.Count(), 2000);
  EXPECT_EQ(inner.Objects.size(), 2000);
  EXPECT_GE(inner.IndexOf("3-499"), 0);
  list.Unlock();
  // Append returns the index of the new entry, which equals the count before it.
  EXPECT_EQ(list.Append("last"), 2000);
}
