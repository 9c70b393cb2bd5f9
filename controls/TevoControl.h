#pragma once
// What every control of the program shares: notification codes sent to the
// parent with the control's id, and creation with an id and a window name.

#include <QFont>
#include <QString>
#include <QWidget>

namespace helvor {

constexpr int NM_CLICK = -2;
constexpr int NM_RCLICK = -5;

// Makes w a child of parent with the control id and window name (the
// object name), as every control is created.
inline void CreateControl(QWidget& w, QWidget* parent, int nId, const QString& strWindowName)
{
    w.setParent(parent);
    w.setObjectName(strWindowName);
    w.setProperty("controlId", nId);
    w.show();
}

// The generic sans-serif font at a size in pixels (fractions kept).
inline QFont SansSerifFont(double pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setBold(bold);
    return font;
}

inline int ControlId(const QWidget& w)
{
    return w.property("controlId").toInt();
}

} // namespace helvor
