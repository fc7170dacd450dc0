// A program whose session ends on another thread, so that its stamp session's
// end is posted to the GUI thread, and whose application object goes before
// that runs, still exits.

#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(StampSessionAtExit, AProgramEndsWhileAStampSessionsEndIsPosted)
{
    const LogonData logon = logonFor(TestDatabase::shared(), demo::kAdmin);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(KAV_STAMPEXIT_PROBE),
                {logon.toString(),
                 QStringLiteral("frimerkeslutt-%1").arg(QCoreApplication::applicationPid())});
    ASSERT_TRUE(probe.waitForStarted());
    // The bound is there only for a failure (a program that never ends).
    const bool ended = probe.waitForFinished(120000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
}
