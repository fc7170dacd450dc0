/*
 * Builds the person query from two optional filters, the museum universe and the name text, joined
 * with "and" and each bound by name only when its condition was added; rows always come ordered by
 * name.
 */
#include "Lib/Media/KavPersonSearch.h"

#include <QStringList>

namespace kav {

SqlStatement KavPersonSearchStatement(const QString &SearchText, const QString &Table,
                                      std::optional<int> Universe)
{
    // Conditions are gathered first so that "where" is written only when one applies; with
    // neither, every row of Table is listed.
    QStringList where;
    if (Universe)
        where << QStringLiteral("(p.museums_id = :univers or p.museums_id is null)");
    // Every name is given (navn is not null): no text, no condition.
    if (!SearchText.isEmpty())
        where << QStringLiteral("upper(p.navn) like '%' || upper(:s) || '%' escape ''");
    QString sql = QStringLiteral("select p.person_id, p.navn, p.adresse from %1 p").arg(Table);
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where.join(QStringLiteral(" and "));
    SqlStatement statement(sql + QStringLiteral(" order by p.navn"));
    if (Universe)
        statement.bind(QStringLiteral("univers"), *Universe);
    if (!SearchText.isEmpty())
        statement.bind(QStringLiteral("s"), SearchText);
    return statement;
}

SqlStatement KavPersonSearchStatement(const QString &SearchText, int PersonUniverse)
{
    return KavPersonSearchStatement(SearchText, QStringLiteral("felles__person"), PersonUniverse);
}

} // namespace kav
