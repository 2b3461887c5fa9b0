// Form storage: the XOR text encoding, placement and stored values through
// real (offscreen) widgets and the user settings of the test folder.
#include "OvFormStorage.h"
#include "OvSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Sections are appended below this key, both by the storage and by rawValue, so the two must keep
// agreeing on it.
const QString kKeyPath = QStringLiteral("Software\\KELTRA a.s.");

// Reads the settings directly, past the storage, so that a test sees the text as it was written,
// before any decoding.
QVariant rawValue(const QString& section, const QString& name) {
  return OvReadRegValue(OvRegRoot::CurrentUser, kKeyPath + u'\\' + section, name);
}

struct XorCase {
  QString key;
  QString text;
  QString code;
};

// Each byte of the ANSI text is XORed with the key byte at its position, the key starting over
// when used up, and written as two hex digits. With key "AB", "aaa" gives 61^41=20, 61^42=23 and
// 61^41=20 again.
TEST(OvXorEncoding, EncodesAnsiBytesAsHexAndRoundTrips) {
  const XorCase cases[] = {
      {QStringLiteral("AB"), QStringLiteral("a"), QStringLiteral("20")},        // 0x61 ^ 0x41
      {QStringLiteral("AB"), QStringLiteral("aaa"), QStringLiteral("202320")},  // the key repeats
      {QString(), QStringLiteral("true"), QStringLiteral("74727565")},          // no key: plain hex
      {QStringLiteral("K"), QString(), QString()},
      {QStringLiteral("K"), QStringLiteral("K"), QStringLiteral("00")},         // a zero byte survives
      {QStringLiteral("x"), QStringLiteral("ž"), QStringLiteral("e6")},         // 0x9E ^ 0x78, the Windows-1250 byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(OvXorEncode(c.key, c.text), c.code);
    EXPECT_EQ(OvXorDecode(c.key, c.code), c.text);
  }
  // Longer than the ten-character key, so the key wraps inside the text; the accented letters all
  // exist in Windows-1250 and so come back unchanged.
  const QString czech = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy");
  EXPECT_EQ(OvXorDecode(QStringLiteral("KeltraOrvx"), OvXorEncode(QStringLiteral("KeltraOrvx"), czech)), czech);
  EXPECT_NE(OvXorEncode(QStringLiteral("KeltraOrvx"), czech), OvXorEncode(QStringLiteral("OtherKey12"), czech));
}

// An odd length, a wrong digit or a blank spoils the entire code: "12 4" begins with a valid pair
// and still gives nothing, not a partly decoded text.
TEST(OvXorEncoding, MalformedCodesDecodeToEmptyText) {
  for (const QString& bad : {QStringLiteral("7"), QStringLiteral("zz"), QStringLiteral("12 4"), QStringLiteral("true")})
    EXPECT_EQ(OvXorDecode(QStringLiteral("AB"), bad), QString()) << bad.toStdString();
}

TEST(OvFormStorageKey, DefaultsToTheDocumentedKeyAndFollowsTheSetting) {
  const QString keyPath = QStringLiteral("Software\\KELTRA a.s.\\Orvex");
  // An earlier run may have left the setting behind, which would hide the default.
  OvOpenRegKey(OvRegRoot::CurrentUser, keyPath)->remove(QStringLiteral("FormStorageKey"));
  EXPECT_EQ(OvFormStorageKey(), QString::fromLatin1(kOvFormStorageDefaultKey));
  EXPECT_EQ(OvFormStorageKey().size(), 10);
  // The change must show on the next call, so the key may not be remembered from the first one.
  OvWriteRegValue(OvRegRoot::CurrentUser, keyPath, QStringLiteral("FormStorageKey"), QStringLiteral("Jiny klic!"));
  EXPECT_EQ(OvFormStorageKey(), QStringLiteral("Jiny klic!"));
  // Removed again for the tests that follow. The checks above are EXPECTs, so this line is reached
  // even when one of them fails.
  OvOpenRegKey(OvRegRoot::CurrentUser, keyPath)->remove(QStringLiteral("FormStorageKey"));
}

// One form with its storage, as a program makes it.
struct StoredForm {
  std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
  // Not owned here: the storage is made with the form as its parent and goes with it, so the
  // pointer is good only while the form lives.
  TOvFormStorage* storage;
  // The key is set explicitly, so the coded values do not depend on the FormStorageKey setting.
  // Values have to be registered before the first show, because that is when they are restored.
  explicit StoredForm(const QString& section) {
    storage = new TOvFormStorage(form.get(), kKeyPath, section);
    storage->setKeyString(QStringLiteral("KeltraOrvx"));
    storage->addStoredValue(QStringLiteral("Registered"), false);
  }
};

TEST(OvFormStorage, PlacementIsSavedOnDestroyAndRestoredOnFirstShow) {
  const QString section = QStringLiteral("PlacementTest");
  {
    StoredForm f(section);
    f.form->setGeometry(40, 50, 400, 300);
    f.form->show();
    // Moved after the show, so that the stored width of 420 proves the save took the last geometry
    // and not the one the form opened with.
    f.form->setGeometry(60, 70, 420, 310);
  }
  EXPECT_EQ(rawValue(section, QStringLiteral("PosWidth")).toInt(), 420);
  EXPECT_EQ(rawValue(section, QStringLiteral("WindowState")).toInt(), 0);

  StoredForm again(section);
  again.form->setGeometry(0, 0, 100, 100);
  EXPECT_EQ(again.form->size(), QSize(100, 100));  // nothing restored before the show
  again.form->show();
  EXPECT_EQ(again.form->geometry(), QRect(60, 70, 420, 310));
  EXPECT_TRUE(again.storage->restored());
}

// The stored state is 2 when maximised and 0 when normal. The stored width stays at the 300 set
// before maximising, so the form still has a normal size to go back to.
TEST(OvFormStorage, MaximisedStateKeepsTheNormalGeometry) {
  const QString section = QStringLiteral("MaximisedTest");
  {
    StoredForm f(section);
    f.form->setGeometry(30, 30, 300, 200);
    f.form->show();
    f.form->showMaximized();
  }
  EXPECT_EQ(rawValue(section, QStringLiteral("WindowState")).toInt(), 2);
  EXPECT_EQ(rawValue(section, QStringLiteral("PosWidth")).toInt(), 300);
  StoredForm again(section);
  again.form->show();
  EXPECT_TRUE(again.form->windowState() & Qt::WindowMaximized);
}

TEST(OvFormStorage, StoredValuesAreScrambledAndReadBack) {
  const QString section = QStringLiteral("ValueTest");
  {
    StoredForm f(section);
    f.form->show();
    EXPECT_FALSE(f.storage->storedValue(QStringLiteral("Registered")).toBool());  // default, nothing stored
    f.storage->setStoredValue(QStringLiteral("Registered"), true);
  }
  // Read once the form is gone and has saved. The boolean is turned into the text "true" and then
  // coded with the key from StoredForm, so the settings hold only hex digits.
  const QString raw = rawValue(section, QStringLiteral("Registered")).toString();
  EXPECT_EQ(raw, OvXorEncode(QStringLiteral("KeltraOrvx"), QStringLiteral("true")));
  EXPECT_FALSE(raw.contains(QStringLiteral("true")));

  StoredForm again(section);
  // Until the first show the registered default is what a caller gets, even though true is already
  // stored.
  EXPECT_FALSE(again.storage->storedValue(QStringLiteral("Registered")).toBool());
  again.form->show();
  EXPECT_TRUE(again.storage->storedValue(QStringLiteral("Registered")).toBool());
}

// A form that was never shown has restored nothing and still holds its defaults. Were it to save
// them on destruction, the false in the hidden form would replace the stored true.
TEST(OvFormStorage, AFormNeverShownDoesNotOverwriteWhatIsStored) {
  const QString section = QStringLiteral("NeverShownTest");
  {
    StoredForm f(section);
    f.form->show();
    f.storage->setStoredValue(QStringLiteral("Registered"), true);
  }
  { StoredForm hidden(section); }
  StoredForm again(section);
  again.form->show();
  EXPECT_TRUE(again.storage->storedValue(QStringLiteral("Registered")).toBool());
}

TEST(OvFormStorage, StoredPropertiesOfChildrenRoundTrip) {
  const QString section = QStringLiteral("PropsTest");
  auto make = [&](StoredForm& f) {
    auto* ed = new QLineEdit(f.form.get());
    ed->setObjectName(QStringLiteral("edName"));
    auto* cb = new QComboBox(f.form.get());
    cb->setObjectName(QStringLiteral("cbConnections"));
    // "Sklad ČR" is not among the items; only an editable box takes a text that is not in its
    // list.
    cb->setEditable(true);
    // Each entry is an object name, a dot and a property, so the children need their object names
    // for the storage to find them.
    f.storage->setStoredProps({QStringLiteral("edName.Text"), QStringLiteral("cbConnections.Text")});
    return std::pair{ed, cb};
  };
  {
    StoredForm f(section);
    auto [ed, cb] = make(f);
    f.form->show();
    ed->setText(QStringLiteral("Účetnictví"));
    cb->setCurrentText(QStringLiteral("Sklad ČR"));
    f.form->hide();
  }
  StoredForm again(section);
  auto [ed, cb] = make(again);
  int restoredSignals = 0;
  // Connected before the show, since the signal comes during it; the count also catches a second
  // restore.
  QObject::connect(again.storage, &TOvFormStorage::RestorePlacement, [&] { ++restoredSignals; });
  again.form->show();
  EXPECT_EQ(ed->text(), QStringLiteral("Účetnictví"));
  EXPECT_EQ(cb->currentText(), QStringLiteral("Sklad ČR"));
  EXPECT_EQ(restoredSignals, 1);
}

// Forms make their controls first: the storage is destroyed after the
// children it names, when the form goes.
TEST(OvFormStorage, ChildrenMadeBeforeTheStorage) {
  // Qt deletes children in the order they were made, so here the combo box is already gone when
  // the storage is destroyed. Its text must have been taken before that, whether the form was
  // hidden first or destroyed while still open.
  struct Case {
    const char* section;
    bool hidden;     // closed before it is destroyed
    int chosen;      // the item picked while shown
    const char* stored;
  } cases[] = {
      {"ChildrenFirstClosed", true, 1, "B"},
      {"ChildrenFirstOpen", false, 0, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const QString section = QString::fromLatin1(c.section);
    // The first round picks an item and saves it. The second makes a new form and touches nothing,
    // so the text must come back by itself and survive being saved once more.
    for (int round = 0; round < 2; ++round) {
      auto form = std::make_unique<QWidget>();
      auto* cb = new QComboBox(form.get());
      cb->setObjectName(QStringLiteral("cbConnections"));
      cb->addItems({QStringLiteral("A"), QStringLiteral("B")});
      auto* storage = new TOvFormStorage(form.get(), kKeyPath, section);
      // Stored properties must be saved and restored even with no option set.
      storage->setOptions({});
      storage->setStoredProps({QStringLiteral("cbConnections.Text")});
      form->show();
      if (round == 0) {
        cb->setCurrentIndex(c.chosen);
      } else {
        EXPECT_EQ(cb->currentText(), QString::fromLatin1(c.stored)) << "restored";
      }
      if (c.hidden) form->hide();
      form.reset();
      // The property is found as plain text, unlike the stored values, which are coded.
      EXPECT_EQ(rawValue(section, QStringLiteral("cbConnections.Text")).toString(), QString::fromLatin1(c.stored))
          << "round " << round;
    }
  }
}

}  // namespace
