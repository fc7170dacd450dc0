#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Platform/DataSet/DataSet.h"
#include "tests/Lib/Services/ServicesTestSupport.h"
#include "tests/support/HeldLock.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

const QString kBusy =
    QStringLiteral("Kan ikkje starte søk før det forrige er avslutta eller avbrutt");

class DataSetThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_presenter = std::make_shared<ScriptedPresenter>();
        m_scoped.emplace(m_presenter);
    }
    std::shared_ptr<TKAVDOADBServices> services()
    {
        auto session =
            new PgSession(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker")));
        auto s = TKAVDOADBServices::Create(session, true);
        session->connect();
        return s;
    }
    static std::shared_ptr<DataSet> dataSet(const std::shared_ptr<TKAVDOADBServices> &s,
                                            const QString &sql)
    {
        auto ds = std::make_shared<DataSet>(&s->GetSession(), sql);
        ds->setReadOnly(true);
        return ds;
    }
    static bool finished(const TKAVDataSetThreadPtr &t)
    {
        return waitUntil([&] { return !t->IsRunning(); });
    }

    std::shared_ptr<ScriptedPresenter> m_presenter;
    std::optional<ScopedDialogPresenter> m_scoped;
};

TEST_F(DataSetThread, OneSearchPerSessionAndTheSessionIsBusyUntilAfterOnDone)
{
    auto a = services();
    auto b = services();
    auto first = dataSet(a, QStringLiteral("select g from generate_series(1, 5) g, pg_sleep(0.3)"));
    auto second = dataSet(b, QStringLiteral("select 'b' as x"));
    auto again = dataSet(a, QStringLiteral("select 1 as x"));

    bool busyInsideOnDone = false;
    QString refusedInsideOnDone;
    int rowsSeen = -1;
    auto t1 = KavStartDataSetThread(first, a, QString(), [&](TKAVDataSetThread &sender) {
        EXPECT_EQ(sender.GetDataSet(), first.get());
        busyInsideOnDone = KavIsDataSetThreadRunning(&a->GetSession());
        rowsSeen = sender.GetDataSet()->rowCount();
        try {
            KavStartDataSetThread(again, a, QString());
        } catch (const EKavError &e) {
            refusedInsideOnDone = e.message();
        }
    });
    EXPECT_TRUE(KavIsDataSetThreadRunning(&a->GetSession()));
    auto t2 = KavStartDataSetThread(second, b, QString()); // another session: fine
    try {
        KavStartDataSetThread(again, a, QStringLiteral("select 2 as x"));
        ADD_FAILURE() << "a second search on a busy session was accepted";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), kBusy);
    }
    EXPECT_EQ(again->sql(), QStringLiteral("select 1 as x")) << "refused before anything changed";

    ASSERT_TRUE(finished(t1));
    ASSERT_TRUE(finished(t2));
    EXPECT_FALSE(t1->Failed());
    EXPECT_EQ(t1->ReturnValue(), 0);
    EXPECT_EQ(rowsSeen, 5);
    EXPECT_TRUE(busyInsideOnDone);
    EXPECT_EQ(refusedInsideOnDone, kBusy);
    EXPECT_FALSE(KavIsDataSetThreadRunning(&a->GetSession()));
    EXPECT_EQ(second->fieldByName(QStringLiteral("x"))->asString(), QStringLiteral("b"));
    EXPECT_EQ(m_presenter->count(), 0u);
    // The session is back with the GUI thread.
    EXPECT_EQ(a->SelectInteger(QStringLiteral("select 1"), 0), 1);
}

TEST_F(DataSetThread, EveryErrorFailsTheSearchIsShownOnceAndOnDoneStillRuns)
{
    auto s = services();
    struct Case
    {
        QString sql;
        QString shown; // a part of the message
    };
    const Case cases[] = {
        {QStringLiteral("select * from kav_museum.finst_ikkje"), QStringLiteral("finst_ikkje")},
        {QStringLiteral("select 1 / 0 as x"), QStringLiteral("division by zero")},
    };
    for (const Case &c : cases) {
        auto ds = dataSet(s, c.sql);
        bool done = false;
        auto t = KavStartDataSetThread(ds, s, QString(), [&](TKAVDataSetThread &sender) {
            done = true;
            EXPECT_TRUE(sender.Failed());
        });
        ASSERT_TRUE(finished(t));
        EXPECT_TRUE(done);
        EXPECT_EQ(t->ReturnValue(), 1);
        EXPECT_FALSE(ds->isActive());
        EXPECT_TRUE(t->ErrorText().contains(c.shown, Qt::CaseInsensitive))
            << t->ErrorText().toStdString();
    }
    // Not only database errors: a dataset without SQL fails on the worker too.
    auto empty = std::make_shared<DataSet>(&s->GetSession(), QString());
    auto t = KavStartDataSetThread(empty, s, QString());
    ASSERT_TRUE(finished(t));
    EXPECT_TRUE(t->Failed());
    EXPECT_FALSE(t->ErrorText().isEmpty());

    const auto shown = m_presenter->requests();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("finst_ikkje")));
    EXPECT_EQ(shown[2].text, t->ErrorText());
    // The session takes a new search afterwards.
    auto ok = dataSet(s, QStringLiteral("select 7 as x"));
    auto t2 = KavStartDataSetThread(ok, s, QString());
    ASSERT_TRUE(finished(t2));
    EXPECT_EQ(ok->fieldByName(QStringLiteral("x"))->asInteger(), 7);
}

TEST_F(DataSetThread, AnEmptyTextReopensWithThePreviousTextAndVariables)
{
    auto s = services();
    auto ds = dataSet(s, QStringLiteral("select :verdi::integer * 2 as x"));
    ds->setVariable(QStringLiteral("verdi"), 21);
    auto t = KavStartDataSetThread(ds, s, QString());
    ASSERT_TRUE(finished(t));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("x"))->asInteger(), 42);

    ds->setVariable(QStringLiteral("verdi"), 5);
    t = KavStartDataSetThread(ds, s, QString());
    ASSERT_TRUE(finished(t));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("x"))->asInteger(), 10);

    t = KavStartDataSetThread(ds, s, QStringLiteral("select :verdi::integer + 1 as x"));
    ASSERT_TRUE(finished(t));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("x"))->asInteger(), 6);
}

TEST_F(DataSetThread, StopBreaksTheSearchThroughTheCancelHandle)
{
    auto s = services();
    auto ds = dataSet(s, QStringLiteral("select 1 as x from pg_sleep(60)"));
    const int pid = s->GetSession().backendPid();
    bool done = false;
    auto t = KavStartDataSetThread(ds, s, QString(), [&](TKAVDataSetThread &) { done = true; });
    // The rows come through a cursor: what runs is a FETCH, not the text.
    ASSERT_TRUE(TestDatabase::shared().waitUntilRunning(QString(), pid));
    t->Stop();
    ASSERT_TRUE(finished(t));
    EXPECT_TRUE(done);
    EXPECT_TRUE(t->Stopped());
    EXPECT_TRUE(t->Failed());
    EXPECT_EQ(m_presenter->count(), 1u) << "the server's cancel is shown as any error";
    EXPECT_FALSE(ds->isActive());
    EXPECT_EQ(s->SelectInteger(QStringLiteral("select 1"), 0), 1);
}

// A window that closes while its search runs: the worker keeps what it uses,
// and the closed window is not called back.
TEST_F(DataSetThread, AClosedWindowIsNotCalledBackAndFreesNothingTheWorkerUses)
{
    auto s = services();
    std::weak_ptr<TKAVDOADBServices> servicesAlive = s;
    auto ds = dataSet(s, QStringLiteral("select g from generate_series(1, 3) g, pg_sleep(0.5)"));
    std::weak_ptr<DataSet> dataSetAlive = ds;
    auto *window = new QObject;
    bool calledBack = false;
    const PgSession *session = &s->GetSession();
    {
        auto t = KavStartDataSetThread(
            ds, s, QString(), [&](TKAVDataSetThread &) { calledBack = true; }, window);
    }
    // The window goes, and with it its references.
    delete window;
    ds.reset();
    s.reset();
    EXPECT_FALSE(dataSetAlive.expired());
    EXPECT_FALSE(servicesAlive.expired());

    ASSERT_TRUE(waitUntil([&] { return !KavIsDataSetThreadRunning(session); }));
    EXPECT_FALSE(calledBack);
    EXPECT_TRUE(waitUntil([&] { return dataSetAlive.expired() && servicesAlive.expired(); }));
    EXPECT_EQ(m_presenter->count(), 0u);
}

// A window that has gone by the time the first rows come has no use for the
// rest: its cursor is closed before the read transaction ends, so the server
// stores nothing and nothing waits for the rest's rows, which wait for a lock
// (its holder would give up after a minute if anything waited).
TEST_F(DataSetThread, ASearchWhoseWindowHasGoneStoresNothing)
{
    auto s = services();
    const PgSession *session = &s->GetSession();
    const int pid = s->GetSession().backendPid();
    HeldLock first(4745), rest(4746);
    auto ds = dataSet(s, QStringLiteral("select g, pg_advisory_lock_shared(case when g > 100 then "
                                        "4746 else 4745 end)::text as w"
                                        " from generate_series(1, 1000) g"));
    std::weak_ptr<DataSet> dataSetAlive = ds;
    auto *window = new QObject;
    bool calledBack = false;
    auto t = KavStartDataSetThread(
        ds, s, QString(), [&](TKAVDataSetThread &) { calledBack = true; }, window);
    const QString waiting =
        QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1").arg(pid);
    ASSERT_TRUE(
        waitUntil([&] { return TestDatabase::shared().scalar(waiting) == QLatin1String("Lock"); }));
    delete window;
    ds.reset();
    first.release();

    ASSERT_TRUE(waitUntil([&] { return !KavIsDataSetThreadRunning(session); }));
    EXPECT_FALSE(t->Failed());
    EXPECT_FALSE(calledBack);
    t.reset();
    EXPECT_TRUE(waitUntil([&] { return dataSetAlive.expired(); }));
    EXPECT_FALSE(rest.timedOut());
    EXPECT_NE(TestDatabase::shared().scalar(waiting), QStringLiteral("Lock"));
    EXPECT_EQ(m_presenter->count(), 0u);
}

// Nothing may start a search without holding what keeps its session alive:
// a window closed mid-search would otherwise free the session under the worker.
TEST_F(DataSetThread, ASearchWithoutKeepAliveIsRefusedBeforeAnythingChanges)
{
    auto s = services();
    auto ds = dataSet(s, QStringLiteral("select 1 as x"));
    EXPECT_THROW(KavStartDataSetThread(ds, nullptr, QStringLiteral("select 2 as x")),
                 EKavAssertion);
    EXPECT_FALSE(KavIsDataSetThreadRunning(&s->GetSession()));
    EXPECT_EQ(ds->sql(), QStringLiteral("select 1 as x"));
    // The session stayed with the GUI thread and takes the search with its keeper.
    auto t = KavStartDataSetThread(ds, s, QString());
    ASSERT_TRUE(finished(t));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("x"))->asInteger(), 1);
}

// A large result: the callback has the first rows at once, and the commit of
// the read transaction (the server storing the rest) runs afterwards on a
// worker, with the session lent; until it is back the session counts as
// searching, and the GUI thread never waits for it.
TEST_F(DataSetThread, TheFirstRowsComeBeforeTheReadTransactionIsCommittedOffTheGuiThread)
{
    auto s = services();
    PgSession &session = s->GetSession();
    const int pid = session.backendPid();
    // Rows after the first 100 wait for a lock the blocker holds, so the
    // commit that stores them runs until the lock goes. (Should the GUI
    // thread wrongly wait for it, the lock timeout ends the wait.)
    session.execute(QStringLiteral("set lock_timeout = 60000"));
    PgSession blocker(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker")));
    blocker.connect();
    blocker.execute(QStringLiteral("select pg_advisory_lock(4741)"));
    auto ds = dataSet(s, QStringLiteral("select g, case when g > 100 then"
                                        " pg_advisory_lock_shared(4741)::text end as w"
                                        " from generate_series(1, 1000) g"));
    int rowsSeen = -1;
    bool onLoanInsideOnDone = true;
    auto t = KavStartDataSetThread(ds, s, QString(), [&](TKAVDataSetThread &sender) {
        rowsSeen = sender.GetDataSet()->rowCount();
        onLoanInsideOnDone = sender.GetDataSet()->sessionOnLoan();
    });
    ASSERT_TRUE(finished(t));
    EXPECT_FALSE(t->Failed());
    EXPECT_EQ(rowsSeen, 100);
    EXPECT_FALSE(onLoanInsideOnDone); // the callback may read in the read transaction

    // The commit runs, held by the lock; the event loop turns meanwhile.
    EXPECT_TRUE(ds->sessionOnLoan());
    ASSERT_TRUE(waitUntil([&] {
        return TestDatabase::shared().scalar(
                   QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                       .arg(pid)) == QLatin1String("Lock");
    }));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    EXPECT_TRUE(waitUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(KavIsDataSetThreadRunning(&session));
    try {
        KavStartDataSetThread(ds, s, QStringLiteral("select 2 as x"));
        ADD_FAILURE() << "a search was accepted while the last one's commit ran";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), kBusy);
    }
    EXPECT_EQ(ds->rowCount(), 100);

    blocker.execute(QStringLiteral("select pg_advisory_unlock(4741)"));
    // Home again (taken back by the GUI thread, the news of it still in the
    // event queue): a window at rest may search at once.
    session.takeBackLoan();
    EXPECT_FALSE(ds->sessionOnLoan());
    EXPECT_FALSE(KavIsDataSetThreadRunning(&session));
    EXPECT_EQ(session.ownerThread(), std::this_thread::get_id());
    EXPECT_FALSE(session.inTransaction());
    ds->fetchAll();
    EXPECT_EQ(ds->rowCount(), 1000);
    EXPECT_TRUE(ds->fetchError().isEmpty());
    EXPECT_EQ(m_presenter->count(), 0u);

    // A dataset dropped while its commit runs frees the session all the same.
    blocker.execute(QStringLiteral("select pg_advisory_lock(4742)"));
    auto dropped = dataSet(s, QStringLiteral("select g, case when g > 100 then"
                                             " pg_advisory_lock_shared(4742)::text end as w"
                                             " from generate_series(1, 1000) g"));
    auto t2 = KavStartDataSetThread(dropped, s, QString());
    ASSERT_TRUE(finished(t2));
    t2.reset();
    ASSERT_TRUE(dropped->sessionOnLoan());
    EXPECT_TRUE(KavIsDataSetThreadRunning(&session));
    blocker.execute(QStringLiteral("select pg_advisory_unlock(4742)"));
    dropped.reset(); // takes the session back from the commit
    EXPECT_FALSE(KavIsDataSetThreadRunning(&session));
    EXPECT_EQ(s->SelectInteger(QStringLiteral("select 1"), 0), 1);
}

// A session's searches share one thread, started at its first search: it
// stays for the next ones and ends when the session logs off or goes.
TEST_F(DataSetThread, EachSessionKeepsOneSearchThreadUntilItLogsOffOrGoes)
{
    const int before = KavDataSetSearchThreadCount();
    auto a = services();
    auto b = services();
    const auto search = [&](const std::shared_ptr<TKAVDOADBServices> &s, int n) {
        auto ds = dataSet(s, QStringLiteral("select %1 as x").arg(n));
        auto t = KavStartDataSetThread(ds, s, QString());
        EXPECT_TRUE(finished(t));
        EXPECT_FALSE(t->Failed());
        EXPECT_EQ(ds->fieldByName(QStringLiteral("x"))->asInteger(), n);
    };
    EXPECT_EQ(KavDataSetSearchThreadCount(), before); // none before the first search
    for (int n = 1; n <= 3; ++n) {
        search(a, n);
        EXPECT_EQ(KavDataSetSearchThreadCount(), before + 1);
    }
    search(b, 4);
    EXPECT_EQ(KavDataSetSearchThreadCount(), before + 2);

    // Logging off ends the thread; a search after logging on again gets a new one.
    b->GetSession().disconnect();
    EXPECT_TRUE(waitUntil([&] { return KavDataSetSearchThreadCount() == before + 1; }));
    b->GetSession().connect();
    search(b, 5);
    EXPECT_EQ(KavDataSetSearchThreadCount(), before + 2);

    // The session going ends it too.
    a.reset();
    b.reset();
    EXPECT_TRUE(waitUntil([&] { return KavDataSetSearchThreadCount() == before; }));
}

} // namespace
