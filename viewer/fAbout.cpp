/*
 * Builds the about dialog and gathers the facts it shows about the machine. The constructor
 * creates the widgets, lays them out, lets FormCreate fill in version, platform and memory, and
 * only then freezes the size. The platform line takes two steps: the system's report becomes an
 * OvOsVersion, and OvPlatformText turns that into text. A click on the address passes through the
 * event filter to OvOpenUrl, which calls an opener held once for the whole process and replaceable
 * at run time.
 */
#include "fAbout.h"

#include "OvApplication.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The static is built at the first call, so it is ready whenever it is asked for. Returning a
// reference lets OvSetUrlOpener replace what OvOpenUrl calls.
OvUrlOpener& urlOpener() {
  static OvUrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

// The picture of the left strip: drawn here rather than shipped as a file.
QPixmap logoPicture(QSize size) {
  QPixmap pix(size);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(0, 51, 102));
  g.setColorAt(1, QColor(0, 120, 180));
  // A new pixmap has undefined content; this fill covers all of it.
  p.fillRect(pix.rect(), g);
  // A stack of printed sheets.
  const int w = size.width() * 11 / 20, h = w * 297 / 210;
  // For a 120 x 280 strip the sheet is 66 wide and 93 high in whole numbers, and its corner lands
  // at 27, 47.
  const QPoint origin((size.width() - w) / 2, size.height() / 3 - h / 2);
  // Back to front: the sheet shifted by 12 comes first and the white one at the origin last, so
  // the white one lies on top.
  for (int i = 2; i >= 0; --i) {
    const QRect sheet(origin + QPoint(i * 6, i * 6), QSize(w, h));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(i == 0 ? QColor(Qt::white) : QColor(225, 232, 240));
    p.drawRect(sheet);
  }
  p.setPen(QPen(QColor(0, 80, 150), 2));
  // On that sheet the lines run from y = 62 in steps of 11 to 128, short of the limit 132. A
  // height under 8 would make the step 0, but then the condition is false from the start.
  for (int y = origin.y() + h / 6; y < origin.y() + h - 8; y += h / 8)
    p.drawLine(origin.x() + 8, y, origin.x() + w - 8, y);
  QFont f(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, size.height() * 2 / 3, size.width(), 30), Qt::AlignCenter, QStringLiteral("QVX"));
  return pix;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

}  // namespace

QString OvPlatformText(const OvOsVersion& v) {
  if (v.family == OvOsVersion::Family::Other)
    return QStringLiteral("%1 %2.%3").arg(v.name).arg(v.major).arg(v.minor);
  // Without extra text the shorter form is needed, or the line would end in a colon with nothing
  // after it.
  if (!v.servicePack.isEmpty())
    return QStringLiteral("%1 %2.%3 (Build %4: %5)").arg(v.name).arg(v.major).arg(v.minor).arg(v.build).arg(v.servicePack);
  return QStringLiteral("%1 %2.%3 (Build %4)").arg(v.name).arg(v.major).arg(v.minor).arg(v.build);
}

OvOsVersion OvLinuxOsVersion(const QString& kernelRelease, const QString& distribution) {
  // Linux reports versions the way the NT family did: a major and minor
  // number with a build, and a text about the installed system.
  OvOsVersion v;
  // NT selects the forms of OvPlatformText that show the build; Other would drop both build and
  // distribution.
  v.family = OvOsVersion::Family::NT;
  v.name = QStringLiteral("Linux");
  // Minor and build are optional and anything after them is ignored: "6.1.0-13-amd64" gives 6, 1,
  // 0, while "6.5" gives 6, 5 and an empty third capture, which toInt() turns into 0. A release
  // that does not start with a digit leaves all three at 0.
  static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const auto m = re.match(kernelRelease);
  if (m.hasMatch()) {
    v.major = m.captured(1).toInt();
    v.minor = m.captured(2).toInt();
    v.build = m.captured(3).toInt();
  }
  // A distribution text of blanks only becomes empty here and so counts as none.
  v.servicePack = distribution.trimmed();
  return v;
}

OvOsVersion OvCurrentOsVersion() {
  if (QSysInfo::kernelType() != QStringLiteral("linux")) {
    OvOsVersion v;
    v.name = QSysInfo::prettyProductName();
    return v;
  }
  return OvLinuxOsVersion(QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

qint64 OvTotalPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a value it cannot tell; that becomes 0, the value for unknown.
  if (pages <= 0 || pageSize <= 0) return 0;
  // Widened before multiplying: 2097152 pages of 4096 bytes are 8589934592 bytes, too many for a
  // 32-bit long.
  return qint64(pages) * qint64(pageSize);
}

QString OvFormatKiloBytes(qint64 kiloBytes) {
  // "#,###" has no forced digit: zero shows nothing before the unit.
  const QString number = kiloBytes == 0 ? QString() : QLocale().toString(kiloBytes);
  return number + QStringLiteral(" KB");
}

OvUrlOpener OvSetUrlOpener(OvUrlOpener opener) {
  // The moved-from opener is in an unspecified state until the next line assigns the new one. A
  // caller restores the old behaviour by passing the returned opener back in.
  OvUrlOpener previous = std::move(urlOpener());
  urlOpener() = std::move(opener);
  return previous;
}

// Calling an empty std::function would throw, so an empty opener means that nothing is opened and
// the result is false.
bool OvOpenUrl(const QUrl& url) { return urlOpener() ? urlOpener()(url) : false; }

TOvAboutForm::TOvAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OvAboutForm"));
  setWindowTitle(QStringLiteral("O aplikaci PELM X2 Report Preview"));
  // setWindowFlags replaces all flags, so the title bar and close button have to be named along
  // with the fixed-size hint.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  imgLogo = makeLabel(this, "imgLogo", QString());
  imgLogo->setPixmap(logoPicture(QSize(120, 280)));
  imgLogo->setFixedSize(120, 280);

  lblProject = makeLabel(this, "lblProject", QStringLiteral("PELM"));
  QFont big = lblProject->font();
  big.setPointSize(26);
  big.setBold(true);
  lblProject->setFont(big);
  Label1 = makeLabel(this, "Label1", QStringLiteral("X2"));
  QFont mid = big;
  mid.setPointSize(18);
  Label1->setFont(mid);
  Label3 = makeLabel(this, "Label3", QStringLiteral("®"));
  Label3->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  Label2 = makeLabel(this, "Label2", QStringLiteral("Report Preview"));
  QFont sub = Label2->font();
  sub.setPointSize(13);
  sub.setBold(true);
  Label2->setFont(sub);
  lblVersion = makeLabel(this, "lblVersion", QString());
  lblVersion->setAlignment(Qt::AlignCenter);
  lblCopyright = makeLabel(this, "lblCopyright", QStringLiteral("© KELTRA a.s. Všechna práva vyhrazena."));
  lblCopyright->setAlignment(Qt::AlignCenter);
  lblwww = makeLabel(this, "lblwww", QString::fromLatin1(kWebAddress));
  lblwww->setAlignment(Qt::AlignCenter);
  lblwww->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  lblwww->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal; eventFilter watches for the mouse release instead.
  lblwww->installEventFilter(this);
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  lblOS = makeLabel(this, "lblOS", QStringLiteral("OS:"));
  lblPlatform = makeLabel(this, "lblPlatform", QString());
  lblPlatform->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblMemory = makeLabel(this, "lblMemory", QStringLiteral("Available memory:"));
  lblSize = makeLabel(this, "lblSize", QString());
  lblSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  btnOK = new QPushButton(QStringLiteral("&OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, OvHandled(this, &TOvAboutForm::btnOKClick));

  auto* title = new QHBoxLayout;
  title->addStretch();
  title->addWidget(lblProject, 0, Qt::AlignBottom);
  title->addWidget(Label1, 0, Qt::AlignBottom);
  title->addWidget(Label3, 0, Qt::AlignTop);
  title->addStretch();
  auto* system = new QGridLayout;
  system->addWidget(lblOS, 0, 0);
  system->addWidget(lblPlatform, 0, 1);
  system->addWidget(lblMemory, 1, 0);
  system->addWidget(lblSize, 1, 1);
  system->setColumnStretch(1, 1);
  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 8, 0, 0);  // the title clear of the top edge
  right->addLayout(title);
  right->addWidget(Label2, 0, Qt::AlignHCenter);
  right->addSpacing(6);
  right->addWidget(lblVersion);
  right->addWidget(lblCopyright);
  right->addWidget(lblwww);
  right->addStretch();
  right->addWidget(bevel);
  right->addLayout(system);
  right->addSpacing(6);
  right->addWidget(btnOK, 0, Qt::AlignRight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 10, 10);
  layout->addWidget(imgLogo, 0, Qt::AlignTop);
  layout->addSpacing(6);
  layout->addLayout(right, 1);

  // The texts must be in place before the size hint is taken below: the size is fixed from it, and
  // a long platform line would otherwise not fit.
  FormCreate();
  setMinimumWidth(460);
  // The larger value wins in each direction: a hint of 520 x 260 gives 520 x 280, so the logo
  // strip is not cut off.
  setFixedSize(sizeHint().expandedTo(QSize(460, 280)));
}

void TOvAboutForm::FormCreate() {
  lblVersion->setText(QStringLiteral("verze %1").arg(QString::fromLatin1(kVersion)));
  lblPlatform->setText(OvPlatformText(OvCurrentOsVersion()));
  lblSize->setText(OvFormatKiloBytes(OvTotalPhysicalMemory() / 1024));
}

// Runs at every show, so a dialog hidden and shown again returns to the centre even if it was
// dragged away. Without a primary screen the position is left alone.
void TOvAboutForm::showEvent(QShowEvent* event) {
  // Centred on the desktop, not on whatever window is active.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

bool TOvAboutForm::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, which is valid only for mouse events. Returning true ends
  // the handling of the release; other events go on to the base class.
  if (watched == lblwww && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    lblwwwClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The label's text has no scheme; fromUserInput adds one, where a plain QUrl would take the text
// for a relative path.
void TOvAboutForm::lblwwwClick() {
  // The result is of no interest: a missing browser is the desktop's business.
  OvOpenUrl(QUrl::fromUserInput(lblwww->text()));
}

// Esc and the title bar's close button arrive at reject(), which also calls accept(), so exec()
// returns Accepted for them too.
void TOvAboutForm::btnOKClick() { accept(); }
