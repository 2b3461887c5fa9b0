// Shows Scripter's main window with a script in it and the extract dialog
// beside it, on a small SQLite database, for a look at what the user sees
// (run under an X server, then take a picture of the screen). Prints
// "ready" once both are drawn and quits after the given seconds.
#include "fExDlg.h"
#include "fMain.h"
#include "uSqlEditor.h"

#include "OvApplication.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  OvApplication app(argc, argv);
  const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 8;
  QTemporaryDir dir;
  auto connector = std::make_shared<TOvDirectConnector>();
  connector->AddSQLite(QStringLiteral("demo"), dir.filePath(QStringLiteral("demo.db")));

  TfrmMain form(connector);
  form.OnChooseConnection = [](QString& key, QString& name) {
    key = QStringLiteral("demo");
    name = QStringLiteral("Sklad Čechy");
    return true;
  };
  form.miWorkingStorageClick();
  form.script().SQL = {"CREATE TABLE F01Zboží (ID INTEGER PRIMARY KEY, Název VARCHAR(40));",
                       "CREATE TABLE F01Odběratelé (ID INTEGER PRIMARY KEY, Jméno VARCHAR(40));",
                       "CREATE TABLE f01objednávky (ID INTEGER PRIMARY KEY);"};
  form.script().Execute();
  form.memoScript->SetLines({
      "/* Přecenění zboží skupiny A */",
      "UPDATE {F}Zboží SET cena = cena * 1.21",
      "  WHERE skupina = 'A' AND název <> 'Šroub; M8'; -- DPH",
      "",
      "SET TERM ^ ;",
      "CREATE TRIGGER tr_zbozi FOR F01Zboží BEFORE INSERT AS",
      "BEGIN",
      "  NEW.vytvořeno = CURRENT_TIMESTAMP;",
      "END^",
      "SET TERM ; ^",
      "",
      "EXPORT TABLE {F}Zboží WHERE cena > 100 TO 'drahé zboží';",
      "COMMIT;",
  });
  form.SetModified(true);
  form.setGeometry(10, 10, 620, 400);
  form.show();

  TfrmExtractDlg dlg(form.script());
  dlg.move(660, 60);
  dlg.show();

  QTimer::singleShot(1500, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}
