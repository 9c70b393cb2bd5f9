// Record selection: which lead is live, which stored record is shown, and the
// value row and comment that go with it.

#include "common/AppState.h"
#include "view/HelvorView.h"
#include "view/ViewAccessible.h"

namespace helvor {

namespace {
constexpr Argb kOverlayColour = 0x80FF8000;
const char* const kLeadNames[3] = {"V3R", "V2", "V6"};
} // namespace

void CHelvorView::SelectLead(int nLead)
{
    LeaveLead();
    PointLiveLeadAt(nLead);
    const Lead lead = LeadAt(nLead);
    SetLeadPicture(lead.centrePicture, lead.badge);
}

void CHelvorView::ClearSelection()
{
    m_strValues.fill(QStringLiteral("-"));
    m_wndLines.SelectPoint(-1);
    m_aMeterages.SetCurrentIndex(-1);
    update();
    NotifyValueRowChanged(*this);
}

void CHelvorView::ShowMeterage(int nAddToHistory, const OneMeterage& record)
{
    const MetabolicParameters p = record.Parameters();
    const ParameterValues values = {p.m_fMPK, p.m_fWpano, p.m_fCSSpano, p.m_fOME, p.m_fLaktat, p.m_fKreatinfosfat};
    const MeterageDisplay shown = DescribeMeterage(record.m_strDate, values);
    m_strValues = shown.m_strValues;
    m_wndComments.SetComment(record.m_strNote);
    if (nAddToHistory == 1) {
        for (int i = 0; i < kParameterCount; ++i)
            m_wndLines.AddPoint(QLatin1String(kParameterKeys[i]), static_cast<std::uint32_t>(shown.m_aChartValues[i]),
                record.m_strDate);
    }
    update();
    NotifyValueRowChanged(*this);
}

void CHelvorView::WritePendingComment(bool bWriteBack)
{
    const int current = m_aMeterages.CurrentIndex();
    if (m_aMeterages.IsValidIndex(current))
        m_pStore->UpdateNoteIfChanged(m_aMeterages, current, m_wndComments.GetComment(), bWriteBack);
}

void CHelvorView::OnShowRecord()
{
    const int picked = m_wndLines.m_nSelected;
    const bool valid = m_aMeterages.IsValidIndex(picked);
    OneMeterage record;
    if (valid) {
        WritePendingComment(true);
        record = m_aMeterages.Get(picked);
        m_aMeterages.SetCurrentIndex(picked);
        ShowMeterage(0, record);
    }
    const LeadSamples stored[3] = {record.m_pLeadV3R, record.m_pLeadV2, record.m_pLeadV6};
    for (int k = 0; k < 3; ++k) {
        CTevoChartCurve& c = *LeadAt(k).curve;
        {
            std::lock_guard lock(c.m_lock);
            c.m_clrOverlay = kOverlayColour;
        }
        c.SetCaption(QLatin1String(kLeadNames[k]), true);
        {
            std::lock_guard lock(c.m_lock);
            c.m_clrSweep = 0;
        }
        if (valid && stored[k]) {
            c.SetData(stored[k]->data(), static_cast<std::uint32_t>(stored[k]->size()));
        } else {
            {
                std::lock_guard lock(c.m_lock);
                c.m_fViewX0 = 0;
                c.m_fViewX1 = 4999;
            }
            c.SetXCount(kLeadWindow);
        }
    }
}

} // namespace helvor
