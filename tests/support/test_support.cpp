// The database fixture itself: a fresh copy of db/ with what every later
// layer relies on (orafce, the schemas, the demo roles, the search path).
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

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
