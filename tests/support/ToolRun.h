#pragma once
// Runs helvor-tool as a separate process and keeps what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace helvor::test {

struct ToolRun
{
    int exitCode = -1; // -1 when the tool crashed or did not end
    QString out, err;
};

inline ToolRun RunTool(const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral(HELVOR_BIN_DIR "/helvor-tool"), args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromUtf8(p.readAllStandardError())};
}

} // namespace helvor::test
