#pragma once
// The find bar of a preview page: searches the text of every page of the
// tab's report in the background (with progress, and a stop), marks the hits
// on the page shown and goes from hit to hit across pages.
#include "uReportText.h"

#include <QFutureWatcher>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QToolButton;
class TOvPreview;
class TOvReportSearch;
struct TOvPageHits;
struct TOvSearchResult;

class TOvFindBar : public QWidget {
  Q_OBJECT
public:
  explicit TOvFindBar(TOvPreview* page, QWidget* parent = nullptr);
  ~TOvFindBar() override;

  // Shows the bar and puts the cursor into the text to find.
  void Open();
  // Stops a running search, hides the bar and takes the marks off the page.
  void Close();
  // The next / previous hit (F3, Shift+F3); a new search when the text or
  // the case option changed since the last one.
  void FindNext();
  void FindPrevious();
  // Starts searching the text now (typing starts it after a short pause).
  void StartSearch();
  void StopSearch();

  bool Searching() const;
  // Waits for a running search to end (tests, closing).
  void WaitForSearch();
  int HitCount() const { return int(hits_.size()); }
  int CurrentHit() const { return current_; }  // index into the hits, -1 none
  // Page and start of hit i.
  QPair<int, int> Hit(int i) const { return hits_.value(i); }

  QLineEdit* edFind = nullptr;
  QCheckBox* cbMatchCase = nullptr;
  QToolButton* btnFindPrev = nullptr;
  QToolButton* btnFindNext = nullptr;
  QLabel* lblFindStatus = nullptr;
  QProgressBar* pbFind = nullptr;
  QToolButton* btnFindStop = nullptr;
  QToolButton* btnFindClose = nullptr;

signals:
  // A search ended (finished or stopped).
  void SearchFinished();

public slots:
  // The page shown changed: mark its hits.
  void UpdateHighlights();

private:
  void Build();
  void OnResults(int first, int end);
  void OnFinished();
  void Go(int index);
  void ShowStatus();
  bool SearchIsCurrent() const;
  TOvReportSearch* Search();

  TOvPreview* page_;
  std::shared_ptr<TOvReportSearch> search_;
  QString searchFile_;
  QFutureWatcher<TOvPageHits>* watcher_ = nullptr;
  std::shared_ptr<TOvSearchResult> result_;
  QTimer* typingTimer_ = nullptr;
  QString searched_;
  bool searchedCase_ = false;
  bool finished_ = false;
  int startPage_ = 1;
  QVector<QPair<int, int>> hits_;  // page, start; in page order
  int current_ = -1;
  // The text of the page shown, with the places of its characters.
  int boxesPage_ = 0;
  TOvPageText boxes_;
};
