/*
 * Creates a company database with a predictable content and a known set of faults, and returns a
 * description of both. OvCreateDemoDatabase checks the options, describes the classes, creates the
 * database and hands an open connection to Writer, which makes the tables, the companies and, if
 * wanted, the data. planRows settles beforehand how many rows of each kind are written, so that
 * the total is exactly the number asked for. While rows are written, Writer remembers the highest
 * counter per class and nest; the generator rows are derived from these at the end, some of them
 * deliberately wrong, and each planted fault is added to the description.
 */
#include "uDemoDb.h"

#include "uFunc.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <map>
#include <vector>

namespace {
const QString kMaster = QStringLiteral("11");
// The order counts: nestOf() and generators() pick nests by index, with the master first.
const QStringList kNests{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
const QString kForeignNest = QStringLiteral("19");
const QString kUncheckedNest = QStringLiteral("00");

// Relation definitions: a document tied to its ledger record, a ledger
// record tied to its source group (the wizard checks 200..399).
constexpr int kDocToLedger = 101;
constexpr int kLedgerToGroup = 203;

// Indexes kClasses as well as the Classes list of the description, so the three must keep the same
// order. cCount sizes the array; a class added here without an entry there would leave null
// strings behind.
enum ClassIndex { cInvoices, cSourceGroups, cRelations, cLedger, cQueues, cPeriods, cPartners, cProducts, cCount };

// The key goes into the class, generator and persistent class GUIDs, so changing it changes the
// identifiers of the class. The name is UTF-8 for display, and "{F}" in the table marks a table
// that exists once per company.
struct ClassDef {
  const char* key;
  const char* name;
  const char* table;
  const char* columns;
};
const ClassDef kClasses[cCount] = {
    {"Invoices", "Faktury", "{F}Invoices",
     "ID CHAR(10) NOT NULL PRIMARY KEY, Num VARCHAR(20), Partner_ID CHAR(10), Amount NUMERIC(15,2), Issued DATE"},
    {"SourceGroups", "Zdrojové skupiny", "{F}sourcegroups", "ID CHAR(10) NOT NULL PRIMARY KEY, Name VARCHAR(60)"},
    {"Relations", "Vazby", "{F}relations",
     "ID CHAR(10) NOT NULL PRIMARY KEY, LeftSide_ID CHAR(10) NOT NULL, RightSide_ID CHAR(10) NOT NULL, "
     "Rel_Def INTEGER NOT NULL"},
    {"GeneralLedger", "Účetní deník", "{F}generalledger",
     "ID CHAR(10) NOT NULL PRIMARY KEY, AccDocQueue_ID CHAR(10), Period_ID CHAR(10), OrdNumber INTEGER, "
     "Text VARCHAR(80), Amount NUMERIC(15,2), IsRequest CHAR(1)"},
    {"AccDocQueues", "Číselné řady dokladů", "{F}accdocqueues", "ID CHAR(10) NOT NULL PRIMARY KEY, Code VARCHAR(10)"},
    {"Periods", "Účetní období", "{F}periods", "ID CHAR(10) NOT NULL PRIMARY KEY, Code VARCHAR(10)"},
    {"Partners", "Partneři", "Partners", "ID CHAR(10) NOT NULL PRIMARY KEY, Name VARCHAR(80)"},
    {"Products", "Zboží", "Products", "ID CHAR(10) NOT NULL PRIMARY KEY, Name VARCHAR(80), Price NUMERIC(15,2)"},
};

// Rows a company always has, and what the planted faults and nest "00" add.
constexpr qint64 kPeriods = 12, kQueues = 3;
// The minimums give every kind of row at least one in each nest that holds
// a fault, and rows of the master nest after each planted one.
constexpr qint64 kMinGroups = 3, kMinInvoices = 10, kMinLedger = 3, kMinPartners = 10, kMinProducts = 1;
// The fault rows are one untied ledger record and two broken relations; the unchecked rows are
// partners of nest "00". Both are part of the minimum but not of Plan, so planting one more row
// means raising the constant, or the total no longer matches.
constexpr qint64 kFaultRows = 3, kUncheckedRows = 3;

// The same name gives the same identifier in every demo.
GUID guidOf(const QString& name) {
  static const QUuid ns(QStringLiteral("{6c1f7d52-9a43-4b0e-8f25-3d7a1e9b6c40}"));
  return OvGuidOf(QUuid::createUuidV5(ns, name));
}

// The word before the key keeps the three GUIDs of a class apart, since equal names would give
// equal GUIDs.
TOvDemoClass describe(const ClassDef& def) {
  TOvDemoClass c;
  const QString key = QString::fromLatin1(def.key);
  c.ClassId = guidOf(QStringLiteral("class ") + key);
  c.Moniker = OvPackGUID(c.ClassId);
  c.Name = QString::fromUtf8(def.name);
  c.Generator = guidOf(QStringLiteral("generator ") + key);
  c.PersistClass = guidOf(QStringLiteral("persistent class ") + key);
  c.Table = QString::fromLatin1(def.table);
  return c;
}

// For example, cLedger and F01 give F01generalledger. Names without "{F}" come back unchanged,
// whatever the company.
QString tableOf(int cls, const QString& company) {
  return QString::fromLatin1(kClasses[cls].table).replace(QStringLiteral("{F}"), company);
}

// Seven of ten records come from the master site, the rest from two others.
QString nestOf(qint64 k) {
  // k = 0 to 6 give nest 11, 7 and 8 give 12, and 9 gives 13. A kind therefore needs ten rows
  // before nest 13 has data, which is what the minimum of ten partners is for.
  const qint64 r = k % 10;
  return r < 7 ? kNests[0] : r < 9 ? kNests[1] : kNests[2];
}

// How many rows of each kind; the total is exactly the rows asked for.
struct Plan {
  std::vector<qint64> groups, invoices, ledger;  // per company; ledger records without the fault
  qint64 partners = kMinPartners, products = kMinProducts;
};

// Spreads the rows beyond the minimum: about nine tenths go to the companies in equal parts, the
// rest to the shared tables. For 700 rows and two companies the spare is 700 - 91 = 609 and each
// company gets 609 * 9 / 10 / 2 = 274. The caller must have checked the minimum, since a smaller
// number makes the spare negative.
Plan planRows(int companies, qint64 rows) {
  Plan p;
  const qint64 spare = rows - OvDemoMinimumRows(companies);
  const qint64 perCompany = spare * 9 / 10 / companies;
  for (int c = 0; c < companies; ++c) {
    // Continuing the example, 274 gives 68 more ledger records, which stand for 204 rows.
    const qint64 ledger = perCompany * 3 / 4 / 3;  // a record and its two relations
    const qint64 groups = perCompany / 20;
    p.ledger.push_back(kMinLedger + ledger);
    p.groups.push_back(kMinGroups + groups);
    // Invoices take what the rounding left over, here 274 - 204 - 13 = 57, so the share of the
    // company is used up exactly.
    p.invoices.push_back(kMinInvoices + perCompany - 3 * ledger - groups);
  }
  // Includes what the division by companies dropped: 609 - 548 = 61, split into 30 partners and 31
  // products.
  const qint64 shared = spare - perCompany * companies;
  p.partners += shared / 2;
  p.products += shared - shared / 2;
  return p;
}

// Writes one database over one connection and keeps the row counts and the fault list of the
// description up to date. Call schema(), companies() and data() once each, in this order. Options
// and description are held by reference and must outlive the writer.
class Writer {
public:
  Writer(QSqlDatabase db, const TOvDemoOptions& options, TOvDemoDatabase& out)
      : db_(db), options_(options), out_(out) {}

  void schema();
  void companies();
  void data();

private:
  // A statement prepared once and executed for many rows; a statement the database refuses raises
  // the error at construction.
  struct Insert {
    Insert(Writer& w, const QString& sql) : query(w.db_) {
      if (!query.prepare(sql)) w.fail(query.lastError());
    }
    QSqlQuery query;
  };

  void exec(const QString& sql);
  void run(Insert& insert, const QVariantList& values, int cls);
  [[noreturn]] void fail(const QSqlError& error) const {
    throw EOvObjSpaceError(errStatementFailed, OvConnectionSubject(options_.Address), OvDbErrorDetail(error));
  }
  // Uses up a number without noting it in highest_. Called directly for records that are missing
  // from the data, so that no generator row is based on an identifier without a row.
  QString allocate(const QString& nest) { return OvDemoId(++counters_[nest], nest); }
  QString newId(int cls, const QString& nest);

  // The identifiers written for one company, which ledger() needs for its references. missingGroup
  // is set for the first company only.
  struct CompanyIds {
    QStringList periods, queues, groups, invoices;
    QString missingGroup;
  };
  void shared();
  void company(int index);
  void ledger(int index, const CompanyIds& ids);
  void generators();
  void fault(TOvDemoFaultKind kind, int cls, const QString& company, const QString& nest, const QString& id,
             const QString& lastOid, const QString& text);

  QSqlDatabase db_;
  const TOvDemoOptions& options_;
  TOvDemoDatabase& out_;
  Plan plan_;
  std::map<QString, quint64> counters_;                   // per nest, over all classes
  std::map<std::pair<int, QString>, quint64> highest_;    // class and nest: the last counter
  // Partners that invoices refer to; those of nest "00" are not among them.
  QStringList partners_;
  QString ledgerBeforeLast_;  // the highest ledger record of the master nest before the last company
  qint64 done_ = 0;
};

void Writer::exec(const QString& sql) {
  QSqlQuery q(db_);
  if (!q.exec(sql)) fail(q.lastError());
}

// A row of a class table (cls) or of Generators (cls -1).
void Writer::run(Insert& insert, const QVariantList& values, int cls) {
  for (const QVariant& v : values) insert.query.addBindValue(v);
  if (!insert.query.exec()) fail(insert.query.lastError());
  // Generator rows are not identifiers of a class, so they count neither for the class nor for the
  // total.
  if (cls < 0) return;
  ++out_.Classes[cls].Rows;
  ++out_.Rows;
  // Reports after every 10000 rows and not at the end: 12345 rows give a single call with 10000.
  // done_ advances only while a callback is set.
  if (options_.Progress && ++done_ % 10000 == 0) options_.Progress(done_, options_.Rows);
}

// For identifiers that get a row. Counters only grow, so the latest one is also the highest of its
// class and nest. The classes share the counter of a nest, which leaves gaps within a class.
QString Writer::newId(int cls, const QString& nest) {
  const QString id = allocate(nest);
  highest_[{cls, nest}] = counters_[nest];
  return id;
}

void Writer::schema() {
  exec(QStringLiteral("CREATE TABLE SecurityDomains (Prefix VARCHAR(10) NOT NULL PRIMARY KEY, Name VARCHAR(60))"));
  // The key allows one row per class and nest, shared by the tables of all companies.
  exec(QStringLiteral("CREATE TABLE Generators (Site CHAR(2) NOT NULL, LastOID CHAR(10) NOT NULL, "
                      "CLSID CHAR(26) NOT NULL, PRIMARY KEY (CLSID, Site))"));
  for (int cls = 0; cls < cCount; ++cls) {
    const bool perCompany = out_.Classes[cls].CompanySpecific();
    // A shared class runs once with an empty prefix, which its table name ignores.
    for (const QString& prefix : perCompany ? out_.Companies : QStringList{QString()})
      exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(tableOf(cls, prefix), QString::fromLatin1(kClasses[cls].columns)));
  }
  // The wizard joins relations on both sides.
  for (const QString& prefix : out_.Companies) {
    const QString table = tableOf(cRelations, prefix);
    exec(QStringLiteral("CREATE INDEX IX_%1_L ON %1 (LeftSide_ID)").arg(table));
    exec(QStringLiteral("CREATE INDEX IX_%1_R ON %1 (RightSide_ID)").arg(table));
  }
}

void Writer::companies() {
  Insert insert(*this, QStringLiteral("INSERT INTO SecurityDomains (Prefix, Name) VALUES (?, ?)"));
  for (int i = 0; i < out_.Companies.size(); ++i) {
    insert.query.addBindValue(out_.Companies[i]);
    insert.query.addBindValue(QStringLiteral("Firma %1").arg(i + 1));
    if (!insert.query.exec()) fail(insert.query.lastError());
  }
}

void Writer::fault(TOvDemoFaultKind kind, int cls, const QString& company, const QString& nest, const QString& id,
                   const QString& lastOid, const QString& text) {
  out_.Faults.append({kind, out_.Classes[cls].Moniker, company, nest, id, lastOid, text});
}

// One transaction covers the rows of the data. The order is fixed: invoices need the partners from
// shared(), and generators() needs the highest counters after the last company.
void Writer::data() {
  plan_ = planRows(int(out_.Companies.size()), options_.Rows);
  if (!db_.transaction()) fail(db_.lastError());
  shared();
  for (int i = 0; i < out_.Companies.size(); ++i) company(i);
  generators();
  if (!db_.commit()) fail(db_.lastError());
}

void Writer::shared() {
  Insert partners(*this, QStringLiteral("INSERT INTO Partners (ID, Name) VALUES (?, ?)"));
  for (qint64 k = 0; k < plan_.partners; ++k) {
    partners_ << newId(cPartners, nestOf(k));
    run(partners, {partners_.back(), QStringLiteral("Partner %1").arg(k + 1)}, cPartners);
  }
  // Records of nest "00" are never checked; no generator serves them.
  for (quint64 k = 0; k < quint64(kUncheckedRows); ++k) {
    // Numbered by hand instead of through newId(), so highest_ gets no entry for nest "00" and
    // generators() writes no row for it.
    const QString id = OvDemoId(k + 1, kUncheckedNest);
    run(partners, {id, QStringLiteral("Systémový partner %1").arg(k + 1)}, cPartners);
    fault(TOvDemoFaultKind::UncheckedNest, cPartners, QString(), kUncheckedNest, id, QString(),
          QStringLiteral("Partners: identifier %1 of nest 00 is never checked").arg(id));
  }
  Insert products(*this, QStringLiteral("INSERT INTO Products (ID, Name, Price) VALUES (?, ?, ?)"));
  for (qint64 k = 0; k < plan_.products; ++k)
    run(products, {newId(cProducts, nestOf(k)), QStringLiteral("Zboží %1").arg(k + 1), double(k % 997) + 0.5},
        cProducts);
}

void Writer::company(int index) {
  const QString prefix = out_.Companies[index];
  // Builds the statement with one placeholder per column by counting commas: "ID, Code" has one
  // comma and gets two marks. The order of the columns must match the values passed to run().
  const auto insertInto = [&](int cls, const char* columns) {
    const int n = int(QByteArray(columns).count(',')) + 1;
    QStringList marks;
    for (int i = 0; i < n; ++i) marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(tableOf(cls, prefix), QString::fromLatin1(columns), marks.join(QStringLiteral(", ")));
  };
  CompanyIds ids;
  Insert periods(*this, insertInto(cPeriods, "ID, Code"));
  for (qint64 m = 1; m <= kPeriods; ++m) {
    // Periods and queues belong to the master nest only, whatever nestOf() would give.
    ids.periods << newId(cPeriods, kMaster);
    run(periods, {ids.periods.back(), QStringLiteral("2024/%1").arg(m, 2, 10, QChar(u'0'))}, cPeriods);
  }
  Insert queues(*this, insertInto(cQueues, "ID, Code"));
  // The order decides which queue a ledger record gets: row k uses entry k % 3.
  for (const char* code : {"FV", "FP", "ID"}) {
    ids.queues << newId(cQueues, kMaster);
    run(queues, {ids.queues.back(), QString::fromLatin1(code)}, cQueues);
  }
  Insert groups(*this, insertInto(cSourceGroups, "ID, Name"));
  for (qint64 k = 0; k < plan_.groups[index]; ++k) {
    ids.groups << newId(cSourceGroups, nestOf(k));
    run(groups, {ids.groups.back(), QStringLiteral("Skupina %1").arg(k + 1)}, cSourceGroups);
    // A source group deleted long ago: groups of the master nest follow it,
    // so putting it back leaves its generator right.
    if (index == 0 && k == 0) ids.missingGroup = allocate(kMaster);
  }
  Insert invoices(*this, insertInto(cInvoices, "ID, Num, Partner_ID, Amount, Issued"));
  for (qint64 k = 0; k < plan_.invoices[index]; ++k) {
    // 2024 has 366 days, so k % 366 keeps the date within the year; k = 365 is 31 December.
    // Partners are reused in turn when there are more invoices than partners.
    ids.invoices << newId(cInvoices, nestOf(k));
    run(invoices,
        {ids.invoices.back(), QStringLiteral("%1-%2").arg(prefix).arg(k + 1), partners_[k % partners_.size()],
         double(k % 10007) * 10 + 0.25, QDate(2024, 1, 1).addDays(k % 366)},
        cInvoices);
  }
  // Comes last because the relations refer to the invoices and groups written above.
  ledger(index, ids);
}

// Ledger records, each tied to its invoice and to a source group; in the
// first company also the three broken relations of the wizard, planted
// among ordinary records so that repairing them moves no generator.
void Writer::ledger(int index, const CompanyIds& ids) {
  const QString prefix = out_.Companies[index];
  const QString glTable = tableOf(cLedger, prefix), relTable = tableOf(cRelations, prefix);
  Insert gl(*this, QStringLiteral("INSERT INTO %1 (ID, AccDocQueue_ID, Period_ID, OrdNumber, Text, Amount, "
                                  "IsRequest) VALUES (?, ?, ?, ?, ?, ?, ?)")
                       .arg(glTable));
  Insert rel(*this,
             QStringLiteral("INSERT INTO %1 (ID, LeftSide_ID, RightSide_ID, Rel_Def) VALUES (?, ?, ?, ?)").arg(relTable));
  // Queue and period follow from k, and the order number is k + 1, so a record passed with the
  // ledger count as k gets the next free order number of its company.
  const auto record = [&](const QString& id, qint64 k) {
    run(gl,
        {id, ids.queues[k % ids.queues.size()], ids.periods[k % ids.periods.size()], int(k + 1),
         QStringLiteral("Zápis %1").arg(k + 1), double(k % 1009) + 0.5, QString(k % 5 == 0 ? u'A' : u'N')},
        cLedger);
  };
  // Returns the new identifier, because the stale relation is reported under its own identifier
  // rather than under one of its sides.
  const auto relation = [&](const QString& left, const QString& right, int def, const QString& nest) {
    const QString id = newId(cRelations, nest);
    run(rel, {id, left, right, def}, cRelations);
    return id;
  };
  QString firstRecord, goneRecord;
  for (qint64 k = 0; k < plan_.ledger[index]; ++k) {
    const QString nest = nestOf(k);
    const QString id = newId(cLedger, nest);
    record(id, k);
    // The ledger record is on the right side towards its document and on the left side towards its
    // group. The planted relations below keep to the same sides.
    relation(ids.invoices[k % ids.invoices.size()], id, kDocToLedger, nest);
    relation(id, ids.groups[k % ids.groups.size()], kLedgerToGroup, nest);
    // The faults are planted at the second record of the first company. At least three records are
    // planned and the first seven belong to the master nest, so a record and its relations always
    // follow with higher counters.
    if (index != 0 || k > 1) continue;
    if (k == 0) {
      firstRecord = id;
      goneRecord = allocate(kMaster);  // deleted without its relation
      continue;
    }
    // Written without either relation. Its row number lies after the planned ones, so it repeats
    // no order number of its company.
    const QString untied = newId(cLedger, kMaster);
    record(untied, plan_.ledger[index]);
    fault(TOvDemoFaultKind::UntiedLedgerRecord, cLedger, prefix, kMaster, untied, QString(),
          QStringLiteral("%1: ledger record %2 without a relation to its document").arg(glTable, untied));
    // The first record already has a proper group relation; this one is added to it and names a
    // group that was never written.
    relation(firstRecord, ids.missingGroup, kLedgerToGroup, kMaster);
    fault(TOvDemoFaultKind::MissingSourceGroup, cSourceGroups, prefix, kMaster, ids.missingGroup, QString(),
          QStringLiteral("%1: a relation names the missing source group %2").arg(relTable, ids.missingGroup));
    const QString stale = relation(goneRecord, ids.groups[0], kLedgerToGroup, kMaster);
    fault(TOvDemoFaultKind::StaleLedgerRelation, cRelations, prefix, kMaster, stale, QString(),
          QStringLiteral("%1: relation %2 names the deleted ledger record %3").arg(relTable, stale, goneRecord));
  }
  // Taken after the last company but one, so the stored generator row lags behind by the ledger
  // records of the last company. With two companies that is after F01. A single company has none
  // before it, so the row is set one number below the highest; that number need not belong to a
  // ledger record, it only has to be lower.
  if (index + 2 == out_.Companies.size() || (index == 0 && out_.Companies.size() == 1))
    ledgerBeforeLast_ = OvDemoId(highest_[{cLedger, kMaster}] - (out_.Companies.size() == 1 ? 1 : 0), kMaster);
}

void Writer::generators() {
  Insert insert(*this, QStringLiteral("INSERT INTO Generators (Site, LastOID, CLSID) VALUES (?, ?, ?)"));
  const auto row = [&](int cls, const QString& nest, const QString& lastOid) {
    run(insert, {nest, lastOid, OvPackGUID(out_.Classes[cls].Generator)}, -1);
  };
  // highest_ is not divided by company, so a class has one row per nest for all its tables. That
  // is also why the generator faults name no company.
  for (const auto& [key, counter] : highest_) {
    const auto [cls, nest] = key;
    const QString highest = OvDemoId(counter, nest);
    const QString& name = out_.Classes[cls].Name;
    // The partners of nest 13 get no row; the fault carries their highest identifier, and its
    // LastOID stays empty.
    if (cls == cPartners && nest == kNests[2]) {
      fault(TOvDemoFaultKind::MissingGenerator, cls, QString(), nest, highest, QString(),
            QStringLiteral("Generators: no row for %1 in nest %2, whose highest identifier is %3").arg(name, nest, highest));
      continue;
    }
    QString lastOid = highest;
    // Two rows are stored too low: invoices of nest 12 by one number, ledger records of the master
    // nest at the value kept by ledger().
    if ((cls == cInvoices && nest == kNests[1]) || (cls == cLedger && nest == kMaster)) {
      lastOid = cls == cLedger ? ledgerBeforeLast_ : OvDemoId(counter - 1, nest);
      fault(TOvDemoFaultKind::LaggingGenerator, cls, QString(), nest, highest, lastOid,
            QStringLiteral("Generators: %1 in nest %2 stands at %3 behind %4").arg(name, nest, lastOid, highest));
    }
    row(cls, nest, lastOid);
  }
  const QString foreign = OvDemoId(1, kForeignNest);
  // No data belongs to nest 19, so the fault has no highest identifier, only the row as stored.
  row(cProducts, kForeignNest, foreign);
  fault(TOvDemoFaultKind::ForeignNestGenerator, cProducts, QString(), kForeignNest, QString(), foreign,
        QStringLiteral("Generators: a row for %1 in nest %2, which is not in the nest list")
            .arg(out_.Classes[cProducts].Name, kForeignNest));
}
} // namespace

// For example, counter 37 in nest 11 gives "1100000011": 37 % 36 = 1 comes first, then 37 / 36 =
// 1, then six zeros and the nest. Digits beyond the eighth are dropped, so counters from 36 to the
// power of 8 upwards would repeat identifiers.
QString OvDemoId(quint64 counter, const QString& nest) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QString id;
  id.reserve(10);
  for (int i = 0; i < 8; ++i, counter /= 36) id += QLatin1Char(digits[counter % 36]);
  return id + nest;
}

// A company needs 12 + 3 + 3 + 10 + 3 * 3 = 37 rows, with three rows for each ledger record and
// its relations; the shared part is 3 + 3 + 10 + 1 = 17. That makes 54 for one company and 91 for
// two. planRows() starts from the same constants, so a change has to reach both.
qint64 OvDemoMinimumRows(int companies) {
  const qint64 company = kPeriods + kQueues + kMinGroups + kMinInvoices + 3 * kMinLedger;
  return company * companies + kFaultRows + kUncheckedRows + kMinPartners + kMinProducts;
}

// Options are checked before anything is created, so a refused call leaves no file behind. The
// upper limit of 99 companies keeps the prefixes at two digits.
TOvDemoDatabase OvCreateDemoDatabase(const TOvDemoOptions& options) {
  TOvDbAddress address;
  const QString subject = OvConnectionSubject(options.Address);
  if (!OvParseDbAddress(options.Address, address)) throw EOvObjSpaceError(errConnectionAddress, subject, QString());
  if (options.Companies < 1 || options.Companies > 99)
    throw EOvObjSpaceError(errDatabaseCreate, subject, QStringLiteral("companies must be 1 to 99"));
  if (options.WithData && options.Rows < OvDemoMinimumRows(options.Companies))
    throw EOvObjSpaceError(errDatabaseCreate, subject,
                           QStringLiteral("at least %1 rows are needed").arg(OvDemoMinimumRows(options.Companies)));
  TOvDemoDatabase out;
  out.Address = options.Address;
  out.MasterSite = out.ActualSite = kMaster;
  out.Nests = kNests;
  for (int i = 1; i <= options.Companies; ++i) out.Companies << QStringLiteral("F%1").arg(i, 2, 10, QChar(u'0'));
  // Fills the list in the order of kClasses, because Writer looks classes up by ClassIndex. This
  // must happen before the writer runs.
  for (const ClassDef& def : kClasses) out.Classes << describe(def);

  OvCreateDatabase(address, options.Password);
  // Pages go to the disk at once again when the database is full.
  OvSetForcedWrites(address, options.Password, false);
  const QString qtName = OvNewSqlConnectionName(QStringLiteral("ovdemo"));
  {
    // The block ends the writer and this handle before removeDatabase() below; Qt requires that no
    // handle or query still uses a connection when it is removed.
    QSqlDatabase db = OvOpenDatabase(address, options.Password, qtName, options.Address);
    Writer writer(db, options, out);
    writer.schema();
    writer.companies();
    if (options.WithData) writer.data();
  }
  QSqlDatabase::removeDatabase(qtName);
  OvSetForcedWrites(address, options.Password, true);
  return out;
}
