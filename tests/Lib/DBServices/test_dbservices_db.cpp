// The database services against the real server: queries, binds and names
// from outside, transactions and savepoints, roles, schema, sequences, clones.

#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/KavLogonSupport.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgHooks.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kav;
using namespace kav::test;

namespace {

// One schema per test program, owned by the ordinary museum user.
class DBServicesTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. CASCADE drops anything a previous run left in dbsvc, and
    // kav_bruker owns the new schema so the per-test session can create tables in it.
    static void SetUpTestSuite()
    {
        TestDatabase &db = TestDatabase::shared();
        db.exec(QStringLiteral(
            "DROP SCHEMA IF EXISTS dbsvc CASCADE; CREATE SCHEMA dbsvc AUTHORIZATION kav_bruker;"));
    }

    void SetUp() override
    {
        // Each test gets a fresh kav_bruker connection. The services keep only the raw pointer
        // from session.get(), so the session must outlive them.
        session = connectedSession(db(), QStringLiteral("kav_bruker"));
        services = TKAVDOADBServices::Create(session.get(), false);
        // The table is rebuilt and committed so each test starts empty. Checks through db() use
        // another connection and see only committed rows.
        services->ExecSQL(QStringLiteral("drop table if exists dbsvc.t"));
        services->ExecSQL(
            QStringLiteral("create table dbsvc.t (id int primary key, navn text, data bytea)"));
        services->Commit();
    }

    static TestDatabase &db() { return TestDatabase::shared(); }

    // Declared before services, so it is destroyed after them and the raw pointer they hold stays
    // valid until they go.
    std::unique_ptr<PgSession> session;
    std::shared_ptr<TKAVDOADBServices> services;
};

// With no row or a NULL value the select helpers return the caller's default. With several rows
// the first is used, so "order by id desc" gives 2.
TEST_F(DBServicesTest, SelectsAnswerDefaultsForNoRowAndNull)
{
    services->ExecSQL(
        QStringLiteral("insert into dbsvc.t values (1, null, null), (2, 'to', null)"));
    EXPECT_EQ(services->SelectInteger(QStringLiteral("select id from dbsvc.t where id = 99"), -7),
              -7);
    EXPECT_EQ(
        services->SelectInteger(QStringLiteral("select id from dbsvc.t order by id desc"), -7), 2);
    EXPECT_EQ(services->SelectString(QStringLiteral("select navn from dbsvc.t where id = 1"),
                                     QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(services->SelectString(QStringLiteral("select navn from dbsvc.t where id = 99"),
                                     QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(services->SelectVariant(QStringLiteral("select navn from dbsvc.t where id = 2"), 0),
              QVariant(QStringLiteral("to")));
    EXPECT_EQ(services->SelectVariant(QStringLiteral("select navn from dbsvc.t where id = 1"), 5),
              QVariant(5));
    EXPECT_EQ(services->ExecSQLRowsProcessed(QStringLiteral("update dbsvc.t set navn = 'x'")), 2);
    // 2^40 = 1099511627776 does not fit a 32-bit int, and SelectInteger must raise EKavError
    // rather than truncate it.
    EXPECT_THROW(services->SelectInteger(QStringLiteral("select 2::bigint ^ 40"), 0), EKavError)
        << "a value beyond 32 bits is an error, not a wrong number";
}

TEST_F(DBServicesTest, SelectStringReadsALongTextWhole)
{
    SqlStatement insert(QStringLiteral("insert into dbsvc.t (id, navn) values (1, :navn)"));
    // 200000 characters plus three non-ASCII letters check that a long value comes back whole and
    // survives the UTF-8 round trip.
    const QString longText = QString(200000, QLatin1Char('x')) + QStringLiteral("æøå");
    insert.bind(QStringLiteral("navn"), longText);
    services->ExecSQL(insert);
    EXPECT_EQ(services->SelectString(QStringLiteral("select navn from dbsvc.t"), QString()),
              longText);
}

TEST_F(DBServicesTest, ValuesFromOutsideAreBoundNotPasted)
{
    // Pasted into SQL, this text would end the literal and drop the table. Bound as a parameter,
    // it comes back unchanged. The role lookups must treat their input the same way, as data.
    const QString hostile = QStringLiteral("x'); drop table dbsvc.t; --");
    SqlStatement sql(QStringLiteral("select :v::text"));
    sql.bind(QStringLiteral("v"), hostile);
    EXPECT_EQ(services->SelectString(sql, QString()), hostile);
    EXPECT_FALSE(services->HasRole(QStringLiteral("x') or ('1' = '1")));
    EXPECT_TRUE(services->HeldRoles({QStringLiteral("x') or ('1' = '1")}).isEmpty());
    // No rows were inserted here, so a count of 0, not an error, shows the table still exists.
    EXPECT_EQ(services->SelectInteger(QStringLiteral("select count(*) from dbsvc.t"), -1), 0)
        << "table still there";
}

TEST_F(DBServicesTest, SelectRow)
{
    // No row gives a null QVariant. One row gives a QVariantList with SQL NULL as an invalid
    // QVariant. A second row is an error carrying the Norwegian message.
    EXPECT_TRUE(services->SelectRow(QStringLiteral("select id from dbsvc.t")).isNull());
    services->ExecSQL(
        QStringLiteral("insert into dbsvc.t values (1, 'en', null), (2, 'to', null)"));
    EXPECT_EQ(services->SelectRow(
                  QStringLiteral("select id, navn, null::text from dbsvc.t where id = 1")),
              QVariant(QVariantList{1, QStringLiteral("en"), QVariant()}));
    try {
        services->SelectRow(QStringLiteral("select id from dbsvc.t"));
        FAIL() << "expected an error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Spørring returnerer mer enn en rad"));
    }
}

TEST_F(DBServicesTest, SelectIntoStringsAppendsWithObjects)
{
    services->ExecSQL(
        QStringLiteral("insert into dbsvc.t values (1, 'en', null), (2, 'to', null)"));
    // The list starts with one entry. Rows are appended after it, and the return is the number of
    // rows read (2), not the list size (3).
    KavStringsWithObjects list{{QStringLiteral("før"), 0}};
    // The second column supplies each entry's object. Its NULL for id 1 becomes the default -5.
    EXPECT_EQ(services->SelectIntoStrings(
                  QStringLiteral("select navn, case when id = 2 then id end from dbsvc.t "
                                 "order by id"),
                  &list, true, -5),
              2);
    EXPECT_EQ(list, (KavStringsWithObjects{{"før", 0}, {"en", -5}, {"to", 2}}));
    QStringList texts;
    EXPECT_EQ(
        services->SelectIntoStrings(QStringLiteral("select navn from dbsvc.t order by id"), &texts),
        2);
    EXPECT_EQ(texts, (QStringList{"en", "to"}));
    // A null target list is a programming error (EKavAssertion). Asking for objects from a
    // one-column query is a runtime EKavError.
    EXPECT_THROW(services->SelectIntoStrings(QStringLiteral("select 1"), nullptr, false, 0),
                 EKavAssertion);
    EXPECT_THROW(services->SelectIntoStrings(QStringLiteral("select 'a'"), &list, true, 0),
                 EKavError)
        << "objects asked of a one-column query";
}

TEST_F(DBServicesTest, OpenDataSetAndCreateQueryGiveRowsForwardOnly)
{
    services->ExecSQL(
        QStringLiteral("insert into dbsvc.t values (1, 'en', null), (2, 'to', null)"));
    // The dataset reads forward only with Eof/Next. Field accepts an index, or a name in any case
    // ("NAVN" finds navn).
    auto ds = services->OpenDataSet(QStringLiteral("select id, navn from dbsvc.t order by id"));
    QStringList seen;
    for (; !ds->Eof(); ds->Next())
        seen << QString::number(ds->Field(0).toInt()) +
                    ds->Field(QStringLiteral("NAVN")).toString();
    EXPECT_EQ(seen, (QStringList{"1en", "2to"}));
    // An unknown column fails when the dataset is opened, as the server's DatabaseError.
    EXPECT_THROW(services->OpenDataSet(QStringLiteral("select nothing from dbsvc.t")),
                 DatabaseError);

    // Field(0) is read right after CreateQuery with true, so the query has already run and stands
    // on its row. The holder then owns the same query.
    auto q = services->CreateQuery(QStringLiteral("select count(*) from dbsvc.t"), true);
    EXPECT_EQ(q->Field(0).toLongLong(), 2);
    TKavOracleQueryHolder holder(std::move(q));
    EXPECT_EQ(holder.GetQuery().Field(0).toLongLong(), 2);
}

TEST_F(DBServicesTest, CommitRollbackAndSavepoints)
{
    // Trace: 1 is inserted. 2 is undone by rolling back to ETTER_EN, which names etter_en in
    // another case. 4 survives the release of etter_fire. The commit keeps 1 and 4, and 3 is
    // rolled back, giving "1,4".
    services->ExecSQL(QStringLiteral("insert into dbsvc.t (id) values (1)"));
    services->Savepoint(QStringLiteral("etter_en"));
    services->ExecSQL(QStringLiteral("insert into dbsvc.t (id) values (2)"));
    services->RollbackToSavepoint(QStringLiteral("ETTER_EN"));
    services->Savepoint(QStringLiteral("etter_fire"));
    services->ExecSQL(QStringLiteral("insert into dbsvc.t (id) values (4)"));
    services->ReleaseSavepoint(QStringLiteral("etter_fire"));
    // After the release, etter_fire no longer exists, so rolling back to it is an error.
    EXPECT_THROW(services->RollbackToSavepoint(QStringLiteral("etter_fire")), DatabaseError);
    services->Commit();
    services->ExecSQL(QStringLiteral("insert into dbsvc.t (id) values (3)"));
    services->Rollback();
    EXPECT_EQ(db().scalar(QStringLiteral("select string_agg(id::text, ',' order by id) from "
                                         "dbsvc.t")),
              QStringLiteral("1,4"));

    // A savepoint name is a name, never SQL.
    for (const QString &bad :
         {QStringLiteral("a; drop table dbsvc.t"), QStringLiteral(""), QStringLiteral("a b")}) {
        // Empty names, names with spaces and SQL fragments are rejected by all three calls. The
        // count of 2 afterwards shows nothing was executed or dropped.
        EXPECT_THROW(services->Savepoint(bad), DatabaseError) << bad.toStdString();
        EXPECT_THROW(services->RollbackToSavepoint(bad), DatabaseError) << bad.toStdString();
        EXPECT_THROW(services->ReleaseSavepoint(bad), DatabaseError) << bad.toStdString();
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from dbsvc.t")), QStringLiteral("2"));
}

// The savepoint guard takes one unit of work inside the caller's transaction:
// a unit that goes through keeps its rows and gives its savepoint back; one
// that fails, on the server or in the client, takes only its own rows with it
// and raises its own error. Either way the transaction goes on and no
// savepoint of the guard is left.
TEST_F(DBServicesTest, WithSavepointKeepsOrUndoesOneUnitAndLeavesNoSavepoint)
{
    const QString name = QStringLiteral("enhet");
    const auto insert = [&](int id) {
        services->ExecSQL(QStringLiteral("insert into dbsvc.t (id) values (%1)").arg(id));
    };
    const auto rows = [&] {
        return services->SelectString(
            QStringLiteral("select string_agg(id::text, ',' order by id) from dbsvc.t"), QString());
    };
    insert(1); // the caller's work before the units

    // On success, the guard returns the unit's own result, here 42.
    EXPECT_EQ(KavWithSavepoint(*services, name,
                               [&] {
                                   insert(2);
                                   return 42;
                               }),
              42);
    // The guard released its savepoint after the unit went through, so a rollback to that name
    // finds nothing.
    EXPECT_THROW(services->RollbackToSavepoint(name), DatabaseError) << "left behind";

    struct Failure
    {
        const char *what;
        std::function<void()> work;
        bool serverError; // else the client's own error, "stopp"
    };
    const Failure failures[] = {
        {"the server refuses",
         [&] {
             insert(3);
             // Id 1 already exists. The duplicate key fails on the server after 3 was inserted in
             // the same unit.
             insert(1); // duplicate key: the transaction fails until rolled back
         },
         true},
        {"the client gives up",
         [&] {
             insert(3);
             throw EKavError(QStringLiteral("stopp"));
         },
         false},
    };
    for (const Failure &f : failures) {
        try {
            KavWithSavepoint(*services, name, f.work);
            ADD_FAILURE() << f.what << ": no error";
        } catch (const EKavError &e) {
            // A server failure arrives as DatabaseError. A client failure keeps its own message,
            // "stopp".
            if (f.serverError)
                EXPECT_TRUE(dynamic_cast<const DatabaseError *>(&e)) << f.what;
            else
                EXPECT_EQ(e.message(), QStringLiteral("stopp"));
        }
        // Only the failed unit's 3 is undone. The caller's 1 and the successful unit's 2 remain.
        EXPECT_EQ(rows(), QStringLiteral("1,2")) << f.what;
        EXPECT_THROW(services->RollbackToSavepoint(name), DatabaseError) << f.what;
    }

    // Committing after both failures shows the surrounding transaction is still usable.
    services->Commit();
    EXPECT_EQ(db().scalar(QStringLiteral("select string_agg(id::text, ',' order by id) from "
                                         "dbsvc.t")),
              QStringLiteral("1,2"));
}

TEST_F(DBServicesTest, RolesOfTheUser)
{
    // Role names match in any case. GetRoles lists them upper-case, sorted, and joined with ", ".
    EXPECT_TRUE(services->HasRole(QStringLiteral("kav_skriv")));
    EXPECT_TRUE(services->HasRole(QStringLiteral("KAV_LES")));
    EXPECT_FALSE(services->HasRole(QStringLiteral("kav_metadata_admin")));
    EXPECT_EQ(services->GetRoles(), QStringLiteral("KAVR_MORLEND_REDIGER, KAV_LES, KAV_SKRIV"));
    // Several at once: those held, in the order asked, as asked.
    EXPECT_EQ(
        services->HeldRoles({QStringLiteral("kav_metadata_admin"), QStringLiteral("KAV_SKRIV"),
                             QStringLiteral("developer"), QStringLiteral("kav_les")}),
        (QStringList{QStringLiteral("KAV_SKRIV"), QStringLiteral("kav_les")}));
    // An empty request gives an empty answer.
    EXPECT_TRUE(services->HeldRoles({}).isEmpty());
}

TEST_F(DBServicesTest, CurrentSchemaIsANameAndSurvivesRollback)
{
    const QString before = services->GetCurrentSchema();
    // The injected name is rejected and the current schema is left as it was.
    EXPECT_THROW(services->SetCurrentSchema(QStringLiteral("dbsvc; drop table dbsvc.t")),
                 DatabaseError);
    EXPECT_EQ(services->GetCurrentSchema(), before);
    // An unquoted name folds to lower case, so "DBSVC" becomes dbsvc.
    services->SetCurrentSchema(QStringLiteral("DBSVC"));
    EXPECT_EQ(services->GetCurrentSchema(), QStringLiteral("dbsvc"));
    services->ExecSQL(
        QStringLiteral("insert into t (id) values (1)")); // unqualified: the current schema
    // The schema setting outlives the rollback. It is not undone with the transaction, and the
    // rolled-back insert leaves the count at 0.
    services->Rollback();
    EXPECT_EQ(services->GetCurrentSchema(), QStringLiteral("dbsvc"));
    EXPECT_EQ(services->SelectInteger(QStringLiteral("select count(*) from t"), -1), 0);
    // The shared schemas stay on the path after it.
    EXPECT_EQ(services->SelectString(QStringLiteral("select 'x' from dual"), QString()),
              QStringLiteral("x"));
}

TEST_F(DBServicesTest, SessionIdIsTheServerProcess)
{
    // The session id is the server's backend process id, as reported both by SQL and by PgSession.
    EXPECT_EQ(services->GetSessionID(),
              services->SelectInteger(QStringLiteral("select pg_backend_pid()"), -1));
    EXPECT_EQ(services->GetSessionID(), session->backendPid());
}

TEST_F(DBServicesTest, SequencesGiveSixtyFourBitValuesAndMinusOne)
{
    // neg counts down from -1, big starts beyond 32 bits, and "MixSeq" keeps its mixed case only
    // when quoted.
    services->ExecSQL(QStringLiteral(
        "create sequence dbsvc.neg increment by -1 start with -1 minvalue -10 maxvalue -1"));
    services->ExecSQL(QStringLiteral("create sequence dbsvc.big start with 5000000000"));
    services->ExecSQL(QStringLiteral("create sequence dbsvc.\"MixSeq\""));
    services->Commit();

    // A first value of -1 must come back as -1, not be taken for a missing value.
    EXPECT_EQ(services->GetNextSequenceValue(QStringLiteral("dbsvc.neg")), -1)
        << "-1 is a value, not 'missing'";
    EXPECT_EQ(services->GetNextSequenceValue(QStringLiteral("dbsvc.neg")), -2);
    // The unquoted "DBSVC.BIG" folds to dbsvc.big.
    EXPECT_EQ(services->GetNextSequenceValue(QStringLiteral("DBSVC.BIG")), Q_INT64_C(5000000000));
    EXPECT_EQ(services->GetNextSequenceValue(QStringLiteral("dbsvc.\"MixSeq\"")), 1);

    // A missing sequence is the server's error naming it; a non-name never reaches the server as SQL.
    try {
        services->GetNextSequenceValue(QStringLiteral("dbsvc.finnes_ikke"));
        FAIL() << "expected an error";
    } catch (const DatabaseError &e) {
        // 42P01 is PostgreSQL's undefined-table state, raised for a sequence that does not exist.
        EXPECT_EQ(e.sqlState(), QStringLiteral("42P01"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("finnes_ikke")))
            << e.message().toStdString();
    }
    // Several statements, too many name parts, a function call and an empty name are all refused
    // before reaching the server as SQL. The count of 0 afterwards shows nothing ran.
    for (const QString &bad :
         {QStringLiteral("dbsvc.big; drop table dbsvc.t"), QStringLiteral("a.b.c.d"),
          QStringLiteral("nextval('x')"), QStringLiteral("")})
        EXPECT_THROW(services->GetNextSequenceValue(bad), DatabaseError) << bad.toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from dbsvc.t")), QStringLiteral("0"));
}

// ---------------------------------------------------------------- clones

struct MonitorLog
{
    QStringList events;
    MonitorLog()
    {
        // Global hooks record each register, with 1 or 0 for connected, and each unregister. Built
        // inside the test, they miss the SetUp session.
        setKavSessionMonitorHooks(
            {[this](PgSession &s) { events << QStringLiteral("register:%1").arg(s.isConnected()); },
             [this](const PgSession &) { events << QStringLiteral("unregister"); }});
    }
    // Clearing the hooks stops later tests from writing into this destroyed log.
    ~MonitorLog() { setKavSessionMonitorHooks({}); }
};

TEST_F(DBServicesTest, CloneCarriesLogonRolesAndSchema)
{
    services->SetCurrentSchema(QStringLiteral("dbsvc"));
    MonitorLog monitor;
    {
        // The clone gets its own connection with the same user, database, schema and roles, but a
        // different backend pid.
        std::shared_ptr<IKavDBServices> clone = services->Clone();
        auto oracle = std::dynamic_pointer_cast<IKavOracleDOADBServices>(clone);
        ASSERT_TRUE(oracle);
        EXPECT_TRUE(clone->CheckConnection());
        EXPECT_EQ(clone->GetUsername(), QStringLiteral("kav_bruker"));
        EXPECT_EQ(clone->GetDatabase(), services->GetDatabase());
        EXPECT_EQ(oracle->GetCurrentSchema(), QStringLiteral("dbsvc"));
        EXPECT_EQ(clone->GetRoles(), services->GetRoles());
        EXPECT_NE(oracle->GetSessionID(), services->GetSessionID()) << "a session of its own";
        // Its own transaction: what the clone commits, the original sees.
        clone->ExecSQL(QStringLiteral("insert into t (id) values (7)"));
        EXPECT_EQ(services->SelectInteger(QStringLiteral("select count(*) from t"), -1), 0);
        clone->Commit();
        EXPECT_EQ(services->SelectInteger(QStringLiteral("select count(*) from t"), -1), 1);
        EXPECT_EQ(monitor.events, (QStringList{"register:1"})) << "registered once, connected";
    }
    // Unregister happens when the clone's last shared_ptr is released at the end of the block.
    EXPECT_EQ(monitor.events, (QStringList{"register:1", "unregister"}))
        << "gone with its last reference";
}

// A museum's group role need not be a plain name: the clone of a member's
// session must still be made, and have the role as the original has it.
TEST_F(DBServicesTest, CloneWorksForAMemberOfARoleWhoseNameIsNoPlainIdentifier)
{
    // The hyphen and ø need quoting. The pid keeps the name unique across processes, because roles
    // belong to the whole cluster.
    const QString group = QStringLiteral("museum-brukar_ø_%1").arg(::getpid());
    db().exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(quoteIdentifier(group)));
    TestRole user(db());
    db().exec(QStringLiteral("GRANT %1 TO %2").arg(quoteIdentifier(group), user.name()));
    {
        auto session = connectedSession(db(), user.name(), user.password());
        auto original = TKAVDOADBServices::Create(session.get(), false);
        ASSERT_TRUE(original->GetRoles().contains(group, Qt::CaseInsensitive));
        // Asked by its own name, in any case: æ, ø, å fold as the client folds them.
        EXPECT_TRUE(original->HasRole(group));
        // Upper-casing folds ø to Ø, and HasRole must still find the role.
        EXPECT_TRUE(original->HasRole(group.toUpper()));
        EXPECT_EQ(original->HeldRoles({group}), QStringList{group});
        std::shared_ptr<IKavDBServices> clone = original->Clone();
        EXPECT_TRUE(clone->CheckConnection());
        EXPECT_EQ(clone->GetRoles(), original->GetRoles());
        EXPECT_TRUE(clone->HasRole(group));
    }
    // The session and clone are gone by now, and the group is dropped by its quoted name.
    db().exec(QStringLiteral("DROP ROLE %1").arg(quoteIdentifier(group)));
}

TEST_F(DBServicesTest, CopyOfAnUnconnectedSessionStaysUnconnected)
{
    // The source has logon data but no connection. The copy must take the logon without querying
    // the server.
    PgSession source(logonFor(db(), QStringLiteral("kav_bruker")));
    PgSession target;
    MonitorLog monitor;
    KavCopySession(&source, &target); // no role query: it would fail on the unconnected source
    EXPECT_FALSE(target.isConnected());
    EXPECT_EQ(target.logon().user, QStringLiteral("kav_bruker"));
    // The target is unregistered, then registered again with connected 0.
    EXPECT_EQ(monitor.events, (QStringList{"unregister", "register:0"}));
}

TEST_F(DBServicesTest, CopyThatCannotConnectAsksToRetryOrAbort)
{
    TestRole role(db());
    auto source = connectedSession(db(), role.name(), role.password());
    auto sourceServices = TKAVDOADBServices::Create(source.get(), false);
    // The existing session stays open, but new connections by this role now fail.
    role.setLogin(false);

    // Without anyone to ask, the reason goes to the caller.
    try {
        // With no dialog presenter in scope, the connect failure goes straight to the caller.
        sourceServices->Clone();
        FAIL() << "expected the connect error";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionFailed);
    }

    // "&Prøv på nytt" after the role may log on again: connected.
    class RetryPresenter : public IKavDialogPresenter
    {
    public:
        explicit RetryPresenter(std::function<int()> answer) : m_answer(std::move(answer)) {}
        KavDialogAnswer present(const KavDialogRequest &r) override
        {
            shown.append(r);
            return {m_answer(), false};
        }
        QList<KavDialogRequest> shown;

    private:
        std::function<int()> m_answer;
    };
    // Answering 0 picks "&Prøv på nytt". Login is re-enabled first, so the single retry connects.
    auto retry = std::make_shared<RetryPresenter>([&] {
        role.setLogin(true);
        return 0;
    });
    {
        ScopedDialogPresenter scoped(retry);
        auto clone = sourceServices->Clone();
        EXPECT_TRUE(clone->CheckConnection());
    }
    ASSERT_EQ(retry->shown.size(), 1);
    const KavDialogRequest &r = retry->shown.first();
    // The dialog offers two buttons: retry is the default, and "&Avbryt" is the cancel choice.
    EXPECT_EQ(r.caption, QStringLiteral("Pålogging feilet"));
    EXPECT_TRUE(
        r.text.startsWith(QStringLiteral("Klarte ikke å opprette ny kobling til databasen.")));
    EXPECT_EQ(r.buttons, (QStringList{"&Prøv på nytt", "&Avbryt"}));
    EXPECT_EQ(r.type, TMsgDlgType::mtError);
    EXPECT_EQ(r.defaultIndex, 0);
    EXPECT_EQ(r.cancelIndex, 1);
    EXPECT_FALSE(r.offerSuppress);

    // "&Avbryt": the silent abort, and the half-made clone is gone.
    role.setLogin(false);
    auto cancel = std::make_shared<ScriptedDialogPresenter>();
    // Answer 1 is "&Avbryt". Clone raises EKavAbort instead of a connect error.
    cancel->answer(1);
    MonitorLog monitor;
    {
        ScopedDialogPresenter scoped(cancel);
        EXPECT_THROW(sourceServices->Clone(), EKavAbort);
    }
    // Only an unregister is seen: the half-made clone's session is removed and never registered as
    // connected.
    EXPECT_EQ(monitor.events, (QStringList{"unregister"}));
}

// ---------------------------------------------------------------- threads

// Records the wait-cursor count while each statement runs.
class CountingHook : public PollWaitHook
{
public:
    // Called as each statement starts. It records the wait-cursor count at that moment.
    void statementStarted(const PgSession &) override
    {
        counts.push_back(TKavWaitManager::Count());
    }
    std::vector<int> counts;
};

TEST_F(DBServicesTest, WaitCursorOnlyOnTheGuiThread)
{
    auto hook = std::make_shared<CountingHook>();
    auto previous = setStatementWaitHook(hook);
    // SelectInteger shows the wait cursor on the GUI thread. ExecSQL with false does not, giving 1
    // then 0.
    services->SelectInteger(QStringLiteral("select 1"), 0); // always under the wait cursor
    services->ExecSQL(QStringLiteral("select 1"), false);

    // The session gives up its thread so the worker's ThreadClaim can use it. It is claimed back
    // only after join.
    session->releaseThread();
    std::thread worker([&] {
        PgSession::ThreadClaim claim(*session);
        services->SelectInteger(QStringLiteral("select 1"), 0);
        // On a worker thread no wait cursor is shown even when ExecSQL asks for one, giving the
        // last two 0s.
        services->ExecSQL(QStringLiteral("select 1"), true);
    });
    worker.join();
    session->claimThread();
    setStatementWaitHook(previous);

    EXPECT_EQ(hook->counts, (std::vector<int>{1, 0, 0, 0}));
    // A final count of 0 shows every wait cursor taken was released.
    EXPECT_EQ(TKavWaitManager::Count(), 0);
}

} // namespace
