#include "controls/charts/TevoChart.h"

#include "controls/TevoControl.h"

#include <QPainter>

namespace helvor {

CTevoChart::CTevoChart(QWidget* parent)
    : QWidget(parent)
{
}

bool CTevoChart::Create(QWidget* parent, int nId, const QString& strWindowName)
{
    CreateControl(*this, parent, nId, strWindowName);
    return true;
}

void CTevoChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFFFCF0C9));
    p.setPen(QColor::fromRgba(0xFFC4D1D8));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace helvor
