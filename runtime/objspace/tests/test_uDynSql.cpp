#include "uDynSql.h"
#include "uSqlValues.h"

#include <QDate>
#include <gtest/gtest.h>

#include <limits>

namespace {
std::string str(const QString& s) { return s.toStdString(); }
}

TEST(OvPrepareDynamicSql, ReplacesPrefixAndTurnsNamesIntoPlaceholders) {
  struct Case {
    const char* statement;
    const char* text;
    QStringList names;
  } cases[] = {
      {"insert into {F}sourcegroups (id) values (:id)", "insert into F01sourcegroups (id) values (?)", {"id"}},
      {"select * from {F}a join {F}b on a.x = b.x", "select * from F01a join F01b on a.x = b.x", {}},
      {"update t set a = :v, b = :V where id = :v", "update t set a = ?, b = ? where id = ?", {"v", "V", "v"}},
      {"select ':x' from t where a = :a", "select ':x' from t where a = ?", {"a"}},
      {"select 'it''s :x' from t", "select 'it''s :x' from t", {}},
      {"select \"odd :name\" from t", "select \"odd :name\" from t", {}},
      {"select 1 -- :gone ?\nfrom t where a = :a", "select 1 -- :gone ?\nfrom t where a = ?", {"a"}},
      {"select /* :gone ? */ a from t", "select /* :gone ? */ a from t", {}},
      {"select a::text, :_b1$ from t", "select a::text, ? from t", {"_b1$"}},
      {"select a || '-' || b from t where c = :c1", "select a || '-' || b from t where c = ?", {"c1"}},
      {"select 1 from t -- no end of line", "select 1 from t -- no end of line", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    TOvPreparedSql out;
    QString error;
    ASSERT_TRUE(OvPrepareDynamicSql(QString::fromUtf8(c.statement), QStringLiteral("F01"), out, error)) << str(error);
    EXPECT_EQ(str(out.Text), c.text);
    EXPECT_EQ(out.Names, c.names);
  }
}

TEST(OvPrepareDynamicSql, RefusesTextsThatCannotBeBoundSafely) {
  const char* statements[] = {
      "select * from t where id = ?",  // positional places would shift the named ones
      "select 'open from t",
      "select \"open from t",
      "select /* open from t",
  };
  for (const char* statement : statements) {
    TOvPreparedSql out;
    out.Text = QStringLiteral("untouched");
    QString error;
    EXPECT_FALSE(OvPrepareDynamicSql(QString::fromUtf8(statement), QString(), out, error)) << statement;
    EXPECT_FALSE(error.isEmpty()) << statement;
    EXPECT_EQ(out.Text, QStringLiteral("untouched"));
  }
}

// Values from the database: the member class follows the value, NULL the
// column's declared type; the value arrives unchanged.
TEST(OvDynSqlValues, ValuesBecomeMembersOfTheirType) {
  const qint64 big = (qint64(1) << 62) + 3;  // beyond a double's 53 bits
  struct Case {
    const char* what;
    QVariant value;
    QMetaType declared;
    int typeCode;
    const char* text;
  } cases[] = {
      {"text", QVariant(QStringLiteral("Příliš")), QMetaType::fromType<QString>(), 1, "Příliš"},
      {"int", QVariant(42), QMetaType::fromType<int>(), 3, "42"},
      {"small int64", QVariant(qint64(-7)), QMetaType::fromType<int>(), 3, "-7"},
      {"int64 at the int32 edge", QVariant(qint64(std::numeric_limits<int32_t>::min())), QMetaType::fromType<qint64>(),
       3, "-2147483648"},
      {"large int64", QVariant(big), QMetaType::fromType<qint64>(), 6, nullptr},
      {"double", QVariant(2.25), QMetaType::fromType<double>(), 6, "2,25"},
      {"bool", QVariant(true), QMetaType::fromType<bool>(), 5, "A"},
      {"date", QVariant(QDate(2024, 2, 29)), QMetaType::fromType<QDate>(), 9, "29.02.2024"},
      {"bytes", QVariant(QByteArray("\x00\x01", 2)), QMetaType::fromType<QByteArray>(), 13, nullptr},
      {"null text", QVariant(QMetaType::fromType<QString>()), QMetaType::fromType<QString>(), 1, ""},
      {"null int", QVariant(), QMetaType::fromType<int>(), 3, "0"},
      {"null double", QVariant(QMetaType::fromType<double>()), QMetaType::fromType<double>(), 6, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto member = TOvParameter::Create(OvParamClassForValue(c.value, c.declared), QStringLiteral("X"), pkResult);
    if (c.value.isNull()) member->SetAsString(QStringLiteral("1"));  // something NULL must clear
    OvSetParamValue(*member, c.value);
    EXPECT_EQ(member->TypeCode(), c.typeCode);
    if (c.text) {
      EXPECT_EQ(str(member->AsString()), c.text);
    }
  }

  auto exact = TOvParameter::Create(OvParamClassForValue(QVariant(big), QMetaType()), QStringLiteral("B"), pkResult);
  OvSetParamValue(*exact, QVariant(big));
  const OvExtended& e = static_cast<TOvFloatParameter&>(*exact).Extended();
  uint64_t mantissa = 0;
  for (int k = 7; k >= 0; --k) mantissa = mantissa << 8 | e.Bytes[k];
  const int exponent = (e.Bytes[9] & 0x7F) << 8 | e.Bytes[8];
  EXPECT_EQ(mantissa >> (16383 + 63 - exponent), uint64_t(big)) << "all 64 bits kept";

  auto bytes = TOvParameter::Create(TOvVarBytesParameter::StaticClass(), QStringLiteral("R"), pkResult);
  OvSetParamValue(*bytes, QVariant(QByteArray("\x00\xFF\x10", 3)));
  EXPECT_EQ(static_cast<TOvRawParameter&>(*bytes).Bytes(), QByteArray("\x00\xFF\x10", 3));
}

// Parameters bound to a statement: the value each type code hands over.
TEST(OvDynSqlValues, ParametersBindTheirValues) {
  TOvParameters list;
  list.AddOf<TOvStringParameter>(QStringLiteral("s"), pkInput)->SetAsString(QStringLiteral("a'b"));
  list.AddOf<TOvIntegerParameter>(QStringLiteral("i"), pkInput)->SetAsInteger(-5);
  list.AddOf<TOvBooleanParameter>(QStringLiteral("b"), pkInput)->SetAsBoolean(true);
  list.AddOf<TOvCurrencyParameter>(QStringLiteral("c"), pkInput)->SetAsCurrency(OvCurrency::FromRaw(12345));
  list.AddOf<TOvDateParameter>(QStringLiteral("d"), pkInput)->SetAsDateTime(45351);  // 29.02.2024
  list.AddOf<TOvGuidParameter>(QStringLiteral("g"), pkInput)->SetAsGuid(GUID{1, 2, 3, {4}});
  list.AddOf<TOvBytesParameter>(QStringLiteral("r"), pkInput)->SetAsHexString(QStringLiteral("00FF"));
  list.AddOf<TOvParameters>(QStringLiteral("l"), pkInput);

  const QVariant expected[] = {QStringLiteral("a'b"), -5, true, 1.2345, QDate(2024, 2, 29),
                               list.GetParam(5)->AsString(), QByteArray("\x00\xFF", 2)};
  for (int i = 0; i < 7; ++i) {
    QVariant value;
    ASSERT_TRUE(OvParamBindValue(*list.GetParam(i), value)) << i;
    EXPECT_EQ(value, expected[i]) << str(list.GetParam(i)->Name());
  }
  EXPECT_EQ(expected[5].toString().size(), 26) << "GUIDs bind as their packed text";
  QVariant none;
  EXPECT_FALSE(OvParamBindValue(*list.GetParam(7), none));
}
