/*
 * Builds a demo installation in one folder and describes it. OvCreateDemoInstallation checks the
 * engine and the storage module before it touches the disk, then makes the two databases, the
 * configuration, the repository and the manifest, in that order. The repository goes through the
 * process's object manager, so ORVEX_CFG must name the new configuration and the manager must be
 * reloaded before writeRepository runs. An exception after the folder is prepared leads to undo
 * and is passed on. The filled TOvDemoInstallation is what OvDemoManifest and OvDemoGuide later
 * turn into JSON and text.
 */
#include "uDemoInstall.h"

#include "OvAnsi.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"
#include "uObjects.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <tuple>

namespace {
const QString kConfigName = QStringLiteral("ORVEX.CFG");
const QString kStorageName = QStringLiteral("Storage.db");
const QString kStorageModule = QStringLiteral("ReRor10.so");
const QString kCompanyConnection = QStringLiteral("Demo");
const QString kEmptyConnection = QStringLiteral("Demo prázdná");

[[noreturn]] void fail(const QString& why) { throw OvException(why); }

// The folder, absolute; made when new. Refuses anything but an empty folder.
QString prepareFolder(const QString& folder, bool& made) {
  if (folder.isEmpty()) fail(QStringLiteral("no folder given"));
  const QFileInfo info(folder);
  const QString path = QDir::cleanPath(info.absoluteFilePath());
  // exists() follows links, so a link to a missing target looks like a free name. The isSymLink
  // test counts it as present, and the isDir check below then refuses it.
  made = !info.exists() && !info.isSymLink();
  if (!made) {
    if (!info.isDir()) fail(QStringLiteral("%1 exists and is not a folder").arg(path));
    // Hidden and System entries count too: a folder holding just a dot file is refused, because
    // undo would delete that file along with the rest.
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
      fail(QStringLiteral("%1 is not empty; nothing is overwritten").arg(path));
  } else if (!QDir().mkpath(path)) {
    fail(QStringLiteral("cannot make the folder %1").arg(path));
  }
  return path;
}

// Puts the folder back as it was found: everything in it was made here.
void undo(const QString& folder, bool made) {
  // Relies on prepareFolder having accepted nothing but a new or empty folder; called on another
  // folder it would delete foreign files.
  QDir dir(folder);
  dir.removeRecursively();
  // removeRecursively deletes the folder itself as well, so one that existed before is made again,
  // empty.
  if (!made) QDir().mkpath(folder);
}

// The configuration is Windows-1250 text; a path it cannot hold would name
// another file.
QString configText(const QString& storageModule, const QString& storageFile) {
  // Both paths go in through one arg call, which replaces the marks in a single pass. A path that
  // itself contains "%2" is therefore left as it is.
  const QString text = QStringLiteral(
                           "; The demo installation: local mode, the storage file beside this file.\n"
                           "[Client]\nLocal=1\n"
                           "[Server]\nStorageDLL=%1\nStorageFile=%2\n"
                           "; The SQLite storage is safe for several programs at once.\n"
                           "CheckSingleInstance=0\n")
                           .arg(storageModule, storageFile);
  // A character the code page lacks does not survive the trip to bytes and back, so the comparison
  // finds it wherever it stands in either path.
  if (OvFromAnsi(OvToAnsi(text)) != text)
    fail(QStringLiteral("the paths %1 and %2 cannot be written in Windows-1250 into %3")
             .arg(storageModule, storageFile, kConfigName));
  return text;
}

// QSaveFile writes to a temporary file and renames it in commit, so a failure in open, write or
// commit leaves no half-written file under the final name.
void writeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    fail(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

// The caller's progress callback is passed on for the filled database alone, so its counts run
// through once and do not start again for the empty one.
TOvDemoDatabase makeDatabase(const TOvDemoInstallOptions& options, const QString& address, bool withData) {
  TOvDemoOptions d;
  d.Address = address;
  d.Password = options.Password;
  d.Companies = options.Companies;
  d.Rows = options.Rows;
  d.WithData = withData;
  if (withData) d.Progress = options.Progress;
  return OvCreateDemoDatabase(d);
}

// Writes to the repository the object manager currently has open, so it must follow
// OvReloadObjectManager. Sites, nests and classes come from the filled database; both connections
// get the same password.
void writeRepository(const TOvDemoInstallation& inst, const QString& password) {
  OvWriteInstallPath(inst.InstallPath);
  // The {F} mark is taken out of the table name for the repository, while the manifest keeps
  // c.Table as it is.
  for (const TOvDemoClass& c : inst.Database.Classes)
    OvWriteBusinessClass({c.ClassId, c.Name, c.Generator, c.PersistClass, QString(c.Table).remove(QStringLiteral("{F}")),
                          c.SelectAllIds()});
  for (const TOvDemoConnection& c : inst.Connections) OvWriteConnection(c.Key, c.Name, c.Address, password);
  OvWriteSiteCodes(inst.Database.ActualSite, inst.Database.MasterSite);
  OvWriteNestList(inst.Database.Nests);
}

// These words are the "kind" values in the manifest's faultDetails, so changing one changes what
// readers of the manifest see. The switch has no default, which lets a compiler warn about a kind
// without a word.
const char* kindName(TOvDemoFaultKind kind) {
  switch (kind) {
  case TOvDemoFaultKind::LaggingGenerator: return "laggingGenerator";
  case TOvDemoFaultKind::MissingGenerator: return "missingGenerator";
  case TOvDemoFaultKind::ForeignNestGenerator: return "foreignNestGenerator";
  case TOvDemoFaultKind::UncheckedNest: return "uncheckedNest";
  case TOvDemoFaultKind::MissingSourceGroup: return "missingSourceGroup";
  case TOvDemoFaultKind::StaleLedgerRelation: return "staleLedgerRelation";
  case TOvDemoFaultKind::UntiedLedgerRecord: return "untiedLedgerRecord";
  }
  return "?";
}

// A word as a POSIX shell reads it back unchanged.
QString shellWord(const QString& text) {
  // Characters a shell takes literally. An empty text does not match because of the plus sign, and
  // so comes back as a pair of quotes.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+,=-]+$"));
  if (plain.match(text).hasMatch()) return text;
  // Inside single quotes a quote cannot be escaped, so it is closed, written as \' and opened
  // again: it's becomes 'it'\''s'.
  return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}
} // namespace

// The three outputs are assigned after the engine is recognised; on false they keep their former
// values.
bool OvDemoEngineAddress(const QString& engine, const QString& file, QString& kind, QString& address, QString& server) {
  TOvDbAddress a;
  if (engine == QLatin1String("sqlite") || engine == QLatin1String("firebird")) {
    a.Engine = engine == QLatin1String("sqlite") ? TOvDbEngine::SQLite : TOvDbEngine::FirebirdEmbedded;
    a.Path = file;
    kind = engine;
    address = OvFormatDbAddress(a);
    server.clear();
    return true;
  }
  // Only the server part: the database goes into the demo's folder.
  static const QRegularExpression serverOnly(QStringLiteral("^firebird://[^/]+$"));
  if (!serverOnly.match(engine).hasMatch() || !OvParseDbAddress(engine + u'/' + file, a) ||
      a.Engine != TOvDbEngine::FirebirdServer)
    return false;
  kind = QStringLiteral("firebird-server");
  address = OvFormatDbAddress(a);
  // A port of zero means none was given, and the host then stands alone; host db1 with port 3051
  // gives db1:3051.
  server = a.Port ? QStringLiteral("%1:%2").arg(a.Host).arg(a.Port) : a.Host;
  return true;
}

TOvDemoInstallation OvCreateDemoInstallation(const TOvDemoInstallOptions& options) {
  QString kind, address, server;
  // The path given here does not matter: the call is made for its verdict on the engine and for
  // kind and server, while nothing is on the disk yet.
  if (!OvDemoEngineAddress(options.Engine, QStringLiteral("/demo.fdb"), kind, address, server))
    fail(QStringLiteral("unknown engine \"%1\"; use sqlite, firebird or firebird://HOST[:PORT]").arg(options.Engine));
  const QString storageModule = QDir(options.ProgramFolder).absoluteFilePath(kStorageModule);
  if (!QFileInfo::exists(storageModule)) fail(QStringLiteral("the storage module %1 is missing").arg(storageModule));

  bool made = false;
  TOvDemoInstallation inst;
  // Stays outside the try: what it refuses may be a folder with someone's files in it, which undo
  // would delete.
  inst.Folder = prepareFolder(options.Folder, made);
  inst.Engine = kind;
  inst.Server = server;
  inst.ConfigFile = inst.Folder + u'/' + kConfigName;
  inst.StorageFile = inst.Folder + u'/' + kStorageName;
  inst.InstallPath = OvAppendBackslash(QDir(options.ProgramFolder).absolutePath());
  try {
    // Built before the databases, so a path the configuration cannot hold is reported before the
    // long work starts. The text is written once both databases exist.
    const QString config = configText(storageModule, inst.StorageFile);
    const QString ext = kind == QLatin1String("sqlite") ? QStringLiteral(".sqlite") : QStringLiteral(".fdb");
    // The filled database must come first: the manifest's "database" is taken from connection 0.
    // With sqlite the files are demo.sqlite and demo-empty.sqlite.
    for (const auto& [name, file, withData] : {std::tuple{kCompanyConnection, QStringLiteral("demo"), true},
                                               std::tuple{kEmptyConnection, QStringLiteral("demo-empty"), false}}) {
      TOvDemoConnection c{name, OvNewGuid(), QString(), inst.Folder + u'/' + file + ext, withData};
      OvDemoEngineAddress(options.Engine, c.Database, kind, c.Address, server);
      const TOvDemoDatabase db = makeDatabase(options, c.Address, withData);
      // Just the filled database's description is kept; classes, rows and faults in the manifest
      // speak of that one.
      if (withData) inst.Database = db;
      inst.Connections << c;
    }
    writeFile(inst.ConfigFile, OvToAnsi(config));
    // The variable belongs to the whole process and stays set after the return, so later work here
    // uses the demo's repository too.
    qputenv("ORVEX_CFG", QFile::encodeName(inst.ConfigFile));
    OvReloadObjectManager({});
    writeRepository(inst, options.Password);
    // Written last, so a manifest in the folder means that the steps before it succeeded.
    writeFile(inst.Folder + QStringLiteral("/manifest.json"), QJsonDocument(OvDemoManifest(inst)).toJson());
  } catch (...) {
    undo(inst.Folder, made);
    // Rethrows the original exception with its own type, so callers can still tell the database
    // layer's errors from OvException.
    throw;
  }
  return inst;
}

QJsonObject OvDemoManifest(const TOvDemoInstallation& inst) {
  const TOvDemoDatabase& db = inst.Database;
  QJsonArray connections, classes, faults, faultDetails;
  for (const TOvDemoConnection& c : inst.Connections)
    connections.append(QJsonObject{{"name", c.Name}, {"key", OvPackGUID(c.Key)}, {"address", c.Address},
                                   {"database", c.Database}, {"data", c.HasData}});
  for (const TOvDemoClass& c : db.Classes)
    classes.append(QJsonObject{{"moniker", c.Moniker}, {"name", c.Name}, {"generator", OvPackGUID(c.Generator)},
                               {"persistClass", OvPackGUID(c.PersistClass)}, {"table", c.Table},
                               {"rows", double(c.Rows)}});
  // Both arrays are filled in step: entry i of faultDetails describes entry i of faults, which
  // holds the text alone.
  for (const TOvDemoFault& f : db.Faults) {
    faults.append(f.Text);
    faultDetails.append(QJsonObject{{"kind", kindName(f.Kind)}, {"moniker", f.Moniker}, {"company", f.Company},
                                    {"nest", f.Nest}, {"id", f.Id}, {"lastOid", f.LastOID}, {"text", f.Text}});
  }
  // value(0) gives a default connection when the list is empty, so "database" is then an empty
  // text. Row counts go in as doubles, exact up to 2^53.
  QJsonObject m{{"engine", inst.Engine},
                {"database", inst.Connections.value(0).Database},
                {"storage", inst.StorageFile},
                {"config", inst.ConfigFile},
                {"installPath", inst.InstallPath},
                {"connections", connections},
                {"companies", QJsonArray::fromStringList(db.Companies)},
                {"masterSite", db.MasterSite},
                {"actualSite", db.ActualSite},
                {"nests", QJsonArray::fromStringList(db.Nests)},
                {"rows", double(db.Rows)},
                {"classes", classes},
                {"faults", faults},
                {"faultDetails", faultDetails}};
  // The key is left out for the file engines, whose Server is empty.
  if (!inst.Server.isEmpty()) m.insert(QStringLiteral("server"), inst.Server);
  return m;
}

QString OvDemoGuide(const TOvDemoInstallation& inst, const QString& programFolder) {
  // Quoted so that the line can be pasted into a shell: /tmp/my demo/ORVEX.CFG has a space and
  // becomes ORVEX_CFG='/tmp/my demo/ORVEX.CFG'.
  const QString env = QStringLiteral("ORVEX_CFG=") + shellWord(inst.ConfigFile) + u' ';
  const auto program = [&](const char* name) { return shellWord(QDir(programFolder).absoluteFilePath(QString::fromLatin1(name))); };
  QString text = QStringLiteral("Demo installation in %1 (%2, %3 companies, %4 identifiers).\n\nStart a tool on it:\n")
                     .arg(inst.Folder, inst.Engine)
                     .arg(inst.Database.Companies.size())
                     .arg(inst.Database.Rows);
  for (const char* tool : {"OidRepair", "Scripter", "Relations"}) text += QStringLiteral("  ") + env + program(tool) + u'\n';
  text += QStringLiteral("and choose the connection \"%1\" (the company data) or \"%2\" (the same tables, no data);\n"
                         "the tools also take it as --connection %3.\n\n")
              .arg(kCompanyConnection, kEmptyConnection, shellWord(kCompanyConnection));
  text += QStringLiteral("The repository:  ") + env + program("ovrepo") + QStringLiteral(" dump\n");
  text += QStringLiteral("What was made, with the planted faults:  %1/manifest.json\n").arg(inst.Folder);
  return text;
}
