// Relations on a whole demo installation (configuration, repository, company
// database) on SQLite and the embedded Firebird engine: the program's command
// line, and the wizard taking its connection from the connection dialog.
#include "OvDbTestSupport.h"
#include "OvTestSupport.h"
#include "fMain.h"
#include "fStgDlg.h"
#include "uDemoInstall.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
const OvTestEngine kEngines[] = {OvTestEngine::SQLite, OvTestEngine::FirebirdEmbedded};

struct Ran {
  int exitCode = -1;
  QByteArray out;
  QString err;
};

QString newFolder() {
  static int serial = 0;
  return OvTestRoot() + QStringLiteral("/relations-demo-%1").arg(++serial);
}

const TOvDemoFaultKind kFaultOf[] = {TOvDemoFaultKind::MissingSourceGroup, TOvDemoFaultKind::StaleLedgerRelation,
                                     TOvDemoFaultKind::UntiedLedgerRecord};
} // namespace

class RelationsInstallation : public ::testing::TestWithParam<OvTestEngine> {
protected:
  void SetUp() override {
    TOvDemoInstallOptions options;
    options.Folder = newFolder();
    options.Engine = GetParam() == OvTestEngine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("firebird");
    options.Rows = 1200;
    options.ProgramFolder = QFileInfo(OvProgramPath(QStringLiteral("Relations"))).absolutePath();
    inst = OvCreateDemoInstallation(options);
    ASSERT_EQ(inst.Connections.size(), 2);
    ASSERT_TRUE(inst.Connections[0].HasData);
    OvUseRepositoryForObjectSpaces();
    OvTestDialogs().reset();
  }
  void TearDown() override { OvSetObjectSpaceServices(nullptr, nullptr); }

  Ran run(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVEX_CFG"), inst.ConfigFile);
    p.setProcessEnvironment(env);
    p.start(OvProgramPath(QStringLiteral("Relations")), args);
    Ran r;
    if (!p.waitForFinished(120000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // The planted finding of a kind as the command line prints it.
  QString line(int kind, const QString& done = QString()) const {
    QString id;
    for (const TOvDemoFault& f : inst.Database.Faults)
      if (f.Kind == kFaultOf[kind - 1] && f.Company == OvRelationsCompany()) id = f.Id;
    EXPECT_FALSE(id.isEmpty()) << "kind " << kind;
    QString text = QString::number(kind) + u'\t' + OvKindDescription(kind) + u'\t' + id;
    if (!done.isNull()) text += u'\t' + done;
    return text + u'\n';
  }

  TOvDemoInstallation inst;
};

// The program finds by name and by key, prints UTF-8, repairs, and tells an
// unknown connection apart; the empty company has nothing to find.
TEST_P(RelationsInstallation, CommandLineOnTheInstallation) {
  const QString name = inst.Connections[0].Name, key = OvPackGUID(inst.Connections[0].Key);
  const Ran all = run({QStringLiteral("--connection"), name, QStringLiteral("--find"), QStringLiteral("3")});
  EXPECT_EQ(all.exitCode, 1) << all.err.toStdString();
  EXPECT_EQ(all.out, (line(1) + line(2) + line(3)).toUtf8());

  const Ran repaired =
      run({QStringLiteral("--connection"), key, QStringLiteral("--find"), QStringLiteral("1"), QStringLiteral("--repair")});
  EXPECT_EQ(repaired.exitCode, 0) << repaired.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(repaired.out), line(2, QStringLiteral("Smazat")));
  const Ran left = run({QStringLiteral("--connection"), name, QStringLiteral("--find"), QStringLiteral("3")});
  EXPECT_EQ(left.exitCode, 1);
  EXPECT_EQ(QString::fromUtf8(left.out), line(1) + line(3));

  const Ran empty =
      run({QStringLiteral("--connection"), inst.Connections[1].Name, QStringLiteral("--find"), QStringLiteral("3")});
  EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
  EXPECT_TRUE(empty.out.isEmpty());

  const Ran unknown = run({QStringLiteral("--connection"), QStringLiteral("Nikde"), QStringLiteral("--find"), QStringLiteral("0")});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(unknown.out.isEmpty());
  EXPECT_TRUE(unknown.err.contains(QStringLiteral("Nikde"))) << unknown.err.toStdString();
}

// Dále on page 0 asks for the connection: cancelled or "<none>" stays, a
// connection that cannot be opened is an error and stays, the chosen one
// opens for F01 and leads to its findings. The connection is asked once.
TEST_P(RelationsInstallation, WizardTakesItsConnectionFromTheDialog) {
  TForm1 form;
  form.SetProcessIndex(kSearchAll);
  QStringList listed;
  QString pick;  // the dialog's item to take; none = Cancel
  OvTestDialogs().onModal = [&](QWidget* w) {
    auto* d = qobject_cast<TfrmStorageDialog*>(w);
    if (!d) return 0;
    listed.clear();
    for (int i = 0; i < d->cbConnections->count(); ++i) listed << d->cbConnections->itemText(i);
    if (pick.isNull()) {
      d->btnCancelClick();
      return int(QDialog::Rejected);
    }
    d->cbConnections->setCurrentIndex(listed.indexOf(pick));
    d->btnOkClick();
    return int(QDialog::Accepted);
  };

  const struct {
    const char* what;
    QString pick;
  } staying[] = {{"cancelled", QString()}, {"<none>", QStringLiteral("<none>")}};
  for (const auto& c : staying) {
    pick = c.pick;
    EXPECT_FALSE(form.OvWizard1->Next()) << c.what;
    EXPECT_EQ(form.OvWizard1->ActivePage(), TForm1::pgWelcome) << c.what;
    EXPECT_FALSE(form.ObjectSpace) << c.what;
  }
  listed.sort();
  EXPECT_EQ(listed, QStringList({QStringLiteral("<none>"), inst.Connections[0].Name, inst.Connections[1].Name}));
  EXPECT_TRUE(OvTestDialogs().errors.isEmpty());

  // The company database moved away: the error is shown, nothing is kept.
  const QString database = inst.Connections[0].Database, moved = database + QStringLiteral(".moved");
  ASSERT_TRUE(QFile::rename(database, moved));
  pick = inst.Connections[0].Name;
  form.OvWizard1->NextButton()->click();
  EXPECT_EQ(form.OvWizard1->ActivePage(), TForm1::pgWelcome);
  EXPECT_FALSE(form.ObjectSpace);
  EXPECT_EQ(OvTestDialogs().errors.size(), 1);
  ASSERT_TRUE(QFile::rename(moved, database));

  EXPECT_TRUE(form.OvWizard1->Next());
  EXPECT_EQ(form.OvWizard1->ActivePage(), TForm1::pgResults);
  ASSERT_TRUE(form.ObjectSpace);
  EXPECT_EQ(form.lvResults->topLevelItemCount(), 3);
  const int asked = OvTestDialogs().modalForms.size();
  form.OvWizard1->Back();
  EXPECT_TRUE(form.OvWizard1->Next());
  EXPECT_EQ(OvTestDialogs().modalForms.size(), asked) << "the open connection is kept";
  EXPECT_EQ(form.lvResults->topLevelItemCount(), 6);
}

INSTANTIATE_TEST_SUITE_P(Engines, RelationsInstallation, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(OvTestEngineName(info.param)); });
