#pragma once
// The print command: the print dialog, the printer set up for the report
// (portrait for one measurement, landscape for the history) and the report
// drawn on it. The same drawing writes PDF files.

#include "ReportInput.h"

#include <QPageLayout>
#include <QString>
#include <cstddef>
#include <functional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace helvor {

enum class ReportKind {
    None, // no record: nothing to print
    Single, // one record: the single-measurement page, portrait
    History // two or more: the history report, landscape
};

ReportKind ReportKindFor(std::size_t recordCount);
QPageLayout::Orientation ReportOrientation(ReportKind kind);

// Draws the report of `input` on a printer or PDF writer that no painter is
// active on. Forces the report's orientation first. False when nothing could
// be drawn (no record, or the device refuses a painter).
bool RenderReport(QPagedPaintDevice& device, const ReportInput& input);

// Writes the report to a PDF file on A4 paper. False, with a message in
// *error, when the file cannot be written.
bool WriteReportPdf(const QString& path, const ReportInput& input, QString* error = nullptr);

// What the print command does with the user; tests replace both.
struct PrintHooks
{
    // Lets the user choose and set up the printer; false when cancelled.
    std::function<bool(QPrinter& printer)> choosePrinter;
    // Tells the user that nothing could be printed.
    std::function<void(const QString& message)> showError;
};

enum class PrintOutcome { NothingToPrint, Cancelled, NoPrinter, Printed };

// The print command of the view: a dialog, then the report for the records of
// `input` (one: the single page, several: the history). parent: the view, over
// which the dialog and messages appear.
PrintOutcome PrintReport(QWidget* parent, const ReportInput& input, const PrintHooks& hooks = {});

// The print dialog with the options of the print command. The print-to-file
// choice is offered only when the system has no printer at all, so that a
// workstation without one can still make a PDF.
bool ExecPrintDialog(QWidget* parent, QPrinter& printer);

} // namespace helvor
