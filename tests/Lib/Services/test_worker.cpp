#include "Lib/Services/KavWorker.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

TEST(Worker, DoneRunsOnTheStartingThreadAfterTheWorkUnlessTheOwnerHasGone)
{
    for (const bool closeOwner : {false, true}) {
        auto *owner = new QObject;
        KavWorker worker(QStringLiteral("KavTest"));
        std::atomic_bool release{false};
        QThread *workThread = nullptr;
        QThread *doneThread = nullptr;
        bool workEnded = false;
        worker.start(
            [&](std::stop_token) {
                workThread = QThread::currentThread();
                while (!release)
                    QThread::yieldCurrentThread();
                workEnded = true;
            },
            [&] {
                doneThread = QThread::currentThread();
                EXPECT_TRUE(workEnded) << "done comes after the work";
            },
            owner);
        EXPECT_TRUE(worker.isRunning());
        if (closeOwner)
            delete owner;
        release = true;
        ASSERT_TRUE(waitUntil([&] { return !worker.isRunning(); }));
        EXPECT_NE(workThread, QThread::currentThread());
        if (closeOwner) {
            EXPECT_EQ(doneThread, nullptr) << "a closed window gets no result";
        } else {
            EXPECT_EQ(doneThread, QThread::currentThread());
            delete owner;
        }
    }
}

TEST(Worker, AHandleThatGoesStopsAndWaitsForItsWorkAndDropsDone)
{
    std::atomic_bool sawStop{false};
    bool doneRan = false;
    {
        KavWorker worker;
        worker.start(
            [&](std::stop_token stop) {
                // A pause that only a stop ends early.
                if (!KavWorker::pauseFor(stop, std::chrono::hours(1)))
                    sawStop = true;
            },
            [&] { doneRan = true; });
    }
    EXPECT_TRUE(sawStop) << "the destructor stopped the work and waited for it";
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);
}

// A stop whose first break is lost (the work was not yet waiting on the
// server) is repeated until the work ends.
TEST(Worker, TheBreakerIsRepeatedUntilTheWorkEnds)
{
    KavWorker worker;
    std::atomic_int breaks{0};
    std::atomic_bool waiting{false};
    worker.setBreaker(
        [&] {
            if (waiting)
                ++breaks;
        },
        10ms);
    bool done = false;
    worker.start(
        [&](std::stop_token stop) {
            while (!stop.stop_requested())
                QThread::yieldCurrentThread();
            waiting = true; // only now would a break be heard
            while (breaks == 0)
                QThread::yieldCurrentThread();
        },
        [&] { done = true; });
    worker.requestStop();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(worker.stopRequested());
    EXPECT_GE(breaks.load(), 1);
}

// Work that drops the last reference to its own handle ends by itself, and
// nothing of the gone handle is called back.
TEST(Worker, WorkThatDropsItsOwnHandleEndsAlone)
{
    auto worker = std::make_shared<KavWorker>();
    std::weak_ptr<KavWorker> alive = worker;
    std::atomic_bool ended{false};
    bool doneRan = false;
    std::shared_ptr<KavWorker> self = worker;
    worker->start(
        [self = std::move(self), alive, &ended](std::stop_token) mutable {
            while (alive.use_count() > 1)
                QThread::yieldCurrentThread(); // until the test has let go
            self.reset();                      // the handle goes here, on the worker thread
            ended = true;
        },
        [&] { doneRan = true; });
    worker.reset();
    ASSERT_TRUE(waitUntil([&] { return ended && alive.expired(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(doneRan);
}
