#include "Platform/PgSessionImpl.h"
#include "Platform/SqlClassify.h"

#include <QRegularExpression>

namespace kav {

std::shared_ptr<PgSession::Impl::Plan> PgSession::Impl::planFor(const QString &text)
{
    if (auto it = plans.constFind(text); it != plans.constEnd())
        return *it;
    auto plan = std::make_shared<Plan>();
    plan->tr = translateOracleSql(text, [this](const QString &schema, const QString &name) {
        return isArgumentlessFunction(schema, name);
    });
    if (plan->tr.kind == TranslatedSql::Kind::Statement) {
        if (auto set = sql::plainSet(plan->tr.sql, sql::significant(sql::tokenize(plan->tr.sql)))) {
            plan->tr.kind = TranslatedSql::Kind::SessionSetting;
            plan->tr.settingName = set->first;
            plan->tr.argument = set->second;
        }
    }
    if (plan->tr.kind == TranslatedSql::Kind::Statement) {
        const PositionalSql pos = toPositional(plan->tr.sql);
        plan->utf8 = pos.text.toUtf8();
        plan->text = pos.text;
        plan->names = pos.names;
        const QList<sql::Token> tokens = sql::tokenize(pos.text);
        plan->paramCount =
            pos.names.isEmpty() ? sql::placeholderCount(pos.text, tokens) : int(pos.names.size());
        const QList<sql::Token> sig = sql::significant(tokens);
        plan->use = sql::classify(pos.text, sig);
        plan->keepsTransaction = sql::keepsTransaction(pos.text, sig);
    }
    if (plans.size() >= pg::kMaxPlans)
        dropPlans();
    plans.insert(text, plan);
    return plan;
}

void PgSession::Impl::dropPlans()
{
    if (preparedCount > 0 && conn) {
        RoundTrip trip(*this);
        // Forget the server's prepared copies too; the internal ones stay.
        for (const auto &p : std::as_const(plans)) {
            if (p->preparedName.isEmpty())
                continue;
            const QByteArray sql = "DEALLOCATE " + p->preparedName;
            PQsendQueryParams(conn.get(), sql.constData(), 0, nullptr, nullptr, nullptr, nullptr,
                              0);
        }
        pg::HookScope scope(*self);
        int n = 0;
        for (const auto &p : std::as_const(plans))
            n += p->preparedName.isEmpty() ? 0 : 1;
        collect(scope.hook(), n, QStringLiteral("DEALLOCATE"), where(QStringLiteral("Execute")));
    }
    plans.clear();
    preparedCount = 0;
}

PgResult PgSession::Impl::execute(const SqlStatement &st)
{
    readyForStatement(st.text());
    // Anything but a reader's own reads, or reads vouched for, makes the
    // transaction someone else's too.
    if (!st.readerRead() && !st.onlyReads())
        readerTransaction = false;
    const std::shared_ptr<Plan> plan = planFor(st.text());
    const TranslatedSql &tr = plan->tr;
    if (!prefetched.empty()) {
        if (tr.kind == TranslatedSql::Kind::Statement)
            if (std::optional<PgResult> r = takePrefetched(*plan, st))
                return std::move(*r);
        // What was read ahead may be out of date once something writes.
        if (tr.kind != TranslatedSql::Kind::Statement ||
            (st.transactionUse() == TransactionUse::Auto ? plan->use : st.transactionUse()) ==
                TransactionUse::Writes)
            dropPrefetched();
    }
    switch (tr.kind) {
    case TranslatedSql::Kind::Statement: return runStatement(*plan, st);
    case TranslatedSql::Kind::ServerCall: return runBlock(tr, st);
    case TranslatedSql::Kind::CurrentSchema: self->setCurrentSchema(tr.argument); return PgResult();
    case TranslatedSql::Kind::SessionSetting:
        setSessionSetting(tr.settingName, tr.argument);
        return PgResult();
    case TranslatedSql::Kind::Nothing: return PgResult();
    case TranslatedSql::Kind::Commit: commit(); return PgResult();
    case TranslatedSql::Kind::Rollback: rollback(); return PgResult();
    case TranslatedSql::Kind::Savepoint: savepoint(tr.argument); return PgResult();
    case TranslatedSql::Kind::RollbackToSavepoint:
        rollbackToSavepoint(tr.argument);
        return PgResult();
    }
    return PgResult();
}

QByteArray PgSession::Impl::prefetchKey(const Encoded &e)
{
    QByteArray key;
    for (const pg::EncodedParam &p : e.params) {
        // Length first, so that no two lists of values give the same key.
        key += QByteArray::number(p.isNull ? -1 : p.size()) + ':' + char('0' + p.format) +
               QByteArray::number(p.type) + ':';
        if (!p.isNull)
            key.append(p.bytes(), p.size());
    }
    return key;
}

std::optional<PgResult> PgSession::Impl::takePrefetched(const Plan &plan, const SqlStatement &st)
{
    Encoded params;
    encode(plan, st, false, params);
    const QByteArray key = prefetchKey(params);
    const bool anyFormat = st.resultFormat() == ResultFormat::Auto;
    const int resultFormat = resultFormatOf(plan, st);
    for (size_t i = 0; i < prefetched.size(); ++i) {
        Prefetched &p = prefetched[i];
        if (p.state == Prefetched::State::Gone ||
            !p.answers(st.text(), key, resultFormat, anyFormat))
            continue;
        if (p.state == Prefetched::State::Pending) {
            RoundTrip trip(*this, false);
            receivePrefetched(i + 1);
        }
        if (p.state != Prefetched::State::Kept)
            return std::nullopt; // it failed: it runs again, and recovers or fails there
        p.state = Prefetched::State::Gone;
        return std::move(p.result);
    }
    return std::nullopt;
}

void PgSession::Impl::receivePrefetched(size_t end)
{
    const StatementTraceSink sink = statementTraceSink();
    pg::HookScope scope(*self);
    bool undoing = false;
    for (size_t i = prefetched.size() - size_t(pendingReads); i < end; ++i) {
        Prefetched &p = prefetched[i];
        Plan &plan = *p.plan;
        const Sent &sent = p.sent;
        std::vector<pg::ResultPtr> results;
        try {
            results = receive(scope.hook(), sent.queries, plan.text, p.origin);
        } catch (...) {
            prefetched.clear();
            pendingReads = 0;
            throw;
        }
        --pendingReads;
        if (undoing) {
            // Sent after a failed read of the transaction: refused unread.
            p.state = Prefetched::State::Gone;
            if (sent.preparing &&
                PQresultStatus(results[size_t(sent.stmtIndex)].get()) != PGRES_COMMAND_OK) {
                plan.preparedName.clear();
                --preparedCount;
            }
            continue;
        }
        const PGresult *failed = nullptr;
        for (int q = 0; q < sent.queries && !failed; ++q)
            if (!ok(results[size_t(q)]))
                failed = results[size_t(q)].get();
        if (!failed) {
            p.result = PgResult::fromNative(results[size_t(sent.execIndex)].release(),
                                            p.resultFormat == 1, &plan.columns);
            learnFormat(plan, p.result, p.resultFormat);
            p.state = Prefetched::State::Kept;
            if (sink)
                trace(sink, p.origin, plan.text, p.traceParams, prefetchStarted,
                      p.result.rowsProcessed(), nullptr);
            continue;
        }
        p.state = Prefetched::State::Gone;
        if (sent.preparing &&
            PQresultStatus(results[size_t(sent.stmtIndex)].get()) != PGRES_COMMAND_OK) {
            // Nothing was prepared under the name.
            plan.preparedName.clear();
            --preparedCount;
        }
        DatabaseError::Data d = errorData(failed, plan.text, p.origin);
        if (connectionBad() || d.kind == DbErrorKind::ConnectionLost) {
            prefetched.clear();
            pendingReads = 0;
            throwLost(std::move(d));
        }
        if (sent.mode == Mode::Wrapped) {
            // The transaction is aborted until the failed read is undone:
            // the reads after it come back refused, then it is undone.
            undoing = true;
            end = prefetched.size();
        }
    }
    if (undoing) {
        const QString what = QStringLiteral("ROLLBACK TO SAVEPOINT");
        sendPrepared(pg::kRollbackToSavepoint, what, where(what));
        sendPrepared(pg::kRelease, what, where(what));
        const auto results = collect(scope.hook(), 2, what, where(what));
        for (const auto &r : results)
            if (!ok(r))
                throwFor(r.get(), what, where(what));
    }
}

void PgSession::Impl::dropPrefetched()
{
    if (pendingReads > 0 && conn) {
        RoundTrip trip(*this, false);
        receivePrefetched(prefetched.size());
    }
    prefetched.clear();
    pendingReads = 0;
}

// Each read goes with its own Sync, so that one failing aborts no other, and
// all of them before the first answer is awaited: one wait for the lot, and
// the server answers the later ones while the caller handles the first.
// Inside a transaction a failure aborts the transaction up to its statement
// savepoint: the reads after it fail there too, and are run again when
// executed, once the failed one has been undone (receivePrefetched).
void PgSession::Impl::prefetch(const QList<SqlStatement> &reads)
{
    if (reads.isEmpty()) {
        dropPrefetched();
        return;
    }
    // What is on its way is read first, as dropPrefetched() would: the
    // connection then says again whether a transaction is open.
    if (pendingReads > 0 && conn) {
        RoundTrip trip(*this, false);
        receivePrefetched(prefetched.size());
    }
    readyForStatement(reads.first().text());
    const StatementTraceSink sink = statementTraceSink();
    std::vector<Prefetched> items;
    std::vector<std::unique_ptr<Encoded>> params;
    std::vector<bool> anyFormat; // left to the session: see Prefetched::answers
    for (const SqlStatement &st : reads) {
        std::shared_ptr<Plan> plan = planFor(st.text());
        const TransactionUse use =
            st.transactionUse() == TransactionUse::Auto ? plan->use : st.transactionUse();
        if (plan->tr.kind != TranslatedSql::Kind::Statement || use == TransactionUse::Writes)
            continue;
        // As execute() would run it: a read nobody vouches for makes a
        // reader's own transaction someone else's too.
        if (!st.readerRead() && !st.onlyReads())
            readerTransaction = false;
        auto encoded = std::make_unique<Encoded>();
        encode(*plan, st, sink != nullptr, *encoded);
        Prefetched p;
        p.text = st.text();
        p.values = prefetchKey(*encoded);
        p.resultFormat = resultFormatOf(*plan, st);
        p.plan = std::move(plan);
        p.origin = st.origin();
        p.traceParams = encoded->traceParams;
        items.push_back(std::move(p));
        params.push_back(std::move(encoded));
        anyFormat.push_back(st.resultFormat() == ResultFormat::Auto);
    }
    // Inside a transaction each in its statement savepoint, as execute()
    // sends it (see receivePrefetched for a failure). Decided before the
    // first is sent (with queries on their way the connection no longer
    // says it is in a transaction) and after what was on its way was read.
    const Mode mode = items.empty() ? Mode::Plain : modeFor(TransactionUse::Reads, false);
    // The same reads sent ahead already, in the same way, and kept, none
    // taken yet (one who knew what a load reads sent them while he waited
    // for something else): they stay.
    const auto same = [&] {
        if (items.empty() || items.size() != prefetched.size() || mode != prefetchMode)
            return false;
        for (size_t i = 0; i < items.size(); ++i) {
            const Prefetched &a = items[i], &b = prefetched[i];
            if (b.state != Prefetched::State::Kept ||
                !b.answers(a.text, a.values, a.resultFormat, anyFormat[i]))
                return false;
        }
        return true;
    };
    if (same())
        return;
    dropPrefetched();
    if (items.empty())
        return;

    prefetchStarted =
        sink ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    prefetchMode = mode;
    const QString what = QStringLiteral("prefetch");
    pg::HookScope scope(*self);
    RoundTrip trip(*this);
    for (size_t i = 0; i < items.size(); ++i) {
        Prefetched &p = items[i];
        p.sent = send(*p.plan, *params[i], mode, p.resultFormat, p.plan->text, p.origin);
        if (!PQpipelineSync(conn.get()))
            throwSendFailed(p.plan->text, p.origin);
    }
    ++roundTrips;
    flush(scope.hook(), what, where(what));
    prefetched = std::move(items);
    pendingReads = int(prefetched.size());
}

QVariant PgSession::Impl::valueFor(const Plan &plan, const SqlStatement &st,
                                   const QString &name) const
{
    for (const auto &e : plan.tr.extraBinds)
        if (e.first == name)
            return e.second;
    for (const SqlStatement::Bind &b : st.binds())
        if (b.name == name)
            return b.value;
    DatabaseError::Data d;
    d.kind = DbErrorKind::StatementBug;
    d.serverMessage = QStringLiteral("Bindingsvariabelen :%1 har ingen verdi.").arg(name);
    d.statement = st.text();
    d.origin = st.origin();
    throw DatabaseError(std::move(d));
}

// Encode, send, recover: the parameters are encoded once; each attempt sends
// the statement with what the transaction needs around it in one round trip;
// after a failure the statement alone is undone and, where the failure says
// how (a stale prepared copy, a parameter the server could not type), it is
// sent again.
PgResult PgSession::Impl::runStatement(Plan &plan, const SqlStatement &st)
{
    const StatementTraceSink sink = statementTraceSink();
    Encoded params;
    encode(plan, st, sink != nullptr, params);

    const auto started =
        sink ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    const TransactionUse use =
        st.transactionUse() == TransactionUse::Auto ? plan.use : st.transactionUse();
    const int resultFormat = resultFormatOf(plan, st);

    pg::HookScope scope(*self);
    StatementWaitHook *hook = &scope.hook();

    const QString &sqlText = plan.text;
    for (int attempt = 0;; ++attempt) {
        Sent sent;
        std::vector<pg::ResultPtr> results;
        {
            RoundTrip trip(*this);
            sent = send(plan, params, modeFor(use, st.readerRead()), resultFormat, sqlText,
                        st.origin());
            results = collect(*hook, sent.queries, sqlText, st.origin());
        }

        // The first failure among savepoint/begin, prepare and statement.
        const PGresult *failed = nullptr;
        for (int i = 0; i < sent.queries && !failed; ++i)
            if (!ok(results[i]))
                failed = results[i].get();
        if (!failed) {
            // A transaction opened by a statement that wrote nothing (an
            // update of no rows, a call that only read) ends at once: it
            // stays open only when a rollback would lose something.
            const PGresult *wrote = sent.wroteIndex >= 0 ? results[sent.wroteIndex].get() : nullptr;
            if (wrote && !plan.keepsTransaction && PQntuples(wrote) == 1 &&
                PQgetvalue(wrote, 0, 0)[0] == 'f')
                runInternal({pg::kCommit}, QStringLiteral("COMMIT"));
            PgResult r = PgResult::fromNative(results[sent.execIndex].release(), resultFormat == 1,
                                              &plan.columns);
            learnFormat(plan, r, resultFormat);
            if (sink)
                trace(sink, st.origin(), sqlText, params.traceParams, started, r.rowsProcessed(),
                      nullptr);
            return r;
        }
        DatabaseError::Data d = errorData(failed, sqlText, st.origin());
        if (connectionBad() || d.kind == DbErrorKind::ConnectionLost) {
            if (sink) {
                DatabaseError e(d);
                trace(sink, st.origin(), sqlText, params.traceParams, started, 0, &e);
            }
            throwLost(std::move(d));
        }
        if (recover(plan, params, sent, results, d, attempt))
            continue;
        DatabaseError e(std::move(d));
        if (sink)
            trace(sink, st.origin(), sqlText, params.traceParams, started, 0, &e);
        throw e;
    }
}

void PgSession::Impl::encode(const Plan &plan, const SqlStatement &st, bool tracing,
                             Encoded &out) const
{
    if (!plan.names.isEmpty()) {
        for (const QString &name : std::as_const(plan.names)) {
            const QVariant v = valueFor(plan, st, name);
            out.params.append(pg::encodeParam(v));
            if (tracing) {
                bool secret = false;
                for (const SqlStatement::Bind &b : st.binds())
                    if (b.name == name)
                        secret = b.secret;
                out.traceParams.append(name + QLatin1Char('=') +
                                       (secret ? QStringLiteral("***") : pg::traceValue(v)));
            }
        }
    } else if (plan.paramCount > 0) {
        int n = 0;
        for (const SqlStatement::Bind &b : st.binds()) {
            if (!b.name.isEmpty() || n >= plan.paramCount)
                continue;
            ++n;
            out.params.append(pg::encodeParam(b.value));
            if (tracing)
                out.traceParams.append(
                    QStringLiteral("$%1=").arg(n) +
                    (b.secret ? QStringLiteral("***") : pg::traceValue(b.value)));
        }
        if (n < plan.paramCount) {
            DatabaseError::Data d;
            d.kind = DbErrorKind::StatementBug;
            d.serverMessage = QStringLiteral("Setninga trenger %1 verdier, men fikk %2.")
                                  .arg(plan.paramCount)
                                  .arg(n);
            d.statement = st.text();
            d.origin = st.origin();
            throw DatabaseError(std::move(d));
        }
    }
    const int np = out.count();
    out.values.resize(np);
    out.lengths.resize(np);
    out.formats.resize(np);
    out.types.resize(np);
    for (int i = 0; i < np; ++i) {
        out.values[i] = out.params[i].isNull ? nullptr : out.params[i].bytes();
        out.lengths[i] = out.params[i].size();
        out.formats[i] = out.params[i].format;
    }
    setParamTypes(plan, out);
}

void PgSession::Impl::setParamTypes(const Plan &plan, Encoded &e) const
{
    for (int i = 0; i < e.count(); ++i)
        e.types[i] =
            e.params[i].type == 0 && plan.textParams.contains(i) ? pg::TextOid : e.params[i].type;
}

int PgSession::Impl::resultFormatOf(const Plan &plan, const SqlStatement &st) const
{
    return st.resultFormat() == ResultFormat::Binary ? 1
           : st.resultFormat() == ResultFormat::Text ? 0
                                                     : (plan.binary ? 1 : 0);
}

PgSession::Impl::Mode PgSession::Impl::modeFor(TransactionUse use, bool readerRead) const
{
    if (inTransaction())
        return readerRead && readerTransaction ? Mode::Reader : Mode::Wrapped;
    return use == TransactionUse::Writes ? Mode::Begin : Mode::Plain;
}

PgSession::Impl::Sent PgSession::Impl::send(Plan &plan, const Encoded &e, Mode mode,
                                            int resultFormat, const QString &sql,
                                            const QString &origin)
{
    Sent s;
    s.mode = mode;
    if (s.mode == Mode::Wrapped) {
        sendPrepared(pg::kSavepoint, sql, origin);
        ++s.queries;
    } else if (s.mode == Mode::Begin) {
        sendPrepared(pg::kBegin, sql, origin);
        ++s.queries;
    }
    s.stmtIndex = s.queries;
    const int np = e.count();
    ++plan.uses;
    if (plan.preparedName.isEmpty() && plan.uses >= 2 && preparedCount < pg::kMaxPrepared) {
        plan.preparedName = "kav_p" + QByteArray::number(++preparedSerial);
        if (!PQsendPrepare(conn.get(), plan.preparedName.constData(), plan.utf8.constData(), np,
                           e.types.constData()))
            throwSendFailed(sql, origin);
        ++preparedCount;
        s.preparing = true;
        ++s.queries;
    }
    int sent;
    if (!plan.preparedName.isEmpty())
        sent =
            PQsendQueryPrepared(conn.get(), plan.preparedName.constData(), np, e.values.constData(),
                                e.lengths.constData(), e.formats.constData(), resultFormat);
    else
        sent = PQsendQueryParams(conn.get(), plan.utf8.constData(), np, e.types.constData(),
                                 e.values.constData(), e.lengths.constData(), e.formats.constData(),
                                 resultFormat);
    if (!sent)
        throwSendFailed(sql, origin);
    s.execIndex = s.queries++;
    if (s.mode == Mode::Wrapped) {
        sendPrepared(pg::kRelease, sql, origin);
        ++s.queries;
    }
    if (s.mode == Mode::Begin) {
        s.wroteIndex = s.queries;
        sendPrepared(pg::kWrote, sql, origin);
        ++s.queries;
    }
    return s;
}

bool PgSession::Impl::recover(Plan &plan, Encoded &e, const Sent &sent,
                              const std::vector<pg::ResultPtr> &results,
                              const DatabaseError::Data &d, int attempt)
{
    if (sent.preparing && PQresultStatus(results[sent.stmtIndex].get()) != PGRES_COMMAND_OK) {
        // The text did not parse: nothing was prepared under the name.
        plan.preparedName.clear();
        --preparedCount;
    }
    // A reader's transaction is over with its failed read: nothing to try again in.
    if (sent.mode == Mode::Reader) {
        endFailedReader();
        return false;
    }
    // Undo the failed statement only.
    if (sent.mode == Mode::Wrapped)
        runInternal({pg::kRollbackToSavepoint, pg::kRelease},
                    QStringLiteral("ROLLBACK TO SAVEPOINT"));
    else if (sent.mode == Mode::Begin && inTransaction())
        runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
    // A prepared copy gone stale (the table changed, or the server
    // forgot it): prepare afresh once.
    const bool stale = !plan.preparedName.isEmpty() && !sent.preparing &&
                       (d.sqlState == QLatin1String("26000") ||
                        (d.sqlState == QLatin1String("0A000") &&
                         d.serverMessage.contains(QLatin1String("cached plan"))));
    if (stale && attempt == 0) {
        plan.preparedName.clear();
        --preparedCount;
        plan.uses = 1;
        return true;
    }
    // Values go untyped so that the server converts them as Oracle
    // would; where the context gives no type, send that one as text.
    const int np = e.count();
    if (d.sqlState == QLatin1String("42P18") && attempt <= np) {
        static const QRegularExpression param(QStringLiteral("\\$(\\d+)"));
        const QRegularExpressionMatch m = param.match(d.serverMessage);
        const int index = m.hasMatch() ? m.captured(1).toInt() - 1 : -1;
        const int before = int(plan.textParams.size());
        if (index >= 0 && index < np && !plan.textParams.contains(index)) {
            plan.textParams.append(index);
        } else {
            for (int i = 0; i < np; ++i)
                if (!plan.textParams.contains(i))
                    plan.textParams.append(i);
        }
        if (plan.textParams.size() > before) {
            setParamTypes(plan, e);
            return true;
        }
    }
    return false;
}

void PgSession::Impl::learnFormat(Plan &plan, const PgResult &r, int resultFormat)
{
    if (plan.learned || resultFormat != 0 || r.columnCount() == 0)
        return;
    plan.learned = true;
    bool bytea = false, allDecodable = true;
    for (const ColumnInfo &c : r.columns()) {
        bytea = bytea || c.pgType == pg::ByteaOid;
        allDecodable = allDecodable && pg::hasBinaryDecoder(c.pgType);
    }
    plan.binary = bytea && allDecodable;
}

void PgSession::Impl::trace(StatementTraceSink sink, const QString &origin, const QString &sql,
                            const QStringList &params,
                            std::chrono::steady_clock::time_point started, qint64 rows,
                            const DatabaseError *error) const
{
    StatementTrace t;
    t.module = module;
    t.origin = origin;
    t.sql = sql;
    t.params = params;
    t.duration = std::chrono::steady_clock::now() - started;
    t.rows = rows;
    t.error = error;
    try {
        sink(t);
    } catch (...) {
        // Tracing never disturbs the statement it traces.
    }
}

} // namespace kav
