/*
 * Turns the requests of the dialog service into Qt widget dialogs and their outcome back into the
 * caller's terms: a button id, a file name or a list of names. Message boxes translate ids to Qt's
 * standard buttons and back through the same function. File dialogs go either through Qt's static
 * functions or through chooseFile(), which is used where the name need not exist yet; a cancelled
 * one gives an empty result.
 */
#include "OvQtDialogService.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::StandardButton standardButton(int id) {
  switch (id) {
    case idOK: return QMessageBox::Ok;
    case idCancel: return QMessageBox::Cancel;
    case idAbort: return QMessageBox::Abort;
    case idRetry: return QMessageBox::Retry;
    case idIgnore: return QMessageBox::Ignore;
    case idYes: return QMessageBox::Yes;
    case idNo: return QMessageBox::No;
    case idHelp: return QMessageBox::Help;
    default: return QMessageBox::NoButton;
  }
}

QMessageBox::Icon boxIcon(OvBoxIcon icon) {
  switch (icon) {
    case OvBoxIcon::Stop: return QMessageBox::Critical;
    case OvBoxIcon::Exclamation: return QMessageBox::Warning;
    case OvBoxIcon::Question: return QMessageBox::Question;
    case OvBoxIcon::Information: return QMessageBox::Information;
    case OvBoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// Shared by the static calls and chooseFile(), so that all file dialogs here are Qt's own.
QFileDialog::Options fileOptions() { return QFileDialog::DontUseNativeDialog; }

// Runs a dialog of the request in the given modes: the chosen name, or none.
QString chooseFile(const OvFileRequest& r, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode,
                   const QString& objectName = {}) {
  QFileDialog dlg(r.parent, r.caption, r.directory, r.filter);
  if (!objectName.isEmpty()) dlg.setObjectName(objectName);
  // Set before the other properties, as Qt asks for the option that turns the native dialog off.
  dlg.setOptions(fileOptions());
  dlg.setAcceptMode(accept);
  dlg.setFileMode(mode);
  // Completes a name typed without an extension: with "txt", "notes" comes back as "notes.txt".
  if (!r.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(r.defaultSuffix);
  if (!r.selectedFilter.isEmpty()) dlg.selectNameFilter(r.selectedFilter);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace

int OvQtDialogService::messageBox(const OvMessageRequest& r) {
  if (r.beep) QApplication::beep();
  QMessageBox box(boxIcon(r.icon), r.caption, r.text, QMessageBox::NoButton, QApplication::activeWindow());
  if (r.systemModal) box.setWindowModality(Qt::ApplicationModal);
  // A request without buttons gets a lone OK. Help is appended last, so it does not shift the
  // positions that defaultIndex counts.
  QList<int> ids = r.buttons.isEmpty() ? QList<int>{idOK} : r.buttons;
  if (r.help) ids.append(idHelp);
  for (int i = 0; i < ids.size(); ++i) {
    QPushButton* b = box.addButton(standardButton(ids[i]));
    if (i == r.defaultIndex) box.setDefaultButton(b);
  }
  box.exec();
  // The way back from button to id goes through standardButton() again; the first id that maps to
  // the pressed button is the answer.
  const auto pressed = box.standardButton(box.clickedButton());
  for (int id : ids)
    if (standardButton(id) == pressed) return id;
  // Closed with Escape or the window's close button: Windows answers Cancel
  // when there is one, else the only button.
  return ids.contains(idCancel) ? idCancel : (ids.size() == 1 ? ids.front() : idCancel);
}

int OvQtDialogService::showModal(QWidget* form) {
  // A QDialog blocks here until it is closed and gives its result. Another widget is only shown,
  // blocking input to the other windows, and the call returns 0 while it is still open.
  if (auto* dialog = qobject_cast<QDialog*>(form)) return dialog->exec();
  // Must precede show(), since a change of modality has no effect on a visible window.
  form->setWindowModality(Qt::ApplicationModal);
  form->show();
  return 0;
}

QString OvQtDialogService::openFileName(const OvFileRequest& r) {
  // Preselects the filter; the static function also writes the user's choice into it, which is not
  // passed on.
  QString selected = r.selectedFilter;
  // The static function accepts existing files only. Otherwise AnyFile lets the user type the name
  // of a file still to be made.
  if (r.mustExist)
    return QFileDialog::getOpenFileName(r.parent, r.caption, r.directory, r.filter, &selected, fileOptions());
  return chooseFile(r, QFileDialog::AcceptOpen, QFileDialog::AnyFile, QStringLiteral("OpenDialog"));
}

QStringList OvQtDialogService::openFileNames(const OvFileRequest& r) {
  QString selected = r.selectedFilter;
  return QFileDialog::getOpenFileNames(r.parent, r.caption, r.directory, r.filter, &selected, fileOptions());
}

QString OvQtDialogService::saveFileName(const OvFileRequest& r) {
  return chooseFile(r, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

void OvQtDialogService::showError(const QString& title, const QString& text) {
  QMessageBox::critical(QApplication::activeWindow(), title, text);
}
