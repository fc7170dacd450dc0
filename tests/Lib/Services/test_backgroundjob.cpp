/*
 * Tests that database background jobs run on their own cloned session and report progress on a
 * pipe. They also check that a job is committed only when it ends well, and is rolled back when it
 * fails or is stopped. Each test builds a caller's services, wraps a job and a
 * `TKavDOADBBackgroundThreadArgument` in a `TKavDBInternalBackgroundThread`, and runs it through
 * `run`. It then compares the rows in `kav_background.demojobb_steg` before and after the job. Two
 * local jobs cover the failure and stop cases: one throws, and one stalls between statements.
 */
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KAV_BackgroundThread.h"
#include "Lib/Services/KAV_DOABackgroundThread.h"
#include "Lib/Services/KAV_DoaSessionMonitor.h"
#include "Lib/Services/KavPipeListener.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

// Builds services for `user` on the shared test database and connects the session only after
// `Create` has taken it.
std::shared_ptr<TKAVDOADBServices> services(const TestDatabase &db,
                                            const QString &user = QStringLiteral("kav_bruker"))
{
    auto session = new PgSession(logonFor(db, user));
    auto s = TKAVDOADBServices::Create(session, true);
    session->connect();
    return s;
}

// Counts the step rows every job writes, so a test can compare the count before and after a job to
// tell a commit from a rollback.
int stepRows(const TestDatabase &db)
{
    return db.scalar(QStringLiteral("select count(*) from kav_background.demojobb_steg")).toInt();
}

// Runs a job to its end on the worker and reports what the owner saw.
struct Outcome
{
    bool ended = false;
    QStringList errors;
};

// The slots are connected before `start`, so a signal the worker emits early is still caught.
// `whileRunning` runs on the test thread while the job is under way, so a test can stop the job
// midway. The call returns after `finished`, or after the wait times out, which is reported as a
// test failure.
Outcome run(TKavDBInternalBackgroundThread &thread, const std::function<void()> &whileRunning = {})
{
    Outcome outcome;
    QObject::connect(&thread, &TKavDBInternalBackgroundThread::failed,
                     [&](const QString &message) { outcome.errors.append(message); });
    QObject::connect(&thread, &TKavDBInternalBackgroundThread::finished,
                     [&] { outcome.ended = true; });
    thread.start();
    if (whileRunning)
        whileRunning();
    EXPECT_TRUE(waitUntil([&] { return outcome.ended; })) << "the job did not end";
    return outcome;
}

// Writes a step row and then throws. The row must not survive, because a failing job is rolled
// back.
class JobThatThrows : public IKavDBBackgroundThread
{
public:
    QString GetCaption() override { return QStringLiteral("Kastar"); }
    QString GetDescription() override { return QString(); }
    void Execute(IKavDBBackgroundThreadArgument &argument) override
    {
        argument.GetDBServices()->ExecSQL(QStringLiteral(
            "insert into kav_background.demojobb_steg (jobb_id, steg) values (-1, 1)"));
        throw EKavError(QStringLiteral("Jobben gav opp"));
    }
};

// Writes a step row, then waits between statements until `release`;
// `pollsStop` makes it also ask the argument and return when stopped.
class JobThatWritesThenWaits : public IKavDBBackgroundThread
{
public:
    JobThatWritesThenWaits(int id, bool pollsStop) : m_id(id), m_pollsStop(pollsStop) {}
    QString GetCaption() override { return QStringLiteral("Skriv og vent"); }
    QString GetDescription() override { return QString(); }
    // `wrote` is set only after the insert returns, so a test that sees it knows the row is
    // pending in the job's transaction. With `m_pollsStop` false, only `release` ends the loop.
    // `sawStop` is read after the loop, so it is true whenever `Stop` came before `release`.
    void Execute(IKavDBBackgroundThreadArgument &argument) override
    {
        argument.GetDBServices()->ExecSQL(
            SqlStatement(
                QStringLiteral(
                    "insert into kav_background.demojobb_steg (jobb_id, steg) values (:id, 1)"))
                .bind(QStringLiteral("id"), m_id));
        wrote = true;
        while (!release && !(m_pollsStop && argument.Stopped()))
            std::this_thread::yield();
        sawStop = argument.Stopped();
    }
    // The flags are atomic because the worker writes them and the test thread reads them, or the
    // other way round.
    std::atomic_bool wrote{false};
    std::atomic_bool release{false};
    std::atomic_bool sawStop{false};

private:
    int m_id;
    bool m_pollsStop;
};

} // namespace

// The job's session is made once, in its final form, and that very session is
// the one the monitor watches.
TEST(BackgroundJob, TheJobSessionIsACloneWithRolesSchemaAndMonitorRegistration)
{
    const auto &db = TestDatabase::shared();
    TKavDoaSessionMonitor monitor;
    // The hook lambdas refer to the local `monitor`, so the hooks are cleared again at the end of
    // the test; otherwise a later session would call into a destroyed object.
    setKavSessionMonitorHooks({[&](PgSession &s) { monitor.Register(s); },
                               [&](const PgSession &s) { monitor.Unregister(s); }});
    auto caller = services(db);
    // A schema set on the caller must carry over to the job's session, as the `current_schema()`
    // check below shows.
    caller->SetCurrentSchema(QStringLiteral("kav_metadata"));
    {
        TKavDOADBBackgroundThreadArgument argument(*caller);
        PgSession &job = argument.session();
        EXPECT_NE(&job, &caller->GetSession());
        EXPECT_TRUE(job.isConnected());
        EXPECT_EQ(argument.GetDBServices()->SelectString(QStringLiteral("select current_schema()"),
                                                         QString()),
                  QStringLiteral("kav_metadata"));
        // The pipe name is built from the job session's backend pid, so each job has a pipe of its
        // own.
        EXPECT_TRUE(argument.GetPipeName().startsWith(QStringLiteral("kav_job_") +
                                                      QString::number(job.backendPid())));
        bool watched = false;
        for (const auto &h : monitor.holders())
            if (h.session == &job)
                watched = h.connected && h.audsid == QString::number(job.backendPid());
        EXPECT_TRUE(watched) << "the job's own connection must be the registered one";
    }
    setKavSessionMonitorHooks({});
}

TEST(BackgroundJob, ProgressArrivesOnThePipeAndAJobThatEndsWellIsCommitted)
{
    const auto &db = TestDatabase::shared();
    auto caller = services(db);
    const int before = stepRows(db);
    auto argument = std::make_shared<TKavDOADBBackgroundThreadArgument>(*caller);
    // The listener starts before the job, so the job's first message, "Starter", is not lost.
    KavPipeListener listener(
        LogonData{caller->GetUsername(), caller->GetPassword(), caller->GetDatabase()},
        argument->GetPipeName());
    std::vector<QVariantList> messages;
    QObject::connect(&listener, &KavPipeListener::received,
                     [&](const QVariantList &m) { messages.push_back(m); });
    listener.start();

    TKavDBInternalBackgroundThread thread(
        std::make_shared<TKavDBSimpleBackgroundThread>(
            QStringLiteral("call kav_background.demo_job(3, null, 0)"), QStringLiteral("Demo"),
            QString()),
        argument);
    // `demo_job(3, ...)` writes 3 rows and sends 5 messages: "Starter", one per step at indexes 1
    // to 3, and "Ferdig". So step 3's message is `messages[3]`, and the test waits for at least 5
    // messages.
    const Outcome outcome = run(thread);
    EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(thread.Failed());
    EXPECT_EQ(stepRows(db), before + 3) << "a job that ended well is committed";

    ASSERT_TRUE(waitUntil([&] { return messages.size() >= 5; }));
    EXPECT_EQ(messages.front(), (QVariantList{0.0, QStringLiteral("Starter"), 1.0, 0.0}));
    EXPECT_EQ(messages[3], (QVariantList{0.0, QStringLiteral("Steg 3 av 3"), 1.0, 100.0, 2.0,
                                         QStringLiteral("Steg 3 ferdig")}));
    EXPECT_EQ(messages.back(), (QVariantList{0.0, QStringLiteral("Ferdig")}));
    listener.stop();
    // The job's session is back with its owner, and usable.
    EXPECT_EQ(argument->GetDBServices()->SelectInteger(QStringLiteral("select 1"), 0), 1);
}

TEST(BackgroundJob, AJobStoppedMidwayLeavesNothingCommittedAndNoError)
{
    const auto &db = TestDatabase::shared();
    auto caller = services(db);
    const int before = stepRows(db);
    auto argument = std::make_shared<TKavDOADBBackgroundThreadArgument>(*caller);
    KavPipeListener listener(
        LogonData{caller->GetUsername(), caller->GetPassword(), caller->GetDatabase()},
        argument->GetPipeName());
    int progressMessages = 0;
    QObject::connect(&listener, &KavPipeListener::received,
                     [&](const QVariantList &) { ++progressMessages; });
    listener.start();

    // `demo_job(500, null, 20)` runs long enough for a stop to land while its statement is still
    // running on the server.
    TKavDBInternalBackgroundThread thread(
        std::make_shared<TKavDBSimpleBackgroundThread>(
            QStringLiteral("call kav_background.demo_job(500, null, 20)"), QStringLiteral("Lang"),
            QString()),
        argument);
    const Outcome outcome = run(thread, [&] {
        // After 4 progress messages some steps are written but not committed, so the unchanged row
        // count below shows the stop rolled them back.
        ASSERT_TRUE(waitUntil([&] { return progressMessages >= 4; })); // a few steps done
        EXPECT_TRUE(thread.IsRunning());
        thread.Stop();
    });
    EXPECT_TRUE(thread.Stopped());
    EXPECT_FALSE(thread.Failed());
    EXPECT_TRUE(outcome.errors.isEmpty()) << "the cancel of a stopped job is no error";
    EXPECT_EQ(stepRows(db), before);
    listener.stop();
    EXPECT_EQ(argument->GetDBServices()->SelectInteger(QStringLiteral("select 1"), 0), 1);
}

TEST(BackgroundJob, EveryErrorMarksTheJobFailedAndIsReportedOnce)
{
    const auto &db = TestDatabase::shared();
    auto caller = services(db);
    const int before = stepRows(db);
    struct Case
    {
        std::shared_ptr<IKavDBBackgroundThread> job;
        QString expected;
    };
    // The first case fails inside the database with a step count of 0; the second throws from C++
    // after an insert. Both must end with exactly one reported error and no rows left.
    const Case cases[] = {
        {std::make_shared<TKavDBSimpleBackgroundThread>(
             QStringLiteral("call kav_background.demo_job(0)"), QStringLiteral("Feil"), QString()),
         QStringLiteral("Antall steg må være mellom 1 og 10000")},
        {std::make_shared<JobThatThrows>(), QStringLiteral("Jobben gav opp")},
    };
    for (const Case &c : cases) {
        TKavDBInternalBackgroundThread thread(
            c.job, std::make_shared<TKavDOADBBackgroundThreadArgument>(*caller));
        const Outcome outcome = run(thread);
        EXPECT_TRUE(thread.Failed());
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors[0].contains(c.expected)) << outcome.errors[0].toStdString();
    }
    EXPECT_EQ(stepRows(db), before) << "a failed job is rolled back";
}

// A stop between statements cancels nothing on the server; the job must
// still leave nothing behind, whether it asks Stopped() or just returns.
TEST(BackgroundJob, AJobStoppedBetweenStatementsIsRolledBack)
{
    const auto &db = TestDatabase::shared();
    auto caller = services(db);
    const auto written = [&](int id) {
        return db
            .scalar(QStringLiteral(
                        "select count(*) from kav_background.demojobb_steg where jobb_id = %1")
                        .arg(id))
            .toInt();
    };
    // The two negative ids keep each pass's rows apart from the other's and from the `-1` rows of
    // `JobThatThrows`.
    for (const bool pollsStop : {false, true}) {
        const int id = pollsStop ? -4 : -3;
        auto job = std::make_shared<JobThatWritesThenWaits>(id, pollsStop);
        TKavDBInternalBackgroundThread thread(
            job, std::make_shared<TKavDOADBBackgroundThreadArgument>(*caller));
        const Outcome outcome = run(thread, [&] {
            ASSERT_TRUE(waitUntil([&] { return job->wrote.load(); }));
            // `Stop` comes before `release`, so both jobs see `Stopped()` as true. The polling job
            // may leave its loop on the stop alone; the other one leaves only when `release` is
            // set.
            thread.Stop();
            job->release = true; // a job that does not ask ends by itself
        });
        EXPECT_TRUE(outcome.errors.isEmpty())
            << outcome.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(thread.Stopped());
        EXPECT_TRUE(job->sawStop) << "the job can ask whether it was stopped";
        EXPECT_FALSE(thread.Committed());
        EXPECT_EQ(written(id), 0) << (pollsStop ? "polling job" : "job that just returns");
    }
}
