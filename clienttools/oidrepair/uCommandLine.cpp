/*
 * Runs the generator check from the program's arguments and turns its outcome into an exit status.
 * OvOidCommandLineMain parses first and starts the run only on success, so a wrong option neither
 * truncates an existing log nor opens a connection. OvRunOidCommandLine then opens the log file,
 * puts a LineView over it and the output stream, and hands that view to TOvGeneratorRepair, whose
 * log rows arrive there one by one. The counts left in its Summary decide the status.
 */
#include "uCommandLine.h"

#include "uConnArg.h"
#include "uFunc.h"
#include "uGenerators.h"
#include "uObjSpace.h"

#include <QFile>
#include <QTextStream>
#include <memory>

namespace {

// The log rows as text lines: on the output and, with --log, in the file.
// Each line is flushed, so a run that ends badly leaves what it did.
class LineView : public IOvGeneratorView {
public:
  LineView(QTextStream& out, QFile* file) : out_(out), file_(file) {}
  void AddLogRow(const QString& text, const QDateTime& time) override {
    const QString line = OvLogLine(OvLogTimeText(time), text) + u'\n';
    out_ << line;
    out_.flush();
    if (file_) {
      file_->write(line.toUtf8());
      file_->flush();
    }
  }
  void ShowMainProgress(int, int) override {}
  void ShowPartProgress(int, int) override {}

private:
  QTextStream& out_;
  QFile* file_;
};

const QString kUsage = QStringLiteral("OidRepair --connection NAME|KEY [--check] [--log FILE]");

int statusOf(const TOvRepairSummary& summary, bool check) {
  // An incomplete check cannot tell that nothing lags, so it says so first.
  if (summary.FailedClasses > 0) return oeIncomplete;
  // Only a check reports lagging: with Fixes at 2 a check returns 1, while a real run has written
  // those two and returns 0.
  if (check && summary.Fixes > 0) return oeLagging;
  return oeClean;
}

}  // namespace

bool OvWantsCommandLine(const QStringList& arguments) {
  // Any of the options, so that one given without --connection is told so
  // rather than opening the window.
  for (const QString& a : arguments)
    for (const char* option : {"--connection", "--check", "--log"})
      if (a == QLatin1String(option) || a.startsWith(QLatin1String(option) + u'=')) return true;
  return false;
}

bool OvParseOidArguments(const QStringList& arguments, TOvOidArguments& parsed, QString& error) {
  parsed = {};
  bool connectionGiven = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // "--name VALUE" or "--name=VALUE"
    auto value = [&](const QString& name, QString& target) {
      if (a == name) {
        if (i + 1 >= arguments.size()) {
          error = QStringLiteral("Volba %1 potřebuje hodnotu.").arg(name);
          return false;
        }
        // Moving i here makes the loop skip the value: in "--log run.txt" the next pass starts
        // after "run.txt", which would otherwise be refused as an unknown option.
        target = arguments[++i];
        return true;
      }
      target = a.mid(name.size() + 1);
      return true;
    };
    auto is = [&](const QString& name) { return a == name || a.startsWith(name + u'='); };
    if (is(QStringLiteral("--connection"))) {
      if (!value(QStringLiteral("--connection"), parsed.Connection)) return false;
      connectionGiven = true;
    } else if (is(QStringLiteral("--log"))) {
      if (!value(QStringLiteral("--log"), parsed.LogFile)) return false;
      // An empty name has to be refused here, because the run takes an empty LogFile as no log
      // wanted and would drop the option silently.
      if (parsed.LogFile.isEmpty()) {
        error = QStringLiteral("Volba --log potřebuje jméno souboru.");
        return false;
      }
    } else if (a == QLatin1String("--check")) {
      parsed.Check = true;
    } else {
      error = QStringLiteral("Neznámá volba \"%1\". Použití: %2").arg(a, kUsage);
      return false;
    }
  }
  if (!connectionGiven || parsed.Connection.isEmpty()) {
    error = QStringLiteral("Chybí spojení. Použití: %1").arg(kUsage);
    return false;
  }
  return true;
}

int OvRunOidCommandLine(const TOvOidArguments& arguments, QTextStream& out, QTextStream& err) {
  std::unique_ptr<QFile> file;
  if (!arguments.LogFile.isEmpty()) {
    file = std::make_unique<QFile>(arguments.LogFile);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      err << QStringLiteral("Log nejde zapsat do \"%1\": %2").arg(arguments.LogFile, file->errorString()) << '\n';
      return oeError;
    }
  }
  // view keeps a bare pointer to the file and repair a reference to view, so the three must stay
  // declared in this order.
  LineView view(out, file.get());
  TOvGeneratorRepair repair(view);
  repair.CheckOnly = arguments.Check;
  try {
    QString name;
    const GUID key = OvConnectionFromArgument(arguments.Connection, &name);
    repair.OpenConnection(key, name);
    repair.Process();
  } catch (...) {
    err << OvCurrentExceptionMessage() << '\n';
    err.flush();
    return oeError;
  }
  return statusOf(repair.Summary, arguments.Check);
}

int OvOidCommandLineMain(const QStringList& arguments, QTextStream& out, QTextStream& err) {
  TOvOidArguments parsed;
  QString error;
  if (!OvParseOidArguments(arguments, parsed, error)) {
    err << error << '\n';
    err.flush();
    return oeError;
  }
  return OvRunOidCommandLine(parsed, out, err);
}
