/*
 * Tests the JSON and text forms of repository values, and the ovrepo program from its command
 * line. The OvrepoValues tests call the conversion functions directly and need no repository. The
 * others start ovrepo as a separate process through the ovrepo() helper, against the repository
 * the fixture provides, and compare its exit code, output and messages. What one run stores the
 * next has to find, so the order of the runs within a test matters. Some tests also open the
 * repository themselves, to prepare data or to check what the program wrote.
 */
#include "OvRepoJson.h"
#include "OvRepoTestFixture.h"

#include "uFunc.h"
#include "uObjects.h"
#include "uRepObj.h"
#include "uRepos.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cmath>
#include <limits>

// Lets gtest print a QString as text when a comparison fails. It stands outside the unnamed
// namespace because gtest finds it by looking in the namespace of QString.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct ToolRun {
  // Stays -1 when the program hangs or crashes, so such a run matches none of the expected exit
  // codes.
  int code = -1;
  QByteArray out;
  QString err;
};

ToolRun ovrepo(const QStringList& args) {
  QProcess p;
  p.start(OvProgramPath(QStringLiteral("ovrepo")), args);
  ToolRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    // Waits for the killed process to be gone before its QProcess is destroyed.
    p.waitForFinished();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

using Ovrepo = OvRepositoryTest;
} // namespace

TEST(OvrepoValues, EveryTypeSurvivesItsJson) {
  // Chosen at the edges: the smallest amount has the magnitude 2^63, -12340 has a trailing zero to
  // drop, "bytes from 3" needs its "low" written, and the typed array starts below zero.
  struct { const char* what; OvVariant value; } cases[] = {
      {"empty", OvVariant()},
      {"null", OvVariant::Null()},
      {"smallint", OvVariant::Smallint(-7)},
      {"integer", OvVariant(int32_t(INT32_MIN))},
      {"single", OvVariant::Single(0.1f)},
      {"double", OvVariant(0.1)},
      {"infinite", OvVariant(-std::numeric_limits<double>::infinity())},
      {"smallest currency", OvVariant(OvCurrency::FromRaw(INT64_MIN))},
      {"largest currency", OvVariant(OvCurrency::FromRaw(INT64_MAX))},
      {"cents", OvVariant(OvCurrency::FromRaw(-12340))},
      {"date", OvVariant::Date(45123.123456789)},
      {"olestr", OvVariant(QStringLiteral("řeč \"quoted\"\n"))},
      {"string", OvVariant::String(QStringLiteral("native"))},
      {"error", OvVariant::Error(-2147467259)},
      {"boolean", OvVariant(false)},
      {"byte", OvVariant::Byte(200)},
      {"bytes", OvVariant::ByteArray(QByteArray("\0\xFF\x10", 3))},
      {"bytes from 3", OvVariant::ByteArray(QByteArray("x"), 3)},
      {"typed array", OvTestArray({OvVariant::Single(1.5f), OvVariant::Single(-2)}, varSingle, -2)},
      {"nested", OvTestArray({OvTestArray({OvVariant::ByteArray("r")}), OvVariant::Null(), OvVariant(QStringLiteral("s"))})},
  };
  for (const auto& c : cases) {
    const QJsonObject json = OvRepoValueToJson(c.value);
    // through text, as a dump file carries it
    const QJsonObject back = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    EXPECT_EQ(OvRepoValueFromJson(back), c.value) << c.what << " " << QJsonDocument(json).toJson().toStdString();
  }
  // NaN is tested apart because it does not equal itself, so the comparison in the loop would fail
  // even for a correct result.
  const OvVariant nan = OvRepoValueFromJson(OvRepoValueToJson(OvVariant(std::nan(""))));
  EXPECT_EQ(nan.VarType(), varDouble);
  EXPECT_TRUE(std::isnan(nan.ToDouble()));

  // One broken rule each: a fraction as integer, a number beyond 16 bits, text that is not base64,
  // five decimals in an amount, an unknown type name, text for a boolean, and an element that does
  // not fit its array.
  struct { const char* json; } bad[] = {
      {R"({"type":"integer","value":1.5})"},  {R"({"type":"smallint","value":40000})"},
      {R"({"type":"bytes","value":"***"})"},  {R"({"type":"currency","value":"1.23456"})"},
      {R"({"type":"unknown","value":1})"},    {R"({"type":"boolean","value":"yes"})"},
      {R"({"type":"array","elementType":"integer","low":0,"elements":[{"type":"olestr","value":"x"}]})"},
  };
  for (const auto& b : bad)
    EXPECT_THROW(OvRepoValueFromJson(QJsonDocument::fromJson(b.json).object()), OvRepoError) << b.json;
}

TEST(OvrepoValues, PlainTextOfGet) {
  // Raw -10500 must print as -1.05, with the zero after the point kept. The nested array shows
  // that the JSON form drops the types.
  struct { OvVariant value; const char* text; } cases[] = {
      {OvVariant(QStringLiteral("žluť")), "žluť"},
      {OvVariant(-12), "-12"},
      {OvVariant::Byte(7), "7"},
      {OvVariant(true), "true"},
      {OvVariant(false), "false"},
      {OvVariant::ByteArray("\x01\xAB"), "01ab"},
      {OvVariant(2.5), "2.5"},
      {OvVariant(OvCurrency::FromRaw(-10500)), "-1.05"},
      {OvTestArray({1, OvVariant(QStringLiteral("a")), OvVariant::Null(), OvTestArray({true})}), "[1,\"a\",null,[true]]"},
      {OvVariant::Null(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(OvRepoValueText(c.value), QString::fromUtf8(c.text));
}

TEST_F(Ovrepo, SetThenGetEachKind) {
  const QString bytesFile = repo.Folder + QStringLiteral("/bytes.bin");
  // The length is given because the bytes begin with a zero, at which a plain string literal would
  // end.
  OvPutFile(bytesFile, QByteArray("\x00\x01\xFE\xFF", 4));
  struct { QStringList set; QByteArray printed; } cases[] = {
      {{"set", "\\Kinds", "Text", "Příliš žluťoučký"}, "Příliš žluťoučký\n"},
      {{"set", "--int", "\\Kinds", "Int", "-42"}, "-42\n"},
      {{"set", "--bool", "\\Kinds", "B1", "A"}, "true\n"},
      {{"set", "--bool", "\\Kinds", "B2", "n"}, "false\n"},
      {{"set", "--bool", "\\Kinds", "B3", "1"}, "true\n"},
      {{"set", "--bool", "\\Kinds", "B4", "FALSE"}, "false\n"},
      {{"set", "--bytes-file", bytesFile, "\\Kinds", "Bytes"}, "0001feff\n"},
      {{"set", "--root", "3", "--", "-dash", "Odd", "-value-"}, "-value-\n"},
  };
  for (const auto& c : cases) {
    const ToolRun set = ovrepo(c.set);
    ASSERT_EQ(set.code, 0) << c.set.join(u' ').toStdString() << set.err.toStdString();
    QStringList get{QStringLiteral("get")};
    // The key of that case begins with a dash, so get needs "--" as well, or it would take the key
    // for an unknown option.
    if (c.set.contains(QStringLiteral("--root"))) get << QStringLiteral("--root") << QStringLiteral("3") << QStringLiteral("--");
    // Picks KEY and NAME from the end of the set command. Five arguments ending in "\Kinds",
    // "Int", "-42" give mid(2, 2), the first two of these; with --bytes-file there is no value, so
    // the pair is the last two.
    get << c.set.mid(c.set.size() - (c.set.contains(QStringLiteral("--bytes-file")) ? 2 : 3), 2);
    const ToolRun got = ovrepo(get);
    EXPECT_EQ(got.code, 0) << get.join(u' ').toStdString() << got.err.toStdString();
    EXPECT_EQ(got.out, c.printed) << get.join(u' ').toStdString();
  }
  // The same bytes exactly, with no newline after them.
  EXPECT_EQ(ovrepo({"get", "--raw", "\\Kinds", "Bytes"}).out, QByteArray("\x00\x01\xFE\xFF", 4));
  // What ovrepo wrote, the repository reads with the right types.
  TOvRepository r;
  r.SetRootKey(0);
  ASSERT_TRUE(r.OpenKey(QStringLiteral("\\Kinds"), false));
  EXPECT_EQ(r.Storage()->ReadData(QStringLiteral("Int")), OvVariant(-42));
  EXPECT_EQ(r.Storage()->ReadData(QStringLiteral("B1")), OvVariant(true));
  EXPECT_EQ(r.Storage()->ReadData(QStringLiteral("Text")), OvVariant(QStringLiteral("Příliš žluťoučký")));
}

TEST_F(Ovrepo, ExitCodesAndMessages) {
  // Makes the key, so that the cases with "\A\B" fail because of the value and not the key.
  ASSERT_EQ(ovrepo({"set", "\\A\\B", "v", "1"}).code, 0);
  // Exit code 1 stands for a key or value that does not exist, 2 for the other failures.
  struct { QStringList args; int code; const char* says; } cases[] = {
      {{"get", "\\A\\B", "missing"}, 1, "value missing does not exist"},
      {{"get", "\\Nothing", "v"}, 1, "key \\Nothing does not exist"},
      {{"keys", "\\Nothing"}, 1, "key \\Nothing does not exist"},
      {{"delete", "\\Nothing"}, 1, "does not exist"},
      {{"delete", "\\A\\B", "missing"}, 1, "does not exist"},
      {{"delete", "\\"}, 2, "the root cannot be deleted"},
      {{"set", "--int", "\\A", "n", "12x"}, 2, "is not a 32-bit integer"},
      {{"set", "--bool", "\\A", "n", "maybe"}, 2, "is not true/false"},
      {{"set", "--bytes-file", "/nonexistent/f", "\\A", "n"}, 2, "cannot read"},
      {{"set", "--int", "--bool", "\\A", "n", "1"}, 2, "one kind of value"},
      {{"get", "--root", "256", "\\A", "v"}, 2, "--root takes a number"},
      {{"get", "\\A\\B", "--raw", "v"}, 2, "wrong number of arguments"},  // options come first
      {{"get", "--verbose", "\\A", "v"}, 2, "unknown option"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "no command"},
      {{"load", "/nonexistent.json"}, 2, "cannot read"},
  };
  for (const auto& c : cases) {
    const ToolRun r = ovrepo(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.args.join(u' ').toStdString() << ": " << r.err.toStdString();
    // Errors must not reach standard output, where a script would take them for data.
    EXPECT_TRUE(r.out.isEmpty()) << c.args.join(u' ').toStdString();
  }
}

TEST_F(Ovrepo, KeysAndDelete) {
  // Alpha is never set itself; it comes into being as the parent of x.
  for (const char* key : {"\\P\\beta", "\\P\\Alpha\\x", "\\P\\gamma"}) ASSERT_EQ(ovrepo({"set", key, "v", "1"}).code, 0);
  ASSERT_EQ(ovrepo({"set", "--root", "3", "\\Only3", "v", "1"}).code, 0);
  // Listed by name, not in the order in which the keys were made.
  EXPECT_EQ(ovrepo({"keys", "\\P"}).out, QByteArray("Alpha\nbeta\ngamma\n"));
  EXPECT_EQ(ovrepo({"keys", "--root", "3", "\\"}).out, QByteArray("Only3\n"));
  EXPECT_EQ(ovrepo({"delete", "\\P\\beta", "v"}).code, 0);
  EXPECT_EQ(ovrepo({"get", "\\P\\beta", "v"}).code, 1);
  // Alpha still has the child x, so this also shows that a key is deleted together with what lies
  // below it.
  EXPECT_EQ(ovrepo({"delete", "\\P\\Alpha"}).code, 0);
  // The key beta is still there, although its only value was deleted above.
  EXPECT_EQ(ovrepo({"keys", "\\P"}).out, QByteArray("beta\ngamma\n"));
}

TEST_F(Ovrepo, DumpLoadsBackByteIdentical) {
  // A descriptor record, a nested array and values under two roots.
  {
    // These objects live in a block of their own, so they are gone before ovrepo opens the same
    // repository.
    TOvPersistConnectionDescriptor c;
    c.OpenDescriptor(OvCreateGuid(), toWrite);
    c.ConnectionName = QStringLiteral("Firma");
    c.BeginEdit();
    c.EndEdit();
    TOvRepository r;
    r.SetRootKey(3);
    // Storing under Deeper makes "\Reg\Empty" on the way, a key without values. The value nests a
    // byte array within an array that starts at 2, so bounds and types at each level have to
    // survive.
    ASSERT_TRUE(r.StoreValuesEx(QStringLiteral("\\Reg\\Empty\\Deeper"), true, false, QStringLiteral("x"),
                                OvOneElementArray(OvTestArray({1, OvTestArray({OvVariant::ByteArray("ab")}, varVariant, 2)}))));
    ASSERT_TRUE(r.OpenKey(QStringLiteral("\\Reg\\Empty"), false));
  }
  const ToolRun dump = ovrepo({"dump"});
  ASSERT_EQ(dump.code, 0) << dump.err.toStdString();
  const QJsonObject json = QJsonDocument::fromJson(dump.out).object();
  const QJsonArray roots = json.value(QStringLiteral("roots")).toArray();
  // The descriptor accounts for root 0 and the value above for root 3; roots with nothing in them
  // are left out.
  ASSERT_EQ(roots.size(), 2);
  EXPECT_EQ(roots.at(0).toObject().value(QStringLiteral("root")).toInt(), 0);
  EXPECT_EQ(roots.at(1).toObject().value(QStringLiteral("root")).toInt(), 3);
  EXPECT_TRUE(dump.out.contains("\"path\": \"\\\\Reg\\\\Empty\""));  // a key without values is listed too
  EXPECT_TRUE(dump.out.contains("\"class\": \"TOvPersistConnectionDescriptor\""));  // the record, decoded
  const QString file = repo.Folder + QStringLiteral("/dump.json");
  OvPutFile(file, dump.out);

  // Into an empty repository: the same dump comes out again.
  OvMakeTestRepository(OvCurrentTestName() + QStringLiteral("-copy"));
  const ToolRun load = ovrepo({"load", file});
  ASSERT_EQ(load.code, 0) << load.err.toStdString();
  // Comparing the text of both dumps covers the order of keys and values along with their content.
  EXPECT_EQ(ovrepo({"dump"}).out, dump.out);
  EXPECT_EQ(ovrepo({"dump", "--root", "3", "\\Reg"}).code, 0);
  EXPECT_EQ(ovrepo({"dump", "--root", "5"}).out.contains("\"root\": 5"), true);  // asked for: listed even empty
  EXPECT_EQ(ovrepo({"dump", "\\Nowhere"}).code, 1);

  // A damaged dump changes nothing.
  OvMakeTestRepository(OvCurrentTestName() + QStringLiteral("-bad"));
  QByteArray damaged = dump.out;
  // Only a type name is changed, so the file is still valid JSON and the error comes from reading
  // an entry, not from parsing.
  damaged.replace("\"type\": \"integer\"", "\"type\": \"integr\"");
  OvPutFile(file, damaged);
  EXPECT_EQ(ovrepo({"load", file}).code, 2);
  const ToolRun empty = ovrepo({"dump"});
  // No roots at all means that not even the entries before the damaged one were written.
  EXPECT_EQ(QJsonDocument::fromJson(empty.out).object().value(QStringLiteral("roots")).toArray().size(), 0);
  // Keeps the setting from reaching tests that run later in this process.
  qunsetenv("ORVEX_CFG");
}

TEST_F(Ovrepo, SingleInstanceGuardEndsWithCodeTwo) {
  OvMakeTestRepository(OvCurrentTestName(), OvTestRepositoryOptions::Guard(true));
  QProcess holder;
  holder.start(OvProgramPath(QStringLiteral("ovobjchild")), {QStringLiteral("guard")});
  // Waiting for this line makes sure that the other process holds the repository before ovrepo
  // starts.
  ASSERT_EQ(OvFirstLineOf(holder), QStringLiteral("opened"));
  const ToolRun r = ovrepo({"keys", "\\"});
  EXPECT_EQ(r.code, 2);
  // The Czech message speaks of an attempt at a repeated start.
  EXPECT_TRUE(r.err.contains(QStringLiteral("Pokus o opakované spuštění"))) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  // Closing its input lets the holder end. Its end is awaited, since the last run expects the
  // repository to be free again.
  holder.closeWriteChannel();
  holder.waitForFinished(15000);
  EXPECT_EQ(ovrepo({"keys", "\\"}).code, 0);
  qunsetenv("ORVEX_CFG");
}
