// QVXView: shows, prints and re-saves saved reports (*.QVX), one tab each.
#include "fMain.h"
#include "uCommandLine.h"
#include "uExportCommand.h"
#include "uSingleInstance.h"

#include "OvApplication.h"
#include "OvCommandLine.h"

#include <QApplication>
#include <QScreen>
#include <QTextStream>

int main(int argc, char** argv) {
  const QStringList params = TOvCommandLine::Arguments(argc, argv);

  const OvViewerCommand command = OvParseViewerCommand(params);
  switch (command.kind) {
    case OvViewerCommand::Help:
      QTextStream(stdout) << OvViewerUsage();
      return 0;
    case OvViewerCommand::Version:
      QTextStream(stdout) << OvViewerVersion() << "\n";
      return 0;
    case OvViewerCommand::Bad:
      QTextStream(stderr) << "QVXView: " << command.error << "\n" << OvViewerUsage();
      return 1;
    case OvViewerCommand::Export: {
      // Scripts run this without a display.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      QApplication app(argc, argv);
      QTextStream err(stderr);
      return OvRunExportCommand(params, err);
    }
    case OvViewerCommand::Open: break;
  }

  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QVXView"));
  QApplication::setOrganizationName(QStringLiteral("KELTRA a.s."));
  // The desktop's double-click on more reports: into the running window.
  TOvViewerServer server;
  if (OvStartSingleInstance(command.files, command.newWindow, server)) return 0;
  TOvQVXView window;
  QObject::connect(&server, &TOvViewerServer::FilesReceived, &window, [&window](const QStringList& files) {
    window.OpenCommandLine(files);
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
  });
  // Without a window manager "maximised" means nothing; fill the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  window.OpenCommandLine(command.files);
  return QApplication::exec();
}
