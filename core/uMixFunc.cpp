/*
 * Gathers helpers for folders and temporary files, scrambled values, starting programs, number
 * text for the database, services, Qt properties and file associations. The groups are independent
 * and keep no state between calls; within a group, short functions wrap one that does the work.
 * Much of the system-dependent part is passed on to other units. Most failures come back as false
 * or a neutral value, but OvOffsetRect and OvHasProperty throw.
 */
#include "uMixFunc.h"

#include "OvAnsi.h"
#include "OvDesktop.h"
#include "OvException.h"
#include "OvPaths.h"
#include "OvProcess.h"
#include "OvSettings.h"
#include "OvSystem.h"
#include "uFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QObject>
#include <QRandomGenerator>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// --- folders and temporary files ---

bool OvCreateDir(const QString& path) {
  // Also ends the recursion for relative paths: the parent of "a" is the empty path.
  if (path.isEmpty()) return true;
  const QString dir = OvRemoveBackslash(path);
#ifdef Q_OS_WIN
  if (dir.size() < 3) return true;  // a drive ("C:") or the root
#else
  if (dir.isEmpty()) return true;   // the root
#endif
  if (QFileInfo(dir).isDir()) return true;
  // The parent keeps its trailing delimiter, "/srv/a/" for "/srv/a/b", and the recursive call
  // removes it.
  const QString parent = dir.left(dir.lastIndexOf(kOvPathDelim) + 1);
  // A path that is its own parent would otherwise recurse without end.
  if (parent == dir) return true;
  if (!OvCreateDir(parent)) return false;
  // mkdir also fails when another process has just made the folder, so the folder itself is looked
  // at again.
  return QDir().mkdir(dir) || QFileInfo(dir).isDir();
}

QString OvGetTempDir() { return OvAppendBackslash(QDir::toNativeSeparators(QDir::tempPath())); }

bool OvCreateTempFileEx(const QString& folder, QString& fileName) {
  const QString dir = OvAppendBackslash(folder.isEmpty() ? QStringLiteral(".") : folder);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The number is not padded: 0x1A2B gives "~OV1A2B.tmp".
    const QString hex = QString::number(QRandomGenerator::global()->generate(), 16).toUpper();
    const QString candidate = dir + QStringLiteral("~OV") + hex + QStringLiteral(".tmp");
    QFile file(candidate);
    // NewOnly tests and creates in one step, so two programs cannot get the same name.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      fileName = QDir::toNativeSeparators(QFileInfo(candidate).absoluteFilePath());
      // The empty file stays on disk, closed, and deleting it is up to the caller. On failure
      // fileName is left as it was.
      return true;
    }
    if (file.exists()) continue;  // taken: another number
    return false;                 // the folder cannot hold it
  }
  return false;
}

bool OvCreateTempFile(QString& fileName) { return OvCreateTempFileEx(OvGetTempDir(), fileName); }

// --- names ---

QString OvGetComputerName() { return OvSystemComputerName().left(255); }

QString OvGetUserName() { return OvSystemUserName().left(255); }

QString OvGetModuleName(void* module) { return OvSystemModulePath(module); }

// --- scrambling ---

namespace {

// The key register's start value, multiplier and increment. Every program
// that exchanges scrambled values must use these same three numbers.
constexpr uint16_t kScrambleK0 = 0x6F56;
constexpr uint16_t kScrambleM = 0x9D2B;
constexpr uint16_t kScrambleA = 0x3A91;

// The XOR is the same both ways; the direction only tells which side of it is the scrambled byte.
enum class Direction { Scramble, Unscramble };

// XORs each byte with the high byte of a 16-bit register, then steps the register with the
// scrambled byte. Both directions feed in the same byte and so go through the same keys. The first
// key byte is 0x6F: 0x41 becomes 0x2E, and 0x2E turns back into 0x41.
QByteArray scramble(const QByteArray& in, Direction direction) {
  QByteArray out(in.size(), Qt::Uninitialized);
  uint16_t key = kScrambleK0;
  for (qsizetype i = 0; i < in.size(); ++i) {
    const auto b = static_cast<uint8_t>(in.at(i));
    const auto o = static_cast<uint8_t>(b ^ (key >> 8));
    out[i] = static_cast<char>(o);
    const uint8_t scrambled = direction == Direction::Scramble ? o : b;
    // Unsigned 32-bit arithmetic is needed: (255 + 65535) * 40235 is 2647060650, which does not
    // fit a signed int. The cast then keeps the low 16 bits.
    key = static_cast<uint16_t>((uint32_t(scrambled) + key) * kScrambleM + kScrambleA);
  }
  return out;
}

}  // namespace

QByteArray OvEncrypt(const QByteArray& data) {
  // The leading character enters the register that all later bytes depend on. It must be exactly
  // one byte, because OvDecrypt drops one.
  return scramble(OvRandomID(1).toLatin1() + data, Direction::Scramble);
}

QByteArray OvDecrypt(const QByteArray& data) {
  if (data.isEmpty()) return {};
  return scramble(data, Direction::Unscramble).mid(1);
}

// The result may hold any byte value, zero included, so it must be kept as bytes with their
// length, not as text.
QByteArray OvEncryptText(const QString& text) { return OvEncrypt(OvToAnsi(text)); }

QString OvDecryptText(const QByteArray& data) { return OvFromAnsi(OvDecrypt(data)); }

// --- paths and programs ---

QString OvGetFullPath(const QString& fileName, const QString& baseDir) {
#ifdef Q_OS_WIN
  return OvExpandPath(OvJoinPathWindows(fileName, baseDir));
#else
  return OvExpandPath(OvJoinPathPosix(fileName, baseDir));
#endif
}

namespace {

// Where Windows would find a program named without a folder: the program's
// own folder first, then the search path (QProcess looks there).
QString locateProgram(const QString& name) {
  QString program = name;
  if (!QFileInfo::exists(program)) program = OvNativeProgramName(program);
  // Only a bare name is looked for beside the program; a name with a folder is used as it stands.
  // The application's folder is known only once the application object exists.
  if (!program.contains(u'/') && QCoreApplication::instance()) {
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + program;
    // Folders can carry the executable flag too, hence the test for a file.
    if (QFileInfo(beside).isExecutable() && QFileInfo(beside).isFile()) return beside;
  }
  return program;
}

}  // namespace

bool OvExecFile(const QString& commandLine, bool hidden, bool wait) {
  return OvExecFile(commandLine, hidden, wait, QProcessEnvironment(QProcessEnvironment::InheritFromParent));
}

bool OvExecFile(const QString& commandLine, bool hidden, bool wait, const QProcessEnvironment& environment) {
  // Accepted for the callers, but it has no effect here.
  Q_UNUSED(hidden);
  QStringList words = OvSplitCommandLine(commandLine);
  if (words.isEmpty() || words.front().isEmpty()) return false;
  // takeFirst removes the program's name, so that words holds just the arguments.
  const QString program = locateProgram(words.takeFirst());
  return OvStartProgram(program, words, wait, environment);
}

bool OvFindCmdLineSwitch(const QString& name, const QStringList& parameters) {
  for (const QString& p : parameters) {
    if (p.isEmpty() || (p.front() != u'-' && p.front() != u'/')) continue;
    // The whole rest must match: "-NoLogo" and "/nologo" are the switch "nologo", but "--nologo"
    // and "-nologo:1" are not.
    if (QStringView(p).mid(1).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool OvFindCmdLineSwitch(const QString& name) {
  if (!QCoreApplication::instance()) return false;
  // The first argument is the program's path; starting with "/", it could pass for a switch.
  return OvFindCmdLineSwitch(name, QCoreApplication::arguments().mid(1));
}

// --- numbers in the database's notation ---

QString OvFloatToIBStr(double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // Negative zero also compares equal to 0 and loses its sign here.
  if (value == 0) return QStringLiteral("0");
  // 15 significant digits, rounded: "d.dddddddddddddde+XX".
  const QString e = QString::number(std::fabs(value), 'e', 14);
  const qsizetype ePos = e.indexOf(u'e');
  // Joins the digits around the point: 1234.5 gives "12345" with exponent 3, once the trailing
  // zeros are cut.
  QString digits = e.left(1) + e.mid(2, ePos - 2);
  const int exponent = e.mid(ePos + 1).toInt();
  while (digits.size() > 1 && digits.endsWith(u'0')) digits.chop(1);
  QString out = value < 0 ? QStringLiteral("-") : QString();
  // Up to 15 whole digits are written out, so 1e14 is plain and 1e15 is "1E15"; 0.0001 is plain
  // and 0.00001 is "1E-5".
  if (exponent >= 15 || exponent < -4) {
    // Scientific form: "1.5E20", "1E-5".
    out += digits.left(1);
    if (digits.size() > 1) out += u'.' + digits.mid(1);
    return out + u'E' + QString::number(exponent);
  }
  // 0.0012 has the digits "12" and exponent -3, so two zeros follow the point.
  if (exponent < 0) return out + QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
  // The number of digits before the point. For 1200 it is 4, and "12" gets two zeros; for 1234.5
  // the point goes after "1234".
  const qsizetype whole = exponent + 1;
  if (digits.size() <= whole) return out + digits + QString(whole - digits.size(), u'0');
  return out + digits.left(whole) + u'.' + digits.mid(whole);
}

double OvIBStrToFloat(const QString& text) {
  // The C conversion knows only the full stop and no digit grouping; it does
  // not depend on the user's locale, so nothing process-wide is switched.
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  // Unreadable text, infinities and NAN all give 0, so the caller cannot tell them from a real
  // zero.
  return ok && std::isfinite(value) ? value : 0.0;
}

// --- services ---

bool OvRunningOnNT() { return OvSystemdRunning(); }

bool OvStartNTService(const QString& serviceName) {
  // An empty name is refused before a unit name is built from it. The "--" below keeps a name
  // starting with "-" from being read as an option.
  if (serviceName.isEmpty()) return false;
  // Only queue the start job: the request is what is asked for, not its end.
  return OvRunSystemctl({QStringLiteral("start"), QStringLiteral("--no-block"), QStringLiteral("--"),
                         OvServiceUnitName(serviceName)}) == 0;
}

bool OvIsNTServiceRunning(const QString& serviceName) {
  if (serviceName.isEmpty()) return false;
  // Only exit code 0 means active. Just after OvStartNTService this can still be false, as that
  // call does not wait for the start.
  return OvRunSystemctl({QStringLiteral("is-active"), QStringLiteral("--quiet"), QStringLiteral("--"),
                         OvServiceUnitName(serviceName)}) == 0;
}

// --- controls ---

void OvOffsetRect(QRect& rect, int dx, int dy) {
  // All four sums go into locals first, so rect is unchanged when one overflows and the exception
  // is thrown.
  int left, right, top, bottom;
  if (__builtin_add_overflow(rect.left(), dx, &left) || __builtin_add_overflow(rect.right(), dx, &right) ||
      __builtin_add_overflow(rect.top(), dy, &top) || __builtin_add_overflow(rect.bottom(), dy, &bottom))
    throw OvException(QStringLiteral("Integer overflow"));
  rect.setCoords(left, top, right, bottom);
}

bool OvHasProperty(const QObject* control, const char* propertyName) {
  if (!control) throw OvException(QStringLiteral("Assertion failed: OvHasProperty needs a control"));
  // Finds declared properties, inherited ones included, but not dynamic ones set at run time.
  return control->metaObject()->indexOfProperty(propertyName) >= 0;
}

void OvSetOrdProperty(QObject* control, const char* propertyName, int value) {
  // A null control, an unknown property or one of another type, such as a string, is skipped
  // silently, unlike the null control in OvHasProperty.
  if (!control) return;
  const QMetaObject* meta = control->metaObject();
  const int index = meta->indexOfProperty(propertyName);
  if (index < 0) return;
  const QMetaProperty property = meta->property(index);
  switch (property.metaType().id()) {
    // Any nonzero value counts as true.
    case QMetaType::Bool: property.write(control, value != 0); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: property.write(control, QVariant(value)); return;
    default: break;
  }
  // Enum and flag types that the switch does not catch are written here.
  if (property.isEnumType() || property.isFlagType()) property.write(control, value);
}

// --- settings and associations ---

bool OvWaitWinAtLeft() {
  const auto key = OvOpenRegKey(OvRegRoot::CurrentUser, QStringLiteral("Software\\KELTRA a.s.\\Orvex"));
  const QVariant value = key->value(QStringLiteral("WaitWinLeftPosition"));
  // A missing value means no; a stored number 1 counts as well as the text "1", since both read as
  // "1".
  return value.isValid() && value.toString() == QStringLiteral("1");
}

void OvRegisterFileExtension(const QString& ext, const QString& programPath, const QString& description) {
  OvFileAssociation a;
  // Both ".orx" and "orx" give "orx". This comes first, because the type name "orx_auto_file" and
  // the MIME type are built from it.
  a.extension = ext.startsWith(u'.') ? ext.mid(1) : ext;
  a.typeName = a.extension + QStringLiteral("_auto_file");
  a.mimeType = OvMimeTypeForExtension(a.extension);
  a.description = description;
  a.programPath = programPath;
  OvRegisterDesktopAssociation(a);
}
