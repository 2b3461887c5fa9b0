// The repository, its pool, named locks and the descriptor base classes on
// the real storage module.
#include "CountingStorage.h"
#include "ErrorCode.h"
#include "RepoTestSupport.h"

#include "uMixFunc.h"
#include "uRepObj.h"

#include <memory>
#include <vector>

// Storage connections, the pool that parks them, named locks and descriptor edits are checked by
// watching what reaches storage. A counting storage parked alone in the pool is taken by the next
// repository made, so it must be parked just before the work to be measured. The write, read and
// lock helpers use objects of their own and so act as a second user beside the descriptor under
// test. Each test starts from a fresh repository.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
class Repository : public ::testing::Test {
protected:
  void SetUp() override {
    useRepoMessages();
    repo = OvFreshTestRepository();
  }
  // A counting storage alone in the pool: the next repository made takes it.
  OvComPtr<CountingStorage> parkCounting() {
    // The pool hands out its oldest entry first, so any storage left in it would be taken before
    // the counting one.
    while (OvTakeParkedStorage()) {
    }
    // The counter wraps a real storage, so the calls it counts still do their work.
    OvComPtr<CountingStorage> counting(new CountingStorage(OvCreateObject<IOvComStorage>(CLSID_OvComStorage)));
    // The pool and the caller hold the same object. The returned pointer lets the test read the
    // counters after a repository has taken it.
    OvParkStorage(OvComPtr<IOvComStorage>(counting.get()));
    return counting;
  }
  static void write(const QString& key, const QString& name, const OvVariant& value) {
    TOvRepository r;
    r.SetRootKey(0);
    // The first flag lets the call create the key, and the second leaves the current path alone. A
    // failed ASSERT here leaves only this helper, and the test goes on.
    ASSERT_TRUE(r.StoreValuesEx(key, true, false, name, OvOneElementArray(value)));
  }
  static OvVariant read(const QString& key, const QString& name) {
    TOvRepository r;
    r.SetRootKey(0);
    OvVariant v;
    // Values are stored as arrays of one element and unwrapped here. Null stands for a failed
    // read.
    return r.ReadValuesEx(key, false, false, name, v) ? OvFirstElement(v) : OvVariant::Null();
  }
  static bool lockedElsewhere(const QString& keyPath) {
    // A separate lock object asks, so the answer is what another user would get. The prefix 00001
    // is the one TOvLocks gives space 1, where descriptors take their locks.
    auto probe = OvCreateObject<IOvComLocks>(CLSID_OvComLocks);
    return probe->IsLocked(QStringLiteral("00001") + keyPath);
  }
  OvTestRepository repo;
};

// A descriptor that reports how it is asked to resolve conflicts.
class Resolving : public TOvCustomDescriptor {
public:
  // The value handed back when a conflict is found: 0 leaves a trace, 1 goes on silently and 2
  // reloads, as the table in TimeStampConflictFoundByLoading shows.
  int answer = 0;
  int asked = 0;
  int reloads = 0;
  int ResolveConflict() override {
    ++asked;
    return answer;
  }
  void Reload() override {
    ++reloads;
    // The base class still reloads, so the state checked after a conflict is the real one and not
    // just a count.
    TOvCustomDescriptor::Reload();
  }
};
} // namespace

TEST_F(Repository, CurrentPathFollowsTheKeys) {
  OvComPtr<CountingStorage> counting = parkCounting();
  TOvRepository r;
  EXPECT_EQ(r.Storage(), counting.get());
  EXPECT_EQ(counting->calls.value(QStringLiteral("Open")), 1);
  EXPECT_EQ(r.Storage()->Get_CurrentMachine(), OvGetComputerName());
  EXPECT_EQ(r.Storage()->Get_CurrentUser(), OvGetUserName());
  r.SetRootKey(3);
  EXPECT_EQ(r.RootKey(), 3);
  EXPECT_EQ(r.CurrentPath(), QStringLiteral("\\"));
  r.SetRootKey(0);
  ASSERT_TRUE(r.OpenKey(QStringLiteral("A"), true));
  EXPECT_EQ(r.CurrentPath(), QStringLiteral("\\A"));

  const int before = counting->total();
  // The given path is compared with the current one as exact text. The same path in lower case is
  // a different text and costs one call.
  EXPECT_TRUE(r.OpenKey(QStringLiteral("\\A"), false));  // the current path: no storage call
  EXPECT_EQ(counting->total(), before);
  EXPECT_TRUE(r.OpenKey(QStringLiteral("\\a"), false));  // another text: asked
  EXPECT_EQ(counting->total(), before + 1);

  // Opens the key by its exact text again, because the relative name B is appended to whatever
  // path is current.
  ASSERT_TRUE(r.OpenKey(QStringLiteral("\\A"), false));
  ASSERT_TRUE(r.OpenKey(QStringLiteral("B"), true));
  EXPECT_EQ(r.CurrentPath(), QStringLiteral("\\A\\B"));
  EXPECT_FALSE(r.OpenKey(QStringLiteral("\\Missing"), false));
  // A failed open also loses the path that was current before it.
  EXPECT_EQ(r.CurrentPath(), QString());

  OvVariant v;
  // The second flag makes the key current: it is set here and in the last read, but not in the
  // read between them.
  ASSERT_TRUE(r.StoreValuesEx(QStringLiteral("\\W"), true, true, QStringLiteral("x"), OvOneElementArray(1)));
  EXPECT_EQ(r.CurrentPath(), QStringLiteral("\\W"));
  // The value x was stored in \W only, yet this read succeeds, so true here reports that the key
  // was opened and not that the value exists.
  ASSERT_TRUE(r.ReadValuesEx(QStringLiteral("\\A\\B"), false, false, QStringLiteral("x"), v));
  EXPECT_EQ(r.CurrentPath(), QStringLiteral("\\W"));  // not made current
  ASSERT_TRUE(r.ReadValuesEx(QStringLiteral("\\W"), false, true, QStringLiteral("x"), v));
  EXPECT_EQ(r.ReadString(QStringLiteral("x")), QStringLiteral("1"));
}

TEST_F(Repository, PoolKeepsTwentyAndPushesOutTheOldest) {
  // All 21 repositories live at once, so each needs a storage of its own. That is one more than
  // the pool keeps.
  std::vector<std::unique_ptr<TOvRepository>> repos;
  QStringList ids;
  for (int i = 0; i < 21; ++i) {
    repos.push_back(std::make_unique<TOvRepository>());
    EXPECT_TRUE(repos.back()->Pooled());
    ids << repos.back()->Storage()->Get_Id();
  }
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 21);
  // Released one by one from the first, so the parking order is the order of making. Parking the
  // 21st pushes out ids 0.
  for (auto& r : repos) r.reset();
  TOvStoragePool* pool = OvStoragePool();
  ASSERT_EQ(pool->Count(), 20);
  // The next repository takes the oldest parked one, which is the second made.
  {
    TOvRepository next;
    EXPECT_EQ(next.Storage()->Get_Id(), ids.at(1));
  }
  QStringList parked;
  while (OvComPtr<IOvComStorage> s = OvTakeParkedStorage()) {
    parked << s->Get_Id();
    EXPECT_TRUE(s->Get_FileName().isEmpty());  // parked connections are closed
  }
  // The storage with ids 1 was taken and parked again, so it now stands behind ids 2 to 20. That
  // makes 19 + 1 = 20 entries.
  EXPECT_EQ(parked, ids.mid(2) + QStringList{ids.at(1)});
  EXPECT_FALSE(parked.contains(ids.at(0)));
}

TEST_F(Repository, LocksCarryTheirSpaceAsPrefix) {
  // The space number is padded to five digits, so 42 becomes 00042 and prefixes have equal length.
  TOvLocks one(1), other(42);
  EXPECT_EQ(one.Prefix(), QStringLiteral("00001"));
  EXPECT_EQ(other.Prefix(), QStringLiteral("00042"));
  EXPECT_TRUE(one.TryLock(QStringLiteral("\\K")));
  EXPECT_TRUE(lockedElsewhere(QStringLiteral("\\K")));
  EXPECT_TRUE(other.TryLock(QStringLiteral("\\K")));  // another space, another lock
  TOvLocks same(1);
  // The lock belongs to the object that took it. A second object of the same space is refused
  // until the first releases it.
  EXPECT_FALSE(same.TryLock(QStringLiteral("\\K")));
  one.Release(QStringLiteral("\\K"));
  EXPECT_TRUE(same.TryLock(QStringLiteral("\\K")));
}

TEST_F(Repository, NestedEditsWriteOnceRenewOnceUnlockOnce) {
  TOvCustomDescriptor d;
  ASSERT_TRUE(d.OpenAt(toEdit, 0, QStringLiteral("\\D")));
  const GUID first = d.TimeStamp();
  // Parked after the descriptor was opened, so that the storage calls of the edit go through the
  // counter.
  OvComPtr<CountingStorage> counting = parkCounting();
  d.BeginEdit();
  d.BeginEdit();
  EXPECT_EQ(d.EditCount(), 2);
  EXPECT_TRUE(lockedElsewhere(QStringLiteral("\\D")));
  d.CacheValue(QStringLiteral("A"), OvVariant(5), 3);
  d.CacheValue(QStringLiteral("When"), OvVariant::Date(45000.5), 11);
  // Drops the calls made by BeginEdit, so the counts below belong to the two EndEdit calls.
  counting->calls.clear();
  // Lowers the edit count from 2 to 1. Nothing is written and the lock stays.
  d.EndEdit();
  EXPECT_EQ(counting->total(), 0);
  EXPECT_TRUE(lockedElsewhere(QStringLiteral("\\D")));
  // The outermost end writes both cached values in one call and the new time stamp in a second,
  // then unlocks and empties the cache.
  d.EndEdit();
  EXPECT_EQ(counting->calls.value(QStringLiteral("WriteValuesEx")), 2);  // the values, then the time stamp
  EXPECT_FALSE(lockedElsewhere(QStringLiteral("\\D")));
  EXPECT_EQ(d.EditCount(), 0);
  EXPECT_EQ(d.Cache().GetLocalMemberCount(), 0);
  EXPECT_NE(d.TimeStamp(), first);
  EXPECT_EQ(read(QStringLiteral("\\D"), QStringLiteral("TimeStamp")), OvVariant(OvPackGUID(d.TimeStamp())));
  EXPECT_EQ(read(QStringLiteral("\\D"), QStringLiteral("A")), OvVariant(5));
  EXPECT_EQ(read(QStringLiteral("\\D"), QStringLiteral("When")), OvVariant::Date(45000.5));
  // Harmless on a descriptor open for editing. One opened with toRead raises 1802 instead, as the
  // next test shows.
  d.EndEdit();  // nothing open: nothing happens
  EXPECT_EQ(counting->calls.value(QStringLiteral("WriteValuesEx")), 2);
}

TEST_F(Repository, EditsRefusedWhenReadOnlyOrLockedElsewhere) {
  TOvCustomDescriptor readOnly;
  ASSERT_TRUE(readOnly.OpenAt(toRead, 0, QStringLiteral("\\R")));
  EXPECT_EQ(errorCode([&] { readOnly.BeginEdit(); }), 1801);
  EXPECT_EQ(errorCode([&] { readOnly.EndEdit(); }), 1802);

  // Takes the lock in space 1, the same one BeginEdit needs for this key.
  TOvLocks foreign(1);
  ASSERT_TRUE(foreign.TryLock(QStringLiteral("\\R")));
  TOvCustomDescriptor d;
  ASSERT_TRUE(d.OpenAt(toEdit, 0, QStringLiteral("\\R")));
  EXPECT_EQ(errorCode([&] { d.BeginEdit(); }), 1804);
  // A refused BeginEdit must not raise the count, or a later edit would never become the outermost
  // one and write.
  EXPECT_EQ(d.EditCount(), 0);
  // StoreValue makes an edit of its own and reports the refused lock as false, where BeginEdit
  // throws.
  EXPECT_FALSE(d.StoreValue(QStringLiteral("v"), OvVariant(1), 3));
  EXPECT_TRUE(read(QStringLiteral("\\R"), QStringLiteral("v")).IsEmpty());
  foreign.Release(QStringLiteral("\\R"));
  EXPECT_FALSE(lockedElsewhere(QStringLiteral("\\R")));  // the refused edits kept nothing locked
  EXPECT_TRUE(d.StoreValue(QStringLiteral("v"), OvVariant(QStringLiteral("text")), 1));
  EXPECT_EQ(read(QStringLiteral("\\R"), QStringLiteral("v")), OvVariant(QStringLiteral("text")));
  EXPECT_FALSE(lockedElsewhere(QStringLiteral("\\R")));
}

TEST_F(Repository, TimeStampConflictFoundByLoading) {
  struct { int answer; bool traced; int reloads; } cases[] = {{0, true, 0}, {1, false, 0}, {2, false, 1}};
  for (const auto& c : cases) {
    Resolving d;
    d.answer = c.answer;
    ASSERT_TRUE(d.OpenAt(toEdit, 0, QStringLiteral("\\C")));
    d.BeginEdit();
    // Opening and beginning the edit may already have reloaded, so only the difference is
    // compared.
    const int reloadsBefore = d.reloads;
    const GUID theirs = OvCreateGuid();
    // Another repository replaces the stamp while the edit is open, as a second user saving the
    // same key would.
    write(QStringLiteral("\\C"), QStringLiteral("TimeStamp"), OvVariant(OvPackGUID(theirs)));
    const TraceMark mark;
    d.LoadTimeStamp();
    EXPECT_EQ(d.asked, 1) << c.answer;  // a reload of answer 2 does not meet it again
    EXPECT_EQ(d.reloads - reloadsBefore, c.reloads) << c.answer;
    EXPECT_EQ(mark.since().join(u'|').contains(QStringLiteral("(1803)")), c.traced) << c.answer;
    // Whatever the answer, the stamp found in storage is taken over. That is why the second load
    // finds no conflict.
    EXPECT_EQ(d.TimeStamp(), theirs);
    d.LoadTimeStamp();  // nothing changed since
    EXPECT_EQ(d.asked, 1);
    // Ends the edit so that the key is unlocked for the next case, which uses the same path.
    d.EndEdit();
  }
}

TEST_F(Repository, FetchedValuesComeFromTheCacheOnceRead) {
  write(QStringLiteral("\\F"), QStringLiteral("N"), OvVariant(7));
  write(QStringLiteral("\\F"), QStringLiteral("Money"), OvVariant(12.345678));
  TOvCustomDescriptor d;
  ASSERT_TRUE(d.OpenAt(toBrowse, 0, QStringLiteral("\\F")));
  OvComPtr<CountingStorage> counting = parkCounting();
  TOvParameter* n = d.FetchValue(QStringLiteral("N"), 3);
  EXPECT_EQ(n->AsInteger(), 7);
  EXPECT_GT(counting->total(), 0);
  counting->calls.clear();
  // Cached names compare without case, and the same parameter object comes back with no storage
  // call.
  EXPECT_EQ(d.FetchValue(QStringLiteral("n"), 3), n);
  EXPECT_EQ(counting->total(), 0);
  // Fetched as type 7, the number is rounded to four decimals: 12.345678 * 10000 = 123456.78,
  // which gives the raw value 123457.
  EXPECT_EQ(d.FetchValue(QStringLiteral("Money"), 7)->AsCurrency(), OvCurrency::FromRaw(123457));
  // A value that is not stored still yields a parameter, so callers get an empty text and not a
  // null pointer.
  TOvParameter* missing = d.FetchValue(QStringLiteral("Missing"), 1);
  EXPECT_EQ(missing->AsString(), QString());
}

TEST_F(Repository, DeactivateEndsAnEditWithoutWriting) {
  TOvCustomDescriptor d;
  ASSERT_TRUE(d.OpenAt(toEdit, 0, QStringLiteral("\\E")));
  d.BeginEdit();
  d.CacheValue(QStringLiteral("x"), OvVariant(1), 3);
  // Closes the descriptor, drops the edit count to 0 and frees the lock, and the cached x is never
  // written.
  d.Deactivate();
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(d.EditCount(), 0);
  EXPECT_FALSE(lockedElsewhere(QStringLiteral("\\E")));
  OvComPtr<CountingStorage> counting = parkCounting();
  d.EndEdit();
  EXPECT_EQ(counting->calls.value(QStringLiteral("WriteValuesEx")), 0);
}

TEST_F(Repository, StreamedDescriptorWithoutARecordTakesDefaults) {
  const GUID id = OvCreateGuid();
  const QString key = QStringLiteral("\\PERSISTENCE\\CLASSES\\") + OvPackGUID(id);
  // In both cases the key exists and only its record is unusable, so opening succeeds and the
  // fields take defaults. A missing key, tried last, makes opening fail.
  struct { const char* what; OvVariant data; bool open; } cases[] = {
      {"text instead of a record", OvVariant(QStringLiteral("no record")), true},
      {"empty", OvVariant(), true},
  };
  for (const auto& c : cases) {
    write(key, QStringLiteral("Data"), c.data);
    TOvPersistClassDescriptor d;
    // Filled beforehand, so the checks below tell a reset field from one that was merely never
    // touched.
    d.PersistClassName = QStringLiteral("before");
    d.ClassGuid = id;
    EXPECT_EQ(d.OpenDescriptor(id, toBrowse), c.open) << c.what;
    EXPECT_TRUE(d.IsOpen()) << c.what;
    EXPECT_EQ(d.PersistClassName, QString()) << c.what;
    EXPECT_TRUE(d.ClassGuid.isNull()) << c.what;
  }
  TOvPersistClassDescriptor missing;
  EXPECT_FALSE(missing.OpenDescriptor(OvCreateGuid(), toBrowse));  // no key: deactivated
  EXPECT_FALSE(missing.IsOpen());
}
