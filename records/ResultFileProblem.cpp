/*
 * Finds out why a result file gave nothing by looking at its path afresh, and picks the skin
 * string to match. The checks narrow down from absent to not a regular file to not openable; what
 * still opens counts as damaged, since the caller got nothing from it.
 */
#include "records/ResultFileProblem.h"

#include "common/SkinIds.h"

#include <QFile>
#include <QFileInfo>

namespace helvor {

ResultFileProblem ResultFileProblemOf(const QString& path, QString* why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ResultFileProblem::Missing;
    QString reason;
    if (!info.isFile()) {
        reason = info.isDir() ? QStringLiteral("a folder, not a file") : QStringLiteral("not a regular file");
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return ResultFileProblem::Damaged;
        reason = file.errorString();
    }
    if (why)
        *why = reason;
    return ResultFileProblem::Unreadable;
}

ResultFileMessage DescribeResultFileProblem(const QString& path, bool staysInHistory)
{
    QString why;
    // why is filled for Unreadable only, the one case whose message takes it as a second argument.
    switch (ResultFileProblemOf(path, &why)) {
    case ResultFileProblem::Missing:
        return {staysInHistory ? skin_id::kResultCurvesMissing : skin_id::kResultLeftOutMissing, {path}};
    case ResultFileProblem::Unreadable:
        return {staysInHistory ? skin_id::kResultCurvesUnreadable : skin_id::kResultLeftOutUnreadable, {path, why}};
    case ResultFileProblem::Damaged:
        break;
    }
    return {staysInHistory ? skin_id::kResultCurvesDamaged : skin_id::kResultLeftOutDamaged, {path}};
}

} // namespace helvor
