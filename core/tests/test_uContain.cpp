/*
 * Exercises keyed buckets and the collections that own them. The first tests check how a bucket
 * converts its key, by table and by value; the next ones check ownership, notification, order and
 * duplicate rules in the plain and the sorted collection. A bucket reports a key change to its
 * owner, and a sorted owner reacts by sorting again. The remaining tests cover a collection shared
 * by threads behind a reentrant lock, and copying, which has to preserve the dynamic class of a
 * bucket. The small bucket classes defined first supply the changing keys and derived types these
 * tests need.
 */
#include "ErrorCode.h"
#include "uContain.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {
std::unique_ptr<TOvBucket> bucket(const QString& key) { return OvMakeBucket({TVarRec::AnsiString(key)}); }

// A bucket whose key text can change; it tells its owner when it does.
class TTextBucket : public TOvBucket {
public:
  // The text is stored twice: as the fixed key of the base class and in FText, which KeyText
  // returns and which may change later.
  explicit TTextBucket(const QString& text) : TOvBucket(TVarRec::AnsiString(text)), FText(text) {}
  QString KeyText() const override { return FText; }
  // Changes the text without telling the owner, unlike Rename. Exchange in a sorted collection
  // swaps texts and sorts afterwards by itself.
  void SetKeyText(const QString& text) override { FText = text; }
  void Rename(const QString& text) {
    FText = text;
    // Sent after the text has changed, since the owner sorts by the new KeyText. A bucket outside
    // a collection has no owner to tell.
    if (Owner()) Owner()->BucketNotify(this, baKeyChanged);
  }
  // Copies the current text, not the key given at construction, so a renamed bucket is duplicated
  // under its new name.
  std::unique_ptr<TOvBucket> Duplicate() const override { return std::make_unique<TTextBucket>(FText); }

private:
  QString FText;
};

// Descendants that add behaviour but no state, as the object manager's
// class and module buckets do: they declare their class and inherit Duplicate.
class TClassBucket : public TOvBucket {
  OV_DECLARE_BUCKET_CLASS(TClassBucket)
public:
  using TOvBucket::TOvBucket;
  // The leading # makes the class visible in the key text: a copy that came out as the base class
  // would lose it.
  QString KeyText() const override { return u'#' + KeyAsString(); }
};
OV_IMPLEMENT_BUCKET_CLASS(TClassBucket, TOvBucket)

class TModuleBucket : public TClassBucket {
  OV_DECLARE_BUCKET_CLASS(TModuleBucket)
public:
  using TClassBucket::TClassBucket;
};
OV_IMPLEMENT_BUCKET_CLASS(TModuleBucket, TClassBucket)

// A descendant that forgot to declare its class.
class TUndeclaredBucket : public TOvBucket {
public:
  using TOvBucket::TOvBucket;
};

// Lists the key texts in collection order, so that order and contents can be checked in one
// comparison.
QStringList keys(const TOvContainer& c) {
  QStringList out;
  for (int i = 0; i < c.Count(); ++i) out << c.Items(i)->KeyText();
  return out;
}
}  // namespace

TEST(OvBucket, KeyConversionsByTag) {
  QObject object;
  object.setObjectName("o");
  char text[] = "pchar";
  const char16_t wide[] = u"šx€";
  auto iface = std::make_shared<int>(5);
  // which conversions each tag allows, in the order of the column list below
  const char* columns = "int bool char float string pointer pchar object class wchar wstring currency variant iface";
  // A row is read against the column list. For the integer 7, "10011100000110" has ones at places
  // 1, 4, 5, 6, 12 and 13, so int, float, string, pointer, currency and variant are allowed, and
  // the other eight must be refused.
  struct Case {
    TVarRec key;
    const char* allowed;  // one letter per column
  } cases[] = {
      {TVarRec::Integer(7), "10011100000110"},
      {TVarRec::Boolean(true), "01001000000010"},
      {TVarRec::Char('\xE8'), "10101000000010"},
      {TVarRec::Extended(2.5), "10011000000110"},
      {TVarRec::ShortString("s"), "00001000000010"},
      {TVarRec::Pointer(&object), "00001111000001"},
      {TVarRec::PChar(text), "00001110000000"},
      {TVarRec::Object(&object), "00001101000000"},
      {TVarRec::Class(&QObject::staticMetaObject), "00001100100000"},
      {TVarRec::WideChar(u'ž'), "00001000011010"},
      {TVarRec::PWideChar(wide), "00001100001000"},
      {TVarRec::AnsiString("a"), "00001110000010"},
      {TVarRec::Currency(OvCurrency::FromRaw(25000)), "00011000000110"},
      {TVarRec::Variant(OvVariant(3)), "11011000001110"},
      {TVarRec::Interface(iface), "00000100000011"},
      {TVarRec::WideString(QStringLiteral("w€")), "00001100001010"},
  };
  // The order must match the column names and the digits of the table; a conversion added here
  // needs a new column in both.
  const std::function<void(const TOvBucket&)> ops[] = {
      [](const TOvBucket& b) { b.KeyAsInteger(); },  [](const TOvBucket& b) { b.KeyAsBoolean(); },
      [](const TOvBucket& b) { b.KeyAsChar(); },     [](const TOvBucket& b) { b.KeyAsFloat(); },
      [](const TOvBucket& b) { b.KeyAsString(); },   [](const TOvBucket& b) { b.KeyAsPointer(); },
      [](const TOvBucket& b) { b.KeyAsPChar(); },    [](const TOvBucket& b) { b.KeyAsObject(); },
      [](const TOvBucket& b) { b.KeyAsClass(); },    [](const TOvBucket& b) { b.KeyAsWideChar(); },
      [](const TOvBucket& b) { b.KeyAsWideString(); }, [](const TOvBucket& b) { b.KeyAsCurrency(); },
      [](const TOvBucket& b) { b.KeyAsVariant(); },  [](const TOvBucket& b) { b.KeyAsInterface(); },
  };
  const QStringList names = QString::fromLatin1(columns).split(' ');
  for (const auto& c : cases) {
    TOvBucket b(c.key);
    // Tries each conversion on the same bucket. A permitted one must raise nothing, which
    // errorCode reports as 0, and a refused one must raise 10001.
    for (size_t i = 0; i < std::size(ops); ++i)
      EXPECT_EQ(errorCode([&] { ops[i](b); }), c.allowed[i] == '1' ? 0 : 10001)
          << "tag " << int(c.key.VType) << " " << names[int(i)].toStdString();
  }
}

TEST(OvBucket, KeyValues) {
  TOvBucket f(TVarRec::Extended(2.5));
  // A half rounds to the even neighbour: 2.5 becomes 2, while 3.5 below becomes 4. The variant
  // form of the key is rounded the same way.
  EXPECT_EQ(f.KeyAsInteger(), 2);
  EXPECT_EQ(f.KeyAsFloat(), 2.5);
  // Currency is held as a whole number of ten-thousandths, so 2.5 is 25000. 1.23456 would be
  // 12345.6 and is rounded to 12346.
  EXPECT_EQ(f.KeyAsCurrency().Raw, 25000);
  // The decimal separator is a comma, here and for currency.
  EXPECT_EQ(f.KeyAsString(), "2,5");
  EXPECT_EQ(f.KeyAsVariant(), OvVariant(2));
  EXPECT_EQ(TOvBucket(TVarRec::Extended(3.5)).KeyAsInteger(), 4);
  EXPECT_EQ(TOvBucket(TVarRec::Extended(1.23456)).KeyAsCurrency().Raw, 12346);

  EXPECT_EQ(TOvBucket(TVarRec::Boolean(false)).KeyAsString(), "false");
  // A single char is a Windows-1250 byte: E8 reads as č in text but stays E8 as a number.
  EXPECT_EQ(TOvBucket(TVarRec::Char('\xE8')).KeyAsString(), QStringLiteral("č"));
  EXPECT_EQ(TOvBucket(TVarRec::Char('\xE8')).KeyAsInteger(), 0xE8);
  EXPECT_EQ(TOvBucket(TVarRec::Currency(OvCurrency::FromRaw(-15000))).KeyAsString(), "-1,5");
  // The plain string form is limited to Windows-1250, so a character it lacks turns into a
  // question mark; the wide form keeps it.
  EXPECT_EQ(TOvBucket(TVarRec::WideString(QStringLiteral("a中"))).KeyAsString(), "a?");
  EXPECT_EQ(TOvBucket(TVarRec::WideString(QStringLiteral("a中"))).KeyAsWideString(), QStringLiteral("a中"));
  EXPECT_EQ(TOvBucket(TVarRec::Integer(-3)).KeyAsVariant(), OvVariant(-3));
  EXPECT_EQ(TOvBucket(TVarRec::AnsiString("x")).KeyAsVariant().VarType(), varString);
  // Pointers print in hex, padded to the full pointer width: with 8-byte pointers that is 14 zeros
  // and then AB.
  EXPECT_EQ(TOvBucket(TVarRec::Pointer(reinterpret_cast<void*>(0xAB))).KeyAsString(),
            QString(int(2 * sizeof(void*)) - 2, u'0') + "AB");
  EXPECT_STREQ(TOvBucket(TVarRec::AnsiString(QStringLiteral("ř"))).KeyAsPChar(), "\xF8");
  QObject o;
  // Objects and classes give their class name as the key text.
  EXPECT_EQ(TOvBucket(TVarRec::Object(&o)).KeyAsString(), "QObject");
  EXPECT_EQ(TOvBucket(TVarRec::Class(&QTimer::staticMetaObject)).KeyAsString(), "QTimer");
  auto iface = std::make_shared<int>(1);
  {
    TOvBucket b(TVarRec::Interface(iface));
    auto counted = b.KeyAsInterface();
    EXPECT_EQ(iface.use_count(), 3);  // ours, the bucket's, the one handed out
  }
  // Leaving the scope releases both the bucket's reference and the one handed out.
  EXPECT_EQ(iface.use_count(), 1);

  // owned copies: the bucket keeps its text when the caller's changes
  QString source = "abc";
  TOvBucket owned(TVarRec::AnsiString(source));
  source[0] = u'X';
  EXPECT_EQ(owned.KeyText(), "abc");

  int a = 0, b = 0;
  owned.Notify(1, 2);  // nothing set: nothing happens
  owned.OnNotify = [&](int x, int y) { a = x; b = y; };
  owned.Notify(4, 5);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(owned.Duplicate()->KeyText(), "abc");
}

TEST(OvCollection, OwnershipAndNotifications) {
  TOvBasicCollection c, other;
  QList<std::pair<QString, int>> log;
  // The callback records the key text with the action, where 0 is an addition and 1 a removal.
  c.SetOnBucketNotify([&](TOvBucket* b, int action) { log.append({b->KeyText(), action}); });
  int changes = 0;
  c.OnChange = [&](TOvContainer* sender) {
    EXPECT_EQ(sender, &c);
    ++changes;
  };
  auto first = bucket("one");
  TOvBucket* one = first.get();
  // Add returns the index and empties the caller's pointer when it accepts the bucket.
  EXPECT_EQ(c.Add(std::move(first)), 0);
  EXPECT_EQ(first, nullptr);  // taken
  EXPECT_EQ(one->Owner(), &c);
  c.Add(bucket("two"));
  EXPECT_EQ(c.Add(one), 0);  // already here: not listed twice
  EXPECT_EQ(c.Count(), 2);

  other.Add(one);  // moves over
  EXPECT_EQ(keys(c), QStringList{"two"});
  EXPECT_EQ(one->Owner(), &other);
  // The second Add of "one" leaves no trace here, while its move to the other collection is
  // reported as a removal.
  EXPECT_EQ(log, (QList<std::pair<QString, int>>{{"one", 0}, {"two", 0}, {"one", 1}}));

  delete one;  // destroying a bucket takes it out of its collection
  EXPECT_EQ(other.Count(), 0);

  // Reset so that the checks below see the effect of Delete alone.
  changes = 0;
  log.clear();
  c.Delete(c.Count() - 1);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(log.isEmpty());  // a deleted bucket does not notify again
  // An index out of range throws here, in contrast to the tree nodes, which answer null.
  EXPECT_THROW(c.Items(0), EListError);
  EXPECT_THROW(c.Delete(0), EListError);
  EXPECT_THROW(c.First(), EListError);
}

TEST(OvCollection, BasicListOperations) {
  TOvBasicCollection c;
  for (const char* k : {"b", "c", "a"}) c.Add(bucket(k));
  // The raw pointer form takes ownership, hence release().
  c.Insert(0, bucket("z").release());
  EXPECT_EQ(keys(c), QStringList({"z", "b", "c", "a"}));
  // From z, b, c, a the exchange makes a, b, c, z, and moving the first entry to index 2 gives b,
  // c, a, z.
  c.Exchange(0, 3);
  c.Move(0, 2);
  EXPECT_EQ(keys(c), QStringList({"b", "c", "a", "z"}));
  EXPECT_EQ(c.ItemByKey("c"), c.Items(1));
  // The plain collection compares keys exactly, including case.
  EXPECT_EQ(c.ItemByKey("C"), nullptr);
  EXPECT_EQ(c.First()->KeyText(), "b");
  EXPECT_EQ(c.Last()->KeyText(), "z");
  // Remove returns the index at which the bucket stood, or -1 when there is nothing to remove.
  EXPECT_EQ(c.Remove(c.Items(2)), 2);
  EXPECT_EQ(c.Remove(nullptr), -1);
  c.Sort();
  EXPECT_EQ(keys(c), QStringList({"b", "c", "z"}));

  auto copy = c.Duplicate();
  EXPECT_EQ(keys(*copy), keys(c));
  EXPECT_NE(copy->Items(0), c.Items(0));
  // AddFrom adds copies, which is why clearing this collection later leaves the three buckets of
  // the other untouched.
  c.AddFrom(*copy);
  EXPECT_EQ(c.Count(), 6);
  c.ClearAll();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(copy->Count(), 3);
}

TEST(OvSortedCollection, DuplicatesAndCaseInsensitiveSearch) {
  TOvSortedCollection ignore(dupIgnore);
  ignore.Add(bucket("ABC"));
  auto second = bucket("aBc");
  // The duplicate differs in case alone. Add returns the index of the entry already there, so a
  // caller must look at its pointer to learn whether the bucket was taken.
  EXPECT_EQ(ignore.Add(std::move(second)), 0);
  ASSERT_NE(second, nullptr);  // not taken: the caller keeps it
  EXPECT_EQ(ignore.Count(), 1);

  TOvSortedCollection accept(dupAccept);
  accept.Add(bucket("ABC"));
  accept.Add(bucket("aBc"));
  EXPECT_EQ(accept.Count(), 2);
  EXPECT_EQ(accept.ItemByKey("abc"), accept.Items(0));  // the one that sorts first

  TOvSortedCollection error(dupError);
  error.Add(bucket("ABC"));
  try {
    error.Add(bucket("abc"));
    FAIL();
  } catch (const OvError& e) {
    EXPECT_EQ(e.Code, 10002);
    EXPECT_EQ(e.Level, 1);
  }
  // The refused bucket must not stay in the list after the error.
  EXPECT_EQ(error.Count(), 1);
  EXPECT_EQ(TOvSortedCollection().Duplicates(), dupIgnore);
}

TEST(OvSortedCollection, KeepsLocaleOrderAndFindsTheLeftmost) {
  TOvSortedCollection c(dupAccept);
  // Holds "b" twice plus "B", and "a" plus "A", so finding the leftmost of several equal keys is
  // really put to the test.
  const QStringList input = {"d", "B", QStringLiteral("č"), "a", "c", "A", "b", "ch", "e", "b"};
  for (const QString& k : input) c.Add(bucket(k));
  const QStringList sorted = keys(c);
  EXPECT_EQ(sorted.size(), input.size());
  // Neighbours are checked with the locale's own comparison, not against a fixed list, so the
  // position of "ch" may depend on the locale.
  for (int i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].localeAwareCompare(sorted[i]), 0) << i;
  EXPECT_LT(sorted.indexOf("c"), sorted.indexOf(QStringLiteral("č")));
  EXPECT_LT(sorted.indexOf(QStringLiteral("č")), sorted.indexOf("d"));
  for (const QString& k : input) {
    // Searches in upper case, so lower-case entries are found only if case is ignored.
    TOvBucket* found = c.ItemByKey(k.toUpper());
    ASSERT_NE(found, nullptr) << k.toStdString();
    EXPECT_EQ(found->KeyText().toUpper(), k.toUpper());
    const int at = c.IndexOf(found);  // nothing equal to it stands further left
    EXPECT_TRUE(at == 0 || c.Items(at - 1)->KeyText().toUpper() != k.toUpper()) << k.toStdString();
  }
  EXPECT_EQ(c.ItemByKey("x"), nullptr);
  EXPECT_EQ(TOvSortedCollection().ItemByKey("x"), nullptr);
}

TEST(OvSortedCollection, UpdatesDeferTheSort) {
  TOvSortedCollection c(dupAccept);
  int changes = 0;
  c.OnChange = [&](TOvContainer*) { ++changes; };
  // Until EndUpdate, entries stay in the order added and a search falls back to exact comparison,
  // because a search that relies on order cannot work on an unsorted list.
  c.BeginUpdate();
  for (const char* k : {"c", "A", "b"}) c.Add(bucket(k));
  EXPECT_EQ(keys(c), QStringList({"c", "A", "b"}));
  EXPECT_EQ(c.ItemByKey("a"), nullptr);  // only exact matches while unsorted
  EXPECT_NE(c.ItemByKey("A"), nullptr);
  EXPECT_EQ(changes, 0);
  c.EndUpdate();
  EXPECT_EQ(keys(c), QStringList({"A", "b", "c"}));
  // The three additions are reported as one change.
  EXPECT_EQ(changes, 1);
  EXPECT_NE(c.ItemByKey("a"), nullptr);

  c.Insert(0, bucket("0").release());  // the index is ignored
  EXPECT_EQ(c.Items(0)->KeyText(), "0");
  c.Insert(99, bucket("zz").release());
  EXPECT_EQ(c.Last()->KeyText(), "zz");
  // Has no lasting effect: order is decided by the keys.
  c.Move(0, 2);
  EXPECT_EQ(keys(c), QStringList({"0", "A", "b", "c", "zz"}));

  auto copy = c.Duplicate();
  EXPECT_EQ(keys(*copy), keys(c));
  // The copy keeps the duplicate rule as well, or later additions to it would behave differently.
  EXPECT_EQ(static_cast<TOvSortedCollection&>(*copy).Duplicates(), dupAccept);
}

TEST(OvSortedCollection, KeyChangesResort) {
  TOvSortedCollection c;
  auto* x = new TTextBucket("x");
  c.Add(x);
  c.Add(std::make_unique<TTextBucket>("m"));
  c.Add(std::make_unique<TTextBucket>("a"));
  EXPECT_EQ(keys(c), QStringList({"a", "m", "x"}));
  // Rename notifies the collection, which moves the bucket between a and m without a call to Sort.
  x->Rename("b");
  EXPECT_EQ(keys(c), QStringList({"a", "b", "m"}));
  TOvBucket* wasA = c.Items(0);
  TOvBucket* wasM = c.Items(2);
  // The bucket that was "a" now reads "m" and the other way round, so after sorting the texts
  // stand as before but the two objects have changed places.
  c.Exchange(0, 2);  // swaps the key texts, then sorts again
  EXPECT_EQ(keys(c), QStringList({"a", "b", "m"}));
  EXPECT_EQ(c.Items(0), wasM);
  EXPECT_EQ(c.Items(2), wasA);
  EXPECT_EQ(x->KeyText(), "b");
  EXPECT_EQ(c.ItemByKey("M")->KeyText(), "m");
}

TEST(OvThreadCollection, ReentrantLockSerialisesThreads) {
  auto tc = TOvThreadCollection::Create<TOvSortedCollection>();
  // This lock is kept, and the next line takes a second one, so two unlocks are needed before
  // another thread may enter.
  EXPECT_EQ(static_cast<TOvSortedCollection&>(tc->Lock()).Duplicates(), dupIgnore);
  TOvCollection& again = tc->Lock();  // the holder may lock again
  again.Add(bucket("held"));
  std::atomic<bool> entered{false};
  std::unique_ptr<QThread> other(QThread::create([&] {
    tc->Lock();
    entered = true;
    tc->Unlock();
  }));
  other->start();
  // Gives the other thread time to reach its Lock, so that the check afterwards means something.
  QThread::msleep(50);
  EXPECT_FALSE(entered);
  tc->Unlock();
  QThread::msleep(20);
  EXPECT_FALSE(entered);  // still held once
  tc->Unlock();
  other->wait();
  EXPECT_TRUE(entered);

  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(QThread::create([&, t] {
      for (int i = 0; i < 200; ++i) {
        TOvCollection& c = tc->Lock();
        // The reference is used between Lock and Unlock, which makes the addition and its sorting
        // a single step for the other threads.
        c.Add(bucket(QStringLiteral("%1-%2").arg(t).arg(i)));
        tc->Unlock();
      }
    }));
  for (auto& th : threads) th->start();
  for (auto& th : threads) th->wait();
  // One "held" and 4 x 200 distinct keys make 801; the rule to ignore duplicates drops none of
  // them.
  EXPECT_EQ(tc->Lock().Count(), 801);
  tc->Unlock();
  // ClearAll is called without a lock held by the test.
  tc->ClearAll();
  EXPECT_EQ(tc->Lock().Count(), 0);
  tc->Unlock();
}

TEST(OvBucket, CopiesKeepTheDynamicClass) {
  EXPECT_TRUE(TModuleBucket::StaticClass().InheritsFrom(TClassBucket::StaticClass()));
  EXPECT_TRUE(TModuleBucket::StaticClass().InheritsFrom(TOvBucket::StaticClass()));
  EXPECT_FALSE(TClassBucket::StaticClass().InheritsFrom(TModuleBucket::StaticClass()));
  EXPECT_EQ(TModuleBucket(TVarRec::Integer(1)).ClassName(), "TModuleBucket");

  // Both collection kinds are tried, since either one copies buckets through Duplicate and
  // AddFrom.
  const std::function<std::unique_ptr<TOvCollection>()> makers[] = {
      [] { return std::make_unique<TOvBasicCollection>(); },
      [] { return std::make_unique<TOvSortedCollection>(dupAccept); },
  };
  for (const auto& make : makers) {
    auto source = make();
    source->Add(OvMakeBucket<TOvBucket>({TVarRec::AnsiString("plain")}));
    source->Add(OvMakeBucket<TClassBucket>({TVarRec::AnsiString("class")}));
    source->Add(OvMakeBucket<TModuleBucket>({TVarRec::AnsiString("module")}));
    const auto duplicate = source->Duplicate();
    auto added = make();
    added->AddFrom(*source);
    for (const TOvCollection* copy : {duplicate.get(), added.get()}) {
      ASSERT_EQ(copy->Count(), source->Count());
      for (int i = 0; i < source->Count(); ++i) {
        const TOvBucket& from = *source->Items(i);
        const TOvBucket& to = *copy->Items(i);
        EXPECT_NE(&from, &to);
        // typeid compares the actual C++ type and ClassType the declared class; a copy cut down to
        // its base class would fail both.
        EXPECT_EQ(typeid(to), typeid(from)) << from.KeyText().toStdString();
        EXPECT_EQ(&to.ClassType(), &from.ClassType());
        EXPECT_EQ(to.KeyText(), from.KeyText());
      }
    }
  }

  // Without a class of its own a copy would be an ancestor in disguise.
  TUndeclaredBucket undeclared(TVarRec::AnsiString("u"));
  // Copying must be refused with the name of the class in the message, so that the missing
  // declaration can be found.
  try {
    undeclared.Duplicate();
    ADD_FAILURE() << "no error";
  } catch (const OvException& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("TUndeclaredBucket declares no bucket class")) << e.what();
  }
  TOvBasicCollection holder;
  holder.Add(std::make_unique<TUndeclaredBucket>(TVarRec::AnsiString("u")));
  // The same error has to come through when a whole collection is copied.
  EXPECT_THROW(holder.Duplicate(), OvException);
}
