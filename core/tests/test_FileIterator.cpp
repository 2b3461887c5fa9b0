// Folder walks: options, events, stop requests and the busy rules.
#include "FileIterator.h"
#include "OvTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives each test a fresh folder tree, removed again with the temporary folder. A full walk
// reports five of its files: the three in the root, c.txt and d.bin. The file under .git stays out
// of every expected list, while the hidden .profile is in.
class FileIteratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path();
    OvPutFile(root + "/b.txt", "bb");
    OvPutFile(root + "/A.dat", "a");
    OvPutFile(root + "/.profile", "p");
    OvPutFile(root + "/sub/c.txt", "ccc");
    OvPutFile(root + "/sub/deeper/d.bin", "dddd");
    OvPutFile(root + "/.git/config", "x");
    // A link back to the root must not make the walk endless.
    QFile::link(root, root + "/sub/loop");
  }

  // Runs one walk and returns the reported names in their order; infos, when given, receives the
  // matching details at the same indexes.
  QStringList walk(TFileIteratorOptions options, QList<TFileInfo>* infos = nullptr) {
    TFileIterator it;
    it.SetOptions(options);
    // The trailing slash is deliberate: the names expected with fiPath have a single slash after
    // the root, so it must not be doubled.
    it.SetRootFolder(root + "/");
    QStringList names;
    it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo& info) {
      names << name;
      if (infos) infos->append(info);
    };
    it.Execute();
    return names;
  }

  QTemporaryDir dir;
  QString root;
};

} // namespace

TEST_F(FileIteratorTest, OptionsShapeWhatIsReported) {
  const QString r = root + "/";
  const struct {
    TFileIteratorOptions options;
    QStringList expected;
  } cases[] = {
      {fiPath | fiDetails | fiRecurseFolders,
       {r + ".profile", r + "A.dat", r + "b.txt", r + "sub/c.txt", r + "sub/deeper/d.bin"}},
      {fiPath, {r + ".profile", r + "A.dat", r + "b.txt"}},
      {fiRecurseFolders, {".profile", "A.dat", "b.txt", "c.txt", "d.bin"}},
  };
  // The options are printed on failure, since the loop alone would not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(walk(c.options), c.expected) << c.options;
}

TEST_F(FileIteratorTest, DetailsAreFilledOnlyWhenAsked) {
  // The seconds are even because the packed time keeps them in steps of two.
  const QDateTime stamp(QDate(2021, 3, 4), QTime(13, 14, 16));
  QFile b(root + "/b.txt");
  ASSERT_TRUE(b.open(QIODevice::ReadWrite));
  // Qt sets file times only on an open file, hence the open and close around it.
  ASSERT_TRUE(b.setFileTime(stamp, QFileDevice::FileModificationTime));
  b.close();
  // Without any write permission the file must be reported as read-only.
  QFile::setPermissions(root + "/A.dat", QFileDevice::ReadOwner);

  QList<TFileInfo> infos;
  const QStringList names = walk(fiDetails, &infos);
  ASSERT_EQ(names, (QStringList{".profile", "A.dat", "b.txt"}));
  EXPECT_EQ(infos[2].Size, 2);
  // DOS packing: the year counts from 1980, so 2021 gives 41, followed by month 3, day 4, hour 13,
  // minute 14 and 16 seconds halved to 8.
  EXPECT_EQ(quint32(infos[2].Time), (quint32(41) << 25 | 3u << 21 | 4u << 16 | 13u << 11 | 14u << 5 | 8u));
  EXPECT_EQ(infos[2].Attr & faReadOnly, 0);
  EXPECT_NE(infos[1].Attr & faReadOnly, 0);
  EXPECT_NE(infos[0].Attr & faHidden, 0);

  // walk appends to the list, so the entries of the first walk have to go.
  infos.clear();
  walk(fiPath, &infos);
  for (const TFileInfo& i : infos) EXPECT_TRUE(i.Size == 0 && i.Time == 0 && i.Attr == 0);
}

TEST_F(FileIteratorTest, QueryCanRefuseAndEventsFrameTheWalk) {
  TFileIterator it;
  it.SetRootFolder(root);
  QStringList log;
  it.OnActivate = [&](TFileIterator* s) { log << "activate" << (s->Running() ? "running" : "idle"); };
  it.OnTerminate = [&](TFileIterator*) { log << "terminate"; };
  it.OnAddFileQuery = [&](TFileIterator*, const QString& name, const TFileInfo&, bool& canAdd) {
    // The flag arrives as true, so a handler that leaves it alone accepts the file.
    EXPECT_TRUE(canAdd);
    canAdd = name.endsWith(".txt");
  };
  // The default options include the path, so it is stripped to keep the log independent of the
  // temporary folder.
  it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo&) { log << QFileInfo(name).fileName(); };
  it.Execute();
  // "running" shows that the iterator already counts as busy inside OnActivate. The refused files
  // leave no trace in the log.
  EXPECT_EQ(log, (QStringList{"activate", "running", "b.txt", "c.txt", "terminate"}));
  EXPECT_FALSE(it.Running());
}

TEST_F(FileIteratorTest, StopEndsTheWalkAndAllowsANewOne) {
  TFileIterator it;
  it.SetRootFolder(root);
  QStringList added;
  bool terminated = false;
  it.OnTerminate = [&](TFileIterator*) { terminated = true; };
  it.OnAddFile = [&](TFileIterator* s, const QString& name, const TFileInfo&) {
    added << name;
    // Stops from inside the handler; exactly two names then show that no further file is reported
    // after the request.
    if (added.size() == 2) s->Stop();
  };
  it.Execute();
  EXPECT_EQ(added.size(), 2);
  EXPECT_TRUE(terminated);
  EXPECT_FALSE(it.Running());
  // The full walk of five files below would fall short if this left a stop request pending.
  it.Stop(); // no effect while idle
  added.clear();
  it.OnAddFile = [&](TFileIterator*, const QString& name, const TFileInfo&) { added << name; };
  it.Execute();
  EXPECT_EQ(added.size(), 5);
}

TEST_F(FileIteratorTest, BusyIteratorRefusesChangesAndRestarts) {
  TFileIterator it;
  it.SetRootFolder(root);
  QStringList messages;
  // The attempts are made from OnActivate because the iterator is busy there, and the walk still
  // has to run to its end afterwards.
  it.OnActivate = [&](TFileIterator* s) {
    const std::function<void()> attempts[] = {
        [&] { s->SetOptions(fiPath); }, [&] { s->SetRootFolder("/tmp"); }, [&] { s->Execute(); }};
    for (const auto& attempt : attempts) {
      try {
        attempt();
        messages << "accepted";
      } catch (const EFileIteratorError& e) {
        messages << e.message();
      }
    }
  };
  it.Execute();
  EXPECT_EQ(messages, (QStringList{"Cannot change options on fly. Try later", "Cannot change options on fly. Try later",
                                   "Iterator is not available at the moment. Please call later, but do call"}));
  // A refused change must leave the old values in place, not merely raise the error.
  EXPECT_EQ(it.Options(), TFileIteratorOptions(fiPath | fiDetails | fiRecurseFolders));
  EXPECT_EQ(it.RootFolder(), root);
  it.SetOptions(fiPath); // idle again: allowed
  EXPECT_EQ(it.Options(), TFileIteratorOptions(fiPath));
}

// Needs no folder tree, because the iterator is never executed.
TEST(FileIteratorDefaults, StartIdleWithAllOptions) {
  TFileIterator it;
  EXPECT_FALSE(it.Running());
  EXPECT_EQ(it.Options(), TFileIteratorOptions(fiPath | fiDetails | fiRecurseFolders));
  EXPECT_EQ(it.RootFolder(), QDir::rootPath());
}
