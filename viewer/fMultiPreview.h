#pragma once
// The tab host: one tab per opened report, each with its preview page and
// its own report printer. The host form itself is never shown; its page
// control is placed on the main window.
#include "fPreview.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QTimer;
class TQRPreview;
class TQRPrinter;

class TOvMultiPreview : public QWidget {
  Q_OBJECT
public:
  explicit TOvMultiPreview(QWidget* owner = nullptr);
  ~TOvMultiPreview() override;

  void OpenFile(const QString& fileName);
  // Asks for a report with the open dialog and opens it.
  void OpenWithDialog();
  void CloseActivePage();
  void CloseAllPages();
  void ClosePage(QWidget* sheet);
  QWidget* AddPage(const QString& caption);
  TQRPrinter* NewPrinter();
  void AttachPrinter(TQRPrinter* printer);
  TQRPreview* ActivePreview() const;
  TQRPrinter* ActivePrinter() const;
  void FreePrinter(TQRPrinter* printer);
  void FormKeyDown(int key, Qt::KeyboardModifiers shift);

  // The page of a tab sheet (its first owned component), or nullptr.
  static TOvPreview* PageOf(QWidget* sheet);
  TOvPreview* ActivePage() const;
  int PrinterCount() const { return int(Printers.size()); }

  QTabWidget* pgcPreview = nullptr;
  QMenu* pmPreview = nullptr;
  QAction* miChangePage = nullptr;
  TOvStatusTextEvent OnStatusText;

public slots:
  // "Změna rozměrů stránky": the page size dialog for the active tab's
  // printer, then its page laid out again at the unchanged zoom.
  void miChangePageClick();

signals:
  // A tab was added or removed.
  void PagesChanged();
  // Another tab became the active one.
  void ActivePageChanged();
  // A report was loaded into a new tab (the name as given).
  void FileOpened(const QString& fileName);

private:
  void FormCreate();
  void FormDestroy();
  void FinishClose(QWidget* sheet, TQRPrinter* printer);
  void CloseWhenPrinted();

  std::vector<std::unique_ptr<TQRPrinter>> Printers;
  // Tabs closed while their report was printing wait here for the print.
  std::vector<QPointer<QWidget>> closing_;
  QTimer* closeTimer_ = nullptr;
};
