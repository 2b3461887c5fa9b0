// Records per second for writing and reading a parameter tree of 10,000
// members (1,000 rows of 10 typed columns below one list).
#include "uParams.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {
// Counts every member as it is added: 1 for the root, then 1 for each row and 10 for its columns,
// so 1 + 1000 x 11 = 11,001 records.
std::unique_ptr<TOvParameters> buildTree(int& records) {
  auto root = TOvParameter::Create<TOvParameters>("rows", 0);
  records = 1;
  for (int r = 0; r < 1000; ++r) {
    TOvParameter* row = root->AddOf<TOvParameters>(QStringLiteral("row%1").arg(r), 0);
    ++records;
    row->AddOf<TOvStringParameter>("name", 1)->SetAsString(QStringLiteral("Položka %1").arg(r));
    row->AddOf<TOvIntegerParameter>("id", 1)->SetAsInteger(r * 37);
    row->AddOf<TOvFloatParameter>("qty", 1)->SetAsFloat(r * 0.25);
    row->AddOf<TOvCurrencyParameter>("price", 1)->SetAsFloat(r * 1.5);
    row->AddOf<TOvDateTimeParameter>("date", 1)->SetAsDateTime(46000 + r);
    row->AddOf<TOvBooleanParameter>("ok", 1)->SetAsBoolean(r % 2);
    // Most columns are computed from the row number, but this one is new for each row and each
    // run, so the saved bytes differ between runs.
    row->AddOf<TOvGuidParameter>("oid", 1)->SetAsGuid(OvNewGuid());
    row->AddOf<TOvBytesParameter>("blob", 1)->SetAsHexString("00112233445566778899");
    row->AddOf<TOvMemoParameter>("note", 1)->SetAsString(QString(40, u'x'));
    row->AddOf<TOvSmallIntParameter>("flag", 1)->SetAsInteger(r % 7);
    records += 10;
  }
  return root;
}
}  // namespace

int main() {
  int records = 0;
  const auto tree = buildTree(records);
  const int rounds = 20;
  OvVariant bytes;
  QElapsedTimer t;
  t.start();
  // What the last save leaves in bytes is the input of the reading loop.
  for (int i = 0; i < rounds; ++i) tree->SaveToByteArray(bytes);
  const double writeSec = t.nsecsElapsed() / 1e9;
  t.restart();
  for (int i = 0; i < rounds; ++i) {
    // A fresh tree each round puts building and freeing its members into the read time.
    TOvParameters back;
    back.LoadFromByteArray(bytes);
  }
  const double readSec = t.nsecsElapsed() / 1e9;
  std::printf("tree: %d records, %d bytes\n", records, int(bytes.ElementCount()));
  // The product is 11,001 x 20 = 220,020 records, well within an int.
  std::printf("write: %.0f records/s (%.1f ms per tree)\n", records * rounds / writeSec, 1000 * writeSec / rounds);
  std::printf("read:  %.0f records/s (%.1f ms per tree)\n", records * rounds / readSec, 1000 * readSec / rounds);
  return 0;
}
