// Qt's own texts follow the user's language; signal handlers report their
// errors themselves.
#include "OvApplication.h"
#include "OvTestSupport.h"

#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(OvApplication, QtTextsFollowTheLocale) {
  const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
  ASSERT_EQ(yes, "&Yes");  // nothing installed yet in the test program
  EXPECT_FALSE(OvApplication::installQtTranslations(QLocale(QLocale::Zulu)));
  ASSERT_TRUE(OvApplication::installQtTranslations(QLocale(QLocale::Czech, QLocale::CzechRepublic)));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("&Ano"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Zrušit"));
}

// A handler's exception is shown where it is raised and never unwinds
// through the button's own code; a handler that succeeds just runs.
TEST(OvApplication, HandledSignalsShowTheirErrors) {
  auto& fake = OvTestDialogs();
  fake.errors.clear();
  QPushButton button;
  int runs = 0;
  QObject::connect(&button, &QPushButton::clicked, &button, OvHandled([&] {
                     if (++runs == 2) throw std::runtime_error("Soubor nelze otevřít");
                   }));
  button.click();
  EXPECT_TRUE(fake.errors.isEmpty());
  EXPECT_NO_THROW(button.click());
  ASSERT_EQ(fake.errors.size(), 1);
  EXPECT_EQ(fake.errors[0], QString::fromUtf8("Soubor nelze otevřít"));
  button.click();  // the button still works after the error
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(fake.errors.size(), 1);
}
