// The museum package's routines for barcode labels and for the details of a
// storage revision (comment, dates, usage flags, material triples) on the
// real server, as the demo users call them: what each changes, what it
// refuses, the rights, and the lock that keeps two prints from making two
// codes without waiting for a viewer's unsaved work.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "tests/Viewers/Morlend/MuseumPackageTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

// What PrintBarcode reads: the code of an object or place, "-1" for none.
QString existingCode(PgSession &s, qint64 id)
{
    // Follows two relation rows: from the id to whatever its first relation points at, then from
    // that node along 'har strekkodeid' to an appellation row, whose app_verdi is the barcode
    // text.
    const QVariant v = one(
        s, SqlStatement("select app_verdi from relasjon t, relasjon r, appellation where t.fra_id "
                        "= :id and t.til_id = r.fra_id and r.typerelasjon = 'har strekkodeid' and "
                        "r.til_id = appid")
               .bind(QStringLiteral("id"), id));
    // A null result means no such chain exists, so "-1" here means the id has no barcode linked
    // yet.
    return v.isNull() ? QStringLiteral("-1") : v.toString();
}

// Each test runs on its own demo::kBruker session against the shared database, and TearDown rolls
// that session back, so rows a test makes or changes through the session are undone before the
// next test.
class LabelsAndDetails : public ::testing::Test
{
protected:
    // The object query demands an open classification (avsluttet '0', a klass_hid) and no barcode
    // chain, so the barcode test can watch a code being made and the revision tests have a
    // revision to edit.
    void SetUp() override
    {
        // The rights test shows that the demo::kLesar role gets 42501 on these routines, so the
        // fixture needs this editing role.
        m_session = connectedSession(TestDatabase::shared(), demo::kBruker);
        // The package gets the raw session pointer, so m_session must stay alive while m_package
        // is used. Members are destroyed in reverse order, which removes the package before the
        // session.
        m_package.SetSession(m_session.get());
        // An object with an open revision, a date, and no barcode.
        m_object = one(s(), "select min(d.objectid) from dwh_klassifikasjon_morlend d where "
                            "d.avsluttet = '0' and d.klass_hid is not null and not exists (select "
                            "1 from relasjon t join relasjon r on r.fra_id = t.til_id and "
                            "r.typerelasjon = 'har strekkodeid' where t.fra_id = d.objectid)")
                       .toLongLong();
        // IdOrNone turns the routine's result into an id. The asserts come after both lookups, and
        // a fatal failure in SetUp skips the test body, so no test runs with an id of 0.
        m_revision = TKavMuseumPackage::IdOrNone(
            m_package.DWH_FINNHENDELSE_FOR_OBJEKT(m_object, QStringLiteral("KLASSIFIKASJON")));
        ASSERT_GT(m_object, 0);
        ASSERT_GT(m_revision, 0);
    }
    // Rolling back on the session undoes only what went through it. Work done through
    // TestDatabase::shared().exec is reset by hand in the test that does it.
    void TearDown() override { m_session->rollback(); }

    // Shorthand for the fixture's session, passed to one() and used for execute().
    PgSession &s() { return *m_session; }
    // Reads one column of the object's warehouse row as text. The column name is spliced into the
    // SQL with arg, not bound, so only literal column names belong here. The ::text cast makes a
    // date come back as "2021-12-03", the form the date test compares against.
    QString dwh(const char *column)
    {
        return one(s(), SqlStatement(QStringLiteral("select %1::text from "
                                                    "dwh_klassifikasjon_morlend where objectid = "
                                                    ":o")
                                         .arg(QLatin1String(column)))
                            .bind(QStringLiteral("o"), m_object))
            .toString();
    }

    // Owns the connection that every package call and check query in a test uses.
    std::unique_ptr<PgSession> m_session;
    TKavMuseumPackage m_package;
    // Both ids stay 0 until SetUp finds them. SetUp asserts that both are greater than 0.
    qint64 m_object = 0;
    qint64 m_revision = 0;
};

// The first call makes and links a code, the second call finds that same code, and a box that
// already has a code gets its existing one back.
TEST_F(LabelsAndDetails, BarcodeIsFoundOrMadeOnceAndTheLabelHoldsIt)
{
    // This holds because of the fixture's NOT EXISTS filter. If it fails, the create path below
    // would never run.
    ASSERT_EQ(existingCode(s(), m_object), QStringLiteral("-1"));
    // The id is passed as text here and as a number at the second call, so both argument forms are
    // exercised.
    const QString code = m_package
                             .FINNLAGUNIKIDFOROBJEKT(QString::number(m_object),
                                                     QStringLiteral("morlend kvim"), QVariant())
                             .toString();
    // Only the "KAV-" prefix is checked, because the number after it comes from the server.
    EXPECT_TRUE(code.startsWith(QStringLiteral("KAV-"))) << code.toStdString();
    EXPECT_EQ(existingCode(s(), m_object), code) << "linked as the boxes are";
    // The same code coming back on a second call shows that the routine looked up the link made by
    // the first call and did not make a new one.
    EXPECT_EQ(m_package.FINNLAGUNIKIDFOROBJEKT(m_object, QStringLiteral("morlend kvim"), QVariant())
                  .toString(),
              code)
        << "the second print finds it";

    // A box from the demo has its code already.
    const qint64 box = one(s(), "select min(s.stedid) from sted s where s.stedstype = 'BOKS' and "
                                "exists (select 1 from relasjon t join relasjon r on r.fra_id = "
                                "t.til_id and r.typerelasjon = 'har strekkodeid' where t.fra_id = "
                                "s.stedid)")
                           .toLongLong();
    // The box query picks the lowest BOKS place that already has a barcode chain, so its code
    // comes from existing data, not from this test.
    const QString boxCode = existingCode(s(), box);
    ASSERT_NE(boxCode, QStringLiteral("-1"));
    EXPECT_EQ(m_package.FINNLAGUNIKIDFOROBJEKT(box, QStringLiteral("morlend kvim"), QVariant())
                  .toString(),
              boxCode);

    // The label is the printer's command text built around the code. Starting with character 2
    // matches the label shape kLabel uses in the printer test.
    const QString label = m_package.LAGSTREKKODELAPP(code).toString();
    EXPECT_TRUE(label.contains(code));
    EXPECT_TRUE(label.startsWith(QChar(2))) << "the printer's own command text";

    // Refused: what is no object or place, no id, an empty or broken code.
    const std::function<void()> refused[] = {
        [&] { m_package.FINNLAGUNIKIDFOROBJEKT(QStringLiteral("999999999"), QVariant(), 0); },
        [&] { m_package.FINNLAGUNIKIDFOROBJEKT(QStringLiteral("1; drop"), QVariant(), 0); },
        [&] { m_package.FINNLAGUNIKIDFOROBJEKT(m_object, QVariant(), m_revision + 100000000); },
        [&] { m_package.LAGSTREKKODELAPP(QString()); },
        [&] { m_package.LAGSTREKKODELAPP(QStringLiteral("A\nB")); },
    };
    // Each call in the list is refused with the same user-raised state, P0001. The five cases are
    // an id that matches no object or place, an id text that is not a number, an extra id far past
    // any revision, an empty code and a code containing a line break.
    for (const auto &call : refused) {
        QString message;
        EXPECT_EQ(sqlStateOf(call, &message), QStringLiteral("P0001"));
        // The message prefix is part of the refusal's contract, so the viewer can tell these
        // errors apart from others raised with P0001.
        EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: "))) << message.toStdString();
    }
}

// The comment text is stored, linked to the revision and copied to the warehouse row. Deleting it
// removes the text and the link, and a second delete is refused.
TEST_F(LabelsAndDetails, CommentIsMadeLinkedAndRemovedWithTheWarehouseRow)
{
    // The type "hend_kommentar" is accepted here. The relations test shows that "annet" is
    // refused, so LAG_STRINGS checks the type it is given.
    const qint64 sid = TKavMuseumPackage::IdOrNone(m_package.LAG_STRINGS(
        QStringLiteral("Ny <tag>kommentar</tag>"), QStringLiteral("hend_kommentar")));
    ASSERT_GT(sid, 0);
    m_package.NY_RELASJON(m_revision, sid, QStringLiteral("has_note"));
    // Linking the same pair twice must neither fail nor add a row: the count check below expects
    // exactly 1.
    m_package.NY_RELASJON(m_revision, sid, QStringLiteral("has_note")); // kept once
    // The warehouse copy is written by a separate call with the exact markup, so the stored string
    // and the warehouse column are expected to hold the same text.
    m_package.OPPDATER_DWH_KLASSKOMMENTAR(m_object, QStringLiteral("Ny <tag>kommentar</tag>"),
                                          m_revision);
    EXPECT_EQ(dwh("klass_kommentar"), QStringLiteral("Ny <tag>kommentar</tag>"));
    EXPECT_EQ(one(s(), SqlStatement("select count(*) from relasjon where fra_id = :h and til_id = "
                                    ":s and typerelasjon = 'has_note'")
                           .bind(QStringLiteral("h"), m_revision)
                           .bind(QStringLiteral("s"), sid))
                  .toInt(),
              1);

    // The comment is deleted first and the warehouse is cleared afterwards, as two separate calls,
    // so the warehouse row does not keep showing a comment that is gone.
    m_package.DELETEHENDKOMMENTAR(sid, m_revision);
    m_package.OPPDATER_DWH_KLASSKOMMENTAR(m_object, QString(), m_revision);
    // A count of 0 shows that the strings row itself is removed, not only its link.
    EXPECT_EQ(one(s(), SqlStatement("select count(*) from strings where id = :s")
                           .bind(QStringLiteral("s"), sid))
                  .toInt(),
              0);
    // Only the absence of the old text is checked. Whether the column ends up null or empty is
    // left open.
    EXPECT_NE(dwh("klass_kommentar"), QStringLiteral("Ny <tag>kommentar</tag>"));
    // Deleting an id that no longer exists is refused with P0001, not skipped silently.
    EXPECT_EQ(sqlStateOf([&] { m_package.DELETEHENDKOMMENTAR(sid, m_revision); }),
              QStringLiteral("P0001"))
        << "a comment that is gone already";
}

// NY_RELASJON makes only the kinds the viewer makes, between the ends the
// kind names; the usage flags go from the place (or group) to the use event.
TEST_F(LabelsAndDetails, NewRelationsOnlyOfTheViewersKindsAndEnds)
{
    // A place and use-event pair with both flags at '0' is picked, so adding 'feil sted' must turn
    // feil to '1' in the view.
    const PgResult use = s().execute(
        SqlStatement("select stedid, bruksid from v_app_objekt_gyldig_sted where feil = '0' and "
                     "strekkode = '0' order by bruksid limit 1"));
    ASSERT_EQ(use.rowCount(), 1);
    const qint64 place = use.value(0, 0).toLongLong();
    const qint64 event = use.value(0, 1).toLongLong();
    // For this kind the relation runs from the place to the use event, and the view's feil column
    // reflects that relation.
    m_package.NY_RELASJON(place, event, QStringLiteral("feil sted"));
    EXPECT_EQ(one(s(), SqlStatement("select feil from v_app_objekt_gyldig_sted where stedid = :p "
                                    "and bruksid = :b")
                           .bind(QStringLiteral("p"), place)
                           .bind(QStringLiteral("b"), event))
                  .toString(),
              QStringLiteral("1"));
    // The flag is removed right away, so the place is back at '0' for the refused cases below.
    m_package.FJERN_RELASJON(place, event, QStringLiteral("feil sted"));

    const qint64 person = one(s(), "select min(objectid) from person").toLongLong();
    // 'ble klassifisert av' is accepted from a person to the revision, the same direction
    // KavAddReviser links in the closing-flag test.
    m_package.NY_RELASJON(person, m_revision, QStringLiteral("ble klassifisert av"));

    // Each refusal is either a kind the viewer does not make ('har hendelse', 'del av' between a
    // place and an event), a known kind with the wrong ends (object as the source, revision and
    // note swapped), or a string type outside the allowed ones.
    const std::function<void()> refused[] = {
        [&] { m_package.NY_RELASJON(m_object, m_revision, QStringLiteral("har hendelse")); },
        [&] { m_package.NY_RELASJON(place, event, QStringLiteral("del av")); },
        [&] { m_package.NY_RELASJON(m_object, event, QStringLiteral("feil sted")); },
        [&] { m_package.NY_RELASJON(m_object, m_revision, QStringLiteral("ble klassifisert av")); },
        [&] { m_package.NY_RELASJON(m_revision, m_object, QStringLiteral("has_note")); },
        [&] { m_package.LAG_STRINGS(QStringLiteral("x"), QStringLiteral("annet")); },
    };
    for (const auto &call : refused)
        EXPECT_EQ(sqlStateOf(call), QStringLiteral("P0001"));

    // Nor does FJERN_RELASJON take away what other routines keep the
    // warehouse rows in step with: the storage tree, an object's events and
    // their attributes.
    const PgResult kept = s().execute(
        SqlStatement(
            "select (select fra_id from relasjon where typerelasjon = 'del av' and fra_id in "
            "(select "
            "stedid from sted) limit 1), (select til_id from relasjon where typerelasjon = 'del "
            "av' "
            "and fra_id in (select stedid from sted) limit 1), (select til_id from relasjon where "
            "fra_id = :h and typerelasjon = 'har attributt' limit 1)")
            .bind(QStringLiteral("h"), m_revision));
    // The box and its parent come from the first 'del av' relation that starts at a place, and the
    // attribute from the revision's first 'har attributt' relation. A missing value would read as
    // 0, which the asserts catch.
    const qint64 box = kept.value(0, 0).toLongLong();
    const qint64 parent = kept.value(0, 1).toLongLong();
    const qint64 attribute = kept.value(0, 2).toLongLong();
    ASSERT_GT(box, 0);
    ASSERT_GT(attribute, 0);
    // Each entry is a relation that already exists, so a refused removal can be checked by
    // counting that it is still there.
    const struct
    {
        qint64 from, to;
        const char *kind;
    } keptRelations[] = {
        {box, parent, "del av"},
        {m_object, m_revision, "har hendelse"},
        {m_revision, attribute, "har attributt"},
    };
    // For each kept kind, FJERN_RELASJON must fail with P0001 and the relation row must still
    // count 1, so the refusal deletes nothing first.
    for (const auto &r : keptRelations) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(
            sqlStateOf([&] { m_package.FJERN_RELASJON(r.from, r.to, QString::fromUtf8(r.kind)); }),
            QStringLiteral("P0001"));
        EXPECT_EQ(one(s(), SqlStatement("select count(*) from relasjon where fra_id = :f and "
                                        "til_id = :t and typerelasjon = :k")
                               .bind(QStringLiteral("f"), r.from)
                               .bind(QStringLiteral("t"), r.to)
                               .bind(QStringLiteral("k"), QString::fromUtf8(r.kind)))
                      .toInt(),
                  1);
    }
}

// The start date is written to both time_primitive columns and to the warehouse. The end date of
// the span is set and then cleared by passing a null QVariant.
TEST_F(LabelsAndDetails, DatesAreBoundAndTheEndDateSetAndCleared)
{
    // Sorting by relasjontypeid descending and taking the first row picks a single time primitive
    // when the span has several.
    const PgResult t = s().execute(
        SqlStatement("select rs.til_id, rp.til_id from relasjon rs join relasjon rp on rp.fra_id "
                     "= rs.til_id and rp.typerelasjon = 'har tidspunkt' where rs.fra_id = :h and "
                     "rs.typerelasjon = 'har tidsrom' order by rp.relasjontypeid desc limit 1")
            .bind(QStringLiteral("h"), m_revision));
    ASSERT_EQ(t.rowCount(), 1);
    const qint64 span = t.value(0, 0).toLongLong();
    const qint64 primitive = t.value(0, 1).toLongLong();

    // Setting startdato to 3 December 2021 stores date_start as "2021-12-03" and string_start as
    // "03.12.2021", day first with dots. The warehouse revisjonsdato follows in ISO form.
    m_package.UPDATETIMEPRIMITIV(primitive, QStringLiteral("startdato"), QDate(2021, 12, 3));
    const PgResult tp = s().execute(
        SqlStatement("select date_start::text, string_start from time_primitive where tp_id = :t")
            .bind(QStringLiteral("t"), primitive));
    EXPECT_EQ(tp.text(0, 0), QStringLiteral("2021-12-03"));
    EXPECT_EQ(tp.text(0, 1), QStringLiteral("03.12.2021"));
    EXPECT_EQ(dwh("revisjonsdato"), QStringLiteral("2021-12-03"));

    // Casting sluttdato to date and then to text lets a set date compare as "2022-01-31", while a
    // cleared date stays a null QVariant.
    auto end = [&] {
        return one(s(), SqlStatement("select sluttdato::date::text from time_span where "
                                     "timespanid = :t")
                            .bind(QStringLiteral("t"), span));
    };
    m_package.SETTSLUTTDATO(span, QDate(2022, 1, 31));
    EXPECT_EQ(end().toString(), QStringLiteral("2022-01-31"));
    // An empty QVariant stands for the unchecked box and makes the server clear the end date.
    m_package.SETTSLUTTDATO(span, QVariant());
    EXPECT_TRUE(end().isNull()) << "unchecking clears it";

    // An unknown field name is refused, and SETTSLUTTDATO given an object id instead of a time
    // span id is refused too. Both fail with P0001.
    EXPECT_EQ(sqlStateOf([&] {
                  m_package.UPDATETIMEPRIMITIV(primitive, QStringLiteral("x"), QDate(2021, 1, 1));
              }),
              QStringLiteral("P0001"));
    EXPECT_EQ(sqlStateOf([&] { m_package.SETTSLUTTDATO(m_object, QDate(2021, 1, 1)); }),
              QStringLiteral("P0001"));
}

// A material triple is linked to the revision by its materialer row id. Posting it again returns
// the same id, and removing it makes the lookup return 0.
TEST_F(LabelsAndDetails, MaterialTriplesHangOnTheRevisionByTheirTypeRow)
{
    // Only a material not yet related to the revision is taken, so the first post makes the link.
    // The coalesce calls turn a missing type or element into "" so the text calls and comparisons
    // see empty strings.
    const PgResult m = s().execute(
        SqlStatement("select m.matrid, m.materiale, coalesce(m.materialtype, ''), "
                     "coalesce(m.materialelement, '') from materialer m where not exists (select "
                     "1 from relasjon r where r.fra_id = m.matrid and r.til_id = :h) order by "
                     "m.matrid limit 1")
            .bind(QStringLiteral("h"), m_revision));
    ASSERT_EQ(m.rowCount(), 1);
    const qint64 matrid = m.value(0, 0).toLongLong();
    // The triple is the three parts joined by slashes. A material with no type and no element
    // gives "name//" with two empty parts.
    const QString triple =
        m.text(0, 1) + QLatin1Char('/') + m.text(0, 2) + QLatin1Char('/') + m.text(0, 3);
    EXPECT_EQ(TKavMuseumPackage::IdOrNone(m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(
                  m_revision, m.text(0, 1), m.text(0, 2), m.text(0, 3))),
              matrid);
    // Posting the same triple a second time returns the linked matrid again instead of refusing or
    // making a second link.
    EXPECT_EQ(TKavMuseumPackage::IdOrNone(m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(
                  m_revision, m.text(0, 1), m.text(0, 2), m.text(0, 3))),
              matrid)
        << "the one it has already";
    const QString expectedDwh = m.text(0, 1);
    // The warehouse value is the triple with "<v/>" appended. Only the material name is checked to
    // appear in the column, not the exact stored format.
    m_package.OPPDATER_DWH_MED_VERDIER(m_object, m_revision, QStringLiteral("materiale_trippel"),
                                       triple + QStringLiteral("<v/>"));
    EXPECT_TRUE(dwh("materiale_trippel").contains(expectedDwh));
    // Looking up by the same triple string and the type name "materiale_trippel" gives back the
    // matrid.
    EXPECT_EQ(TKavMuseumPackage::IdOrNone(m_package.FINNATTRIBUTTIDTILHID(
                  m_revision, triple, QStringLiteral("materiale_trippel"))),
              matrid);

    // After the removal the lookup gives 0, and a second removal of the same triple is refused
    // with P0001.
    m_package.FJERNATTRIBUTT(m_revision, matrid, triple);
    EXPECT_EQ(TKavMuseumPackage::IdOrNone(m_package.FINNATTRIBUTTIDTILHID(
                  m_revision, triple, QStringLiteral("materiale_trippel"))),
              0);
    EXPECT_EQ(sqlStateOf([&] { m_package.FJERNATTRIBUTT(m_revision, matrid, triple); }),
              QStringLiteral("P0001"));

    // Unknown and hidden triples are refused.
    EXPECT_EQ(sqlStateOf([&] {
                  // The material name "Ukjent" with empty type and element matches no row, so the
                  // post is refused.
                  m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(m_revision, QStringLiteral("Ukjent"),
                                                             QString(), QString());
              }),
              QStringLiteral("P0001"));
    // The row is hidden through TestDatabase rather than the fixture session, so the fixture's
    // rollback may not undo it. The update at the end sets skjule back to null. The EXPECT before
    // it is non-fatal, so that reset still runs when the check fails.
    TestDatabase::shared().exec(QStringLiteral("update kav_museum.materialer set skjule = 1 where "
                                               "matrid = %1")
                                    .arg(matrid));
    EXPECT_EQ(sqlStateOf([&] {
                  m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(m_revision, m.text(0, 1), m.text(0, 2),
                                                             m.text(0, 3));
              }),
              QStringLiteral("P0001"));
    TestDatabase::shared().exec(QStringLiteral("update kav_museum.materialer set skjule = null "
                                               "where matrid = %1")
                                    .arg(matrid));
}

// Every usage flag: grid x column x checked x the row's other flag.
TEST_F(LabelsAndDetails, UsageFlagsTable)
{
    // One row of the table: which grid and column is toggled, the new check state, the row's other
    // flag as the viewer passes it in, and the expected outcome and message.
    struct Case
    {
        KavUsageGrid grid;
        KavUsageColumn column;
        Qt::CheckState state;
        const char *other;
        KavUsageOutcome outcome;
        const char *message;
    };
    using G = KavUsageGrid;
    using C = KavUsageColumn;
    using O = KavUsageOutcome;
    // Checking a flag is refused while the other flag of that row is "1", with a message that
    // names the other flag. Unchecking removes in both cases, and a partial check state is
    // ignored.
    const Case cases[] = {
        {G::Places, C::Wrong, Qt::Checked, "0", O::Added, ""},
        {G::Places, C::Wrong, Qt::Checked, "1", O::Refused,
         "Det er krysset av for å skrive ut dette stedet."},
        {G::Places, C::Wrong, Qt::Unchecked, "0", O::Removed, ""},
        {G::Places, C::Wrong, Qt::Unchecked, "1", O::Removed, ""},
        {G::Places, C::Label, Qt::Checked, "0", O::Added, ""},
        {G::Places, C::Label, Qt::Checked, "1", O::Refused,
         "Det er krysset av for at dette er feil sted."},
        {G::Places, C::Label, Qt::Unchecked, "0", O::Removed, ""},
        {G::Places, C::Label, Qt::Unchecked, "1", O::Removed, ""},
        {G::EthnicGroups, C::Wrong, Qt::Checked, "0", O::Added, ""},
        {G::EthnicGroups, C::Wrong, Qt::Checked, "1", O::Refused,
         "Det er krysset av for å skrive ut denne folkegruppen."},
        {G::EthnicGroups, C::Wrong, Qt::Unchecked, "0", O::Removed, ""},
        {G::EthnicGroups, C::Wrong, Qt::Unchecked, "1", O::Removed, ""},
        {G::EthnicGroups, C::Label, Qt::Checked, "0", O::Added, ""},
        {G::EthnicGroups, C::Label, Qt::Checked, "1", O::Refused,
         "Det er krysset for at dette er feil folkegruppe."},
        {G::EthnicGroups, C::Label, Qt::Unchecked, "0", O::Removed, ""},
        {G::EthnicGroups, C::Label, Qt::Unchecked, "1", O::Removed, ""},
        {G::Places, C::Wrong, Qt::PartiallyChecked, "0", O::Ignored, ""},
    };
    // Both rows start with both flags '0'. The "other" flag is passed only as text and never set
    // in the database, so a refusal depends on that argument alone.
    const PgResult place = s().execute(SqlStatement("select stedid, bruksid from "
                                                    "v_app_objekt_gyldig_sted where feil = '0' "
                                                    "and strekkode = '0' limit 1"));
    const PgResult group = s().execute(SqlStatement("select folkegruppeid, bruksid from "
                                                    "v_app_objekt_gyldig_folk where feil = '0' "
                                                    "and strekkode = '0' limit 1"));
    ASSERT_EQ(place.rowCount(), 1);
    ASSERT_EQ(group.rowCount(), 1);
    for (const Case &c : cases) {
        const bool places = c.grid == G::Places;
        const PgResult &row = places ? place : group;
        // f is the place or group id and b the use event id. The relation runs from f to b.
        const qint64 f = row.value(0, 0).toLongLong(), b = row.value(0, 1).toLongLong();
        const QString column =
            c.column == C::Wrong ? QStringLiteral("feil") : QStringLiteral("strekkode");
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 other=%4")
                         .arg(places ? "steder" : "folk", column)
                         .arg(int(c.state))
                         .arg(QLatin1String(c.other))
                         .toStdString());
        // The flag starts the other way round, so a change shows.
        const QString relation = KavUsageRelationType(c.grid, c.column);
        // For unchecking, the flag is set first so a removal is visible. For checking, it already
        // starts at '0' from the row queries above.
        if (c.state == Qt::Unchecked)
            m_package.NY_RELASJON(f, b, relation);
        QString message;
        // The outcome is returned, and the message is written through the pointer, which is an
        // empty string when nothing is refused.
        EXPECT_EQ(KavToggleUsageFlag(m_package, c.grid, c.column, c.state,
                                     QString::fromLatin1(c.other), f, b, &message),
                  c.outcome);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        const QString view = places ? QStringLiteral("v_app_objekt_gyldig_sted")
                                    : QStringLiteral("v_app_objekt_gyldig_folk");
        const QString key = places ? QStringLiteral("stedid") : QStringLiteral("folkegruppeid");
        const QString value =
            one(s(), SqlStatement(QStringLiteral("select %1 from %2 where %3 = :f and bruksid = :b")
                                      .arg(column, view, key))
                         .bind(QStringLiteral("f"), f)
                         .bind(QStringLiteral("b"), b))
                .toString();
        // Only Added leaves '1'. Refused and Ignored leave the starting '0', and Removed brings it
        // back to '0'.
        EXPECT_EQ(value, c.outcome == O::Added ? QStringLiteral("1") : QStringLiteral("0"));
        // Removing the relation after each case puts the row back at '0' for the next case that
        // uses the same pair.
        m_package.FJERN_RELASJON(f, b, relation);
    }
}

// A batch of triples is checked triple by triple; a failure leaves none of
// the batch behind, and the viewer's earlier work stays.
TEST_F(LabelsAndDetails, MaterialTriplesAreAddedAsOneBatch)
{
    // KavAddMaterialTriples takes these services as well as the package.
    IKavDBServicesPtr services = TKAVDOADBServices::Create(m_session.get(), false);
    // Two materials not yet linked to the revision are needed, so the batch can add both.
    const PgResult m = s().execute(
        SqlStatement("select m.matrid, m.materiale, coalesce(m.materialtype, ''), "
                     "coalesce(m.materialelement, '') from materialer m where not exists (select "
                     "1 from relasjon r where r.fra_id = m.matrid and r.til_id = :h) order by "
                     "m.matrid limit 2")
            .bind(QStringLiteral("h"), m_revision));
    ASSERT_EQ(m.rowCount(), 2);
    // Builds the triple the dialog would pass: the matrid and the three text parts of that row.
    auto triple = [&](int row) {
        return KavMaterialTriple{m.value(row, 0).toLongLong(), m.text(row, 1), m.text(row, 2),
                                 m.text(row, 3)};
    };
    // Counts how many of the two materials are linked to the revision with 'har materiale', which
    // is 0, 1 or 2.
    auto holds = [&] {
        return one(s(), SqlStatement("select count(*) from relasjon where til_id = :h and "
                                     "typerelasjon = 'har materiale' and fra_id in (:a, :b)")
                            .bind(QStringLiteral("h"), m_revision)
                            .bind(QStringLiteral("a"), m.value(0, 0))
                            .bind(QStringLiteral("b"), m.value(1, 0)))
            .toInt();
    };
    // Earlier unsaved work of the viewer.
    const qint64 earlier = TKavMuseumPackage::IdOrNone(
        m_package.LAG_STRINGS(QStringLiteral("før"), QStringLiteral("hend_kommentar")));

    // The second's id is not what the dialog chose: nothing of the batch stays.
    KavMaterialTriple wrong = triple(1);
    // The second entry keeps row 1's text but carries row 0's id. That mismatch between id and
    // text is what makes the batch fail.
    wrong.Matrid = triple(0).Matrid;
    EXPECT_THROW(
        KavAddMaterialTriples(m_package, *services, m_object, m_revision, {triple(0), wrong}),
        EKavError);
    // None of the batch is linked, not even the first triple, which was valid.
    EXPECT_EQ(holds(), 0);
    // The string made before the batch still exists, so the failed batch undoes only its own work
    // and not the session's earlier changes.
    EXPECT_EQ(one(s(), SqlStatement("select count(*) from strings where id = :s")
                           .bind(QStringLiteral("s"), earlier))
                  .toInt(),
              1);

    // With matching ids both triples are linked. Removing one leaves the other, so the count drops
    // from 2 to 1.
    KavAddMaterialTriples(m_package, *services, m_object, m_revision, {triple(0), triple(1)});
    EXPECT_EQ(holds(), 2);
    KavRemoveMaterialTriple(m_package, m_object, m_revision, triple(0));
    EXPECT_EQ(holds(), 1);
    // Removing a triple that is no longer linked fails with this exact EKavError message.
    try {
        KavRemoveMaterialTriple(m_package, m_object, m_revision, triple(0));
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Intern feil, klarte ikke å finne attributtet"));
    }
}

// The closing flag: checking sets the end date, unchecking clears it; the
// reviser is added by the chosen person's id and removed again.
TEST_F(LabelsAndDetails, ClosingFlagAndReviser)
{
    // The revision's time span is the one KavSetRevisionClosed changes.
    const qint64 span = one(s(), SqlStatement("select til_id from relasjon where fra_id = :h and "
                                              "typerelasjon = 'har tidsrom'")
                                     .bind(QStringLiteral("h"), m_revision))
                            .toLongLong();
    auto end = [&] {
        return one(s(), SqlStatement("select sluttdato::date from time_span where timespanid = :t")
                            .bind(QStringLiteral("t"), span));
    };
    // Closing sets the span's end date to today's date, and reopening clears it back to null.
    KavSetRevisionClosed(m_package, span, true);
    EXPECT_EQ(end().toDate(), QDate::currentDate());
    KavSetRevisionClosed(m_package, span, false);
    EXPECT_TRUE(end().isNull());

    // Two persons of one name: the chosen one is linked.
    const qint64 a = TKavMuseumPackage::IdOrNone(
        m_package.NY_PERSON(QVariant(), QStringLiteral("Navnesen"), QVariant()));
    // Two persons with the same name get different ids, so checking each one shows that linking
    // goes by id and not by name.
    const qint64 b = TKavMuseumPackage::IdOrNone(
        m_package.NY_PERSON(QVariant(), QStringLiteral("Navnesen"), QVariant()));
    KavAddReviser(m_package, b, m_revision);
    auto linked = [&](qint64 person) {
        return one(s(), SqlStatement("select count(*) from relasjon where fra_id = :p and til_id "
                                     "= :h and typerelasjon = 'ble klassifisert av'")
                            .bind(QStringLiteral("p"), person)
                            .bind(QStringLiteral("h"), m_revision))
            .toInt();
    };
    EXPECT_EQ(linked(b), 1);
    EXPECT_EQ(linked(a), 0);
    KavRemoveReviser(m_package, b, m_revision);
    EXPECT_EQ(linked(b), 0);
    // A person id of 0 is refused in the client with EKavError.
    EXPECT_THROW(KavAddReviser(m_package, 0, m_revision), EKavError);
}

// The lookups' reference values: each of the five kinds has rows, the value
// column is typeverdi, and the OCM search finds a code by itself or by its
// text, whatever the case of the search text.
TEST_F(LabelsAndDetails, ReferenceValuesOfTheFiveLookups)
{
    // Each lookup kind must have at least one visible row (skjule null) with a non-null typeverdi.
    for (const char *kind :
         {"gjenstandsterm", "gjenstandstype", "tilstandsbeskrivelse", "behandling", "ocmkode"}) {
        EXPECT_GT(one(s(), SqlStatement("select count(*) from typer where avtype = :k and "
                                        "typeverdi is not null and skjule is null")
                               .bind(QStringLiteral("k"), QString::fromLatin1(kind)))
                      .toInt(),
                  0)
            << kind;
    }
    // Joins each ocmkode type to its text through 'har ocmtekst' and matches the search against
    // either the code or the text, with upper on both sides. The empty escape clause turns off the
    // backslash escape. The hits come back as "code=text" pairs joined by commas, sorted by code.
    const auto ocm = [&](const QString &search) {
        return one(s(), SqlStatement("select string_agg(typeverdi || '=' || app_verdi, ',' order "
                                     "by typeverdi) from relasjon r, typer t, appellation a where "
                                     "r.typerelasjon = 'har ocmtekst' and t.avtype = 'ocmkode' and "
                                     "r.fra_id = t.typeid and r.til_id = a.appid and "
                                     "(upper(typeverdi) like upper(:s) escape '' or "
                                     "upper(app_verdi) like upper(:s) escape '')")
                            .bind(QStringLiteral("s"), search))
            .toString();
    };
    // "411" matches the code itself, and "våp%" matches the text "Våpen" despite the different
    // case.
    EXPECT_EQ(ocm(QStringLiteral("411")), QStringLiteral("411=Våpen"));
    EXPECT_EQ(ocm(QStringLiteral("våp%")), QStringLiteral("411=Våpen"));
    // The C++ literal is a backslash followed by %. With escaping off, it only matches values that
    // contain a backslash. No rows match, so string_agg returns null and the result reads as an
    // empty string.
    EXPECT_EQ(ocm(QStringLiteral("\\%")), QString()) << "a backslash stays literal";
}

// A session with the demo::kLesar role is refused with 42501 (insufficient privilege) for each
// routine. The ids are placeholders, and the refusal comes before any check of the arguments,
// which would otherwise give P0001.
TEST(LabelsAndDetailsRights, OnlyTheEditingRoleCallsThem)
{
    TestDatabase &db = TestDatabase::shared();
    auto session = connectedSession(db, demo::kLesar);
    TKavMuseumPackage package;
    package.SetSession(session.get());
    // This query goes through TestDatabase, so the table is named with its kav_museum schema.
    const qint64 object =
        db.scalar(QStringLiteral("select min(objectid) from kav_museum.object")).toLongLong();
    const std::function<void()> calls[] = {
        [&] { package.FINNLAGUNIKIDFOROBJEKT(object, QVariant(), QVariant()); },
        [&] { package.LAGSTREKKODELAPP(QStringLiteral("KAV-1")); },
        [&] { package.LAG_STRINGS(QStringLiteral("x"), QStringLiteral("hend_kommentar")); },
        [&] { package.NY_RELASJON(1, 2, QStringLiteral("has_note")); },
        [&] { package.DELETEHENDKOMMENTAR(1, 2); },
        [&] { package.OPPDATER_DWH_KLASSKOMMENTAR(object, QString(), 1); },
        [&] { package.UPDATETIMEPRIMITIV(1, QStringLiteral("startdato"), QDate(2020, 1, 1)); },
        [&] { package.SETTSLUTTDATO(1, QDate(2020, 1, 1)); },
        [&] {
            package.POSTMATERIALTRIPPELFRAMORLENDMAG(1, QStringLiteral("a"), QString(), QString());
        },
    };
    // Every call must give 42501, so a routine that checks its arguments before the caller's
    // rights would fail here.
    for (const auto &call : calls)
        EXPECT_EQ(sqlStateOf(call), QStringLiteral("42501"));
}

// Two prints of one object on two sessions: the second waits for the first
// (a lock timeout shows it) and then finds its code. A viewer's unsaved edit
// of the object does not hold a print on another session up.
TEST(LabelsAndDetailsTwoSessions, ABarcodeIsMadeOnceAndNeverWaitsForTheViewer)
{
    // This test commits, so it uses a separate database copy and leaves the shared one untouched.
    TestDatabase db; // a copy of its own: this test commits
    auto viewer = connectedSession(db, demo::kBruker);
    auto first = connectedSession(db, demo::kBruker);
    // The second print runs as the admin role, so the wait below comes from the lock and not from
    // a lack of rights.
    auto second = connectedSession(db, demo::kAdmin);
    // A 50 ms lock timeout makes a blocked statement fail with 55P03 (lock not available) almost
    // at once, instead of hanging this single-threaded test.
    second->execute(QStringLiteral("set lock_timeout = '50ms'"));
    first->execute(QStringLiteral("set lock_timeout = '50ms'"));
    TKavMuseumPackage v, a, b;
    v.SetSession(viewer.get());
    a.SetSession(first.get());
    b.SetSession(second.get());
    // An object without a code: the first print makes one and holds its
    // transaction open until it commits.
    const qint64 object =
        db.scalar(
              QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                             "where d.avsluttet = '0' and d.klass_hid is not null and not "
                             "exists (select 1 from kav_museum.relasjon t join "
                             "kav_museum.relasjon r on r.fra_id = t.til_id and "
                             "r.typerelasjon = 'har strekkodeid' where t.fra_id = d.objectid)"))
            .toLongLong();
    // The viewer session adds an attribute to this revision and leaves it uncommitted, holding
    // whatever rows that touches.
    const qint64 revision = TKavMuseumPackage::IdOrNone(
        v.DWH_FINNHENDELSE_FOR_OBJEKT(object, QStringLiteral("KLASSIFIKASJON")));
    // The viewer's unsaved work holds the object's row.
    v.LAG_ATTRIBUTT_I_HENDELSE(revision, QStringLiteral("diameter"), 9);

    QString code;
    // An empty state means the call did not fail, so the first print made its code without waiting
    // on the viewer's open transaction.
    EXPECT_EQ(sqlStateOf([&] {
                  code =
                      a.FINNLAGUNIKIDFOROBJEKT(object, QStringLiteral("morlend kvim"), QVariant())
                          .toString();
              }),
              QString())
        << "the print does not wait for the viewer";
    // While the first print is uncommitted, the second session's print has to wait and times out
    // with 55P03, so it cannot make a second code.
    EXPECT_EQ(sqlStateOf([&] { b.FINNLAGUNIKIDFOROBJEKT(object, QVariant(), QVariant()); }),
              QStringLiteral("55P03"))
        << "the second print waits for the first";
    // Once the first print commits, the second print finds and returns the same code.
    first->commit();
    EXPECT_EQ(b.FINNLAGUNIKIDFOROBJEKT(object, QVariant(), QVariant()).toString(), code);
    second->commit();
    // Committing the second session and rolling back the viewer leaves the code the first print
    // committed.
    viewer->rollback();
    // Exactly one code chain remains, compared as the text "1", so the two prints made a single
    // code and the viewer's rollback did not remove it.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.relasjon t join "
                                       "kav_museum.relasjon r on r.fra_id = t.til_id and "
                                       "r.typerelasjon = 'har strekkodeid' where t.fra_id = %1")
                            .arg(object)),
              QStringLiteral("1"))
        << "one code, kept after the viewer's rollback";
}

} // namespace
