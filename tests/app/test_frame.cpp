#include "FakeMessages.h"
#include "app/MainFrame.h"
#include "common/AppState.h"
#include "view/HelvorView.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(MainFrame, RefusesToCloseWhileMeasuring)
{
    AppState state;
    QTemporaryDir suite;
    state.m_strAppFolder = suite.path();
    test::FakeMessages messages;
    CMainFrame frame(state, ViewOptions {QString(), false});
    ASSERT_TRUE(frame.Create(&messages));
    // No record yet: a measurement starts at once, so closing is refused.
    state.m_nMeasuring = 0;
    frame.show();
    EXPECT_EQ(frame.minimumSize(), QSize(800, 600));
    EXPECT_EQ(frame.menuWidget(), nullptr);

    state.m_nMeasuring = 1;
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());

    state.m_nMeasuring = 0;
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.isVisible());
}

struct ProgramRun
{
    int exitCode;
    QString err;
};

ProgramRun RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << "did not end: " << program.toStdString();
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(Program, CodeThatReadsAsZeroEndsSilently)
{
    for (const char* code : {"0", "abc", "-0"}) {
        const ProgramRun r = RunProgram(HELVOR_BIN_DIR "/helvor", {code});
        EXPECT_EQ(r.exitCode, 0) << code;
        EXPECT_FALSE(r.err.contains("helvor:")) << code << ": " << r.err.toStdString();
    }
}

TEST(Program, RefusesBadCommandLines)
{
    ProgramRun r = RunProgram(HELVOR_BIN_DIR "/helvor", {"99999999999"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("out of range")) << r.err.toStdString();

    r = RunProgram(HELVOR_BIN_DIR "/helvor", {"--nonsense"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("unknown option")) << r.err.toStdString();
}

TEST(Program, MissingSkinBundleGivesClearMessage)
{
    // A copy of the program without its skin bundle beside it.
    QTemporaryDir tmp;
    const QString copy = QDir(tmp.path()).filePath("helvor");
    ASSERT_TRUE(QFile::copy(HELVOR_BIN_DIR "/helvor", copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    const ProgramRun r = RunProgram(copy, {"--suite", tmp.path(), "5"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("skin bundle")) << r.err.toStdString();
}

} // namespace
} // namespace helvor
