/*
 * Defines the concrete descriptors kept in the repository and works out the installation and
 * module paths. A streamed descriptor keeps its fields in one record, so its WriteFields and
 * ReadFields must handle the same fields in the same order, base class first. Opening a descriptor
 * sets its key and, except in mode toWrite, calls Reload to fill the fields; when the key of a
 * persistence descriptor cannot be read, the object is deactivated and the open returns false. The
 * connections iterator relies on that result to decide which descriptors to keep. The descriptor
 * classes enter the stream class table when the program loads.
 */
#include "uRepObj.h"

#include "OvPaths.h"
#include "uFunc.h"
#include "uMixFunc.h"
#include "uObjects.h"

#include <QFileInfo>

OV_IMPLEMENT_CLASS(TOvClassDescriptor, TOvCustomDescriptor)
OV_IMPLEMENT_CLASS(TOvCustomBitmapsDescriptor, TOvCustomNestedDescriptor)
OV_IMPLEMENT_CLASS(TOvCustomBitmapsDetailedDescriptor, TOvCustomBitmapsDescriptor)
OV_IMPLEMENT_CLASS(TOvAppModulDescriptor, TOvCustomBitmapsDetailedDescriptor)
OV_IMPLEMENT_CLASS(TOvSiteDescriptor, TOvCustomBitmapsDetailedDescriptor)
OV_IMPLEMENT_CLASS(TOvPersistCustomDescriptor, TOvVersionStreamedDescriptor)
OV_IMPLEMENT_CLASS(TOvPersistClassDescriptor, TOvPersistCustomDescriptor)
OV_IMPLEMENT_CLASS(TOvPersistConnectionDescriptor, TOvPersistCustomDescriptor)
OV_IMPLEMENT_CLASS(TOvPersistSQLClassDescriptor, TOvPersistCustomDescriptor)

namespace {
// The GUID goes out as 16 raw bytes, unlike the packed text used for the other GUIDs in these
// records, so the two forms cannot be exchanged without changing the record layout.
void writeGuid(TOvWriter& writer, const GUID& guid) { writer.Write(guid.bytes().data(), 16); }
GUID readGuid(TOvReader& reader) {
  uint8_t bytes[16];
  reader.Read(bytes, 16);
  return GUID::fromBytes(bytes);
}
} // namespace

// ---- class registration ----

bool TOvClassDescriptor::OpenClass(const GUID& classId, TOvTypeOpen mode) {
  // Set before OpenAt, because the Reload that OpenAt triggers does nothing while ClassId is null.
  // If Reload cannot open the key it deactivates the object, and OpenAt then returns false.
  ClassId = classId;
  if (!OpenAt(mode, 3, u'\\' + OvPackGUID(classId))) ClassId = GUID();
  return !ClassId.isNull();
}

void TOvClassDescriptor::Reload() {
  if (ClassId.isNull()) return;
  TOvRepositoryUse use(*this);
  // In the two editing modes the key is created when it is absent; in the other modes a missing
  // key ends in Deactivate. The type codes below are 5 for a boolean and 1 for a string.
  if (OpenOwnKey(OpenMode() == toEdit || OpenMode() == toWrite)) {
    Internal = FetchValue(QStringLiteral("Internal"), 5)->AsBoolean();
    Remote = FetchValue(QStringLiteral("Remote"), 5)->AsBoolean();
    ModulePath = FetchValue(QStringLiteral("Path"), 1)->AsString();
  } else {
    Deactivate();
  }
}

void TOvClassDescriptor::Deactivate() {
  // OpenClass tests ClassId for its result, so clearing it here is what turns a failed Reload into
  // false.
  ClassId = GUID();
  ModulePath.clear();
  TOvCustomDescriptor::Deactivate();
}

// ---- bitmap descriptors ----

void TOvCustomBitmapsDescriptor::SetDefaults() { Bitmaps = {}; }

void TOvCustomBitmapsDescriptor::WriteFields(TOvWriter& writer) const {
  TOvCustomNestedDescriptor::WriteFields(writer);
  writer.WriteValue(1);  // list begin
  // Both array entries are written, null ones included, so the list holds two strings between its
  // begin and end marks.
  for (const GUID& g : Bitmaps) writer.WriteString(OvPackGUID(g));
  writer.WriteValue(0);  // list end
}

void TOvCustomBitmapsDescriptor::ReadFields(TOvReader& reader) {
  TOvCustomNestedDescriptor::ReadFields(reader);
  if (reader.ReadValue() != 1) throw EReadError(QStringLiteral("Invalid property value"));
  Bitmaps = {};
  // NextValue only looks ahead, so the end mark is still there for the ReadValue after the loop.
  // With three stored GUIDs, i runs 0, 1, 2 and the third is read but not kept; with one, the
  // second entry stays null from the reset above.
  for (size_t i = 0; reader.NextValue() != 0; ++i) {
    const GUID g = OvUnPackGUID(reader.ReadString());
    if (i < Bitmaps.size()) Bitmaps[i] = g;  // entries beyond the second are dropped
  }
  reader.ReadValue();
}

void TOvCustomBitmapsDescriptor::Reload() {
  TOvCustomNestedDescriptor::Reload();
  if (KeyPath().isEmpty()) return;
  TOvRepositoryUse use(*this);
  // SetDefaults is virtual, so a key without a usable record resets the fields of the most derived
  // class too, not just the bitmaps.
  OvLoadDescriptorRecord(*this, [this] { SetDefaults(); });  // a failed read changes nothing
}

void TOvCustomBitmapsDescriptor::Save() {
  if (KeyPath().isEmpty()) return;
  TOvRepositoryUse use(*this);
  // A failed store closes the descriptor. Its key path is then empty, so a later Save returns at
  // once.
  if (!OvStoreDescriptorRecord(*this)) Deactivate();
}

void TOvCustomBitmapsDetailedDescriptor::SetDefaults() {
  TOvCustomBitmapsDescriptor::SetDefaults();
  DetailText1.clear();
  DetailText2.clear();
  DetailText3.clear();
}

void TOvCustomBitmapsDetailedDescriptor::WriteFields(TOvWriter& writer) const {
  TOvCustomBitmapsDescriptor::WriteFields(writer);
  writer.WriteString(DetailText1);
  writer.WriteString(DetailText2);
  writer.WriteString(DetailText3);
}

void TOvCustomBitmapsDetailedDescriptor::ReadFields(TOvReader& reader) {
  TOvCustomBitmapsDescriptor::ReadFields(reader);
  DetailText1 = reader.ReadString();
  DetailText2 = reader.ReadString();
  DetailText3 = reader.ReadString();
}

void TOvAppModulDescriptor::SetDefaults() {
  TOvCustomBitmapsDetailedDescriptor::SetDefaults();
  ModuleGuid = GUID();
  ModuleText1.clear();
  ModuleFlag1 = 0;
  ModuleFlag2 = false;
  ModuleText2.clear();
  ModuleFlag3 = false;
  ModuleText3.clear();
  ModuleNumber = 0;
}

void TOvAppModulDescriptor::WriteFields(TOvWriter& writer) const {
  TOvCustomBitmapsDetailedDescriptor::WriteFields(writer);
  writeGuid(writer, ModuleGuid);
  writer.WriteString(ModuleText1);
  writer.WriteBoolean(ModuleFlag2);  // the boolean comes before the raw byte
  writer.WriteByte(ModuleFlag1);
  writer.WriteString(ModuleText2);
  writer.WriteBoolean(ModuleFlag3);
  writer.WriteString(ModuleText3);
  writer.WriteInteger(ModuleNumber);
}

void TOvAppModulDescriptor::ReadFields(TOvReader& reader) {
  TOvCustomBitmapsDetailedDescriptor::ReadFields(reader);
  ModuleGuid = readGuid(reader);
  ModuleText1 = reader.ReadString();
  // Read in stream order, boolean before byte, as WriteFields puts them. Swapping these two lines
  // would misread both fields.
  ModuleFlag2 = reader.ReadBoolean();
  ModuleFlag1 = reader.ReadByte();
  ModuleText2 = reader.ReadString();
  ModuleFlag3 = reader.ReadBoolean();
  ModuleText3 = reader.ReadString();
  ModuleNumber = reader.ReadInteger();
}

void TOvSiteDescriptor::SetDefaults() {
  TOvCustomBitmapsDetailedDescriptor::SetDefaults();
  SiteText1.clear();
  SiteFlag = false;
  SiteText2.clear();
  SiteNumber = 0;
}

void TOvSiteDescriptor::WriteFields(TOvWriter& writer) const {
  TOvCustomBitmapsDetailedDescriptor::WriteFields(writer);
  // The flag leads in the stream although SiteText1 is declared first. ReadFields has to follow
  // this order, not the declaration.
  writer.WriteBoolean(SiteFlag);
  writer.WriteString(SiteText1);
  writer.WriteString(SiteText2);
  writer.WriteInteger(SiteNumber);
}

void TOvSiteDescriptor::ReadFields(TOvReader& reader) {
  TOvCustomBitmapsDetailedDescriptor::ReadFields(reader);
  SiteFlag = reader.ReadBoolean();
  SiteText1 = reader.ReadString();
  SiteText2 = reader.ReadString();
  SiteNumber = reader.ReadInteger();
}

// ---- persistence descriptors ----

bool TOvPersistCustomDescriptor::OpenDescriptor(const GUID& id, TOvTypeOpen mode) {
  // Stored before OpenAt, since the Reload it triggers reads only when this text unpacks to a GUID
  // that is not null. KeyBase is virtual, so the derived class chooses the parent key.
  DescriptorGuidText = OvPackGUID(id);
  return OpenAt(mode, 0, KeyBase() + u'\\' + DescriptorGuidText);
}

void TOvPersistCustomDescriptor::Reload() {
  if (!OvUnPackGUID(DescriptorGuidText).isNull()) TOvVersionStreamedDescriptor::Reload();
}

// Resets only what the record holds. DescriptorGuidText stays, because it names the item and not
// its content.
void TOvPersistClassDescriptor::SetDefaults() {
  PersistClassName.clear();
  ClassGuid = GUID();
}

void TOvPersistClassDescriptor::WriteFields(TOvWriter& writer) const {
  TOvPersistCustomDescriptor::WriteFields(writer);
  writer.WriteString(PersistClassName);
  writer.WriteString(OvPackGUID(ClassGuid));
}

void TOvPersistClassDescriptor::ReadFields(TOvReader& reader) {
  TOvPersistCustomDescriptor::ReadFields(reader);
  PersistClassName = reader.ReadString();
  ClassGuid = OvUnPackGUID(reader.ReadString());
}

void TOvPersistConnectionDescriptor::SetDefaults() {
  ConnectionName.clear();
  ConnectionGuid = GUID();
  ProtectedText.clear();
  ConnectionFlag1 = false;
  ConnectionFlag2 = false;
  ConnectionText.clear();
}

void TOvPersistConnectionDescriptor::WriteFields(TOvWriter& writer) const {
  TOvPersistCustomDescriptor::WriteFields(writer);
  writer.WriteString(ConnectionName);
  writer.WriteString(OvPackGUID(ConnectionGuid));
  // Encrypted on the way out and stored as an ANSI string; ReadFields reverses both steps, so the
  // field itself holds clear text.
  writer.WriteAnsiString(OvEncryptText(ProtectedText));
  writer.WriteBoolean(ConnectionFlag1);
  writer.WriteBoolean(ConnectionFlag2);
  writer.WriteString(ConnectionText);
}

void TOvPersistConnectionDescriptor::ReadFields(TOvReader& reader) {
  TOvPersistCustomDescriptor::ReadFields(reader);
  ConnectionName = reader.ReadString();
  ConnectionGuid = OvUnPackGUID(reader.ReadString());
  ProtectedText = OvDecryptText(reader.ReadAnsiString());
  ConnectionFlag1 = reader.ReadBoolean();
  ConnectionFlag2 = reader.ReadBoolean();
  ConnectionText = reader.ReadString();
}

TOvPersistSQLClassDescriptor::TOvPersistSQLClassDescriptor()
    : FSqlParams1(std::make_unique<TOvParameters>()), FSqlParams2(std::make_unique<TOvParameters>()) {}

QString TOvPersistSQLClassDescriptor::KeyBase() const {
  return QStringLiteral("\\PERSISTENCE\\ENGINES\\%1\\CLASSES").arg(EngineName);
}

bool TOvPersistSQLClassDescriptor::Open(const QString& engineName, const GUID& classId, TOvTypeOpen mode) {
  // KeyBase builds the path from EngineName, so it must be set before OpenDescriptor asks for the
  // key.
  EngineName = engineName;
  return OpenDescriptor(classId, mode);
}

void TOvPersistSQLClassDescriptor::SetDefaults() {
  for (QString* text : {&SqlText1, &SqlText2, &SqlText3, &SqlText4, &SqlText5}) text->clear();
  FSqlParams1->Clear();
  FSqlParams2->Clear();
}

void TOvPersistSQLClassDescriptor::WriteFields(TOvWriter& writer) const {
  TOvPersistCustomDescriptor::WriteFields(writer);
  for (const QString* text : {&SqlText1, &SqlText2, &SqlText3, &SqlText4, &SqlText5}) writer.WriteString(*text);
  writer.WritePersistent(*FSqlParams1);
  writer.WritePersistent(*FSqlParams2);
}

void TOvPersistSQLClassDescriptor::ReadFields(TOvReader& reader) {
  TOvPersistCustomDescriptor::ReadFields(reader);
  for (QString* text : {&SqlText1, &SqlText2, &SqlText3, &SqlText4, &SqlText5}) *text = reader.ReadString();
  // Both lists are emptied before either is read, so no parameters of an earlier load are left in
  // them.
  FSqlParams1->Clear();
  FSqlParams2->Clear();
  reader.ReadPersistent(*FSqlParams1);
  reader.ReadPersistent(*FSqlParams2);
}

// ---- iterators ----

void TOvPersistConnectionsIterator::Refresh() {
  // Destroys the descriptors of the previous run, so pointers obtained from GetItems do not
  // survive a Refresh.
  FItems.clear();
  QStringList names;
  {
    // The inner scope ends this repository once the names are copied, before the descriptors below
    // open their own.
    TOvRepository repo;
    repo.SetRootKey(0);
    if (repo.OpenKey(QStringLiteral("\\PERSISTENCE\\CONNECTIONS"), false)) {
      OvVariant keys;
      repo.Storage()->GetKeyNames(keys);
      for (int32_t i = keys.LowBound(); i <= keys.HighBound(); ++i) names.append(keys.Element(i).ToString());
    }
  }
  // The storage lists them in name order already; sorting here keeps the
  // order whatever storage answers.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  for (const QString& name : names) {
    const GUID id = OvUnPackGUID(name);
    if (id.isNull()) continue;  // not a connection's key
    auto descriptor = std::make_unique<TOvPersistConnectionDescriptor>();
    // A descriptor whose key can no longer be read returns false and is dropped, so Count may be
    // lower than the number of key names.
    if (descriptor->OpenDescriptor(id, toBrowse)) FItems.push_back(std::move(descriptor));
  }
}

TOvPersistConnectionDescriptor* TOvPersistConnectionsIterator::GetItems(int index) const {
  // The cast holds because Refresh adds only connection descriptors. An index out of range throws
  // std::out_of_range, a negative one too, as it turns into a huge size_t. The iterator keeps
  // ownership.
  return static_cast<TOvPersistConnectionDescriptor*>(FItems.at(size_t(index)).get());
}

// ---- paths ----

QString OvInstallPath() {
  TOvRepository repo;
  repo.SetRootKey(0);
  if (!repo.OpenKey(QStringLiteral("\\INSTALL"), false)) return QString();
  const QString path = repo.ReadString(QStringLiteral("Path"));
  // An empty path stays empty instead of becoming a lone backslash, so that OvExpandModulePath can
  // test for it.
  return path.isEmpty() ? path : OvAppendBackslash(path);
}

QString OvExpandModulePath(const QString& fileName) {
  // Only a provider asks for the installation path. For other programs, or when that path is
  // empty, the base is empty and the program's own location decides.
  const QString base = OvIsProvider() ? OvInstallPath() : QString();
  if (!base.isEmpty()) return OvGetFullPath(fileName, base);
  // Beside the program, else in the installed layout's module folder.
  const QString program = OvGetModuleName(nullptr);
  return OvGetFullPath(OvLocateInstalled(fileName, TOvInstalledKind::Module, program), QFileInfo(program).absolutePath());
}

// ---- registration ----

void OvRegisterDescriptorClasses() {
  // The initialiser of a static local runs once, even with several threads, so repeated calls do
  // not register the classes again.
  static const bool once = [] {
    OvRegisterStreamClass(24, TOvAppModulDescriptor::StaticClass());
    OvRegisterStreamClass(61, TOvSiteDescriptor::StaticClass());
    OvRegisterStreamClass(75, TOvPersistClassDescriptor::StaticClass());
    OvRegisterStreamClass(76, TOvPersistConnectionDescriptor::StaticClass());
    OvRegisterStreamClass(77, TOvPersistSQLClassDescriptor::StaticClass());
    return true;
  }();
  (void)once;
}

namespace {
// The comma expression runs the registration during static initialisation; the stored 0 has no use
// of its own.
const int g_registered = (OvRegisterDescriptorClasses(), 0);
}
