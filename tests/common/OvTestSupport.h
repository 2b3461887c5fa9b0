#pragma once
// Shared test support: a dialog service that answers without blocking and
// records what was asked, and helpers for temporary folders and fixtures.
#include "OvDialogService.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QProcess;
class QProcessEnvironment;

class OvFakeDialogs : public OvDialogService {
public:
  // Answers are taken from the front; when empty, message boxes answer with
  // their default button, file dialogs with an empty name (cancel) and modal
  // forms run onModal (or return 0).
  std::deque<int> boxAnswers;
  std::deque<QString> fileAnswers;
  std::deque<QStringList> filesAnswers;
  std::function<int(QWidget*)> onModal;

  QList<OvMessageRequest> boxes;     // every message box asked for
  QList<OvFileRequest> fileRequests; // every file dialog asked for
  QStringList errors;                // texts of the standard error box
  QStringList modalForms;            // object names of forms shown modally

  int messageBox(const OvMessageRequest& request) override;
  int showModal(QWidget* form) override;
  QString openFileName(const OvFileRequest& request) override;
  QStringList openFileNames(const OvFileRequest& request) override;
  QString saveFileName(const OvFileRequest& request) override;
  void showError(const QString& title, const QString& text) override;

  void reset();
};

// The fake installed by the common test main for every test program.
OvFakeDialogs& OvTestDialogs();

// The project's source folder (for fixtures) and the folder of the tests' build.
QString OvSourceDir();
QString OvBinaryDir();
// A program or module of the build (they share one output folder).
QString OvProgramPath(const QString& name);
// The temporary root that the test main set up (settings, XDG folders live below it).
QString OvTestRoot();

// Test files. OvWriteFile makes the folder as needed and tells whether every
// byte was written; OvReadFile gives nothing for a file it cannot read.
bool OvWriteFile(const QString& path, const QByteArray& bytes);
QByteArray OvReadFile(const QString& path);
// The same as steps of a test: a file that cannot be written or read fails it.
void OvPutFile(const QString& path, const QByteArray& bytes);
QByteArray OvFileBytes(const QString& path);

// A program of the build run to its end with the environment: its exit code
// (-1 when it crashed or did not end within ms) and its output as UTF-8.
struct OvProgramRun {
  int exitCode = -1;
  QString out, err;
};
OvProgramRun OvRunProgram(const QString& name, const QStringList& args, const QProcessEnvironment& env,
                          int ms = 240000);

// The name of the running test (its fixtures name folders after it).
QString OvCurrentTestName();
// The next line a started process prints (trimmed); empty when none came
// within ms or the process ended.
QString OvFirstLineOf(QProcess& process, int ms = 15000);
