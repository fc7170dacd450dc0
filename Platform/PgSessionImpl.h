#pragma once

// Private to the platform library: the inside of a PgSession, shared by the
// units that make it up:
//   PgSession.cpp   the public face, transactions and session settings
//   PgConnect.cpp   logon and logoff
//   PgPipeline.cpp  the round trip: sending, waiting, collecting results, errors
//   PgExecute.cpp   running one statement: plan, encode, send, recover
//   ServerCall.cpp  the routine catalogue and server calls

#include "Platform/KavExceptions.h"
#include "Platform/OracleSql.h"
#include "Platform/PgHooks.h"
#include "Platform/PgNative.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kav {

namespace pg {

// Names of the statements every connection prepares at logon.
inline constexpr const char *kBegin = "kav_begin";
inline constexpr const char *kBeginReadOnly = "kav_begin_ro";
inline constexpr const char *kCommit = "kav_commit";
inline constexpr const char *kRollback = "kav_rollback";
inline constexpr const char *kSavepoint = "kav_sp";
inline constexpr const char *kRelease = "kav_rel";
inline constexpr const char *kRollbackToSavepoint = "kav_rb";
inline constexpr const char *kWrote = "kav_wrote";
inline constexpr const char *kWroteNothing = "kav_wrote_nothing";

struct InternalStatement
{
    const char *name;
    const char *sql;
};
inline constexpr InternalStatement kInternal[] = {
    {kBegin, "BEGIN"},
    {kBeginReadOnly, "BEGIN READ ONLY"},
    {kCommit, "COMMIT"},
    {kRollback, "ROLLBACK"},
    {kSavepoint, "SAVEPOINT kav_stmt_sp"},
    {kRelease, "RELEASE SAVEPOINT kav_stmt_sp"},
    {kRollbackToSavepoint, "ROLLBACK TO SAVEPOINT kav_stmt_sp"},
    {kWrote, "SELECT pg_current_xact_id_if_assigned() IS NOT NULL"},
    // Fails (division by zero) once the transaction has written anything: put
    // before a COMMIT in the same exchange, it turns that COMMIT into nothing.
    {kWroteNothing, "SELECT 1 / (pg_current_xact_id_if_assigned() IS NULL)::int"},
};

// The search path every connection logs on with (the one db/sql gives the
// database): the collection, the metadata, the user's own and the public
// schema, then orafce's Oracle functions. It goes with the connection, so a
// database restored without its own setting works, and a connection made
// again after a loss has it before its first statement.
inline constexpr const char *kSearchPath = "kav_museum, kav_metadata, \"$user\", public, oracle";

// Prepared statements per connection, and cached plans per session, are
// bounded; past the bound the cache starts afresh.
inline constexpr int kMaxPrepared = 256;
inline constexpr int kMaxPlans = 2000;

struct ConnDeleter
{
    void operator()(PGconn *c) const noexcept { PQfinish(c); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;

class CancelState final : public PgCancelHandle
{
public:
    ~CancelState() override { clear(); }

    bool cancel() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancel)
            return false;
        // Marked before it is sent: the statement may end with the cancel's
        // error on the session's own thread before PQcancel returns here.
        m_asked = true;
        char err[256];
        const bool sent = PQcancel(m_cancel, err, int(sizeof err)) == 1;
        if (!sent)
            m_asked = false;
        return sent;
    }
    // Whether this client asked for a cancel since the last call.
    bool takeAsked() { return m_asked.exchange(false); }
    int backendPid() const override { return m_pid.load(); }
    bool isConnected() const override { return m_connected.load(); }

    void set(PGconn *conn)
    {
        std::lock_guard lock(m_mutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = PQgetCancel(conn);
        m_pid = PQbackendPID(conn);
        m_connected = true;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
        m_pid = 0;
        m_connected = false;
    }

private:
    std::mutex m_mutex;
    PGcancel *m_cancel = nullptr;
    std::atomic<int> m_pid{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_asked{false};
};

// The wait hook's started/finished pair around one operation (pairs may nest).
class HookScope
{
public:
    explicit HookScope(PgSession &session) : m_hook(statementWaitHook()), m_session(session)
    {
        m_hook->statementStarted(m_session);
    }
    ~HookScope() { m_hook->statementFinished(m_session); }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
    StatementWaitHook &hook() const { return *m_hook; }

private:
    std::shared_ptr<StatementWaitHook> m_hook;
    PgSession &m_session;
};

struct RoutineParam
{
    QString name;
    char mode; // i, o, b, v, t
};

struct RoutineInfo
{
    bool procedure = false;
    bool returnsSet = false;
    int defaults = 0;
    QList<RoutineParam> params;

    bool hasOut() const
    {
        for (const RoutineParam &p : params)
            if (p.mode == 'o' || p.mode == 'b' || p.mode == 't')
                return true;
        return false;
    }
};

// Server notices (RAISE NOTICE, "already exists, skipping") go to the trace,
// never to stderr. `arg` is the session's Impl.
void noticeToTrace(void *arg, const char *message);
// The notices as libpq receives them: traced as above, and the server's last
// words before it ends the session (a FATAL that came while no statement
// waited, as when an idle transaction passed its limit) kept for the loss
// they explain.
void noticeReceived(void *arg, const PGresult *notice);

} // namespace pg

struct PgSession::Impl
{
    PgSession *self = nullptr;
    LogonData logon;
    PgSessionEvents events;
    QString module = PgSession::defaultModuleName();
    bool sqlWaitCursor = false;

    pg::ConnPtr conn;
    std::shared_ptr<pg::CancelState> cancel = std::make_shared<pg::CancelState>();
    std::atomic<std::thread::id> owner{std::this_thread::get_id()};
    // A loan (lendThread): the thread that lent the session and how it waits
    // for the borrower; waitForBorrower is only touched on the lending thread.
    std::atomic<std::thread::id> lender{};
    std::function<void()> waitForBorrower;
    void takeBackLoan();
    // Between the first query sent and the last result read (see RoundTrip).
    bool busy = false;
    // Uses on the stack (PgSession::InUse) and what runs when the last ends.
    std::mutex useMutex;
    int uses = 0;
    std::vector<std::function<void()>> whenNotInUse;
    // Exchanges with the server (a Sync sent and answered), for those who
    // count what an operation costs.
    quint64 roundTrips = 0;
    // The open transaction is a reader's own (openReadCursor) and nothing but
    // its reads has run in it: those go without the statement savepoint.
    bool readerTransaction = false;
    // The connection was lost (not logged off): the next statement logs on
    // again and gets the session settings it had (lostSettings, lostBasePath).
    bool lost = false;
    // ... while a transaction with work was open: that work is gone, and
    // nothing runs until commit() or rollback() has ended the transaction, so
    // no later statement is taken for part of it.
    bool lostWork = false;
    // What the server said as it ended this connection (pg::noticeReceived):
    // its SQLSTATE and message, empty when it said nothing.
    QString lastWordsState;
    QString lastWordsMessage;
    QList<QPair<QString, QString>> lostSettings;
    QString lostBasePath;
    // A transaction with work was open when the running operation began
    // (set by checkUsable): what a loss found by the operation loses.
    mutable bool workAtStart = false;

    // Per text: the translation, placeholders, classification and prepared state.
    struct Plan
    {
        TranslatedSql tr;
        QByteArray utf8;
        QString text; // utf8 as a QString, for errors and the trace
        // The columns of the last result: the next result of the same
        // statement mostly has the same and shares them (PgResult::fromNative).
        QList<ColumnInfo> columns;
        QStringList names;
        int paramCount = 0;
        TransactionUse use = TransactionUse::Writes;
        bool keepsTransaction = false; // LOCK, DECLARE without hold: see sql::keepsTransaction()
        QByteArray preparedName;
        int uses = 0;
        bool learned = false;
        bool binary = false;
        // Parameters the server could not type from the context ("$1 is null"): sent as text.
        QList<int> textParams;
    };
    QHash<QString, std::shared_ptr<Plan>> plans;
    int preparedCount = 0;
    int preparedSerial = 0;

    // Session settings made through setSessionSetting, re-applied after rollbacks.
    QList<QPair<QString, QString>> sticky;
    bool settingsChangedInTransaction = false;
    QString basePath;
    QHash<QString, QList<pg::RoutineInfo>> routines;

    // Server functions callable without arguments ("schema.name"), asked of
    // the catalog once per connection, the first time a statement might call one.
    QSet<QString> argumentless;
    bool argumentlessKnown = false;
    bool loadingArgumentless = false;

    // Listeners that may come and go from any thread, while events are
    // delivered on the thread using the session.
    template<typename Fn>
    class ListenerList
    {
    public:
        int add(Fn fn)
        {
            std::lock_guard lock(m_mutex);
            const int id = ++m_serial;
            m_items.append(Item{id, std::move(fn)});
            return id;
        }
        void remove(int id)
        {
            std::lock_guard lock(m_mutex);
            m_items.removeIf([id](const Item &i) { return i.id == id; });
        }
        // Calls `call` with each listener registered now, over a copy of the
        // list: a listener may add or remove listeners (itself included) and
        // run statements. One removed meanwhile is not called.
        template<typename Call>
        void deliver(Call &&call) const
        {
            QList<Item> snapshot;
            {
                std::lock_guard lock(m_mutex);
                if (m_items.isEmpty())
                    return;
                snapshot = m_items;
            }
            for (const Item &item : std::as_const(snapshot)) {
                {
                    std::lock_guard lock(m_mutex);
                    if (!std::any_of(m_items.cbegin(), m_items.cend(),
                                     [&](const Item &x) { return x.id == item.id; }))
                        continue;
                }
                call(item.fn);
            }
        }

    private:
        struct Item
        {
            int id;
            Fn fn;
        };
        mutable std::mutex m_mutex;
        QList<Item> m_items;
        int m_serial = 0;
    };
    ListenerList<std::function<void(TransactionEvent)>> listeners;
    int deliveringBeforeRollback = 0;
    // Removing one is const on the session (PgSession::removeSessionListener).
    mutable ListenerList<std::function<void(PgSession &, SessionEvent)>> sessionListeners;

    // --- basics (PgSession.cpp) ----------------------------------------------

    QString where(const QString &op) const { return QStringLiteral("PgSession.") + op; }
    void checkThread() const;
    void checkUsable() const;
    // checkUsable() for an operation that may start on a new connection: a
    // connection found closed by the server while idle, or lost before,
    // is replaced first (logon, settings) when no work was lost with it.
    // `text`: the statement's; FETCH, MOVE and CLOSE need the connection's
    // cursor, and are not moved to a new connection. With `unchecked`, the
    // caller can tell a connection closed while idle by the statement's own
    // failure (runOnUnchecked): one that answered a moment ago is not looked
    // at first, and `unchecked` says so.
    void readyForStatement(const QString &text = QString(), bool *unchecked = nullptr);
    // Runs `work` (one exchange that opens a transaction and commits nothing
    // it wrote) on a connection readyForStatement did not look at first.
    // When the connection turns out lost before the server answered the
    // exchange's first query, nothing of it ran: the server had closed the
    // idle connection, which is replaced as readyForStatement would have
    // done, and `work` runs again on the new one.
    template<typename Work>
    auto runOnUnchecked(bool unchecked, Work &&work)
    {
        if (!unchecked)
            return work();
        try {
            return work();
        } catch (const DatabaseError &e) {
            if (e.kind() != DbErrorKind::ConnectionLost || conn || answersReceived > 0)
                throw;
        }
        readyForStatement();
        return work();
    }
    // When the server last answered an exchange, and how many queries of the
    // running exchange it has answered (receive()).
    std::chrono::steady_clock::time_point lastAnswer;
    int answersReceived = 0;
    static bool usesCursor(const QString &text);
    // The server has closed the idle connection (a killed backend, a server
    // restart): reads what it sent, without waiting.
    bool peerClosed();
    // Notes what a loss of the connection loses, before close().
    void markLost();
    // The work of a transaction went with a lost connection: `text` says
    // so, with %1 for the session's name.
    [[noreturn]] void throwLostWork(const QString &text, const QString &origin) const;
    bool inTransaction() const
    {
        if (!conn)
            return false;
        const PGTransactionStatusType s = PQtransactionStatus(conn.get());
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }
    // The connected state changed: the logon event, then the session listeners.
    void fireChanged()
    {
        if (events.changed)
            events.changed(*self);
        notifySession(conn ? SessionEvent::Connected : SessionEvent::Disconnected);
    }
    void notifySession(SessionEvent event) noexcept;
    void resetConnectionState();
    void close();

    // Marks the session busy for one exchange with the server. The wait hook
    // may run other code meanwhile (a question's event loop); that code must
    // not mix its queries into this exchange, so checkThread() refuses it.
    class RoundTrip
    {
    public:
        // Answers of reads sent ahead still on the way come off the
        // connection first (`receivePending`): this exchange's come after them.
        explicit RoundTrip(Impl &session, bool receivePending = true) : m_session(session)
        {
            session.checkNotBusy();
            session.busy = true;
            if (receivePending && session.pendingReads > 0) {
                try {
                    session.receivePrefetched(session.prefetched.size());
                } catch (...) {
                    session.busy = false;
                    throw;
                }
            }
        }
        ~RoundTrip() { m_session.busy = false; }
        RoundTrip(const RoundTrip &) = delete;
        RoundTrip &operator=(const RoundTrip &) = delete;

    private:
        Impl &m_session;
    };
    void checkNotBusy() const;

    // --- connect (PgConnect.cpp) ---------------------------------------------

    void connect(std::stop_token stop, const PgLogonSteps &steps);
    void disconnect();

    // --- errors and the pipeline (PgPipeline.cpp) ----------------------------

    [[noreturn]] void throwLost(DatabaseError::Data d);
    DatabaseError::Data errorData(const PGresult *r, const QString &sql,
                                  const QString &origin) const;
    bool connectionBad() const { return !conn || PQstatus(conn.get()) == CONNECTION_BAD; }

    // Whether the server reads a backslash in a quoted literal as itself, as
    // every literal this client writes assumes (libpq keeps the server's
    // current value: the setting is reported whenever it changes).
    static bool standardStrings(const PGconn *c)
    {
        const char *v = PQparameterStatus(c, "standard_conforming_strings");
        return v && qstrcmp(v, "on") == 0;
    }
    [[noreturn]] void throwFor(const PGresult *r, const QString &sql, const QString &origin);
    [[noreturn]] void throwSendFailed(const QString &sql, const QString &origin);
    // The results no longer match the queries sent: nothing more can be
    // trusted on this connection, so it is closed (the server rolls back).
    [[noreturn]] void throwOutOfStep(const QString &sql, const QString &origin);

    void waitSocket(StatementWaitHook &hook, bool forWrite);
    void flush(StatementWaitHook &hook, const QString &sql, const QString &origin);
    PGresult *nextResult(StatementWaitHook &hook, const QString &sql, const QString &origin);
    std::vector<pg::ResultPtr> collect(StatementWaitHook &hook, int queries, const QString &sql,
                                       const QString &origin);
    void sync(StatementWaitHook &hook, const QString &sql, const QString &origin);
    std::vector<pg::ResultPtr> receive(StatementWaitHook &hook, int queries, const QString &sql,
                                       const QString &origin);
    static bool ok(const pg::ResultPtr &r)
    {
        const ExecStatusType s = PQresultStatus(r.get());
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
    }
    void sendPrepared(const char *name, const QString &sql, const QString &origin);
    void runInternal(std::initializer_list<const char *> names, const QString &what);
    void runText(const QString &sql, const QString &op);

    // --- statements (PgExecute.cpp) ------------------------------------------

    // A statement's parameters, encoded once for all its attempts. Not
    // copied: `values` points into `params`.
    struct Encoded
    {
        QVarLengthArray<pg::EncodedParam, 8> params;
        QStringList traceParams; // only when tracing
        QVarLengthArray<const char *, 8> values;
        QVarLengthArray<int, 8> lengths, formats;
        QVarLengthArray<Oid, 8> types;

        Encoded() = default;
        Encoded(const Encoded &) = delete;
        Encoded &operator=(const Encoded &) = delete;
        int count() const { return int(params.size()); }
    };
    // How a statement goes in the pipeline: alone, opening a transaction, or
    // between the statement savepoint and its release.
    // Reader: inside a reader's own transaction, with no savepoint around it.
    enum class Mode { Plain, Begin, Wrapped, Reader };
    // Where the results of one attempt are (-1: not sent).
    struct Sent
    {
        Mode mode = Mode::Plain;
        int queries = 0;
        int stmtIndex = 0; // the statement's PREPARE or execution
        int execIndex = 0; // its execution
        int wroteIndex = -1;
        bool preparing = false;
    };

    std::shared_ptr<Plan> planFor(const QString &text);
    void dropPlans();
    PgResult execute(const SqlStatement &st);
    QVariant valueFor(const Plan &plan, const SqlStatement &st, const QString &name) const;
    PgResult runStatement(Plan &plan, const SqlStatement &st);
    void encode(const Plan &plan, const SqlStatement &st, bool tracing, Encoded &out) const;
    void setParamTypes(const Plan &plan, Encoded &e) const;
    Mode modeFor(TransactionUse use, bool readerRead) const;
    Sent send(Plan &plan, const Encoded &e, Mode mode, int resultFormat, const QString &sql,
              const QString &origin);
    int resultFormatOf(const Plan &plan, const SqlStatement &st) const;
    // A reader's statement failed inside its own transaction, which the
    // server has aborted: roll it back here, so the session is usable again.
    void endFailedReader() noexcept;
    // Reads sent ahead (PgSession::prefetch) and their results, until
    // executed. Their answers are read off the connection as they are asked
    // for, in the order sent, so the caller works on the first while the
    // server still answers the others; anything else sent on the session
    // reads them all first (RoundTrip).
    struct Prefetched
    {
        QString text;
        QByteArray values; // the parameters as sent (see prefetchKey)
        int resultFormat = 0;
        PgResult result;
        enum class State { Pending, Kept, Gone } state = State::Pending;
        std::shared_ptr<Plan> plan;
        QString origin;
        QStringList traceParams;
        Sent sent;
        // Whether this read answers a statement of that text, values and
        // format; a format left to the session (`anyFormat`) is only how the
        // rows travel, and may have been learnt from the very result kept.
        bool answers(const QString &Text, const QByteArray &Values, int ResultFormat,
                     bool AnyFormat) const
        {
            return text == Text && values == Values && (AnyFormat || resultFormat == ResultFormat);
        }
    };
    std::vector<Prefetched> prefetched;
    int pendingReads = 0; // the last ones of `prefetched`
    std::chrono::steady_clock::time_point prefetchStarted;
    Mode prefetchMode = Mode::Plain; // how the reads of `prefetched` were sent
    void prefetch(const QList<SqlStatement> &reads);
    static QByteArray prefetchKey(const Encoded &e);
    // Reads the answers of the pending reads before index `end`.
    void receivePrefetched(size_t end);
    // Reads what is still on the way, then forgets what is kept.
    void dropPrefetched();
    // The kept result of `st` (taken out), or nothing.
    std::optional<PgResult> takePrefetched(const Plan &plan, const SqlStatement &st);
    PgResult openReadCursor(const SqlStatement &declare, const SqlStatement &fetch, bool readOnly,
                            bool thenCommit, bool *wrote);
    PgResult openReadCursorOnce(const SqlStatement &declare, const SqlStatement &fetch,
                                bool readOnly, bool thenCommit, bool *wrote);
    void closeReader(const SqlStatement *close);
    void fetchStream(const SqlStatement &fetch, int rows,
                     const std::function<void(PgResult)> &take);
    bool recover(Plan &plan, Encoded &e, const Sent &sent,
                 const std::vector<pg::ResultPtr> &results, const DatabaseError::Data &d,
                 int attempt);
    void learnFormat(Plan &plan, const PgResult &r, int resultFormat);
    void trace(StatementTraceSink sink, const QString &origin, const QString &sql,
               const QStringList &params, std::chrono::steady_clock::time_point started,
               qint64 rows, const DatabaseError *error) const;

    // --- transactions (PgSession.cpp) ----------------------------------------

    // Runs a transaction operation, traced as one statement when tracing is on.
    template<class F>
    void traced(const QString &sql, const QString &op, F &&work)
    {
        const StatementTraceSink sink = statementTraceSink();
        if (!sink) {
            work();
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        try {
            work();
        } catch (const DatabaseError &e) {
            trace(sink, where(op), sql, {}, started, 0, &e);
            throw;
        }
        trace(sink, where(op), sql, {}, started, 0, nullptr);
    }

    void notify(TransactionEvent event, std::exception_ptr &error);
    void notifyBefore(TransactionEvent event, std::exception_ptr &error);
    static void rethrow(const std::exception_ptr &error)
    {
        if (error)
            std::rethrow_exception(error);
    }
    void commit();
    void rollback();
    void savepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    void commitNow();
    void rollbackNow();
    void beginTransaction();
    void beginReadOnlyTransaction();
    void savepointNow(const QString &name);
    void rollbackToSavepointNow(const QString &name);
    void releaseSavepointNow(const QString &name);
    // Runs command + the quoted name inside the transaction, guarded so that
    // an unknown name fails alone (raised) and the transaction goes on.
    void runOnNamedSavepoint(const QString &command, const QString &name, const QString &op);

    // --- settings (PgSession.cpp) --------------------------------------------

    void setSessionSetting(const QString &name, const QString &value);
    void reapplySettings();

    // --- server calls (ServerCall.cpp) ---------------------------------------

    const QList<pg::RoutineInfo> &routinesOf(const QString &schema, const QString &name);
    bool isArgumentlessFunction(const QString &schema, const QString &name);
    [[noreturn]] void callError(const ServerCall &c, const QString &why);
    static std::optional<QList<int>> fit(const pg::RoutineInfo &info, const ServerCall &c);
    PgResult call(const ServerCall &c, QStringList *argParams);
    PgResult runBlock(const TranslatedSql &tr, const SqlStatement &st);
};

} // namespace kav
