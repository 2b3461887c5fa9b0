/*
 * Exercises helpers for text, packed GUIDs, message boxes, modal forms, owned lists and the tick
 * count, mostly by running tables of inputs against expected results. The text and GUID tests need
 * no set-up and depend on no other test. The dialog tests talk to one shared fake, which records
 * the requests and plays back prepared answers, so it is reset before and after each of them. The
 * modal test also installs a session hook and has to put the previous one back.
 */
#include "OvTestSupport.h"
#include "aConsts.h"
#include "uClasses.h"
#include "uFunc.h"

#include <QObject>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

// Readable failure messages for texts.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Takes the bytes in memory order. Bytes left out stay zero, and the list must not hold more than
// 16, since the loop does not check the index.
GUID guidOf(std::initializer_list<int> bytes) {
  std::array<uint8_t, 16> b{};
  size_t i = 0;
  for (int v : bytes) b[i++] = static_cast<uint8_t>(v);
  return GUID::fromBytes(b);
}

GUID parse(const char* braced) {
  GUID g;
  EXPECT_TRUE(OvTryStringToGuid(QString::fromLatin1(braced), g)) << braced;
  return g;
}

}  // namespace

// --- text helpers ---

TEST(uFuncText, BooleansAsAN) {
  EXPECT_EQ(OvBoolToAN(true), "A");
  EXPECT_EQ(OvBoolToAN(false), "N");
  // Only the single letter A, in either case, is true; the word `Ano`, a padded letter and an
  // accented one all read as false, without an error.
  struct { const char* text; bool value; } cases[] = {
      {"A", true}, {"a", true}, {"N", false}, {"Ano", false}, {"", false}, {" A", false}, {"A ", false}, {"Á", false}};
  for (const auto& c : cases) EXPECT_EQ(OvANToBool(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(uFuncText, PositionsAndCountsOutOfRangeGiveShorterTexts) {
  // Positions count from 1, so OvFromPos with 2 drops one character; a position below 1 gives the
  // whole text and one past the end an empty one. Counts below zero act like zero.
  struct { QString got; const char* expected; } cases[] = {
      {OvLeft("abc", 2), "ab"},    {OvLeft("abc", 5), "abc"},   {OvLeft("abc", 0), ""},     {OvLeft("abc", -3), ""},
      {OvLeft("", 2), ""},         {OvTail("abc", 2), "bc"},    {OvTail("abc", 5), "abc"},  {OvTail("abc", 0), ""},
      {OvTail("abc", -1), ""},     {OvTail("", 1), ""},         {OvFromPos("abcd", 2), "bcd"},
      {OvFromPos("abcd", 1), "abcd"}, {OvFromPos("abcd", 0), "abcd"}, {OvFromPos("abcd", -7), "abcd"},
      {OvFromPos("abcd", 4), "d"}, {OvFromPos("abcd", 5), ""}, {OvFromPos("abcd", 99), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, QString::fromLatin1(c.expected));
  EXPECT_EQ(OvMinInt(3, -2), -2);
  EXPECT_EQ(OvMinInt(-2, 3), -2);
}

TEST(uFuncText, FolderSeparators) {
  // Despite the names, the separator is `/`. Empty text becomes the root here, while
  // OvNormalizeFolder below leaves blank text empty.
  EXPECT_EQ(OvAppendBackslash(""), "/");
  EXPECT_EQ(OvAppendBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(OvAppendBackslash("/tmp/"), "/tmp/");
  EXPECT_EQ(OvRemoveBackslash("/tmp/"), "/tmp");
  // One separator is removed per call, not the whole run.
  EXPECT_EQ(OvRemoveBackslash("/tmp//"), "/tmp/");
  EXPECT_EQ(OvRemoveBackslash("/tmp"), "/tmp");
  EXPECT_EQ(OvRemoveBackslash(""), "");
  EXPECT_EQ(OvNormalizeFolder("  \t/data/x\r\n"), "/data/x/");
  EXPECT_EQ(OvNormalizeFolder(" /data/ "), "/data/");
  EXPECT_EQ(OvNormalizeFolder(" \t\n"), "");
}

TEST(uFuncText, EmptyTextIgnoresBlanksAndControls) {
  EXPECT_TRUE(OvIsEmptyText(""));
  EXPECT_TRUE(OvIsEmptyText(" \t\r\n\x01"));
  EXPECT_FALSE(OvIsEmptyText(" x "));
  EXPECT_FALSE(OvIsEmptyText(QStringLiteral("\u00A0")));  // no-break space is a character
}

TEST(uFuncText, RandomIdsUseDigitsAndCapitals) {
  EXPECT_EQ(OvRandomID(0), "");
  EXPECT_EQ(OvRandomID(-1), "");
  QString all;
  // With even draws, the chance that a given character is missing from all 1000 is (35/36)^1000,
  // about 6 in 10^13, so the check for 0, 9, A and Z does not fail by bad luck.
  for (int i = 0; i < 50; ++i) all += OvRandomID(20);
  EXPECT_EQ(all.size(), 1000);
  for (QChar c : all) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) << int(c.unicode());
  // 1000 draws over 36 characters: every character shows up far beyond chance.
  for (QChar c : QStringLiteral("09AZ")) EXPECT_TRUE(all.contains(c)) << int(c.unicode());
  EXPECT_NE(OvRandomID(20), OvRandomID(20));
}

TEST(uFuncText, SearchReplaceWordRules) {
  // A whole word needs a delimiter or the edge of the text on both sides, but the place right
  // after the previous hit also counts as a start. In `abab` the hit at 0 is followed by a letter
  // and stays; the hit at 2 starts right after it, ends with the text and is replaced.
  const TOvSROptions whole{sroWholeWords, sroReplaceAll};
  struct Case { const char* s; const char* find; const char* repl; TOvSROptions opt; const char* expected; };
  const Case cases[] = {
      {"Aaa aa", "aa", "X", whole, "Aaa X"},                  // inside a word kept, whole word replaced
      {"abab", "ab", "X", whole, "abX"},                      // directly after the previous one: a word start
      {"ab ab", "AB", "X", {}, "X ab"},                       // case ignored, first only
      {"ab ab", "AB", "X", {sroCaseSensitive}, "ab ab"},      // case sensitive: no match
      {"ab ab", "ab", "X", {sroReplaceAll}, "X X"},
      {"xab ab", "ab", "X", {sroWholeWords}, "xab ab"},       // without ReplaceAll only the first is looked at
      {"(ab),ab;ab", "ab", "[]", whole, "([]),[];[]"},        // delimiters around the words
      {"a-b a§b", "b", "Q", whole, "a-Q a§Q"},
      {"abc", "", "X", whole, "abc"},                         // empty Find replaces nothing
      {"", "a", "X", whole, ""},
      {"aaaa", "aa", "b", {sroReplaceAll}, "bb"},             // occurrences do not overlap
      {"žluťoučký Žluťoučký", "ŽLUŤOUČKÝ", "kůň", {sroReplaceAll}, "kůň kůň"},  // code page upper case
      {"aa", "aa", "aaaa", {sroReplaceAll}, "aaaa"},          // the replacement is not searched again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OvSearchReplace(QString::fromUtf8(c.s), QString::fromUtf8(c.find), QString::fromUtf8(c.repl), c.opt),
              QString::fromUtf8(c.expected))
        << c.s << " / " << c.find;
  }
}

TEST(uFuncText, WordDelimitersAreExactlyTheDocumentedOnes) {
  const QString delimiters = QStringLiteral(".,:;!?-+*/=%$§~|\\'\"<>(){}[] \t\r\n");
  // Guards the table itself: each escape counts as one character, and § must not arrive as two.
  ASSERT_EQ(delimiters.size(), 31);
  for (QChar c : delimiters) EXPECT_TRUE(OvIsWordDelimiter(c)) << int(c.unicode());
  // Underscore and no-break space belong to words, so a whole-word search does not stop at them.
  for (QChar c : QStringLiteral("aZ09_@#&^`\u00A0\x01")) EXPECT_FALSE(OvIsWordDelimiter(c)) << int(c.unicode());
}

TEST(uFuncText, TokensComeOffTheFront) {
  QString s = "a; b;;c";
  // The token is cut off together with its delimiter and `s` keeps the rest. Two delimiters in a
  // row give an empty token, so an empty result does not mean the end; an empty `s` does.
  EXPECT_EQ(OvToken(s, ";"), "a");
  EXPECT_EQ(s, " b;;c");
  EXPECT_EQ(OvToken(s, ";"), " b");
  EXPECT_EQ(OvToken(s, ";"), "");
  EXPECT_EQ(OvToken(s, ";"), "c");
  EXPECT_EQ(s, "");
  EXPECT_EQ(OvToken(s, ";"), "");
  QString multi = "key=>value=>";
  EXPECT_EQ(OvToken(multi, "=>"), "key");
  EXPECT_EQ(multi, "value=>");
  QString noDelimiter = "abc";
  // An empty delimiter matches nowhere, and the whole text comes off as one token.
  EXPECT_EQ(OvToken(noDelimiter, ""), "abc");
  EXPECT_EQ(noDelimiter, "");
}

// --- packed GUID ---

TEST(uFuncGuid, PackedExamples) {
  // The 128 bits are read from the first byte on, high bit first, in groups of five: 26 characters
  // hold 130 bits, the last two being padding. The digits 0 to 5 stand for 0 to 5 and A to Z for 6
  // to 31. Bytes 0, 1, 2 start with 00000 00000 00000 10000, which gives `000K`.
  struct { GUID guid; const char* packed; } cases[] = {
      {parse("{00000000-0000-0000-C000-000000000046}"), "0000000000001K0000000000CS"},
      {guidOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), "000K40S40O30I20D1C5KS3CI1W"},
      {GUID_NULL, "00000000000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OvPackGUID(c.guid), QString::fromLatin1(c.packed));
    EXPECT_TRUE(OvSameGUID(OvUnPackGUID(QString::fromLatin1(c.packed)), c.guid)) << c.packed;
  }
  // The first three fields of the braced form are stored low byte first, so 03020100 becomes the
  // bytes 0, 1, 2, 3; the last eight bytes keep their order.
  EXPECT_EQ(parse("{03020100-0504-0706-0809-0A0B0C0D0E0F}"), cases[1].guid);
}

TEST(uFuncGuid, RoundTripOfRandomGuidsAndAllOnes) {
  for (int i = 0; i < 200; ++i) {
    const GUID g = OvCreateGuid();
    const QString packed = OvPackGUID(g);
    ASSERT_EQ(packed.size(), 26);
    EXPECT_EQ(OvUnPackGUID(packed), g) << packed.toStdString();
    EXPECT_EQ(OvUnPackGUID(packed.toLower()), g);
    for (QChar c : packed) EXPECT_TRUE((c >= u'0' && c <= u'5') || (c >= u'A' && c <= u'Z'));
  }
  // Twenty-five characters take 125 ones; the remaining three with two zeros make 11100, which is
  // 28, or W.
  const GUID ones = guidOf({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
  // The last character carries three data bits and two bits of the zero padding.
  EXPECT_EQ(OvPackGUID(ones), "ZZZZZZZZZZZZZZZZZZZZZZZZZW");
  EXPECT_EQ(OvUnPackGUID("ZZZZZZZZZZZZZZZZZZZZZZZZZZ"), ones);  // padding bits ignored
}

TEST(uFuncGuid, BadPackedTextGivesNullOrDocumentedValues) {
  const QString good = "000K40S40O30I20D1C5KS3CI1W";
  // Every length other than 26 tried here, shorter or longer, gives the empty GUID.
  for (const QString& bad : {QString(), good.left(25), good + u'0', QString(27, u'Z'), QString(100, u'A')}) {
    EXPECT_TRUE(OvGUIDIsEmpty(OvUnPackGUID(bad))) << bad.size();
  }
  // Digits 6..9 read like A..D; other characters keep their low five bits.
  QString digits = good, letters = good;
  // A has the value 6 and D the value 9, so these digits match them although packing does not
  // produce them.
  digits[2] = u'6';
  letters[2] = u'A';
  EXPECT_EQ(OvUnPackGUID(digits), OvUnPackGUID(letters));
  digits[2] = u'9';
  letters[2] = u'D';
  EXPECT_EQ(OvUnPackGUID(digits), OvUnPackGUID(letters));
  // Characters outside the alphabet do not crash and give some GUID.
  EXPECT_FALSE(OvGUIDIsEmpty(OvUnPackGUID(QStringLiteral("ř!~ {}žž  \t\n0123456789abcd"))));
}

TEST(uFuncGuid, SameAndEmpty) {
  const GUID a = OvCreateGuid();
  GUID b = a;
  EXPECT_TRUE(OvSameGUID(a, b));
  // Changes the lowest bit of the last byte, so the comparison has to reach the very end.
  b.Data4[7] ^= 1;
  EXPECT_FALSE(OvSameGUID(a, b));
  EXPECT_TRUE(OvGUIDIsEmpty(GUID_NULL));
  EXPECT_FALSE(OvGUIDIsEmpty(a));
  EXPECT_FALSE(OvGUIDIsEmpty(guidOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_NE(OvCreateGuid(), OvCreateGuid());
}

// --- message box ---

class uFuncDialogs : public ::testing::Test {
protected:
  void SetUp() override { OvTestDialogs().reset(); }
  void TearDown() override { OvTestDialogs().reset(); }
  OvFakeDialogs& dialogs() { return OvTestDialogs(); }
};

TEST_F(uFuncDialogs, MessageBoxMapsKindsButtonsAndOptions) {
  struct Case {
    // defaultButton counts from 1 and defaultIndex from 0. A number beyond the last button falls
    // back to the first, but Help counts as one more button: default 3 with Yes and No gives index
    // 0 without Help and 2 with it. Help is not listed in `ids`.
    TOvMsgDlgType type; TOvMsgDlgButtons buttons; int defaultButton; TOvMsgDlgParams params;
    OvBoxIcon icon; QList<int> ids; int defaultIndex; bool help; bool systemModal;
  };
  // The last case casts numbers outside both enums and expects no icon and a single OK button.
  const Case cases[] = {
      {mdtError, mdbOK, 0, {}, OvBoxIcon::Stop, {idOK}, 0, false, false},
      {mdtWarning, mdbOKCancel, 2, {}, OvBoxIcon::Exclamation, {idOK, idCancel}, 1, false, false},
      {mdtConfirmation, mdbYesNo, 3, {}, OvBoxIcon::Question, {idYes, idNo}, 0, false, false},  // no third button
      {mdtConfirmation, mdbYesNo, 3, {mdpHelp}, OvBoxIcon::Question, {idYes, idNo}, 2, true, false},  // Help is third
      {mdtInformation, mdbYesNoCancel, 3, {}, OvBoxIcon::Information, {idYes, idNo, idCancel}, 2, false, false},
      {mdtExclamation, mdbRetryCancel, 1, {mdpSystemModal}, OvBoxIcon::Exclamation, {idRetry, idCancel}, 0, false, true},
      {mdtStop, mdbAbortRetryIgnore, 4, {mdpHelp, mdpSystemModal}, OvBoxIcon::Stop, {idAbort, idRetry, idIgnore}, 3, true, true},
      {mdtStop, mdbAbortRetryIgnore, 5, {}, OvBoxIcon::Stop, {idAbort, idRetry, idIgnore}, 0, false, false},
      {static_cast<TOvMsgDlgType>(6), static_cast<TOvMsgDlgButtons>(9), 0, {}, OvBoxIcon::None, {idOK}, 0, false, false},
  };
  for (const Case& c : cases) {
    dialogs().reset();
    OvMessageBox("Titulek", "Text", c.type, c.buttons, c.defaultButton, c.params, true);
    ASSERT_EQ(dialogs().boxes.size(), 1);
    const OvMessageRequest& r = dialogs().boxes.front();
    EXPECT_EQ(r.caption, "Titulek");
    EXPECT_EQ(r.text, "Text");
    EXPECT_EQ(r.icon, c.icon) << int(c.type);
    EXPECT_EQ(r.buttons, c.ids) << int(c.buttons);
    EXPECT_EQ(r.defaultIndex, c.defaultIndex) << int(c.buttons) << " default " << c.defaultButton;
    EXPECT_EQ(r.help, c.help);
    EXPECT_EQ(r.systemModal, c.systemModal);
    EXPECT_TRUE(r.beep);
  }
}

TEST_F(uFuncDialogs, MessageBoxReturnsThePressedButtonsId) {
  // Answers are used up in order, idNo for the first box and idRetry for the second.
  dialogs().boxAnswers = {idNo, idRetry};
  EXPECT_EQ(OvMessageBox(cQuestion, "Smazat?", mdtConfirmation, mdbYesNo), idNo);
  EXPECT_EQ(OvMessageBox(cWarning, "Znovu?", mdtWarning, mdbRetryCancel), idRetry);
  EXPECT_EQ(dialogs().boxes.at(0).caption, QStringLiteral("Dotaz"));
  EXPECT_EQ(dialogs().boxes.at(1).caption, QStringLiteral("Upozornění"));
}

TEST_F(uFuncDialogs, MessageOKIsAPlainOkBox) {
  OvMessageOK("C", "T", mdtInformation);
  ASSERT_EQ(dialogs().boxes.size(), 1);
  const OvMessageRequest& r = dialogs().boxes.front();
  EXPECT_EQ(r.buttons, QList<int>{idOK});
  EXPECT_EQ(r.icon, OvBoxIcon::Information);
  EXPECT_EQ(r.defaultIndex, 0);
  EXPECT_FALSE(r.help || r.systemModal || r.beep);
}

TEST_F(uFuncDialogs, NestedShowModalOpensOneSession) {
  QStringList events;
  // The hook must hear of the outermost form alone, so two nested forms still give one enter and
  // one leave.
  const auto previous = OvSetModalSessionHook([&](bool active) { events << (active ? "enter" : "leave"); });
  QWidget outer, inner;
  outer.setObjectName("outer");
  inner.setObjectName("inner");
  int innerDepth = -1;
  // Stands in for the user: showing `outer` calls it, and it opens `inner`, which calls it again
  // at depth 2. The different results, 1 and 7, show that each form gets its own.
  dialogs().onModal = [&](QWidget* form) {
    if (form == &outer) {
      EXPECT_EQ(OvShowModalDepth(), 1);
      EXPECT_EQ(OvShowModal(&inner), 7);
      EXPECT_EQ(OvShowModalDepth(), 1);
      return 1;
    }
    innerDepth = OvShowModalDepth();
    return 7;
  };
  EXPECT_EQ(OvShowModal(&outer), 1);
  EXPECT_EQ(innerDepth, 2);
  EXPECT_EQ(OvShowModalDepth(), 0);
  EXPECT_EQ(events, QStringList({"enter", "leave"}));
  EXPECT_EQ(dialogs().modalForms, QStringList({"outer", "inner"}));

  // An error inside the form still closes the session.
  events.clear();
  // The return type is spelled out because the body only throws and would otherwise be deduced as
  // void.
  dialogs().onModal = [](QWidget*) -> int { throw std::runtime_error("boom"); };
  EXPECT_THROW(OvShowModal(&outer), std::runtime_error);
  EXPECT_EQ(OvShowModalDepth(), 0);
  EXPECT_EQ(events, QStringList({"enter", "leave"}));
  // The hook holds a reference to `events`, so it has to be replaced before that list goes out of
  // scope.
  OvSetModalSessionHook(previous);
}

// --- lists and ticks ---

TEST(uClasses, ListsAreEmptyAndOwned) {
  auto strings = OvCreateTStringList();
  ASSERT_TRUE(strings);
  EXPECT_TRUE(strings->isEmpty());
  auto pointers = OvCreateTList<QObject>();
  EXPECT_TRUE(pointers->isEmpty());

  bool destroyed = false;
  {
    auto owned = OvCreateTObjectList<QObject>();
    auto object = std::make_unique<QObject>();
    // The signal comes from the QObject destructor. The flag lives outside the block, so it can
    // still be read after the list is gone.
    QObject::connect(object.get(), &QObject::destroyed, [&] { destroyed = true; });
    owned->push_back(std::move(object));
  }
  EXPECT_TRUE(destroyed);  // the object list frees what it holds

  auto refs = OvCreateTInterfaceList<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(5);
  refs->append(value);
  EXPECT_EQ(value.use_count(), 2);
  refs.reset();
  EXPECT_EQ(value.use_count(), 1);
}

TEST(uClasses, TickCountAdvancesInMilliseconds) {
  const uint32_t a = OvTickCount();
  QThread::msleep(30);
  const uint32_t b = OvTickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x0000000E is 30.
  // The lower limit of 25 allows for a coarse clock, and the upper one would catch microseconds,
  // at least 30000 here.
  EXPECT_GE(uint32_t(b - a), 25u);
  EXPECT_LT(uint32_t(b - a), 5000u);
}
