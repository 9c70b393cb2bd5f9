// Record selection: which stored record is shown, and the value row and
// comment that go with it.

#include "common/SkinIds.h"
#include "skin/Skin.h"
#include "common/AppState.h"
#include "common/DateText.h"
#include "records/Baseline.h"
#include "records/StoreError.h"
#include "view/HelvorView.h"
#include "view/ViewAccessible.h"

namespace helvor {

namespace {
constexpr Argb kOverlayColour = 0x80FF8000;
const char* const kLeadNames[3] = {"V3R", "V2", "V6"};
} // namespace

void CHelvorView::ClearSelection()
{
    m_strValues.fill(QStringLiteral("-"));
    m_strShortDate.clear();
    m_wndLines.SelectPoint(-1);
    m_aMeterages.SetCurrentIndex(-1);
    update();
    NotifyValueRowChanged(*this);
}

void CHelvorView::ShowMeterage(int nAddToHistory, const OneMeterage& record)
{
    const MetabolicParameters p = record.Parameters();
    const ParameterValues values = {p.m_fMPK, p.m_fWpano, p.m_fCSSpano, p.m_fOME, p.m_fLaktat, p.m_fKreatinfosfat};
    const bool bDated = record.m_date.isValid();
    const MeterageDisplay shown
        = DescribeMeterage(bDated ? MeasurementDateText(record.m_date, DateForm::Long) : record.m_strDate, values);
    m_strValues = shown.m_strValues;
    m_strShortDate = bDated ? MeasurementDateText(record.m_date, DateForm::Short) : QString();
    m_wndComments.SetComment(record.m_strNote);
    if (nAddToHistory == 1) {
        for (int i = 0; i < kParameterCount; ++i)
            m_wndLines.AddPoint(QLatin1String(kParameterKeys[i]), static_cast<std::uint32_t>(shown.m_aChartValues[i]),
                record.m_strDate, record.m_date);
    }
    update();
    NotifyValueRowChanged(*this);
}

QString CHelvorView::WritePendingComment(bool bWriteBack)
{
    // The edit on screen joins the comments that are still waiting for the
    // database; one edited back to the stored text waits no longer.
    const int current = m_aMeterages.CurrentIndex();
    if (m_aMeterages.IsValidIndex(current)) {
        const QString text = m_wndComments.GetComment();
        if (text != m_aMeterages.Get(current).m_strNote)
            m_pendingNotes[current] = text;
        else
            m_pendingNotes.erase(current);
    }
    QString firstReason;
    for (auto it = m_pendingNotes.begin(); it != m_pendingNotes.end();) {
        QString why;
        if (m_pStore->UpdateNoteIfChanged(m_aMeterages, it->first, it->second, bWriteBack, &why)
            == NoteUpdate::Failed) {
            // The record keeps its old note; the edit is tried again next time.
            if (firstReason.isEmpty())
                firstReason = why.isEmpty() ? QStringLiteral("?") : why;
            ++it;
        } else {
            it = m_pendingNotes.erase(it);
        }
    }
    return firstReason;
}

void CHelvorView::WritePendingCommentOrSay()
{
    const QString why = WritePendingComment(true);
    if (!why.isEmpty())
        m_pMessages->Error(FillTextArguments(Skin().String(skin_id::kNoteKept), {why}));
}

bool CHelvorView::CanClose()
{
    if (!m_pStore || m_bTornDown)
        return true;
    const QString why = WritePendingComment(true);
    if (why.isEmpty() || m_pMessages->AskYesNo(FillTextArguments(Skin().String(skin_id::kCloseLosingNote), {why}))) {
        m_bCommentsSettled = true;
        return true;
    }
    return false;
}

void CHelvorView::OnShowRecord()
{
    const int picked = m_wndLines.Selected();
    const bool valid = m_aMeterages.IsValidIndex(picked);
    OneMeterage record;
    if (valid) {
        WritePendingCommentOrSay();
        record = m_aMeterages.Get(picked);
        m_aMeterages.SetCurrentIndex(picked);
        ShowMeterage(0, record);
        // A comment the database has not taken yet is shown as the user left it.
        if (const auto it = m_pendingNotes.find(picked); it != m_pendingNotes.end())
            m_wndComments.SetComment(it->second);
    }
    // The grades kept with it; none for a record that kept none.
    m_wndQuality.ShowStored(valid ? QualityOf(record) : std::nullopt);
    // The curves are emptied first: while a message about this record's file
    // is on screen, no other record's curves stand under its date.
    for (int k = 0; k < 3; ++k) {
        CTevoChartCurve& c = CurveAt(k);
        c.SetOverlayColour(kOverlayColour);
        c.SetCaption(QLatin1String(kLeadNames[k]), true);
        c.SetSweepColour(0);
        c.SetXCount(kLeadWindow);
    }
    // A record loaded at start-up has its windows unpacked now (or kept from before).
    LeadSet stored;
    if (valid)
        stored = m_pStore ? m_pStore->LeadsOf(record) : LeadSet {record.m_pLeadV3R, record.m_pLeadV2, record.m_pLeadV6};
    for (int k = 0; k < 3; ++k) {
        CTevoChartCurve& c = CurveAt(k);
        if (const LeadSamples& lead = stored[std::size_t(k)])
            c.SetData(lead->data(), static_cast<std::uint32_t>(lead->size()));
        else
            c.SetViewX(0, 4999);
    }
}

void CHelvorView::PrepareHistoryAxes()
{
    const QMargins margins = m_wndLines.Margins();
    m_wndLines.SetMargins(
        CTevoChartLines::kScaleMarginPx, margins.top(), margins.right(), CTevoChartLines::kDateMarginPx);
    m_wndLines.SetBaselineSpan(0, kDefaultBaselineCount - 1);
    connect(&m_wndLines, &CTevoChartLines::BaselineChosen, this, &CHelvorView::OnBaselineChosen);
}

void CHelvorView::ApplyBaseline()
{
    std::vector<QDateTime> dates;
    for (int i = 0; i < m_aMeterages.Count(); ++i)
        dates.push_back(m_aMeterages.Get(i).m_date);
    const auto [first, last]
        = BaselineIndices(dates, ReadBaseline(BaselinePath(m_app.m_strAppFolder, m_app.m_nPatientCode)));
    m_wndLines.SetBaselineSpan(first, last);
}

void CHelvorView::OnBaselineChosen(int nFirst, int nLast)
{
    if (!m_aMeterages.IsValidIndex(nFirst) || !m_aMeterages.IsValidIndex(nLast))
        return;
    const BaselineSpan span {m_aMeterages.Get(nFirst).m_date, m_aMeterages.Get(nLast).m_date};
    if (!span.m_from.isValid() || !span.m_to.isValid())
        return; // a measurement under way has no place in the history yet
    try {
        WriteBaseline(BaselinePath(m_app.m_strAppFolder, m_app.m_nPatientCode), span);
    } catch (const StoreError& e) {
        m_pMessages->Error(
            FillTextArguments(Skin().String(skin_id::kBaselineNotKept), {QString::fromStdString(e.what())}));
    }
}

} // namespace helvor
