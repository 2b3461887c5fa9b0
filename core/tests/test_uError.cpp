// Error texts from the message file, the error classes and the formatter.
#include "OvSettings.h"
#include "OvTestSupport.h"
#include "uError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kErrorsKey = QStringLiteral("Software\\KELTRA a.s.\\Orvex\\Errors");
const QString kOrvexKey = QStringLiteral("Software\\KELTRA a.s.\\Orvex");

// Points the message look-up at a file in a fresh temporary folder through the current user's
// registry settings. A test calls write() first and builds its errors after that.
class MessageFile : public ::testing::Test {
protected:
  // Stays declared before `file`, whose initialiser calls dir.filePath(): members are initialised
  // in declaration order.
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("messages.txt"));

  void SetUp() override { setDeveloper(false); }
  // The registry values and the program file name outlive the fixture object. Left in place,
  // MessageFile would name a file in a deleted folder, and the default-file test would not reach
  // its default.
  void TearDown() override {
    OvOpenRegKey(OvRegRoot::CurrentUser, kErrorsKey)->remove(QStringLiteral("MessageFile"));
    OvOpenRegKey(OvRegRoot::CurrentUser, kOrvexKey)->remove(QStringLiteral("Development"));
    OvSetProgramFileName({});
  }

  // Without a name the bytes go to `file`, which is also registered as the message file. With a
  // name just that file is written and the registry stays as it is. A failed ASSERT ends this
  // helper, not the calling test.
  void write(const QByteArray& bytes, const QString& name = {}) {
    QFile f(name.isEmpty() ? file : name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    if (name.isEmpty()) OvWriteRegValue(OvRegRoot::CurrentUser, kErrorsKey, QStringLiteral("MessageFile"), file);
  }
  static void setDeveloper(bool on) {
    OvWriteRegValue(OvRegRoot::CurrentUser, kOrvexKey, QStringLiteral("Development"), on ? "1" : "0");
  }
};

struct LookupCase {
  const char* name;
  QByteArray file;
  bool developer;
  int code;
  QVariantList args;
  QString expected;
};

TEST_F(MessageFile, LookupCases) {
  // In code 7701, %s takes the argument, #13#10 becomes a real line break, and the square brackets
  // hold a part for developers. With the switch off, `nenalezen[ v archivu]` shrinks to
  // `nenalezen`; with it on, the part stays, brackets included.
  const QByteArray archive = "7700:Archiv %s je poškozen\r\n7701:Soubor %s nenalezen[ v archivu]#13#10Zkontrolujte instalaci\r\n";
  const LookupCase cases[] = {
      {"example, developer off", archive, false, 7701, {QStringLiteral("X.TXT")},
       QStringLiteral("(7701) Soubor X.TXT nenalezen\r\nZkontrolujte instalaci")},
      {"example, developer on", archive, true, 7701, {QStringLiteral("X.TXT")},
       QStringLiteral("(7701) Soubor X.TXT nenalezen[ v archivu]\r\nZkontrolujte instalaci")},
      {"code missing from the file", archive, false, 7702, {}, QStringLiteral("(7702) BEZ POPISU")},
      {"spaces beside a removed part stay", "5:a [x] b [y]c\n", false, 5, {}, QStringLiteral("(5) a  b c")},
      {"unclosed bracket cuts to the end", "5:Text [interni\n", false, 5, {}, QStringLiteral("(5) Text ")},
      {"first matching line wins", "9:prvni\n9:druhy\n", false, 9, {}, QStringLiteral("(9) prvni")},
      {"text after the first colon only", "12:Cas: 10:00\n", false, 12, {}, QStringLiteral("(12) Cas: 10:00")},
      {"lines without a number never match", "x12:spatne\n12 :dobre\n", false, 12, {}, QStringLiteral("(12) dobre")},
      {"lines without a colon are skipped", "1300 bez dvojtecky\n1300:s dvojteckou", false, 1300, {},
       QStringLiteral("(1300) s dvojteckou")},
      {"Windows-1250 text", "1801:Chyba p\xf8i \xe8ten\xed\r\n", false, 1801, {}, QStringLiteral("(1801) Chyba při čtení")},
      {"negative codes", "-5:zaporny\n", false, -5, {}, QStringLiteral("(-5) zaporny")},
      {"a bad format keeps the text", "20:Soubor %d\n", false, 20, {QStringLiteral("X")}, QStringLiteral("(20) Soubor %d")},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the same path, so a look-up may not answer from an earlier round: code
    // 12 reads `Cas: 10:00` in one case and `dobre` in the next.
    write(c.file);
    setDeveloper(c.developer);
    // Cases without arguments use the constructor that takes a code alone. The `%d` case passes a
    // text to a number directive; the error must then show the raw text instead of letting the
    // format error out.
    const OvError e = c.args.isEmpty() ? OvError(c.code) : OvError(c.code, c.args);
    EXPECT_EQ(e.message(), c.expected);
    EXPECT_EQ(e.Code, c.code);
    EXPECT_EQ(e.helpContext(), c.code);
    EXPECT_EQ(QString::fromUtf8(e.what()), c.expected);
  }
}

TEST_F(MessageFile, MissingOrUnreadableFile) {
  // The folder `none` does not exist, so opening fails. The message keeps the code and names the
  // path, and the argument is dropped because there is no text to put it in.
  const QString missing = dir.filePath(QStringLiteral("none/Error.TXT"));
  OvWriteRegValue(OvRegRoot::CurrentUser, kErrorsKey, QStringLiteral("MessageFile"), missing);
  EXPECT_EQ(OvError(7701, {QStringLiteral("X.TXT")}).message(),
            QStringLiteral("(7701) BEZ POPISU (Nenalezen soubor \"%1\")").arg(missing));

  // Opens, but every read fails (EIO).
  OvWriteRegValue(OvRegRoot::CurrentUser, kErrorsKey, QStringLiteral("MessageFile"), QStringLiteral("/proc/self/mem"));
  // Reading starts at address 0, which a normal process does not have mapped. The note in brackets
  // must differ from the one for a missing file.
  EXPECT_EQ(OvError(7701).message(), QStringLiteral("(7701) BEZ POPISU (Chyba při čtení souboru \"/proc/self/mem\")"));
}

TEST_F(MessageFile, DefaultFileBesideTheProgram) {
  // No program called Setup is created. Its folder alone matters: without a MessageFile value the
  // text is sought in Error.TXT beside the program.
  OvSetProgramFileName(dir.filePath(QStringLiteral("Setup")));
  EXPECT_EQ(OvError(1701).message(),
            QStringLiteral("(1701) BEZ POPISU (Nenalezen soubor \"%1\")").arg(dir.filePath(QStringLiteral("Error.TXT"))));
  write("1701:Nelze vytvo\xf8it objekt\r\n", dir.filePath(QStringLiteral("Error.TXT")));
  const OvError e(1701, 1);
  EXPECT_EQ(e.message(), QStringLiteral("(1701) Nelze vytvořit objekt"));
  EXPECT_EQ(e.Level, 1);
  EXPECT_EQ(OvError(1701).Level, 2);
}

TEST_F(MessageFile, OleErrorAndTrace) {
  write("1750:Chyba serveru\n");
  // The value is too large for a signed int as written, hence the cast. It is shown as eight
  // capital hex digits, so 0x1F below becomes 0000001F.
  const OvOleError e(1750, int(0x80004005));
  EXPECT_EQ(e.message(), QStringLiteral("(1750) Chyba serveru (OLE=$80004005)"));
  EXPECT_EQ(e.OleCode, int(0x80004005));
  // Constructing an error is enough to record it; nothing is thrown. This one is made after `e`,
  // so it is the last trace entry and `e` the one before, provided no other error is created in
  // between.
  EXPECT_EQ(OvOleError(0, 0x1F).message(), QStringLiteral("(0) BEZ POPISU (OLE=$0000001F)"));
  EXPECT_EQ(OvErrorTrace().last(), QStringLiteral("(0) BEZ POPISU (OLE=$0000001F)"));
  EXPECT_EQ(OvErrorTrace().value(OvErrorTrace().size() - 2), e.message());
  // Called through the base class, the look-up must still add the OLE suffix, so it has to follow
  // the object's real type.
  const OvError* asBase = &e;
  EXPECT_EQ(asBase->LookupMessage(), e.message());
}

struct FormatCase {
  const char* format;
  QVariantList args;
  const char* expected;
};

// Halves round away from zero (0.25 gives 0,3 and 2.5 gives 3), and a negative value that rounds
// to zero loses its sign. %x takes its size from the argument: -1 gives eight digits as an int and
// sixteen as a qlonglong. In `%*d` the width 4 is taken from the arguments before the value 5.
TEST(OvFormat, Directives) {
  // The test main runs with the Czech locale: decimal comma, no-break space
  // between thousands.
  const FormatCase cases[] = {
      {"Soubor %s nenalezen", {QStringLiteral("A.TXT")}, "Soubor A.TXT nenalezen"},
      {"%d%%", {42}, "42%"},
      {"[%5d|%-5d|%.3d|%.3d]", {7, 7, 7, -7}, "[    7|7    |007|-007]"},
      {"%x %x %.4x", {255, -1, 10}, "FF FFFFFFFF 000A"},
      {"%x", {qlonglong(-1)}, "FFFFFFFFFFFFFFFF"},
      {"%u", {-1}, "4294967295"},
      {"%s %2:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, "a c a b"},
      {"%*d|%-*s|", {4, 5, 3, QStringLiteral("ab")}, "   5|ab |"},
      {"%.2s", {QStringLiteral("abcdef")}, "ab"},
      {"%f %.1f %.0f", {1234.5, 0.25, 2.5}, "1234,50 0,3 3"},
      {"%.2f", {0.125}, "0,13"},
      {"%.2f", {-0.001}, "0,00"},
      {"%.2f", {999.995}, "1000,00"},
      {"%n", {1234567.891}, "1\u00a0234\u00a0567,89"},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%.3e", {-0.000123}, "-1,23E-004"},
      {"%g %g %g", {1234.5, 0.5, 100.0}, "1234,5 0,5 100"},
      {"%g %g", {1e20, 1.5e-7}, "1E20 1,5E-7"},
      {"%.3g", {1234.5}, "1,23E3"},
      {"%s", {QByteArray("\xe8\x61j")}, "čaj"},
      {"%s", {QChar(u'ř')}, "ř"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(OvFormat(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
  }
}

// The message quotes the whole format string, not the failing directive, as `%s %s` shows.
// Integers and reals do not stand in for each other, and a width given by * must be an integer.
TEST(OvFormat, Mismatches) {
  const FormatCase cases[] = {
      {"%d", {QStringLiteral("x")}, "Format '%d' invalid or incompatible with argument"},
      {"%s", {5}, "Format '%s' invalid or incompatible with argument"},
      {"%f", {5}, "Format '%f' invalid or incompatible with argument"},
      {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
      {"%k", {5}, "Format '%k' invalid or incompatible with argument"},
      {"50%", {}, "Format '50%' invalid or incompatible with argument"},
      {"%s %s", {QStringLiteral("a")}, "No argument for format '%s %s'"},
      {"%*d", {QStringLiteral("a"), 1}, "Format '%*d' invalid or incompatible with argument"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    try {
      OvFormat(QString::fromUtf8(c.format), c.args);
      ADD_FAILURE() << "no exception";
    } catch (const OvException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.expected));
    }
  }
  // Extra arguments are no error.
  EXPECT_EQ(OvFormat(QStringLiteral("bez"), {1, 2}), QStringLiteral("bez"));
}
} // namespace

// The message file shipped beside the programs: every code the framework
// raises has a text, and the Czech letters survive the code page.
TEST_F(MessageFile, ShippedFileHasATextForEveryCode) {
  // Moves the default look-up to the folder of that program. The fixture writes no message file
  // here, so the shipped one is read.
  OvSetProgramFileName(OvProgramPath(QStringLiteral("QVXView")));
  const int codes[] = {9,    1300, 1301, 1302, 1701, 1702, 1703, 1704, 1705, 1707, 1708, 1709, 1710,
                       1750, 1751, 1752, 1801, 1802, 1803, 1804, 7700, 7701, 7702, 7703, 7704, 7705,
                       7706, 7707, 7708, 8200, 8201, 8202, 8203, 8204, 8205, 8206, 8207, 8208, 8209,
                       9800, 10001, 10002};
  for (int code : codes) {
    const QString text = OvLookupErrorText(code);
    EXPECT_FALSE(text.isEmpty()) << code;
    EXPECT_FALSE(text.contains(QStringLiteral("BEZ POPISU"))) << code << text.toStdString();
  }
  EXPECT_EQ(OvError(7701, {QStringLiteral("X.TXT")}).message(), QStringLiteral("(7701) Soubor X.TXT nenalezen v archivu."));
  EXPECT_EQ(OvError(1804).message(),
            QStringLiteral("(1804) Záznam v repository právě upravuje jiný uživatel.\r\nZkuste to později."));
}
