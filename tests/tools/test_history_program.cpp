// The program on a long demo history: records other than the one shown at
// start have their lead windows read when picked, the same as a full load.
#include "FakeMessages.h"
#include "app/MainFrame.h"
#include "common/AppState.h"
#include "records/ResultFile.h"
#include "view/HelvorView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(HistoryProgram, PickedRecordsShowTheWindowsOfTheirResultFiles)
{
    QTemporaryDir dir;
    const QString suite = dir.filePath(QStringLiteral("long-suite"));
    QProcess tool;
    tool.start(QStringLiteral(HELVOR_BIN_DIR "/helvor-tool"),
        {QStringLiteral("demo"), suite, QStringLiteral("--records"), QStringLiteral("30")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    AppState state;
    state.m_strAppFolder = suite;
    state.m_nPatientCode = 1;
    test::FakeMessages messages;
    CMainFrame frame(state, ViewOptions {QString(), false});
    ASSERT_TRUE(frame.Create(&messages));
    frame.resize(1280, 800);
    frame.show();
    QCoreApplication::processEvents();
    CHelvorView& view = *frame.View();
    ASSERT_EQ(view.m_aMeterages.Count(), 30);

    CTevoChartCurve* curves[3] = {&view.m_wndCurveV3R, &view.m_wndCurveV2, &view.m_wndCurveV6};
    for (const int picked : {29, 0, 17, 0}) {
        view.m_wndLines.SelectPoint(picked);
        view.OnShowRecord();
        const OneMeterage record = view.m_aMeterages.Get(picked);
        EXPECT_FALSE(record.m_pLeadV3R) << "the history keeps no windows in its records";
        QString error;
        const std::optional<OneMeterage> full = LoadResultFile(record.m_strLeadFile, &error);
        ASSERT_TRUE(full) << error.toStdString();
        const LeadSamples expected[3] = {full->m_pLeadV3R, full->m_pLeadV2, full->m_pLeadV6};
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(expected[k]);
            std::lock_guard lock(curves[k]->m_lock);
            EXPECT_EQ(curves[k]->m_aSamples, *expected[k]) << "record " << picked << ", lead " << k;
        }
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

} // namespace
} // namespace helvor
