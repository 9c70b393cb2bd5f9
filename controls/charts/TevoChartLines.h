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
    bool AddPoint(const QString& strName, std::uint32_t nValue, const QString& strLabel);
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
    int m_nHover = -1; // point nearest to the mouse, -1 = none

Q_SIGNALS:
    // A click picked a point (m_nSelected); emitted before the chart redraws.
    void ShowRecord();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool Measuring() const;
    // Marks the plot dirty and renders.
    void RedrawPlot();

    std::vector<std::unique_ptr<CTevoLine>> m_lines; // in order of adding; the first is the reference
    const AppState* m_pAppState = nullptr;
    bool m_bRenderDue = false; // the buffer misses changes since its last render (under m_lock)
};

} // namespace helvor
