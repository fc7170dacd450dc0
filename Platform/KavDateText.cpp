/*
 * Writes dates, date-times and times in the fixed forms dd.MM.yyyy, dd.MM.yyyy HH:mm and HH:mm,
 * and gives an invalid value or a variant of another type the empty QString.
 */
#include "Platform/KavDateText.h"

namespace kav {

// QDate::toString with a format of digits only reads no locale.

QString KavDateText(const QDate &Date)
{
    return Date.isValid() ? Date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString KavDateTimeText(const QDateTime &When)
{
    return When.isValid() ? When.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

QString KavTimeText(const QTime &Time)
{
    return Time.isValid() ? Time.toString(QStringLiteral("HH:mm")) : QString();
}

QString KavDateValueText(const QVariant &Value)
{
    // The branch follows the variant's stored type, so a date held as a QString is not parsed and
    // comes back empty.
    switch (Value.typeId()) {
    case QMetaType::QDate: return KavDateText(Value.toDate());
    case QMetaType::QDateTime: return KavDateTimeText(Value.toDateTime());
    case QMetaType::QTime: return KavTimeText(Value.toTime());
    default: return QString();
    }
}

} // namespace kav
