// Saving a copy of an open report: byte for byte, onto its own file, over an
// existing file, and failures that must leave an existing file as it was.
#include "OvPrintFixtures.h"
#include "OvTestSupport.h"
#include "uEmfPlayer.h"
#include "uQRPrinter.h"
#include "uReportDialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The report is loaded in SetUp and printer keeps it for the whole test, so the saves run against
// a report that is open.
class SaveReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    source = dir.filePath(QStringLiteral("faktura.QVX"));
    // Header bytes the viewer does not read must survive the copy as well.
    bytes = OvNumberedReport(3);
    bytes[1] = char(0xA7);
    bytes[100] = char(0x01);
    ASSERT_TRUE(OvWriteFile(source, bytes));
    printer.LoadFromFile(source);
    OvTestDialogs().reset();
  }
  void TearDown() override { OvTestDialogs().reset(); }

  // Hidden files are listed too, since a temporary file left behind may have a name that starts
  // with a dot.
  QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

  // Members are destroyed in reverse order, so printer is gone before the folder and the report in
  // it are removed.
  QTemporaryDir dir;
  QString source;
  QByteArray bytes;
  TQRPrinter printer;
};

TEST_F(SaveReportTest, CopiesExactBytesToNewAndExistingNames) {
  const QString fresh = dir.filePath(QStringLiteral("copy.QVX"));
  const QString existing = dir.filePath(QStringLiteral("old.QVX"));
  ASSERT_TRUE(OvWriteFile(existing, QByteArray(100000, 'z')));  // longer than the report
  // Had the longer old file been overwritten without being cut, its last z bytes would follow the
  // report and the comparison would fail.
  for (const QString& target : {fresh, existing}) {
    printer.SaveToFile(target);
    EXPECT_EQ(OvReadFile(target), bytes) << target.toStdString();
  }
  // The three are the source, copy.QVX and old.QVX.
  EXPECT_EQ(filesIn(dir.path()).size(), 3) << filesIn(dir.path()).join(u' ').toStdString();  // no temporary left
}

TEST_F(SaveReportTest, SavingOntoItsOwnOpenFileKeepsItWhole) {
  // The second spelling reaches the same file through "/./", so comparing the path strings alone
  // would not show that source and target are one.
  for (const QString& same : {source, dir.path() + QStringLiteral("/./faktura.QVX")}) {
    printer.SaveToFile(same);
    EXPECT_EQ(OvReadFile(source), bytes) << same.toStdString();
  }
  // The report printer still reads its pages and can save again.
  for (int page : {3, 1, 2}) EXPECT_NE(printer.GetPage(page), nullptr) << page;
  const QString copy = dir.filePath(QStringLiteral("after.QVX"));
  printer.SaveToFile(copy);
  EXPECT_EQ(OvReadFile(copy), bytes);
}

TEST_F(SaveReportTest, SaveDialogAsksWithTheQvxFilterAndCancelSavesNothing) {
  auto& fake = OvTestDialogs();
  const QString target = dir.filePath(QStringLiteral("ulozeno.QVX"));
  // The answers are used up in order: the empty one is a cancelled dialog, the second a chosen
  // name.
  fake.fileAnswers = {QString(), target};
  EXPECT_EQ(SaveReportAs(printer), QString());
  EXPECT_EQ(SaveReportAs(printer), target);
  ASSERT_EQ(fake.fileRequests.size(), 2);
  EXPECT_EQ(fake.fileRequests[1].filter, QStringLiteral("PELM Report Preview file(*.QVX)"));
  EXPECT_EQ(fake.fileRequests[1].defaultSuffix, QStringLiteral("QVX"));
  EXPECT_EQ(OvReadFile(target), bytes);
  // The source and one copy; the cancelled round created no file.
  EXPECT_EQ(filesIn(dir.path()).size(), 2);
}

// Makes a folder unwritable for this process: the immutable flag when running
// as root (who ignores permissions), else the permissions. Undone on destruction.
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const QString& path) : path_(path) {
    if (geteuid() == 0) {
      const int fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      // The flags are read first and one bit is added, so the folder's other flags are written
      // back unchanged. Where the file system does not support them, immutable_ stays false.
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) close(fd);
    } else {
      QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
  }
  // An immutable folder cannot be emptied even by root, so without this QTemporaryDir could not
  // remove it.
  ~ReadOnlyFolder() {
    if (immutable_) {
      const int fd = open(path_.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
    // This comes after the flag is cleared, because an immutable folder refuses a change of
    // permissions as well.
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Tries to create a file, since the constructor does not report whether it succeeded. The probe
  // is removed again so that it does not turn up in the folder listings.
  bool effective() const {
    QFile probe(path_ + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly)) return true;
    probe.remove();
    return false;
  }

private:
  QString path_;
  bool immutable_ = false;
};

// Writes beyond a size limit fail (as on a full disk) while it is in place.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can see, so it must be in place before the limit is.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the destructor could not restore it.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// The target lies in a folder of its own, so anything a failed save leaves beside it shows up in
// the listing.
class FailedSaveTest : public SaveReportTest {
protected:
  void SetUp() override {
    SaveReportTest::SetUp();
    ASSERT_TRUE(other.isValid());
    target = other.filePath(QStringLiteral("cil.QVX"));
    ASSERT_TRUE(OvWriteFile(target, oldContent));
  }
  void expectUntouched() {
    EXPECT_EQ(OvReadFile(target), oldContent);
    EXPECT_EQ(filesIn(other.path()), QStringList{QStringLiteral("cil.QVX")});
    EXPECT_EQ(OvReadFile(source), bytes);
  }
  const QByteArray oldContent{"an older report that must survive"};
  QTemporaryDir other;
  QString target;
};

TEST_F(FailedSaveTest, IntoAReadOnlyFolder) {
  {
    // The inner block ends the read-only state before expectUntouched looks at the folder.
    ReadOnlyFolder readOnly(other.path());
    if (!readOnly.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_THROW(printer.SaveToFile(target), std::exception);
    EXPECT_THROW(printer.SaveToFile(other.filePath(QStringLiteral("new.QVX"))), std::exception);
  }
  expectUntouched();
}

TEST_F(FailedSaveTest, WhenTheDiskFillsUpHalfWay) {
  {
    // With half the report's size as the limit, a save can begin and is refused part way. The
    // limit holds for the whole process, so it is lifted at the end of the block.
    FileSizeLimit full(rlim_t(bytes.size() / 2));
    EXPECT_THROW(printer.SaveToFile(target), std::exception);
  }
  expectUntouched();
}

}  // namespace
