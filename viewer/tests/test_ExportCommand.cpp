// QVXView --export: parsing of the command line, the PDF and PNG results,
// and the exit codes and messages scripts rely on.
#include "QvxFixture.h"

#include "uExport.h"
#include "uExportCommand.h"

#include "OvTestSupport.h"
#include "uEmfWriter.h"
#include "uQvxBuilder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace qvxfixture;

namespace {

// Exports a three-page report, written afresh for each test, and checks the exit code, the message
// and the file that results. Most checks call the command in-process through Run, which empties
// message first, so the text belongs to the latest call alone. Refused command lines must give 1
// with the usage text, and failures with the input or its pages are expected to leave no new
// output and no changed old one. Two tests also start the built program, because only there can
// the real exit code and the split between standard output and standard error be seen.
class ExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    report = dir.filePath(QStringLiteral("in.QVX"));
    ASSERT_TRUE(Write(report, NumberedA4(3)));
  }

  int Run(const QStringList& args) {
    message.clear();
    QTextStream err(&message);
    return OvRunExportCommand(args, err);
  }

  QString Out(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  QString report;
  QString message;
};

TEST_F(ExportTest, BadCommandLinesAreRefusedWithAReason) {
  // Zoom 1 and 2001 lie just outside the accepted range, and page 0 is refused because pages count
  // from 1.
  const struct { QStringList args; const char* reason; } cases[] = {
      {{"--export"}, "needs a value"},
      {{"--export", "out.pdf"}, "no input"},
      {{"--export", "out.txt", "in.QVX"}, ".pdf or .png"},
      {{"--export", "out.png", "--zoom", "1", "in.QVX"}, "2..2000"},
      {{"--export", "out.png", "--zoom", "2001", "in.QVX"}, "2..2000"},
      {{"--export", "out.png", "--page", "0", "in.QVX"}, "--page"},
      {{"--export", "out.png", "--page", "two", "in.QVX"}, "whole number"},
      {{"--export", "out.png", "--page"}, "needs a value"},
      {{"--export", "out.pdf", "--page", "2", "in.QVX"}, ".png output only"},
      {{"--export", "out.pdf", "--quiet", "in.QVX"}, "unknown option"},
      {{"--export", "out.pdf", "a.QVX", "b.QVX"}, "only one input"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Usage:"))) << message.toStdString();
  }
  // The option must come first: after a file name it does not make the line an export command.
  EXPECT_FALSE(OvIsExportCommand({"report.QVX", "--export"}));
  EXPECT_TRUE(OvIsExportCommand({"--export", "x.pdf", "report.QVX"}));
}

TEST_F(ExportTest, UnreadableInputFailsWithoutOutput) {
  const QString broken = dir.filePath(QStringLiteral("broken.QVX"));
  // 40 bytes is shorter than the 128-byte header of a report.
  ASSERT_TRUE(Write(broken, QByteArray(40, 'x')));
  const struct { QStringList args; const char* reason; } cases[] = {
      {{"--export", "o1.png", dir.filePath("none.QVX")}, "Cannot open file"},
      {{"--export", "o2.png", "--page", "4", report}, "page 4"},
      {{"--export", "o3.pdf", dir.path()}, "Cannot open file"},
  };
  for (const auto& c : cases) {
    QStringList args = c.args;
    // The output name is the second argument. It is moved into the temporary directory, so that
    // the check below looks where the command would have written.
    args[1] = Out(args[1]);
    EXPECT_EQ(Run(args), 2) << args.join(' ').toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    EXPECT_FALSE(QFile::exists(args[1]));
  }
  // Any failure code will do here; the test asks only that a damaged report fails and says
  // something.
  EXPECT_NE(Run({"--export", Out("o4.pdf"), broken}), 0);
  EXPECT_FALSE(message.isEmpty());
}

// An export that fails half way leaves the file that was there as it was,
// and no temporary file beside it.
TEST_F(ExportTest, FailedExportKeepsTheFileThatWasThere) {
  // The same pages as NumberedA4(3), kept separate because the damage below needs page 1's size
  // and page 2's bytes.
  const QList<QByteArray> good{Emf(210, 297, QRect(200, 100, 1700, 100)), Emf(210, 297, QRect(200, 200, 1700, 100)),
                               Emf(210, 297, QRect(200, 300, 1700, 100))};
  QByteArray badLink = Qvx(good);
  // Page 1's record starts at 128 with two 4-byte fields, followed by the picture and a 4-byte
  // link back. The sum is therefore the start of page 2's record, where its page number stands.
  Set32(badLink, 128 + 8 + int(good[0].size()) + 4, 99);  // page 2's record claims page 99
  QList<QByteArray> withBrokenRecord = good;
  // Page 1 stays good, so the trouble begins only at the second page.
  withBrokenRecord[1] = BrokenInTheMiddle(good[1]);
  const struct { const char* name; QByteArray report; QStringList options; const char* reason; } cases[] = {
      {"old.pdf", badLink, {}, "damaged"},
      {"old.pdf", Qvx(withBrokenRecord), {}, "Metafile is not valid"},
      {"old.png", Qvx(withBrokenRecord), {"--page", "2"}, "Metafile is not valid"},
  };
  for (const auto& c : cases) {
    // A new directory for each case: old.pdf is used twice, and the listing at the end must find
    // the target alone.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString target = out.filePath(QString::fromLatin1(c.name));
    // A good export with the same options puts a real file at the target first; without it there
    // would be nothing to preserve.
    ASSERT_EQ(Run(QStringList{"--export", target} + c.options + QStringList{report}), 0) << message.toStdString();
    const QByteArray before = OvFileBytes(target);
    ASSERT_FALSE(before.isEmpty());
    const QString damaged = dir.filePath(QStringLiteral("damaged.QVX"));
    ASSERT_TRUE(Write(damaged, c.report));

    EXPECT_EQ(Run(QStringList{"--export", target} + c.options + QStringList{damaged}), 2) << c.reason;
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << message.toStdString();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both files on a
    // mismatch.
    EXPECT_TRUE(OvFileBytes(target) == before) << c.name << " changed after: " << c.reason;
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot is
    // also caught.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromLatin1(c.name)})
        << c.reason;
  }
}

TEST_F(ExportTest, PdfHasEveryPage) {
  ASSERT_EQ(Run({"--export", Out("all.pdf"), report}), 0) << message.toStdString();
  QFile pdf(Out("all.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The word boundary keeps "/Type /Pages" out of the count, and Latin-1 turns each byte into one
  // character, so binary streams do no harm to the search.
  EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))), 3);
}

TEST_F(ExportTest, PngIsTheChosenPageAtTheChosenZoom) {
  ASSERT_EQ(Run({"--export", Out("p2.png"), "--page", "2", "--zoom", "50", report}), 0) << message.toStdString();
  const QImage png(Out("p2.png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(OvZoomedExtent(2100, 50), OvZoomedExtent(2970, 50)));
  // Page 2's box spans y 200..299 of 2970: 100..150 pixels at half size.
  EXPECT_LT(qGray(png.pixel(png.width() / 2, 125)), 60);
  // At half size row 60 is y 120, inside page 1's box, and row 175 is y 350, inside page 3's. Both
  // must be light, so neither neighbour was drawn instead.
  EXPECT_GT(qGray(png.pixel(png.width() / 2, 60)), 200);
  EXPECT_GT(qGray(png.pixel(png.width() / 2, 175)), 200);

  ASSERT_EQ(Run({"--export", Out("p1.png"), report}), 0) << message.toStdString();
  EXPECT_EQ(QImage(Out("p1.png")).size(), QSize(2100, 2970)) << "page 1 at zoom 100 by default";
}

// --verbose tells support staff which records of which page were not drawn.
TEST_F(ExportTest, VerboseListsTheRecordsNotDrawn) {
  TOvEmfWriter clean = TOvEmfWriter::A4(100), odd = TOvEmfWriter::A4(100);
  clean.Rectangle(QRect(QPoint(100, 100), QPoint(300, 300)));
  odd.Record(78, QByteArray(120, '\0'));  // EMR_MASKBLT
  odd.Record(78, QByteArray(120, '\0'));
  // 0x3FF is 1023; the message gives this type as a number, while type 78 appears by name.
  odd.Record(0x3FF, QByteArray(8, '\0'));
  odd.Rectangle(QRect(QPoint(100, 100), QPoint(300, 300)));
  const QString mixed = dir.filePath(QStringLiteral("mixed.QVX"));
  ASSERT_TRUE(Write(mixed, OvBuildQvx({clean.Finish(), odd.Finish()})));

  // Skipped records do not fail the export, unlike the broken polygon record above, which ends it
  // with 2.
  ASSERT_EQ(Run({"--export", Out("v.pdf"), "--verbose", mixed}), 0) << message.toStdString();
  // Records of one type are counted together, and page 1, where nothing was skipped, gets no line.
  EXPECT_EQ(message, "QVXView: page 2 skipped EMR_MASKBLT 2, record type 1023 1\n");
  ASSERT_EQ(Run({"--export", Out("v1.png"), "--page", "1", "--verbose", mixed}), 0) << message.toStdString();
  // Only the exported page is reported on, so page 2's skipped records are not mentioned.
  EXPECT_EQ(message, "QVXView: no records skipped\n");
  ASSERT_EQ(Run({"--export", Out("q.pdf"), mixed}), 0);
  EXPECT_TRUE(message.isEmpty()) << "quiet without --verbose";

  QProcess run;
  // The list must arrive on standard error, leaving standard output empty for scripts.
  run.start(OvProgramPath(QStringLiteral("QVXView")), {"--export", Out("v2.png"), "--page", "2", "--verbose", mixed});
  ASSERT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_TRUE(run.readAllStandardError().contains("QVXView: page 2 skipped EMR_MASKBLT 2, record type 1023 1\n"));
  EXPECT_TRUE(run.readAllStandardOutput().isEmpty());
}

TEST_F(ExportTest, ProgramExportsWithoutADisplay) {
  const QString program = OvProgramPath(QStringLiteral("QVXView"));
  ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  QProcess run;
  run.setProcessEnvironment(env);
  run.start(program, {"--export", Out("cli.png"), "--page", "3", "--zoom", "20", report});
  ASSERT_TRUE(run.waitForFinished(20000));
  // Checked beside the exit code, which means nothing after a crash.
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  // A fifth of 2100 by 2970.
  EXPECT_EQ(QImage(Out("cli.png")).size(), QSize(420, 594));

  // The same QProcess is started again, which works only because the first run has finished; it
  // keeps the environment without a display.
  run.start(program, {"--export", Out("cli.pdf"), dir.filePath("none.QVX")});
  ASSERT_TRUE(run.waitForFinished(20000));
  EXPECT_EQ(run.exitCode(), 2);
  EXPECT_TRUE(run.readAllStandardError().contains("Cannot open file"));
}

}  // namespace
