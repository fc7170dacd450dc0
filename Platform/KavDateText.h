#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

namespace kav {

// The one way the client writes a date or a time for a user to read: the
// system's dates are Norwegian, so the grid, its exports, the clipboard and
// the viewers show dd.MM.yyyy (and dd.MM.yyyy HH:mm with a time of day)
// whatever the process locale says. An invalid value is the empty text.
QString KavDateText(const QDate &Date);         // "16.10.2018"
QString KavDateTimeText(const QDateTime &When); // "16.10.2018 14:05"
QString KavTimeText(const QTime &Time);         // "14:05"

// The text above for a date, date-time or time value; an empty QString for
// any other type (the caller formats those its own way).
QString KavDateValueText(const QVariant &Value);

// The spreadsheet number formats of the same two forms.
inline constexpr const char *KavSpreadsheetDateFormat = "dd.mm.yyyy";
inline constexpr const char *KavSpreadsheetDateTimeFormat = "dd.mm.yyyy hh:mm";

} // namespace kav
