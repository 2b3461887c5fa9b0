#pragma once
// A demo company database for the tests of the relation wizard, with the
// object spaces that reach it through the in-memory seams of the layer.
#include "OvDbTestSupport.h"
#include "uDemoDb.h"
#include "uObjSpace.h"
#include "uRelations.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct RelTestDb {
  // Makes the database: two companies with data and the planted faults, or
  // the schema and the companies only.
  RelTestDb(OvTestEngine engine, bool withData = true);

  // A new object space on the database, connected for the company prefix.
  std::unique_ptr<TOvObjectSpace> open(const QString& prefix = OvRelationsCompany()) const;
  // Installs the seams for OvCreateObjectSpace (what the window uses).
  void install() const;

  // The rows of a statement on a connection of its own, each as its
  // members' texts; id, when given, is bound as ":id".
  QList<QStringList> rows(const QString& sql, const QString& id = QString()) const;
  QStringList column(const QString& sql, const QString& id = QString()) const;
  void exec(const QString& sql, const QString& id = QString()) const { rows(sql, id); }

  // The finding the demo planted for a kind of the wizard.
  TOvRelationFinding planted(int kind) const;
  // What the searches of the kinds give now, as (kind, identifier) texts.
  QStringList found(int searchItem) const;

  static const GUID kConnection;
  TOvDemoDatabase demo;
  OvTestDatabase place;
  std::shared_ptr<OvMemoryConnections> connections;
  std::shared_ptr<OvMemoryRepositoryView> repository;
};

// "kind:identifier", how the tests compare findings.
QString RelKey(const TOvRelationFinding& f);
QStringList RelKeys(const QList<TOvRelationFinding>& findings);
