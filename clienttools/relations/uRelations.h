#pragma once
// Broken relations in the accounting data of a company: the three searches
// and their repairs, run on an object space through the dynamic-SQL storage.
// The wizard window and the command line share it, so it knows nothing of
// widgets.
#include <QList>
#include <QString>

class TOvObjectSpace;

// The company whose tables are searched (the prefix given when the
// connection is opened).
QString OvRelationsCompany();

// The finding kinds, in the order they are searched.
enum TOvRelationKind : int {
  rkMissingSourceGroup = 1,   // a relation names a source group that does not exist
  rkStaleLedgerRelation = 2,  // a relation 203 whose ledger record is gone
  rkUntiedLedgerRecord = 3,   // a ledger record no relation ties to its document
};
inline constexpr int kRelationKinds[] = {rkMissingSourceGroup, rkStaleLedgerRelation, rkUntiedLedgerRecord};

// Items of the search choice: 0-2 search one kind each, 3 all of them.
inline constexpr int kSearchAll = 3;
bool OvSearchesKind(int searchItem, int kind);

QString OvKindDescription(int kind);
// What accepting a finding of the kind does: "Vytvořit" or "Smazat".
QString OvKindAction(int kind);
QString OvKindSelect(int kind);
QString OvKindRepair(int kind);

// The choice shown for a finding: "Ponechat" when not accepted, else the
// kind's action.
QString ChoiceText(bool accepted, int kind);
QString OvKeepChoice();

struct TOvRelationFinding {
  int Kind = 0;
  QString Id;             // the first column of the found row, as text
  bool Accepted = false;  // the user's choice
  // Without an identifier (a relation whose right side is empty) the repair
  // would write a row without one, so such a finding stays as it is.
  bool Repairable() const { return !Id.trimmed().isEmpty(); }
};

struct TOvRelationRepairResult {
  int Repaired = 0;  // listed findings repaired (committed)
  int Kept = 0;      // findings left as they are
  bool Failed = false;
  QString Error;     // why it failed; nothing was changed then
};

class TOvRelationRepair {
public:
  explicit TOvRelationRepair(TOvObjectSpace& space) : space_(space) {}

  // The findings of every kind the item searches, kind by kind, each kind
  // in the order the database gives them. Errors of the database pass on.
  QList<TOvRelationFinding> FindErrors(int searchItem) const;

  // Applies every accepted, repairable finding in one transaction, in list
  // order; the same kind and identifier listed twice is applied once. A
  // failure rolls the whole repair back and is told in the result.
  TOvRelationRepairResult Repair(const QList<TOvRelationFinding>& findings) const;

private:
  TOvObjectSpace& space_;
};
