#pragma once
// Base of the back-buffered chart controls.

#include <QWidget>
#include <mutex>

namespace helvor {

class CTevoChart : public QWidget
{
    Q_OBJECT
public:
    explicit CTevoChart(QWidget* parent = nullptr);

    bool Create(QWidget* parent, int nId, const QString& strWindowName);

    std::recursive_mutex m_lock;
    int m_nMarginLeft = 0;   // pixels
    int m_nMarginTop = 0;
    int m_nMarginRight = 0;
    int m_nMarginBottom = 0;

Q_SIGNALS:
    void Notify(int nId, int nCode);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CTevoChartCurve : public CTevoChart
{
    Q_OBJECT
public:
    using CTevoChart::CTevoChart;
};

class CTevoChartImage : public CTevoChart
{
    Q_OBJECT
public:
    using CTevoChart::CTevoChart;
};

class CTevoChartLines : public CTevoChart
{
    Q_OBJECT
public:
    using CTevoChart::CTevoChart;
};

} // namespace helvor
