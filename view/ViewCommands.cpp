// What the toggles do: start and stop, polarity, print, help, exit, and the
// headings that show and hide the history lines.

#include "common/AppState.h"
#include "common/Paths.h"
#include "controls/TevoControl.h"
#include "report/ReportInput.h"
#include "report/ReportPrinter.h"
#include "common/SkinIds.h"
#include "skin/Skin.h"
#include "view/HelvorView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

namespace helvor {

void CHelvorView::OnNotify(int nId, int nCode)
{
    if (nCode != NM_CLICK)
        return; // right-clicks on the curves are consumed
    switch (nId) {
    case IDC_START:
        ControlMeasurement(m_tglStart.Checked() == 1 ? 1 : 0, 1);
        if (m_app.m_nMeasuring == 1)
            TellWhenNoAmplifier();
        break;
    case IDC_POLARITY:
        // Unchecked, as after start-up, means inverted samples.
        m_measurement.SetInverted(m_tglPolarity.Checked() == 0);
        break;
    case IDC_PRINT:
        m_tglPrint.SetChecked(0);
        PrintReport();
        break;
    case IDC_HELP:
        m_tglHelp.SetChecked(0);
        OpenManual();
        break;
    case IDC_EXIT:
        m_tglExit.SetChecked(0);
        if (QWidget* frame = window())
            QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
        break;
    case IDC_DATE:
        m_tglDate.SetChecked(0);
        break;
    default:
        if (nId >= IDC_MPK && nId < IDC_MPK + kParameterCount) {
            const auto headings = Headings();
            const int i = nId - IDC_MPK;
            m_wndLines.SetLineHidden(QLatin1String(kParameterKeys[i]), headings[i + 1]->Checked() == 1);
        }
        break; // clicks on the lead curves are consumed
    }
}

void CHelvorView::OpenManual()
{
    // The manual in the skin's language; the English one when that is missing.
    QString manual = FindShippedFile(ProgramDir(), Skin().ManualPath());
    if (!QFileInfo::exists(manual))
        manual = FindShippedFile(ProgramDir(), QStringLiteral("help/HVMAN.pdf"));
    if (!QFileInfo::exists(manual)) {
        TellManualUnavailable(manual);
        return;
    }
    // xdg-open answers whether something could show the file: without a
    // launcher or a viewer the user is told where the manual is.
    auto* opener = new QProcess(qApp);
    connect(opener, &QProcess::finished, this, [this, opener, manual](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            TellManualUnavailable(manual);
        opener->deleteLater();
    });
    connect(opener, &QProcess::errorOccurred, this, [this, opener, manual](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            TellManualUnavailable(manual);
            opener->deleteLater();
        }
    });
    opener->start(QStringLiteral("xdg-open"), {manual});
}

void CHelvorView::TellManualUnavailable(const QString& manual)
{
    const QString text = SkinFormat(Skin().String(skin_id::kManualUnavailable), {QDir::toNativeSeparators(manual)});
    std::fprintf(stderr, "helvor: %s\n", qPrintable(text));
    m_pMessages->Warning(text);
}

void CHelvorView::PrintReport()
{
    ReportLeadSource leadsOf;
    if (m_pStore)
        leadsOf = [this](const OneMeterage& record) { return m_pStore->LeadsOf(record); };
    ReportInput input = MakeReportInput(
        m_header, m_aMeterages, m_app.m_strAppFolder, m_app.m_nPatientCode, m_wndLines.History(), leadsOf);
    if (input.m_aRecords.size() == 1) // the single report prints each lead's kept grade beside its strip
        input.m_aRecords[0].m_aGrades = ReportGradesOf(QualityOf(m_aMeterages.Get(0)));
    PrintHooks hooks;
    hooks.showError = [this](const QString& text) { m_pMessages->Error(text); };
    helvor::PrintReport(this, input, hooks);
}

} // namespace helvor
