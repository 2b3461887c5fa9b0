/*
 * Checks the object stream from both ends: the exact bytes it writes and the values it reads back
 * from them. Most tests describe their data once, run the description through written to get
 * bytes, then through a Reader over those bytes. Errors are compared as text by way of messageOf.
 * The tests that stream whole objects use a small class chain, which the ObjectStreams fixture
 * registers before each test and unregisters after it.
 */
#include "SuperStream.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Adjacent literals in the calls are joined by the compiler, so the expected bytes can be split by
// field.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Writes with one description and returns the bytes.
QByteArray written(const std::function<void(TObjStream&)>& describe, int options = 0) {
  QBuffer buf;
  buf.open(QIODevice::ReadWrite);
  {
    // The inner block ends the stream's life before the bytes are taken from the buffer. An error
    // from describe passes through to the caller, where messageOf can catch it.
    TObjStream s(&buf, false, options);
    describe(s);
  }
  return buf.data();
}

// A stream over given bytes for reading.
struct Reader {
  // Declared before the stream so that it is destroyed after it; the stream holds a pointer to
  // this buffer.
  QBuffer buf;
  std::unique_ptr<TObjStream> s;
  explicit Reader(const QByteArray& bytes, int options = 0) {
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    s = std::make_unique<TObjStream>(&buf, false, options);
  }
};

// The fixed text for success lets a test compare in one step: a missing error shows up as a plain
// mismatch.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A small class chain: TShape (registered, v1) <- TBox (not registered) <- TLabel (registered, v7).
struct TShape : TObjStreamable {
  static const TObjClass& Class() {
    // A function-local static gives one description per class, so its address can serve as the
    // parent link of TBox. The last member creates an empty object when one is read.
    static const TObjClass c{QStringLiteral("TShape"), nullptr, [] { return std::make_shared<TShape>(); }};
    return c;
  }
  const TObjClass& ObjClass() const override { return Class(); }
  int32_t x = 0;
  // Sits in the base class, but only TLabel's procedure streams it and acts on it.
  bool stopAfterOwn = false;
};
// Describes itself and its parent but is left unregistered on purpose, so that the chain has a gap
// in the middle.
struct TBox : TShape {
  static const TObjClass& Class() {
    static const TObjClass c{QStringLiteral("TBox"), &TShape::Class(), [] { return std::make_shared<TBox>(); }};
    return c;
  }
  const TObjClass& ObjClass() const override { return Class(); }
};
struct TLabel : TBox {
  static const TObjClass& Class() {
    static const TObjClass c{QStringLiteral("TLabel"), &TBox::Class(), [] { return std::make_shared<TLabel>(); }};
    return c;
  }
  const TObjClass& ObjClass() const override { return Class(); }
  QString text;
};

class ObjectStreams : public ::testing::Test {
protected:
  void SetUp() override {
    // The same procedure serves both directions, with w telling which one. The closing 1 is the
    // version written before the class's data.
    OvRegisterObjClass(TShape::Class(), [](TObjStreamable* o, TObjStream& s, bool w, bool&, int32_t) {
      s.ExchangeItemList({TObjItem(static_cast<TShape*>(o)->x)}, w);
    }, 1);
    OvRegisterObjClass(TLabel::Class(), [](TObjStreamable* o, TObjStream& s, bool w, bool& cont, int32_t) {
      auto* l = static_cast<TLabel*>(o);
      s.ExchangeItemList({TObjItem(l->text), TObjItem(l->stopAfterOwn)}, w);
      // The flag is exchanged before it is tested, so a reader knows its value in time and stops
      // at the same point as the writer did.
      if (l->stopAfterOwn) cont = false;
    }, 7);
  }
  // Registrations outlive a test object, so they are taken back here and the next test can
  // register the classes again.
  void TearDown() override {
    OvUnregisterObjClass(TShape::Class());
    OvUnregisterObjClass(TLabel::Class());
  }
};

}  // namespace

TEST(TObjStreamItems, WireBytesOfTheKnownExamples) {
  int32_t one = 1;
  QString abc = QStringLiteral("abc"), empty;
  // 1 becomes 01000000 in little-endian order, and the text is its length 3 in four bytes followed
  // by the characters.
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(one), TObjItem(abc)}, true); }),
            hex("0100000003000000616263"));
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(empty)}, true); }), hex("00000000"));
  // Currency is a 64-bit count of ten-thousandths: 1.5 is 15000, hexadecimal 3A98, so the bytes
  // begin with 98 3A.
  OvCurrency money = OvCurrency::FromDouble(1.5);
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(money)}, true); }), hex("983A000000000000"));
  OvVariant bytes = OvVariant::ByteArray(hex("0A0B0C"));
  // The type code 2011 joins the array flag 2000 with the byte type 11; the bounds 0 and 2 follow,
  // then the three bytes.
  EXPECT_EQ(written([&](TObjStream& s) { s.PutVariant(bytes); }), hex("11200000" "00000000" "02000000" "0A0B0C"));
  std::shared_ptr<TObjStreamable> nil;
  // A nil object is an empty class name, a single zero byte. With identity tracking it is the
  // marker 7FFFFFFF instead.
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(nil)}, true); }), hex("00"));
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(nil)}, true); }, ooTrackIdentity), hex("FFFFFF7F"));
}

TEST(TObjStreamItems, EveryKindRoundTripsThroughOneDescription) {
  int32_t i = -7;
  bool b = true;
  char c = 'Z';
  OvExtended e = OvExtended::FromDouble(3.25);
  OvShortString ss(QStringLiteral("Žluťoučký"));
  // The length is given because the data holds a zero byte, where a plain C string would end: 3 +
  // 1 + 5 makes 9.
  QByteArray pchar("raw\0bytes", 9);
  char16_t wc = u'ř';
  QString ls = QStringLiteral("Příliš žluťoučký kůň");
  OvCurrency cur = OvCurrency::FromRaw(-123456789);
  OvVariant var(42);
  float f = 2.5f;
  double d = -1e300;
  // Captures by reference, so the same list writes the variables first and fills them later.
  auto describe = [&](TObjStream& s, bool w) {
    // The float and the double go in by address as raw items of 4 and 8 bytes.
    s.ExchangeTypedItems({i, b, c, e, ss, pchar, wc, ls, cur, var, TObjItem(okRaw4, &f), TObjItem(okRaw8, &d)},
                         {}, w);
  };
  const QByteArray bytes = written([&](TObjStream& s) { describe(s, true); });
  // PChar: Int32 length then the characters without a terminator.
  EXPECT_TRUE(bytes.contains(hex("09000000") + QByteArray("raw\0bytes", 9)));
  // The tuple holds copies, so clearing the variables in the next line does not touch the values
  // to compare with.
  const auto saved = std::make_tuple(i, b, c, e, ss.Text(), pchar, wc, ls, cur, var, f, d);
  i = 0; b = false; c = 0; e = {}; ss.Set({}); pchar.clear(); wc = 0; ls.clear(); cur = {}; var.Clear(); f = 0; d = 0;
  Reader r(bytes);
  describe(*r.s, false);
  EXPECT_EQ(std::make_tuple(i, b, c, e, ss.Text(), pchar, wc, ls, cur, var, f, d), saved);
  // Reading must use up exactly the bytes that were written, no fewer.
  EXPECT_TRUE(r.buf.atEnd());
}

TEST(TObjStreamItems, KindsWithoutAnEncodingAreRefusedWithTheirMessages) {
  int32_t dummy = 0;
  QString ws = QStringLiteral("wide");
  // A null message means that the kind is not refused in that direction, so the check is skipped.
  struct Case { int kind; const char* writeItem; const char* readItem; const char* inArray; };
  const Case cases[] = {
      {okPointer, "Can't stream raw pointers.", "Can't read in pointers.", "Can't stream raw pointers."},
      {okClass, "Can't write class objects.", "Can't read in class objects.", "Can't write class objects."},
      {okPWideChar, "Pointers to wide char not supported yet.", "Can't read in pointers to wide char.",
       "Pointers to wide char not supported yet."},
      {okInterface, "Interface not supported yet.", "Can't read in interfaces.", "Interface not supported yet."},
      {okWideString, nullptr, "Can't read in wide strings.", "Wide string not supported yet."},
      {okVariant, nullptr, nullptr, "Variant not supported yet."},
  };
  for (const auto& c : cases) {
    // The wide string needs a real object because it is written for real at the end of the test;
    // the refused kinds get a placeholder.
    void* addr = c.kind == okWideString ? static_cast<void*>(&ws) : static_cast<void*>(&dummy);
    if (c.writeItem) {
      EXPECT_EQ(messageOf([&] { written([&](TObjStream& s) { s.ExchangeItems({TObjItem(c.kind, addr)}, true); }); }),
                c.writeItem);
    }
    if (c.readItem) {
      // Enough zero bytes are supplied that the refusal cannot be confused with a read past the
      // end.
      Reader r(QByteArray(16, '\0'));
      EXPECT_EQ(messageOf([&] { r.s->ExchangeItems({TObjItem(c.kind, addr)}, false); }), c.readItem);
    }
    for (bool w : {true, false}) {
      // The leading count 1 matches the count passed in, so the element kind is what gets refused.
      // The buffer is read-only even for the writing pass, so the refusal must also win over a
      // failed write.
      Reader r(hex("01000000") + QByteArray(16, '\0'));
      EXPECT_EQ(messageOf([&] { r.s->ExchangeArrays({TObjItem(c.kind, addr)}, {1}, w); }), c.inArray) << c.kind;
    }
  }
  // The wide string is written as UTF-16LE with its byte count.
  EXPECT_EQ(written([&](TObjStream& s) { s.ExchangeItems({TObjItem(okWideString, &ws)}, true); }),
            hex("08000000") + QByteArray("w\0i\0d\0e\0", 8));
}

TEST(TObjStreamArrays, CountedArraysRoundTripAndCheckTheCount) {
  int32_t ints[3] = {1, -2, 3};
  bool flags[2] = {true, false};
  OvShortString names[2] = {QStringLiteral("a"), QStringLiteral("bcd")};
  QString longs[2] = {QStringLiteral("x"), QString()};
  double reals[2] = {0.5, -8};
  const QByteArray bytes = written([&](TObjStream& s) {
    // Each array is given by its first element, with its length in the second list. The doubles
    // are passed as okInteger and turned into 8-byte raw elements by the override in the third
    // list.
    s.ExchangeTypedArrays({ints[0], flags[0], names[0], longs[0], TObjItem(okInteger, reals)}, {3, 2, 2, 2, 2},
                          {okNoOverride, okNoOverride, okNoOverride, okNoOverride, okRaw8}, true);
  });
  // Four bytes of count and three integers make 16; -2 is FEFFFFFF.
  EXPECT_EQ(bytes.left(16), hex("03000000" "01000000" "FEFFFFFF" "03000000"));
  EXPECT_EQ(bytes.mid(16, 6), hex("02000000" "0100"));
  // The count takes 4 bytes, "a" with its length byte 2 and "bcd" 4, ten in all.
  EXPECT_EQ(bytes.mid(22, 4 + 2 + 4), hex("02000000" "0161" "03626364").left(10));

  int32_t ints2[3] = {};
  bool flags2[2] = {};
  OvShortString names2[2];
  // Starts with other text so that the empty string on the stream has to overwrite it.
  QString longs2[2] = {QStringLiteral("junk"), QStringLiteral("junk")};
  double reals2[2] = {};
  Reader r(bytes);
  r.s->ExchangeTypedArrays({ints2[0], flags2[0], names2[0], longs2[0], TObjItem(okInteger, reals2)}, {3, 2, 2, 2, 2},
                           {okNoOverride, okNoOverride, okNoOverride, okNoOverride, okRaw8}, false);
  EXPECT_TRUE(std::equal(ints, ints + 3, ints2));
  EXPECT_EQ(flags2[0], true);
  EXPECT_EQ(names2[1].Text(), QStringLiteral("bcd"));
  EXPECT_EQ(longs2[0], QStringLiteral("x"));
  EXPECT_TRUE(longs2[1].isEmpty());
  EXPECT_EQ(reals2[1], -8.0);

  // A different count on the stream fails before any element is read.
  Reader wrong(bytes);
  EXPECT_EQ(messageOf([&] { wrong.s->ExchangeArrays({ints2[0]}, {2}, false); }), "object count differs from expected.");
  // Only the four-byte count, 3 where 2 was expected, has been consumed.
  EXPECT_EQ(wrong.buf.pos(), 4);
}

TEST(TObjStreamVariants, ScalarsAndArraysRoundTrip) {
  // The bounds run from -1 to 1, so the lower bound has to travel with the data and cannot be
  // taken as 0.
  OvVariant nested = OvVariant::CreateArray(-1, 1, varVariant);
  nested.SetElement(-1, OvVariant(QStringLiteral("čtyři")));
  nested.SetElement(0, OvVariant(2.5));
  nested.SetElement(1, OvVariant::Null());
  OvVariant ints = OvVariant::CreateArray(5, 7, varInteger);
  // Only the middle element is set; the other two must come back with their initial values.
  ints.SetElement(6, OvVariant(99));
  const QList<OvVariant> values = {OvVariant(),
                                   OvVariant::Null(),
                                   OvVariant::Smallint(-3),
                                   OvVariant(123456),
                                   OvVariant::Single(0.25f),
                                   OvVariant(1e-300),
                                   OvVariant(OvCurrency::FromRaw(15000)),
                                   OvVariant::Date(45000.5),
                                   OvVariant(QStringLiteral("olé")),
                                   OvVariant::Error(-2147467259),
                                   OvVariant(true),
                                   OvVariant::Byte(200),
                                   OvVariant::String(QStringLiteral("long")),
                                   OvVariant::ByteArray(QByteArray()),
                                   ints,
                                   nested};
  for (const OvVariant& v : values) {
    const QByteArray bytes = written([&](TObjStream& s) { s.PutVariant(v); });
    Reader r(bytes);
    OvVariant back;
    r.s->GetVariant(back);
    // The type is checked apart from the value, so a change of type is reported by name.
    EXPECT_EQ(back.VarType(), v.VarType()) << OvVariant::TypeName(v.VarType()).toStdString();
    EXPECT_TRUE(back == v) << v.ToString().toStdString();
    EXPECT_TRUE(r.buf.atEnd());
  }
  // Dates travel as text in the current (Czech) locale.
  const QByteArray date = written([&](TObjStream& s) { s.PutVariant(OvVariant::Date(2.0)); });
  EXPECT_EQ(date.left(4), hex("07000000"));
  // Day 0 is 30 December 1899, so day 2 is the first of January 1900. The four bytes between the
  // type code and the text are left out of the check.
  EXPECT_EQ(date.mid(8), QByteArray("01.01.1900"));
}

TEST(TObjStreamVariants, UnsupportedTypesAreRefused) {
  EXPECT_EQ(messageOf([] { written([](TObjStream& s) { s.PutVariant(OvVariant::Unknown(nullptr)); }); }),
            "This kind of variant not supported yet.");
  // Hexadecimal 63 is 99, the number the message has to end with.
  Reader r(hex("63000000"));
  OvVariant v;
  EXPECT_EQ(messageOf([&] { r.s->GetVariant(v); }), "This kind of variant not supported yet. 99");
  // Bounds that make no array and a byte array longer than the data.
  Reader bad(hex("0C200000" "05000000" "01000000"));
  EXPECT_NE(messageOf([&] { bad.s->GetVariant(v); }), "(no error)");
  // Bounds 0 to 7FFFFFFF claim 2147483648 bytes, one more than an Int32 can count, while only two
  // follow.
  Reader shortBytes(hex("11200000" "00000000" "FFFFFF7F" "0102"));
  EXPECT_EQ(messageOf([&] { shortBytes.s->GetVariant(v); }), "Fixed read failed -- incorrect number of bytes read.");
}

TEST_F(ObjectStreams, ClassChainWritesVersionsOfRegisteredClassesOnly) {
  TLabel label;
  label.x = 5;
  label.text = QStringLiteral("ab");
  const QByteArray bytes = written([&](TObjStream& s) { s.PutObject(&label); });
  // In order: the name with its length byte, version 7, text length 2 and "ab", the flag 00, then
  // TShape's version 1 and x. TBox leaves nothing, and a class's own data comes before its
  // ancestor's.
  EXPECT_EQ(bytes, QByteArray("\x06TLabel", 7) + hex("07000000" "02000000") + "ab" + hex("00") +
                       hex("01000000" "05000000"));
  Reader r(bytes);
  auto back = std::dynamic_pointer_cast<TLabel>(r.s->FetchObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, QStringLiteral("ab"));
  EXPECT_EQ(back->x, 5);

  // A procedure that clears Continue stops the ancestors on both sides.
  label.stopAfterOwn = true;
  const QByteArray stopped = written([&](TObjStream& s) { s.PutObject(&label); });
  // Name 7, version 4, text 4 + 2 and flag 1 make 18 bytes, with nothing from TShape.
  EXPECT_EQ(stopped.size(), 7 + 4 + 6 + 1);
  Reader r2(stopped);
  auto back2 = std::dynamic_pointer_cast<TLabel>(r2.s->FetchObject());
  ASSERT_TRUE(back2);
  // The writer's x was 5; it was not sent, so the new object keeps its initial 0.
  EXPECT_EQ(back2->x, 0);
  EXPECT_TRUE(r2.buf.atEnd());
}

TEST_F(ObjectStreams, IdentityTrackingWritesAnObjectOnceThenItsIndex) {
  auto shape = std::make_shared<TShape>();
  shape->x = 9;
  std::shared_ptr<TObjStreamable> a = shape, b = shape, nil;
  auto describe = [&](TObjStream& s, bool w) { s.ExchangeItems({TObjItem(a), TObjItem(nil), TObjItem(b)}, w); };
  const QByteArray bytes = written([&](TObjStream& s) { describe(s, true); }, ooTrackIdentity);
  // FFFFFFFF announces a new object, followed by its class name, version and data. Then come the
  // nil marker and, for the second pointer, index 0 of the first object.
  EXPECT_EQ(bytes, hex("FFFFFFFF") + QByteArray("\x06TShape", 7) + hex("01000000" "09000000") + hex("FFFFFF7F") +
                       hex("00000000"));
  // Both pointers are emptied first, so that their equality below can come only from the reading.
  a.reset();
  b.reset();
  Reader r(bytes, ooTrackIdentity);
  describe(*r.s, false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(nil, nullptr);
  // Without tracking the same object is written twice in full.
  b = a;
  const QByteArray plain = written([&](TObjStream& s) { s.ExchangeItems({TObjItem(a), TObjItem(b)}, true); });
  // Name 7 plus version and value 8, twice; there is no marker in front.
  EXPECT_EQ(plain.size(), 2 * (7 + 8));
  // ForgetObjects empties the table: the next write is a new object again.
  const QByteArray forgot = written([&](TObjStream& s) {
    s.PutObject(a.get());
    s.ForgetObjects();
    s.PutObject(a.get());
  }, ooTrackIdentity);
  // Each object now takes 4 more bytes for the marker of a new object, 19 instead of 15.
  EXPECT_EQ(forgot.size(), 2 * (4 + 7 + 8));
}

TEST_F(ObjectStreams, UnregisteredClassesAndObjectsByProcedure) {
  TBox box;  // TBox itself has no registration
  EXPECT_EQ(messageOf([&] { written([&](TObjStream& s) { s.PutObject(&box); }); }),
            "Trying to write unregistered class (TBox).");
  Reader r(QByteArray("\x05TNone", 6) + hex("01000000"));
  // The name itself reads well; the error comes from finding no registration under it.
  EXPECT_EQ(messageOf([&] { r.s->FetchObject(); }), "Cannot read - unregistered class (TNone).");

  // By procedure: the name, no version for the procedure, then registered ancestors.
  box.x = 3;
  // Starts at a value the test does not pass, so 42 proves that the procedure was called with the
  // given version.
  int32_t seen = -1;
  auto proc = [&](TObjStreamable*, TObjStream& s, bool w, bool&, int32_t v) {
    seen = v;
    int32_t marker = 0x55;
    s.ExchangeItemList({TObjItem(marker)}, w);
  };
  const QByteArray bytes = written([&](TObjStream& s) { s.PutObjectBy(&box, proc, 42); });
  // The 42 is missing from the bytes: it only reaches the procedure. After the marker 55 come
  // TShape's version 1 and x.
  EXPECT_EQ(bytes, QByteArray("\x04TBox", 5) + hex("55000000" "01000000" "03000000"));
  EXPECT_EQ(seen, 42);
  TBox target;
  // Skips the five bytes of the class name, because FetchObjectBy gets its object from the caller
  // and starts at the data.
  Reader rb(bytes.mid(5));
  int32_t version = 8;
  rb.s->FetchObjectBy(&target, proc, version);
  EXPECT_EQ(target.x, 3);
  // The 8 set beforehand has been replaced by 1, the only version these bytes hold.
  EXPECT_EQ(version, 1);
}

TEST_F(ObjectStreams, TruncatedInputFailsCleanlyAtEveryLength) {
  TLabel label;
  label.text = QStringLiteral("text");
  OvVariant v = OvVariant::CreateArray(0, 1, varVariant);
  v.SetElement(0, OvVariant(QStringLiteral("s")));
  v.SetElement(1, OvVariant(1.0));
  QString s = QStringLiteral("long string");
  const QByteArray full = written([&](TObjStream& st) {
    st.PutObject(&label);
    st.PutVariant(v);
    // The long string comes last, so even a cut of one byte leaves some read short.
    st.ExchangeItemList({TObjItem(s)}, true);
  });
  // Tries every cut from no bytes at all to one byte short of the full length.
  for (int len = 0; len < full.size(); ++len) {
    Reader r(full.left(len));
    const std::string m = messageOf([&] {
      // The reads must follow the order of the writes. Whichever of them meets the cut, the same
      // message is expected.
      r.s->FetchObject();
      OvVariant back;
      r.s->GetVariant(back);
      QString str;
      r.s->ExchangeItemList({TObjItem(str)}, false);
    });
    EXPECT_EQ(m, "Fixed read failed -- incorrect number of bytes read.") << "length " << len;
  }
}
