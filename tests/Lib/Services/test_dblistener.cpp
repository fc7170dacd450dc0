#include "Lib/Services/KAV_PostofficeImp.h"
#include "Lib/Services/KavPipeListener.h"
#include "Lib/Services/KavPostOfficeAlertListener.h"
#include "Platform/PgHooks.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

// Both listeners run the same loop: a refused connection is reported, tried
// again after the pause, and a stop during the pause ends the thread.
TEST(DbListener, ARefusedConnectionIsReportedAndTriedAgainUntilStopped)
{
    const auto &db = TestDatabase::shared();
    const LogonData refused{QStringLiteral("finst_ikkje_brukar"), QStringLiteral("feil"),
                            db.logonDatabase()};
    std::vector<std::unique_ptr<KavDbListener>> listeners;
    listeners.push_back(std::make_unique<KavPipeListener>(refused, QStringLiteral("kav_job_x")));
    listeners.push_back(
        std::make_unique<KavPostOfficeAlertListener>(std::make_shared<TKAVPostOffice>(), refused));
    for (auto &listener : listeners) {
        QStringList errors;
        bool listening = false;
        QObject::connect(listener.get(), &KavDbListener::errorOccurred,
                         [&](const QString &message) { errors.append(message); });
        QObject::connect(listener.get(), &KavDbListener::listening, [&] { listening = true; });
        listener->setReconnectDelay(20ms);
        listener->start();
        ASSERT_TRUE(waitUntil([&] { return errors.size() >= 2; })) << "tried again after the pause";
        EXPECT_FALSE(listening);
        EXPECT_TRUE(listener->isRunning());

        listener->stop();
        EXPECT_FALSE(listener->isRunning());

        // Again, with a pause that only the stop can end.
        listener->setReconnectDelay(std::chrono::hours(1));
        listener->start();
        const qsizetype seen = errors.size();
        ASSERT_TRUE(waitUntil([&] { return errors.size() > seen; }));
        listener->stop();
        EXPECT_FALSE(listener->isRunning());
    }
}

namespace {

// What became of the pipe listeners' waits: one entry per wait that ended,
// true when a cancel ended it.
std::mutex receivesMutex;
std::vector<bool> receivesCancelled;

void recordReceives(const StatementTrace &t)
{
    if (!t.sql.contains(QStringLiteral("receive_message")))
        return;
    std::lock_guard lock(receivesMutex);
    receivesCancelled.push_back(t.error && t.error->kind() == DbErrorKind::Cancelled);
}

struct WaitsEnded
{
    int byCancel = 0;
    int otherwise = 0;
};

WaitsEnded waitsEnded()
{
    std::lock_guard lock(receivesMutex);
    WaitsEnded w;
    for (bool cancelled : receivesCancelled)
        ++(cancelled ? w.byCancel : w.otherwise);
    receivesCancelled.clear();
    return w;
}

// A pipe listener whose every wait lasts an hour unless something ends it,
// started and seen waiting on the server.
class WakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pipe of a job session of the same user, as the job window's.
        job = connectedSession(db, demo::kBruker);
        pipe = job->execute(QStringLiteral("select kav_background.get_pipename()"))
                   .scalar()
                   .toString();
        listener = std::make_unique<KavPipeListener>(logonFor(db, demo::kBruker), pipe);
        listener->setModuleName(module);
        listener->setWaitStep(std::chrono::hours(1));
        QObject::connect(listener.get(), &KavDbListener::listening, [this] { listening = true; });
        waitsEnded();
        previousSink = setStatementTraceSink(&recordReceives);
        listener->start();
        ASSERT_TRUE(waitUntil([this] { return listening; }));
        ASSERT_TRUE(waitUntil([this] { return sessions(QStringLiteral("active")) == 1; }));
    }
    void TearDown() override
    {
        listener.reset();
        setStatementTraceSink(previousSink);
        db.exec(QStringLiteral("select dbms_pipe.purge('%1')").arg(pipe));
    }
    // The listener's sessions on the server in `state` (the waiting one is
    // active in its receive, the second one idle).
    int sessions(const QString &state) const
    {
        return db
            .scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                   "application_name = '%1' and state = '%2'%3")
                        .arg(module, state,
                             state == QLatin1String("active")
                                 ? QStringLiteral(" and query like '%receive_message%'")
                                 : QString()))
            .toInt();
    }

    const TestDatabase &db = TestDatabase::shared();
    const QString module = QStringLiteral("kav_test_vekking");
    std::unique_ptr<PgSession> job;
    QString pipe;
    std::unique_ptr<KavPipeListener> listener;
    bool listening = false;
    StatementTraceSink previousSink = nullptr;
};

// The wait on the pipe notices a cancel only at its next look, about once a
// second; the stop sends the wake on the listener's second session instead,
// which ends the wait at once: the wait that ends is no cancelled one, and
// the wake has been read off the pipe.
TEST_F(WakeTest, AStopEndsTheWaitByTheWakeNotByACancel)
{
    EXPECT_EQ(sessions(QStringLiteral("idle")), 1) << "the second session waits, unused";
    listener->stop();
    EXPECT_FALSE(listener->isRunning());
    const WaitsEnded ended = waitsEnded();
    EXPECT_EQ(ended.byCancel, 0);
    EXPECT_EQ(ended.otherwise, 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select coalesce(sum(items), 0) from dbms_pipe.db_pipes "
                                       "where name = '%1'")
                            .arg(pipe)),
              QStringLiteral("0"))
        << "the wake was read";
    EXPECT_TRUE(waitUntil([this] {
        return sessions(QStringLiteral("idle")) + sessions(QStringLiteral("active")) == 0;
    })) << "both sessions have logged off";
}

// Should the second session be lost, the stop still ends the wait, by the cancel.
TEST_F(WakeTest, AStopWithoutItsSecondSessionCancelsTheWait)
{
    db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                           "application_name = '%1' and state = 'idle'")
                .arg(module));
    ASSERT_TRUE(waitUntil([this] { return sessions(QStringLiteral("idle")) == 0; }));
    listener->stop();
    EXPECT_FALSE(listener->isRunning());
    EXPECT_EQ(waitsEnded().byCancel, 1);
}

// A wake that reaches a listener that is not stopping (left on the pipe by
// an earlier listener's stop) is passed over; what follows it arrives.
TEST_F(WakeTest, AWakeIsNeverHandedOnAsAMessage)
{
    std::vector<QVariantList> messages;
    QObject::connect(listener.get(), &KavPipeListener::received,
                     [&](const QVariantList &m) { messages.push_back(m); });
    job->execute(QStringLiteral("select kav_background.wake_listener('%1')").arg(pipe));
    job->execute(QStringLiteral("select kav_background.send_status('Etter')"));
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.front(), (QVariantList{0.0, QStringLiteral("Etter")}));
    EXPECT_TRUE(listener->isRunning());
}

} // namespace
