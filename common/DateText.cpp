#include "common/DateText.h"

#include <QRegularExpression>
#include <QVariant>

namespace helvor {
namespace {

// The locale's long date without the weekday: "dddd, d MMMM yyyy" -> "d MMMM yyyy".
QString LongDateFormat(const QLocale& locale)
{
    static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*dddd\\s*,?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(weekday, QStringLiteral(" "));
    return format.trimmed();
}

// A time format with its time-zone field taken out.
QString TimeFormatWithoutZone(const QLocale& locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(zone);
    return format.trimmed();
}

} // namespace

QString MeasurementDateText(const QDateTime& date, DateForm form, const QLocale& locale)
{
    if (!date.isValid())
        return QString();
    switch (form) {
    case DateForm::Long:
        return locale.toString(date.date(), LongDateFormat(locale)) + QLatin1Char(' ')
            + locale.toString(date.time(), TimeFormatWithoutZone(locale));
    case DateForm::Short:
        return locale.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(date.time(), TimeFormatWithoutZone(locale));
    case DateForm::DateOnly:
        return locale.toString(date.date(), QLocale::ShortFormat);
    }
    return QString();
}

QDateTime DateOfValue(const QVariant& value)
{
    if (value.isNull() || value.toString().isEmpty())
        return QDateTime();
    QDateTime date = value.toDateTime();
    if (!date.isValid())
        date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return date;
}

} // namespace helvor
