/*
 * Decides whether arguments ask for the command line and, if so, runs a relation search or repair
 * from them. The same option objects serve that decision and the parser, so both know the same
 * names. A run checks its arguments first, then resolves the connection, opens an object space and
 * searches. The findings are printed at once, or repaired in one go and printed afterwards. Errors
 * go through fail(), which writes the message and supplies the exit code.
 */
#include "uRelCmd.h"

#include "uObjSpace.h"
#include "uRelations.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <exception>

namespace {
// exNone also stands for a printed help text and for a repair that went through, even if findings
// were kept.
enum ExitCode { exNone = 0, exFound = 1, exError = 2 };

const QString kUsage = QStringLiteral(
    "Usage: Relations --connection NAME|KEY --find 0|1|2|3 [--repair]\n"
    "  --find 0  missing source groups\n"
    "  --find 1  relations to ledger records that are gone\n"
    "  --find 2  ledger records without a relation to their document\n"
    "  --find 3  all of them\n"
    "Prints the findings (kind, description, identifier; tab-separated) and exits 0 with none, 1 with some.\n"
    "--repair applies them all in one transaction, prints what was done and exits 0.\n"
    "Errors exit 2.\n");

// The descriptions stay empty because help is printed from kUsage. A value name makes an option
// expect a value; --repair and --help have none and are plain flags.
const QCommandLineOption kConnection(QStringLiteral("connection"), QString(), QStringLiteral("NAME|KEY"));
const QCommandLineOption kFind(QStringLiteral("find"), QString(), QStringLiteral("0|1|2|3"));
const QCommandLineOption kRepair(QStringLiteral("repair"));
const QCommandLineOption kHelp(QStringList{QStringLiteral("help"), QStringLiteral("h")});

// Leaves out the newline so that the repair can append its fourth column.
QString line(const TOvRelationFinding& f) {
  return QString::number(f.Kind) + u'\t' + OvKindDescription(f.Kind) + u'\t' + f.Id;
}

int fail(QTextStream& err, const QString& message) {
  err << "Relations: " << message << '\n';
  return exError;
}
} // namespace

// Accepts --name, --name=value and, for one-letter names, -h. With --finder neither the whole word
// nor the part before an equals sign matches, so it does not count.
bool RelIsCommandLine(const QStringList& args) {
  for (const QString& a : args)
    for (const QCommandLineOption* o : {&kConnection, &kFind, &kRepair, &kHelp})
      for (const QString& name : o->names())
        if (a == QStringLiteral("--") + name || a.startsWith(QStringLiteral("--") + name + u'=') ||
            (name.size() == 1 && a == QStringLiteral("-") + name))
          return true;
  return false;
}

int RelRunCommandLine(const QStringList& args, QTextStream& out, QTextStream& err, const TOvConnectionLookup& lookup) {
  QCommandLineParser parser;
  parser.addOptions({kConnection, kFind, kRepair, kHelp});
  // The parser skips the first entry as the program name, so one is put in front. parse() reports
  // errors to the caller, where process() would end the program.
  if (!parser.parse(QStringList{QStringLiteral("Relations")} + args)) return fail(err, parser.errorText() + u'\n' + kUsage);
  if (parser.isSet(kHelp)) {
    out << kUsage;
    return exNone;
  }
  if (!parser.positionalArguments().isEmpty())
    return fail(err, QStringLiteral("unexpected argument '%1'\n").arg(parser.positionalArguments().first()) + kUsage);
  bool number = false;
  // A text such as 'all' also converts to 0, which is a valid item, so number has to tell the two
  // apart.
  const int item = parser.value(kFind).toInt(&number);
  if (!parser.isSet(kConnection) || !parser.isSet(kFind)) return fail(err, QStringLiteral("--connection and --find are needed\n") + kUsage);
  if (!number || item < 0 || item > kSearchAll)
    return fail(err, QStringLiteral("--find takes 0, 1, 2 or 3, not '%1'").arg(parser.value(kFind)));

  try {
    const GUID key = lookup(parser.value(kConnection));
    const std::unique_ptr<TOvObjectSpace> space = OvCreateObjectSpace(false);
    space->OpenConnection(key, OvRelationsCompany(), 0);
    const TOvRelationRepair relations(*space);
    QList<TOvRelationFinding> findings = relations.FindErrors(item);
    if (!parser.isSet(kRepair)) {
      for (const TOvRelationFinding& f : findings) out << line(f) << '\n';
      return findings.isEmpty() ? exNone : exFound;
    }
    // A finding that cannot be repaired stays unaccepted, so Repair keeps it and its line says so.
    for (TOvRelationFinding& f : findings) f.Accepted = f.Repairable();
    const TOvRelationRepairResult result = relations.Repair(findings);
    // Must come before the printing, or repairs that were rolled back would be listed as done.
    if (result.Failed) return fail(err, result.Error);
    for (const TOvRelationFinding& f : findings) out << line(f) << u'\t' << ChoiceText(f.Accepted, f.Kind) << '\n';
    return exNone;
  } catch (const std::exception& e) {
    return fail(err, QString::fromUtf8(e.what()));
  }
}
