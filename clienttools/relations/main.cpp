// Relations: the relation repair wizard.
#include "OvApplication.h"
#include "fMain.h"

int main(int argc, char** argv) {
  OvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Relations"));
  TForm1 form;
  form.show();
  return app.exec();
}
