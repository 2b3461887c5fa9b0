// ovrecord dump FILE|-       object records of a byte stream as JSON
// ovrecord encode JSON|- [-o OUT]   the records of a dump back to bytes
#include "OvCommandLine.h"
#include "OvRecordJson.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace {
// Built on the first call and shared by main and usage(), so the arguments accepted and the usage
// text printed come from one description.
TOvCommandLine& commandLine() {
  static TOvCommandLine cl(
      {.Program = QStringLiteral("ovrecord"),
       .Description = QStringLiteral("Dumps the framework's stored object records as JSON and writes a dump back to "
                                     "bytes. \"-\" reads standard input."),
       .Usage = {QStringLiteral("dump FILE|-"), QStringLiteral("encode JSON|- [-o OUT]")},
       .Commands = {QStringLiteral("dump"), QStringLiteral("encode")},
       .Options = {{QStringLiteral("o"), QStringLiteral("encode: write the bytes to <file> (default: standard output)."),
                    QStringLiteral("file")}}});
  return cl;
}

int usage() {
  std::fputs(qPrintable(commandLine().UsageText()), stderr);
  // Kept apart from 2, which main returns when a dump or an encode itself fails.
  return 64;
}

QByteArray readInput(const QString& name) {
  QFile f;
  // The name has to be set before open(), hence the comma expression; "-" opens the process's own
  // standard input instead.
  const bool ok = name == QStringLiteral("-") ? f.open(stdin, QIODevice::ReadOnly) : (f.setFileName(name), f.open(QIODevice::ReadOnly));
  if (!ok) throw OvRecordError(QStringLiteral("cannot open %1: %2").arg(name, f.errorString()));
  return f.readAll();
}

void writeOutput(const QString& name, const QByteArray& bytes) {
  QFile f;
  const bool ok = name.isEmpty() || name == QStringLiteral("-") ? f.open(stdout, QIODevice::WriteOnly)
                                                                 : (f.setFileName(name), f.open(QIODevice::WriteOnly));
  // A short write counts as a failure too, not only a failed open.
  if (!ok || f.write(bytes) != bytes.size()) throw OvRecordError(QStringLiteral("cannot write %1").arg(name));
}
}  // namespace

int main(int argc, char** argv) {
  // The test is for the presence of a code, not its value, so a code of 0 also ends the program
  // here.
  if (const auto code = commandLine().Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) return usage();
  try {
    if (args[0] == QStringLiteral("dump") && args.size() == 2) {
      const QJsonArray records = OvRecordsToJson(readInput(args[1]));
      writeOutput(QString(), QJsonDocument(records).toJson(QJsonDocument::Indented));
      return 0;
    }
    // The -o is matched only behind the input: "encode a.json -o b.bin" gives four arguments with
    // -o at index 2. Other arrangements fall through to usage().
    if (args[0] == QStringLiteral("encode") && (args.size() == 2 || (args.size() == 4 && args[2] == QStringLiteral("-o")))) {
      QJsonParseError err;
      const QJsonDocument doc = QJsonDocument::fromJson(readInput(args[1]), &err);
      if (err.error != QJsonParseError::NoError)
        throw OvRecordError(QStringLiteral("invalid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
      if (!doc.isArray()) throw OvRecordError(QStringLiteral("the JSON must be an array of records"));
      // The argument is computed before writeOutput opens the file, so records that cannot be
      // encoded leave an existing OUT as it was instead of truncating it.
      writeOutput(args.size() == 4 ? args[3] : QString(), OvRecordsFromJson(doc.array()));
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovrecord: %s\n", e.what());
    return 2;
  }
  return usage();
}
