// Measurement control: start, the move from lead to lead with the user's
// yes/no, saving, and abandoning by the start toggle or the loss of the device.

#include "common/DateText.h"
#include "common/AppState.h"
#include "skin/Skin.h"
#include "view/HelvorView.h"

#include <QDateTime>
#include <QLocale>
#include <QTimer>

namespace helvor {

namespace {
constexpr int kStrStart = 114, kStrPrint = 116, kStrExit = 118, kStrStop = 127;
constexpr int kAskAfterV3R = 151, kAskAfterV2 = 152, kAskBeforeSave = 153;
constexpr int kAskRetrySave = 173, kAskDiscard = 174, kStrDiscardIncomplete = 175;
constexpr int kIdlePicture = 971;

bool Done(float fResult)
{
    return fResult > 0;
}

std::span<const std::uint16_t> Span(const WordArray& a)
{
    return {a.data(), a.size()};
}
} // namespace

void CHelvorView::ControlMeasurement(int nStart, int nCancel)
{
    if (nStart == 1) {
        StartMeasurement();
        return;
    }
    // Common to the end of a lead and to abandoning.
    m_app.m_nRecording = 0;
    for (int k = 0; k < 3; ++k)
        LeadAt(k).curve->SetSweepColour(0);
    m_meas.ResetCounters();
    m_meas.EmptyCollect();
    m_detector.Init();

    if (nCancel == 1)
        AbandonMeasurement();
    else
        EndLead();
}

void CHelvorView::StartMeasurement()
{
    // Nothing is recorded that could not be saved: no card, no database, no
    // right to write the suite. Looked at again, as the cause may be gone.
    if (!m_pStore || !m_pStore->CheckCanSave().isEmpty()) {
        if (m_pStore)
            m_pMessages->Warning(m_pStore->SaveBlocker());
        SetCommandsForMeasuring(false);
        return;
    }
    m_detector.Init();
    WritePendingCommentOrSay();

    for (int k = 0; k < 3; ++k)
        LeadAt(k).curve->SetSweepColour(0);
    for (int k = 0; k < 3; ++k)
        ClearCurve(k);

    m_aSignalV3R.clear();
    m_aSignalV2.clear();
    m_aSignalV6.clear();
    m_aBeatsV3R.clear();
    m_aBeatsV2.clear();
    m_aBeatsV6.clear();
    m_meas.EmptyCollect();
    m_meas.ResetCounters();
    m_leadQuality = {};
    m_wndQuality.Clear();

    m_app.m_nRecording = 0;
    m_app.m_nMeasuring = 1;
    m_meas.m_bSkipBatch = 0;

    SetCommandsForMeasuring(true);
    m_fResultV3R = m_fResultV2 = m_fResultV6 = 0;

    // A placeholder point for the measurement under way, dated now.
    OneMeterage placeholder;
    placeholder.SetParameters({-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f});
    placeholder.m_date = QDateTime::currentDateTime();
    placeholder.m_strDate = MeasurementDateText(placeholder.m_date, DateForm::Short);
    ShowMeterage(1, placeholder);
    m_wndLines.SelectPoint(m_aMeterages.Count());
    m_aMeterages.SetCurrentIndex(m_aMeterages.Count());

    PointLiveLeadAt(0);
    SetLeadPicture(935, 974);
}

void CHelvorView::AbandonMeasurement()
{
    m_app.m_nRecording = 0;
    m_app.m_nMeasuring = 0;
    for (const char* key : kParameterKeys)
        m_wndLines.RemoveLastPoint(QLatin1String(key));
    m_wndLines.SelectPoint(m_aMeterages.Count() - 1);
    SetLeadPicture(kIdlePicture, 0);
    SetCommandsForMeasuring(false);
    QMetaObject::invokeMethod(this, &CHelvorView::OnShowRecord, Qt::QueuedConnection);
}

bool CHelvorView::Ask(int nQuestion)
{
    // Batches that arrive while the question is open are dropped: they would
    // start recording the lead just finished over again, emptying its beats.
    const bool bWasAsking = m_bAsking;
    m_bAsking = true;
    const bool bYes = m_pMessages->AskYesNo(Skin().String(nQuestion));
    m_bAsking = bWasAsking;
    return bYes;
}

void CHelvorView::EndLead()
{
    SetCommandsForMeasuring(true);
    const auto ask = [this](int nQuestion) { return Ask(nQuestion); };
    // The loss of the device may abandon the measurement while a question is
    // open; the answer then has nothing left to act on.
    const auto stillMeasuring = [this] { return m_app.m_nMeasuring == 1; };
    // Moves on to lead k, or repeats it: clears its chart and its beats.
    const auto measureLead = [this](int k) {
        SelectLead(k);
        ClearCurve(k);
        LeadAt(k).beats->clear();
        m_leadQuality[static_cast<std::size_t>(k)] = {}; // the lead's quality is that of its new recording
        m_wndQuality.Clear();
    };

    if (!Done(m_fResultV3R)) {
        measureLead(0);
    } else if (!Done(m_fResultV2)) {
        ShowRecordedSignal(0);
        SetLeadPicture(933, 973);
        const bool bYes = ask(kAskAfterV3R);
        if (stillMeasuring())
            measureLead(bYes ? 1 : 0);
    } else if (!Done(m_fResultV6)) {
        ShowRecordedSignal(1);
        SetLeadPicture(937, 975);
        const bool bYes = ask(kAskAfterV2);
        if (stillMeasuring())
            measureLead(bYes ? 2 : 1);
    } else {
        ShowRecordedSignal(2);
        const bool bYes = ask(kAskBeforeSave);
        if (!stillMeasuring())
            return;
        if (bYes)
            SaveMeasurement();
        else
            measureLead(2);
    }
}

void CHelvorView::SaveMeasurement()
{
    m_app.m_nRecording = 0;
    m_app.m_nMeasuring = 0;

    OneMeterage record;
    record.SetParameters(DeriveParameters(m_fResultV3R, m_fResultV2, m_fResultV6));
    record.m_pLeadV3R = std::make_shared<const WordArray>(m_aSignalV3R);
    record.m_pLeadV2 = std::make_shared<const WordArray>(m_aSignalV2);
    record.m_pLeadV6 = std::make_shared<const WordArray>(m_aSignalV6);

    SaveInput input;
    input.m_fResultV3R = m_fResultV3R;
    input.m_fResultV2 = m_fResultV2;
    input.m_fResultV6 = m_fResultV6;
    input.m_aSeries = {Span(m_aBeatsV3R), Span(m_aBeatsV2), Span(m_aBeatsV6), Span(m_aSignalV3R), Span(m_aSlopeV3R),
        Span(m_aSignalV2), Span(m_aSlopeV2), Span(m_aSignalV6), Span(m_aSlopeV6)};
    input.m_strComment = m_wndComments.GetComment();

    // A failed save is said and asked about: try again (going on at the store
    // that failed) or, confirmed, discard. Until then nothing of it is shown as
    // stored, and its leads and comment stay where they are.
    SaveProgress progress;
    for (SaveFailure failure = m_pStore->TrySave(record, input, progress); failure;
         failure = m_pStore->TrySave(record, input, progress)) {
        m_pMessages->Error(m_pStore->FailureText(failure));
        // No to both questions asks again: nothing goes without a Yes.
        while (!Ask(kAskRetrySave)) {
            if (Ask(kAskDiscard)) {
                const QString left = m_pStore->DiscardSave(progress);
                if (!left.isEmpty())
                    m_pMessages->Error(FillTextArguments(Skin().String(kStrDiscardIncomplete), {left}));
                AbandonMeasurement();
                return;
            }
        }
    }

    // The leads' signal quality goes beside the result file; a measurement
    // whose sidecar could not be written just shows no grade later.
    m_savedQuality[record.m_nCode] = m_leadQuality;
    m_wndQuality.ShowStored(m_leadQuality);
    try {
        const QString resultPath = m_pStore->Db().PathOfRow(record.m_nCode);
        QString why;
        if (resultPath.isEmpty() || !WriteQualitySidecar(resultPath, m_leadQuality, &why))
            qWarning("signal quality of measurement %d not kept: %s", int(record.m_nCode), qPrintable(why));
    } catch (const std::exception& e) {
        qWarning("signal quality of measurement %d not kept: %s", int(record.m_nCode), e.what());
    }

    for (const char* key : kParameterKeys)
        m_wndLines.RemoveLastPoint(QLatin1String(key));
    ShowMeterage(1, record);
    const int index = m_aMeterages.Add(record);
    m_wndLines.SelectPoint(index);
    m_aMeterages.SetCurrentIndex(index);
    SetLeadPicture(kIdlePicture, 0);
    SetCommandsForMeasuring(false);

    for (int k = 0; k < 3; ++k) {
        CTevoChartCurve& c = *LeadAt(k).curve;
        c.SetSweepColour(0);
        c.SetViewX(0, 4999);
        const WordArray& signal = *LeadAt(k).signal;
        c.SetData(signal.data(), static_cast<std::uint32_t>(signal.size()));
    }
    Q_EMIT MeasurementSaved(index);
}

void CHelvorView::LeaveLead()
{
    std::lock_guard lock(m_lock);
    if (m_app.m_nMeasuring == 1) {
        m_meas.EmptyCollect();
        // A lead that is done keeps the beats its analysis measured: they go
        // into the result file. Those of an unfinished recording are dropped.
        if (m_meas.m_pLiveBeats && !(m_meas.m_pLiveResult && Done(*m_meas.m_pLiveResult)))
            m_meas.m_pLiveBeats->clear();
        m_meas.ResetCounters();
        m_detector.Init();
    }
    auto* curve = static_cast<CTevoChartCurve*>(m_meas.m_pLiveCurve);
    const WordArray* signal = m_meas.m_pLiveSignal;
    if (!curve || !signal)
        return;
    curve->SetViewX(0, 4999);
    if (signal->size() < kLeadWindow)
        curve->SetXCount(kLeadWindow);
    else
        curve->SetData(signal->data(), static_cast<std::uint32_t>(signal->size()));
}

void CHelvorView::OnSamples(std::uint16_t* pSamples, std::size_t nCount)
{
    if (m_app.m_nMeasuring == 0 || m_bAsking)
        return;
    std::lock_guard lock(m_lock);
    m_gating.HandleBatch(pSamples, static_cast<std::uint32_t>(nCount));
    // Each renewal of the grades stands for one block of the lead's signal.
    const int nRenewals = m_qualityTap.TakeRenewals();
    const int nLead = LiveLeadIndex();
    if (nRenewals > 0 && nLead >= 0 && m_app.m_nMeasuring == 1) {
        m_leadQuality[static_cast<std::size_t>(nLead)].Add(
            m_quality.Grades(), nRenewals * CSignalQuality::kBlock / 1000.0);
        m_wndQuality.ShowLive(QLatin1String(QualityLeadName(nLead)), m_quality.Grades());
    }
}

void CHelvorView::ClearCurve(int nLead)
{
    CTevoChartCurve& c = *LeadAt(nLead).curve;
    c.SetViewX(0, 4999);
    c.SetXCount(kLeadWindow);
}

void CHelvorView::ShowRecordedSignal(int nLead)
{
    const Lead lead = LeadAt(nLead);
    lead.curve->SetData(lead.signal->data(), static_cast<std::uint32_t>(lead.signal->size()));
}

void CHelvorView::SetCommandsForMeasuring(bool bMeasuring)
{
    m_tglExit.setEnabled(!bMeasuring);
    m_tglPrint.setEnabled(!bMeasuring);
    if (!bMeasuring) {
        m_tglExit.SetCaption(kStrExit, true);
        m_tglPrint.SetCaption(kStrPrint, true);
    }
    m_tglStart.SetChecked(bMeasuring ? 1 : 0);
    m_tglStart.SetCaption(bMeasuring ? kStrStop : kStrStart, true);
    // Recording or merely connected: told once measurement control has settled.
    QTimer::singleShot(0, this, [this] { ShowAmplifierState(); });
}

void CHelvorView::SetLeadPicture(int nCentre, int nBadge)
{
    m_wndImage.SetPicture(nCentre);
    m_wndImage.SetBadgePicture(nBadge);
    m_wndImage.Render();
}

} // namespace helvor
