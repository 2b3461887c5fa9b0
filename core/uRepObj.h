#pragma once
// The descriptors stored in the repository: class registrations of the
// object manager, the persistence descriptors of the business objects
// (persistent classes, database connections, SQL descriptions of classes),
// application modules and sites; the installation path and the expansion of
// module paths.
//
// Where they live (root key, key):
//   class registration       3  \<packed class id>         values Internal, Remote, Path
//   persistent class         0  \PERSISTENCE\CLASSES\<packed GUID>                 value Data
//   connection               0  \PERSISTENCE\CONNECTIONS\<packed GUID>             value Data
//   SQL description          0  \PERSISTENCE\ENGINES\<engine>\CLASSES\<packed class id>  value Data
//   installation path        0  \INSTALL                    value Path
//
// Reading the connections (what the connection dialog and the business-object
// layer do):
//   TOvPersistConnectionsIterator it;
//   it.Refresh();
//   for (int i = 0; i < it.Count(); ++i) {
//     const TOvPersistConnectionDescriptor& c = *it.GetItems(i);
//     c.ConnectionName, c.ConnectionGuid, c.ConnectionText, c.ProtectedText (in clear, in memory only)
//   }
// One connection by its GUID:
//   TOvPersistConnectionDescriptor c;
//   if (c.OpenDescriptor(guid, toBrowse)) ...
// The iterator owns its descriptors; a descriptor owns its repository while
// it reads, and keeps nothing open afterwards.
#include "uParams.h"
#include "uRepos.h"

#include <array>
#include <memory>
#include <vector>

// ---- class registration ----

class TOvClassDescriptor : public TOvCustomDescriptor {
  OV_DECLARE_CLASS(TOvClassDescriptor)
public:
  GUID ClassId;
  bool Internal = false;
  bool Remote = false;
  QString ModulePath;  // as registered: absolute or relative

  // Opens the registration of classId (root 3, "\<packed>"); false (and
  // ClassId all zero) when there is none.
  bool OpenClass(const GUID& classId, TOvTypeOpen mode);
  void Reload() override;
  void Deactivate() override;
};

// ---- bitmap descriptors (application modules, sites) ----

class TOvCustomBitmapsDescriptor : public TOvCustomNestedDescriptor {
  OV_DECLARE_CLASS(TOvCustomBitmapsDescriptor)
public:
  std::array<GUID, 2> Bitmaps{};
  virtual void SetDefaults();
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
  void Reload() override;
  void Save() override;
};

class TOvCustomBitmapsDetailedDescriptor : public TOvCustomBitmapsDescriptor {
  OV_DECLARE_CLASS(TOvCustomBitmapsDetailedDescriptor)
public:
  QString DetailText1, DetailText2, DetailText3;
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
};

class TOvAppModulDescriptor : public TOvCustomBitmapsDetailedDescriptor {
  OV_DECLARE_CLASS(TOvAppModulDescriptor)
public:
  GUID ModuleGuid;
  QString ModuleText1;
  uint8_t ModuleFlag1 = 0;
  bool ModuleFlag2 = false;
  QString ModuleText2;
  bool ModuleFlag3 = false;
  QString ModuleText3;
  int32_t ModuleNumber = 0;
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
};

class TOvSiteDescriptor : public TOvCustomBitmapsDetailedDescriptor {
  OV_DECLARE_CLASS(TOvSiteDescriptor)
public:
  QString SiteText1;
  bool SiteFlag = false;
  QString SiteText2;
  int32_t SiteNumber = 0;
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
};

// ---- persistence descriptors ----

class TOvPersistCustomDescriptor : public TOvVersionStreamedDescriptor {
  OV_DECLARE_CLASS(TOvPersistCustomDescriptor)
public:
  // The packed GUID text of the described item.
  QString DescriptorGuidText;
  // Opens the descriptor of the item id under KeyBase (root 0): true when
  // its record was read (modes 0-2) or it is open for writing (mode 3).
  bool OpenDescriptor(const GUID& id, TOvTypeOpen mode);
  // Reads only for a descriptor that names an item.
  void Reload() override;
};

class TOvPersistClassDescriptor : public TOvPersistCustomDescriptor {
  OV_DECLARE_CLASS(TOvPersistClassDescriptor)
public:
  QString PersistClassName;
  GUID ClassGuid;
  QString KeyBase() const override { return QStringLiteral("\\PERSISTENCE\\CLASSES"); }
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
};

// A database connection. ProtectedText (the password) is in clear only in
// memory; the record holds it scrambled.
class TOvPersistConnectionDescriptor : public TOvPersistCustomDescriptor {
  OV_DECLARE_CLASS(TOvPersistConnectionDescriptor)
public:
  QString ConnectionName;  // shown in the connection list
  GUID ConnectionGuid;
  QString ProtectedText;
  bool ConnectionFlag1 = false;
  bool ConnectionFlag2 = false;
  QString ConnectionText;
  QString KeyBase() const override { return QStringLiteral("\\PERSISTENCE\\CONNECTIONS"); }
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;
};
using TOvConnectionDescriptor = TOvPersistConnectionDescriptor;

class TOvPersistSQLClassDescriptor : public TOvPersistCustomDescriptor {
  OV_DECLARE_CLASS(TOvPersistSQLClassDescriptor)
public:
  TOvPersistSQLClassDescriptor();
  QString EngineName;  // not part of the record
  QString SqlText1, SqlText2, SqlText3, SqlText4, SqlText5;
  TOvParameters& SqlParams1() const { return *FSqlParams1; }
  TOvParameters& SqlParams2() const { return *FSqlParams2; }

  QString KeyBase() const override;  // "\PERSISTENCE\ENGINES\<engine>\CLASSES"
  // Opens KeyBase + "\" + the packed class identifier; true when the
  // description exists (modes 0-2).
  bool Open(const QString& engineName, const GUID& classId, TOvTypeOpen mode);
  // The command that selects the identifiers of every object: SqlText1.
  QString GetCmdAllIDs() const { return SqlText1; }
  void SetDefaults() override;
  void ReadFields(TOvReader& reader) override;
  void WriteFields(TOvWriter& writer) const override;

private:
  std::unique_ptr<TOvParameters> FSqlParams1, FSqlParams2;
};

// ---- iterators ----

class TOvCustomDescriptorIterator {
public:
  virtual ~TOvCustomDescriptorIterator() = default;
  // Fills the list anew.
  virtual void Refresh() = 0;
  int Count() const { return int(FItems.size()); }

protected:
  std::vector<std::unique_ptr<TOvPersistCustomDescriptor>> FItems;
};

// One connection descriptor per subkey of "\PERSISTENCE\CONNECTIONS" whose
// name is a packed GUID, in name order.
class TOvPersistConnectionsIterator : public TOvCustomDescriptorIterator {
public:
  void Refresh() override;
  TOvPersistConnectionDescriptor* GetItems(int index) const;
};

// ---- paths ----

// The "Path" value of "\INSTALL" (root 0) with a trailing separator; empty
// when the key does not exist.
QString OvInstallPath();
// fileName as a full path against the installation path (when this program
// is the provider) or the program's folder. The process's current folder is
// not touched. An empty installation path means the program's folder.
QString OvExpandModulePath(const QString& fileName);

// Makes sure the descriptor classes are in the stream class table (24, 61,
// 75, 76, 77; done once per process when the unit is loaded).
void OvRegisterDescriptorClasses();
