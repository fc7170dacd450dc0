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
#include "tests/Viewers/Morlend/MuseumPackageTestSupport.h"
#include "tests/support/CallOnAThread.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QDate>
#include <QScopeGuard>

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
    // Each row is one conversion. Blank or whitespace-only text counts as no value: as an Id, "  "
    // goes as NULL. A whole double such as 1004468.0 and the padded text " 1004468 " both become
    // qint64 1004468. 5000000000 checks that ids keep 64 bits. A Text of 7 becomes "7". Dates are
    // accepted as a QDate, as dd.MM.yyyy or as ISO text, and 29 February passes because 2024 is a
    // leap year. Booleans take 0, 1, "1" and "false".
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
        // The loop alone would not say which row failed, so the input is named in every failure.
        SCOPED_TRACE(c.in.toString().toStdString());
        const QVariant out = TKavMuseumPackage::ToServer(c.type, c.in);
        // Nullness is compared first, and the type is checked only for a value that is not null,
        // so a NULL of any type passes.
        EXPECT_EQ(out.isNull(), c.out.isNull());
        if (!c.out.isNull()) {
            // QVariant's == treats equal numbers of different types as equal, so only the typeId
            // check tells a plain int 42 from the qint64 the server's bigint needs.
            EXPECT_EQ(out.typeId(), c.out.typeId());
            EXPECT_EQ(out, c.out);
        }
    }
    // What is no id (or no date) is refused by name before anything is sent.
    for (const QVariant &bad : {QVariant(QStringLiteral("12a")), QVariant(1.5), QVariant(1e30)})
        EXPECT_THROW(TKavMuseumPackage::ToServer(P::Id, bad), EKavError)
            << bad.toString().toStdString();
    // A well-formed string that is no real date throws rather than turning into NULL. Blank text
    // is the only date input that becomes NULL.
    EXPECT_THROW(TKavMuseumPackage::ToServer(P::Date, QStringLiteral("31.02.2024")), EKavError);
    // Boolean text outside the accepted spellings throws the same way, so nothing is guessed
    // before sending.
    EXPECT_THROW(TKavMuseumPackage::ToServer(P::Boolean, QStringLiteral("kanskje")), EKavError);
}

// "No event" is one test for every caller: NULL, 0, a negative value or
// anything that is no number.
TEST(MuseumPackageValues, IdOrNoneTakesNullAndNonPositiveAsNone)
{
    // A typed null LongLong variant, 0, -1, empty text and non-numeric text all map to 0.
    // 5000000000 is above 32 bits and must come back whole. Text "1004470" and the whole double
    // 1004470.0 give the same id.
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
    // The routine count is fixed here, so adding or dropping a table entry means changing this
    // number too.
    EXPECT_EQ(routines.size(), 38);
    QStringList names;
    for (const auto &r : routines)
        names << r.Name;
    // removeDuplicates is case-sensitive, so equal sizes prove that no two entries share the exact
    // same spelling.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), routines.size()) << "no name twice";

    // This entry is looked up by its lowercase spelling, and its first parameter must be Text
    // rather than Id.
    const auto *mnr = TKavMuseumPackage::FindRoutine(QStringLiteral("oppdater_dwh_mnr"));
    ASSERT_TRUE(mnr);
    EXPECT_EQ(mnr->Params[0].Type, P::Text) << "the server's text ids";
    // The first parameter's name is checked here, not just its type, because the catalogue test
    // below compares the names in order.
    const auto *nr = TKavMuseumPackage::FindRoutine(QStringLiteral("HARMUSEUMSNR_RELASJON"));
    ASSERT_TRUE(nr);
    EXPECT_EQ(nr->Params[0].Name, QStringLiteral("fra_id"));
    const auto *slutt = TKavMuseumPackage::FindRoutine(QStringLiteral("AVSLUTTHENDELSEORNOT"));
    ASSERT_TRUE(slutt);
    EXPECT_EQ(slutt->Params[1].Type, P::Boolean);
    // The result is dereferenced without a check, so this entry must exist. Its result comes back
    // through the out parameter named here.
    EXPECT_EQ(TKavMuseumPackage::FindRoutine(QStringLiteral("SLAA_SAMMEN_OBJEKTER"))->OutName,
              QStringLiteral("o_harlaget"));
    EXPECT_FALSE(TKavMuseumPackage::FindRoutine(QStringLiteral("FINNES_IKKE")));

    TKavMuseumPackage package;
    // A name missing from the table and a wrong argument count (FINNSTEDSTI takes one argument,
    // not two) both throw before any server is touched.
    EXPECT_THROW(package.Call(QStringLiteral("FINNES_IKKE"), {}), EKavInternalError);
    EXPECT_THROW(package.Call(QStringLiteral("FINNSTEDSTI"), {1, 2}), EKavInternalError);
    // A package with no SetSession throws an assertion from the typed wrapper. Each fixture below
    // therefore sets the session before its first call.
    EXPECT_THROW(package.FINNSTEDSTI(1), EKavAssertion) << "no session given";
}

// ---------------------------------------------------------------------------
// On the server.

qint64 id(PgSession &s, const SqlStatement &sql)
{
    // This returns the first column of the first row as a qint64. A NULL answer, such as max()
    // over no rows, becomes 0 through QVariant::toLongLong.
    return one(s, sql).toLongLong();
}

class MuseumPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session logs in as the demo writing user on the shared database. Nothing here may
        // commit, because other tests read the same data.
        m_session = connectedSession(TestDatabase::shared(), demo::kBruker);
        // The package keeps only the pointer given here. m_session is declared before m_package,
        // so the package is destroyed first and never outlives its session.
        m_package.SetSession(m_session.get());
        // The first demo object: identifier, revision, moves and attributes.
        m_object = id(s(), "select min(objectid) from object");
        // The revision is the highest event id of type KLASSIFIKASJON linked from the object, so
        // "current" means "newest id". The lookup tests expect the package to agree.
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
        // The query reads the catalogue entry for this name. It gets the kind, the input argument
        // names in order, the input types, the return type and the out argument names. When
        // proargmodes is NULL every argument is an input, so array_fill supplies 'i' for each one.
        // The name is lowercased because the server stores unquoted names folded to lower case.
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
        // A table routine the server lacks is skipped here. Only the viewer's list at the end
        // insists that a routine be present.
        if (row.rowCount() == 0)
            continue;
        // More than one row would mean overloads, and the table could not pick among them by name.
        ASSERT_EQ(row.rowCount(), 1) << "one routine of the name";
        present << r.Name;
        const bool function = r.Kind == TKavMuseumPackage::RoutineKind::Function;
        EXPECT_EQ(row.text(0, 0), function ? QStringLiteral("f") : QStringLiteral("p"));
        QStringList names, types;
        for (const auto &p : r.Params) {
            names << p.Name;
            // The table's four parameter types map one-to-one onto the catalogue's names bigint,
            // text, date and boolean.
            types << (p.Type == P::Id     ? QStringLiteral("bigint")
                      : p.Type == P::Text ? QStringLiteral("text")
                      : p.Type == P::Date ? QStringLiteral("date")
                                          : QStringLiteral("boolean"));
        }
        EXPECT_EQ(row.text(0, 1), names.join(QLatin1Char(',')));
        // Routines whose result comes back through an out parameter have only their argument names
        // compared here, not their types.
        if (r.Result != TKavMuseumPackage::ResultType::OutText) {
            EXPECT_EQ(row.text(0, 2), types.join(QLatin1Char(',')));
        }
        using Res = TKavMuseumPackage::ResultType;
        // The result kind must match: Id means bigint, Text means text, OutText means exactly the
        // one out parameter named OutName, and anything else returns void.
        if (r.Result == Res::Id)
            EXPECT_EQ(row.text(0, 3), QStringLiteral("bigint"));
        else if (r.Result == Res::Text)
            EXPECT_EQ(row.text(0, 3), QStringLiteral("text"));
        else if (r.Result == Res::OutText)
            EXPECT_EQ(row.text(0, 4), r.OutName);
        else
            EXPECT_EQ(row.text(0, 3), QStringLiteral("void"));
    }
    const QStringList viewerCalls = {"BRUKAR_PERSON",
                                     "DWH_FINNHENDELSE_FOR_OBJEKT",
                                     "DWH_FINNHENDELSE_TIL_ATTRIBUTT",
                                     "ERTOPPSTEDNODE",
                                     "FINNATTRIBUTTIDTILHID",
                                     "FINN_LAG_ACTORTYPES",
                                     "FINNSTEDSTI",
                                     "FJERNATTRIBUTT",
                                     "FJERN_RELASJON",
                                     "KOPIERATTRIBUTTTILHID",
                                     "KOPIERHASNOTESTILHID",
                                     "LAAS_REVISJONSRAD",
                                     "LAG_ATTRIBUTT_I_HENDELSE",
                                     "LEGGTILACTORPAAHENDELSE",
                                     "NY_KLASSIFIKASJON",
                                     "NY_PERSON",
                                     "OPPDATER_DWH",
                                     "OPPDATER_DWH_MED_VERDIER",
                                     "UPDATEATTRIBUTTVERDI"};
    // The spellings must match the table's exactly, because QStringList::contains compares
    // case-sensitively here.
    for (const QString &name : viewerCalls)
        EXPECT_TRUE(present.contains(name)) << name.toStdString();
}

// Event lookups: the current event of a kind, 0 (never NULL) for none.
TEST_F(MuseumPackage, EventLookupsAnswerZeroForNone)
{
    // An object without events, made (and removed again) by the server's
    // administrator: a writer makes objects only through the operations.
    TestDatabase &db = TestDatabase::shared();
    // The object is made through TestDatabase rather than the test session, so TearDown's rollback
    // does not remove it. The object type is the lowest existing one, so the row is valid.
    const qint64 bare = db.scalar(QStringLiteral("insert into kav_museum.object (objecttypeid) "
                                                 "select min(objecttypeid) from "
                                                 "kav_museum.objecttyper returning objectid"))
                            .toLongLong();
    // The guard deletes the object even when an ASSERT below ends the test early.
    const auto removeBare = qScopeGuard([&] {
        db.exec(QStringLiteral("delete from kav_museum.object where objectid = %1").arg(bare));
    });
    // Gives the newest id of a 'har hendelse' event of the given kind. This is the answer expected
    // for kinds whose newest event the fixture does not already hold.
    auto latest = [&](const char *kind) {
        return id(s(), SqlStatement("select max(h.hid) from relasjon r join hendelser h on h.hid = "
                                    "r.til_id where r.fra_id = :o and r.typerelasjon = "
                                    "'har hendelse' and h.hendelsetype = :k")
                           .bind(QStringLiteral("o"), m_object)
                           .bind(QStringLiteral("k"), QString::fromLatin1(kind)));
    };
    // The materiale_trippel case below expects the revision. That only holds if materials really
    // point at it, so the count is checked first.
    const qint64 material = id(s(), SqlStatement("select count(*) from relasjon where til_id = :h "
                                                 "and typerelasjon = 'har materiale'")
                                        .bind(QStringLiteral("h"), m_revision));
    ASSERT_GT(material, 0) << "the first demo object has materials";
    struct Case
    {
        const char *routine;
        qint64 object;
        const char *kind;
        qint64 expected;
    };
    // Kinds are matched without regard to case. An object with no events of a kind, and the id -1,
    // both answer 0. The attribute lookups find the revision that holds the attribute, and an
    // attribute the object lacks answers 0.
    const Case cases[] = {
        {"DWH_FINNHENDELSE_FOR_OBJEKT", m_object, "KLASSIFIKASJON", m_revision},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", m_object, "klassifikasjon", m_revision},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", m_object, "IDENTIFIERASSIGNMENT",
         latest("IDENTIFIERASSIGNMENT")},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", m_object, "FLYTTING", latest("FLYTTING")},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", bare, "KLASSIFIKASJON", 0},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", bare, "FLYTTING", 0},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", -1, "KLASSIFIKASJON", 0},
        {"DWH_FINNHENDELSE_TIL_ATTRIBUTT", m_object, "gjenstandsterm", m_revision},
        {"DWH_FINNHENDELSE_TIL_ATTRIBUTT", m_object, "materiale_trippel", m_revision},
        {"DWH_FINNHENDELSE_TIL_ATTRIBUTT", m_object, "tykkelse", 0},
        {"DWH_FINNHENDELSE_TIL_ATTRIBUTT", bare, "gjenstandsterm", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.routine) + " " + c.kind + " " + std::to_string(c.object));
        // Call takes the routine by name with positional arguments. Each argument is converted by
        // the table's type for that position before it is sent.
        const QVariant r =
            m_package.Call(QString::fromLatin1(c.routine), {c.object, QString::fromLatin1(c.kind)});
        // A lookup that finds nothing answers 0, not NULL. Callers can therefore test the result
        // with IdOrNone and never meet a null.
        ASSERT_FALSE(r.isNull()) << "none is 0, not NULL";
        EXPECT_EQ(r.typeId(), QMetaType::LongLong);
        EXPECT_EQ(r.toLongLong(), c.expected);
        EXPECT_EQ(TKavMuseumPackage::IdOrNone(r), c.expected);
    }
}

// Attributes: each step, then the warehouse row as the routines left it.
TEST_F(MuseumPackage, AttributesKeepTheWarehouseRowInStep)
{
    // Steps name ids by "$name". $oid and $old are known from the start, and the others are added
    // as steps return new ids.
    QMap<QString, QVariant> ids{{QStringLiteral("$oid"), m_object},
                                {QStringLiteral("$old"), m_revision}};
    // The term and materials are read before any step runs. The OPPDATER_DWH steps can then check
    // that copying the two attributes onto the new revision rebuilds the same warehouse values.
    const QString term =
        one(s(), SqlStatement("select gjenstandsterm from dwh_klassifikasjon_morlend where "
                              "objectid = :o")
                     .bind(QStringLiteral("o"), m_object))
            .toString();
    const QString materials =
        one(s(), SqlStatement("select materiale_trippel from dwh_klassifikasjon_morlend where "
                              "objectid = :o")
                     .bind(QStringLiteral("o"), m_object))
            .toString();
    // Nothing leaves the result unchecked. NewId needs a result above 0 and None one of 0 or
    // below. Same must equal the id already stored under saveAs, so for Same that field names the
    // id to compare against. Refused expects P0001 with an ORA-20004 or ORA-20005 message.
    enum Expect { Nothing, NewId, None, Same, Refused };
    struct Step
    {
        const char *routine;
        QVariantList args; // "$name": an id found earlier
        Expect expect;
        const char *saveAs; // the result's name for later steps
        const char *column; // a warehouse column to read after the step
        QVariant value;     // its value then
    };
    // This is the expected value for a column that must read back as NULL.
    const QVariant null;
    // These steps run in order on one transaction, and each relies on the state left by the ones
    // before. A new revision takes the copied term and materials, while copying maal from 0 (no
    // event) still succeeds. The four OPPDATER_DWH steps pass the same arguments and read back
    // different columns: klass_hid becomes the new revision, the term and materials match those
    // read before, and lengde is NULL. The object lookup then answers the new revision, so it is
    // now current.
    const Step steps[] = {
        {"NY_KLASSIFIKASJON", {"$oid"}, NewId, "$new", nullptr, {}},
        {"KOPIERATTRIBUTTTILHID",
         {"$old", "$new", "gjenstandsterm", "$oid"},
         Nothing,
         nullptr,
         nullptr,
         {}},
        {"KOPIERATTRIBUTTTILHID",
         {"$old", "$new", "materiale_trippel", "$oid"},
         Nothing,
         nullptr,
         nullptr,
         {}},
        {"KOPIERATTRIBUTTTILHID", {0, "$new", "maal", "$oid"}, Nothing, nullptr, nullptr, {}},
        {"OPPDATER_DWH", {"$oid", "$new", "gjenstandsterm"}, Nothing, nullptr, "klass_hid", "$new"},
        {"OPPDATER_DWH",
         {"$oid", "$new", "gjenstandsterm"},
         Nothing,
         nullptr,
         "gjenstandsterm",
         term},
        {"OPPDATER_DWH",
         {"$oid", "$new", "gjenstandsterm"},
         Nothing,
         nullptr,
         "materiale_trippel",
         materials},
        {"OPPDATER_DWH", {"$oid", "$new", "gjenstandsterm"}, Nothing, nullptr, "lengde", null},
        {"DWH_FINNHENDELSE_FOR_OBJEKT", {"$oid", "KLASSIFIKASJON"}, Same, "$new", nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "lengde", "12"}, NewId, "$lengde", nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "lengde", "13"}, None, nullptr, nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "ocmkode", "411"}, NewId, nullptr, nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "ocmkode", "411"}, None, nullptr, nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "ocmkode", "533"}, NewId, nullptr, nullptr, {}},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "ingen slik", "1"}, Refused, nullptr, nullptr, {}},
        {"OPPDATER_DWH_MED_VERDIER",
         {"$oid", "$new", "lengde", "12<v/>"},
         Nothing,
         nullptr,
         "lengde",
         "12"},
        {"OPPDATER_DWH_MED_VERDIER",
         {"$oid", "$new", "ocmkode", "533<v/>"},
         Nothing,
         nullptr,
         "ocmkode",
         "411/533"},
        {"FINNATTRIBUTTIDTILHID", {"$new", "12", "lengde"}, Same, "$lengde", nullptr, {}},
        {"FINNATTRIBUTTIDTILHID", {"$new", "99", "lengde"}, None, nullptr, nullptr, {}},
        {"UPDATEATTRIBUTTVERDI",
         {"$lengde", "14", "lengde", "$new", "99"},
         Refused,
         nullptr,
         nullptr,
         {}},
        {"UPDATEATTRIBUTTVERDI",
         {"$lengde", "14", "lengde", "$new", "12"},
         Nothing,
         nullptr,
         nullptr,
         {}},
        {"OPPDATER_DWH_MED_VERDIER",
         {"$oid", "$new", "lengde", "14<v/>"},
         Nothing,
         nullptr,
         "lengde",
         "14"},
        {"FJERNATTRIBUTT", {"$new", "$lengde", "12"}, Refused, nullptr, nullptr, {}},
        {"FJERNATTRIBUTT", {"$new", "$lengde", "14"}, Nothing, nullptr, nullptr, {}},
        {"FINNATTRIBUTTIDTILHID", {"$new", "14", "lengde"}, None, nullptr, nullptr, {}},
        {"OPPDATER_DWH_MED_VERDIER",
         {"$oid", "$new", "lengde", "14<v/>"},
         Nothing,
         nullptr,
         "lengde",
         null},
        {"LAG_ATTRIBUTT_I_HENDELSE", {"$new", "lengde", "15"}, NewId, nullptr, nullptr, {}},
    };
    // Strings beginning with '$' are replaced by the saved id, and a name never saved gives a null
    // QVariant. Everything else passes through unchanged, so the 0 in the maal step stays 0 and
    // "12" stays text.
    auto resolve = [&](const QVariant &v) {
        const QString name = v.typeId() == QMetaType::QString ? v.toString() : QString();
        return name.startsWith(QLatin1Char('$')) ? ids.value(name) : v;
    };
    for (const Step &step : steps) {
        // The routine and its last argument are both traced, because several steps share a routine
        // and differ only in their arguments.
        SCOPED_TRACE(std::string(step.routine) + " " +
                     (step.args.isEmpty() ? "" : step.args.last().toString().toStdString()));
        QVariantList args;
        for (const QVariant &a : step.args)
            args << resolve(a);
        QVariant result;
        QString message;
        // sqlStateOf runs the call and returns the SQLSTATE of a database error, or an empty
        // string when none was raised. The server's own message goes into message.
        const QString state = sqlStateOf(
            [&] { result = m_package.Call(QString::fromLatin1(step.routine), args); }, &message);
        // Continuing the lengde trace: a second lengde value is refused, which shows one value per
        // event. The value 411 can be given to ocmkode once, and 533 is then accepted beside it.
        // An attribute name the server does not know is refused.
        if (step.expect == Refused) {
            EXPECT_EQ(state, QStringLiteral("P0001"));
            EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: ")) ||
                        message.startsWith(QStringLiteral("ORA-20005: ")))
                << message.toStdString();
            // A refused step saves no id and reads no column, so a later step cannot mistake it
            // for a success.
            continue;
        }
        // This is an ASSERT because every later step builds on this one. Going on after a failure
        // would only add failures that follow from the first.
        ASSERT_EQ(state, QString()) << message.toStdString();
        if (step.expect == NewId) {
            EXPECT_GT(result.toLongLong(), 0);
        }
        if (step.expect == None) {
            EXPECT_LE(result.toLongLong(), 0);
        }
        if (step.expect == Same) {
            EXPECT_EQ(result.toLongLong(),
                      ids.value(QString::fromLatin1(step.saveAs)).toLongLong());
        }
        // Only NewId steps store their result. For Same steps, saveAs names the id to compare
        // against and stores nothing.
        if (step.expect == NewId && step.saveAs)
            ids.insert(QString::fromLatin1(step.saveAs), result);
        // OPPDATER_DWH_MED_VERDIER writes the value passed with its trailing "<v/>". For lengde
        // "12<v/>" the column reads "12". For ocmkode "533<v/>", with 411 and 533 both on the
        // event, the column reads "411/533".
        if (step.column) {
            // The column name is pasted into the SQL, and the value is cast to text. That lets a
            // bigint such as klass_hid be compared as a string with the resolved "$new" id.
            const QVariant stored = one(
                s(), SqlStatement(QStringLiteral("select %1::text from dwh_klassifikasjon_morlend "
                                                 "where objectid = :o")
                                      .arg(QString::fromLatin1(step.column)))
                         .bind(QStringLiteral("o"), m_object));
            // The expected value goes through resolve too, so "$new" stands for the new revision's
            // id.
            const QVariant want = resolve(step.value);
            EXPECT_EQ(stored.isNull(), want.isNull()) << step.column;
            if (!want.isNull()) {
                EXPECT_EQ(stored.toString(), want.toString()) << step.column;
            }
        }
    }
    // The finding, updating and removing steps check that an update or removal must name the value
    // now stored. Here the work is still open after every step, so no routine committed it.
    // TearDown's rollback discards it all.
    EXPECT_TRUE(s().hasUncommittedWork()) << "nothing was committed by the package";
}

// Relations: the reviser is the caller's person, linked once; a move event's
// place can be taken away; comments are copied to a new revision.
TEST_F(MuseumPackage, RelationsFollowTheCaller)
{
    // The notes query uses :a only in ":a = :a", which holds for any value. This lets the same
    // two-value helper serve a count that depends on :b alone.
    auto count = [&](const char *sql, qint64 a, qint64 b) {
        return id(s(), SqlStatement(QString::fromLatin1(sql))
                           .bind(QStringLiteral("a"), a)
                           .bind(QStringLiteral("b"), b));
    };
    const qint64 person = id(s(), "select objectid from person where username = 'KAV_BRUKER'");
    // The current move event is needed here, and the place it points to is taken away below.
    const qint64 move = TKavMuseumPackage::IdOrNone(
        m_package.DWH_FINNHENDELSE_FOR_OBJEKT(m_object, QStringLiteral("FLYTTING")));
    // The 'til_sted' relation runs from the place to the move, so the place is its fra_id.
    const qint64 place = id(s(), SqlStatement("select fra_id from relasjon where til_id = :m and "
                                              "typerelasjon = 'til_sted'")
                                     .bind(QStringLiteral("m"), move));
    ASSERT_GT(place, 0);
    // The revision made here has no links yet. The counts below therefore measure exactly what
    // each call adds.
    const qint64 fresh = TKavMuseumPackage::IdOrNone(m_package.NY_KLASSIFIKASJON(m_object));
    ASSERT_GT(fresh, 0);
    struct Case
    {
        std::function<void()> call;
        const char *countSql;
        qint64 a, b;
        qint64 expected;
    };
    const char *revisers = "select count(*) from relasjon where fra_id = :a and til_id = :b and "
                           "typerelasjon = 'ble klassifisert av'";
    const char *notes = "select count(*) from relasjon r join strings s on s.id = r.til_id where "
                        "r.fra_id = :b and r.typerelasjon = 'has_note' and :a = :a";
    const char *placed = "select count(*) from relasjon where fra_id = :a and til_id = :b and "
                         "typerelasjon = 'til_sted'";
    // The cases run in order. Adding the reviser twice still leaves one link. The expected number
    // of copied notes is counted from the old revision when this array is built, before any call
    // runs. After the place relation is removed, its count is 0.
    const Case cases[] = {
        {[&] { m_package.LEGGTILACTORPAAHENDELSE(fresh, QStringLiteral("ble klassifisert av")); },
         revisers, person, fresh, 1},
        {[&] { m_package.LEGGTILACTORPAAHENDELSE(fresh, QStringLiteral("ble klassifisert av")); },
         revisers, person, fresh, 1},
        {[&] {
             m_package.KOPIERHASNOTESTILHID(m_revision, fresh, QStringLiteral("hend_kommentar"),
                                            m_object);
         },
         notes, 0, fresh,
         count("select count(*) from relasjon r join strings s on s.id = r.til_id where r.fra_id "
               "= :b and r.typerelasjon = 'has_note' and :a = :a",
               0, m_revision)},
        {[&] { m_package.FJERN_RELASJON(place, move, QStringLiteral("til_sted")); }, placed, place,
         move, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.countSql);
        c.call();
        EXPECT_EQ(count(c.countSql, c.a, c.b), c.expected);
    }
    // The attribute name "x" matches no attribute, yet the call still rebuilds the row. The
    // reviser's name and the place read below come from it.
    m_package.OPPDATER_DWH(m_object, fresh, QStringLiteral("x"));
    EXPECT_EQ(one(s(), SqlStatement("select revidert_av from dwh_klassifikasjon_morlend where "
                                    "objectid = :o")
                           .bind(QStringLiteral("o"), m_object))
                  .toString(),
              QStringLiteral("Per Haugen"));
    // The warehouse place is taken from the move's 'til_sted' relation. Once that relation is gone
    // the column is NULL, not a stale id.
    EXPECT_TRUE(one(s(), SqlStatement("select mag_stedid from dwh_klassifikasjon_morlend where "
                                      "objectid = :o")
                             .bind(QStringLiteral("o"), m_object))
                    .isNull())
        << "the object lies nowhere once its place is taken away";
}

// Persons: actor kinds are found or made; a person needs a name.
TEST_F(MuseumPackage, PersonsAndActorKinds)
{
    const qint64 personKind =
        id(s(), "select actortypeid from actortyper where actortype = 'PERSON'");
    struct Case
    {
        QString kind;
        qint64 expected; // 0: a new one
    };
    // Lookup ignores case: "person" finds the same kind as "PERSON". An expected 0 marks a kind
    // that does not exist yet and must be made.
    const Case cases[] = {{QStringLiteral("PERSON"), personKind},
                          {QStringLiteral("person"), personKind},
                          {QStringLiteral("ROBOT"), 0}};
    for (const Case &c : cases) {
        const qint64 got = TKavMuseumPackage::IdOrNone(m_package.FINN_LAG_ACTORTYPES(c.kind));
        if (c.expected)
            EXPECT_EQ(got, c.expected) << c.kind.toStdString();
        else {
            // A new kind must get an id above the PERSON kind's. Asking again must return that
            // same id, not make a second one.
            EXPECT_GT(got, personKind);
            EXPECT_EQ(TKavMuseumPackage::IdOrNone(m_package.FINN_LAG_ACTORTYPES(c.kind)), got)
                << "made once";
        }
    }
    // A NULL id lets the server choose the new person's id.
    const qint64 person = TKavMuseumPackage::IdOrNone(
        m_package.NY_PERSON(QVariant(), QStringLiteral("Test Testesen"), personKind));
    ASSERT_GT(person, 0);
    // Joining the name and the kind id into one string checks both stored columns in a single
    // comparison.
    EXPECT_EQ(one(s(), SqlStatement("select navn || '/' || actortypeid from person where "
                                    "objectid = :p")
                           .bind(QStringLiteral("p"), person))
                  .toString(),
              QStringLiteral("Test Testesen/%1").arg(personKind));
    QString message;
    // An empty name is refused with the package's ORA-20004 application error, raised as P0001.
    EXPECT_EQ(sqlStateOf([&] { m_package.NY_PERSON(QVariant(), QString(), personKind); }, &message),
              QStringLiteral("P0001"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: "))) << message.toStdString();
    // Rolling back discards the kinds and the person made above. The person count taken below then
    // starts from the committed data.
    s().rollback();

    // The new person's id comes from the sequence: one a caller gives is
    // refused, and nothing is made.
    struct Given
    {
        const char *what;
        qint64 id;
    };
    // Each given id is refused: one that belongs to an object, one that belongs to a place, a
    // negative one, and one the sequence has not handed out yet. The ids are looked up while the
    // array is built.
    const Given given[] = {
        {"an object's id", m_object},
        {"a building's id", id(s(), "select min(stedid) from sted where stedstype = 'BYGNING'")},
        {"a negative id", -5},
        {"an id the sequence is yet to give", id(s(), "select last_value + 1000 from kav_id_seq")},
    };
    const QVariant persons = one(s(), SqlStatement("select count(*) from person"));
    for (const Given &g : given) {
        SCOPED_TRACE(g.what);
        message.clear();
        EXPECT_EQ(
            sqlStateOf([&] { m_package.NY_PERSON(g.id, QStringLiteral("Gitt Id"), personKind); },
                       &message),
            QStringLiteral("P0001"));
        EXPECT_TRUE(message.contains(QStringLiteral("får sin id fra databasen")))
            << message.toStdString();
        // Each refusal is rolled back before the next call, so every case starts from the same
        // state.
        s().rollback();
    }
    EXPECT_EQ(one(s(), SqlStatement("select count(*) from person")), persons);
    // Sequence values are not undone by rollback, so last_value already covers every id handed out
    // above. The next person's id must still be larger.
    const qint64 last = id(s(), "select last_value from kav_id_seq");
    const qint64 next = TKavMuseumPackage::IdOrNone(
        m_package.NY_PERSON(QVariant(), QStringLiteral("Neste Person"), personKind));
    EXPECT_GT(next, last) << "taken from the sequence";
}

// Paths of storage places, and moves through strekkoder.
TEST_F(MuseumPackage, MovesAndPaths)
{
    const qint64 building = id(s(), "select min(stedid) from sted where stedstype = 'BYGNING'");
    const qint64 box = id(s(), "select min(stedid) from sted where stedstype = 'BOKS'");
    // The test needs two different boxes, the lowest and the highest id of type BOKS. It assumes
    // the demo data has at least two.
    const qint64 otherBox = id(s(), "select max(stedid) from sted where stedstype = 'BOKS'");
    // 'del av' relations run from a place to the place that holds it. The box's shelf is therefore
    // the til_id of its relation.
    const qint64 shelf = id(s(), SqlStatement("select til_id from relasjon where fra_id = :b and "
                                              "typerelasjon = 'del av'")
                                     .bind(QStringLiteral("b"), box));
    const qint64 locality = id(s(), "select min(stedid) from sted where stedstype = 'LOKALITET'");
    // The box's path, top first, walked by hand.
    QStringList chain;
    // Each step climbs one 'del av' relation and prepends the parent, so the list ends top first.
    // The walk stops at the first place with no parent, which requires that the demo data has no
    // ring here.
    for (qint64 at = box;;) {
        const QVariant up = one(s(), SqlStatement("select til_id from relasjon where fra_id = :p "
                                                  "and typerelasjon = 'del av'")
                                         .bind(QStringLiteral("p"), at));
        if (up.isNull())
            break;
        chain.prepend(up.toString());
        at = up.toLongLong();
    }
    ASSERT_EQ(chain.size(), 7) << "building > room > area > store > unit > section > shelf";
    // The path holds the ancestors only, joined with '#' and top first, without the box itself.
    // For this box that means seven ids.
    EXPECT_EQ(m_package.FINNSTEDSTI(box).toString(), chain.join(QLatin1Char('#')));
    // A place with nothing above it has an empty path, and the routine answers NULL for it.
    EXPECT_TRUE(m_package.FINNSTEDSTI(chain.first().toLongLong()).isNull()) << "a top place";
    struct Top
    {
        qint64 place;
        const char *answer;
    };
    // The answer is text, "1" or "0". An id that is no place, such as -1, answers "0".
    for (const Top &t : {Top{chain.first().toLongLong(), "1"}, Top{box, "0"}, Top{-1, "0"}})
        EXPECT_EQ(m_package.ERTOPPSTEDNODE(t.place).toString(), QString::fromLatin1(t.answer));

    // A path that runs into a cycle in 'del av' has no top: it is refused as a
    // fault in the graph, never answered cut short. The data refuses such a
    // ring, so only the server's administrator can make one, with the
    // triggers off (a database upgraded from before may hold one); he takes it
    // away again at the end, once the test's own work is rolled back.
    TestDatabase &db = TestDatabase::shared();
    const qint64 a = db.scalar(QStringLiteral("insert into kav_museum.sted (stedtekst, stedstype) "
                                              "values ('A', 'BOKS') returning stedid"))
                         .toLongLong();
    const qint64 b = db.scalar(QStringLiteral("insert into kav_museum.sted (stedtekst, stedstype) "
                                              "values ('B', 'BOKS') returning stedid"))
                         .toLongLong();
    // The test session is rolled back first, and only then does the administrator remove the ring.
    // "set local" holds only to the end of the current transaction, so each exec that needs the
    // triggers off sets it again.
    const auto removeCycle = qScopeGuard([&] {
        s().rollback();
        db.exec(QStringLiteral("set local session_replication_role = replica; delete from "
                               "kav_museum.relasjon where fra_id in (%1, %2) and "
                               "typerelasjon = 'del av'; delete from kav_museum.sted where "
                               "stedid in (%1, %2)")
                    .arg(a)
                    .arg(b));
    });
    // The two boxes are made parents of each other, so walking up from either one never reaches a
    // top.
    db.exec(QStringLiteral("set local session_replication_role = replica; insert into "
                           "kav_museum.relasjon (fra_id, til_id, typerelasjon) "
                           "values (%1, %2, 'del av'), (%2, %1, 'del av')")
                .arg(a)
                .arg(b));
    QString cycle;
    // The ring is still in place here, so the path from A is refused with ORA-20005 rather than
    // returned.
    EXPECT_EQ(sqlStateOf([&] { m_package.FINNSTEDSTI(a); }, &cycle), QStringLiteral("P0001"));
    EXPECT_TRUE(cycle.startsWith(QStringLiteral("ORA-20005: "))) << cycle.toStdString();

    // The last flag is true when the thing moved is a place (a box or a building) and false for an
    // object. The from place must be where the thing lies now.
    auto move = [&](qint64 item, qint64 from, qint64 to, bool place) {
        ServerCall c(QStringLiteral("strekkoder"), QStringLiteral("flyttobject"));
        c.arg(QStringLiteral("i_oid"), item)
            .arg(QStringLiteral("i_frastedid"), from)
            .arg(QStringLiteral("i_tilstedid"), to)
            .arg(QStringLiteral("i_sted"), place);
        s().call(c);
    };
    // The object's current place from the warehouse row serves as the from place of its moves.
    const qint64 from = id(s(), SqlStatement("select mag_stedid from dwh_klassifikasjon_morlend "
                                             "where objectid = :o")
                                    .bind(QStringLiteral("o"), m_object));
    struct Refusal
    {
        const char *why;
        qint64 item, from, to;
        bool place;
        const char *says;
    };
    // Every case is refused with ORA-20004, and its message must contain the quoted text. The
    // cases are: a box moved onto itself, a building moved under a shelf that lies inside it, a
    // box moved into itself, an object moved onto a locality, an object moved from a box it is not
    // in, and a box moved from a building it does not lie on directly.
    const Refusal refusals[] = {
        {"a box onto itself", box, shelf, box, true, "seg selv"},
        {"a building into its own subtree", building, 0, shelf, true, "ligger i det selv"},
        {"a box into a box below it", a, 0, a, true, "seg selv"},
        {"onto a place of use", m_object, from, locality, false, "ikke et magasinsted"},
        {"from a place it no longer lies on", m_object, otherBox, box, false, "annen bruker"},
        {"a box somebody moved", box, building, otherBox, true, "annen bruker"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.why);
        QString message;
        EXPECT_EQ(sqlStateOf([&] { move(r.item, r.from, r.to, r.place); }, &message),
                  QStringLiteral("P0001"));
        EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: ")));
        EXPECT_TRUE(message.contains(QString::fromUtf8(r.says))) << message.toStdString();
    }
    // The object to another box: a new move, and its warehouse row follows.
    move(m_object, from, otherBox, false);
    // The move rebuilds the warehouse row at once, so mag_stedid names the new box without any
    // separate refresh.
    EXPECT_EQ(id(s(), SqlStatement("select mag_stedid from dwh_klassifikasjon_morlend where "
                                   "objectid = :o")
                          .bind(QStringLiteral("o"), m_object)),
              otherBox);
    // That box onto the first box's shelf: the object's path follows its box.
    const qint64 otherShelf = id(s(), SqlStatement("select til_id from relasjon where fra_id = :b "
                                                   "and typerelasjon = 'del av'")
                                          .bind(QStringLiteral("b"), otherBox));
    // Moving the box changes only its own 'del av' link. The object inside keeps its relation to
    // the box and takes on the box's new path.
    move(otherBox, otherShelf, shelf, true);
    // Both boxes now hang on the same shelf, so their paths of ancestors are identical.
    EXPECT_EQ(m_package.FINNSTEDSTI(otherBox).toString(), m_package.FINNSTEDSTI(box).toString());
    // Fields 0 to 6 of the '/'-separated placement are compared, seven in all. These are the parts
    // the two rows must now share, since both boxes sit on the same shelf. The second row is any
    // object lying in the first box.
    EXPECT_EQ(one(s(), SqlStatement("select mag_plassering from dwh_klassifikasjon_morlend where "
                                    "objectid = :o")
                           .bind(QStringLiteral("o"), m_object))
                  .toString()
                  .section(QLatin1Char('/'), 0, 6),
              one(s(), SqlStatement("select mag_plassering from dwh_klassifikasjon_morlend d "
                                    "where mag_stedid = :b limit 1")
                           .bind(QStringLiteral("b"), box))
                  .toString()
                  .section(QLatin1Char('/'), 0, 6));
}

// New boxes under a shelf, each with its barcode.
TEST_F(MuseumPackage, NewBoxesGetBarcodes)
{
    const qint64 shelf = id(s(), "select min(stedid) from sted where stedstype = 'HYLLE'");
    // Places made by the call get ids above this highest one, so the query below finds exactly the
    // new places.
    const qint64 before = id(s(), "select max(stedid) from sted");
    ServerCall c(QStringLiteral("strekkoder"), QStringLiteral("lagsteder"));
    // The type is given as "Boks" and stored as BOKS, which the first column check confirms.
    c.arg(QStringLiteral("i_antall"), 3)
        .arg(QStringLiteral("i_type"), QStringLiteral("Boks"))
        .arg(QStringLiteral("i_overordnetstedid"), shelf);
    s().call(c);
    // For each new place the query reads its text, its type, its path, and the barcode value. The
    // barcode is reached through the place's 'har hendelse' event, then its 'har strekkodeid'
    // relation, then the appellation row.
    const PgResult made = s().execute(
        SqlStatement("select s.stedtekst, s.stedstype, kav_museum_package.finnstedsti(s.stedid), "
                     "(select a.app_verdi from relasjon rh join relasjon rb on rb.fra_id = "
                     "rh.til_id and rb.typerelasjon = 'har strekkodeid' join appellation a on "
                     "a.appid = rb.til_id where rh.fra_id = s.stedid and rh.typerelasjon = "
                     "'har hendelse') from sted s where s.stedid > :b order by s.stedid")
            .bind(QStringLiteral("b"), before));
    ASSERT_EQ(made.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(made.text(row, 1), QStringLiteral("BOKS"));
        // The path's last element is the parent place, so each new box's path ends with the
        // shelf's id.
        EXPECT_TRUE(made.text(row, 2).endsWith(QString::number(shelf)));
        EXPECT_TRUE(made.text(row, 3).startsWith(QStringLiteral("KAV-")));
    }
    ServerCall bad(QStringLiteral("strekkoder"), QStringLiteral("lagsteder"));
    bad.arg(QStringLiteral("i_antall"), 1)
        .arg(QStringLiteral("i_type"), QStringLiteral("Lokalitet"))
        .arg(QStringLiteral("i_overordnetstedid"), QVariant());
    // The same routine refuses a Lokalitet with no parent place, raising P0001.
    EXPECT_EQ(sqlStateOf([&] { s().call(bad); }), QStringLiteral("P0001"));
}

// The walk up from a place reads the relations of its own path only,
// whichever join the planner would choose: the planner of a large collection
// hashed every 'del av' relation at each step of every warehouse row. Told
// here to avoid nested loops as that planner did, the walk from a box seven
// places deep still reads about one relation per place.
TEST(MuseumPackagePaths, WalkUpReadsOnlyItsOwnPath)
{
    auto session = connectedSession(TestDatabase::shared(), TestDatabase::adminUser());
    PgSession &s = *session;
    // The transaction keeps "set local" in force for the walk. It also confines
    // pg_stat_xact_user_tables to the rows read in this transaction.
    s.beginTransaction();
    // With nested loops turned off, the planner must choose some other join, as the existing
    // comment describes.
    s.execute(QStringLiteral("set local enable_nestloop = off"));
    const qint64 box = id(s, "select min(stedid) from kav_museum.sted where stedstype = 'BOKS'");
    // The query sums the rows read from relasjon by sequential scans and by index fetches in this
    // transaction.
    const SqlStatement read(
        "select seq_tup_read + coalesce(idx_tup_fetch, 0) from "
        "pg_stat_xact_user_tables where relid = 'kav_museum.relasjon'::regclass");
    const qint64 before = id(s, read);
    const qint64 places = id(s, SqlStatement("select count(*) from kav_museum_package.sti_opp(:b)")
                                    .bind(QStringLiteral("b"), box));
    const qint64 readByWalk = id(s, read) - before;
    EXPECT_EQ(places, 8) << "the box and the seven places above it";
    // The box and its seven ancestors make 8 places, so the walk may read at most 16 relation
    // rows. Hashing every 'del av' relation would read far more in any collection with many
    // places.
    EXPECT_LE(readByWalk, 2 * places);
    s.rollback();
}

// The server refuses the writing routines to users without the editing
// role (42501), whatever the client does, and nothing changes; reading stays
// open to readers.
TEST(MuseumPackageRights, OnlyTheEditingRoleWrites)
{
    TestDatabase &db = TestDatabase::shared();
    const QString outsider = QStringLiteral("kav_test_museum_utan_rolle");
    // The role is made only if it does not exist yet. The grant runs every time, so the role holds
    // kav_les and kav_skriv, and each write below must still be refused to it.
    db.exec(QStringLiteral("do $$ begin if not exists (select 1 from pg_roles where rolname = "
                           "'%1') then create role %1 login password 'mp-utan-1'; end if; end $$; "
                           "grant kav_les, kav_skriv to %1")
                .arg(outsider));
    const qint64 object =
        db.scalar(QStringLiteral("select min(objectid) from kav_museum.object")).toLongLong();
    // The administrator calls the package function directly, which gives the revision both users
    // should read back.
    const qint64 revision =
        db.scalar(QStringLiteral("select kav_museum_package.dwh_finnhendelse_for_objekt(%1, "
                                 "'KLASSIFIKASJON')")
                      .arg(object))
            .toLongLong();
    // The counts of events, relations, attributes and persons are joined into one string. Any
    // write that slips through changes this fingerprint.
    const QString graph = QStringLiteral(
        "select (select count(*) from kav_museum.hendelser) || '/' || (select count(*) from "
        "kav_museum.relasjon) || '/' || (select count(*) from kav_museum.attributter) || '/' || "
        "(select count(*) from kav_museum.person)");
    const QString before = db.scalar(graph);
    for (const auto &[user, password] :
         {std::pair{demo::kLesar, QString()}, std::pair{outsider, QStringLiteral("mp-utan-1")}}) {
        SCOPED_TRACE(user.toStdString());
        auto session = connectedSession(db, user, password);
        TKavMuseumPackage package;
        package.SetSession(session.get());
        // FINN_LAG_ACTORTYPES counts as a write because an unknown kind such as ROBOT is made.
        // lagsteder and the locking helper are called outside the package wrapper.
        const std::function<void()> writes[] = {
            [&] { package.NY_KLASSIFIKASJON(object); },
            [&] { package.LAG_ATTRIBUTT_I_HENDELSE(revision, QStringLiteral("tykkelse"), 3); },
            [&] {
                package.LEGGTILACTORPAAHENDELSE(revision, QStringLiteral("ble klassifisert av"));
            },
            [&] { package.NY_PERSON(QVariant(), QStringLiteral("Ny"), 1); },
            [&] { package.FINN_LAG_ACTORTYPES(QStringLiteral("ROBOT")); },
            [&] { package.OPPDATER_DWH(object, revision, QStringLiteral("lengde")); },
            [&] { package.FJERN_RELASJON(object, revision, QStringLiteral("har hendelse")); },
            [&] {
                ServerCall c(QStringLiteral("strekkoder"), QStringLiteral("lagsteder"));
                c.arg(QStringLiteral("i_antall"), 1)
                    .arg(QStringLiteral("i_type"), QStringLiteral("Boks"))
                    .arg(QStringLiteral("i_overordnetstedid"), QVariant());
                session->call(c);
            },
            // A helper that locks rows is not there for anybody either.
            [&] {
                session->execute(
                    QStringLiteral("select kav_museum_package.laas_objekt(%1)").arg(object));
            },
        };
        // 42501 is the server's insufficient-privilege state, so each call is refused by the
        // server's rights rather than by the package.
        for (const auto &write : writes)
            EXPECT_EQ(sqlStateOf(write), QStringLiteral("42501"));
        // Reading still works for both users and gives the same revision the administrator found.
        EXPECT_EQ(TKavMuseumPackage::IdOrNone(package.DWH_FINNHENDELSE_FOR_OBJEKT(
                      object, QStringLiteral("KLASSIFIKASJON"))),
                  revision);
        EXPECT_FALSE(package
                         .FINNSTEDSTI(db.scalar("select min(stedid) from kav_museum.sted where "
                                                "stedstype = 'BOKS'")
                                          .toLongLong())
                         .isNull());
        // Committing would make anything that got through permanent. That is why the count
        // comparison after the loop can prove that nothing changed.
        session->commit();
    }
    EXPECT_EQ(db.scalar(graph), before) << "nothing changed";
    // What a reader may call is what the viewer's reads and datasets call,
    // and the keys numbers and codes are stored and compared by, with the
    // refusal of a number's characters (pure functions of their text,
    // computed for each row anyone writes).
    auto reader = connectedSession(db, demo::kLesar);
    // The list is sorted by name and compared exactly. Granting or revoking execute on any
    // function in the two schemas changes it and fails the test.
    EXPECT_EQ(one(*reader, "select string_agg(proname, ',' order by proname) from pg_proc where "
                           "pronamespace in ('kav_museum_package'::regnamespace, "
                           "'strekkoder'::regnamespace) and has_function_privilege(oid, 'execute')")
                  .toString(),
              QStringLiteral(
                  "dwh_finnhendelse_for_objekt,dwh_finnhendelse_til_attributt,"
                  "ertoppstednode,finn_ocmtekst,finnattributtidtilhid,finnmorlendkortmediafiler,"
                  "finnstedsti,museumsnr_form,museumsnr_fremmede_tegn,museumsnr_nokkel,"
                  "museumsnr_tegn_feil,strekkode_nokkel"));
}

// Two users on one object, each on a session of his own, with a lock timeout
// on the second to show that he waits (55P03) instead of overwriting.
class MuseumPackageTwoUsers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_first = connectedSession(m_db, demo::kBruker);
        m_second = connectedSession(m_db, demo::kAdmin);
        // Only the second session has a lock timeout. Its waits therefore end after 50 ms with
        // 55P03, while the first session's waits never time out.
        m_second->execute(QStringLiteral("set lock_timeout = '50ms'"));
        m_a.SetSession(m_first.get());
        m_b.SetSession(m_second.get());
        // The first object in a place whose revision is open (a closed one
        // takes no work).
        m_object = m_db.scalar(QStringLiteral("select min(objectid) from "
                                              "kav_museum.dwh_klassifikasjon_morlend where "
                                              "avsluttet = '0' and klass_hid is not null and "
                                              "mag_stedid is not null"))
                       .toLongLong();
        // Both users work on this one revision for the rest of each test.
        m_revision = TKavMuseumPackage::IdOrNone(
            m_a.DWH_FINNHENDELSE_FOR_OBJEKT(m_object, QStringLiteral("KLASSIFIKASJON")));
    }

    // Declared first, the database copy is built before SetUp opens sessions on it and is
    // destroyed after them. The sessions are likewise declared before the packages that point at
    // them.
    TestDatabase m_db; // a copy of its own: these tests commit
    std::unique_ptr<PgSession> m_first, m_second;
    TKavMuseumPackage m_a, m_b;
    qint64 m_object = 0;
    qint64 m_revision = 0;
};

// Adding an attribute locks the event before it looks for one of the kind:
// the second user waits, and afterwards finds the first one's.
TEST_F(MuseumPackageTwoUsers, SecondAttributeOfAKindWaitsThenIsRefused)
{
    // The first user's uncommitted attribute keeps the event locked until the commit below.
    EXPECT_GT(TKavMuseumPackage::IdOrNone(
                  m_a.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("tykkelse"), 2)),
              0);
    // The second call blocks on that lock and gives up after 50 ms, instead of adding a second
    // thickness beside the first.
    EXPECT_EQ(sqlStateOf(
                  [&] { m_b.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("tykkelse"), 3); }),
              QStringLiteral("55P03"));
    m_first->commit();
    // Once the lock is released, the second call finds the committed value and answers 0 or less.
    EXPECT_LE(m_b.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("tykkelse"), 3).toLongLong(),
              0);
    // Only the first user's value "2" is stored on the event.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select string_agg(a.attributtverdi, ',') from "
                                         "kav_museum.relasjon r join kav_museum.attributter a on "
                                         "a.attributtid = r.til_id where r.fra_id = %1 and "
                                         "a.attributtnavn = 'tykkelse'")
                              .arg(m_revision)),
              QStringLiteral("2"));
}

// A viewer's unsaved change of an object's graph holds the object: another
// session's operations on it wait (and go through once it is saved).
TEST_F(MuseumPackageTwoUsers, UnsavedWorkOnAnObjectHoldsItsGraph)
{
    const qint64 box =
        m_db.scalar(
                QStringLiteral("select max(stedid) from kav_museum.sted where stedstype = 'BOKS'"))
            .toLongLong();
    const qint64 from = m_db.scalar(QStringLiteral("select mag_stedid from "
                                                   "kav_museum.dwh_klassifikasjon_morlend where "
                                                   "objectid = %1")
                                        .arg(m_object))
                            .toLongLong();
    // This uncommitted attribute is the unsaved work that holds the object.
    m_a.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("diameter"), 4);
    auto moveByB = [&] {
        ServerCall c(QStringLiteral("strekkoder"), QStringLiteral("flyttobject"));
        c.arg(QStringLiteral("i_oid"), m_object)
            .arg(QStringLiteral("i_frastedid"), from)
            .arg(QStringLiteral("i_tilstedid"), box)
            .arg(QStringLiteral("i_sted"), false);
        m_second->call(c);
    };
    // Each operation touches the held object: a new revision, a warehouse update, a copy onto the
    // same revision, and a move. Each one times out with 55P03.
    const std::function<void()> others[] = {
        [&] { m_b.NY_KLASSIFIKASJON(m_object); },
        [&] { m_b.OPPDATER_DWH(m_object, m_revision, QStringLiteral("diameter")); },
        [&] {
            m_b.KOPIERATTRIBUTTTILHID(m_revision, m_revision, QStringLiteral("maal"), m_object);
        },
        moveByB,
    };
    for (const auto &other : others)
        EXPECT_EQ(sqlStateOf(other), QStringLiteral("55P03"));
    m_first->commit();
    // After the first user commits, the move goes through with no error. The second commit then
    // makes it permanent in this test's own database copy.
    EXPECT_EQ(sqlStateOf(moveByB), QString());
    m_second->commit();
}

// An actor kind another user's work has made: the same kind asked for by
// another waits for the first user to save and is found then; work left
// unsaved longer than the wait refuses him with a text that says so.
TEST_F(MuseumPackageTwoUsers, AnActorKindAnotherUserIsMakingIsWaitedForAWhileThenRefused)
{
    const qint64 made =
        TKavMuseumPackage::IdOrNone(m_a.FINN_LAG_ACTORTYPES(QStringLiteral("Robot")));
    ASSERT_GT(made, 0);
    QString message;
    // The exception is caught directly because both the SQLSTATE and the server's own text are
    // needed. The text must name the kind as another user is making it.
    try {
        m_b.FINN_LAG_ACTORTYPES(QStringLiteral("ROBOT"));
    } catch (const DatabaseError &e) {
        message = e.sqlState() + QLatin1Char(' ') + e.message();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("55P03")) &&
                message.contains(QStringLiteral("Aktørtypen ROBOT lages av en annen bruker")))
        << message.toStdString();
    // The second session is rolled back before it asks again.
    m_second->rollback();
    qint64 found = 0;
    {
        // CallOnAThread runs the lookup on the second session in another thread, and the main
        // thread waits until that session's process is seen waiting for a lock. Only then does the
        // first user commit, so the lookup is shown to wait rather than to arrive after the
        // commit.
        CallOnAThread asked(*m_second, [&] {
            found = TKavMuseumPackage::IdOrNone(m_b.FINN_LAG_ACTORTYPES(QStringLiteral("robot")));
        });
        ASSERT_TRUE(m_db.waitUntilWaitingForALock(asked.pid()));
        m_first->commit();
        EXPECT_EQ(asked.finish(), QString()) << asked.message().toStdString();
    }
    // Asking for "robot" in lower case finds the kind made as "Robot", not a new one.
    EXPECT_EQ(found, made);
    m_second->commit();
}

// An update or removal names the value its user read; one that somebody
// changed since is refused clearly, and the other user's value stays.
TEST_F(MuseumPackageTwoUsers, ValueChangedByAnotherUserIsNotOverwritten)
{
    const qint64 attribute = TKavMuseumPackage::IdOrNone(
        m_a.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("tverrmål"), QStringLiteral("5")));
    // Committing makes "5" the value both users read.
    m_first->commit();
    // Both read "5"; the first saves "6".
    m_a.UPDATEATTRIBUTTVERDI(attribute, QStringLiteral("6"), QStringLiteral("tverrmål"), m_revision,
                             QStringLiteral("5"));
    // The first user's update named "5" as the value it read. It succeeded, so "6" is now
    // committed.
    m_first->commit();
    // The second user still names "5" in both an update and a removal. Each is refused because the
    // stored value is now "6".
    const std::function<void()> stale[] = {
        [&] {
            m_b.UPDATEATTRIBUTTVERDI(attribute, QStringLiteral("7"), QStringLiteral("tverrmål"),
                                     m_revision, QStringLiteral("5"));
        },
        [&] { m_b.FJERNATTRIBUTT(m_revision, attribute, QStringLiteral("5")); },
    };
    for (const auto &call : stale) {
        QString message;
        EXPECT_EQ(sqlStateOf(call, &message), QStringLiteral("P0001"));
        EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: Verdien er endret av en annen "
                                                      "bruker")))
            << message.toStdString();
    }
    // Nothing was changed by the refused calls. The commit only ends the second user's
    // transaction.
    m_second->commit();
    // The first user's "6" is still stored. The second user's "7" was not written.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select attributtverdi from kav_museum.attributter where "
                                         "attributtid = %1")
                              .arg(attribute)),
              QStringLiteral("6"));
    // With what is there now, the second user's removal goes through.
    m_b.FJERNATTRIBUTT(m_revision, attribute, QStringLiteral("6"));
    // After the removal that names "6", looking the attribute up by that value answers 0 or less.
    EXPECT_LE(m_b.FINNATTRIBUTTIDTILHID(m_revision, QStringLiteral("6"), QStringLiteral("tverrmål"))
                  .toLongLong(),
              0);
}

} // namespace
