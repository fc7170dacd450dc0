#include "Platform/PgSession.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSessionImpl.h"
#include "Platform/SqlClassify.h"

#include <algorithm>
#include <cstring>

#include <poll.h>

namespace kav {

namespace {

// A lost connection told in the session's own words (`message`), keeping the
// SQLSTATE, statement and origin of the error that found it.
DatabaseError connectionLostError(const DatabaseError &cause, const QString &message,
                                  const QString &detail)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::ConnectionLost;
    d.sqlState = cause.sqlState();
    d.serverMessage = message;
    d.detail = detail;
    d.statement = cause.statement();
    d.origin = cause.origin();
    d.clientText = true;
    return DatabaseError(std::move(d));
}

} // namespace

void PgSession::Impl::checkNotBusy() const
{
    if (busy)
        throw EKavInternalError(
            QStringLiteral("Databasesesjonen «%1» venter på svar fra databasen på en setning som "
                           "ikke er ferdig, og kan ikke brukes før den er det.")
                .arg(module),
            QStringLiteral("PgSession"));
}

void PgSession::Impl::checkThread() const
{
    const std::thread::id me = std::this_thread::get_id();
    if (owner.load() != me)
        // Lent out by this thread: wait for it rather than refuse. (Any use
        // ends a loan, a const one too.)
        const_cast<Impl *>(this)->takeBackLoan();
    if (owner.load() != me)
        throw EKavInternalError(
            QStringLiteral(
                "Databasesesjonen «%1» ble brukt fra en annen tråd enn den som eier den. "
                "En sesjon brukes av én tråd om gangen (claimThread/releaseThread).")
                .arg(module),
            QStringLiteral("PgSession"));
    checkNotBusy();
}

void PgSession::Impl::checkUsable() const
{
    checkThread();
    workAtStart = conn && inTransaction() && !readerTransaction;
    if (!conn && lost && lostWork)
        throwLostWork(
            QStringLiteral("Forbindelsen til databasen ble brutt mens en transaksjon var åpen "
                           "(sesjon «%1»), og det som ikke var lagret, er tapt. Forkast endringene "
                           "og gjør arbeidet på nytt."),
            where(QStringLiteral("Execute")));
    if (!conn) {
        DatabaseError::Data d;
        d.kind = DbErrorKind::NotConnected;
        d.serverMessage = QStringLiteral("Sesjonen «%1» er ikke koblet til databasen.").arg(module);
        throw DatabaseError(std::move(d));
    }
}

void PgSession::Impl::throwLostWork(const QString &text, const QString &origin) const
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::ConnectionLost;
    d.serverMessage = text.arg(module);
    d.origin = origin;
    throw DatabaseError(std::move(d));
}

void PgSession::Impl::markLost()
{
    if (!conn)
        return;
    lost = true;
    lostWork = workAtStart;
    lostSettings = sticky;
    lostBasePath = basePath;
}

bool PgSession::Impl::usesCursor(const QString &text)
{
    const QString first = text.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    return first == QLatin1String("fetch") || first == QLatin1String("move") ||
           first == QLatin1String("close");
}

bool PgSession::Impl::peerClosed()
{
    pollfd p{};
    p.fd = PQsocket(conn.get());
    p.events = POLLIN;
    if (p.fd < 0)
        return true;
    // Its last words (the FATAL message) come first, the end of the
    // connection after them: read until nothing more is waiting.
    for (int reads = 0; reads < 16 && ::poll(&p, 1, 0) > 0; ++reads)
        if (!PQconsumeInput(conn.get()) || PQstatus(conn.get()) == CONNECTION_BAD)
            return true;
    return false;
}

namespace {

// A connection that answered this recently is taken to be open still by
// the operations that can tell otherwise from their own failure: looking
// first costs a system call on every statement.
constexpr auto kTrustAnswerFor = std::chrono::seconds(1);

} // namespace

void PgSession::Impl::readyForStatement(const QString &text, bool *unchecked)
{
    checkThread();
    if (unchecked)
        *unchecked = conn && !inTransaction() && !lost &&
                     std::chrono::steady_clock::now() - lastAnswer < kTrustAnswerFor;
    if (conn && !inTransaction() && !(unchecked && *unchecked) && peerClosed()) {
        workAtStart = false;
        // A cursor held past its transaction went with the connection: its
        // statements fail as on a connection found lost, and the reader
        // starts again.
        if (usesCursor(text))
            throwLost(errorData(nullptr, text, where(QStringLiteral("Execute"))));
        // Closed while idle: nothing was sent on it and nothing is lost with
        // it, so the statement goes to a new connection instead.
        markLost();
        close();
        fireChanged();
    }
    // A transaction left idle for a while may have been ended by the server
    // (the user's idle_in_transaction_session_timeout): its reason is read
    // before anything is sent, since a send into the closed connection would
    // lose it. Between pipeline exchanges libpq leaves such a message unread;
    // out of pipeline mode it parses it as a notice (pg::noticeReceived).
    // A transaction left idle for a while may have been ended by the server
    // (the user's idle_in_transaction_session_timeout): its reason is read
    // before anything is sent, since a send into the closed connection would
    // lose it. Between pipeline exchanges libpq leaves a message that came
    // unasked unread; out of pipeline mode it parses it, a FATAL as a notice
    // (pg::noticeReceived), which may come before the connection's end.
    if (conn && inTransaction() && !readerTransaction &&
        std::chrono::steady_clock::now() - lastAnswer >= kTrustAnswerFor &&
        PQexitPipelineMode(conn.get()) == 1) {
        const bool closed = peerClosed();
        PQisBusy(conn.get());
        if (closed || !lastWordsState.isEmpty()) {
            workAtStart = true; // the open transaction's work goes with it
            throwLost(errorData(nullptr, text, where(QStringLiteral("Execute"))));
        }
        if (PQenterPipelineMode(conn.get()) != 1)
            throwOutOfStep(text, where(QStringLiteral("Execute")));
    }
    if (!conn && lost && !lostWork) {
        // Once per statement: a server that is still away is said at once.
        const QList<QPair<QString, QString>> settings = lostSettings;
        const QString base = lostBasePath;
        try {
            connect(std::stop_token(), {});
        } catch (const DatabaseError &e) {
            lost = true;
            throw connectionLostError(
                e,
                QStringLiteral("Forbindelsen til databasen ble brutt (sesjon «%1»), og en ny "
                               "pålogging lyktes ikke. Prøv igjen senere.")
                    .arg(module),
                e.serverMessage() +
                    (e.detail().isEmpty() ? QString() : QLatin1Char('\n') + e.detail()));
        }
        sticky = settings;
        basePath = base;
        reapplySettings();
    }
    checkUsable();
}

void PgSession::Impl::resetConnectionState()
{
    plans.clear();
    preparedCount = 0;
    sticky.clear();
    settingsChangedInTransaction = false;
    basePath.clear();
    routines.clear();
    argumentless.clear();
    argumentlessKnown = false;
    readerTransaction = false;
    // Answers still on the way went with the connection.
    prefetched.clear();
    pendingReads = 0;
}

void PgSession::Impl::close()
{
    cancel->clear();
    conn.reset();
    resetConnectionState();
}

void PgSession::Impl::notifySession(SessionEvent event) noexcept
{
    sessionListeners.deliver([&](const auto &fn) {
        try {
            fn(*self, event);
        } catch (...) {
            // The session has connected, gone or lost its connection already;
            // a listener's error cannot undo that, nor keep the others from hearing.
        }
    });
}

// --- transactions ------------------------------------------------------------

// Every listener is called even when one throws; the first error goes to `error`.
void PgSession::Impl::notify(TransactionEvent event, std::exception_ptr &error)
{
    listeners.deliver([&](const auto &fn) {
        try {
            fn(event);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    });
}

// Before-rollback listeners, unless delivering them already (a listener
// that rolls back itself does not hear its own "before" again).
void PgSession::Impl::notifyBefore(TransactionEvent event, std::exception_ptr &error)
{
    if (deliveringBeforeRollback > 0)
        return;
    ++deliveringBeforeRollback;
    notify(event, error);
    --deliveringBeforeRollback;
}

void PgSession::Impl::commit()
{
    checkThread();
    if (!conn && lost) {
        // The transaction went with the connection: a commit must not look
        // as if it saved anything.
        if (!lostWork)
            return;
        lostWork = false;
        throwLostWork(
            QStringLiteral("Endringene ble ikke lagret: forbindelsen til databasen ble brutt mens "
                           "transaksjonen var åpen (sesjon «%1»), og det som ikke var lagret, er "
                           "tapt. Gjør arbeidet på nytt."),
            where(QStringLiteral("Commit")));
    }
    const bool open = inTransaction();
    std::exception_ptr listenerError;
    try {
        traced(QStringLiteral("COMMIT"), QStringLiteral("Commit"), [this] { commitNow(); });
    } catch (const DatabaseError &e) {
        // A commit the server refused has rolled the transaction back.
        if (open && e.kind() != DbErrorKind::ConnectionLost && conn && !inTransaction())
            notify(TransactionEvent::AfterRollback, listenerError);
        throw;
    }
    if (open)
        notify(TransactionEvent::AfterCommit, listenerError);
    rethrow(listenerError);
}

void PgSession::Impl::rollback()
{
    checkThread();
    if (!conn && lost) {
        // The server rolled it back when the connection went.
        lostWork = false;
        return;
    }
    bool open = inTransaction();
    std::exception_ptr listenerError;
    if (open) {
        notifyBefore(TransactionEvent::BeforeRollback, listenerError);
        // A listener may have ended the transaction itself (and told the
        // others), or lost the connection (its error says so).
        open = conn && inTransaction();
        if (!conn)
            rethrow(listenerError);
    }
    traced(QStringLiteral("ROLLBACK"), QStringLiteral("Rollback"), [this] { rollbackNow(); });
    if (open)
        notify(TransactionEvent::AfterRollback, listenerError);
    rethrow(listenerError);
}

void PgSession::Impl::savepoint(const QString &name)
{
    traced(QStringLiteral("SAVEPOINT ") + name, QStringLiteral("Savepoint"),
           [&] { savepointNow(name); });
}

void PgSession::Impl::rollbackToSavepoint(const QString &name)
{
    checkThread();
    std::exception_ptr listenerError;
    if (inTransaction()) {
        notifyBefore(TransactionEvent::BeforeRollbackToSavepoint, listenerError);
        if (!conn)
            rethrow(listenerError);
    }
    traced(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, QStringLiteral("RollbackToSavepoint"),
           [&] { rollbackToSavepointNow(name); });
    notify(TransactionEvent::AfterRollbackToSavepoint, listenerError);
    rethrow(listenerError);
}

void PgSession::Impl::releaseSavepoint(const QString &name)
{
    checkThread();
    traced(QStringLiteral("RELEASE SAVEPOINT ") + name, QStringLiteral("ReleaseSavepoint"),
           [&] { releaseSavepointNow(name); });
}

void PgSession::Impl::commitNow()
{
    checkUsable();
    // A transaction the server ended while it stood idle (the user's idle
    // limit) is said to be so before a COMMIT goes into the closed
    // connection, where its reason would be lost.
    if (inTransaction() && !readerTransaction)
        readyForStatement(QStringLiteral("COMMIT"));
    readerTransaction = false;
    if (!inTransaction())
        return;
    try {
        runInternal({pg::kCommit}, QStringLiteral("COMMIT"));
    } catch (const DatabaseError &e) {
        if (e.kind() == DbErrorKind::ConnectionLost && !conn) {
            // The COMMIT went out and no answer came back: the server may
            // have committed or not, and only a fresh look can tell. Saying
            // "rolled back, do it again" could have the work done twice. The
            // transaction is over either way, so nothing is refused after.
            lostWork = false;
            throw connectionLostError(
                e,
                QStringLiteral("Forbindelsen til databasen ble brutt mens endringene ble lagret "
                               "(sesjon «%1»), og det er uvisst om endringene ble lagret. Les "
                               "dataene inn på nytt og se etter før du gjør arbeidet på nytt.")
                    .arg(module),
                e.detail());
        }
        // A failed commit (a deferred constraint) has rolled back.
        if (conn && inTransaction())
            runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
        if (conn)
            reapplySettings();
        throw;
    }
    settingsChangedInTransaction = false;
}

void PgSession::Impl::rollbackNow()
{
    checkUsable();
    readerTransaction = false;
    if (!inTransaction())
        return;
    runInternal({pg::kRollback}, QStringLiteral("ROLLBACK"));
    reapplySettings();
}

void PgSession::Impl::beginTransaction()
{
    readyForStatement();
    readerTransaction = false;
    if (!inTransaction())
        runInternal({pg::kBegin}, QStringLiteral("BEGIN"));
}

void PgSession::Impl::beginReadOnlyTransaction()
{
    readyForStatement();
    // SET TRANSACTION READ ONLY would not do: every statement inside a
    // transaction runs in a savepoint, and releasing it ends the setting.
    if (inTransaction())
        throw EKavError(QStringLiteral("Søket må kjøres i en transaksjon som bare leser, men "
                                       "økta har alt en åpen transaksjon."),
                        QStringLiteral("PgSession.beginReadOnlyTransaction"));
    runInternal({pg::kBeginReadOnly}, QStringLiteral("BEGIN READ ONLY"));
}

void PgSession::Impl::savepointNow(const QString &name)
{
    readyForStatement();
    readerTransaction = false;
    const QString sql = QStringLiteral("SAVEPOINT ") + quoteIdentifier(normaliseIdentifier(name));
    // Not wrapped in the statement savepoint: releasing that would release this one too.
    if (!inTransaction())
        runInternal({pg::kBegin}, QStringLiteral("BEGIN"));
    runText(sql, QStringLiteral("Savepoint"));
}

void PgSession::Impl::rollbackToSavepointNow(const QString &name)
{
    runOnNamedSavepoint(QStringLiteral("ROLLBACK TO SAVEPOINT "), name,
                        QStringLiteral("RollbackToSavepoint"));
    if (settingsChangedInTransaction)
        reapplySettings();
}

void PgSession::Impl::releaseSavepointNow(const QString &name)
{
    runOnNamedSavepoint(QStringLiteral("RELEASE SAVEPOINT "), name,
                        QStringLiteral("ReleaseSavepoint"));
}

void PgSession::Impl::runOnNamedSavepoint(const QString &command, const QString &name,
                                          const QString &op)
{
    checkUsable();
    readerTransaction = false;
    const QString sql = command + quoteIdentifier(normaliseIdentifier(name));
    if (!inTransaction()) {
        // As Oracle: the savepoint was never set in this transaction.
        DatabaseError::Data d;
        d.kind = DbErrorKind::StatementBug;
        d.sqlState = QStringLiteral("3B001");
        d.serverMessage =
            QStringLiteral("savepoint \"%1\" does not exist").arg(normaliseIdentifier(name));
        d.statement = sql;
        d.origin = where(op);
        throw DatabaseError(std::move(d));
    }
    // An unknown name would abort the transaction: guard it with the
    // statement savepoint, which a successful rollback to (or release of) an
    // earlier savepoint removes by itself.
    runInternal({pg::kSavepoint}, QStringLiteral("SAVEPOINT"));
    try {
        runText(sql, op);
    } catch (const DatabaseError &e) {
        if (e.kind() != DbErrorKind::ConnectionLost && conn)
            runInternal({pg::kRollbackToSavepoint, pg::kRelease},
                        QStringLiteral("ROLLBACK TO SAVEPOINT"));
        throw;
    }
}

void PgSession::Impl::setSessionSetting(const QString &name, const QString &value)
{
    readyForStatement();
    const bool inTx = inTransaction();
    SqlStatement st(QStringLiteral("select set_config($1, coalesce($2, ''), false)"),
                    where(QStringLiteral("SetSessionSetting")));
    st.arg(name).arg(value).setTransactionUse(TransactionUse::Reads);
    execute(st);
    if (!standardStrings(conn.get())) {
        // Every quoted literal this client writes depends on it: put it back.
        SqlStatement back(
            QStringLiteral("select set_config('standard_conforming_strings', 'on', false)"),
            where(QStringLiteral("SetSessionSetting")));
        back.setTransactionUse(TransactionUse::Reads);
        execute(back);
        DatabaseError::Data d;
        d.kind = DbErrorKind::StatementBug;
        d.serverMessage =
            QStringLiteral("standard_conforming_strings må stå på: tekstverdiene i spørringene "
                           "er skrevet for det.");
        d.statement = st.text();
        d.origin = st.origin();
        throw DatabaseError(std::move(d));
    }
    bool found = false;
    for (auto &s : sticky)
        if (s.first == name) {
            s.second = value;
            found = true;
        }
    if (!found)
        sticky.append({name, value});
    if (inTx)
        settingsChangedInTransaction = true;
}

void PgSession::Impl::reapplySettings()
{
    if (sticky.isEmpty())
        return;
    QString sql = QStringLiteral("select ");
    SqlStatement st;
    int n = 0;
    for (qsizetype i = 0; i < sticky.size(); ++i) {
        if (n)
            sql += QStringLiteral(", ");
        sql += QStringLiteral("set_config($%1, coalesce($%2, ''), false)").arg(n + 1).arg(n + 2);
        n += 2;
    }
    st = SqlStatement(sql, where(QStringLiteral("ReapplySettings")));
    for (const auto &s : std::as_const(sticky))
        st.arg(s.first).arg(s.second);
    st.setTransactionUse(TransactionUse::Reads);
    execute(st);
    if (!inTransaction())
        settingsChangedInTransaction = false;
}

// ---------------------------------------------------------------------------

PgSession::PgSession() : d(std::make_unique<Impl>())
{
    d->self = this;
}

PgSession::PgSession(LogonData logon) : PgSession()
{
    d->logon = std::move(logon);
}

PgSession::~PgSession()
{
    // Closing without commit: only a normal logoff (disconnect) commits.
    if (d) {
        if (isInUse())
            // Freed under an operation of its own: what follows would touch
            // freed memory. An owner that can be let go from inside a wait
            // frees the session through whenNotInUse.
            qFatal("PgSession: the session \"%s\" was destroyed while in use",
                   qUtf8Printable(d->module));
        d->close();
        d->notifySession(SessionEvent::Destroyed);
    }
}

PgSession::PgSession(PgSession &&other) noexcept : d(std::move(other.d))
{
    if (d)
        d->self = this;
}

PgSession &PgSession::operator=(PgSession &&other) noexcept
{
    if (this != &other) {
        if (d) {
            d->close();
            d->notifySession(SessionEvent::Destroyed);
        }
        d = std::move(other.d);
        if (d)
            d->self = this;
    }
    return *this;
}

static PgSession::Impl &impl(const std::unique_ptr<PgSession::Impl> &d)
{
    KAV_ASSERT(d, "PgSession: the session was moved away");
    return *d;
}

PgSession::InUse::InUse(PgSession &session) : m_impl(&impl(session.d))
{
    std::lock_guard lock(m_impl->useMutex);
    ++m_impl->uses;
}

PgSession::InUse::~InUse()
{
    std::vector<std::function<void()>> then;
    {
        std::lock_guard lock(m_impl->useMutex);
        if (--m_impl->uses > 0 || m_impl->whenNotInUse.empty())
            return;
        then.swap(m_impl->whenNotInUse);
    }
    // The session may be gone after the first of these: nothing of it is
    // touched any more.
    for (const auto &call : then) {
        try {
            call();
        } catch (...) {
            // Called from a destructor, after the operation's own outcome.
        }
    }
}

bool PgSession::isInUse() const
{
    if (!d)
        return false;
    std::lock_guard lock(d->useMutex);
    return d->uses > 0;
}

void PgSession::whenNotInUse(std::function<void()> then)
{
    if (!then)
        return;
    if (d) {
        std::lock_guard lock(d->useMutex);
        if (d->uses > 0) {
            d->whenNotInUse.push_back(std::move(then));
            return;
        }
    }
    then();
}

const LogonData &PgSession::logon() const
{
    return impl(d).logon;
}

void PgSession::setLogon(LogonData logon)
{
    KAV_ASSERT(!impl(d).conn, "PgSession::setLogon: the session is connected");
    d->logon = std::move(logon);
}

const PgSessionEvents &PgSession::events() const
{
    return impl(d).events;
}
void PgSession::setEvents(PgSessionEvents events)
{
    impl(d).events = std::move(events);
}
QString PgSession::defaultModuleName()
{
    return QStringLiteral("kav");
}

QString PgSession::moduleName() const
{
    return impl(d).module;
}

void PgSession::setModuleName(const QString &name)
{
    const InUse use(*this);
    impl(d).module = name;
    if (d->conn)
        d->setSessionSetting(QStringLiteral("application_name"), name);
}

bool PgSession::showsSqlWaitCursor() const
{
    return impl(d).sqlWaitCursor;
}
void PgSession::setShowsSqlWaitCursor(bool on)
{
    impl(d).sqlWaitCursor = on;
}

void PgSession::connect()
{
    connect(std::stop_token(), {});
}

void PgSession::connect(std::stop_token stop)
{
    connect(std::move(stop), {});
}

void PgSession::connect(std::stop_token stop, PgLogonSteps steps)
{
    const InUse use(*this);
    impl(d).connect(std::move(stop), steps);
}
void PgSession::disconnect()
{
    const InUse use(*this);
    impl(d).disconnect();
}

void PgSession::setConnected(bool on)
{
    if (on)
        connect();
    else
        disconnect();
}

void PgSession::changePassword(const QString &newPassword)
{
    const InUse use(*this);
    Impl &s = impl(d);
    s.checkUsable();
    KAV_ASSERT(!s.inTransaction(), "PgSession::changePassword: commit or roll back first");
    const QByteArray user = QByteArray(PQuser(s.conn.get()));
    const QString shown =
        QStringLiteral("ALTER ROLE %1 PASSWORD ***").arg(quoteIdentifier(QString::fromUtf8(user)));
    s.traced(shown, QStringLiteral("ChangePassword"), [&] {
        // The algorithm is named: asking the server for its default would need a plain PQexec.
        char *verifier = PQencryptPasswordConn(s.conn.get(), newPassword.toUtf8().constData(),
                                               user.constData(), "scram-sha-256");
        if (!verifier)
            s.throwFor(nullptr, shown, s.where(QStringLiteral("ChangePassword")));
        char *literal = PQescapeLiteral(s.conn.get(), verifier, std::strlen(verifier));
        PQfreemem(verifier);
        if (!literal)
            s.throwFor(nullptr, shown, s.where(QStringLiteral("ChangePassword")));
        const QString sql =
            QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                .arg(quoteIdentifier(QString::fromUtf8(user)), QString::fromUtf8(literal));
        PQfreemem(literal);
        try {
            s.runText(sql, QStringLiteral("ChangePassword"));
        } catch (const DatabaseError &e) {
            // The statement would show the verifier: report it without.
            DatabaseError::Data data{e.kind(), e.sqlState(), e.serverMessage(), e.detail(),
                                     e.hint(), shown,        e.origin()};
            throw DatabaseError(std::move(data));
        }
    });
    s.logon.password = newPassword;
}

bool PgSession::isConnected() const
{
    return d && d->conn;
}

bool PgSession::connectionLost() const
{
    return d && !d->conn && d->lost;
}

bool PgSession::checkConnection()
{
    if (!d || !d->conn)
        return false;
    const InUse use(*this);
    // Only asks: a connection the server has closed is not replaced here.
    if (d->owner.load() == std::this_thread::get_id() && !d->busy && !d->inTransaction() &&
        d->peerClosed()) {
        d->workAtStart = false;
        d->markLost();
        d->close();
        d->fireChanged();
        return false;
    }
    try {
        SqlStatement st(QStringLiteral("select 1"), QStringLiteral("PgSession.CheckConnection"));
        st.setTransactionUse(TransactionUse::Reads);
        d->execute(st);
        return true;
    } catch (...) {
        // Any failure means "not sound"; the caller only asks yes or no.
        return false;
    }
}

PgSession PgSession::cloneUnconnected() const
{
    PgSession s(impl(d).logon);
    s.d->events = d->events;
    s.d->module = d->module;
    s.d->sqlWaitCursor = d->sqlWaitCursor;
    return s;
}

void PgSession::adoptCatalogAnswers(const PgSession &other)
{
    if (!isConnected() || !other.isConnected() || &other == this)
        return;
    Impl &mine = impl(d);
    const Impl &theirs = impl(other.d);
    if (mine.argumentlessKnown || !theirs.argumentlessKnown)
        return;
    // The same database on the same server: the same catalog.
    const auto same = [&](char *(*part)(const PGconn *)) {
        return qstrcmp(part(mine.conn.get()), part(theirs.conn.get())) == 0;
    };
    if (!same(&PQhost) || !same(&PQport) || !same(&PQdb))
        return;
    mine.argumentless = theirs.argumentless;
    mine.argumentlessKnown = true;
}

PgResult PgSession::execute(const SqlStatement &statement)
{
    const InUse use(*this);
    return impl(d).execute(statement);
}

PgResult PgSession::execute(const QString &sql, const QString &origin)
{
    const InUse use(*this);
    return impl(d).execute(SqlStatement(sql, origin));
}

qint64 PgSession::executeRowsProcessed(const SqlStatement &statement)
{
    return execute(statement).rowsProcessed();
}

PgResult PgSession::call(const ServerCall &call)
{
    const InUse use(*this);
    return impl(d).call(call, nullptr);
}

PgResult PgSession::openReadCursor(const SqlStatement &declare, const SqlStatement &fetch,
                                   bool readOnly, bool thenCommit, bool *wrote)
{
    const InUse use(*this);
    return impl(d).openReadCursor(declare, fetch, readOnly, thenCommit, wrote);
}

bool PgSession::inReaderTransaction() const
{
    return d && d->readerTransaction && d->inTransaction();
}

void PgSession::endReadTransaction(const SqlStatement &closeFirst)
{
    const InUse use(*this);
    impl(d).closeReader(closeFirst.text().isEmpty() ? nullptr : &closeFirst);
}

void PgSession::fetchEach(const SqlStatement &fetch, int rows,
                          const std::function<void(PgResult)> &take)
{
    const InUse use(*this);
    impl(d).fetchStream(fetch, rows, take);
}

void PgSession::readAhead()
{
    if (d && d->conn && d->owner.load() == std::this_thread::get_id())
        PQconsumeInput(d->conn.get());
}

quint64 PgSession::roundTripCount() const
{
    return d ? d->roundTrips : 0;
}

std::optional<QList<ColumnInfo>> PgSession::knownColumns(const QString &text) const
{
    if (!d)
        return std::nullopt;
    d->checkThread();
    const auto it = d->plans.constFind(text);
    if (it == d->plans.constEnd() || (*it)->columns.isEmpty())
        return std::nullopt;
    return (*it)->columns;
}

void PgSession::prefetch(const QList<SqlStatement> &reads)
{
    const InUse use(*this);
    impl(d).prefetch(reads);
}

void PgSession::dropPrefetched()
{
    const InUse use(*this);
    impl(d).dropPrefetched();
}

std::optional<PgNotification> PgSession::waitForNotification(std::chrono::milliseconds timeout)
{
    const InUse use(*this);
    Impl &s = impl(d);
    s.checkUsable();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!PQconsumeInput(s.conn.get()) || PQstatus(s.conn.get()) == CONNECTION_BAD)
            s.throwLost(
                s.errorData(nullptr, QString(), s.where(QStringLiteral("WaitForNotification"))));
        if (PGnotify *n = PQnotifies(s.conn.get())) {
            PgNotification out{QString::fromUtf8(n->relname), QString::fromUtf8(n->extra),
                               n->be_pid};
            PQfreemem(n);
            return out;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{};
        p.fd = PQsocket(s.conn.get());
        p.events = POLLIN;
        ::poll(&p, 1, int(std::min<qint64>(left.count(), 60000)));
    }
}

void PgSession::beginTransaction()
{
    const InUse use(*this);
    impl(d).beginTransaction();
}
void PgSession::beginReadOnlyTransaction()
{
    const InUse use(*this);
    impl(d).beginReadOnlyTransaction();
}
void PgSession::commit()
{
    const InUse use(*this);
    impl(d).commit();
}
void PgSession::rollback()
{
    const InUse use(*this);
    impl(d).rollback();
}
void PgSession::savepoint(const QString &name)
{
    const InUse use(*this);
    impl(d).savepoint(name);
}
void PgSession::rollbackToSavepoint(const QString &name)
{
    const InUse use(*this);
    impl(d).rollbackToSavepoint(name);
}
void PgSession::releaseSavepoint(const QString &name)
{
    const InUse use(*this);
    impl(d).releaseSavepoint(name);
}

int PgSession::addTransactionListener(std::function<void(TransactionEvent)> listener)
{
    KAV_ASSERT(listener, "PgSession::addTransactionListener: no listener");
    return impl(d).listeners.add(std::move(listener));
}

int PgSession::addSessionListener(std::function<void(PgSession &, SessionEvent)> listener)
{
    KAV_ASSERT(listener, "PgSession::addSessionListener: no listener");
    return impl(d).sessionListeners.add(std::move(listener));
}

void PgSession::removeSessionListener(int id) const
{
    if (!d)
        return;
    d->sessionListeners.remove(id);
}

void PgSession::removeTransactionListener(int id)
{
    if (d)
        d->listeners.remove(id);
}
bool PgSession::inTransaction() const
{
    return impl(d).inTransaction();
}

bool PgSession::uncommittedWorkLost()
{
    if (!connectionLost() && inTransaction()) {
        try {
            hasUncommittedWork();
        } catch (const std::exception &) {
            // A lost connection is the session's to know now.
        }
    }
    return connectionLost() && hasUncommittedWork();
}

bool PgSession::hasUncommittedWork()
{
    if (d && !d->conn && d->lost && d->lostWork)
        return true;
    if (!impl(d).inTransaction())
        return false;
    const InUse use(*this);
    SqlStatement st(QStringLiteral("select pg_current_xact_id_if_assigned() is not null"),
                    QStringLiteral("PgSession.HasUncommittedWork"));
    return d->execute(st).scalar(false).toBool();
}

void PgSession::setSessionSetting(const QString &name, const QString &value)
{
    const InUse use(*this);
    impl(d).setSessionSetting(name, value);
}

QString PgSession::sessionSetting(const QString &name)
{
    const InUse use(*this);
    SqlStatement st(QStringLiteral("select current_setting($1, true)"),
                    QStringLiteral("PgSession.SessionSetting"));
    st.arg(name);
    return impl(d).execute(st).scalar().toString();
}

void PgSession::setCurrentSchema(const QString &schema)
{
    const InUse use(*this);
    Impl &s = impl(d);
    s.readyForStatement();
    const QString name = normaliseIdentifier(schema);
    if (s.basePath.isEmpty()) {
        // The shared schemas: the path the session had before it first changed
        // it, which is the one it logged on with unless set since.
        for (const auto &st : std::as_const(s.sticky))
            if (st.first == QLatin1String("search_path"))
                s.basePath = st.second;
        if (s.basePath.isEmpty())
            s.basePath = QString::fromLatin1(pg::kSearchPath);
    }
    QStringList path{quoteIdentifier(name)};
    for (const QString &entry : sql::splitSearchPath(s.basePath))
        if (sql::searchPathEntryName(entry) != name)
            path.append(entry);
    s.setSessionSetting(QStringLiteral("search_path"), path.join(QStringLiteral(", ")));
}

QString PgSession::currentSchema()
{
    const InUse use(*this);
    return execute(QStringLiteral("select current_schema()"),
                   QStringLiteral("PgSession.CurrentSchema"))
        .scalar()
        .toString();
}

int PgSession::backendPid() const
{
    return d && d->conn ? PQbackendPID(d->conn.get()) : 0;
}

QString PgSession::databaseName() const
{
    return d && d->conn ? QString::fromUtf8(PQdb(d->conn.get())) : QString();
}

std::shared_ptr<PgCancelHandle> PgSession::cancelHandle() const
{
    return impl(d).cancel;
}
std::thread::id PgSession::ownerThread() const
{
    return impl(d).owner.load();
}

void PgSession::claimThread()
{
    Impl &s = impl(d);
    std::thread::id none;
    const std::thread::id me = std::this_thread::get_id();
    if (s.owner.load() == me)
        return;
    if (!s.owner.compare_exchange_strong(none, me))
        throw EKavInternalError(
            QStringLiteral("Databasesesjonen «%1» er i bruk av en annen tråd.").arg(s.module),
            QStringLiteral("PgSession.ClaimThread"));
}

void PgSession::releaseThread()
{
    Impl &s = impl(d);
    std::thread::id me = std::this_thread::get_id();
    s.owner.compare_exchange_strong(me, std::thread::id());
}

void PgSession::Impl::takeBackLoan()
{
    const std::thread::id me = std::this_thread::get_id();
    if (lender.load() != me)
        return;
    // Ended before waiting, so a use of the session while waiting cannot
    // start a second wait.
    const std::function<void()> wait = std::move(waitForBorrower);
    waitForBorrower = nullptr;
    lender.store(std::thread::id());
    if (wait)
        wait();
    std::thread::id none;
    if (!owner.compare_exchange_strong(none, me) && owner.load() != me)
        throw EKavInternalError(
            QStringLiteral("Databasesesjonen «%1» er i bruk av en annen tråd.").arg(module),
            QStringLiteral("PgSession.TakeBackLoan"));
}

void PgSession::lendThread(std::function<void()> waitForBorrower)
{
    Impl &s = impl(d);
    const std::thread::id me = std::this_thread::get_id();
    if (s.owner.load() != me)
        throw EKavInternalError(
            QStringLiteral("Databasesesjonen «%1» kan bare lånes ut av tråden som eier den.")
                .arg(s.module),
            QStringLiteral("PgSession.LendThread"));
    s.waitForBorrower = std::move(waitForBorrower);
    s.lender.store(me);
    releaseThread();
}

void PgSession::takeBackLoan()
{
    const InUse use(*this);
    impl(d).takeBackLoan();
}

bool PgSession::lentOut() const
{
    return d && d->lender.load() == std::this_thread::get_id();
}

} // namespace kav
