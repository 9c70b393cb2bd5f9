#include "controls/TevoComments.h"

#include "controls/TevoControl.h"

#include <QPainter>

namespace helvor {

CTevoComments::CTevoComments(QWidget* parent)
    : QWidget(parent)
{
}

bool CTevoComments::Create(QWidget* parent, int nId, const QString& strWindowName)
{
    CreateControl(*this, parent, nId, strWindowName);
    return true;
}

void CTevoComments::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(0xFFEDF2F5));
    p.setPen(QColor::fromRgba(0xFFC4D1D8));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace helvor
