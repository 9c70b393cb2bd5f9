#include "common/NumberLines.h"

#include "common/BoundedRead.h"

#include <QByteArrayView>

namespace helvor {

std::optional<std::vector<int>> ReadNumberLines(const QString& path, int nMin, int nMax, QString* why)
{
    const BoundedRead read = ReadFileBounded(path, kMaxNumberFileBytes);
    if (!read) {
        if (why)
            *why = QStringLiteral("cannot read %1: %2").arg(path, read.m_strError);
        return std::nullopt;
    }
    const QByteArray& data = read.m_bytes;
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(data.size() / 5));
    long nLine = 0;
    for (qsizetype nFrom = 0; nFrom < data.size();) {
        qsizetype nEnd = data.indexOf('\n', nFrom);
        if (nEnd < 0)
            nEnd = data.size();
        const QByteArrayView line = QByteArrayView(data).sliced(nFrom, nEnd - nFrom).trimmed();
        nFrom = nEnd + 1;
        ++nLine;
        if (line.isEmpty())
            continue;
        bool bOk = false;
        const int v = line.toInt(&bOk);
        if (!bOk || v < nMin || v > nMax) {
            if (why)
                *why = QStringLiteral("%1, line %2: expected a whole number %3..%4")
                           .arg(path)
                           .arg(nLine)
                           .arg(nMin)
                           .arg(nMax);
            return std::nullopt;
        }
        values.push_back(v);
    }
    return values;
}

std::optional<std::vector<std::uint16_t>> ReadSampleFile(const QString& path, QString* why)
{
    const std::optional<std::vector<int>> numbers = ReadNumberLines(path, 0, 4095, why);
    if (!numbers)
        return std::nullopt;
    return std::vector<std::uint16_t>(numbers->begin(), numbers->end());
}

} // namespace helvor
