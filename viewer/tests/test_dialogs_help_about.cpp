// Help and about boxes through real offscreen widgets.
#include "fAbout.h"
#include "fHelp.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the help and about boxes on real widgets, and the text functions behind the about box on
// plain values. The tables give a system version or a memory size next to the exact text expected.
// The form tests then compare the labels with what those same functions return for the running
// system, so they need a Linux host with /proc. The function that opens web addresses is shared by
// the program and is replaced for one test, which has to put it back.
TEST(HelpForm, ShowsTheTenLinesReadOnlyAndClosesWithOk) {
  TOvHelpForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Nápověda"));
  const QStringList lines = form.memoHelp->toPlainText().split(u'\n');
  // Fatal, because the lines are then read by fixed index up to 9.
  ASSERT_EQ(lines.size(), 10);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Aplikace QVXView je určena k prohlížení")));
  EXPECT_EQ(lines[3], QStringLiteral("QVXView faktura.QVX"));
  for (int empty : {2, 4, 6}) EXPECT_TRUE(lines[empty].isEmpty()) << empty;
  EXPECT_TRUE(lines[7].endsWith(QStringLiteral("zaregistrovat tato aplikace. ")));
  EXPECT_TRUE(lines[9].endsWith(QStringLiteral("funkcí \"Registrace\".")));
  EXPECT_TRUE(form.memoHelp->isReadOnly());
  EXPECT_EQ(form.memoHelp->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(form.btnOK->isDefault());
  EXPECT_EQ(form.btnOK->text(), QStringLiteral("&OK"));

  // OK is also the cancel button: both close the box with OK.
  for (bool escape : {false, true}) {
    // Neither Accepted nor Rejected. The form is used twice, so an Accepted left from the first
    // round would otherwise let the Escape round pass without doing anything.
    form.setResult(-1);
    form.show();
    if (escape)
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted) << escape;
  }
}

// The memo must take up the whole growth of the window: 120 wider and 80 higher, with nothing lost
// to margins or to the button.
TEST(HelpForm, MemoGrowsWithTheWindow) {
  TOvHelpForm form;
  form.show();
  // Measured after show, when the layout has given the memo its real size.
  const QSize before = form.memoHelp->size();
  form.resize(form.width() + 120, form.height() + 80);
  // Lets a layout change that is still waiting in the queue reach the memo before it is measured.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.memoHelp->width(), before.width() + 120);
  EXPECT_EQ(form.memoHelp->height(), before.height() + 80);
}

struct PlatformCase {
  OvOsVersion version;
  QString text;
};

// NT and Windows 95 add the build, and the service pack after a colon; the Other family gives the
// version alone.
TEST(AboutPlatformLine, FollowsTheFamilyAndServicePackRules) {
  using F = OvOsVersion::Family;
  // An empty service pack drops the colon too, as in "(Build 7601)". The pack is not trimmed: " A
  // " keeps both its spaces, which gives two after the colon. For Other the build 99 and the pack
  // are left out.
  const PlatformCase cases[] = {
      {{F::NT, QStringLiteral("Windows NT"), 5, 1, 2600, QStringLiteral("Service Pack 3")},
       QStringLiteral("Windows NT 5.1 (Build 2600: Service Pack 3)")},
      {{F::NT, QStringLiteral("Windows NT"), 6, 1, 7601, QString()}, QStringLiteral("Windows NT 6.1 (Build 7601)")},
      {{F::Win95, QStringLiteral("Windows 95"), 4, 10, 2222, QStringLiteral(" A ")},
       QStringLiteral("Windows 95 4.10 (Build 2222:  A )")},
      {{F::Other, QStringLiteral("Windows"), 3, 11, 99, QStringLiteral("ignored")}, QStringLiteral("Windows 3.11")},
  };
  for (const auto& c : cases) EXPECT_EQ(OvPlatformText(c.version), c.text);
}

TEST(AboutPlatformLine, LinuxVersionComesFromTheKernelRelease) {
  struct Case {
    QString release;
    int major, minor, build;
  };
  const Case cases[] = {
      {QStringLiteral("6.1.0-18-amd64"), 6, 1, 0},
      {QStringLiteral("5.15.153.1-microsoft-standard-WSL2"), 5, 15, 153},
      {QStringLiteral("6.8"), 6, 8, 0},
      {QStringLiteral("unknown"), 0, 0, 0},
  };
  for (const auto& c : cases) {
    const OvOsVersion v = OvLinuxOsVersion(c.release, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(v.major, c.major) << c.release.toStdString();
    EXPECT_EQ(v.minor, c.minor) << c.release.toStdString();
    EXPECT_EQ(v.build, c.build) << c.release.toStdString();
  }
  // The product name stands where Windows has its service pack, so it follows the build after a
  // colon; an empty name leaves the colon out.
  EXPECT_EQ(OvPlatformText(OvLinuxOsVersion(QStringLiteral("6.1.0-18-amd64"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"))),
            QStringLiteral("Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))"));
  EXPECT_EQ(OvPlatformText(OvLinuxOsVersion(QStringLiteral("6.1.0"), QString())), QStringLiteral("Linux 6.1 (Build 0)"));
}

TEST(AboutMemory, KiloBytesAreGroupedByTheLocale) {
  const QChar nbsp(0x00A0);  // the Czech group separator
  // Zero prints no digit at all, only the unit with its leading space. 999 and 1000 lie on both
  // sides of the first group separator, which is a no-break space, so an ordinary space would not
  // compare equal.
  const std::pair<qint64, QString> cases[] = {
      {0, QStringLiteral(" KB")},
      {7, QStringLiteral("7 KB")},
      {999, QStringLiteral("999 KB")},
      {1000, QStringLiteral("1") + nbsp + QStringLiteral("000 KB")},
      {16318024, QStringLiteral("16") + nbsp + QStringLiteral("318") + nbsp + QStringLiteral("024 KB")},
  };
  for (const auto& [kb, text] : cases) EXPECT_EQ(OvFormatKiloBytes(kb), text) << kb;
}

// Reads the total memory from /proc/meminfo independently of the form. It returns -1 if the file
// cannot be opened or has no such line, which the caller's check for a positive number catches.
qint64 memTotalKiloBytes() {
  QFile f(QStringLiteral("/proc/meminfo"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const auto m = QRegularExpression(QStringLiteral("MemTotal:\\s+(\\d+) kB")).match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TEST(AboutForm, FillsItsLabelsFromTheSystem) {
  TOvAboutForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("O aplikaci PELM X2 Report Preview"));
  EXPECT_EQ(form.lblVersion->text(), QStringLiteral("verze 2.01"));
  EXPECT_EQ(form.lblProject->text(), QStringLiteral("PELM"));
  EXPECT_TRUE(form.lblProject->font().bold());
  EXPECT_EQ(form.lblOS->text(), QStringLiteral("OS:"));
  EXPECT_EQ(form.lblMemory->text(), QStringLiteral("Available memory:"));
  // Built with the same functions as the label, so this checks which values the form passes to
  // them; the wording itself is covered by the tables above. The check for "Linux " does not
  // depend on those functions.
  EXPECT_EQ(form.lblPlatform->text(),
            OvPlatformText(OvLinuxOsVersion(QSysInfo::kernelVersion(), QSysInfo::prettyProductName())));
  EXPECT_TRUE(form.lblPlatform->text().startsWith(QStringLiteral("Linux ")));
  const qint64 kb = memTotalKiloBytes();
  ASSERT_GT(kb, 0);
  EXPECT_EQ(form.lblSize->text(), OvFormatKiloBytes(kb));
  EXPECT_TRUE(form.lblPlatform->alignment() & Qt::AlignRight);
  EXPECT_TRUE(form.lblSize->alignment() & Qt::AlignRight);
}

TEST(AboutForm, WebAddressOpensThroughTheDesktopAndOkCloses) {
  QList<QUrl> opened;
  // The replacement only records the address, so no browser starts. The setter returns the opener
  // it replaced, which is kept for the end of the test.
  const OvUrlOpener previous = OvSetUrlOpener([&](const QUrl& url) {
    opened.append(url);
    return false;  // a failure of the browser is not the box's business
  });
  TOvAboutForm form;
  form.show();
  EXPECT_EQ(form.lblwww->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(form.lblwww->font().underline() || form.lblwww->styleSheet().contains(QStringLiteral("underline")));
  QTest::mouseClick(form.lblwww, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  // The label shows the bare host name, while the address that is opened is a full one.
  EXPECT_EQ(opened.front().host(), form.lblwww->text());
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.btnOK, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The replacement refers to the local list, so it must not stay installed once this test has
  // returned.
  OvSetUrlOpener(previous);
}

}  // namespace
