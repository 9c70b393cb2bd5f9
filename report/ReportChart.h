#pragma once
// The history chart as the program sets it up: six lines, one per parameter,
// with their captions, colours and plot maxima, and one point per record.
// The view builds its chart with these, and helvor-tool builds a history
// painter with them to print the history report.

#include "report/ReportInput.h"

namespace helvor {

class CHistoryPainter;
class CTevoChartLines;

// Adds the six parameter lines and their maxima (hundredths) to an empty chart.
void AddHistoryLines(CHistoryPainter& chart);
void AddHistoryLines(CTevoChartLines& chart);

// Appends the record's six values (hundredths; negative values as 0) labelled
// with its date.
void AddHistoryPoints(CHistoryPainter& chart, const ReportRecord& record);
void AddHistoryPoints(CTevoChartLines& chart, const ReportRecord& record);

} // namespace helvor
