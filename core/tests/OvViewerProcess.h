/*
 * Runs the viewer as a child process and turns its standard output into a list of whole lines that
 * tests can search. The constructor returns once the viewer has reported that it listens or the
 * wait has failed, so a test checks started first. Output is taken in only while waitFor, printed
 * or stop runs, so lines may lag behind the process.
 */
#pragma once
// A real ovdbgview process for the tests: started on the test's runtime folder,
// its printed lines collected, commands written to its stdin.
#include "OvTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

inline QString OvToolPath(const QString& name) { return OvProgramPath(name); }

class OvViewerProcess {
public:
  explicit OvViewerProcess(const QStringList& args = {}) {
    proc_.setProgram(OvToolPath(QStringLiteral("ovdbgview")));
    proc_.setArguments(args);
    // Standard error goes to the test's own error output and is not among the collected lines.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start();
    started_ = proc_.waitForStarted(5000) && !waitFor(QStringLiteral("# listening")).isNull();
  }
  ~OvViewerProcess() { stop(); }

  bool started() const { return started_; }
  const QStringList& lines() const { return lines_; }

  // The first line (already printed or coming within the time-out) that
  // contains text; a null string when none came.
  QString waitFor(const QString& text, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      // The search starts at the first line each time, so a text that was already printed is found
      // at once; waiting for a second occurrence needs a different text.
      for (qsizetype i = 0; i < lines_.size(); ++i)
        if (lines_.at(i).contains(text)) return lines_.at(i);
      const qint64 left = timeoutMs - t.elapsed();
      if (left <= 0 || proc_.state() == QProcess::NotRunning) {
        // Output that arrived just before the exit or the deadline may still be unread, so it gets
        // one last look.
        collect();
        for (const QString& l : lines_)
          if (l.contains(text)) return l;
        return {};
      }
      proc_.waitForReadyRead(int(std::min<qint64>(left, 100)));
      collect();
    }
  }

  bool printed(const QString& text) {
    collect();
    return std::any_of(lines_.begin(), lines_.end(), [&](const QString& l) { return l.contains(text); });
  }

  void command(const QString& line) {
    proc_.write((line + u'\n').toLocal8Bit());
    proc_.waitForBytesWritten(1000);
  }

  void stop() {
    // Makes a second stop harmless, such as the destructor's after an explicit one.
    if (proc_.state() == QProcess::NotRunning) return;
    command(QStringLiteral("quit"));
    if (!proc_.waitForFinished(3000)) {
      proc_.kill();
      proc_.waitForFinished(3000);
    }
    collect();
  }

private:
  void collect() {
    partial_ += QString::fromLocal8Bit(proc_.readAllStandardOutput());
    // An unfinished line waits in partial_: after "ab\ncd" the list gains "ab" and "cd" stays for
    // the next read.
    for (qsizetype nl = partial_.indexOf(u'\n'); nl >= 0; nl = partial_.indexOf(u'\n')) {
      lines_ << partial_.left(nl);
      partial_.remove(0, nl + 1);
    }
  }

  QProcess proc_;
  QString partial_;
  QStringList lines_;
  bool started_ = false;
};
