#pragma once
// One tab's page: a tool bar with zoom, page, print and save buttons above
// the preview of the tab's report. The form itself is never shown; the tab
// host moves its main panel onto the tab sheet.
#include <QString>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QToolButton;
class TOvFindBar;
class TOvThumbnails;
class TOvPreviewBox;
class TQRPreview;
class TQRPrinter;

using TOvStatusTextEvent = std::function<void(const QString&)>;

class TOvPreview : public QWidget {
  Q_OBJECT
public:
  explicit TOvPreview(QWidget* owner = nullptr);
  ~TOvPreview() override;

  // Enables the page buttons for the current page and sends the status text.
  void UpdateNavigation();
  // Key handler of the page, called by the tab host for every key press.
  void FormKeyDown(int key, Qt::KeyboardModifiers shift);

  TQRPreview* Preview() const;
  TQRPrinter* ReportPrinter() const;
  // Asks for a file name and saves the report under it; returns the name
  // (empty when cancelled).
  QString SaveReportAs();

  // Additions of a desktop viewer beside the commands above.
  // Shows page (1..PageCount; others are ignored) as the page buttons do.
  void GoToPage(int page);
  // The keyboard focus back where the page's keys are handled.
  void FocusPreview();
  // Puts the cursor into the page-number field of the tool bar.
  void FocusPageNumber();
  void ShowThumbnails(bool show);
  bool ThumbnailsShown() const;
  // The report was loaded: the page-number field, thumbnails and find learn it.
  void ReportLoaded();

  QWidget* pnPageNumber = nullptr;
  QLineEdit* edPageNumber = nullptr;
  QLabel* lblPageCount = nullptr;
  QLabel* lblZoom = nullptr;
  QWidget* pnBody = nullptr;  // thumbnails beside the preview box
  TOvThumbnails* Thumbnails = nullptr;
  TOvFindBar* FindBar = nullptr;

  QWidget* pnPreview = nullptr;
  QWidget* Toolbar = nullptr;
  QWidget* pnPreviewClose = nullptr;
  QToolButton* btnPreviewClose = nullptr;
  QWidget* pnButtons = nullptr;
  QToolButton* btnZoomToFit = nullptr;
  QToolButton* btnZoomToWidth = nullptr;
  QToolButton* btnZoomTo100 = nullptr;
  QToolButton* btnFirstPage = nullptr;
  QToolButton* btnPrevPage = nullptr;
  QToolButton* btnNextPage = nullptr;
  QToolButton* btnLastPage = nullptr;
  QToolButton* btnPrint = nullptr;
  QToolButton* btnSave = nullptr;
  TOvPreviewBox* PreviewBox = nullptr;
  QButtonGroup* ZoomGroup = nullptr;

  TOvStatusTextEvent OnStatusText;
  std::function<void()> OnClose;

signals:
  // The page shown, after every page change (UpdateNavigation).
  void PageChanged(int page);

public slots:
  void btnZoomToFitClick();
  void btnZoomToWidthClick();
  void btnZoomTo100Click();
  void btnFirstPageClick();
  void btnPrevPageClick();
  void btnNextPageClick();
  void btnLastPageClick();
  void btnPrintClick();
  void btnSaveClick();
  void btnPreviewCloseClick();

private:
  void FormCreate();
  void FormDestroy();
  void BuildToolbar();
  QToolButton* NewButton(QWidget* parent, const char* name, const QString& hint, int glyph);
  void ClearZoomGroup();
  bool Loaded() const;
  void BuildPageNumber();
  void BuildBody();
  void edPageNumberReturn();
  void UpdateZoomLabel();
  // Print and save only for a report that is loaded.
  void UpdateReportCommands();
  void KeyScroll(int key);
  void KeyCommand(int key);
};
