#pragma once

#include "Platform/KavSavepoint.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/SqlStatement.h"

#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kav {

class PgLogonAhead; // Platform/PgLogonAhead.h
class PgLogonGate;  // Platform/PgLogonGate.h
class PgSession;
class ServerCall;

// Logon data: user/password@database. `database` names a libpq service
// (pg_service.conf) or is `host[:port]/dbname`, where host may be a socket
// folder ("/run/postgresql:5433/kav") or a bracketed IPv6 address
// ("[::1]:5433/kav"); empty means libpq's defaults (PGHOST, PGSERVICE, ...).
// An empty password leaves it to libpq's password file and environment.
// This is the one place that reads and writes the logon text.
struct LogonData
{
    QString user;
    QString password;
    QString database;

    // Splits "user/password@database" as the command line gives it: user up to
    // the first "/", password up to the first "@" after it, database after that.
    // False (and `out` untouched) unless both separators are there in that order.
    // So a password may hold "/" but not "@": "anne/p@ss@db" is password "p"
    // and database "ss@db".
    static bool parse(const QString &logon, LogonData &out);
    // "user/password@database" (nothing left out when a part is empty).
    QString toString() const;

    // The libpq connection keywords the logon stands for, in this order:
    // "user" and "password" when given; then from `database` (trimmed) either
    // "service", or those of "host", "port" and "dbname" that are given. A
    // port is only split off a host with a single colon or in brackets, so an
    // unbracketed IPv6 address stays whole.
    QList<std::pair<QByteArray, QString>> connectionParameters() const;
};

// Breaks the running call of one session from any thread (PQcancel). Made
// when the session connects; it stays valid (and harmless) after the session
// disconnects or goes, so a monitor thread may keep it.
class PgCancelHandle
{
public:
    virtual ~PgCancelHandle() = default;
    // Asks the server to cancel the session's current statement. False when the
    // session is not connected or the request could not be sent. A cancel with
    // no statement running has no effect on later statements.
    virtual bool cancel() = 0;
    // The server process id of the connection (0 when not connected), for
    // pg_blocking_pids(); readable from any thread.
    virtual int backendPid() const = 0;
    virtual bool isConnected() const = 0;
};

// A NOTIFY received on a channel the session listens to ("listen x").
struct PgNotification
{
    QString channel;
    QString payload;
    int senderPid = 0;
};

// Logon events, copied to clones, so that a clone logs on as its original does.
struct PgSessionEvents
{
    std::function<void(PgSession &)> beforeLogon; // before connecting
    std::function<void(PgSession &)> afterLogon;  // after connecting (e.g. set the language)
    std::function<void(PgSession &)> changed;     // the connected state changed (also on loss)
};

// What a transaction listener hears (PgSession::addTransactionListener).
enum class TransactionEvent {
    BeforeRollback,            // rollback() is about to roll back an open transaction
    AfterRollback,             // rolled back: by rollback(), or by a commit the server refused
    BeforeRollbackToSavepoint, // rollbackToSavepoint() is about to run
    AfterRollbackToSavepoint,  // rolled back to the savepoint
    AfterCommit                // commit() committed an open transaction
};

// What a session listener hears (PgSession::addSessionListener).
enum class SessionEvent {
    Connected,    // logged on: by connect(), and again after a logoff or a lost connection
    Disconnected, // logged off, or the connection was lost
    Destroyed     // the session goes (destructor, or replaced by a move assignment)
};

// What a logon says on its way, and where it may be held.
struct PgLogonSteps
{
    // Called on the logon's thread once the server process has answered the
    // logon's first message (asking for the password, or letting the user
    // in), before the logon goes on; not called when the server refuses it
    // at once or does not answer.
    std::function<void()> serverAnswered;
    // Where the logon waits before it reads that answer (PgLogonGate).
    std::shared_ptr<PgLogonGate> gate;
    // A logon begun ahead with this session's logon (PgLogonAhead), taken
    // over instead of beginning one when it was begun with the same
    // parameters; not with a gate.
    std::shared_ptr<PgLogonAhead> ahead;
};

// One PostgreSQL connection with the transaction behaviour of an Oracle
// session. Move-only; owns its PGconn (closed in the destructor).
//
// TRANSACTION RULE
//  - A statement that only reads (SELECT/VALUES/TABLE/SHOW/EXPLAIN without FOR
//    UPDATE/SHARE and without a data-modifying WITH) runs in autocommit when no
//    transaction is open, and inside the transaction when one is. So a session
//    that has only read never sits idle in a transaction holding locks; as each
//    Oracle statement sees committed data as of its start, reads see the same.
//  - Any other statement (INSERT, UPDATE, DELETE, MERGE, CALL, SELECT ... FOR
//    UPDATE, LOCK, DDL, server calls, translated anonymous blocks) opens a
//    transaction when none is open ("BEGIN" sent in the same round trip). A
//    SqlStatement can override the choice (TransactionUse), e.g. a SELECT of a
//    server function that writes must say Writes. beginTransaction() and
//    savepoint() open one explicitly. A transaction opened by a statement that
//    wrote nothing (no transaction id assigned: an UPDATE of no rows, a server
//    call that only read) is committed at once, in the same call; LOCK and
//    DECLARE of a cursor without hold keep it open. DECLARE ... WITH HOLD,
//    FETCH, MOVE and CLOSE count as reads. So a transaction is open exactly when there is work (or row
//    locks) to lose, as with Oracle's transaction id.
//  - A server procedure that commits by itself must run outside a transaction:
//    call it with ServerCall::setReadOnly(true) while none is open.
//  - The transaction lasts until commit() or rollback(). DDL does not commit
//    implicitly (PostgreSQL DDL is transactional).
//  - Inside a transaction every statement runs between "SAVEPOINT" and "RELEASE"
//    (pipelined: one round trip): a failed statement undoes only itself and the
//    transaction goes on. A failed statement that opened the transaction leaves
//    none open.
//  - disconnect() (normal logoff) commits pending work; the destructor, a lost
//    connection and a failed commit lose it.
//  - Session settings (setSessionSetting: search_path, role, kav.nls_language,
//    DateStyle, ...) survive a rollback: made outside a transaction they are
//    plain session settings; made inside one they are re-applied after a
//    rollback or rollback to savepoint.
//  - Texts "commit", "rollback", "savepoint x", "rollback to [savepoint] x"
//    sent through execute() go to the operations below, and a plain
//    "set name = value" to setSessionSetting().
//  - One statement per text: statements go through the extended protocol,
//    which takes no "a; b" scripts.
//
// THREADS
//  A session is used by one thread at a time: the thread that made it, until it
//  hands the session over (releaseThread() there, claimThread() on the other
//  thread, or a ThreadClaim). Use from any other thread throws EKavInternalError.
//  Only cancelHandle() crosses threads.
class PgSession
{
public:
    PgSession();
    explicit PgSession(LogonData logon);
    ~PgSession();
    PgSession(PgSession &&) noexcept;
    PgSession &operator=(PgSession &&) noexcept;
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // --- logon ------------------------------------------------------------
    const LogonData &logon() const;
    void setLogon(LogonData logon); // only while disconnected
    const PgSessionEvents &events() const;
    void setEvents(PgSessionEvents events);
    // The module name, sent as application_name (changed at once when connected).
    QString moduleName() const;
    // A new session's module name.
    static QString defaultModuleName();
    void setModuleName(const QString &name);
    // Whether statements of this session show the SQL-wait cursor (the UI's
    // wait hook reads it; the session itself does nothing with it).
    bool showsSqlWaitCursor() const;
    void setShowsSqlWaitCursor(bool on);

    // Connects (beforeLogon, connect, afterLogon, changed). Throws DatabaseError
    // of kind ConnectionFailed naming the database and user on failure (also
    // when a server address does not answer within 10 seconds). A session that
    // is connected already is left as it is. The connection brings its own
    // search path (kav_museum, kav_metadata, "$user", public, oracle), ISO
    // dates and standard strings, whatever the database or role sets.
    void connect();
    // Same, broken off when `stop` is requested (from any thread): throws
    // DatabaseError of kind Cancelled at once. For a thread that must end
    // promptly even while its server does not answer.
    void connect(std::stop_token stop);
    // Same, told of and held at the logon's steps.
    void connect(std::stop_token stop, PgLogonSteps steps);
    // Normal logoff: commits pending work, then closes. A commit that fails
    // still closes the connection and throws.
    void disconnect();
    // Connect or disconnect.
    void setConnected(bool on);
    // Changes the logged-on user's password. Only a SCRAM verifier made here
    // goes to the server, never the password itself; the trace shows "***".
    // Not inside a transaction (asserted). Updates logon().password.
    void changePassword(const QString &newPassword);
    // Local state only (no round trip): false after a lost connection.
    bool isConnected() const;
    // The connection was lost (not logged off). The next statement logs on
    // again with the same logon (events included) and session settings; a
    // connection the server closed while the session was idle is found
    // before a statement is sent, and replaced the same way. Work of a
    // transaction open at the loss is lost and never replayed: the error of
    // the loss says so, and statements are refused until commit() (which
    // says that nothing was saved) or rollback() ends that transaction.
    bool connectionLost() const;
    // Asks the server ("select 1"); false on any error, never throws.
    bool checkConnection();
    // A new, unconnected session with the same logon, events, module name and
    // wait-cursor flag. Roles and current schema are the caller's business.
    PgSession cloneUnconnected() const;
    // Takes what `other` has asked the catalog on its connection (which
    // server functions are called without arguments) when both sessions are
    // connected to the same database and this one has not asked yet, so that
    // a second session of a program does not ask again. Both sessions on the
    // calling thread; what is taken is a copy.
    void adoptCatalogAnswers(const PgSession &other);

    // Listeners of the session's life: whoever keeps track of sessions (the
    // session monitor) follows connects, logoffs, lost connections and the
    // session's end whichever road they come by. Called on the thread using
    // the session (the destroying thread for Destroyed), in the order added,
    // after the change; a listener must not throw (an error is dropped: the
    // change has happened) and must not use the session on Destroyed. Add and
    // remove from any thread; a listener removed during a delivery is not
    // called after. A move takes the listeners along.
    int addSessionListener(std::function<void(PgSession &, SessionEvent)> listener);
    void removeSessionListener(int id) const; // unknown ids are ignored

    // --- statements -------------------------------------------------------
    // Runs one statement (Oracle forms translated first, see OracleSql.h) and
    // returns its whole result. Throws DatabaseError.
    PgResult execute(const SqlStatement &statement);
    // Same, for texts without binds.
    PgResult execute(const QString &sql, const QString &origin = QString());
    // Rows processed by the statement.
    qint64 executeRowsProcessed(const SqlStatement &statement);
    // A server routine (package = schema); see ServerCall.
    PgResult call(const ServerCall &call);

    // --- a reader's own read transaction ----------------------------------
    // BEGIN (READ ONLY when `readOnly`), `declare` (a DECLARE CURSOR) and
    // `fetch` (its first FETCH) in one round trip, with no statement
    // savepoints; answers the fetch's rows. No transaction may be open
    // (EKavInternalError). On any failure the transaction is rolled back and
    // the error thrown as execute() throws it, the session usable again.
    // Until something else runs in the transaction (any statement not marked
    // SqlStatement::setReaderRead, a savepoint, a server call, a commit or
    // rollback), it is the reader's own: its marked reads go without the
    // statement savepoint, and a failed one rolls the transaction back.
    // With `thenCommit`, COMMIT goes in the same round trip after the FETCH:
    // the transaction (and a cursor without hold) is over when this returns,
    // which is all a reader needs when the FETCH answers fewer rows than it
    // asked for; otherwise the reader starts again without it. With `wrote`
    // (without `thenCommit`), whether the transaction has written anything
    // so far (pg_current_xact_id_if_assigned()) is asked after the FETCH in
    // the same round trip and set there: a reader whose FETCH answered fewer
    // rows than it asked for then knows whether its text wrote, without
    // asking again before it commits. With both, the COMMIT goes only if
    // nothing was written: a statement before it in the same round trip
    // fails once the transaction has a transaction id, which skips the
    // COMMIT. Then the transaction is rolled back, `wrote` is set and no rows
    // are answered (the text ran, and nothing of it is kept: a reader that
    // must leave what its text wrote to its caller runs it again without
    // `thenCommit`); otherwise `wrote` is cleared and all is as with
    // `thenCommit` alone.
    PgResult openReadCursor(const SqlStatement &declare, const SqlStatement &fetch,
                            bool readOnly = false, bool thenCommit = false, bool *wrote = nullptr);
    // The open transaction is a reader's own, as above (local state).
    bool inReaderTransaction() const;
    // Commits the reader's own transaction (asserted), `closeFirst` (a CLOSE,
    // when its text is not empty) and COMMIT in one round trip. The commit
    // listeners hear AfterCommit; when the CLOSE fails, the transaction (which
    // only read) is rolled back instead, and they hear AfterRollback.
    void endReadTransaction(const SqlStatement &closeFirst = SqlStatement());
    // Runs `fetch` (a FETCH of `rows` rows) again and again until it answers
    // fewer rows, handing each result to `take`; the next FETCH is sent
    // before `take` gets the rows of the one before, so the server reads on
    // meanwhile. `take` must not use the session. Fails as execute() does.
    void fetchEach(const SqlStatement &fetch, int rows, const std::function<void(PgResult)> &take);
    // Inside fetchEach's `take`: takes in what has arrived of the next
    // answer, without waiting, so the server never waits for room in the
    // connection while the caller works through a large batch. Errors show
    // when the answer is read. Does nothing on a thread that does not hold
    // the session.
    void readAhead();
    // Exchanges with the server so far (queries sent together and their
    // answers awaited count once), for tests and benchmarks that count what
    // an operation costs.
    quint64 roundTripCount() const;
    // The columns the last result of `text` had on this session, when it
    // has run (local state, no round trip): what its next result brings
    // unless the server's objects changed meanwhile. For a reader that must
    // know a text's columns without reading its rows.
    std::optional<QList<ColumnInfo>> knownColumns(const QString &text) const;

    // --- reads sent ahead --------------------------------------------------
    // Sends `reads` to the server in one round trip, each as a statement of
    // its own (one that fails fails alone), and keeps their results: the next
    // execute() of a statement with the same text and values answers its kept
    // result, once, without sending it again. For a load that knows what it
    // will read before it handles the rows of its first read: its reads cost
    // one wait instead of one each, and as answers are read off the
    // connection only when asked for (or when anything else is sent), the
    // server answers the later reads while the caller works on the first.
    // Only reads are sent ahead; the rest (and a read that failed, to fail
    // again with the usual recovery) run when executed. Inside a transaction
    // each goes in its statement savepoint, as execute() would send it, and
    // sees what execute() would see there; one that fails is undone when its
    // answer is read, and the reads sent after it run when executed.
    // What is kept goes with the next prefetch(), dropPrefetched(), or a
    // statement that may write. A lost connection throws as execute() does.
    void prefetch(const QList<SqlStatement> &reads);
    void dropPrefetched();

    // Waits up to `timeout` for a notification on a channel this session
    // listens to (run "listen <channel>" first), or returns at once with one
    // already received. Meant for a listener's own session on its own thread;
    // wait in short steps to be able to stop. A lost connection throws.
    std::optional<PgNotification> waitForNotification(std::chrono::milliseconds timeout);

    // --- transactions -----------------------------------------------------
    void beginTransaction(); // no-op when one is open
    // BEGIN READ ONLY: the server refuses every write until the transaction
    // ends. Raises EKavError when a transaction is open already (it could not
    // be made read only).
    void beginReadOnlyTransaction();
    void commit();   // no-op when none is open
    void rollback(); // no-op when none is open
    // Named savepoints. The name must be an identifier (folded to lower case
    // unless written in double quotes); it is sent quoted. savepoint() opens a
    // transaction when none is open.
    void savepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    // Forgets the savepoint (and those set after it), keeping their work.
    void releaseSavepoint(const QString &name);
    // A transaction is open (local state, no round trip).
    bool inTransaction() const;
    // Whether a rollback would lose work: a transaction is open and has
    // written or locked rows (asks pg_current_xact_id_if_assigned(), as Oracle
    // tests its transaction id; no round trip when no transaction is open).
    // Also true while the work of a transaction lost with its connection
    // waits for its commit() or rollback(): whoever asks before ending a
    // transaction must end that one too.
    bool hasUncommittedWork();
    // Whether the work of the session's transaction went with a lost
    // connection: known at once when the session has met the loss, else
    // asked of the server (one round trip, and only while a transaction is
    // open). A failure of the question other than the loss is left to the
    // step that asks next.
    bool uncommittedWorkLost();
    // Listeners of commit() and rollback() (also when sent as texts, and
    // inside transaction()): e.g. a cursor WITH HOLD declared in the
    // transaction is dropped by its rollback, so its reader fetches the rest
    // first. Called on the thread using the session, in the order added;
    // "before" listeners may run statements on this session. Events come only
    // when a transaction is open; the transaction a statement opens and ends
    // itself, logoff, a lost connection and the destructor send none. A
    // listener's error does not stop the operation or the other listeners: the
    // first one is rethrown when the operation is done. Add and remove from any
    // thread; a listener removed during a delivery is not called after.
    int addTransactionListener(std::function<void(TransactionEvent)> listener);
    void removeTransactionListener(int id); // unknown ids are ignored
    // Runs `work` in a transaction and commits; rolls back if it throws.
    // (For a session that has no transaction open; nested use throws.)
    template<class F>
    auto transaction(F &&work);
    // Runs `work` as one unit inside the transaction under the savepoint
    // `name` (see KavRunInSavepoint): released when `work` succeeds, rolled
    // back to and released when it throws, and the error raised again. Opens
    // a transaction when none is open, as savepoint() does.
    template<class F>
    auto withSavepoint(const QString &name, F &&work);

    // --- session settings that a rollback does not undo --------------------
    // set_config(name, value, false); remembered and re-applied after rollbacks.
    void setSessionSetting(const QString &name, const QString &value);
    QString sessionSetting(const QString &name); // current_setting(name, true)
    // search_path := "schema", then the shared schemas (the path the session
    // had at logon, without `schema`). `schema` as SQL writes it (see
    // normaliseIdentifier).
    void setCurrentSchema(const QString &schema);
    QString currentSchema(); // current_schema()
    int backendPid() const;  // 0 when not connected
    // The database logged on to, by its name on the server (whatever the
    // logon named: a service, a host and database); local state, empty when
    // not connected.
    QString databaseName() const;

    // --- threads and cancel -----------------------------------------------
    std::shared_ptr<PgCancelHandle> cancelHandle() const;
    std::thread::id ownerThread() const;
    // Takes the session for the calling thread; throws EKavInternalError when
    // another thread holds it.
    void claimThread();
    // Gives the session up (only by the holding thread) so another may claim it.
    void releaseThread();
    // Lends the session out for a while: gives it up like releaseThread(), and
    // says how to wait for the borrower (`waitForBorrower` returns once the
    // borrower has released the session). The lending thread's next use of the
    // session takes it back first (takeBackLoan) instead of being refused;
    // other threads are refused as before.
    void lendThread(std::function<void()> waitForBorrower);
    // When this thread lent the session out: waits for the borrower, claims the
    // session and ends the loan. Otherwise does nothing.
    void takeBackLoan();
    // Whether this thread has lent the session out and not taken it back yet.
    bool lentOut() const;
    struct Impl;

    // --- in use, and going while in use -------------------------------------
    // A statement's wait may run the event loop (the blocked-session question),
    // and so code that lets the session's owner go. The session must outlive
    // every operation of it on the stack: each holds it in use (InUse), and so
    // does code that uses it across such a wait (the database services'
    // calls). An owner that may be let go from there frees the session through
    // whenNotInUse; destroying a session in use is a fault (the program stops).
    class InUse
    {
    public:
        explicit InUse(PgSession &session);
        ~InUse();
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        Impl *m_impl;
    };
    bool isInUse() const;
    // Runs `then` at once when the session is not in use, else when the last
    // use ends, right after that operation has returned or thrown (on the
    // thread that used it). `then` may destroy the session. An error it
    // throws is dropped.
    void whenNotInUse(std::function<void()> then);

    // RAII: claims on construction, releases on destruction.
    class ThreadClaim
    {
    public:
        explicit ThreadClaim(PgSession &session) : m_session(session) { m_session.claimThread(); }
        ~ThreadClaim() { m_session.releaseThread(); }
        ThreadClaim(const ThreadClaim &) = delete;
        ThreadClaim &operator=(const ThreadClaim &) = delete;

    private:
        PgSession &m_session;
    };

private:
    std::unique_ptr<Impl> d;
};

template<class F>
auto PgSession::withSavepoint(const QString &name, F &&work)
{
    return KavRunInSavepoint(*this, name, std::forward<F>(work));
}

template<class F>
auto PgSession::transaction(F &&work)
{
    KAV_ASSERT(!inTransaction(), "PgSession::transaction: a transaction is open already");
    beginTransaction();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            commit();
        } else {
            auto r = work();
            commit();
            return r;
        }
    } catch (...) {
        // The work's own error is the one to report; a failing rollback
        // (typically a lost connection) has lost the work anyway.
        try {
            if (isConnected() || connectionLost())
                rollback();
        } catch (...) {
        }
        throw;
    }
}

} // namespace kav
