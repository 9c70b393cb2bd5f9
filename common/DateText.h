#pragma once
// Texts of a measurement's date and time in the user's locale: never with the
// time-zone name (every date of a history is local time on one workstation).

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace helvor {

enum class DateForm {
    Long, // "15 December 2026 10:05": the month written out, hours and minutes
    Short, // "15/12/2026 10:05": the locale's short date and time
    DateOnly, // "15/12/2026": the short date, for chart axes
};

// The date and time in the chosen form; empty for an invalid date.
QString MeasurementDateText(const QDateTime& date, DateForm form, const QLocale& locale = QLocale());

// The date read from a database value (a date-time or its ISO text); invalid
// when the value is null or unreadable.
QDateTime DateOfValue(const QVariant& value);

} // namespace helvor
