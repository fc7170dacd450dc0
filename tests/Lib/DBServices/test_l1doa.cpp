// The general library's database connection, its query datasets and routines,
// reading LOB columns, and the password change, against the real server.

#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Lib/DBServices/KavLogonSupport.h"
#include "Lib/DBServices/Kav_Blobs.h"
#include "Lib/DBServices/L1DOA.h"
#include "Lib/DBServices/L1dbmisc.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Checks the general library's connection wrapper, its query datasets, the plain SQL routines, LOB
// reading and the password change against the shared test server. Before each fixture test, SetUp
// rebuilds a three-row LOB table and a descending sequence, opens a session as kav_bruker and
// wraps it in a TKAVDatabaseConnection. Every test therefore starts from the same rows and a
// sequence that restarts at -1. The password test does not use the fixture and works on a role of
// its own.
class L1DOATest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Rebuilding the objects for each test lets PlainRoutines expect -1 and then -2. Rows 1, 2
        // and 3 give the LOB test its bytes, empty and NULL cases, and aktiv values '1', '0' and
        // NULL give the boolean cases.
        db().exec(QStringLiteral(
            "DROP TABLE IF EXISTS kav_museum.dbsvc_lob; "
            "CREATE TABLE kav_museum.dbsvc_lob (mediafil_id int primary key, content bytea, "
            "aktiv text); "
            "INSERT INTO kav_museum.dbsvc_lob VALUES (1, '\\x00ff10'::bytea, '1'), "
            "(2, ''::bytea, '0'), (3, NULL, NULL); "
            "GRANT SELECT ON kav_museum.dbsvc_lob TO kav_bruker; "
            "DROP SEQUENCE IF EXISTS kav_museum.dbsvc_seq; "
            "CREATE SEQUENCE kav_museum.dbsvc_seq START WITH -1 INCREMENT BY -1 MAXVALUE -1 "
            "MINVALUE -100; "
            "GRANT USAGE ON kav_museum.dbsvc_seq TO kav_bruker"));
        // The session logs on as kav_bruker, the role that the grants above cover.
        session = connectedSession(db(), QStringLiteral("kav_bruker"));
        connection = TKAVDatabaseConnection::Create(session.get(), false);
    }
    static TestDatabase &db() { return TestDatabase::shared(); }

    std::unique_ptr<PgSession> session;
    std::shared_ptr<TKAVDatabaseConnection> connection;
};

TEST_F(L1DOATest, ConnectionIsDatabaseServicesWithQueryDatasets)
{
    // One connection object serves as both the connection interface and the database services
    // interface, and it hands back the very session it was created with.
    IKAVDatabaseConnectionPtr conn = connection;
    EXPECT_EQ(conn->GetSessionComponent(), session.get());
    std::shared_ptr<IKavDBServices> services = conn;
    EXPECT_EQ(services->SelectInteger(QStringLiteral("select 41 + 1"), 0), 42);
    EXPECT_TRUE(std::dynamic_pointer_cast<IKavOracleDOADBServices>(services));

    IL1QueryDatasetPtr ds = conn->CreateQueryDataset();
    // The leading spaces and the trailing CR LF are there so the next check can show that GetSQL
    // returns the text trimmed.
    ds->SetSQL(
        QStringLiteral("  select mediafil_id, aktiv from kav_museum.dbsvc_lob order by 1\r\n"));
    EXPECT_EQ(ds->GetSQL(),
              QStringLiteral("select mediafil_id, aktiv from kav_museum.dbsvc_lob order by 1"));
    ds->Open();
    ASSERT_TRUE(ds->GetDataset()->Active());
    EXPECT_EQ(ds->GetDataset()->RowCount(), 3);
    // Field names match regardless of case, and row 1's '1' reads as true even though the default
    // is false.
    EXPECT_TRUE(L1FieldAsBoolean(ds->GetDataset(), QStringLiteral("AKTIV"), false));
    ds->GetDataset()->Next();
    EXPECT_FALSE(L1FieldAsBoolean(ds->GetDataset(), QStringLiteral("aktiv"), true));
    ds->GetDataset()->Next();
    EXPECT_TRUE(L1FieldAsBoolean(ds->GetDataset(), QStringLiteral("aktiv"), true))
        << "NULL gives the default";
    ds->Close();
    EXPECT_FALSE(ds->GetDataset()->Active());
    // SetDataset must raise EKavInternalError instead of replacing the dataset.
    try {
        ds->SetDataset(nullptr);
        FAIL() << "expected an internal error";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("TL1DOAQueryDataset.SetDataset is not meant to be called.")));
    }
}

TEST_F(L1DOATest, PlainRoutines)
{
    L1ExecSQL(session.get(), QStringLiteral("create temporary table tmp_l1 (x int)"));
    // With no row in the table, the result is an empty string rather than an error.
    EXPECT_EQ(L1SelectString(session.get(), QStringLiteral("select x from tmp_l1")), QString());
    EXPECT_EQ(L1SelectString(session.get(), QStringLiteral("select 'abc'")), QStringLiteral("abc"));
    EXPECT_EQ(L1GetNextSequenceValue(session.get(), QStringLiteral("kav_museum.dbsvc_seq")), -1);
    EXPECT_EQ(L1GetNextSequenceValue(session.get(), QStringLiteral("kav_museum.dbsvc_seq")), -2);
    // A sequence name with SQL after it must end in a DatabaseError.
    EXPECT_THROW(
        L1GetNextSequenceValue(session.get(), QStringLiteral("x; drop table kav_museum.dbsvc_lob")),
        DatabaseError);
    // A null session is an assertion failure, not a database error.
    EXPECT_THROW(L1ExecSQL(nullptr, QStringLiteral("select 1")), EKavAssertion);
}

TEST_F(L1DOATest, ReadLOBHandsTheBytesAndClosesTheQuery)
{
    DbQuery query(session.get(),
                  QStringLiteral(
                      "select content from kav_museum.dbsvc_lob where mediafil_id = :mediafil_id"));
    QByteArray got;
    int calls = 0;
    // The callback must get the stream at position 0, and calls counts how often KavReadLOB hands
    // over data.
    auto load = [&](QIODevice &stream) {
        ++calls;
        EXPECT_EQ(stream.pos(), 0);
        got = stream.readAll();
    };
    EXPECT_TRUE(
        KavReadLOB(&query, QStringLiteral("MEDIAFIL_ID"), 1, load, QStringLiteral("CONTENT")));
    EXPECT_EQ(got, QByteArray("\x00\xff\x10", 3));
    EXPECT_FALSE(query.Active());

    // Empty bytes, NULL and a missing row all return false without calling load, so calls stays at
    // 1, and the query is closed each time.
    for (int id : {2, 3, 99}) { // empty, NULL, no row
        EXPECT_FALSE(
            KavReadLOB(&query, QStringLiteral("MEDIAFIL_ID"), id, load, QStringLiteral("CONTENT")))
            << id;
        EXPECT_FALSE(query.Active());
    }
    EXPECT_EQ(calls, 1);

    // An error raised inside the callback passes out of KavReadLOB unchanged.
    auto failing = [](QIODevice &) { throw EKavError(QStringLiteral("kan ikke lese")); };
    EXPECT_THROW(
        KavReadLOB(&query, QStringLiteral("MEDIAFIL_ID"), 1, failing, QStringLiteral("CONTENT")),
        EKavError);
    EXPECT_FALSE(query.Active()) << "closed also when the callback raises";
    EXPECT_THROW(
        KavReadLOB(&query, QStringLiteral("MEDIAFIL_ID"), 1, nullptr, QStringLiteral("CONTENT")),
        EKavAssertion);
}

TEST(PasswordChange, NewPasswordWorksAndNeverAppearsInSql)
{
    TestDatabase &db = TestDatabase::shared();
    TestRole role(db);
    auto session = connectedSession(db, role.name(), role.password());
    const QString newPassword = QStringLiteral("Nytt passord æøå 1");
    KavChangePassword(*session, newPassword);
    // KavChangePassword commits on its own, so no transaction is left open on the session.
    EXPECT_FALSE(session->inTransaction()) << "committed at once";

    // The new password logs on, and the old one must fail with ConnectionFailed.
    EXPECT_NO_THROW(connectedSession(db, role.name(), newPassword));
    try {
        connectedSession(db, role.name(), role.password());
        ADD_FAILURE() << "the old password still works";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionFailed);
    }
    // What the server keeps is a SCRAM verifier, not the password.
    const QString stored = db.scalar(
        QStringLiteral("select rolpassword from pg_authid where rolname = '%1'").arg(role.name()));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("SCRAM-SHA-256$4096:")));
    EXPECT_FALSE(stored.contains(newPassword));

    // An empty password and one containing a line break are both refused with EKavError.
    EXPECT_THROW(KavChangePassword(*session, QString()), EKavError);
    EXPECT_THROW(KavChangePassword(*session, QStringLiteral("a\nb")), EKavError);
}

} // namespace
