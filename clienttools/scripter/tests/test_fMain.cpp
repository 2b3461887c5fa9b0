// Scripter's main window, offscreen with its real widgets, on SQLite: the
// state after start, the menus, New/Open/Save/Save As, the recent files,
// Compile and Execute with the connection chosen on demand and the archive
// chosen on first use, and Extract into the editor and into files.
#include "ScripterTestDb.h"
#include "fExDlg.h"
#include "fMain.h"
#include "OvMruManager.h"
#include "OvRepoTestFixture.h"
#include "fStgDlg.h"
#include "uObjSpaceRepo.h"
#include "OvSettings.h"
#include "uSqlEditor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStatusTipEvent>
#include <QTest>

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// SetUp empties this key before it builds the window, so settings stored by one test do not reach
// the window of the next.
const QString kRegKey = QStringLiteral("Software\\KELTRA a.s.\\Orvex\\ScriptEngine");

// Gives each test its own database, directory and window. The window asks for a connection through
// a handler that refuses until connectionAnswer_ is set, and its file and message dialogs are
// answered and recorded by OvTestDialogs(), which is shared by all tests and therefore reset
// before and after each one.
class MainFormTest : public ScripterDbTest {
protected:
  void SetUp() override {
    OvTestDialogs().reset();
    OvOpenRegKey(OvRegRoot::CurrentUser, kRegKey)->remove(QString());
    // Only stores the database under a key. The window stays unconnected until a test makes it ask
    // for the connection and the handler hands over key_.
    key_ = newConnection(QStringLiteral("Sklad Čechy"));
    // forms_ is static and so counts on from test to test: the first test writes into form-1, the
    // next into form-2, and neither meets the other's files.
    dir_ = OvTestRoot() + QStringLiteral("/form-%1").arg(++forms_);
    QDir().mkpath(dir_);
    form_ = newForm();
  }
  void TearDown() override {
    // The window goes before the reset, so that anything it still reports while closing is cleared
    // along with the rest.
    form_.reset();
    OvTestDialogs().reset();
  }
  // Builds a window on the shared connector, so a second window in the same test reaches the same
  // databases. The handler reads connectionAnswer_ and key_ through the fixture when it is called,
  // which lets a test change the answer after the window exists.
  std::unique_ptr<TfrmMain> newForm() {
    auto f = std::make_unique<TfrmMain>(connector_);
    f->OnChooseConnection = [this](QString& key, QString& name) {
      ++connectionAsked_;
      // A refusal is counted too and leaves key and name untouched; returning false is what a
      // cancelled connection dialog looks like to the window.
      if (!connectionAnswer_) return false;
      key = key_;
      name = QStringLiteral("Sklad Čechy");
      return true;
    };
    return f;
  }
  QString file(const QString& name) const { return dir_ + u'/' + name; }
  // Types text at the end of the editor as the user would.
  void type(const QString& text) {
    form_->memoScript->setFocus();
    // The caret goes to the end on every call, so texts typed one after the other add up: "DELETE
    // FROM T;" and then " -- ř" give one line, "DELETE FROM T; -- ř".
    form_->memoScript->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    for (const QChar ch : text) {
      // Key events as a keyboard sends them, Czech letters included.
      const int key = ch == u'\n' ? Qt::Key_Return : ch.unicode() < 128 ? ch.toUpper().unicode() : 0;
      // 'a' is sent as key 65 (Qt::Key_A) with the text "a", while 'ř' has key 0 and is known by
      // its text alone. A line break is the reverse: the Return key with an empty text.
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch == u'\n' ? QString() : QString(ch));
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, press.text());
      // sendEvent delivers at once, so the typed text can be checked as soon as type() returns,
      // without running the event loop.
      QApplication::sendEvent(form_->memoScript, &press);
      QApplication::sendEvent(form_->memoScript, &release);
    }
  }
  // Runs a menu item as the user does: errors go to the standard error box.
  static void click(QAction* item) { item->trigger(); }
  // Connects through Working storage with the dialog confirmed.
  void connectForm() {
    // The answer stays true for the rest of the test. A failing ASSERT below ends only this
    // helper, and the calling test goes on.
    connectionAnswer_ = true;
    click(form_->miWorkingStorage);
    ASSERT_TRUE(form_->script().GetConnected());
  }
  // For a missing table the query fails, rows() records that as a test failure and the result is
  // -1. A result of 0 therefore proves that the table exists and is empty.
  qlonglong rowsOf(const QString& table) { return count(form_->Scripter(), table); }

  std::unique_ptr<TfrmMain> form_;
  QString key_;
  QString dir_;
  // Counts refusals as well as answers, so a test can tell "asked and cancelled" from "not asked".
  int connectionAsked_ = 0;
  bool connectionAnswer_ = false;
  static inline int forms_ = 0;
};

} // namespace

TEST_P(MainFormTest, StartsAsANewScriptWithoutConnection) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Orvex SQL Scripting Tool - <noname>"));
  EXPECT_EQ(form_->ScriptFileName(), QStringLiteral("<noname>"));
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("<none>"));
  // Modified starts false, so New's SetModified(false) leaves Save as built.
  EXPECT_TRUE(form_->miSave->isEnabled());
  EXPECT_FALSE(form_->Modified());
  EXPECT_FALSE(form_->Compiled());
  EXPECT_EQ(form_->PanelText(2), QString());
  EXPECT_EQ(form_->PanelText(3), QString());
  // The size of a window with no stored placement; it depends on SetUp having removed the
  // settings, since a size used earlier comes back (see WindowPlacementIsKeptPerUser).
  EXPECT_EQ(form_->size(), QSize(413, 336));
}

TEST_P(MainFormTest, MenuItemsHaveTheirCaptionsHintsAndShortcuts) {
  struct Item {
    QAction* action;
    const char* caption;
    const char* hint;
    QKeySequence shortcut;
  };
  const Item items[] = {
      {form_->miNew, "&New", "Vytvoření nového scriptu", QKeySequence("Ctrl+N")},
      {form_->miOpen, "&Open...", "Načtení již existujícího scriptu", QKeySequence("Ctrl+O")},
      {form_->miSave, "&Save", "Uložení skriptu", QKeySequence("Ctrl+S")},
      {form_->miSaveAs, "Save &As...", "Uložení skriptu pod novým jménem", QKeySequence()},
      {form_->miCompile, "&Compile", "Kompilace skriptu", QKeySequence("Ctrl+F9")},
      {form_->miExecute, "&Execute", "Vykonání skriptu", QKeySequence("F9")},
      {form_->miWorkingStorage, "Working storage...", "Nastavení spojení s databází", QKeySequence("Ctrl+W")},
      {form_->miStorageArchiveFile, "Archive file...", "Nastavení souboru s daty pro export a import",
       QKeySequence("Ctrl+R")},
      {form_->miExtract, "&Extract...", "Vytvoření skriptu pro naplnění tabulky", QKeySequence("Ctrl+E")},
  };
  for (const Item& it : items) {
    // Names the menu item in the message when one of the three checks in this loop fails.
    SCOPED_TRACE(it.caption);
    EXPECT_EQ(it.action->text(), QString::fromUtf8(it.caption));
    EXPECT_EQ(it.action->statusTip(), QString::fromUtf8(it.hint));
    EXPECT_EQ(it.action->shortcut(), it.shortcut);
  }
  EXPECT_EQ(form_->miScript->title(), QStringLiteral("&Script"));
  EXPECT_EQ(form_->miStorage->title(), QStringLiteral("Sto&rage"));
  const QList<QAction*> script = form_->miScript->actions();
  // At least seven, not exactly, because the recent files are listed in this menu too. The ASSERT
  // also keeps the index 4 below within the list.
  ASSERT_GE(script.size(), 7);
  EXPECT_TRUE(script[4]->isSeparator());
  EXPECT_TRUE(form_->miStorage->actions()[2]->isSeparator());

  // A hint shows in panel 0, whose width follows the window's; the other
  // panels keep theirs (at least as designed) and show their texts whole.
  QStatusTipEvent tip(form_->miExecute->statusTip());
  // Sent straight to the window in place of a mouse resting on the menu item.
  QApplication::sendEvent(form_.get(), &tip);
  EXPECT_EQ(form_->PanelText(0), QStringLiteral("Vykonání skriptu"));
  form_->show();
  QLabel* panels[4];
  // The labels are found by their object names, sbarPanel0 to sbarPanel3, so this test depends on
  // the window keeping those names.
  for (int i = 0; i < 4; ++i) panels[i] = form_->findChild<QLabel*>(QStringLiteral("sbarPanel%1").arg(i));
  form_->resize(700, 400);
  // The layout follows a resize only once the events have run; a width read earlier would still be
  // the old one.
  QApplication::processEvents();
  const int first = panels[0]->width();
  form_->resize(800, 400);
  QApplication::processEvents();
  // All of the 100 pixels between the widths 700 and 800 must go to panel 0, which also means that
  // panels 1 to 3 have not grown.
  EXPECT_EQ(panels[0]->width(), first + 100);
  EXPECT_LE(panels[0]->width() + panels[1]->width() + panels[2]->width() + panels[3]->width(), 800 - 30);
  // The 0 only fills the place of panel 0, whose width is not fixed; the loop starts at 1.
  const int designed[] = {0, 150, 50, 50};
  for (int i = 1; i < 4; ++i) EXPECT_GE(panels[i]->width(), designed[i]);
  // Panels 2 and 3 are empty after start. Setting both states fills them, so the widths below are
  // measured against real texts.
  form_->SetModified(true);
  form_->SetCompiled(true);
  for (int i = 2; i < 4; ++i)
    EXPECT_GE(panels[i]->contentsRect().width(), panels[i]->fontMetrics().horizontalAdvance(panels[i]->text()))
        << str(panels[i]->text());
}

TEST_P(MainFormTest, OpeningClearsModifiedAndTheFirstEditClearsCompiled) {
  OvPutFile(file("a.sql"), "SELECT 1 FROM RDB$DATABASE;\n");
  // The file dialog takes its answer from this queue, so the answer has to be there before the
  // click. With nothing queued the dialog counts as cancelled.
  OvTestDialogs().fileAnswers.push_back(file("a.sql"));
  click(form_->miOpen);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Orvex SQL Scripting Tool - ") + file("a.sql"));
  EXPECT_EQ(form_->memoScript->Lines(), QStringList{"SELECT 1 FROM RDB$DATABASE;"});
  // Opening hands the lines to the script component as well as to the editor, so the two agree
  // while Modified is false.
  EXPECT_EQ(form_->script().SQL, form_->memoScript->Lines());
  EXPECT_FALSE(form_->Modified());
  // Here Save is disabled, unlike in the window just started, where it is enabled although
  // Modified is false there too.
  EXPECT_FALSE(form_->miSave->isEnabled());
  const OvFileRequest& asked = OvTestDialogs().fileRequests.last();
  EXPECT_TRUE(asked.filter.startsWith("Orvex SQL scripts (")) << str(asked.filter);
  EXPECT_EQ(asked.defaultSuffix, QStringLiteral("SQL"));

  // The connection handler would refuse here, and the script names a Firebird table that SQLite
  // does not have; compiling succeeds all the same, so it needs no database.
  click(form_->miCompile);
  EXPECT_TRUE(form_->Compiled());
  EXPECT_EQ(form_->PanelText(3), QStringLiteral("Compiled"));
  type("x");
  EXPECT_TRUE(form_->Modified());
  EXPECT_TRUE(form_->miSave->isEnabled());
  EXPECT_EQ(form_->PanelText(2), QStringLiteral("Modified"));
  EXPECT_FALSE(form_->Compiled());
  EXPECT_EQ(form_->PanelText(3), QString());
}

TEST_P(MainFormTest, SaveOnANewScriptIsSaveAs) {
  type("DELETE FROM T;");
  // Cancelled: nothing changes.
  click(form_->miSave);
  ASSERT_EQ(OvTestDialogs().fileRequests.size(), 1);
  EXPECT_EQ(form_->ScriptFileName(), QStringLiteral("<noname>"));
  EXPECT_TRUE(form_->Modified());
  EXPECT_TRUE(form_->MRUManager->Strings().isEmpty());
  // An empty script may be held as no lines or as one empty line. Either way the typed text has
  // not reached the component, because the save was cancelled.
  EXPECT_TRUE(form_->script().SQL.isEmpty() || form_->script().SQL == QStringList{""});

  OvTestDialogs().fileAnswers.push_back(file("new.sql"));
  click(form_->miSave);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(form_->ScriptFileName(), file("new.sql"));
  EXPECT_FALSE(form_->Modified());
  // The last line is written with a line break, though the editor holds none after it.
  EXPECT_EQ(OvFileBytes(file("new.sql")), QByteArray("DELETE FROM T;\n"));
  EXPECT_EQ(form_->script().SQL, QStringList{"DELETE FROM T;"});
  EXPECT_EQ(form_->MRUManager->Strings(), QStringList{file("new.sql")});

  // A named script is saved in place without asking.
  type(" -- ř");
  click(form_->miSave);
  // Two requests in all, the cancelled one and the answered one; this save added none.
  EXPECT_EQ(OvTestDialogs().fileRequests.size(), 2);
  EXPECT_EQ(OvFileBytes(file("new.sql")), QString("DELETE FROM T; -- ř\n").toUtf8());
  EXPECT_FALSE(form_->Modified());
}

TEST_P(MainFormTest, RecentFilesAreListedPerUserAndOpenWhenChosen) {
  OvPutFile(file("one.sql"), "-- one\n");
  OvPutFile(file("two.sql"), "-- two\n");
  for (const char* name : {"one.sql", "two.sql"}) {
    OvTestDialogs().fileAnswers.push_back(file(name));
    click(form_->miOpen);
  }
  // The file opened last comes first.
  EXPECT_EQ(form_->MRUManager->Strings(), (QStringList{file("two.sql"), file("one.sql")}));

  // A new window (the program started again) lists them in the Script menu.
  form_ = newForm();
  // newForm() returns before the assignment destroys the old window, so the two exist side by side
  // for a moment while the new one is built.
  const QList<QAction*> recent = form_->MRUManager->Items();
  ASSERT_EQ(recent.size(), 2);
  EXPECT_EQ(recent[0]->text(), QStringLiteral("&1 ") + file("two.sql"));
  EXPECT_TRUE(form_->miScript->actions().contains(recent[1]));
  // Unsaved text in the editor, to show that choosing a recent file replaces it and clears
  // Modified.
  type("edited");
  recent[1]->trigger();
  EXPECT_EQ(form_->ScriptFileName(), file("one.sql"));
  EXPECT_EQ(form_->memoScript->Lines(), QStringList{"-- one"});
  EXPECT_EQ(form_->script().SQL, QStringList{"-- one"});
  EXPECT_FALSE(form_->Modified());
}

TEST_P(MainFormTest, ExecuteAsksForAConnectionAndCancellingRunsNothing) {
  type("CREATE TABLE T (ID INTEGER);");
  click(form_->miExecute);
  EXPECT_EQ(connectionAsked_, 1);
  EXPECT_FALSE(form_->script().GetConnected());
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("<none>"));
  EXPECT_FALSE(form_->Compiled());
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty());

  // The handler installed by newForm() reads this flag on each call, so the same window now gets
  // its connection.
  connectionAnswer_ = true;
  click(form_->miExecute);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(connectionAsked_, 2);
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("Sklad Čechy"));
  EXPECT_EQ(rowsOf("T"), 0);  // the table exists now
  EXPECT_TRUE(form_->Compiled());
  // Connected: no more asking.
  click(form_->miExecute);
  // T exists by now, so this run cannot create it again; what counts here is that the number of
  // questions stays at 2.
  EXPECT_EQ(connectionAsked_, 2);
  // A null cursor means that every override cursor set during the run has been taken back. Other
  // tests check the same after a failed run, where a busy cursor would otherwise stay on the whole
  // program.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_P(MainFormTest, ExecuteUsesTheCompanyPrefixAndReportsFailuresWithTheirLine) {
  connectForm();
  type("CREATE TABLE F01T (ID INTEGER);\nINSERT INTO {F}T VALUES (1);\nINSERT INTO NOWHERE VALUES (2);");
  click(form_->miExecute);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_TRUE(OvTestDialogs().errors[0].contains("Line 3")) << str(OvTestDialogs().errors[0]);
  EXPECT_FALSE(form_->Compiled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(rows(form_->Scripter(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'F01T'").value(0).value(0), 0);

  // Creating F01T again succeeds only because the failed run left nothing behind.
  form_->memoScript->SetLines({"CREATE TABLE F01T (ID INTEGER);", "INSERT INTO {F}T VALUES (1);"});
  click(form_->miExecute);
  // The list of errors is not cleared between the runs, so a size of 1 means that this run added
  // none.
  ASSERT_EQ(OvTestDialogs().errors.size(), 1) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(rowsOf("F01T"), 1);
}

TEST_P(MainFormTest, AnUnchangedEditorIsNotLoadedAgain) {
  connectForm();
  form_->memoScript->SetLines({"CREATE TABLE FROM_EDITOR (ID INTEGER);"});
  // Marks the editor as unchanged although the component never received its text, so that the two
  // differ and the run shows which one was used.
  form_->SetModified(false);
  // What the component holds stays what runs while the editor is unchanged.
  form_->script().SQL = QStringList{"CREATE TABLE FROM_COMPONENT (ID INTEGER);"};
  click(form_->miExecute);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  // A count of 0 shows that the component's statement ran and made its table; the next check shows
  // that the editor's did not.
  EXPECT_EQ(rowsOf("FROM_COMPONENT"), 0);
  EXPECT_EQ(rows(form_->Scripter(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'FROM_EDITOR'").value(0).value(0),
            0);

  // A changed editor is.
  type(" ");
  click(form_->miExecute);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(rowsOf("FROM_EDITOR"), 0);
}

TEST_P(MainFormTest, WorkingStorageThatCannotConnectShowsNone) {
  connectForm();
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("Sklad Čechy"));
  // Replaces the handler from newForm(), which could only hand over the valid key.
  form_->OnChooseConnection = [](QString& key, QString& name) {
    key = OvPackGUID(GUID{0xDEADu, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});  // stored nowhere
    name = QStringLiteral("Ztracené");
    return true;
  };
  click(form_->miWorkingStorage);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  // The window was connected before the click. After the failure it does not fall back on the old
  // connection: the key is empty and the panel shows none.
  EXPECT_FALSE(form_->script().GetConnected());
  EXPECT_EQ(form_->script().Connection(), QString());
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("<none>"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // "<none>" chosen: disconnected, nothing to connect.
  form_->OnChooseConnection = [](QString& key, QString& name) {
    // An empty key with a result of true is a valid answer and disconnects, whereas false means
    // cancelled. No second error may appear, so the count below stays at 1.
    key.clear();
    name = QStringLiteral("<none>");
    return true;
  };
  click(form_->miWorkingStorage);
  EXPECT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_FALSE(form_->script().GetConnected());
  EXPECT_EQ(form_->PanelText(1), QStringLiteral("<none>"));
}

TEST_P(MainFormTest, ExportWithoutArchiveAsksForOneAndCancellingGivesNoStream) {
  connectForm();
  const QStringList script{"CREATE TABLE T (ID INTEGER, NAME VARCHAR(20));", "INSERT INTO T VALUES (1, 'žluť');",
                           "EXPORT TABLE T TO 'tdata';", "DELETE FROM T;", "IMPORT TABLE T FROM 'tdata';"};
  form_->memoScript->SetLines(script);
  // The typed blank marks the editor as changed; Execute loads the text only then (see
  // AnUnchangedEditorIsNotLoadedAgain).
  type(" ");
  click(form_->miExecute);
  // No answer is queued, so the archive dialog counts as cancelled and EXPORT has no stream to
  // write to.
  ASSERT_EQ(OvTestDialogs().fileRequests.size(), 1);
  const OvFileRequest& asked = OvTestDialogs().fileRequests[0];
  EXPECT_EQ(asked.defaultSuffix, QStringLiteral("OVK"));
  EXPECT_TRUE(asked.filter.startsWith("Archive files (*.OVK")) << str(asked.filter);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_TRUE(OvTestDialogs().errors[0].contains("Line 3")) << str(OvTestDialogs().errors[0]);
  EXPECT_EQ(form_->ArchiveFileName(), QString());
  EXPECT_EQ(rows(form_->Scripter(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'T'").value(0).value(0), 0);

  // Chosen: the run exports and imports through it, and closes it at the end.
  OvTestDialogs().fileAnswers.push_back(file("data.OVK"));
  click(form_->miExecute);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(form_->ArchiveFileName(), file("data.OVK"));
  EXPECT_EQ(form_->Scripter().ArchiveFiler(), nullptr);
  EXPECT_TRUE(QFile::exists(file("data.OVK")));
  // The driver gives SQLite integers as 64-bit values, hence qlonglong. The name shows that Czech
  // letters survive the way into the archive and back.
  EXPECT_EQ(rows(form_->Scripter(), "SELECT ID, NAME FROM T"),
            (QList<QVariantList>{{qlonglong(1), QStringLiteral("žluť")}}));
  // The next run reuses the chosen archive without asking.
  click(form_->miExecute);
  EXPECT_EQ(OvTestDialogs().fileRequests.size(), 2);
}

TEST_P(MainFormTest, ExtractGoesToTheTargetTheDialogNames) {
  connectForm();
  form_->memoScript->SetLines({"CREATE TABLE Zbozi (ID INTEGER PRIMARY KEY, NAME VARCHAR(20));",
                               "INSERT INTO Zbozi VALUES (1, 'čaj');"});
  type(" ");
  click(form_->miExecute);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));

  // The dialog's answer: table, target radio, append.
  struct Answer {
    QString table;
    // A pointer to a member, because the button belongs to a dialog that does not exist yet when
    // the answer is written down.
    QRadioButton* TfrmExtractDlg::*radio;
    bool append;
    bool ok;
  };
  Answer answer;
  // Called in place of showing a modal form. It holds answer by reference, so each new value
  // assigned below applies to the next click on Extract.
  OvTestDialogs().onModal = [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmExtractDlg*>(w);
    if (!dlg) return int(QDialog::Rejected);
    dlg->cbTable->setCurrentText(answer.table);
    (dlg->*answer.radio)->setChecked(true);
    dlg->chkAppend->setChecked(answer.append);
    // The fields are already filled in at this point, so a cancelled dialog shows that the window
    // goes by the result and not by the fields.
    if (!answer.ok) return int(QDialog::Rejected);
    // Sets the dialog's Target from the checked radio button and accepts it, so result() is
    // Accepted afterwards.
    dlg->btnExtractClick();
    return dlg->result();
  };
  form_->memoScript->SetLines({"-- before"});
  // With append set, the extracted lines follow "-- before" instead of replacing it.
  answer = {"Zbozi", &TfrmExtractDlg::rbScript, true, true};
  click(form_->miExtract);
  ASSERT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  QStringList lines = form_->memoScript->Lines();
  EXPECT_EQ(lines.first(), QStringLiteral("-- before"));
  EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("VALUES (1, 'čaj');"))) << str(lines.join('\n'));
  EXPECT_TRUE(form_->Modified());
  // The extraction is one step that can be undone.
  form_->memoScript->undo();
  EXPECT_EQ(form_->memoScript->Lines(), QStringList{"-- before"});

  // Cancelled dialog: nothing.
  answer = {"Zbozi", &TfrmExtractDlg::rbScript, false, false};
  click(form_->miExtract);
  EXPECT_EQ(form_->memoScript->Lines(), QStringList{"-- before"});

  // Text file of the whole database, then a stream file; each asks for the name.
  answer = {"<All>", &TfrmExtractDlg::rbFile, false, true};
  OvTestDialogs().fileAnswers.push_back(file("all.sql"));
  click(form_->miExtract);
  EXPECT_TRUE(QString::fromUtf8(OvFileBytes(file("all.sql"))).contains("'čaj'"));
  answer = {"Zbozi", &TfrmExtractDlg::rbStream, false, true};
  OvTestDialogs().fileAnswers.push_back(file("zbozi.ovs"));
  click(form_->miExtract);
  // A stream file is recognised by its first four bytes; the text file above holds readable SQL
  // instead.
  EXPECT_TRUE(OvFileBytes(file("zbozi.ovs")).startsWith("OVRS"));
  // The stream file's name is asked; cancelling writes nothing.
  const qsizetype asked = OvTestDialogs().fileRequests.size();
  // The answer is still the stream target, but its file name was used up by the click before, so
  // the file dialog is cancelled. That counts as one more request and not as an error.
  click(form_->miExtract);
  EXPECT_EQ(OvTestDialogs().fileRequests.size(), asked + 1);
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// connectionAnswer_ is false by default, so the question is refused and the extract dialog must
// not appear.
TEST_P(MainFormTest, ExtractWithoutAConnectionAsksAndCancellingShowsNoDialog) {
  click(form_->miExtract);
  EXPECT_EQ(connectionAsked_, 1);
  EXPECT_TRUE(OvTestDialogs().modalForms.isEmpty());
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty());
}

TEST_P(MainFormTest, EditorKeepsTenUndoSteps) {
  // Each call types one letter and makes one undo step: twelve steps for "abcdefghijkl".
  for (int i = 0; i < 12; ++i) type(QString(QChar(u'a' + i)));
  EXPECT_EQ(form_->memoScript->UndoSteps(), TOvSqlEditor::kMaxUndo);
  // Fifteen undos are more than the history holds. Ten of them take back the letters "l" to "c",
  // the other five do nothing, and "ab" remains.
  for (int i = 0; i < 15; ++i) form_->memoScript->undo();
  EXPECT_EQ(form_->memoScript->text(), QStringLiteral("ab"));
  form_->memoScript->redo();
  EXPECT_EQ(form_->memoScript->text(), QStringLiteral("abc"));
  // The key that undoes is Scintilla's, now running the short history.
  QTest::keyClick(form_->memoScript, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form_->memoScript->text(), QStringLiteral("ab"));
  // Opening a file starts the history afresh.
  OvPutFile(file("u.sql"), "x\n");
  OvTestDialogs().fileAnswers.push_back(file("u.sql"));
  click(form_->miOpen);
  // With a fresh history there is nothing to undo, so neither the text before opening nor an empty
  // editor comes back.
  form_->memoScript->undo();
  EXPECT_EQ(form_->memoScript->text(), QStringLiteral("x"));
}

TEST_P(MainFormTest, WindowPlacementIsKeptPerUser) {
  form_->show();
  form_->setGeometry(40, 50, 600, 450);
  QApplication::processEvents();
  // Read back instead of assuming 600 by 450, since the window system may adjust the size asked
  // for.
  const QSize size = form_->size();
  // Destroyed before the new window is built, so that a placement stored on closing is there when
  // the next one starts.
  form_.reset();
  form_ = newForm();
  form_->show();
  QApplication::processEvents();
  EXPECT_EQ(form_->size(), size);
}

// SQLite only: several tests look into sqlite_master, which exists in no other engine.
INSTANTIATE_TEST_SUITE_P(SQLite, MainFormTest, ::testing::Values(OvTestEngine::SQLite), OvScripterEngineName);

// The window as started: the connection dialog lists the repository's
// connections and the chosen one is opened through its descriptor.
TEST(MainFormOnRepository, WorkingStorageOpensTheConnectionChosenInTheDialog) {
  // This test has no fixture, so it resets the dialogs itself at both ends. It uses EXPECT and not
  // ASSERT, so a failed check does not skip the clean-up at the end.
  OvTestDialogs().reset();
  OvTestRepository repo = OvFreshTestRepository();
  OvUseRepositoryForObjectSpaces();
  const OvTestDatabase db = OvNewTestDatabase(OvTestEngine::SQLite, QStringLiteral("repo"));
  OvWriteConnection(GUID{0x5C41u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, QStringLiteral("Účetní data"), db.Address,
                    db.Password);
  // Built without a connector and without OnChooseConnection, unlike the windows of MainFormTest,
  // so it shows its own storage dialog and finds connections through the repository set up above.
  TfrmMain form;
  int shown = 0;
  OvTestDialogs().onModal = [&](QWidget* w) {
    auto* dlg = qobject_cast<TfrmStorageDialog*>(w);
    if (!dlg) return int(QDialog::Rejected);
    // The first dialog is cancelled and the second one answered, so one handler serves both clicks
    // below.
    if (++shown == 1) return int(QDialog::Rejected);
    dlg->cbConnections->setCurrentText(QStringLiteral("Účetní data"));
    dlg->btnOkClick();
    return int(QDialog::Accepted);
  };
  form.miWorkingStorage->trigger();  // cancelled
  EXPECT_FALSE(form.script().GetConnected());
  form.miWorkingStorage->trigger();
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty()) << str(OvTestDialogs().errors.join('\n'));
  EXPECT_EQ(OvTestDialogs().modalForms, (QStringList{"frmStorageDialog", "frmStorageDialog"}));
  EXPECT_TRUE(form.script().GetConnected());
  EXPECT_EQ(form.PanelText(1), QStringLiteral("Účetní data"));
  // Takes back the services set for this test, so that later tests in the same process do not look
  // for connections in its repository.
  OvSetObjectSpaceServices(nullptr, nullptr);
  OvTestDialogs().reset();
}
