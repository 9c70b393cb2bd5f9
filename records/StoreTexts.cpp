// Texts the store fills for the user: the patient's age and the birth date
// of the card (message arguments are filled by common/TextArguments).
#include "common/SkinIds.h"
#include "records/PatientStore.h"
#include "records/UserMessages.h"

#include <QLocale>
#include <QStringList>

namespace helvor {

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
        return skin_id::kYears5Plus;
    if (n >= 2)
        return skin_id::kYears2To4;
    return skin_id::kYears1;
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
