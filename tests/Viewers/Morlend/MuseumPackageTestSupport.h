// What the tests of the museum package's routines on the server share
// (header only; the programs that include it link kav_platform).
#pragma once

#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace kav::test {

// The first column of the first row (null when there is none).
inline QVariant one(PgSession &s, const SqlStatement &sql)
{
    const PgResult r = s.execute(sql);
    return r.rowCount() > 0 ? r.value(0, 0) : QVariant();
}

// The SQL with each "{key}" replaced by its value.
inline QString filledIn(QString sql, const QMap<QString, QString> &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        sql.replace('{' + it.key() + '}', it.value());
    return sql;
}

// The SQLSTATE of what `f` throws ("" when it throws nothing), and its
// message from the server.
template<class F>
QString sqlStateOf(F &&f, QString *message = nullptr)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        if (message)
            *message = e.serverMessage();
        return e.sqlState();
    }
    return QString();
}

} // namespace kav::test
