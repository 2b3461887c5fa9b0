/*
 * Implements the dialog fake and the file and process helpers of the tests. Each dialog call first
 * records its request, then takes the next prepared answer from its queue or falls back to a
 * default, so a test fills the queues before the action and reads the records after it. The
 * process helpers wait with a time limit, so a hanging program cannot hang the test.
 */
#include "OvTestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

int OvFakeDialogs::messageBox(const OvMessageRequest& request) {
  boxes.append(request);
  if (!boxAnswers.empty()) {
    const int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
  }
  // A box without a button list counts as a plain OK box; a default index out of range falls back
  // to the first button.
  if (request.buttons.isEmpty()) return idOK;
  return request.buttons.value(request.defaultIndex, request.buttons.front());
}

int OvFakeDialogs::showModal(QWidget* form) {
  modalForms.append(form ? form->objectName() : QString());
  if (onModal) return onModal(form);
  return 0;
}

QString OvFakeDialogs::openFileName(const OvFileRequest& request) {
  fileRequests.append(request);
  if (fileAnswers.empty()) return {};
  const QString a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

QStringList OvFakeDialogs::openFileNames(const OvFileRequest& request) {
  fileRequests.append(request);
  if (filesAnswers.empty()) return {};
  const QStringList a = filesAnswers.front();
  filesAnswers.pop_front();
  return a;
}

// Save dialogs share the answer queue and the record with open dialogs, so prepared names must be
// queued in the order in which both kinds appear.
QString OvFakeDialogs::saveFileName(const OvFileRequest& request) { return openFileName(request); }

void OvFakeDialogs::showError(const QString& title, const QString& text) {
  Q_UNUSED(title);
  errors.append(text);
}

// Assigning a new object clears queues, records and onModal in one go, including members added
// later.
void OvFakeDialogs::reset() { *this = OvFakeDialogs(); }

bool OvWriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray OvReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void OvPutFile(const QString& path, const QByteArray& bytes) {
  // ASSERT_TRUE leaves only this function: the test is marked as failed, but its next line still
  // runs.
  ASSERT_TRUE(OvWriteFile(path, bytes)) << path.toStdString();
}

QByteArray OvFileBytes(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

QString OvCurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the name is empty.
  return info ? QString::fromLatin1(info->name()) : QString();
}

OvProgramRun OvRunProgram(const QString& name, const QStringList& args, const QProcessEnvironment& env, int ms) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(OvProgramPath(name), args);
  OvProgramRun r;
  // Also taken when the program could not be started. The result keeps exit code -1 and empty
  // output, and the destructor of p kills a program still running.
  if (!p.waitForFinished(ms)) return r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QString OvFirstLineOf(QProcess& process, int ms) {
  QElapsedTimer t;
  t.start();
  // Waits in slices of at most 100 ms to look at the clock and the process state again. A line
  // already buffered ends the loop first, so it is returned even if the process has ended.
  while (!process.canReadLine() && t.elapsed() < ms && process.state() != QProcess::NotRunning)
    process.waitForReadyRead(100);
  return QString::fromUtf8(process.readLine()).trimmed();
}
