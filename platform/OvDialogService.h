#pragma once
// The one place every modal box of the programs goes through. The programs
// install the Qt implementation (OvApplication does); tests install their own
// and answer without blocking. This header carries no widget includes so the
// non-GUI framework can ask for boxes too.
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

// Windows button identifiers, the values the framework's callers compare with.
enum OvButtonId : int {
  idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7, idHelp = 9
};

enum class OvBoxIcon { None, Stop, Exclamation, Question, Information };

struct OvMessageRequest {
  QString caption;
  QString text;
  OvBoxIcon icon = OvBoxIcon::None;
  QList<int> buttons;        // button identifiers in display order
  int defaultIndex = 0;      // 0-based index into buttons
  bool help = false;         // a Help button is added
  bool systemModal = false;
  bool beep = false;
};

struct OvFileRequest {
  QWidget* parent = nullptr;
  QString caption;
  QString directory;
  QString filter;            // Qt filter text ("Reports (*.qvx);;All (*)")
  QString selectedFilter;
  QString defaultSuffix;
  // Open dialogs: only an existing file can be chosen. False lets a typed
  // name through as it is, for callers that answer a missing file themselves.
  bool mustExist = true;
};

class OvDialogService {
public:
  virtual ~OvDialogService() = default;
  // Returns the identifier of the pressed button.
  virtual int messageBox(const OvMessageRequest& request) = 0;
  // Shows a form modally and returns its modal result.
  virtual int showModal(QWidget* form) = 0;
  // Empty result = cancelled.
  virtual QString openFileName(const OvFileRequest& request) = 0;
  virtual QStringList openFileNames(const OvFileRequest& request) = 0;
  virtual QString saveFileName(const OvFileRequest& request) = 0;
  // The application's standard error box.
  virtual void showError(const QString& title, const QString& text) = 0;

  // The installed service; nullptr when none (console programs).
  static OvDialogService* instance();
  // Installs a service and returns the previous one (the caller keeps ownership).
  static OvDialogService* install(OvDialogService* service);
};

// Installs a service for the lifetime of this object.
class OvScopedDialogService {
public:
  explicit OvScopedDialogService(OvDialogService* s) : previous_(OvDialogService::install(s)) {}
  ~OvScopedDialogService() { OvDialogService::install(previous_); }
  OvScopedDialogService(const OvScopedDialogService&) = delete;
  OvScopedDialogService& operator=(const OvScopedDialogService&) = delete;
private:
  OvDialogService* previous_;
};
