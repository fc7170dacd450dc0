#include "Platform/PgSession.h"

#include "Platform/OracleSql.h"
#include "Platform/PgHooks.h"
#include "Platform/PgNative.h"
#include "Platform/ServerCall.h"
#include "Platform/SqlLexer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include <poll.h>

namespace kav {

namespace {

// Names of the statements every connection prepares at logon.
constexpr const char *kBegin = "kav_begin";
constexpr const char *kCommit = "kav_commit";
constexpr const char *kRollback = "kav_rollback";
constexpr const char *kSavepoint = "kav_sp";
constexpr const char *kRelease = "kav_rel";
constexpr const char *kRollbackToSavepoint = "kav_rb";
constexpr const char *kWrote = "kav_wrote";

struct InternalStatement
{
    const char *name;
    const char *sql;
};
constexpr InternalStatement kInternal[] = {
    {kBegin, "BEGIN"},
    {kCommit, "COMMIT"},
    {kRollback, "ROLLBACK"},
    {kSavepoint, "SAVEPOINT kav_stmt_sp"},
    {kRelease, "RELEASE SAVEPOINT kav_stmt_sp"},
    {kRollbackToSavepoint, "ROLLBACK TO SAVEPOINT kav_stmt_sp"},
    {kWrote, "SELECT pg_current_xact_id_if_assigned() IS NOT NULL"},
};

// Prepared statements per connection, and cached plans per session, are
// bounded; past the bound the cache starts afresh.
constexpr int kMaxPrepared = 256;
constexpr int kMaxPlans = 2000;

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
        char err[256];
        return PQcancel(m_cancel, err, int(sizeof err)) == 1;
    }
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
};

bool holdCursor(const QString &text, const QList<sql::Token> &s);

// How a text takes part in a transaction when the statement does not say.
TransactionUse classify(const QString &text, const QList<sql::Token> &s)
{
    int i = 0;
    while (i < s.size() && s[i].isPunct(text, QLatin1StringView("(")))
        ++i;
    if (i >= s.size())
        return TransactionUse::Reads;
    auto is = [&](int k, const char *w) {
        return k < s.size() && s[k].isWord(text, QLatin1StringView(w));
    };
    auto anyWord = [&](std::initializer_list<const char *> words) {
        for (int k = i; k < s.size(); ++k)
            for (const char *w : words)
                if (is(k, w))
                    return true;
        return false;
    };
    auto locks = [&] {
        for (int k = i; k + 1 < s.size(); ++k)
            if (is(k, "for") &&
                (is(k + 1, "update") || is(k + 1, "share") || is(k + 1, "no") || is(k + 1, "key")))
                return true;
        return false;
    };
    if (is(i, "select"))
        return (locks() || anyWord({"into"})) ? TransactionUse::Writes : TransactionUse::Reads;
    if (is(i, "with"))
        return (locks() || anyWord({"insert", "update", "delete", "merge", "into"}))
                   ? TransactionUse::Writes
                   : TransactionUse::Reads;
    if (is(i, "values") || is(i, "table") || is(i, "show") || is(i, "listen") ||
        is(i, "unlisten") || is(i, "notify") || is(i, "set") || is(i, "reset") ||
        is(i, "discard") || is(i, "deallocate") || is(i, "vacuum") || is(i, "analyze"))
        return TransactionUse::Reads;
    if (is(i, "explain"))
        return anyWord({"analyze", "analyse"}) ? TransactionUse::Writes : TransactionUse::Reads;
    // A cursor WITH HOLD outlives its transaction, so it may be declared
    // outside one; FETCH, MOVE and CLOSE only read the cursor. A cursor
    // without hold needs the transaction it opens (see keepsTransaction).
    if (is(i, "declare"))
        return (locks() || !holdCursor(text, s)) ? TransactionUse::Writes : TransactionUse::Reads;
    if (is(i, "fetch") || is(i, "move") || is(i, "close"))
        return TransactionUse::Reads;
    return TransactionUse::Writes;
}

// "declare c ... cursor with hold for": the words before "for".
bool holdCursor(const QString &text, const QList<sql::Token> &s)
{
    for (int k = 1; k + 1 < s.size(); ++k) {
        if (s[k].isWord(text, QLatin1StringView("for")))
            return false;
        if (s[k].isWord(text, QLatin1StringView("with")) &&
            s[k + 1].isWord(text, QLatin1StringView("hold")))
            return true;
    }
    return false;
}

// Statements whose transaction stays open though they wrote nothing: LOCK
// (the lock is the point) and a cursor without hold (it ends with the
// transaction).
bool keepsTransaction(const QString &text, const QList<sql::Token> &s)
{
    if (s.isEmpty())
        return false;
    if (s.first().isWord(text, QLatin1StringView("lock")))
        return true;
    return s.first().isWord(text, QLatin1StringView("declare")) && !holdCursor(text, s);
}

// Number of $n placeholders a text needs (highest n).
int placeholderCount(const QString &text, const QList<sql::Token> &tokens)
{
    int n = 0;
    for (const sql::Token &t : tokens)
        if (t.type == sql::Token::Param)
            n = qMax(n, t.text(text).mid(1).toInt());
    return n;
}

// A plain SET: "set [session] name {to|=} value" -> (name, value).
std::optional<QPair<QString, QString>> plainSet(const QString &text, const QList<sql::Token> &s)
{
    if (s.isEmpty() || !s[0].isWord(text, QLatin1StringView("set")))
        return std::nullopt;
    int i = 1;
    if (i < s.size() && s[i].isWord(text, QLatin1StringView("session")))
        ++i;
    if (i + 2 >= s.size() || s[i].type != sql::Token::Word)
        return std::nullopt;
    for (const char *w :
         {"local", "role", "transaction", "constraints", "time", "session", "characteristics"})
        if (s[i].isWord(text, QLatin1StringView(w)))
            return std::nullopt;
    QString name = s[i].text(text).toString().toLower();
    ++i;
    // custom settings: kav.nls_language
    while (i + 1 < s.size() && s[i].isPunct(text, QLatin1StringView(".")) &&
           s[i + 1].type == sql::Token::Word) {
        name += QLatin1Char('.') + s[i + 1].text(text).toString().toLower();
        i += 2;
    }
    if (i >= s.size() ||
        !(s[i].isWord(text, QLatin1StringView("to")) || s[i].isPunct(text, QLatin1StringView("="))))
        return std::nullopt;
    ++i;
    int end = s.size();
    if (end > i && s[end - 1].isPunct(text, QLatin1StringView(";")))
        --end;
    if (end <= i)
        return std::nullopt;
    QString value;
    if (end == i + 1 && s[i].type == sql::Token::String)
        value = sql::stringValue(text, s[i]);
    else
        value = text.mid(s[i].pos, s[end - 1].pos + s[end - 1].len - s[i].pos);
    return QPair<QString, QString>(name, value);
}

QStringList splitSearchPath(const QString &path)
{
    QStringList out;
    const QList<sql::Token> tokens = sql::significant(sql::tokenize(path));
    QString cur;
    for (const sql::Token &t : tokens) {
        if (t.isPunct(path, QLatin1StringView(","))) {
            if (!cur.isEmpty())
                out.append(cur);
            cur.clear();
        } else {
            cur += t.text(path);
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

QString entryName(const QString &entry)
{
    if (entry.startsWith(QLatin1Char('"')))
        return entry.mid(1, entry.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return entry.toLower();
}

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

} // namespace

// ---------------------------------------------------------------------------

// Server notices (RAISE NOTICE, "already exists, skipping") go to the trace,
// never to stderr.
void noticeToTrace(void *arg, const char *message);

struct PgSession::Impl
{
    PgSession *self = nullptr;
    LogonData logon;
    PgSessionEvents events;
    QString module = QStringLiteral("kav");
    bool sqlWaitCursor = false;

    ConnPtr conn;
    std::shared_ptr<CancelState> cancel = std::make_shared<CancelState>();
    std::atomic<std::thread::id> owner{std::this_thread::get_id()};

    // Per text: the translation, placeholders, classification and prepared state.
    struct Plan
    {
        TranslatedSql tr;
        QByteArray utf8;
        QStringList names;
        int paramCount = 0;
        TransactionUse use = TransactionUse::Writes;
        bool keepsTransaction = false; // LOCK, DECLARE without hold: see keepsTransaction()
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
    QHash<QString, QList<RoutineInfo>> routines;

    // Server functions callable without arguments ("schema.name"), asked of
    // the catalog once per connection, the first time a statement might call one.
    QSet<QString> argumentless;
    bool argumentlessKnown = false;
    bool loadingArgumentless = false;

    // Transaction listeners; the list is guarded so that they may come and go
    // from any thread, while events are delivered on the thread using the session.
    struct Listener
    {
        int id;
        std::function<void(TransactionEvent)> fn;
    };
    mutable std::mutex listenerMutex;
    QList<Listener> listeners;
    int listenerSerial = 0;
    int deliveringBeforeRollback = 0;

    // --- basics -------------------------------------------------------------

    QString where(const QString &op) const { return QStringLiteral("PgSession.") + op; }

    void checkThread() const
    {
        if (owner.load() != std::this_thread::get_id())
            throw EKavInternalError(
                QStringLiteral(
                    "Databasesesjonen «%1» ble brukt fra en annen tråd enn den som eier den. "
                    "En sesjon brukes av én tråd om gangen (claimThread/releaseThread).")
                    .arg(module),
                QStringLiteral("PgSession"));
    }

    void checkUsable() const
    {
        checkThread();
        if (!conn) {
            DatabaseError::Data d;
            d.kind = DbErrorKind::NotConnected;
            d.serverMessage =
                QStringLiteral("Sesjonen «%1» er ikke koblet til databasen.").arg(module);
            throw DatabaseError(std::move(d));
        }
    }

    bool inTransaction() const
    {
        if (!conn)
            return false;
        const PGTransactionStatusType s = PQtransactionStatus(conn.get());
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }

    void fireChanged()
    {
        if (events.changed)
            events.changed(*self);
    }

    void resetConnectionState()
    {
        plans.clear();
        preparedCount = 0;
        sticky.clear();
        settingsChangedInTransaction = false;
        basePath.clear();
        routines.clear();
        argumentless.clear();
        argumentlessKnown = false;
    }

    void close()
    {
        cancel->clear();
        conn.reset();
        resetConnectionState();
    }

    // --- errors ---------------------------------------------------------------

    [[noreturn]] void throwLost(DatabaseError::Data d)
    {
        d.kind = DbErrorKind::ConnectionLost;
        const QString server = d.serverMessage.trimmed();
        d.serverMessage =
            QStringLiteral("Forbindelsen til databasen ble brutt (sesjon «%1»).").arg(module);
        if (!server.isEmpty())
            d.detail = d.detail.isEmpty() ? server : server + QLatin1Char('\n') + d.detail;
        close();
        fireChanged();
        throw DatabaseError(std::move(d));
    }

    DatabaseError::Data errorData(const PGresult *r, const QString &sql,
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
        if (d.serverMessage.isEmpty() && conn)
            d.serverMessage = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
        d.kind = d.sqlState == QLatin1String("08P01") ? DbErrorKind::StatementBug
                                                      : DatabaseError::kindOf(d.sqlState);
        return d;
    }

    bool connectionBad() const { return !conn || PQstatus(conn.get()) == CONNECTION_BAD; }

    // Throws for a failed result; a broken connection is reported as lost.
    [[noreturn]] void throwFor(const PGresult *r, const QString &sql, const QString &origin)
    {
        DatabaseError::Data d = errorData(r, sql, origin);
        if (connectionBad() || d.kind == DbErrorKind::ConnectionLost)
            throwLost(std::move(d));
        throw DatabaseError(std::move(d));
    }

    [[noreturn]] void throwSendFailed(const QString &sql, const QString &origin)
    {
        throwFor(nullptr, sql, origin);
    }

    // --- the pipeline -------------------------------------------------------

    void waitSocket(StatementWaitHook &hook, bool forWrite)
    {
        hook.waitForSocket(*self, PQsocket(conn.get()), forWrite);
    }

    void flush(StatementWaitHook &hook, const QString &sql, const QString &origin)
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

    PGresult *nextResult(StatementWaitHook &hook, const QString &sql, const QString &origin)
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
    std::vector<pg::ResultPtr> collect(StatementWaitHook &hook, int queries, const QString &sql,
                                       const QString &origin)
    {
        if (!PQpipelineSync(conn.get()))
            throwSendFailed(sql, origin);
        flush(hook, sql, origin);
        std::vector<pg::ResultPtr> out;
        out.reserve(queries);
        for (int q = 0; q < queries; ++q) {
            pg::ResultPtr first(nextResult(hook, sql, origin));
            if (!first) {
                // libpq gives no result only when the connection broke.
                throwSendFailed(sql, origin);
            }
            if (PQresultStatus(first.get()) == PGRES_FATAL_ERROR && connectionBad())
                throwFor(first.get(), sql, origin);
            // Drain to the NULL that ends this query.
            while (pg::ResultPtr more{nextResult(hook, sql, origin)}) {
                if (PQresultStatus(more.get()) == PGRES_PIPELINE_SYNC)
                    break;
            }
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
        return out;
    }

    static bool ok(const pg::ResultPtr &r)
    {
        const ExecStatusType s = PQresultStatus(r.get());
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
    }

    void sendPrepared(const char *name, const QString &sql, const QString &origin)
    {
        if (!PQsendQueryPrepared(conn.get(), name, 0, nullptr, nullptr, nullptr, 0))
            throwSendFailed(sql, origin);
    }

    // Runs internal statements (BEGIN, COMMIT, ...) in one round trip; throws
    // the first failure.
    void runInternal(std::initializer_list<const char *> names, const QString &what)
    {
        HookScope scope(*self);
        for (const char *n : names)
            sendPrepared(n, what, where(what));
        const auto results = collect(scope.hook(), int(names.size()), what, where(what));
        for (const auto &r : results)
            if (!ok(r))
                throwFor(r.get(), what, where(what));
    }

    // --- connect ------------------------------------------------------------

    void connect()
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

        HookScope scope(*self);
        StatementWaitHook *hook = &scope.hook();

        // expand_dbname = 0: a database name is never read as a connection string.
        ConnPtr c(PQconnectdbParams(k.constData(), v.constData(), 0));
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
        PQsetNoticeProcessor(c.get(), &noticeToTrace, this);
        conn = std::move(c);
        resetConnectionState();
        try {
            for (const InternalStatement &s : kInternal)
                if (!PQsendPrepare(conn.get(), s.name, s.sql, 0, nullptr))
                    throwSendFailed(QString::fromLatin1(s.sql), where(QStringLiteral("Connect")));
            const auto results =
                collect(*hook, int(std::size(kInternal)), QStringLiteral("PREPARE"),
                        where(QStringLiteral("Connect")));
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

    void disconnect()
    {
        checkThread();
        if (!conn)
            return;
        std::exception_ptr failed;
        if (inTransaction()) {
            try {
                runInternal({kCommit}, QStringLiteral("COMMIT"));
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

    // --- statements -------------------------------------------------------

    std::shared_ptr<Plan> planFor(const QString &text)
    {
        if (auto it = plans.constFind(text); it != plans.constEnd())
            return *it;
        auto plan = std::make_shared<Plan>();
        plan->tr = translateOracleSql(text, [this](const QString &schema, const QString &name) {
            return isArgumentlessFunction(schema, name);
        });
        if (plan->tr.kind == TranslatedSql::Kind::Statement) {
            if (auto set = plainSet(plan->tr.sql, sql::significant(sql::tokenize(plan->tr.sql)))) {
                plan->tr.kind = TranslatedSql::Kind::SessionSetting;
                plan->tr.settingName = set->first;
                plan->tr.argument = set->second;
            }
        }
        if (plan->tr.kind == TranslatedSql::Kind::Statement) {
            const PositionalSql pos = toPositional(plan->tr.sql);
            plan->utf8 = pos.text.toUtf8();
            plan->names = pos.names;
            const QList<sql::Token> tokens = sql::tokenize(pos.text);
            plan->paramCount =
                pos.names.isEmpty() ? placeholderCount(pos.text, tokens) : int(pos.names.size());
            const QList<sql::Token> sig = sql::significant(tokens);
            plan->use = classify(pos.text, sig);
            plan->keepsTransaction = keepsTransaction(pos.text, sig);
        }
        if (plans.size() >= kMaxPlans)
            dropPlans();
        plans.insert(text, plan);
        return plan;
    }

    void dropPlans()
    {
        if (preparedCount > 0 && conn) {
            // Forget the server's prepared copies too; the internal ones stay.
            for (const auto &p : std::as_const(plans)) {
                if (p->preparedName.isEmpty())
                    continue;
                const QByteArray sql = "DEALLOCATE " + p->preparedName;
                PQsendQueryParams(conn.get(), sql.constData(), 0, nullptr, nullptr, nullptr,
                                  nullptr, 0);
            }
            HookScope scope(*self);
            int n = 0;
            for (const auto &p : std::as_const(plans))
                n += p->preparedName.isEmpty() ? 0 : 1;
            collect(scope.hook(), n, QStringLiteral("DEALLOCATE"),
                    where(QStringLiteral("Execute")));
        }
        plans.clear();
        preparedCount = 0;
    }

    PgResult execute(const SqlStatement &st)
    {
        checkUsable();
        const std::shared_ptr<Plan> plan = planFor(st.text());
        const TranslatedSql &tr = plan->tr;
        switch (tr.kind) {
        case TranslatedSql::Kind::Statement: return runStatement(*plan, st);
        case TranslatedSql::Kind::ServerCall: return runBlock(tr, st);
        case TranslatedSql::Kind::CurrentSchema:
            self->setCurrentSchema(tr.argument);
            return PgResult();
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

    QVariant valueFor(const Plan &plan, const SqlStatement &st, const QString &name) const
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

    enum class Mode { Plain, Begin, Wrapped };

    PgResult runStatement(Plan &plan, const SqlStatement &st)
    {
        // Parameters.
        QVarLengthArray<pg::EncodedParam, 8> params;
        QStringList traceParams;
        const StatementTraceSink sink = statementTraceSink();
        if (!plan.names.isEmpty()) {
            for (const QString &name : std::as_const(plan.names)) {
                const QVariant v = valueFor(plan, st, name);
                params.append(pg::encodeParam(v));
                if (sink) {
                    bool secret = false;
                    for (const SqlStatement::Bind &b : st.binds())
                        if (b.name == name)
                            secret = b.secret;
                    traceParams.append(name + QLatin1Char('=') +
                                       (secret ? QStringLiteral("***") : pg::traceValue(v)));
                }
            }
        } else if (plan.paramCount > 0) {
            int n = 0;
            for (const SqlStatement::Bind &b : st.binds()) {
                if (!b.name.isEmpty() || n >= plan.paramCount)
                    continue;
                ++n;
                params.append(pg::encodeParam(b.value));
                if (sink)
                    traceParams.append(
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
        const int np = int(params.size());
        QVarLengthArray<const char *, 8> values(np);
        QVarLengthArray<int, 8> lengths(np), formats(np);
        QVarLengthArray<Oid, 8> types(np);
        auto setTypes = [&] {
            for (int i = 0; i < np; ++i)
                types[i] = params[i].type == 0 && plan.textParams.contains(i) ? pg::TextOid
                                                                              : params[i].type;
        };
        for (int i = 0; i < np; ++i) {
            values[i] = params[i].isNull ? nullptr : params[i].data.constData();
            lengths[i] = int(params[i].data.size());
            formats[i] = params[i].format;
        }
        setTypes();

        const auto started =
            sink ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        const TransactionUse use =
            st.transactionUse() == TransactionUse::Auto ? plan.use : st.transactionUse();
        const int resultFormat = st.resultFormat() == ResultFormat::Binary ? 1
                                 : st.resultFormat() == ResultFormat::Text ? 0
                                                                           : (plan.binary ? 1 : 0);

        HookScope scope(*self);
        StatementWaitHook *hook = &scope.hook();

        const QString sqlText = QString::fromUtf8(plan.utf8);
        for (int attempt = 0;; ++attempt) {
            const Mode mode = inTransaction()                 ? Mode::Wrapped
                              : use == TransactionUse::Writes ? Mode::Begin
                                                              : Mode::Plain;
            int queries = 0;
            if (mode == Mode::Wrapped) {
                sendPrepared(kSavepoint, sqlText, st.origin());
                ++queries;
            } else if (mode == Mode::Begin) {
                sendPrepared(kBegin, sqlText, st.origin());
                ++queries;
            }
            const int stmtIndex = queries;
            bool preparing = false;
            ++plan.uses;
            if (plan.preparedName.isEmpty() && plan.uses >= 2 && preparedCount < kMaxPrepared) {
                plan.preparedName = "kav_p" + QByteArray::number(++preparedSerial);
                if (!PQsendPrepare(conn.get(), plan.preparedName.constData(), plan.utf8.constData(),
                                   np, types.constData()))
                    throwSendFailed(sqlText, st.origin());
                ++preparedCount;
                preparing = true;
                ++queries;
            }
            int sent;
            if (!plan.preparedName.isEmpty())
                sent = PQsendQueryPrepared(conn.get(), plan.preparedName.constData(), np,
                                           values.constData(), lengths.constData(),
                                           formats.constData(), resultFormat);
            else
                sent = PQsendQueryParams(conn.get(), plan.utf8.constData(), np, types.constData(),
                                         values.constData(), lengths.constData(),
                                         formats.constData(), resultFormat);
            if (!sent)
                throwSendFailed(sqlText, st.origin());
            const int execIndex = queries++;
            if (mode == Mode::Wrapped) {
                sendPrepared(kRelease, sqlText, st.origin());
                ++queries;
            }
            const int wroteIndex = mode == Mode::Begin ? queries : -1;
            if (mode == Mode::Begin) {
                sendPrepared(kWrote, sqlText, st.origin());
                ++queries;
            }
            std::vector<pg::ResultPtr> results = collect(*hook, queries, sqlText, st.origin());

            // The first failure among savepoint/begin, prepare and statement.
            const PGresult *failed = nullptr;
            for (int i = 0; i < queries && !failed; ++i)
                if (!ok(results[i]))
                    failed = results[i].get();
            if (!failed) {
                // A transaction opened by a statement that wrote nothing (an
                // update of no rows, a call that only read) ends at once: it
                // stays open only when a rollback would lose something.
                const PGresult *wrote = wroteIndex >= 0 ? results[wroteIndex].get() : nullptr;
                if (wrote && !plan.keepsTransaction && PQntuples(wrote) == 1 &&
                    PQgetvalue(wrote, 0, 0)[0] == 'f')
                    runInternal({kCommit}, QStringLiteral("COMMIT"));
                PgResult r = PgResult::fromNative(results[execIndex].release(), resultFormat == 1);
                learnFormat(plan, r, resultFormat);
                if (sink)
                    trace(sink, st, sqlText, traceParams, started, r.rowsProcessed(), nullptr);
                return r;
            }
            DatabaseError::Data d = errorData(failed, sqlText, st.origin());
            if (connectionBad() || d.kind == DbErrorKind::ConnectionLost) {
                if (sink) {
                    DatabaseError e(d);
                    trace(sink, st, sqlText, traceParams, started, 0, &e);
                }
                throwLost(std::move(d));
            }
            if (preparing && PQresultStatus(results[stmtIndex].get()) != PGRES_COMMAND_OK) {
                // The text did not parse: nothing was prepared under the name.
                plan.preparedName.clear();
                --preparedCount;
            }
            // Undo the failed statement only.
            if (mode == Mode::Wrapped)
                runInternal({kRollbackToSavepoint, kRelease},
                            QStringLiteral("ROLLBACK TO SAVEPOINT"));
            else if (mode == Mode::Begin && inTransaction())
                runInternal({kRollback}, QStringLiteral("ROLLBACK"));
            // A prepared copy gone stale (the table changed, or the server
            // forgot it): prepare afresh once.
            const bool stale = !plan.preparedName.isEmpty() && !preparing &&
                               (d.sqlState == QLatin1String("26000") ||
                                (d.sqlState == QLatin1String("0A000") &&
                                 d.serverMessage.contains(QLatin1String("cached plan"))));
            if (stale && attempt == 0) {
                plan.preparedName.clear();
                --preparedCount;
                plan.uses = 1;
                continue;
            }
            // Values go untyped so that the server converts them as Oracle
            // would; where the context gives no type, send that one as text.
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
                    setTypes();
                    continue;
                }
            }
            DatabaseError e(std::move(d));
            if (sink)
                trace(sink, st, sqlText, traceParams, started, 0, &e);
            throw e;
        }
    }

    void learnFormat(Plan &plan, const PgResult &r, int resultFormat)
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

    void trace(StatementTraceSink sink, const SqlStatement &st, const QString &sql,
               const QStringList &params, std::chrono::steady_clock::time_point started,
               qint64 rows, const DatabaseError *error) const
    {
        trace(sink, st.origin(), sql, params, started, rows, error);
    }

    void trace(StatementTraceSink sink, const QString &origin, const QString &sql,
               const QStringList &params, std::chrono::steady_clock::time_point started,
               qint64 rows, const DatabaseError *error) const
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

    // --- transactions -------------------------------------------------------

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

    // --- transaction listeners ----------------------------------------------

    int addListener(std::function<void(TransactionEvent)> fn)
    {
        std::lock_guard lock(listenerMutex);
        const int id = ++listenerSerial;
        listeners.append(Listener{id, std::move(fn)});
        return id;
    }

    void removeListener(int id)
    {
        std::lock_guard lock(listenerMutex);
        listeners.removeIf([id](const Listener &l) { return l.id == id; });
    }

    // Delivers an event to the listeners registered now, over a copy of the
    // list: a listener may add or remove listeners (itself included) and run
    // statements. One removed meanwhile is not called. Every listener is
    // called even when one throws; the first error goes to `error`.
    void notify(TransactionEvent event, std::exception_ptr &error)
    {
        QList<Listener> snapshot;
        {
            std::lock_guard lock(listenerMutex);
            if (listeners.isEmpty())
                return;
            snapshot = listeners;
        }
        for (const Listener &l : std::as_const(snapshot)) {
            {
                std::lock_guard lock(listenerMutex);
                if (!std::any_of(listeners.cbegin(), listeners.cend(),
                                 [&](const Listener &x) { return x.id == l.id; }))
                    continue;
            }
            try {
                l.fn(event);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
    }

    // Before-rollback listeners, unless delivering them already (a listener
    // that rolls back itself does not hear its own "before" again).
    void notifyBefore(TransactionEvent event, std::exception_ptr &error)
    {
        if (deliveringBeforeRollback > 0)
            return;
        ++deliveringBeforeRollback;
        notify(event, error);
        --deliveringBeforeRollback;
    }

    static void rethrow(const std::exception_ptr &error)
    {
        if (error)
            std::rethrow_exception(error);
    }

    void commit()
    {
        checkThread();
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

    void rollback()
    {
        checkThread();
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

    void savepoint(const QString &name)
    {
        traced(QStringLiteral("SAVEPOINT ") + name, QStringLiteral("Savepoint"),
               [&] { savepointNow(name); });
    }

    void rollbackToSavepoint(const QString &name)
    {
        checkThread();
        std::exception_ptr listenerError;
        if (inTransaction()) {
            notifyBefore(TransactionEvent::BeforeRollbackToSavepoint, listenerError);
            if (!conn)
                rethrow(listenerError);
        }
        traced(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name,
               QStringLiteral("RollbackToSavepoint"), [&] { rollbackToSavepointNow(name); });
        notify(TransactionEvent::AfterRollbackToSavepoint, listenerError);
        rethrow(listenerError);
    }

    void commitNow()
    {
        checkUsable();
        if (!inTransaction())
            return;
        try {
            runInternal({kCommit}, QStringLiteral("COMMIT"));
        } catch (const DatabaseError &) {
            // A failed commit (a deferred constraint) has rolled back.
            if (conn && inTransaction())
                runInternal({kRollback}, QStringLiteral("ROLLBACK"));
            if (conn)
                reapplySettings();
            throw;
        }
        settingsChangedInTransaction = false;
    }

    void rollbackNow()
    {
        checkUsable();
        if (!inTransaction())
            return;
        runInternal({kRollback}, QStringLiteral("ROLLBACK"));
        reapplySettings();
    }

    void beginTransaction()
    {
        checkUsable();
        if (!inTransaction())
            runInternal({kBegin}, QStringLiteral("BEGIN"));
    }

    void runText(const QString &sql, const QString &op)
    {
        HookScope scope(*self);
        const QByteArray utf8 = sql.toUtf8();
        if (!PQsendQueryParams(conn.get(), utf8.constData(), 0, nullptr, nullptr, nullptr, nullptr,
                               0))
            throwSendFailed(sql, where(op));
        const auto results = collect(scope.hook(), 1, sql, where(op));
        if (!ok(results[0]))
            throwFor(results[0].get(), sql, where(op));
    }

    void savepointNow(const QString &name)
    {
        checkUsable();
        const QString sql =
            QStringLiteral("SAVEPOINT ") + quoteIdentifier(normaliseIdentifier(name));
        // Not wrapped in the statement savepoint: releasing that would release this one too.
        if (!inTransaction())
            runInternal({kBegin}, QStringLiteral("BEGIN"));
        runText(sql, QStringLiteral("Savepoint"));
    }

    void rollbackToSavepointNow(const QString &name)
    {
        checkUsable();
        const QString sql =
            QStringLiteral("ROLLBACK TO SAVEPOINT ") + quoteIdentifier(normaliseIdentifier(name));
        if (!inTransaction()) {
            // As Oracle: the savepoint was never set in this transaction.
            DatabaseError::Data d;
            d.kind = DbErrorKind::StatementBug;
            d.sqlState = QStringLiteral("3B001");
            d.serverMessage =
                QStringLiteral("savepoint \"%1\" does not exist").arg(normaliseIdentifier(name));
            d.statement = sql;
            d.origin = where(QStringLiteral("RollbackToSavepoint"));
            throw DatabaseError(std::move(d));
        }
        // An unknown name would abort the transaction: guard it with the
        // statement savepoint, which a successful rollback to an earlier
        // savepoint removes by itself.
        runInternal({kSavepoint}, QStringLiteral("SAVEPOINT"));
        try {
            runText(sql, QStringLiteral("RollbackToSavepoint"));
        } catch (const DatabaseError &e) {
            if (e.kind() != DbErrorKind::ConnectionLost && conn)
                runInternal({kRollbackToSavepoint, kRelease},
                            QStringLiteral("ROLLBACK TO SAVEPOINT"));
            throw;
        }
        if (settingsChangedInTransaction)
            reapplySettings();
    }

    // --- settings -----------------------------------------------------------

    void setSessionSetting(const QString &name, const QString &value)
    {
        checkUsable();
        const bool inTx = inTransaction();
        SqlStatement st(QStringLiteral("select set_config($1, coalesce($2, ''), false)"),
                        where(QStringLiteral("SetSessionSetting")));
        st.arg(name).arg(value).setTransactionUse(TransactionUse::Reads);
        execute(st);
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

    void reapplySettings()
    {
        if (sticky.isEmpty())
            return;
        QString sql = QStringLiteral("select ");
        SqlStatement st;
        int n = 0;
        for (qsizetype i = 0; i < sticky.size(); ++i) {
            if (n)
                sql += QStringLiteral(", ");
            sql +=
                QStringLiteral("set_config($%1, coalesce($%2, ''), false)").arg(n + 1).arg(n + 2);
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

    // --- server calls -------------------------------------------------------

    const QList<RoutineInfo> &routinesOf(const QString &schema, const QString &name)
    {
        const QString key = schema + QLatin1Char('.') + name;
        if (auto it = routines.constFind(key); it != routines.constEnd())
            return *it;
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
            if (!r.isNull(row, 4))
                list.last().params.append(
                    RoutineParam{r.text(row, 5).toLower(), r.text(row, 4).at(0).toLatin1()});
        }
        return *routines.insert(key, list);
    }

    bool isArgumentlessFunction(const QString &schema, const QString &name)
    {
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
                loadingArgumentless = false;
                throw;
            }
            loadingArgumentless = false;
        }
        return argumentless.contains(schema + QLatin1Char('.') + name);
    }

    [[noreturn]] void callError(const ServerCall &c, const QString &why)
    {
        DatabaseError::Data d;
        d.kind = DbErrorKind::StatementBug;
        d.serverMessage =
            QStringLiteral("Serverrutinen %1.%2: %3").arg(c.package(), c.routine(), why);
        d.origin = c.origin();
        throw DatabaseError(std::move(d));
    }

    // Which parameter each argument goes to, or nullopt when the routine does not fit.
    static std::optional<QList<int>> fit(const RoutineInfo &info, const ServerCall &c)
    {
        QList<int> inputs, all;
        for (int i = 0; i < info.params.size(); ++i) {
            const char m = info.params[i].mode;
            if (m == 't')
                continue;
            all.append(i);
            if (m != 'o')
                inputs.append(i);
        }
        const int firstDefault = int(inputs.size()) - info.defaults;
        auto inputIndex = [&](int param) { return int(inputs.indexOf(param)); };
        const QList<ServerCall::Arg> &args = c.args();
        const bool named = !args.isEmpty() && !args.first().name.isEmpty();
        QList<int> map;
        if (named) {
            QList<bool> given(info.params.size(), false);
            for (const ServerCall::Arg &a : args) {
                int found = -1;
                for (int i = 0; i < info.params.size(); ++i)
                    if (info.params[i].mode != 't' && info.params[i].name == a.name)
                        found = i;
                if (found < 0)
                    return std::nullopt;
                given[found] = true;
                map.append(found);
            }
            for (int p : inputs)
                if (!given[p] && inputIndex(p) < firstDefault)
                    return std::nullopt;
            return map;
        }
        // Oracle style: arguments cover every parameter, OUT ones included.
        const int n = int(args.size());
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
        if (!info.procedure)
            return tryOver(inputs); // OUT arguments left out
        return std::nullopt;
    }

    PgResult call(const ServerCall &c, QStringList *argParams)
    {
        checkUsable();
        const QList<RoutineInfo> &candidates = routinesOf(c.package(), c.routine());
        if (candidates.isEmpty())
            callError(c, QStringLiteral("finnes ikke."));
        const RoutineInfo *info = nullptr;
        QList<int> map;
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
        bool allNamed = true;
        for (const RoutineParam &p : info->params)
            allNamed = allNamed && (p.mode == 't' || !p.name.isEmpty());
        if (info->procedure && (named || allNamed)) {
            // Named notation lets omitted IN parameters take their defaults
            // while OUT ones are still given (as NULL), as CALL requires.
            QList<bool> given(info->params.size(), false);
            for (int i = 0; i < args.size(); ++i) {
                const int p = map[i];
                given[p] = true;
                const QString v = info->params[p].mode == 'o' ? QStringLiteral("NULL")
                                                              : placeholder(args[i].value);
                parts.append(quoteIdentifier(info->params[p].name) + QStringLiteral(" => ") + v);
            }
            for (int p = 0; p < info->params.size(); ++p)
                if (!given[p] && info->params[p].mode == 'o')
                    parts.append(quoteIdentifier(info->params[p].name) +
                                 QStringLiteral(" => NULL"));
        } else if (info->procedure) {
            for (int i = 0; i < args.size(); ++i)
                parts.append(info->params[map[i]].mode == 'o' ? QStringLiteral("NULL")
                                                              : placeholder(args[i].value));
            for (int p = map.isEmpty() ? 0 : map.last() + 1; p < info->params.size(); ++p)
                if (info->params[p].mode == 'o')
                    parts.append(QStringLiteral("NULL"));
        } else {
            for (int i = 0; i < args.size(); ++i) {
                const RoutineParam &p = info->params[map[i]];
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
        if (argParams) {
            argParams->clear();
            for (int p : std::as_const(map))
                argParams->append(info->params[p].name);
        }
        return r;
    }

    PgResult runBlock(const TranslatedSql &tr, const SqlStatement &st)
    {
        ServerCall filled(*tr.call);
        if (!st.origin().isEmpty())
            filled.setOrigin(st.origin());
        for (int i = 0; i < filled.args().size(); ++i)
            if (!tr.argBinds[i].isEmpty())
                filled.setArgValue(i, st.boundValue(tr.argBinds[i]));
        QStringList params;
        PgResult r = call(filled, &params);
        QVariantMap out;
        if (!tr.resultBind.isEmpty())
            out.insert(tr.resultBind, r.outValue(QStringLiteral("result")));
        for (int i = 0; i < params.size() && i < tr.argBinds.size(); ++i)
            if (!tr.argBinds[i].isEmpty() && r.outValues().contains(params[i]))
                out.insert(tr.argBinds[i], r.outValues().value(params[i]));
        r.setOutValues(out);
        return r;
    }
};

void noticeToTrace(void *arg, const char *message)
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

// ---------------------------------------------------------------------------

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
    if (d)
        d->close();
}

PgSession::PgSession(PgSession &&other) noexcept : d(std::move(other.d))
{
    if (d)
        d->self = this;
}

PgSession &PgSession::operator=(PgSession &&other) noexcept
{
    if (this != &other) {
        if (d)
            d->close();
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
QString PgSession::moduleName() const
{
    return impl(d).module;
}

void PgSession::setModuleName(const QString &name)
{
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
    impl(d).connect();
}
void PgSession::disconnect()
{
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

bool PgSession::checkConnection()
{
    if (!d || !d->conn)
        return false;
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

PgResult PgSession::execute(const SqlStatement &statement)
{
    return impl(d).execute(statement);
}

PgResult PgSession::execute(const QString &sql, const QString &origin)
{
    return impl(d).execute(SqlStatement(sql, origin));
}

qint64 PgSession::executeRowsProcessed(const SqlStatement &statement)
{
    return execute(statement).rowsProcessed();
}

PgResult PgSession::call(const ServerCall &call)
{
    return impl(d).call(call, nullptr);
}

std::optional<PgNotification> PgSession::waitForNotification(std::chrono::milliseconds timeout)
{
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
    impl(d).beginTransaction();
}
void PgSession::commit()
{
    impl(d).commit();
}
void PgSession::rollback()
{
    impl(d).rollback();
}
void PgSession::savepoint(const QString &name)
{
    impl(d).savepoint(name);
}
void PgSession::rollbackToSavepoint(const QString &name)
{
    impl(d).rollbackToSavepoint(name);
}

int PgSession::addTransactionListener(std::function<void(TransactionEvent)> listener)
{
    KAV_ASSERT(listener, "PgSession::addTransactionListener: no listener");
    return impl(d).addListener(std::move(listener));
}

void PgSession::removeTransactionListener(int id)
{
    if (d)
        d->removeListener(id);
}
bool PgSession::inTransaction() const
{
    return impl(d).inTransaction();
}

bool PgSession::hasUncommittedWork()
{
    if (!impl(d).inTransaction())
        return false;
    SqlStatement st(QStringLiteral("select pg_current_xact_id_if_assigned() is not null"),
                    QStringLiteral("PgSession.HasUncommittedWork"));
    return d->execute(st).scalar(false).toBool();
}

void PgSession::setSessionSetting(const QString &name, const QString &value)
{
    impl(d).setSessionSetting(name, value);
}

QString PgSession::sessionSetting(const QString &name)
{
    SqlStatement st(QStringLiteral("select current_setting($1, true)"),
                    QStringLiteral("PgSession.SessionSetting"));
    st.arg(name);
    return impl(d).execute(st).scalar().toString();
}

void PgSession::setCurrentSchema(const QString &schema)
{
    Impl &s = impl(d);
    s.checkUsable();
    const QString name = normaliseIdentifier(schema);
    if (s.basePath.isEmpty()) {
        // The shared schemas: the path the session had before it first changed it.
        for (const auto &st : std::as_const(s.sticky))
            if (st.first == QLatin1String("search_path"))
                s.basePath = st.second;
        if (s.basePath.isEmpty())
            s.basePath = execute(QStringLiteral("select current_setting('search_path')"),
                                 QStringLiteral("PgSession.SetCurrentSchema"))
                             .scalar()
                             .toString();
    }
    QStringList path{quoteIdentifier(name)};
    for (const QString &entry : splitSearchPath(s.basePath))
        if (entryName(entry) != name)
            path.append(entry);
    s.setSessionSetting(QStringLiteral("search_path"), path.join(QStringLiteral(", ")));
}

QString PgSession::currentSchema()
{
    return execute(QStringLiteral("select current_schema()"),
                   QStringLiteral("PgSession.CurrentSchema"))
        .scalar()
        .toString();
}

int PgSession::backendPid() const
{
    return d && d->conn ? PQbackendPID(d->conn.get()) : 0;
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

void *PgSession::nativeHandle() const
{
    return impl(d).conn.get();
}

} // namespace kav
