// Private folders inside a shared one: made fresh for a run, or kept per user.
#include "OvException.h"
#include "OvPrivateDir.h"
#include "OvTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// lstat describes a link itself and not its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits along with the permissions. A path that cannot be read gives 0,
// which none of the expected modes equals.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// chmod sets the mode exactly, where the umask would trim one given at creation. A failed ASSERT
// leaves only this helper; the calling test goes on.
void setMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

class PrivateDir : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    shared = tmp.path();
    // With the sticky bit anyone may create entries here, but others cannot remove or rename ours.
    setMode(shared, 01777);  // like /tmp
  }
  QTemporaryDir tmp;
  QString shared;
};

} // namespace

// Twenty calls with one prefix must give twenty different folders, which the set size proves. A
// missing parent is an error and is not created.
TEST_F(PrivateDir, RunFoldersAreNewAndClosedToOthers) {
  QSet<QString> made;
  for (int i = 0; i < 20; ++i) {
    const QString dir = OvMakePrivateDir(shared, QStringLiteral("run-"));
    EXPECT_TRUE(dir.startsWith(shared + QStringLiteral("/run-"))) << dir.toStdString();
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(OvPrivateDirProblem(dir), QString());
    EXPECT_TRUE(QDir(dir).isEmpty());
    made.insert(dir);
  }
  EXPECT_EQ(made.size(), 20);
  EXPECT_THROW(OvMakePrivateDir(shared + QStringLiteral("/missing"), QStringLiteral("run-")), OvException);
}

TEST_F(PrivateDir, OnlyARealFolderOfOursClosedToOthersIsPrivate) {
  const QString mine = shared + QStringLiteral("/mine");
  QDir().mkpath(mine);
  setMode(mine, 0700);
  // Each entry is made when the loop calls its function, and the link relies on the folder
  // prepared above. Changing an owner takes privileges, so the foreign case asks about our own
  // folder with another user id. A null problem means the folder must be accepted.
  const struct { const char* what; std::function<QString()> make; uid_t owner; const char* problem; } cases[] = {
      {"ours and closed", [&] { return mine; }, ::geteuid(), nullptr},
      {"another user's", [&] { return mine; }, ::geteuid() + 1, "belongs to another user"},
      {"readable by the group", [&] {
         const QString d = shared + QStringLiteral("/group");
         QDir().mkpath(d);
         setMode(d, 0750);
         return d;
       }, ::geteuid(), "is open to other users (mode 0750)"},
      {"a link to our folder", [&] {
         QFile::link(mine, shared + QStringLiteral("/link"));
         return shared + QStringLiteral("/link");
       }, ::geteuid(), "is a symbolic link"},
      {"a file", [&] {
         OvPutFile(shared + QStringLiteral("/file"), "x");
         // Given the right owner and mode, so that only its type can be the reason for refusal.
         setMode(shared + QStringLiteral("/file"), 0700);
         return shared + QStringLiteral("/file");
       }, ::geteuid(), "is not a folder"},
      {"missing", [&] { return shared + QStringLiteral("/none"); }, ::geteuid(), "/none: "},
  };
  for (const auto& c : cases) {
    const QString problem = OvPrivateDirProblem(c.make(), c.owner);
    if (!c.problem) EXPECT_EQ(problem, QString()) << c.what;
    else EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << c.what << ": " << problem.toStdString();
  }
}

TEST_F(PrivateDir, UserFolderIsMadeOnceAndRefusedWhenPlanted) {
  // Filled beforehand to show that success clears an old message.
  QString problem = QStringLiteral("stale");
  const QString made = OvUserPrivateDir(shared, QStringLiteral("orvex-test"), &problem);
  EXPECT_EQ(made, shared + QStringLiteral("/orvex-test"));
  EXPECT_EQ(problem, QString());
  EXPECT_EQ(modeOf(made), 0700u);
  OvPutFile(made + QStringLiteral("/kept"), "k");
  EXPECT_EQ(OvUserPrivateDir(shared, QStringLiteral("orvex-test")), made);  // found again, not replaced
  EXPECT_TRUE(QFile::exists(made + QStringLiteral("/kept")));

  // What another user could have put there first.
  QDir().mkpath(shared + QStringLiteral("/open"));
  setMode(shared + QStringLiteral("/open"), 0777);
  // The target is itself an acceptable private folder, so the refusal can only come from the link.
  QFile::link(made, shared + QStringLiteral("/linked"));
  for (const char* name : {"open", "linked"}) {
    EXPECT_EQ(OvUserPrivateDir(shared, QString::fromLatin1(name), &problem), QString()) << name;
    EXPECT_TRUE(problem.startsWith(shared + u'/' + QString::fromLatin1(name))) << problem.toStdString();
  }
  EXPECT_EQ(modeOf(shared + QStringLiteral("/open")), 0777u) << "a refused folder is left alone";
  // Reported through the message and an empty path, where OvMakePrivateDir throws.
  EXPECT_EQ(OvUserPrivateDir(shared + QStringLiteral("/missing"), QStringLiteral("x"), &problem), QString());
  EXPECT_FALSE(problem.isEmpty());
}
