// ovdemo: a complete demo installation made with one command, so that every
// client tool can be tried on it at once (README, docs/objspace.md).
#include "uDemoInstall.h"

#include "uObjects.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {
const char* const kUsage =
    "usage: ovdemo create DIR [--engine sqlite|firebird|firebird://[USER@]HOST[:PORT]] [--companies N] [--rows N]\n"
    "  DIR must be new or empty. A Firebird server's password comes from ISC_PASSWORD.\n";

// Tells a wrong command line, which is answered with the usage text, from a failure while
// creating, which prints its message alone.
struct UsageError : OvException {
  using OvException::OvException;
};

// On entry i stands at the option; it is moved on to the value, so the caller's loop goes on
// behind it. A missing value reads as an empty text, fails to convert and gives the same error as
// a bad one.
qint64 number(const QStringList& args, int& i, qint64 least, qint64 most) {
  bool ok = false;
  const qint64 n = args.value(++i).toLongLong(&ok);
  if (!ok || n < least || n > most)
    throw UsageError(QStringLiteral("%1 takes a number from %2 to %3").arg(args[i - 1]).arg(least).arg(most));
  return n;
}

TOvDemoInstallOptions parse(const QStringList& args) {
  if (args.value(0) != QLatin1String("create")) throw UsageError(QStringLiteral("the command is create"));
  TOvDemoInstallOptions o;
  QStringList folders;
  bool options = true;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // After "--" a name that begins with a dash counts as a folder. A single "-" is a folder in
    // either case.
    if (options && a == QLatin1String("--")) options = false;
    else if (options && a == QLatin1String("--engine")) {
      if (i + 1 >= args.size()) throw UsageError(QStringLiteral("--engine takes sqlite, firebird or firebird://HOST[:PORT]"));
      o.Engine = args[++i];
    }
    else if (options && a == QLatin1String("--companies")) o.Companies = int(number(args, i, 1, 99));
    else if (options && a == QLatin1String("--rows")) o.Rows = number(args, i, 1, 1000000000);
    else if (options && a.startsWith(u'-') && a.size() > 1) throw UsageError(QStringLiteral("unknown option %1").arg(a));
    else folders << a;
  }
  if (folders.size() != 1) throw UsageError(QStringLiteral("give one folder"));
  o.Folder = folders[0];
  // Only the server form needs a password, and it is read from the environment, so it never stands
  // on the command line.
  if (o.Engine.startsWith(QLatin1String("firebird://"))) {
    o.Password = qEnvironmentVariable("ISC_PASSWORD");
    if (o.Password.isEmpty()) throw UsageError(QStringLiteral("set ISC_PASSWORD to the server's password"));
  }
  return o;
}

// A line at every tenth of the rows.
void progress(qint64 done, qint64 total) {
  // The last count printed. With 1500 rows the step is 150: 140 prints nothing, 160 prints, and
  // the next line comes at 300 or later. Fewer than 10 rows give step 0, which returns before the
  // division.
  static qint64 shown = 0;
  const qint64 step = total / 10;
  if (step <= 0 || done / step == shown / step) return;
  shown = done;
  std::fprintf(stderr, "ovdemo: %lld of %lld identifiers\n", static_cast<long long>(done), static_cast<long long>(total));
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int code = 0;
  try {
    TOvDemoInstallOptions options = parse(app.arguments().mid(1));
    options.ProgramFolder = QCoreApplication::applicationDirPath();
    options.Progress = progress;
    const TOvDemoInstallation inst = OvCreateDemoInstallation(options);
    std::fputs(OvDemoGuide(inst, options.ProgramFolder).toUtf8().constData(), stdout);
  } catch (const UsageError& e) {
    // This handler has to stand before the general one, which would catch a UsageError as well and
    // leave out the usage text.
    std::fprintf(stderr, "ovdemo: %s\n%s", e.what(), kUsage);
    code = 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovdemo: %s\n", e.what());
    code = 2;
  }
  std::fflush(stdout);
  // Runs after success and failure alike, once the installation object has gone out of scope.
  OvFinalizeApp();
  return code;
}
