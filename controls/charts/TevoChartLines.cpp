#include "controls/charts/TevoChartLines.h"

#include "common/AppState.h"
#include "skin/Skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace helvor {

namespace {
constexpr Argb kBackMiddle = 0xFFFCFBF8;
constexpr Argb kBackEdge = 0xFFFCF0C9;
constexpr double kLegendBandMm = 9.0; // room under the printed chart for the legend
constexpr double kLegendItemMm = 5.0; // height of a legend item
} // namespace

CTevoChartLines::CTevoChartLines(QWidget* parent)
    : CTevoChart(parent)
{
    setMouseTracking(true);
}

CTevoChartLines::~CTevoChartLines() = default;

CTevoLine* CTevoChartLines::FindLine(const QString& strName) const
{
    if (strName.isEmpty())
        return nullptr;
    for (const auto& line : m_lines)
        if (line->m_strName == strName)
            return line.get();
    return nullptr;
}

bool CTevoChartLines::AddLine(const QString& strName, int nCaptionId, Argb clrLine, float fWidth, int nSmoothing)
{
    if (FindLine(strName))
        return false;
    auto line = std::make_unique<CTevoLine>(strName, clrLine, fWidth, nSmoothing);
    line->SetCaption(Skin().String(nCaptionId));
    m_lines.push_back(std::move(line));
    return true;
}

void CTevoChartLines::SetLineMaximum(std::uint32_t nMaximum, const QString& strName)
{
    if (CTevoLine* line = FindLine(strName))
        line->m_nMaximum = nMaximum;
}

bool CTevoChartLines::AddPoint(const QString& strName, std::uint32_t nValue, const QString& strLabel)
{
    CTevoLine* line = FindLine(strName);
    if (!line)
        return false;
    line->AppendPoint(nValue, strLabel);
    RedrawPlot();
    return true;
}

bool CTevoChartLines::RemoveLastPoint(const QString& strName)
{
    CTevoLine* line = FindLine(strName);
    if (!line)
        return false;
    line->RemoveLastPoint();
    RedrawPlot();
    return true;
}

void CTevoChartLines::SetLineHidden(const QString& strName, bool bHidden)
{
    if (CTevoLine* line = FindLine(strName)) {
        line->m_bHidden = bHidden;
        RedrawPlot();
    }
}

void CTevoChartLines::SelectPoint(int nIndex)
{
    m_nSelected = nIndex;
    if (CTevoLine* first = FirstLine(); first && nIndex >= -1 && nIndex <= first->PointCount() - 1)
        first->m_nSelected = nIndex;
    RedrawPlot();
}

void CTevoChartLines::RedrawPlot()
{
    {
        std::lock_guard lock(m_lock);
        m_rcDirty = m_rcDirty.united(GetPlotRect());
    }
    Render();
}

bool CTevoChartLines::Measuring() const
{
    return m_pAppState && m_pAppState->m_nMeasuring != 0;
}

// ---------------------------------------------------------------- drawing

void CTevoChartLines::DrawFrame(QPainter& g, const QRect& plot, const QRect& dirty)
{
    std::lock_guard lock(m_lock);
    if (!g.isActive())
        return;
    if (!dirty.isEmpty() && dirty.contains(plot)) {
        g.save();
        g.setRenderHint(QPainter::Antialiasing, false);
        const int h = plot.height(), h2 = h / 2;
        FillVGradient(g, QRect(plot.left(), Bottom(plot) - h2 - 1, plot.width(), h2 + 1), kBackMiddle, kBackEdge);
        FillVGradient(g, QRectF(plot.left(), plot.top(), plot.width(), h * 0.5), kBackEdge, kBackMiddle);
        DrawHLine(g, plot.left(), Right(plot) - 1, plot.top(), kBackEdge);
        g.restore();
    }
    CTevoChart::DrawFrame(g, plot, dirty);
}

void CTevoChartLines::DrawContent(QPainter& g, const QRect& plot, QRect* pDirty)
{
    std::lock_guard lock(m_lock);
    if (!g.isActive())
        return;
    g.save();
    g.setClipRect(plot);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& line : m_lines) // later lines lie over earlier ones
        line->Draw(g, pDirty, plot);
    g.restore();
    *pDirty = pDirty->united(plot);
}

void CTevoChartLines::Render()
{
    QRect changed;
    {
        std::lock_guard lock(m_lock);
        if (m_buffer.isNull())
            return;
        m_bRenderDue = true;
        // What the render will change: the dirty area and the whole plot.
        changed = m_rcDirty.united(GetPlotRect());
    }
    Invalidate(changed);
}

void CTevoChartLines::RenderDeferred()
{
    std::lock_guard lock(m_lock);
    if (!m_bRenderDue)
        return;
    m_bRenderDue = false;
    RenderCycle(false);
}

void CTevoChartLines::DrawForPrint(QPainter& g, double x, double y, double width, double height) const
{
    if (!g.isActive())
        return;
    g.save();
    g.setPen(QPen(Qt::black, 0.1));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(x, y, width, height - kLegendBandMm));
    g.restore();
    const double f = width / (3.0 * double(m_lines.size()) + 1.0);
    // One caption size for the whole legend: the largest at which every caption fits.
    double captionMm = kLegendItemMm / 2;
    for (const auto& line : m_lines)
        captionMm = std::min(captionMm, line->LegendCaptionSize(2.0 * f, kLegendItemMm));
    double legendX = x + f;
    bool bFirst = true;
    for (const auto& line : m_lines) { // a hidden line still gets its legend item
        line->DrawForPrint(g, x, y, width, height - kLegendBandMm, bFirst);
        line->DrawLegendItem(g, legendX, y + height - kLegendItemMm, 2.0 * f, kLegendItemMm, captionMm);
        legendX += 3.0 * f;
        bFirst = false;
    }
}

// ---------------------------------------------------------------- window

void CTevoChartLines::resizeEvent(QResizeEvent* event)
{
    {
        std::lock_guard lock(m_lock);
        const int cx = event->size().width(), cy = event->size().height();
        const int plotW = cx - m_nMarginRight - m_nMarginLeft;
        if (plotW > 0 && cy > 0) {
            // Levels = 10000 x the aspect ratio of the plot, so the grid cells are square.
            const float y1 = float(cy - m_nMarginBottom - m_nMarginTop) / float(plotW) * 10000.0f;
            SetViewRange(0, 100, 0, y1);
            SetYCount(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(y1))));
            m_nGridMajorX = 0;
            m_nGridMinorX = 2;
            m_nGridMajorY = 0;
            m_nGridMinorY = 200;
        }
    }
    CTevoChart::resizeEvent(event);
}

void CTevoChartLines::paintEvent(QPaintEvent* event)
{
    RenderDeferred();
    CTevoChart::paintEvent(event);
}

void CTevoChartLines::mousePressEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !Measuring()) {
        const QRect plot = GetPlotRect();
        if (CTevoLine* first = FirstLine(); first && plot.contains(pt)) {
            m_nSelected = first->SelectAt(plot, pt.x());
            Q_EMIT ShowRecord();
            RedrawPlot();
        }
    }
    CTevoChart::mousePressEvent(event);
}

void CTevoChartLines::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (!Measuring()) {
        const QRect plot = GetPlotRect();
        if (CTevoLine* first = FirstLine(); first && plot.contains(pt)) {
            const int h = first->HoverAt(plot, pt.x());
            if (h != m_nHover) {
                m_nHover = h;
                RedrawPlot();
            }
        }
    }
    CTevoChart::mouseMoveEvent(event);
}

} // namespace helvor
