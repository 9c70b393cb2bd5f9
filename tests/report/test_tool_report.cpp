// helvor-tool report on a suite folder with stored measurements.
#include "ReportFixture.h"
#include "common/Settings.h"
#include "records/PatientStore.h"
#include "records/SuiteFiles.h"
#include "skin/Skin.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

class QuietMessages : public IUserMessages
{
public:
    void Warning(const QString& text) override { m_aTexts << text; }
    void Error(const QString& text) override { m_aTexts << text; }
    QStringList m_aTexts;
};

constexpr std::int32_t kPatient = 3;

// A portrait photo: a grey head and shoulders on a light background.
QString MakePhoto(const QString& folder)
{
    QImage photo(300, 400, QImage::Format_RGB32);
    photo.fill(QColor(0xDD, 0xE6, 0xEE));
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x8A, 0x7F, 0x78));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(95, 70, 110, 140));
    p.drawEllipse(QRectF(30, 250, 240, 260));
    p.end();
    const QString path = QDir(folder).filePath(QStringLiteral("face.jpg"));
    photo.save(path);
    return path;
}

struct ToolSuite
{
    QTemporaryDir dir;
    AppState state;
    QuietMessages messages;
    std::unique_ptr<CPatientStore> store;

    ToolSuite()
    {
        state.m_strAppFolder = dir.path();
        state.m_nPatientCode = kPatient;
        const Settings settings(dir.path());
        suite::InitSuite(dir.path(), settings);
        suite::AddPatient(
            dir.path(), kPatient, {"Petrova", "Anna", "Sergeevna", "Room 4", "15.03.1980"}, MakePhoto(dir.path()));
        store = std::make_unique<CPatientStore>(
            state, DbConfig::FromSettings(settings, dir.path()), messages, [](int id) { return Skin().String(id); });
    }

    void Save(float k, float l, float m, const QString& comment)
    {
        std::array<std::vector<std::uint16_t>, 9> series;
        for (int lead = 0; lead < 3; ++lead) {
            for (int beat = 0; beat < 6; ++beat)
                series[lead].push_back(static_cast<std::uint16_t>(220 + beat * 833));
            series[3 + 2 * lead] = *test::SyntheticLead(72, 900 + 200 * lead, 30 * lead);
            series[4 + 2 * lead].assign(100, 2048);
        }
        SaveInput input;
        input.m_fResultV3R = k;
        input.m_fResultV2 = l;
        input.m_fResultV6 = m;
        for (std::size_t i = 0; i < series.size(); ++i)
            input.m_aSeries[i] = series[i];
        input.m_strComment = comment;
        OneMeterage record;
        record.SetParameters(DeriveParameters(k, l, m));
        ASSERT_TRUE(store->SaveMeasurement(record, input));
    }
};

struct ToolRun
{
    int exitCode = -1;
    QString err;
};

ToolRun RunReportTool(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HELVOR_BIN_DIR "/helvor-tool"), QStringList {QStringLiteral("report")} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

TEST(ReportTool, SingleThenHistoryFromTheDatabase)
{
    ToolSuite s;
    s.Save(12.5f, 20.0f, 30.0f, QStringLiteral("Morning, before training."));
    const QString single = test::OutputPath("tool-single.pdf");
    ToolRun run = RunReportTool({s.dir.path(), QString::number(kPatient), single});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(test::PdfPageCount(single), 1);
    QSizeF size = test::PdfPageSize(single);
    EXPECT_LT(size.width(), size.height());
    QString text = test::PdfPageText(single, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Sergeevna"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Morning, before training.")));
    EXPECT_TRUE(text.contains(QLocale().toString(30.0, 'f', 2))); // MPK = M
    test::RenderPages(single, 100);

    s.Save(14.0f, 21.5f, 33.0f, QStringLiteral("After a cold"));
    s.Save(15.5f, 23.0f, 35.5f, QString());
    const QString history = test::OutputPath("tool-history.pdf");
    run = RunReportTool({s.dir.path(), QString::number(kPatient), history});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(test::PdfPageCount(history), 1);
    size = test::PdfPageSize(history);
    EXPECT_GT(size.width(), size.height());
    text = test::PdfPageText(history, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Petrova A. S."))) << text.toStdString();
    // Saving order: the rows carry the comments in the order they were saved.
    EXPECT_LT(text.indexOf(QStringLiteral("Morning")), text.indexOf(QStringLiteral("After a cold")));
    test::RenderPages(history, 80);
}

TEST(ReportTool, Errors)
{
    ToolSuite s;
    const QString out = QDir(s.dir.path()).filePath(QStringLiteral("r.pdf"));
    struct Case
    {
        QStringList args;
        const char* says;
    } cases[] = {
        {{s.dir.path(), QString::number(kPatient), out}, "no stored measurement"},
        {{s.dir.path(), QStringLiteral("99"), out}, "no patient card"},
        {{s.dir.path(), QStringLiteral("x"), out}, "usage"},
        {{s.dir.path()}, "usage"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunReportTool(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.says;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));

    s.Save(12.5f, 20.0f, 30.0f, QString());
    const ToolRun run = RunReportTool({s.dir.path(), QString::number(kPatient), s.dir.path() + "/no/such/dir/r.pdf"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot write"))) << run.err.toStdString();
}

} // namespace
} // namespace helvor
