#include "Platform/PgSessionImpl.h"

namespace kav {

// Every statement goes through libpq's pipeline on a non-blocking connection:
// the queries of one operation are sent together, then Sync, and the session
// waits for the results through the wait hook.

void PgSession::Impl::throwLost(DatabaseError::Data d)
{
    d.kind = DbErrorKind::ConnectionLost;
    const QString server = d.serverMessage.trimmed();
    // The server ends a session whose transaction stood open and idle beyond
    // the user's limit (idle_in_transaction_session_timeout).
    d.serverMessage =
        d.sqlState == QLatin1String("25P03")
            ? QStringLiteral("Databasen avsluttet sesjonen «%1» fordi en transaksjon sto åpen "
                             "uten at noe skjedde lenger enn du har lov til.")
                  .arg(module)
            : QStringLiteral("Forbindelsen til databasen ble brutt (sesjon «%1»).").arg(module);
    if (!server.isEmpty())
        d.detail = d.detail.isEmpty() ? server : server + QLatin1Char('\n') + d.detail;
    markLost();
    if (lostWork)
        d.serverMessage += QStringLiteral(" Transaksjonen som var åpen, er rullet tilbake, og det "
                                          "som ikke var lagret, er tapt.");
    close();
    fireChanged();
    throw DatabaseError(std::move(d));
}

DatabaseError::Data PgSession::Impl::errorData(const PGresult *r, const QString &sql,
                                               const QString &origin) const
{
    DatabaseError::Data d;
    d.statement = sql;
    d.origin = origin;
    if (r) {
        auto field = [r](int code) { return QString::fromUtf8(PQresultErrorField(r, code)); };
        d.sqlState = field(PG_DIAG_SQLSTATE);
        d.serverMessage = field(PG_DIAG_MESSAGE_PRIMARY);
        d.detail = field(PG_DIAG_MESSAGE_DETAIL);
        d.hint = field(PG_DIAG_MESSAGE_HINT);
        if (d.serverMessage.isEmpty())
            d.serverMessage = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    }
    // A connection the server ended while no statement waited: its reason
    // came as a notice, with its SQLSTATE.
    if (d.sqlState.isEmpty() && !lastWordsState.isEmpty()) {
        d.sqlState = lastWordsState;
        d.serverMessage = lastWordsMessage;
    }
    if (d.serverMessage.isEmpty() && conn)
        d.serverMessage = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
    if (d.serverMessage.isEmpty())
        d.serverMessage = QStringLiteral("Databasen svarte med en feil uten melding.");
    d.kind = d.sqlState == QLatin1String("08P01") ? DbErrorKind::StatementBug
                                                  : DatabaseError::kindOf(d.sqlState);
    // A cancel this client did not ask for is the server's: a limit of the
    // user's (statement_timeout) or an administrator's.
    const bool asked = cancel->takeAsked();
    d.stoppedByServer = d.sqlState == QLatin1String("57014") && !asked;
    return d;
}

// Throws for a failed result; a broken connection is reported as lost.
void PgSession::Impl::throwFor(const PGresult *r, const QString &sql, const QString &origin)
{
    DatabaseError::Data d = errorData(r, sql, origin);
    if (connectionBad() || d.kind == DbErrorKind::ConnectionLost)
        throwLost(std::move(d));
    throw DatabaseError(std::move(d));
}

// A query that could not be sent leaves the ones queued before it (a BEGIN,
// a savepoint) unanswered: on a connection that is still up, that is out of step.
void PgSession::Impl::throwSendFailed(const QString &sql, const QString &origin)
{
    if (!connectionBad())
        throwOutOfStep(sql, origin);
    throwFor(nullptr, sql, origin);
}

void PgSession::Impl::throwOutOfStep(const QString &sql, const QString &origin)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::ConnectionLost;
    d.statement = sql;
    d.origin = origin;
    d.serverMessage = QStringLiteral("Sesjonen «%1» kom ut av takt med databasen og er koblet fra; "
                                     "arbeid som ikke var lagret, er tapt.")
                          .arg(module);
    if (conn)
        d.detail = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
    markLost();
    close();
    fireChanged();
    throw DatabaseError(std::move(d));
}

void PgSession::Impl::waitSocket(StatementWaitHook &hook, bool forWrite)
{
    hook.waitForSocket(*self, PQsocket(conn.get()), forWrite);
}

void PgSession::Impl::flush(StatementWaitHook &hook, const QString &sql, const QString &origin)
{
    for (;;) {
        const int r = PQflush(conn.get());
        if (r == 0)
            return;
        if (r < 0)
            throwSendFailed(sql, origin);
        waitSocket(hook, true);
        if (!PQconsumeInput(conn.get()))
            throwSendFailed(sql, origin);
    }
}

PGresult *PgSession::Impl::nextResult(StatementWaitHook &hook, const QString &sql,
                                      const QString &origin)
{
    while (PQisBusy(conn.get())) {
        waitSocket(hook, false);
        if (!PQconsumeInput(conn.get()))
            throwSendFailed(sql, origin);
    }
    return PQgetResult(conn.get());
}

// Sends Sync and reads one result per query sent (each followed by its
// NULL), then the sync. A connection that breaks on the way throws.
std::vector<pg::ResultPtr> PgSession::Impl::collect(StatementWaitHook &hook, int queries,
                                                    const QString &sql, const QString &origin)
{
    sync(hook, sql, origin);
    return receive(hook, queries, sql, origin);
}

// Ends the queries sent so far as one exchange and sends them on their way.
void PgSession::Impl::sync(StatementWaitHook &hook, const QString &sql, const QString &origin)
{
    if (!PQpipelineSync(conn.get()))
        throwSendFailed(sql, origin);
    ++roundTrips;
    flush(hook, sql, origin);
}

// The answers of one exchange sent with sync(): one result per query, then the sync.
std::vector<pg::ResultPtr> PgSession::Impl::receive(StatementWaitHook &hook, int queries,
                                                    const QString &sql, const QString &origin)
{
    std::vector<pg::ResultPtr> out;
    out.reserve(queries);
    for (int q = 0; q < queries; ++q) {
        pg::ResultPtr first(nextResult(hook, sql, origin));
        if (!first) {
            // libpq gives no result only when the connection broke, or when
            // fewer queries are waiting than this exchange sent.
            throwSendFailed(sql, origin);
        }
        if (PQresultStatus(first.get()) == PGRES_FATAL_ERROR && connectionBad())
            throwFor(first.get(), sql, origin);
        // Drain to the NULL that ends this query.
        while (pg::ResultPtr more{nextResult(hook, sql, origin)}) {
            if (PQresultStatus(more.get()) == PGRES_PIPELINE_SYNC)
                break;
        }
        // A failed query ends what the server runs of the exchange.
        if (ok(first))
            ++answersReceived;
        out.push_back(std::move(first));
    }
    for (;;) {
        pg::ResultPtr r(nextResult(hook, sql, origin));
        if (!r) {
            if (connectionBad())
                throwSendFailed(sql, origin);
            continue;
        }
        if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC)
            break;
        if (connectionBad())
            throwFor(r.get(), sql, origin);
    }
    lastAnswer = std::chrono::steady_clock::now();
    return out;
}

void PgSession::Impl::sendPrepared(const char *name, const QString &sql, const QString &origin)
{
    if (!PQsendQueryPrepared(conn.get(), name, 0, nullptr, nullptr, nullptr, 0))
        throwSendFailed(sql, origin);
}

// Runs internal statements (BEGIN, COMMIT, ...) in one round trip; throws
// the first failure.
void PgSession::Impl::runInternal(std::initializer_list<const char *> names, const QString &what)
{
    pg::HookScope scope(*self);
    RoundTrip trip(*this);
    for (const char *n : names)
        sendPrepared(n, what, where(what));
    const auto results = collect(scope.hook(), int(names.size()), what, where(what));
    for (const auto &r : results)
        if (!ok(r))
            throwFor(r.get(), what, where(what));
}

void PgSession::Impl::runText(const QString &sql, const QString &op)
{
    pg::HookScope scope(*self);
    RoundTrip trip(*this);
    const QByteArray utf8 = sql.toUtf8();
    if (!PQsendQueryParams(conn.get(), utf8.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        throwSendFailed(sql, where(op));
    const auto results = collect(scope.hook(), 1, sql, where(op));
    if (!ok(results[0]))
        throwFor(results[0].get(), sql, where(op));
}

} // namespace kav
