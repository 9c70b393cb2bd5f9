#pragma once
// Where tests leave pictures and files for people to look at.

#include <QDir>
#include <QString>

namespace helvor::test {

inline QString OutputPath(const QString& name)
{
    QDir dir(QStringLiteral(HELVOR_TEST_OUTPUT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

} // namespace helvor::test
