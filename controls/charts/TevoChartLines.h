#pragma once
// The patient's history: one line per metabolic parameter, one point per
// stored measurement. Pointing shows a measurement's date, a click picks it.

#include "controls/charts/TevoChart.h"
#include "controls/charts/TevoLine.h"

#include <memory>
#include <vector>

namespace helvor {

struct AppState;

class CTevoChartLines : public CTevoChart
{
    Q_OBJECT
public:
    explicit CTevoChartLines(QWidget* parent = nullptr);
    ~CTevoChartLines() override;

    // Adds a line; false when a line of that (non-empty) name exists. The
    // caption comes from skin string nCaptionId.
    bool AddLine(const QString& strName, int nCaptionId, Argb clrLine, float fWidth, int nSmoothing);
    // Value at the top of the plot, hundredths; no redraw.
    void SetLineMaximum(std::uint32_t nMaximum, const QString& strName);
    // Appends a point (value in hundredths, date text as label); false for an unknown name.
    // The date (invalid when unknown) labels the date axis.
    bool AddPoint(
        const QString& strName, std::uint32_t nValue, const QString& strLabel, const QDateTime& date = QDateTime());
    bool RemoveLastPoint(const QString& strName);
    void SetLineHidden(const QString& strName, bool bHidden);
    // Picks a measurement (-1 = none); the band moves only for a valid index.
    void SelectPoint(int nIndex);
    // Draws the chart on a page whose unit is the millimetre.
    void DrawForPrint(QPainter& g, double x, double y, double width, double height) const;

    // The application state whose m_nMeasuring blocks the mouse; without one
    // the chart never counts as measuring.
    void SetAppState(const AppState* pState) { m_pAppState = pState; }

    CTevoLine* FindLine(const QString& strName) const;
    CTevoLine* FirstLine() const { return m_lines.empty() ? nullptr : m_lines.front().get(); }
    int LineCount() const { return static_cast<int>(m_lines.size()); }

    void DrawContent(QPainter& g, const QRect& plot, QRect* pDirty) override;
    void DrawFrame(QPainter& g, const QRect& plot, const QRect& dirty) override;
    // Marks the buffer for a render and schedules a repaint; the render itself
    // waits for the paint (or RenderDeferred), so that adding a history point
    // by point, or resizing before the window shows, draws the chart once.
    void Render() override;
    void RenderDeferred() override;

    int m_nSelected = -1; // picked point, -1 = none; read on ShowRecord
    int m_nHover = -1; // point nearest to the mouse, or the keyboard's point; -1 = none
    int m_nScaleLine = -1; // line whose value scale shows; -1: the first shown line
    bool m_bKeyboardPoint = false; // m_nHover was set by the keyboard (a screen reader reads it)

    // The span of points the screen shows (indices, the last inclusive); the
    // whole history when it covers every point. A span is at least
    // kMinViewPoints points wide and stays inside the history.
    void SetViewSpan(double first, double last);
    void ShowAll();
    void ShowLast(int count);
    // The measurements of the last nMonths months before the last one.
    void ShowLastMonths(int nMonths);
    double ViewFirst() const;
    double ViewLast() const;
    // Zooms by factor (below 1 in, above 1 out) around plot column x.
    void ZoomAt(double factor, int x);
    // Moves the view span by a number of points (negative: to earlier ones).
    void PanByPoints(double points);
    // The patient's usual range: mean +- 1 SD of the points first..last of
    // every line, kept as new points arrive; first > last: none.
    void SetBaselineSpan(int first, int last);
    int BaselineFirst() const { return m_nBaseFirst; }
    int BaselineLast() const { return m_nBaseLast; }
    // Moves the keyboard's point (and hover mark) to index, showing it.
    void FocusPoint(int index);
    // The line whose scale shows (nullptr without a shown line).
    const CTevoLine* ScaleLine() const;
    // "15.12.2026: VO2max 45.20, AT power 60.00, ..." for point i.
    QString PointSummary(int i) const;
    // The date labels of the x axis for a plot: point index and text.
    std::vector<std::pair<int, QString>> AxisDates(const QRect& plot) const;

    static constexpr int kMinViewPoints = 4;
    static constexpr int kScaleMarginPx = 40; // left margin that holds the value scale
    static constexpr int kDateMarginPx = 22; // bottom margin that holds the dates

Q_SIGNALS:
    // A click picked a point (m_nSelected); emitted before the chart redraws.
    void ShowRecord();
    // The user chose the usual range from the measurements shown (or reset it).
    void BaselineChosen(int first, int last);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Hands the view span to the lines.
    void ApplyView();
    // Axis labels in the margins and the values of the hovered point.
    void DrawAxes(QPainter& g, const QRect& plot) const;
    void DrawPointValues(QPainter& g, const QRect& plot) const;
    // Tells assistive tools what the keyboard's point now is.
    void AnnouncePoint();
    int PointCount() const;

    double m_fViewFirst = 0;
    double m_fViewLast = -1; // <= m_fViewFirst: every point
    int m_nBaseFirst = 0;
    int m_nBaseLast = -1;
    QPoint m_ptPress; // where the left button went down
    bool m_bDragging = false; // a drag pans (or, with Shift, picks a span)
    bool m_bSpanDrag = false;
    int m_nSpanX = -1; // Shift-drag: the other end of the span, plot column

    bool Measuring() const;
    // Marks the plot dirty and renders.
    void RedrawPlot();

    std::vector<std::unique_ptr<CTevoLine>> m_lines; // in order of adding; the first is the reference
    const AppState* m_pAppState = nullptr;
    bool m_bRenderDue = false; // the buffer misses changes since its last render (under m_lock)
};

} // namespace helvor
