#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace helvor {

QString FindShippedFile(const QString& programDir, const QString& relativePath)
{
    const QString besideProgram = QDir(programDir).filePath(relativePath);
    const QString installed = QDir(programDir).filePath(QStringLiteral("../share/helvor/") + relativePath);
    if (QFileInfo::exists(besideProgram))
        return QDir::cleanPath(besideProgram);
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return QDir::cleanPath(besideProgram);
}

QString ProgramDir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString StripTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString ResolveSuiteFolder(const QString& option, const QString& programDir)
{
    QString folder = option;
    if (folder.isEmpty())
        folder = qEnvironmentVariable("HELVOR_SUITE");
    if (folder.isEmpty())
        folder = programDir;
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // The root folder becomes empty, so that "" + "/Data" still names /Data.
    if (folder == QLatin1String("/"))
        return QString();
    return StripTrailingSeparator(folder);
}

} // namespace helvor
