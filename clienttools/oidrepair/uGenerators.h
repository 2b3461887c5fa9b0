#pragma once
// The generator check of OidRepair, apart from its window so that the
// window and the command line run the same thing: it walks every persistent
// business class of a connection, finds the highest identifier per nest
// and raises the class's rows of Generators that lag behind the data,
// writing the numbered log through a view.
//
// Identifiers are 10 characters; characters 9-10 are the nest. The 10th
// character weighs most: an identifier is higher when its text read
// backwards is greater.
#include "OvGuid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class TOvHierarchicalPersistent;
class TOvObjectSpace;

// Where the log rows and the progress of a run go.
class IOvGeneratorView {
public:
  virtual ~IOvGeneratorView() = default;
  virtual void AddLogRow(const QString& text, const QDateTime& time) = 0;
  // A Max of 0 keeps the maximum.
  virtual void ShowMainProgress(int position, int max) = 0;
  virtual void ShowPartProgress(int position, int max) = 0;
};

// The time of a log row as the window shows it.
QString OvLogTimeText(const QDateTime& time);
// A log row as a line of text (standard output, "Uložit log…"): the time, a
// tab and the text with each line break inside it written as "; ".
QString OvLogLine(const QString& timeText, const QString& text);
QString OvLogOneLine(const QString& text);

// True when identifier a is above b. Only the first 10 characters count; a
// value shorter than that compares as if filled up with blanks, as a
// CHAR(10) column keeps it, so nothing past its end is read.
bool OvIdAbove(QStringView a, QStringView b);
// Characters 9-10 of an identifier (fewer when it is shorter).
QStringView OvNestOf(QStringView id);

struct TOvNestItem {
  QString MaxId;          // the highest identifier known for the nest
  QString Code;
  bool Changed = false;   // MaxId was raised from the data
  bool HasGenerator = false;
  QString OldId;          // MaxId before the first raise

  void Raise(const QString& id);
};

// A named value bound to a ":name" of a statement.
using TOvSqlValues = std::vector<std::pair<QString, QString>>;

class TOvGeneratorRepair;

// The working set of one class: its nest items (sorted by code) and which
// generator they belong to.
class TOvReadCache {
public:
  TOvReadCache(TOvGeneratorRepair& form, const QString& generatorKey, const QString& moniker);
  TOvReadCache(const TOvReadCache&) = delete;
  TOvReadCache& operator=(const TOvReadCache&) = delete;

  TOvGeneratorRepair& Form;
  const QString GeneratorKey;  // packed generator identifier, the CLSID of Generators
  const QString Moniker;

  const std::vector<std::unique_ptr<TOvNestItem>>& NestItems() const { return nestItems_; }
  TOvNestItem* FindNest(QStringView code);
  // Raises when the code is there already.
  TOvNestItem& AddNest(const QString& code);

  void LoadGenerators();
  void CheckIdentifier(const QString& id);
  void ApplyFixes();

private:
  void applyRememberedFixes();
  std::vector<std::unique_ptr<TOvNestItem>> nestItems_;
  TOvNestItem* last_ = nullptr;  // the nest of the last identifier: most often the next one's too
};

// What a run found, for the command line's exit status and the benchmark.
struct TOvRepairSummary {
  int Classes = 0;
  int Fixes = 0;          // lines (9) and (10)
  int FailedClasses = 0;  // lines (7) and (13)
  qint64 Identifiers = 0; // identifiers read from the class tables
};

class TOvGeneratorRepair {
public:
  explicit TOvGeneratorRepair(IOvGeneratorView& view);
  ~TOvGeneratorRepair();
  TOvGeneratorRepair(const TOvGeneratorRepair&) = delete;
  TOvGeneratorRepair& operator=(const TOvGeneratorRepair&) = delete;

  // A check writes every line a run would write and changes nothing; a fix
  // it would make stands in for the row of Generators for later classes.
  bool CheckOnly = false;
  std::unique_ptr<TOvObjectSpace> ObjectSpace;
  QStringList Companies;
  QStringList Nests;
  TOvRepairSummary Summary;

  void AddLog(const QString& text);
  void AddLogFmt(const QString& pattern, const QVariantList& values);

  // Releases the space and forgets what the last run found.
  void Reset();
  // Logs (6), makes the object space and opens the connection; on failure
  // the space is released and the error passes on.
  void OpenConnection(const GUID& key, const QString& shownName);
  // The run once a connection is open: from (2) to (4).
  void Process();

  void CheckClass(const QString& moniker);
  void CheckTable(const QString& table, TOvReadCache& cache);
  // Runs one statement with its values bound; rows, when given, receives a
  // copy of every result row.
  void RunSql(const QString& statement, const TOvSqlValues& values, TOvHierarchicalPersistent* rows);
  void ReadColumn(const QString& table, const QString& column, QStringList& target);
  // Looked up once a run per class: the (12), (8), (9) and (10) lines of a
  // class all name it. A failed lookup is not kept.
  QString ClassCaption(const QString& moniker);
  static QString TableOfCommand(QString command);
  void CollectNests(QStringList& target);

  // Check mode: the LastOID a run would have written, by (generator key, site).
  void RememberFix(const QString& generatorKey, const QString& site, const QString& lastOid);
  const std::map<std::pair<QString, QString>, QString>& RememberedFixes() const { return remembered_; }

  IOvGeneratorView& View() { return view_; }

private:
  IOvGeneratorView& view_;
  std::map<std::pair<QString, QString>, QString> remembered_;
  std::map<QString, QString> captions_;
};

// The message of the exception being handled (call from a catch block).
QString OvCurrentExceptionMessage();
