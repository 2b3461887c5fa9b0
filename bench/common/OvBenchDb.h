#pragma once
// Helpers of the database benchmarks.
#include "uObjSpace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Every key is the one database at the address, without password.
class OvBenchConnection : public IOvConnectionResolver {
public:
  explicit OvBenchConnection(QString address) : address_(std::move(address)) {}
  bool FindConnection(const GUID& key, TOvConnectionEntry& entry) override;

private:
  QString address_;
};

// Seconds of the fastest of three runs of f; each run must return
// expected (the rows it read), else the benchmark stops.
double OvBenchBest(qint64 expected, const std::function<qint64()>& f);

// Runs a command-line client with input on its standard input and counts
// the lines of its output that isRow accepts, read as they come.
qint64 OvBenchClientRows(const QString& program, const QStringList& args, const QByteArray& input,
                         const std::function<bool(const QByteArray& line)>& isRow);
