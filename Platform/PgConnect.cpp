#include "Platform/PgLogonAhead.h"
#include "Platform/PgLogonGate.h"
#include "Platform/PgSessionImpl.h"

#include <QScopeGuard>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

QList<std::pair<QByteArray, QString>> LogonData::connectionParameters() const
{
    QList<std::pair<QByteArray, QString>> out;
    if (!user.isEmpty())
        out.append({QByteArrayLiteral("user"), user});
    if (!password.isEmpty())
        out.append({QByteArrayLiteral("password"), password});
    const QString db = database.trimmed();
    if (db.isEmpty())
        return out;
    if (!db.contains(QLatin1Char('/'))) {
        out.append({QByteArrayLiteral("service"), db});
        return out;
    }
    // The last "/" ends the host: a socket folder has slashes of its own.
    const qsizetype slash = db.lastIndexOf(QLatin1Char('/'));
    const QString hostPort = db.left(slash);
    const QString dbname = db.mid(slash + 1);
    QString host = hostPort, port;
    const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
    if (hostPort.startsWith(QLatin1Char('[')) && close > 0) {
        host = hostPort.mid(1, close - 1);
        if (hostPort.mid(close + 1).startsWith(QLatin1Char(':')))
            port = hostPort.mid(close + 2);
    } else if (hostPort.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        bool numeric = false;
        hostPort.mid(colon + 1).toInt(&numeric);
        if (numeric) {
            host = hostPort.left(colon);
            port = hostPort.mid(colon + 1);
        }
    }
    if (!host.isEmpty())
        out.append({QByteArrayLiteral("host"), host});
    if (!port.isEmpty())
        out.append({QByteArrayLiteral("port"), port});
    if (!dbname.isEmpty())
        out.append({QByteArrayLiteral("dbname"), dbname});
    return out;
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

void pg::noticeReceived(void *arg, const PGresult *notice)
{
    auto *impl = static_cast<PgSession::Impl *>(arg);
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && std::strcmp(severity, "FATAL") == 0) {
        impl->lastWordsState = QString::fromUtf8(PQresultErrorField(notice, PG_DIAG_SQLSTATE));
        impl->lastWordsMessage =
            QString::fromUtf8(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY));
    }
    noticeToTrace(arg, PQresultErrorMessage(notice));
}

namespace {

// A value in libpq's "options": the server splits them at white space, and
// a backslash keeps the character after it.
QString optionValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c.isSpace() || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// How long one server address may take to answer a logon when the logon
// names no connect_timeout (libpq applies that only in its blocking connect;
// here it is applied as libpq reads it).
constexpr auto kConnectTimeout = std::chrono::seconds(10);

// A connection option as libpq has it for the logon (from the service file
// too); empty when unset.
QString connectionOption(PGconn *c, const char *keyword)
{
    QString value;
    PQconninfoOption *options = PQconninfo(c);
    if (!options)
        return value;
    for (const PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0) {
            value = QString::fromUtf8(o->val);
            break;
        }
    PQconninfoFree(options);
    return value;
}

// The logon's connect_timeout (at least 2 s, as libpq has it), else 10 s.
std::chrono::milliseconds connectTimeoutOf(PGconn *c)
{
    bool ok = false;
    const int seconds = connectionOption(c, "connect_timeout").trimmed().toInt(&ok);
    if (!ok || seconds <= 0)
        return kConnectTimeout;
    return std::chrono::seconds(std::max(seconds, 2));
}

// The parameters a session logs on with: its logon, its module name, and
// the options every session has.
struct LogonParameters
{
    QList<QByteArray> keys, values;

    LogonParameters(QList<QByteArray> Keys, QList<QByteArray> Values)
        : keys(std::move(Keys)), values(std::move(Values))
    {}
    LogonParameters(const LogonData &logon, const QString &module)
    {
        for (const auto &[key, value] : logon.connectionParameters())
            add(key, value);
        add("application_name", module);
        add("client_encoding", QStringLiteral("UTF8"));
        // Dates travel in ISO form whatever the server's default. Quoted
        // literals (search values, node ids) are written for standard
        // strings: a setting of the database or role saying otherwise would
        // let a typed backslash before a quote end the literal. The client's
        // setting wins over those, and so does its search path over one of
        // the database (or none).
        add("options", QStringLiteral("-c DateStyle=ISO,DMY -c standard_conforming_strings=on "
                                      "-c search_path=") +
                           optionValue(QString::fromLatin1(pg::kSearchPath)));
    }
    void add(const QByteArray &key, const QString &value)
    {
        keys.append(key);
        values.append(value.toUtf8());
    }
    // Starts the logon; later entries win, so the servers left after a
    // timeout are added last. A refused logon carries its SQLSTATE in the
    // text (there is no result to read it from); statements read theirs
    // from the result.
    pg::ConnPtr start() const
    {
        QVarLengthArray<const char *, 16> k, v;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k.append(keys[i].constData());
            v.append(values[i].constData());
        }
        k.append(nullptr);
        v.append(nullptr);
        // expand_dbname = 0: a database name is never read as a connection string.
        pg::ConnPtr c(PQconnectStartParams(k.constData(), v.constData(), 0));
        if (c)
            PQsetErrorVerbosity(c.get(), PQERRORS_VERBOSE);
        return c;
    }
};

// The servers a logon names after the one its attempt timed out on, as
// host, hostaddr and port lists (a single port stands for all); none when it
// was the last. libpq's blocking connect goes on to them by itself; a logon
// driven by PQconnectPoll is left to go on itself. (A two-host service keeps
// working when its first server's machine is gone without a word.)
std::optional<std::array<QString, 3>> serversAfterTimeout(PGconn *c)
{
    const auto list = [c](const char *keyword) {
        const QString value = connectionOption(c, keyword);
        return value.isEmpty() ? QStringList() : value.split(QLatin1Char(','));
    };
    const QStringList hosts = list("host"), addresses = list("hostaddr"), ports = list("port");
    const qsizetype count = std::max(hosts.size(), addresses.size());
    // libpq's own place in the list is not public; the server it is on is.
    const QString host = QString::fromUtf8(PQhost(c));
    const QString port = QString::fromUtf8(PQport(c));
    qsizetype at = -1;
    for (qsizetype i = 0; i < count && at < 0; ++i) {
        const QString p = ports.size() == 1 ? ports.first() : ports.value(i);
        if ((hosts.value(i).trimmed() == host || addresses.value(i).trimmed() == host) &&
            (p.trimmed().isEmpty() || p.trimmed() == port))
            at = i;
    }
    if (at < 0 || at + 1 >= count)
        return std::nullopt;
    const auto rest = [at](const QStringList &l) {
        return l.size() <= 1 ? l.join(QLatin1Char(',')) : l.mid(at + 1).join(QLatin1Char(','));
    };
    return std::array<QString, 3>{hosts.mid(at + 1).join(QLatin1Char(',')),
                                  addresses.mid(at + 1).join(QLatin1Char(',')), rest(ports)};
}

enum class LogonResult { Connected, Failed, TimedOut, Stopped, Held };

// Where a logon is on its way: its steps are taken once, whichever server
// address it ends on.
struct LogonProgress
{
    bool answered = false;
    bool passedGate = false;
};

// Drives a logon started with PQconnectStartParams to its end, allowing each
// server address `timeout`. A stop request breaks the wait at once, so
// whoever stops the connecting thread does not wait out the timeout. The
// server's first answer (to the startup message, which names only the user
// and the database) is read past the gate, and said when it lets the logon
// go on; the time at the gate counts to no address's timeout.
LogonResult pollLogon(PGconn *c, const std::stop_token &stop, std::chrono::milliseconds timeout,
                      const PgLogonSteps &steps, LogonProgress &progress)
{
    if (PQstatus(c) == CONNECTION_BAD)
        return LogonResult::Failed;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0)
        return LogonResult::Failed;
    const auto closeWake = qScopeGuard([wake] { ::close(wake); });
    std::stop_callback onStop(stop, [wake] {
        const quint64 one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    });

    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    int socket = -1;
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.stop_requested())
            return LogonResult::Stopped;
        if (state == PGRES_POLLING_OK)
            return LogonResult::Connected;
        if (state == PGRES_POLLING_FAILED)
            return LogonResult::Failed;
        if (PQsocket(c) != socket) {
            // Another address (libpq tries them in turn): its own timeout.
            socket = PQsocket(c);
            deadline = std::chrono::steady_clock::now() + timeout;
        }
        const bool awaiting = PQstatus(c) == CONNECTION_AWAITING_RESPONSE;
        if (awaiting && steps.gate && !progress.passedGate) {
            if (!steps.gate->pass(stop))
                return stop.stop_requested() ? LogonResult::Stopped : LogonResult::Held;
            progress.passedGate = true;
            deadline = std::chrono::steady_clock::now() + timeout;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return LogonResult::TimedOut;
        pollfd fds[2] = {{socket, short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0},
                         {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left.count()));
        if (ready > 0 && fds[0].revents) {
            state = PQconnectPoll(c);
            if (awaiting && !progress.answered && state != PGRES_POLLING_FAILED) {
                progress.answered = true;
                if (steps.serverAnswered)
                    steps.serverAnswered();
            }
        }
    }
}

} // namespace

void PgLogonGate::open()
{
    {
        const std::scoped_lock lock(m_mutex);
        if (m_state == State::Shut)
            m_state = State::Open;
    }
    m_changed.notify_all();
}

void PgLogonGate::close()
{
    {
        const std::scoped_lock lock(m_mutex);
        if (m_state == State::Shut)
            m_state = State::Closed;
    }
    m_changed.notify_all();
}

bool PgLogonGate::waiting() const
{
    const std::scoped_lock lock(m_mutex);
    return m_waiting;
}

bool PgLogonGate::pass(const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    m_waiting = true;
    m_changed.wait(lock, stop, [this] { return m_state != State::Shut; });
    m_waiting = false;
    return m_state == State::Open;
}

struct PgLogonAhead::Run
{
    // The logon's parameters (LogonParameters).
    QList<QByteArray> keys, values;
    std::mutex mutex;
    std::condition_variable_any changed;
    bool answered = false;
    bool done = false;
    bool taken = false;
    int result = 0; // a LogonResult
    pg::ConnPtr conn;
    // Last: stopped and joined before the rest goes.
    std::jthread thread;
};

PgLogonAhead::Run &logonAheadRun(PgLogonAhead &Ahead)
{
    return *Ahead.m_run;
}

PgLogonAhead::PgLogonAhead(const LogonData &Logon, const QString &Module)
    : m_run(std::make_unique<Run>())
{
    Run *run = m_run.get();
    LogonParameters parameters(Logon, Module);
    run->keys = std::move(parameters.keys);
    run->values = std::move(parameters.values);
    run->thread = std::jthread([run](std::stop_token stop) {
        pg::ConnPtr c = LogonParameters(run->keys, run->values).start();
        LogonResult result = LogonResult::Failed;
        if (c) {
            PgLogonSteps steps;
            steps.serverAnswered = [run] {
                {
                    const std::scoped_lock lock(run->mutex);
                    run->answered = true;
                }
                run->changed.notify_all();
            };
            LogonProgress progress;
            result = pollLogon(c.get(), stop, connectTimeoutOf(c.get()), steps, progress);
        }
        {
            const std::scoped_lock lock(run->mutex);
            run->conn = std::move(c);
            run->result = int(result);
            run->done = true;
        }
        run->changed.notify_all();
    });
}

PgLogonAhead::~PgLogonAhead() = default;

namespace {

// Takes over the logon begun ahead when it was begun with `parameters` and
// has not been taken: waits for it to end, saying its server's first answer
// on this thread meanwhile. Nothing when it cannot be taken; one begun with
// other parameters is stopped and its connection closed.
std::optional<LogonResult> takeOver(PgLogonAhead &ahead, const LogonParameters &parameters,
                                    const std::stop_token &stop, const PgLogonSteps &steps,
                                    LogonProgress &progress, pg::ConnPtr &conn)
{
    PgLogonAhead::Run &run = logonAheadRun(ahead);
    std::unique_lock lock(run.mutex);
    if (run.taken)
        return std::nullopt;
    run.taken = true;
    if (run.keys != parameters.keys || run.values != parameters.values || steps.gate) {
        // Not this logon's: ended now, not when the last one holding it lets go.
        run.thread.request_stop();
        run.changed.wait(lock, [&] { return run.done; });
        const pg::ConnPtr other = std::move(run.conn);
        lock.unlock();
        return std::nullopt;
    }
    for (;;) {
        run.changed.wait(lock, stop,
                         [&] { return run.done || (run.answered && !progress.answered); });
        if (run.answered && !progress.answered) {
            progress.answered = true;
            if (steps.serverAnswered) {
                lock.unlock();
                steps.serverAnswered();
                lock.lock();
            }
            continue;
        }
        if (run.done || stop.stop_requested())
            break;
    }
    if (!run.done) {
        run.thread.request_stop();
        run.changed.wait(lock, [&] { return run.done; });
    }
    conn = std::move(run.conn);
    return stop.stop_requested() ? LogonResult::Stopped : LogonResult(run.result);
}

} // namespace

void PgSession::Impl::connect(std::stop_token stop, const PgLogonSteps &steps)
{
    checkThread();
    if (conn)
        return;
    if (events.beforeLogon)
        events.beforeLogon(*self);

    LogonParameters parameters(logon, module);
    const QString db = logon.database.trimmed();

    pg::HookScope scope(*self);
    StatementWaitHook *hook = &scope.hook();

    auto failed = [&](const QString &why, DbErrorKind kind = DbErrorKind::ConnectionFailed) {
        DatabaseError::Data d;
        d.kind = kind;
        // The server's reason, with its SQLSTATE (a user sentence for the
        // refusals a user meets, such as no free connections).
        const LogonFailure reason = parseLogonFailure(why);
        d.sqlState = reason.sqlState;
        d.serverMessage =
            (kind == DbErrorKind::Cancelled
                 ? QStringLiteral("Pålogging til databasen «%1» som «%2» ble avbrutt.")
                 : QStringLiteral("Pålogging til databasen «%1» som «%2» feilet."))
                .arg(db.isEmpty() ? QStringLiteral("(standard)") : db,
                     logon.user.isEmpty() ? QStringLiteral("(standard)") : logon.user);
        d.detail = reason.detail.isEmpty() ? reason.message
                                           : reason.message + QLatin1Char('\n') + reason.detail;
        d.origin = where(QStringLiteral("Connect"));
        return DatabaseError(std::move(d));
    };

    // What the servers given up on said (libpq's own message covers only
    // the attempt it made last).
    QString timedOut;
    LogonProgress progress;
    pg::ConnPtr c;
    std::optional<LogonResult> tookOver;
    if (steps.ahead)
        tookOver = takeOver(*steps.ahead, parameters, stop, steps, progress, c);
    if (!tookOver)
        c = parameters.start();
    for (;;) {
        if (!c)
            throw failed(QStringLiteral("out of memory"));
        const LogonResult result =
            tookOver ? *std::exchange(tookOver, std::nullopt)
                     : pollLogon(c.get(), stop, connectTimeoutOf(c.get()), steps, progress);
        if (result == LogonResult::Connected)
            break;
        if (result == LogonResult::Stopped)
            throw failed(QStringLiteral("stopped while connecting"), DbErrorKind::Cancelled);
        if (result == LogonResult::Held)
            throw failed(QStringLiteral("held before the password was asked for"),
                         DbErrorKind::Cancelled);
        if (result == LogonResult::Failed && PQconnectionNeedsPassword(c.get())) {
            // Nothing to read but that a password is wanted: libpq's words
            // and the socket's path say no more to the user.
            DatabaseError::Data d;
            d.kind = DbErrorKind::ConnectionFailed;
            d.passwordNeeded = true;
            d.serverMessage =
                QStringLiteral("Pålogging til databasen «%1» som «%2» krever et passord.")
                    .arg(db.isEmpty() ? QStringLiteral("(standard)") : db,
                         logon.user.isEmpty() ? QStringLiteral("(standard)") : logon.user);
            d.origin = where(QStringLiteral("Connect"));
            throw DatabaseError(std::move(d));
        }
        if (result == LogonResult::Failed)
            throw failed(timedOut + QString::fromUtf8(PQerrorMessage(c.get())).trimmed());
        timedOut +=
            QStringLiteral("connection to server \"%1\" port %2 failed: timeout expired\n")
                .arg(QString::fromUtf8(PQhost(c.get())), QString::fromUtf8(PQport(c.get())));
        const std::optional<std::array<QString, 3>> rest = serversAfterTimeout(c.get());
        if (!rest)
            throw failed(timedOut.trimmed());
        const char *const listKeys[] = {"host", "hostaddr", "port"};
        for (int i = 0; i < 3; ++i)
            if (!(*rest)[i].isEmpty())
                parameters.add(listKeys[i], (*rest)[i]);
        c = parameters.start();
    }
    if (!standardStrings(c.get())) {
        // Not expected after the option above, but nothing may run then.
        DatabaseError::Data d;
        d.kind = DbErrorKind::ConnectionFailed;
        d.serverMessage =
            QStringLiteral("Pålogging til databasen «%1» som «%2» ble avvist: tjeneren leser "
                           "omvendt skråstrek i tekstverdier som et spesialtegn "
                           "(standard_conforming_strings er av).")
                .arg(db.isEmpty() ? QStringLiteral("(standard)") : db,
                     logon.user.isEmpty() ? QStringLiteral("(standard)") : logon.user);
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
    PQsetErrorVerbosity(c.get(), PQERRORS_DEFAULT);
    PQsetNoticeReceiver(c.get(), &pg::noticeReceived, this);
    conn = std::move(c);
    resetConnectionState();
    lost = false;
    lostWork = false;
    lastWordsState.clear();
    lastWordsMessage.clear();
    try {
        RoundTrip trip(*this);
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
    // Logged off: a lost connection is not taken up again.
    lost = false;
    lostWork = false;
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
