// IdMorph: converts GUIDs between the tuple, braced and packed forms.
#include "OvApplication.h"
#include "fMain.h"
#include "uMorph.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (IdIsCommandLine(args)) {
    QCoreApplication app(argc, argv);  // no display needed
    QTextStream out(stdout), err(stderr);
    return IdRunCommandLine(args, out, err);
  }
  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("IdMorph"));
  TForm1 form;
  QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
  form.show();
  return app.exec();
}
