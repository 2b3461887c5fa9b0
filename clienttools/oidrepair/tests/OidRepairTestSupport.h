#pragma once
// A demo installation for the generator check's tests (company database of
// the demo, repository with the classes, sites and nests, a connection),
// a view that records what a run shows, and reads of Generators.
#include "OvDbTestSupport.h"
#include "OvRepoTestFixture.h"
#include "uDemoDb.h"
#include "uGenerators.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <utility>
#include <vector>

struct OidDemo {
  OvTestEngine Engine = OvTestEngine::SQLite;
  TOvDemoDatabase Demo;
  OvTestRepository Repository;
  GUID Connection;
  QString ConnectionName;
  QString Password;

  const TOvDemoClass& ClassNamed(const QString& name) const;
  // A fault of the kind (the first one).
  const TOvDemoFault& Fault(TOvDemoFaultKind kind) const;
};

struct OidDemoOptions {
  int Companies = 2;
  qint64 Rows = 3000;
};

OidDemo OvMakeOidDemo(OvTestEngine engine, const OidDemoOptions& options = {});

// An object space on the demo's company database for the tests' own reads
// and changes.
std::unique_ptr<TOvObjectSpace> OvOpenDemoSpace(const OidDemo& demo);
// Runs statements (each on its own) with values bound by name.
void OvDemoSql(const OidDemo& demo, const QStringList& statements, const TOvSqlValues& values = {});
// Generators: (CLSID, Site) → LastOID, values without the blanks of CHAR.
using OidGenerators = std::map<std::pair<QString, QString>, QString>;
OidGenerators OvReadGenerators(const OidDemo& demo);

// Changes a class registration's value (root 3) of the demo's repository.
void OvSetClassValue(const QString& moniker, const QString& name, const QString& value);

// What a run showed, in order.
class OidRecordingView : public IOvGeneratorView {
public:
  struct Event {
    enum Kind { Log, Main, Part } kind;
    QString text;  // Log
    int position = 0, max = 0;
  };
  std::vector<Event> events;
  std::vector<QDateTime> times;

  void AddLogRow(const QString& text, const QDateTime& time) override;
  void ShowMainProgress(int position, int max) override;
  void ShowPartProgress(int position, int max) override;

  QStringList Lines() const;
  // The log lines that start with "(n)" (or "(n):").
  QStringList Lines(int number) const;
};

// A whole run as the window and the command line make it: connection,
// then the processing. The run's error, if any, is in error.
struct OidRun {
  OidRecordingView view;
  TOvRepairSummary summary;
  QString error;
  QStringList Lines() const { return view.Lines(); }
  QStringList Lines(int number) const { return view.Lines(number); }
};
OidRun OvRunRepair(const OidDemo& demo, bool checkOnly = false);

std::string str(const QString& s);
