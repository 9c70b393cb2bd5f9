#pragma once
// Why a result file gave no record or no lead windows, in the words the user
// is told: the file is missing, cannot be read, or is damaged; and whether
// its measurement stays in the history (its values were read at start-up) or
// is left out of it.

#include <QString>
#include <QStringList>

namespace helvor {

enum class ResultFileProblem {
    Missing, // no such file (a dangling link included)
    Unreadable, // there, but not a file or not readable by this user
    Damaged, // read, but not a packed result (cut short, oversized, garbled)
};

// Looks at the file again; never opens anything but a regular file (a FIFO
// would block). why: the system's reason for Unreadable.
ResultFileProblem ResultFileProblemOf(const QString& path, QString* why = nullptr);

struct ResultFileMessage
{
    int id; // skin string
    QStringList args;
};

// The message for a result file that gave nothing: staysInHistory when only
// its lead windows are lost (the record was loaded before).
ResultFileMessage DescribeResultFileProblem(const QString& path, bool staysInHistory);

} // namespace helvor
