#include "view/HelvorView.h"

#include "app/Skin.h"
#include "controls/TevoControl.h"
#include "view/ViewLayout.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

namespace helvor {

namespace {

// Colours shared by every toggle of the view.
void SetToggleColours(CTevoToggle& t)
{
    std::lock_guard lock(t.m_lock);
    t.m_clrHotTop = 0xFFE1F2FC;
    t.m_clrFaceBottom = 0xFFEAF0F3;
    t.m_clrFaceTop = 0xFFC7D3DA;
    t.m_clrHotBottom = 0xFFA8D9F5;
}

void SetToggleFont(CTevoToggle& t, float fSize, int nStyle)
{
    t.m_fFontSize = fSize;
    t.m_nFontStyle = nStyle;
}

} // namespace

CHelvorView::CHelvorView(QWidget* parent)
    : QWidget(parent)
{
    m_strValues.fill(QStringLiteral("-"));
}

CHelvorView::~CHelvorView() = default;

std::array<CTevoToggle*, 7> CHelvorView::Headings()
{
    return {&m_tglDate, &m_tglMPK, &m_tglWpano, &m_tglCSSpano, &m_tglOME, &m_tglLaktat, &m_tglKreatinfosfat};
}

int CHelvorView::OnCreate()
{
    m_wndLines.Create(this, IDC_LINES, QStringLiteral("TevoChartLines"));

    static const char* const kHeadingNames[7] = {"Date", "MPK", "Wpano", "CSSpano", "OME", "Laktat", "Kreatinfosfat"};
    static const int kHeadingStrings[7] = {123, 108, 109, 110, 111, 112, 113};
    static const Argb kHeadingColours[7] = {0xFF000000, 0xFFFF0000, 0xFF00A400, 0xFF0000FF,
                                            0xFFFF8000, 0xFF00C8C8, 0xFFFF00FF};
    const auto headings = Headings();
    for (int i = 0; i < 7; ++i) {
        CTevoToggle& t = *headings[i];
        t.Create(this, i == 0 ? IDC_DATE : IDC_MPK + i - 1, QLatin1String(kHeadingNames[i]));
        SetToggleColours(t);
        t.SetCaption(kHeadingStrings[i], false);
        std::lock_guard lock(t.m_lock);
        SetToggleFont(t, 12.0f, 0);
        t.m_clrText = kHeadingColours[i];
        t.SetChecked(0);
    }

    m_wndCurveV3R.Create(this, IDC_CURVE_V3R, QStringLiteral("V3R"));
    m_wndCurveV2.Create(this, IDC_CURVE_V2, QStringLiteral("V2"));
    m_wndCurveV6.Create(this, IDC_CURVE_V6, QStringLiteral("V6"));
    m_wndImage.Create(this, IDC_IMAGE, QStringLiteral("TevoChartImage"));

    struct Command { CTevoToggle* t; int id; int caption; float size; };
    const Command commands[] = {
        {&m_tglStart, IDC_START, 114, 13.0f},   {&m_tglPolarity, IDC_POLARITY, 115, 14.0f},
        {&m_tglPrint, IDC_PRINT, 116, 14.0f},   {&m_tglHelp, IDC_HELP, 117, 14.0f},
        {&m_tglExit, IDC_EXIT, 118, 14.0f},
    };
    for (const Command& c : commands) {
        c.t->Create(this, c.id, QStringLiteral("TevoToggle"));
        SetToggleColours(*c.t);
        c.t->SetCaption(c.caption, false);
        std::lock_guard lock(c.t->m_lock);
        SetToggleFont(*c.t, c.size, 1);
        c.t->m_clrText = 0xFF3C7FB1;
    }

    m_wndComments.Create(this, IDC_COMMENTS, QStringLiteral("TevoComments"));
    for (CTevoChart* chart : {static_cast<CTevoChart*>(&m_wndLines), static_cast<CTevoChart*>(&m_wndCurveV3R),
                              static_cast<CTevoChart*>(&m_wndCurveV2), static_cast<CTevoChart*>(&m_wndCurveV6),
                              static_cast<CTevoChart*>(&m_wndImage)}) {
        std::lock_guard lock(chart->m_lock);
        chart->m_nMarginLeft = chart->m_nMarginTop = chart->m_nMarginRight = chart->m_nMarginBottom = 9;
    }
    {
        std::lock_guard lock(m_wndComments.m_lock);
        m_wndComments.m_nMarginLeft = m_wndComments.m_nMarginTop = 9;
        m_wndComments.m_nMarginRight = m_wndComments.m_nMarginBottom = 9;
    }
    return 0;
}

void CHelvorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const ViewLayout l = ComputeViewLayout(width(), height());

    m_wndLines.setGeometry(l.lines);
    const auto headings = Headings();
    for (int i = 0; i < 7; ++i) {
        headings[i]->setGeometry(l.headings[i]);
        SetToggleFont(*headings[i], l.fHeadingFont, 0);
    }
    m_wndCurveV3R.setGeometry(l.curves[0]);
    m_wndCurveV2.setGeometry(l.curves[1]);
    m_wndCurveV6.setGeometry(l.curves[2]);
    m_wndImage.setGeometry(l.image);
    const std::pair<CTevoToggle*, QRect> commands[] = {
        {&m_tglStart, l.start}, {&m_tglPolarity, l.polarity}, {&m_tglPrint, l.print},
        {&m_tglHelp, l.help},   {&m_tglExit, l.exit},
    };
    for (const auto& [t, r] : commands) {
        t->setGeometry(r);
        SetToggleFont(*t, l.fCommandFont, 1);
    }
    m_wndComments.setGeometry(l.comments);
    update();
}

void CHelvorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintViewSurface(painter, ComputeViewLayout(width(), height()), width(), height(), m_strValues);
}

void PaintViewSurface(QPainter& p, const ViewLayout& l, int W, int H, const std::array<QString, 7>& values)
{
    p.fillRect(QRect(0, 0, W, H), QColor::fromRgba(kViewFace));

    p.setFont(SansSerifFont(l.fValueFont));

    for (int i = 0; i < 7; ++i) {
        const QRect& cell = l.valueCells[i];
        const int x = cell.x(), y = cell.y(), w = cell.width(), c = cell.height();
        // Edge lines are crisp single pixels: the left edge at x, the right at x + w.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(x, y, 1, c), QColor::fromRgba(kValueEdgeLeft));
        p.fillRect(QRect(x + w, y, 1, c), QColor::fromRgba(kValueEdgeRight));
        // The gradient fills the cell between its edge lines.
        QLinearGradient g(0, y, 0, y + c);
        g.setColorAt(0, QColor::fromRgba(kValueTop));
        g.setColorAt(1, QColor::fromRgba(kValueBottom));
        p.fillRect(QRect(x + 1, y, qMax(0, w - 1), c), g);

        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(Qt::black);
        p.drawText(cell, Qt::AlignCenter, values[i]);
    }
}

} // namespace helvor
