// The stall watch: a held event loop shows as the longest gap between ticks,
// kept current in its file; without KAV_STALL_WATCH there is no watch.

#include "Lib/Foundation/KavStallWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace kav::test {
namespace {

using namespace std::chrono_literals;

// Turns the event loop until the watch has ticked `more` times.
bool ticked(const KavStallWatch &watch, int more)
{
    const int until = watch.ticks() + more;
    for (QDeadlineTimer deadline(20000); watch.ticks() < until;) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

int reportedGap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(file.readAll());
    const QString prefix = QStringLiteral("longest gap ");
    if (!text.startsWith(prefix))
        return -1;
    return text.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
}

TEST(StallWatch, AHeldEventLoopIsTheLongestGapAndItsFileIsKeptCurrent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stall.txt"));
    {
        KavStallWatch watch(path, 5ms);
        ASSERT_TRUE(ticked(watch, 3));
        // The thread of the loop busy with something else, as a statement
        // waited for on the GUI thread holds it.
        QThread::msleep(400);
        ASSERT_TRUE(ticked(watch, 2));
        EXPECT_GE(watch.longestGap(), 400ms);
        EXPECT_GE(reportedGap(path), 400) << "written when the gap grew";
    }
    EXPECT_GE(reportedGap(path), 400) << "and when the watch went";
}

// The start-up (the main window and the window it opens at once) is kept
// apart, so that what is held against a bar is what a user at the open
// windows meets; one long gap among hundreds is not the 99th percentile.
TEST(StallWatch, TheStartUpIsKeptApartFromWhatAUserMeetsAfter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stall.txt"));
    KavStallWatch watch(path, 5ms);
    ASSERT_TRUE(ticked(watch, 3));
    QThread::msleep(1500); // a slow start-up
    ASSERT_TRUE(ticked(watch, 2));
    watch.Settled();
    EXPECT_GE(watch.startupGap(), 1500ms);
    EXPECT_EQ(watch.ticks(), 0);

    ASSERT_TRUE(ticked(watch, 300));
    QThread::msleep(200); // one stall after it
    ASSERT_TRUE(ticked(watch, 2));
    EXPECT_GE(watch.longestGap(), 200ms);
    EXPECT_LT(watch.longestGap(), watch.startupGap());
    EXPECT_LT(watch.percentileGap(), 200ms);
    EXPECT_GE(reportedGap(path), 200);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains(QStringLiteral(" ms at start-up (pid ")));
}

TEST(StallWatch, OnlyKavStallWatchStartsOne)
{
    const QByteArray before = qgetenv("KAV_STALL_WATCH");
    qunsetenv("KAV_STALL_WATCH");
    EXPECT_EQ(KavStallWatch::fromEnvironment(), nullptr);
    qputenv("KAV_STALL_WATCH", "stderr");
    EXPECT_NE(KavStallWatch::fromEnvironment(), nullptr);
    if (before.isNull())
        qunsetenv("KAV_STALL_WATCH");
    else
        qputenv("KAV_STALL_WATCH", before);
}

} // namespace
} // namespace kav::test
