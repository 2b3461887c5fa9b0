// The converter's window driven like a user would, checking the clipboard.
#include "fMain.h"
#include "OvTestSupport.h"
#include "uFunc.h"
#include "uMorph.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Makes GoogleTest print a QString as text. It stands outside the unnamed namespace because
// GoogleTest finds PrintTo by argument-dependent lookup, which for QString searches the global
// namespace.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// What the window shows for text that is neither a tuple nor braced and is not 26 characters long.
const QString kNullBraced = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// Uses EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
// functions.
GUID guidOf(const QString& braced) {
  GUID g;
  EXPECT_TRUE(OvTryStringToGuid(braced, g)) << braced.toStdString();
  return g;
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh form and an empty
// source field. The dialog record and the clipboard outlive the form and are reset in SetUp; the
// text "before" shows whether a conversion really copied something.
class IdMorphWindow : public ::testing::Test {
protected:
  void SetUp() override {
    OvTestDialogs().reset();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    form.show();
  }
  // Types the text into the source field and presses the button.
  void convert(const QString& text) {
    form.edSource->setText(text);
    // A real click runs the slot through OvHandled, so a conversion error lands in OvTestDialogs
    // instead of being thrown at the test.
    QTest::mouseClick(form.btnConvert, Qt::LeftButton);
  }
  QString clipboard() const { return QGuiApplication::clipboard()->text(); }

  TForm1 form;
};

struct ConversionCase {
  const char* name;
  QString source;
  QString expected;
};

TEST_F(IdMorphWindow, ConvertsEveryFormAndCopiesTheResult) {
  // The bytes 00 to 0F in memory order. The tuple in source-code form below names the same GUID:
  // 50462976 is 0x03020100, 1284 is 0x0504 and 1798 is 0x0706.
  const QString allBytes = QStringLiteral("{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  const QString allBytesPacked = QStringLiteral("000K40S40O30I20D1C5KS3CI1W");
  // Numbers wider than their field keep the low bits: 4294967297 is 2^32 + 1 and gives 1, 65537
  // and -65535 both give 1 in 16 bits, and 256, 257 and -1 give 00, 01 and FF in a byte.
  const ConversionCase cases[] = {
      {"tuple", "(0, 0, 0, 192, 0, 0, 0, 0, 0, 0, 70)", "0000000000001K0000000000CS"},
      {"tuple in source-code form", "(50462976, 1284, 1798, (8, 9, 10, 11, 12, 13, 14, 15))", allBytesPacked},
      {"numbers cut to their field (256 becomes 0)", "(4294967297, 65537, -65535, 256, 257, -1, 0, 0, 0, 0, 0)",
       OvPackGUID(guidOf("{00000001-0001-0001-0001-FF0000000000}"))},
      {"negative numbers keep their low bits", "(-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1)",
       OvPackGUID(guidOf("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"))},
      {"braced to packed", allBytes, allBytesPacked},
      {"lower-case braced", allBytes.toLower(), allBytesPacked},
      {"quoted braced text", "'{00000000-0000-0000-C000-000000000046}'", "0000000000001K0000000000CS"},
      {"packed to braced", allBytesPacked, allBytes},
      {"lower-case packed", allBytesPacked.toLower(), allBytes},
      {"quoted packed text", "'" + allBytesPacked + "'", allBytes},
      {"25 characters", allBytesPacked.left(25), kNullBraced},
      {"27 characters", allBytesPacked + "0", kNullBraced},
      {"other text", "abc", kNullBraced},
      {"a lone apostrophe", "'", kNullBraced},
  };
  // All cases share one window, so each also shows that the previous result is replaced.
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    convert(c.source);
    EXPECT_EQ(form.edTarget->text(), c.expected);
    EXPECT_EQ(clipboard(), c.expected);
    EXPECT_EQ(form.edSource->text(), c.source) << "the source stays as typed";
  }
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty());
}

TEST_F(IdMorphWindow, BracedAndPackedFormsRoundTrip) {
  convert("000K40S40O30I20D1C5KS3CI1W");
  const QString braced = form.edTarget->text();
  // The first result becomes the next input, which must lead back to the starting text.
  convert(braced);
  EXPECT_EQ(form.edTarget->text(), "000K40S40O30I20D1C5KS3CI1W");
  EXPECT_EQ(clipboard(), "000K40S40O30I20D1C5KS3CI1W");
}

TEST_F(IdMorphWindow, EmptySourceGetsANewGuid) {
  ASSERT_EQ(form.btnConvert->text(), "Nový");
  QTest::mouseClick(form.btnConvert, Qt::LeftButton);
  const QString source = form.edSource->text();
  // The new GUID must be braced and in upper case; a lower-case digit fails the match.
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$").match(source).hasMatch())
      << source.toStdString();
  const QString packed = form.edTarget->text();
  EXPECT_EQ(packed.size(), 26);
  EXPECT_EQ(OvUnPackGUID(packed), guidOf(source));
  EXPECT_EQ(clipboard(), packed);
  // Nobody typed here: the label follows from the text that the conversion itself put into the
  // field.
  EXPECT_EQ(form.btnConvert->text(), "Konverze");

  form.edSource->clear();
  EXPECT_EQ(form.btnConvert->text(), "Nový");
  QTest::mouseClick(form.btnConvert, Qt::LeftButton);
  EXPECT_NE(form.edSource->text(), source) << "each empty conversion creates another GUID";
}

struct FailureCase {
  const char* name;
  QString source;
  QString message;
};

// The messages quote the offending piece, not the whole input. A tuple of three numbers fails at
// the fourth, where no digits are left, hence the empty quotes; quoted text is reported without
// its apostrophes, since these go first.
TEST_F(IdMorphWindow, MalformedInputShowsTheErrorAndLeavesTheTargetAlone) {
  const FailureCase cases[] = {
      {"tuple of three numbers", "(1, 2, 3)", "'' is not a valid integer value"},
      {"minus inside a number", "(1, 2-3, 4, 5, 6, 7, 8, 9, 10, 11, 12)", "'2-3' is not a valid integer value"},
      {"beyond 64 bits", "(99999999999999999999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
       "'99999999999999999999' is not a valid integer value"},
      {"short braced text", "{03020100-0504-0706-0809-0A0B0C0D0E0}",
       "'{03020100-0504-0706-0809-0A0B0C0D0E0}' is not a valid GUID value"},
      {"quoted nonsense", "'{nonsense}'", "'{nonsense}' is not a valid GUID value"},
  };
  // A successful conversion first, so that an unchanged target can be told from an empty one.
  convert("000K40S40O30I20D1C5KS3CI1W");
  const QString previous = form.edTarget->text();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, because the comparison below expects exactly one error in the list.
    OvTestDialogs().reset();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    convert(c.source);
    EXPECT_EQ(OvTestDialogs().errors, QStringList{c.message});
    EXPECT_EQ(form.edTarget->text(), previous);
    EXPECT_EQ(clipboard(), "kept");
    form.edSource->setText(c.source);
    // Called directly, without the OvHandled wrapper of the click, the slot lets the exception
    // through to the caller.
    EXPECT_THROW(form.btnConvertClick(), EConvertError);
  }
}

TEST_F(IdMorphWindow, LooksAsDocumented) {
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle(), "GUID conversion utility");
  EXPECT_EQ(form.size(), QSize(485, 108));
  EXPECT_EQ(form.pnButtons->width(), 117);
  // QRect::right() is left + width - 1, so a panel touching the window's right edge ends at 484
  // for a width of 485.
  EXPECT_EQ(form.pnButtons->geometry().right(), form.width() - 1);
  EXPECT_EQ(form.edSource->geometry().topLeft(), QPoint(8, 9));
  EXPECT_EQ(form.edTarget->geometry().topLeft(), QPoint(8, 49));
  EXPECT_EQ(form.edSource->width(), 343);
  EXPECT_FALSE(form.edTarget->isEnabled());
  EXPECT_EQ(form.btnCancel->text(), "Konec");
  EXPECT_TRUE(form.btnConvert->isDefault());
  // findChild searches by object name, so each name set in the constructor must match its member.
  for (const char* name : {"pnEdit", "edSource", "edTarget", "pnButtons", "btnConvert", "btnCancel", "btnPin"})
    EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(IdMorphWindow, EnterConvertsAndEscapeOrKonecClose) {
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.edSource->setFocus();
  QTest::keyClicks(form.edSource, "000K40S40O30I20D1C5KS3CI1W");
  // The line edit passes Return on to the dialog, which clicks its default button, btnConvert.
  QTest::keyClick(form.edSource, Qt::Key_Return);
  EXPECT_EQ(form.edTarget->text(), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");

  // The program quits on this signal, so each way of closing must emit it exactly once. The spy
  // keeps counting across the second show, hence 2 at the end.
  QSignalSpy finished(&form, &QDialog::finished);
  QTest::keyClick(form.edSource, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(finished.size(), 1);

  form.show();
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(finished.size(), 2);
}

TEST_F(IdMorphWindow, PinKeepsTheWindowOnTop) {
  QTest::mouseClick(form.btnPin, Qt::LeftButton);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  // Changing the flag hides the window; this holds only because btnPinClick shows it again.
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.btnPin, Qt::LeftButton);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
