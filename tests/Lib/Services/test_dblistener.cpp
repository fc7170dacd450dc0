#include "Lib/Services/KAV_PostofficeImp.h"
#include "Lib/Services/KavPipeListener.h"
#include "Lib/Services/KavPostOfficeAlertListener.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <gtest/gtest.h>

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
