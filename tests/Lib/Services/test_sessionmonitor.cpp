#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KAV_DoaSessionMonitor.h"
#include "Lib/Services/KavBlockedSessionQuestion.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

// Answers the monitor's question from a script, on the monitor thread.
class FakeAsker : public IKavBlockedSessionAsker
{
public:
    explicit FakeAsker(KavBlockedAnswer answer) : m_answer(answer) {}
    KavBlockedAnswer ask(const QString &user, const std::function<bool()> &,
                         const std::atomic_bool &) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_users.push_back(user);
        }
        if (whileAsking)
            whileAsking(); // the user takes a while to answer
        return m_answer;
    }
    std::function<void()> whileAsking;
    std::vector<QString> users() const
    {
        std::lock_guard lock(m_mutex);
        return m_users;
    }

private:
    mutable std::mutex m_mutex;
    KavBlockedAnswer m_answer;
    std::vector<QString> m_users;
};

KavSessionMonitorOptions fast(std::chrono::milliseconds afterCancel = 50ms)
{
    KavSessionMonitorOptions o;
    o.interval = 50ms;
    o.intervalAfterCancel = afterCancel;
    o.moduleName = QStringLiteral("kav-tests - Monitor-sesjon");
    return o;
}

// The error messages a monitor reports from its thread. Made before the
// monitor, so that it outlives the monitor's thread.
class ReportedErrors
{
public:
    void collectFrom(TKavDoaSessionMonitor &monitor)
    {
        monitor.setErrorReporter([this](const QString &message) {
            std::lock_guard lock(m_mutex);
            m_messages.append(message);
        });
    }
    QStringList messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

class SessionMonitor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { makeLockTable(TestDatabase::shared()); }

    // The holder's session locks row `id` in an open transaction.
    std::unique_ptr<PgSession> lockRow(int id = 1)
    {
        auto holder = connectedSession(TestDatabase::shared(), QStringLiteral("kav_admin"));
        holder->execute(
            SqlStatement(
                QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 1 where id = :id"))
                .bind(QStringLiteral("id"), id));
        EXPECT_TRUE(holder->inTransaction());
        return holder;
    }
    static SqlStatement waitForRow(int id = 1)
    {
        return SqlStatement(
                   QStringLiteral(
                       "update kav_museum.laas_prove set verdi = verdi + 10 where id = :id"))
            .bind(QStringLiteral("id"), id);
    }
};

// Stands between the sessions and the server on a socket of its own: passes
// the first connection through and leaves every later one waiting for an
// answer that never comes, as a server that hangs.
class HangingProxy
{
public:
    explicit HangingProxy(const TestDatabase &db)
    {
        const QString target = db.logonDatabase();
        m_dbname = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
        const QString file = QStringLiteral("/.s.PGSQL.") + TestDatabase::port();
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un here = address(m_dir.path() + file);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<const sockaddr *>(&here), sizeof here), 0);
        EXPECT_EQ(::listen(m_listen, 8), 0);
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        m_thread =
            std::thread([this, server = address(TestDatabase::host() + file)] { pump(server); });
    }
    ~HangingProxy()
    {
        const quint64 one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        ::close(m_wake);
        ::close(m_listen);
    }

    LogonData logon(const QString &user) const
    {
        return LogonData{user, QString(),
                         m_dir.path() + QLatin1Char(':') + TestDatabase::port() + QLatin1Char('/') +
                             m_dbname};
    }
    // A connection waits, unanswered, in the queue.
    bool holdsOneWaiting() const
    {
        pollfd p{m_listen, POLLIN, 0};
        return m_passed && ::poll(&p, 1, 0) == 1;
    }

private:
    static sockaddr_un address(const QString &path)
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(a.sun_path, bytes.constData(),
                    std::min(sizeof a.sun_path - 1, std::size_t(bytes.size())));
        return a;
    }

    void pump(sockaddr_un server)
    {
        pollfd first[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(first, 2, -1) <= 0 || first[1].revents)
            return;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int upstream = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(upstream, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0) {
            m_passed = true;
            char buffer[65536];
            for (;;) {
                pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {m_wake, POLLIN, 0}};
                if (::poll(fds, 3, -1) <= 0 || fds[2].revents)
                    break;
                const int from = fds[0].revents ? client : upstream;
                const int to = from == client ? upstream : client;
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n <= 0 || ::write(to, buffer, std::size_t(n)) != n)
                    break;
            }
        }
        ::close(upstream);
        ::close(client);
        // Later connections stay in the queue, unanswered, until the end.
        pollfd end{m_wake, POLLIN, 0};
        ::poll(&end, 1, -1);
    }

    QTemporaryDir m_dir;
    QString m_dbname;
    int m_listen = -1;
    int m_wake = -1;
    std::atomic_bool m_passed{false};
    std::thread m_thread;
};

// stop() breaks off a monitoring session that is still logging on, rather
// than waiting out its timeout (which would then be reported as a failed
// logon).
TEST_F(SessionMonitor, StopBreaksOffAMonitoringLogonTheServerDoesNotAnswer)
{
    HangingProxy proxy(TestDatabase::shared());
    PgSession watched(proxy.logon(QStringLiteral("kav_bruker")));
    watched.connect();
    ReportedErrors errors;
    TKavDoaSessionMonitor monitor(fast());
    errors.collectFrom(monitor);
    monitor.Register(watched);
    monitor.start();
    // The monitor logs on the way the watched session did, and hangs there.
    ASSERT_TRUE(waitUntil([&] { return proxy.holdsOneWaiting(); }));
    monitor.stop();
    const QStringList reported = errors.messages();
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(monitor.monitoringSessions().empty());
}

// A session that goes while the monitor logs on for it (a program ending, its
// database dropped behind it) leaves no error box behind: the failed logon
// concerns nobody any more.
TEST_F(SessionMonitor, ALogonForASessionThatWentMeanwhileIsNotReported)
{
    auto proxy = std::make_unique<HangingProxy>(TestDatabase::shared());
    auto watched = std::make_unique<PgSession>(proxy->logon(QStringLiteral("kav_bruker")));
    watched->connect();
    ReportedErrors errors;
    TKavDoaSessionMonitor monitor(fast());
    errors.collectFrom(monitor);
    monitor.Register(*watched);
    monitor.start();
    ASSERT_TRUE(waitUntil([&] { return proxy->holdsOneWaiting(); }));
    const quint64 scans = monitor.scanCount();
    watched.reset();
    proxy.reset(); // the logon under way fails
    ASSERT_TRUE(monitor.waitForScans(scans + 1, 20s));
    monitor.stop();
    const QStringList reported = errors.messages();
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SessionMonitor, RegistryFollowsConnectionsAndSharesOneMonitoringSessionPerDatabase)
{
    TKavDoaSessionMonitor monitor(fast());
    PgSession unconnected(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker")));
    monitor.Register(unconnected);
    ASSERT_EQ(monitor.holders().size(), 1u);
    EXPECT_FALSE(monitor.holders()[0].connected);
    EXPECT_TRUE(monitor.holders()[0].audsid.isEmpty());

    unconnected.connect();
    EXPECT_TRUE(monitor.holders()[0].connected) << "the session tells the monitor it connected";
    EXPECT_EQ(monitor.holders()[0].audsid, QString::number(unconnected.backendPid()));
    monitor.Renew(unconnected);
    EXPECT_TRUE(monitor.holders()[0].connected);
    EXPECT_EQ(monitor.holders()[0].audsid, QString::number(unconnected.backendPid()));

    auto second = connectedSession(TestDatabase::shared(), QStringLiteral("kav_admin"));
    TestDatabase other;
    auto elsewhere = connectedSession(other, QStringLiteral("kav_bruker"));
    monitor.Register(*second);
    monitor.Register(*elsewhere);
    EXPECT_EQ(monitor.holders().size(), 3u);

    monitor.start();
    ASSERT_TRUE(monitor.waitForScans(2, 20s));
    const auto monitoring = monitor.monitoringSessions();
    EXPECT_EQ(monitoring.size(), 2u) << "one per database";
    EXPECT_TRUE(monitoring.count(TestDatabase::shared().logonDatabase()));
    EXPECT_TRUE(monitoring.count(other.logonDatabase()));
    // The monitoring sessions carry the monitor's module name.
    const QString pid = QString::number(monitoring.at(other.logonDatabase()));
    EXPECT_EQ(
        other.scalar(QStringLiteral("select application_name from pg_stat_activity where pid = ") +
                     pid),
        QStringLiteral("kav-tests - Monitor-sesjon"));

    monitor.Unregister(*elsewhere);
    monitor.Unregister(unconnected);
    ASSERT_EQ(monitor.holders().size(), 1u);
    EXPECT_EQ(monitor.holders()[0].session, second.get());
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
}

// Every services object registers its session; one that goes takes its
// session out of the registry on its own.
TEST_F(SessionMonitor, ServicesRegisterTheirSessionsAndLeaveWhenTheyGo)
{
    TKavDoaSessionMonitor monitor(fast());
    setKavSessionMonitorHooks({[&](PgSession &s) { monitor.Register(s); },
                               [&](const PgSession &s) { monitor.Unregister(s); }});
    {
        auto session =
            new PgSession(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker")));
        auto services = TKAVDOADBServices::Create(session, true);
        ASSERT_EQ(monitor.holders().size(), 1u);
        EXPECT_FALSE(monitor.holders()[0].connected);
        services->SetConnected(true);
        ASSERT_EQ(monitor.holders().size(), 1u);
        EXPECT_TRUE(monitor.holders()[0].connected);
        auto clone = services->Clone();
        EXPECT_EQ(monitor.holders().size(), 2u);
    }
    EXPECT_TRUE(monitor.holders().empty());
    setKavSessionMonitorHooks({});
}

// The monitor follows a session through the session itself: logged on by
// the logon dialog rather than the services' SetConnected, logged off,
// lost and logged on again; and a session the services wrap without owning
// leaves the registry when it is freed, before its server process id can
// belong to another session.
TEST_F(SessionMonitor, FollowsSessionsHoweverTheyConnectAndForgetsThemWhenTheyGo)
{
    auto asker = std::make_shared<FakeAsker>(KavBlockedAnswer::Cancel);
    TKavDoaSessionMonitor monitor(fast(5s));
    monitor.setAsker(asker);
    setKavSessionMonitorHooks({[&](PgSession &s) { monitor.Register(s); },
                               [&](const PgSession &s) { monitor.Unregister(s); }});
    auto watchedAs = [&](const PgSession *session) -> std::optional<QString> {
        for (const auto &h : monitor.holders())
            if (h.session == session)
                return h.connected ? h.audsid : QString();
        return std::nullopt;
    };

    // Logged on through the logon dialog, which connects the session itself.
    setKavLogonDialogHandler([](PgSession &s, const QString &) {
        s.connect();
        return true;
    });
    auto *session = new PgSession(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker")));
    auto services = TKAVDOADBServices::Create(session, true);
    EXPECT_EQ(watchedAs(session), QString());
    services->ShowLogonDialog();
    setKavLogonDialogHandler({});
    EXPECT_EQ(watchedAs(session), QString::number(session->backendPid()));

    // Watched now: a statement blocked by another user gets the question.
    auto holder = lockRow();
    monitor.start();
    auto blocked = runElsewhere(*session, waitForRow());
    const bool broken = blocked.wait_for(20s) == std::future_status::ready;
    if (!broken)
        holder->rollback(); // lets the statement end, so the test can
    const auto error = blocked.get();
    session->claimThread();
    EXPECT_TRUE(broken) << "the blocked statement was never asked about";
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), DbErrorKind::Cancelled);
    ASSERT_EQ(asker->users().size(), 1u);
    EXPECT_EQ(asker->users()[0], QStringLiteral("kav_admin"));
    holder->rollback();
    monitor.stop();

    session->disconnect();
    EXPECT_EQ(watchedAs(session), QString());
    session->connect();
    EXPECT_EQ(watchedAs(session), QString::number(session->backendPid()));
    TestDatabase::shared().exec(
        QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(session->backendPid()));
    EXPECT_FALSE(session->checkConnection());
    EXPECT_EQ(watchedAs(session), QString()) << "a lost connection is not watched";
    services.reset();
    EXPECT_EQ(watchedAs(session), std::nullopt);

    // Wrapped, not owned, and freed while the services still hold it.
    auto *loose = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker")).release();
    auto wrapper = TKAVDOADBServices::Create(loose, false);
    EXPECT_EQ(watchedAs(loose), QString::number(loose->backendPid()));
    const std::size_t held = monitor.holders().size();
    delete loose; // its entry goes with it (the freed pointer is not compared)
    EXPECT_EQ(monitor.holders().size(), held - 1) << "a freed session stays registered";
    wrapper.reset();
    EXPECT_TRUE(monitor.holders().empty());
    setKavSessionMonitorHooks({});
}

TEST_F(SessionMonitor, NamesTheBlockingUserAndCancelBreaksTheBlockedCall)
{
    auto holder = lockRow();
    auto waiter = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    auto asker = std::make_shared<FakeAsker>(KavBlockedAnswer::Cancel);
    TKavDoaSessionMonitor monitor(fast(5s));
    monitor.setAsker(asker);
    monitor.Register(*holder);
    monitor.Register(*waiter);
    monitor.start();

    auto blocked = runElsewhere(*waiter, waitForRow());
    ASSERT_EQ(blocked.wait_for(20s), std::future_status::ready)
        << "the monitor never broke the call";
    const auto error = blocked.get();
    waiter->claimThread();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), DbErrorKind::Cancelled);
    EXPECT_EQ(error->oracleCode(), 1013);
    ASSERT_EQ(asker->users().size(), 1u);
    EXPECT_EQ(asker->users()[0], QStringLiteral("kav_admin"));
    EXPECT_TRUE(waitUntil([&] { return monitor.lastPause() == 5s; }));

    // The waiting session is still usable; the holder's work is untouched.
    EXPECT_EQ(waiter->execute(QStringLiteral("select 1")).scalar().toInt(), 1);
    holder->rollback();
    waiter->execute(waitForRow());
    waiter->rollback();
    monitor.stop();
}

// The answer may come long after the question: Cancel breaks the call only
// when the server still reports the session blocked, never a later statement.
TEST_F(SessionMonitor, CancelAfterTheBlockEndedBreaksNothing)
{
    auto holder = lockRow();
    auto waiter = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    std::future<std::optional<DatabaseError>> later;
    auto asker = std::make_shared<FakeAsker>(KavBlockedAnswer::Cancel);
    std::promise<void> asked;
    std::promise<void> answerNow;
    auto answer = answerNow.get_future();
    asker->whileAsking = [&] {
        asked.set_value();
        answer.wait();
    };
    TKavDoaSessionMonitor monitor(fast());
    monitor.setAsker(asker);
    monitor.Register(*waiter);
    monitor.start();

    auto blocked = runElsewhere(*waiter, waitForRow());
    ASSERT_EQ(asked.get_future().wait_for(20s), std::future_status::ready);
    holder->rollback(); // the block ends while the question is open
    ASSERT_EQ(blocked.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(blocked.get().has_value());
    waiter->claimThread();
    waiter->commit();
    // The session goes on with other work; then the user answers Cancel.
    later = runElsewhere(*waiter, SqlStatement(QStringLiteral("select pg_sleep(1)")));
    ASSERT_TRUE(TestDatabase::shared().waitUntilRunning(QStringLiteral("pg_sleep(1)")));
    answerNow.set_value();
    ASSERT_EQ(later.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(later.get().has_value()) << "a later statement was broken";
    waiter->claimThread();
    monitor.stop();
}

TEST_F(SessionMonitor, RetryLeavesTheCallWaitingAndAsksOncePerScan)
{
    auto holder = lockRow(2);
    auto first = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    auto second = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    auto asker = std::make_shared<FakeAsker>(KavBlockedAnswer::Retry);
    TKavDoaSessionMonitor monitor(fast());
    monitor.setAsker(asker);
    monitor.Register(*first);
    monitor.Register(*second);

    auto a = runElsewhere(*first, waitForRow(2));
    auto b = runElsewhere(*second, waitForRow(2));
    // Both wait (the second behind the first, blocked by the holder).
    ASSERT_TRUE(waitUntil([&] {
        return TestDatabase::shared()
                   .scalar(
                       QStringLiteral(
                           "select count(*) from pg_stat_activity where wait_event_type = 'Lock' "
                           "and pid in (%1, %2)")
                           .arg(first->backendPid())
                           .arg(second->backendPid()))
                   .toInt() == 2;
    }));
    const quint64 before = monitor.scanCount();
    monitor.start();
    ASSERT_TRUE(monitor.waitForScans(before + 3, 20s));
    monitor.stop();
    const quint64 scans = monitor.scanCount();
    EXPECT_LE(asker->users().size(), scans) << "at most one question per scan";
    EXPECT_GE(asker->users().size(), 2u);
    EXPECT_EQ(monitor.lastPause(), 50ms);
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout) << "Retry must not break the call";

    // Let them through: whichever got in line first goes, the other then waits for it.
    holder->rollback();
    struct Waiter
    {
        std::future<std::optional<DatabaseError>> *result;
        PgSession *session;
    };
    std::vector<Waiter> waiting{{&a, first.get()}, {&b, second.get()}};
    while (!waiting.empty()) {
        auto done = waiting.end();
        ASSERT_TRUE(waitUntil([&] {
            done = std::find_if(waiting.begin(), waiting.end(), [](const Waiter &w) {
                return w.result->wait_for(0s) == std::future_status::ready;
            });
            return done != waiting.end();
        }));
        EXPECT_FALSE(done->result->get().has_value());
        done->session->claimThread();
        done->session->rollback();
        waiting.erase(done);
    }
}

TEST_F(SessionMonitor, SurvivesTheLossOfItsMonitoringConnection)
{
    auto waiter = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    auto asker = std::make_shared<FakeAsker>(KavBlockedAnswer::Cancel);
    TKavDoaSessionMonitor monitor(fast());
    monitor.setAsker(asker);
    monitor.Register(*waiter);
    monitor.start();
    ASSERT_TRUE(monitor.waitForScans(2, 20s));
    const QString database = TestDatabase::shared().logonDatabase();
    const int firstPid = monitor.monitoringSessions().at(database);

    // As a server restart would, from the monitor's side.
    TestDatabase::shared().exec(QStringLiteral("select pg_terminate_backend(%1)").arg(firstPid));
    ASSERT_TRUE(waitUntil([&] {
        const auto m = monitor.monitoringSessions();
        return m.count(database) && m.at(database) != firstPid;
    })) << "the monitoring session was not made again";

    auto holder = lockRow();
    auto blocked = runElsewhere(*waiter, waitForRow());
    ASSERT_EQ(blocked.wait_for(20s), std::future_status::ready) << "the monitor stopped watching";
    waiter->claimThread();
    const auto error = blocked.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), DbErrorKind::Cancelled);
    holder->rollback();
    monitor.stop();
}

// A monitoring logon that fails is tried again at each scan without a word
// (a server restarting is back before long); one that has failed for the
// quiet time is reported, and again once per quiet time.
TEST_F(SessionMonitor, AFailedMonitoringLogonIsReportedOnlyOnceItHasFailedForLong)
{
    const QString role = QStringLiteral("kav_thr_%1").arg(QCoreApplication::applicationPid());
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TestDatabase::shared().exec(
        QStringLiteral(
            "drop role if exists %1; create role %1 login password '%2'; grant kav_les to %1")
            .arg(role, password));
    struct Case
    {
        const char *what;
        std::chrono::milliseconds quietFor;
        bool reportedEachScan;
    };
    for (const Case &c : {Case{"failing for a moment", std::chrono::hours(1), false},
                          Case{"failing past the quiet time", 0ms, true}}) {
        SCOPED_TRACE(c.what);
        auto session =
            std::make_unique<PgSession>(logonFor(TestDatabase::shared(), role, password));
        session->connect();
        TestDatabase::shared().exec(QStringLiteral("alter role %1 nologin").arg(role));

        ReportedErrors errors;
        KavSessionMonitorOptions options = fast();
        options.logonFailuresQuietFor = c.quietFor;
        TKavDoaSessionMonitor monitor(options);
        errors.collectFrom(monitor);
        monitor.Register(*session);
        monitor.start();
        ASSERT_TRUE(monitor.waitForScans(3, 20s));
        monitor.stop();
        const QStringList reports = errors.messages();
        if (c.reportedEachScan) {
            EXPECT_GE(reports.size(), 3);
            EXPECT_LE(reports.size(), qsizetype(monitor.scanCount()));
        } else {
            EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_TRUE(monitor.monitoringSessions().empty());
        TestDatabase::shared().exec(QStringLiteral("alter role %1 login").arg(role));
    }
    TestDatabase::shared().exec(QStringLiteral("drop role %1").arg(role));
}

TEST_F(SessionMonitor, StoppingDoesNotWaitOutThePause)
{
    TKavDoaSessionMonitor monitor; // the real pauses: 10 s, 30 s after a cancel
    auto session = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    monitor.Register(*session);
    monitor.start();
    ASSERT_TRUE(monitor.waitForScans(1, 20s));
    EXPECT_EQ(monitor.lastPause(), 10s);
    QElapsedTimer clock;
    clock.start();
    monitor.stop();
    EXPECT_LT(clock.elapsed(), 5000);
}

// The question must reach the user while the GUI thread itself waits inside
// the blocked statement: it is shown from inside the statement's wait.
TEST_F(SessionMonitor, TheGuiThreadIsAskedFromInsideItsBlockedStatement)
{
    auto presenter =
        std::make_shared<ScriptedPresenter>(std::vector<int>{0, 1}); // Retry, then Cancel
    ScopedDialogPresenter scoped(presenter);
    auto question = KavBlockedSessionQuestion::install();
    auto holder = lockRow();
    auto waiter = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    TKavDoaSessionMonitor monitor(fast());
    monitor.setAsker(question);
    monitor.Register(*waiter);
    monitor.start();

    bool insideStatement = false;
    presenter->onPresent([&](const KavDialogRequest &) {
        // No event loop has run: we are inside waiter's execute() below.
        insideStatement = true;
    });
    try {
        waiter->execute(waitForRow());
        FAIL() << "the blocked statement was not broken";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
    }
    EXPECT_TRUE(insideStatement);
    const auto asked = presenter->requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Blokkert av kav_admin"));
    EXPECT_EQ(
        asked[0].text,
        QStringLiteral(
            "Operasjonen din er blokkert av [kav_admin]. \nVil du prøve på nytt, eller avbryte?"));
    EXPECT_EQ(asked[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(asked[0].buttons.size(), 2);
    EXPECT_EQ(asked[0].cancelIndex, 1);
    EXPECT_EQ(waiter->execute(QStringLiteral("select 1")).scalar().toInt(), 1);
    holder->rollback();
    monitor.stop();
    question->uninstall();
}

} // namespace
