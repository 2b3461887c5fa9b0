/*
 * Checks the parameter classes: their binary records, the type factory, value conversions, and
 * lookup, cloning and copying in parameter trees. Most tests build parameters through the factory
 * or a parent's AddOf calls, set values through the typed setters, and then compare read-back
 * values, recorded bytes or error numbers. The record tests pin exact bytes, so a change in the
 * stream format shows up there even when writing and reading still agree with each other. Tests
 * share no parameter objects, but they do share the process-wide table of stream classes. Text
 * expectations rely on Czech formatting, with a decimal comma and day-first dates, and on one ANSI
 * byte per character.
 */
#include "ErrorCode.h"
#include "OvAnsi.h"
#include "uFunc.h"
#include "uParams.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <functional>

namespace {
// Spaces are dropped before decoding, so expected records can be written in readable groups. Zero
// bytes survive because the text holds the digits 00, never a real terminator.
QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

QByteArray record(const TOvPersistent& p) { return p.SaveToByteArray().ArrayBytes(); }

// The defaults give every record the same header tail, 06 01 41 01: a one-character name "A" and
// kind 1. Tests that index into a record rely on that fixed length.
template <class T>
std::unique_ptr<T> make(const QString& name = QStringLiteral("A"), uint8_t kind = 1) {
  return TOvParameter::Create<T>(name, kind);
}

// Every byte differs, so a wrong field order or byte order cannot go unnoticed. Data1 is recorded
// as 04 03 02 01, while the Data4 bytes keep their order.
GUID sampleGuid() {
  GUID g;
  g.Data1 = 0x01020304;
  g.Data2 = 0x0506;
  g.Data3 = 0x0708;
  g.Data4 = {9, 10, 11, 12, 13, 14, 15, 16};
  return g;
}

// Compares two parameter trees: classes, names, kinds, values, members.
void expectSameTree(const TOvParameter& a, const TOvParameter& b) {
  // Different classes would make the value comparison below meaningless, so this stops the check
  // of this node.
  ASSERT_EQ(&a.ClassType(), &b.ClassType()) << a.Name().toStdString();
  EXPECT_EQ(a.Name(), b.Name());
  EXPECT_EQ(a.Kind(), b.Kind());
  // b is the copy that was loaded or cloned. A loading flag left set on any node would mean that
  // the load was not finished for that part of the tree.
  EXPECT_FALSE(b.Loading()) << b.Name().toStdString();
  // The buffers take their size from each side separately, so a difference in length also fails
  // the comparison. A list has value size 0 and compares as two empty arrays.
  QByteArray va(a.ValueSize(), '\0'), vb(b.ValueSize(), '\0');
  a.CopyValueTo(va.data(), int(va.size()));
  b.CopyValueTo(vb.data(), int(vb.size()));
  EXPECT_EQ(va, vb) << a.Name().toStdString();
  // This must stop the call on a mismatch, because the loop dereferences GetParam(i) on both sides
  // and an index past the end returns null.
  ASSERT_EQ(a.GetLocalMemberCount(), b.GetLocalMemberCount());
  for (int i = 0; i < a.GetLocalMemberCount(); ++i) expectSameTree(*a.GetParam(i), *b.GetParam(i));
}
}  // namespace

// A record is the class identifier, name, kind byte, member count and value. For "xy" that reads
// 02 02 for identifier 2, 06 01 41 for the name, 01 for the kind, 02 00 for no members, then 06 02
// 78 79. Integers take the shortest form that fits: -200 needs two bytes after 03, while 65535
// exceeds the signed 16-bit range and needs four after 04. Currency, date-time and guid values
// carry no tag, so only the class tells a reader how many bytes to take.
TEST(OvParamRecord, ByteExactEncodings) {
  struct Case {
    const char* what;
    // The common function type lets each lambda return a pointer to its own derived class, which
    // converts to the base pointer on the call.
    std::function<std::unique_ptr<TOvParameter>()> make;
    const char* bytes;
  } cases[] = {
      {"string", [] { auto p = make<TOvStringParameter>(); p->SetAsString("xy"); return p; },
       "02 02 06 01 41 01 02 00 06 02 78 79"},
      {"plain parameter", [] { return make<TOvParameter>("", 0); }, "04 1d f0 00 00 06 00 00 02 00"},
      {"list", [] { return make<TOvParameters>("L", 4); }, "02 01 06 01 4c 04 02 00"},
      {"integer", [] { auto p = make<TOvIntegerParameter>(); p->SetAsInteger(-200); return p; },
       "02 04 06 01 41 01 02 00 03 38 ff"},
      {"word", [] { auto p = make<TOvWordParameter>(); p->SetAsInteger(65535); return p; },
       "02 42 06 01 41 01 02 00 04 ff ff 00 00"},
      {"boolean", [] { auto p = make<TOvBooleanParameter>(); p->SetAsBoolean(true); return p; },
       "02 03 06 01 41 01 02 00 09"},
      {"float", [] { auto p = make<TOvFloatParameter>(); p->SetAsFloat(1.0); return p; },
       "02 05 06 01 41 01 02 00 05 00 00 00 00 00 00 00 80 ff 3f"},
      {"currency", [] { auto p = make<TOvCurrencyParameter>(); p->SetAsFloat(1.5); return p; },
       "02 06 06 01 41 01 02 00 98 3a 00 00 00 00 00 00"},
      {"date-time", [] { auto p = make<TOvDateTimeParameter>(); p->SetAsDateTime(1.5); return p; },
       "02 07 06 01 41 01 02 00 00 00 00 00 00 00 f8 3f"},
      {"guid", [] { auto p = make<TOvGuidParameter>(); p->SetAsGuid(sampleGuid()); return p; },
       "02 1a 06 01 41 01 02 00 04 03 02 01 06 05 08 07 09 0a 0b 0c 0d 0e 0f 10"},
      {"raw", [] { auto p = make<TOvRawParameter>(); p->SetAsString(OvFromAnsi(hex("01 ff"))); return p; },
       "02 1b 06 01 41 01 02 00 02 02 01 ff"},
      {"bytes via hex", [] { auto p = make<TOvBytesParameter>(); p->SetAsHexString("00aBff"); return p; },
       "02 1c 06 01 41 01 02 00 02 03 00 ab ff"},
      {"empty var bytes", [] { return make<TOvVarBytesParameter>(); }, "02 1d 06 01 41 01 02 00 02 00"},
      {"member", [] { auto p = make<TOvParameters>("", 0); p->AddOf<TOvBooleanParameter>("b", 2); return p; },
       "02 01 06 00 00 02 01 02 03 06 01 62 02 02 00 08"},
      {"czech name", [] { return make<TOvParameters>(QStringLiteral("Čas"), 0); }, "02 01 06 03 c8 61 73 00 02 00"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases share the assertions below.
    SCOPED_TRACE(c.what);
    const auto p = c.make();
    const QByteArray bytes = record(*p);
    EXPECT_EQ(bytes.toHex(' ').toStdString(), hex(c.bytes).toHex(' ').toStdString());
    // and it reads back into a fresh instance of the recorded class, bytes for bytes
    std::unique_ptr<TOvParameter> fresh = TOvParameter::Create(p->ClassType(), "", 0);
    // The fresh instance starts with an empty name and kind 0, so equal bytes afterwards show that
    // name and kind came from the record too.
    fresh->LoadFromByteArray(OvVariant::ByteArray(bytes));
    EXPECT_EQ(record(*fresh), bytes);
  }
}

// The length prefix changes form at 255 bytes: up to there it is 06 and one length byte, above it
// 0c and four. Offset 8 is where the value starts: 2 bytes of identifier, 3 of name "A", 1 of kind
// and 2 of member count.
TEST(OvParamRecord, LongStringsAndLargeRawValues) {
  auto s = make<TOvStringParameter>();
  s->SetAsString(QString(255, u'x'));
  EXPECT_EQ(record(*s).mid(8, 2), hex("06 ff"));
  s->SetAsString(QString(256, u'x'));
  EXPECT_EQ(record(*s).mid(8, 5), hex("0c 00 01 00 00"));
  // a name longer than 255 bytes goes long too
  auto n = make<TOvParameters>(QString(300, u'n'), 0);
  // The name starts right after the two-byte identifier. 300 is 0x12c, hence 2c 01 00 00.
  EXPECT_EQ(record(*n).mid(2, 5), hex("0c 2c 01 00 00"));

  auto raw = make<TOvVarBytesParameter>();
  raw->ResizeValue(70000);
  const QByteArray r = record(*raw);
  // 70000 is 0x11170, too large for 16 bits, so the raw length is a four-byte integer 70 11 01 00
  // behind tag 04. The total is therefore 8 header bytes, 5 length bytes and the data.
  EXPECT_EQ(r.mid(8, 5), hex("04 70 11 01 00"));
  EXPECT_EQ(r.size(), 13 + 70000);
}

// Identifiers are stored in every record, so changing one makes existing records unreadable or
// read as another class. The order of the list is compared as well as its content.
TEST(OvParamRecord, StreamIdentifiersAreRegisteredInOrder) {
  const QList<std::pair<int32_t, QString>> expected = {
      {1, "TOvParameters"}, {2, "TOvStringParameter"}, {3, "TOvBooleanParameter"}, {4, "TOvIntegerParameter"},
      {5, "TOvFloatParameter"}, {6, "TOvCurrencyParameter"}, {7, "TOvDateTimeParameter"}, {26, "TOvGuidParameter"},
      {27, "TOvRawParameter"}, {28, "TOvBytesParameter"}, {29, "TOvVarBytesParameter"}, {30, "TOvMemoParameter"},
      {31, "TOvFmtMemoParameter"}, {32, "TOvGraphicParameter"}, {33, "TOvTypedBinaryParameter"},
      {34, "TOvCursorParameter"}, {66, "TOvWordParameter"}, {67, "TOvSmallIntParameter"}, {68, "TOvDateParameter"},
      {69, "TOvTimeParameter"}, {61469, "TOvParameter"}};
  QList<std::pair<int32_t, QString>> registered;
  for (const auto& e : OvStreamClasses())
    if (e.Class->InheritsFrom(TOvParameter::StaticClass())) registered.append({e.Id, e.Class->ClassName()});
  EXPECT_EQ(registered, expected);
  OvRegisterParameterClasses();  // once per process
  // The second registration must add nothing. As the filtered list is as long as the whole table,
  // this also shows that only parameter classes are registered here.
  EXPECT_EQ(OvStreamClasses().size(), registered.size());
}

// Builds four levels holding every creatable type plus the two classes added by class reference,
// then checks both the reloaded tree and its bytes.
TEST(OvParamRecord, DeepTreeOfEveryClassRoundTrips) {
  TOvParameters root;
  root.SetName("root");
  TOvParameter* level = &root;
  for (int depth = 0; depth < 4; ++depth) {
    for (int code = 1; code <= 22; ++code) {
      // The factory has no class for codes 8 and 14 and would raise an error.
      if (code == 8 || code == 14) continue;
      TOvParameter* p = level->AddOfType(code, QStringLiteral("p%1_%2").arg(depth).arg(code), uint8_t(code % 5));
      // Memo types 16 and 18 take text like a string, and a list (22) has no value of its own. The
      // default branch serves the binary types.
      switch (code) {
        case 1: case 16: case 18: p->SetAsString(QStringLiteral("žluťoučký %1").arg(depth)); break;
        case 2: case 3: case 4: p->SetAsInteger(-100000 * depth - code); break;
        case 5: p->SetAsBoolean(depth % 2 == 0); break;
        case 6: p->SetAsFloat(3.14159 * depth); break;
        case 7: p->SetAsCurrency(OvCurrency::FromRaw(-123456789 * (depth + 1))); break;
        case 9: case 10: case 11: p->SetAsDateTime(46037.25 + depth); break;
        case 21: p->SetAsGuid(sampleGuid()); break;
        case 22: break;
        // Two digits make one byte, so the values are 150, 300, 450 and 600 bytes long. The last
        // three cross the 256-byte block in which hex text is decoded.
        default: p->SetAsHexString(QString(2 * (depth + 1) * 150, u'A')); break;
      }
    }
    level->AddOfClass(TOvParameter::StaticClass(), "plain", 0);
    level->AddOfClass(TOvRawParameter::StaticClass(), "raw", 0)->SetAsString("abc");
    // The first member has code 1, so the deeper levels hang below string parameters. This shows
    // that a class with a value of its own keeps its members as well.
    level = level->GetParam(0);  // the next level hangs below the first member
  }
  const OvVariant bytes = root.SaveToByteArray();
  TOvParameters loaded;
  // Loading must replace existing members, not append to them. If "stale" survived, the member
  // counts would differ.
  loaded.AddOf<TOvStringParameter>("stale", 0);
  loaded.LoadFromByteArray(bytes);
  expectSameTree(root, loaded);
  EXPECT_EQ(loaded.SaveToByteArray(), bytes);
}

TEST(OvParamRecord, BrokenRecordsFailWithoutLeaks) {
  auto list = make<TOvParameters>("L", 0);
  list->AddOf<TOvStringParameter>("s", 1)->SetAsString(QString(300, u's'));
  list->AddOf<TOvBytesParameter>("b", 1)->SetAsHexString("0102030405");
  list->AddOf<TOvFloatParameter>("f", 1)->SetAsFloat(2.5);
  const QByteArray full = record(*list);
  // Cuts the record at every length from one byte up to one short of complete, so the input ends
  // once inside each field, including the long string's four-byte length. Each attempt gets a new
  // target, so no state carries over.
  for (int n = 1; n < full.size(); ++n) {
    TOvParameters target;
    EXPECT_THROW(target.LoadFromByteArray(OvVariant::ByteArray(full.left(n))), EReadError) << n;
  }
  // an unknown identifier among the members: the members before it stay
  TOvParameters target;
  EXPECT_EQ(errorCode([&] {
              // The outer list announces two members. The first is a complete empty string
              // parameter named "A"; the second begins with identifier 0x63, which is not
              // registered.
              target.LoadFromByteArray(OvVariant::ByteArray(hex("02 01 06 00 00 02 02 02 02 06 01 41 01 02 00 06 00 02 63")));
            }),
            1750);
  ASSERT_EQ(target.GetLocalMemberCount(), 1);
  EXPECT_EQ(target.GetParam(0)->Name(), "A");
  // a negative raw length and a non-parameter member are refused
  TOvRawParameter raw;
  // The raw length here is 02 ff, a signed one-byte integer with the value -1.
  EXPECT_THROW(raw.LoadFromByteArray(OvVariant::ByteArray(hex("02 1b 06 00 00 02 00 02 ff"))), EReadError);
  TOvStringParameter wrongClass;
  // The record carries identifier 1, TOvParameters, while the target is a string parameter. An
  // object accepts only a record of its own class.
  EXPECT_EQ(errorCode([&] { wrongClass.LoadFromByteArray(OvVariant::ByteArray(hex("02 01 06 00 00 02 00"))); }), 1751);
}

// A created parameter reports the code it was created with, except 15, which yields a
// TOvVarBytesParameter that reports 13. Code 22 is not unique either: a raw base parameter reports
// it as well as a list.
TEST(OvParamTypes, FactoryTypeCodesAndNames) {
  struct Case {
    int code;
    const char* cls;
    int reported;
  } cases[] = {
      {1, "TOvStringParameter", 1},     {2, "TOvSmallIntParameter", 2},   {3, "TOvIntegerParameter", 3},
      {4, "TOvWordParameter", 4},       {5, "TOvBooleanParameter", 5},    {6, "TOvFloatParameter", 6},
      {7, "TOvCurrencyParameter", 7},   {9, "TOvDateParameter", 9},       {10, "TOvTimeParameter", 10},
      {11, "TOvDateTimeParameter", 11}, {12, "TOvBytesParameter", 12},    {13, "TOvVarBytesParameter", 13},
      {15, "TOvVarBytesParameter", 13}, {16, "TOvMemoParameter", 16},     {17, "TOvGraphicParameter", 17},
      {18, "TOvFmtMemoParameter", 18},  {19, "TOvTypedBinaryParameter", 19}, {20, "TOvCursorParameter", 20},
      {21, "TOvGuidParameter", 21},     {22, "TOvParameters", 22},
  };
  for (const auto& c : cases) {
    auto p = TOvParameter::CreateForType(c.code, "n", 3);
    EXPECT_EQ(p->ClassName(), c.cls);
    EXPECT_EQ(p->TypeCode(), c.reported) << c.code;
    EXPECT_EQ(p->Name(), "n");
    EXPECT_EQ(p->Kind(), 3);
  }
  TOvParameters list;
  // Codes 8 and 14 are gaps inside the valid range, the others lie outside it. A refused add or
  // obtain must leave the list unchanged, which the count below checks.
  for (int bad : {0, 8, 14, 23, 255, -1}) {
    EXPECT_EQ(errorCode([&] { TOvParameter::CreateForType(bad, "x", 0); }), 1300) << bad;
    EXPECT_EQ(errorCode([&] { list.AddOfType(bad, "x", 0); }), 1300);
    EXPECT_EQ(errorCode([&] { list.ObtainParam(bad, "x", 0); }), 1300);
  }
  EXPECT_EQ(list.GetLocalMemberCount(), 0);
  EXPECT_EQ(TOvRawParameter().TypeCode(), 22);
  EXPECT_EQ(TOvParameter().TypeCode(), 0);
  // The names are indexed by type code, 0 to 22, so the gaps need entries too or later names would
  // shift.
  EXPECT_EQ(OvParamTypeNames().size(), 23);
  EXPECT_EQ(OvParamTypeNames()[7], QStringLiteral("Peníze"));
  EXPECT_EQ(OvParamTypeNames()[22], QStringLiteral("Seznam"));
  EXPECT_EQ(OvParamKindNames(), QStringList({"Unknown", "Input", "Output", "Input/Output", "Result"}));
}

// Sizes are those of the stored value, not of the C++ type returned: a float occupies 10 bytes.
// Text counts one byte per ANSI character, so "čau" is 3 bytes, where UTF-8 would need 4.
TEST(OvParamTypes, ValueSizesAndEmptyValues) {
  struct Case {
    int code;
    int size;
  } cases[] = {{1, 0}, {3, 4}, {6, 10}, {11, 8}, {7, 8}, {5, 1}, {21, 16}, {12, 0}, {22, 0}};
  for (const auto& c : cases) EXPECT_EQ(TOvParameter::CreateForType(c.code, "", 0)->ValueSize(), c.size) << c.code;
  TOvStringParameter s;
  s.SetAsString(QStringLiteral("čau"));
  EXPECT_EQ(s.ValueSize(), 3);
  TOvBytesParameter b;
  b.SetAsHexString("0102");
  b.Clear();
  EXPECT_EQ(b.ValueSize(), 0);
  TOvFloatParameter f;
  f.SetAsFloat(5);
  f.ResetValue();
  EXPECT_EQ(f.AsFloat(), 0);
}

// Reading unsuitable text as a number or date gives zero instead of an error. Only the single
// letter "A", in either case, reads as true, so "Ano" is false.
TEST(OvParamTypes, StringConversions) {
  TOvStringParameter p;
  p.SetAsString("abc");
  EXPECT_EQ(p.AsInteger(), 0);
  EXPECT_FALSE(p.AsBoolean());
  EXPECT_EQ(p.AsFloat(), 0);
  EXPECT_EQ(p.AsCurrency().Raw, 0);
  EXPECT_EQ(p.AsDateTime(), 0);
  for (const char* t : {"a", "A"}) {
    p.SetAsString(t);
    EXPECT_TRUE(p.AsBoolean()) << t;
  }
  p.SetAsString("Ano");
  EXPECT_FALSE(p.AsBoolean());
  p.SetAsBoolean(false);
  EXPECT_EQ(p.AsString(), "N");
  p.SetAsInteger(-42);
  EXPECT_EQ(p.AsString(), "-42");
  EXPECT_EQ(p.AsInteger(), -42);
  p.SetAsFloat(2.5);
  EXPECT_EQ(p.AsString(), "2,5");
  EXPECT_EQ(p.AsFloat(), 2.5);
  p.SetAsCurrency(OvCurrency::FromRaw(12345));
  EXPECT_EQ(p.AsString(), "1,2345");
  EXPECT_EQ(p.AsCurrency().Raw, 12345);
  // Day number 0 stands for no date and becomes empty text. Otherwise the number counts days from
  // 30 December 1899 and the fraction is the time, so 46037.5 is noon on 15 January 2026.
  p.SetAsDateTime(0);
  EXPECT_EQ(p.AsString(), "");
  p.SetAsDateTime(46037.5);
  EXPECT_EQ(p.AsString(), "15.01.2026 12:00:00");
  EXPECT_EQ(p.AsDateTime(), 46037.5);
  p.SetAsVariant(OvVariant(true));
  // A boolean passed as a variant becomes the variant's own text, "True", not the "A" or "N" that
  // SetAsBoolean stores.
  EXPECT_EQ(p.AsString(), "True");
  EXPECT_THROW(p.SetAsVariant(OvVariant::Null()), EConvertError);
  EXPECT_EQ(p.AsString(), "True");
  EXPECT_EQ(p.AsVariant(), OvVariant("True"));
  p.SetAsNeutralString("1.5");
  EXPECT_EQ(p.AsNeutralString(), "1.5");

  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  p.SetAsString("abc");
  p.CopyValueTo(buf, 8);
  // With room to spare, the copy adds one terminator and leaves the rest of the buffer alone, so
  // buf[4] is still 'x'.
  EXPECT_EQ(QByteArray(buf, 5), QByteArray("abc\0x", 5));
  p.CopyValueTo(buf, 2);  // at most Size bytes
  EXPECT_EQ(buf[2], 'c');
  p.CopyValueFrom("hello", 4);
  EXPECT_EQ(p.AsString(), "hell");
}

// Conversions to integer drop the fraction towards zero, as -3.99 gives -3, while a float
// converted to currency is rounded to four decimals. Text that fails to convert raises
// EConvertError and keeps the old value.
TEST(OvParamTypes, NumericConversions) {
  TOvFloatParameter f;
  f.SetAsFloat(2.5);
  EXPECT_EQ(f.AsInteger(), 2);
  f.SetAsFloat(-2.5);
  EXPECT_EQ(f.AsInteger(), -2);
  f.SetAsFloat(1.23456);
  // Currency is held as an integer count of ten-thousandths: 1.23456 is 12345.6 units and rounds
  // to 12346.
  EXPECT_EQ(f.AsCurrency().Raw, 12346);
  f.SetAsFloat(1.5);
  EXPECT_EQ(f.AsString(), "1,5");
  EXPECT_EQ(f.AsNeutralString(), "1.5");  // a full stop under the Czech locale
  f.SetAsNeutralString("2.25");
  EXPECT_EQ(f.AsFloat(), 2.25);
  f.SetAsNeutralString("2,25");
  // Neutral text accepts only the full stop. Unlike SetAsString, which throws on bad text, this
  // setter falls back to 0.
  EXPECT_EQ(f.AsFloat(), 0);
  f.SetAsString("");
  EXPECT_EQ(f.AsFloat(), 0);
  f.SetAsFloat(7);
  EXPECT_THROW(f.SetAsString("x"), EConvertError);
  EXPECT_EQ(f.AsFloat(), 7);
  f.SetAsFloat(1e20);
  // The value does not fit an integer, and the conversion reports that instead of returning a
  // wrapped number.
  EXPECT_THROW(f.AsInteger(), EConvertError);
  f.SetAsVariant(OvVariant("3,5"));
  EXPECT_EQ(f.AsVariant(), OvVariant(3.5));

  TOvIntegerParameter i;
  i.SetAsFloat(3.99);
  EXPECT_EQ(i.AsInteger(), 3);
  i.SetAsFloat(-3.99);
  EXPECT_EQ(i.AsInteger(), -3);
  i.SetAsCurrency(OvCurrency::FromRaw(-29999));
  EXPECT_EQ(i.AsInteger(), -2);
  // The fraction was lost when the integer was stored: -2.9999 became -2, which reads back as
  // -20000 units.
  EXPECT_EQ(i.AsCurrency().Raw, -20000);
  i.SetAsString("");
  EXPECT_EQ(i.AsInteger(), 0);
  i.SetAsString("12");
  EXPECT_THROW(i.SetAsString("12x"), EConvertError);
  EXPECT_EQ(i.AsString(), "12");
  i.SetAsVariant(OvVariant(2.5));
  EXPECT_EQ(i.AsInteger(), 2);
  EXPECT_THROW(i.SetAsVariant(OvVariant("zz")), EConvertError);

  TOvCurrencyParameter c;
  c.SetAsFloat(1.23456);
  EXPECT_EQ(c.AsCurrency().Raw, 12346);
  EXPECT_EQ(c.AsString(), "1,2346");
  EXPECT_EQ(c.AsNeutralString(), "1.2346");
  c.SetAsInteger(-7);
  EXPECT_EQ(c.AsCurrency().Raw, -70000);
  c.SetAsCurrency(OvCurrency::FromRaw(-25000));
  EXPECT_EQ(c.AsInteger(), -2);
  EXPECT_EQ(c.AsFloat(), -2.5);
  c.SetAsString("3,25");
  EXPECT_EQ(c.AsCurrency().Raw, 32500);
  EXPECT_THROW(c.SetAsString("abc"), EConvertError);
  EXPECT_EQ(c.AsCurrency().Raw, 32500);
  c.SetAsNeutralString("0.00025");
  // 0.00025 is 2.5 units, a half-way case that is stored as 2, not 3.
  EXPECT_EQ(c.AsCurrency().Raw, 2);
  c.SetAsVariant(OvVariant(2));
  EXPECT_EQ(c.AsVariant(), OvVariant(OvCurrency::FromRaw(20000)));
}

TEST(OvParamTypes, DateBooleanGuidConversions) {
  TOvDateTimeParameter d;
  EXPECT_EQ(d.AsString(), "");
  // Date text is not symmetric: an unset date reads as empty text, yet empty text is refused as
  // input.
  EXPECT_THROW(d.SetAsString(""), EConvertError);
  d.SetAsString("15.1.2026 6:00");
  EXPECT_EQ(d.AsDateTime(), 46037.25);
  EXPECT_EQ(d.AsString(), "15.01.2026 6:00:00");
  EXPECT_EQ(d.AsNeutralString(), "46037.25");
  EXPECT_EQ(d.AsVariant(), OvVariant::Date(46037.25));
  d.SetAsVariant(OvVariant("1.2.2026"));
  EXPECT_EQ(d.AsFloat(), 46054);
  d.SetAsFloat(1e300);
  // A day number outside the calendar yields this fixed text, so AsString does not throw for it.
  EXPECT_EQ(d.AsString(), "NotValidParameter");

  TOvBooleanParameter b;
  b.SetAsString("a");
  EXPECT_TRUE(b.AsBoolean());
  EXPECT_EQ(b.AsString(), "A");
  b.SetAsString("Ano");
  EXPECT_FALSE(b.AsBoolean());
  b.SetAsVariant(OvVariant(1));
  EXPECT_EQ(b.AsVariant(), OvVariant(true));
  EXPECT_EQ(b.AsNeutralString(), "A");

  TOvGuidParameter g;
  g.SetAsGuid(sampleGuid());
  const QString packed = g.AsString();
  EXPECT_EQ(packed, OvPackGUID(sampleGuid()));
  EXPECT_EQ(packed.size(), 26);
  EXPECT_EQ(g.AsVariant(), OvVariant(packed));
  g.SetAsString(packed.left(25));
  // Packed text must have all 26 characters. A shorter one gives a null GUID without raising an
  // error.
  EXPECT_TRUE(g.AsGuid().isNull());
  g.SetAsVariant(OvVariant(packed));
  EXPECT_EQ(g.AsGuid(), sampleGuid());
}

TEST(OvParamTypes, RawValuesAndHexText) {
  TOvBytesParameter b;
  b.SetAsHexString("0aFF");
  EXPECT_EQ(b.Bytes(), hex("0a ff"));
  EXPECT_EQ(b.AsHexString(), "0AFF");
  // The odd last digit has no partner and is dropped, so only 0a is stored.
  b.SetAsHexString("0aF");
  EXPECT_EQ(b.Bytes(), hex("0a"));
  b.SetAsHexString("");
  EXPECT_EQ(b.ValueSize(), 0);
  EXPECT_EQ(errorCode([&] { b.SetAsHexString("zz"); }), 1302);
  EXPECT_EQ(errorCode([&] { b.SetAsHexString("0A0Bzz11"); }), 1302);
  EXPECT_EQ(b.Bytes(), hex("0a 0b"));  // what was decoded before the bad pair stays

  QByteArray many;
  // The conversion to char wraps after 255, so the data holds every byte value once and then 0 to
  // 43 again.
  for (int i = 0; i < 300; ++i) many.append(char(i));
  b.SetAsVariant(OvVariant::ByteArray(many));
  const QString text = b.AsHexString();
  EXPECT_EQ(text.size(), 600);
  EXPECT_EQ(text.left(6), "000102");
  TOvVarBytesParameter v;
  v.SetAsNeutralString(text.toLower());  // more than one 256-byte block
  EXPECT_EQ(v.Bytes(), many);
  EXPECT_EQ(v.AsNeutralString(), text);
  // a bad pair keeps the full first block and what the next one decoded
  EXPECT_EQ(errorCode([&] { v.SetAsHexString(text.left(520) + "G0"); }), 1302);
  EXPECT_EQ(v.Bytes(), many.left(260));
  // Exactly one full block, 256 bytes, which gives the array bounds 0 and 255 below.
  v.SetAsHexString(text.left(512));

  const OvVariant arr = v.AsVariant();
  EXPECT_EQ(arr.VarType(), varArray | varByte);
  EXPECT_EQ(arr.LowBound(), 0);
  EXPECT_EQ(arr.HighBound(), 255);
  TOvGraphicParameter empty;
  // An empty raw value is still an array, with no elements, so callers can test IsArray without a
  // special case.
  EXPECT_EQ(empty.AsVariant().ElementCount(), 0);
  EXPECT_TRUE(empty.AsVariant().IsArray());
  empty.SetAsVariant(OvVariant(5));
  // A variant that is not a byte array or text leaves the value empty here and raises no error.
  EXPECT_EQ(empty.ValueSize(), 0);
  empty.SetAsString(QStringLiteral("č"));
  EXPECT_EQ(empty.Bytes(), hex("e8"));
  EXPECT_EQ(empty.AsString(), QStringLiteral("č"));

  // the raw base itself takes the bytes as well, so a copy or clone of one
  // read from a stream keeps its value
  TOvRawParameter raw;
  raw.SetName("b");
  raw.SetAsVariant(OvVariant::ByteArray("abc"));
  EXPECT_EQ(raw.Bytes(), "abc");
  std::unique_ptr<TOvParameter> rawClone = raw.Clone();
  EXPECT_EQ(rawClone->SaveToByteArray().ArrayBytes(), raw.SaveToByteArray().ArrayBytes());
  TOvBytesParameter sized;
  sized.CopyValueFrom("xyz", 3);
  EXPECT_EQ(sized.Bytes(), "xyz");
  char out[2];
  sized.CopyValueTo(out, 2);
  EXPECT_EQ(QByteArray(out, 2), "xy");
}

// Character i of a mask belongs to ops[i], so adding or moving an operation means editing every
// mask. For the integer type (3) the ones stand for currency, float and integer in both
// directions, plus the six text, variant and neutral forms at the end.
TEST(OvParamTypes, UnsupportedConversionsRaiseError9) {
  using Op = std::function<void(TOvParameter&)>;
  const std::pair<const char*, Op> ops[] = {
      {"get bool", [](TOvParameter& p) { p.AsBoolean(); }},
      {"get cur", [](TOvParameter& p) { p.AsCurrency(); }},
      {"get date", [](TOvParameter& p) { p.AsDateTime(); }},
      {"get float", [](TOvParameter& p) { p.AsFloat(); }},
      {"get guid", [](TOvParameter& p) { p.AsGuid(); }},
      {"get int", [](TOvParameter& p) { p.AsInteger(); }},
      {"get hex", [](TOvParameter& p) { p.AsHexString(); }},
      {"set bool", [](TOvParameter& p) { p.SetAsBoolean(true); }},
      {"set cur", [](TOvParameter& p) { p.SetAsCurrency(OvCurrency::FromRaw(1)); }},
      {"set date", [](TOvParameter& p) { p.SetAsDateTime(1); }},
      {"set float", [](TOvParameter& p) { p.SetAsFloat(1); }},
      {"set guid", [](TOvParameter& p) { p.SetAsGuid(GUID()); }},
      {"set int", [](TOvParameter& p) { p.SetAsInteger(1); }},
      {"set hex", [](TOvParameter& p) { p.SetAsHexString("00"); }},
      {"get string", [](TOvParameter& p) { p.AsString(); }},
      {"set string", [](TOvParameter& p) { p.SetAsString("1"); }},
      {"get variant", [](TOvParameter& p) { p.AsVariant(); }},
      {"set variant", [](TOvParameter& p) { p.SetAsVariant(OvVariant(1)); }},
      {"get neutral", [](TOvParameter& p) { p.AsNeutralString(); }},
      {"set neutral", [](TOvParameter& p) { p.SetAsNeutralString("1"); }},
  };
  // which of the operations above each class supports (1 = supported)
  const std::pair<int, const char*> support[] = {
      {0, "00000000000000000000"},  {22, "00000000000000000000"}, {1, "11110101111010111111"},
      {3, "01010100101010111111"},  {6, "01110100111010111111"},  {11, "00110000011000111111"},
      {7, "01010100101010111111"},  {5, "10000001000000111111"},  {21, "00001000000100111111"},
  };
  for (const auto& [code, mask] : support) {
    // The factory refuses code 0, so the plain base class is constructed directly.
    std::unique_ptr<TOvParameter> p = code == 0 ? std::make_unique<TOvParameter>() : TOvParameter::CreateForType(code, "", 0);
    for (size_t i = 0; i < std::size(ops); ++i) {
      const int err = errorCode([&] {
        try {
          // A conversion error means that the operation exists but the current value did not suit
          // it, so it counts as supported. The operations run in order on one object, and later
          // ones see what earlier setters stored.
          ops[i].second(*p);
        } catch (const EConvertError&) {
        }
      });
      EXPECT_EQ(err, mask[i] == '1' ? 0 : 9) << "type " << code << ": " << ops[i].first;
    }
  }
  TOvBytesParameter raw;  // raw values: only text, variant and hex forms
  EXPECT_EQ(errorCode([&] { raw.AsInteger(); }), 9);
  EXPECT_EQ(errorCode([&] { raw.SetAsBoolean(true); }), 9);
  EXPECT_EQ(errorCode([&] { raw.AsHexString(); }), 0);
}

// Names compare without regard to ASCII case and must match in full. FindParamByKey compares only
// the part before "=", so "a" finds "A=1", while FindParam passes over that member and finds the
// plain "A".
TEST(OvParamList, LookupsAndKeys) {
  TOvParameters list;
  TOvParameter* code = list.AddOf<TOvStringParameter>("Code", 1);
  TOvParameter* cas = list.AddOf<TOvStringParameter>(QStringLiteral("Čas"), 1);
  TOvParameter* keyed = list.AddOf<TOvStringParameter>("A=1", 1);
  TOvParameter* plain = list.AddOf<TOvStringParameter>("A", 1);
  EXPECT_EQ(list.FindParam("code"), code);
  EXPECT_EQ(list.FindParam("CODE"), code);
  EXPECT_EQ(list.FindParam(QStringLiteral("čas")), nullptr);  // only ASCII letters fold
  EXPECT_EQ(list.FindParam(QStringLiteral("ČAS")), cas);
  EXPECT_EQ(list.FindParamByKey("a"), keyed);
  EXPECT_EQ(list.FindParam("A"), plain);
  EXPECT_EQ(list.FindParam("Cod"), nullptr);
  EXPECT_EQ(list.PositionOf(keyed), 2);
  EXPECT_EQ(list.PositionOf(nullptr), -1);
  // A list is not a member of itself, so it has no position.
  EXPECT_EQ(list.PositionOf(&list), -1);
  EXPECT_EQ(list.PositionOfName("a"), 3);
  EXPECT_EQ(list.PositionOfName("zzz"), -1);
  EXPECT_TRUE(list.HasParam("CODE"));
  EXPECT_FALSE(list.HasParam("x"));
  EXPECT_EQ(list.GetParam(-1), nullptr);
  EXPECT_EQ(list.GetParam(list.GetLocalMemberCount()), nullptr);
  EXPECT_EQ(TOvParameters().GetParam(0), nullptr);
  EXPECT_EQ(list.GetAsList(), &list);
}

// ObtainParam reuses a member only when type code, name and kind all match. "X" exists with kind
// 2, so asking for kind 1 adds a second "X".
TEST(OvParamList, ObtainAndTypedReaders) {
  TOvParameters list;
  list.AddOf<TOvStringParameter>("X", 2);
  TOvParameter* added = list.ObtainParam(1, "X", 1);
  EXPECT_EQ(list.GetLocalMemberCount(), 2);
  EXPECT_EQ(list.ObtainParam(1, "x", 1), added);
  EXPECT_EQ(list.GetLocalMemberCount(), 2);
  EXPECT_EQ(list.ObtainParam(3, "X", 1)->TypeCode(), 3);  // another type code adds

  list.AddOf<TOvBooleanParameter>("flag", 0)->SetAsBoolean(true);
  list.AddOf<TOvIntegerParameter>("n", 0)->SetAsInteger(5);
  EXPECT_EQ(list.IntegerOf("missing", 7), 7);
  EXPECT_EQ(list.IntegerOf("N", 7), 5);
  // The default covers a missing member only. A member that exists but cannot convert still raises
  // error 9, as for a date read from the integer "n" below.
  EXPECT_EQ(errorCode([&] { list.IntegerOf("flag", 7); }), 9);
  EXPECT_TRUE(list.BooleanOf("flag", false));
  EXPECT_EQ(list.StringOf("n", "d"), "5");
  EXPECT_EQ(list.StringOf("none", "d"), "d");
  EXPECT_EQ(list.FloatOf("n", 0), 5.0);
  EXPECT_EQ(list.CurrencyOf("n", {}).Raw, 50000);
  EXPECT_EQ(list.DateTimeOf("none", 3.5), 3.5);
  EXPECT_EQ(errorCode([&] { list.DateTimeOf("n", 0); }), 9);
  EXPECT_EQ(list.GuidOf("none", sampleGuid()), sampleGuid());
  EXPECT_EQ(list.VariantOf("n", OvVariant()), OvVariant(5));
  EXPECT_EQ(list.VariantOf("none", OvVariant("d")), OvVariant("d"));
}

// A clone is a deep copy without a parent: changing or destroying it must not touch the source.
// CopyFrom instead overwrites an existing parameter and keeps its class.
TEST(OvParamList, CloneAndCopy) {
  TOvParameters rows;
  rows.SetName("rows");
  for (int r = 0; r < 3; ++r) {
    TOvParameter* row = rows.AddOf<TOvParameters>(QStringLiteral("row%1").arg(r), 0);
    row->AddOf<TOvStringParameter>("name", 1)->SetAsString(QStringLiteral("n%1").arg(r));
    row->AddOf<TOvIntegerParameter>("id", 1)->SetAsInteger(r);
  }
  std::unique_ptr<TOvParameter> clone = rows.Clone();
  EXPECT_EQ(clone->Parent(), nullptr);
  expectSameTree(rows, *clone);
  clone->GetParam(1)->FindParam("name")->SetAsString("changed");
  EXPECT_EQ(rows.GetParam(1)->StringOf("name", ""), "n1");
  clone.reset();
  EXPECT_EQ(rows.GetParam(2)->IntegerOf("id", -1), 2);

  TOvStringParameter s;
  s.SetName("s");
  s.AddOf<TOvIntegerParameter>("m", 0);
  s.SetAsString("value");
  // Copying from null clears the value only; members and name stay.
  s.CopyFrom(nullptr);
  EXPECT_EQ(s.AsString(), "");
  EXPECT_EQ(s.GetLocalMemberCount(), 1);
  EXPECT_EQ(s.Name(), "s");

  TOvIntegerParameter i;
  i.SetName("int");
  i.SetKind(2);
  i.SetAsInteger(0x00636261);  // the bytes a b c 0
  s.CopyFrom(&i);
  // Copying between classes moves the raw value bytes. The integer lies in memory as 61 62 63 00,
  // so the string gets four characters, the last being a zero character.
  EXPECT_EQ(s.AsString(), QString::fromLatin1("abc\0", 4));
  EXPECT_EQ(s.Name(), "int");
  EXPECT_EQ(s.Kind(), 2);
  EXPECT_EQ(s.GetLocalMemberCount(), 0);

  TOvHierarchicalPersistent notAParameter;
  s.SetAsString("keep");
  // The source's class is checked before anything is changed, so the old text survives the
  // refusal.
  EXPECT_EQ(errorCode([&] { s.CopyFrom(&notAParameter); }), 1301);
  EXPECT_EQ(s.AsString(), "keep");

  // copying from one's own member must not read a freed member
  TOvParameters holder;
  holder.SetName("holder");
  TOvParameter* inner = holder.AddOf<TOvParameters>("inner", 3);
  inner->AddOf<TOvStringParameter>("leaf", 1)->SetAsString("x");
  // The source is owned by the target, and replacing the target's members destroys it. The pointer
  // inner must not be used after this call.
  holder.CopyFrom(inner);
  EXPECT_EQ(holder.Name(), "inner");
  EXPECT_EQ(holder.Kind(), 3);
  ASSERT_EQ(holder.GetLocalMemberCount(), 1);
  EXPECT_EQ(holder.GetParam(0)->AsString(), "x");
  // Copying onto itself must not clear the members before they are read.
  holder.CopyFrom(&holder);
  EXPECT_EQ(holder.GetLocalMemberCount(), 1);
}

// Goes through the stream object itself instead of the byte-array helpers. Members keep their
// insertion order, so "b" stays before "a".
TEST(OvParamList, TwoMembersWriteAndReadBack) {
  TOvParameters list;
  list.AddOf<TOvStringParameter>("b", 2)->SetAsString("second?");
  list.AddOf<TOvFloatParameter>("a", 1)->SetAsFloat(-0.125);
  TOvVariantStream stream;
  stream.StoreObject(list);
  // Writing leaves the position at the end, so loading needs the rewind.
  stream.seek(0);
  TOvParameters back;
  stream.LoadObject(back);
  ASSERT_EQ(back.GetLocalMemberCount(), 2);
  EXPECT_EQ(back.GetParam(0)->Name(), "b");
  EXPECT_EQ(back.GetParam(0)->Kind(), 2);
  EXPECT_EQ(back.GetParam(0)->AsString(), "second?");
  EXPECT_EQ(back.GetParam(1)->AsFloat(), -0.125);
  // The parent link is not part of the record; loading has to set it to the object that received
  // the members.
  EXPECT_EQ(back.GetParam(1)->Parent(), &back);
}
