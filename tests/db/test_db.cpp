// The server side of db/: the meta tables, the demo collection, the metadata
// that describes it, the consistency check and the collection generator.
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

using kav::test::TestDatabase;

namespace {

// Counts the rows of any complete select by wrapping it as a subquery, e.g. "select 1 from x"
// becomes "select count(*) from (select 1 from x) q". The text must have no trailing semicolon,
// and a result that is not a number reads as 0 through toInt.
int count(const TestDatabase &db, const QString &sql)
{
    return db.scalar(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") q"))
        .toInt();
}

// Every problem the server-side check reports, one per line.
QString problems(const TestDatabase &db)
{
    // string_agg gives NULL when the check returns no rows; the tests expect that to read as an
    // empty QString.
    return db.scalar(
        QStringLiteral("select string_agg(p, E'\\n') from kav_metadata.metadata_problems() p"));
}

// One consistency rule: name labels the test case through PrintTo, and violations is a select
// whose rows, counted by count(), must number zero.
struct Rule
{
    const char *name;
    const char *violations; // rows that break the rule
};

// The rules are checked here with queries of their own, independent of the
// server's check, so a fault in that check does not hide a broken row.
const Rule kConsistencyRules[] = {
    {"every meta table exists",
     "select t.tabell_id from kav_metadata.skjema__tabell t where not exists ("
     " select 1 from information_schema.tables i"
     " where i.table_schema = lower(t.skjema) and i.table_name = lower(t.navn))"},
    {"every field names an existing column",
     "select f.felt_id from kav_metadata.skjema__felt f join kav_metadata.skjema__tabell t using "
     "(tabell_id)"
     " where not exists (select 1 from information_schema.columns c where c.table_schema = "
     "lower(t.skjema)"
     " and c.table_name = lower(t.navn) and c.column_name = lower(f.navn))"},
    {"every key column is a described field",
     "select t.tabell_id from kav_metadata.skjema__tabell t where not exists ("
     " select 1 from kav_metadata.skjema__felt f where f.tabell_id = t.tabell_id and f.navn = "
     "t.primaer_nokkel_felt)"},
    {"every described base table has its key field as one-column primary key",
     "select t.tabell_id from kav_metadata.skjema__tabell t"
     " join information_schema.tables i on i.table_schema = lower(t.skjema) and i.table_name = "
     "lower(t.navn)"
     " where i.table_type = 'BASE TABLE' and not exists ("
     "  select 1 from information_schema.table_constraints tc"
     "  join information_schema.key_column_usage k on k.constraint_name = tc.constraint_name"
     "   and k.constraint_schema = tc.constraint_schema"
     "  where tc.table_schema = i.table_schema and tc.table_name = i.table_name"
     "   and tc.constraint_type = 'PRIMARY KEY' and k.column_name = lower(t.primaer_nokkel_felt)"
     "   and (select count(*) from information_schema.key_column_usage k2"
     "        where k2.constraint_name = tc.constraint_name and k2.constraint_schema = "
     "tc.constraint_schema) = 1)"},
    {"foreign keys pair fields of their two tables",
     "select k.nokkel_id from kav_metadata.skjema__fremmed_nokkel k"
     " cross join lateral unnest(string_to_array(k.felt_par, '#')) with ordinality as p(navn, nr)"
     " where not exists (select 1 from kav_metadata.skjema__felt f"
     "  where f.tabell_id = case when p.nr % 2 = 1 then k.fra_tabell_id else k.til_tabell_id end"
     "  and f.navn = p.navn)"
     " or array_length(string_to_array(k.felt_par, '#'), 1) % 2 <> 0"},
    {"foreign-key columns exist in the database",
     "select k.nokkel_id from kav_metadata.skjema__fremmed_nokkel k"
     " cross join lateral unnest(string_to_array(k.felt_par, '#')) with ordinality as p(navn, nr)"
     " join kav_metadata.skjema__tabell t"
     "  on t.tabell_id = case when p.nr % 2 = 1 then k.fra_tabell_id else k.til_tabell_id end"
     " where not exists (select 1 from information_schema.columns c where c.table_schema = "
     "lower(t.skjema)"
     "  and c.table_name = lower(t.navn) and c.column_name = lower(p.navn))"},
    {"categories are free of loops",
     "with recursive opp(start, node, steg) as ("
     " select kategori_id, super_kategori_id, 1 from kav_metadata.ma_skjema__tabell_kategori"
     " union all select opp.start, k.super_kategori_id, opp.steg + 1 from opp"
     " join kav_metadata.ma_skjema__tabell_kategori k on k.kategori_id = opp.node where opp.steg < "
     "50)"
     " select start from opp where node = start or steg >= 50"},
    {"tree images are graphic symbols",
     "select n.nodetype_id from kav_metadata.tre__nodetype n where n.bilde_navn is not null"
     " and not exists (select 1 from kav_metadata.kav__image i where i.name = n.bilde_navn)"},
    {"both icon formats exist",
     "select f from (values ('16x16'), ('32x32')) v(f)"
     " where not exists (select 1 from kav_metadata.kav__image_format where name = v.f)"},
};

// googletest finds this through argument-dependent lookup, since it sits in the same namespace as
// Rule, so a failing case prints the rule's name instead of the struct's bytes.
void PrintTo(const Rule &r, std::ostream *os)
{
    *os << r.name;
}

// Parameterised over the rules; each instance runs the test below once.
class Consistency : public ::testing::TestWithParam<Rule>
{};

// In the foreign-key rules, felt_par is split on '#'. Pieces at odd positions are fields of
// fra_tabell and those at even positions are fields of til_tabell, so "A#B" pairs A with B, and an
// odd number of pieces is a violation in itself. The loop rule walks up from each category for at
// most 50 steps and reports any category that comes back to itself or reaches 50.
TEST_P(Consistency, NoRowBreaksTheRule)
{
    const auto &db = TestDatabase::shared();
    // The rule's name follows the failure message, so the broken rule can be read without looking
    // up the parameter index.
    EXPECT_EQ(count(db, QString::fromUtf8(GetParam().violations)), 0) << GetParam().name;
}

// One case per entry of the array, so a new rule needs only a new entry.
INSTANTIATE_TEST_SUITE_P(Metadata, Consistency, ::testing::ValuesIn(kConsistencyRules));

// The server's own check, run on the unchanged shared database, must report nothing, in addition
// to the independent queries above.
TEST(Metadata, ServerCheckFindsNothingInTheDemo)
{
    EXPECT_EQ(problems(TestDatabase::shared()), QString());
}

// One deliberate break of the metadata, with a fragment of what the server check must then report;
// the fragment is matched as a substring.
struct Breakage
{
    const char *name;
    const char *statement; // breaks the metadata
    const char *report;    // a piece of the line the check must report
};

const Breakage kBreakages[] = {
    {"field on a missing column",
     "insert into kav_metadata.skjema__felt (tabell_id, navn, display_navn, data_type)"
     " values (111, 'FINNES_IKKE', 'X', 'VARCHAR2')",
     "FINNES_IKKE): kolonnen finnes ikke"},
    {"field whose type does not fit",
     "update kav_metadata.skjema__felt set data_type = 'DATE' where tabell_id = 111 and navn = "
     "'STEDTEKST'",
     "datatypen DATE passer ikke"},
    {"odd field pairs",
     "update kav_metadata.skjema__fremmed_nokkel set felt_par = 'A#B#C' where nokkel_id = 202",
     "FELT_PAR \"A#B#C\" er ikke par av felt"},
    {"key on an undescribed field",
     "update kav_metadata.skjema__fremmed_nokkel set felt_par = 'OBJECTTYPEID#OBJECTTYPE_ID' where "
     "nokkel_id = 202",
     "OBJECTTYPE_ID er ikke et felt i OBJECTTYPER"},
    {"table that does not exist",
     "insert into kav_metadata.skjema__tabell (tabell_id, navn, skjema, primaer_nokkel_felt)"
     " values (999, 'BORTE', 'KAV_MUSEUM', 'ID')",
     "Tabell 999 (BORTE): finnes ikke i databasen"},
    {"missing sequence",
     "update kav_metadata.skjema__tabell set sekvens = 'KAV_MUSEUM.BORTE_SEQ' where tabell_id = "
     "111",
     "sekvensen KAV_MUSEUM.BORTE_SEQ finnes ikke"},
    {"key field that is not the primary key",
     "update kav_metadata.skjema__tabell set primaer_nokkel_felt = 'STEDTEKST' where tabell_id = "
     "111",
     "STEDTEKST er ikke tabellens primærnøkkel"},
    {"unknown tree image",
     "update kav_metadata.tre__nodetype set bilde_navn = 'Ukjent' where nodetype_id = 302",
     "bildet Ukjent finnes ikke"},
    {"tree query that does not compile",
     "update kav_metadata.tre__barn_for_nodetype set har_barn_query = 'select fra kav_museum.sted'"
     " where barn_for_nodetype_id = 402",
     "Trerelasjon 402: HAR_BARN_QUERY kan ikke kjøres"},
    {"unbalanced tree markup",
     "update kav_metadata.tre__barn_for_nodetype set barn_query = barn_query || ' [%%' where "
     "barn_for_nodetype_id = 401",
     "Trerelasjon 401: BARN_QUERY har ubalansert"},
    {"operation flag that is no truth value",
     "update kav_metadata.skjema__operasjon set er_drastisk = NULL where operasjon_id = 501",
     "ER_DRASTISK er ikke en sannhetsverdi"},
    {"layout naming an unknown field",
     "update kav_metadata.skjema__felt_oppsett"
     " set felt_oppsett_innhold = replace(felt_oppsett_innhold, 'Fields>', 'Fields><Field ID=\"1\" "
     "Node=\"1\"/>')"
     " where felt_oppsett_id = 601",
     "Field med ukjent ID 1"},
    {"copy set-up naming an unknown field",
     "update kav_metadata.kopi_oppsett__oppsett"
     " set kopi_oppsett_innhold = replace(kopi_oppsett_innhold, 'FOTODATO', 'OPPTAKSDATO')",
     "ukjent felt FOTO.OPPTAKSDATO"},
    {"report that does not compile",
     "update kav_metadata.rapport__rapport set implementasjon = 'select * from borte' where "
     "rapportnavn = 'GJENSTANDSLISTE'",
     "Rapport GJENSTANDSLISTE: IMPLEMENTASJON kan ikke kjøres"},
};

// Labels each case by its name in googletest output.
void PrintTo(const Breakage &b, std::ostream *os)
{
    *os << b.name;
}

class ServerCheck : public ::testing::TestWithParam<Breakage>
{};

TEST_P(ServerCheck, ReportsTheBrokenRow)
{
    // The change stays in a transaction that is never committed.
    const auto &db = TestDatabase::shared();
    // The statement and the check run in one call after begin, so the check sees the uncommitted
    // change; the test reads the aggregated report as the call's result.
    const QString reported = db.scalar(
        QStringLiteral("begin; ") + QString::fromUtf8(GetParam().statement) +
        QStringLiteral("; select string_agg(p, E'\\n') from kav_metadata.metadata_problems() p"));
    // A substring match, so other problems reported alongside, or wording around the fragment, do
    // not fail the case; the whole report is printed on failure.
    EXPECT_TRUE(reported.contains(QString::fromUtf8(GetParam().report)))
        << GetParam().name << "\nreported:\n"
        << reported.toStdString();
}

// One case per deliberate break.
INSTANTIATE_TEST_SUITE_P(Metadata, ServerCheck, ::testing::ValuesIn(kBreakages));

TEST(Metadata, CategoryCannotBecomeItsOwnAncestor)
{
    const auto &db = TestDatabase::shared();
    // 11 lies under 1; putting 1 under 11 would close a loop.
    EXPECT_THROW(
        db.exec("begin; update kav_metadata.ma_skjema__tabell_kategori set super_kategori_id = 11"
                " where kategori_id = 1"),
        std::runtime_error);
    // A category made its own parent is refused as well; both statements must raise a server
    // error, which exec surfaces as std::runtime_error.
    EXPECT_THROW(
        db.exec("begin; update kav_metadata.ma_skjema__tabell_kategori set super_kategori_id = 1"
                " where kategori_id = 1"),
        std::runtime_error);
}

// A lower bound on how much of something the demo holds: sql selects one row per item, and atLeast
// is the minimum count.
struct Amount
{
    const char *what;
    const char *sql;
    int atLeast;
};

const Amount kAmounts[] = {
    {"objects", "select 1 from kav_museum.object", 3000},
    {"objects of the main kind",
     "select 1 from kav_museum.object o join kav_museum.objecttyper t using (objecttypeid)"
     " where t.objecttype = 'morlendgjenstand'",
     2500},
    {"storage revisions",
     "select 1 from kav_museum.hendelser where hendelsetype = 'KLASSIFIKASJON'", 3000},
    {"identifier assignments",
     "select 1 from kav_museum.hendelser where hendelsetype = 'IDENTIFIERASSIGNMENT'", 3000},
    {"moves", "select 1 from kav_museum.hendelser where hendelsetype = 'FLYTTING'", 3000},
    {"closed revisions",
     "select 1 from kav_museum.hendelser where hendelsetype = 'KLASSIFIKASJON' and avsluttet = '1'",
     500},
    {"open revisions",
     "select 1 from kav_museum.hendelser where hendelsetype = 'KLASSIFIKASJON' and avsluttet = '0'",
     500},
    {"attributes", "select 1 from kav_museum.attributter", 15000},
    {"distinct object terms",
     "select distinct attributtverdi from kav_museum.attributter where attributtnavn = "
     "'gjenstandsterm'",
     40},
    {"material relations", "select 1 from kav_museum.relasjon where typerelasjon = 'har materiale'",
     3000},
    {"museum numbers shared by two objects",
     "select museumsnr from kav_museum.appelations group by museumsnr having count(*) = 2", 500},
    {"persons", "select 1 from kav_museum.person", 20},
    {"places of use", "select 1 from kav_museum.v_app_objekt_gyldig_sted", 500},
    {"photos with an image", "select 1 from kav_museum.foto where length(bilde) > 0", 100},
    {"literature records", "select 1 from kav_museum.v_bibliografi where forfattar_tittel <> ''",
     10},
    {"warehouse rows", "select 1 from kav_museum.dwh_klassifikasjon_morlend", 3000},
    {"tables of the default application",
     "select 1 from kav_metadata.ma_skjema__tabell_for_appl where applikasjon_id = -1", 25},
    {"tables of the named application",
     "select 1 from kav_metadata.ma_skjema__tabell_for_appl where applikasjon_id = 1", 10},
    {"reference tables", "select 1 from kav_metadata.ma_skjema__tabell where tabell_type = 2", 8},
    {"fields", "select 1 from kav_metadata.skjema__felt", 120},
    {"foreign keys followed backwards",
     "select 1 from kav_metadata.skjema__fremmed_nokkel where bruk_invers = '1'", 15},
    {"sub-categories",
     "select 1 from kav_metadata.ma_skjema__tabell_kategori where super_kategori_id is not null",
     5},
    {"picture fields", "select 1 from kav_metadata.skjema__bilde_felt", 1},
    {"tables with both icons",
     "select 1 from kav_metadata.skjema__tabell where ikon_lite is not null and ikon_stort is not "
     "null",
     3},
    {"tree relations", "select 1 from kav_metadata.tre__barn_for_nodetype", 4},
    {"operations", "select 1 from kav_metadata.skjema__operasjon", 3},
    {"reports", "select 1 from kav_metadata.rapport__rapport_objekttype", 2},
};

// Labels each case by what is counted.
void PrintTo(const Amount &a, std::ostream *os)
{
    *os << a.what;
}

class DemoContent : public ::testing::TestWithParam<Amount>
{};

TEST_P(DemoContent, IsNotTrivial)
{
    // Only a minimum is checked, so adding demo data never breaks these cases.
    EXPECT_GE(count(TestDatabase::shared(), QString::fromUtf8(GetParam().sql)), GetParam().atLeast)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoContent, ::testing::ValuesIn(kAmounts));

// Each box lies, through 'del av' relations, in a shelf, section, shelf unit,
// store, area, room and building, in that order.
TEST(Storage, EveryBoxHasTheWholeHierarchyAbove)
{
    const auto &db = TestDatabase::shared();
    const int boxes = count(db, "select 1 from kav_museum.sted where stedstype = 'BOKS'");
    // More than 100 boxes are required, so the path check below covers a real amount of data.
    ASSERT_GT(boxes, 100);
    // Starting at each box, the recursion follows 'del av' to the parent and prepends the parent's
    // type, so the path reads from the top down. Only boxes whose path is exactly these eight
    // types are counted; a box with a level too many or too few never matches, and a box reaching
    // the full path twice would be counted twice, which also breaks the equality.
    const int complete =
        count(db, "with recursive opp(boks, node, sti) as ("
                  " select stedid, stedid, array[stedstype::text] from kav_museum.sted where "
                  "stedstype = 'BOKS'"
                  " union all"
                  " select opp.boks, r.til_id, s.stedstype || opp.sti from opp"
                  " join kav_museum.relasjon r on r.fra_id = opp.node and r.typerelasjon = 'del av'"
                  " join kav_museum.sted s on s.stedid = r.til_id)"
                  " select boks from opp where sti = "
                  "array['BYGNING','ROM','OMRAADE','MAGASIN','REOL','SEKSJON','HYLLE','BOKS']");
    EXPECT_EQ(complete, boxes);
}

// The latest move of an object puts it in a box or on a shelf, and the
// warehouse row and the storage tree agree on where.
TEST(Storage, EveryObjectIsPlacedWhereTheWarehouseSays)
{
    const auto &db = TestDatabase::shared();
    const int objects = count(db, "select 1 from kav_museum.object");
    // For each object's 'har hendelse' relations, only the move with the highest hid is taken. Its
    // 'til_sted' place must be a box or a shelf, and the warehouse row must name that same place;
    // the number of such rows must equal the number of objects.
    const int placed = count(
        db,
        "select o.fra_id from kav_museum.relasjon o"
        " join kav_museum.hendelser h on h.hid = o.til_id and h.hendelsetype = 'FLYTTING'"
        " join kav_museum.relasjon p on p.til_id = h.hid and p.typerelasjon = 'til_sted'"
        " join kav_museum.sted s on s.stedid = p.fra_id and s.stedstype in ('BOKS', 'HYLLE')"
        " join kav_museum.dwh_klassifikasjon_morlend d on d.objectid = o.fra_id and d.mag_stedid = "
        "s.stedid"
        " where o.typerelasjon = 'har hendelse'"
        " and h.hid = (select max(x.til_id) from kav_museum.relasjon x join kav_museum.hendelser y"
        "  on y.hid = x.til_id and y.hendelsetype = 'FLYTTING' where x.fra_id = o.fra_id)");
    EXPECT_EQ(placed, objects);

    // The tree's child query of a place lists exactly the objects placed there.
    const QString place = db.scalar("select mag_stedid from kav_museum.dwh_klassifikasjon_morlend "
                                    "group by 1 order by count(*) desc, 1 limit 1");
    // Tree relation 404's child query is made runnable by dropping every [%%...%%] section with a
    // non-greedy match and putting the place id where [%ParentID%] stands; its rows are then
    // counted.
    const QString query = db.scalar(
        "select replace(regexp_replace(barn_query, '\\[%%.*?%%\\]', '', 'g'), '[%ParentID%]', '" +
        place +
        "')"
        " from kav_metadata.tre__barn_for_nodetype where barn_for_nodetype_id = 404");
    EXPECT_EQ(count(db, query),
              count(db, "select 1 from kav_museum.dwh_klassifikasjon_morlend where mag_stedid = " +
                            place));
}

TEST(Storage, EveryObjectHasOneMuseumNumberAndOneRevision)
{
    const auto &db = TestDatabase::shared();
    // Counts objects with anything other than exactly one museum number reached through an
    // identifier assignment, or other than exactly one classification; none may exist.
    EXPECT_EQ(
        count(
            db,
            "select o.objectid from kav_museum.object o where 1 <> ("
            " select count(*) from kav_museum.relasjon r"
            " join kav_museum.hendelser h on h.hid = r.til_id and h.hendelsetype = "
            "'IDENTIFIERASSIGNMENT'"
            " join kav_museum.relasjon m on m.fra_id = h.hid and m.typerelasjon = 'har "
            "museumsnummer'"
            " where r.fra_id = o.objectid and r.typerelasjon = 'har hendelse')"
            " or 1 <> (select count(*) from kav_museum.relasjon r"
            " join kav_museum.hendelser h on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON'"
            " where r.fra_id = o.objectid and r.typerelasjon = 'har hendelse')"),
        0);
}

// Counts that grow with every generated object.
QString shape(const TestDatabase &db)
{
    // Six counts joined by spaces, each expected to grow by exactly one per generated object.
    return db.scalar(
        "select concat_ws(' ',"
        " (select count(*) from kav_museum.object),"
        " (select count(*) from kav_museum.dwh_klassifikasjon_morlend),"
        " (select count(*) from kav_museum.hendelser where hendelsetype = 'KLASSIFIKASJON'),"
        " (select count(*) from kav_museum.hendelser where hendelsetype = 'IDENTIFIERASSIGNMENT'),"
        " (select count(*) from kav_museum.appelations),"
        " (select count(*) from kav_museum.time_primitive))");
}

// Adds n to each count in a shape text, e.g. six counts of 3000 grown by 500 give six counts of
// 3500; each token is read with toLongLong.
QString grownBy(const QString &before, int n)
{
    QStringList out;
    for (const QString &v : before.split(' '))
        out << QString::number(v.toLongLong() + n);
    return out.join(' ');
}

TEST(Generator, AddsTheRequestedNumberOfObjectsInTheSameShape)
{
    // Uses its own TestDatabase rather than the shared one, since generating writes rows.
    TestDatabase db;
    const QString before = shape(db);
    const int attributes = count(db, "select 1 from kav_museum.attributter");
    // The generator returns the number of objects it added, read back as text.
    EXPECT_EQ(db.scalar("select kav_museum.generate_collection(500)"), "500");
    EXPECT_EQ(shape(db), grownBy(before, 500));
    // More than five new attributes per generated object, on average.
    EXPECT_GT(count(db, "select 1 from kav_museum.attributter") - attributes, 500 * 5);
    // The server check still finds nothing after generating.
    EXPECT_EQ(problems(db), QString());

    // A second run adds to the first without clashing ids or museum numbers.
    EXPECT_EQ(db.scalar("select kav_museum.generate_collection(300)"), "300");
    // The two runs together grow each count by 800.
    EXPECT_EQ(shape(db), grownBy(before, 800));
    // No pair of museum number and unr appears twice across the two runs.
    EXPECT_EQ(
        count(
            db,
            "select museumsnr, unr from kav_museum.appelations group by 1, 2 having count(*) > 1"),
        0);
}

TEST(Generator, WithoutSuperuserRightsKeepsTheForeignKeysChecked)
{
    TestDatabase db;
    const QString before = shape(db);
    // set role kav_admin drops superuser rights for the call, so is_superuser reads off; the
    // result joins that setting and the generated count, e.g. "off 40".
    EXPECT_EQ(db.scalar("set role kav_admin; select current_setting('is_superuser') || ' '"
                        " || kav_museum.generate_collection(40)"),
              "off 40");
    EXPECT_EQ(shape(db), grownBy(before, 40));
}

TEST(Generator, IsDeterministic)
{
    // Two separate databases, each generating 100 objects from the same start.
    TestDatabase a;
    TestDatabase b;
    // An md5 over every warehouse row in objectid order; equal digests mean both runs produced the
    // same rows.
    const char *digest = "select md5(string_agg(d::text, '|' order by objectid)) from "
                         "kav_museum.dwh_klassifikasjon_morlend d";
    a.exec("select kav_museum.generate_collection(100)");
    b.exec("select kav_museum.generate_collection(100)");
    EXPECT_EQ(a.scalar(digest), b.scalar(digest));
}

TEST(Generator, RefusesANegativeCountAndAddsNothingForZero)
{
    const auto &db = TestDatabase::shared();
    // A negative count raises a server error, while zero returns 0; both calls start with begin on
    // the shared database.
    EXPECT_THROW(db.exec("begin; select kav_museum.generate_collection(-1)"), std::runtime_error);
    EXPECT_EQ(db.scalar("begin; select kav_museum.generate_collection(0)"), "0");
}

} // namespace
