// ovdbgview: the console debug viewer. Listens where the framework's programs
// look for a viewer, prints every message as "time section kind text", and
// turns sections on and off for the programs (command line and stdin).
#include "OvAnsi.h"
#include "OvCommandLine.h"
#include "OvDbgLink.h"
#include "uError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {
// Both ends stay -1 until main has made the pipe, and the handlers are installed only after that,
// so onSignal never writes to -1.
int g_signalPipe[2] = {-1, -1};

// A signal handler may call only a few functions; write is one of them, while Qt calls and stdio
// are not. So it sends one byte, and the notifier in main quits from the event loop.
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// Lines are collected and written once per batch of socket data or command,
// so a fast sender is not held up by a write per message.
QByteArray g_outBuffer;

// Nothing shows until flushOut runs, so each path that starts from an event has to end with a
// flush.
void out(const QString& line) {
  g_outBuffer += line.toLocal8Bit();
  g_outBuffer += '\n';
}

void flushOut() {
  if (g_outBuffer.isEmpty()) return;
  std::fwrite(g_outBuffer.constData(), 1, size_t(g_outBuffer.size()), stdout);
  std::fflush(stdout);
  g_outBuffer.clear();
}

// An option may be given more than once and each value may hold several names: "net,sql" and
// "ui;db" give net, sql, ui, db.
QStringList nameList(const QStringList& values) {
  QStringList names;
  for (const QString& v : values)
    for (const QString& n : v.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) names << n.trimmed();
  return names;
}

// One connected program. The position of a name in sections is the number both sides use for it,
// so the list must keep the order in which the program sent it.
struct Client {
  QLocalSocket* socket = nullptr;
  QByteArray inbox;
  // -1 means that no program has announced itself, or that it has closed the link; the disconnect
  // handler then prints nothing.
  qint32 pid = -1;
  QStringList sections; // by index on the wire
};

// Section switches are kept by upper-case name, apart from the clients, so a switch made before a
// program connects still reaches it when it sends its section list.
class Viewer : public QObject {
public:
  // The off names are applied last and win: with A and B in on and B in off, A starts on and B
  // off. Names in neither list follow defaultOn.
  Viewer(bool defaultOn, const QStringList& on, const QStringList& off) : defaultOn_(defaultOn) {
    for (const QString& n : on) enabled_[n.toUpper()] = true;
    for (const QString& n : off) enabled_[n.toUpper()] = false;
  }

  bool listen(const QString& path) {
    {
      // A socket file with a live viewer behind it is not ours to take.
      QLocalSocket probe;
      probe.connectToServer(path);
      if (probe.waitForConnected(300)) {
        std::fprintf(stderr, "ovdbgview: another viewer listens at %s\n", qPrintable(path));
        return false;
      }
    }
    // A viewer that was killed leaves its socket file behind, and listening on that path would
    // then fail. The probe has to come first, as this call would also take the file from a live
    // viewer.
    QLocalServer::removeServer(path);
    // Has to be set before listen, which creates the socket with these access rights: only the
    // same user may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
      std::fprintf(stderr, "ovdbgview: cannot listen at %s: %s\n", qPrintable(path), qPrintable(server_.errorString()));
      return false;
    }
    connect(&server_, &QLocalServer::newConnection, this, &Viewer::accept);
    out(QStringLiteral("# listening %1").arg(path));
    flushOut();
    return true;
  }

  // Verbs are matched in any letter case. "enable" without a name misses the first branch and ends
  // as an unknown command.
  void command(const QString& line) {
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return;
    const QString verb = words.front().toLower();
    if ((verb == u"enable" || verb == u"disable") && words.size() > 1) {
      // Names may be split by spaces as well as by commas: "enable net, sql" gives the words
      // "net," and "sql", and nameList removes the comma.
      for (const QString& name : nameList(words.mid(1))) setSection(name, verb == u"enable");
    } else if (verb == u"list") {
      // Shows only what connected programs have announced; two programs with the same section give
      // two lines, told apart by pid.
      for (const auto& [sock, c] : clients_)
        for (const QString& s : c.sections) out(QStringLiteral("# section %1 %2 %3").arg(c.pid).arg(s, isOn(s) ? "on" : "off"));
    } else if (verb == u"quit") {
      QCoreApplication::quit();
    } else {
      out(QStringLiteral("# unknown command: %1").arg(line.trimmed()));
    }
    flushOut();
  }

private:
  bool isOn(const QString& section) const {
    const auto it = enabled_.find(section.toUpper());
    return it == enabled_.end() ? defaultOn_ : it->second;
  }

  // The switch is stored first, so programs that connect later get it too; then it goes to the
  // programs already connected that have the section.
  void setSection(const QString& name, bool on) {
    enabled_[name.toUpper()] = on;
    for (auto& [sock, c] : clients_) {
      // The same section can have another index in each program, so it is looked up by name for
      // each client.
      for (int i = 0; i < c.sections.size(); ++i)
        if (c.sections.at(i).compare(name, Qt::CaseInsensitive) == 0) send(c, on ? kOvDbgEnable : kOvDbgDisable, i);
      c.socket->waitForBytesWritten(200);
    }
    // Printed after the programs have the message, so a watcher can rely on it.
    out(QStringLiteral("# %1 %2").arg(on ? "enabled" : "disabled", name));
  }

  // This only queues the frame. For enable and disable the value is the section's index in that
  // client's own list.
  void send(Client& c, quint32 code, qint32 value) { c.socket->write(OvDbgFrame(code, OvDbgIntPayload(value))); }

  void accept() {
    // One newConnection signal may stand for several waiting sockets, so the loop runs until none
    // is left.
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      s->setParent(this);
      clients_[s] = Client{s, {}, -1, {}};
      connect(s, &QLocalSocket::readyRead, this, [this, s] { read(s); });
      connect(s, &QLocalSocket::disconnected, this, [this, s] {
        const auto it = clients_.find(s);
        if (it != clients_.end()) {
          if (it->second.pid >= 0) out(QStringLiteral("# client %1 gone").arg(it->second.pid));
          clients_.erase(it);
        }
        flushOut();
        // The socket is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        s->deleteLater();
      });
    }
  }

  // The stream does not keep message borders: one read may bring half a frame or several. The
  // inbox keeps the unfinished rest, and the loop takes frames until 0 says that more bytes are
  // needed.
  void read(QLocalSocket* s) {
    Client& c = clients_[s];
    c.inbox += s->readAll();
    quint32 code = 0;
    QByteArray payload;
    for (;;) {
      const int got = OvDbgTakeFrame(c.inbox, code, payload);
      if (got == 0) break;
      if (got < 0) {
        out(QStringLiteral("# client %1 sent garbage, dropped").arg(c.pid));
        flushOut();
        // abort can emit disconnected at once, and that handler erases the client. So c is not
        // used after this line, and the message is printed before it.
        s->abort();
        return;
      }
      handle(c, code, payload);
    }
    flushOut();
  }

  void handle(Client& c, quint32 code, const QByteArray& payload) {
    switch (code) {
    case kOvDbgOpen:
      c.pid = OvDbgPayloadInt(payload);
      send(c, kOvDbgOpen, qint32(QCoreApplication::applicationPid()));
      c.socket->flush();
      out(QStringLiteral("# client %1 connected").arg(c.pid));
      break;
    case kOvDbgClose:
      out(QStringLiteral("# client %1 closed link").arg(c.pid));
      c.pid = -1; // the disconnect that follows is no news
      break;
    case kOvDbgPacket:
      packet(c, payload);
      break;
    default:
      break;
    }
  }

  void packet(Client& c, const QByteArray& bytes) {
    int index = -1;
    double stamp = 0;
    TOvDebugMessageDesc desc;
    if (!OvDecodeDebugPacket(bytes, index, desc, stamp)) {
      out(QStringLiteral("# client %1 sent a broken packet").arg(c.pid));
      return;
    }
    if (desc.Kind == dkSections) {
      // A new list replaces the old one. Only the name before "=" is kept: "NET=1" gives NET, and
      // whether it is on is decided here and not by the program.
      c.sections.clear();
      for (const QString& line : desc.Text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        c.sections << line.section(u'=', 0, 0);
      for (int i = 0; i < c.sections.size(); ++i) send(c, isOn(c.sections.at(i)) ? kOvDbgEnable : kOvDbgDisable, i);
      // Sent after the switches, so the program has the state of each section by the time the
      // acknowledgement arrives.
      send(c, kOvDbgAck, 0);
      c.socket->flush();
    }
    // A negative index means no section and prints "-"; an index past the announced list, say 7,
    // prints "#7".
    const QString section = index < 0 ? QStringLiteral("-")
                            : index < c.sections.size() ? c.sections.at(index)
                                                        : QStringLiteral("#%1").arg(index);
    QStringList lines = desc.Text.split(QStringLiteral("\r\n"));
    if (desc.carriesData()) {
      QByteArray data = desc.Data;
      while (data.endsWith('\0')) data.chop(1);
      lines += OvFromAnsi(data).split(QStringLiteral("\r\n"));
    }
    while (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    const QString time = OvDaysToDateTime(stamp).toString(QStringLiteral("HH:mm:ss.zzz"));
    // The text goes in last, so a "%1" inside a message is printed as it is and not taken for a
    // place to fill.
    out(QStringLiteral("%1 %2 %3 %4").arg(time, section).arg(desc.Kind).arg(lines.value(0)));
    for (qsizetype i = 1; i < lines.size(); ++i) out(QStringLiteral("    ") + lines.at(i));
  }

  bool defaultOn_;
  std::map<QString, bool> enabled_;
  QLocalServer server_;
  // References into a std::map stay valid while other clients are added or removed; read holds one
  // while it handles frames.
  std::map<QLocalSocket*, Client> clients_;
};
} // namespace

int main(int argc, char** argv) {
  const QCommandLineOption socketOpt(QStringLiteral("socket"),
                                     QStringLiteral("Listen at <path> instead of the standard place."),
                                     QStringLiteral("path"));
  const QCommandLineOption disableOpt(QStringLiteral("disable"),
                                      QStringLiteral("Start with these sections off (comma separated)."),
                                      QStringLiteral("names"));
  const QCommandLineOption onlyOpt(QStringLiteral("only"),
                                   QStringLiteral("Start with only these sections on (comma separated)."),
                                   QStringLiteral("names"));
  TOvCommandLine cl({.Program = QStringLiteral("ovdbgview"),
                     .Description = QStringLiteral(
                         "Console viewer of the framework's debug messages: listens where the programs look for a "
                         "viewer and prints every message as \"time section kind text\". Commands on standard input: "
                         "\"enable NAMES\", \"disable NAMES\" turn sections on and off, \"list\" lists them, "
                         "\"quit\" ends the viewer."),
                     .Usage = {QStringLiteral("[--socket PATH] [--disable NAMES] [--only NAMES]")},
                     .Positional = false,
                     .Options = {socketOpt, disableOpt, onlyOpt}});
  if (const auto code = cl.Process(TOvCommandLine::Arguments(argc, argv))) return *code;
  const QCommandLineParser& parser = cl.Parser();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ovdbgview"));

  const QStringList only = nameList(parser.values(onlyOpt));
  // With --only the default is off and just the named sections are on; without it sections start
  // on.
  Viewer viewer(only.isEmpty(), only, nameList(parser.values(disableOpt)));
  QString problem;
  const QString path = parser.isSet(socketOpt) ? parser.value(socketOpt) : OvDbgViewerSocketPath(&problem);
  if (path.isEmpty()) {
    std::fprintf(stderr, "ovdbgview: no safe place for the socket: %s\n", qPrintable(problem));
    return 1;
  }
  if (!viewer.listen(path)) return 1;

  // Ctrl+C and kill end the viewer cleanly, taking the socket file away.
  if (::pipe(g_signalPipe) == 0) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    auto* sig = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(sig, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  }
  QByteArray pending;
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
  QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
    if (n <= 0) {
      // At end of input the descriptor stays readable, so an enabled notifier would fire without
      // end.
      input->setEnabled(false); // stdin closed: keep watching
      return;
    }
    pending.append(buf, n);
    // A read may end in the middle of a line: "list\nqu" runs list and keeps "qu" until the rest
    // arrives.
    for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
      viewer.command(QString::fromLocal8Bit(pending.left(nl)));
      pending.remove(0, nl + 1);
    }
  });
  const int rc = app.exec();
  QLocalServer::removeServer(path);
  return rc;
}
