// A second process for the tests of the connection dialog: a new program
// that shows the dialog (offscreen), as a tool does. It reads ORVEX_CFG
// like any program.
//   ovstgdlgchild SETTINGS ok|cancel [--grab FILE.png]
// SETTINGS is the folder of the per-user settings. Prints
//   RESTORED|<index>|<text>   what the dialog shows after its restore
//   CHOSEN|<key>|<name>       after pressing the button
#include "fStgDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cstdio>

namespace {
void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: ovstgdlgchild SETTINGS ok|cancel [--grab FILE.png]\n");
    return 2;
  }
  for (auto fmt : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(fmt, QSettings::UserScope, args[0]);
  try {
    auto dialog = std::make_unique<TfrmStorageDialog>();
    dialog->show();
    say(QStringLiteral("RESTORED|%1|%2").arg(dialog->cbConnections->currentIndex()).arg(dialog->cbConnections->currentText()));
    if (args.size() >= 4 && args[2] == QLatin1String("--grab")) dialog->grab().save(args[3]);
    QTest::mouseClick(args[1] == QLatin1String("ok") ? dialog->btnOk : dialog->btnCancel, Qt::LeftButton);
    say(QStringLiteral("CHOSEN|%1|%2").arg(dialog->ChosenKey, dialog->ChosenName));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovstgdlgchild: %s\n", e.what());
    return 2;
  }
  return 0;
}
