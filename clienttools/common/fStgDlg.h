#pragma once
// The connection selection dialog of the client tools: the repository's
// connections by name, "<none>" first; the last choice is remembered per
// user (shared by the three tools). After a modal result of OK the caller
// reads ChosenKey (the packed text of the connection's key, empty for none)
// and ChosenName; after Cancel both are empty.
#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QPushButton;
class TOvFormStorage;
class TOvPersistConnectionsIterator;

class TfrmStorageDialog : public QDialog {
  Q_OBJECT
public:
  // Lists the connections at once (a damaged connection record raises).
  explicit TfrmStorageDialog(QWidget* parent = nullptr);
  ~TfrmStorageDialog() override;

  QComboBox* cbConnections = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  TOvFormStorage* FormStorage1 = nullptr;

  std::unique_ptr<TOvPersistConnectionsIterator> Iterator;
  QString ChosenName;
  QString ChosenKey;

public slots:
  void FormCreate();
  void FormStorage1RestorePlacement();
  void btnOkClick();
  void btnCancelClick();
  // Escape and the window's close button cancel as the Cancel button does.
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  bool centred_ = false;
};
