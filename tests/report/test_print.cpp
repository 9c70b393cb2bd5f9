#include "ReportFixture.h"
#include "common/SkinIds.h"
#include "controls/charts/HistoryPainter.h"
#include "records/PatientStore.h"
#include "report/ReportPrinter.h"
#include "skin/Skin.h"

#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

// Chooses the PDF printer with the given orientation, as a user would in the dialog.
PrintHooks PdfPrinterHooks(const QString& path, QPageLayout::Orientation chosen, QString* error, bool* asked)
{
    PrintHooks hooks;
    hooks.choosePrinter = [=](QPrinter& printer) {
        *asked = true;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(chosen);
        return true;
    };
    hooks.showError = [=](const QString& message) { *error = message; };
    return hooks;
}

TEST(PrintReport, OrientationIsForcedPerReport)
{
    struct Case
    {
        int records;
        QPageLayout::Orientation chosen;
        bool landscape;
        const char* file;
    } cases[] = {
        {1, QPageLayout::Landscape, false, "print-single.pdf"}, {2, QPageLayout::Portrait, true, "print-history.pdf"}};
    for (const Case& c : cases) {
        ReportInput in = test::MakePatient();
        for (int i = 0; i < c.records; ++i)
            in.m_aRecords.push_back(test::MakeRecord(QStringLiteral("14.03.2026 09:40"), 40.0f + i, QString()));
        const QString pdf = test::OutputPath(QString::fromLatin1(c.file));
        QString error;
        bool asked = false;
        EXPECT_EQ(PrintReport(nullptr, in, PdfPrinterHooks(pdf, c.chosen, &error, &asked)), PrintOutcome::Printed);
        EXPECT_TRUE(error.isEmpty());
        const QSizeF size = test::PdfPageSize(pdf);
        ASSERT_FALSE(size.isEmpty()) << c.file;
        EXPECT_EQ(size.width() > size.height(), c.landscape) << c.file;
    }
}

TEST(PrintReport, NothingToPrintCancelAndNoPrinter)
{
    QString error;
    bool asked = false;
    ReportInput in = test::MakePatient();
    const QString pdf = test::OutputPath("print-none.pdf");
    // No record: no dialog, nothing printed.
    EXPECT_EQ(PrintReport(nullptr, in, PdfPrinterHooks(pdf, QPageLayout::Portrait, &error, &asked)),
        PrintOutcome::NothingToPrint);
    EXPECT_FALSE(asked);

    in.m_aRecords.push_back(test::MakeRecord(QStringLiteral("14.03.2026 09:40"), 40.0f, QString()));
    PrintHooks cancel = PdfPrinterHooks(pdf, QPageLayout::Portrait, &error, &asked);
    cancel.choosePrinter = [](QPrinter&) { return false; };
    EXPECT_EQ(PrintReport(nullptr, in, cancel), PrintOutcome::Cancelled);
    EXPECT_TRUE(error.isEmpty());

    // A PDF printer whose file cannot be created stands for a printer that cannot be opened.
    QTemporaryDir dir;
    PrintHooks broken = PdfPrinterHooks(dir.filePath("no/such/folder/r.pdf"), QPageLayout::Portrait, &error, &asked);
    EXPECT_EQ(PrintReport(nullptr, in, broken), PrintOutcome::NoPrinter);
    EXPECT_EQ(error, Skin().String(skin_id::kNoPrinter));
}

TEST(PrintReport, InputFromTheViewsRecords)
{
    PatientHeader header;
    header.m_strPatientName = QStringLiteral("Petrova Anna Sergeevna");
    header.m_strPatientShort = QStringLiteral("Petrova A. S.");
    header.m_strAge = QStringLiteral("45");
    header.m_strAgeUnit = QStringLiteral("years");
    MeterageHistory history;
    OneMeterage a;
    a.m_fMPK = 30;
    a.m_fKreatinfosfat = 12.5f;
    a.m_strNote = QStringLiteral("note a");
    a.m_strDate = QStringLiteral("date a");
    a.m_pLeadV2 = test::SyntheticLead(70, 1000);
    history.Add(a);
    history.Add(OneMeterage());
    CHistoryPainter chart;
    const ReportInput in = MakeReportInput(header, history, QStringLiteral("/suite"), 42, chart);
    EXPECT_EQ(in.m_strPatientShort, header.m_strPatientShort);
    EXPECT_EQ(in.m_strPhotoPath, QStringLiteral("/suite/Data/00000042/photo.jpg"));
    ASSERT_EQ(in.m_aRecords.size(), 2u);
    EXPECT_EQ(in.m_aRecords[0].m_aValues[0], 30.0f);
    EXPECT_EQ(in.m_aRecords[0].m_aValues[5], 12.5f);
    EXPECT_EQ(in.m_aRecords[0].m_strNote, QStringLiteral("note a"));
    // The history report prints no strips: no windows are fetched for it.
    EXPECT_EQ(in.m_aRecords[0].m_aLeads[1], nullptr);
    EXPECT_TRUE(static_cast<bool>(in.m_fnDrawChart));

    MeterageHistory one;
    one.Add(a);
    const ReportInput single = MakeReportInput(header, one, QStringLiteral("/suite"), 42, chart);
    ASSERT_EQ(single.m_aRecords.size(), 1u);
    EXPECT_EQ(single.m_aRecords[0].m_aLeads[1], a.m_pLeadV2); // shared, not copied
    EXPECT_EQ(single.m_aRecords[0].m_aLeads[0], nullptr);
}

TEST(SingleReport, PageWithStripAndComment)
{
    ReportInput in = test::MakePatient();
    ReportRecord r = test::MakeRecord(QStringLiteral("14 March 2026 09:40:12"), 43.27f,
        QStringLiteral("Measured in the morning before training. The patient reports good "
                       "sleep and no medication.\nNext check in four weeks."));
    in.m_aRecords.push_back(r);
    const QString pdf = test::OutputPath("single.pdf");
    ASSERT_TRUE(WriteReportPdf(pdf, in));
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    const QString text = test::PdfPageText(pdf, 1);
    // The line feed of string 123 shows as a blank on this page.
    QString dateLabel = Skin().String(skin_id::kHeadingDate);
    dateLabel.replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(text.contains(dateLabel)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Sergeevna, 45 years")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Next check in four weeks.")));
    EXPECT_TRUE(text.contains(SkinFormat(Skin().String(skin_id::kStripTimeFormat), {0, 1})))
        << text.toStdString(); // time labels under the strip
    test::RenderPages(pdf, 100);

    // A record without stored leads: the strip stays an empty frame.
    in.m_aRecords.front().m_aLeads = {};
    const QString noLeads = test::OutputPath("single-no-leads.pdf");
    ASSERT_TRUE(WriteReportPdf(noLeads, in));
    // No lead names and no time labels: the strip is left empty.
    const QString bare = test::PdfPageText(noLeads, 1);
    EXPECT_FALSE(bare.contains(SkinFormat(Skin().String(skin_id::kStripTimeFormat), {0, 1}))) << bare.toStdString();
    test::RenderPages(noLeads, 60);
}

} // namespace
} // namespace helvor
