#pragma once
// Text on a page whose painter unit is the millimetre. Fonts are laid out in
// hundredths of a millimetre so that their metrics stay exact at sizes of a
// few millimetres, then drawn back at the page's scale.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;
class QPaintDevice;

namespace helvor {

// The generic sans-serif family, regular, with an em height of emMm millimetres
// expressed in hundredths of a millimetre (the unit the helpers below lay out in).
QFont ReportFont(double emMm);

// How a text sits in its box.
enum class TextFit {
    Cell, // wrapped, whole lines only, the last one trimmed with an ellipsis
    Unlimited // wrapped, every line drawn (may run below the box)
};

// Draws text into a box given in millimetres with the alignment flags of Qt
// (horizontal and vertical). Line feeds break lines.
void DrawTextMm(QPainter& painter, const QRectF& boxMm, const QString& text, double emMm, Qt::Alignment alignment,
    TextFit fit = TextFit::Cell, const QColor& color = Qt::black);

// Number of lines the text fills when wrapped to widthMm at this font size;
// 0 for an empty text. device: where it will be drawn (its font metrics), or
// null for the default. maxLines > 0 counts no further than that many lines,
// and lays out only as much of a long text as they could hold.
int WrappedLineCount(
    const QString& text, double widthMm, double emMm, QPaintDevice* device = nullptr, int maxLines = 0);

// The sizes, as parts of the nominal size, that FittingEm tries in turn.
constexpr double kFittingSteps[] = {1.0, 0.85, 0.7, 0.6, 0.5};

// The largest of emMm and a few smaller sizes (down to half) at which the
// text, wrapped to the box, fits its height in whole lines; half size when
// none does.
double FittingEm(const QString& text, const QRectF& boxMm, double emMm, QPaintDevice* device = nullptr);

// One size for a set of cells that should read evenly (a table column, the
// legend): the largest size FittingEm allows every text in a box of boxMm.
double CommonFittingEm(const QStringList& texts, const QSizeF& boxMm, double emMm, QPaintDevice* device = nullptr);

} // namespace helvor
