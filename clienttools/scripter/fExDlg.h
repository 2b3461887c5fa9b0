#pragma once
// The extract dialog: which table (or "<All>") to extract, where to
// (script, stream file, text file), whether to append and whether to keep
// the foreign-key order. The last choices of target and check boxes are
// remembered per user.
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TOvFormStorage;
class TOvInterbaseScript;

class TfrmExtractDlg : public QDialog {
  Q_OBJECT
public:
  // The table list comes from the script's connected database.
  explicit TfrmExtractDlg(TOvInterbaseScript& script, QWidget* parent = nullptr);
  ~TfrmExtractDlg() override;

  QComboBox* cbTable = nullptr;
  QCheckBox* chbSorted = nullptr;
  QCheckBox* chkAppend = nullptr;
  QCheckBox* chkRightOrder = nullptr;
  QGroupBox* gbTarget = nullptr;
  QRadioButton* rbScript = nullptr;
  QRadioButton* rbStream = nullptr;
  QRadioButton* rbFile = nullptr;
  QPushButton* btnExtract = nullptr;
  QPushButton* btnCancel = nullptr;
  TOvFormStorage* FormStorage1 = nullptr;

  // 0 until Extract; then 1 script, 2 stream file, 3 text file (the last
  // checked radio button wins), or 0 when none is checked.
  int Target = 0;

  void chbSortedClick();
  void btnExtractClick();

private:
  void createControls();
  void FormCreate(TOvInterbaseScript& script);

  QButtonGroup* targets_ = nullptr;
};
