/*
 * Builds the filled text in one left-to-right pass over the format; arguments are appended and
 * never scanned again.
 */
#include "common/TextArguments.h"

namespace helvor {

QString FillTextArguments(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        if (format[j] == QLatin1Char('l') && j + 1 < format.size())
            ++j;
        if (QStringLiteral("sdiu").contains(format[j])) {
            // With no argument left the placeholder vanishes: "%d of %s" with only "3" gives "3 of
            // ".
            if (next < args.size())
                out += args[next++];
            i = j;
        } else {
            // Only the "%" is copied here, so "%x" stays as it is.
            out += format[i];
        }
    }
    return out;
}

} // namespace helvor
