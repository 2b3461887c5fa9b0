// A second client of the application server for its tests, configured by
// ORVEX_CFG like any program. Commands:
//   lock NAME   takes the named lock through the object manager; prints
//               "locked" or "refused", then waits for a line on standard input
//   register    registers with the server (makes a storage); prints
//               "registered" or "refused <help context>", then waits likewise
#include "uClientExe.h"
#include "uObjects.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const TOvClientToolUnits units(QStringList(), false);
  const QStringList args = app.arguments().mid(1);
  // Held until the line comes: the lock lives as long as its object.
  OvComPtr<IOvComLocks> locks;
  try {
    if (args.value(0) == QLatin1String("lock")) {
      locks = OvCreateObject<IOvComLocks>(CLSID_OvComLocks);
      std::printf("%s\n", locks->Lock(args.value(1)) ? "locked" : "refused");
    } else if (args.value(0) == QLatin1String("register")) {
      OvCreateObject<IOvComStorage>(CLSID_OvComStorage);
      std::printf("registered\n");
    } else {
      std::fprintf(stderr, "usage: ovdochild lock NAME | register\n");
      return 2;
    }
  } catch (const OvError& e) {
    std::printf("refused %d\n", e.Code);
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
  }
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  locks.reset();
  OvFinalizeApp();
  return 0;
}
