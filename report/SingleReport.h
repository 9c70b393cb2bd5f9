#pragma once
// The one-page report of a single measurement (portrait): photo, logo, title,
// the table of the six parameters, the ECG strip of the three leads and the
// comment.

class QPainter;
class QDateTime;
class QRectF;

namespace helvor {

struct PageGeometry;
struct ReportInput;
struct ReportRecord;

// The box the ECG strip is drawn into (a frame goes around it).
QRectF SingleStripBox(const PageGeometry& g);

void DrawSinglePage(QPainter& painter, const PageGeometry& g, const ReportInput& input, const ReportRecord& record,
    const QDateTime& printed);

} // namespace helvor
