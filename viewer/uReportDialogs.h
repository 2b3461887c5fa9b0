#pragma once
// The dialog-driven commands of a report: the print dialog, printing under
// the wait window, and saving a copy under a new name.
#include <QString>

class QWidget;
class TQRPrinter;

// The one filter of the open and save dialogs: "PELM Report Preview file(*.QVX)".
QString OvQvxFileFilter();

// The print dialog for the report printer's printer, preset with pages
// 1..PageCount, orientation, copies and collation. On OK a newly chosen
// printer is taken over with its paper settings, then orientation, copies,
// collation and the page range (0..0 for all pages). False when cancelled.
bool RunPrintDialog(TQRPrinter& printer, QWidget* parent = nullptr);

// Prints the report under the wait window "Tisk reportu"; the window goes
// 100 ms after the end, also when printing fails (the error goes on).
void PrintWithWaitWindow(TQRPrinter& printer);

// The print command of a preview page: dialog, then printing. The report
// printer may be closed by the user while it prints; the caller must not
// touch its page after this returns when that can happen.
void PrintReportCommand(TQRPrinter& printer, QWidget* parent = nullptr);

// Asks for a file name and saves a byte copy of the report there; returns
// the chosen name ("" when cancelled).
QString SaveReportAs(TQRPrinter& printer, QWidget* parent = nullptr);

// Asks for a PDF file name (beside the report, under its name) and exports
// every page there under the wait window; returns the name ("" when cancelled).
QString ExportPdfAs(TQRPrinter& printer, QWidget* parent = nullptr);
