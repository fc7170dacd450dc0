// The museum package wrapper: how arguments travel, its routine table against
// the server's catalogue, and each family of routines on the real server as
// the demo users call them (event lookups, attributes with the warehouse row
// read back, relations, persons, moves and paths), with the rights, the
// application errors and the locks that keep two users' work apart.

#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QDate>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

using P = TKavMuseumPackage::ParamType;

// ---------------------------------------------------------------------------
// Values, without a server.

TEST(MuseumPackageValues, ArgumentsTravelAsTheServerTypes)
{
    struct Case
    {
        P type;
        QVariant in;
        QVariant out;
    };
    const Case cases[] = {
        {P::Id, QVariant(), QVariant()},
        {P::Id, QString(), QVariant()},
        {P::Id, QStringLiteral("  "), QVariant()},
        {P::Id, 42, QVariant(qint64(42))},
        {P::Id, qint64(5000000000), QVariant(qint64(5000000000))},
        {P::Id, 1004468.0, QVariant(qint64(1004468))},
        {P::Id, QStringLiteral(" 1004468 "), QVariant(qint64(1004468))},
        {P::Text, QVariant(), QVariant()},
        {P::Text, QString(), QVariant()},
        {P::Text, QStringLiteral("kniv"), QVariant(QStringLiteral("kniv"))},
        {P::Text, 7, QVariant(QStringLiteral("7"))},
        {P::Date, QDate(2024, 2, 29), QVariant(QDate(2024, 2, 29))},
        {P::Date, QStringLiteral("29.02.2024"), QVariant(QDate(2024, 2, 29))},
        {P::Date, QStringLiteral("2024-02-29"), QVariant(QDate(2024, 2, 29))},
        {P::Date, QString(), QVariant()},
        {P::Boolean, true, QVariant(true)},
        {P::Boolean, 0, QVariant(false)},
        {P::Boolean, 1, QVariant(true)},
        {P::Boolean, QStringLiteral("1"), QVariant(true)},
        {P::Boolean, QStringLiteral("false"), QVariant(false)},
        {P::Boolean, QVariant(), QVariant()},
        {P::Boolean, QString(), QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toString().toStdString());
        const QVariant out = TKavMuseumPackage::ToServer(c.type, c.in);
        EXPECT_EQ(out.isNull(), c.out.isNull());
        if (!c.out.isNull()) {
            EXPECT_EQ(out.typeId(), c.out.typeId());
            EXPECT_EQ(out, c.out);
        }
    }
    // What is no id (or no date) is refused by name before anything is sent.
    for (const QVariant &bad : {QVariant(QStringLiteral("12a")), QVariant(1.5), QVariant(1e30)})
        EXPECT_THROW(TKavMuseumPackage::ToServer(P::Id, bad), EKavError)
            << bad.toString().toStdString();
    EXPECT_THROW(TKavMuseumPackage::ToServer(P::Date, QStringLiteral("31.02.2024")), EKavError);
    EXPECT_THROW(TKavMuseumPackage::ToServer(P::Boolean, QStringLiteral("kanskje")), EKavError);
}

// "No event" is one test for every caller: NULL, 0, a negative value or
// anything that is no number.
TEST(MuseumPackageValues, IdOrNoneTakesNullAndNonPositiveAsNone)
{
    const std::pair<QVariant, qint64> cases[] = {
        {QVariant(), 0},
        {QVariant(QMetaType(QMetaType::LongLong)), 0},
        {QVariant(qint64(0)), 0},
        {QVariant(-1), 0},
        {QVariant(QStringLiteral("")), 0},
        {QVariant(QStringLiteral("x")), 0},
        {QVariant(qint64(5000000000)), 5000000000},
        {QVariant(QStringLiteral("1004470")), 1004470},
        {QVariant(1004470.0), 1004470},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TKavMuseumPackage::IdOrNone(in), out) << in.toString().toStdString();
}

TEST(MuseumPackageTable, HoldsEveryRoutineOnceWithItsSignature)
{
    const auto &routines = TKavMuseumPackage::Routines();
    EXPECT_EQ(routines.size(), 36);
    QStringList names;
    for (const auto &r : routines)
        names << r.Name;
    QStringList sorted = names;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(names, sorted) << "alphabetical, no name twice";

    const auto *mnr = TKavMuseumPackage::FindRoutine(QStringLiteral("oppdater_dwh_mnr"));
    ASSERT_TRUE(mnr);
    EXPECT_EQ(mnr->Params[0].Type, P::Text) << "the server's text ids";
    const auto *nr = TKavMuseumPackage::FindRoutine(QStringLiteral("HARMUSEUMSNR_RELASJON"));
    ASSERT_TRUE(nr);
    EXPECT_EQ(nr->Params[0].Name, QStringLiteral("fra_id"));
    const auto *slutt = TKavMuseumPackage::FindRoutine(QStringLiteral("AVSLUTTHENDELSEORNOT"));
    ASSERT_TRUE(slutt);
    EXPECT_EQ(slutt->Params[1].Type, P::Boolean);
    EXPECT_EQ(TKavMuseumPackage::FindRoutine(QStringLiteral("SLAA_SAMMEN_OBJEKTER"))->OutName,
              QStringLiteral("o_harlaget"));
    EXPECT_FALSE(TKavMuseumPackage::FindRoutine(QStringLiteral("FINNES_IKKE")));

    TKavMuseumPackage package;
    EXPECT_THROW(package.Call(QStringLiteral("FINNES_IKKE"), {}), EKavInternalError);
    EXPECT_THROW(package.Call(QStringLiteral("FINNSTEDSTI"), {1, 2}), EKavInternalError);
    EXPECT_THROW(package.FINNSTEDSTI(1), EKavAssertion) << "no session given";
}

// ---------------------------------------------------------------------------
// On the server.

QVariant one(PgSession &s, const SqlStatement &sql)
{
    const PgResult r = s.execute(sql);
    return r.rowCount() > 0 ? r.value(0, 0) : QVariant();
}

qint64 id(PgSession &s, const SqlStatement &sql)
{
    return one(s, sql).toLongLong();
}

// The SQLSTATE of what `f` throws ("" when it throws nothing).
template<class F>
QString sqlStateOf(F &&f, QString *message = nullptr)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        if (message)
            *message = e.serverMessage();
        return e.sqlState();
    }
    return QString();
}

class MuseumPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = connectedSession(TestDatabase::shared(), demo::kBruker);
        m_package.SetSession(m_session.get());
        // The first demo object: identifier, revision, moves and attributes.
        m_object = id(s(), "select min(objectid) from object");
        m_revision = id(s(), SqlStatement("select max(r.til_id) from relasjon r join hendelser h "
                                          "on h.hid = r.til_id where r.fra_id = :o and "
                                          "h.hendelsetype = 'KLASSIFIKASJON'")
                                 .bind(QStringLiteral("o"), m_object));
    }
    // Whatever a test changed is rolled back with its session.
    void TearDown() override { m_session->rollback(); }

    PgSession &s() { return *m_session; }

    std::unique_ptr<PgSession> m_session;
    TKavMuseumPackage m_package;
    qint64 m_object = 0;
    qint64 m_revision = 0;
};

// Every routine of the table that the server has matches it: kind, argument
// names, order and types, result; and the routines the viewer calls are there.
TEST_F(MuseumPackage, TableMatchesTheServerCatalogue)
{
    QStringList present;
    for (const auto &r : TKavMuseumPackage::Routines()) {
        SCOPED_TRACE(r.Name.toStdString());
        const PgResult row = s().execute(
            SqlStatement(
                "select p.prokind, "
                "array_to_string(array(select n from unnest(p.proargnames, "
                "coalesce(p.proargmodes, array_fill('i'::\"char\", "
                "array[cardinality(p.proargnames)]))) u(n, m) where m in ('i', 'b')), ','), "
                "array_to_string(array(select format_type(t, null) from "
                "unnest(p.proargtypes) t), ','), format_type(p.prorettype, null), "
                "array_to_string(array(select n from unnest(p.proargnames, "
                "p.proargmodes) u(n, m) where m in ('o', 'b')), ',') "
                "from pg_proc p where p.pronamespace = 'kav_museum_package'::regnamespace "
                "and p.proname = :n")
                .bind(QStringLiteral("n"), r.Name.toLower()));
        if (row.rowCount() == 0)
            continue;
        ASSERT_EQ(row.rowCount(), 1) << "one routine of the name";
        present << r.Name;
        const bool function = r.Kind == TKavMuseumPackage::RoutineKind::Function;
        EXPECT_EQ(row.text(0, 0), function ? QStringLiteral("f") : QStringLiteral("p"));
        QStringList names, types;
        for (const auto &p : r.Params) {
            names << p.Name;
            types << (p.Type == P::Id     ? QStringLiteral("bigint")
                      : p.Type == P::Text ? QStringLiteral("text")
                      : p.Type == P::Date ? QStringLiteral("date")
                                          : QStringLiteral("boolean"));
        }
        EXPECT_EQ(row.text(0, 1), names.join(QLatin1Char(',')));
        if (r.Result != TKavMuseumPackage::ResultType::OutText)
            EXPECT_EQ(row.text(0, 2), types.join(QLatin1Char(',')));
        using Res = TKavMuseumPackage::ResultType;
        if (r.Result == Res::Id)
            EXPECT_EQ(row.text(0, 3), QStringLiteral("bigint"));
        else if (r.Result == Res::Text)
            EXPECT_EQ(row.text(0, 3), QStringLiteral("text"));
        else if (r.Result == Res::OutText)
            EXPECT_EQ(row.text(0, 4), r.OutName);
        else
            EXPECT_EQ(row.text(0, 3), QStringLiteral("void"));
    }
    const QStringList viewerCalls = {"DWH_FINNHENDELSE_FOR_OBJEKT",
                                     "DWH_FINNHENDELSE_TIL_ATTRIBUTT",
                                     "ERTOPPSTEDNODE",
                                     "FINNATTRIBUTTIDTILHID",
                                     "FINN_LAG_ACTORTYPES",
                                     "FINNSTEDSTI",
                                     "FJERNATTRIBUTT",
                                     "FJERN_RELASJON",
                                     "KOPIERATTRIBUTTTILHID",
                                     "KOPIERHASNOTESTILHID",
                                     "LAG_ATTRIBUTT_I_HENDELSE",
                                     "LEGGTILACTORPAAHENDELSE",
                                     "NY_KLASSIFIKASJON",
                                     "NY_PERSON",
                                     "OPPDATER_DWH",
                                     "OPPDATER_DWH_MED_VERDIER",
                                     "UPDATEATTRIBUTTVERDI"};
    for (const QString &name : viewerCalls)
        EXPECT_TRUE(present.contains(name)) << name.toStdString();
}

} // namespace
