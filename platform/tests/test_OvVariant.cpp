/*
 * Pins down number, date and text conversions by exact expected values, and then the variant that
 * combines them. Extended floats are compared with known bytes and, on x86, with the processor's
 * own format. Currency is an integer count of ten-thousandths, and texts use a decimal comma and
 * day.month.year dates. For the values tried, the variant follows the same rounding and text forms
 * as the separate types, and reports a failed conversion with EConvertError.
 */
#include "OvVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
// Exactly the ten bytes of the format: a 64-bit mantissa, lowest byte first, then 15 exponent bits
// with the sign on top.
QByteArray extBytes(double v) {
  const OvExtended e = OvExtended::FromDouble(v);
  return QByteArray(reinterpret_cast<const char*>(e.Bytes.data()), 10);
}
}  // namespace

TEST(OvExtended, KnownEncodings) {
  // For -2.5, which is -1.25 * 2^1, the mantissa starts with a0, the exponent is 3fff + 1 = 4000,
  // and the sign makes it c000, stored as 00 c0. The smallest denormal double, 2^-1074, is a
  // normal value here, with exponent 3fff - 1074 = 3bcd.
  struct Case {
    double value;
    const char* hex;
  } cases[] = {
      {0.0, "00000000000000000000"},
      {-0.0, "00000000000000000080"},
      {1.0, "0000000000000080ff3f"},
      {-2.5, "00000000000000a000c0"},
      {0.1, "00d0cccccccccccc fb3f"},
      {std::numeric_limits<double>::infinity(), "0000000000000080ff7f"},
      {std::numeric_limits<double>::denorm_min(), "0000000000000080cd3b"},
  };
  for (const auto& c : cases) {
    const QByteArray expected = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
    EXPECT_EQ(extBytes(c.value).toHex(), expected.toHex()) << c.value;
    EXPECT_EQ(OvExtended::FromBytes(expected.constData()).ToDouble(), c.value);
  }
  // Kept out of the table because a NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(OvExtended::FromDouble(std::nan("")).ToDouble()));
}

TEST(OvExtended, NarrowingRoundsToNearestEven) {
  // Builds the value from its parts, since these mantissas have more bits than a double could
  // supply. Shifting keeps the byte order independent of the machine.
  auto make = [](uint64_t mantissa, uint16_t exp) {
    OvExtended e;
    for (int i = 0; i < 8; ++i) e.Bytes[i] = uint8_t(mantissa >> (8 * i));
    e.Bytes[8] = uint8_t(exp);
    e.Bytes[9] = uint8_t(exp >> 8);
    return e;
  };
  // The leading 1 is stored explicitly, in bit 63. A double keeps 53 of the 64 mantissa bits, so
  // the low 11 are rounded away: 0x800 is one ulp of the double and 0x400 is half of it.
  const uint64_t one = uint64_t(1) << 63;
  // 1 + half an ulp of a double: a tie, rounds to the even 1.0
  EXPECT_EQ(make(one | 0x400, 0x3FFF).ToDouble(), 1.0);
  // 1 + ulp + half an ulp: a tie, rounds up to the even 1 + 2 ulp
  EXPECT_EQ(make(one | 0xC00, 0x3FFF).ToDouble(), 1.0 + 2 * std::numeric_limits<double>::epsilon());
  // just above the tie rounds up
  EXPECT_EQ(make(one | 0x401, 0x3FFF).ToDouble(), 1.0 + std::numeric_limits<double>::epsilon());
  // too large for a double, too small for a double
  EXPECT_TRUE(std::isinf(make(one, 0x3FFF + 2000).ToDouble()));
  // 2^-2000 lies far below the smallest denormal, so nothing is left but zero.
  EXPECT_EQ(make(one, 0x3FFF - 2000).ToDouble(), 0.0);
  // an all-ones mantissa at the largest double exponent carries into infinity
  EXPECT_TRUE(std::isinf(make(~uint64_t(0), 0x3FFF + 1023).ToDouble()));
}

#if defined(__x86_64__) || defined(__i386__)
// The hardware format is the reference where it exists.
TEST(OvExtended, AgreesWithTheHardwareFormat) {
  // A fixed seed repeats the same values in each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Random bits, not random numbers, so that all exponents turn up, denormals included.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    if (std::isnan(d)) continue;
    long double ld = d;
    unsigned char hw[16] = {};
    std::memcpy(hw, &ld, 10);
    ASSERT_EQ(std::memcmp(OvExtended::FromDouble(d).Bytes.data(), hw, 10), 0) << d;
    // random extended values (normal range and the edges of double's range)
    OvExtended e;
    // The top bit is forced on because a normal extended value must have it.
    const uint64_t m = rng() | (uint64_t(1) << 63);
    // The exponents run from 1100 below the bias to 1099 above it, a little past both ends of
    // double's range, so overflow to infinity and rounding into denormals and zero are met too.
    const uint16_t exp = uint16_t((0x3FFF - 1100 + int(rng() % 2200)) | ((rng() & 1) << 15));
    std::memcpy(e.Bytes.data(), &m, 8);
    std::memcpy(e.Bytes.data() + 8, &exp, 2);
    long double x;
    std::memset(&x, 0, sizeof x);
    std::memcpy(&x, e.Bytes.data(), 10);
    ASSERT_EQ(e.ToDouble(), double(x)) << i;
  }
}
#endif

TEST(OvCurrency, ScalesAndRoundsHalfToEven) {
  EXPECT_EQ(OvCurrency::FromDouble(1.23456).Raw, 12346);
  EXPECT_EQ(OvCurrency::FromDouble(-1.23456).Raw, -12346);
  EXPECT_EQ(OvCurrency::FromDouble(1.5).Raw, 15000);
  EXPECT_EQ(OvRoundHalfEven(2.5), 2);
  EXPECT_EQ(OvRoundHalfEven(3.5), 4);
  EXPECT_EQ(OvRoundHalfEven(-2.5), -2);
  EXPECT_EQ(OvCurrency::FromDouble(0.00025).Raw, 2);  // 2.5 ten-thousandths
  EXPECT_THROW(OvCurrency::FromDouble(1e300), EConvertError);
  EXPECT_THROW(OvCurrency::FromDouble(std::nan("")), EConvertError);
  // The value is -2.5; Trunc cuts towards zero, where rounding down would give -3.
  EXPECT_EQ(OvCurrency::FromRaw(-25000).Trunc(), -2);
}

TEST(OvTextForms, FloatGeneralFormUsesTheSystemSeparator) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1.5, "1,5"},
      {-0.5, "-0,5"},
      {100, "100"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1,5E-7"},
      {1e20, "1E20"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
  };
  // Fifteen significant digits are written, and a number with more digits before the comma
  // switches to the exponent form, as the 16-digit row does. On the small side 0.0001 is still
  // written out and 0.00001 is not. Digits beyond the fifteenth are lost, hence the relative
  // tolerance when reading back.
  for (const auto& c : cases) {
    EXPECT_EQ(OvFloatToStr(c.value), QString::fromUtf8(c.text)) << c.value;
    double back = -1;
    ASSERT_TRUE(OvTryStrToFloat(QString::fromUtf8(c.text), back)) << c.text;
    EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14);
  }
  EXPECT_EQ(OvFloatToStr(1.5, u'.'), "1.5");
}

TEST(OvTextForms, ParsingRejectsWhatIsNotANumber) {
  double d = 0;
  // The point is refused because the separator is a comma. Blanks are allowed around a number but
  // not within it.
  for (const char* bad : {"", "abc", "1.5", "1,5,5", "1e", "--1", "1 000", "0x10"}) EXPECT_FALSE(OvTryStrToFloat(bad, d)) << bad;
  for (const char* good : {" 1,5 ", "+2", "-3e2", ",5", "5,"}) EXPECT_TRUE(OvTryStrToFloat(good, d)) << good;
  EXPECT_THROW(OvStrToFloat("x"), EConvertError);

  int32_t i = 0;
  EXPECT_TRUE(OvTryStrToInt("$FF", i));
  EXPECT_EQ(i, 255);
  EXPECT_TRUE(OvTryStrToInt(" -2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  // Integers are stricter than floats: a leading blank passes, as above, but a trailing one does
  // not. 2147483648 is one past the largest 32-bit value and must fail, not wrap.
  for (const char* bad : {"", "2147483648", "1.5", "12a", "- 1", "1 "}) EXPECT_FALSE(OvTryStrToInt(bad, i)) << bad;
  EXPECT_THROW(OvStrToInt("abc"), EConvertError);
}

TEST(OvTextForms, CurrencyAndDates) {
  EXPECT_EQ(OvCurrToStr(OvCurrency::FromRaw(15000)), "1,5");
  EXPECT_EQ(OvCurrToStr(OvCurrency::FromRaw(-12346)), "-1,2346");
  // The lowest value has no positive counterpart in 64 bits, so it cannot be formatted by simply
  // negating it first.
  EXPECT_EQ(OvCurrToStr(OvCurrency::FromRaw(INT64_MIN)), "-922337203685477,5808");
  OvCurrency c;
  EXPECT_TRUE(OvTryStrToCurr("2,5", c));
  EXPECT_EQ(c.Raw, 25000);

  EXPECT_EQ(OvDateTimeToStr(0), "30.12.1899");
  EXPECT_EQ(OvDateTimeToStr(46037.75), "15.01.2026 18:00:00");
  // Days count from 30.12.1899 and the fraction is the time of day, even for negative values:
  // -1.25 is day -1 plus a quarter of a day, so 6:00 on the 29th, not 18:00 on the 28th. At
  // midnight the time is left out.
  EXPECT_EQ(OvDateTimeToStr(-1.25), "29.12.1899 6:00:00");
  for (double v : {0.0, 46037.75, 2.5, -1.25, 73050.0}) EXPECT_EQ(OvStrToDateTime(OvDateTimeToStr(v)), v);
  EXPECT_EQ(OvStrToDateTime("1.2.2026"), 46054);
  EXPECT_EQ(OvStrToDateTime("12:00"), 0.5);
  EXPECT_EQ(OvStrToDateTime("1.2.26"), 46054);
  for (const char* bad : {"", "31.2.2026", "abc", "1.2.2026 25:00"}) EXPECT_THROW(OvStrToDateTime(bad), EConvertError) << bad;
}

TEST(OvVariant, ConversionsFollowTheRunTimeRules) {
  EXPECT_EQ(OvVariant().ToString(), "");
  EXPECT_EQ(OvVariant(42).ToString(), "42");
  EXPECT_EQ(OvVariant(2.5).ToString(), "2,5");
  EXPECT_EQ(OvVariant(true).ToString(), "True");
  EXPECT_EQ(OvVariant(OvCurrency::FromRaw(12345)).ToString(), "1,2345");
  EXPECT_EQ(OvVariant::Date(1.5).ToString(), "31.12.1899 12:00:00");

  EXPECT_EQ(OvVariant(2.5).ToInteger(), 2);
  EXPECT_EQ(OvVariant(3.5).ToInteger(), 4);
  // True converts to -1, with all bits set, not to 1.
  EXPECT_EQ(OvVariant(true).ToInteger(), -1);
  EXPECT_EQ(OvVariant("17").ToInteger(), 17);
  // The text is read as a number first and then rounded half to even, so "2,5" gives 2 just as 2.5
  // does.
  EXPECT_EQ(OvVariant("2,5").ToInteger(), 2);
  EXPECT_EQ(OvVariant().ToInteger(), 0);
  EXPECT_EQ(OvVariant(OvCurrency::FromRaw(25000)).ToInteger(), 2);

  EXPECT_EQ(OvVariant("1,25").ToDouble(), 1.25);
  EXPECT_EQ(OvVariant(OvCurrency::FromRaw(5)).ToDouble(), 0.0005);
  EXPECT_EQ(OvVariant(1.23456).ToCurrency().Raw, 12346);
  EXPECT_EQ(OvVariant(7).ToCurrency().Raw, 70000);

  EXPECT_TRUE(OvVariant("true").ToBoolean());
  EXPECT_FALSE(OvVariant("False").ToBoolean());
  EXPECT_TRUE(OvVariant(-3).ToBoolean());
  EXPECT_TRUE(OvVariant("2").ToBoolean());

  EXPECT_EQ(OvVariant("1.2.2026").ToDate(), 46054);
  EXPECT_EQ(OvVariant(3).AsType(varDate), OvVariant::Date(3));
  EXPECT_EQ(OvVariant(300).AsType(varSmallint).VarType(), varSmallint);
  EXPECT_EQ(OvVariant("12").AsType(varByte), OvVariant::Byte(12));
}

TEST(OvVariant, FailedConversionsRaiseTheConversionError) {
  // Null is refused where an empty variant converts to "" or 0. Numbers outside the target's range
  // raise the error and are not cut down: 70000 does not fit 16 signed bits, nor 256 a byte.
  struct Case {
    OvVariant value;
    uint16_t to;
  } cases[] = {
      {OvVariant::Null(), varOleStr},  {OvVariant::Null(), varInteger}, {OvVariant("abc"), varInteger},
      {OvVariant("abc"), varDouble},   {OvVariant("abc"), varBoolean},  {OvVariant("abc"), varDate},
      {OvVariant(1e12), varInteger},   {OvVariant(70000), varSmallint}, {OvVariant(256), varByte},
      {OvVariant(1e300), varCurrency}, {OvVariant::Error(5), varInteger},
      {OvVariant::ByteArray("ab"), varOleStr},
  };
  for (const auto& c : cases) EXPECT_THROW(c.value.AsType(c.to), EConvertError) << OvVariant::TypeName(c.value.VarType()).toStdString() << " -> " << c.to;
  try {
    OvVariant::Null().ToString();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "Could not convert variant of type (Null) into type (String)");
  }
}

TEST(OvVariant, ArraysHaveBoundsAndAnElementType) {
  OvVariant a = OvVariant::CreateArray(1, 3, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_EQ(a.LowBound(), 1);
  EXPECT_EQ(a.HighBound(), 3);
  // The value is converted to the element type on the way in, so the text "5" is read back as the
  // integer 5.
  a.SetElement(2, OvVariant("5"));
  EXPECT_EQ(a.Element(2), OvVariant(5));
  EXPECT_EQ(a.Element(1), OvVariant(0));
  EXPECT_THROW(a.Element(0), EConvertError);
  EXPECT_THROW(a.SetElement(4, OvVariant(1)), EConvertError);

  OvVariant copy = a;  // value semantics
  copy.SetElement(1, OvVariant(9));
  EXPECT_EQ(a.Element(1), OvVariant(0));

  // The argument is the new upper bound, not a count: the low bound stays 1, the old elements are
  // kept and one is added.
  a.Redim(4);
  EXPECT_EQ(a.HighBound(), 4);
  EXPECT_EQ(a.Element(2), OvVariant(5));
  // One byte comes out for each element, not four: 0, 5, 0 and the new 0. The length is given
  // because the zero bytes would end a C string.
  EXPECT_EQ(a.ArrayBytes(), QByteArray("\x00\x05\x00\x00", 4));

  OvVariant b = OvVariant::ByteArray(QByteArray("\x01\xFF", 2));
  EXPECT_EQ(b.VarType(), varArray | varByte);
  EXPECT_EQ(b.Element(1), OvVariant::Byte(255));
  // An upper bound one below the lower makes a valid array with no elements; the bounds 5 and 2 at
  // the end lie further apart and are refused.
  OvVariant empty = OvVariant::CreateArray(0, -1, varByte);
  EXPECT_EQ(empty.ElementCount(), 0);
  EXPECT_TRUE(empty.IsArray());

  OvVariant v = OvVariant::CreateArray(0, 1, varVariant);
  v.SetElement(0, OvVariant("x"));
  EXPECT_EQ(v.Element(0).VarType(), varOleStr);
  // An element not yet set is an empty variant here, where the integer array above gives 0.
  EXPECT_TRUE(v.Element(1).IsEmpty());
  EXPECT_THROW(OvVariant().LowBound(), EConvertError);
  EXPECT_THROW(OvVariant::CreateArray(5, 2, varByte), EConvertError);
}
