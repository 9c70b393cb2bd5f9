#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace helvor {

QString FindShippedFile(const QString& programDir, const QString& relativePath)
{
    const QString besideProgram = QDir(programDir).filePath(relativePath);
    // Installed: <prefix>/bin, or <prefix>/lib/helvor for a library asking from its own folder.
    for (const QString& candidate :
        {besideProgram, QDir(programDir).filePath(QStringLiteral("../share/helvor/") + relativePath),
            QDir(programDir).filePath(QStringLiteral("../../share/helvor/") + relativePath)}) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(besideProgram);
}

bool IsInstalledProgram(const QString& programDir)
{
    const QString bundle = QStringLiteral("Skins/Helvor.rcc");
    const QDir dir(programDir);
    return !programDir.isEmpty() && !QFileInfo::exists(dir.filePath(bundle))
        && QFileInfo::exists(dir.filePath(QStringLiteral("../share/helvor/") + bundle));
}

QString FindProgramLibrary(const QString& programDir, const QString& fileName)
{
    const QDir dir(programDir);
    for (const QString& candidate :
        {dir.filePath(fileName), dir.filePath(QStringLiteral("../lib/helvor/") + fileName)}) {
        if (!programDir.isEmpty() && QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return fileName;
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
    if (folder.isEmpty() && IsInstalledProgram(programDir)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/helvor");
        QDir().mkpath(folder);
    }
    if (folder.isEmpty())
        folder = programDir;
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // The root folder becomes empty, so that "" + "/Data" still names /Data.
    if (folder == QLatin1String("/"))
        return QString();
    return StripTrailingSeparator(folder);
}

} // namespace helvor
