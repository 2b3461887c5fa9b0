#pragma once
// The business-object layer on the repository: the connection resolver and
// the repository view of uObjSpace.h, read from the repository of the
// program's object manager, and the writers of the same data (the demo
// installation, installers, tests).
//
// Where the data lives (root key, key: values):
//   connection             0  \PERSISTENCE\CONNECTIONS\<packed key>      connection descriptor
//   persistent class       0  \PERSISTENCE\CLASSES\<packed persist id>   its ClassGuid is the class moniker
//   SQL description        0  \PERSISTENCE\ENGINES\INTERBASE\CLASSES\<packed persist id>
//   class registration     3  \<packed class id>   Name, Generator, PersistClass (packed GUID texts)
//   site codes             0  \Replics             ActualSite, MasterSite
//   nest list              0  \Replics\Nests       Data: Int32 count, then one parameter record
//                                                  per nest with the string member "Code"
//
// A tool's start-up:
//   OvUseRepositoryForObjectSpaces();
//   auto space = OvCreateObjectSpace(false);
//   space->OpenConnection(OvUnPackGUID(key), QString(), 0);
#include "uObjSpace.h"

#include <QString>
#include <QStringList>

// The engine name of the SQL descriptions the tools read.
inline constexpr const char* kOvSqlEngineName = "INTERBASE";

class TOvRepositoryConnections : public IOvConnectionResolver {
public:
  // The connection descriptor under the key; its password leaves here
  // scrambled, as the layer wants it.
  bool FindConnection(const GUID& key, TOvConnectionEntry& entry) override;
};

class TOvRepositoryClasses : public IOvRepositoryView {
public:
  // The ClassGuid of every persistent class descriptor, in key order; a
  // descriptor without one is no business class and is left out. A damaged
  // record raises the stream's error.
  QStringList ClassMonikers() override;
  bool ClassIdentifiers(const GUID& classId, GUID& generator, GUID& persistClass) override;
  QString ActualSite() override;
  QString MasterSite() override;
};

// Makes every object space of the program read connections, classes and
// sites from the repository. Once, at start-up.
void OvUseRepositoryForObjectSpaces();

// The stored nest codes in their stored order, the master site's included;
// a record without "Code" gives missingCode (the tools pass the master site
// code). Empty when the key or its record is missing; a damaged record
// raises the stream's error.
QStringList OvReadNestList(const QString& missingCode);

// ---- writing ----

struct TOvBusinessClassEntry {
  GUID ClassId;
  QString Name;             // the caption the tools show
  GUID Generator;
  GUID PersistClass;
  QString PersistClassName;
  QString SelectAllIds;     // "SELECT A.ID FROM {F}Table A"
};

// The class registration, its persistent class descriptor and its SQL
// description for the engine kOvSqlEngineName. Each writer raises
// OvException naming the key when the repository refuses the write.
void OvWriteBusinessClass(const TOvBusinessClassEntry& entry);
// A connection descriptor; the password is stored scrambled.
void OvWriteConnection(const GUID& key, const QString& name, const QString& address, const QString& password);
void OvWriteSiteCodes(const QString& actualSite, const QString& masterSite);
void OvWriteNestList(const QStringList& codes);
// The installation path (\INSTALL, value Path).
void OvWriteInstallPath(const QString& path);
