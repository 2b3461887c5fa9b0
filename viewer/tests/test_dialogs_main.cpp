// The main window's dialog-driven commands through the real window: the
// first-run question and the stored "Registered", the *.QVX association,
// the open dialog, help and about, the tabs' page size command, printing
// and saving from a page (also closing a tab while it prints).
#include "OvFormStorage.h"
#include "OvQtDialogService.h"
#include "OvPrintFixtures.h"
#include "OvSettings.h"
#include "OvTestSupport.h"
#include "fMain.h"
#include "fMultiPreview.h"
#include "fPreview.h"
#include "fPreviewSetup.h"
#include "uEmfPlayer.h"
#include "uError.h"
#include "uQRPreview.h"
#include "uQRPrinter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QContextMenuEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kViewerKey = QStringLiteral("Software\\KELTRA a.s.\\QVXView");

void forgetViewerSettings() { OvOpenRegKey(OvRegRoot::CurrentUser, kViewerKey)->remove(QString()); }

QString readText(const QString& name) { return QString::fromUtf8(OvReadFile(name)); }

QString xdgMime(const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(OvTestRoot());
  p.start(QStringLiteral("xdg-mime"), args);
  if (!p.waitForFinished(20000)) return QStringLiteral("timeout");
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether the process still holds a file open (its descriptors in /proc).
bool heldOpen(const QString& file) {
  const QString target = QFileInfo(file).canonicalFilePath();
  const QDir fds(QStringLiteral("/proc/self/fd"));
  const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_FALSE(entries.isEmpty());
  for (const QString& fd : entries)
    if (QFile::symLinkTarget(fds.filePath(fd)) == target) return true;
  return false;
}

TOvPrinterProfile printerWithSizes(QList<int> codes) {
  TOvPrinterProfile p;
  p.installed = true;
  p.paperCodes = std::move(codes);
  return p;
}

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    OvTestDialogs().reset();
    // Asked already: most tests are about something else.
    OvWriteRegValue(OvRegRoot::CurrentUser, kViewerKey, QStringLiteral("Registered"),
                    OvXorEncode(OvFormStorageKey(), QStringLiteral("true")));
  }
  void TearDown() override {
    window.reset();
    OvTestDialogs().reset();
    forgetViewerSettings();
  }

  void showWindow() {
    window = std::make_unique<TOvQVXView>();
    window->resize(1000, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  QString report(const QString& name, int pages) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(OvWriteFile(path, OvNumberedReport(pages)));
    return path;
  }
  TOvMultiPreview* host() const { return window->MultiPreview(); }
  // A key press as the user makes it: to the focused control of the window.
  void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window.get() ? focus : window.get(), Qt::Key(key), mods);
  }
  // The print dialog's answer: OK, printing into a PDF file.
  static std::function<int(QWidget*)> printToPdf(const QString& pdf, int from = 0, int to = 0) {
    return [pdf, from, to](QWidget* w) {
      auto* d = qobject_cast<QPrintDialog*>(w);
      if (!d) return 0;
      d->printer()->setOutputFormat(QPrinter::PdfFormat);
      d->printer()->setOutputFileName(pdf);
      if (from > 0) {
        d->setPrintRange(QAbstractPrintDialog::PageRange);
        d->setFromTo(from, to);
      }
      return int(QDialog::Accepted);
    };
  }

  QTemporaryDir dir;
  std::unique_ptr<TOvQVXView> window;
};

// A fake that also notes how many tabs were open when a box was asked.
class TabCountingDialogs : public OvFakeDialogs {
public:
  std::function<int()> tabs;
  QList<int> tabsAtBox;
  int messageBox(const OvMessageRequest& r) override {
    tabsAtBox << (tabs ? tabs() : -1);
    return OvFakeDialogs::messageBox(r);
  }
};

TEST_F(MainWindowTest, FirstRunQuestionIsAskedOnceBeforeAnyFileOpens) {
  forgetViewerSettings();
  const QString file = report(QStringLiteral("a.QVX"), 2);
  TabCountingDialogs fake;
  OvScopedDialogService scoped(&fake);
  fake.boxAnswers = {idNo};
  window = std::make_unique<TOvQVXView>();
  fake.tabs = [this] { return host()->pgcPreview->count(); };
  window->show();  // as the program starts: show, then the command line
  window->OpenCommandLine({file});
  ASSERT_EQ(fake.boxes.size(), 1);
  EXPECT_EQ(fake.tabsAtBox, QList<int>{0});
  const OvMessageRequest& box = fake.boxes.front();
  EXPECT_EQ(box.caption, QStringLiteral("Registrace"));
  EXPECT_EQ(box.text, QStringLiteral("Přejete si zaregistrovat tuto aplikaci k příponě \"QVX\"?"));
  EXPECT_EQ(box.icon, OvBoxIcon::Question);
  EXPECT_EQ(box.buttons, (QList<int>{idYes, idNo}));
  EXPECT_EQ(box.defaultIndex, 0);
  EXPECT_FALSE(box.beep);
  EXPECT_EQ(host()->pgcPreview->count(), 1);
  // No: nothing registered, but the answer is remembered, scrambled.
  EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/QVX_auto_file.desktop")));
  window.reset();
  const QString stored = OvReadRegValue(OvRegRoot::CurrentUser, kViewerKey, QStringLiteral("Registered")).toString();
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(QStringLiteral("true"), Qt::CaseInsensitive)) << stored.toStdString();
  EXPECT_EQ(OvXorDecode(OvFormStorageKey(), stored), QStringLiteral("true"));

  showWindow();
  EXPECT_EQ(fake.boxes.size(), 1);  // the next start asks nothing
}

TEST_F(MainWindowTest, ScramblingFollowsTheKeySetting) {
  // Another key in the settings: the stored value is read and written with it.
  forgetViewerSettings();
  const QString orvex = QStringLiteral("Software\\KELTRA a.s.\\Orvex");
  OvWriteRegValue(OvRegRoot::CurrentUser, orvex, QStringLiteral("FormStorageKey"), QStringLiteral("JinyKlic42"));
  OvTestDialogs().boxAnswers = {idNo};
  showWindow();
  window.reset();
  const QString stored = OvReadRegValue(OvRegRoot::CurrentUser, kViewerKey, QStringLiteral("Registered")).toString();
  EXPECT_EQ(OvXorDecode(QStringLiteral("JinyKlic42"), stored), QStringLiteral("true"));
  EXPECT_NE(OvXorDecode(QString::fromLatin1(kOvFormStorageDefaultKey), stored), QStringLiteral("true"));
  OvOpenRegKey(OvRegRoot::CurrentUser, orvex)->remove(QStringLiteral("FormStorageKey"));
}

TEST_F(MainWindowTest, YesRegistersTheViewerAsOpenerOfItsFiles) {
  forgetViewerSettings();
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  ASSERT_TRUE(data.startsWith(OvTestRoot()));
  QFile::remove(data + QStringLiteral("/applications/QVX_auto_file.desktop"));
  OvTestDialogs().boxAnswers = {idYes};
  showWindow();
  ASSERT_EQ(OvTestDialogs().boxes.size(), 1);
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty()) << OvTestDialogs().errors.join(' ').toStdString();
  const QString entry = readText(data + QStringLiteral("/applications/QVX_auto_file.desktop"));
  EXPECT_TRUE(entry.contains(QStringLiteral("\nName=PELM Report Preview\n"))) << entry.toStdString();
  EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + QCoreApplication::applicationFilePath() + QStringLiteral(" %f\n")))
      << entry.toStdString();
  // What the desktop's own tool answers.
  EXPECT_EQ(xdgMime({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-qvx")}),
            QStringLiteral("QVX_auto_file.desktop"));
  // The tool looks at an existing file.
  ASSERT_TRUE(OvWriteFile(OvTestRoot() + QStringLiteral("/x.QVX"), "QRP"));
  EXPECT_EQ(xdgMime({QStringLiteral("query"), QStringLiteral("filetype"), QStringLiteral("x.QVX")}),
            QStringLiteral("application/x-qvx"));
}

TEST_F(MainWindowTest, RegisterCommandConfirmsOrReportsTheFailure) {
  showWindow();
  auto& fake = OvTestDialogs();
  EXPECT_EQ(window->actRegister->toolTip(), QStringLiteral("Zaregistrování této aplikace jako výchozí k příponě \"QVX\""));
  window->actRegister->trigger();
  window->actRegister->trigger();  // again: the same entries
  ASSERT_EQ(fake.boxes.size(), 2);
  EXPECT_EQ(fake.boxes[0].caption, QStringLiteral("Registrace"));
  EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Registrace byla provedena"));
  EXPECT_EQ(fake.boxes[0].icon, OvBoxIcon::Information);
  EXPECT_EQ(fake.boxes[0].buttons, QList<int>{idOK});
  EXPECT_EQ(xdgMime({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-qvx")}),
            QStringLiteral("QVX_auto_file.desktop"));

  // A data folder that cannot be made: the error goes to the application's
  // error box and no confirmation follows.
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
  ASSERT_TRUE(OvWriteFile(blocker, "x"));
  qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toLocal8Bit());
  window->actRegister->trigger();  // the error is shown at the command, nothing escapes
  qputenv("XDG_DATA_HOME", saved);
  EXPECT_EQ(fake.boxes.size(), 2);
  ASSERT_EQ(fake.errors.size(), 1);
  EXPECT_TRUE(fake.errors[0].startsWith(QStringLiteral("Failed to set data for '") + blocker)) << fake.errors[0].toStdString();
}

TEST_F(MainWindowTest, FailedRegistrationAtFirstStartIsReportedAndNotAskedAgain) {
  forgetViewerSettings();
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  ASSERT_TRUE(OvWriteFile(blocker, "x"));
  qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toLocal8Bit());
  OvTestDialogs().boxAnswers = {idYes};
  showWindow();  // no exception leaves the first showing
  qputenv("XDG_DATA_HOME", saved);
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_TRUE(OvTestDialogs().errors[0].startsWith(QStringLiteral("Failed to set data for '")));
  EXPECT_TRUE(window->isVisible());
  window.reset();
  showWindow();
  EXPECT_EQ(OvTestDialogs().boxes.size(), 1);
}

TEST_F(MainWindowTest, OpenDialogOpensAnExistingFileAndNamesAMissingOne) {
  showWindow();
  auto& fake = OvTestDialogs();
  const QString file = report(QStringLiteral("faktura.QVX"), 2);
  const QString missing = dir.filePath(QStringLiteral("není.QVX"));
  fake.fileAnswers = {QString(), missing, file};
  for (int i = 0; i < 3; ++i) key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(fake.fileRequests.size(), 3);
  EXPECT_EQ(fake.fileRequests[0].filter, QStringLiteral("PELM Report Preview file(*.QVX)"));
  EXPECT_TRUE(fake.fileRequests[0].directory.isEmpty());
  EXPECT_TRUE(fake.fileRequests[0].defaultSuffix.isEmpty());
  ASSERT_EQ(fake.boxes.size(), 1);  // the cancel asked nothing
  EXPECT_EQ(fake.boxes[0].caption, QStringLiteral("Chyba"));
  EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Soubor %1 nenalezen.").arg(missing));
  EXPECT_EQ(fake.boxes[0].icon, OvBoxIcon::Exclamation);
  EXPECT_FALSE(fake.boxes[0].beep);
  ASSERT_EQ(host()->pgcPreview->count(), 1);
  EXPECT_EQ(host()->pgcPreview->tabText(0), QStringLiteral("faktura.QVX"));
  EXPECT_EQ(host()->ActivePrinter()->PageCount(), 2);
}

// With the program's own Qt dialogs: a typed name that does not exist comes
// back from the file dialog and gets the viewer's message, not the dialog's.
TEST_F(MainWindowTest, RealOpenDialogLetsAMissingNameThroughToTheMessage) {
  showWindow();
  OvQtDialogService qtDialogs;
  OvScopedDialogService scoped(&qtDialogs);
  const QString missing = dir.filePath(QStringLiteral("chybí.QVX"));
  QStringList seen;
  int ticks = 0;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (++ticks > 100) {  // never hang the run on an unexpected dialog
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      seen << QStringLiteral("file:") + files->nameFilters().join(u';');
      // As a user types it: the folder shown, the name in the name box.
      files->setDirectory(dir.path());
      auto* nameBox = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!nameBox) return;
      nameBox->setText(QFileInfo(missing).fileName());
      // As the Open button does; queued, as a box it opens must find this
      // timer free again.
      QMetaObject::invokeMethod(files, [files] { static_cast<QDialog*>(files)->accept(); }, Qt::QueuedConnection);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << box->windowTitle() + u'|' + box->text();
      box->accept();
    }
  });
  driver.start();
  window->actOpen->trigger();
  driver.stop();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("file:PELM Report Preview file(*.QVX)"),
                               QStringLiteral("Chyba|Soubor %1 nenalezen.").arg(missing)}));
  EXPECT_EQ(host()->pgcPreview->count(), 0);
}

TEST_F(MainWindowTest, HelpAndAboutAreShownModally) {
  showWindow();
  auto& fake = OvTestDialogs();
  bool wrapped = false;
  QStringList helpLines;
  QString version;
  fake.onModal = [&](QWidget* w) {
    EXPECT_EQ(w->parentWidget(), nullptr);
    if (auto* memo = w->findChild<QPlainTextEdit*>(QStringLiteral("memoHelp"))) {
      wrapped = memo->lineWrapMode() == QPlainTextEdit::WidgetWidth;
      helpLines = memo->toPlainText().split(u'\n');
    }
    if (auto* label = w->findChild<QLabel*>(QStringLiteral("lblVersion"))) version = label->text();
    return int(QDialog::Accepted);
  };
  key(Qt::Key_F1);
  window->actAbout->trigger();
  EXPECT_EQ(fake.modalForms, (QStringList{QStringLiteral("OvHelpForm"), QStringLiteral("OvAboutForm")}));
  EXPECT_TRUE(wrapped);
  ASSERT_EQ(helpLines.size(), 10);
  EXPECT_EQ(helpLines[3], QStringLiteral("QVXView faktura.QVX"));
  EXPECT_EQ(version, QStringLiteral("verze 2.01"));
}

TEST_F(MainWindowTest, PageSizeFromTheTabsMenuRelaysAtTheSameZoom) {
  showWindow();
  window->OpenFile(report(QStringLiteral("a.QVX"), 2));
  window->OpenFile(report(QStringLiteral("b.QVX"), 1));
  TQRPrinter* first = TOvMultiPreview::PageOf(host()->pgcPreview->widget(0))->ReportPrinter();
  TQRPrinter* second = host()->ActivePrinter();
  second->ApplyPrinterProfile(printerWithSizes({9, 11}));  // no A3
  TQRPreview* preview = host()->ActivePreview();
  preview->SetZoom(50);
  const QSize a4 = preview->PreviewImage()->size();

  QAction* item = host()->miChangePage;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->objectName(), QStringLiteral("miChangePage"));
  EXPECT_EQ(item->text(), QStringLiteral("Změna rozměrů stránky"));
  EXPECT_TRUE(host()->pmPreview->actions().contains(item));
  QStringList offered;
  OvTestDialogs().onModal = [&](QWidget* w) {
    auto* form = qobject_cast<TOvPreviewSetupForm*>(w);
    if (!form) return 0;
    for (int i = 0; i < form->cbPaperSize->count(); ++i) offered << form->cbPaperSize->itemText(i);
    form->cbPaperSize->setCurrentText(QStringLiteral("A5 148 x 210 mm"));
    form->btnOK->click();
    return form->result();
  };
  item->trigger();
  ASSERT_EQ(OvTestDialogs().modalForms.size(), 1);
  EXPECT_TRUE(offered.contains(QStringLiteral("A4 210 x 297 mm"))) << offered.join(u',').toStdString();
  EXPECT_TRUE(offered.contains(QStringLiteral("Custom Size")));
  EXPECT_FALSE(offered.contains(QStringLiteral("A3 297 x 420 mm")));
  EXPECT_EQ(second->PaperSize(), 11);
  EXPECT_EQ(first->PaperSize(), 9);  // only the active tab's report
  EXPECT_EQ(preview->Zoom(), 50);
  const QSize a5 = preview->PreviewImage()->size();
  // A5 is A4 halved: the page image's width is about A4's height / 2 ...
  EXPECT_NEAR(a5.width(), a4.height() / 2, 3) << a5.width() << " " << a4.height();
  EXPECT_NEAR(a5.height(), a4.width(), 3);

  // A bad custom number: the error box shows, the preview still shows the
  // size taken before it.
  OvTestDialogs().onModal = [](QWidget* w) {
    auto* form = qobject_cast<TOvPreviewSetupForm*>(w);
    if (!form) return 0;
    form->cbPaperSize->setCurrentIndex(form->cbPaperSize->count() - 1);
    form->edPageWidth->setText(QStringLiteral("1000"));
    form->edPageLength->setText(QStringLiteral("x"));
    form->btnOK->click();
    return form->result();
  };
  OvTestDialogs().errors.clear();
  item->trigger();
  ASSERT_EQ(OvTestDialogs().errors.size(), 1);
  EXPECT_EQ(OvTestDialogs().errors[0], QStringLiteral("'x' is not a valid floating point value"));
  EXPECT_EQ(second->PaperSize(), TQRPrinter::CustomPaper);
  EXPECT_EQ(second->CustomWidth(), 1000);
  EXPECT_NEAR(preview->PreviewImage()->width(), 500 + 4, 2);
}

TEST_F(MainWindowTest, RightClickOnATabMakesItActiveAndShowsTheMenu) {
  showWindow();
  window->OpenFile(report(QStringLiteral("a.QVX"), 1));
  window->OpenFile(report(QStringLiteral("b.QVX"), 1));
  QTabBar* bar = host()->pgcPreview->tabBar();
  ASSERT_EQ(host()->pgcPreview->currentIndex(), 1);
  const QPoint onFirst = bar->tabRect(0).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, onFirst, bar->mapToGlobal(onFirst));
  QApplication::sendEvent(bar, &event);
  EXPECT_EQ(host()->pgcPreview->currentIndex(), 0);
  EXPECT_TRUE(host()->pmPreview->isVisible());
  host()->pmPreview->hide();
}

TEST_F(MainWindowTest, PrintAndSaveFromThePageKeys) {
  showWindow();
  const QString file = report(QStringLiteral("tisk.QVX"), 3);
  window->OpenFile(file);
  const QString pdf = dir.filePath(QStringLiteral("tisk.pdf"));
  auto& fake = OvTestDialogs();
  fake.onModal = printToPdf(pdf, 2, 3);
  key(Qt::Key_P, Qt::ControlModifier);
  // Once: the print moved the focus while the key was on its way up.
  ASSERT_EQ(fake.modalForms.size(), 1) << fake.modalForms.join(u' ').toStdString();
  QString error;
  EXPECT_EQ(OvPdfPageNumbers(pdf, &error), (QList<int>{2, 3})) << error.toStdString();

  // The tool button the same way; a cancelled dialog prints nothing.
  QFile::remove(pdf);
  fake.onModal = [](QWidget*) { return int(QDialog::Rejected); };
  host()->ActivePage()->btnPrint->click();
  EXPECT_EQ(fake.modalForms.size(), 2);
  EXPECT_FALSE(QFile::exists(pdf));

  const QByteArray bytes = OvReadFile(file);
  const QString copy = dir.filePath(QStringLiteral("kopie.QVX"));
  fake.fileAnswers = {copy, file};
  // The wait window has gone; the window manager, missing here, would hand
  // the activation back.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(fake.fileRequests.size(), 1);
  EXPECT_EQ(fake.fileRequests[0].filter, QStringLiteral("PELM Report Preview file(*.QVX)"));
  EXPECT_EQ(fake.fileRequests[0].defaultSuffix, QStringLiteral("QVX"));
  EXPECT_EQ(OvReadFile(copy), bytes);
  // Onto the tab's own file: it stays whole and readable.
  host()->ActivePage()->btnSave->click();
  EXPECT_EQ(OvReadFile(file), bytes);
  EXPECT_NE(host()->ActivePrinter()->GetPage(3), nullptr);
  // A save that fails from the keyboard: the error box shows and the key
  // press returns normally.
  fake.errors.clear();
  fake.fileAnswers = {dir.filePath(QStringLiteral("chybí/kopie.QVX"))};
  EXPECT_NO_THROW(key(Qt::Key_S, Qt::ControlModifier));
  ASSERT_EQ(fake.errors.size(), 1);
  EXPECT_TRUE(fake.errors[0].contains(QStringLiteral("chybí/kopie.QVX"))) << fake.errors[0].toStdString();
}

// A tab whose file failed to load has nothing to print or save: its print
// and save buttons are off and Ctrl+P, Ctrl+S ask nothing, while a loaded
// tab beside it prints and saves.
TEST_F(MainWindowTest, TabWhoseFileFailedCannotBePrintedOrSaved) {
  showWindow();
  const QString bad = dir.filePath(QStringLiteral("vadny.QVX"));
  ASSERT_TRUE(OvWriteFile(bad, QByteArray("not a report")));
  auto& fake = OvTestDialogs();
  window->OpenCommandLine({bad});
  ASSERT_EQ(fake.errors.size(), 1);
  ASSERT_EQ(host()->pgcPreview->count(), 1) << "the failed file keeps its tab";
  const QString copy = dir.filePath(QStringLiteral("kopie.QVX"));
  const QString pdf = dir.filePath(QStringLiteral("vadny.pdf"));

  auto commandsOff = [&] {
    TOvPreview* page = host()->ActivePage();
    EXPECT_FALSE(page->btnPrint->isEnabled());
    EXPECT_FALSE(page->btnSave->isEnabled());
    fake.fileAnswers = {copy};
    fake.onModal = printToPdf(pdf);
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(fake.fileRequests.isEmpty());
    EXPECT_TRUE(fake.modalForms.isEmpty());
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(pdf));
  };
  commandsOff();

  const QString good = report(QStringLiteral("dobry.QVX"), 1);
  window->OpenFile(good);
  TOvPreview* loaded = host()->ActivePage();
  EXPECT_TRUE(loaded->btnPrint->isEnabled());
  EXPECT_TRUE(loaded->btnSave->isEnabled());
  fake.fileAnswers = {copy};
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(fake.fileRequests.size(), 1);
  EXPECT_EQ(OvReadFile(copy), OvReadFile(good));

  QFile::remove(copy);
  fake.reset();
  host()->pgcPreview->setCurrentIndex(0);
  commandsOff();
}

TEST_F(MainWindowTest, TabClosedWhilePrintingIsFreedAfterThePrint) {
  showWindow();
  const QString file = report(QStringLiteral("dlouhy.QVX"), 6);
  window->OpenFile(file);
  window->OpenFile(report(QStringLiteral("druhy.QVX"), 1));
  host()->pgcPreview->setCurrentIndex(0);
  QPointer<TQRPrinter> printer = host()->ActivePrinter();
  QPointer<TOvPreview> page = host()->ActivePage();
  ASSERT_TRUE(heldOpen(file));
  const QString pdf = dir.filePath(QStringLiteral("dlouhy.pdf"));
  OvTestDialogs().onModal = printToPdf(pdf);
  // The user closes the tab while the sheets go out: the print loop lets
  // the events through between sheets.
  bool closed = false;
  bool aliveAfterClose = false;
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!closed && printer && printer->Printing()) {
      closed = true;
      // Ctrl+P once more first: no second dialog under the running print.
      key(Qt::Key_P, Qt::ControlModifier);
      window->actClose->trigger();
      aliveAfterClose = !printer.isNull() && !page.isNull();
    }
  });
  closer.start();
  key(Qt::Key_P, Qt::ControlModifier);
  closer.stop();
  ASSERT_TRUE(closed);
  EXPECT_EQ(OvTestDialogs().modalForms.size(), 1);
  EXPECT_TRUE(aliveAfterClose);  // the tab went, its page and printer stayed
  EXPECT_EQ(host()->pgcPreview->count(), 1);
  EXPECT_EQ(host()->pgcPreview->tabText(0), QStringLiteral("druhy.QVX"));
  QString error;
  EXPECT_EQ(OvPdfPageNumbers(pdf, &error), (QList<int>{1, 2, 3, 4, 5, 6})) << error.toStdString();
  // Freed once the print was over, and its file let go.
  QTRY_VERIFY_WITH_TIMEOUT(printer.isNull(), 3000);
  EXPECT_TRUE(page.isNull());
  EXPECT_FALSE(heldOpen(file));
  EXPECT_EQ(host()->PrinterCount(), 1);
  // The remaining tab works on.
  EXPECT_NE(host()->ActivePrinter()->GetPage(1), nullptr);
}

}  // namespace
