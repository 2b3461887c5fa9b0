#pragma once
// Finding a text in every page of a saved report. The search reads the file
// through its own handle, so it can run on a worker thread beside the
// report printer that shows the pages; the text of each page is kept once
// read, and a search can be stopped between two pages.
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class TOvQvxFile;

struct TOvPageHits {
  int page = 0;
  QVector<int> starts;  // in the page's text (OvPageText), each of the searched text's length
};

struct TOvSearchResult {
  int pagesSearched = 0;   // pages 1..pagesSearched were searched
  int hits = 0;
  bool cancelled = false;
  QList<int> unreadable;   // pages whose picture could not be read
};

class TOvReportSearch {
public:
  // Opens its own handle on the file; throws OvException as the report
  // printer does for a file that cannot be opened.
  explicit TOvReportSearch(const QString& fileName);
  ~TOvReportSearch();

  int PageCount() const;
  // The page's text, read once; throws for a damaged page.
  QString PageText(int page);

  // Searches pages 1..PageCount in order. onHits gets each page that holds
  // the text, progress the number of pages done; cancelled is asked before
  // every page. Not reentrant: one search at a time per object.
  TOvSearchResult Run(const QString& what, bool matchCase, const std::function<bool()>& cancelled,
                      const std::function<void(const TOvPageHits&)>& onHits,
                      const std::function<void(int done)>& progress = {});

private:
  std::unique_ptr<TOvQvxFile> file_;
  QVector<QString> texts_;
  QVector<bool> read_;
};
