#include "ReportText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <iterator>
#include <vector>

namespace helvor {
namespace {

constexpr double kUnitsPerMm = 100.0; // text is laid out in hundredths of a millimetre

struct LaidLine
{
    int start = 0;
    int length = 0;
    double width = 0;
};

// Breaks the text into lines no wider than width (layout units), honouring
// line feeds; a word longer than a line is broken inside.
std::vector<LaidLine> BreakLines(const QString& text, const QFont& font, double width, QPaintDevice* device)
{
    std::vector<LaidLine> lines;
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();
    return lines;
}

QString LineText(const QString& text, const LaidLine& line)
{
    QString s = text.mid(line.start, line.length);
    while (!s.isEmpty() && (s.back() == QLatin1Char('\n') || s.back() == QChar::LineSeparator || s.back().isSpace()))
        s.chop(1);
    return s;
}

} // namespace

QFont ReportFont(double emMm)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qMax(1, qRound(emMm * kUnitsPerMm)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void DrawTextMm(QPainter& painter, const QRectF& boxMm, const QString& rawText, double emMm, Qt::Alignment alignment,
    TextFit fit, const QColor& color)
{
    if (rawText.isEmpty() || boxMm.width() <= 0 || emMm <= 0)
        return;
    QString text = rawText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    const QFont font = ReportFont(emMm);
    const QRectF box(
        boxMm.x() * kUnitsPerMm, boxMm.y() * kUnitsPerMm, boxMm.width() * kUnitsPerMm, boxMm.height() * kUnitsPerMm);
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = metrics.lineSpacing();
    std::vector<LaidLine> lines = BreakLines(text, font, box.width(), painter.device());

    std::vector<QString> shown;
    std::size_t count = lines.size();
    if (fit == TextFit::Cell) {
        // Whole lines only, but never less than one: a clipped first line reads
        // better on paper than an empty cell.
        const auto fitting = static_cast<std::size_t>(qMax(1.0, std::floor(box.height() / lineHeight + 1e-6)));
        count = qMin(count, fitting);
    }
    for (std::size_t i = 0; i < count; ++i)
        shown.push_back(LineText(text, lines[i]));
    if (count < lines.size() && count > 0) {
        // The rest of the text goes into the last shown line, trimmed with an ellipsis.
        QString rest = text.mid(lines[count - 1].start);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        shown.back() = metrics.elidedText(rest, Qt::ElideRight, box.width());
    }

    const double blockHeight = lineHeight * static_cast<double>(shown.size());
    double y = box.top();
    if (alignment & Qt::AlignBottom)
        y = box.bottom() - blockHeight;
    else if (alignment & Qt::AlignVCenter)
        y = box.top() + (box.height() - blockHeight) / 2;

    painter.save();
    painter.scale(1 / kUnitsPerMm, 1 / kUnitsPerMm);
    painter.setFont(font);
    painter.setPen(color);
    if (fit == TextFit::Cell)
        painter.setClipRect(box, Qt::IntersectClip);
    for (const QString& s : shown) {
        const double w = metrics.horizontalAdvance(s);
        double x = box.left();
        if (alignment & Qt::AlignRight)
            x = box.right() - w;
        else if (alignment & Qt::AlignHCenter)
            x = box.left() + (box.width() - w) / 2;
        painter.drawText(QPointF(x, y + metrics.ascent()), s);
        y += lineHeight;
    }
    painter.restore();
}

int WrappedLineCount(const QString& rawText, double widthMm, double emMm, QPaintDevice* device)
{
    if (rawText.isEmpty())
        return 0;
    QString text = rawText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return static_cast<int>(BreakLines(text, ReportFont(emMm), widthMm * kUnitsPerMm, device).size());
}

double FittingEm(const QString& text, const QRectF& boxMm, double emMm, QPaintDevice* device)
{
    static constexpr double kSteps[] = {1.0, 0.85, 0.7, 0.6, 0.5};
    for (const double step : kSteps) {
        const double em = emMm * step;
        const double lineMm = QFontMetricsF(ReportFont(em), device).lineSpacing() / kUnitsPerMm;
        const int lines = WrappedLineCount(text, boxMm.width(), em, device);
        if (lines * lineMm <= boxMm.height() + 1e-6)
            return em;
    }
    return emMm * kSteps[std::size(kSteps) - 1];
}

} // namespace helvor
