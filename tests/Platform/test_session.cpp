// The session against the real server: binds and types, the transaction
// behaviour, logon failures, lost connections, cancel, threads, the Oracle
// translations and server calls.
#include "Platform/KavExceptions.h"
#include "Platform/KavSavepoint.h"
#include "Platform/PgHooks.h"
#include "Platform/PgLogonAhead.h"
#include "Platform/PgLogonGate.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kav;
using kav::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::shared();
}

LogonData adminLogon()
{
    return LogonData{TestDatabase::adminUser(), QString(), db().logonDatabase()};
}

PgSession connected(const QString &module = QStringLiteral("test_platform"))
{
    PgSession s(adminLogon());
    s.setModuleName(module);
    s.connect();
    return s;
}

int count(const QString &where)
{
    return db().scalar(QStringLiteral("select count(*) from pgt.u where ") + where).toInt();
}

// A socket that listens but never accepts: a client's connection is made and
// its logon waits for an answer that does not come.
struct SilentServer
{
    int socket = -1;
    quint16 port = 0;

    SilentServer()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(s, 4) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            if (s >= 0)
                ::close(s);
            return;
        }
        socket = s;
        port = ntohs(addr.sin_port);
    }
    ~SilentServer()
    {
        if (socket >= 0)
            ::close(socket);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    // Whether a connection waits in the listen queue (a logon under way).
    bool logonWaiting() const
    {
        pollfd pending{socket, POLLIN, 0};
        return ::poll(&pending, 1, 20000) == 1;
    }
};

class Session : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db().exec(QStringLiteral(R"(
            create schema if not exists pgt;
            create table if not exists pgt.u (id int primary key, name varchar(20) not null);
            create sequence if not exists pgt.seq;
            create schema if not exists pgpkg;
            create or replace function pgpkg.add(a int, b int default 10) returns int
              language sql as 'select a + b';
            create or replace function pgpkg.split(p_in text, out p_first text, out p_rest text)
              language sql as $$ select split_part(p_in, ',', 1), substr(p_in, strpos(p_in, ',') + 1) $$;
            create or replace procedure pgpkg.put(p_id int, p_name varchar, inout p_count int)
              language plpgsql as $$ begin insert into pgt.u values (p_id, p_name);
                                     select count(*) into p_count from pgt.u; end $$;
            create or replace procedure pgpkg.name_of(p_id int, out p_name varchar)
              language plpgsql as $$ begin select name into p_name from pgt.u where id = p_id; end $$;
        )"));
    }
    void SetUp() override { db().exec(QStringLiteral("truncate pgt.u")); }
};

struct TypeCase
{
    const char *cast;
    QVariant value;
    FieldType type;
};

TEST_F(Session, BindsAndTypesRoundTripInTextAndBinary)
{
    PgSession s = connected();
    const QByteArray bytes("\x00\x01\xff\\x'\"", 7);
    const TypeCase cases[] = {
        {"integer", 42, FieldType::Integer},
        {"smallint", -7, FieldType::SmallInt},
        {"bigint", qlonglong(1) << 40, FieldType::LargeInt},
        {"numeric(9,0)", 123456789, FieldType::Integer},
        {"numeric(12,0)", qlonglong(123456789012), FieldType::LargeInt},
        {"numeric(10,2)", 1234.5, FieldType::Float},
        {"double precision", -2.25, FieldType::Float},
        {"boolean", true, FieldType::Boolean},
        {"date", QDate(1999, 12, 31), FieldType::Date},
        {"time", QTime(23, 59, 58, 125), FieldType::Time},
        {"timestamp", QDateTime(QDate(2024, 2, 29), QTime(12, 30, 1, 500)), FieldType::DateTime},
        {"timestamptz", QDateTime(QDate(2024, 6, 1), QTime(8, 0)), FieldType::DateTime},
        {"varchar(50)", QStringLiteral("Kåre's \"øks\""), FieldType::String},
        {"varchar(5000)", QStringLiteral("lang"), FieldType::Memo},
        {"char(3)", QStringLiteral("abc"), FieldType::FixedChar},
        {"text", QString(QStringLiteral("æøå")).repeated(1000), FieldType::OraClob},
        {"bytea", bytes, FieldType::OraBlob},
        {"integer", QVariant(), FieldType::Integer},
    };
    for (ResultFormat format : {ResultFormat::Text, ResultFormat::Binary}) {
        for (const TypeCase &c : cases) {
            SqlStatement st(
                QStringLiteral("select cast(:v as %1) as v from dual").arg(QLatin1String(c.cast)));
            st.bind(QStringLiteral("V"), c.value).setResultFormat(format);
            const PgResult r = s.execute(st);
            ASSERT_EQ(r.rowCount(), 1) << c.cast;
            EXPECT_EQ(r.column(0).type, c.type) << c.cast;
            EXPECT_EQ(r.value(0, QStringLiteral("V")), c.value)
                << c.cast << " binary=" << (format == ResultFormat::Binary);
            // Raw bytes decoded apart from the result give the same value.
            EXPECT_EQ(r.isBinary(), format == ResultFormat::Binary);
            if (!r.isNull(0, 0)) {
                const QByteArray copy = r.raw(0, 0).toByteArray();
                EXPECT_EQ(PgResult::decode(r.column(0), copy, r.isBinary()), c.value) << c.cast;
            } else {
                EXPECT_TRUE(r.raw(0, 0).isEmpty());
            }
        }
    }
    // A binary value too short for its type decodes to NULL, never past its end.
    ColumnInfo bigint;
    bigint.pgType = 20;
    EXPECT_TRUE(PgResult::decode(bigint, QByteArrayView("\x01\x02", 2), true).isNull());
}

TEST_F(Session, ColumnsNameTheirSourceTableAndColumn)
{
    PgSession s = connected();
    db().exec(QStringLiteral(
        "drop view if exists pgt.uv; create view pgt.uv as select name, id from pgt.u"));
    const PgResult r = s.execute(QStringLiteral("select u.name as id, u.id as name, 1 as one, "
                                                "v.name, v.id from pgt.u u, pgt.uv v where false"));
    const unsigned u = db().scalar(QStringLiteral("select 'pgt.u'::regclass::oid")).toUInt();
    const unsigned uv = db().scalar(QStringLiteral("select 'pgt.uv'::regclass::oid")).toUInt();
    ASSERT_NE(u, 0u);
    struct Expected
    {
        unsigned table;
        int column;
    };
    const Expected expected[] = {{u, 2}, {u, 1}, {0, 0}, {uv, 1}, {uv, 2}};
    ASSERT_EQ(r.columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(r.column(c).tableOid, expected[c].table) << c;
        EXPECT_EQ(r.column(c).tableColumn, expected[c].column) << c;
    }
}

TEST_F(Session, EmptyTextBindsAsNull)
{
    PgSession s = connected();
    SqlStatement st(QStringLiteral("select :v is null from dual"));
    st.bind(QStringLiteral("v"), QString(QStringLiteral("")));
    EXPECT_TRUE(s.execute(st).scalar().toBool());
    SqlStatement ins(QStringLiteral("insert into pgt.u values (1, :name)"));
    ins.bind(QStringLiteral("name"), QStringLiteral(""));
    try {
        s.execute(ins);
        FAIL() << "empty text went in as text";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.oracleCode(), 1400);
        EXPECT_EQ(e.kind(), DbErrorKind::ConstraintViolation);
    }
}

TEST_F(Session, MissingBindIsAClearError)
{
    PgSession s = connected();
    try {
        s.execute(QStringLiteral("select :nothing from dual"), QStringLiteral("Test.Missing"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::StatementBug);
        EXPECT_TRUE(e.message().contains(QStringLiteral(":nothing")));
        EXPECT_EQ(e.origin(), QStringLiteral("Test.Missing"));
    }
}

TEST_F(Session, ReadsRunOutsideTransactionsWritesOpenOne)
{
    PgSession s = connected();
    s.execute(QStringLiteral("select count(*) from pgt.u"));
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(s.execute(QStringLiteral("update pgt.u set name = 'x' where id = 1")).rowsProcessed(),
              0);
    EXPECT_FALSE(s.inTransaction()); // nothing written, nothing to lose
    s.execute(QStringLiteral("insert into pgt.u values (1, 'a')"));
    EXPECT_TRUE(s.inTransaction());
    EXPECT_TRUE(s.hasUncommittedWork());
    EXPECT_EQ(count(QStringLiteral("true")), 0); // not visible to others yet
    s.commit();
    EXPECT_FALSE(s.inTransaction());

    s.execute(QStringLiteral("select * from pgt.u for update"));
    EXPECT_TRUE(s.inTransaction());
    s.rollback();
    EXPECT_FALSE(s.inTransaction());

    s.beginTransaction();
    s.execute(QStringLiteral("select count(*) from pgt.u"));
    EXPECT_TRUE(s.inTransaction());
    EXPECT_FALSE(s.hasUncommittedWork()); // nothing written: a rollback loses nothing
    s.rollback();
}

TEST_F(Session, AReadOnlyTransactionRefusesWritesInsideItsStatements)
{
    PgSession s = connected();
    const int before = s.execute(QStringLiteral("select count(*) from pgt.u")).value(0, 0).toInt();
    s.beginReadOnlyTransaction();
    EXPECT_TRUE(s.inTransaction());
    // Every statement runs in a savepoint; releasing it keeps the transaction read only.
    s.execute(QStringLiteral("select count(*) from pgt.u"));
    try {
        s.execute(QStringLiteral("insert into pgt.u values (1, 'x')"));
        ADD_FAILURE() << "written";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("25006"));
    }
    s.rollback();
    EXPECT_EQ(s.execute(QStringLiteral("select count(*) from pgt.u")).value(0, 0).toInt(), before);
    // An open transaction cannot be made read only.
    s.beginTransaction();
    EXPECT_THROW(s.beginReadOnlyTransaction(), EKavError);
    s.rollback();
}

TEST_F(Session, CursorsWithHoldOutliveTheirTransactionOthersKeepIt)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u select g, 'n' || g from generate_series(1, 5) g"));
    s.commit();

    // With hold: declared, read and closed without a transaction left open.
    SqlStatement held(
        QStringLiteral("declare \"kav_c1\" no scroll cursor with hold for "
                       "select id, pgt.seq.nextval from pgt.u where id >= :low order by id"));
    held.bind(QStringLiteral("low"), 2);
    s.execute(held);
    EXPECT_FALSE(s.inTransaction());
    const PgResult first = s.execute(QStringLiteral("fetch forward 3 from \"kav_c1\""));
    ASSERT_EQ(first.rowCount(), 3);
    EXPECT_EQ(first.value(0, 0), QVariant(2));
    EXPECT_EQ(s.execute(QStringLiteral("fetch forward 3 from \"kav_c1\"")).rowCount(), 1);
    s.execute(QStringLiteral("close \"kav_c1\""));
    EXPECT_FALSE(s.inTransaction());

    // Without hold: the transaction it opened stays open for the fetches.
    s.execute(
        QStringLiteral("declare c2 cursor without hold for select id from pgt.u order by id"));
    EXPECT_TRUE(s.inTransaction());
    EXPECT_EQ(s.execute(QStringLiteral("fetch 2 from c2")).value(1, 0), QVariant(2));
    s.rollback();
    EXPECT_THROW(s.execute(QStringLiteral("fetch 2 from c2")), DatabaseError);
}

TEST_F(Session, TransactionListenersHearCommitAndRollback)
{
    using E = TransactionEvent;
    PgSession s = connected();
    db().exec(QStringLiteral("create table if not exists pgt.deferred (id int, "
                             "constraint deferred_u unique (id) deferrable initially deferred)"));
    QList<E> heard;
    const int id = s.addTransactionListener([&](E e) { heard.append(e); });

    s.commit();
    s.rollback();
    s.execute(QStringLiteral("update pgt.u set name = 'x' where id = 1")); // ends by itself
    EXPECT_TRUE(heard.isEmpty()); // no transaction, nothing to hear

    s.execute(QStringLiteral("insert into pgt.u values (1, 'a')"));
    s.commit();
    s.execute(QStringLiteral("insert into pgt.u values (2, 'b')"));
    s.execute(QStringLiteral("savepoint sp"));
    s.execute(QStringLiteral("insert into pgt.u values (3, 'c')"));
    s.execute(QStringLiteral("rollback to savepoint sp"));
    s.execute(QStringLiteral("rollback"));
    EXPECT_EQ(heard, (QList<E>{E::AfterCommit, E::BeforeRollbackToSavepoint,
                               E::AfterRollbackToSavepoint, E::BeforeRollback, E::AfterRollback}));

    // A commit the server refuses has rolled back.
    heard.clear();
    s.execute(QStringLiteral("insert into pgt.deferred values (1), (1)"));
    EXPECT_THROW(s.commit(), DatabaseError);
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(heard, QList<E>{E::AfterRollback});

    heard.clear();
    s.removeTransactionListener(id);
    s.removeTransactionListener(id); // twice is harmless
    s.execute(QStringLiteral("insert into pgt.u values (4, 'd')"));
    s.rollback();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(count(QStringLiteral("true")), 1);
}

TEST_F(Session, BeforeRollbackListenersMayReadCursorsAndChangeTheList)
{
    using E = TransactionEvent;
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u select g, 'n' || g from generate_series(1, 5) g"));
    s.commit();

    // A cursor WITH HOLD declared in a transaction goes with its rollback:
    // its reader takes the rest of the rows first.
    s.execute(QStringLiteral("insert into pgt.u values (9, 'lost')"));
    s.execute(QStringLiteral(
        "declare c no scroll cursor with hold for select id from pgt.u order by id"));
    EXPECT_EQ(s.execute(QStringLiteral("fetch 2 from c")).rowCount(), 2);
    int rest = -1;
    QList<QString> order;
    int second = 0;
    const int reader = s.addTransactionListener([&](E e) {
        order.append(QStringLiteral("reader"));
        if (e == E::BeforeRollback)
            rest = s.execute(QStringLiteral("fetch all from c")).rowCount();
    });
    // Removes itself and adds another while the event is delivered; the new one
    // hears the next event only.
    int self = 0;
    self = s.addTransactionListener([&](E) {
        order.append(QStringLiteral("self"));
        s.removeTransactionListener(self);
        second = s.addTransactionListener([&](E) { order.append(QStringLiteral("second")); });
    });
    // One that fails does not stop the rollback or the others.
    const int failing = s.addTransactionListener([&](E e) {
        order.append(QStringLiteral("failing"));
        if (e == E::BeforeRollback)
            throw EKavError(QStringLiteral("listener failed"));
    });
    EXPECT_THROW(s.rollback(), EKavError);
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(rest, 4);
    EXPECT_EQ(order, (QList<QString>{"reader", "self", "failing", "reader", "failing", "second"}));
    EXPECT_THROW(s.execute(QStringLiteral("fetch 1 from c")), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("id = 9")), 0);
    s.removeTransactionListener(failing);
    s.removeTransactionListener(second);

    // A listener that rolls back itself: each event is heard once.
    QList<E> heard;
    s.removeTransactionListener(reader);
    s.addTransactionListener([&](E e) {
        heard.append(e);
        if (e == E::BeforeRollback)
            s.rollback();
    });
    s.execute(QStringLiteral("insert into pgt.u values (10, 'x')"));
    s.rollback();
    EXPECT_EQ(heard, (QList<E>{E::BeforeRollback, E::AfterRollback}));
    EXPECT_EQ(count(QStringLiteral("id = 10")), 0);
}

TEST_F(Session, FailedStatementUndoesOnlyItself)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'first')"));
    try {
        s.execute(QStringLiteral("insert into pgt.u values (1, 'again')"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
        EXPECT_EQ(e.oracleCode(), 1);
        EXPECT_EQ(e.statement(), QStringLiteral("insert into pgt.u values (1, 'again')"));
    }
    EXPECT_THROW(s.execute(QStringLiteral("select no_such_column from pgt.u")), DatabaseError);
    EXPECT_TRUE(s.inTransaction());
    s.execute(QStringLiteral("insert into pgt.u values (2, 'second')"));
    s.commit();
    EXPECT_EQ(count(QStringLiteral("true")), 2);

    // A failing first write leaves no transaction behind.
    EXPECT_THROW(s.execute(QStringLiteral("insert into pgt.u values (1, 'dup')")), DatabaseError);
    EXPECT_FALSE(s.inTransaction());
}

TEST_F(Session, LockedRowGivesOracle54AndTheTransactionGoesOn)
{
    PgSession holder = connected();
    PgSession waiter = connected();
    holder.execute(QStringLiteral("insert into pgt.u values (1, 'locked')"));
    holder.commit();
    holder.execute(QStringLiteral("update pgt.u set name = 'mine' where id = 1"));
    waiter.execute(QStringLiteral("insert into pgt.u values (2, 'waiter')"));
    try {
        waiter.execute(QStringLiteral("select * from pgt.u where id = 1 for update nowait"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::LockNotAvailable);
        EXPECT_EQ(e.oracleCode(), 54);
    }
    waiter.commit();
    holder.rollback();
    EXPECT_EQ(count(QStringLiteral("true")), 2);
}

TEST_F(Session, PreparedCopiesFollowTableChanges)
{
    PgSession s = connected();
    db().exec(QStringLiteral("drop table if exists pgt.shape; create table pgt.shape (a int); "
                             "insert into pgt.shape values (1)"));
    const QString sql = QStringLiteral("select * from pgt.shape");
    for (int i = 0; i < 3; ++i) // prepared from the second run on
        EXPECT_EQ(s.execute(sql).columnCount(), 1);
    db().exec(QStringLiteral("alter table pgt.shape add column b text"));
    EXPECT_EQ(s.execute(sql).columnCount(), 2);
    s.execute(QStringLiteral("insert into pgt.u values (1, 'tx')"));
    db().exec(QStringLiteral("alter table pgt.shape add column c text"));
    EXPECT_EQ(s.execute(sql).columnCount(), 3); // also inside a transaction
    s.commit();
}

TEST_F(Session, ARepeatedStatementDescribesItsColumnsAfresh)
{
    // A statement's results share their column descriptions while they stay
    // the same; each change to the table shows in the next result.
    PgSession s = connected();
    db().exec(QStringLiteral("drop table if exists pgt.cols; create table pgt.cols (ab int); "
                             "insert into pgt.cols values (7)"));
    const QString sql = QStringLiteral("select * from pgt.cols");
    const struct
    {
        const char *change;
        const char *name;
        FieldType type;
    } steps[] = {
        {"", "ab", FieldType::Integer},
        {"alter table pgt.cols rename column ab to ac", "ac", FieldType::Integer},
        {"alter table pgt.cols rename column ac to \"Æc\"", "Æc", FieldType::Integer},
        {"alter table pgt.cols rename column \"Æc\" to \"Øc\"", "Øc", FieldType::Integer},
        {"alter table pgt.cols alter column \"Øc\" type varchar(10)", "Øc", FieldType::String},
        {"alter table pgt.cols alter column \"Øc\" type varchar(20)", "Øc", FieldType::String},
    };
    for (const auto &step : steps) {
        if (*step.change)
            db().exec(QString::fromUtf8(step.change));
        for (int i = 0; i < 3; ++i) {
            const PgResult r = s.execute(sql);
            ASSERT_EQ(r.columnCount(), 1);
            EXPECT_EQ(r.column(0).name, QString::fromUtf8(step.name)) << step.change;
            EXPECT_EQ(r.column(0).type, step.type) << step.change;
            EXPECT_EQ(r.value(0, 0).toInt(), 7);
        }
    }
    EXPECT_EQ(s.execute(sql).column(0).size, 20);
}

TEST_F(Session, ColumnsAreFoundByNameWhateverTheCase)
{
    PgSession s = connected();
    const PgResult r = s.execute(
        QStringLiteral("select 1 as navn, 2 as \"Æra\", 3 as \"x@\", 4 as \"Id\", 5 as navn_2"));
    const struct
    {
        const char *name;
        int index;
    } cases[] = {
        {"navn", 0}, {"NAVN", 0},   {"Navn", 0},   {"ÆRA", 1},     {"æra", 1},
        {"x@", 2},   {"X@", 2},     {"x`", -1},    {"id", 3},      {"ID", 3},
        {"nav", -1}, {"navn_2", 4}, {"NAVN_2", 4}, {"navn-2", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.columnIndex(QString::fromUtf8(c.name)), c.index) << c.name;
}

TEST_F(Session, NamedSavepoints)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'kept')"));
    s.execute(QStringLiteral("savepoint Before_Edit"));
    s.execute(QStringLiteral("insert into pgt.u values (2, 'undone')"));
    s.rollbackToSavepoint(QStringLiteral("BEFORE_EDIT"));
    EXPECT_THROW(s.rollbackToSavepoint(QStringLiteral("no_such_savepoint")), DatabaseError);
    EXPECT_THROW(s.savepoint(QStringLiteral("x; commit")), DatabaseError);
    // Released, a savepoint is gone and the work since it stays; an unknown
    // name fails alone and the transaction goes on.
    s.savepoint(QStringLiteral("Batch"));
    s.execute(QStringLiteral("insert into pgt.u values (3, 'released')"));
    s.releaseSavepoint(QStringLiteral("BATCH"));
    EXPECT_THROW(s.rollbackToSavepoint(QStringLiteral("batch")), DatabaseError);
    EXPECT_THROW(s.releaseSavepoint(QStringLiteral("no_such_savepoint")), DatabaseError);
    EXPECT_THROW(s.releaseSavepoint(QStringLiteral("x; commit")), DatabaseError);
    s.execute(QStringLiteral("commit"));
    EXPECT_EQ(count(QStringLiteral("true")), 2);
    EXPECT_EQ(count(QStringLiteral("name = 'kept'")), 1);
    EXPECT_EQ(count(QStringLiteral("name = 'released'")), 1);
    EXPECT_THROW(s.releaseSavepoint(QStringLiteral("batch")), DatabaseError); // none open
}

// The savepoint guard on the session: a unit that goes through is kept and
// its savepoint given back; one that fails takes only its own rows with it,
// raises its own error, and the transaction goes on.
TEST_F(Session, WithSavepointKeepsOrUndoesOneUnitAndLeavesNoSavepoint)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'before')"));
    s.withSavepoint(QStringLiteral("unit"),
                    [&] { s.execute(QStringLiteral("insert into pgt.u values (2, 'kept')")); });
    EXPECT_THROW(s.releaseSavepoint(QStringLiteral("unit")), DatabaseError);
    EXPECT_THROW(
        s.withSavepoint(QStringLiteral("unit"),
                        [&] {
                            s.execute(QStringLiteral("insert into pgt.u values (3, 'undone')"));
                            s.execute(QStringLiteral("insert into pgt.u values (1, 'twice')"));
                        }),
        DatabaseError);
    EXPECT_THROW(s.releaseSavepoint(QStringLiteral("unit")), DatabaseError);
    s.commit();
    EXPECT_EQ(count(QStringLiteral("true")), 2);
    EXPECT_EQ(count(QStringLiteral("name = 'undone'")), 0);
}

// One step on a session with or without a transaction open: inside one it
// is a savepoint (the work before stays, the step's own goes when it fails,
// no savepoint is left), outside one it is a transaction of its own, rolled
// back whole when it fails and otherwise left open for its owner to commit.
TEST_F(Session, OneStepIsASavepointOrATransactionOfItsOwn)
{
    struct Case
    {
        bool openBefore;
        bool fails;
        bool openAfter;
        int rowsAfterCommit;
    } cases[] = {
        {true, false, true, 2},
        {true, true, true, 1},
        {false, false, true, 1},
        {false, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "open before " << c.openBefore << ", fails " << c.fails);
        db().exec(QStringLiteral("truncate pgt.u"));
        PgSession s = connected();
        if (c.openBefore)
            s.execute(QStringLiteral("insert into pgt.u values (1, 'before')"));
        const auto step = [&] {
            KavRunInSavepointOrTransaction(s, QStringLiteral("step"), [&] {
                s.execute(QStringLiteral("insert into pgt.u values (2, 'step')"));
                if (c.fails)
                    s.execute(QStringLiteral("insert into pgt.u values (2, 'twice')"));
            });
        };
        if (c.fails) {
            EXPECT_THROW(step(), DatabaseError);
        } else {
            step();
        }
        EXPECT_EQ(s.inTransaction(), c.openAfter);
        if (c.openAfter) {
            EXPECT_THROW(s.releaseSavepoint(QStringLiteral("step")), DatabaseError);
        }
        s.commit();
        EXPECT_EQ(count(QStringLiteral("true")), c.rowsAfterCommit);
    }
}

TEST_F(Session, LogoffCommitsAndDestructionDoesNot)
{
    {
        PgSession s = connected();
        s.execute(QStringLiteral("insert into pgt.u values (1, 'logoff')"));
        s.disconnect();
        EXPECT_FALSE(s.isConnected());
    }
    {
        PgSession s = connected();
        s.execute(QStringLiteral("insert into pgt.u values (2, 'dropped')"));
    }
    EXPECT_EQ(count(QStringLiteral("id = 1")), 1);
    EXPECT_EQ(count(QStringLiteral("id = 2")), 0);
}

TEST_F(Session, SessionSettingsSurviveRollback)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'x')"));
    s.execute(QStringLiteral("alter session set current_schema = PGT"));
    s.execute(QStringLiteral("alter session set nls_language = norwegian"));
    s.execute(QStringLiteral("savepoint sp"));
    s.setSessionSetting(QStringLiteral("DateStyle"), QStringLiteral("ISO, MDY"));
    s.rollbackToSavepoint(QStringLiteral("sp"));
    EXPECT_EQ(s.sessionSetting(QStringLiteral("DateStyle")), QStringLiteral("ISO, MDY"));
    s.rollback();
    EXPECT_EQ(s.currentSchema(), QStringLiteral("pgt"));
    EXPECT_EQ(s.sessionSetting(QStringLiteral("kav.nls_language")), QStringLiteral("NORWEGIAN"));
    EXPECT_EQ(s.sessionSetting(QStringLiteral("DateStyle")), QStringLiteral("ISO, MDY"));
    // The shared schemas stay reachable: unqualified names of other schemas and orafce's dual.
    EXPECT_EQ(s.execute(QStringLiteral("select count(*) from u, dual")).scalar().toInt(), 0);
    EXPECT_TRUE(s.sessionSetting(QStringLiteral("search_path"))
                    .startsWith(QStringLiteral("\"pgt\", kav_museum")));
}

TEST_F(Session, OracleFormsRunOnTheServer)
{
    PgSession s = connected();
    struct Case
    {
        const char *sql;
        QVariant expected; // invalid: only "runs"
    };
    const Case cases[] = {
        {"select 'x' from dual", QStringLiteral("x")},
        {"SELECT PGT.SEQ.NEXTVAL FROM DUAL", QVariant()},
        {"select sys_context('userenv', 'current_schema') from dual", QStringLiteral("kav_museum")},
        {"select sys_context('userenv', 'sessionid') from dual", s.backendPid()},
        {"select to_char(userenv('SESSIONID')) from dual", QString::number(s.backendPid())},
        {"select anyowner.pgpkg.add(1, 2) from dual", 3},
        {"set role kav_les, kav_skriv", QVariant()},
    };
    for (const Case &c : cases) {
        const PgResult r = s.execute(QString::fromUtf8(c.sql));
        if (c.expected.isValid()) {
            EXPECT_EQ(r.scalar(), c.expected) << c.sql;
        }
    }
    const qlonglong next =
        s.execute(QStringLiteral("select pgt.seq.nextval from dual")).scalar().toLongLong();
    EXPECT_EQ(s.execute(QStringLiteral("select pgt.seq.currval from dual")).scalar().toLongLong(),
              next);
    EXPECT_FALSE(s.inTransaction());

    SqlStatement f(QStringLiteral("begin :r := owner.pgpkg.add(:a); end;"));
    f.bind(QStringLiteral("a"), 5);
    EXPECT_EQ(s.execute(f).outValue(QStringLiteral("r")), QVariant(15));

    SqlStatement p(QStringLiteral("BEGIN pgpkg.put(:id, :name, :cnt); END;"));
    p.bind(QStringLiteral("id"), 7)
        .bind(QStringLiteral("name"), QStringLiteral("sju"))
        .bind(QStringLiteral("cnt"), 0);
    EXPECT_EQ(s.execute(p).outValue(QStringLiteral("cnt")), QVariant(1));
    EXPECT_TRUE(s.inTransaction());

    SqlStatement o(QStringLiteral("begin pgpkg.name_of(p_id => :id, p_name => :name); end;"));
    o.bind(QStringLiteral("id"), 7);
    EXPECT_EQ(s.execute(o).outValue(QStringLiteral("name")), QVariant(QStringLiteral("sju")));
    s.commit();
}

TEST_F(Session, PackageFunctionsWithoutParenthesesAreCalled)
{
    PgSession s = connected();
    // The server's own packages, and orafce's. (A function whose value does not
    // move while other programs make roles on the same server.)
    EXPECT_EQ(
        s.execute(QStringLiteral("select kav_background.max_pipe_size from dual")).scalar(),
        s.execute(QStringLiteral("select kav_background.max_pipe_size() from dual")).scalar());
    EXPECT_EQ(
        s.execute(QStringLiteral("select lister__pakke.er_administrator from dual")).scalar(),
        s.execute(QStringLiteral("select lister__pakke.er_administrator() from dual")).scalar());
    const QString pipe = s.execute(QStringLiteral("select kav_background.get_pipename from dual"))
                             .scalar()
                             .toString();
    EXPECT_TRUE(pipe.startsWith(QStringLiteral("kav_job_%1_").arg(s.backendPid())))
        << pipe.toStdString();
    EXPECT_EQ(s.execute(QStringLiteral("select kav_metadata.kav_background.get_pipename from dual"))
                  .scalar()
                  .toString(),
              pipe);
    const double r =
        s.execute(QStringLiteral("select dbms_random.value from dual")).scalar().toDouble();
    EXPECT_TRUE(r >= 0 && r < 1);
    // A subquery or table under the package's name keeps its columns.
    EXPECT_EQ(s.execute(QStringLiteral("select kav_background.get_pipename from (select 'col' as "
                                       "get_pipename) kav_background"))
                  .scalar(),
              QVariant(QStringLiteral("col")));
    EXPECT_FALSE(s.inTransaction());
}

// The catalog's answer on which functions are called without arguments is
// asked once per connection; a second session of the same database takes it
// from the first and runs the same statement without that round trip. One
// not yet connected, or one that has asked already, keeps its own.
TEST_F(Session, ASecondSessionTakesTheFirstsCatalogAnswers)
{
    const QString sql = QStringLiteral("select lister__pakke.er_administrator from dual");
    PgSession first = connected();
    first.execute(QStringLiteral("select kav_background.max_pipe_size from dual"));
    const auto roundTrips = [&](PgSession &s) {
        const quint64 before = s.roundTripCount();
        EXPECT_EQ(s.execute(sql).scalar(),
                  first.execute(QStringLiteral("select lister__pakke.er_administrator() from dual"))
                      .scalar());
        return s.roundTripCount() - before;
    };
    PgSession asking = connected();
    PgSession taking = connected();
    taking.adoptCatalogAnswers(first);
    const quint64 asked = roundTrips(asking);
    EXPECT_EQ(roundTrips(taking) + 1, asked);

    PgSession unconnected(adminLogon());
    unconnected.adoptCatalogAnswers(first);
    unconnected.connect();
    EXPECT_EQ(roundTrips(unconnected), asked);
}

// The catalog is asked which functions are called without arguments only by
// a statement that could call one: not by a server call's description of its
// routine, nor by tables after FROM or JOIN.
TEST_F(Session, OnlyAStatementThatCouldCallAFunctionWithoutParenthesesAsksTheCatalog)
{
    PgSession s = connected();
    const auto roundTrips = [&](const std::function<void()> &work) {
        const quint64 before = s.roundTripCount();
        work();
        return s.roundTripCount() - before;
    };
    // The routine's description and the call.
    EXPECT_EQ(roundTrips([&] {
                  s.call(ServerCall(QStringLiteral("pgpkg"), QStringLiteral("split"))
                             .arg(QStringLiteral("a,b"))
                             .setReadOnly(true));
              }),
              2u);
    EXPECT_EQ(roundTrips([&] {
                  s.execute(QStringLiteral("select count(*) from kav_metadata.kav__image_format f "
                                           "join kav_metadata.kav__image i on i.format = f.name"));
              }),
              1u);
    // The first that could: the catalog, then the statement.
    EXPECT_EQ(roundTrips([&] {
                  s.execute(QStringLiteral("select kav_background.max_pipe_size from dual"));
              }),
              2u);
    s.commit();
}

TEST_F(Session, ServerCallsWithPositionalAndNamedArguments)
{
    PgSession s = connected();
    const PgResult split = s.call(ServerCall(QStringLiteral("pgpkg"), QStringLiteral("split"))
                                      .arg(QStringLiteral("a,b,c"))
                                      .setReadOnly(true));
    EXPECT_EQ(split.outValue(QStringLiteral("p_first")), QVariant(QStringLiteral("a")));
    EXPECT_EQ(split.outValue(QStringLiteral("p_rest")), QVariant(QStringLiteral("b,c")));
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(s.call(ServerCall(QStringLiteral("PGPKG"), QStringLiteral("Add")).arg(1).arg(2))
                  .outValue(QStringLiteral("result")),
              QVariant(3));
    EXPECT_EQ(
        s.call(
             ServerCall(QStringLiteral("pgpkg"), QStringLiteral("add")).arg(QStringLiteral("a"), 1))
            .outValue(QStringLiteral("result")),
        QVariant(11));
    EXPECT_FALSE(s.inTransaction()); // the calls wrote nothing
    const PgResult put = s.call(ServerCall(QStringLiteral("pgpkg"), QStringLiteral("put"))
                                    .arg(QStringLiteral("p_id"), 3)
                                    .arg(QStringLiteral("p_name"), QStringLiteral("tre"))
                                    .arg(QStringLiteral("p_count"), 0));
    EXPECT_EQ(put.outValue(QStringLiteral("p_count")), QVariant(1));
    EXPECT_TRUE(s.inTransaction());
    s.rollback();
    EXPECT_EQ(count(QStringLiteral("true")), 0);
    try {
        s.call(ServerCall(QStringLiteral("pgpkg"), QStringLiteral("nothing")));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("pgpkg.nothing")));
    }
}

TEST_F(Session, LogonFailuresNameWhatFailed)
{
    struct Case
    {
        LogonData logon;
        const char *detail;
    };
    const Case cases[] = {
        {{QStringLiteral("kav_lesar"), QStringLiteral("wrong password"), db().logonDatabase()},
         "password authentication failed"},
        {{QStringLiteral("kav_lesar"), QString(), QStringLiteral("no_such_service_kav")},
         "no_such_service_kav"},
        {{QStringLiteral("kav_lesar"), QString(),
          TestDatabase::host() + QStringLiteral(":1/nowhere")},
         ""},
    };
    for (const Case &c : cases) {
        PgSession s(c.logon);
        try {
            s.connect();
            FAIL() << c.logon.database.toStdString();
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::ConnectionFailed);
            EXPECT_TRUE(e.message().contains(c.logon.database)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("kav_lesar")));
            EXPECT_TRUE(e.detail().contains(QLatin1String(c.detail))) << e.detail().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("wrong password")));
        }
        EXPECT_FALSE(s.isConnected());
    }
}

// A logon without a password, where the server asks one and the password
// file has none, says so in one Norwegian sentence: nothing of libpq's
// English or the socket's path. A wrong password is another failure.
TEST_F(Session, ALogonWithoutAPasswordSaysOnlyThatOneIsNeeded)
{
    const QString role = QStringLiteral("kav_pg_nopw_%1").arg(QCoreApplication::applicationPid());
    db().exec(QStringLiteral("drop role if exists %1; create role %1 login password 'hemmelig-1'")
                  .arg(role));
    const struct
    {
        QString password;
        bool needed;
    } cases[] = {{QString(), true}, {QStringLiteral("feil"), false}};
    for (const auto &c : cases) {
        PgSession s(LogonData{role, c.password, db().logonDatabase()});
        try {
            s.connect();
            ADD_FAILURE() << "connected";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.passwordNeeded(), c.needed);
            if (c.needed) {
                EXPECT_EQ(e.message(), QStringLiteral("Pålogging til databasen «%1» som «%2» "
                                                      "krever et passord.")
                                           .arg(db().logonDatabase(), role));
            }
        }
    }
    db().exec(QStringLiteral("drop role %1").arg(role));
}

TEST_F(Session, PasswordChangeSendsNoClearPassword)
{
    const QString role = QStringLiteral("kav_pg_pwtest_%1").arg(QCoreApplication::applicationPid());
    db().exec(QStringLiteral("drop role if exists %1; create role %1 login password 'gammelt-1'")
                  .arg(role));
    PgSession s(LogonData{role, QStringLiteral("gammelt-1"), db().logonDatabase()});
    s.connect();
    s.changePassword(QStringLiteral("nytt 'passord' 2"));
    EXPECT_EQ(s.logon().password, QStringLiteral("nytt 'passord' 2"));
    s.disconnect();
    EXPECT_TRUE(
        db().scalar(
                QStringLiteral("select rolpassword from pg_authid where rolname = '%1'").arg(role))
            .startsWith(QStringLiteral("SCRAM-SHA-256$")));
    s.connect(); // with the new password
    EXPECT_TRUE(s.checkConnection());
    s.disconnect();
    db().exec(QStringLiteral("drop role %1").arg(role));
}

TEST_F(Session, QuotedValuesStayValuesWhenTheRoleTurnsStandardStringsOff)
{
    const QString role =
        QStringLiteral("kav_pg_scstest_%1").arg(QCoreApplication::applicationPid());
    db().exec(QStringLiteral("drop role if exists %1; create role %1 login password 'scs-1'; "
                             "alter role %1 set standard_conforming_strings = off")
                  .arg(role));
    PgSession s(LogonData{role, QStringLiteral("scs-1"), db().logonDatabase()});
    s.connect();
    EXPECT_EQ(s.sessionSetting(QStringLiteral("standard_conforming_strings")),
              QStringLiteral("on"));
    // A search value typed with a backslash before a quote, quoted as the
    // client quotes values (quotes doubled). Read with the setting off, the
    // backslash would end the literal and "or true" would select every row.
    const QString typed = QStringLiteral(R"(x\' or true --)");
    const QString quoted = QLatin1Char('\'') +
                           QString(typed).replace(QLatin1Char('\''), QStringLiteral("''")) +
                           QLatin1Char('\'');
    EXPECT_EQ(s.execute(QStringLiteral("select count(*) from (values ('a'), ('b')) v(name) "
                                       "where name = ") +
                        quoted)
                  .scalar()
                  .toInt(),
              0);
    EXPECT_EQ(s.execute(QStringLiteral("select ") + quoted).scalar().toString(), typed);
    // Nor can the session turn it off later.
    EXPECT_THROW(s.execute(QStringLiteral("set standard_conforming_strings = off")), DatabaseError);
    EXPECT_EQ(s.sessionSetting(QStringLiteral("standard_conforming_strings")),
              QStringLiteral("on"));
    s.disconnect();
    db().exec(QStringLiteral("drop role %1").arg(role));
}

TEST_F(Session, TerminatedBackendGivesConnectionLost)
{
    PgSession s = connected(QStringLiteral("test_platform_lost"));
    int changes = 0;
    PgSessionEvents ev;
    ev.changed = [&](PgSession &) { ++changes; };
    s.setEvents(ev);
    // Only this database's: another test program may run beside this one on
    // the same cluster under the same application name.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                         "application_name = 'test_platform_lost' and "
                                         "datname = current_database()"))
                  .toInt(),
              1);
    s.execute(QStringLiteral("insert into pgt.u values (1, 'lost')"));
    db().exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(s.backendPid()));
    try {
        s.execute(QStringLiteral("select 1 from dual"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost);
        EXPECT_TRUE(e.message().contains(QStringLiteral("brutt")));
    }
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.cancelHandle()->isConnected());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(count(QStringLiteral("true")), 0);
    s.connect(); // a new logon works
    EXPECT_TRUE(s.checkConnection());
}

// A transaction left open and idle beyond the user's limit
// (idle_in_transaction_session_timeout) ends the session; the user is told
// why, and that his unsaved work is gone, by the next statement and by a
// save ("Lagre") alike.
TEST_F(Session, ASessionEndedForIdlingInATransactionSaysWhy)
{
    const struct
    {
        const char *what;
        std::function<void(PgSession &)> next;
    } cases[] = {
        {"a statement", [](PgSession &s) { s.execute(QStringLiteral("select 1 from dual")); }},
        {"a commit", [](PgSession &s) { s.commit(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PgSession s = connected(QStringLiteral("test_platform_idle"));
        // Longer than the second a session trusts a recent answer for.
        s.execute(QStringLiteral("set idle_in_transaction_session_timeout = '1500ms'"));
        s.execute(QStringLiteral("insert into pgt.u values (1, 'idle')"));
        const int pid = s.backendPid();
        // The server ends it once the limit has passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (db().scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = %1")
                               .arg(pid)) != QLatin1String("0")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session was not ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        try {
            c.next(s);
            FAIL();
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral(
                "Databasen avsluttet sesjonen «test_platform_idle» fordi en transaksjon "
                "sto åpen uten at noe skjedde lenger enn du har lov til.")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("er tapt")))
                << e.message().toStdString();
        }
        EXPECT_EQ(count(QStringLiteral("true")), 0);
    }
}

// A connection the server closes while the session is idle (a killed
// backend, a server restart) is replaced before the next statement is sent,
// with the session's settings; a loss a statement finds is taken up again by
// the statement after it.
TEST_F(Session, ALostConnectionIsTakenUpAgainByTheNextStatement)
{
    PgSession s = connected(QStringLiteral("test_platform_retake"));
    s.setSessionSetting(QStringLiteral("kav.retake"), QStringLiteral("kept"));
    const int first = s.backendPid();
    db().exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(first));
    EXPECT_EQ(s.execute(QStringLiteral("select current_setting('kav.retake')")).scalar().toString(),
              QStringLiteral("kept"));
    const int second = s.backendPid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(s.isConnected());

    // Found by the statement itself: that one fails, the next one runs.
    EXPECT_THROW(s.execute(QStringLiteral("select pg_terminate_backend(pg_backend_pid())")),
                 DatabaseError);
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(s.connectionLost());
    EXPECT_EQ(s.execute(QStringLiteral("select current_setting('kav.retake')")).scalar().toString(),
              QStringLiteral("kept"));
    EXPECT_NE(s.backendPid(), second);
    EXPECT_EQ(db().scalar(QStringLiteral("select application_name from pg_stat_activity where "
                                         "pid = %1")
                              .arg(s.backendPid())),
              QStringLiteral("test_platform_retake"));

    // A logoff is not a loss: nothing logs on by itself after it.
    s.disconnect();
    EXPECT_FALSE(s.connectionLost());
    EXPECT_THROW(s.execute(QStringLiteral("select 1")), DatabaseError);
}

// The work of a transaction open when the connection goes is lost, and the
// session says so until the transaction is ended: a commit never looks as
// if it saved it, and nothing of it is sent again.
TEST_F(Session, TheWorkOfALostTransactionIsSaidLostAndNeverReplayed)
{
    for (const bool endWithCommit : {true, false}) {
        SCOPED_TRACE(endWithCommit ? "commit" : "rollback");
        db().exec(QStringLiteral("truncate pgt.u"));
        PgSession s = connected(QStringLiteral("test_platform_lostwork"));
        s.execute(QStringLiteral("insert into pgt.u values (1, 'tapt')"));
        try {
            s.execute(QStringLiteral("select pg_terminate_backend(pg_backend_pid())"));
            FAIL();
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost);
            EXPECT_TRUE(e.message().contains(QStringLiteral("er tapt")))
                << e.message().toStdString();
        }
        try {
            s.execute(QStringLiteral("insert into pgt.u values (2, 'etter')"));
            FAIL();
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Forkast endringene")))
                << e.message().toStdString();
        }
        // Whoever asks before ending a transaction ends this one too.
        EXPECT_TRUE(s.hasUncommittedWork());
        if (endWithCommit) {
            try {
                s.commit();
                FAIL();
            } catch (const DatabaseError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Endringene ble ikke lagret")))
                    << e.message().toStdString();
            }
        } else {
            s.rollback();
        }
        EXPECT_FALSE(s.hasUncommittedWork());
        s.execute(QStringLiteral("insert into pgt.u values (3, 'ny')"));
        s.commit();
        EXPECT_EQ(count(QStringLiteral("true")), 1);
        EXPECT_EQ(count(QStringLiteral("id = 3")), 1);
    }
}

// A connection that goes while its COMMIT is on the way leaves the client
// unable to know whether the server committed: the error says so (never
// that the work was rolled back and is to be done again, which could make
// it twice), and the transaction is over, so the next statement logs on anew.
TEST_F(Session, ACommitWhoseAnswerIsLostIsSaidUncertain)
{
    // The backend ends itself in the middle of the commit (a deferred trigger).
    db().exec(QStringLiteral(R"(
        create table if not exists pgt.commit_lost (id int);
        create or replace function pgt.end_at_commit() returns trigger language plpgsql as $$
          begin perform pg_terminate_backend(pg_backend_pid()); return null; end $$;
        drop trigger if exists end_at_commit on pgt.commit_lost;
        create constraint trigger end_at_commit after insert on pgt.commit_lost
          deferrable initially deferred for each row execute function pgt.end_at_commit();)"));
    PgSession s = connected(QStringLiteral("test_platform_commitlost"));
    s.execute(QStringLiteral("insert into pgt.u values (1, 'uviss')"));
    s.execute(QStringLiteral("insert into pgt.commit_lost values (1)"));
    try {
        s.commit();
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost);
        EXPECT_TRUE(e.message().contains(QStringLiteral("uvisst om endringene ble lagret")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("rullet tilbake")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(s.inTransaction());
    s.execute(QStringLiteral("insert into pgt.u values (2, 'etter')"));
    s.commit();
    EXPECT_EQ(count(QStringLiteral("id = 2")), 1);
    db().exec(QStringLiteral("drop table pgt.commit_lost; drop function pgt.end_at_commit()"));
}

// Session listeners hear every road to and from a connection, and the end.
TEST_F(Session, SessionListenersFollowConnectionsAndTheEnd)
{
    QStringList heard;
    std::vector<const PgSession *> who;
    auto s = std::make_unique<PgSession>(adminLogon());
    s->addSessionListener([&](PgSession &session, SessionEvent e) {
        heard.append(e == SessionEvent::Connected      ? QStringLiteral("connected")
                     : e == SessionEvent::Disconnected ? QStringLiteral("disconnected")
                                                       : QStringLiteral("destroyed"));
        who.push_back(&session);
    });
    const int removed = s->addSessionListener(
        [&](PgSession &, SessionEvent) { heard.append(QStringLiteral("removed listener")); });
    s->removeSessionListener(removed);
    s->connect();
    s->disconnect();
    s->connect();
    db().exec(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(s->backendPid()));
    EXPECT_FALSE(s->checkConnection());
    s->connect();
    PgSession moved(std::move(*s)); // the listeners go along
    s.reset();
    moved.disconnect();
    {
        PgSession gone(std::move(moved));
    }
    EXPECT_EQ(heard.join(QLatin1Char(',')).toStdString(),
              "connected,disconnected,connected,disconnected,connected,disconnected,destroyed");
    ASSERT_EQ(who.size(), 7u);
    EXPECT_EQ(who[5], &moved);
}

// A logon that its server never answers can be broken off from another
// thread, at once, instead of running out its timeout: the session's own
// logon, and one begun ahead that the session took over.
TEST_F(Session, AStopBreaksOffALogonTheServerDoesNotAnswer)
{
    for (const bool ahead : {false, true}) {
        SilentServer silent;
        ASSERT_GE(silent.socket, 0);
        const QString database = QStringLiteral("127.0.0.1:%1/kav").arg(silent.port);
        const LogonData logon{QStringLiteral("kav_bruker"), QStringLiteral("x"), database};
        PgLogonSteps steps;
        if (ahead)
            steps.ahead = std::make_shared<PgLogonAhead>(logon, PgSession::defaultModuleName());
        PgSession s(logon);
        std::stop_source stop;
        std::optional<DatabaseError> error;
        s.releaseThread();
        std::thread connecting([&] {
            PgSession::ThreadClaim claim(s);
            try {
                s.connect(stop.get_token(), steps);
            } catch (const DatabaseError &e) {
                error = e;
            }
        });
        const bool waiting = silent.logonWaiting();
        stop.request_stop();
        connecting.join();
        s.claimThread();
        EXPECT_TRUE(waiting) << "ahead: " << ahead;
        ASSERT_TRUE(error.has_value()) << "ahead: " << ahead;
        EXPECT_EQ(error->kind(), DbErrorKind::Cancelled) << "ahead: " << ahead;
        EXPECT_TRUE(error->message().contains(database)) << error->message().toStdString();
        EXPECT_FALSE(s.isConnected()) << "ahead: " << ahead;
    }
}

// A logon held at its gate: its server process is made and asks for the
// password, which goes to it only once the gate opens. A gate closed instead
// ends the logon with no password tried, right or wrong, so the server has
// no failed attempt to count.
TEST_F(Session, ALogonHeldAtItsGateTriesThePasswordOnlyOnceTheGateOpens)
{
    const QString role = QStringLiteral("kav_t_gate_%1").arg(::getpid());
    db().exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Port-Passord-1'").arg(role));
    struct Case
    {
        const char *what;
        bool rightPassword;
        bool open;
        std::optional<DbErrorKind> error;
        const char *says;
    };
    const Case cases[] = {
        {"right password, opened", true, true, std::nullopt, ""},
        {"right password, closed", true, false, DbErrorKind::Cancelled, "ble avbrutt"},
        {"wrong password, closed", false, false, DbErrorKind::Cancelled, "ble avbrutt"},
        {"wrong password, opened", false, true, DbErrorKind::ConnectionFailed,
         "password authentication failed"},
    };
    for (const Case &c : cases) {
        PgSession s(LogonData{
            role, c.rightPassword ? QStringLiteral("Port-Passord-1") : QStringLiteral("feil"),
            db().logonDatabase()});
        const auto gate = std::make_shared<PgLogonGate>();
        std::atomic<int> answered = 0;
        std::optional<DatabaseError> error;
        s.releaseThread();
        std::thread connecting([&] {
            PgSession::ThreadClaim claim(s);
            try {
                PgLogonSteps steps;
                steps.serverAnswered = [&] { ++answered; };
                steps.gate = gate;
                s.connect(std::stop_token(), std::move(steps));
            } catch (const DatabaseError &e) {
                error = e;
            }
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!gate->waiting() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(gate->waiting()) << c.what;
        EXPECT_EQ(answered.load(), 0) << c.what;
        if (c.open)
            gate->open();
        else
            gate->close();
        connecting.join();
        s.claimThread();
        EXPECT_EQ(answered.load(), c.open ? 1 : 0) << c.what;
        EXPECT_EQ(s.isConnected(), !c.error) << c.what;
        ASSERT_EQ(error.has_value(), c.error.has_value()) << c.what;
        if (error) {
            EXPECT_EQ(error->kind(), *c.error) << c.what;
            EXPECT_TRUE(error->message().contains(QString::fromUtf8(c.says)))
                << c.what << ": " << error->message().toStdString();
        } else {
            EXPECT_EQ(s.execute(QStringLiteral("select session_user")).scalar().toString(), role);
        }
    }
    // The role goes once its one session has gone.
    db().exec(
        QStringLiteral(
            "SELECT pg_terminate_backend(pid, 30000) FROM pg_stat_activity WHERE usename = '%1'")
            .arg(role));
    db().exec(QStringLiteral("DROP ROLE %1").arg(role));
}

// A logon begun ahead, before its session is made, is taken over by the
// session that logs on with its parameters: the session's server process is
// the one the logon ahead made, the server's first answer is said on the
// connecting thread, and a wrong password is that connect's refusal. One
// begun with other parameters (here another module name) is not taken: the
// session logs on itself, and the other connection is closed.
TEST_F(Session, ALogonBegunAheadIsTakenOverByTheSessionThatLogsOnWithItsParameters)
{
    const QString role = QStringLiteral("kav_t_ahead_%1").arg(::getpid());
    db().exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'Port-Passord-1'").arg(role));
    // The server process of the logon that got in last, by its module name;
    // 0 when there is none (yet).
    const auto processOf = [&](const QString &module) {
        return db()
            .scalar(QStringLiteral("SELECT coalesce((SELECT pid FROM pg_stat_activity "
                                   "WHERE usename = '%1' AND application_name = '%2' "
                                   "ORDER BY backend_start DESC LIMIT 1), 0)")
                        .arg(role, module))
            .toInt();
    };
    const auto waitFor = [](const std::function<bool()> &done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    struct Case
    {
        const char *what;
        bool rightPassword;
        const char *aheadModule;
        bool takenOver;
        const char *says; // the refusal, null: logged on
    };
    const Case cases[] = {
        {"the same logon", true, "ahead_test", true, nullptr},
        {"the same logon, a wrong password", false, "ahead_test", true,
         "password authentication failed"},
        {"another module", true, "ahead_other", false, nullptr},
    };
    for (const Case &c : cases) {
        const LogonData logon{
            role, c.rightPassword ? QStringLiteral("Port-Passord-1") : QStringLiteral("feil"),
            db().logonDatabase()};
        auto ahead = std::make_shared<PgLogonAhead>(logon, QString::fromUtf8(c.aheadModule));
        int aheadProcess = 0;
        if (c.rightPassword) {
            // In before the session is even asked to log on.
            ASSERT_TRUE(waitFor([&] {
                return (aheadProcess = processOf(QString::fromUtf8(c.aheadModule))) != 0;
            })) << c.what;
        }
        PgSession s(logon);
        s.setModuleName(QStringLiteral("ahead_test"));
        std::vector<std::thread::id> answeredOn;
        std::optional<DatabaseError> error;
        PgLogonSteps steps;
        steps.serverAnswered = [&] { answeredOn.push_back(std::this_thread::get_id()); };
        steps.ahead = ahead;
        try {
            s.connect(std::stop_token(), steps);
        } catch (const DatabaseError &e) {
            error = e;
        }
        EXPECT_EQ(answeredOn, std::vector<std::thread::id>{std::this_thread::get_id()}) << c.what;
        ASSERT_EQ(error.has_value(), c.says != nullptr) << c.what;
        if (error) {
            EXPECT_EQ(error->kind(), DbErrorKind::ConnectionFailed) << c.what;
            EXPECT_TRUE(error->message().contains(QString::fromUtf8(c.says)))
                << c.what << ": " << error->message().toStdString();
            continue;
        }
        EXPECT_EQ(s.execute(QStringLiteral("select current_setting('application_name')"))
                      .scalar()
                      .toString(),
                  QStringLiteral("ahead_test"))
            << c.what;
        EXPECT_EQ(s.backendPid() == aheadProcess, c.takenOver) << c.what;
        // One not taken over is closed by the connect that found it so.
        if (!c.takenOver) {
            EXPECT_TRUE(waitFor([&] { return processOf(QString::fromUtf8(c.aheadModule)) == 0; }))
                << c.what;
        }
        EXPECT_EQ(processOf(QStringLiteral("ahead_test")), s.backendPid()) << c.what;
        s.disconnect();
        // Gone before the next case looks.
        EXPECT_TRUE(waitFor([&] { return processOf(QStringLiteral("ahead_test")) == 0; }))
            << c.what;
    }
    db().exec(QStringLiteral("DROP ROLE %1").arg(role));
}

// A logon through a service naming two servers, the first of which takes the
// connection and never answers (its machine gone without a word): after the
// service's connect_timeout the logon goes on to the second server, as
// libpq's blocking connect does, instead of failing.
TEST_F(Session, ALogonGoesOnToTheNextServerWhenOneDoesNotAnswer)
{
    SilentServer silent;
    ASSERT_GE(silent.socket, 0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile services(folder.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(QStringLiteral("[kav_two]\nhost=127.0.0.1,%1\nport=%2,%3\ndbname=%4\n"
                                  "connect_timeout=4\n")
                       .arg(TestDatabase::host())
                       .arg(silent.port)
                       .arg(TestDatabase::port(), db().name())
                       .toUtf8());
    services.close();
    const QByteArray before = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", services.fileName().toLocal8Bit());

    PgSession s(LogonData{TestDatabase::adminUser(), QString(), QStringLiteral("kav_two")});
    std::optional<DatabaseError> error;
    try {
        s.connect();
    } catch (const DatabaseError &e) {
        error = e;
    }
    qputenv("PGSERVICEFILE", before);
    ASSERT_FALSE(error.has_value()) << error->message().toStdString();
    EXPECT_EQ(s.execute(QStringLiteral("select current_database()")).scalar().toString(),
              db().name());
}

TEST_F(Session, CancelFromAnotherThreadBreaksTheCall)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'before')"));
    std::shared_ptr<PgCancelHandle> handle = s.cancelHandle();
    const int pid = s.backendPid();
    // A cancel that comes before the statement reaches the server has no
    // effect, so it waits until the statement runs.
    std::thread breaker([&] {
        if (db().waitUntilRunning(QStringLiteral("pg_sleep(30)"), pid))
            handle->cancel();
    });
    try {
        s.execute(QStringLiteral("select pg_sleep(30)"));
        ADD_FAILURE() << "not cancelled";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
        EXPECT_EQ(e.oracleCode(), 1013);
    }
    breaker.join();
    // The transaction and its earlier work survive the break.
    EXPECT_TRUE(s.inTransaction());
    s.commit();
    EXPECT_EQ(count(QStringLiteral("name = 'before'")), 1);
}

TEST_F(Session, UseFromAnotherThreadIsRefused)
{
    PgSession s = connected();
    bool refused = false;
    std::thread([&] {
        try {
            s.execute(QStringLiteral("select 1"));
        } catch (const EKavInternalError &) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);

    // Handed over, the other thread may use it; meanwhile this one may not.
    s.releaseThread();
    int value = 0;
    std::thread([&] {
        PgSession::ThreadClaim claim(s);
        value = s.execute(QStringLiteral("select 2")).scalar().toInt();
    }).join();
    EXPECT_EQ(value, 2);
    s.claimThread();
    EXPECT_EQ(s.execute(QStringLiteral("select 3")).scalar().toInt(), 3);
}

TEST_F(Session, NotificationsReachTheListener)
{
    PgSession listener = connected();
    PgSession sender = connected();
    listener.execute(QStringLiteral("listen kav_postoffice_alert"));
    EXPECT_FALSE(listener.waitForNotification(std::chrono::milliseconds(0)));
    SqlStatement notify(QStringLiteral("select pg_notify('kav_postoffice_alert', :text)"));
    notify.bind(QStringLiteral("text"), QStringLiteral("12#UPDATE#7#x"))
        .setTransactionUse(TransactionUse::Reads);
    sender.execute(notify);
    const auto n = listener.waitForNotification(std::chrono::seconds(10));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->channel, QStringLiteral("kav_postoffice_alert"));
    EXPECT_EQ(n->payload, QStringLiteral("12#UPDATE#7#x"));
    EXPECT_EQ(n->senderPid, sender.backendPid());
}

// A hook that never blocks: the session must keep asking until the server answers.
class SpinningHook : public StatementWaitHook
{
public:
    void statementStarted(const PgSession &s) override
    {
        ++depth;
        cursor = cursor || s.showsSqlWaitCursor();
    }
    void statementFinished(const PgSession &) override
    {
        --depth;
        ++finished;
    }
    void waitForSocket(const PgSession &, int, bool) override { ++waits; }
    int depth = 0, finished = 0, waits = 0;
    bool cursor = false;
};

TEST_F(Session, WaitHookSeesEveryStatementAndMayReturnEarly)
{
    PgSession s = connected();
    s.setShowsSqlWaitCursor(true);
    auto hook = std::make_shared<SpinningHook>();
    setStatementWaitHook(hook);
    const QVariant v = s.execute(QStringLiteral("select pg_sleep(0.05), 5")).value(0, 1);
    setStatementWaitHook(nullptr);
    EXPECT_EQ(v, QVariant(5));
    EXPECT_EQ(hook->depth, 0);
    EXPECT_GE(hook->finished, 1);
    EXPECT_GT(hook->waits, 1);
    EXPECT_TRUE(hook->cursor);
}

// A hook that, while the session waits for the server, tries once to use
// the same session the way code run by a nested event loop would.
class ReenteringHook : public StatementWaitHook
{
public:
    explicit ReenteringHook(std::function<void(PgSession &)> use) : m_use(std::move(use)) {}
    void waitForSocket(const PgSession &session, int socket, bool forWrite) override
    {
        if (!tried) {
            tried = true;
            try {
                m_use(const_cast<PgSession &>(session));
                outcome = QStringLiteral("ran");
            } catch (const EKavInternalError &e) {
                outcome = QStringLiteral("refused");
                message = e.message();
            } catch (const std::exception &e) {
                outcome = QStringLiteral("other error: ") + QString::fromUtf8(e.what());
            }
        }
        PollWaitHook().waitForSocket(session, socket, forWrite);
    }
    bool tried = false;
    QString outcome, message;

private:
    std::function<void(PgSession &)> m_use;
};

// A session is busy from the first query it sends to the last result it
// reads: whatever the wait runs meanwhile is refused with a clear error, and
// the statement that waits ends as it would have without it.
TEST_F(Session, UseWhileWaitingForTheServerIsRefused)
{
    const std::vector<std::pair<const char *, std::function<void(PgSession &)>>> uses = {
        {"execute", [](PgSession &s) { s.execute(QStringLiteral("select 42")); }},
        {"commit", [](PgSession &s) { s.commit(); }},
        {"rollback", [](PgSession &s) { s.rollback(); }},
        {"call",
         [](PgSession &s) {
             s.call(ServerCall(QStringLiteral("pgpkg"), QStringLiteral("add")).arg(1));
         }},
        {"setting",
         [](PgSession &s) { s.setSessionSetting(QStringLiteral("kav.x"), QStringLiteral("1")); }},
        {"disconnect", [](PgSession &s) { s.disconnect(); }},
    };
    for (const auto &[name, use] : uses) {
        SCOPED_TRACE(name);
        PgSession s = connected();
        s.execute(QStringLiteral("insert into pgt.u values (1, 'first')"));
        auto hook = std::make_shared<ReenteringHook>(use);
        setStatementWaitHook(hook);
        QVariant v;
        try {
            v = s.execute(QStringLiteral("select pg_sleep(0.05), 7")).value(0, 1);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the waiting statement failed: " << e.what();
        }
        setStatementWaitHook(nullptr);
        EXPECT_EQ(hook->outcome.toStdString(), "refused");
        EXPECT_TRUE(hook->message.contains(QStringLiteral("venter")))
            << hook->message.toStdString();
        EXPECT_EQ(v, QVariant(7));
        ASSERT_TRUE(s.isConnected());
        EXPECT_TRUE(s.inTransaction());
        EXPECT_EQ(s.execute(QStringLiteral("select count(*) from pgt.u")).scalar().toInt(), 1);
        s.rollback();
    }
}

std::atomic<int> g_traced{0};
QString g_lastParams;
void traceSink(const StatementTrace &t)
{
    ++g_traced;
    g_lastParams = t.params.join(QLatin1Char(','));
}

TEST_F(Session, TraceMasksSecrets)
{
    PgSession s = connected();
    setStatementTraceSink(&traceSink);
    SqlStatement st(QStringLiteral("select :user_name, :new_password, :pin from dual"));
    st.bind(QStringLiteral("user_name"), QStringLiteral("anne"))
        .bind(QStringLiteral("new_password"), QStringLiteral("hemmelig"))
        .bind(QStringLiteral("pin"), 1234)
        .markSecret(QStringLiteral("pin"));
    s.execute(st);
    setStatementTraceSink(nullptr);
    EXPECT_EQ(g_traced.load(), 1);
    EXPECT_EQ(g_lastParams, QStringLiteral("user_name='anne',new_password=***,pin=***"));
    s.execute(QStringLiteral("select 1"));
    EXPECT_EQ(g_traced.load(), 1);
}

// The read of pgt.u's row `id` the tests of reads sent ahead ask.
SqlStatement nameById(int id)
{
    return SqlStatement(QStringLiteral("select name from pgt.u where id = :id"))
        .bind(QStringLiteral("id"), id);
}

// Reads sent ahead go in one round trip; each answers its own statement
// (same text and values) once, without asking again; a read that failed
// there fails when executed as it would have; a write drops what is kept;
// inside a transaction likewise, each read in its statement savepoint.
TEST_F(Session, ReadsSentAheadAnswerTheirOwnStatementsOnceFromOneRoundTrip)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'a'), (2, 'b')"));
    s.commit();
    const auto byId = &nameById;
    const SqlStatement broken(QStringLiteral("select no_such_column from pgt.u"));
    const SqlStatement count(QStringLiteral("select count(*) from pgt.u"));

    quint64 before = s.roundTripCount();
    s.prefetch({byId(1), broken, byId(2), count});
    EXPECT_EQ(s.roundTripCount() - before, 1u);

    before = s.roundTripCount();
    EXPECT_EQ(s.execute(byId(2)).value(0, 0).toString(), QStringLiteral("b"));
    EXPECT_EQ(s.execute(byId(1)).value(0, 0).toString(), QStringLiteral("a"));
    EXPECT_EQ(s.roundTripCount() - before, 0u) << "answered from what was read ahead";

    // Taken once: asked again, the server answers (and sees a change).
    db().exec(QStringLiteral("update pgt.u set name = 'c' where id = 1"));
    EXPECT_EQ(s.execute(byId(1)).value(0, 0).toString(), QStringLiteral("c"));
    EXPECT_GT(s.roundTripCount() - before, 0u);

    // The failed read failed alone, and fails again when executed.
    EXPECT_THROW(s.execute(broken), DatabaseError);
    EXPECT_FALSE(s.inTransaction());

    // A write drops the rest: the count is asked afresh.
    s.execute(QStringLiteral("insert into pgt.u values (3, 'd')"));
    s.commit();
    before = s.roundTripCount();
    EXPECT_EQ(s.execute(count).value(0, 0).toInt(), 3);
    EXPECT_GT(s.roundTripCount() - before, 0u);

    // Inside a transaction they go ahead in one round trip too, each in its
    // statement savepoint: they see the transaction's own work, a failed one
    // undoes only itself (the reads sent after it run when executed), and
    // the transaction's work stays.
    s.execute(QStringLiteral("update pgt.u set name = 'x' where id = 2"));
    ASSERT_TRUE(s.inTransaction());
    before = s.roundTripCount();
    s.prefetch({byId(2), broken, byId(1)});
    EXPECT_EQ(s.roundTripCount() - before, 1u);
    before = s.roundTripCount();
    EXPECT_EQ(s.execute(byId(2)).value(0, 0).toString(), QStringLiteral("x"))
        << "the transaction's own update";
    EXPECT_EQ(s.roundTripCount() - before, 0u);
    EXPECT_THROW(s.execute(broken), DatabaseError);
    EXPECT_EQ(s.execute(byId(1)).value(0, 0).toString(), QStringLiteral("c"));
    ASSERT_TRUE(s.inTransaction());
    EXPECT_TRUE(s.hasUncommittedWork());
    s.commit();
    EXPECT_EQ(db().scalar(QStringLiteral("select name from pgt.u where id = 2")),
              QStringLiteral("x"));
}

// Reads sent ahead while the caller waited for something else stay when the
// load that reads them sends the same reads ahead itself: nothing is sent
// again. Reads that differ, or of which one was taken, or sent ahead outside
// the transaction now open, are sent anew.
TEST_F(Session, ReadsSentAheadAgainStayWhenTheyAreTheSameAndNoneWasTaken)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into pgt.u values (1, 'a'), (2, 'b')"));
    s.commit();
    const auto byId = &nameById;
    const auto trips = [&](const std::function<void()> &work) {
        const quint64 before = s.roundTripCount();
        work();
        return s.roundTripCount() - before;
    };
    s.prefetch({byId(1), byId(2)});
    EXPECT_EQ(trips([&] { s.prefetch({byId(1), byId(2)}); }), 0u);
    EXPECT_EQ(
        trips([&] { EXPECT_EQ(s.execute(byId(1)).value(0, 0).toString(), QStringLiteral("a")); }),
        0u);
    // One was taken: sent anew.
    EXPECT_EQ(trips([&] { s.prefetch({byId(1), byId(2)}); }), 1u);
    EXPECT_EQ(trips([&] { s.prefetch({byId(2), byId(1)}); }), 1u);
    // Sent outside a transaction, asked inside one: sent anew, in it.
    s.beginTransaction();
    EXPECT_EQ(trips([&] { s.prefetch({byId(2), byId(1)}); }), 1u);
    EXPECT_EQ(
        trips([&] { EXPECT_EQ(s.execute(byId(2)).value(0, 0).toString(), QStringLiteral("b")); }),
        0u);
    s.rollback();
}

// ------------------------------------------------- a reader's own transaction

TEST_F(Session, AReadersOpenIsOneRoundTripAndItsReadsNeedNoSavepoints)
{
    PgSession s = connected();
    SqlStatement declare(QStringLiteral("declare r1 no scroll cursor without hold for "
                                        "select g from generate_series(1, 25) g where g <= :top"));
    declare.bind(QStringLiteral("top"), 25).setReaderRead(true);
    SqlStatement fetch(QStringLiteral("fetch forward 10 from r1"));
    fetch.setReaderRead(true);

    quint64 before = s.roundTripCount();
    const PgResult first = s.openReadCursor(declare, fetch);
    EXPECT_EQ(s.roundTripCount() - before, 1u);
    EXPECT_EQ(first.rowCount(), 10);
    EXPECT_TRUE(s.inReaderTransaction());

    // The rest streams, one exchange per FETCH (the last answers short).
    QList<int> batches;
    before = s.roundTripCount();
    s.fetchEach(fetch, 10, [&](const PgResult &r) { batches << r.rowCount(); });
    EXPECT_EQ(batches, (QList<int>{10, 5}));
    EXPECT_EQ(s.roundTripCount() - before, 2u);

    // CLOSE and COMMIT together.
    before = s.roundTripCount();
    s.endReadTransaction(SqlStatement(QStringLiteral("close r1")));
    EXPECT_EQ(s.roundTripCount() - before, 1u);
    EXPECT_FALSE(s.inTransaction());

    // With the commit in the same exchange, nothing is left open.
    SqlStatement declare2(QStringLiteral("declare r2 no scroll cursor without hold for "
                                         "select g from generate_series(1, 3) g"));
    SqlStatement fetch2(QStringLiteral("fetch forward 10 from r2"));
    before = s.roundTripCount();
    EXPECT_EQ(s.openReadCursor(declare2, fetch2, true, true).rowCount(), 3);
    EXPECT_EQ(s.roundTripCount() - before, 1u);
    EXPECT_FALSE(s.inTransaction());
}

TEST_F(Session, AFailedReadEndsTheReadersTransactionAndTheSessionGoesOn)
{
    PgSession s = connected();
    std::vector<TransactionEvent> heard;
    const int listener = s.addTransactionListener([&](TransactionEvent e) { heard.push_back(e); });
    struct Case
    {
        const char *what;
        QString query;
        int fetchFirst;
        QString message;
    };
    const Case cases[] = {
        {"in the DECLARE", QStringLiteral("select * from pgt.finst_ikkje"), 10,
         QStringLiteral("finst_ikkje")},
        {"in the first FETCH", QStringLiteral("select 1 / (g - 2) from generate_series(1, 5) g"),
         10, QStringLiteral("division by zero")},
        {"in a later FETCH", QStringLiteral("select 1 / (g - 8) from generate_series(1, 9) g"), 5,
         QStringLiteral("division by zero")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        SqlStatement declare(QStringLiteral("declare r3 no scroll cursor with hold for ") +
                             c.query);
        declare.setReaderRead(true);
        SqlStatement fetch(QStringLiteral("fetch forward %1 from r3").arg(c.fetchFirst));
        fetch.setReaderRead(true);
        try {
            s.openReadCursor(declare, fetch);
            s.execute(fetch);
            ADD_FAILURE() << "no failure";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
        EXPECT_FALSE(s.inTransaction());
        EXPECT_FALSE(s.inReaderTransaction());
        // A failure after the open rolled the transaction back, and said so.
        if (QString::fromLatin1(c.what).contains(QLatin1String("later"))) {
            EXPECT_EQ(heard, std::vector<TransactionEvent>{TransactionEvent::AfterRollback});
        }
        EXPECT_EQ(s.execute(QStringLiteral("select 3")).scalar().toInt(), 3);
    }
    s.removeTransactionListener(listener);
    // Inside someone's transaction there is no reader's open.
    s.execute(QStringLiteral("insert into pgt.u values (1, 'mine')"));
    EXPECT_THROW(s.openReadCursor(SqlStatement(QStringLiteral("declare r4 cursor for select 1")),
                                  SqlStatement(QStringLiteral("fetch 1 from r4"))),
                 EKavInternalError);
    s.commit();
    EXPECT_EQ(count(QStringLiteral("name = 'mine'")), 1);
}

TEST_F(Session, CancelBreaksAReadersOpen)
{
    PgSession s = connected();
    std::shared_ptr<PgCancelHandle> handle = s.cancelHandle();
    const int pid = s.backendPid();
    // The sleep runs in the FETCH.
    std::thread breaker([&] {
        if (db().waitUntilRunning(QStringLiteral("from r5"), pid))
            handle->cancel();
    });
    try {
        s.openReadCursor(
            SqlStatement(QStringLiteral("declare r5 no scroll cursor for select pg_sleep(30)")),
            SqlStatement(QStringLiteral("fetch forward 10 from r5")));
        ADD_FAILURE() << "not cancelled";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
    }
    breaker.join();
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(s.execute(QStringLiteral("select 4")).scalar().toInt(), 4);
}

// The refusals a user meets, provoked on the server: each reads as a Norwegian
// sentence with the server's own message (and its detail) beneath; any other
// error is the server's message alone.
TEST_F(Session, RefusalsReadAsANorwegianSentenceAboveTheServersMessage)
{
    db().exec(QStringLiteral(R"(
        create schema if not exists pgt_nb;
        create table if not exists pgt_nb.parent (id int primary key, name text not null);
        create table if not exists pgt_nb.child (parent_id int references pgt_nb.parent);
        truncate pgt_nb.child, pgt_nb.parent;
        insert into pgt_nb.parent values (1, 'en');
    )"));
    PgSession holder = connected(QStringLiteral("test_platform holder"));
    PgSession s = connected();
    PgSession reader(LogonData{QStringLiteral("kav_lesar"), QString(), db().logonDatabase()});
    reader.connect();
    // A user whose connections are used up (his CONNECTION LIMIT).
    const QString full = QStringLiteral("kav_pg_full_%1").arg(QCoreApplication::applicationPid());
    db().exec(QStringLiteral("drop role if exists %1; create role %1 login connection limit 0 "
                             "password 'Fullt-1'")
                  .arg(full));
    // The user's own limits end a statement: the setting is set, the
    // statement fails, the setting goes.
    const auto underLimit = [&](const char *setting, const char *value, const char *sql) {
        s.execute(QStringLiteral("select set_config('%1', '%2', false)")
                      .arg(QLatin1String(setting), QLatin1String(value)));
        try {
            s.execute(QString::fromLatin1(sql));
        } catch (...) {
            s.execute(QStringLiteral("reset %1").arg(QLatin1String(setting)));
            throw;
        }
    };

    struct Case
    {
        const char *what;
        std::function<void()> provoke;
        const char *sqlState;
        const char *sentence; // empty: the server's message alone
    };
    const Case cases[] = {
        {"unique", [&] { s.execute(QStringLiteral("insert into pgt_nb.parent values (1, 'to')")); },
         "23505", "Verdien finnes fra før, og den må være unik."},
        {"not null",
         [&] { s.execute(QStringLiteral("insert into pgt_nb.parent values (2, null)")); }, "23502",
         "Et felt som må ha en verdi, er tomt."},
        {"foreign key", [&] { s.execute(QStringLiteral("insert into pgt_nb.child values (99)")); },
         "23503", "Posten viser til en post som ikke finnes, eller andre poster viser til den."},
        {"rights", [&] { reader.execute(QStringLiteral("select * from pgt_nb.parent")); }, "42501",
         "Du har ikke rettighet til dette."},
        {"row locked, no wait",
         [&] {
             s.execute(
                 QStringLiteral("select * from pgt_nb.parent where id = 1 for update nowait"));
         },
         "55P03", "Dataene er låst av en annen bruker. Prøv igjen senere."},
        {"lock timeout",
         [&] {
             s.execute(QStringLiteral("select set_config('lock_timeout', '1ms', false)"));
             s.execute(QStringLiteral("update pgt_nb.parent set name = 'x' where id = 1"));
         },
         "55P03", "Dataene er låst av en annen bruker. Prøv igjen senere."},
        {"cancelled on the server",
         [&] {
             s.execute(QStringLiteral("select pg_cancel_backend(pg_backend_pid()), pg_sleep(30)"));
         },
         "57014",
         "Databasen stanset operasjonen fordi den varte lenger enn du har lov til, eller fordi "
         "databaseansvarlig avbrøt den. Avgrens søket og prøv igjen, eller be databaseansvarlig "
         "om en høyere grense."},
        {"the user's statement time",
         [&] { underLimit("statement_timeout", "10ms", "select pg_sleep(30)"); }, "57014",
         "Databasen stanset operasjonen fordi den varte lenger enn du har lov til, eller fordi "
         "databaseansvarlig avbrøt den. Avgrens søket og prøv igjen, eller be databaseansvarlig "
         "om en høyere grense."},
        {"the user's temporary space",
         [&] {
             s.execute(QStringLiteral("set work_mem = '64kB'"));
             underLimit("temp_file_limit", "1MB",
                        "select count(*) from (select g from generate_series(1, 1000000) g "
                        "order by g desc) x");
         },
         "53400",
         "Operasjonen trengte mer midlertidig plass på databasetjeneren enn du har lov til å "
         "bruke, og ble stanset. Avgrens søket og prøv igjen, eller be databaseansvarlig om en "
         "høyere grense."},
        {"the user's connections",
         [&] {
             PgSession(LogonData{full, QStringLiteral("Fullt-1"), db().logonDatabase()}).connect();
         },
         "53300",
         "Databasetjeneren har ingen ledige forbindelser, eller du har så mange forbindelser oppe "
         "som du har lov til. Lukk vinduer eller program du ikke bruker, og prøv igjen, eller be "
         "databaseansvarlig om flere forbindelser."},
        {"read-only transaction",
         [&] {
             s.beginReadOnlyTransaction();
             try {
                 s.execute(QStringLiteral("insert into pgt_nb.parent values (3, 'tre')"));
             } catch (...) {
                 s.rollback();
                 throw;
             }
         },
         "25006", "Her kan data bare leses, ikke endres."},
        {"no such table", [&] { s.execute(QStringLiteral("select * from pgt_nb.nothing")); },
         "42P01", ""},
    };
    holder.beginTransaction();
    holder.execute(QStringLiteral("select * from pgt_nb.parent where id = 1 for update"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.provoke();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.sqlState(), QString::fromLatin1(c.sqlState));
            QString server = e.serverMessage();
            if (!e.detail().isEmpty())
                server += QLatin1Char('\n') + e.detail();
            ASSERT_FALSE(e.serverMessage().isEmpty());
            const QString sentence = QString::fromUtf8(c.sentence);
            EXPECT_EQ(e.message(),
                      sentence.isEmpty() ? server : sentence + QLatin1Char('\n') + server);
            EXPECT_EQ(DatabaseError::userSentenceOf(e.sqlState(), e.stoppedByServer()), sentence);
        }
    }
    holder.rollback();
    db().exec(QStringLiteral("drop role %1").arg(full));
    // A sentence of the client's own keeps its place alone.
    DatabaseError::Data own;
    own.sqlState = QStringLiteral("55P03");
    own.serverMessage = QStringLiteral("Posten er låst av en annen bruker");
    own.clientText = true;
    EXPECT_EQ(DatabaseError(own).message(), own.serverMessage);
}

} // namespace
