// helvor-tool pack, unpack, show and export, run as a user would.
#include "records/ResultFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ToolRun.h"

namespace helvor {
namespace {

using test::ToolRun;

ToolRun Tool(const QStringList& args) { return test::RunTool(args, 30000); }

class ToolCodec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int lead = 0; lead < 3; ++lead) {
            m_series[3 + 2 * lead].resize(kLeadSamples);
            for (int i = 0; i < kLeadSamples; ++i)
                m_series[3 + 2 * lead][i] = uint16_t(2000 + lead * 100 + i % 50);
            m_series[lead] = {100, 900};
        }
        m_series[3 + 2 * 1].resize(10); // V2 has no complete window
        ResultSeriesSet set;
        for (int i = 0; i < kResultSeriesCount; ++i)
            set[i] = m_series[i];
        ASSERT_TRUE(SaveResultFile(Path("00000001.e12"), 30.0f, 12.0f, 40.0f, set));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    std::array<std::vector<uint16_t>, kResultSeriesCount> m_series;
};

TEST_F(ToolCodec, PackAndUnpackRoundTrip)
{
    QFile in(Path("plain.txt"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("hello hello hello, packed world\n");
    in.close();
    EXPECT_EQ(Tool({QStringLiteral("pack"), Path("plain.txt"), Path("p.lz")}).exitCode, 0);
    EXPECT_EQ(Tool({QStringLiteral("unpack"), Path("p.lz"), Path("back.txt")}).exitCode, 0);
    QFile back(Path("back.txt"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("hello hello hello, packed world\n"));
}

TEST_F(ToolCodec, FailuresGiveOneLineAndNonZeroExit)
{
    QFile bad(Path("bad.lz"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xff\xff\xff\x00", 5);
    bad.close();
    const QStringList cases[] = {
        {QStringLiteral("unpack"), Path("missing"), Path("x")},
        {QStringLiteral("unpack"), Path("bad.lz"), Path("x")},
        {QStringLiteral("pack"), Path("missing"), Path("x")},
        {QStringLiteral("pack"), Path("00000001.e12")},
        {QStringLiteral("show"), Path("bad.lz")},
    };
    for (const QStringList& args : cases) {
        const ToolRun r = Tool(args);
        EXPECT_NE(r.exitCode, 0) << qPrintable(args.join(' '));
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << qPrintable(r.err);
    }
    EXPECT_FALSE(QFile::exists(Path("x")));
}

TEST_F(ToolCodec, ShowJson)
{
    const ToolRun r = Tool({QStringLiteral("show"), Path("00000001.e12"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o[QStringLiteral("N")].toInt(), 27);
    EXPECT_EQ(o[QStringLiteral("parameters")][QStringLiteral("MPK")].toDouble(), 40.0);
    EXPECT_EQ(o[QStringLiteral("leadResults")][QStringLiteral("K")].toDouble(), 30.0);
    EXPECT_EQ(o[QStringLiteral("seriesCounts")][QStringLiteral("signalV2")].toInt(), 10);
    EXPECT_EQ(o[QStringLiteral("seriesCounts")][QStringLiteral("signalV6")].toInt(), kLeadSamples);
    const ToolRun text = Tool({QStringLiteral("show"), Path("00000001.e12")});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("Kreatinfosfat")));
}

TEST_F(ToolCodec, ExportCsv)
{
    const ToolRun r
        = Tool({QStringLiteral("export"), Path("00000001.e12"), QStringLiteral("--csv"), Path("leads.csv")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QFile csv(Path("leads.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), kLeadSamples + 2); // header, rows, empty after the last newline
    EXPECT_EQ(lines[0], QByteArray("sample,V3R,V2,V6"));
    EXPECT_EQ(lines[1], QByteArray("0,2000,,2200"));
    EXPECT_EQ(lines[kLeadSamples], QByteArray("4999,2049,,2249"));
}

} // namespace
} // namespace helvor
