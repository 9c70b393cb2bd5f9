#include "ReportChart.h"

#include "controls/charts/HistoryPainter.h"
#include "controls/charts/TevoChartLines.h"

namespace helvor {
namespace {

struct LineSpec
{
    const char* name;
    int caption; // skin string
    Argb colour;
    std::uint32_t maximum; // hundredths
};

constexpr LineSpec kLines[6]
    = {{"MPK", 102, 0xFFFF0000, 10000}, {"Wpano", 103, 0xFF00A400, 10000}, {"CSSpano", 104, 0xFF0000FF, 30000},
        {"OME", 105, 0xFFFF8000, 40000}, {"Laktat", 106, 0xFF00C8C8, 3400}, {"Kreatinfosfat", 107, 0xFFFF00FF, 10000}};

} // namespace

namespace {
// The chart control and the painter take lines and points alike.
template <class Chart> void AddLinesTo(Chart& chart)
{
    for (const LineSpec& l : kLines) {
        chart.AddLine(QString::fromLatin1(l.name), l.caption, l.colour, 2.0f, 4);
        chart.SetLineMaximum(l.maximum, QString::fromLatin1(l.name));
    }
}

template <class Chart> void AddPointsTo(Chart& chart, const ReportRecord& record)
{
    for (std::size_t i = 0; i < 6; ++i) {
        const float v = record.m_aValues[i];
        const auto hundredths = v < 0 ? 0u : static_cast<std::uint32_t>(v * 100.0f);
        chart.AddPoint(QString::fromLatin1(kLines[i].name), hundredths, record.m_strDate, record.m_date);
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
