#pragma once
// The dialog service of the running programs: Qt's own (non-native) dialogs.
#include "OvDialogService.h"

class OvQtDialogService : public OvDialogService {
public:
  int messageBox(const OvMessageRequest& request) override;
  int showModal(QWidget* form) override;
  QString openFileName(const OvFileRequest& request) override;
  QStringList openFileNames(const OvFileRequest& request) override;
  QString saveFileName(const OvFileRequest& request) override;
  void showError(const QString& title, const QString& text) override;
};
