#include "EcgStrip.h"

#include "ReportText.h"
#include "common/SkinIds.h"
#include "skin/Skin.h"

#include <QPainter>
#include <QPainterPath>

namespace helvor {
namespace {

constexpr int kCellsAcross = 125;
constexpr double kLevelsPerBand = 4096.0;
constexpr double kTimeLabelEm = 2.0; // millimetres

QPen GridPen(bool major)
{
    return QPen(QColor::fromRgba(major ? kStripMajorLine : kStripMinorLine), 0.1, Qt::SolidLine, Qt::FlatCap);
}

void DrawGrid(QPainter& painter, const QRectF& box, const StripGrid& grid)
{
    for (const StripGridLine& v : grid.verticals) {
        painter.setPen(GridPen(v.major));
        painter.drawLine(QPointF(v.pos, box.top()), QPointF(v.pos, box.bottom()));
    }
    painter.setPen(GridPen(true));
    painter.drawLine(QPointF(box.right(), box.top()), QPointF(box.right(), box.bottom()));
    for (const StripGridLine& h : grid.horizontals) {
        painter.setPen(GridPen(h.major));
        painter.drawLine(QPointF(box.left(), h.pos), QPointF(box.right(), h.pos));
    }
    painter.setPen(GridPen(true));
    painter.drawLine(QPointF(box.left(), box.top()), QPointF(box.right(), box.top()));
}

// Labels 0 to 5 seconds every 25 cells, with a tick at the inner ones. The
// tick fills the 1 mm gap between the paper and the label, so it points at
// the grid line and never strikes through the label text.
void DrawTimeScale(QPainter& painter, const QRectF& box, double cell)
{
    const QString format = Skin().String(skin_id::kStripTimeFormat);
    painter.setPen(QPen(Qt::black, 0.1));
    for (int i = 0, second = 0; i <= kCellsAcross; i += 25, ++second) {
        const double lineX = box.left() + i * cell;
        const QString label = SkinFormat(format, {0, second});
        const double top = box.bottom() + 1;
        if (i == 0) {
            DrawTextMm(painter, QRectF(box.left(), top, 10, 3), label, kTimeLabelEm, Qt::AlignLeft | Qt::AlignVCenter);
        } else if (i == kCellsAcross) {
            DrawTextMm(
                painter, QRectF(box.right() - 10, top, 10, 3), label, kTimeLabelEm, Qt::AlignRight | Qt::AlignVCenter);
        } else {
            DrawTextMm(painter, QRectF(lineX - 5, top, 10, 3), label, kTimeLabelEm, Qt::AlignCenter);
            painter.drawLine(QPointF(lineX, top), QPointF(lineX, top - 1));
        }
    }
}

void DrawCurve(QPainter& painter, const QRectF& box, int band, const std::vector<std::uint16_t>& samples)
{
    if (samples.empty())
        return;
    const double dx = box.width() / 5000.0;
    QPainterPath path;
    path.moveTo(box.left(), StripSampleY(box, band, samples[0]));
    for (std::size_t s = 1; s < samples.size(); ++s)
        path.lineTo(box.left() + static_cast<double>(s) * dx, StripSampleY(box, band, samples[s]));
    painter.setPen(QPen(Qt::black, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace

StripGrid ComputeStripGrid(const QRectF& box)
{
    StripGrid grid;
    grid.cell = box.width() / kCellsAcross;
    grid.band = box.height() / 3;
    for (int i = 0; i <= kCellsAcross; ++i)
        grid.verticals.push_back({box.left() + i * grid.cell, i % 10 == 0});
    if (grid.cell <= 0)
        return grid;
    // The small tolerance keeps a line that only rounding puts below the top
    // edge from doubling it.
    for (int j = 0; j * grid.cell < box.height() - 1e-9; ++j)
        grid.horizontals.push_back({box.bottom() - j * grid.cell, j % 10 == 0});
    return grid;
}

double StripSampleY(const QRectF& box, int band, double sample)
{
    const double T = box.height() / 3;
    return box.top() + band * T - T / kLevelsPerBand * sample;
}

void DrawEcgStrip(QPainter& painter, const QRectF& box, const std::array<ReportLead, 3>& leads)
{
    for (const ReportLead& lead : leads)
        if (!lead || lead->empty())
            return;
    const StripGrid grid = ComputeStripGrid(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    DrawGrid(painter, box, grid);
    DrawTimeScale(painter, box, grid.cell);
    // The curves may rise above their band; keep them on the paper.
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    for (int n = 1; n <= 3; ++n)
        DrawCurve(painter, box, n, *leads[static_cast<std::size_t>(n - 1)]);
    painter.restore();

    static const char* const kNames[3] = {"V3R", "V2", "V6"};
    for (int n = 1; n <= 3; ++n) {
        const QRectF nameBox(box.left() - 8, box.top() + (n - 1) * grid.band, 8, grid.band);
        DrawTextMm(painter, nameBox, QString::fromLatin1(kNames[n - 1]), grid.band / 10, Qt::AlignCenter, TextFit::Cell,
            QColor::fromRgba(kStripLeadName));
    }
    painter.restore();
}

} // namespace helvor
