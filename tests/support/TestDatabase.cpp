#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <QRegularExpression>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

namespace kav::test {

namespace {

struct ConnDeleter
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString env(const char *name, const QString &fallback = QString())
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString quoteValue(const QString &v)
{
    return QLatin1Char('\'') + QString(v).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

Conn connect(const QString &conninfo)
{
    Conn c(PQconnectdb(conninfo.toUtf8().constData()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("The test database server is not reachable (") +
                                 PQerrorMessage(c.get()) +
                                 "). Run the tests through scripts/test, which starts one.");
    return c;
}

// The result of `sql`; throws when it failed.
Result checked(Result r, const QString &sql)
{
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("SQL failed: ") + PQresultErrorMessage(r.get()) +
                                 "\nStatement: " + sql.toStdString());
    return r;
}

Result run(PGconn *c, const QString &sql)
{
    return checked(Result(PQexec(c, sql.toUtf8().constData())), sql);
}

QString adminConninfo(const QString &db)
{
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 application_name=kav_tests")
        .arg(quoteValue(TestDatabase::host()), quoteValue(TestDatabase::port()),
             quoteValue(TestDatabase::adminUser()), quoteValue(db));
}

// The harness's own sessions on one database, kept open between calls. A new
// backend costs the test server about 0.1 s of CPU (its fork and a cold
// catalog cache), and the test programs made most of their sessions here:
// one per exec(), scalar() and poll of waitUntilRunning(), two per database
// made. A session is lent for one call and taken back reset as a new one
// would start (an open transaction rolled back, then DISCARD ALL: role,
// settings, temporary tables, prepared statements, listens and advisory locks
// gone). Calls at the same time, from several threads, each get a session of
// their own, so one that waits never holds up another.
class KeptSessions
{
public:
    // renewAfterSettings: a call that gives the database or a role settings
    // is not followed by this session; they reach only sessions started after
    // them, as they would have reached the next call's.
    KeptSessions(QString conninfo, bool renewAfterSettings)
        : m_conninfo(std::move(conninfo)), m_renewAfterSettings(renewAfterSettings)
    {}

    Result run(const QString &sql) { return checked(answer(sql), sql); }
    // The answer of `sql`, failed or not.
    Result answer(const QString &sql)
    {
        Conn c = take();
        Result r(PQexec(c.get(), sql.toUtf8().constData()));
        giveBack(std::move(c), sql);
        return r;
    }

private:
    Conn take()
    {
        std::unique_lock lock(m_mutex);
        while (!m_idle.empty()) {
            Conn c = std::move(m_idle.back());
            m_idle.pop_back();
            // An idle session is sent nothing; anything to read is the
            // server's goodbye (the backend was terminated meanwhile).
            pollfd fd{PQsocket(c.get()), POLLIN, 0};
            if (PQstatus(c.get()) == CONNECTION_OK && ::poll(&fd, 1, 0) == 0)
                return c;
        }
        lock.unlock();
        return connect(m_conninfo);
    }
    void giveBack(Conn c, const QString &sql)
    {
        static const QRegularExpression settings(
            QStringLiteral("\\balter\\s+(database|role|user)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        if (PQstatus(c.get()) != CONNECTION_OK || (m_renewAfterSettings && sql.contains(settings)))
            return;
        const auto tx = PQtransactionStatus(c.get());
        if (tx == PQTRANS_INTRANS || tx == PQTRANS_INERROR) {
            Result rollback(PQexec(c.get(), "ROLLBACK"));
            if (PQresultStatus(rollback.get()) != PGRES_COMMAND_OK)
                return;
        } else if (tx != PQTRANS_IDLE) {
            return;
        }
        Result reset(PQexec(c.get(), "DISCARD ALL"));
        if (PQresultStatus(reset.get()) != PGRES_COMMAND_OK)
            return;
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(c));
    }

    const QString m_conninfo;
    const bool m_renewAfterSettings;
    std::mutex m_mutex;
    std::vector<Conn> m_idle;
};

// The administrator's kept sessions on the server's maintenance database,
// where databases are made and dropped. Made before any TestDatabase that
// uses it is complete, so it outlives even TestDatabase::shared().
KeptSessions &maintenance()
{
    static KeptSessions sessions(adminConninfo(QStringLiteral("postgres")), false);
    return sessions;
}

// The kept sessions of each TestDatabase of this program, by name. Each
// TestDatabase adds its own before it is complete, so this outlives them all.
struct AllKept
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<KeptSessions>> byName;

    static AllKept &get()
    {
        static AllKept all;
        return all;
    }
    void add(const QString &name, const QString &conninfo)
    {
        std::lock_guard lock(mutex);
        byName[name] = std::make_shared<KeptSessions>(conninfo, true);
    }
    std::shared_ptr<KeptSessions> of(const QString &name)
    {
        std::lock_guard lock(mutex);
        return byName.at(name);
    }
    void remove(const QString &name)
    {
        std::lock_guard lock(mutex);
        byName.erase(name);
    }
};

// Copies the template `templ` into a new database `name`. A session on the
// template (a script's client that has gone may leave its server process a
// moment longer) makes the copy fail with 55006 once the server's own wait of
// 5 s is over; the copy then waits until the template has no session, for at
// most ten minutes, and tries again.
void copyTemplate(KeptSessions &admin, const QString &templ, const QString &name)
{
    // FILE_COPY copies the template's files after a checkpoint. The default
    // strategy writes every page of the copy through the WAL, which took
    // about three times as long with several test programs making copies
    // at once; the throwaway cluster runs without fsync, so the checkpoint
    // is cheap.
    const QString create = QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY")
                               .arg(quoteIdent(name), quoteIdent(templ));
    const QString sessions =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = %1")
            .arg(quoteValue(templ));
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Result r = admin.answer(create);
        const char *state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        if (!state || std::string_view(state) != "55006" || clock.elapsed() > 600000) {
            checked(std::move(r), create);
            return;
        }
        while (clock.elapsed() <= 600000 &&
               QString::fromUtf8(PQgetvalue(admin.run(sessions).get(), 0, 0)) != QLatin1String("0"))
            QThread::msleep(20);
    }
}

} // namespace

QString TestDatabase::host()
{
    return env("PGHOST", QStringLiteral("/var/run/postgresql"));
}
QString TestDatabase::port()
{
    return env("PGPORT", QStringLiteral("5432"));
}
QString TestDatabase::adminUser()
{
    return env("PGUSER", env("USER", QStringLiteral("postgres")));
}

void requireServer()
{
    connect(adminConninfo(QStringLiteral("postgres")));
}

TestDatabase::TestDatabase()
{
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("kav_t_%1_%2").arg(::getpid()).arg(counter++);
    AllKept::get().add(m_name, conninfo());
    KeptSessions &admin = maintenance();
    const QString templ = env("KAV_TEST_TEMPLATE");
    if (!templ.isEmpty()) {
        copyTemplate(admin, templ, m_name);
        // Per-database settings (search path, ...) are not copied with a template.
        Result settings =
            admin.run(QStringLiteral("SELECT unnest(s.setconfig) FROM pg_db_role_setting s "
                                     "JOIN pg_database d ON d.oid = s.setdatabase "
                                     "WHERE d.datname = %1 AND s.setrole = 0")
                          .arg(quoteValue(templ)));
        for (int i = 0; i < PQntuples(settings.get()); ++i) {
            const QString kv = QString::fromUtf8(PQgetvalue(settings.get(), i, 0));
            const int eq = kv.indexOf(QLatin1Char('='));
            admin.run(QStringLiteral("ALTER DATABASE %1 SET %2 = %3")
                          .arg(quoteIdent(m_name), quoteIdent(kv.left(eq)), kv.mid(eq + 1)));
        }
        return;
    }
    const QString src = env("KAV_SOURCE_DIR", QStringLiteral(KAV_SOURCE_DIR_FALLBACK));
    QProcess load;
    load.setProcessChannelMode(QProcess::MergedChannels);
    load.start(QDir(src).filePath(QStringLiteral("db/load")), {m_name});
    if (!load.waitForFinished(600000) || load.exitCode() != 0)
        throw std::runtime_error("db/load failed: " + load.readAll().toStdString());
}

TestDatabase::~TestDatabase()
{
    AllKept::get().remove(m_name);
    try {
        maintenance().run(
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quoteIdent(m_name)));
    } catch (...) {
        // A database left behind goes with the throwaway cluster.
    }
}

TestDatabase &TestDatabase::shared()
{
    static TestDatabase db;
    return db;
}

QString TestDatabase::conninfo(const QString &user) const
{
    QString info = adminConninfo(m_name);
    if (!user.isEmpty())
        info.replace(QStringLiteral("user=") + quoteValue(adminUser()),
                     QStringLiteral("user=") + quoteValue(user));
    return info;
}

QString TestDatabase::logonDatabase() const
{
    return host() + QLatin1Char(':') + port() + QLatin1Char('/') + m_name;
}

void TestDatabase::exec(const QString &sql) const
{
    AllKept::get().of(m_name)->run(sql);
}

QString TestDatabase::scalar(const QString &sql) const
{
    Result r = AllKept::get().of(m_name)->run(sql);
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
        return QString();
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
}

bool TestDatabase::waitUntilRunning(const QString &text, int pid,
                                    std::chrono::milliseconds timeout) const
{
    QString pattern = text;
    pattern.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString sql = QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                 "current_database() and state = 'active' and pid <> "
                                 "pg_backend_pid() and strpos(query, '%1') > 0")
                      .arg(pattern);
    if (pid != 0)
        sql += QStringLiteral(" and pid = %1").arg(pid);
    return waitUntilCounted(sql, timeout);
}

bool TestDatabase::waitUntilWaitingForALock(int pid, std::chrono::milliseconds timeout) const
{
    return waitUntilCounted(QStringLiteral("select count(*) from pg_stat_activity where pid = %1 "
                                           "and wait_event_type = 'Lock'")
                                .arg(pid),
                            timeout);
}

bool TestDatabase::waitUntilCounted(const QString &sql, std::chrono::milliseconds timeout) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (scalar(sql) != QLatin1String("0"))
            return true;
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

namespace {

QString privateClusterScript()
{
    const QString src = env("KAV_SOURCE_DIR", QStringLiteral(KAV_SOURCE_DIR_FALLBACK));
    return QDir(src).filePath(QStringLiteral("tests/support/private-cluster"));
}

QString runPrivateCluster(const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::SeparateChannels);
    script.start(privateClusterScript(), arguments);
    if (!script.waitForFinished(600000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        throw std::runtime_error("private-cluster " + arguments.join(' ').toStdString() +
                                 " failed: " + script.readAllStandardError().toStdString());
    return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
}

} // namespace

void PrivateCluster::makeFolderName()
{
    static std::atomic<int> counter{0};
    const int n = counter++;
    m_dir = QDir::temp().filePath(QStringLiteral("kav-private-%1-%2").arg(::getpid()).arg(n));
    // The socket folder is the cluster's own: the port only names its socket.
    m_port = QString::number(40000 + (::getpid() * 7 + n + 1) % 20000);
    m_database = env("KAV_TEST_TEMPLATE", QStringLiteral("kav_template"));
}

PrivateCluster::PrivateCluster()
{
    makeFolderName();
    try {
        m_socket = runPrivateCluster({QStringLiteral("make"), m_dir, m_port});
    } catch (...) {
        runPrivateCluster({QStringLiteral("remove"), m_dir});
        throw;
    }
}

PrivateCluster::PrivateCluster(StandbyOf standby)
{
    makeFolderName();
    m_database = standby.primary.m_database;
    try {
        m_socket =
            runPrivateCluster({QStringLiteral("standby"), m_dir, m_port, standby.primary.m_dir});
    } catch (...) {
        runPrivateCluster({QStringLiteral("remove"), m_dir});
        throw;
    }
}

std::unique_ptr<PrivateCluster> PrivateCluster::standbyOf(const PrivateCluster &primary)
{
    return std::unique_ptr<PrivateCluster>(new PrivateCluster(StandbyOf{primary}));
}

PrivateCluster::~PrivateCluster()
{
    try {
        runPrivateCluster({QStringLiteral("remove"), m_dir});
    } catch (...) {
        // A cluster left behind is in the temporary folder.
    }
}

QString PrivateCluster::logonDatabase() const
{
    return m_socket + QLatin1Char(':') + m_port + QLatin1Char('/') + m_database;
}

QString PrivateCluster::scalar(const QString &sql) const
{
    Conn c = connect(QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 application_name=kav_tests")
                         .arg(quoteValue(m_socket), quoteValue(m_port),
                              quoteValue(TestDatabase::adminUser()), quoteValue(m_database)));
    Result r = run(c.get(), sql);
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
        return QString();
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
}

void PrivateCluster::restart()
{
    runPrivateCluster({QStringLiteral("restart"), m_dir});
}

void PrivateCluster::stop(bool immediate)
{
    runPrivateCluster({QStringLiteral("stop"), m_dir,
                       immediate ? QStringLiteral("immediate") : QStringLiteral("fast")});
}

void PrivateCluster::promote()
{
    runPrivateCluster({QStringLiteral("promote"), m_dir});
}

} // namespace kav::test
