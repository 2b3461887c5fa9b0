// The tools' connection argument on a real repository.
#include "OvRepoTestFixture.h"
#include "uConnArg.h"
#include "uDbConnect.h"
#include "uFunc.h"
#include "uObjSpaceRepo.h"

#include <gtest/gtest.h>

namespace {
GUID keyOf(uint32_t n) { return GUID{n, 0x0A0A, 0x4B4B, {8, 7, 6, 5, 4, 3, 2, 1}}; }
std::string str(const QString& s) { return s.toStdString(); }

class ConnectionArgument : public OvRepositoryTest {
protected:
  void add(uint32_t n, const QString& name) {
    OvWriteConnection(keyOf(n), name, QStringLiteral("sqlite:/nowhere.db"), QString());
  }
};
} // namespace

TEST_F(ConnectionArgument, KeyBeforeNameAndTheFirstOfOneName) {
  // Listed by key: 1, 2, 3, 4.
  add(2, QStringLiteral("Firma"));
  add(3, QStringLiteral("Firma"));
  // The packed key of 4 is now both the name of connection 1 and the key of connection 4. Since 1
  // is listed first, a search by name first would return it; the expected answer is 4.
  add(1, OvPackGUID(keyOf(4)));  // named like another connection's key
  add(4, QStringLiteral("Sklad ČR"));
  struct Case {
    QString argument;
    uint32_t key;
    QString name;
  } cases[] = {
      {QStringLiteral("Firma"), 2, QStringLiteral("Firma")},
      {OvPackGUID(keyOf(3)), 3, QStringLiteral("Firma")},
      {QStringLiteral("Sklad ČR"), 4, QStringLiteral("Sklad ČR")},
      {OvPackGUID(keyOf(4)), 4, QStringLiteral("Sklad ČR")},
      {OvPackGUID(keyOf(1)), 1, OvPackGUID(keyOf(4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(str(c.argument));
    QString name;
    EXPECT_EQ(OvConnectionFromArgument(c.argument, &name), keyOf(c.key));
    EXPECT_EQ(name, c.name);
    // The name pointer may be left out, and the key found must be the same.
    EXPECT_EQ(OvConnectionFromArgument(c.argument), keyOf(c.key));
  }
}

TEST_F(ConnectionArgument, AnUnknownOneIsAClearError) {
  struct Case {
    const char* what;
    QString argument;
    bool stored;
  } cases[] = {
      {"no connections at all", QStringLiteral("Firma"), false},
      {"names match exactly", QStringLiteral("firma"), true},
      {"blanks count", QStringLiteral("Firma "), true},
      {"a key of no connection", OvPackGUID(keyOf(9)), true},
      {"empty", QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case needs an empty repository and must stay first, since nothing is removed
    // between cases. Later cases write key 1 again, so there is still a single connection.
    if (c.stored) add(1, QStringLiteral("Firma"));
    QString name = QStringLiteral("untouched");
    try {
      OvConnectionFromArgument(c.argument, &name);
      ADD_FAILURE() << "no error";
    } catch (const EOvObjSpaceError& e) {
      EXPECT_EQ(e.Code, errConnectionUnknown);
      EXPECT_TRUE(e.message().contains(u'"' + c.argument + u'"')) << str(e.message());
      // The detail names the existing connections, so "Firma" appears there exactly when it has
      // been stored.
      EXPECT_EQ(e.Detail.contains(QStringLiteral("\"Firma\"")), c.stored) << str(e.Detail);  // what is there instead
    }
    // A failed search must leave the caller's name as it was.
    EXPECT_EQ(name, QStringLiteral("untouched"));
  }
}
