// The concrete descriptors on the real storage module, and their records.
#include "RepoTestSupport.h"

#include "OvAnsi.h"
#include "uMixFunc.h"
#include "uRepObj.h"

#include <QBuffer>

// Descriptors are saved into a repository and read back through a second object, so the values
// compared must have passed through storage. The fixture tests share the helpers that open, save
// and read raw records, and each starts from a fresh repository. The record tests work on bytes
// alone: they register the stream classes first, build the expected bytes with bytesOf and compare
// them with what a descriptor saves or loads.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {
class Descriptors : public ::testing::Test {
protected:
  void SetUp() override {
    useRepoMessages();
    repo = OvFreshTestRepository();
  }
  // Reads the stored value through a plain repository under root 0, bypassing the descriptor
  // classes, so a test sees the record as it lies in storage. A failed read gives an empty
  // variant.
  static OvVariant rawData(const QString& key) {
    TOvRepository r;
    r.SetRootKey(0);
    OvVariant v;
    return r.ReadValuesEx(key, false, false, QStringLiteral("Data"), v) ? OvFirstElement(v) : OvVariant();
  }
  // Writes a streamed descriptor as a program does: an edit in write mode.
  template <class D>
  static void save(D& d) {
    // The fields are already set when the edit begins. Ending this single edit is what writes
    // them, so the two calls must stay paired.
    d.BeginEdit();
    d.EndEdit();
  }
  OvTestRepository repo;
};

// The bytes a writer makes.
template <class F>
QByteArray bytesOf(F&& write) {
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  {
    // The inner block ends the writer's life before b.data() is read, so bytes it may still buffer
    // have reached b.
    TOvWriter w(b);
    write(w);
  }
  return b.data();
}

// Data1 carries n and the last eight bytes are fixed, so different numbers give different
// identifiers that a test can name again later.
GUID guidOf(int n) {
  GUID g;
  g.Data1 = uint32_t(n);
  g.Data4 = {9, 8, 7, 6, 5, 4, 3, 2};
  return g;
}
} // namespace

TEST_F(Descriptors, ClassRegistration) {
  const GUID registered = guidOf(1), unknown = guidOf(2);
  // The true and false come back below as Internal and Remote. Opposite values make a swap of the
  // two visible.
  registerClass(registered, true, false, QStringLiteral("mods/x.so"));
  TOvClassDescriptor d;
  ASSERT_TRUE(d.OpenClass(registered, toBrowse));
  EXPECT_EQ(d.KeyPath(), u'\\' + OvPackGUID(registered));
  EXPECT_EQ(d.RootKey(), 3);
  EXPECT_TRUE(d.Internal);
  EXPECT_FALSE(d.Remote);
  EXPECT_EQ(d.ModulePath, QStringLiteral("mods/x.so"));
  // Both reading modes must refuse an unknown class and leave the descriptor closed, with its
  // fields empty.
  for (TOvTypeOpen mode : {toBrowse, toRead}) {
    TOvClassDescriptor missing;
    EXPECT_FALSE(missing.OpenClass(unknown, mode));
    EXPECT_TRUE(missing.ClassId.isNull());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.ModulePath.isEmpty());
  }
  TOvRepository r;
  r.SetRootKey(3);
  // With false, OpenKey opens existing keys only, so success here would mean that a refused
  // OpenClass had created the key.
  EXPECT_FALSE(r.OpenKey(u'\\' + OvPackGUID(unknown), false));  // reading made no key
}

TEST_F(Descriptors, SqlClassDescriptorRoundTrip) {
  const GUID cls = guidOf(3);
  {
    TOvPersistSQLClassDescriptor d;
    // Nothing is stored yet for this engine and class. The toWrite mode lets the save create the
    // key, while toBrowse fails on a missing one, as the end of the test shows.
    d.Open(QStringLiteral("INTERBASE"), cls, toWrite);
    d.SqlText1 = QStringLiteral("SELECT ID FROM {F}Invoices");
    d.SqlText2 = QStringLiteral("INSERT ...");
    // SqlText3 stays unset, so reading back shows that a gap returns as an empty text and does not
    // shift the later ones. The Czech letters check that text outside ASCII survives the record.
    d.SqlText5 = QStringLiteral("Žluťoučký");
    // AddOfType takes the type code first and the kind last; both are checked after reading.
    d.SqlParams1().AddOfType(1, QStringLiteral("Name"), 1)->SetAsString(QStringLiteral("x"));
    TOvParameter* list = d.SqlParams2().AddOfType(22, QStringLiteral("List"), 0);
    // N is added below List and not beside it, so the record has to keep a tree of parameters and
    // a negative number.
    list->AddOfType(3, QStringLiteral("N"), 2)->SetAsInteger(-4);
    save(d);
  }
  // The whole descriptor is kept as one byte array in the Data value, not as a value for each
  // field.
  EXPECT_TRUE(rawData(QStringLiteral("\\PERSISTENCE\\ENGINES\\INTERBASE\\CLASSES\\") + OvPackGUID(cls)).IsArray());
  TOvPersistSQLClassDescriptor r;
  ASSERT_TRUE(r.Open(QStringLiteral("INTERBASE"), cls, toBrowse));
  EXPECT_EQ(r.StreamVersion(), 1);
  EXPECT_EQ(r.GetCmdAllIDs(), QStringLiteral("SELECT ID FROM {F}Invoices"));
  EXPECT_EQ(r.SqlText2, QStringLiteral("INSERT ..."));
  EXPECT_EQ(r.SqlText3, QString());
  EXPECT_EQ(r.SqlText5, QStringLiteral("Žluťoučký"));
  ASSERT_EQ(r.SqlParams1().GetLocalMemberCount(), 1);
  EXPECT_EQ(r.SqlParams1().GetParam(0)->Name(), QStringLiteral("Name"));
  EXPECT_EQ(r.SqlParams1().GetParam(0)->Kind(), 1);
  EXPECT_EQ(r.SqlParams1().GetParam(0)->AsString(), QStringLiteral("x"));
  ASSERT_EQ(r.SqlParams2().GetLocalMemberCount(), 1);
  // The search starts at List, the single member of SqlParams2, and so proves that the nesting was
  // kept. The assertion after it guards the dereferences.
  const TOvParameter* n = r.SqlParams2().GetParam(0)->FindParam(QStringLiteral("N"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->TypeCode(), 3);
  EXPECT_EQ(n->AsInteger(), -4);

  TOvPersistSQLClassDescriptor other;
  // Engine name and class are both part of the key path, so changing either one leads to a key
  // that does not exist.
  EXPECT_FALSE(other.Open(QStringLiteral("SQLITE"), cls, toBrowse));
  EXPECT_FALSE(other.Open(QStringLiteral("INTERBASE"), guidOf(4), toBrowse));
}

TEST_F(Descriptors, ConnectionRecordNeverHoldsThePasswordInClear) {
  const GUID id = guidOf(5);
  const QString secret = QStringLiteral("Tajné heslo 123");
  {
    TOvConnectionDescriptor c;
    c.OpenDescriptor(id, toWrite);
    c.ConnectionName = QStringLiteral("Firma a.s.");
    c.ConnectionGuid = id;
    // The field holds the text in clear. Only the stored record must differ, and reading the
    // descriptor back must restore it.
    c.ProtectedText = secret;
    c.ConnectionFlag2 = true;
    c.ConnectionText = QStringLiteral("sqlite:/data/firma.db");
    save(c);
  }
  const QByteArray record = rawData(QStringLiteral("\\PERSISTENCE\\CONNECTIONS\\") + OvPackGUID(id)).ArrayBytes();
  // An empty record contains none of the searched texts, and the loop below would then pass
  // without proving anything.
  ASSERT_FALSE(record.isEmpty());
  // The whole text is searched in ANSI and in UTF-8. The two fragments are plain ASCII, the same
  // bytes in both encodings, so a partly readable text is found too.
  for (const QByteArray& clear : {OvToAnsi(secret), secret.toUtf8(), QByteArray("heslo"), QByteArray("123")})
    EXPECT_FALSE(record.contains(clear)) << clear.toStdString();

  TOvConnectionDescriptor r;
  ASSERT_TRUE(r.OpenDescriptor(id, toBrowse));
  EXPECT_EQ(r.ConnectionName, QStringLiteral("Firma a.s."));
  EXPECT_EQ(r.ConnectionGuid, id);
  EXPECT_EQ(r.ProtectedText, secret);
  // One flag is left false and the other set, which shows that the record keeps them apart.
  EXPECT_FALSE(r.ConnectionFlag1);
  EXPECT_TRUE(r.ConnectionFlag2);
  EXPECT_EQ(r.ConnectionText, QStringLiteral("sqlite:/data/firma.db"));
}

TEST_F(Descriptors, ConnectionsIteratorListsStoredConnectionsInNameOrder) {
  // Saved in the order 0x30, 0x10, 0x20, so a list in order of saving would fail. Each name is the
  // packed GUID, and sorting those texts gives the expected list.
  QList<GUID> ids = {guidOf(0x30), guidOf(0x10), guidOf(0x20)};
  for (const GUID& id : ids) {
    TOvConnectionDescriptor c;
    c.OpenDescriptor(id, toWrite);
    c.ConnectionName = OvPackGUID(id);
    c.ConnectionGuid = id;
    save(c);
  }
  {
    // The key lies among the connections but has no record. The iterator must pass over it, so the
    // count stays 3.
    TOvRepository r;  // a key that is no connection
    r.SetRootKey(0);
    ASSERT_TRUE(r.OpenKey(QStringLiteral("\\PERSISTENCE\\CONNECTIONS\\Notes"), true));
  }
  TOvPersistConnectionsIterator it;
  it.Refresh();
  QStringList listed, expected;
  for (int i = 0; i < it.Count(); ++i) listed << it.GetItems(i)->ConnectionName;
  for (const GUID& id : ids) expected << OvPackGUID(id);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  it.Refresh();
  EXPECT_EQ(it.Count(), 3);  // refilled, not appended
}

TEST(DescriptorRecords, AppModuleLayout) {
  OvRegisterDescriptorClasses();
  TOvAppModulDescriptor m;
  // DetailText2 is left unset below. It is still written as an empty string, since fields in the
  // record are known by position alone.
  m.Bitmaps = {guidOf(1), guidOf(2)};
  m.DetailText1 = QStringLiteral("a");
  m.DetailText3 = QStringLiteral("c");
  m.ModuleGuid = guidOf(3);
  m.ModuleText1 = QStringLiteral("t1");
  // A value above 1 shows that this field is kept as a whole byte and not reduced to true or
  // false.
  m.ModuleFlag1 = 0xAB;
  m.ModuleFlag2 = true;
  m.ModuleText2 = QStringLiteral("t2");
  m.ModuleFlag3 = false;
  m.ModuleText3 = QStringLiteral("t3");
  m.ModuleNumber = -9;
  const QByteArray expected = bytesOf([](TOvWriter& w) {
    // The record opens with the stream identifier of its class. The values 1 and 0 then enclose
    // the bitmap strings, which have no count before them.
    w.WriteInteger(24);
    w.WriteValue(1);
    w.WriteString(OvPackGUID(guidOf(1)));
    w.WriteString(OvPackGUID(guidOf(2)));
    w.WriteValue(0);
    for (const char* t : {"a", "", "c"}) w.WriteString(QString::fromLatin1(t));
    // The module GUID goes in as 16 raw bytes, unlike the bitmaps, which are packed texts.
    w.Write(guidOf(3).bytes().data(), 16);
    w.WriteString(QStringLiteral("t1"));
    w.WriteBoolean(true);  // ModuleFlag2 before the raw ModuleFlag1
    w.WriteByte(0xAB);
    w.WriteString(QStringLiteral("t2"));
    w.WriteBoolean(false);
    w.WriteString(QStringLiteral("t3"));
    w.WriteInteger(-9);
  });
  EXPECT_EQ(m.SaveToByteArray().ArrayBytes(), expected);
  TOvAppModulDescriptor back;
  // Loading starts from the bytes built by hand, so an error made alike in saving and loading
  // cannot hide.
  back.LoadFromByteArray(OvVariant::ByteArray(expected));
  EXPECT_EQ(back.Bitmaps[1], guidOf(2));
  EXPECT_EQ(back.ModuleFlag1, 0xAB);
  EXPECT_TRUE(back.ModuleFlag2);
  EXPECT_EQ(back.ModuleNumber, -9);
}

TEST(DescriptorRecords, SiteWithExtraBitmapsAndNoVersion) {
  OvRegisterDescriptorClasses();
  // Three bitmap entries: the third is read and dropped.
  const QByteArray bytes = bytesOf([](TOvWriter& w) {
    w.WriteInteger(61);
    w.WriteValue(1);
    for (int i : {1, 2, 3}) w.WriteString(OvPackGUID(guidOf(i)));
    w.WriteValue(0);
    for (const char* t : {"d1", "d2", "d3"}) w.WriteString(QString::fromLatin1(t));
    w.WriteBoolean(true);
    w.WriteString(QStringLiteral("s1"));
    w.WriteString(QStringLiteral("s2"));
    w.WriteInteger(77);
  });
  TOvSiteDescriptor s;
  s.LoadFromByteArray(OvVariant::ByteArray(bytes));
  EXPECT_EQ(s.Bitmaps[0], guidOf(1));
  EXPECT_EQ(s.Bitmaps[1], guidOf(2));
  EXPECT_EQ(s.DetailText3, QStringLiteral("d3"));
  EXPECT_TRUE(s.SiteFlag);
  EXPECT_EQ(s.SiteText1, QStringLiteral("s1"));
  EXPECT_EQ(s.SiteText2, QStringLiteral("s2"));
  EXPECT_EQ(s.SiteNumber, 77);
  // Written back it has the two bitmaps only.
  TOvSiteDescriptor again;
  again.LoadFromByteArray(s.SaveToByteArray());
  EXPECT_EQ(again.SiteNumber, 77);
  EXPECT_EQ(s.SaveToByteArray().ArrayBytes().size(), bytes.size() - (2 + 26));  // a tagged 26-character string less
  // Defaults must clear the bitmaps and detail texts as well as the site's own fields.
  s.SetDefaults();
  EXPECT_TRUE(s.Bitmaps[0].isNull());
  EXPECT_TRUE(s.SiteText2.isEmpty());
  EXPECT_EQ(s.SiteNumber, 0);
  EXPECT_TRUE(s.DetailText1.isEmpty());
}

TEST(DescriptorRecords, StreamClassIdentifiers) {
  OvRegisterDescriptorClasses();
  // These numbers stand at the front of stored records, as 24 and 61 do above. Changing one would
  // cut existing records off from their class. The lookup is checked both ways, and classes are
  // compared by address.
  struct { int32_t id; const TOvClass* cls; } cases[] = {
      {24, &TOvAppModulDescriptor::StaticClass()},          {61, &TOvSiteDescriptor::StaticClass()},
      {75, &TOvPersistClassDescriptor::StaticClass()},      {76, &TOvPersistConnectionDescriptor::StaticClass()},
      {77, &TOvPersistSQLClassDescriptor::StaticClass()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OvFindStreamClass(c.id), c.cls) << c.id;
    EXPECT_EQ(OvStreamIdOf(*c.cls), c.id);
  }
}
