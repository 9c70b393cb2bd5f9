#pragma once
// The main view: owns every control of the program and paints the background
// and the value row (the date and the six parameters of the shown record).

#include "controls/TevoComments.h"
#include "controls/TevoToggle.h"
#include "controls/charts/TevoChart.h"
#include "controls/charts/TevoChartCurve.h"
#include "controls/charts/TevoChartImage.h"
#include "controls/charts/TevoChartLines.h"

#include <QString>
#include <QWidget>
#include <array>
#include <mutex>

class QPainter;

namespace helvor {

struct ViewLayout;

// Control ids of the view.
enum ControlId : int {
    IDC_LINES = 934,
    IDC_START = 938,
    IDC_PRINT = 939,
    IDC_HELP = 940,
    IDC_EXIT = 941,
    IDC_COMMENTS = 943,
    IDC_CURVE_V3R = 944,
    IDC_CURVE_V2 = 945,
    IDC_CURVE_V6 = 946,
    IDC_IMAGE = 947,
    IDC_POLARITY = 948,
    IDC_DATE = 962,
    IDC_MPK = 963, // ... 968, the six parameter headings
};

class CHelvorView : public QWidget
{
    Q_OBJECT
public:
    explicit CHelvorView(QWidget* parent = nullptr);
    ~CHelvorView() override;

    // Builds the controls; the equivalent of window creation.
    int OnCreate();

    std::recursive_mutex m_lock; // guards the live-lead pointers

    CTevoChartLines m_wndLines;
    CTevoChartCurve m_wndCurveV3R;
    CTevoChartCurve m_wndCurveV2;
    CTevoChartCurve m_wndCurveV6;
    CTevoChartImage m_wndImage;
    CTevoToggle m_tglPolarity;
    CTevoToggle m_tglStart;
    CTevoToggle m_tglPrint;
    CTevoToggle m_tglHelp;
    CTevoToggle m_tglExit;
    CTevoToggle m_tglDate;
    CTevoToggle m_tglMPK;
    CTevoToggle m_tglWpano;
    CTevoToggle m_tglCSSpano;
    CTevoToggle m_tglOME;
    CTevoToggle m_tglLaktat;
    CTevoToggle m_tglKreatinfosfat;
    CTevoComments m_wndComments;

    // Texts of the value row: [0] date, [1..6] MPK, Wpano, CSSpano, OME, Laktat, Kreatinfosfat.
    std::array<QString, 7> m_strValues;

    // The seven headings of the value row, left to right.
    std::array<CTevoToggle*, 7> Headings();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Paints the view's own surface for a client of the given size: the face
// colour and the value row with its seven texts.
void PaintViewSurface(QPainter& painter, const ViewLayout& layout, int W, int H,
                      const std::array<QString, 7>& values);

// Colours of the view surface (ARGB).
constexpr unsigned kViewFace = 0xFFE7EDF1;
constexpr unsigned kValueEdgeLeft = 0xFFCBC5C0;
constexpr unsigned kValueEdgeRight = 0xFFFFFFFF;
constexpr unsigned kValueTop = 0xFFFCF0C9;
constexpr unsigned kValueBottom = 0xFFFCFAF5;

} // namespace helvor
