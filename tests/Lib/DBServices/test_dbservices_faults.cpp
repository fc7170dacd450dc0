// What the services do when the database fails them: no server, a wrong
// password, an unknown service, a connection dropped in the middle of a
// statement, a statement cancelled from another thread. Each gives an error
// that names what failed, nothing half-written is committed, nothing crashes.

#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kav;
using namespace kav::test;

namespace {

TestDatabase &db()
{
    return TestDatabase::shared();
}

// Connects with the given logon on a fresh session and hands back the error this raises. After a
// failed connect the services must also report no connection. If the connect succeeds instead, the
// test fails and an error built from an empty value is returned, so the caller's checks still run.
DatabaseError connectError(const LogonData &logon)
{
    PgSession session(logon);
    auto services = TKAVDOADBServices::Create(&session, false);
    try {
        services->SetConnected(true);
    } catch (const DatabaseError &e) {
        EXPECT_FALSE(services->CheckConnection());
        return e;
    }
    ADD_FAILURE() << "connected to " << logon.database.toStdString();
    return DatabaseError({});
}

// Each test gets its own connected session for kav_bruker, with services over it. Create is given
// false here, so the session stays with the fixture's unique_ptr.
class FaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Dropping and recreating the table before each test keeps rows from an earlier test out
        // of committedRows.
        db().exec(QStringLiteral("DROP TABLE IF EXISTS kav_museum.dbsvc_fault; "
                                 "CREATE TABLE kav_museum.dbsvc_fault (id int primary key); "
                                 "GRANT ALL ON kav_museum.dbsvc_fault TO kav_bruker"));
        session = connectedSession(db(), QStringLiteral("kav_bruker"));
        services = TKAVDOADBServices::Create(session.get(), false);
    }
    // Reads through the shared test database's own connection, so only rows committed by the
    // session under test are seen. The ids come back sorted and comma-joined: rows 2 and 1 give
    // "1,2". An empty table gives the empty string because of coalesce.
    QString committedRows() const
    {
        return db().scalar(
            QStringLiteral("select coalesce(string_agg(id::text, ',' order by id), '') "
                           "from kav_museum.dbsvc_fault"));
    }

    std::unique_ptr<PgSession> session;
    std::shared_ptr<TKAVDOADBServices> services;
};

TEST(LogonFaults, EachNamesWhatFailed)
{
    // Host and port with no database; an unknown database name is appended to it below.
    const QString server = TestDatabase::host() + QLatin1Char(':') + TestDatabase::port();
    const struct
    {
        const char *what;
        LogonData logon;
        QString mustMention;
    } cases[] = {
        // Nothing listens on port 1 (a privileged port no database uses).
        {"dead server",
         {QStringLiteral("kav_bruker"), QString(), QStringLiteral("127.0.0.1:1/kav")},
         QStringLiteral("127.0.0.1")},
        {"wrong password",
         logonFor(db(), QStringLiteral("kav_bruker"), QStringLiteral("feil-passord")),
         QStringLiteral("kav_bruker")},
        {"unknown service",
         {QStringLiteral("kav_bruker"), QString(), QStringLiteral("ingen_slik_tjeneste")},
         QStringLiteral("ingen_slik_tjeneste")},
        {"unknown database",
         {QStringLiteral("kav_bruker"), QString(), server + QStringLiteral("/finnes_ikke_db")},
         QStringLiteral("finnes_ikke_db")},
    };
    // Every case must fail as a connection failure whose message names the part that was wrong. No
    // case may echo the password given for the wrong-password case.
    for (const auto &c : cases) {
        const DatabaseError e = connectError(c.logon);
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionFailed) << c.what;
        EXPECT_TRUE(e.message().contains(c.mustMention))
            << c.what << ": " << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("feil-passord"))) << "never the password";
    }
}

TEST_F(FaultTest, DroppedConnectionLosesTheTransactionAndIsNoticed)
{
    services->ExecSQL(QStringLiteral("insert into kav_museum.dbsvc_fault values (1)"));
    // The backend's process id lets the other thread find this session's statement on the server
    // and end that process.
    const int pid = session->backendPid();
    // The killer waits until the server shows this backend running pg_sleep, so the termination
    // lands in the middle of the second insert. If the wait returns false nothing is killed; the
    // insert then finishes and the test fails on the missing error.
    std::thread killer([pid] {
        if (db().waitUntilRunning(QStringLiteral("pg_sleep"), pid))
            db().exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    });
    try {
        services->ExecSQL(
            QStringLiteral("insert into kav_museum.dbsvc_fault select 2 from pg_sleep(20)"));
        ADD_FAILURE() << "the statement should have failed";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost) << e.message().toStdString();
        // The error's origin must name the services method that was running when the connection
        // went.
        EXPECT_TRUE(e.origin().contains(QStringLiteral("ExecSQL"))) << e.origin().toStdString();
    }
    // A std::thread must be joined before it is destroyed, or the program terminates.
    killer.join();
    EXPECT_FALSE(services->CheckConnection());
    EXPECT_THROW(services->ExecSQL(QStringLiteral("select 1")), DatabaseError);
    EXPECT_THROW(services->Commit(), DatabaseError) << "nothing to commit on a lost connection";
    // Row 1 was inserted in the same transaction as the lost statement, so it must be gone as
    // well.
    EXPECT_EQ(committedRows(), QString()) << "nothing half-written committed";

    // Connecting again works, and the services go on.
    services->SetConnected(false);
    services->SetConnected(true);
    EXPECT_TRUE(services->CheckConnection());
}

TEST_F(FaultTest, CancelledStatementUndoesOnlyItself)
{
    services->ExecSQL(QStringLiteral("insert into kav_museum.dbsvc_fault values (1)"));
    const int pid = session->backendPid();
    // The cancel handle is taken here and captured by copy into the worker. The worker uses it
    // while this thread is blocked inside ExecSQL.
    auto cancel = session->cancelHandle();
    std::thread breaker([pid, cancel] {
        if (db().waitUntilRunning(QStringLiteral("pg_sleep"), pid))
            cancel->cancel();
    });
    try {
        services->ExecSQL(
            QStringLiteral("insert into kav_museum.dbsvc_fault select 2 from pg_sleep(20)"));
        ADD_FAILURE() << "the statement should have been cancelled";
    } catch (const DatabaseError &e) {
        // Unlike the termination in the previous test, a cancel is reported with a kind and a code
        // of its own.
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
        EXPECT_EQ(e.oracleCode(), 1013);
    }
    breaker.join();
    // The cancel leaves the connection usable.
    EXPECT_TRUE(services->CheckConnection());
    // Row 1 is still only in the open transaction, so the other connection sees nothing before the
    // commit.
    EXPECT_EQ(committedRows(), QString());
    services->Commit();
    EXPECT_EQ(committedRows(), QStringLiteral("1"))
        << "the work before the cancelled statement is kept";
}

} // namespace
