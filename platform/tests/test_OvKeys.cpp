// Keys by their place: the digit row gives its digits on the Czech layout as
// on the US one, keys elsewhere keep what the layout names them.
#include "OvKeys.h"
#include "OvTestKeys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {
QKeyEvent Press(const OvLayoutKey& k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
  return QKeyEvent(QEvent::KeyPress, k.key, mods, k.keycode, k.keysym, 0, k.text);
}
}  // namespace

TEST(OvKeys, DigitRowGivesItsDigitsOnEveryLayout) {
  const int digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                        Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0};
  for (const char* layout : {"us", "cz"}) {
    for (quint32 i = 0; i < 10; ++i) {
      const OvLayoutKey k = OvXkbLayoutKey(layout, 10 + i);
      const QKeyEvent press = Press(k);
      EXPECT_EQ(OvPositionalKey(press), digits[i]) << layout << " keycode " << k.keycode << " \""
                                                     << k.text.toStdString() << "\"";
    }
  }
  // What the Czech layout writes there, so the case above is the real one.
  EXPECT_EQ(OvXkbLayoutKey("cz", 10).text, QStringLiteral("+"));
  EXPECT_EQ(OvXkbLayoutKey("cz", 11).text, QStringLiteral("ě"));
  EXPECT_EQ(OvXkbLayoutKey("cz", 12).text, QStringLiteral("š"));
}

TEST(OvKeys, OtherKeysKeepTheirLayoutsName) {
  const struct { const char* layout; quint32 keycode; int key; } cases[] = {
      {"cz", 20, Qt::Key_Equal},  // beside the row's 0: not a digit
      {"us", 20, Qt::Key_Minus},
      {"cz", 29, Qt::Key_Z},      // QWERTZ: the letters follow the layout
      {"us", 29, Qt::Key_Y},
      {"cz", 33, Qt::Key_P},
      {"cz", 39, Qt::Key_S},
  };
  for (const auto& c : cases) {
    const OvLayoutKey k = OvXkbLayoutKey(c.layout, c.keycode);
    const QKeyEvent press = Press(k);
    EXPECT_EQ(OvPositionalKey(press), c.key) << c.layout << " keycode " << c.keycode;
  }
  // Without a native code (the offscreen platform, synthesised keys) the
  // key is taken as Qt names it.
  const QKeyEvent plain(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
  EXPECT_EQ(OvPositionalKey(plain), int(Qt::Key_Plus));
  const QKeyEvent digit(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"));
  EXPECT_EQ(OvPositionalKey(digit), int(Qt::Key_3));
}
