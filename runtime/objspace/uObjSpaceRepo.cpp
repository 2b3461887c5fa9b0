/*
 * Reads connections, persistent classes, site codes and nest codes from the repository, and writes
 * the same records. Plain values go through readValues and writeValues, which move a list of named
 * values as one array; connections and persistent classes go through descriptors, opened to browse
 * or to write and stored by save. OvUseRepositoryForObjectSpaces must run before a space is
 * created, since a space keeps the services it was made with.
 */
#include "uObjSpaceRepo.h"

#include "uFunc.h"
#include "uMixFunc.h"
#include "uRepObj.h"

#include <QtEndian>

#include <algorithm>

namespace {
const QString kReplics = QStringLiteral("\\Replics");
const QString kNests = QStringLiteral("\\Replics\\Nests");
const QString kClasses = QStringLiteral("\\PERSISTENCE\\CLASSES");

QString registrationKey(const GUID& classId) { return u'\\' + OvPackGUID(classId); }

// The named values of a key (empty variants for missing ones); false when
// the key does not exist.
bool readValues(TOvRootKey root, const QString& key, const QStringList& names, QList<OvVariant>& values) {
  TOvRepository repo;
  repo.SetRootKey(root);
  OvVariant array;
  // The names travel as one text joined by ";" and the values are taken back in the same order, so
  // a name cannot itself hold a ";". On false, values stays as the caller passed it.
  if (!repo.ReadValuesEx(key, false, false, names.join(u';'), array) || !array.IsArray()) return false;
  values.clear();
  for (int i = 0; i < names.size(); ++i) values << array.Element(array.LowBound() + i);
  return true;
}

// Names and values pair up by position, so both lists need the same length. With two values the
// array runs from 0 to 1.
void writeValues(TOvRootKey root, const QString& key, const QStringList& names, const QList<OvVariant>& values) {
  OvVariant array = OvVariant::CreateArray(0, int32_t(values.size()) - 1, varVariant);
  for (int i = 0; i < values.size(); ++i) array.SetElement(i, values[i]);
  TOvRepository repo;
  repo.SetRootKey(root);
  if (!repo.StoreValuesEx(key, true, false, names.join(u';'), array))
    throw OvException(QStringLiteral("The repository refused to write %1:%2").arg(root).arg(key));
}

// Writes a streamed descriptor the way every program does: an edit in write
// mode. A refused write closes the descriptor.
void save(TOvCustomDescriptor& d, const QString& what) {
  d.BeginEdit();
  d.EndEdit();
  if (!d.IsOpen()) throw OvException(QStringLiteral("The repository refused to write %1").arg(what));
}

QStringList subkeys(TOvRootKey root, const QString& key) {
  TOvRepository repo;
  repo.SetRootKey(root);
  QStringList names;
  // A key that does not open counts as one without subkeys, so the callers get an empty list and
  // no error.
  if (!repo.OpenKey(key, false)) return names;
  OvVariant keys;
  repo.Storage()->GetKeyNames(keys);
  for (int32_t i = keys.LowBound(); i <= keys.HighBound(); ++i) names << keys.Element(i).ToString();
  // ClassMonikers promises key order, so the result must not depend on how the storage lists its
  // keys; case is ignored.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

void wipe(QString& text) {
  text.fill(QChar(0));
  text.clear();
}
} // namespace

// ---- reading ----

bool TOvRepositoryConnections::FindConnection(const GUID& key, TOvConnectionEntry& entry) {
  if (key.isNull()) return false;
  TOvConnectionDescriptor d;
  if (!d.OpenDescriptor(key, toBrowse)) return false;
  // An unnamed connection goes by its packed key, so errors about it still have a subject.
  entry.Name = d.ConnectionName.isEmpty() ? OvPackGUID(key) : d.ConnectionName;
  entry.Address = d.ConnectionText;
  // The entry carries the password scrambled; OpenConnection undoes this with OvDecryptText just
  // before it makes the session.
  entry.ProtectedPassword = OvEncryptText(d.ProtectedText);
  wipe(d.ProtectedText);
  return true;
}

QStringList TOvRepositoryClasses::ClassMonikers() {
  QStringList monikers;
  for (const QString& name : subkeys(0, kClasses)) {
    // The subkey is the identifier of the persistent class, while the moniker returned is the
    // business class named by the descriptor's ClassGuid.
    const GUID persistClass = OvUnPackGUID(name);
    if (persistClass.isNull()) continue;  // not a descriptor's key
    TOvPersistClassDescriptor d;
    if (d.OpenDescriptor(persistClass, toBrowse) && !d.ClassGuid.isNull()) monikers << OvPackGUID(d.ClassGuid);
  }
  return monikers;
}

bool TOvRepositoryClasses::ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) {
  QList<OvVariant> v;
  if (classId.isNull() ||
      !readValues(3, registrationKey(classId), {QStringLiteral("Generator"), QStringLiteral("PersistClass")}, v))
    return false;
  // Both outputs are written before the test, so after false one may be set and the other null; a
  // caller should use neither.
  generator = OvUnPackGUID(v[0].ToString());
  persistClass = OvUnPackGUID(v[1].ToString());
  return !generator.isNull() && !persistClass.isNull();
}

QString TOvRepositoryClasses::ActualSite() {
  QList<OvVariant> v;
  return readValues(0, kReplics, {QStringLiteral("ActualSite")}, v) ? v[0].ToString() : QString();
}

QString TOvRepositoryClasses::MasterSite() {
  QList<OvVariant> v;
  return readValues(0, kReplics, {QStringLiteral("MasterSite")}, v) ? v[0].ToString() : QString();
}

void OvUseRepositoryForObjectSpaces() {
  OvSetObjectSpaceServices(std::make_shared<TOvRepositoryConnections>(), std::make_shared<TOvRepositoryClasses>());
}

QStringList OvReadNestList(const QString& missingCode) {
  QList<OvVariant> v;
  QStringList codes;
  if (!readValues(0, kNests, {QStringLiteral("DATA")}, v) || !v[0].IsArray()) return codes;
  TOvVariantStream stream;
  stream.ReadFromVariant(v[0]);
  qint32 count = 0;
  if (stream.read(reinterpret_cast<char*>(&count), 4) != 4) throw EReadError(QStringLiteral("Stream read error"));
  // The count is stored low byte first, so three nests begin with 03 00 00 00. A negative count
  // skips the loop and gives an empty list.
  count = qFromLittleEndian(count);
  // Each record is read from the stream, so a damaged count ends in a read
  // error at the end of the data rather than in a huge list.
  for (qint32 i = 0; i < count; ++i) {
    TOvParameters record;
    record.LoadFromStream(stream);
    codes << record.StringOf(QStringLiteral("Code"), missingCode);
  }
  return codes;
}

// ---- writing ----

void OvWriteBusinessClass(const TOvBusinessClassEntry& entry) {
  // The records refer to each other: the registration leads from the class to its persistent
  // class, the descriptor's ClassGuid leads back, and the SQL description lies under the
  // persistent class's identifier. A refused write raises before the next one begins.
  writeValues(3, registrationKey(entry.ClassId),
              {QStringLiteral("Name"), QStringLiteral("Generator"), QStringLiteral("PersistClass")},
              {OvVariant(entry.Name), OvVariant(OvPackGUID(entry.Generator)), OvVariant(OvPackGUID(entry.PersistClass))});
  TOvPersistClassDescriptor persist;
  persist.OpenDescriptor(entry.PersistClass, toWrite);
  persist.PersistClassName = entry.PersistClassName;
  persist.ClassGuid = entry.ClassId;
  save(persist, kClasses + u'\\' + OvPackGUID(entry.PersistClass));
  TOvPersistSQLClassDescriptor sql;
  sql.Open(QString::fromLatin1(kOvSqlEngineName), entry.PersistClass, toWrite);
  sql.SqlText1 = entry.SelectAllIds;
  save(sql, sql.KeyBase() + u'\\' + OvPackGUID(entry.PersistClass));
}

void OvWriteConnection(const GUID& key, const QString& name, const QString& address, const QString& password) {
  TOvConnectionDescriptor d;
  d.OpenDescriptor(key, toWrite);
  d.ConnectionName = name;
  d.ConnectionGuid = key;
  d.ConnectionText = address;
  d.ProtectedText = password;
  // The guard is declared after d, so its destructor runs first, while d.ProtectedText still
  // exists, and it runs on a raise from save too.
  struct Wipe {
    QString& text;
    ~Wipe() { wipe(text); }
  } wipeAfter{d.ProtectedText};
  save(d, d.KeyBase() + u'\\' + OvPackGUID(key));
}

void OvWriteSiteCodes(const QString& actualSite, const QString& masterSite) {
  writeValues(0, kReplics, {QStringLiteral("ActualSite"), QStringLiteral("MasterSite")},
              {OvVariant(actualSite), OvVariant(masterSite)});
}

// Mirrors OvReadNestList: the count, then one record per code in list order. An empty list still
// stores its count of 0, which stands for no nests when read.
void OvWriteNestList(const QStringList& codes) {
  TOvVariantStream stream;
  const qint32 count = qToLittleEndian(qint32(codes.size()));
  stream.write(reinterpret_cast<const char*>(&count), 4);
  for (const QString& code : codes) {
    TOvParameters record;
    record.AddOf<TOvStringParameter>(QStringLiteral("Code"), pkUnknown)->SetAsString(code);
    stream.StoreObject(record);
  }
  OvVariant bytes;
  stream.StoreToVariant(bytes);
  writeValues(0, kNests, {QStringLiteral("DATA")}, {bytes});
}

void OvWriteInstallPath(const QString& path) {
  writeValues(0, QStringLiteral("\\INSTALL"), {QStringLiteral("Path")}, {OvVariant(path)});
}
