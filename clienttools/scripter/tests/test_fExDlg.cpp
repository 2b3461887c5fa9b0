// The extract dialog offscreen: its table list from the connected database,
// the sort box, the target it reports, and the check and radio states it
// keeps for the next dialog (also in the next run of the program).
#include "ScripterTestDb.h"
#include "fExDlg.h"
#include "fMain.h"
#include "OvSettings.h"
#include "uSqlEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kRegKey = QStringLiteral("Software\\KELTRA a.s.\\Orvex\\ScriptEngine");

QStringList items(const QComboBox& box) {
  QStringList texts;
  for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
  return texts;
}

class ExtractDialogTest : public ScripterDbTest {
protected:
  void SetUp() override {
    OvTestDialogs().reset();
    OvOpenRegKey(OvRegRoot::CurrentUser, kRegKey)->remove(QString());
    s_ = connect(newConnection(QStringLiteral("Dialog")));
  }
  void TearDown() override { OvTestDialogs().reset(); }
  // A dialog that is closed (and so stores its states) when it goes.
  std::unique_ptr<TfrmExtractDlg> dialog() { return std::make_unique<TfrmExtractDlg>(s_->Script()); }

  std::unique_ptr<TOvScripter> s_;
};

} // namespace

TEST_P(ExtractDialogTest, WithoutTablesListsOnlyAll) {
  auto dlg = dialog();
  EXPECT_EQ(items(*dlg->cbTable), QStringList{"<All>"});
  EXPECT_EQ(dlg->cbTable->currentText(), QStringLiteral("<All>"));
  EXPECT_FALSE(dlg->cbTable->isEditable());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Extract data"));
  EXPECT_EQ(dlg->gbTarget->title(), QStringLiteral(" Target "));
  EXPECT_TRUE(dlg->rbScript->isChecked());
  EXPECT_TRUE(dlg->btnExtract->isDefault());
  EXPECT_EQ(dlg->Target, 0);
}

TEST_P(ExtractDialogTest, TablesFollowAllSortedWithoutRegardToCase) {
  run(*s_, {"CREATE TABLE beta (ID INTEGER);", "CREATE TABLE Alfa (ID INTEGER);", "CREATE TABLE _x (ID INTEGER);",
            "CREATE TABLE GAMA (ID INTEGER);",
            "CREATE TABLE \"0kusy\" (ID INTEGER);"});
  auto dlg = dialog();
  EXPECT_EQ(items(*dlg->cbTable), (QStringList{"<All>", "0kusy", "_x", "Alfa", "beta", "GAMA"}));
  EXPECT_EQ(dlg->cbTable->currentIndex(), 0);

  // The sort box sorts "<All>" among the names and keeps the choice.
  dlg->cbTable->setCurrentText("beta");
  dlg->chbSorted->click();
  EXPECT_EQ(items(*dlg->cbTable), (QStringList{"0kusy", "<All>", "_x", "Alfa", "beta", "GAMA"}));
  EXPECT_EQ(dlg->cbTable->currentText(), QStringLiteral("beta"));
  // Switching it off keeps the order.
  dlg->chbSorted->click();
  EXPECT_EQ(items(*dlg->cbTable), (QStringList{"0kusy", "<All>", "_x", "Alfa", "beta", "GAMA"}));
}

TEST_P(ExtractDialogTest, TargetIsTheCheckedRadioButton) {
  const struct {
    QRadioButton* TfrmExtractDlg::*radio;
    int target;
  } cases[] = {{&TfrmExtractDlg::rbScript, 1}, {&TfrmExtractDlg::rbStream, 2}, {&TfrmExtractDlg::rbFile, 3}};
  for (const auto& c : cases) {
    auto dlg = dialog();
    (dlg.get()->*c.radio)->setChecked(true);
    dlg->btnExtract->click();
    EXPECT_EQ(dlg->Target, c.target);
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
  }
}

TEST_P(ExtractDialogTest, StatesComeBackInTheNextDialogButNotTheSortBox) {
  {
    auto dlg = dialog();
    dlg->rbStream->setChecked(true);
    dlg->chkAppend->setChecked(true);
    dlg->chkRightOrder->setChecked(true);
    dlg->chbSorted->setChecked(true);
    dlg->btnExtract->click();
  }
  auto dlg = dialog();
  EXPECT_FALSE(dlg->rbScript->isChecked());
  EXPECT_TRUE(dlg->rbStream->isChecked());
  EXPECT_FALSE(dlg->rbFile->isChecked());
  EXPECT_TRUE(dlg->chkAppend->isChecked());
  EXPECT_TRUE(dlg->chkRightOrder->isChecked());
  EXPECT_FALSE(dlg->chbSorted->isChecked());
  // Kept per user under the tools' key, as text.
  auto reg = OvOpenRegKey(OvRegRoot::CurrentUser, kRegKey);
  EXPECT_EQ(reg->value("rbStream.Checked").toString(), QStringLiteral("true"));
  EXPECT_TRUE(reg->allKeys().filter("chbSorted", Qt::CaseInsensitive).isEmpty()) << reg->allKeys().join(' ').toStdString();
}

TEST_P(ExtractDialogTest, NoRadioCheckedGivesTargetZeroAndTheFormExtractsNothing) {
  // States stored with no radio button checked (a hand-edited or old store).
  {
    auto dlg = dialog();
    dlg->btnExtract->click();
  }
  auto reg = OvOpenRegKey(OvRegRoot::CurrentUser, kRegKey);
  ASSERT_EQ(reg->value("rbScript.Checked").toString(), QStringLiteral("true"));
  reg->setValue("rbScript.Checked", "False");
  reg->sync();
  reg.reset();

  auto dlg = dialog();
  EXPECT_FALSE(dlg->rbScript->isChecked() || dlg->rbStream->isChecked() || dlg->rbFile->isChecked());
  dlg->btnExtract->click();
  EXPECT_EQ(dlg->Target, 0);

  // The main window then leaves the editor and the files alone.
  run(*s_, {"CREATE TABLE T (ID INTEGER);", "INSERT INTO T VALUES (7);"});
  TfrmMain form(connector_);
  form.OnChooseConnection = [&](QString& key, QString& name) {
    key = s_->Script().Connection();
    name = QStringLiteral("Dialog");
    return true;
  };
  OvTestDialogs().onModal = [](QWidget* w) {
    auto* d = qobject_cast<TfrmExtractDlg*>(w);
    d->btnExtractClick();
    return d->result();
  };
  form.miExtract->trigger();
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty()) << OvTestDialogs().errors.join('\n').toStdString();
  EXPECT_EQ(OvTestDialogs().modalForms, QStringList{"frmExtractDlg"});
  EXPECT_TRUE(OvTestDialogs().fileRequests.isEmpty());
  EXPECT_EQ(form.memoScript->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(SQLite, ExtractDialogTest, ::testing::Values(OvTestEngine::SQLite), OvScripterEngineName);
