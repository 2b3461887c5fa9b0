// Qt's own texts follow the user's language.
#include "OvApplication.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(OvApplication, QtTextsFollowTheLocale) {
  const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
  ASSERT_EQ(yes, "&Yes");  // nothing installed yet in the test program
  EXPECT_FALSE(OvApplication::installQtTranslations(QLocale(QLocale::Zulu)));
  ASSERT_TRUE(OvApplication::installQtTranslations(QLocale(QLocale::Czech, QLocale::CzechRepublic)));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("&Ano"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Zrušit"));
}
