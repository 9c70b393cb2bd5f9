#pragma once
// Framed comment panel with a one-line hint entry and a multi-line text box.

#include <QWidget>
#include <mutex>

namespace helvor {

class CTevoComments : public QWidget
{
    Q_OBJECT
public:
    explicit CTevoComments(QWidget* parent = nullptr);

    bool Create(QWidget* parent, int nId, const QString& strWindowName);

    std::recursive_mutex m_lock;
    int m_nMarginLeft = 0; // pixels
    int m_nMarginTop = 0;
    int m_nMarginRight = 0;
    int m_nMarginBottom = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace helvor
