/*
 * Turns a ServerCall, which is a schema-qualified routine name plus positional or named arguments,
 * into a PostgreSQL CALL or SELECT and runs it. The session caches every overload of the name from
 * pg_proc. fit maps the arguments onto each overload, and call requires exactly one fit before it
 * builds placeholder SQL and gathers scalar or OUT results as out values. runBlock fills a
 * translated call from a statement's bound values and renames those out values to bind names.
 */
#include "Platform/ServerCall.h"

#include "Platform/PgSessionImpl.h"
#include "Platform/SqlStatement.h"

namespace kav {

// An empty origin becomes the normalised package and routine joined by a dot, and callError
// reports it as the error's origin.
ServerCall::ServerCall(QString package, QString routine, QString origin)
    : m_package(normaliseIdentifier(package)), m_routine(normaliseIdentifier(routine)),
      m_origin(origin.isEmpty() ? m_package + QLatin1Char('.') + m_routine : std::move(origin))
{}

ServerCall &ServerCall::arg(const QVariant &value)
{
    // A positional argument has an empty name; a call counts as named only when its first argument
    // has a name.
    m_args.append(Arg{QString(), value});
    return *this;
}

ServerCall &ServerCall::arg(const QString &name, const QVariant &value)
{
    m_args.append(Arg{normaliseIdentifier(name), value});
    return *this;
}

// ---------------------------------------------------------------------------
// The session's side: the routine catalogue (cached per connection) and the
// statement a call becomes.

using pg::RoutineInfo;
using pg::RoutineParam;

const QList<RoutineInfo> &PgSession::Impl::routinesOf(const QString &schema, const QString &name)
{
    // A name with no overloads is cached as an empty list too, so later lookups skip the query.
    const QString key = schema + QLatin1Char('.') + name;
    if (auto it = routines.constFind(key); it != routines.constEnd())
        return *it;
    // One row per parameter per overload, ordered by OID and then position. The series runs over
    // proallargtypes, which includes OUT parameters, and falls back to pronargs when it is null. A
    // null proargmodes means every parameter is IN. A parameterless routine still yields one row
    // through the left join, with NULL mode.
    SqlStatement st(
        QStringLiteral(
            "select p.oid, p.prokind = 'p', p.proretset, p.pronargdefaults, a.mode, a.name "
            "from pg_catalog.pg_proc p join pg_catalog.pg_namespace n on n.oid = "
            "p.pronamespace "
            "left join lateral (select o, coalesce(p.proargmodes[o]::text, 'i') as mode, "
            "coalesce(p.proargnames[o], '') as name "
            "from generate_series(1, coalesce(array_length(p.proallargtypes, 1), p.pronargs)) "
            "o) a on true "
            "where n.nspname = $1 and p.proname = $2 order by p.oid, a.o"),
        where(QStringLiteral("Call")));
    st.arg(schema)
        .arg(name)
        .setTransactionUse(TransactionUse::Reads)
        .setResultFormat(ResultFormat::Text);
    const PgResult r = execute(st);
    QList<RoutineInfo> list;
    qlonglong lastOid = -1;
    for (int row = 0; row < r.rowCount(); ++row) {
        const qlonglong oid = r.value(row, 0).toLongLong();
        if (oid != lastOid) {
            RoutineInfo info;
            info.procedure = r.value(row, 1).toBool();
            info.returnsSet = r.value(row, 2).toBool();
            info.defaults = r.value(row, 3).toInt();
            list.append(info);
            lastOid = oid;
        }
        // The NULL mode marks that single row of a parameterless routine. The mode is kept as its
        // first character, such as 'i', 'o', 'b', 'v' or 't', and the name is lower-cased.
        if (!r.isNull(row, 4))
            list.last().params.append(
                RoutineParam{r.text(row, 5).toLower(), r.text(row, 4).at(0).toLatin1()});
    }
    return *routines.insert(key, list);
}

bool PgSession::Impl::isArgumentlessFunction(const QString &schema, const QString &name)
{
    // Loaded once per session object: ordinary functions whose inputs all have defaults, outside
    // information_schema and pg_ schemas, not returning a trigger type and not named like a
    // relation in their schema.
    if (!argumentlessKnown) {
        // The catalog query's own text needs no such lookup.
        if (loadingArgumentless)
            return false;
        loadingArgumentless = true;
        try {
            SqlStatement st(
                QStringLiteral(
                    "select n.nspname || '.' || p.proname "
                    "from pg_catalog.pg_proc p join pg_catalog.pg_namespace n on n.oid = "
                    "p.pronamespace "
                    "where p.prokind = 'f' and p.pronargs = p.pronargdefaults "
                    "and n.nspname <> 'information_schema' and n.nspname !~ '^pg_' "
                    "and p.prorettype not in ('pg_catalog.trigger'::pg_catalog.regtype, "
                    "'pg_catalog.event_trigger'::pg_catalog.regtype) "
                    "and not exists (select from pg_catalog.pg_class c "
                    "where c.relnamespace = p.pronamespace and c.relname = p.proname)"),
                where(QStringLiteral("Execute")));
            st.setTransactionUse(TransactionUse::Reads).setResultFormat(ResultFormat::Text);
            const PgResult r = execute(st);
            QSet<QString> names;
            names.reserve(r.rowCount());
            for (int row = 0; row < r.rowCount(); ++row)
                names.insert(r.text(row, 0));
            argumentless = std::move(names);
            argumentlessKnown = true;
        } catch (...) {
            // A failed load leaves argumentlessKnown false, so the next lookup runs the query
            // again.
            loadingArgumentless = false;
            throw;
        }
        loadingArgumentless = false;
    }
    return argumentless.contains(schema + QLatin1Char('.') + name);
}

void PgSession::Impl::callError(const ServerCall &c, const QString &why)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::StatementBug;
    // Always throws, and callers rely on this: they continue after callError as if it cannot
    // return.
    d.serverMessage = QStringLiteral("Serverrutinen %1.%2: %3").arg(c.package(), c.routine(), why);
    d.origin = c.origin();
    throw DatabaseError(std::move(d));
}

// Which parameter each argument goes to, or nullopt when the routine does not fit.
std::optional<QList<int>> PgSession::Impl::fit(const RoutineInfo &info, const ServerCall &c)
{
    // TABLE ('t') columns are not arguments. all keeps every other parameter in order, and inputs
    // keeps those that are not OUT, so INOUT and VARIADIC count as inputs.
    QList<int> inputs, all;
    for (int i = 0; i < info.params.size(); ++i) {
        const char m = info.params[i].mode;
        if (m == 't')
            continue;
        all.append(i);
        if (m != 'o')
            inputs.append(i);
    }
    // Defaults cover the trailing inputs. With 3 inputs and 1 default, firstDefault is 2, so only
    // the input at index 2 may be omitted.
    const int firstDefault = int(inputs.size()) - info.defaults;
    auto inputIndex = [&](int param) { return int(inputs.indexOf(param)); };
    const QList<ServerCall::Arg> &args = c.args();
    const bool named = !args.isEmpty() && !args.first().name.isEmpty();
    QList<int> map;
    if (named) {
        QList<bool> given(info.params.size(), false);
        for (const ServerCall::Arg &a : args) {
            int found = -1;
            // A name may match an OUT parameter too. With repeated parameter names the last one
            // wins, and an unknown name rejects the overload.
            for (int i = 0; i < info.params.size(); ++i)
                if (info.params[i].mode != 't' && info.params[i].name == a.name)
                    found = i;
            if (found < 0)
                return std::nullopt;
            given[found] = true;
            map.append(found);
        }
        // Every input that was not named must have a default.
        for (int p : inputs)
            if (!given[p] && inputIndex(p) < firstDefault)
                return std::nullopt;
        return map;
    }
    // Oracle style: arguments cover every parameter, OUT ones included.
    const int n = int(args.size());
    // The arguments take the first n parameters in order, and every later one must be OUT or a
    // defaulted input. For f(a IN, b OUT, c IN DEFAULT) with one argument, b is OUT and c has
    // input index 1, not below firstDefault 1, so the map is [0].
    auto tryOver = [&](const QList<int> &params) -> std::optional<QList<int>> {
        if (n > params.size())
            return std::nullopt;
        for (int k = n; k < params.size(); ++k) {
            const int p = params[k];
            if (info.params[p].mode != 'o' && inputIndex(p) < firstDefault)
                return std::nullopt;
        }
        return params.mid(0, n);
    };
    if (auto m = tryOver(all))
        return m;
    // Only functions may leave OUT parameters out; a procedure's arguments must fill them in
    // position.
    if (!info.procedure)
        return tryOver(inputs); // OUT arguments left out
    return std::nullopt;
}

PgResult PgSession::Impl::call(const ServerCall &c, QStringList *argParams)
{
    readyForStatement();
    readerTransaction = false;
    const QList<RoutineInfo> &candidates = routinesOf(c.package(), c.routine());
    if (candidates.isEmpty())
        callError(c, QStringLiteral("finnes ikke."));
    const RoutineInfo *info = nullptr;
    QList<int> map;
    // Every overload is tried, and a second fit throws, so an ambiguous call never picks one
    // silently.
    for (const RoutineInfo &r : candidates) {
        if (auto m = fit(r, c)) {
            if (info)
                callError(c, QStringLiteral("flere rutiner passer til argumentene."));
            info = &r;
            map = *m;
        }
    }
    if (!info)
        callError(c, QStringLiteral("ingen rutine med dette navnet tar disse argumentene."));

    const QList<ServerCall::Arg> &args = c.args();
    const bool named = !args.isEmpty() && !args.first().name.isEmpty();
    SqlStatement st;
    QStringList parts;
    int n = 0;
    QVariantList values;
    auto placeholder = [&](const QVariant &v) {
        values.append(v);
        return QStringLiteral("$%1").arg(++n);
    };
    // A positional call to a procedure can use named notation only when every non-TABLE parameter
    // has a name.
    bool allNamed = true;
    for (const RoutineParam &p : info->params)
        allNamed = allNamed && (p.mode == 't' || !p.name.isEmpty());
    if (info->procedure && (named || allNamed)) {
        // Named notation lets omitted IN parameters take their defaults
        // while OUT ones are still given (as NULL), as CALL requires.
        QList<bool> given(info->params.size(), false);
        for (int i = 0; i < args.size(); ++i) {
            // OUT parameters receive a literal NULL instead of a bound value, so the $n numbering
            // counts only real values.
            const int p = map[i];
            given[p] = true;
            const QString v =
                info->params[p].mode == 'o' ? QStringLiteral("NULL") : placeholder(args[i].value);
            parts.append(quoteIdentifier(info->params[p].name) + QStringLiteral(" => ") + v);
        }
        for (int p = 0; p < info->params.size(); ++p)
            if (!given[p] && info->params[p].mode == 'o')
                parts.append(quoteIdentifier(info->params[p].name) + QStringLiteral(" => NULL"));
    } else if (info->procedure) {
        for (int i = 0; i < args.size(); ++i)
            parts.append(info->params[map[i]].mode == 'o' ? QStringLiteral("NULL")
                                                          : placeholder(args[i].value));
        // Positional maps are a leading run of parameters, so the OUT parameters after the last
        // mapped one get NULL; with no arguments the scan starts at 0.
        for (int p = map.isEmpty() ? 0 : map.last() + 1; p < info->params.size(); ++p)
            if (info->params[p].mode == 'o')
                parts.append(QStringLiteral("NULL"));
    } else {
        for (int i = 0; i < args.size(); ++i) {
            const RoutineParam &p = info->params[map[i]];
            // SELECT takes no OUT arguments, so an argument mapped to OUT is left out of the text.
            if (p.mode == 'o')
                continue;
            const QString v = placeholder(args[i].value);
            parts.append(named ? quoteIdentifier(p.name) + QStringLiteral(" => ") + v : v);
        }
    }
    const QString target = quoteIdentifier(c.package()) + QLatin1Char('.') +
                           quoteIdentifier(c.routine()) + QLatin1Char('(') +
                           parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    QString sql;
    // OUT parameters or a set result make the function a row source, read with select * from so
    // its columns are named.
    const bool rowResult = info->hasOut() || info->returnsSet;
    if (info->procedure)
        sql = QStringLiteral("call ") + target;
    else if (rowResult)
        sql = QStringLiteral("select * from ") + target;
    else
        sql = QStringLiteral("select ") + target;
    st = SqlStatement(sql, c.origin());
    for (const QVariant &v : std::as_const(values))
        st.arg(v);
    st.setTransactionUse(c.readOnly() ? TransactionUse::Reads : TransactionUse::Writes);
    PgResult r = execute(st);

    QVariantMap out;
    // A scalar function's value goes under "result", which is null when no row came back.
    // Otherwise each column of the first row goes under its lower-cased name. A set result adds no
    // out values, and its rows stay in the result.
    if (r.rowCount() > 0) {
        if (!info->procedure && !rowResult) {
            out.insert(QStringLiteral("result"), r.value(0, 0));
        } else if (!info->returnsSet) {
            for (int col = 0; col < r.columnCount(); ++col)
                out.insert(r.column(col).name.toLower(), r.value(0, col));
        }
    } else if (!info->procedure && !rowResult) {
        out.insert(QStringLiteral("result"), QVariant());
    }
    r.setOutValues(out);
    // The parameter name for each argument in order lets runBlock find each argument's output
    // column.
    if (argParams) {
        argParams->clear();
        for (int p : std::as_const(map))
            argParams->append(info->params[p].name);
    }
    return r;
}

PgResult PgSession::Impl::runBlock(const TranslatedSql &tr, const SqlStatement &st)
{
    // tr.argBinds needs an entry for every argument; an empty entry keeps the argument's
    // translated value.
    ServerCall filled(*tr.call);
    if (!st.origin().isEmpty())
        filled.setOrigin(st.origin());
    for (int i = 0; i < filled.args().size(); ++i)
        if (!tr.argBinds[i].isEmpty())
            filled.setArgValue(i, st.boundValue(tr.argBinds[i]));
    QStringList params;
    PgResult r = call(filled, &params);
    // The scalar result goes to resultBind. Each bound argument whose parameter came back as a
    // column gets that column's value under its bind name.
    QVariantMap out;
    if (!tr.resultBind.isEmpty())
        out.insert(tr.resultBind, r.outValue(QStringLiteral("result")));
    for (int i = 0; i < params.size() && i < tr.argBinds.size(); ++i)
        if (!tr.argBinds[i].isEmpty() && r.outValues().contains(params[i]))
            out.insert(tr.argBinds[i], r.outValues().value(params[i]));
    r.setOutValues(out);
    return r;
}

} // namespace kav
