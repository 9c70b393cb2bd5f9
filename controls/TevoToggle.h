#pragma once
// Owner-drawn two-state button.

#include "common/Shade.h"

#include <QWidget>
#include <mutex>

namespace helvor {

class CTevoToggle : public QWidget
{
    Q_OBJECT
public:
    explicit CTevoToggle(QWidget* parent = nullptr);

    bool Create(QWidget* parent, int nId, const QString& strWindowName);
    void SetCaption(int nStringId, bool bRepaint);
    void SetChecked(int nValue);

    std::recursive_mutex m_lock;
    Argb m_clrHotTop = 0xFF000000;
    Argb m_clrFaceBottom = 0xFF000000;
    Argb m_clrFaceTop = 0xFF000000;
    Argb m_clrHotBottom = 0xFF000000;
    float m_fFontSize = 0;       // pixels; 0 means 0.8 x the client height
    int m_nFontStyle = 0;        // 0 regular, 1 bold
    QString m_strCaption;
    Argb m_clrText = 0xA8000000;
    int m_bHot = 0;
    int m_bPressed = 0;
    int m_nChecked = 0;

Q_SIGNALS:
    void Notify(int nId, int nCode);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace helvor
