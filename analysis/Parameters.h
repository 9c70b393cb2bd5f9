#pragma once
// The six metabolic parameters from the three lead results, and the texts
// and history-chart values that show one measurement.

#include <QLocale>
#include <QString>
#include <array>

namespace helvor {

inline constexpr int kParameterCount = 6;
// Keys of the parameters, in their order everywhere (history lines, records).
inline constexpr std::array<const char*, kParameterCount> kParameterKeys
    = {"MPK", "Wpano", "CSSpano", "OME", "Laktat", "Kreatinfosfat"};

using ParameterValues = std::array<float, kParameterCount>; // negative: no value

// "-" for a negative value, else two decimals with the locale's decimal
// separator and no grouping ("12.35", "12,35").
QString FormatParameter(float fValue, const QLocale& locale = QLocale());
// History-chart value in hundredths, truncated toward zero; 0 for no value.
int ChartValue(float fValue);

struct MeterageDisplay
{
    std::array<QString, kParameterCount + 1> m_strValues; // [0] date, [1..6] parameters
    std::array<int, kParameterCount> m_aChartValues; // hundredths, in key order
};

// What showing a measurement puts into the value row and the history chart.
MeterageDisplay DescribeMeterage(
    const QString& strDate, const ParameterValues& aValues, const QLocale& locale = QLocale());

} // namespace helvor
