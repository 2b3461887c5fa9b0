// The connection dialog with real widgets (offscreen) on a real repository.
#include "OvRepoTestFixture.h"
#include "OvFormStorage.h"
#include "OvSettings.h"
#include "fStgDlg.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"
#include "uRepos.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// GoogleTest finds this overload by argument-dependent lookup in the namespace of QString, so it
// must stay outside the unnamed namespace below. Failed comparisons then show quoted text.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
const QString kKey = QStringLiteral("Software\\KELTRA a.s.\\Orvex\\ScriptEngine");

// Only the first GUID field varies, so the same n gives the same key again; a test can later name
// a stored connection by its number.
GUID keyOf(uint32_t n) { return GUID{n, 0x0C0C, 0x4D4D, {1, 2, 3, 4, 5, 6, 7, 8}}; }

class StorageDialog : public OvRepositoryTest {
protected:
  void SetUp() override {
    OvRepositoryTest::SetUp();
    // Closing a dialog stores its choice, so a name left by an earlier test would otherwise be
    // restored and change the starting row.
    OvOpenRegKey(OvRegRoot::CurrentUser, kKey)->remove(QString());  // nothing remembered
  }

  // Stores a connection; returns its packed key.
  QString add(uint32_t n, const QString& name) {
    OvWriteConnection(keyOf(n), name, QStringLiteral("sqlite:/nowhere/%1.db").arg(n), QString());
    return OvPackGUID(keyOf(n));
  }

  static std::unique_ptr<TfrmStorageDialog> shown() {
    auto d = std::make_unique<TfrmStorageDialog>();
    d->show();
    return d;
  }
  static QStringList items(const TfrmStorageDialog& d) {
    QStringList list;
    for (int i = 0; i < d.cbConnections->count(); ++i) list << d.cbConnections->itemText(i);
    return list;
  }
  // Picks item index as a user does, then presses the button; the dialog
  // is destroyed afterwards as the tools do (which stores the choice).
  struct Result {
    int dialogResult;
    QString key, name;
  };
  // The index -2 means "leave the selection alone", because -1 is a real combo box value (nothing
  // selected) that tests pass on purpose. The button is a member pointer, so a caller can move the
  // dialog in without reading d->btnOk in the same call. The result is copied out before the
  // dialog is destroyed.
  static Result press(std::unique_ptr<TfrmStorageDialog> d, QPushButton* TfrmStorageDialog::*button, int index = -2) {
    if (index != -2) d->cbConnections->setCurrentIndex(index);
    QTest::mouseClick(d.get()->*button, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    return {d->result(), d->ChosenKey, d->ChosenName};
  }
};
} // namespace

TEST_F(StorageDialog, ControlsAsDocumented) {
  auto d = shown();
  EXPECT_EQ(d->objectName(), QStringLiteral("frmStorageDialog"));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Select Connection"));
  EXPECT_EQ(d->size(), QSize(276, 118));
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  struct Control {
    const char* name;
    QString caption;
    QRect rect;  // height 0: not fixed
  } controls[] = {
      {"cbConnections", QString(), QRect(16, 20, 249, 0)},
      {"btnOk", QStringLiteral("Ok"), QRect(54, 70, 75, 25)},
      {"btnCancel", QStringLiteral("Cancel"), QRect(148, 70, 75, 25)},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* w = d->findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pos(), c.rect.topLeft());
    EXPECT_EQ(w->width(), c.rect.width());
    if (c.rect.height()) {
      EXPECT_EQ(w->height(), c.rect.height());
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), c.caption);
    }
    // The combo box ends at 16 + 249 = 265 of 276 pixels across, and the buttons at 70 + 25 = 95
    // of 118 down.
    EXPECT_TRUE(d->rect().contains(w->geometry())) << "inside the client area";
  }
  EXPECT_TRUE(d->btnOk->isDefault());
  EXPECT_FALSE(d->btnCancel->isDefault());
  EXPECT_FALSE(d->cbConnections->isEditable()) << "a plain list once restored";
  EXPECT_EQ(d->FormStorage1->storedProps(), QStringList{QStringLiteral("cbConnections.Text")});
  // Key path and section joined must give the very key that SetUp clears; otherwise the tests
  // would start with a remembered choice.
  EXPECT_EQ(d->FormStorage1->keyPath() + u'\\' + d->FormStorage1->section(), kKey);
}

TEST_F(StorageDialog, WithoutConnectionsOnlyNone) {
  auto d = shown();
  EXPECT_EQ(items(*d), QStringList{QStringLiteral("<none>")});
  EXPECT_EQ(d->cbConnections->currentIndex(), 0);
  const Result r = press(std::move(d), &TfrmStorageDialog::btnOk);
  EXPECT_EQ(r.dialogResult, QDialog::Accepted);
  EXPECT_EQ(r.key, QString());
  EXPECT_EQ(r.name, QStringLiteral("<none>"));
}

TEST_F(StorageDialog, OkGivesTheChosenConnectionAndTheFirstOfOneName) {
  // Keys in an order that differs from the names'.
  const QString sklad = add(3, QStringLiteral("Sklad")), firma1 = add(1, QStringLiteral("Firma")),
                firma2 = add(2, QStringLiteral("Firma")), ucto = add(4, QStringLiteral("Účetnictví"));
  EXPECT_EQ(items(*shown()), QStringList({QStringLiteral("<none>"), QStringLiteral("Firma"), QStringLiteral("Firma"),
                                          QStringLiteral("Sklad"), QStringLiteral("Účetnictví")}));
  struct Case {
    int index;
    QString key, name;
  } cases[] = {
      {0, QString(), QStringLiteral("<none>")},
      {1, firma1, QStringLiteral("Firma")},
      {2, firma1, QStringLiteral("Firma")},  // the second of the name gives the first
      {3, sklad, QStringLiteral("Sklad")},
      {4, ucto, QStringLiteral("Účetnictví")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Each case needs a new dialog because press destroys the one it gets. The index set there
    // replaces whatever choice the previous case left to be restored.
    const Result r = press(shown(), &TfrmStorageDialog::btnOk, c.index);
    EXPECT_EQ(r.dialogResult, QDialog::Accepted);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.name, c.name);
  }
  // If both keys were equal, the case for row 2 could not show that the key is found by name and
  // not by row.
  EXPECT_NE(firma2, firma1);
}

TEST_F(StorageDialog, CancelIsAlwaysEmpty) {
  add(1, QStringLiteral("Firma"));
  add(2, QStringLiteral("Sklad"));
  // The last value, -1, clears the selection, so Cancel is also tried with no row selected.
  for (int index : {0, 1, 2, -1}) {
    SCOPED_TRACE(index);
    const Result r = press(shown(), &TfrmStorageDialog::btnCancel, index);
    EXPECT_EQ(r.dialogResult, QDialog::Rejected);
    EXPECT_EQ(r.key, QString());
    EXPECT_EQ(r.name, QString());
  }
  // Escape cancels the same way, after an OK has filled the fields.
  auto d = shown();
  d->cbConnections->setCurrentIndex(2);
  QTest::mouseClick(d->btnOk, Qt::LeftButton);
  // Makes sure there is something to clear; otherwise the empty fields after Escape would prove
  // nothing.
  ASSERT_FALSE(d->ChosenKey.isEmpty());
  // The OK click has closed the dialog, so it must be shown again to receive the key press.
  d->show();
  QTest::keyClick(d.get(), Qt::Key_Escape);
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_EQ(d->ChosenKey, QString());
  EXPECT_EQ(d->ChosenName, QString());
}

TEST_F(StorageDialog, TheChoiceIsRestoredByExactName) {
  add(1, QStringLiteral("Firma"));
  const QString sklad = add(2, QStringLiteral("Sklad"));
  add(3, QStringLiteral("sklad"));
  press(shown(), &TfrmStorageDialog::btnOk, 2);
  // The dialog is already destroyed here, and that is what writes the text.
  EXPECT_EQ(OvReadRegValue(OvRegRoot::CurrentUser, kKey, QStringLiteral("cbConnections.Text")).toString(),
            QStringLiteral("Sklad"));
  auto again = shown();
  EXPECT_EQ(again->cbConnections->currentIndex(), 2);
  const Result r = press(std::move(again), &TfrmStorageDialog::btnOk);
  EXPECT_EQ(r.key, sklad);

  // Cancel stores the choice too, as the dialog closes.
  press(shown(), &TfrmStorageDialog::btnCancel, 3);
  EXPECT_EQ(shown()->cbConnections->currentText(), QStringLiteral("sklad"));
}

TEST_F(StorageDialog, ARememberedNameThatIsGoneSelectsNothing) {
  add(1, QStringLiteral("Firma"));
  add(2, QStringLiteral("Zrušená"));
  press(shown(), &TfrmStorageDialog::btnOk, 2);
  {
    // The repository object lives only in this block, so it is gone before the next dialog is
    // made.
    TOvRepository repo;
    repo.SetRootKey(0);
    ASSERT_TRUE(repo.Storage()->DeleteKey(QStringLiteral("\\PERSISTENCE\\CONNECTIONS\\") + OvPackGUID(keyOf(2))));
  }
  // A connection without a name must not take the place of the lost one.
  add(3, QString());
  auto d = shown();
  EXPECT_EQ(d->cbConnections->currentIndex(), -1);
  const Result r = press(std::move(d), &TfrmStorageDialog::btnOk);
  EXPECT_EQ(r.dialogResult, QDialog::Accepted);
  EXPECT_EQ(r.key, QString());
  EXPECT_EQ(r.name, QString());
}

// A new process has none of this one's state in memory, so the choice can only reach it through
// the stored settings. The child clicks OK without touching the list, which makes CHOSEN prove the
// restored row.
TEST_F(StorageDialog, AnotherProgramRestoresTheChoice) {
  add(1, QStringLiteral("Firma"));
  const QString sklad = add(2, QStringLiteral("Sklad ČR"));
  press(shown(), &TfrmStorageDialog::btnOk, 2);

  QProcess child;
  // The child sets its own settings path from the first argument, so this must be the folder the
  // test program itself uses, or nothing would be restored.
  child.start(OvProgramPath(QStringLiteral("ovstgdlgchild")),
              {OvTestRoot() + QStringLiteral("/settings/user"), QStringLiteral("ok")});  // the test main's place
  ASSERT_TRUE(child.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  EXPECT_EQ(lines, QStringList({QStringLiteral("RESTORED|2|Sklad ČR"), QStringLiteral("CHOSEN|%1|Sklad ČR").arg(sklad)}));
}
