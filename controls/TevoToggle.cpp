#include "controls/TevoToggle.h"

#include "app/Skin.h"
#include "controls/TevoControl.h"

#include <QLinearGradient>
#include <QPainter>

namespace helvor {

CTevoToggle::CTevoToggle(QWidget* parent)
    : QWidget(parent)
{
}

bool CTevoToggle::Create(QWidget* parent, int nId, const QString& strWindowName)
{
    CreateControl(*this, parent, nId, strWindowName);
    return true;
}

void CTevoToggle::SetCaption(int nStringId, bool bRepaint)
{
    std::lock_guard lock(m_lock);
    const QString text = Skin().String(nStringId);
    if (!text.isEmpty())
        m_strCaption = text;
    if (bRepaint)
        update();
}

void CTevoToggle::SetChecked(int nValue)
{
    std::lock_guard lock(m_lock);
    m_nChecked = nValue;
    update();
}

void CTevoToggle::paintEvent(QPaintEvent*)
{
    std::lock_guard lock(m_lock);
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient g(0, 0, 0, r.height());
    g.setColorAt(0, QColor::fromRgba(m_clrFaceTop));
    g.setColorAt(1, QColor::fromRgba(m_clrFaceBottom));
    p.fillRect(r, g);
    if (m_strCaption.isEmpty())
        return;
    p.setFont(SansSerifFont(m_fFontSize >= 1 ? m_fFontSize : 0.8 * r.height(), m_nFontStyle == 1));
    p.setPen(QColor::fromRgba(m_clrText));
    p.drawText(r, Qt::AlignCenter, m_strCaption);
}

} // namespace helvor
