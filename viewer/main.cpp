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
  TOvCommandLine cl({.Program = QStringLiteral("QVXView"),
                     .Description = QStringLiteral("Shows, prints and re-saves saved print previews of PELM X2 "
                                                   "(*.QVX), one tab each; with --export it writes a report as PDF "
                                                   "or one page as PNG without a window."),
                     .Usage = {QStringLiteral("[FILE.QVX...]"), QStringLiteral("--export OUT.pdf [--verbose] FILE.QVX"),
                               QStringLiteral("--export OUT.png [--page N] [--zoom Z] FILE.QVX")},
                     .Version = QStringLiteral("2.01"),
                     .Gui = true,
                     .Options = {{QStringLiteral("export"), QStringLiteral("Writes the report to <file> (.pdf or .png)."),
                                  QStringLiteral("file")},
                                 {QStringLiteral("page"), QStringLiteral("PNG export: the page (from 1)."),
                                  QStringLiteral("n")},
                                 {QStringLiteral("zoom"), QStringLiteral("PNG export: the zoom in per cent (2..2000)."),
                                  QStringLiteral("z")},
                                 {QStringLiteral("verbose"),
                                  QStringLiteral("Export: lists the metafile records not drawn on standard error.")}}});
  if (const auto code = cl.Process(params)) return *code;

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
