#pragma once
// The viewer's about box: product, version, the maker's address, the
// operating system and the computer's memory.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

// What the operating system reports about itself, in the terms the about box
// builds its line from.
struct OvOsVersion {
  enum class Family { Win95, NT, Other };
  Family family = Family::Other;
  QString name;        // shown name of the system
  int major = 0;
  int minor = 0;
  int build = 0;
  QString servicePack;  // extra text shown after the build ("" for none)
};

// The line of the about box for a reported version.
QString OvPlatformText(const OvOsVersion& v);
// Linux in those terms: the kernel's release gives major, minor and build, the
// distribution's name the extra text ("Linux 6.1 (Build 0: Debian GNU/Linux 12 (bookworm))").
OvOsVersion OvLinuxOsVersion(const QString& kernelRelease, const QString& distribution);
// This computer's system.
OvOsVersion OvCurrentOsVersion();

// Total physical memory of the computer in bytes (0 when unknown).
qint64 OvTotalPhysicalMemory();
// "#,### KB" in the current locale's grouping: 1234567 gives "1 234 567 KB"
// in Czech; 0 gives " KB".
QString OvFormatKiloBytes(qint64 kiloBytes);

// Opens a web address with the desktop's handler; replaceable so tests do not
// start a browser. Returns the previous opener.
using OvUrlOpener = std::function<bool(const QUrl&)>;
OvUrlOpener OvSetUrlOpener(OvUrlOpener opener);
bool OvOpenUrl(const QUrl& url);

class TOvAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TOvAboutForm(QWidget* parent = nullptr);

  static constexpr const char* kVersion = "2.01";
  static constexpr const char* kWebAddress = "www.keltra.cz";

  QLabel* imgLogo = nullptr;
  QLabel* lblProject = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblCopyright = nullptr;
  QLabel* lblwww = nullptr;
  QLabel* lblOS = nullptr;
  QLabel* lblPlatform = nullptr;
  QLabel* lblMemory = nullptr;
  QLabel* lblSize = nullptr;
  QPushButton* btnOK = nullptr;

public slots:
  void lblwwwClick();
  void btnOKClick();

protected:
  void FormCreate();
  void reject() override { accept(); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};
