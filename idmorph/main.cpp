// IdMorph: converts GUIDs between the tuple, braced and packed forms.
#include "OvApplication.h"
#include "OvCommandLine.h"
#include "fMain.h"
#include "uMorph.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// Decides between three ways to run: an exit code from cl.Process ends the program at once,
// IdMorph's own options run without a window, and the rest opens TForm1.
int main(int argc, char** argv) {
  const QStringList args = TOvCommandLine::Arguments(argc, argv);
  TOvCommandLine cl({.Program = QStringLiteral("IdMorph"),
                     .Description = QStringLiteral("Converts a GUID between the tuple form of source code, the braced "
                                                   "text form and the framework's packed text form, and creates new "
                                                   "GUIDs. Without options it opens the conversion window."),
                     .Usage = {QString(), QStringLiteral("--convert TEXT"), QStringLiteral("--new")},
                     .Gui = true,
                     .Options = {{QStringLiteral("convert"),
                                  QStringLiteral("Prints <text> converted: a tuple \"(1, 2, ...)\" or a braced GUID "
                                                 "gives the packed text, a packed text the braced GUID."),
                                  QStringLiteral("text")},
                                 {QStringLiteral("new"), QStringLiteral("Prints a new GUID, braced and packed.")}}});
  if (const auto code = cl.Process(args)) return *code;
  // Only the first argument counts here, so "-platform offscreen" still leads to the window.
  if (IdIsCommandLine(args)) {
    QCoreApplication app(argc, argv);  // no display needed
    // Both streams buffer; their destructors write out the rest after the exit code is computed.
    QTextStream out(stdout), err(stderr);
    return IdRunCommandLine(args, out, err);
  }
  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("IdMorph"));
  // Declared after app, so that the widgets are destroyed before the application object.
  TForm1 form;
  // Escape and the Konec button both end in finished, which leaves the event loop.
  QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
  form.show();
  return app.exec();
}
