#pragma once
// The company database of the demo installation: companies, generators,
// business-class tables (per company and shared), the accounting tables of
// the relation wizard, and faults planted for the client tools to find.
// The description it returns is what the repository side of the demo is
// written from (classes with their identifiers and tables, sites, nests).
#include "OvGuid.h"
#include "uDbConnect.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct TOvDemoOptions {
  QString Address;  // where the database is made; nothing may exist there
  QString Password; // for a Firebird server
  int Companies = 2;     // 1..99: prefixes F01, F02, ...
  qint64 Rows = 10000;   // identifiers over all class tables together
  bool WithData = true;  // false: the schema and the companies only
  std::function<void(qint64 done, qint64 total)> Progress;
};

struct TOvDemoClass {
  GUID ClassId;
  QString Moniker;  // packed class identifier
  QString Name;
  GUID Generator;
  GUID PersistClass;
  QString Table;    // "{F}..." for a table of every company, else the table
  qint64 Rows = 0;  // identifiers made, over all its tables
  bool CompanySpecific() const { return Table.contains(QStringLiteral("{F}")); }
  // The command that selects every identifier of the class.
  QString SelectAllIds() const { return QStringLiteral("SELECT A.ID FROM %1 A").arg(Table); }
};

enum class TOvDemoFaultKind {
  LaggingGenerator,      // Generators behind the data of a nest
  MissingGenerator,      // data in a listed nest, no generator row
  ForeignNestGenerator,  // a generator row for a nest outside the list
  UncheckedNest,         // identifiers of nest "00", which have no generator
  MissingSourceGroup,    // relation wizard, kind 1
  StaleLedgerRelation,   // relation wizard, kind 2
  UntiedLedgerRecord,    // relation wizard, kind 3
};

struct TOvDemoFault {
  TOvDemoFaultKind Kind;
  QString Moniker;  // the class concerned
  QString Company;  // the prefix of the company table concerned, if any
  QString Nest;
  QString Id;       // generator faults: the highest identifier of the nest in
                    // the data (none for a foreign nest); relations: what
                    // the wizard lists
  QString LastOID;  // the generator row as stored, if any
  QString Text;     // for people
};

struct TOvDemoDatabase {
  QString Address;
  QStringList Companies;
  QString MasterSite;
  QString ActualSite;
  QStringList Nests;  // the stored nest list, master included
  QList<TOvDemoClass> Classes;
  QList<TOvDemoFault> Faults;
  qint64 Rows = 0;
};

// The identifier of a counter in a nest: the counter in base 36, eight
// digits, least significant first (the comparison of identifiers reads
// them backwards), followed by the nest code.
QString OvDemoId(quint64 counter, const QString& nest);
// The smallest --rows for a number of companies.
qint64 OvDemoMinimumRows(int companies);

// Makes the database. Raises errDatabaseCreate for an existing database or
// options out of range, the layer's errors for what the database refuses.
TOvDemoDatabase OvCreateDemoDatabase(const TOvDemoOptions& options);
