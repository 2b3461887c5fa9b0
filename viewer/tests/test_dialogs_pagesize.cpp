// The page size dialog on a report printer whose printer is described by a
// profile (which paper codes it supports), through real offscreen widgets.
#include "OvTestSupport.h"
#include "fPreviewSetup.h"
#include "uError.h"
#include "uQRPrinter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds an installed printer that supports only the given paper codes. The tests below pair code
// 9 with A4, 11 with A5 and 1 with Letter; pass a different paperCode when the printer's own
// current size must not be A4.
TOvPrinterProfile profileWith(QList<int> codes, int paperCode = 9) {
  TOvPrinterProfile p;
  p.installed = true;
  p.paperCode = paperCode;
  p.paperCodes = std::move(codes);
  return p;
}

// Reads the combo box entries in display order, so a comparison with the result checks the order
// as well as the content.
QStringList listed(const TOvPreviewSetupForm& form) {
  QStringList names;
  for (int i = 0; i < form.cbPaperSize->count(); ++i) names << form.cbPaperSize->itemText(i);
  return names;
}

// The decimal comma and two decimals are expected even for whole numbers, and 123456 must come out
// without a thousands separator.
TEST(PaperValueText, FormatsWithTheLocaleSeparatorAndNoGrouping) {
  const std::pair<int, const char*> cases[] = {{2100, "2100,00"}, {0, "0,00"}, {123456, "123456,00"}, {-5, "-5,00"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(OvFormatPaperValue(value), QString::fromUtf8(text));
}

// Exact halves go to the even neighbour: 2000,5 drops to 2000 while 2001,5 rises to 2002, and -1,5
// becomes -2. Surrounding spaces are ignored.
TEST(PaperValueText, ParsesRoundingHalfToEven) {
  const std::pair<const char*, int> cases[] = {
      {"2000,4", 2000}, {"2000,5", 2000}, {"2001,5", 2002}, {"2000,6", 2001},
      {" 2100 ", 2100}, {"2970,00", 2970}, {"-1,5", -2},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(OvParsePaperValue(QString::fromUtf8(text)), value) << text;
}

TEST(PaperValueText, RejectsWhatIsNotANumberWithTheConversionError) {
  // A full stop is no decimal separator in Czech, grouping is not accepted,
  // and a value beyond the integer range is no paper dimension.
  for (const char* bad : {"abc", "", "2000.5", "1\u00a0000", "12x", "9e99"}) {
    try {
      OvParsePaperValue(QString::fromUtf8(bad));
      // ADD_FAILURE does not stop the test, so the remaining inputs are still tried after one is
      // wrongly accepted.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const OvException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromUtf8(bad)));
    }
  }
}

// Codes 1, 9 and 11 give three named entries; the default and custom entries appear although the
// profile has no code for them.
TEST(PageSetupForm, ListsOnlySupportedSizesAndSelectsTheCurrentOne) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(profileWith({1, 9, 11}));  // no A3
  printer.SetPaperSize(9);
  // The form holds a plain pointer to the printer, so the printer is declared first and is
  // destroyed last.
  TOvPreviewSetupForm form;
  form.ReportPrinter = &printer;
  form.LoadFromPrinter();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Nastavení stránky"));
  // "Default size" is offered while another size is current.
  EXPECT_EQ(listed(form), (QStringList{QStringLiteral("Default size"), QStringLiteral("Letter 8 1/2 x 11 in"),
                                       QStringLiteral("A4 210 x 297 mm"), QStringLiteral("A5 148 x 210 mm"),
                                       QStringLiteral("Custom Size")}));
  EXPECT_FALSE(listed(form).contains(QStringLiteral("A3 297 x 420 mm")));
  EXPECT_EQ(form.cbPaperSize->currentText(), QStringLiteral("A4 210 x 297 mm"));
  // Sizes are in tenths of a millimetre: the 210 mm width of A4 shows as 2100,00.
  EXPECT_EQ(form.edPageWidth->text(), QStringLiteral("2100,00"));
  EXPECT_EQ(form.edPageLength->text(), QStringLiteral("2970,00"));
  EXPECT_FALSE(form.cbPaperSize->isEditable());
  EXPECT_EQ(form.edPageWidth->maxLength(), 50);
}

// Size 0 has no entry of its own here, so the box shows its first entry, A4, while the printer
// still holds 0. Pressing OK without touching anything therefore changes the printer from 0 to 9.
TEST(PageSetupForm, DefaultSizeIsNotListedAndOkAppliesTheFirstSize) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(profileWith({9, 11}, 0));
  printer.SetPaperSize(0);
  ASSERT_EQ(printer.PaperSize(), 0);
  TOvPreviewSetupForm form;
  form.ReportPrinter = &printer;
  form.LoadFromPrinter();
  EXPECT_FALSE(listed(form).contains(QStringLiteral("Default size")));
  EXPECT_EQ(form.cbPaperSize->currentIndex(), 0);
  EXPECT_EQ(form.cbPaperSize->currentText(), QStringLiteral("A4 210 x 297 mm"));
  form.btnOKClick();
  EXPECT_EQ(printer.PaperSize(), 9);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

struct CustomCase {
  const char* width;
  const char* length;
  int storedWidth;
  int storedLength;
};

// Checks through the OK button that both fields round half to even: 3000,5 is stored as 3000 and
// 2999,5 also as 3000.
TEST(PageSetupForm, CustomSizeTakesRoundedWidthAndLength) {
  const CustomCase cases[] = {
      {"2000,4", "3000", 2000, 3000},
      {"2000,5", "3000,5", 2000, 3000},
      {"2001,5", "2999,5", 2002, 3000},
  };
  for (const auto& c : cases) {
    // A new printer and form for each case keep the values stored by one case from satisfying the
    // next.
    TQRPrinter printer;
    printer.ApplyPrinterProfile(profileWith({9}));
    printer.SetPaperSize(9);
    TOvPreviewSetupForm form;
    form.ReportPrinter = &printer;
    form.LoadFromPrinter();
    // On a box that is not editable, setCurrentText selects the entry with exactly this text and
    // does nothing when there is none, so the string must match the listed one.
    form.cbPaperSize->setCurrentText(QStringLiteral("Custom Size"));
    form.edPageWidth->setText(QString::fromUtf8(c.width));
    form.edPageLength->setText(QString::fromUtf8(c.length));
    form.btnOKClick();
    // 27 is the paper code that stands for Custom Size.
    EXPECT_EQ(printer.PaperSize(), 27) << c.width;
    EXPECT_EQ(printer.CustomWidth(), c.storedWidth) << c.width;
    EXPECT_EQ(printer.CustomLength(), c.storedLength) << c.length;
    EXPECT_EQ(printer.PaperWidthValue(), c.storedWidth);
  }
}

TEST(PageSetupForm, StandardSizeLeavesTheCustomValuesAlone) {
  TQRPrinter printer;
  printer.ApplyPrinterProfile(profileWith({9, 11}));
  printer.SetPaperSize(27);
  printer.SetCustomWidth(1234);
  printer.SetCustomLength(2345);
  TOvPreviewSetupForm form;
  form.ReportPrinter = &printer;
  form.LoadFromPrinter();
  // Custom Size is selected although 27 is not among the profile's codes.
  EXPECT_EQ(form.cbPaperSize->currentText(), QStringLiteral("Custom Size"));
  EXPECT_EQ(form.edPageWidth->text(), QStringLiteral("1234,00"));
  form.cbPaperSize->setCurrentText(QStringLiteral("A5 148 x 210 mm"));
  form.edPageWidth->setText(QStringLiteral("not a number"));  // counts only for Custom Size
  form.edPageLength->setText(QStringLiteral("999"));
  form.btnOKClick();
  EXPECT_EQ(printer.PaperSize(), 11);
  EXPECT_EQ(printer.CustomWidth(), 1234);
  EXPECT_EQ(printer.CustomLength(), 2345);
}

// OK works in steps and does not roll back: size 27 is set, then the width is stored, then the
// length is parsed. With 1500 and 12,3x the error comes from the length, yet 1500 stays stored;
// with abc the width remains 2100.
TEST(PageSetupForm, BadCustomNumberRaisesTheConversionErrorAndStillCloses) {
  struct Case {
    const char* width;
    const char* length;
    int storedWidth;  // the width is stored before the length fails
  };
  for (const Case& c : {Case{"abc", "3000", 2100}, Case{"1500", "12,3x", 1500}}) {
    TQRPrinter printer;
    printer.ApplyPrinterProfile(profileWith({9}));
    printer.SetPaperSize(9);
    TOvPreviewSetupForm form;
    form.ReportPrinter = &printer;
    form.LoadFromPrinter();
    // The form must be visible before the click, otherwise the later isVisible check would pass
    // without the form having been closed.
    form.show();
    form.cbPaperSize->setCurrentText(QStringLiteral("Custom Size"));
    form.edPageWidth->setText(QString::fromUtf8(c.width));
    form.edPageLength->setText(QString::fromUtf8(c.length));
    // Picks the text the message should quote. QByteArray compares the characters, where a bare
    // const char* comparison would compare addresses.
    const QString bad = QString::fromUtf8(QByteArray(c.width) == "abc" ? c.width : c.length);
    try {
      form.btnOKClick();
      ADD_FAILURE() << "no error for " << bad.toStdString();
    } catch (const OvException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(bad));
    }
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(printer.PaperSize(), 27);
    EXPECT_EQ(printer.CustomWidth(), c.storedWidth);
  }
}

TEST(PageSetupForm, CancelChangesNothingAndShowPageSetupNeedsAPrinter) {
  auto& fake = OvTestDialogs();
  fake.reset();
  EXPECT_EQ(ShowPageSetup(nullptr), 0);
  // The return value 0 equals QDialog::Rejected, so the empty list is what shows that no dialog
  // was opened at all.
  EXPECT_TRUE(fake.modalForms.isEmpty());

  TQRPrinter printer;
  printer.ApplyPrinterProfile(profileWith({9, 11}));
  printer.SetPaperSize(9);
  // Cancel has to run first: it leaves the printer on 9, so the second pass also opens on A4 as
  // the hook expects. After OK the printer is on 11.
  for (bool ok : {false, true}) {
    // The hook stands in for the user. It captures locals by reference, so it must not run once
    // they are gone.
    fake.onModal = [&](QWidget* w) {
      auto* form = qobject_cast<TOvPreviewSetupForm*>(w);
      EXPECT_NE(form, nullptr);
      // EXPECT_NE only records the failure, and ASSERT macros cannot be used in a lambda that
      // returns a value, so the null case needs its own exit.
      if (!form) return 0;
      EXPECT_EQ(form->cbPaperSize->currentText(), QStringLiteral("A4 210 x 297 mm"));
      form->cbPaperSize->setCurrentText(QStringLiteral("A5 148 x 210 mm"));
      (ok ? form->btnOK : form->btnCancel)->click();
      return form->result();
    };
    EXPECT_EQ(ShowPageSetup(&printer), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(printer.PaperSize(), ok ? 11 : 9);
  }
  // One entry per pass of the loop; the call with a null printer added none.
  EXPECT_EQ(fake.modalForms, (QStringList{QStringLiteral("OvPreviewSetupForm"), QStringLiteral("OvPreviewSetupForm")}));
  fake.reset();
}

}  // namespace
