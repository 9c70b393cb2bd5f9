#include "controls/charts/TevoChartLines.h"

#include "common/AppState.h"
#include "common/DateText.h"
#include "controls/TevoControl.h"
#include "skin/Skin.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace helvor {

namespace {
constexpr Argb kBackMiddle = 0xFFFCFBF8;
constexpr Argb kBackEdge = 0xFFFCF0C9;
constexpr double kLegendBandMm = 9.0; // room under the printed chart for the legend
constexpr double kLegendItemMm = 5.0; // height of a legend item
constexpr double kAxisFontPx = 11.0;
constexpr int kDragPx = 4; // a press that moves further drags
constexpr Argb kSpanFill = 0x3050A0DC;
// Skin strings of the range menu and the summaries.
constexpr int kStrShowAll = 290, kStrShowLast10 = 291, kStrShowLast12Months = 292;
constexpr int kStrBaselineShown = 293, kStrBaselineFirstFive = 294;
constexpr int kBaselineDefaultCount = 5;

// A value in hundredths as the user reads it, in the user's locale.
QString Hundredths(double value)
{
    return QLocale().toString(value / 100.0, 'f', 2);
}

// A scale label: whole numbers without decimals, others with one.
QString ScaleText(double hundredths)
{
    const double v = hundredths / 100.0;
    return QLocale().toString(v, 'f', std::abs(v - std::round(v)) < 1e-6 ? 0 : 1);
}
} // namespace

CTevoChartLines::CTevoChartLines(QWidget* parent)
    : CTevoChart(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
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

bool CTevoChartLines::AddPoint(
    const QString& strName, std::uint32_t nValue, const QString& strLabel, const QDateTime& date)
{
    CTevoLine* line = FindLine(strName);
    if (!line)
        return false;
    line->AppendPoint(nValue, strLabel, date);
    if (line->PointCount() - 1 <= m_nBaseLast || !line->m_bBaseline)
        line->SetBaselineSpan(m_nBaseFirst, m_nBaseLast);
    ApplyView();
    RedrawPlot();
    return true;
}

bool CTevoChartLines::RemoveLastPoint(const QString& strName)
{
    CTevoLine* line = FindLine(strName);
    if (!line)
        return false;
    line->RemoveLastPoint();
    line->SetBaselineSpan(m_nBaseFirst, m_nBaseLast);
    if (m_nHover >= PointCount())
        m_nHover = -1;
    ApplyView();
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
        // The axes in the margins change with the plot.
        m_rcDirty = m_rcDirty.united(GetBufferRect());
    }
    Render();
}

int CTevoChartLines::PointCount() const
{
    const CTevoLine* first = FirstLine();
    return first ? first->PointCount() : 0;
}

// ---------------------------------------------------------------- view span

void CTevoChartLines::ApplyView()
{
    const int n = PointCount();
    if (m_fViewLast > m_fViewFirst) {
        const double width = std::max(m_fViewLast - m_fViewFirst, double(kMinViewPoints - 1));
        double first = std::clamp(m_fViewFirst, 0.0, std::max(0.0, double(n - 1) - width));
        double last = first + width;
        if (first <= 0 && last >= n - 1) { // the whole history: no zoom
            first = 0;
            last = -1;
        }
        m_fViewFirst = first;
        m_fViewLast = last;
    }
    for (const auto& line : m_lines) {
        line->m_fViewFirst = m_fViewFirst;
        line->m_fViewLast = m_fViewLast;
    }
}

void CTevoChartLines::SetViewSpan(double first, double last)
{
    m_fViewFirst = first;
    m_fViewLast = std::max(last, first + 1e-6);
    if (last < first)
        m_fViewLast = -1, m_fViewFirst = 0;
    ApplyView();
    RedrawPlot();
}

void CTevoChartLines::ShowAll()
{
    SetViewSpan(0, -1);
}

void CTevoChartLines::ShowLast(int count)
{
    const int n = PointCount();
    SetViewSpan(std::max(0, n - count), n - 1);
}

void CTevoChartLines::ShowLastMonths(int nMonths)
{
    const CTevoLine* first = FirstLine();
    if (!first || first->m_aDates.empty() || !first->m_aDates.back().isValid())
        return ShowAll();
    const QDateTime since = first->m_aDates.back().addMonths(-nMonths);
    int from = int(first->m_aDates.size()) - 1;
    while (from > 0 && first->m_aDates[std::size_t(from - 1)].isValid() && first->m_aDates[std::size_t(from - 1)] >= since)
        --from;
    SetViewSpan(from, PointCount() - 1);
}

double CTevoChartLines::ViewFirst() const
{
    return m_fViewLast > m_fViewFirst ? m_fViewFirst : 0.0;
}

double CTevoChartLines::ViewLast() const
{
    return m_fViewLast > m_fViewFirst ? m_fViewLast : double(std::max(0, PointCount() - 1));
}

void CTevoChartLines::ZoomAt(double factor, int x)
{
    const int n = PointCount();
    if (n < 2)
        return;
    const QRect plot = GetPlotRect();
    const double first = ViewFirst(), last = ViewLast();
    const double step = (plot.width() - 10) / std::max(1e-9, last - first);
    const double at = std::clamp(first + (x - plot.left() - 5) / step, first, last);
    const double width = std::clamp((last - first) * factor, double(kMinViewPoints - 1), double(n - 1));
    const double newFirst = at - (at - first) * width / (last - first);
    SetViewSpan(newFirst, newFirst + width);
}

void CTevoChartLines::PanByPoints(double points)
{
    if (m_fViewLast > m_fViewFirst)
        SetViewSpan(m_fViewFirst + points, m_fViewLast + points);
}

void CTevoChartLines::SetBaselineSpan(int first, int last)
{
    m_nBaseFirst = first;
    m_nBaseLast = last;
    for (const auto& line : m_lines)
        line->SetBaselineSpan(first, last);
    RedrawPlot();
}

// ---------------------------------------------------------------- points

const CTevoLine* CTevoChartLines::ScaleLine() const
{
    if (m_nScaleLine >= 0 && m_nScaleLine < LineCount() && !m_lines[std::size_t(m_nScaleLine)]->m_bHidden)
        return m_lines[std::size_t(m_nScaleLine)].get();
    for (const auto& line : m_lines)
        if (!line->m_bHidden)
            return line.get();
    return nullptr;
}

QString CTevoChartLines::PointSummary(int i) const
{
    const CTevoLine* first = FirstLine();
    if (!first || i < 0 || i >= first->PointCount())
        return QString();
    QStringList values;
    for (const auto& line : m_lines)
        if (i < line->PointCount())
            values.append(line->m_strCaption + QLatin1Char(' ') + Hundredths(double(line->m_adwValues[std::size_t(i)])));
    const QString date = i < first->m_astrLabels.size() ? first->m_astrLabels[i] : QString();
    return date + QStringLiteral(": ") + values.join(QStringLiteral(", "));
}

void CTevoChartLines::FocusPoint(int index)
{
    const int n = PointCount();
    if (n == 0)
        return;
    index = std::clamp(index, 0, n - 1);
    m_nHover = index;
    m_bKeyboardPoint = true;
    if (CTevoLine* first = FirstLine())
        first->m_nHover = index;
    // A point outside the span shown brings the span to it.
    if (m_fViewLast > m_fViewFirst) {
        if (index < m_fViewFirst)
            PanByPoints(index - m_fViewFirst);
        else if (index > m_fViewLast)
            PanByPoints(index - m_fViewLast);
    }
    RedrawPlot();
    AnnouncePoint();
}

void CTevoChartLines::AnnouncePoint()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

std::vector<std::pair<int, QString>> CTevoChartLines::AxisDates(const QRect& plot) const
{
    std::vector<std::pair<int, QString>> labels;
    const CTevoLine* first = FirstLine();
    if (!first || first->PointCount() == 0)
        return labels;
    const int lo = int(std::ceil(ViewFirst() - 1e-9));
    const int hi = std::min(first->PointCount() - 1, int(std::floor(ViewLast() + 1e-9)));
    const QFontMetricsF metrics(SansSerifFont(kAxisFontPx));
    double widest = 0;
    for (const int i : {lo, hi, (lo + hi) / 2})
        widest = std::max(widest, metrics.horizontalAdvance(AxisLabel(first->m_aDates, std::size_t(i))));
    const int step = LabelStep(hi - lo + 1, std::max(1.0, (plot.width() - 10) * (hi - lo) / std::max(1e-9, ViewLast() - ViewFirst())),
        widest + 12);
    for (int i = lo; i <= hi; ++i)
        if (i % step == 0)
            labels.emplace_back(i, AxisLabel(first->m_aDates, std::size_t(i)));
    return labels;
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
    for (const auto& line : m_lines) // the usual ranges lie under every line
        line->DrawBaselineBand(g, QRectF(plot));
    for (const auto& line : m_lines) // later lines lie over earlier ones
        line->Draw(g, pDirty, plot);
    if (m_bSpanDrag && m_bDragging && m_nSpanX >= 0) {
        const int a = std::min(m_ptPress.x(), m_nSpanX), b = std::max(m_ptPress.x(), m_nSpanX);
        g.fillRect(QRect(a, plot.top(), b - a + 1, plot.height()), QColor::fromRgba(kSpanFill));
    }
    DrawPointValues(g, plot);
    g.restore();
    DrawAxes(g, plot);
    *pDirty = pDirty->united(GetBufferRect());
}

void CTevoChartLines::DrawAxes(QPainter& g, const QRect& plot) const
{
    g.save();
    g.setRenderHint(QPainter::TextAntialiasing, true);
    g.setFont(SansSerifFont(kAxisFontPx));
    const QFontMetricsF metrics(g.font());
    const QRect buffer = GetBufferRect();
    // Dates under the plot.
    if (const CTevoLine* first = FirstLine(); first && m_nMarginBottom >= 14) {
        const std::vector<QPointF> pts = first->ScreenPoints(plot);
        g.setPen(Qt::black);
        double lastRight = -1e9;
        for (const auto& [i, text] : AxisDates(plot)) {
            const double x = pts[std::size_t(i)].x();
            const double w = metrics.horizontalAdvance(text);
            const double left = std::clamp(x - w / 2, double(buffer.left() + 2), double(Right(buffer) - 2) - w);
            if (left < lastRight) // pushed onto the label before it by the edge
                continue;
            lastRight = left + w + 4;
            DrawVLine(g, int(x), Bottom(plot), Bottom(plot) + 3, 0xFF606060);
            g.drawText(QRectF(left, Bottom(plot) + 3, w + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    // The value scale of one line, in its colour, left of the plot.
    if (const CTevoLine* line = ScaleLine(); line && m_nMarginLeft >= 24) {
        const QColor colour = QColor::fromRgba(ShadeDarker(60, line->m_clrLine));
        g.setPen(colour);
        for (int k = 0; k <= 4; ++k) {
            const int y = Bottom(plot) - int(std::lround(plot.height() * k / 4.0));
            const QString text = ScaleText(double(line->m_nMaximum) * k / 4.0);
            DrawHLine(g, plot.left() - 4, plot.left() - 1, std::min(y, Bottom(plot) - 1), ShadeDarker(60, line->m_clrLine));
            const double top = std::clamp(y - metrics.height() / 2, 0.0, double(Bottom(buffer)) - metrics.height());
            g.drawText(QRectF(buffer.left(), top, plot.left() - 6 - buffer.left(), metrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    if (hasFocus()) {
        g.setPen(QPen(QColor(0, 0, 0, 160), 1, Qt::DotLine));
        g.setBrush(Qt::NoBrush);
        g.drawRect(plot.adjusted(-2, -2, 1, 1));
    }
    g.restore();
}

void CTevoChartLines::DrawPointValues(QPainter& g, const QRect& plot) const
{
    const CTevoLine* first = FirstLine();
    if (!first || m_nHover < 0 || m_nHover >= first->PointCount())
        return;
    const QFont font = SansSerifFont(kAxisFontPx);
    const QFontMetricsF metrics(font);
    QStringList rows;
    double width = 0;
    for (const auto& line : m_lines) {
        const QString row = line->m_strCaption + QStringLiteral(": ")
            + (m_nHover < line->PointCount() ? Hundredths(double(line->m_adwValues[std::size_t(m_nHover)])) : QString());
        rows.append(row);
        width = std::max(width, metrics.horizontalAdvance(row));
    }
    const double x = first->ScreenPoints(plot)[std::size_t(m_nHover)].x();
    const double left = CTevoLine::HoverLabelX(x, width + 6, plot);
    const QRectF box(left, plot.top() + 20, width + 6, metrics.height() * rows.size() + 4);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.fillRect(box, QColor(255, 255, 255, 215));
    g.setFont(font);
    for (int r = 0; r < rows.size(); ++r) {
        const CTevoLine& line = *m_lines[std::size_t(r)];
        g.setPen(QColor::fromRgba(line.m_bHidden ? 0xFF808080 : ShadeDarker(60, line.m_clrLine)));
        g.drawText(QRectF(box.left() + 3, box.top() + 2 + r * metrics.height(), width + 1, metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, rows[r]);
    }
    g.restore();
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
    // Every render draws the whole buffer: the axes follow the plot.
    m_rcDirty = GetBufferRect();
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

// ---------------------------------------------------------------- input

void CTevoChartLines::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bDragging && m_bSpanDrag && m_nSpanX >= 0) {
        const QRect plot = GetPlotRect();
        const double first = ViewFirst(), last = ViewLast();
        const double step = (plot.width() - 10) / std::max(1e-9, last - first);
        const double a = first + (std::min(m_ptPress.x(), m_nSpanX) - plot.left() - 5) / step;
        const double b = first + (std::max(m_ptPress.x(), m_nSpanX) - plot.left() - 5) / step;
        m_nSpanX = -1;
        m_bDragging = false;
        SetViewSpan(std::round(a), std::round(b));
    }
    m_bDragging = false;
    CTevoChart::mouseReleaseEvent(event);
}

void CTevoChartLines::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || PointCount() < 2) {
        event->ignore();
        return;
    }
    ZoomAt(delta > 0 ? 0.8 : 1.25, int(event->position().x()));
    event->accept();
}

void CTevoChartLines::keyPressEvent(QKeyEvent* event)
{
    const int n = PointCount();
    const int from = m_nHover >= 0 ? m_nHover : (m_nSelected >= 0 && m_nSelected < n ? m_nSelected : n - 1);
    const QRect plot = GetPlotRect();
    switch (event->key()) {
    case Qt::Key_Left:
        FocusPoint(m_nHover >= 0 ? from - 1 : from);
        break;
    case Qt::Key_Right:
        FocusPoint(m_nHover >= 0 ? from + 1 : from);
        break;
    case Qt::Key_PageUp:
        FocusPoint(from - 10);
        break;
    case Qt::Key_PageDown:
        FocusPoint(from + 10);
        break;
    case Qt::Key_Home:
        FocusPoint(0);
        break;
    case Qt::Key_End:
        FocusPoint(n - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!Measuring() && m_nHover >= 0 && m_nHover < n) {
            m_nSelected = m_nHover;
            FirstLine()->m_nSelected = m_nHover;
            Q_EMIT ShowRecord();
            RedrawPlot();
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The scale shows the next (or the previous) shown line.
        const CTevoLine* shown = ScaleLine();
        if (!shown)
            break;
        int at = 0;
        while (m_lines[std::size_t(at)].get() != shown)
            ++at;
        const int dir = event->key() == Qt::Key_Down ? 1 : -1;
        for (int k = 1; k <= LineCount(); ++k) {
            const int next = ((at + dir * k) % LineCount() + LineCount()) % LineCount();
            if (!m_lines[std::size_t(next)]->m_bHidden) {
                m_nScaleLine = next;
                break;
            }
        }
        RedrawPlot();
        break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        const int x = m_nHover >= 0 && m_nHover < n ? int(FirstLine()->ScreenPoints(plot)[std::size_t(m_nHover)].x())
                                                    : plot.center().x();
        ZoomAt(event->key() == Qt::Key_Minus ? 1.25 : 0.8, x);
        break;
    }
    case Qt::Key_0:
        ShowAll();
        break;
    default:
        CTevoChart::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CTevoChartLines::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(Skin().String(kStrShowAll), this, &CTevoChartLines::ShowAll);
    menu.addAction(Skin().String(kStrShowLast10), this, [this] { ShowLast(10); });
    menu.addAction(Skin().String(kStrShowLast12Months), this, [this] { ShowLastMonths(12); });
    menu.addSeparator();
    QAction* shown = menu.addAction(Skin().String(kStrBaselineShown), this, [this] {
        const int first = int(std::ceil(ViewFirst() - 1e-9)), last = int(std::floor(ViewLast() + 1e-9));
        SetBaselineSpan(first, last);
        Q_EMIT BaselineChosen(first, last);
    });
    shown->setEnabled(PointCount() >= 2);
    menu.addAction(Skin().String(kStrBaselineFirstFive), this, [this] {
        SetBaselineSpan(0, kBaselineDefaultCount - 1);
        Q_EMIT BaselineChosen(0, kBaselineDefaultCount - 1);
    });
    menu.exec(event->globalPos());
}

void CTevoChartLines::focusInEvent(QFocusEvent* event)
{
    CTevoChart::focusInEvent(event);
    RedrawPlot();
}

void CTevoChartLines::focusOutEvent(QFocusEvent* event)
{
    CTevoChart::focusOutEvent(event);
    RedrawPlot();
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
    m_ptPress = pt;
    m_bDragging = false;
    m_bSpanDrag = (event->modifiers() & Qt::ShiftModifier) != 0;
    m_nSpanX = -1;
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
    if ((event->buttons() & Qt::LeftButton) && PointCount() >= 2) {
        if (!m_bDragging && (pt - m_ptPress).manhattanLength() > kDragPx)
            m_bDragging = true;
        if (m_bDragging && m_bSpanDrag) {
            m_nSpanX = std::clamp(pt.x(), GetPlotRect().left(), Right(GetPlotRect()) - 1);
            RedrawPlot();
        } else if (m_bDragging && m_fViewLast > m_fViewFirst) {
            // The history follows the mouse.
            const double step = (GetPlotRect().width() - 10) / (m_fViewLast - m_fViewFirst);
            const int dx = pt.x() - m_ptPress.x();
            m_ptPress.setX(pt.x());
            PanByPoints(-dx / step);
        }
    }
    if (!Measuring()) {
        const QRect plot = GetPlotRect();
        if (CTevoLine* first = FirstLine(); first && plot.contains(pt)) {
            const int h = first->HoverAt(plot, pt.x());
            if (h != m_nHover) {
                m_nHover = h;
                m_bKeyboardPoint = false;
                RedrawPlot();
            }
        }
    }
    CTevoChart::mouseMoveEvent(event);
}

} // namespace helvor
