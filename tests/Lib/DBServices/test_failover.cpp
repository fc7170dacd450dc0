// A museum's server and its standby in streaming replication, reached through
// a libpq service that names both hosts (target_session_attrs=read-write):
// when the server machine is lost and the standby promoted, the client's
// sessions follow the new primary by themselves, the work of a transaction
// open at the loss is said lost, and the session monitor follows them.
//
// Two clusters of the test's own on this machine (sockets only): the primary a
// copy of the test server's template, the standby made from it with
// pg_basebackup -R. Every wait is for a condition on the servers.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KAV_DoaSessionMonitor.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

const QString kService = QStringLiteral("kav_museum_failover");
constexpr int kCase = 1; // a system case of the demo (kav_system.systemsak)

// Polls `condition` until it holds; false after a minute (a server that
// never gets there).
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
    return true;
}

// The message of a call's DatabaseError (empty when none was raised).
QString databaseErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

class Failover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        primary = std::make_unique<PrivateCluster>();
        standby = PrivateCluster::standbyOf(*primary);
        // The museum's service: both servers, the one that takes writes.
        ASSERT_TRUE(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("pg_service.conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[%1]\nhost=%2,%3\nport=%4,%5\ndbname=%6\n"
                                  "target_session_attrs=read-write\n")
                       .arg(kService, primary->socket(), standby->socket(), primary->port(),
                            standby->port(), primary->database())
                       .toUtf8());
        file.close();
        qputenv("PGSERVICEFILE", file.fileName().toLocal8Bit());
        monitor = std::make_shared<TKavDoaSessionMonitor>(KavSessionMonitorOptions{
            std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::minutes(2),
            QStringLiteral("test_failover - Monitor-sesjon")});
        monitor->setErrorReporter([](const QString &) {});
        setKavSessionMonitorHooks({[m = monitor](PgSession &s) { m->Register(s); },
                                   [m = monitor](const PgSession &s) { m->Unregister(s); }});
        monitor->start();
    }
    void TearDown() override
    {
        monitor->stop();
        setKavSessionMonitorHooks({});
        qunsetenv("PGSERVICEFILE");
    }

    // Whether the server process is a session of the server (by its pid).
    static bool servedBy(const PrivateCluster &server, int pid)
    {
        return server.scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = %1")
                                 .arg(pid)) == QLatin1String("1");
    }
    // The server process the monitor has on record for the session.
    QString monitoredPid(const PgSession &session) const
    {
        for (const auto &holder : monitor->holders())
            if (holder.session == &session)
                return holder.audsid;
        return QString();
    }
    static QString caseText(const PrivateCluster &server)
    {
        return server.scalar(
            QStringLiteral("select beskrivelse from kav_system.systemsak where saksnr = %1")
                .arg(kCase));
    }

    std::unique_ptr<PrivateCluster> primary;
    std::unique_ptr<PrivateCluster> standby;
    QTemporaryDir folder;
    std::shared_ptr<TKavDoaSessionMonitor> monitor;
};

// The primary's machine is lost (an immediate stop) with a window's edit
// unsaved; until the standby is promoted the client cannot log on (the
// standby is read-only); after, the next read and the next save go to the new
// primary, and the lost edit is nowhere.
TEST_F(Failover, TheClientFollowsThePromotedStandbyAndSaysWhatWasLost)
{
    // The program's logon ("-u"), and a window's session copied from it.
    auto mainSession = std::make_unique<PgSession>();
    ASSERT_TRUE(KavSetLogonFromArguments(
        mainSession.get(), {QStringLiteral("-u"), QStringLiteral("kav_bruker/@") + kService},
        QStringLiteral("u"), QStringLiteral("-/"), true));
    mainSession->connect();
    const IKavDBServicesPtr services = TKAVDOADBServices::Create(mainSession.get(), false);
    const IKavDBServicesPtr window = services->Clone();
    PgSession &windowSession =
        std::dynamic_pointer_cast<IKavOracleDOADBServices>(window)->GetSession();
    const auto port = [&](const IKavDBServicesPtr &s) {
        return s->SelectString(SqlStatement(QStringLiteral("select current_setting('port')")),
                               QString());
    };
    EXPECT_EQ(port(services), primary->port());
    EXPECT_EQ(port(window), primary->port());

    // A viewer's dataset on the window's session: an edit saved, and one not.
    QObject viewer;
    auto *data = new DataSet(&viewer);
    data->setSql(QStringLiteral(
        "select saksnr, beskrivelse from kav_system.systemsak where saksnr = :saksnr"));
    window->AssignConnectionTo(data);
    const auto edit = [&](const QString &text) {
        data->close();
        data->setVariable(QStringLiteral("saksnr"), kCase);
        data->open();
        data->edit();
        data->fieldByName(QStringLiteral("beskrivelse"))->setValue(text);
        window->PostPendingEdits(&viewer);
    };
    // "Lagre" as the viewers run it.
    const auto save = [&] {
        window->PostPendingEdits(&viewer);
        if (window->HasPendingChanges(&viewer, true))
            window->Commit();
    };
    edit(QStringLiteral("Lagret før tapet"));
    save();
    ASSERT_TRUE(waitFor([&] { return caseText(*standby) == QStringLiteral("Lagret før tapet"); }))
        << "the standby never replayed the save";
    edit(QStringLiteral("Tapt med tjeneren"));
    ASSERT_TRUE(windowSession.hasUncommittedWork());
    const int windowPid = windowSession.backendPid();
    const int mainPid = mainSession->backendPid();
    ASSERT_EQ(monitoredPid(windowSession), QString::number(windowPid));

    primary->stop(true);

    // The save meets the loss: the work is said lost, and a commit (which
    // ends the lost transaction) says that nothing was saved.
    const QString lost = databaseErrorOf(save);
    EXPECT_TRUE(lost.contains(QStringLiteral("er tapt"))) << lost.toStdString();
    EXPECT_TRUE(windowSession.connectionLost());
    const QString notSaved = databaseErrorOf([&] { window->Commit(); });
    EXPECT_TRUE(notSaved.startsWith(QStringLiteral("Endringene ble ikke lagret")))
        << notSaved.toStdString();
    // The standby is still read-only: no server takes the logon yet.
    const QString away = databaseErrorOf([&] { port(services); });
    EXPECT_TRUE(away.contains(QStringLiteral("pålogging lyktes ikke"))) << away.toStdString();

    standby->promote();
    ASSERT_TRUE(waitFor([&] {
        return standby->scalar(QStringLiteral("select pg_is_in_recovery()")) == QLatin1String("f");
    }));

    // The next read, on each session, logs on to the new primary.
    EXPECT_EQ(port(services), standby->port());
    EXPECT_EQ(port(window), standby->port());
    EXPECT_TRUE(servedBy(*standby, mainSession->backendPid()));
    EXPECT_TRUE(servedBy(*standby, windowSession.backendPid()));
    EXPECT_NE(mainSession->backendPid(), mainPid);
    EXPECT_NE(windowSession.backendPid(), windowPid);
    EXPECT_EQ(caseText(*standby), QStringLiteral("Lagret før tapet"));

    // The next save goes there too.
    edit(QStringLiteral("Lagret etter skiftet"));
    save();
    EXPECT_FALSE(window->HasPendingChanges(&viewer, true));
    EXPECT_EQ(caseText(*standby), QStringLiteral("Lagret etter skiftet"));

    // The session monitor follows both sessions and watches them from the
    // new primary.
    EXPECT_EQ(monitoredPid(*mainSession), QString::number(mainSession->backendPid()));
    EXPECT_EQ(monitoredPid(windowSession), QString::number(windowSession.backendPid()));
    EXPECT_TRUE(waitFor([&] {
        const auto monitoring = monitor->monitoringSessions();
        const auto it = monitoring.find(kService);
        return it != monitoring.end() && servedBy(*standby, it->second);
    })) << "the monitor does not watch from the new primary";
}

} // namespace
