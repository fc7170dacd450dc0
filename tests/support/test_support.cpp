// The database fixture itself: a fresh copy of db/ with what every later
// layer relies on (orafce, the schemas, the demo roles, the search path).
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using kav::test::TestDatabase;

TEST(TestDatabase, FreshDatabaseHasTheBaseOfDb)
{
    TestDatabase db;
    EXPECT_EQ(db.scalar("select count(*) from pg_extension where extname = 'orafce'"), "1");
    EXPECT_EQ(
        db.scalar(
            "select count(*) from pg_namespace where nspname in ('kav_metadata','kav_museum')"),
        "2");
    EXPECT_EQ(db.scalar("select count(*) from pg_roles where rolname in "
                        "('kav_admin','kav_bruker','kav_lesar')"),
              "3");
    // orafce's dual answers as in Oracle.
    EXPECT_EQ(db.scalar("select 1 from dual"), "1");
}

TEST(TestDatabase, EachCopyIsIndependentAndDroppedAfterwards)
{
    QString firstName;
    {
        TestDatabase a;
        TestDatabase b;
        firstName = a.name();
        a.exec("create table kav_museum.only_in_a(x int)");
        EXPECT_EQ(b.scalar("select count(*) from pg_tables where tablename = 'only_in_a'"), "0");
    }
    EXPECT_EQ(TestDatabase::shared().scalar("select count(*) from pg_database where datname = '" +
                                            firstName + "'"),
              "0");
}

// exec() and scalar() reuse the harness's sessions, yet every call starts as
// a new session would: nothing one call leaves in its session reaches the next.
TEST(TestDatabase, NothingACallLeavesInItsSessionReachesTheNext)
{
    TestDatabase db;
    const QString searchPath = db.scalar("show search_path");
    struct Case
    {
        const char *left; // what a call leaves behind
        QString ask;      // asked by the next call
        QString answer;   // as a new session answers
    };
    const Case cases[] = {
        {"set role kav_lesar", "select current_user", TestDatabase::adminUser()},
        {"set search_path = public", "show search_path", searchPath},
        {"set application_name = 'somebody'", "show application_name", "kav_tests"},
        {"begin; create table kav_museum.left_open(x int)",
         "select count(*) from pg_tables where tablename = 'left_open'", "0"},
        {"create temporary table left_temporary(x int)",
         "select count(*) from pg_class where relname = 'left_temporary'", "0"},
        {"select pg_advisory_lock(4711)",
         "select count(*) from pg_locks l join pg_database d on d.oid = l.database "
         "where l.locktype = 'advisory' and d.datname = current_database()",
         "0"},
        {"prepare left_prepared as select 1", "select count(*) from pg_prepared_statements", "0"},
        // Given after the session started: a new session takes it.
        {"alter database current_database set lock_timeout = '7s'", "show lock_timeout", "7s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        QString left = QString::fromLatin1(c.left);
        left.replace("current_database", '"' + db.name() + '"');
        db.exec(left);
        EXPECT_EQ(db.scalar(c.ask), c.answer);
    }
}

// A call that waits in the server holds up no other call on the database (a
// test polls with waitUntilRunning while another thread's call waits), and a
// session the server ended while it was kept is replaced.
TEST(TestDatabase, CallsAtTheSameTimeEachHaveASessionAndAnEndedOneIsReplaced)
{
    TestDatabase db;
    db.exec("create table kav_museum.go(x int)");
    std::thread waiting([&] {
        db.exec("do $$ begin while not exists (select 1 from kav_museum.go) "
                "and clock_timestamp() < now() + interval '60 s' loop "
                "perform pg_sleep(0.01); end loop; end $$ /* waiting for go */");
    });
    EXPECT_TRUE(db.waitUntilRunning("waiting for go"));
    db.exec("insert into kav_museum.go values (1)");
    waiting.join();

    const QString pid = db.scalar("select pg_backend_pid()");
    EXPECT_EQ(db.scalar("select pg_backend_pid()"), pid) << "one call after another: one session";
    TestDatabase::shared().exec("select pg_terminate_backend(" + pid + ", 20000)");
    EXPECT_EQ(db.scalar("select 1"), "1");
}

// A copy of a template that a session holds past the server's own wait (it
// refuses with 55006 after 5 s) waits until the template has no session,
// then is made.
TEST(TestDatabase, ACopyWaitsForTheTemplatesSessionsToGo)
{
    TestDatabase templ;
    templ.exec("create table kav_museum.copied(x int)");
    std::thread holding([&] {
        try {
            templ.exec("select pg_sleep(600) /* holding the template */");
        } catch (const std::exception &) {
            // Ended by the test below.
        }
    });
    ASSERT_TRUE(templ.waitUntilRunning("holding the template"));
    const TestDatabase &server = TestDatabase::shared();
    const QString copies = QStringLiteral("select count(*) from pg_stat_activity where state = "
                                          "'active' and query like 'CREATE DATABASE %% TEMPLATE "
                                          "\"%1\"%%'")
                               .arg(templ.name());
    auto until = [&](const char *count) {
        for (int polls = 0; polls < 6000 && server.scalar(copies) != QLatin1String(count); ++polls)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server.scalar(copies) == QLatin1String(count);
    };
    const QByteArray before = qgetenv("KAV_TEST_TEMPLATE");
    qputenv("KAV_TEST_TEMPLATE", templ.name().toUtf8());
    std::unique_ptr<TestDatabase> copy;
    std::string failed;
    std::thread copying([&] {
        try {
            copy = std::make_unique<TestDatabase>();
        } catch (const std::exception &e) {
            failed = e.what();
        }
    });
    // The first attempt is made, and refused after the server's wait.
    EXPECT_TRUE(until("1"));
    qputenv("KAV_TEST_TEMPLATE", before);
    EXPECT_TRUE(until("0"));
    server.exec(QStringLiteral("select pg_terminate_backend(pid, 20000) from pg_stat_activity "
                               "where datname = '%1'")
                    .arg(templ.name()));
    copying.join();
    holding.join();
    ASSERT_TRUE(copy) << failed;
    EXPECT_EQ(copy->scalar("select to_regclass('kav_museum.copied') is not null"), "t");
}
