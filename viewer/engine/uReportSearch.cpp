/*
 * Searches a report page by page and keeps the text of pages already read. Run gets each text from
 * PageText, which fills texts_ on first use, and passes it to OvFindInText. The cache has no lock,
 * so calls on one object must not overlap.
 */
#include "uReportSearch.h"

#include "uQvxFile.h"
#include "uReportText.h"

TOvReportSearch::TOvReportSearch(const QString& fileName) : file_(std::make_unique<TOvQvxFile>(fileName)) {
  const int count = std::max(0, file_->PageCount());
  texts_.resize(count);
  read_.fill(false, count);
}

TOvReportSearch::~TOvReportSearch() = default;

int TOvReportSearch::PageCount() const { return int(texts_.size()); }

QString TOvReportSearch::PageText(int page) {
  const int i = page - 1;
  if (i < 0 || i >= texts_.size()) return {};
  if (!read_[i]) {
    texts_[i] = OvPageText(file_->ReadPage(page)).text;
    // Set only after a successful read: a damaged page throws again on the next call, and an empty
    // page counts as read.
    read_[i] = true;
  }
  return texts_[i];
}

TOvSearchResult TOvReportSearch::Run(const QString& what, bool matchCase, const std::function<bool()>& cancelled,
                                     const std::function<void(const TOvPageHits&)>& onHits,
                                     const std::function<void(int done)>& progress) {
  TOvSearchResult result;
  for (int page = 1; page <= PageCount(); ++page) {
    if (cancelled && cancelled()) {
      result.cancelled = true;
      break;
    }
    QString text;
    try {
      text = PageText(page);
    } catch (const std::exception&) {
      // A damaged page hides nothing from the rest of the report.
      result.unreadable << page;
    }
    // An unreadable page arrives here with empty text, so it has no hits but still counts as
    // searched.
    TOvPageHits hits{page, OvFindInText(text, what, matchCase)};
    result.pagesSearched = page;
    result.hits += int(hits.starts.size());
    if (!hits.starts.isEmpty() && onHits) onHits(hits);
    if (progress) progress(page);
  }
  return result;
}
