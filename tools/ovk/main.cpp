// ovk: the archive tool for installers and support staff.
//   ovk list A.OVK
//   ovk extract A.OVK DIR [NAMES...]
//   ovk add A.OVK [--store] FILES...
//   ovk create A.OVK DIR [--mask MASK]
// Exit codes: 0 done, 1 the archive or a file failed, 2 wrong command line.
#include "OvCommandLine.h"
#include "uStreams.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

enum ExitCode { exOK = 0, exFailed = 1, exUsage = 2 };

// Built on the first call and shared from then on, so main's parsing and the text printed by
// usage() come from the same description.
TOvCommandLine& commandLine() {
  static TOvCommandLine cl(
      {.Program = QStringLiteral("ovk"),
       .Description = QStringLiteral("Lists, extracts, adds to and creates the framework's .OVK archives (SETUP.OVK "
                                     "and others). Exit codes: 0 done, 1 the archive or a file failed, 2 wrong "
                                     "command line."),
       .Usage = {QStringLiteral("list A.OVK"), QStringLiteral("extract A.OVK DIR [NAMES...]"),
                 QStringLiteral("add A.OVK [--store] FILES..."), QStringLiteral("create A.OVK DIR [--mask MASK]")},
       .Commands = {QStringLiteral("list"), QStringLiteral("extract"), QStringLiteral("add"), QStringLiteral("create")},
       .Options = {{QStringLiteral("store"), QStringLiteral("add: store the files without compressing them.")},
                   {QStringLiteral("mask"), QStringLiteral("create: only the files matching <mask> (default *)."),
                    QStringLiteral("mask")}}});
  return cl;
}

// Prints to stderr, which keeps stdout for results, and returns the exit code so that callers can
// write return usage().
int usage() {
  fputs(qPrintable(commandLine().UsageText()), stderr);
  return exUsage;
}

// One buffered stream for the whole run, flushed at the latest when the static is destroyed at
// exit. A message from fail() can therefore appear before names that were printed earlier.
QTextStream& out() {
  static QTextStream s(stdout);
  return s;
}

// Only reports; the caller picks the exit code. The local stream is flushed when it goes out of
// scope on return.
void fail(const QString& text) {
  QTextStream err(stderr);
  err << "ovk: " << text << "\n";
}

// The framework's error texts live in a message file that a bare tool may not
// have beside it, so its archive errors get the tool's own words.
QString explain(const OvError& e, const QString& subject) {
  // The subject is what the caller was working on: an entry name for extract, a file path for add,
  // the source folder for create. Codes not listed keep the framework's own message.
  switch (e.Code) {
  case 7700: return QStringLiteral("%1 is already an entry of the archive").arg(subject);
  case 7701: return QStringLiteral("no entry named %1 in the archive").arg(subject);
  case 7705: return QStringLiteral("cannot create the folder for %1").arg(subject);
  case 7706: return QStringLiteral("entry name %1 is longer than 50 characters").arg(subject);
  case 7707: return QStringLiteral("entry %1 would be written outside the target folder; refused").arg(subject);
  case 7708: return QStringLiteral("an entry named like %1 is already in the archive").arg(subject);
  default: return e.message();
  }
}

// Reports the problem itself, so callers just return exFailed. A folder under that name is refused
// as well.
bool requireArchive(const QString& archive) {
  if (QFileInfo(archive).isFile()) return true;
  fail(QStringLiteral("no such archive: %1").arg(archive));
  return false;
}

int list(const QString& archive) {
  if (!requireArchive(archive)) return exFailed;
  TOvArchiveFiler filer(archive, fmOpenRead | fmShareDenyWrite);
  TOvDirReader& r = filer.GetDirReader();
  for (int i = 0; i < r.Count(); ++i) {
    TOvDirSlot slot;
    r.ReadSlot(i, slot);
    // A field width stays in force for whatever is written next, so it is set back to 0 before the
    // separators and the line end. The last column is the length inside the archive, not the
    // unpacked size.
    out() << qSetFieldWidth(50) << Qt::left << slot.Name() << qSetFieldWidth(0) << " "
          << (slot.Compressed() ? "Z" : "-") << " " << qSetFieldWidth(12) << Qt::right << slot.StoredLength()
          << qSetFieldWidth(0) << "\n";
  }
  return exOK;
}

int extract(const QString& archive, const QString& folder, const QStringList& names) {
  if (!requireArchive(archive)) return exFailed;
  TOvArchiveFiler filer(archive, fmOpenRead | fmShareDenyWrite);
  const QStringList wanted = names.isEmpty() ? filer.Names() : names;
  for (const QString& name : wanted) {
    // The first failure ends the run; files unpacked before it stay on the disk. A name is printed
    // after its file has been unpacked.
    try {
      filer.UnpackFile(name, folder);
    } catch (const OvError& e) {
      fail(explain(e, name));
      return exFailed;
    }
    out() << name << "\n";
  }
  return exOK;
}

int add(const QString& archive, const QStringList& args) {
  bool compress = true;
  QStringList files;
  // The arguments are read through before a file is stored, so --store applies to the whole list
  // wherever it stands. A file of that very name has to be given as ./--store.
  for (const QString& a : args) {
    if (a == QLatin1String("--store")) compress = false;
    else files << a;
  }
  if (files.isEmpty()) {
    fail(QStringLiteral("add: no files given"));
    return exUsage;
  }
  // No requireArchive here, unlike list and extract: adding to a name that does not exist yet
  // makes the archive.
  TOvArchiveFiler filer(archive, fmOpenReadWrite | fmShareExclusive);
  for (const QString& file : files) {
    try {
      filer.StoreFile(file, QString(), compress);
    } catch (const OvError& e) {
      fail(explain(e, file));
      filer.Close();
      return exFailed;
    }
  }
  filer.Close();
  return exOK;
}

int create(const QString& archive, const QString& folder, const QString& mask) {
  // Checked before the old archive is removed, so a mistyped folder does not cost the user an
  // existing archive.
  if (!QFileInfo(folder).isDir()) {
    fail(QStringLiteral("no such folder: %1").arg(folder));
    return exFailed;
  }
  QFile::remove(archive);
  TOvArchiveFiler filer(archive, fmCreate);
  try {
    filer.GetDirWriter();
    const int added = filer.AddFolder(folder, mask);
    // Closed inside the try, so an OvError raised while finishing the archive counts as a failure
    // and the number of files is not printed.
    filer.Close();
    out() << added << " files\n";
  } catch (const OvError& e) {
    fail(explain(e, folder));
    return exFailed;
  }
  return exOK;
}

// Picks the command by name and by the shape of its arguments; whatever does not fit ends in
// usage(). For example, create A.OVK DIR --mask leaves two arguments in rest, neither 1 nor 3, and
// is refused. An add without files passes here and is answered by add() itself, with the same exit
// code.
int run(const QStringList& args) {
  if (args.size() < 2) return usage();
  const QString command = args[0];
  const QString archive = args[1];
  const QStringList rest = args.mid(2);
  if (command == QLatin1String("list") && rest.isEmpty()) return list(archive);
  if (command == QLatin1String("extract") && !rest.isEmpty()) return extract(archive, rest[0], rest.mid(1));
  if (command == QLatin1String("add")) return add(archive, rest);
  if (command == QLatin1String("create") && (rest.size() == 1 || (rest.size() == 3 && rest[1] == "--mask")))
    return create(archive, rest[0], rest.size() == 3 ? rest[2] : QStringLiteral("*"));
  return usage();
}

} // namespace

int main(int argc, char** argv) {
  // A value means the command line has already been dealt with and the program ends with that
  // code; without one the work goes on.
  if (const auto code = commandLine().Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  QCoreApplication app(argc, argv);
  // Errors the commands do not catch themselves, such as one raised while an archive is being
  // opened, end here with exit code 1.
  try {
    return run(app.arguments().mid(1));
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
    return exFailed;
  }
}
