// ovrepo: the repository from the command line, through the object manager
// like every program (in process today, through the application server when
// the settings say so). See docs/ovrepo.md.
#include "OvRepoJson.h"

#include "uClientExe.h"
#include "uObjects.h"
#include "uRepos.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

namespace {
const char* const kUsage =
    "usage: ovrepo keys [--root N] KEY\n"
    "       ovrepo get [--root N] [--raw] KEY NAME\n"
    "       ovrepo set [--root N] [--int | --bool | --bytes-file F] KEY NAME [VALUE]\n"
    "       ovrepo delete [--root N] KEY [NAME]\n"
    "       ovrepo dump [--root N] [KEY]\n"
    "       ovrepo load FILE.json\n";

struct Command {
  QString name;
  // Unset is not the same as 0: dump then covers all roots, while the other commands fall back to
  // root 0.
  std::optional<int> root;
  bool raw = false, asInt = false, asBool = false;
  QString bytesFile;
  QStringList args;
};

// Ends in main like other errors, with the default exit code 2, so callers need no return after
// it.
[[noreturn]] void usageError(const QString& why) { throw OvRepoError(why + u'\n' + QString::fromLatin1(kUsage)); }

// Options first, then the positional arguments; "--" ends the options.
Command parse(const QStringList& argv) {
  if (argv.isEmpty()) usageError(QStringLiteral("no command"));
  Command c;
  c.name = argv.front();
  bool options = true;
  for (int i = 1; i < argv.size(); ++i) {
    const QString& a = argv.at(i);
    if (options && a == QLatin1String("--")) {
      options = false;
    } else if (options && a == QLatin1String("--root")) {
      bool ok = false;
      // Past the end value() gives an empty string, which fails to parse, so a trailing --root
      // gets the message below as well.
      const int root = argv.value(++i).toInt(&ok);
      if (!ok || root < 0 || root > 255) usageError(QStringLiteral("--root takes a number from 0 to 255"));
      c.root = root;
    } else if (options && a == QLatin1String("--raw")) {
      c.raw = true;
    } else if (options && a == QLatin1String("--int")) {
      c.asInt = true;
    } else if (options && a == QLatin1String("--bool")) {
      c.asBool = true;
    } else if (options && a == QLatin1String("--bytes-file")) {
      // Checked beforehand because at() must not be called beyond the end.
      if (i + 1 >= argv.size()) usageError(QStringLiteral("--bytes-file takes a file"));
      c.bytesFile = argv.at(++i);
    } else if (options && a.startsWith(u'-') && a.size() > 1) {
      // A lone "-" does not get here; the size test leaves it to the positional arguments.
      usageError(QStringLiteral("unknown option %1").arg(a));
    } else {
      // The first positional argument ends the options, so "set --int KEY NAME -42" takes -42 as
      // the value. It also means that "get KEY --raw NAME" counts three arguments and is refused.
      options = false;
      c.args.append(a);
    }
  }
  return c;
}

void need(const Command& c, int least, int most) {
  if (c.args.size() < least || c.args.size() > most) usageError(QStringLiteral("wrong number of arguments"));
}

// Written by length, since the bytes of "get --raw" may contain zeros.
void print(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// The repository at the command's root, standing at key (exit code 1 when
// the key does not exist).
void openKey(TOvRepository& repo, const Command& c, const QString& key) {
  // The root goes first because the key is looked up under it.
  repo.SetRootKey(TOvRootKey(c.root.value_or(0)));
  if (!repo.OpenKey(key, false)) throw OvRepoError(QStringLiteral("key %1 does not exist").arg(key), 1);
}

// Checks the number of arguments for set as well, since that depends on the kind: with a file
// there are only KEY and NAME, otherwise the value is the third.
OvVariant valueToSet(const Command& c) {
  // The flags add up as numbers: --int with --bool makes 2 and is refused.
  if (c.asInt + c.asBool + !c.bytesFile.isEmpty() > 1) usageError(QStringLiteral("one kind of value at a time"));
  if (!c.bytesFile.isEmpty()) {
    need(c, 2, 2);
    QFile f(c.bytesFile);
    if (!f.open(QIODevice::ReadOnly)) throw OvRepoError(QStringLiteral("cannot read %1: %2").arg(c.bytesFile, f.errorString()));
    return OvVariant::ByteArray(f.readAll());
  }
  need(c, 3, 3);
  const QString text = c.args.at(2);
  if (c.asInt) {
    bool ok = false;
    // Refuses trailing text such as "12x" and numbers beyond 32 bits.
    const int v = text.toInt(&ok);
    if (!ok) throw OvRepoError(QStringLiteral("\"%1\" is not a 32-bit integer").arg(text));
    return OvVariant(int32_t(v));
  }
  if (c.asBool) {
    // Upper-cased first, so that "n" or "True" is accepted too.
    const QString t = text.toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("1") || t == QLatin1String("A")) return OvVariant(true);
    if (t == QLatin1String("FALSE") || t == QLatin1String("0") || t == QLatin1String("N")) return OvVariant(false);
    throw OvRepoError(QStringLiteral("\"%1\" is not true/false, 1/0 or A/N").arg(text));
  }
  return OvVariant(text);
}

int run(const Command& c) {
  TOvRepository repo;
  // The storage behind repo, with a shared position: openKey moves repo, and s then reads at that
  // key.
  IOvComStorage& s = *repo.Storage();
  if (c.name == QLatin1String("keys")) {
    need(c, 1, 1);
    openKey(repo, c, c.args.at(0));
    OvVariant names;
    s.GetKeyNames(names);
    for (int32_t i = names.LowBound(); i <= names.HighBound(); ++i) print(names.Element(i).ToString().toUtf8() + '\n');
  } else if (c.name == QLatin1String("get")) {
    need(c, 2, 2);
    openKey(repo, c, c.args.at(0));
    if (!s.ValueExists(c.args.at(1))) throw OvRepoError(QStringLiteral("value %1 does not exist").arg(c.args.at(1)), 1);
    const OvVariant v = s.ReadData(c.args.at(1));
    // The raw flag matters only for byte arrays, which go out without a newline; other values
    // print as text in either case.
    if (c.raw && v.VarType() == (varArray | varByte)) print(v.ArrayBytes());
    else print(OvRepoValueText(v).toUtf8() + '\n');
  } else if (c.name == QLatin1String("set")) {
    // The value is worked out before anything is stored, so a bad one leaves the repository
    // unchanged.
    const OvVariant v = valueToSet(c);
    // Only the root is set, without openKey, because set also makes a key that does not exist yet.
    repo.SetRootKey(TOvRootKey(c.root.value_or(0)));
    if (!repo.StoreValuesEx(c.args.at(0), true, false, c.args.at(1), OvOneElementArray(v)))
      throw OvRepoError(QStringLiteral("value %1 could not be written").arg(c.args.at(1)));
  } else if (c.name == QLatin1String("delete")) {
    need(c, 1, 2);
    if (c.args.size() == 2) {
      openKey(repo, c, c.args.at(0));
      if (!s.DeleteValue(c.args.at(1))) throw OvRepoError(QStringLiteral("value %1 does not exist").arg(c.args.at(1)), 1);
    } else {
      repo.SetRootKey(TOvRootKey(c.root.value_or(0)));
      // Splitting catches each spelling of the top, such as "\" or "\\", since no part with a name
      // is left.
      if (c.args.at(0).split(u'\\', Qt::SkipEmptyParts).isEmpty()) throw OvRepoError(QStringLiteral("the root cannot be deleted"));
      if (!s.DeleteKey(c.args.at(0))) throw OvRepoError(QStringLiteral("key %1 does not exist").arg(c.args.at(0)), 1);
    }
  } else if (c.name == QLatin1String("dump")) {
    need(c, 0, 1);
    // Without a key value(0) is an empty string, which OvRepoDump takes as the top.
    print(QJsonDocument(OvRepoDump(s, c.root, c.args.value(0))).toJson(QJsonDocument::Indented));
  } else if (c.name == QLatin1String("load")) {
    need(c, 1, 1);
    QFile f(c.args.at(0));
    if (!f.open(QIODevice::ReadOnly)) throw OvRepoError(QStringLiteral("cannot read %1: %2").arg(c.args.at(0), f.errorString()));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Valid JSON that is not an object is refused here, before the storage is touched.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
      throw OvRepoError(QStringLiteral("%1 is not a dump: %2").arg(c.args.at(0), error.errorString()));
    OvRepoLoad(s, doc.object());
  } else {
    usageError(QStringLiteral("unknown command %1").arg(c.name));
  }
  return 0;
}
} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The server's proxies and the road to it, for remote mode.
  const TOvClientToolUnits units(false);
  int code = 0;
  try {
    code = run(parse(app.arguments().mid(1)));
  } catch (const OvRepoError& e) {
    // This handler must stand before the general one, which would catch an OvRepoError as well and
    // lose its exit code.
    std::fprintf(stderr, "ovrepo: %s\n", e.what());
    code = e.ExitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovrepo: %s\n", e.what());
    code = 2;
  }
  // What was printed is pushed out first, so it does not depend on how the finalizing goes.
  std::fflush(stdout);
  // The repository is a local of run(), so it is already destroyed here, after an error too.
  OvFinalizeApp();
  return code;
}
