// QVXView: shows, prints and re-saves saved reports (*.QVX), one tab each.
#include "fMain.h"
#include "uExportCommand.h"

#include "OvApplication.h"

#include <QApplication>
#include <QScreen>
#include <QTextStream>

int main(int argc, char** argv) {
  QStringList params;
  for (int i = 1; i < argc; ++i) params << QString::fromLocal8Bit(argv[i]);

  if (OvIsExportCommand(params)) {
    // Scripts run this without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    return OvRunExportCommand(params, err);
  }

  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QVXView"));
  QApplication::setOrganizationName(QStringLiteral("KELTRA a.s."));
  TOvQVXView window;
  // Without a window manager "maximised" means nothing; fill the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  window.OpenCommandLine(params);
  return QApplication::exec();
}
