// Texts the store fills for the user: message arguments, the patient's age
// and the birth date of the card.
#include "records/PatientStore.h"
#include "records/UserMessages.h"

#include <QLocale>
#include <QStringList>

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
            if (next < args.size())
                out += args[next++];
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

int AgeInYears(const QDate& birth, const QDate& today)
{
    const int year = birth.isValid() ? birth.year() : -1;
    const int month = birth.isValid() ? birth.month() : -1;
    const int day = birth.isValid() ? birth.day() : -1;
    int age = today.year() - year;
    if (today.month() < month || (today.month() == month && today.day() < day))
        --age;
    return age;
}

int AgeUnitString(int age)
{
    int n = age;
    if (n > 20)
        n = ((n - 21) % 20) + 1;
    if (n > 4)
        return kStrYears5Plus;
    if (n >= 2)
        return kStrYears2To4;
    return kStrYears1;
}

QDate ParseBirthDate(const QString& text)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QString trimmed = text.trimmed();
    for (const QString& format : {russian.dateFormat(QLocale::ShortFormat), QStringLiteral("dd.MM.yyyy"),
             QStringLiteral("d.M.yyyy"), russian.dateFormat(QLocale::LongFormat)}) {
        const QDate date = russian.toDate(trimmed, format);
        if (date.isValid())
            return date;
    }
    return {};
}

} // namespace helvor
