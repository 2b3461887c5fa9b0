/*
 * Brings the last identifiers kept in Generators up to the highest ones found in the class tables.
 * Process reads the company prefixes and nests, then calls CheckClass per class, which loads the
 * current values into a TOvReadCache, passes the identifiers read from the tables through it and
 * lets ApplyFixes write what rose. SQL goes through ObjectSpace, so OpenConnection must come
 * before Process. With CheckOnly set, nothing is written and the repair object remembers the
 * fixes, so that classes sharing a generator see the same values as in a real run. Event
 * processing runs between the steps to keep a window responsive.
 */
#include "uGenerators.h"

#include "OvAnsi.h"
#include "uDbConnect.h"
#include "uError.h"
#include "uFunc.h"
#include "uObjSpace.h"
#include "uObjSpaceRepo.h"
#include "uParams.h"
#include "uRepObj.h"
#include "uRepos.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

const QString kSqlParam = QStringLiteral("@{SQL}");
const QString kNoNest = QStringLiteral("00");

void processMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// The character code of the 8-bit text the identifiers were made in.
uint8_t ansiCode(QChar c) {
  if (c.unicode() < 0x80) return uint8_t(c.unicode());
  return uint8_t(OvToAnsi(QString(c)).at(0));
}

// Character k (0-based) of an identifier as the comparison sees it.
uint8_t idChar(QStringView id, qsizetype k) { return k < id.size() ? ansiCode(id[k]) : uint8_t(' '); }

// The text of a column of a result row; a row without it is an error
// rather than a crash.
const TOvParameter& columnMember(const TOvHierarchicalPersistent* row, const QString& column) {
  // The cast is unchecked: what comes here must be the argument list ReadLine filled or a clone of
  // it, as in ReadColumn and RunSql.
  const auto* params = static_cast<const TOvParameter*>(row);
  const TOvParameter* member = params->FindParam(column);
  if (!member) throw OvException(QStringLiteral("Výsledek dotazu nemá sloupec \"%1\".").arg(column));
  return *member;
}

QString columnText(const TOvHierarchicalPersistent* row, const QString& column) {
  return columnMember(row, column).AsString();
}

// A string list's text: the items joined by line breaks, with a trailing one.
QString listText(const QStringList& list) {
  QString text;
  for (const QString& item : list) text += item + QStringLiteral("\r\n");
  return text;
}

}  // namespace

// Throws the current exception again to sort it by type, so it may run only inside a handler: with
// no exception in flight the bare throw ends the program.
QString OvCurrentExceptionMessage() {
  try {
    throw;
  } catch (const OvException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// ---------------------------------------------------------------------------
// Log lines

QString OvLogTimeText(const QDateTime& time) { return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")); }

QString OvLogOneLine(const QString& text) {
  QString line = text;
  // The pair goes first; replaced singly, "\r\n" would come out as "; ; ".
  line.replace(QStringLiteral("\r\n"), QStringLiteral("; "));
  line.replace(u'\r', QStringLiteral("; "));
  line.replace(u'\n', QStringLiteral("; "));
  return line;
}

QString OvLogLine(const QString& timeText, const QString& text) { return timeText + u'\t' + OvLogOneLine(text); }

// ---------------------------------------------------------------------------
// Identifiers

bool OvIdAbove(QStringView a, QStringView b) {
  // Goes from the 10th character down to the first, and the first difference decides: "0100000001"
  // is above "9000000001", because position 2 is compared before position 1. Identifiers of one
  // nest share positions 9 and 10, so there the first eight settle it.
  for (qsizetype k = 9; k >= 0; --k) {
    // The common case, two ASCII characters, needs no table.
    const QChar ca = k < a.size() ? a[k] : QChar(u' ');
    const QChar cb = k < b.size() ? b[k] : QChar(u' ');
    if (ca == cb) continue;
    if (ca.unicode() < 0x80 && cb.unicode() < 0x80) return ca.unicode() > cb.unicode();
    const uint8_t xa = idChar(a, k), xb = idChar(b, k);
    // Two different characters can share one 8-bit code; they then count as equal and the loop
    // goes on.
    if (xa != xb) return xa > xb;
  }
  return false;
}

QStringView OvNestOf(QStringView id) { return id.size() > 8 ? id.mid(8, 2) : QStringView(); }

void TOvNestItem::Raise(const QString& id) {
  // An equal identifier must not set Changed, or ApplyFixes would write and count a fix that
  // alters nothing.
  if (id == MaxId) return;
  // Only the first raise keeps the old value: later ones would keep a value
  // that came from the data, not from Generators.
  if (!Changed) OldId = MaxId;
  MaxId = id.left(10);
  Changed = true;
}

// ---------------------------------------------------------------------------
// Read cache

TOvReadCache::TOvReadCache(TOvGeneratorRepair& form, const QString& generatorKey, const QString& moniker)
    : Form(form), GeneratorKey(generatorKey), Moniker(moniker) {}

TOvNestItem* TOvReadCache::FindNest(QStringView code) {
  // last_ stays valid when AddNest shifts the vector, since that moves the owning pointers and not
  // the items.
  if (last_ && QStringView(last_->Code) == code) return last_;
  auto it = std::lower_bound(nestItems_.begin(), nestItems_.end(), code,
                             [](const std::unique_ptr<TOvNestItem>& item, QStringView c) { return QStringView(item->Code) < c; });
  if (it == nestItems_.end() || QStringView((*it)->Code) != code) return nullptr;
  last_ = it->get();
  return last_;
}

TOvNestItem& TOvReadCache::AddNest(const QString& code) {
  auto it = std::lower_bound(nestItems_.begin(), nestItems_.end(), code,
                             [](const std::unique_ptr<TOvNestItem>& item, const QString& c) { return item->Code < c; });
  if (it != nestItems_.end() && (*it)->Code == code)
    throw OvException(OvFormat(QStringLiteral("Hnízdo \"%s\" je v seznamu hnízd dvakrát."), {code}));
  auto item = std::make_unique<TOvNestItem>();
  item->Code = code;
  return **nestItems_.insert(it, std::move(item));
}

void TOvReadCache::LoadGenerators() {
  // Clearing the list destroys the item last_ points to, so the pointer goes first.
  last_ = nullptr;
  nestItems_.clear();
  for (const QString& code : Form.Nests) AddNest(code);
  TOvParameters rows;
  Form.RunSql(QStringLiteral("SELECT A.Site, A.LastOID FROM Generators A WHERE A.CLSID = :CLSID"),
              {{QStringLiteral("CLSID"), GeneratorKey}}, &rows);
  for (int i = 0; i < rows.ChildCount(); ++i) {
    const QString site = columnText(rows.Child(i), QStringLiteral("Site"));
    TOvNestItem* item = FindNest(site);
    if (!item) {
      Form.AddLogFmt(QStringLiteral("(8): Pozor, existuje gen. na hnízdo \"%s\", třída \"%s\", generator: \"%s\"."),
                     {site, Form.ClassCaption(Moniker), GeneratorKey});
      item = &AddNest(site);
    }
    item->MaxId = columnText(rows.Child(i), QStringLiteral("LastOID")).left(10);
    item->HasGenerator = true;
  }
  if (Form.CheckOnly) applyRememberedFixes();
}

// What a run would have written for this generator is what a later class
// of the same generator would read.
void TOvReadCache::applyRememberedFixes() {
  for (const auto& [key, lastOid] : Form.RememberedFixes()) {
    if (key.first != GeneratorKey) continue;
    TOvNestItem* item = FindNest(key.second);
    if (!item) item = &AddNest(key.second);
    // Changed stays false: an earlier class has logged and counted this fix, and it must not be
    // reported again unless a higher identifier turns up.
    item->MaxId = lastOid;
    item->HasGenerator = true;
  }
}

void TOvReadCache::CheckIdentifier(const QString& id) {
  const QStringView nest = OvNestOf(id);
  if (nest == kNoNest) return;
  TOvNestItem* item = FindNest(nest);
  // Ends the class before ApplyFixes, so none of its nests is written; Process logs the error and
  // moves on to the next class.
  if (!item) throw OvException(OvFormat(QStringLiteral("Hnízdo \"%s\" v objektu není!"), {nest.toString()}));
  if (item->MaxId.isEmpty() || OvIdAbove(id, item->MaxId)) item->Raise(id);
}

void TOvReadCache::ApplyFixes() {
  // All raised nests of a class go into one transaction, and a class with nothing raised opens
  // none.
  const bool anyChanged = std::any_of(nestItems_.begin(), nestItems_.end(),
                                      [](const std::unique_ptr<TOvNestItem>& item) { return item->Changed; });
  const bool write = anyChanged && !Form.CheckOnly;
  if (write) Form.ObjectSpace->StartTransaction();
  try {
    for (const auto& item : nestItems_) {
      if (!item->Changed) continue;
      const TOvSqlValues values{{QStringLiteral("LastOID"), item->MaxId},
                                {QStringLiteral("CLSID"), GeneratorKey},
                                {QStringLiteral("Site"), item->Code}};
      // HasGenerator tells whether a row was loaded for the nest: an UPDATE would match no row
      // without it, an INSERT would add a second one with it.
      if (item->HasGenerator) {
        Form.AddLogFmt(QStringLiteral("(9) Oprava: id:\"%s\", oldid:\"%s\", nest:\"%s\", třída: \"%s\", gen: \"%s\"."),
                       {item->MaxId, item->OldId, item->Code, Form.ClassCaption(Moniker), GeneratorKey});
        if (write)
          Form.RunSql(QStringLiteral("UPDATE Generators SET LastOID = :LastOID WHERE CLSID = :CLSID AND Site = :Site"),
                      values, nullptr);
      } else {
        Form.AddLogFmt(QStringLiteral("(10) Nový: id:\"%s\", nest:\"%s\", třída: \"%s\", gen: \"%s\"."),
                       {item->MaxId, item->Code, Form.ClassCaption(Moniker), GeneratorKey});
        if (write)
          Form.RunSql(QStringLiteral("INSERT INTO Generators (LastOID, CLSID, SITE) VALUES (:LastOID, :CLSID, :Site)"),
                      values, nullptr);
      }
      // Counted in a check as well, since the exit status oeLagging rests on it.
      ++Form.Summary.Fixes;
    }
    if (write) Form.ObjectSpace->Commit();
  } catch (...) {
    if (write) {
      // The statement's error is the one to report; a failing roll-back
      // leaves nothing open either (the layer ends the transaction).
      try {
        Form.ObjectSpace->Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  // Later classes with the same generator pick these up in LoadGenerators. If this class raised a
  // nest from "0500000001" to "0700000001", the next one reports only identifiers above
  // "0700000001".
  if (Form.CheckOnly)
    for (const auto& item : nestItems_)
      if (item->Changed) Form.RememberFix(GeneratorKey, item->Code, item->MaxId);
}

// ---------------------------------------------------------------------------
// The run

TOvGeneratorRepair::TOvGeneratorRepair(IOvGeneratorView& view) : view_(view) {}

// Defined here because the header only declares TOvObjectSpace, and destroying the unique_ptr to
// it needs the full type.
TOvGeneratorRepair::~TOvGeneratorRepair() = default;

void TOvGeneratorRepair::AddLog(const QString& text) {
  view_.AddLogRow(text, QDateTime::currentDateTime());
  processMessages();
}

void TOvGeneratorRepair::AddLogFmt(const QString& pattern, const QVariantList& values) {
  AddLog(OvFormat(pattern, values));
}

void TOvGeneratorRepair::Reset() {
  ObjectSpace.reset();
  Companies.clear();
  Nests.clear();
  Summary = {};
  remembered_.clear();
  captions_.clear();
}

void TOvGeneratorRepair::OpenConnection(const GUID& key, const QString& shownName) {
  AddLogFmt(QStringLiteral("(6) Vybráno spojení: \"%s\"."), {shownName});
  try {
    ObjectSpace = OvCreateObjectSpace(false);
    ObjectSpace->OpenConnection(key, QString(), 0);
  } catch (...) {
    ObjectSpace.reset();
    throw;
  }
}

// ReadColumn and CollectNests append, so a second Process on this object needs Reset first; a nest
// listed twice makes AddNest throw.
void TOvGeneratorRepair::Process() {
  AddLog(QStringLiteral("(2) Začátek logu."));
  ReadColumn(QStringLiteral("SecurityDomains"), QStringLiteral("Prefix"), Companies);
  // With no prefix, a table name holding {F} would be read for no company and its class would pass
  // as checked.
  if (Companies.isEmpty()) throw OvException(QStringLiteral("Seznam firem nesmí být prázdný!"));
  AddLogFmt(QStringLiteral("(3) Firmy: \"%s\"."), {listText(Companies)});
  CollectNests(Nests);
  if (!Nests.isEmpty())
    AddLogFmt(QStringLiteral("(11) Hnízda: \"%s\"."), {listText(Nests)});
  else
    Nests << ObjectSpace->MasterSite();
  const QStringList monikers = ObjectSpace->ClassMonikers();
  view_.ShowMainProgress(0, int(monikers.size()));
  for (int i = 0; i < monikers.size(); ++i) {
    ++Summary.Classes;
    // A failing class costs only itself: it is counted, which later gives oeIncomplete, and the
    // loop goes on.
    try {
      CheckClass(monikers[i]);
    } catch (...) {
      const QString message = OvCurrentExceptionMessage();
      ++Summary.FailedClasses;
      AddLogFmt(QStringLiteral("(13) Chyba při zpracování třídy \"%s\": \"%s\"."), {ClassCaption(monikers[i]), message});
    }
    view_.ShowMainProgress(i + 1, 0);
  }
  AddLog(QStringLiteral("(4) Konec zpracování."));
}

void TOvGeneratorRepair::CheckClass(const QString& moniker) {
  AddLogFmt(QStringLiteral("(12) Zpracování třídy \"%s\"."), {ClassCaption(moniker)});
  TOvPersistSQLClassDescriptor descriptor;
  std::unique_ptr<TOvBusinessObject> object;
  try {
    object = ObjectSpace->CreateObject(OvUnPackGUID(moniker));
  } catch (...) {
    AddLogFmt(QStringLiteral("(7) Pozor, třída \"%s\" nejde vytvořit, tudíž není možné provést kontrolu unikátních čísel."),
              {ClassCaption(moniker)});
    // Counted here and left by return; thrown on, the error would be counted again in Process.
    ++Summary.FailedClasses;
    return;
  }
  if (!descriptor.Open(QStringLiteral("INTERBASE"), object->PersistClassId(), toBrowse))
    throw OvException(OvFormat(QStringLiteral("Není možné otevřít deskriptor pro třídu \"%s\"!"), {moniker}));
  const QString table = TableOfCommand(descriptor.GetCmdAllIDs());
  TOvReadCache cache(*this, OvPackGUID(object->GeneratorId()), moniker);
  cache.LoadGenerators();
  // A name with {F} stands for one table per company: "{F}ORDERS" with prefixes AB and CD is read
  // as ABORDERS and CDORDERS. They share one cache, so the maximum spans all companies.
  if (table.contains(QStringLiteral("{F}"))) {
    for (const QString& prefix : std::as_const(Companies)) {
      // A prefix comes from the data and becomes part of a table name.
      if (!OvValidCompanyPrefix(prefix))
        throw EOvObjSpaceError(errCompanyPrefix, OvConnectionSubject(ObjectSpace->ConnectionName()),
                               QStringLiteral("prefix \"%1\"").arg(prefix));
      CheckTable(OvSearchReplace(table, QStringLiteral("{F}"), prefix, {}), cache);
    }
  } else {
    CheckTable(table, cache);
  }
  // Only after the last table: an earlier write could store a value that a later company's table
  // exceeds.
  cache.ApplyFixes();
}

void TOvGeneratorRepair::CheckTable(const QString& table, TOvReadCache& cache) {
  QStringList ids;
  ReadColumn(table, QStringLiteral("ID"), ids);
  const int count = int(ids.size());
  Summary.Identifiers += count;
  view_.ShowPartProgress(0, count);
  for (int i = 0; i < count; ++i) {
    cache.CheckIdentifier(ids.at(i));
    if (i % 500 == 0) view_.ShowPartProgress(i + 1, 0);
  }
  view_.ShowPartProgress(count, 0);
  view_.ShowPartProgress(0, 0);
}

namespace {
// A statement's argument list: the statement and the values of its ":name"s.
void fillArguments(TOvParameters& args, const QString& statement, const TOvSqlValues& values) {
  args.AddOf<TOvStringParameter>(kSqlParam, pkInput)->SetAsString(statement);
  for (const auto& [name, value] : values) args.AddOf<TOvStringParameter>(name, pkInput)->SetAsString(value);
}
}  // namespace

void TOvGeneratorRepair::RunSql(const QString& statement, const TOvSqlValues& values,
                                TOvHierarchicalPersistent* rows) {
  TOvParameters args;
  fillArguments(args, statement, values);
  std::unique_ptr<TOvStorageAction> action = ObjectSpace->DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, args);
  if (rows) {
    rows->Clear();
    // ReadLine puts each row into args, the list that carried the statement in, so a row that is
    // to last must be cloned before the next read.
    for (int n = 1; action->ReadLine(args); ++n) {
      rows->Add(args.Clone());
      if (n % 500 == 0) processMessages();
    }
  }
  // Released before events run, so that no handler meets a statement still open.
  action.reset();
  processMessages();
}

// Reads the rows one by one instead of collecting copies of them first: a
// table of a million identifiers needs no million row objects.
void TOvGeneratorRepair::ReadColumn(const QString& table, const QString& column, QStringList& target) {
  TOvParameters args;
  // Table and column names cannot be bound like values and become part of the text; company
  // prefixes are checked in CheckClass for that reason.
  fillArguments(args, OvFormat(QStringLiteral("SELECT A.%s FROM %s A"), {column, table}), {});
  std::unique_ptr<TOvStorageAction> action = ObjectSpace->DynamicSqlStorage().NewAction(0);
  action->ExecuteAction(TOvStorageAction::acExecuteSql, args);
  const TOvParameter* last = nullptr;  // the column's member in the last row
  for (int i = 0; action->ReadLine(args); ++i) {
    // The layer refills the members of the last row while they fit: a
    // one-column row whose member is still that one needs no search by name.
    const bool same = last && args.ChildCount() == 1 && args.GetParam(0) == last;
    const TOvParameter& member = same ? *last : columnMember(&args, column);
    last = args.ChildCount() == 1 ? &member : nullptr;
    target << member.AsString();
    if (i % 500 == 0) processMessages();
  }
  action.reset();
  processMessages();
}

QString TOvGeneratorRepair::ClassCaption(const QString& moniker) {
  if (const auto known = captions_.find(moniker); known != captions_.end()) return known->second;
  TOvRepository repository;
  repository.SetRootKey(3);
  if (!repository.OpenKey(moniker, false))
    throw OvException(OvFormat(QStringLiteral("Není možné dohledat informace ke třídě \"%s\"!"), {moniker}));
  const QString name = repository.ReadString(QStringLiteral("Name"));
  // An empty name is kept as "Unknown" too, so the repository is not opened again for that class.
  return captions_[moniker] = name.isEmpty() ? QStringLiteral("Unknown") : name;
}

QString TOvGeneratorRepair::TableOfCommand(QString command) {
  const QString from = QStringLiteral(" FROM ");
  const qsizetype at = command.indexOf(from);
  // From "SELECT A.ID FROM {F}ORDERS A" this leaves "{F}ORDERS A", and the token up to the blank
  // is the table. The match needs capitals and a blank on both sides; without it the first word of
  // the command is returned.
  if (at >= 0) command.remove(0, at + from.size());
  return OvToken(command, QStringLiteral(" ")).trimmed();
}

void TOvGeneratorRepair::CollectNests(QStringList& target) {
  const QString master = ObjectSpace->MasterSite();
  // On a site other than the master, the master's code is the whole list and the nest list is not
  // read.
  if (ObjectSpace->ActualSite() != master) {
    target << master;
    return;
  }
  // A record without a code stands for the master site, which is left out.
  for (const QString& code : OvReadNestList(master))
    if (code != master) target << code;
}

void TOvGeneratorRepair::RememberFix(const QString& generatorKey, const QString& site, const QString& lastOid) {
  // Overwrites an earlier fix of the same pair, which is right because the later class started
  // from that value and can only have raised it.
  remembered_[{generatorKey, site}] = lastOid;
}
