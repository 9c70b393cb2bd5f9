#include "ReportChart.h"

#include "analysis/Parameters.h"
#include "controls/charts/HistoryPainter.h"
#include "controls/charts/TevoChartLines.h"

namespace helvor {

namespace {
// The chart control and the painter take lines and points alike.
template <class Chart> void AddLinesTo(Chart& chart)
{
    for (const ParameterSpec& l : kParameters) {
        chart.AddLine(QString::fromLatin1(l.key), l.legend, l.colour, 2.0f, 4);
        chart.SetLineMaximum(l.maximum, QString::fromLatin1(l.key));
    }
}

template <class Chart> void AddPointsTo(Chart& chart, const ReportRecord& record)
{
    for (std::size_t i = 0; i < 6; ++i) {
        const float v = record.m_aValues[i];
        const auto hundredths = v < 0 ? 0u : static_cast<std::uint32_t>(v * 100.0f);
        chart.AddPoint(QString::fromLatin1(kParameters[i].key), hundredths, record.m_strDate, record.m_date);
    }
}
} // namespace

void AddHistoryLines(CHistoryPainter& chart)
{
    AddLinesTo(chart);
}

void AddHistoryLines(CTevoChartLines& chart)
{
    AddLinesTo(chart);
}

void AddHistoryPoints(CHistoryPainter& chart, const ReportRecord& record)
{
    AddPointsTo(chart, record);
}

void AddHistoryPoints(CTevoChartLines& chart, const ReportRecord& record)
{
    AddPointsTo(chart, record);
}

} // namespace helvor
