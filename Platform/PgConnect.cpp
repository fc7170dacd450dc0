#include "Platform/PgSessionImpl.h"

#include <QVarLengthArray>

namespace kav {

bool LogonData::parse(const QString &logon, LogonData &out)
{
    const qsizetype slash = logon.indexOf(QLatin1Char('/'));
    const qsizetype at = logon.indexOf(QLatin1Char('@'));
    if (slash < 0 || at < 0 || slash > at)
        return false;
    out.user = logon.left(slash);
    out.password = logon.mid(slash + 1, at - slash - 1);
    out.database = logon.mid(at + 1);
    return true;
}

QString LogonData::toString() const
{
    return user + QLatin1Char('/') + password + QLatin1Char('@') + database;
}

void pg::noticeToTrace(void *arg, const char *message)
{
    const StatementTraceSink sink = statementTraceSink();
    if (!sink)
        return;
    const auto *impl = static_cast<const PgSession::Impl *>(arg);
    StatementTrace t;
    t.module = impl->module;
    t.origin = QStringLiteral("NOTICE");
    t.sql = QString::fromUtf8(message).trimmed();
    try {
        sink(t);
    } catch (...) {
        // Tracing never disturbs the statement it traces.
    }
}

void PgSession::Impl::connect()
{
    checkThread();
    if (conn)
        return;
    if (events.beforeLogon)
        events.beforeLogon(*self);

    QList<QByteArray> keys, values;
    auto add = [&](const char *k, const QString &v) {
        keys.append(k);
        values.append(v.toUtf8());
    };
    if (!logon.user.isEmpty())
        add("user", logon.user);
    if (!logon.password.isEmpty())
        add("password", logon.password);
    const QString db = logon.database.trimmed();
    if (!db.isEmpty() && !db.contains(QLatin1Char('/'))) {
        add("service", db);
    } else if (!db.isEmpty()) {
        const qsizetype slash = db.lastIndexOf(QLatin1Char('/'));
        const QString hostPort = db.left(slash);
        const QString dbname = db.mid(slash + 1);
        QString host = hostPort, port;
        if (hostPort.startsWith(QLatin1Char('['))) {
            const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
            host = hostPort.mid(1, close - 1);
            if (close > 0 && hostPort.mid(close + 1).startsWith(QLatin1Char(':')))
                port = hostPort.mid(close + 2);
        } else {
            const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
            bool numeric = false;
            if (colon >= 0)
                hostPort.mid(colon + 1).toInt(&numeric);
            if (numeric) {
                host = hostPort.left(colon);
                port = hostPort.mid(colon + 1);
            }
        }
        if (!host.isEmpty())
            add("host", host);
        if (!port.isEmpty())
            add("port", port);
        if (!dbname.isEmpty())
            add("dbname", dbname);
    }
    add("application_name", module);
    add("client_encoding", QStringLiteral("UTF8"));
    add("connect_timeout", QStringLiteral("10"));
    // Dates travel in ISO form whatever the server's default.
    add("options", QStringLiteral("-c DateStyle=ISO,DMY"));

    QVarLengthArray<const char *, 16> k, v;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        k.append(keys[i].constData());
        v.append(values[i].constData());
    }
    k.append(nullptr);
    v.append(nullptr);

    pg::HookScope scope(*self);
    StatementWaitHook *hook = &scope.hook();

    // expand_dbname = 0: a database name is never read as a connection string.
    pg::ConnPtr c(PQconnectdbParams(k.constData(), v.constData(), 0));
    if (!c || PQstatus(c.get()) != CONNECTION_OK) {
        DatabaseError::Data d;
        d.kind = DbErrorKind::ConnectionFailed;
        const QString why = c ? QString::fromUtf8(PQerrorMessage(c.get())).trimmed()
                              : QStringLiteral("out of memory");
        d.serverMessage =
            QStringLiteral("Pålogging til databasen «%1» som «%2» feilet.")
                .arg(db.isEmpty() ? QStringLiteral("(standard)") : db,
                     logon.user.isEmpty() ? QStringLiteral("(standard)") : logon.user);
        d.detail = why;
        d.origin = where(QStringLiteral("Connect"));
        throw DatabaseError(std::move(d));
    }
    if (PQsetnonblocking(c.get(), 1) != 0 || PQenterPipelineMode(c.get()) != 1) {
        DatabaseError::Data d;
        d.kind = DbErrorKind::ConnectionFailed;
        d.serverMessage = QStringLiteral("Pålogging til databasen «%1» feilet.").arg(db);
        d.detail = QString::fromUtf8(PQerrorMessage(c.get())).trimmed();
        throw DatabaseError(std::move(d));
    }
    PQsetNoticeProcessor(c.get(), &pg::noticeToTrace, this);
    conn = std::move(c);
    resetConnectionState();
    try {
        for (const pg::InternalStatement &s : pg::kInternal)
            if (!PQsendPrepare(conn.get(), s.name, s.sql, 0, nullptr))
                throwSendFailed(QString::fromLatin1(s.sql), where(QStringLiteral("Connect")));
        const auto results = collect(*hook, int(std::size(pg::kInternal)),
                                     QStringLiteral("PREPARE"), where(QStringLiteral("Connect")));
        for (const auto &r : results)
            if (!ok(r))
                throwFor(r.get(), QStringLiteral("PREPARE"), where(QStringLiteral("Connect")));
    } catch (...) {
        close();
        throw;
    }
    cancel->set(conn.get());
    if (events.afterLogon)
        events.afterLogon(*self);
    fireChanged();
}

void PgSession::Impl::disconnect()
{
    checkThread();
    if (!conn)
        return;
    std::exception_ptr failed;
    if (inTransaction()) {
        try {
            runInternal({pg::kCommit}, QStringLiteral("COMMIT"));
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (conn) {
        close();
        fireChanged();
    }
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace kav
