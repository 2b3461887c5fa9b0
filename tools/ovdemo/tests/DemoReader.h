#pragma once
// Reading a demo database back through an object space, and the generator
// findings the repair tool's rules give on it.
#include "uDemoDb.h"
#include "uFunc.h"
#include "uObjSpace.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

// Identifiers compare backwards: the 10th character weighs most.
inline bool OvDemoHigher(const QString& a, const QString& b) {
  return std::lexicographical_compare(b.rbegin(), b.rend(), a.rbegin(), a.rend());
}

// kind, moniker, nest, highest identifier in the data, stored LastOID
using OvDemoFinding = std::tuple<TOvDemoFaultKind, QString, QString, QString, QString>;

// The wizard's searches and repairs, as it runs them.
struct OvDemoWizardKind {
  TOvDemoFaultKind fault;
  const char* search;
  const char* repair;
};
inline const OvDemoWizardKind kOvDemoWizard[] = {
    {TOvDemoFaultKind::MissingSourceGroup,
     "select distinct r.rightside_id from {F}sourcegroups sg right join {F}relations r on sg.id = r.rightside_id "
     "where r.rel_def between 200 and 399 and sg.id is null",
     "insert into {F}sourcegroups (id) values (:id)"},
    {TOvDemoFaultKind::StaleLedgerRelation,
     "select r.id, r.leftside_id, r.rel_def, gl.id from {F}relations r left join {F}generalledger gl on "
     "r.leftside_id = gl.id where r.rel_def = 203 and gl.id is null",
     "delete from {F}relations where id = :id"},
    {TOvDemoFaultKind::UntiedLedgerRecord,
     "select gl.id, dq.code || '-' || gl.ordnumber || '/' || p.code, gl.text, gl.amount, gl.isrequest from "
     "{F}generalledger gl left join {F}relations r on gl.id = r.rightside_id left join {F}accdocqueues dq on "
     "gl.accdocqueue_id = dq.id left join {F}periods p on gl.period_id = p.id where r.id is null",
     "delete from {F}generalledger where id = :id"},
};
struct OvDemoClassInfo {
  QString Moniker;
  GUID Generator;
  QString Table;  // "{F}..." for a table of every company
};

class OvDemoReader {
public:
  OvDemoReader(TOvObjectSpace& space, QList<OvDemoClassInfo> classes, QStringList companies, QStringList nests)
      : space_(space), classes_(std::move(classes)), companies_(std::move(companies)), nests_(std::move(nests)) {}

  // The rows of a statement, each as its members' texts.
  QList<QStringList> rows(const QString& sql, const QString& id = QString()) {
    TOvParameters params;
    params.AddOf<TOvStringParameter>(QStringLiteral("@{SQL}"), pkInput)->SetAsString(sql);
    if (!id.isNull()) params.AddOf<TOvStringParameter>(QStringLiteral("id"), pkInput)->SetAsString(id);
    auto action = space_.DynamicSqlStorage().NewAction(0);
    action->ExecuteAction(TOvStorageAction::acExecuteSql, params);
    QList<QStringList> result;
    while (action->ReadLine(params)) {
      QStringList row;
      for (int i = 0; i < params.GetLocalMemberCount(); ++i) row << params.GetParam(i)->AsString();
      result << row;
    }
    return result;
  }
  QStringList column(const QString& sql) {
    QStringList values;
    for (const QStringList& row : rows(sql)) values << row.value(0);
    return values;
  }

  // Every identifier of a class table, over all its companies.
  QStringList ids(const QString& table) {
    QStringList all;
    for (const QString& prefix : table.contains(QStringLiteral("{F}")) ? companies_ : QStringList{QString()})
      all << column(QStringLiteral("SELECT A.ID FROM %1 A").arg(OvSearchReplace(table, QStringLiteral("{F}"), prefix, {})));
    return all;
  }

  // Generators against the data, by the rules of the repair tool: nests of
  // data without a row, rows behind the data, rows outside the nest list.
  std::set<OvDemoFinding> generatorFindings() {
    std::set<OvDemoFinding> findings;
    for (const OvDemoClassInfo& c : classes_) {
      std::map<QString, QString> highest;
      for (const QString& id : ids(c.Table)) {
        const QString nest = id.mid(8, 2);
        if (nest == QStringLiteral("00")) continue;
        QString& h = highest[nest];
        if (h.isEmpty() || OvDemoHigher(id, h)) h = id;
      }
      std::map<QString, QString> stored;
      for (const QStringList& row : rows(QStringLiteral("SELECT A.Site, A.LastOID FROM Generators A WHERE A.CLSID = '%1'")
                                             .arg(OvPackGUID(c.Generator))))
        stored[row[0]] = row[1];
      for (const auto& [nest, id] : highest) {
        if (!stored.count(nest))
          findings.insert({TOvDemoFaultKind::MissingGenerator, c.Moniker, nest, id, QString()});
        else if (OvDemoHigher(id, stored[nest]))
          findings.insert({TOvDemoFaultKind::LaggingGenerator, c.Moniker, nest, id, stored[nest]});
      }
      for (const auto& [nest, lastOid] : stored)
        if (!nests_.contains(nest))
          findings.insert({TOvDemoFaultKind::ForeignNestGenerator, c.Moniker, nest, highest[nest], lastOid});
    }
    return findings;
  }

private:
  TOvObjectSpace& space_;
  QList<OvDemoClassInfo> classes_;
  QStringList companies_;
  QStringList nests_;
};
