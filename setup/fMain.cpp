/*
 * Drives a workstation installation from one dialog: a click on the install button, or an event
 * posted in continue mode, leads to btnInstallClick, which unpacks the archive into a run folder
 * and starts the child installers from there one after another. The two set-up programs answer
 * through log files in that folder, and the first line of a log decides whether the next step
 * happens. Unpacking, child start and log reading all share runFolder_, so openRunFolder has to
 * come before them. Starting programs, restarting and quitting go through the callbacks of
 * TSetupEnvironment, while a desktop entry carries the run folder across a restart.
 */
#include "fMain.h"

#include "OvApplication.h"
#include "OvDialogService.h"
#include "OvPrivateDir.h"
#include "uFunc.h"
#include "uMixFunc.h"
#include "uStreams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextStream>

namespace {

const QString kArchiveName = QStringLiteral("SETUP.OVK");
const QString kHelpUpdate = QStringLiteral("hhupd.exe");
const QString kIBSetup = QStringLiteral("IBSetup.exe");
const QString kX2Setup = QStringLiteral("X2Setup.exe");
const QString kIBLog = QStringLiteral("IBSetup.LOG");
const QString kX2Log = QStringLiteral("X2Setup.LOG");
const QString kEntryName = QStringLiteral("PELMX2Setup");
// Desktop entries reserve the "X-" prefix for keys of one's own, so desktop software ignores this
// line.
const QString kRunFolderKey = QStringLiteral("X-PELMX2Setup-RunFolder");

QString quoted(const QString& s) { return u'"' + s + u'"'; }

// Program names of the installation set come from Windows: "X.exe" is "X"
// here, and the archive may hold it in another case.
QString findProgram(const QString& folder, const QString& windowsName) {
  // With "X2Setup.exe" asked for and "X2SETUP.EXE" unpacked, the exact test for "X2Setup" fails,
  // no file equals it in any case, and the second candidate then matches and gives the real name.
  QString bare = windowsName;
  if (bare.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) bare.chop(4);
  if (QFileInfo(folder + bare).isFile()) return folder + bare;
  const QStringList files = QDir(folder).entryList(QDir::Files);
  // The candidate is the outer loop, so a file without ".exe" wins over one with it, whatever
  // order the folder lists them in.
  for (const QString& candidate : {bare, windowsName})
    for (const QString& f : files)
      if (f.compare(candidate, Qt::CaseInsensitive) == 0) return folder + f;
  // Nothing matched: the result names a file that is not there, so a caller that touches the file
  // has to test for it first.
  return folder + bare;
}

// Desktop-entry quoting of one argument of Exec.
QString desktopQuoted(const QString& arg) {
  QString out;
  for (const QChar c : arg) {
    // Inside the quotes these four need a backslash, and "%" is doubled because Exec reads a
    // single one as the start of a field code: /opt/5%/$x becomes "/opt/5%%/\$x".
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    if (c == u'%') out += u'%';
    out += c;
  }
  return u'"' + out + u'"';
}

// Escapes of a desktop-entry string value, and back.
QString desktopValue(const QString& text) {
  QString out;
  for (const QChar c : text) {
    switch (c.unicode()) {
    case u'\\': out += QStringLiteral("\\\\"); break;
    case u'\n': out += QStringLiteral("\\n"); break;
    case u'\t': out += QStringLiteral("\\t"); break;
    case u'\r': out += QStringLiteral("\\r"); break;
    default: out += c;
    }
  }
  // Readers of the format drop blanks after "=", so a leading one would be lost. Escaping the
  // first is enough, since the value then starts with a backslash.
  if (out.startsWith(u' ')) out.replace(0, 1, QStringLiteral("\\s"));
  return out;
}

QString fromDesktopValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it is.
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Stepping over the escaped character here keeps an escaped backslash followed by "n" from
    // turning into a line break. An unknown escape gives the character itself, which is also how
    // the doubled backslash is read.
    const QChar e = value[++i];
    out += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e == u'r' ? QChar(u'\r') : e == u's' ? QChar(u' ') : e;
  }
  return out;
}

// A folder handed over by a restart is taken only when it is what this
// program makes: a private folder of ours, directly in the temporary folder,
// under our prefix. Anything else (a wiped /tmp, an edited entry) means a
// fresh folder; the other one is left alone.
bool isOurRunFolder(const QString& folder, const QString& tempFolder) {
  // The trailing separator has to go first, or fileName() would be empty. The parents are compared
  // in canonical form, so a temporary folder reached through a link still matches; an empty name
  // fails at isAbsolute().
  const QFileInfo fi(OvRemoveBackslash(folder));
  return fi.isAbsolute() && fi.fileName().startsWith(QLatin1String(kOvRunFolderPrefix)) &&
         QFileInfo(fi.path()).canonicalFilePath() == QFileInfo(tempFolder).canonicalFilePath() &&
         OvPrivateDirProblem(fi.filePath()).isEmpty();
}

// The picture has the size of imgLogo, 380 by 235, so the two must change together.
QPixmap makeLogo() {
  QPixmap pix(380, 235);
  QPainter p(&pix);
  QLinearGradient g(0, 0, 380, 235);
  g.setColorAt(0, QColor(0x0b, 0x2a, 0x5c));
  g.setColorAt(1, QColor(0x1f, 0x6f, 0xb5));
  p.fillRect(pix.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  // The circle reaches from x 220 to 440 and from y -70 to 150, so the pixmap's edges cut it at
  // the top and the right.
  p.drawEllipse(QPoint(330, 40), 110, 110);
  p.setPen(Qt::white);
  QFont big(QStringLiteral("Sans Serif"), 34, QFont::Bold);
  p.setFont(big);
  p.drawText(QRect(0, 60, 380, 60), Qt::AlignCenter, QStringLiteral("PELM® X2"));
  QFont small(QStringLiteral("Sans Serif"), 11);
  p.setFont(small);
  p.drawText(QRect(0, 125, 380, 30), Qt::AlignCenter, QStringLiteral("Příprava instalace"));
  return pix;
}

} // namespace

// The "%2.2d" fields pad to two digits, so 2, 1 and 41 read "2.01.41".
QString OvFrameworkVersion() { return QString::asprintf("%d.%2.2d.%2.2d%s", 2, 1, 41, ""); }

// Writing, reading and removing the entry all take the path from here, so they stay on the same
// file.
QString OvRestartEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/" + kEntryName +
         ".desktop";
}

void OvWriteRestartEntry(const QString& programPath, const QString& runFolder) {
  const QString path = OvRestartEntryPath();
  // A new user account may have no autostart folder yet, and opening the file does not create one.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw OvException(QStringLiteral("Failed to set data for '%1'").arg(path));
  // Declared after the file, the stream is destroyed before it and so flushes its text while the
  // file is still open.
  QTextStream s(&f);
  s << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << kEntryName << "\n"
    << "Exec=" << desktopQuoted(programPath) << " /CONTINUE\n"
    << "X-GNOME-Autostart-enabled=true\n";
  // Without a folder the key is left out, and reading it back gives an empty string. The escapes
  // keep a path with a line break on one line, which the line-by-line reader depends on.
  if (!runFolder.isEmpty()) s << kRunFolderKey << '=' << desktopValue(runFolder) << "\n";
}

QString OvRestartEntryRunFolder() {
  QFile f(OvRestartEntryPath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QString prefix = kRunFolderKey + u'=';
  QTextStream s(&f);
  // A null string marks the end of the file; a blank line is merely empty and does not stop the
  // search.
  for (QString line = s.readLine(); !line.isNull(); line = s.readLine())
    if (line.startsWith(prefix)) return fromDesktopValue(line.mid(prefix.size()));
  return {};
}

void OvRemoveRestartEntry() { QFile::remove(OvRestartEntryPath()); }

// Takes the arguments without the program name. The application object must exist already, because
// the program path and folder are asked of it.
TSetupEnvironment TSetupEnvironment::System(const QStringList& arguments) {
  TSetupEnvironment env;
  env.programPath = QCoreApplication::applicationFilePath();
  env.setupFolder = OvNormalizeFolder(QCoreApplication::applicationDirPath());
  env.tempFolder = OvNormalizeFolder(OvGetTempDir());
  env.continueMode = OvFindCmdLineSwitch(QStringLiteral("CONTINUE"), arguments);
  env.skipHelpUpdate = OvFindCmdLineSwitch(QStringLiteral("NOHELPUPDATE"), arguments);
  env.interBaseState = [] { return InterBaseState(); };
  env.execFile = [](const QString& commandLine, bool hidden, bool wait, const QProcessEnvironment& environment) {
    return OvExecFile(commandLine, hidden, wait, environment);
  };
  // Started detached, so the call returns at once and the preparer can still end in its normal
  // way.
  env.restartComputer = [] { QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("reboot")}); };
  env.endApplication = [] { QCoreApplication::quit(); };
  return env;
}

TfrmMain::TfrmMain(TSetupEnvironment env, QWidget* parent) : QDialog(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("PELM® X2 - Příprava instalace"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setFixedSize(380, 273);
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  setFont(font);

  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setGeometry(0, 0, 380, 235);
  imgLogo->setPixmap(makeLogo());

  // Created after imgLogo, the label is stacked above it. At y 215 to 228 it lies within the
  // picture's 235 rows, hence the transparent background and the white text.
  lblVersion = new QLabel(QStringLiteral("Verze 0.00.000"), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setGeometry(149, 215, 87, 13);
  QFont bold = font;
  bold.setBold(true);
  lblVersion->setFont(bold);
  lblVersion->setAttribute(Qt::WA_TranslucentBackground);
  lblVersion->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  // The bar shares the strip below the logo with the buttons (y 244 to 265 against 243 to 268), so
  // it stays hidden until they go.
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setGeometry(0, 244, 380, 21);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  Progress->hide();

  btnInstall = new QPushButton(QStringLiteral("Instalovat"), this);
  btnInstall->setObjectName(QStringLiteral("btnInstall"));
  btnInstall->setGeometry(116, 243, 75, 25);
  btnInstall->setDefault(true);
  connect(btnInstall, &QPushButton::clicked, this, OvHandled(this, &TfrmMain::btnInstallClick));

  btnCancel = new QPushButton(QStringLiteral("Konec"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(198, 243, 75, 25);
  connect(btnCancel, &QPushButton::clicked, this, OvHandled(this, &TfrmMain::btnCancelClick));

  // Comes last because it writes to lblVersion, which has to exist by then.
  FormCreate();
}

// Covers a window closed after a failed unpacking. After a finished run the folder is already gone
// or marked to be kept, and the call does nothing.
TfrmMain::~TfrmMain() { closeRunFolder(); }

void TfrmMain::FormCreate() {
  lblVersion->setText(QStringLiteral("Verze ") + OvFrameworkVersion());
  // The state is read once, here, and btnInstallClick decides by it. Without a callback it counts
  // as missing, so the database installer would run.
  interBaseState_ = env_.interBaseState ? env_.interBaseState() : ibsMissing;
  // Run once: the entry that brought us here after a restart goes away; the
  // run folder it names is this run's, if it is still ours.
  if (env_.continueMode) {
    // The folder has to be read before the next line deletes the entry that names it.
    handedOverFolder_ = OvRestartEntryRunFolder();
    OvRemoveRestartEntry();
  }
}

void TfrmMain::FormShow() { imgLogo->update(); }

void TfrmMain::FormActivate() {
  // Both the first show and each later activation arrive here; continuePosted_ is not reset, so
  // one window starts at most one run by itself.
  if (!env_.continueMode || continuePosted_) return;
  continuePosted_ = true;
  // Posted, not called, so that the show or activation in progress finishes before the
  // installation starts; event() picks it up.
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + ContinueMessage)));
}

void TfrmMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
  // Activation may not be reported on every platform; the first show counts as one.
  FormActivate();
}

void TfrmMain::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The same event also reports losing the activation, which isActiveWindow() filters out.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

bool TfrmMain::event(QEvent* event) {
  if (event->type() == QEvent::Type(QEvent::User + ContinueMessage)) {
    // Going through the button gives the continue run the same path as a user's click, including
    // its error handling.
    btnInstall->click();
    return true;
  }
  return QDialog::event(event);
}

void TfrmMain::btnCancelClick() {
  setResult(QDialog::Rejected);
  endApplication();
}

void TfrmMain::endApplication() {
  if (env_.endApplication) env_.endApplication();
}

// Looked up at each call, since the files appear only with the unpacking. It relies on the
// trailing separator of runFolder_.
QString TfrmMain::childProgram(const QString& name) const { return findProgram(runFolder_, name); }

// The shared temporary folder is writable by every user of the machine: the
// installers and their logs go into a folder of this run that only we can
// enter, so nobody can plant a program or a log that we would act on.
void TfrmMain::openRunFolder() {
  // A folder already open is kept, so calling this again does not make a second one.
  if (!runFolder_.isEmpty()) return;
  const QString folder = isOurRunFolder(handedOverFolder_, env_.tempFolder)
                             ? handedOverFolder_
                             : OvMakePrivateDir(env_.tempFolder, QLatin1String(kOvRunFolderPrefix));
  // The trailing separator added here lets the other methods join names with a plain "+".
  runFolder_ = OvNormalizeFolder(folder);
}

void TfrmMain::closeRunFolder() {
  // After a restart was agreed the folder belongs to the continue run and has to survive this
  // window.
  if (runFolder_.isEmpty() || keepRunFolder_) return;
  QDir(runFolder_).removeRecursively();
  // The empty name turns the destructor's later call into a no-op.
  runFolder_.clear();
}

bool TfrmMain::unpackArchive() {
  try {
    openRunFolder();
    TOvArchiveFiler archive(env_.setupFolder + kArchiveName, fmOpenRead | fmShareDenyWrite);
    const QStringList names = archive.Names();
    // One step per entry: with four files the callback below moves the bar from 0 to 4.
    Progress->setMaximum(names.size());
    Progress->setValue(0);
    archive.OnUnpackFile = [this](TOvArchiveFiler*, const QString&, bool& extract) {
      Progress->setValue(Progress->value() + 1);
      // Unpacking blocks the event loop, so the bar is repainted from here. Both buttons are
      // hidden by now and cannot start a second run.
      QCoreApplication::processEvents();
      extract = true;
    };
    archive.UnpackAll(runFolder_);
  } catch (...) {
    // The standard error box; the window stays with its buttons hidden.
    OvApplication::showCurrentException();
    // On false btnInstallClick returns at once, without ending the application, and the destructor
    // removes what was unpacked so far.
    return false;
  }
  // Extraction does not carry the executable bit the children need.
  for (const QString& name : {kHelpUpdate, kIBSetup, kX2Setup}) {
    // A program the archive does not hold is passed over here without an error.
    QFile program(childProgram(name));
    if (program.exists())
      program.setPermissions(program.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                             QFileDevice::ExeOther);
  }
  return true;
}

QProcessEnvironment TfrmMain::childEnvironment() const {
  // The children inherit the rest of our environment; only the three temporary-folder names are
  // replaced. They point to the folder where readLog looks.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString folder = OvRemoveBackslash(runFolder_);
  for (const QString& name : {QStringLiteral("TMPDIR"), QStringLiteral("TMP"), QStringLiteral("TEMP")})
    environment.insert(name, folder);
  return environment;
}

void TfrmMain::runChild(const QString& program, const QString& arguments, const QString& logName) {
  // Only what this child writes counts, never a log left from before.
  if (!logName.isEmpty()) QFile::remove(runFolder_ + logName);
  // The current folder belongs to the whole process, so it is put back after the child, which
  // starts in the folder of its program.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QFileInfo(program).path());
  const QString commandLine = quoted(program) + (arguments.isEmpty() ? QString() : u' ' + arguments);
  // The result is not used: a child's success is judged by its log alone. The wait flag is true,
  // as the log is read right afterwards.
  if (env_.execFile) env_.execFile(commandLine, false, true, childEnvironment());
  QDir::setCurrent(previous);
}

QString TfrmMain::readLog(const QString& name, QString* secondLine) {
  QFile log(runFolder_ + name);
  // The empty result equals neither "OK" nor "REBOOT", so a missing log counts as a failure.
  // secondLine is left untouched.
  if (!log.open(QIODevice::ReadOnly)) return QString();
  QTextStream s(&log);
  const QString first = s.readLine().trimmed();
  if (secondLine) *secondLine = s.readLine().trimmed();
  log.close();
  // Removed once read, so the same answer cannot count again in a folder kept for the continue
  // run.
  log.remove();
  return first;
}

void TfrmMain::btnInstallClick() {
  QCoreApplication::processEvents();
  btnInstall->hide();
  btnCancel->hide();
  Progress->show();

  if (!unpackArchive()) return;

  if (!env_.skipHelpUpdate) runChild(childProgram(kHelpUpdate), QStringLiteral("/Q"), QString());

  databaseReady_ = restartNeeded_ = productReady_ = false;
  // An outdated client is treated like a missing one. Any answer other than "OK" or "REBOOT"
  // leaves both flags false, and the run goes straight to its end.
  if (interBaseState_ != ibsCurrent) {
    hide();
    runChild(childProgram(kIBSetup), quoted(env_.setupFolder), kIBLog);
    const QString result = readLog(kIBLog, nullptr);
    databaseReady_ = result.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0;
    restartNeeded_ = result.compare(QLatin1String("REBOOT"), Qt::CaseInsensitive) == 0;
  } else {
    databaseReady_ = true;
  }

  // Also false after "REBOOT": the product installer is then left to the continue run.
  if (databaseReady_) {
    hide();
    runChild(childProgram(kX2Setup), quoted(env_.setupFolder), kX2Log);
    QString second;
    // The log is expected to hold "OK" and, on the second line, the path of the installed program
    // to start.
    const QString result = readLog(kX2Log, &second);
    if (result.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) {
      productReady_ = true;
      finalProgram_ = second;
    }
    for (const QString& f : std::as_const(filesToDelete_)) QFile::remove(runFolder_ + f);
  }

  // The restart goes first. Otherwise the program is started only if its file exists, and without
  // waiting, so the preparer can end while it runs.
  if (restartNeeded_) {
    askForRestart();
  } else if (productReady_ && !finalProgram_.isEmpty() && QFileInfo(finalProgram_).isFile()) {
    hide();
    QFileInfo final(finalProgram_);
    // The installed program outlives the run folder: it gets our own environment.
    if (env_.execFile) env_.execFile(quoted(final.absoluteFilePath()), false, false, QProcessEnvironment::systemEnvironment());
  }
  // Every child that was waited for has ended by now, so its folder can go, unless askForRestart
  // asked to keep it.
  closeRunFolder();
  endApplication();
}

void TfrmMain::askForRestart() {
  OvMessageRequest question;
  question.caption = QStringLiteral("Confirm");
  question.text = QStringLiteral("Pro dokončení instalace je zapotřebí restartovat Váš počítač.\n"
                                 "Přejete si nyní restartovat počítač ?");
  question.icon = OvBoxIcon::Question;
  question.buttons = {idYes, idNo};
  // On any other answer no entry is written and keepRunFolder_ stays false, so the caller removes
  // the folder.
  if (OvDialogService::instance()->messageBox(question) != idYes) return;
  // The continue run carries on in the same folder: what the database
  // installer left there for after the restart stays.
  OvWriteRestartEntry(env_.programPath, OvRemoveBackslash(runFolder_));
  // Set only after the entry is written: if writing raises an exception, no continue run will come
  // and the folder is not kept.
  keepRunFolder_ = true;
  if (env_.restartComputer) env_.restartComputer();
}
