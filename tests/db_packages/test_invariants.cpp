// The rules the collection's data must keep, as kav_invarianter.kontroller()
// checks them: the fresh demo keeps every one; each broken on purpose (as the
// superuser with the triggers off, in a transaction rolled back afterwards,
// as a database from before the data held the rules may be) is named with the
// object or place that breaks it and nothing else is; the check itself
// changes nothing; only administrators may run it.
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kav;
using namespace kav::test;

namespace {

// "invariant id" of each breach, or of each breach expected.
using Breaches = std::set<std::string>;

// What the check reports on the session, and the details of one invariant's
// breaches.
Breaches breachesOn(PgSession &s, QStringList *details = nullptr, const QString &of = QString())
{
    // One row comes back for each breach, with the invariant's name in column 0, the id of the
    // object or place in column 1 and a readable detail in column 2.
    const PgResult r =
        s.execute(QStringLiteral("select invariant, id, detalj from kav_invarianter.kontroller()"));
    // Being a set, two rows with the same invariant and id count as one breach, and order does not
    // matter when sets are compared.
    Breaches out;
    for (int i = 0; i < r.rowCount(); ++i) {
        // The key is the invariant and the id joined by one space, e.g. invariant dwh_lik_graf and
        // id 42 give "dwh_lik_graf 42". An empty id leaves a trailing space, which the
        // prepared-transaction test expects.
        out.insert((r.text(i, 0) + QLatin1Char(' ') + r.text(i, 1)).toStdString());
        // Details are gathered only when a list is given, and only from rows whose invariant
        // equals `of`.
        if (details && r.text(i, 0) == of)
            *details << r.text(i, 2);
    }
    return out;
}

// This runs on a whole demo database of its own, not on the shared small collection. It runs as
// the administrator, since others are refused the check.
TEST(InvariantsOfTheDemo, FreshDemoKeepsEveryRule)
{
    TestDatabase fresh;
    auto session = connectedSession(fresh, TestDatabase::adminUser());
    // An empty set means the check returned no rows at all.
    EXPECT_EQ(breachesOn(*session), Breaches());
}

// The cases run on a small collection, the demo's first 40 objects, so that
// each runs the whole check in a moment; it keeps every rule until a case
// breaks one.
class Invariants : public ::testing::Test
{
protected:
    // This runs once for the suite, so the trimmed database is built once and shared by every test
    // below. Each test's changes are kept off it by rolling back.
    static void SetUpTestSuite()
    {
        // Owned through a raw pointer and freed in TearDownTestSuite. The relations naming the
        // doomed objects are deleted before the objects themselves.
        s_db = new TestDatabase;
        // The relations of the objects that go first: a row a relation names
        // is not deleted.
        s_db->exec(QStringLiteral(
            "create temp table gone as select objectid from kav_museum.object where objectid not "
            "in (select objectid from kav_museum.object order by objectid limit 40); delete from "
            "kav_museum.relasjon where fra_id in (select objectid from gone) or til_id in (select "
            "objectid from gone); delete from kav_museum.object where objectid in (select objectid "
            "from gone)"));
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        // Reset so that nothing later in the run uses the freed database.
        s_db = nullptr;
    }

    // Each test gets a new administrator session on the shared database and two objects to break.
    // Because of the query's order by, m_x is always the smaller id.
    void SetUp() override
    {
        m_session = connectedSession(*s_db, TestDatabase::adminUser());
        // Two labelled objects that lie on a place.
        const PgResult r = s().execute(SqlStatement(
            "select d.objectid from dwh_klassifikasjon_morlend d "
            "where d.mag_stedid is not null and exists (select 1 from relasjon t join relasjon r "
            "on r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' where t.fra_id = "
            "d.objectid and t.typerelasjon = 'har hendelse') order by d.objectid limit 2"));
        // Stops the test if fewer than two of the 40 objects have a storage place and a barcode.
        // Without this, the ids would stay 0 and every case would break nothing.
        ASSERT_EQ(r.rowCount(), 2);
        m_x = r.value(0, 0).toLongLong();
        m_y = r.value(1, 0).toLongLong();
    }
    // Whatever a test broke is rolled back with its session.
    void TearDown() override { m_session->rollback(); }

    PgSession &s() { return *m_session; }

    // The statement's :x and :y are bound to the two chosen object ids, so case texts can name the
    // objects without knowing their ids.
    SqlStatement withObjects(const std::string &sql) const
    {
        return SqlStatement(QString::fromStdString(sql))
            .bind(QStringLiteral("x"), m_x)
            .bind(QStringLiteral("y"), m_y);
    }

    // Runs the check on this test's own session, so it sees the test's uncommitted changes.
    Breaches breaches(QStringList *details = nullptr, const QString &of = QString())
    {
        return breachesOn(s(), details, of);
    }

    static TestDatabase *s_db;
    // Rolled back in TearDown, so a test may change data freely without a transaction of its own.
    std::unique_ptr<PgSession> m_session;
    qint64 m_x = 0;
    qint64 m_y = 0;
};

TestDatabase *Invariants::s_db = nullptr;

// The museum numbers on the identifier assignments of an object (":x", ":y").
std::string numbersOf(const char *object)
{
    // Goes from the object through its 'har hendelse' relations to the events, then through the
    // events' 'har museumsnummer' relations to the numbers. The placeholder is pasted in as text
    // and bound later by withObjects.
    return std::string("select rm.til_id from relasjon ro join relasjon rm on rm.fra_id = "
                       "ro.til_id and rm.typerelasjon = 'har museumsnummer' where ro.fra_id = ") +
           object + " and ro.typerelasjon = 'har hendelse'";
}

TEST_F(Invariants, EachBrokenRuleIsNamedWithTheObjectOrPlace)
{
    // One invariant expected to be broken, and the ids it should name.
    struct Expected
    {
        const char *invariant;
        std::string ids; // query for the ids named (:x and :y are the two objects)
    };
    // One way of breaking the data: the statements that break it, every breach that must then be
    // reported, and a text one of the details must hold.
    struct Case
    {
        const char *what;
        // Run in order inside one transaction, so a later statement may rely on what an earlier
        // one wrote.
        std::vector<std::string> breakIt;
        std::vector<Expected> expected;
        // When null, no detail is checked.
        const char *detail = nullptr; // in a detail of the first invariant expected
    };
    const std::string ofX = numbersOf(":x");
    const std::string ofY = numbersOf(":y");
    // The value of one of :x's barcodes. The limit 1 has no order, so with several barcodes any
    // one may be taken.
    const std::string codeOfX =
        "(select a.app_verdi from relasjon t join relasjon r on r.fra_id = t.til_id and "
        "r.typerelasjon = 'har strekkodeid' join appellation a on a.appid = r.til_id where "
        "t.fra_id = :x and t.typerelasjon = 'har hendelse' limit 1)";
    // A barcode, the value of the SQL expression, on an event of its own of :y.
    const auto codeOnY = [](const std::string &value) {
        // Makes a new 'BRUK' event on :y and a barcode appellation with the given SQL expression
        // as its value. It then links :y to the event and the event to the barcode. `value` is
        // pasted in as SQL, so it may use codeOfX.
        return "with h as (insert into hendelser (hendelsetype, hendelsetekst, avsluttet, dato) "
               "values ('BRUK', 'Strekkode', '1', current_date) returning hid), a as (insert "
               "into appellation (app_verdi, app_type) select " +
               value +
               ", 'strekkode' returning appid), o as (insert into relasjon (fra_id, til_id, "
               "typerelasjon) select :y, hid, 'har hendelse' from h) insert into relasjon "
               "(fra_id, til_id, typerelasjon) select hid, appid, 'har strekkodeid' from h, a";
    };
    // A case with an empty expected list, like the sub-number one, must leave the check reporting
    // nothing.
    const Case cases[] = {
        {"the warehouse lost the number",
         {"update dwh_klassifikasjon_morlend set museumsnr = null where objectid = :x"},
         {{"museumsnr_finnes", "select :x"}, {"dwh_lik_graf", "select :x"}},
         "intet nummer"},
        {"a number in small letters is never found, as the search upper-cases what is typed",
         {"update appelations set museumsnr = lower(museumsnr) where appid in (" + ofX + ")",
          "update dwh_klassifikasjon_morlend set museumsnr = lower(museumsnr) where objectid = :x"},
         {{"museumsnr_finnes", "select :x"}}},
        {"a number with blanks around it is never found",
         {"update appelations set museumsnr = ' ' || museumsnr || ' ' where appid in (" + ofX + ")",
          "update dwh_klassifikasjon_morlend set museumsnr = ' ' || museumsnr || ' ' where "
          "objectid = :x"},
         {{"museumsnr_finnes", "select :x"}}},
        {"an object without a number",
         {"delete from relasjon where typerelasjon = 'har museumsnummer' and fra_id in (select "
          "til_id from relasjon where fra_id = :x and typerelasjon = 'har hendelse')",
          "update dwh_klassifikasjon_morlend set museumsnr = null, unr = null where objectid = :x"},
         {{"museumsnr_finnes", "select :x"}},
         "ikke noe museumsnummer"},
        {"the warehouse row is gone",
         {"delete from dwh_klassifikasjon_morlend where objectid = :x"},
         {{"dwh_lik_graf", "select :x"}, {"museumsnr_finnes", "select :x"}},
         "ingen rad i lageret"},
        {"a stale storage path",
         {"update dwh_klassifikasjon_morlend set mag_plassering = 'Et annet sted' where objectid "
          "= :x"},
         {{"dwh_lik_graf", "select :x"}},
         "mag_plassering er 'Et annet sted'"},
        {"a move the warehouse did not follow",
         {"with h as (insert into hendelser (hendelsetype, hendelsetekst, avsluttet, dato) values "
          "('FLYTTING', 'Flyttet', '1', current_date) returning hid), o as (insert into relasjon "
          "(fra_id, til_id, typerelasjon) select :x, hid, 'har hendelse' from h) insert into "
          "relasjon (fra_id, til_id, typerelasjon) select (select max(s.stedid) from sted s where "
          "s.stedstype = 'BOKS' and s.stedid <> (select mag_stedid from dwh_klassifikasjon_morlend "
          "where objectid = :x)), hid, 'til_sted' from h"},
         {{"dwh_lik_graf", "select :x"}},
         "mag_stedid"},
        {"a row that cannot be computed is named, the others still compared",
         {"with a as (insert into attributter (attributtnavn, attributtverdi) values "
          "('tilstandskode', repeat('9', 150)) returning attributtid) insert into relasjon "
          "(fra_id, til_id, typerelasjon) select (select max(h.hid) from relasjon r join hendelser "
          "h on h.hid = r.til_id where r.fra_id = :x and h.hendelsetype = 'KLASSIFIKASJON'), "
          "attributtid, 'har attributt' from a",
          "update dwh_klassifikasjon_morlend set mag_plassering = 'Et annet sted' where objectid "
          "= :y"},
         {{"dwh_lik_graf", "select :x union select :y"}},
         "kan ikke regnes ut"},
        {"an ended object keeps its warehouse row",
         {"insert into relasjon (fra_id, til_id, typerelasjon) values (:x, :y, 'erstattet av')"},
         {{"avsluttet_i_dwh", "select :x"}},
         "erstattet av"},
        {"a barcode on two objects, spelled in other letters",
         {codeOnY("lower(" + codeOfX + ")")},
         {{"strekkode_en_ting", "select :x union select :y"}}},
        {"a barcode on two objects, the second with a no-break space after it",
         {codeOnY("(" + codeOfX + ") || E'\\u00a0'")},
         {{"strekkode_en_ting", "select :x union select :y"}}},
        {"a barcode on two objects, the second with a zero-width space in it",
         {codeOnY("replace(" + codeOfX + ", '-', E'-\\u200b')")},
         {{"strekkode_en_ting", "select :x union select :y"}}},
        {"a barcode on two objects, the second with a TAB in it",
         {codeOnY("replace(" + codeOfX + ", '-', E'-\\t')")},
         {{"strekkode_en_ting", "select :x union select :y"}}},
        {"an object replaced by a place and by an id that is nothing",
         {"insert into relasjon (fra_id, til_id, typerelasjon) select cast(:x as bigint), "
          "min(stedid), "
          "'erstattet av' from sted where stedstype = 'BYGNING' union all select cast(:x as "
          "bigint), -5, "
          "'erstattet av'",
          "delete from dwh_klassifikasjon_morlend where objectid = :x"},
         {{"erstattet_av_gjenstand", "select :x"},
          {"relasjon_uten_rad", "select relasjontypeid from relasjon where fra_id = :x and "
                                "typerelasjon = 'erstattet av'"}},
         "-5"},
        {"an ethnic group's key changed under the events it names",
         {"update folkegrupper set folkegruppeid = -7 where folkegruppeid = (select min(fra_id) "
          "from relasjon where typerelasjon = 'brukt av folkegruppe')"},
         {{"relasjon_uten_rad",
           "select relasjontypeid from relasjon where typerelasjon in ('brukt av folkegruppe', "
           "'feil folkegruppe', 'strekkode folk') and fra_id not in (select folkegruppeid from "
           "folkegrupper)"}},
         "viser til"},
        {"a box under two shelves, so that the path of what lies in it meets the building twice",
         {"insert into relasjon (fra_id, til_id, typerelasjon) select d.mag_stedid, (select "
          "min(h.stedid) from sted h where h.stedstype = 'HYLLE' and not exists (select 1 from "
          "relasjon p where p.fra_id = d.mag_stedid and p.til_id = h.stedid)), 'del av' from "
          "dwh_klassifikasjon_morlend d where d.objectid = :x"},
         {{"sted_en_forelder",
           "select mag_stedid from dwh_klassifikasjon_morlend where objectid = :x"},
          {"dwh_lik_graf",
           "select objectid from dwh_klassifikasjon_morlend where mag_stedid = (select mag_stedid "
           "from dwh_klassifikasjon_morlend where objectid = :x)"}},
         "ligger i 2 steder"},
        {"two objects with one number",
         {"update appelations a set museumsnr = x.museumsnr, unr = x.unr from appelations x where "
          "x.appid in (" +
              ofX + ") and a.appid in (" + ofY + ")",
          "update dwh_klassifikasjon_morlend d set museumsnr = x.museumsnr, unr = x.unr from "
          "dwh_klassifikasjon_morlend x where x.objectid = :x and d.objectid = :y"},
         {{"museumsnr_unikt", "select :x union select :y"}}},
        {"one number spelled otherwise is still the same number",
         {"update appelations a set museumsnr = ' ' || lower(x.museumsnr) || ' ', unr = x.unr "
          "from appelations x where x.appid in (" +
              ofX + ") and a.appid in (" + ofY + ")",
          "update dwh_klassifikasjon_morlend d set museumsnr = x.museumsnr, unr = x.unr from "
          "dwh_klassifikasjon_morlend x where x.objectid = :x and d.objectid = :y"},
         {{"museumsnr_unikt", "select :x union select :y"}, {"dwh_lik_graf", "select :y"}}},
        {"one number in look-alike letters and dashes is still the same number",
         {"update appelations a set museumsnr = translate(x.museumsnr, 'MO-', "
          "'\u041c\u039f\u2013'), unr = x.unr from appelations x where x.appid in (" +
              ofX + ") and a.appid in (" + ofY + ")",
          "update dwh_klassifikasjon_morlend d set museumsnr = x.museumsnr, unr = x.unr from "
          "dwh_klassifikasjon_morlend x where x.objectid = :x and d.objectid = :y"},
         // The search compares the typed text and finds the look-alike no more.
         {{"museumsnr_unikt", "select :x union select :y"},
          {"dwh_lik_graf", "select :y"},
          {"museumsnr_finnes", "select :y"}}},
        {"the same number with another sub-number is another number",
         {"update appelations a set museumsnr = x.museumsnr, unr = coalesce(x.unr, '') || 'b' "
          "from appelations x where x.appid in (" +
              ofX + ") and a.appid in (" + ofY + ")",
          "update dwh_klassifikasjon_morlend d set museumsnr = x.museumsnr, unr = coalesce(x.unr, "
          "'') || 'b' from dwh_klassifikasjon_morlend x where x.objectid = :x and d.objectid = :y"},
         {}},
        {"a place inside itself",
         {"with p as (insert into sted (stedtekst, stedstype) values ('Hylle i seg selv', "
          "'HYLLE') returning stedid) insert into relasjon (fra_id, til_id, typerelasjon) select "
          "stedid, stedid, 'del av' from p"},
         {{"sted_i_seg_selv", "select stedid from sted where stedtekst = 'Hylle i seg selv'"}},
         "Hylle i seg selv"},
        {"a ring of places deeper than a storage path is walked",
         {"with p as (insert into sted (stedtekst, stedstype) select 'Ring ' || i, 'HYLLE' from "
          "generate_series(1, 150) i returning stedid), n as (select stedid, row_number() over "
          "(order by stedid) i from p) insert into relasjon (fra_id, til_id, typerelasjon) select "
          "a.stedid, b.stedid, 'del av' from n a join n b on b.i = a.i % 150 + 1"},
         {{"sted_i_seg_selv", "select stedid from sted where stedtekst like 'Ring %'"}}},
    };
    // The small collection must start clean. Otherwise a breach already there would turn up in
    // every case's result and fail them all.
    ASSERT_EQ(breaches(), Breaches()) << "the small collection as it is";
    // Each case is broken in its own transaction and rolled back, so no case sees another's
    // damage.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Broken as a database from before the data held these rules may be:
        // with the triggers off.
        s().beginTransaction();
        // In PostgreSQL the replica role keeps ordinary triggers, foreign-key triggers among them,
        // from firing. That lets the broken rows be written. `set local` lasts only until this
        // transaction ends.
        s().execute(QStringLiteral("set local session_replication_role = replica"));
        for (const std::string &sql : c.breakIt)
            s().execute(withObjects(sql));
        // The role is put back before the check, so the check runs the way it would for any
        // administrator.
        s().execute(QStringLiteral("set local session_replication_role = origin"));
        Breaches expected;
        // The expected ids are queried after the breaking, in the same transaction. That way
        // places the case inserted, such as the ring, can be found.
        for (const Expected &e : c.expected) {
            const PgResult ids = s().execute(withObjects(e.ids));
            // Each row of the id query gives one expected key; a query with no rows adds none.
            for (int i = 0; i < ids.rowCount(); ++i)
                expected.insert(std::string(e.invariant) + ' ' + ids.text(i, 0).toStdString());
        }
        QStringList details;
        // Details are taken only from the first expected invariant; a case expecting nothing
        // passes an empty name.
        const QString first =
            c.expected.empty() ? QString() : QString::fromLatin1(c.expected[0].invariant);
        // The sets must be equal, so a breach nobody expected fails the case as surely as a
        // missing one.
        EXPECT_EQ(breaches(&details, first), expected);
        if (c.detail) {
            // The details are joined into one text, so the expected words may appear in any one of
            // them.
            EXPECT_TRUE(details.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.detail)))
                << details.join(QLatin1Char('\n')).toStdString();
        }
        // Undoes the breaking so the next case starts from the clean small collection again.
        s().rollback();
    }
}

// The recomputation of the warehouse is undone: a broken row stays broken,
// the snapshot the check takes is gone, and it runs again in the same
// transaction.
TEST_F(Invariants, CheckChangesNothing)
{
    // Breaks one row without a transaction of its own; TearDown's rollback undoes it.
    s().execute(withObjects("update dwh_klassifikasjon_morlend set mag_plassering = 'Et annet "
                            "sted' where objectid = :x"));
    // An md5 over every warehouse row, taken in objectid order, so a change to any row or any row
    // count changes it.
    const SqlStatement whole(
        "select md5(string_agg(d::text, '|' order by objectid)) from dwh_klassifikasjon_morlend d");
    const QString before = s().execute(whole).text(0, 0);
    // The check is run twice in one transaction. The second run must give the same single breach,
    // so the first left nothing behind that hides or changes it.
    EXPECT_EQ(breaches(), Breaches({"dwh_lik_graf " + std::to_string(m_x)}));
    EXPECT_EQ(breaches(), Breaches({"dwh_lik_graf " + std::to_string(m_x)}));
    // The broken row is still broken and nothing else moved, although the check recomputes the
    // warehouse.
    EXPECT_EQ(s().execute(whole).text(0, 0), before);
    // to_regclass gives null when no relation has that name, so the check's temporary table must
    // not outlive it.
    EXPECT_TRUE(s().execute(QStringLiteral("select to_regclass('pg_temp.kav_invarianter_dwh_for')"))
                    .isNull(0, 0));
}

// A prepared transaction holds its locks until someone ends it.
TEST_F(Invariants, NamesAPreparedTransactionLeftBehind)
{
    // PREPARE TRANSACTION fails on a server where max_prepared_transactions is 0.
    if (s_db->scalar("show max_prepared_transactions") == QLatin1String("0"))
        GTEST_SKIP() << "the test server takes no prepared transactions";
    // Run on the suite database's own connection, not the test session, so the prepared
    // transaction belongs to no session the test holds. pg_current_xact_id gives the transaction
    // an id before it is prepared.
    s_db->exec("begin; select pg_current_xact_id(); prepare transaction 'kav_invariant_test'");
    QStringList details;
    Breaches found;
    // The prepared transaction outlives any session. So it is rolled back on every path, here
    // before any exception is rethrown; otherwise it would stay behind for later tests.
    try {
        found = breaches(&details, QStringLiteral("forberedt_transaksjon"));
    } catch (...) {
        s_db->exec("rollback prepared 'kav_invariant_test'");
        throw;
    }
    // Ended before the checks, on the path where the check returned normally.
    s_db->exec("rollback prepared 'kav_invariant_test'");
    // Exactly one breach, with an empty id; it is named in the detail and not by an id.
    EXPECT_EQ(found, Breaches({"forberedt_transaksjon "}));
    // The detail must quote the name given to the prepared transaction.
    EXPECT_TRUE(details.join(QString()).contains(QStringLiteral("'kav_invariant_test'")));
}

// Administrators run the check; an editing user or a reader may not (it is
// heavy, and it reads everything).
TEST_F(Invariants, OnlyAdministratorsMayRunTheCheck)
{
    // Each user paired with the SQLSTATE expected; an empty state means the call must succeed.
    // 42501 is PostgreSQL's insufficient_privilege.
    const std::pair<QString, QString> users[] = {
        {demo::kAdmin, QString()},
        {demo::kBruker, QStringLiteral("42501")},
        {demo::kLesar, QStringLiteral("42501")},
    };
    for (const auto &[user, state] : users) {
        SCOPED_TRACE(user.toStdString());
        // Each user connects to the shared small collection.
        auto session = connectedSession(*s_db, user);
        QString got;
        try {
            // For the administrator the small collection keeps every rule, so no rows come back.
            // For a refused user the throw skips this comparison.
            EXPECT_EQ(session->execute(QStringLiteral("select * from kav_invarianter.kontroller()"))
                          .rowCount(),
                      0);
        } catch (const DatabaseError &e) {
            // Only the server's SQLSTATE is kept; any other exception escapes and fails the test.
            got = e.sqlState();
        }
        // For the administrator `got` stays empty, matching the empty state expected.
        EXPECT_EQ(got, state);
    }
}

} // namespace
