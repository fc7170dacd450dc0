#include "Platform/PgSessionImpl.h"

// A reader's own read transaction: BEGIN, DECLARE and the first FETCH in one
// round trip; its reads without statement savepoints (a failed read ends the
// transaction anyway, and nothing else is in it to protect); the rest of a
// cursor streamed with the next FETCH always on its way; CLOSE and COMMIT in
// one round trip.

namespace kav {

namespace {

// A Sent of a statement that went after `by` other queries of its exchange.
PgSession::Impl::Sent shifted(PgSession::Impl::Sent s, int by)
{
    s.stmtIndex += by;
    s.execIndex += by;
    if (s.wroteIndex >= 0)
        s.wroteIndex += by;
    return s;
}

} // namespace

void PgSession::Impl::endFailedReader() noexcept
{
    readerTransaction = false;
    if (!conn || !inTransaction())
        return;
    std::exception_ptr ignored;
    try {
        rollbackNow();
    } catch (...) {
        // Only a lost connection refuses it, and that ends the transaction too.
    }
    notify(TransactionEvent::AfterRollback, ignored);
}

PgResult PgSession::Impl::openReadCursor(const SqlStatement &declare, const SqlStatement &fetch,
                                         bool readOnly, bool thenCommit, bool *wrote)
{
    // A dataset's open follows the session's last statement closely, as a
    // rule: its BEGIN tells whether the server had closed the connection
    // meanwhile (see runOnUnchecked).
    bool unchecked = false;
    readyForStatement(QString(), &unchecked);
    return runOnUnchecked(
        unchecked, [&] { return openReadCursorOnce(declare, fetch, readOnly, thenCommit, wrote); });
}

PgResult PgSession::Impl::openReadCursorOnce(const SqlStatement &declare, const SqlStatement &fetch,
                                             bool readOnly, bool thenCommit, bool *wrote)
{
    checkUsable();
    readerTransaction = false;
    if (inTransaction())
        throw EKavInternalError(
            QStringLiteral("En leser kan bare åpne sin egen transaksjon når ingen er åpen."),
            where(QStringLiteral("OpenReadCursor")));
    const std::shared_ptr<Plan> dplan = planFor(declare.text());
    const std::shared_ptr<Plan> fplan = planFor(fetch.text());
    KAV_ASSERT(dplan->tr.kind == TranslatedSql::Kind::Statement &&
                   fplan->tr.kind == TranslatedSql::Kind::Statement,
               "PgSession::openReadCursor: DECLARE and FETCH must be plain statements");
    const StatementTraceSink sink = statementTraceSink();
    Encoded dparams, fparams;
    encode(*dplan, declare, sink != nullptr, dparams);
    encode(*fplan, fetch, sink != nullptr, fparams);
    const int dformat = resultFormatOf(*dplan, declare);
    const int fformat = resultFormatOf(*fplan, fetch);
    const auto started =
        sink ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    const QString begin = readOnly ? QStringLiteral("BEGIN READ ONLY") : QStringLiteral("BEGIN");
    // Committed only if nothing was written (see PgSession::openReadCursor).
    const bool guarded = thenCommit && wrote;

    pg::HookScope scope(*self);
    for (int attempt = 0;; ++attempt) {
        Sent ds, fs;
        int guardAt = 0; // the first query after the FETCH
        std::vector<pg::ResultPtr> results;
        {
            RoundTrip trip(*this);
            answersReceived = 0;
            sendPrepared(readOnly ? pg::kBeginReadOnly : pg::kBegin, begin, declare.origin());
            ds = shifted(
                send(*dplan, dparams, Mode::Reader, dformat, dplan->text, declare.origin()), 1);
            fs = shifted(send(*fplan, fparams, Mode::Reader, fformat, fplan->text, fetch.origin()),
                         1 + ds.queries);
            guardAt = 1 + ds.queries + fs.queries;
            if (guarded)
                sendPrepared(pg::kWroteNothing, QStringLiteral("pg_current_xact_id_if_assigned()"),
                             fetch.origin());
            if (thenCommit)
                sendPrepared(pg::kCommit, QStringLiteral("COMMIT"), fetch.origin());
            else if (wrote)
                sendPrepared(pg::kWrote, QStringLiteral("pg_current_xact_id_if_assigned()"),
                             fetch.origin());
            results =
                collect(scope.hook(), guardAt + (guarded ? 1 : 0) + (thenCommit || wrote ? 1 : 0),
                        dplan->text, declare.origin());
        }

        // The first failure is the one to report: the server skips what
        // follows it in the exchange.
        int failedAt = -1;
        for (int i = 0; i < int(results.size()) && failedAt < 0; ++i)
            if (!ok(results[size_t(i)]))
                failedAt = i;
        if (failedAt < 0) {
            readerTransaction = !thenCommit;
            if (guarded) {
                *wrote = false;
            } else if (wrote) {
                const PGresult *asked = results.back().get();
                *wrote = PQntuples(asked) != 1 || PQgetvalue(asked, 0, 0)[0] != 'f';
            }
            PgResult r = PgResult::fromNative(results[size_t(fs.execIndex)].release(), fformat == 1,
                                              &fplan->columns);
            learnFormat(*fplan, r, fformat);
            if (sink) {
                trace(sink, declare.origin(), dplan->text, dparams.traceParams, started, 0,
                      nullptr);
                trace(sink, fetch.origin(), fplan->text, fparams.traceParams, started,
                      r.rowsProcessed(), nullptr);
            }
            return r;
        }
        if (guarded && failedAt == guardAt && !connectionBad()) {
            // The text wrote: nothing of it is kept, and the caller reads it
            // again in a transaction it leaves open.
            if (inTransaction())
                runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
            *wrote = true;
            return PgResult();
        }
        // (or the COMMIT or the question after it)
        const bool inFetch = failedAt >= 1 + ds.queries;
        Plan &plan = inFetch ? *fplan : *dplan;
        Encoded &params = inFetch ? fparams : dparams;
        const SqlStatement &st = inFetch ? fetch : declare;
        const QString &sqlText = failedAt == 0 ? begin : plan.text;
        DatabaseError::Data d = errorData(results[size_t(failedAt)].get(), sqlText, st.origin());
        const auto traceError = [&](const DatabaseError::Data &data) {
            if (sink) {
                const DatabaseError e(data);
                trace(sink, st.origin(), sqlText, params.traceParams, started, 0, &e);
            }
        };
        if (connectionBad() || d.kind == DbErrorKind::ConnectionLost) {
            traceError(d);
            throwLost(std::move(d));
        }
        // The aborted transaction goes first; then a stale prepared copy or an
        // untyped parameter is mended as for any statement, and all is sent again.
        if (inTransaction())
            runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
        Sent failedSent = inFetch ? fs : ds;
        failedSent.mode = Mode::Plain;
        if (failedAt > 0 && recover(plan, params, failedSent, results, d, attempt))
            continue;
        traceError(d);
        throw DatabaseError(std::move(d));
    }
}

void PgSession::Impl::closeReader(const SqlStatement *close)
{
    checkUsable();
    KAV_ASSERT(readerTransaction && inTransaction(),
               "PgSession::endReadTransaction: no reader's own transaction is open");
    readerTransaction = false;
    std::shared_ptr<Plan> plan;
    Encoded params;
    int format = 0;
    if (close) {
        plan = planFor(close->text());
        KAV_ASSERT(plan->tr.kind == TranslatedSql::Kind::Statement,
                   "PgSession::endReadTransaction: CLOSE must be a plain statement");
        encode(*plan, *close, false, params);
        format = resultFormatOf(*plan, *close);
    }
    std::exception_ptr listenerError;
    bool committed = false;
    traced(QStringLiteral("COMMIT"), QStringLiteral("Commit"), [&] {
        pg::HookScope scope(*self);
        std::vector<pg::ResultPtr> results;
        {
            RoundTrip trip(*this);
            int queries = 0;
            if (plan)
                queries +=
                    send(*plan, params, Mode::Reader, format, plan->text, close->origin()).queries;
            sendPrepared(pg::kCommit, QStringLiteral("COMMIT"), where(QStringLiteral("Commit")));
            results = collect(scope.hook(), queries + 1, QStringLiteral("COMMIT"),
                              where(QStringLiteral("Commit")));
        }
        for (const pg::ResultPtr &r : results)
            if (!ok(r)) {
                // A cursor that could not be closed aborted the transaction
                // (the commit was skipped): it only read, so rolling it back
                // loses nothing.
                const DatabaseError::Data d =
                    errorData(r.get(), QStringLiteral("COMMIT"), where(QStringLiteral("Commit")));
                if (connectionBad() || d.kind == DbErrorKind::ConnectionLost)
                    throwLost(d);
                if (inTransaction())
                    runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
                return;
            }
        committed = true;
    });
    settingsChangedInTransaction = false;
    notify(committed ? TransactionEvent::AfterCommit : TransactionEvent::AfterRollback,
           listenerError);
    rethrow(listenerError);
}

// Each exchange holds one FETCH; the next is sent as soon as the one before
// has come back full, before `take` looks at its rows, so the server reads
// the next rows while the client stores these.
void PgSession::Impl::fetchStream(const SqlStatement &fetch, int rows,
                                  const std::function<void(PgResult)> &take)
{
    checkUsable();
    if (!fetch.readerRead())
        readerTransaction = false;
    const std::shared_ptr<Plan> plan = planFor(fetch.text());
    KAV_ASSERT(plan->tr.kind == TranslatedSql::Kind::Statement,
               "PgSession::fetchEach: FETCH must be a plain statement");
    const StatementTraceSink sink = statementTraceSink();
    Encoded params;
    encode(*plan, fetch, sink != nullptr, params);
    const int format = resultFormatOf(*plan, fetch);
    const QString &sqlText = plan->text;
    pg::HookScope scope(*self);

    for (int attempt = 0;; ++attempt) {
        const auto sendOne = [&] {
            Sent s = send(*plan, params, modeFor(TransactionUse::Reads, fetch.readerRead()), format,
                          sqlText, fetch.origin());
            sync(scope.hook(), sqlText, fetch.origin());
            return s;
        };
        Sent sent;
        std::vector<pg::ResultPtr> failedResults;
        const PGresult *failed = nullptr;
        {
            RoundTrip trip(*this);
            sent = sendOne();
            for (;;) {
                auto started = sink ? std::chrono::steady_clock::now()
                                    : std::chrono::steady_clock::time_point();
                std::vector<pg::ResultPtr> results =
                    receive(scope.hook(), sent.queries, sqlText, fetch.origin());
                for (int i = 0; i < sent.queries && !failed; ++i)
                    if (!ok(results[size_t(i)]))
                        failed = results[size_t(i)].get();
                if (failed) {
                    failedResults = std::move(results);
                    break;
                }
                PgResult r = PgResult::fromNative(results[size_t(sent.execIndex)].release(),
                                                  format == 1, &plan->columns);
                const bool full = r.rowCount() >= rows;
                if (full)
                    sent = sendOne();
                if (sink)
                    trace(sink, fetch.origin(), sqlText, params.traceParams, started,
                          r.rowsProcessed(), nullptr);
                try {
                    take(std::move(r));
                } catch (...) {
                    // The next FETCH is on its way: its answer must be read
                    // before the session can be used again.
                    if (full)
                        receive(scope.hook(), sent.queries, sqlText, fetch.origin());
                    throw;
                }
                if (!full)
                    return;
            }
        }
        DatabaseError::Data d = errorData(failed, sqlText, fetch.origin());
        if (sink) {
            const DatabaseError e(d);
            trace(sink, fetch.origin(), sqlText, params.traceParams,
                  std::chrono::steady_clock::now(), 0, &e);
        }
        if (connectionBad() || d.kind == DbErrorKind::ConnectionLost)
            throwLost(std::move(d));
        if (recover(*plan, params, sent, failedResults, d, attempt))
            continue;
        throw DatabaseError(std::move(d));
    }
}

} // namespace kav
