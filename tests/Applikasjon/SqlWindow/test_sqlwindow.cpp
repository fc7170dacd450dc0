// The SQL window on the offscreen platform against a fresh demo database:
// how a text is read, runs as a developer keeping earlier work
// through errors, stops and refused texts (and the work of a query that
// writes as its rows are read), and as an ordinary user (kav_bruker) every
// kind of write refused, large objects and transaction ids included.

#include "Applikasjon/SqlWindow/KAVF_FSQL.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kWaitMs = 60000;

// What a text is taken as.
TEST(SqlWindowText, ReadsOneStatementAndWhetherItIsAQuery)
{
    struct Case
    {
        const char *text;
        const char *sql;
        int statements;
        bool query;
    };
    const Case cases[] = {
        {"", "", 0, false},
        {"  ;  ", "", 0, false},
        {"  select 1", "select 1", 1, true},
        {"SELECT 1;", "SELECT 1", 1, true},
        {"select 1 ;;", "select 1", 1, true},
        {"(select 1)", "(select 1)", 1, true},
        {"values (1), (2)", "values (1), (2)", 1, true},
        {"with x as (select 1) select * from x", "with x as (select 1) select * from x", 1, true},
        {"with d as (delete from t returning 1) select count(*) from d",
         "with d as (delete from t returning 1) select count(*) from d", 1, false},
        {"select * into t2 from t", "select * into t2 from t", 1, false},
        {"select * from t for update", "select * from t for update", 1, false},
        {"update t set a = 1", "update t set a = 1", 1, false},
        {"select ';' as semi", "select ';' as semi", 1, true},
        {"-- a; comment\nselect 1", "-- a; comment\nselect 1", 1, true},
        {"select 1; delete from t", "select 1; delete from t", 2, false},
        {"select 1;; select 2", "select 1;; select 2", 2, false},
        {"set transaction read write", "set transaction read write", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TKavSqlText t = KavReadSqlText(QString::fromUtf8(c.text));
        EXPECT_EQ(t.text, QString::fromUtf8(c.sql));
        EXPECT_EQ(t.statements, c.statements);
        if (c.statements == 1) {
            EXPECT_EQ(t.query, c.query);
        }
    }
}

// A probe table, a sequence and a writing function that kav_bruker may use
// by its grants, so a refusal can only come from the read-only transaction;
// and a developer: kav_admin once the database makes it a member of the
// group role `developer`, until then a login role of our own (roles are the
// cluster's, and other test programs list kav_admin's, so it is given nothing
// here).
class SqlWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const TestDatabase &db = TestDatabase::shared();
        db.exec(QStringLiteral(
            "do $$ begin "
            "if not exists (select 1 from pg_roles where rolname = 'developer') then "
            "create role developer nologin; end if; "
            "if not exists (select 1 from pg_roles where rolname = 'kav_sqlwindow_dev') then "
            "create role kav_sqlwindow_dev login password 'sqlwindow-dev'; end if; "
            "exception when duplicate_object then null; end $$"));
        db.exec(QStringLiteral("grant developer, kav_les, kav_skriv to kav_sqlwindow_dev"));
        db.exec(QStringLiteral(
            "create table kav_museum.sql_window_probe (id int primary key, txt text not null);"
            "create sequence kav_museum.sql_window_seq;"
            "create function kav_museum.sql_window_write(v text) returns int language sql as "
            "$$ update kav_museum.sql_window_probe set txt = v where id = 1 returning id $$;"
            "grant select, insert, update, delete on kav_museum.sql_window_probe to kav_bruker, "
            "kav_admin, kav_sqlwindow_dev;"
            "grant usage, select, update on kav_museum.sql_window_seq to kav_bruker, kav_admin, "
            "kav_sqlwindow_dev;"
            "grant execute on function kav_museum.sql_window_write(text) to kav_bruker, "
            "kav_admin, kav_sqlwindow_dev;"
            "create table kav_museum.sql_window_notes (g int);"
            "create function kav_museum.sql_window_note(g int) returns int language sql as "
            "$$ insert into kav_museum.sql_window_notes values (g) returning g $$;"
            "grant select, insert on kav_museum.sql_window_notes to kav_admin, kav_sqlwindow_dev;"
            "grant execute on function kav_museum.sql_window_note(int) to kav_admin, "
            "kav_sqlwindow_dev;"));
    }

    void SetUp() override
    {
        db().exec(QStringLiteral("delete from kav_museum.sql_window_probe;"
                                 "insert into kav_museum.sql_window_probe values (1, 'a'), (2, "
                                 "'b');"
                                 "select setval('kav_museum.sql_window_seq', 1, false);"
                                 "delete from kav_museum.sql_window_notes"));
    }

    void TearDown() override
    {
        for (const auto &w : m_windows)
            if (w)
                w->close();
        EXPECT_TRUE(QTest::qWaitFor([this] {
            for (const auto &w : m_windows)
                if (w)
                    return false;
            return true;
        })) << "a window of the test did not close";
    }

    static const TestDatabase &db() { return TestDatabase::shared(); }

    // kav_admin once the database makes it a developer, else our own one.
    static QString developer()
    {
        const QString admin =
            db().scalar(QStringLiteral("select pg_has_role('kav_admin', 'developer', 'MEMBER')"));
        return admin == QStringLiteral("t") ? QStringLiteral("kav_admin")
                                            : QStringLiteral("kav_sqlwindow_dev");
    }

    TKAVFormSQL *openAs(const QString &user)
    {
        const QString password = user == QStringLiteral("kav_sqlwindow_dev")
                                     ? QStringLiteral("sqlwindow-dev")
                                     : QString();
        TKAVFormSQL *w = TKAVFormSQL::Open(nullptr, logonFor(db(), user, password));
        m_windows.append(w);
        EXPECT_TRUE(w->Session().isConnected());
        return w;
    }

    // Runs the text through "Utfør" and waits for its end.
    static void run(TKAVFormSQL *w, const QString &text)
    {
        w->MemoSQL()->setPlainText(text);
        bool finished = false;
        auto c = QObject::connect(w, &TKAVFormSQL::RunFinished, [&] { finished = true; });
        w->ActionRun()->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs)) << text.toStdString();
        QObject::disconnect(c);
    }

    static QString probe(int id)
    {
        return db().scalar(
            QStringLiteral("select txt from kav_museum.sql_window_probe where id = %1").arg(id));
    }

    QList<QPointer<TKAVFormSQL>> m_windows;
};

TEST_F(SqlWindowTest, QueryShowsRowsAndLeavesNoTransaction)
{
    for (const QString &user :
         {QStringLiteral("kav_bruker"), QStringLiteral("kav_admin"), developer()}) {
        SCOPED_TRACE(user.toStdString());
        TKAVFormSQL *w = openAs(user);
        run(w, QStringLiteral("  select id, txt from kav_museum.sql_window_probe order by id;"));
        EXPECT_EQ(w->ErrorText(), QString());
        EXPECT_EQ(w->MessageText(), QStringLiteral("Spørring utført"));
        ASSERT_NE(w->Data(), nullptr);
        EXPECT_EQ(w->Data()->rowCount(), 2);
        EXPECT_EQ(w->DBGrid()->columnCount(), 2);
        EXPECT_FALSE(w->Session().inTransaction());
        EXPECT_FALSE(w->ActionCommit()->isEnabled());
        EXPECT_FALSE(w->ActionRollback()->isEnabled());
    }
}

// A run that fails leaves no headers of the result before it over the
// empty grid.
TEST_F(SqlWindowTest, AFailedRunLeavesNoColumnsOfTheResultBefore)
{
    TKAVFormSQL *w = openAs(QStringLiteral("kav_bruker"));
    for (const char *failing : {"selec 1", "select 1 / 0 as feil, 2 as annen"}) {
        SCOPED_TRACE(failing);
        run(w, QStringLiteral("select id, txt from kav_museum.sql_window_probe order by id"));
        ASSERT_EQ(w->DBGrid()->columnCount(), 2);
        run(w, QString::fromUtf8(failing));
        EXPECT_FALSE(w->ErrorText().isEmpty());
        EXPECT_EQ(w->DBGrid()->columnCount(), 0);
    }
}

TEST_F(SqlWindowTest, MillionRowQueryShowsItsFirstRowsWithoutReadingAll)
{
    TKAVFormSQL *w = openAs(QStringLiteral("kav_bruker"));
    run(w, QStringLiteral("select g, 'rad ' || g as t from generate_series(1, 1000000) g"));
    EXPECT_EQ(w->ErrorText(), QString());
    ASSERT_NE(w->Data(), nullptr);
    EXPECT_GT(w->Data()->rowCount(), 0);
    EXPECT_LT(w->Data()->rowCount(), 1000000);
    EXPECT_TRUE(w->Data()->canFetchMore());
    // The read-only transaction ended with the run; the rest is held.
    EXPECT_FALSE(w->Session().inTransaction());
}

TEST_F(SqlWindowTest, DeveloperKeepsEarlierWorkThroughErrorsAndRefusedTexts)
{
    TKAVFormSQL *w = openAs(developer());
    run(w, QStringLiteral("update kav_museum.sql_window_probe set txt = 'ny' where id = 1"));
    EXPECT_EQ(w->ErrorText(), QString());
    EXPECT_EQ(w->MessageText(), QStringLiteral("1 rader endret"));
    EXPECT_TRUE(w->ActionCommit()->isEnabled());
    EXPECT_TRUE(w->ActionRollback()->isEnabled());

    struct Case
    {
        const char *text;
        const char *error; // part of the message in the error panel
    };
    const Case cases[] = {
        {"selec 1", "syntax error"},
        {"select 1; delete from kav_museum.sql_window_probe",
         "Du kan bare utføre én SQL-setning om gangen"},
        {"select * from kav_museum.no_such_table", "no_such_table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        run(w, QString::fromUtf8(c.text));
        EXPECT_TRUE(w->ErrorText().contains(QString::fromUtf8(c.error)))
            << w->ErrorText().toStdString();
        EXPECT_EQ(w->MessageText(), QString());
        // The earlier update is still there, uncommitted.
        EXPECT_TRUE(w->ActionCommit()->isEnabled());
        EXPECT_EQ(probe(1), QStringLiteral("a"));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from kav_museum.sql_window_probe")),
                  QStringLiteral("2"));
    }
    run(w, QStringLiteral("select txt from kav_museum.sql_window_probe where id = 1"));
    ASSERT_NE(w->Data(), nullptr);
    EXPECT_EQ(w->Data()->field(0)->asString(), QStringLiteral("ny"));

    w->ActionCommit()->trigger();
    EXPECT_FALSE(w->ActionCommit()->isEnabled());
    EXPECT_EQ(probe(1), QStringLiteral("ny"));
}

TEST_F(SqlWindowTest, StopCancelsTheRunningStatementAndKeepsEarlierWork)
{
    TKAVFormSQL *w = openAs(developer());
    run(w, QStringLiteral("update kav_museum.sql_window_probe set txt = 'før' where id = 2"));
    ASSERT_TRUE(w->ActionCommit()->isEnabled());

    const int pid = w->Session().backendPid();
    // A query runs in the fetch of its cursor, a statement as itself.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("select pg_sleep(60)"), QStringLiteral("fetch forward")},
        {QStringLiteral("update kav_museum.sql_window_probe set txt = 'x' where id = 1 and "
                        "pg_sleep(60) is not null"),
         QStringLiteral("pg_sleep")},
    };
    for (const auto &[text, running] : cases) {
        SCOPED_TRACE(text.toStdString());
        w->MemoSQL()->setPlainText(text);
        bool finished = false;
        auto c = QObject::connect(w, &TKAVFormSQL::RunFinished, [&] { finished = true; });
        w->ActionRun()->trigger();
        EXPECT_TRUE(w->IsRunning());
        EXPECT_FALSE(w->ActionRun()->isEnabled());
        EXPECT_TRUE(w->ActionStop()->isEnabled());
        ASSERT_TRUE(db().waitUntilRunning(running, pid));
        w->ActionStop()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
        QObject::disconnect(c);
        EXPECT_TRUE(w->ErrorText().startsWith(
            QStringLiteral("Operasjonen ble avbrutt før den var ferdig.\n")))
            << w->ErrorText().toStdString();
        EXPECT_TRUE(w->ErrorText().contains(QStringLiteral("cancel")))
            << w->ErrorText().toStdString();
        EXPECT_TRUE(w->ActionCommit()->isEnabled());
    }
    run(w, QStringLiteral("select txt from kav_museum.sql_window_probe order by id"));
    ASSERT_NE(w->Data(), nullptr);
    w->Data()->first();
    EXPECT_EQ(w->Data()->field(0)->asString(), QStringLiteral("a"));
    w->Data()->next();
    EXPECT_EQ(w->Data()->field(0)->asString(), QStringLiteral("før"));

    w->ActionRollback()->trigger();
    EXPECT_FALSE(w->ActionRollback()->isEnabled());
    EXPECT_FALSE(w->Session().inTransaction());
}

TEST_F(SqlWindowTest, RowsAStatementReturnsShowInTheGrid)
{
    struct Case
    {
        QString user;
        const char *text;
        int rows, columns;
        const char *message;
        const char *firstValue; // null: not checked
    };
    // Each case has a window of its own (the insert is rolled back with it).
    const Case cases[] = {
        {developer(), "insert into kav_museum.sql_window_probe values (3, 'c') returning id, txt",
         1, 2, "1 rader endret", "3"},
        {developer(), "update kav_museum.sql_window_probe set txt = 'd' returning id, id", 2, 2,
         "2 rader endret", nullptr},
        {developer(), "explain select 1", 1, 1, "Spørring utført", nullptr},
        {QStringLiteral("kav_bruker"), "show transaction_read_only", 1, 1, "Spørring utført", "on"},
        {QStringLiteral("kav_bruker"), "show search_path", 1, 1, "Spørring utført", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TKAVFormSQL *w = openAs(c.user);
        run(w, QString::fromUtf8(c.text));
        EXPECT_EQ(w->ErrorText(), QString());
        EXPECT_EQ(w->MessageText(), QString::fromUtf8(c.message));
        ASSERT_NE(w->Data(), nullptr);
        EXPECT_EQ(w->Data()->rowCount(), c.rows);
        EXPECT_EQ(w->DBGrid()->columnCount(), c.columns);
        if (c.firstValue) {
            w->Data()->first();
            EXPECT_EQ(w->Data()->field(0)->asString(), QString::fromUtf8(c.firstValue));
        }
        w->close();
    }
    EXPECT_EQ(probe(1), QStringLiteral("a"));
}

TEST_F(SqlWindowTest, DeveloperSelectThatWritesStaysInTheTransaction)
{
    TKAVFormSQL *w = openAs(developer());
    run(w, QStringLiteral("select kav_museum.sql_window_write('skrive')"));
    EXPECT_EQ(w->ErrorText(), QString());
    EXPECT_TRUE(w->ActionCommit()->isEnabled());
    EXPECT_EQ(probe(1), QStringLiteral("a"));
    w->ActionRollback()->trigger();
    EXPECT_FALSE(w->ActionCommit()->isEnabled());
    EXPECT_EQ(probe(1), QStringLiteral("a"));
}

TEST_F(SqlWindowTest, ClosingRollsBackWhatWasNotCommitted)
{
    TKAVFormSQL *w = openAs(developer());
    run(w, QStringLiteral("update kav_museum.sql_window_probe set txt = 'borte' where id = 1"));
    ASSERT_TRUE(w->ActionCommit()->isEnabled());
    QPointer<TKAVFormSQL> gone(w);
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gone; }, kWaitMs));
    EXPECT_EQ(probe(1), QStringLiteral("a"));
    // The row is free again: a write of our own does not wait for a lock.
    db().exec(QStringLiteral("set lock_timeout = '5s'; update kav_museum.sql_window_probe set "
                             "txt = 'c' where id = 1"));
    EXPECT_EQ(probe(1), QStringLiteral("c"));
}

TEST_F(SqlWindowTest, ClosingDuringARunStopsItAndRollsBack)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("select pg_sleep(60)"), QStringLiteral("fetch forward")},
        {QStringLiteral("update kav_museum.sql_window_probe set txt = 'x' where id = 2 and "
                        "pg_sleep(60) is not null"),
         QStringLiteral("pg_sleep")},
    };
    for (const auto &[text, running] : cases) {
        SCOPED_TRACE(text.toStdString());
        TKAVFormSQL *w = openAs(developer());
        run(w, QStringLiteral("update kav_museum.sql_window_probe set txt = 'y' where id = 1"));
        const int pid = w->Session().backendPid();
        w->MemoSQL()->setPlainText(text);
        w->ActionRun()->trigger();
        ASSERT_TRUE(db().waitUntilRunning(running, pid));
        QPointer<TKAVFormSQL> gone(w);
        w->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gone; }, kWaitMs));
        // Logged off, nothing of it committed.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return db().scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                                  "pid = %1")
                                       .arg(pid)) == QStringLiteral("0");
            },
            kWaitMs));
        EXPECT_EQ(probe(1), QStringLiteral("a"));
        EXPECT_EQ(probe(2), QStringLiteral("b"));
    }
}

TEST_F(SqlWindowTest, OrdinaryUserWritesAreRefusedByTheServer)
{
    TKAVFormSQL *w = openAs(QStringLiteral("kav_bruker"));
    const char *writes[] = {
        "update kav_museum.sql_window_probe set txt = 'x'",
        "insert into kav_museum.sql_window_probe values (3, 'c')",
        "delete from kav_museum.sql_window_probe",
        "select kav_museum.sql_window_write('x')",
        "select nextval('kav_museum.sql_window_seq')",
        "with d as (update kav_museum.sql_window_probe set txt = 'x' returning 1) "
        "select count(*) from d",
        "select set_config('transaction_read_only', 'off', true)",
        "select set_config('transaction_read_only', 'off', false)",
        "SET TRANSACTION READ WRITE",
        "start transaction read write",
        "select id from kav_museum.sql_window_probe for update",
        "select * into kav_museum.sql_window_copy from kav_museum.sql_window_probe",
    };
    for (const char *text : writes) {
        SCOPED_TRACE(text);
        run(w, QString::fromUtf8(text));
        EXPECT_FALSE(w->ErrorText().isEmpty());
        EXPECT_EQ(w->MessageText(), QString());
        // The run's transaction ended with it.
        EXPECT_FALSE(w->Session().inTransaction());
        EXPECT_FALSE(w->ActionCommit()->isEnabled());
        EXPECT_EQ(probe(1), QStringLiteral("a"));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from kav_museum.sql_window_probe")),
                  QStringLiteral("2"));
        EXPECT_EQ(db().scalar(QStringLiteral("select is_called from kav_museum.sql_window_seq")),
                  QStringLiteral("f"));
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select to_regclass('kav_museum.sql_window_copy')")),
              QString());
    // A write after all that is still refused: nothing left the session able to write.
    run(w, QStringLiteral("update kav_museum.sql_window_probe set txt = 'y' where id = 2"));
    EXPECT_FALSE(w->ErrorText().isEmpty());
    EXPECT_EQ(probe(2), QStringLiteral("b"));
}

// The server's refusals read as a Norwegian sentence first, the server's own
// text beneath it.
TEST_F(SqlWindowTest, ServerRefusalsShowANorwegianSentenceAboveTheServersText)
{
    struct Case
    {
        bool asDeveloper;
        const char *text;
        const char *sentence;
        const char *server; // part of the server's message
    };
    const Case cases[] = {
        {false, "update kav_museum.sql_window_probe set txt = 'x'",
         "Her kan data bare leses, ikke endres.", "read-only transaction"},
        {true, "insert into kav_museum.sql_window_probe values (1, 'dobbel')",
         "Verdien finnes fra før, og den må være unik.", "duplicate key"},
        {true, "insert into kav_museum.sql_window_probe values (3, null)",
         "Et felt som må ha en verdi, er tomt.", "null value"},
        {false, "select lo_create(0)", "Du har ikke rettighet til dette.", "permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TKAVFormSQL *w = openAs(c.asDeveloper ? developer() : QStringLiteral("kav_bruker"));
        run(w, QString::fromUtf8(c.text));
        const QStringList lines = w->ErrorText().split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2) << w->ErrorText().toStdString();
        EXPECT_EQ(lines.at(0), QString::fromUtf8(c.sentence));
        EXPECT_TRUE(lines.at(1).contains(QString::fromUtf8(c.server)))
            << w->ErrorText().toStdString();
        w->close();
    }
}

// Large objects pass a read-only transaction: an ordinary user's run that
// makes, writes or unlinks one is refused (the server keeps the functions
// from him, even for an object of his own), and whatever else gets the run's
// transaction an id is refused by the window. Nothing stays behind, and
// nothing is left to commit.
TEST_F(SqlWindowTest, OrdinaryUserLargeObjectWritesAndTransactionIdsAreRefused)
{
    const QString object = db().scalar(QStringLiteral("select lo_from_bytea(0, '\\x41')"));
    db().exec(QStringLiteral("alter large object %1 owner to kav_bruker").arg(object));
    const QString objects = QStringLiteral("select count(*) from pg_largeobject_metadata");
    const QString before = db().scalar(objects);
    struct Case
    {
        const char *text;   // OBJ stands for the user's object
        bool windowRefuses; // else the server does
    };
    const Case cases[] = {
        {"select g, case when g > 5000 then lo_from_bytea(0, '\\x41') end "
         "from generate_series(1, 5010) g",
         false},
        {"select lo_from_bytea(0, convert_to(repeat('x', 5000000), 'UTF8'))", false},
        {"select lo_create(0)", false},
        {"select lo_put(OBJ, 0, '\\x42')", false},
        {"select lowrite(lo_open(OBJ, 131072), '\\x43')", false},
        {"select lo_unlink(OBJ)", false},
        {"select pg_current_xact_id()", true},
        {"explain analyze select pg_current_xact_id()", true},
    };
    TKAVFormSQL *w = openAs(QStringLiteral("kav_bruker"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        run(w, QString::fromUtf8(c.text).replace(QStringLiteral("OBJ"), object));
        if (c.windowRefuses)
            EXPECT_EQ(w->ErrorText(),
                      QStringLiteral("Du har bare tilgang til å utføre spørringer mot databasen"));
        else
            EXPECT_TRUE(w->ErrorText().contains(QStringLiteral("permission denied")))
                << w->ErrorText().toStdString();
        EXPECT_EQ(w->MessageText(), QString());
        EXPECT_FALSE(w->Session().inTransaction());
        EXPECT_FALSE(w->ActionCommit()->isEnabled());
        EXPECT_EQ(db().scalar(objects), before);
        EXPECT_EQ(db().scalar(QStringLiteral("select encode(lo_get(%1), 'hex')").arg(object)),
                  QStringLiteral("41"));
    }
}

// A developer's query that writes as its rows are read (here at row 1,000,
// well past the first rows fetched) leaves that work in the window's
// transaction: nothing is committed behind the user's back, "Forkast
// endringer" undoes it and "Lagre endringer" keeps it, and the rows stay.
TEST_F(SqlWindowTest, DeveloperQueryWritingPastItsFirstRowsIsTheUsersToKeepOrUndo)
{
    const QString notes = QStringLiteral("select count(*) from kav_museum.sql_window_notes");
    struct Case
    {
        const char *action;
        QAction *(TKAVFormSQL::*button)() const;
        const char *kept;
    };
    const Case cases[] = {
        {"Forkast endringer", &TKAVFormSQL::ActionRollback, "0"},
        {"Lagre endringer", &TKAVFormSQL::ActionCommit, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        db().exec(QStringLiteral("delete from kav_museum.sql_window_notes"));
        TKAVFormSQL *w = openAs(developer());
        run(w, QStringLiteral("select g, case when g = 1000 then kav_museum.sql_window_note(g) "
                              "end as notert from generate_series(1, 2000) g"));
        EXPECT_EQ(w->ErrorText(), QString());
        ASSERT_NE(w->Data(), nullptr);
        EXPECT_LT(w->Data()->rowCount(), 1000);
        EXPECT_EQ(db().scalar(notes), QStringLiteral("0"));
        // Reading on past row 1,000 writes, and that stays uncommitted too.
        ASSERT_TRUE(w->Data()->moveTo(1500));
        EXPECT_EQ(db().scalar(notes), QStringLiteral("0"));
        QAction *button = (w->*c.button)();
        EXPECT_EQ(button->text(), QString::fromUtf8(c.action));
        ASSERT_TRUE(button->isEnabled());
        button->trigger();
        EXPECT_EQ(db().scalar(notes), QString::fromUtf8(c.kept));
        EXPECT_FALSE(w->Session().inTransaction());
        EXPECT_FALSE(w->ActionCommit()->isEnabled());
        EXPECT_FALSE(w->ActionRollback()->isEnabled());
        w->Data()->last();
        EXPECT_EQ(w->Data()->rowCount(), 2000);
        EXPECT_EQ(db().scalar(notes), QString::fromUtf8(c.kept));
        w->close();
    }
}

// A query whose rest fails (here at row 1,000, past the rows shown first)
// never reads as a success: wherever the rest runs (in the commit that holds
// an ordinary user's cursor, in a developer's fetches as he scrolls, or in
// his "Lagre endringer"), the error shows and the window says the rows stop
// short; a developer's save that the rest made fail says his changes are
// not saved.
TEST_F(SqlWindowTest, AQueryWhoseRestFailsShowsTheErrorAndAnIncompleteResult)
{
    const QString failing =
        QStringLiteral("select g, 1/(g-1000) as brok from generate_series(1, 1010) g");
    enum class Rest { AtTheEndOfTheRun, Scrolled, Saved };
    struct Case
    {
        const char *what;
        bool asDeveloper;
        Rest rest;
    };
    const Case cases[] = {
        {"ordinary user", false, Rest::AtTheEndOfTheRun},
        {"developer scrolling", true, Rest::Scrolled},
        {"developer saving", true, Rest::Saved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKAVFormSQL *w = openAs(c.asDeveloper ? developer() : QStringLiteral("kav_bruker"));
        if (c.rest == Rest::Saved)
            run(w,
                QStringLiteral("update kav_museum.sql_window_probe set txt = 'ny' where id = 1"));
        run(w, failing);
        ASSERT_NE(w->Data(), nullptr);
        EXPECT_LT(w->Data()->rowCount(), 1000);
        if (c.rest == Rest::Scrolled) {
            // Nothing has failed yet: the rows read so far are all right.
            EXPECT_EQ(w->ErrorText(), QString());
            EXPECT_EQ(w->MessageText(), QStringLiteral("Spørring utført"));
            QTreeView *view = w->DBGrid()->view();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    view->scrollToBottom();
                    return !w->ErrorText().isEmpty();
                },
                kWaitMs));
        } else if (c.rest == Rest::Saved) {
            ASSERT_TRUE(w->ActionCommit()->isEnabled());
            w->ActionCommit()->trigger();
            EXPECT_TRUE(w->ErrorText().startsWith(QStringLiteral("Endringene ble ikke lagret.\n")))
                << w->ErrorText().toStdString();
            EXPECT_EQ(probe(1), QStringLiteral("a"));
        }
        EXPECT_TRUE(w->ErrorText().contains(QStringLiteral("division by zero")))
            << w->ErrorText().toStdString();
        EXPECT_EQ(w->MessageText(),
                  QStringLiteral("Resultatet er ufullstendig: bare %1 rader kunne hentes")
                      .arg(w->Data()->rowCount()));
        EXPECT_LT(w->Data()->rowCount(), 1000);
        // The window goes on: a query after it runs as ever.
        run(w, QStringLiteral("select txt from kav_museum.sql_window_probe where id = 2"));
        EXPECT_EQ(w->ErrorText(), QString());
        EXPECT_EQ(w->MessageText(), QStringLiteral("Spørring utført"));
        w->close();
    }
}

TEST_F(SqlWindowTest, CancelledLogonLeavesAWindowWhoseRunsSayWhy)
{
    whenModalShows([](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); });
    TKAVFormSQL *w = TKAVFormSQL::Open();
    m_windows.append(w);
    EXPECT_FALSE(w->Session().isConnected());
    run(w, QStringLiteral("select 1"));
    EXPECT_FALSE(w->ErrorText().isEmpty());
    EXPECT_FALSE(w->ActionCommit()->isEnabled());
}

} // namespace
