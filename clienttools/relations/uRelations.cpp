/*
 * Finds broken relation rows with fixed SQL statements and repairs the accepted ones. A table
 * ordered by finding kind holds the texts, the search and the repair statement. FindErrors keeps
 * the first column of each found row as identifier, and Repair hands these identifiers back as
 * :id. Both carry the statement and its values in one parameter list, which setStatement starts
 * afresh. Repair reports an exception in its result instead of passing it on.
 */
#include "uRelations.h"

#include "uObjSpace.h"
#include "uParams.h"

#include <QSet>

#include <exception>
#include <memory>

namespace {
// The select must give the identifier as its first column, since FindErrors reads just that one,
// and the repair must name its parameter :id to match kIdParam.
struct KindTexts {
  const char* description;
  const char* action;
  const char* select;
  const char* repair;
};

// Indexed by kind - 1.
const KindTexts kKinds[] = {
    {"Chybějící zdrojová skupina", "Vytvořit",
     "select distinct r.rightside_id from {F}sourcegroups sg right join {F}relations r on sg.id = r.rightside_id "
     "where r.rel_def between 200 and 399 and sg.id is null",
     "insert into {F}sourcegroups (id) values (:id)"},
    {"Neplatná vazba deník-zdrojová skupina", "Smazat",
     "select r.id, r.leftside_id, r.rel_def, gl.id from {F}relations r left join {F}generalledger gl on "
     "r.leftside_id = gl.id where r.rel_def = 203 and gl.id is null",
     "delete from {F}relations where id = :id"},
    {"Záznam v deníku bez vazby na zdroj.doklad", "Smazat",
     "select gl.id, dq.code || '-' || gl.ordnumber || '/' || p.code, gl.text, gl.amount, gl.isrequest from "
     "{F}generalledger gl left join {F}relations r on gl.id = r.rightside_id left join {F}accdocqueues dq on "
     "gl.accdocqueue_id = dq.id left join {F}periods p on gl.period_id = p.id where r.id is null",
     "delete from {F}generalledger where id = :id"},
};

// Kind 2 reads kKinds[1]; a new kind needs its row at the matching place and a new upper bound
// here.
const KindTexts& texts(int kind) {
  Q_ASSERT(kind >= rkMissingSourceGroup && kind <= rkUntiedLedgerRecord);
  return kKinds[kind - 1];
}

const QString kSqlParam = QStringLiteral("@{SQL}");
const QString kIdParam = QStringLiteral("id");

void setStatement(TOvParameters& params, const QString& sql) {
  params.Clear();
  params.AddOf<TOvStringParameter>(kSqlParam, pkInput)->SetAsString(sql);
}

// Rethrows the exception being handled to get at its type, so it may be called only inside a catch
// block; a bare throw elsewhere ends the program.
QString currentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}
} // namespace

QString OvRelationsCompany() { return QStringLiteral("F01"); }

// Item 0 matches kind 1, item 2 matches kind 3.
bool OvSearchesKind(int searchItem, int kind) { return searchItem == kSearchAll || searchItem == kind - 1; }

QString OvKindDescription(int kind) { return QString::fromUtf8(texts(kind).description); }
QString OvKindAction(int kind) { return QString::fromUtf8(texts(kind).action); }
QString OvKindSelect(int kind) { return QString::fromUtf8(texts(kind).select); }
QString OvKindRepair(int kind) { return QString::fromUtf8(texts(kind).repair); }

QString OvKeepChoice() { return QStringLiteral("Ponechat"); }
QString ChoiceText(bool accepted, int kind) { return accepted ? OvKindAction(kind) : OvKeepChoice(); }

QList<TOvRelationFinding> TOvRelationRepair::FindErrors(int searchItem) const {
  QList<TOvRelationFinding> found;
  TOvParameters params;
  const std::unique_ptr<TOvStorageAction> action = space_.DynamicSqlStorage().NewAction(0);
  for (int kind : kRelationKinds) {
    if (!OvSearchesKind(searchItem, kind)) continue;
    setStatement(params, OvKindSelect(kind));
    action->ExecuteAction(TOvStorageAction::acExecuteSql, params);
    while (action->ReadLine(params)) found.append({kind, params.GetParam(0)->AsString(), false});
  }
  return found;
}

TOvRelationRepairResult TOvRelationRepair::Repair(const QList<TOvRelationFinding>& findings) const {
  TOvRelationRepairResult result;
  // Keyed by kind and identifier together, since the same identifier under two kinds calls for two
  // different repairs.
  QSet<QPair<int, QString>> done;
  int repaired = 0;
  try {
    TOvParameters params;
    const std::unique_ptr<TOvStorageAction> action = space_.DynamicSqlStorage().NewAction(0);
    space_.StartTransaction();
    for (const TOvRelationFinding& f : findings) {
      if (!f.Accepted || !f.Repairable()) continue;
      // A list searched twice holds its findings twice; inserting the same
      // source group again would fail the whole repair.
      ++repaired;
      // A repeat is already counted above: with A listed twice and accepted and B not accepted,
      // one statement runs, Repaired is 2 and Kept is 1.
      if (done.contains({f.Kind, f.Id})) continue;
      setStatement(params, OvKindRepair(f.Kind));
      params.AddOf<TOvStringParameter>(kIdParam, pkInput)->SetAsString(f.Id);
      action->ExecuteAction(TOvStorageAction::acExecuteSql, params);
      done.insert({f.Kind, f.Id});
    }
    space_.Commit();
  } catch (...) {
    result.Failed = true;
    result.Error = currentErrorText();
    try {
      space_.Rollback();
    } catch (...) {
      // The connection that failed may fail the roll-back too; the database
      // drops what was not committed either way.
      result.Error += u'\n' + currentErrorText();
    }
    // Repaired stays 0 here, because the local count reaches the result only after the commit.
    result.Kept = findings.size();
    return result;
  }
  result.Repaired = repaired;
  result.Kept = findings.size() - result.Repaired;
  return result;
}
