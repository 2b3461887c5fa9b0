// A second process for the tests of the object manager and the storage
// module. It reads ORVEX_CFG like any program. Commands:
//   write N PREFIX   N values PREFIX0.. under \CONCURRENT (root 0), one call each
//   lock NAME        takes the named lock (space 1); prints "locked" or
//                    "refused", then waits for a line on standard input
//   guard            opens a repository (the single-instance guard runs);
//                    prints "opened", then waits for a line on standard input
//   churn            writes 64 KiB values to \CHURN until it is killed
// With OV_CHILD_FAKE_DIALOGS=1 a dialog service is installed that prints a
// message box as "BOX|caption|text" (line breaks as \n) and answers OK.
#include "OvDialogService.h"
#include "uObjects.h"
#include "uRepos.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
class PrintingDialogs : public OvDialogService {
public:
  int messageBox(const OvMessageRequest& r) override {
    QString text = r.text;
    text.replace(u'\n', QStringLiteral("\\n"));
    std::printf("BOX|%s|%s\n", r.caption.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
    return idOK;
  }
  int showModal(QWidget*) override { return 0; }
  QString openFileName(const OvFileRequest&) override { return {}; }
  QStringList openFileNames(const OvFileRequest&) override { return {}; }
  QString saveFileName(const OvFileRequest&) override { return {}; }
  void showError(const QString&, const QString& text) override {
    std::printf("ERROR|%s\n", text.toUtf8().constData());
    std::fflush(stdout);
  }
};

void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void waitForLine() {
  std::string line;
  std::getline(std::cin, line);
}

OvVariant one(const OvVariant& v) { return OvOneElementArray(v); }

int write(int count, const QString& prefix) {
  TOvRepository repo;
  repo.SetRootKey(0);
  for (int i = 0; i < count; ++i)
    if (!repo.StoreValuesEx(QStringLiteral("\\CONCURRENT"), true, false, prefix + QString::number(i), one(OvVariant(i))))
      return 3;
  say("done");
  return 0;
}

// Values whose last 20 bytes are the SHA-1 of the rest: a torn value shows.
int churn() {
  TOvRepository repo;
  repo.SetRootKey(0);
  say("churning");
  for (int i = 0;; ++i) {
    QByteArray data(65536 - 20, char(i));
    data += QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    repo.StoreValuesEx(QStringLiteral("\\CHURN"), true, false, QStringLiteral("V%1").arg(i % 50),
                       one(OvVariant::ByteArray(data)));
  }
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PrintingDialogs dialogs;
  if (qEnvironmentVariable("OV_CHILD_FAKE_DIALOGS") == QStringLiteral("1")) OvDialogService::install(&dialogs);
  const QStringList args = app.arguments().mid(1);
  const QString command = args.value(0);
  try {
    if (command == QStringLiteral("write")) return write(args.value(1).toInt(), args.value(2));
    if (command == QStringLiteral("lock")) {
      TOvLocks locks(1);
      say(locks.TryLock(args.value(1)) ? "locked" : "refused");
      waitForLine();
      return 0;
    }
    if (command == QStringLiteral("guard")) {
      TOvRepository repo;
      say("opened");
      waitForLine();
      return 0;
    }
    if (command == QStringLiteral("churn")) return churn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovobjchild: %s\n", e.what());
    return 4;
  }
  std::fprintf(stderr, "ovobjchild: unknown command\n");
  return 5;
}
