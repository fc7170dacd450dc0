#pragma once

#include "Lib/Services/KAV_Postoffice.h"

#include <QString>

namespace kav {

// The database alert through which the server tells the client of changes.
inline constexpr const char *kPostOfficeAlertName = "kav_postoffice_alert";

// One alert message: "table id#operation#object id#text", the operation being
// "INSERT", "UPDATE" or "DELETE". It is posted with PostEx(object id, table
// id, text, operation code).
struct KavPostOfficeAlertMessage
{
    int tableId = 0;
    quint8 operation = KavPostInsert;
    qint64 objectId = 0; // the collection's ids are bigint
    QString text;
};

// Splits an alert text. Only the first three "#" separate parts; any further
// "#" belongs to the text. Throws EKavError naming the message when it has
// fewer than four parts, an id is not a whole number or the operation is unknown.
KavPostOfficeAlertMessage KavParsePostOfficeAlert(const QString &message);

} // namespace kav
