// The debugger channel against a real ovdbgview process, and the packet.
#include "OvDbgLink.h"
#include "OvPrivateDir.h"
#include "OvViewerProcess.h"
#include "uError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// All numbers are little-endian: zero at 0, the section index at 4, kind at 8, text length at 12,
// the time stamp as a double at 16, the 16-byte format id at 24 and data length at 40. Text starts
// at 44, data follows it, and five zero bytes close the packet: 44 + 9 + 3 + 5 = 61.
TEST(DebugPacket, LayoutAndRoundTrip) {
  TOvDebugMessageDesc desc;
  desc.Kind = dkWarning;
  desc.Text = QStringLiteral("Chyba č.5");
  desc.Format = OvDebugDataFormat2;
  desc.Data = QByteArray("AB\0", 3);
  const QByteArray p = OvEncodeDebugPacket(3, desc, 46000.25);
  // Lengths count Windows-1250 bytes, where č takes one; in UTF-8 the text would have 10. The 3
  // includes the zero byte inside the data.
  const qsizetype n = 9, m = 3;
  ASSERT_EQ(p.size(), 49 + n + m);
  const auto at = [&](qsizetype o) { return qFromLittleEndian<qint32>(p.constData() + o); };
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(4), 3);
  EXPECT_EQ(at(8), dkWarning);
  EXPECT_EQ(at(12), n);
  EXPECT_EQ(qFromLittleEndian<double>(p.constData() + 16), 46000.25);
  EXPECT_EQ(p.mid(24, 16).toHex(), QByteArray("88c70621 28e5 d111 a311bec8f308cf9b").replace(' ', ""));
  EXPECT_EQ(at(40), m);
  EXPECT_EQ(p.mid(44, n), QByteArray("Chyba \xe8.5"));
  EXPECT_EQ(p.mid(44 + n, m), desc.Data);
  EXPECT_EQ(p.right(5), QByteArray(5, '\0'));

  int index = 0;
  double stamp = 0;
  TOvDebugMessageDesc back;
  ASSERT_TRUE(OvDecodeDebugPacket(p, index, back, stamp));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(back.Kind, desc.Kind);
  EXPECT_EQ(back.Text, desc.Text);
  EXPECT_EQ(back.Format, desc.Format);
  EXPECT_EQ(back.Data, desc.Data);
  EXPECT_TRUE(back.carriesData());
  // The data ends at offset 56 of 61. Cutting six bytes leaves 55, so the lengths in the header
  // claim one byte more than there is. The 48 zero bytes below fall one short of the smallest
  // packet, 49.
  EXPECT_FALSE(OvDecodeDebugPacket(p.left(p.size() - 6), index, back, stamp)) << "text and data cut short";
  EXPECT_FALSE(OvDecodeDebugPacket(QByteArray(48, '\0'), index, back, stamp));
}

// Whole days count from 30 December 1899 and the fraction is the time of day, so 18:00 on the next
// day is 1 + 18/24 = 1.75. These fractions are exact in binary, which allows the exact comparison
// on the way back.
TEST(DebugPacket, TimeStampIsDaysSince1899) {
  const struct {
    QDateTime time;
    double days;
  } cases[] = {
      {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
      {QDateTime(QDate(1899, 12, 31), QTime(18, 0)), 1.75},
      {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), 36526.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(OvDateTimeToDays(c.time), c.days);
    EXPECT_EQ(OvDaysToDateTime(c.days), c.time);
  }
}

TOvDebugMessageDesc text(int kind, const QString& t) {
  TOvDebugMessageDesc d;
  d.Kind = kind;
  d.Text = t;
  return d;
}

// The channel is shared by the whole process, so a link left open would carry over into the next
// test. The pointer can be null, hence the check. Viewers and sections local to a test are already
// destroyed when TearDown runs.
class Channel : public ::testing::Test {
protected:
  void TearDown() override {
    // Each test starts without a link.
    if (OvDebuggerChannel()) OvDebuggerChannel()->CloseLink();
  }
};

TEST_F(Channel, MessagesReachTheViewer) {
  OvViewerProcess viewer;
  ASSERT_TRUE(viewer.started());
  TOvDebugger alpha(QStringLiteral("Alpha"), QStringLiteral("první sekce"));
  // The link is opened on demand, so the viewer has to be listening before this first Send.
  alpha.Send(dkWarning, QStringLiteral("žluťoučký kůň"));
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" Alpha 2 žluťoučký kůň")).isNull());
  EXPECT_TRUE(alpha.ViewerWants());
  EXPECT_TRUE(OvDebuggerChannel()->Active());
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" - 100 ") + OvProgramFileName()).isNull());
  EXPECT_TRUE(viewer.printed(QStringLiteral("Alpha=první sekce")));

  TOvDebugMessageDesc data = text(dkStringList, QStringLiteral("seznam"));
  data.Format = OvDebugDataFormat1;
  // The 13 bytes are 5 + 2 + 5 + 1: two words, the line break between them and the closing zero,
  // which would be lost without an explicit length.
  data.Data = QByteArray("prvn\xed\r\ndruh\xfd\0", 13); // Windows-1250, ending in a zero byte
  alpha.Post(data);
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" Alpha 12 seznam")).isNull());
  // The second data line is awaited first; once it is there, the one before it must have been
  // printed too, and a check without waiting is enough.
  EXPECT_FALSE(viewer.waitFor(QStringLiteral("    druhý")).isNull());
  EXPECT_TRUE(viewer.printed(QStringLiteral("    první")));

  // A section made while the link is open is announced and shown by name.
  TOvDebugger late(QStringLiteral("Late"), QStringLiteral("pozdě"));
  EXPECT_TRUE(late.ViewerWants());
  late.SendError(QStringLiteral("pozdní zpráva"));
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" Late 3 pozdní zpráva")).isNull());
}

struct SectionCase {
  const char* name;
  QStringList viewerArgs;
  QString command; // typed into the viewer after the link is up
  bool betaWanted;
};

TEST_F(Channel, ViewerTurnsOneSectionOffAndOn) {
  const SectionCase cases[] = {
      {"off by command", {}, QStringLiteral("disable Beta"), false},
      {"off from the command line", {QStringLiteral("--disable"), QStringLiteral("Beta")}, {}, false},
      {"only others on", {QStringLiteral("--only"), QStringLiteral("Alpha,General")}, {}, false},
      {"on again by command", {QStringLiteral("--disable"), QStringLiteral("beta")}, QStringLiteral("enable Beta"), true},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    OvViewerProcess viewer(c.viewerArgs);
    ASSERT_TRUE(viewer.started());
    TOvDebugger alpha(QStringLiteral("Alpha"), QStringLiteral("a"));
    TOvDebugger beta(QStringLiteral("Beta"), QStringLiteral("b"));
    // Opens the link. Waiting for the text proves that the viewer is connected before a command is
    // typed into it.
    alpha.Send(dkMessage, QStringLiteral("start"));
    ASSERT_FALSE(viewer.waitFor(QStringLiteral(" Alpha 1 start")).isNull());
    if (!c.command.isEmpty()) {
      viewer.command(c.command);
      // The first letter tells `disable` from `enable` and so picks the reply to expect. Without
      // the wait, the checks on Beta could run before the viewer had acted.
      ASSERT_FALSE(viewer.waitFor(c.command.startsWith(u'd') ? QStringLiteral("# disabled Beta") : QStringLiteral("# enabled Beta"))
                       .isNull());
    }
    EXPECT_EQ(beta.ViewerWants(), c.betaWanted);
    EXPECT_EQ(beta.IsActive(), c.betaWanted);
    EXPECT_TRUE(alpha.ViewerWants()) << "the other section is untouched";
    beta.Send(dkMessage, QStringLiteral("beta text"));
    alpha.Send(dkMessage, QStringLiteral("marker"));
    ASSERT_FALSE(viewer.waitFor(QStringLiteral(" Alpha 1 marker")).isNull());
    // One socket keeps the order: had Beta's text been sent, it is here now.
    EXPECT_EQ(viewer.printed(QStringLiteral(" Beta 1 beta text")), c.betaWanted);
    // TearDown runs once, after the last case, so each round has to end its own link before the
    // next viewer starts.
    OvDebuggerChannel()->CloseLink();
  }
}

TEST_F(Channel, LinkEndsWithTheViewer) {
  {
    OvViewerProcess viewer;
    ASSERT_TRUE(viewer.started());
    TOvDebugger alpha(QStringLiteral("Alpha"), QStringLiteral("a"));
    ASSERT_TRUE(alpha.ViewerWants());
    OvDebuggerChannel()->CloseLink();
    EXPECT_FALSE(viewer.waitFor(QStringLiteral("closed link")).isNull());
    // The viewer is still running at this point, so asking a section again must not reopen the
    // link by itself.
    EXPECT_FALSE(alpha.ViewerWants()) << "closing clears what the viewer wanted";
    EXPECT_FALSE(OvDebuggerChannel()->Active());
  }
  OvViewerProcess viewer;
  ASSERT_TRUE(viewer.started());
  TOvDebugger beta(QStringLiteral("Beta"), QStringLiteral("b"));
  ASSERT_TRUE(beta.ViewerWants());
  // Nothing is sent between the stop and the next check: ViewerWants() itself has to notice that
  // the other end is gone.
  viewer.stop();
  EXPECT_FALSE(beta.ViewerWants()) << "a viewer that went away ends the link";
  EXPECT_FALSE(OvDebuggerChannel()->Active());
  beta.Send(dkMessage, QStringLiteral("nobody listens")); // must not fail
}

TEST_F(Channel, GeneralDebuggerSaysFarewellWhenFreedEarly) {
  OvViewerProcess viewer;
  ASSERT_TRUE(viewer.started());
  TOvDebugger opener(QStringLiteral("Opener"), QStringLiteral("o"));
  // The general debugger is not created by this test; it must exist once the link is open. Freeing
  // it has to send the farewell as kind 3 while the link still works, and then clear the global
  // pointer.
  ASSERT_TRUE(opener.ViewerWants());
  ASSERT_TRUE(Debugger);
  EXPECT_EQ(Debugger->Name(), QStringLiteral("General"));
  EXPECT_EQ(Debugger->Description(), QStringLiteral("All nonspecific messages"));
  OvFreeGeneralDebugger();
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" General 3 Proboha, někdo mne odstřelil dřív než měl. Umírááááám...")).isNull());
  EXPECT_FALSE(Debugger);
}

// A session without XDG_RUNTIME_DIR (su, cron, a bare login): the socket
// lives in this user's private folder of the temporary folder, never under a
// fixed name in the shared folder itself, and both ends find it there.
struct WithoutRuntimeDir {
  // Members are initialised before this body runs, so runtimeDir and tmpDir already hold the old
  // values when the variables are changed.
  WithoutRuntimeDir() {
    QDir().mkpath(shared);
    // Everybody may create names in a shared temporary folder.
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(shared));
    qunsetenv("XDG_RUNTIME_DIR");
  }
  ~WithoutRuntimeDir() {
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
    if (tmpDir.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", tmpDir);
  }
  const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray tmpDir = qgetenv("TMPDIR");
  const QString shared = OvTestRoot() + QStringLiteral("/shared-tmp");
  // Must follow `shared`, which it is built from. For user id 1000 the folder is `orvex-1000`.
  const QString folder = shared + QStringLiteral("/orvex-%1").arg(::geteuid());
};

TEST_F(Channel, WithoutRuntimeDirTheSocketLivesInAPrivateFolderOfTheUser) {
  // Made before the viewer, because the child process inherits the environment as it is at its
  // start; destroyed after it, since locals go in reverse order.
  const WithoutRuntimeDir env;
  const QString& shared = env.shared;
  const QString& folder = env.folder;
  OvViewerProcess viewer;
  ASSERT_TRUE(viewer.started());
  EXPECT_EQ(OvDbgViewerSocketPath(), folder + QStringLiteral("/OvDbgViewer"));
  EXPECT_EQ(OvPrivateDirProblem(folder), QString());
  struct stat st {};
  // lstat does not follow a link, so a link in place of the folder would show its own mode. The
  // mask keeps the sticky and set-id bits, and 01700 would fail as well.
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  TOvDebugger hidden(QStringLiteral("Hidden"), QStringLiteral("h"));
  hidden.Send(dkMessage, QStringLiteral("jen pro mne"));
  EXPECT_FALSE(viewer.waitFor(QStringLiteral(" Hidden 1 jen pro mne")).isNull());
  // QDir::System makes the listing include sockets; without it one placed directly in the shared
  // folder would go unnoticed.
  EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QFileInfo(folder).fileName()});
}

TEST_F(Channel, WithoutRuntimeDirAFolderThatIsNotPrivateIsRefusedByBothEnds) {
  const WithoutRuntimeDir env;
  const QString& shared = env.shared;
  const QString& folder = env.folder;
  const QString elsewhere = shared + QStringLiteral("/elsewhere");
  const struct { const char* what; std::function<void()> plant; } cases[] = {
      {"open to others", [&] { QDir().mkpath(folder); ::chmod(QFile::encodeName(folder).constData(), 0755); }},
      {"a link to a private folder", [&] {
         // The target is itself a 0700 folder, so the refusal can come from nothing but the link.
         QDir().mkpath(elsewhere);
         ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
         QFile::link(elsewhere, folder);
       }},
      {"a file", [&] { OvPutFile(folder, "planted"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    QString problem;
    EXPECT_EQ(OvDbgViewerSocketPath(&problem), QString());
    EXPECT_TRUE(problem.startsWith(folder)) << problem.toStdString();
    // The viewer does not start there, and a program does not connect.
    QProcess view;
    view.start(OvToolPath(QStringLiteral("ovdbgview")), {});
    ASSERT_TRUE(view.waitForFinished(5000));
    EXPECT_EQ(view.exitCode(), 1);
    EXPECT_TRUE(view.readAllStandardError().contains("no safe place for the socket"));
    TOvDebugger refused(QStringLiteral("Refused"), QStringLiteral("r"));
    EXPECT_FALSE(refused.ViewerWants());
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/OvDbgViewer")));
    // Removes the file or the link and fails on a real folder, which the next line then deletes.
    // Taking the link away first keeps the recursion out of `elsewhere`.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
  }
}

// Runs last: a viewer that does not answer keeps the channel from trying
// again for a few seconds.
TEST_F(Channel, AbsentOrSilentViewerNeverBlocks) {
  const QString path = OvDbgViewerSocketPath();
  QFile::remove(path);
  QElapsedTimer t;
  t.start();
  {
    TOvDebugger nobody(QStringLiteral("Nobody"), QStringLiteral("n"));
    // A thousand sends within the one second allowed below means that a missing viewer may not
    // cost a noticeable wait per message.
    for (int i = 0; i < 1000; ++i) nobody.Send(dkMessage, QStringLiteral("lost"));
    EXPECT_FALSE(nobody.ViewerWants());
  }
  EXPECT_LT(t.elapsed(), 1000);

  // Listens, never accepts nor answers.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  // The zeroed structure supplies the zero that ends the path; the path must be shorter than
  // sun_path.
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  t.restart();
  TOvDebugger silent(QStringLiteral("Silent"), QStringLiteral("s"));
  silent.Send(dkMessage, QStringLiteral("unheard"));
  EXPECT_FALSE(silent.ViewerWants());
  EXPECT_FALSE(OvDebuggerChannel()->Active());
  EXPECT_LT(t.elapsed(), 2000);
  ::close(fd);
  // Closing a Unix socket leaves its name in the folder, and a later bind to the same path would
  // fail.
  QFile::remove(path);
}
} // namespace
