// The dataset against the real server: fetching on demand through a cursor,
// fields, navigation, editing and writing back with locks, cached updates,
// master/detail, the in-memory mode, threads, and the faults a second
// session or a broken connection cause.
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/PgSession.h"

#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TracedStatements.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Readable failures.
using namespace kav;
using kav::test::TestDatabase;

namespace {

TestDatabase &db()
{
    return TestDatabase::shared();
}

PgSession connected(const QString &module = QStringLiteral("test_dataset"))
{
    PgSession s(LogonData{TestDatabase::adminUser(), QString(), db().logonDatabase()});
    s.setModuleName(module);
    s.connect();
    return s;
}

// Runs the event loop until Done holds (or a generous limit passes).
bool waitUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QString stateOf(PgSession &observer, int pid)
{
    SqlStatement s(QStringLiteral("select state from pg_stat_activity where pid = :pid"));
    s.bind(QStringLiteral("pid"), pid);
    return observer.execute(s).scalar().toString();
}

class DataSetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db().exec(QStringLiteral(R"(
            create schema if not exists dst;
            create table if not exists dst.item (
                id integer primary key,
                name varchar(40) not null unique,
                note text,
                amount numeric(10,2) check (amount >= 0),
                born date,
                flag boolean not null default false,
                changed_by varchar(40));
            create sequence if not exists dst.item_seq start 1000;
            create table if not exists dst.plain (rowid bigint generated always as identity, label varchar(20));
            create table if not exists dst.child (
                id integer primary key, item_id integer not null, label varchar(20));
            create or replace function dst.stamp() returns trigger language plpgsql as $$
              begin new.changed_by := upper(new.name); return new; end $$;
            drop trigger if exists item_stamp on dst.item;
            create trigger item_stamp before insert or update on dst.item
              for each row execute function dst.stamp();
        )"));
    }
    void SetUp() override
    {
        db().exec(QStringLiteral(R"(
            truncate dst.item, dst.plain, dst.child;
            insert into dst.item (id, name, note, amount, born) values
              (1, 'one', 'first', 1.50, '2001-01-01'),
              (2, 'two', null, 2.00, null),
              (3, 'three', 'third', 3.25, '2003-03-03');
            insert into dst.child values (10, 1, 'a'), (11, 1, 'b'), (20, 2, 'c');
            insert into dst.plain (label) values ('x'), ('y');
        )"));
    }

    QString dbValue(const QString &sql) { return db().scalar(sql); }
};

// ------------------------------------------------------------ without server

TEST(DataSetRowStore, KeepsCellsNullsAndWideRecords)
{
    detail::RowStore store(3);
    const QByteArray big(70000, 'x');
    const detail::CellView a[3] = {{"abc", 3, false}, {nullptr, 0, true}, {"", 0, false}};
    const detail::CellView b[3] = {
        {big.constData(), int(big.size()), false}, {"1", 1, false}, {nullptr, 0, true}};
    const char *ra = store.add(a);
    const char *rb = store.add(b);
    EXPECT_EQ(QByteArray(store.cell(ra, 0).data, store.cell(ra, 0).size), QByteArray("abc"));
    EXPECT_TRUE(store.cell(ra, 1).null);
    EXPECT_FALSE(store.cell(ra, 2).null);
    EXPECT_EQ(store.cell(ra, 2).size, 0);
    EXPECT_EQ(store.cell(rb, 0).size, 70000);
    EXPECT_EQ(QByteArray(store.cell(rb, 1).data, 1), QByteArray("1"));
    EXPECT_TRUE(store.cell(rb, 2).null);
}

TEST(DataSetSql, StatementsQuoteNamesAndBindValues)
{
    const QString t = detail::qualifiedName(QStringLiteral("dst"), QStringLiteral("Item"));
    EXPECT_EQ(t, QStringLiteral("\"dst\".\"Item\""));
    struct Case
    {
        SqlStatement statement;
        QString text;
        int binds;
    } cases[] = {
        {detail::updateStatement(t, {QStringLiteral("name"), QStringLiteral("a b")},
                                 {QStringLiteral("x"), 1}, {QStringLiteral("id")}, {7}),
         QStringLiteral("update \"dst\".\"Item\" set \"name\" = :kav_v1, \"a b\" = :kav_v2 where "
                        "\"id\" = :kav_k1"),
         3},
        {detail::insertStatement(t, {QStringLiteral("name")}, {QStringLiteral("x")},
                                 {QStringLiteral("id")}),
         QStringLiteral(
             "insert into \"dst\".\"Item\" (\"name\") values (:kav_v1) returning \"id\""),
         1},
        {detail::insertStatement(t, {}, {}, {}),
         QStringLiteral("insert into \"dst\".\"Item\" default values"), 0},
        {detail::deleteStatement(t, {QStringLiteral("a"), QStringLiteral("b")}, {1, 2}),
         QStringLiteral("delete from \"dst\".\"Item\" where \"a\" = :kav_k1 and \"b\" = :kav_k2"),
         2},
        // through the server's routine the key's names are values too
        {deleteThroughRoutine(qulonglong(4242), {QStringLiteral("a"), QStringLiteral("b\" c")},
                              {1, 2}),
         QStringLiteral("select kav_sletting.slett(:kav_rel, :kav_c1, :kav_k1, :kav_c2, :kav_k2)"),
         5},
        {detail::lockStatement(t, {QStringLiteral("name")}, {QStringLiteral("id")}, {1}),
         QStringLiteral(
             "select \"name\" from \"dst\".\"Item\" where \"id\" = :kav_k1 for update nowait"),
         1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.statement.text(), c.text);
        EXPECT_EQ(c.statement.binds().size(), c.binds) << c.text.toStdString();
    }
    EXPECT_EQ(detail::fetchText(QStringLiteral("c1"), 50),
              QStringLiteral("fetch forward 50 from \"c1\""));
}

// ------------------------------------------------------------------ reading

TEST_F(DataSetTest, FetchesOnDemandWithoutLeavingTheSessionInATransaction)
{
    PgSession s = connected();
    PgSession observer = connected(QStringLiteral("observer"));
    DataSet ds(
        &s, QStringLiteral("select g as n, 'row ' || g as label from generate_series(1, 250) g"));
    ds.setFetchBatchSize(100);
    ds.open();
    EXPECT_EQ(ds.rowCount(), 100);
    EXPECT_TRUE(ds.canFetchMore());
    EXPECT_TRUE(s.inTransaction()); // the cursor's read transaction, until the event loop runs
    QCoreApplication::processEvents();
    DataSet::waitForSession(&s); // it commits on a worker
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(stateOf(observer, s.backendPid()), QStringLiteral("idle"));

    int seen = 0;
    for (ds.first(); !ds.eof(); ds.next())
        ++seen;
    EXPECT_EQ(seen, 250);
    EXPECT_EQ(ds.rowCount(), 250);
    EXPECT_TRUE(ds.allFetched());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("N"))->asInteger(), 250);
    EXPECT_FALSE(s.inTransaction());
}

TEST_F(DataSetTest, InsideAnOpenTransactionTheCursorSeesItAndSurvivesTheCommit)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into dst.item (id, name) values (4, 'four')"));
    DataSet ds(&s, QStringLiteral("select id from dst.item order by id"));
    ds.setFetchBatchSize(2);
    ds.open();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.hasUncommittedWork()); // our insert: not the dataset's to end
    s.commit();
    ds.fetchAll();
    EXPECT_EQ(ds.rowCount(), 4);
    ds.last();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->asInteger(), 4);
}

TEST_F(DataSetTest, FieldsTypesNullsAndRepeatedNames)
{
    PgSession s = connected();
    DataSet ds(
        &s, QStringLiteral("select i.id, i.name, i.amount, i.born, i.flag, i.note, c.id, c.label "
                           "from dst.item i left join dst.child c on c.item_id = i.id "
                           "where i.id = :id order by c.id"));
    ds.setVariable(QStringLiteral(":ID"), 2);
    ds.setFetchOnDemand(false);
    ds.open();
    ASSERT_EQ(ds.rowCount(), 1);
    EXPECT_EQ(ds.fieldNames(),
              QStringList({"id", "name", "amount", "born", "flag", "note", "id_1", "label"}));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ID_1"))->columnName(), QStringLiteral("id"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->type(), FieldType::String);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("name"))->size(), 40);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("amount"))->type(), FieldType::Float);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("born"))->type(), FieldType::Date);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("amount"))->asFloat(), 2.0);
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("born"))->isNull());
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("note"))->isNull());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id_1"))->asInteger(), 20);
    EXPECT_EQ(ds.findField(QStringLiteral("nothing")), nullptr);
    try {
        ds.fieldByName(QStringLiteral("nothing"));
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field 'nothing' not found"));
    }
    // Only the columns of the updating table write; the joined ones do not.
    ds.setUpdatingTable(QStringLiteral("dst.item"));
    ds.close();
    ds.open();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->tableColumn(), QStringLiteral("id"));
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("id"))->isKey());
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("id_1"))->tableColumn().isEmpty());
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("name"))->required());
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("flag"))->required()); // has a default
}

TEST_F(DataSetTest, NavigationBookmarksAndLocate)
{
    PgSession s = connected();
    DataSet ds(&s,
               QStringLiteral("select g as n, 'Name ' || g as name from generate_series(1, 30) g"));
    ds.setFetchBatchSize(5);
    ds.open();
    EXPECT_TRUE(ds.bof());
    ds.prior();
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.currentRow(), 0);
    ASSERT_TRUE(ds.moveTo(7)); // past the first batch
    const DataSet::Bookmark mark = ds.bookmark();
    EXPECT_TRUE(ds.locate(QStringLiteral("name"), {QStringLiteral("name 22")}, {true, false}));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("n"))->asInteger(), 22);
    EXPECT_FALSE(ds.locate(QStringLiteral("n"), {99}));
    EXPECT_EQ(ds.currentRow(), 21); // no move on a miss
    EXPECT_TRUE(ds.locate(QStringLiteral("name"), {QStringLiteral("Name 3")}, {false, true}));
    EXPECT_EQ(ds.currentRow(), 2);
    EXPECT_TRUE(ds.gotoBookmark(mark));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("n"))->asInteger(), 8);
    EXPECT_EQ(ds.lookup(QStringLiteral("n"), {29}, QStringLiteral("name")).toString(),
              QStringLiteral("Name 29"));
    EXPECT_EQ(ds.currentRow(), 7);
    ds.last();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.rowCount(), 30);
    ds.next();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.currentRow(), 29);
}

// ------------------------------------------------------------------ writing

TEST_F(DataSetTest, EditPostWritesChangedColumnsAndReadsTheRowBack)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name, amount, changed_by from dst.item order by id"));
    ds.setCommitOnPost(true);
    ds.open();
    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("uno"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("name"))->oldValue().toString(), QStringLiteral("one"));
    EXPECT_TRUE(ds.modified());
    ds.post();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    // Read back after the post: the trigger's value shows.
    EXPECT_EQ(ds.fieldByName(QStringLiteral("changed_by"))->asString(), QStringLiteral("UNO"));
    EXPECT_EQ(dbValue(QStringLiteral("select name || '/' || amount from dst.item where id = 1")),
              QStringLiteral("uno/1.50"));
    EXPECT_FALSE(s.inTransaction());

    // Refresh runs the query again and stays on the same row.
    ds.next();
    db().exec(QStringLiteral("insert into dst.item (id, name) values (0, 'zero'); update dst.item "
                             "set amount = 9 where id = 2"));
    ds.refresh();
    EXPECT_EQ(ds.rowCount(), 4);
    EXPECT_EQ(ds.currentRow(), 2);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->asInteger(), 2);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("amount"))->asFloat(), 9.0);
}

TEST_F(DataSetTest, InsertTakesTheSequenceAndRequiredFieldsAreChecked)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name, flag, changed_by from dst.item order by id"));
    ds.setSequenceField(QStringLiteral("ID"), QStringLiteral("dst.item_seq"));
    int newRecords = 0;
    ds.setOnNewRecord([&](DataSet &) { ++newRecords; });
    ds.open();
    ds.append();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.currentRow(), 3);
    EXPECT_EQ(newRecords, 1);
    const int id = ds.fieldByName(QStringLiteral("id"))->asInteger();
    EXPECT_GE(id, 1000);
    // The user reads the field's name as shown, in Norwegian.
    for (const QString &label : {QString(), QStringLiteral("Navn")}) {
        ds.fieldByName(QStringLiteral("name"))->setDisplayLabel(label);
        try {
            ds.post();
            FAIL() << "posted without the required name";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Feltet '%1' må ha en verdi.")
                                       .arg(label.isEmpty() ? QStringLiteral("name") : label));
        }
    }
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("new"));
    ds.post();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("changed_by"))->asString(), QStringLiteral("NEW"));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("flag"))->asBoolean()); // the table's default
    EXPECT_TRUE(s.hasUncommittedWork());
    s.commit();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = %1").arg(id)),
              QStringLiteral("new"));

    // Insert before the current row, then cancel: the row goes again.
    ds.first();
    ds.insert();
    EXPECT_EQ(ds.rowCount(), 5);
    ds.cancel();
    EXPECT_EQ(ds.rowCount(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->asInteger(), 1);
}

TEST_F(DataSetTest, AColumnSelectedTwiceIsWrittenThroughTheFieldThatBearsItsName)
{
    // The key selected again under an alias before it, as the search builder
    // puts it; the table has no default for it, only the sequence.
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select i.id as rowid, i.id, i.name from dst.item i order by "
                                  "i.id"));
    ds.setSequenceField(QStringLiteral("id"), QStringLiteral("dst.item_seq"));
    ds.setCommitOnPost(true);
    ds.open();
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("rowid"))->tableColumn().isEmpty());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->tableColumn(), QStringLiteral("id"));
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("id"))->isKey());

    // An edit of the key reaches the table.
    ds.edit();
    ds.fieldByName(QStringLiteral("id"))->setValue(7);
    ds.post();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = 7")),
              QStringLiteral("one"));
    EXPECT_EQ(dbValue(QStringLiteral("select count(*) from dst.item where id = 1")),
              QStringLiteral("0"));

    // A new row is written with the sequence's key.
    ds.append();
    const int id = ds.fieldByName(QStringLiteral("id"))->asInteger();
    EXPECT_GE(id, 1000);
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("ny"));
    ds.post();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = %1").arg(id)),
              QStringLiteral("ny"));
}

TEST_F(DataSetTest, DeleteAndTablesKeyedByRowid)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select rowid, label from dst.plain order by rowid"));
    ds.setCommitOnPost(true);
    ds.open();
    ds.remove();
    EXPECT_EQ(ds.rowCount(), 1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("label"))->asString(), QStringLiteral("y"));
    ds.edit();
    ds.fieldByName(QStringLiteral("label"))->setValue(QStringLiteral("z"));
    ds.post();
    EXPECT_EQ(dbValue(QStringLiteral("select string_agg(label, ',') from dst.plain")),
              QStringLiteral("z"));

    // A key the server makes (an identity column) comes back into the row.
    ds.append();
    ds.fieldByName(QStringLiteral("label"))->setValue(QStringLiteral("w"));
    ds.post();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("rowid"))->asString(),
              dbValue(QStringLiteral("select rowid from dst.plain where label = 'w'")));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("rowid"))->isNull());
}

TEST_F(DataSetTest, AConstraintViolationKeepsTheRowInEditWithTheServersMessage)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name, amount from dst.item order by id"));
    ds.open();
    ds.edit();
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("changed"));
    ds.fieldByName(QStringLiteral("amount"))->setValue(-5);
    try {
        ds.post();
        FAIL() << "a negative amount was written";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConstraintViolation);
        EXPECT_TRUE(e.message().contains(QStringLiteral("item_amount_check")))
            << e.message().toStdString();
    }
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("name"))->asString(), QStringLiteral("changed"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("amount"))->asFloat(), -5.0);
    ds.fieldByName(QStringLiteral("amount"))->setValue(QStringLiteral("7,5"));
    ds.post();
    s.commit();
    EXPECT_EQ(dbValue(QStringLiteral("select name || '/' || amount from dst.item where id = 1")),
              QStringLiteral("changed/7.50"));
}

TEST_F(DataSetTest, ARowLockedByAnotherSessionGivesTheLockedTextAtOnce)
{
    PgSession s = connected();
    PgSession other = connected(QStringLiteral("other"));
    other.execute(
        QStringLiteral("update dst.item set note = 'mine' where id = 1")); // holds the row lock
    DataSet ds(&s, QStringLiteral("select id, name from dst.item order by id"));
    ds.open();
    const auto started = std::chrono::steady_clock::now();
    try {
        ds.edit();
        FAIL() << "edited a locked row";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::LockNotAvailable);
        EXPECT_EQ(e.message(), DoaTextFor(DoaText::RecordLocked));
        EXPECT_EQ(e.message(), QStringLiteral("Posten er låst av en annen bruker"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    other.rollback();
    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    ds.cancel();
    s.rollback();
}

TEST_F(DataSetTest, ARowChangedOrDeletedBySomeoneElseIsReportedBeforeItIsOverwritten)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name, note from dst.item order by id"));
    ds.open();
    db().exec(QStringLiteral(
        "update dst.item set note = 'theirs' where id = 1; delete from dst.item where id = 2"));

    try {
        ds.edit();
        FAIL() << "edited a row changed by someone else";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), DoaTextFor(DoaText::RecordChanged));
    }
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("note"))->asString(),
              QStringLiteral("theirs")); // read again
    ds.edit();                           // now from the current values
    ds.cancel();

    ds.next();
    try {
        ds.edit();
        FAIL() << "edited a deleted row";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), DoaTextFor(DoaText::RecordDeleted));
    }

    // With the lock taken only when posting, the check comes then.
    ds.setLockingMode(LockingMode::Delayed);
    ds.next();
    ds.edit();
    ds.fieldByName(QStringLiteral("note"))->setValue(QStringLiteral("ours"));
    db().exec(QStringLiteral("update dst.item set note = 'faster' where id = 3"));
    EXPECT_THROW(ds.post(), EKavError);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(dbValue(QStringLiteral("select note from dst.item where id = 3")),
              QStringLiteral("faster"));
    s.rollback();
}

TEST_F(DataSetTest, TheApplyHandlerCanTakeOverRowActions)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name from dst.item order by id"));
    QList<char> seen;
    QString nameSeen, oldNameSeen;
    ds.setApplyHandler([&](DataSet &d, DataSet::ApplyEvent &e) {
        seen << char(e.action);
        if (e.action == ApplyAction::Update) {
            nameSeen = d.fieldByName(QStringLiteral("name"))->asString();
            oldNameSeen = d.fieldByName(QStringLiteral("name"))->oldValue().toString();
            e.applied = true; // written elsewhere
        }
        if (e.action == ApplyAction::Lock)
            e.applied = true; // never locked on the server
    });
    ds.open();
    ds.edit();
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("een"));
    ds.post();
    EXPECT_EQ(seen, QList<char>({'L', 'C', 'U', 'R'}));
    EXPECT_EQ(nameSeen, QStringLiteral("een"));
    EXPECT_EQ(oldNameSeen, QStringLiteral("one"));
    EXPECT_FALSE(s.inTransaction()); // the handler claimed lock and write
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = 1")),
              QStringLiteral("one"));
}

TEST_F(DataSetTest, DetailFollowsTheMastersCurrentRow)
{
    PgSession s = connected();
    DataSet master(&s, QStringLiteral("select id, name from dst.item order by id"));
    DataSet detail(
        &s,
        QStringLiteral("select id, item_id, label from dst.child where item_id = :id order by id"));
    detail.setMaster(&master, {QStringLiteral("id")});
    detail.setVariable(QStringLiteral("id"), QVariant());
    master.open();
    detail.open();
    EXPECT_EQ(detail.rowCount(), 2);
    master.next();
    EXPECT_EQ(detail.rowCount(), 1);
    EXPECT_EQ(detail.fieldByName(QStringLiteral("label"))->asString(), QStringLiteral("c"));
    master.next();
    EXPECT_TRUE(detail.isEmpty());
    EXPECT_EQ(master.details(), QList<DataSet *>({&detail}));

    // A detail row made while the master is on item 3 belongs to it.
    DataSet detail2(
        &s, QStringLiteral("select id, item_id, label from dst.child where item_id = :item_id"));
    detail2.setMaster(&master, {QStringLiteral("id")}, {QStringLiteral("item_id")});
    detail2.setVariable(QStringLiteral("item_id"), 3);
    detail2.open();
    detail2.append();
    EXPECT_EQ(detail2.fieldByName(QStringLiteral("item_id"))->asInteger(), 3);
    detail2.cancel();
    master.close();
    EXPECT_FALSE(detail.isActive());
}

TEST_F(DataSetTest, ADetailMarkedSoOpensEmptyWithoutAReadUnderNoMasterRow)
{
    PgSession s = connected();
    DataSet master(&s, QStringLiteral("select id, name from dst.item where id = :id"));
    DataSet detail(
        &s,
        QStringLiteral("select id, item_id, label from dst.child where item_id = :id order by id"));
    detail.setMaster(&master, {QStringLiteral("id")});
    struct Case
    {
        const char *what;
        int item; // the master's row (0: none)
        bool marked;
        bool read;
        int rows;
    };
    const Case cases[] = {
        {"its columns not known yet: read", 0, true, true, 0},
        {"a master row: read", 1, true, true, 2},
        {"no master row: empty at once", 0, true, false, 0},
        {"not marked: read", 0, false, true, 0},
        {"another master row: read", 2, true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        detail.close();
        master.close();
        master.setVariable(QStringLiteral("id"), c.item);
        master.open();
        detail.setNoRowsForNullMasterKey(c.marked);
        const quint64 before = s.roundTripCount();
        detail.open();
        EXPECT_EQ(s.roundTripCount() > before, c.read);
        ASSERT_TRUE(detail.isActive());
        EXPECT_EQ(detail.fieldCount(), 3);
        EXPECT_EQ(detail.rowCount(), c.rows);
    }
}

namespace {

// The values of Field in every row, read to the end.
QStringList columnOf(DataSet &ds, const QString &field)
{
    QStringList out;
    if (!ds.isActive())
        return {QStringLiteral("(closed)")};
    ds.fetchAll();
    const int index = ds.fieldByName(field)->index();
    for (int row = 0; row < ds.rowCount(); ++row)
        out << ds.valueAt(row, index).toString();
    return out;
}

} // namespace

// A detail made anew under no master row opens without a read when its
// session has read the same text (another dataset's open gave its columns);
// a changed text, or another session, reads to learn its own.
TEST_F(DataSetTest, ADetailMadeAnewTakesItsColumnsFromItsSessionsReadOfTheSameText)
{
    PgSession s = connected();
    PgSession other = connected();
    const QString text =
        QStringLiteral("select id, item_id, label from dst.child where item_id = :id order by id");
    const QString changed = QStringLiteral(
        "select id, item_id, label, upper(label) big from dst.child where item_id = :id");
    {
        // The session reads the text once (an earlier viewer's detail).
        DataSet master(&s, QStringLiteral("select id from dst.item where id = :id"));
        master.setVariable(QStringLiteral("id"), 1);
        master.open();
        DataSet detail(&s, text);
        detail.setSqlOnlyReads(true);
        detail.setFetchOnDemand(false);
        detail.setMaster(&master, {QStringLiteral("id")});
        detail.open();
        ASSERT_EQ(detail.rowCount(), 2);
    }
    struct Case
    {
        const char *what;
        PgSession *session;
        QString sql;
        bool read;
        int fields;
    };
    const Case cases[] = {
        {"the text its session has read: empty at once", &s, text, false, 3},
        {"a changed text: read, with its own columns", &s, changed, true, 4},
        {"the changed text, read once: empty at once", &s, changed, false, 4},
        {"another session: read", &other, text, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet master(c.session, QStringLiteral("select id from dst.item where id = :id"));
        master.setVariable(QStringLiteral("id"), 0);
        master.open();
        DataSet detail(c.session, c.sql);
        detail.setSqlOnlyReads(true);
        detail.setFetchOnDemand(false);
        detail.setMaster(&master, {QStringLiteral("id")});
        detail.setNoRowsForNullMasterKey(true);
        const quint64 before = c.session->roundTripCount();
        detail.open();
        EXPECT_EQ(c.session->roundTripCount() > before, c.read);
        ASSERT_TRUE(detail.isActive());
        EXPECT_EQ(detail.fieldCount(), c.fields);
        EXPECT_EQ(detail.rowCount(), 0);
        EXPECT_TRUE(detail.findField(QStringLiteral("label")));
    }
}

// Details' reads sent ahead together inside their master's read
// transaction (its rows read a batch at a time): each open takes its own
// answer, and the master's cursor goes on. A read that fails there fails
// its own open only.
TEST_F(DataSetTest, DetailsReadsSentAheadInTheMastersReadTransactionAnswerTheirOpens)
{
    PgSession s = connected();
    db().exec(QStringLiteral("insert into dst.item (id, name) select g, 'n' || g "
                             "from generate_series(10, 40) g"));
    DataSet master(&s, QStringLiteral("select id from dst.item order by id"));
    master.setSqlOnlyReads(true);
    master.setReadOnly(true);
    master.setFetchOnDemand(true);
    master.setFetchBatchSize(5);
    master.open();
    ASSERT_TRUE(s.inReaderTransaction());
    const auto detailOf = [&](const QString &sql) {
        auto ds = std::make_unique<DataSet>(&s, sql);
        ds->setSqlOnlyReads(true);
        ds->setFetchOnDemand(false);
        ds->setReadOnly(true);
        ds->setMaster(&master, {QStringLiteral("id")});
        return ds;
    };
    auto children =
        detailOf(QStringLiteral("select label from dst.child where item_id = :id order by id"));
    auto named = detailOf(QStringLiteral("select name from dst.item where id = :id"));
    // Fails on item 1 (division by zero), after the transaction's first reads.
    auto failing = detailOf(QStringLiteral("select 1 / (id - 1) q from dst.item where id = :id"));
    auto last = detailOf(QStringLiteral("select count(*) n from dst.child where item_id = :id"));

    QList<SqlStatement> ahead;
    for (DataSet *ds : {children.get(), named.get(), failing.get(), last.get()}) {
        std::optional<SqlStatement> read = ds->openRead();
        ASSERT_TRUE(read.has_value()) << ds->sql().toStdString();
        ahead.append(*read);
    }
    quint64 before = s.roundTripCount();
    s.prefetch(ahead);
    children->open();
    named->open();
    EXPECT_EQ(s.roundTripCount() - before, 1u) << "the two opens answered from the one exchange";
    EXPECT_EQ(columnOf(*children, QStringLiteral("label")), (QStringList{"a", "b"}));
    EXPECT_EQ(columnOf(*named, QStringLiteral("name")), (QStringList{"one"}));
    EXPECT_THROW(failing->open(), DatabaseError);
    // Sent after the failure, refused there: it reads when opened; the
    // master's cursor reads on.
    last->open();
    EXPECT_EQ(columnOf(*last, QStringLiteral("n")), (QStringList{"2"}));
    master.fetchAll();
    EXPECT_EQ(master.rowCount(), 34);

    // Nothing is read ahead for an open dataset, nor for one read through a
    // cursor of its own.
    EXPECT_FALSE(children->openRead().has_value());
    DataSet cursor(&s, QStringLiteral("select id from dst.item"));
    cursor.setFetchOnDemand(true);
    EXPECT_FALSE(cursor.openRead().has_value());
}

TEST_F(DataSetTest, DetailsReopenOnTheMastersKeyAfterItsMoveOrRead)
{
    // Item -> its children -> the item a child belongs to (a detail of a
    // detail, which must follow its master's reopen too).
    struct Case
    {
        const char *what;
        std::function<void(DataSet &master)> act;
        QStringList children;   // labels, "(closed)" when closed
        QStringList childsItem; // the grand-detail's names
    };
    const auto setItem = [](DataSet &master, int id, const char *name) {
        master.fieldByName(QStringLiteral("id"))->setValue(id);
        master.fieldByName(QStringLiteral("name"))->setValue(QString::fromLatin1(name));
    };
    const QList<Case> cases = {
        {"scroll", [](DataSet &m) { m.next(); }, {"c"}, {"two"}},
        {"scroll to a row without children", [](DataSet &m) { m.last(); }, {}, {}},
        {"refresh on the same key reads the children again",
         [this](DataSet &m) {
             db().exec(QStringLiteral("insert into dst.child values (12, 1, 'd')"));
             m.refresh();
         },
         {"a", "b", "d"},
         {"one"}},
        {"refresh keeps the master's row",
         [this](DataSet &m) {
             m.next();
             db().exec(QStringLiteral("insert into dst.child values (21, 2, 'e')"));
             m.refresh();
         },
         {"c", "e"},
         {"two"}},
        {"master closed", [](DataSet &m) { m.close(); }, {"(closed)"}, {"(closed)"}},
        {"master closed and opened again",
         [this](DataSet &m) {
             m.close();
             db().exec(QStringLiteral("insert into dst.child values (12, 1, 'd')"));
             m.open();
         },
         {"a", "b", "d"},
         {"one"}},
        {"master opened empty",
         [](DataSet &m) {
             m.close();
             m.setVariable(QStringLiteral("from"), 100);
             m.open();
         },
         {},
         {}},
        {"master insert not yet posted",
         [&](DataSet &m) {
             m.append();
             setItem(m, 4, "four");
         },
         {"a", "b"},
         {"one"}},
        {"master insert posted",
         [&](DataSet &m) {
             db().exec(QStringLiteral("insert into dst.child values (40, 4, 'f')"));
             m.append();
             setItem(m, 4, "four");
             m.post();
         },
         {"f"},
         {"four"}},
        {"master insert cancelled",
         [&](DataSet &m) {
             m.next();
             m.insert();
             setItem(m, 4, "four");
             m.cancel();
         },
         {"c"},
         {"two"}},
        {"master key edited, not yet posted",
         [&](DataSet &m) {
             m.edit();
             m.fieldByName(QStringLiteral("id"))->setValue(2);
         },
         {"a", "b"},
         {"one"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PgSession s = connected();
        DataSet master(
            &s, QStringLiteral("select id, name from dst.item where id >= :from order by id"));
        master.setUpdatingTable(QStringLiteral("dst.item"));
        master.setVariable(QStringLiteral("from"), 1);
        DataSet children(&s, QStringLiteral("select id, item_id, label from dst.child "
                                            "where item_id = :id order by id"));
        children.setMaster(&master, {QStringLiteral("id")});
        DataSet childsItem(&s, QStringLiteral("select id, name from dst.item where id = :item_id"));
        childsItem.setMaster(&children, {QStringLiteral("item_id")});
        master.open();
        children.open();
        childsItem.open();
        ASSERT_EQ(columnOf(children, QStringLiteral("label")), QStringList({"a", "b"}));
        c.act(master);
        EXPECT_EQ(columnOf(children, QStringLiteral("label")), c.children);
        EXPECT_EQ(columnOf(childsItem, QStringLiteral("name")), c.childsItem);
        if (master.isActive())
            master.cancel();
    }
}

TEST_F(DataSetTest, ADetailClosedByItsOwnerStaysClosed)
{
    PgSession s = connected();
    DataSet master(&s, QStringLiteral("select id, name from dst.item order by id"));
    DataSet opened(&s, QStringLiteral("select label from dst.child where item_id = :id"));
    DataSet closed(&s, QStringLiteral("select label from dst.child where item_id = :id"));
    DataSet never(&s, QStringLiteral("select label from dst.child where item_id = :id"));
    for (DataSet *d : {&opened, &closed, &never})
        d->setMaster(&master, {QStringLiteral("id")});
    master.open();
    opened.open();
    closed.open();
    master.close();
    closed.close(); // closed already with the master: the owner's word stands
    master.open();
    EXPECT_TRUE(opened.isActive());
    EXPECT_FALSE(closed.isActive());
    EXPECT_FALSE(never.isActive());
    master.next();
    EXPECT_FALSE(closed.isActive());
    EXPECT_EQ(columnOf(opened, QStringLiteral("label")), QStringList({"c"}));
}

TEST_F(DataSetTest, InMemoryRowsCalculatedAndLookupFields)
{
    DataSet places;
    places.createInMemory({{QStringLiteral("stedid"), FieldType::Integer, 0, true},
                           {QStringLiteral("Stedtekst"), FieldType::String, 40, false}});
    places.addCalculatedField(QStringLiteral("Upper"), FieldType::String, 40, [](const DataSet &d) {
        return d.fieldByName(QStringLiteral("stedtekst"))->asString().toUpper();
    });
    places.open();
    for (auto [id, text] : {std::pair{1, "Oslo"}, std::pair{2, "Bergen"}}) {
        places.append();
        places.fieldByName(QStringLiteral("STEDID"))->setValue(id);
        places.fieldByName(QStringLiteral("stedtekst"))->setValue(QString::fromUtf8(text));
        places.post();
    }
    EXPECT_EQ(places.rowCount(), 2);
    EXPECT_EQ(places.valueAt(0, 2).toString(), QStringLiteral("OSLO"));
    places.append();
    EXPECT_THROW(places.post(), EKavError); // stedid is required
    places.cancel();

    DataSet uses;
    uses.createInMemory({{QStringLiteral("bruksid"), FieldType::Integer},
                         {QStringLiteral("stedid"), FieldType::Integer}});
    uses.addLookupField(QStringLiteral("sted"), FieldType::String, 40, QStringLiteral("stedid"),
                        &places, QStringLiteral("stedid"), QStringLiteral("stedtekst"));
    uses.open();
    uses.append();
    uses.fieldByName(QStringLiteral("bruksid"))->setValue(7);
    uses.fieldByName(QStringLiteral("stedid"))->setValue(2);
    uses.post();
    EXPECT_EQ(uses.fieldByName(QStringLiteral("sted"))->asString(), QStringLiteral("Bergen"));
    EXPECT_TRUE(uses.locate(QStringLiteral("bruksid"), {7}));
    uses.remove();
    EXPECT_TRUE(uses.isEmpty());
}

// A lookup field over a large lookup set (found through a key index) follows
// every change of that set: values and keys edited, rows added, inserted
// before others with the same key, deleted, edits cancelled or still open,
// the set closed and opened again. Keys of another width or type find what
// a plain search finds.
TEST(DataSetLookup, ALargeLookupSetIsFollowedThroughEveryEdit)
{
    constexpr int kPlaces = 500;
    DataSet places;
    places.createInMemory({{QStringLiteral("stedid"), FieldType::Integer},
                           {QStringLiteral("stedtekst"), FieldType::String, 40}});
    const auto fill = [&] {
        places.open();
        for (int id = 1; id <= kPlaces; ++id) {
            places.append();
            places.field(0)->setValue(id);
            places.field(1)->setValue(QStringLiteral("Sted %1").arg(id));
            places.post();
        }
    };
    fill();

    DataSet uses;
    uses.createInMemory({{QStringLiteral("stedid"), FieldType::Integer}});
    uses.addLookupField(QStringLiteral("sted"), FieldType::String, 40, QStringLiteral("stedid"),
                        &places, QStringLiteral("stedid"), QStringLiteral("stedtekst"));
    uses.open();
    for (const int id : {7, 250, 499, 501}) {
        uses.append();
        uses.field(0)->setValue(id);
        uses.post();
    }
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < uses.rowCount(); ++row)
            texts << uses.valueAt(row, 1).toString();
        return texts.join(QLatin1Char('|'));
    };
    const auto goTo = [&](int id) { ASSERT_TRUE(places.locate(QStringLiteral("stedid"), {id})); };
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Sted 250|Sted 499|"));

    goTo(250); // a value edited
    places.edit();
    places.field(1)->setValue(QStringLiteral("Midt"));
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Midt|Sted 499|")) << "an open edit shows";
    places.cancel();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Sted 250|Sted 499|"));
    places.edit();
    places.field(1)->setValue(QStringLiteral("Midt"));
    places.post();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Midt|Sted 499|"));

    goTo(499); // a key edited: the old one finds nothing, the new one the row
    places.edit();
    places.field(0)->setValue(501);
    places.post();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Midt||Sted 499"));

    places.append(); // a row added
    places.field(0)->setValue(499);
    places.field(1)->setValue(QStringLiteral("Ny"));
    places.post();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Midt|Ny|Sted 499"));

    goTo(3); // inserted before a row of the same key: the first row counts
    places.insert();
    places.field(0)->setValue(7);
    places.field(1)->setValue(QStringLiteral("Foran"));
    places.post();
    EXPECT_EQ(shown(), QStringLiteral("Foran|Midt|Ny|Sted 499"));
    ASSERT_TRUE(places.locate(QStringLiteral("stedtekst"), {QStringLiteral("Foran")}));
    places.remove(); // and deleted again
    goTo(250);
    places.remove();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7||Ny|Sted 499"));

    // Keys of another width or type find what a plain search finds (a set
    // too small for an index, with the same first rows).
    DataSet few;
    few.createInMemory({{QStringLiteral("stedid"), FieldType::Integer},
                        {QStringLiteral("stedtekst"), FieldType::String, 40}});
    few.open();
    for (int id = 1; id <= 10; ++id) {
        few.append();
        few.field(0)->setValue(id);
        few.field(1)->setValue(QStringLiteral("Sted %1").arg(id));
        few.post();
    }
    for (const QVariant &key : {QVariant(8), QVariant(qlonglong(8)), QVariant(8.0),
                                QVariant(QStringLiteral("8")), QVariant(true), QVariant()}) {
        SCOPED_TRACE(key.typeName() ? key.typeName() : "null");
        const QVariant plain =
            few.lookup(QStringLiteral("stedid"), {key}, QStringLiteral("stedtekst"));
        EXPECT_EQ(places.lookup(QStringLiteral("stedid"), {key}, QStringLiteral("stedtekst")),
                  plain);
    }
    EXPECT_EQ(places.lookup(QStringLiteral("stedid"), {qlonglong(8)}, QStringLiteral("stedtekst")),
              QVariant(QStringLiteral("Sted 8")));
    EXPECT_EQ(places.lookup(QStringLiteral("stedtekst;stedid"), {QStringLiteral("Sted 9"), 9},
                            QStringLiteral("stedid")),
              QVariant(9));

    // The set opened again with its rows read anew.
    places.close();
    EXPECT_EQ(shown(), QStringLiteral("|||")) << "a closed set shows nothing";
    fill();
    EXPECT_EQ(shown(), QStringLiteral("Sted 7|Sted 250|Sted 499|"));
}

TEST(DataSetValues, TypedNumbersTakeEitherDecimalMarkAndTheFieldsType)
{
    DataSet ds;
    ds.createInMemory({{QStringLiteral("s"), FieldType::SmallInt},
                       {QStringLiteral("i"), FieldType::Integer},
                       {QStringLiteral("l"), FieldType::LargeInt},
                       {QStringLiteral("f"), FieldType::Float}});
    ds.open();
    ds.append();
    struct Case
    {
        const char *field;
        const char *typed;
        QVariant expected; // invalid: refused
    };
    const Case cases[] = {
        {"s", " 7 ", QVariant(7)},     {"i", "-12", QVariant(-12)},
        {"i", "1,5", QVariant()},      {"l", "5000000000", QVariant(qlonglong(5000000000))},
        {"f", "2,25", QVariant(2.25)}, {"f", "1e3", QVariant(1000.0)},
        {"f", "tolv", QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- '" + c.typed + "'");
        DataSetField *f = ds.fieldByName(QString::fromLatin1(c.field));
        if (!c.expected.isValid()) {
            EXPECT_THROW(f->setValue(QString::fromLatin1(c.typed)), EKavError);
            continue;
        }
        f->setValue(QString::fromLatin1(c.typed));
        EXPECT_EQ(f->value().metaType(), c.expected.metaType());
        EXPECT_EQ(f->value(), c.expected);
    }
}

TEST_F(DataSetTest, UseFromAnotherThreadIsRefused)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 10) g"));
    ds.open();
    bool refused = false;
    std::thread t([&] {
        try {
            ds.next();
        } catch (const EKavInternalError &) {
            refused = true;
        }
    });
    t.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(ds.currentRow(), 0);
}

TEST_F(DataSetTest, TheReadTransactionCommitsOnAWorkerWhileTheRowsReadStayAtHand)
{
    PgSession s = connected();
    // The rows after the first 100 wait for a lock another session holds, so
    // the commit that stores them for the held cursor waits too.
    PgSession blocker = connected(QStringLiteral("test_dataset_blocker"));
    blocker.execute(QStringLiteral("select pg_advisory_lock(4711)"));
    DataSet ds(&s, QStringLiteral("select g, case when g > 100 then"
                                  " pg_advisory_lock_shared(4711)::text end as w"
                                  " from generate_series(1, 150) g"));
    ds.open();
    ASSERT_EQ(ds.rowCount(), 100);
    QCoreApplication::processEvents(); // the commit goes to a worker

    // The event loop runs on; the session is the worker's, and the rows read stay.
    EXPECT_NE(s.ownerThread(), std::this_thread::get_id());
    EXPECT_EQ(ds.valueAt(99, 0).toInt(), 100);
    // Another thread cannot have it meanwhile.
    std::thread other(
        [&] { EXPECT_THROW(s.execute(QStringLiteral("select 1")), EKavInternalError); });
    other.join();

    blocker.execute(QStringLiteral("select pg_advisory_unlock(4711)"));
    ds.fetchAll(); // waits for the commit and takes the session back
    EXPECT_EQ(ds.rowCount(), 150);
    EXPECT_EQ(s.ownerThread(), std::this_thread::get_id());
    EXPECT_FALSE(s.inTransaction());
    EXPECT_TRUE(ds.fetchError().isEmpty());

    // A statement of this thread on the lent session waits for the commit
    // and runs after it, never beside it (the commit waits on the lock;
    // the rows above took shared locks on 4711 that the session keeps).
    blocker.execute(QStringLiteral("select pg_advisory_lock(4712)"));
    DataSet third(&s, QStringLiteral("select g, case when g > 100 then"
                                     " pg_advisory_lock_shared(4712)::text end as w"
                                     " from generate_series(1, 150) g"));
    third.open();
    QCoreApplication::processEvents(); // the commit goes to a worker
    ASSERT_NE(s.ownerThread(), std::this_thread::get_id());
    blocker.releaseThread();
    std::thread unlock([&] {
        PgSession::ThreadClaim claim(blocker);
        blocker.execute(QStringLiteral("select pg_advisory_unlock(4712)"));
    });
    EXPECT_EQ(s.execute(QStringLiteral("select 42")).value(0, 0).toInt(), 42);
    unlock.join();
    blocker.claimThread();
    EXPECT_EQ(s.ownerThread(), std::this_thread::get_id());
    EXPECT_FALSE(s.inTransaction());
    third.fetchAll();
    EXPECT_EQ(third.rowCount(), 150);

    // Left alone, the session comes home when the event loop runs.
    DataSet again(&s, QStringLiteral("select g from generate_series(1, 500) g"));
    again.open();
    EXPECT_TRUE(waitUntil([&] {
        return s.ownerThread() == std::this_thread::get_id() &&
               (DataSet::waitForSession(&s), !s.inTransaction());
    }));
}

// Whether the session of Pid waits on a lock (the held commit below).
bool waitsOnALock(int pid)
{
    return db().scalar(QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                           .arg(pid)) == QLatin1String("Lock");
}

TEST_F(DataSetTest, TheLoanOfTheSessionIsToldWhileTheCommitRunsAndWhenItEnds)
{
    PgSession s = connected();
    const int pid = s.backendPid();
    // The rows after the first 100 wait for a lock the blocker holds, so the
    // commit that stores them for the held cursor runs until it is let go.
    PgSession blocker = connected(QStringLiteral("test_dataset_blocker"));

    // (The rows' shared locks stay with the session: each case has its own key.)
    struct Case
    {
        const char *name;
        bool takenBackByAFetch; // else the session comes home by itself
        int key;
    };
    for (const Case &c :
         {Case{"home by itself", false, 4721}, Case{"taken back by a fetch", true, 4722}}) {
        SCOPED_TRACE(c.name);
        blocker.execute(QStringLiteral("select pg_advisory_lock(%1)").arg(c.key));
        DataSet ds(&s, QStringLiteral("select g, case when g > 100 then"
                                      " pg_advisory_lock_shared(%1)::text end as w"
                                      " from generate_series(1, 150) g")
                           .arg(c.key));
        QSignalSpy returned(&ds, &DataSet::sessionReturned);
        ds.open();
        ASSERT_EQ(ds.rowCount(), 100);
        EXPECT_FALSE(ds.sessionOnLoan());  // the read transaction is still here
        QCoreApplication::processEvents(); // the commit goes to a worker
        ASSERT_TRUE(ds.sessionOnLoan());
        ASSERT_TRUE(waitUntil([&] { return waitsOnALock(pid); }));
        // The event loop turns while the commit is held, and the loan lasts.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        EXPECT_TRUE(waitUntil([&] { return ticks >= 5; }));
        EXPECT_TRUE(ds.sessionOnLoan());
        EXPECT_EQ(returned.count(), 0);

        blocker.execute(QStringLiteral("select pg_advisory_unlock(%1)").arg(c.key));
        if (c.takenBackByAFetch) {
            ds.fetchMore(); // waits for the commit and takes the session back
            EXPECT_FALSE(ds.sessionOnLoan());
            EXPECT_EQ(ds.rowCount(), 150);
            EXPECT_EQ(returned.count(), 0); // told from the event loop, not in the fetch
        }
        ASSERT_TRUE(waitUntil([&] { return returned.count() > 0; }));
        EXPECT_FALSE(ds.sessionOnLoan());
        EXPECT_EQ(s.ownerThread(), std::this_thread::get_id());
        EXPECT_FALSE(s.inTransaction());
        // Once per loan.
        QCoreApplication::processEvents();
        EXPECT_EQ(returned.count(), 1);
        ds.fetchAll();
        EXPECT_EQ(ds.rowCount(), 150);
        EXPECT_TRUE(ds.fetchError().isEmpty());
    }

    // A dataset read whole, or inside a transaction of the session's own,
    // never lends the session.
    DataSet whole(&s, QStringLiteral("select g from generate_series(1, 500) g"));
    QSignalSpy wholeReturned(&whole, &DataSet::sessionReturned);
    whole.setFetchOnDemand(false);
    whole.open();
    s.execute(QStringLiteral("insert into dst.plain (label) values ('z')"));
    DataSet inside(&s, QStringLiteral("select g from generate_series(1, 500) g"));
    QSignalSpy insideReturned(&inside, &DataSet::sessionReturned);
    inside.open();
    QCoreApplication::processEvents();
    EXPECT_FALSE(whole.sessionOnLoan());
    EXPECT_FALSE(inside.sessionOnLoan());
    EXPECT_EQ(s.ownerThread(), std::this_thread::get_id());
    EXPECT_EQ(wholeReturned.count() + insideReturned.count(), 0);
    s.rollback();
}

TEST_F(DataSetTest, AFetchAfterAnOpenOnAWorkerHandsTheCommitOnInsteadOfWaitingForIt)
{
    PgSession s = connected();
    const int pid = s.backendPid();
    // Should the fetch wait for the commit after all, the lock timeout ends it.
    s.execute(QStringLiteral("set lock_timeout = 30000"));
    PgSession blocker = connected(QStringLiteral("test_dataset_blocker"));
    blocker.execute(QStringLiteral("select pg_advisory_lock(4723)"));
    DataSet ds(&s, QStringLiteral("select g, case when g > 200 then"
                                  " pg_advisory_lock_shared(4723)::text end as w"
                                  " from generate_series(1, 300) g"));
    s.releaseThread();
    std::thread worker([&] {
        PgSession::ThreadClaim claim(s);
        ds.open();
    });
    worker.join();
    QCoreApplication::processEvents(); // the release is due, but the session is nobody's
    s.claimThread();
    // The next rows come inside the read transaction the worker left; its
    // commit, which waits for the lock, goes on to a worker.
    EXPECT_EQ(ds.fetchMore(), 100);
    EXPECT_TRUE(ds.sessionOnLoan());
    EXPECT_TRUE(waitUntil([&] { return waitsOnALock(pid); }));
    blocker.execute(QStringLiteral("select pg_advisory_unlock(4723)"));
    ds.fetchAll();
    EXPECT_EQ(ds.rowCount(), 300);
    EXPECT_TRUE(ds.fetchError().isEmpty());
    EXPECT_FALSE(ds.sessionOnLoan());
    EXPECT_FALSE(s.inTransaction());
}

TEST_F(DataSetTest, ALostConnectionEndsFetchingWithTheRowsReadIntact)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 1000) g"));
    ds.setFetchBatchSize(10);
    ds.open();
    QCoreApplication::processEvents();
    ds.fetchMore();
    ASSERT_EQ(ds.rowCount(), 20);
    QSignalSpy failed(&ds, &DataSet::fetchFailed);
    db().exec(QStringLiteral("select pg_terminate_backend(%1)").arg(s.backendPid()));
    // The batch the worker read ahead as the last one was taken may still
    // come; the fetch after it reports the loss.
    bool lost = false;
    for (int fetches = 0; fetches < 2 && !lost; ++fetches) {
        try {
            ds.fetchMore();
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost);
            lost = true;
        }
    }
    ASSERT_TRUE(lost) << "fetched over a dead connection";
    const int read = ds.rowCount();
    EXPECT_TRUE(read == 20 || read == 30) << read;
    EXPECT_FALSE(ds.canFetchMore());
    EXPECT_FALSE(ds.fetchError().isEmpty());
    EXPECT_EQ(failed.count(), 1);
    ds.last();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("g"))->asInteger(), read);
    ds.close();
}

// An open that follows the session's last answer closely sends its first
// round trip without looking at the connection first: when the server had
// closed it while idle (a killed backend), the open runs on a new
// connection with the session's settings, as it would after the look.
TEST_F(DataSetTest, AnOpenRightAfterTheServerClosedTheIdleConnectionRunsOnANewOne)
{
    struct Case
    {
        const char *what;
        bool onDemand;
        bool onlyReads;
    };
    const Case cases[] = {
        {"on demand", true, true},
        {"all rows, a text not vouched for", false, false},
        {"on demand, a text not vouched for", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PgSession s = connected();
        int changes = 0;
        PgSessionEvents ev;
        ev.changed = [&](PgSession &) { ++changes; };
        s.setEvents(ev);
        s.setSessionSetting(QStringLiteral("kav.idle_test"), QStringLiteral("kept"));
        const int first = s.backendPid();
        ASSERT_EQ(db().scalar(QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(first)),
                  QStringLiteral("t"));
        DataSet ds(&s, QStringLiteral("select g, current_setting('kav.idle_test') as kept"
                                      " from generate_series(1, 500) g"));
        ds.setReadOnly(true);
        ds.setFetchOnDemand(c.onDemand);
        ds.setSqlOnlyReads(c.onlyReads);
        ds.open();
        EXPECT_EQ(ds.rowCount(), c.onDemand ? 100 : 500);
        EXPECT_EQ(ds.fieldByName(QStringLiteral("kept"))->asString(), QStringLiteral("kept"));
        EXPECT_NE(s.backendPid(), first);
        EXPECT_EQ(changes, 2); // lost, logged on again
        ds.close();
        DataSet::waitForSession(&s);
    }
}

// A connection lost while the open's own statements run (after the server
// answered its first) is not taken for one closed while idle: nothing is
// run again, and the loss is reported as ever.
TEST_F(DataSetTest, AConnectionLostWhileTheOpenRunsIsReportedAndNothingRunsAgain)
{
    PgSession s = connected();
    int changes = 0;
    PgSessionEvents ev;
    ev.changed = [&](PgSession &) { ++changes; };
    s.setEvents(ev);
    s.execute(QStringLiteral("select 1")); // a moment ago
    DataSet ds(&s, QStringLiteral("select pg_terminate_backend(pg_backend_pid())"));
    ds.setReadOnly(true);
    ds.setFetchOnDemand(false);
    try {
        ds.open();
        FAIL() << "opened over a connection its text ended";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost) << e.message().toStdString();
    }
    EXPECT_FALSE(s.isConnected());
    EXPECT_EQ(changes, 1); // lost once; no new logon ran the text again
}

TEST_F(DataSetTest, AConnectionLostWhileTheReadTransactionCommitsIsWhatTheNextFetchReports)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 1000) g"));
    ds.open();
    ASSERT_TRUE(s.inTransaction()); // the short read transaction, committed from the event loop
    ASSERT_EQ(
        db().scalar(QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(s.backendPid())),
        QStringLiteral("t"));
    QSignalSpy failed(&ds, &DataSet::fetchFailed);
    QCoreApplication::processEvents(); // the commit, on a worker, finds the connection gone
    DataSet::waitForSession(&s);
    EXPECT_FALSE(s.isConnected());
    EXPECT_TRUE(ds.canFetchMore());
    try {
        ds.fetchMore();
        FAIL() << "fetched over a dead connection";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost) << e.message().toStdString();
        EXPECT_EQ(ds.fetchError(), e.message());
    }
    EXPECT_EQ(ds.rowCount(), 100);
    EXPECT_FALSE(ds.canFetchMore());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), ds.fetchError());
    EXPECT_EQ(ds.fetchMore(), 0); // ended; the rows read stay
}

TEST_F(DataSetTest, ADataSetOpenedOnAWorkerEndsItsReadTransactionOnceTheSessionIsBack)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 500) g"));
    s.releaseThread();
    std::thread worker([&] {
        PgSession::ThreadClaim claim(s);
        ds.open();
    });
    worker.join();
    QCoreApplication::processEvents(); // too early: the session is nobody's
    s.claimThread();
    EXPECT_TRUE(s.inTransaction());
    EXPECT_TRUE(waitUntil([&] {
        DataSet::waitForSession(&s);
        return !s.inTransaction();
    }));
    ds.fetchAll();
    EXPECT_EQ(ds.rowCount(), 500);
}

TEST_F(DataSetTest, ARollbackKeepsTheRowsOfACursorDeclaredInTheTransaction)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into dst.item (id, name) values (4, 'four')"));
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 300) g"));
    ds.open(); // declared in the open transaction, which the rollback ends
    EXPECT_EQ(ds.rowCount(), 100);
    s.rollback();
    EXPECT_EQ(ds.rowCount(), 300);
    EXPECT_FALSE(ds.canFetchMore());
    EXPECT_TRUE(ds.fetchError().isEmpty());
    EXPECT_FALSE(s.inTransaction());
}

// Each row as "id|name|note", NULL as "-" and empty text as "''".
QStringList rowsOf(const DataSet &ds)
{
    QStringList rows;
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < ds.fieldCount(); ++f) {
            const QVariant v = ds.valueAt(r, f);
            cells << (v.isNull()               ? QStringLiteral("-")
                      : v.toString().isEmpty() ? QStringLiteral("''")
                                               : v.toString());
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The first batch of an open is read where the server's answer holds it,
// until more rows come: then it moves into the dataset's own store. Whatever
// happened to those rows before, they read the same afterwards.
TEST_F(DataSetTest, TheFirstRowsReadInPlaceStayRightThroughWhatFollows)
{
    const QStringList asRead = {QStringLiteral("1|one|first"), QStringLiteral("2|two|-"),
                                QStringLiteral("3|three|third"), QStringLiteral("4|four|''"),
                                QStringLiteral("5|five|fifth")};
    struct Case
    {
        const char *what;
        std::function<void(DataSet &)> before; // before the open
        std::function<void(DataSet &, PgSession &)> after;
        QStringList expected;
    };
    const auto none = [](DataSet &) {};
    const Case cases[] = {
        {"the rest stored", none, [](DataSet &ds, PgSession &) { ds.fetchAll(); }, asRead},
        {"an edit written and read back, then the rest stored",
         [](DataSet &ds) { ds.setCommitOnPost(true); },
         [](DataSet &ds, PgSession &) {
             ds.moveTo(1);
             ds.edit();
             ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("to"));
             ds.post();
             ds.fetchAll();
         },
         {asRead[0], QStringLiteral("2|to|-"), asRead[2], asRead[3], asRead[4]}},
        {"a refresh after a change by someone else",
         none,
         [](DataSet &ds, PgSession &) {
             db().exec(QStringLiteral("update dst.item set name = 'en' where id = 1"));
             ds.refresh();
             ds.fetchAll();
         },
         {QStringLiteral("1|en|first"), asRead[1], asRead[2], asRead[3], asRead[4]}},
        {"the connection lost",
         none,
         [](DataSet &ds, PgSession &s) {
             db().exec(QStringLiteral("select pg_terminate_backend(%1)").arg(s.backendPid()));
             EXPECT_EQ(ds.fetchMore(), 2); // read ahead of the commit
             EXPECT_THROW(ds.fetchMore(), DatabaseError);
         },
         {asRead[0], asRead[1], asRead[2], asRead[3]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        db().exec(QStringLiteral("insert into dst.item (id, name, note) values (4, 'four', ''), "
                                 "(5, 'five', 'fifth')"));
        PgSession s = connected();
        DataSet ds(&s, QStringLiteral("select id, name, note from dst.item order by id"));
        ds.setFetchBatchSize(2);
        c.before(ds);
        ds.open();
        EXPECT_EQ(rowsOf(ds), asRead.mid(0, 2));
        QCoreApplication::processEvents();
        DataSet::waitForSession(&s);
        c.after(ds, s);
        EXPECT_EQ(rowsOf(ds), c.expected);
    }
}

TEST_F(DataSetTest, ALostCursorEndsFetchingWithAClearMessage)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g from generate_series(1, 300) g"));
    ds.open();
    QCoreApplication::processEvents();
    DataSet::waitForSession(&s); // the read transaction's commit may be out on a worker
    s.execute(QStringLiteral("close all"));
    // The batch read ahead of the commit came before the cursor was lost.
    EXPECT_EQ(ds.fetchMore(), 100);
    try {
        ds.fetchMore();
        FAIL() << "fetched from a closed cursor";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Radene som alt er hentet, er beholdt")))
            << e.message().toStdString();
    }
    EXPECT_EQ(ds.rowCount(), 200);
    EXPECT_FALSE(ds.canFetchMore());
}

TEST_F(DataSetTest, ReadOnlyAndDisabledControls)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select id, name from dst.item order by id"));
    ds.setReadOnly(true);
    ds.open();
    EXPECT_THROW(ds.edit(), EKavError);
    EXPECT_THROW(ds.remove(), EKavError);

    QSignalSpy moved(&ds, &DataSet::currentRowChanged);
    QSignalSpy reset(&ds, &DataSet::dataReset);
    ds.disableControls();
    ds.next();
    ds.next();
    EXPECT_EQ(moved.count(), 0);
    ds.enableControls();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 1);
}

// A reopen on new binds tells the views once, and not at all when the
// dataset was empty and is empty again: an empty grid or edit stays as it
// was. The fields stay the same objects (made anew in place).
TEST_F(DataSetTest, ReopenTellsItsViewsOnlyWhenWhatTheyShowCanHaveChanged)
{
    PgSession s = connected();
    struct Case
    {
        const char *what;
        int before;
        int after;
        int resets;
    };
    const Case cases[] = {
        {"empty, empty again", -1, -2, 0},      {"empty, then a row", -1, 1, 1},
        {"a row, then empty", 1, -1, 1},        {"a row, then another", 1, 2, 1},
        {"a row, the same row again", 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds(&s, QStringLiteral("select id, name from dst.item where id = :ID"));
        ds.setFetchOnDemand(false);
        ds.setVariable(QStringLiteral("ID"), c.before);
        ds.open();
        DataSetField *name = ds.fieldByName(QStringLiteral("name"));
        name->setDisplayLabel(QStringLiteral("Navn"));
        QSignalSpy reset(&ds, &DataSet::dataReset);
        QSignalSpy moved(&ds, &DataSet::currentRowChanged);
        ds.reopen({{QStringLiteral("ID"), c.after}});
        EXPECT_EQ(reset.count(), c.resets);
        EXPECT_EQ(moved.count(), c.resets);
        EXPECT_EQ(ds.rowCount(), c.after > 0 ? 1 : 0);
        EXPECT_EQ(ds.fieldByName(QStringLiteral("name")), name);
        EXPECT_EQ(name->displayLabel(), QStringLiteral("name"));
        if (c.after > 0) {
            EXPECT_EQ(name->asString(),
                      c.after == 1 ? QStringLiteral("one") : QStringLiteral("two"));
        }
    }

    // A change still untold when the reopen comes is told when the controls
    // come back, whatever the reopen found.
    DataSet ds(&s, QStringLiteral("select id, name from dst.item where id = :ID"));
    ds.setVariable(QStringLiteral("ID"), -1);
    ds.open();
    QSignalSpy reset(&ds, &DataSet::dataReset);
    ds.disableControls();
    ds.setReadOnly(true);
    ds.reopen({{QStringLiteral("ID"), -2}});
    EXPECT_EQ(reset.count(), 0);
    ds.enableControls();
    EXPECT_EQ(reset.count(), 1);
}

} // namespace

// --------------------------------------------------- the open's round trips

// What an open costs in exchanges with the server, counted by the session.
// A dataset in a read transaction of its own sends BEGIN, DECLARE and the
// first FETCH together, with no statement savepoints; over a text that only
// reads, a result that ends there is committed in the same round trip (or,
// reading all rows, read as one plain statement). Over any other text, all
// rows are read with a COMMIT that the server skips if the text has written;
// on demand, the dataset asks whether something was written before it commits.
TEST_F(DataSetTest, AnOpenInItsOwnReadTransactionTakesOneRoundTrip)
{
    PgSession s = connected();
    const QString few = QStringLiteral("select g as n from generate_series(1, 40) g");
    struct Case
    {
        const char *what;
        QString sql;
        bool onDemand;
        bool onlyReads; // the code vouches for the text
        int rows;
        quint64 openTrips;      // the open itself
        bool leftInTransaction; // on demand with more rows: released by the event loop
    };
    const Case cases[] = {
        {"few rows, all fetched", few, false, true, 40, 1, false},
        {"few rows on demand (cursor closed and committed together)", few, true, true, 40, 2,
         false},
        {"more rows on demand", QStringLiteral("select g from generate_series(1, 500) g"), true,
         true, 100, 1, true},
        {"read only, few rows, all fetched", few, false, true, 40, 1, false},
        {"a text not vouched for, few rows, all fetched", few, false, false, 40, 1, false},
        {"read only, a text not vouched for, few rows, all fetched", few, false, false, 40, 1,
         false},
        // The open with the question whether the text wrote, then COMMIT.
        {"read only, a text not vouched for, few rows on demand", few, true, false, 40, 2, false},
        {"a text not vouched for, more rows on demand",
         QStringLiteral("select g from generate_series(1, 500) g"), true, false, 100, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds(&s, c.sql);
        ds.setReadOnly(true);
        ds.setFetchOnDemand(c.onDemand);
        ds.setSqlOnlyReads(c.onlyReads);
        ds.setReadOnlyTransaction(QString::fromLatin1(c.what).startsWith(QLatin1String("read")));
        const quint64 before = s.roundTripCount();
        ds.open();
        EXPECT_EQ(s.roundTripCount() - before, c.openTrips);
        EXPECT_EQ(ds.rowCount(), c.rows);
        EXPECT_EQ(s.inTransaction(), c.leftInTransaction);
        ds.close();
        DataSet::waitForSession(&s);
        EXPECT_FALSE(s.inTransaction());
    }
}

// Reading all rows, a dataset first guesses that they are few (the commit
// goes with the first FETCH); when they are not, it reads them again from
// the start, whole and in order, and does not guess again while they stay many.
TEST_F(DataSetTest, AllRowsOfALargerResultAreReadWholeAfterAWrongGuess)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select g as n, repeat('x', g % 50) as pad"
                                  " from generate_series(1, 30000) g order by g"));
    ds.setReadOnly(true);
    ds.setFetchOnDemand(false);
    ds.setSqlOnlyReads(true);
    quint64 tripsOf[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const quint64 before = s.roundTripCount();
        ds.open();
        const quint64 trips = s.roundTripCount() - before;
        ASSERT_EQ(ds.rowCount(), 30000);
        EXPECT_FALSE(s.inTransaction());
        int expected = 1;
        bool inOrder = true;
        for (ds.first(); !ds.eof(); ds.next())
            inOrder = inOrder && ds.fieldByName(QStringLiteral("n"))->asInteger() == expected++;
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(expected, 30001);
        tripsOf[round] = trips;
        ds.close();
    }
    // The second time without the guess: one exchange fewer.
    EXPECT_EQ(tripsOf[0], tripsOf[1] + 1);
}

// The failures of an open in the dataset's own read transaction come as
// before (the server's message), and leave the session idle and usable.
TEST_F(DataSetTest, AFailedOpenIsReportedAndLeavesTheSessionUsable)
{
    PgSession s = connected();
    struct Case
    {
        const char *what;
        QString sql;
        bool onDemand;
        QString message; // a part of it
    };
    const Case cases[] = {
        {"no such table", QStringLiteral("select * from dst.finst_ikkje"), true,
         QStringLiteral("finst_ikkje")},
        {"fails in the first fetch",
         QStringLiteral("select 1 / (g - 3) from generate_series(1, 5) g"), true,
         QStringLiteral("division by zero")},
        {"fails in the first fetch, all rows",
         QStringLiteral("select 1 / (g - 3) from generate_series(1, 5) g"), false,
         QStringLiteral("division by zero")},
        {"fails after the first rows, all rows",
         QStringLiteral("select 1 / (g - 20000) from generate_series(1, 30000) g"), false,
         QStringLiteral("division by zero")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds(&s, c.sql);
        ds.setReadOnly(true);
        ds.setFetchOnDemand(c.onDemand);
        try {
            ds.open();
            ADD_FAILURE() << "the open did not fail";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
        EXPECT_FALSE(ds.isActive());
        EXPECT_FALSE(s.inTransaction());
        EXPECT_EQ(s.execute(QStringLiteral("select 7")).scalar().toInt(), 7);
        // And the same dataset opens again on the same session.
        ds.setSql(QStringLiteral("select 1 as x"));
        ds.open();
        EXPECT_EQ(ds.fieldByName(QStringLiteral("x"))->asInteger(), 1);
        ds.close();
    }
}

// Inside the caller's transaction the dataset's statements keep their
// savepoints: a failing open or fetch spoils nothing of the caller's work.
TEST_F(DataSetTest, AFailureInsideTheCallersTransactionLeavesTheCallersWorkIntact)
{
    PgSession s = connected();
    s.execute(QStringLiteral("insert into dst.item (id, name) values (5, 'five')"));
    ASSERT_TRUE(s.hasUncommittedWork());
    const QString failing = QStringLiteral("select 1 / (g - 3) from generate_series(1, 5) g");
    for (const bool onDemand : {true, false}) {
        SCOPED_TRACE(onDemand);
        DataSet bad(&s, failing);
        bad.setReadOnly(true);
        bad.setFetchOnDemand(onDemand);
        EXPECT_THROW(bad.open(), DatabaseError);
        EXPECT_TRUE(s.inTransaction());
    }
    // A fetch that fails after the first rows, too.
    DataSet later(&s, QStringLiteral("select 1 / (g - 150) from generate_series(1, 300) g"));
    later.setReadOnly(true);
    later.setFetchBatchSize(100);
    later.open();
    EXPECT_THROW(later.fetchAll(), EKavError);
    EXPECT_TRUE(s.inTransaction());
    EXPECT_EQ(
        s.execute(QStringLiteral("select count(*) from dst.item where id = 5")).scalar().toInt(),
        1);
    s.commit();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = 5")),
              QStringLiteral("five"));
}

// A reader's own read transaction stops being its own as soon as anything
// else runs in it: from then on its reads are guarded again, so a failing one
// no longer ends the transaction with the other's work.
TEST_F(DataSetTest, SomeoneElsesStatementInTheReadTransactionBringsTheSavepointsBack)
{
    PgSession s = connected();
    DataSet ds(&s, QStringLiteral("select 1 / (g - 150) as x from generate_series(1, 300) g"));
    ds.setReadOnly(true);
    ds.setFetchBatchSize(100);
    ds.open();
    ASSERT_TRUE(s.inReaderTransaction());
    s.execute(QStringLiteral("insert into dst.item (id, name) values (6, 'six')"));
    EXPECT_FALSE(s.inReaderTransaction());
    EXPECT_THROW(ds.fetchAll(), EKavError);
    EXPECT_TRUE(s.hasUncommittedWork());
    s.commit();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = 6")),
              QStringLiteral("six"));
}

// A dataset that reads all its rows, opened while another dataset's cursor
// still reads in its own read transaction (a detail opened under a master
// that fetches on demand), reads them there as one plain statement: nothing
// to begin, declare, fetch, close or commit. The transaction stays the
// other's own, so that cursor reads on and its commit asks nothing; a read
// that fails, or a text that must go the cursor's way, leaves it reading too.
TEST_F(DataSetTest, AReadInsideAnotherDataSetsReadTransactionIsOnePlainStatement)
{
    PgSession s = connected();
    struct Case
    {
        const char *what;
        QString sql;
        int rows;             // -1: the open fails
        int statements;       // the open's
        bool stillReadersOwn; // the transaction after the open
    };
    const QString items = QStringLiteral("select id, name from dst.item order by id");
    const Case cases[] = {
        {"a few rows", items, 3, 1, true},
        {"no rows", QStringLiteral("select id from dst.item where id < 0"), 0, 1, true},
        {"a failing read", QStringLiteral("select 1 / (id - 2) as x from dst.item"), -1, 1, true},
        // The plain read fails to parse, and the cursor declared then makes
        // the transaction no longer the reader's alone.
        {"a text that does not read as a subquery", items + QStringLiteral("; -- all of them"), 3,
         4, false},
    };
    // The session's own look-up of routine names, once, before any of it.
    s.execute(items);
    s.commit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet outer(&s,
                      QStringLiteral("select g as n from generate_series(1, 250) g order by g"));
        outer.setReadOnly(true);
        outer.setSqlOnlyReads(true);
        outer.setFetchBatchSize(100);
        outer.open();
        ASSERT_EQ(outer.rowCount(), 100);
        ASSERT_TRUE(s.inReaderTransaction());

        DataSet inner(&s, c.sql);
        inner.setReadOnly(true);
        inner.setSqlOnlyReads(true);
        inner.setFetchOnDemand(false);
        {
            const kav::test::TracedStatements traced;
            if (c.rows < 0) {
                EXPECT_THROW(inner.open(), DatabaseError);
            } else {
                inner.open();
                EXPECT_EQ(inner.rowCount(), c.rows);
            }
            EXPECT_EQ(traced.count(), c.statements) << traced.listing().toStdString();
        }
        EXPECT_TRUE(s.inTransaction());
        EXPECT_EQ(s.inReaderTransaction(), c.stillReadersOwn);

        const kav::test::TracedStatements traced;
        outer.fetchAll();
        ASSERT_EQ(outer.rowCount(), 250);
        int expected = 1;
        for (outer.first(); !outer.eof(); outer.next())
            EXPECT_EQ(outer.fieldByName(QStringLiteral("n"))->asInteger(), expected++);
        EXPECT_EQ(expected, 251);
        outer.close();
        DataSet::waitForSession(&s);
        EXPECT_FALSE(s.inTransaction());
        // Its commit went without the question whether anything was written.
        if (c.stillReadersOwn) {
            EXPECT_EQ(traced.startingWith(QStringLiteral("select pg_current_xact_id_if_assigned")),
                      0)
                << traced.listing().toStdString();
        }
        inner.close();
    }
}

// A small all-rows read goes as one plain statement around the dataset's
// text: its fields still know their table (the dictionary's required flags,
// the key) and write to it, and texts with a closing ";" or comment read as before.
TEST_F(DataSetTest, AllRowsReadInOneStatementKnowTheirTableAndTextsReadAsBefore)
{
    PgSession s = connected();
    const QString query = QStringLiteral("select id, name, amount from dst.item order by id");
    const QString texts[] = {query, query + QStringLiteral(";"),
                             query + QStringLiteral("\n-- all of them"),
                             query + QStringLiteral("; -- all of them")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        DataSet ds(&s, text);
        ds.setFetchOnDemand(false);
        ds.setSqlOnlyReads(true);
        ds.open();
        ASSERT_EQ(ds.rowCount(), 3);
        EXPECT_EQ(ds.fieldByName(QStringLiteral("id"))->asInteger(), 1);
        EXPECT_TRUE(ds.fieldByName(QStringLiteral("name"))->required());
        EXPECT_TRUE(ds.fieldByName(QStringLiteral("id"))->isKey());
        EXPECT_FALSE(s.inTransaction());
        ds.close();
    }
    DataSet ds(&s, query);
    ds.setFetchOnDemand(false);
    ds.setSqlOnlyReads(true);
    ds.setCommitOnPost(true);
    ds.open();
    ds.edit();
    ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("ein"));
    ds.post();
    EXPECT_EQ(dbValue(QStringLiteral("select name from dst.item where id = 1")),
              QStringLiteral("ein"));
    EXPECT_EQ(detail::shortReadText(QStringLiteral("select '%2' as x;; "), 5),
              QStringLiteral("select * from (\nselect '%2' as x\n) kav_short limit 5"));
}

// Read whole in one round trip, a text nobody vouches for that wrote is
// committed with nothing of that read: the server skips the COMMIT, the
// read is rolled back, and the text is read again in a transaction left to
// the caller, so that its writes are there once. A text that reads is
// committed with its read.
TEST_F(DataSetTest, ATextNotVouchedForIsCommittedWithItsReadOnlyIfItWroteNothing)
{
    PgSession s = connected();
    db().exec(QStringLiteral(R"(
        create table if not exists dst.noted (n integer);
        create or replace function dst.note_it(p integer) returns integer
          language sql volatile as 'insert into dst.noted values (p) returning p';
        truncate dst.noted;)"));
    struct Case
    {
        const char *what;
        QString sql;
        bool readOnlyTransaction;
        quint64 trips;
        bool leftOpen;
        int noted; // rows in dst.noted seen by the session after the open
    };
    const Case cases[] = {
        {"reads", QStringLiteral("select g from generate_series(1, 3) g"), false, 1, false, 0},
        {"reads, read only", QStringLiteral("select g from generate_series(1, 3) g"), true, 1,
         false, 0},
        // The read, the rollback, the read in a transaction left open (with
        // the question whether it wrote), the cursor's CLOSE.
        {"writes", QStringLiteral("select dst.note_it(g) from generate_series(1, 3) g"), false, 4,
         true, 3},
        {"writes what a read-only transaction lets through",
         QStringLiteral("select g, pg_current_xact_id()::text from generate_series(1, 3) g"), true,
         4, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataSet ds(&s, c.sql);
        ds.setReadOnly(true);
        ds.setFetchOnDemand(false);
        ds.setReadOnlyTransaction(c.readOnlyTransaction);
        const quint64 before = s.roundTripCount();
        ds.open();
        EXPECT_EQ(s.roundTripCount() - before, c.trips);
        EXPECT_EQ(ds.rowCount(), 3);
        EXPECT_EQ(s.inTransaction(), c.leftOpen);
        EXPECT_EQ(s.hasUncommittedWork(), c.leftOpen);
        EXPECT_EQ(s.execute(QStringLiteral("select count(*) from dst.noted")).scalar().toInt(),
                  c.noted);
        ds.close();
        if (s.inTransaction())
            s.rollback();
        EXPECT_EQ(dbValue(QStringLiteral("select count(*) from dst.noted")), QStringLiteral("0"));
    }
}

// A text the code does not vouch for may write as it is read (a function it
// calls; some writes pass even a read-only transaction): whatever the way it
// is read, the transaction it wrote in stays open for the caller to look at
// and undo, and one that wrote nothing is committed as before.
TEST_F(DataSetTest, ATextNotVouchedForLeavesTheTransactionItWroteInToTheCaller)
{
    PgSession s = connected();
    struct Case
    {
        const char *what;
        bool onDemand;
        bool readOnlyTransaction;
        int rows;
    };
    const Case cases[] = {
        {"few rows on demand", true, false, 1},
        {"few rows on demand, read only", true, true, 1},
        {"all rows", false, false, 1},
        {"all rows, read only", false, true, 1},
        {"more rows on demand, read only", true, true, 100},
        {"more rows than a batch, all rows", false, false, 15000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool writes : {true, false}) {
            SCOPED_TRACE(writes);
            const QString id =
                writes ? QStringLiteral("pg_current_xact_id()::text") : QStringLiteral("'none'");
            DataSet ds(&s, QStringLiteral("select g, %1 as id from generate_series(1, %2) g")
                               .arg(id)
                               .arg(c.rows == 100 ? 500 : c.rows));
            ds.setReadOnly(true);
            ds.setFetchOnDemand(c.onDemand);
            ds.setReadOnlyTransaction(c.readOnlyTransaction);
            ds.open();
            EXPECT_EQ(ds.rowCount(), c.rows);
            EXPECT_EQ(s.inTransaction(), writes || c.rows == 100);
            if (writes) {
                EXPECT_TRUE(s.hasUncommittedWork());
            }
            // The event loop's release leaves it open too.
            ds.releaseReadTransaction();
            EXPECT_EQ(s.inTransaction(), writes);
            if (writes)
                s.rollback();
            ds.close();
            EXPECT_FALSE(s.inTransaction());
        }
    }
}
