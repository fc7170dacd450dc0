/*
 * Builds the SQL texts and SqlStatement objects the dataset sends to write, lock and re-read
 * single rows, to delete through the server routine, and to declare, fetch from and close a
 * cursor. Values are always bound under generated names: kav_v1.. for set values and kav_k1.. for
 * key values. They are gathered in a textless scratch statement and copied onto the final
 * statement once its text is known. Column names pass quoteIdentifier, while table names are
 * inserted as given, so callers pass a name already built by qualifiedName. The cursor texts are
 * joined with QStringBuilder.
 */
#include "Platform/DataSet/DataSetSql.h"

#include "Platform/DataSet/DataSet.h"

#include "Platform/KavExceptions.h"

#include <QStringBuilder>

namespace kav::detail {

namespace {

// Joins one "column = :kav_kN" per key column with " and " and binds each key value into s under
// the same name. For example, id and rev with values 7 and 3 give "id" = :kav_k1 and "rev" =
// :kav_k2. The assert requires at least one key column and equal counts, so no write is built
// without a where clause.
QString keyCondition(const QStringList &keyColumns, const QVariantList &keyValues, SqlStatement &s)
{
    KAV_ASSERT(!keyColumns.isEmpty() && keyColumns.size() == keyValues.size(),
               "DataSet: a row needs its key values to be written");
    QStringList parts;
    for (int i = 0; i < keyColumns.size(); ++i) {
        const QString bind = QStringLiteral("kav_k%1").arg(i + 1);
        parts << QStringLiteral("%1 = :%2").arg(quoteIdentifier(keyColumns.at(i)), bind);
        s.bind(bind, keyValues.at(i));
    }
    return parts.join(QStringLiteral(" and "));
}

} // namespace

QString qualifiedName(const QString &schema, const QString &table)
{
    // An empty schema gives the quoted table alone; otherwise both parts are quoted separately and
    // joined by a dot.
    return schema.isEmpty() ? quoteIdentifier(table)
                            : quoteIdentifier(schema) + QLatin1Char('.') + quoteIdentifier(table);
}

SqlStatement updateStatement(const QString &table, const QStringList &columns,
                             const QVariantList &values, const QStringList &keyColumns,
                             const QVariantList &keyValues)
{
    KAV_ASSERT(!columns.isEmpty() && columns.size() == values.size(), "DataSet: nothing to update");
    SqlStatement s;
    QStringList sets;
    for (int i = 0; i < columns.size(); ++i) {
        // Set values use kav_v and key values kav_k, so a key column that is also being changed
        // binds its new and old values under different names.
        const QString bind = QStringLiteral("kav_v%1").arg(i + 1);
        sets << QStringLiteral("%1 = :%2").arg(quoteIdentifier(columns.at(i)), bind);
        s.bind(bind, values.at(i));
    }
    const QString where = keyCondition(keyColumns, keyValues, s);
    // table is inserted unquoted and is expected to be qualifiedName's result.
    SqlStatement out(QStringLiteral("update %1 set %2 where %3")
                         .arg(table, sets.join(QStringLiteral(", ")), where));
    // Copies the binds gathered in s onto the statement that was built with the finished text.
    for (const auto &b : s.binds())
        out.bind(b.name, b.value);
    return out;
}

SqlStatement insertStatement(const QString &table, const QStringList &columns,
                             const QVariantList &values, const QStringList &returning)
{
    KAV_ASSERT(columns.size() == values.size(), "DataSet: columns and values differ in number");
    QString text;
    SqlStatement binds;
    // With no columns given, the statement inserts the table's defaults; a returning clause is
    // still appended below.
    if (columns.isEmpty()) {
        text = QStringLiteral("insert into %1 default values").arg(table);
    } else {
        QStringList names, params;
        for (int i = 0; i < columns.size(); ++i) {
            const QString bind = QStringLiteral("kav_v%1").arg(i + 1);
            names << quoteIdentifier(columns.at(i));
            params << QLatin1Char(':') + bind;
            binds.bind(bind, values.at(i));
        }
        text = QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(table, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    }
    // The returning columns let the caller read keys the server made, such as defaults or trigger
    // values.
    if (!returning.isEmpty()) {
        QStringList r;
        for (const QString &c : returning)
            r << quoteIdentifier(c);
        text += QStringLiteral(" returning ") + r.join(QStringLiteral(", "));
    }
    SqlStatement out(text);
    for (const auto &b : binds.binds())
        out.bind(b.name, b.value);
    return out;
}

SqlStatement deleteStatement(const QString &table, const QStringList &keyColumns,
                             const QVariantList &keyValues)
{
    SqlStatement s;
    const QString where = keyCondition(keyColumns, keyValues, s);
    SqlStatement out(QStringLiteral("delete from %1 where %2").arg(table, where));
    for (const auto &b : s.binds())
        out.bind(b.name, b.value);
    return out;
}

SqlStatement lockStatement(const QString &table, const QStringList &columns,
                           const QStringList &keyColumns, const QVariantList &keyValues,
                           bool forUpdate)
{
    SqlStatement s;
    const QString where = keyCondition(keyColumns, keyValues, s);
    QStringList cols;
    for (const QString &c : columns)
        cols << quoteIdentifier(c);
    // A select list cannot be empty: "1" still tells whether the row exists.
    if (cols.isEmpty())
        cols << QStringLiteral("1");
    // With forUpdate, "for update nowait" makes the server fail at once on a row another session
    // holds, instead of waiting.
    SqlStatement out(QStringLiteral("select %1 from %2 where %3%4")
                         .arg(cols.join(QStringLiteral(", ")), table, where,
                              forUpdate ? QStringLiteral(" for update nowait") : QString()));
    for (const auto &b : s.binds())
        out.bind(b.name, b.value);
    out.setTransactionUse(forUpdate ? TransactionUse::Writes : TransactionUse::Reads);
    return out;
}

SqlStatement refreshStatement(const QString &sql, const QVariantMap &variables,
                              const QStringList &keyNames, const QVariantList &keyValues)
{
    SqlStatement s;
    const QString where = keyCondition(keyNames, keyValues, s);
    // Wraps the dataset's own query as a subquery and filters it by the key names as result
    // columns. The newline before ")" keeps a line comment at the end of sql from swallowing the
    // parenthesis. The query's own variables are bound first, then the kav_k keys.
    SqlStatement out(QStringLiteral("select * from (%1\n) kav_row where %2").arg(sql, where));
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        out.bind(it.key(), it.value());
    for (const auto &b : s.binds())
        out.bind(b.name, b.value);
    out.setTransactionUse(TransactionUse::Reads);
    // The row is asked for as text.
    out.setResultFormat(ResultFormat::Text);
    return out;
}

// The cursor's texts are made at every open and fetch: put together in one
// allocation each (QString::arg parses its pattern every time).
QString declareCursorText(const QString &cursor, const QString &sql, bool withHold)
{
    // For example, cursor c1 with hold gives: declare "c1" no scroll cursor with hold for <sql>.
    return QLatin1String("declare ") % quoteIdentifier(cursor) %
           (withHold ? QLatin1String(" no scroll cursor with hold for ")
                     : QLatin1String(" no scroll cursor without hold for ")) %
           sql;
}

QString shortReadText(const QString &sql, int rows)
{
    QString inner = sql.trimmed();
    // Strips every trailing semicolon with the blanks around it, so "select 1 ; ;" becomes "select
    // 1".
    while (inner.endsWith(QLatin1Char(';')))
        inner = inner.chopped(1).trimmed();
    return QStringLiteral("select * from (\n%1\n) kav_short limit %2")
        .arg(inner, QString::number(rows));
}

QString fetchText(const QString &cursor, int rows)
{
    // For example, 100 rows from c1 gives: fetch forward 100 from "c1".
    return QLatin1String("fetch forward ") % QString::number(rows) % QLatin1String(" from ") %
           quoteIdentifier(cursor);
}

QString closeText(const QString &cursor)
{
    return QLatin1String("close ") % quoteIdentifier(cursor);
}

} // namespace kav::detail

namespace kav {

// Calls the server routine with the relation first, then a column-name and key-value pair for each
// key column. Two key columns give (:kav_rel, :kav_c1, :kav_k1, :kav_c2, :kav_k2). Column names
// are bound as values here, not quoted as identifiers.
SqlStatement deleteThroughRoutine(const QVariant &relation, const QStringList &columns,
                                  const QVariantList &values)
{
    KAV_ASSERT(!columns.isEmpty() && columns.size() == values.size(),
               "DataSet: a row needs its key values to be written");
    QStringList args{QStringLiteral(":kav_rel")};
    for (int i = 1; i <= columns.size(); ++i)
        args << QStringLiteral(":kav_c%1").arg(i) << QStringLiteral(":kav_k%1").arg(i);
    SqlStatement call(
        QStringLiteral("select kav_sletting.slett(%1)").arg(args.join(QStringLiteral(", "))));
    call.bind(QStringLiteral("kav_rel"), relation);
    for (int i = 1; i <= columns.size(); ++i) {
        call.bind(QStringLiteral("kav_c%1").arg(i), columns.at(i - 1));
        call.bind(QStringLiteral("kav_k%1").arg(i), values.at(i - 1));
    }
    return call;
}

} // namespace kav
