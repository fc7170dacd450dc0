#pragma once

// The statements the dataset sends, built in one place. Every identifier
// passes quoteIdentifier(); every value is a bind (":kav_v1", ":kav_k1", ...).

#include "Platform/SqlStatement.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace kav::detail {

// "schema"."table"
QString qualifiedName(const QString &schema, const QString &table);

// UPDATE table SET c = :kav_v1, ... WHERE k = :kav_k1 AND ...
SqlStatement updateStatement(const QString &table, const QStringList &columns,
                             const QVariantList &values, const QStringList &keyColumns,
                             const QVariantList &keyValues);
// INSERT INTO table (c, ...) VALUES (:kav_v1, ...) [RETURNING k, ...]
// (DEFAULT VALUES when no column is given)
SqlStatement insertStatement(const QString &table, const QStringList &columns,
                             const QVariantList &values, const QStringList &returning);
// DELETE FROM table WHERE k = :kav_k1 AND ...
SqlStatement deleteStatement(const QString &table, const QStringList &keyColumns,
                             const QVariantList &keyValues);
// (the same delete through the server's routine is kav::deleteThroughRoutine,
// in DataSet.h)
// SELECT c, ... FROM table WHERE k = :kav_k1 ... FOR UPDATE NOWAIT (without
// the lock clause when not forUpdate)
SqlStatement lockStatement(const QString &table, const QStringList &columns,
                           const QStringList &keyColumns, const QVariantList &keyValues,
                           bool forUpdate = true);
// SELECT * FROM (sql) kav_row WHERE "resultKey" = :kav_k1 ..., with the
// dataset's bind variables.
SqlStatement refreshStatement(const QString &sql, const QVariantMap &variables,
                              const QStringList &keyNames, const QVariantList &keyValues);

QString declareCursorText(const QString &cursor, const QString &sql, bool withHold);
// The first `rows` rows of `sql` as one statement ("select * from (sql) ...
// limit rows"); a trailing ";" is left out, and a comment on the last line
// cannot swallow the closing parenthesis.
QString shortReadText(const QString &sql, int rows);
QString fetchText(const QString &cursor, int rows);
QString closeText(const QString &cursor);

} // namespace kav::detail
