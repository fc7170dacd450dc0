/*
 * Splits the text of one post office alert into its checked parts and throws a single EKavError
 * for every malformed case; it keeps no state between calls.
 */
#include "Lib/Services/KavPostOfficeAlert.h"

#include "Platform/KavExceptions.h"

namespace kav {

KavPostOfficeAlertMessage KavParsePostOfficeAlert(const QString &message)
{
    const auto bad = [&]() {
        return EKavError(QStringLiteral("Ugyldig melding frå databasevarselet %1: [%2]")
                             .arg(QLatin1String(kPostOfficeAlertName), message),
                         QStringLiteral("KavParsePostOfficeAlert"));
    };
    // Each search starts after the separator found before it, so a missing one passes -1 down and
    // one test covers all; e.g. "7#UPDATE#42" gives third -1.
    const int first = message.indexOf(QLatin1Char('#'));
    const int second = first < 0 ? -1 : message.indexOf(QLatin1Char('#'), first + 1);
    const int third = second < 0 ? -1 : message.indexOf(QLatin1Char('#'), second + 1);
    if (third < 0)
        throw bad();

    KavPostOfficeAlertMessage result;
    bool ok = false;
    result.tableId = message.left(first).trimmed().toInt(&ok);
    if (!ok)
        throw bad();
    const QString operation = message.mid(first + 1, second - first - 1).trimmed();
    if (operation.compare(QLatin1String("INSERT"), Qt::CaseInsensitive) == 0)
        result.operation = KavPostInsert;
    else if (operation.compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) == 0)
        result.operation = KavPostUpdate;
    else if (operation.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0)
        result.operation = KavPostDelete;
    else
        throw bad();
    result.objectId = message.mid(second + 1, third - second - 1).trimmed().toLongLong(&ok);
    if (!ok)
        throw bad();
    // Everything after the third '#' stays untrimmed, e.g. "7#DELETE#42#a#b" gives the text "a#b".
    result.text = message.mid(third + 1);
    return result;
}

} // namespace kav
