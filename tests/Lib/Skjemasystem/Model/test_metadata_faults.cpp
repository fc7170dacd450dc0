// Small metadata fixtures of their own (application 77 in a database of the
// test's own): the rules of the row readers and inconsistent metadata.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Builds a small metadata fixture for application 77 in a test database of its own and checks how
// the model reads it. The fixture covers table, category, field and key rows, including the
// defaults for NULL or empty values. Each test makes its own Fixture, may edit the meta tables
// with SQL to plant broken or inconsistent rows, then builds the model with loadModel. It then
// inspects both the model and the notices gathered during the load. Broken foreign keys are left
// out with notices, while bad table types or category structures stop the build with an error.
// Field rows are read lazily, so several tests check when that read happens and that a failed read
// leaves the table unread.
constexpr int App = 77;

// Four tables (9001 X.Y, 9002 B, 9003 C, 9004 D), fields ID and NAVN on each
// (ids 9001x), categories 9101 (top) and 9102 (under 9101), one good key.
void createFixture(const TestDatabase &db)
{
    // One batch; the leading SET search_path lets the unqualified names resolve to kav_metadata.
    // Field ids are t*10+1 for ID and t*10+2 for NAVN, so table 9002 gets 90021 and 90022. The
    // ma_skjema__tabell_for_appl insert is what ties tables 9001..9004 to application 77.
    db.exec(R"(
SET search_path TO kav_metadata, public;
INSERT INTO ma_applikasjon VALUES (77, 'Test 77', NULL);
INSERT INTO ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id) VALUES
  (9101, 'K1', NULL), (9102, 'K2', 9101);
INSERT INTO skjema__tabell (tabell_id, navn, display_navn, tabell_type, primaer_nokkel_felt, kategori_id, skjema,
                            sorteringsnr, objektviser_flapp_tittel, normalisering) VALUES
  (9001, 'X.Y', NULL, 2, 'ID', NULL, NULL, NULL, NULL, 1),
  (9002, 'B', 'Bb', 1, 'ID', 9101, 'S', 5, 'Fane', 0),
  (9003, 'C', 'aa', 1, 'ID', 9101, NULL, NULL, NULL, NULL),
  (9004, 'D', 'Ab', 1, 'ID', 9102, NULL, NULL, NULL, NULL);
INSERT INTO ma_skjema__tabell_for_appl SELECT 77, tabell_id FROM skjema__tabell WHERE tabell_id BETWEEN 9001 AND 9004;
INSERT INTO skjema__felt (felt_id, tabell_id, navn, display_navn, data_type, data_lengde, er_obligatorisk,
                          bokstav_type, default_soeke_type, popup_type, sorteringsnr)
SELECT t * 10 + 1, t, 'ID', 'Id', 'NUMBER', NULL, '1', 0, 0, 0, 1 FROM generate_series(9001, 9004) t
UNION ALL
SELECT t * 10 + 2, t, 'NAVN', 'Navn', 'VARCHAR2', 100, '0', 1, 3, 2, 2 FROM generate_series(9001, 9004) t;
INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, til_tabell_id, bruk_invers, felt_par, ignorer) VALUES
  (9201, 'FK_GOOD', 9002, 9003, '1', 'ID#ID', '0');
)");
}

// Each Fixture owns a fresh TestDatabase, so SQL edits in one test never reach another; the
// constructor seeds it before any load.
struct Fixture
{
    TestDatabase db;
    Fixture() { createFixture(db); }
    // Each call opens a new connection and builds a new model for App; the returned LoadedModel
    // carries both the model and the notices of that build.
    std::shared_ptr<LoadedModel> load() { return loadModel(connectTo(db), App); }
};

} // namespace

TEST(MetaDataFixture, TableRowsAsTheyAreRead)
{
    Fixture f;
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    ASSERT_EQ(md.GetTableCount(), 4);
    EXPECT_TRUE(loaded->notices.isEmpty());

    TKavMetaData_Table *xy = md.FindTableByID(9001);
    EXPECT_EQ(xy->Schema(), "X");        // from the name when SKJEMA is NULL
    EXPECT_EQ(xy->DisplayName(), "X.Y"); // NAVN when DISPLAY_NAVN is NULL
    EXPECT_EQ(xy->ViewerTabTitle(), "Objektvisning");
    // SORTERINGSNR NULL is read as KavNoSortNumber, not as 0.
    EXPECT_EQ(xy->SortNumber(), KavNoSortNumber);
    EXPECT_EQ(xy->TableType(), TKavMetaData_Table::ttReferenceTable);
    // KATEGORI_ID NULL reads as 0, which is what the category loop at the end relies on.
    EXPECT_EQ(xy->CategoryID(), 0);
    EXPECT_TRUE(xy->Normalised());
    // The two-argument lookup takes the bare name and the schema, and the schema "x" still matches
    // "X". Without a schema only the full stored name "X.Y" matches, so "Y" alone finds nothing.
    EXPECT_EQ(md.FindTableByName("Y", "x"), xy);
    EXPECT_EQ(md.FindTableByName("X.Y"), xy);
    EXPECT_EQ(md.FindTableByName("Y"), nullptr);

    TKavMetaData_Table *b = md.FindTableByID(9002);
    EXPECT_EQ(b->GetSQLName(), "S.B");
    EXPECT_EQ(b->ViewerTabTitle(), "Fane");
    EXPECT_EQ(b->SortNumber(), 5);
    EXPECT_EQ(b->TableType(), TKavMetaData_Table::ttObjectTable);
    EXPECT_FALSE(b->Normalised());
    EXPECT_EQ(b->PrimaryKeyFieldName(), "ID");
    EXPECT_EQ(b->GetField(0)->Name(), "ID"); // the build's field order: SORTERINGSNR

    // categories: a table without KATEGORI_ID is in none; numbered tables first,
    // then the others by upper-cased display name
    TKavMetaData_TableCategory *k1 = md.FindCategoryByID(9101);
    TKavMetaData_TableCategory *k2 = md.FindCategoryByID(9102);
    ASSERT_TRUE(k1 && k2);
    ASSERT_EQ(k1->GetTableCount(), 2);
    // B has SORTERINGSNR 5 and C has none, so B comes first even though C's display name "aa"
    // sorts before "Bb".
    EXPECT_EQ(k1->GetTable(0), b);
    EXPECT_EQ(k1->GetTable(1)->TableID(), 9003);
    EXPECT_EQ(k2->ParentCategory, k1);
    EXPECT_EQ(k1->GetSubCategory(0), k2);
    EXPECT_TRUE(md.GetRootCategory()->SubCategories.contains(k1));
    // Every category is searched, not only K1 and K2, so X.Y is shown to be in no category at all.
    for (int i = 0; i < md.GetCategoryCount(); ++i)
        EXPECT_FALSE(md.GetCategory(i)->Tables.contains(xy));
}

// The texts of table and key rows come as the server stores them, in any
// alphabet, an empty text apart from a missing one where the reader says so,
// whatever type the column has (varchar, text).
TEST(MetaDataFixture, TextsOfTablesAndKeysAreReadAsStored)
{
    Fixture f;
    f.db.exec(R"(
SET search_path TO kav_metadata, public;
UPDATE skjema__tabell SET display_navn = 'Bø – «gjenstand»', beskrivelse_kort = 'Én ting  ',
       liste_query = E'select ''ø''\n  from dual', sekvens = '', objektviser_flapp_tittel = ''
 WHERE tabell_id = 9002;
UPDATE skjema__fremmed_nokkel SET display_navn = 'Nøkkel Ω', felt_par = 'ID#ID' WHERE nokkel_id = 9201;
)");
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    const TKavMetaData_Table *b = md.FindTableByID(9002);
    ASSERT_TRUE(b);
    // Non-ASCII characters such as ø, the en dash and the guillemets must survive the read
    // unchanged.
    EXPECT_EQ(b->DisplayName(), QStringLiteral("Bø – «gjenstand»"));
    // The trailing spaces are kept; the reader does not trim.
    EXPECT_EQ(b->ShortDescription(), QStringLiteral("Én ting  "));
    // The E'' literal stores a real newline and a single quote, and both come back as stored.
    EXPECT_EQ(b->ListQuery(), QStringLiteral("select 'ø'\n  from dual"));
    // An empty SEKVENS stays empty, whereas the empty tab title below is replaced by the default.
    EXPECT_TRUE(b->Sequence().isEmpty());
    EXPECT_EQ(b->ViewerTabTitle(), "Objektvisning"); // empty as missing
    EXPECT_EQ(b->Schema(), "S");
    ASSERT_EQ(md.GetForeignKeyCount(), 1);
    EXPECT_EQ(md.GetForeignKey(0)->DisplayName(), QStringLiteral("Nøkkel Ω"));
    // 'ID#ID' parses to exactly one field pair.
    EXPECT_EQ(md.GetForeignKey(0)->GetFieldPairCount(), 1);
}

TEST(MetaDataFixture, FieldValueRulesAndSearchTypes)
{
    Fixture f;
    // DEFAULT_SOEKE_TYPE 0 and 1 give 0, 2 gives 1, 3 gives 2; NULLs read as 0
    f.db.exec("UPDATE kav_metadata.skjema__felt SET default_soeke_type = 1, bokstav_type = NULL, "
              "popup_type = NULL, "
              "er_obligatorisk = NULL WHERE felt_id = 90011;"
              "UPDATE kav_metadata.skjema__felt SET default_soeke_type = 2 WHERE felt_id = 90021;");
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    // Both ID fields are updated before the load; the NAVN field 90012 keeps the fixture values 3,
    // 1 and 2.
    TKavMetaData_Field *id1 = md.FieldByID(90011, "test");
    EXPECT_EQ(id1->GetDefaultSearchType(), 0);
    EXPECT_EQ(id1->GetCharCase(), 0);
    EXPECT_EQ(id1->GetPopupType(), 0);
    // ER_OBLIGATORISK NULL reads as not mandatory.
    EXPECT_FALSE(id1->GetIsMandatory());
    EXPECT_EQ(md.FieldByID(90021, "test")->GetDefaultSearchType(), 1);
    TKavMetaData_Field *navn = md.FieldByID(90012, "test");
    EXPECT_EQ(navn->GetDefaultSearchType(), 2);
    EXPECT_EQ(navn->GetCharCase(), TKavMetaData_Field::ccUpperCase);
    EXPECT_EQ(navn->GetPopupType(), TKavMetaData_Field::ptSimple);
    EXPECT_EQ(navn->GetDataLength(), 100);
    EXPECT_EQ(navn->GetSortNumber(), 2);
}

// A bad value in a field row fails the lazy read with a clear error; the
// table is not marked read, so the next use reads again and says so again,
// and reads it once the row is mended.
TEST(MetaDataFixture, ABadFieldRowFailsEveryUseUntilItIsMended)
{
    // set is the SET clause applied to field 90022 (NAVN of table B), and message is a substring
    // the resulting error must contain.
    struct Case
    {
        const char *set;
        const char *message;
    };
    const Case cases[] = {
        {"data_type = 'GEOMETRY'", "GEOMETRY"},
        {"er_obligatorisk = 'x'", "ER_OBLIGATORISK"},
        {"bokstav_type = 5", "unknown charcase (BOKSTAV_TYPE)"},
        {"default_soeke_type = 4", "unknown default search type. (DEFAULT_SOEKE_TYPE)"},
        {"default_soeke_type = -1", "unknown default search type. (DEFAULT_SOEKE_TYPE)"},
        {"popup_type = 3", "POPUP_TYPE"},
    };
    // One database serves all cases; each iteration repairs the row at its end, so every case
    // starts from good data apart from its own change.
    Fixture f;
    auto connection = connectTo(f.db);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        f.db.exec(QStringLiteral("UPDATE kav_metadata.skjema__felt SET %1 WHERE felt_id = 90022")
                      .arg(c.set));
        // A fresh model per case, so table B's fields have not been read yet.
        auto loaded = loadModel(connection, App);
        TKavMetaData_Table *b = loaded->model->FindTableByID(9002);
        // The bad row belongs to NAVN, but using ID triggers the read of all of B's field rows, so
        // ID fails too.
        TKavMetaData_Field *id = b->FindFieldByName("ID");
        // messageOf runs the lambda and returns the thrown message, or "<no error>" when nothing
        // is thrown.
        EXPECT_TRUE(messageOf([&] { id->GetDisplayName(); }).contains(c.message));
        EXPECT_FALSE(b->FieldsLoaded());
        // Exactly one statement in this scope shows that the second use runs the field read again
        // rather than remembering the failure.
        StatementLog log;
        EXPECT_TRUE(messageOf([&] { id->GetIsMandatory(); }).contains(c.message));
        EXPECT_EQ(log.count(), 1);
        f.db.exec(
            "UPDATE kav_metadata.skjema__felt SET data_type = 'VARCHAR2', er_obligatorisk = '0', "
            "bokstav_type = 0, default_soeke_type = 0, popup_type = 0 WHERE felt_id = 90022");
        // After the repair, the same field object succeeds without rebuilding the model; ID is
        // mandatory ('1') in the fixture.
        EXPECT_TRUE(id->GetIsMandatory());
        EXPECT_TRUE(b->FieldsLoaded());
    }
}

// Metadata is maintained during working hours: a field row added after the
// model was built is skipped by the lazy read, so the table stays usable in
// every running client (its known fields read as usual).
TEST(MetaDataFixture, AFieldAddedAfterTheLogonIsSkippedByTheReadOfItsTable)
{
    Fixture f;
    auto loaded = f.load();
    // Field 90099 is inserted after the model was built, so the model holds no field object for
    // it.
    f.db.exec("INSERT INTO kav_metadata.skjema__felt (felt_id, tabell_id, navn, data_type) VALUES "
              "(90099, 9003, 'NY', 'VARCHAR2')");
    TKavMetaData_Table *c = loaded->model->FindTableByID(9003);
    // The first use of a field of C triggers the lazy read that meets the unknown row.
    EXPECT_EQ(messageOf([&] { c->GetField(0)->GetDisplayName(); }), "<no error>");
    EXPECT_TRUE(c->FieldsLoaded());
    EXPECT_EQ(c->FindFieldByName("NAVN")->GetDisplayName(), "Navn");
    // The count stays 2 because the read only fills fields the model already knows.
    EXPECT_EQ(c->GetFieldCount(), 2);
    EXPECT_EQ(c->FindFieldByID(90099), nullptr);
}

TEST(MetaDataFixture, BrokenForeignKeysAreLeftOutOneNoticeEach)
{
    Fixture f;
    // 9202 names a missing column in C, 9203 has an odd number of parts, 9204 is ignored, 9205 has
    // FELT_PAR NULL, and 9206 points to table 101, which is outside application 77.
    f.db.exec(R"(
SET search_path TO kav_metadata, public;
INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, til_tabell_id, bruk_invers, felt_par, ignorer) VALUES
  (9202, 'FK_MISSING_COLUMN', 9002, 9003, '0', 'ID#MANGLER', '0'),
  (9203, 'FK_ODD', 9002, 9004, '0', 'ID#ID#NAVN', NULL),
  (9204, 'FK_IGNORED', 9002, 9004, '0', 'ID#ID', '1'),
  (9205, 'FK_EMPTY', 9003, 9004, '0', NULL, '0'),
  (9206, 'FK_OTHER_APP', 9002, 101, '0', 'ID#OBJECTID', '0');
)");
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    QStringList names;
    for (int i = 0; i < md.GetForeignKeyCount(); ++i)
        names << md.GetForeignKey(i)->Name();
    EXPECT_EQ(names, QStringList({"FK_GOOD"}));
    TKavMetaData_ForeignKey *good = md.GetForeignKey(0);
    // FK_GOOD has BRUK_INVERS '1' in the fixture.
    EXPECT_TRUE(good->UseInverse());
    EXPECT_EQ(good->DisplayName(), "aa"); // the to-table's when it has none
    // The to-field resolves to C's ID field, 90031 = 9003*10+1.
    EXPECT_EQ(good->FieldPairs()->GetPair(0)->GetToField(), md.FieldByID(90031, "test"));

    // Only three notices: the ignored key 9204 and the key to a table outside the application are
    // dropped silently. The indexes below expect the notices in key id order: 9202, 9203, 9205.
    ASSERT_EQ(loaded->notices.size(), 3) << loaded->notices.join("\n").toStdString();
    for (const QString &n : loaded->notices)
        EXPECT_TRUE(n.startsWith(
            "Fremmednøkkel fra metadatabasen ignorert pga. problem under innlesing:\r\n\r\n"));
    EXPECT_TRUE(
        loaded->notices[0].contains("Fant ikke ToField: MANGLER i tabell: C under innlesing av "
                                    "fremmednøkkel: FK_MISSING_COLUMN med ID:9202"));
    EXPECT_TRUE(loaded->notices[1].contains("FK_ODD"));
    EXPECT_TRUE(loaded->notices[2].contains(
        "FELT_PAR er tom under innlesing av fremmednøkkel: FK_EMPTY med ID:9205"));
}

// The model lists tables and keys by name without regard to case, in the
// order of its collator, names equal but for case in the order they were
// read (tables by id): as a model that is given them one by one lists them.
TEST(MetaDataFixture, TablesAndKeysAreListedInTheOrderOfAddingThemOneByOne)
{
    Fixture f;
    // The names differ only by case ('b_2', 'B_2'), repeat exactly ('b_2' at 9011 and 9015), or
    // begin with '~' or 'Å', so the collator's order and the order of ties both matter.
    f.db.exec(R"(
SET search_path TO kav_metadata, public;
INSERT INTO skjema__tabell (tabell_id, navn, tabell_type, primaer_nokkel_felt) VALUES
  (9011, 'b_2', 1, 'ID'), (9012, 'B_2', 1, 'ID'), (9013, '~X', 1, 'ID'), (9014, 'Åse', 1, 'ID'),
  (9015, 'b_2', 1, 'ID'), (9016, 'b2', 1, 'ID'), (9017, 'a', 1, 'ID'), (9018, 'Z', 1, 'ID');
INSERT INTO ma_skjema__tabell_for_appl SELECT 77, tabell_id FROM skjema__tabell WHERE tabell_id BETWEEN 9011 AND 9018;
INSERT INTO skjema__felt (felt_id, tabell_id, navn, data_type) SELECT t * 10 + 1, t, 'ID', 'NUMBER'
  FROM generate_series(9011, 9018) t;
INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, til_tabell_id, felt_par) VALUES
  (9211, 'fk_Z', 9011, 9012, 'ID#ID'), (9212, 'FK_a', 9011, 9013, 'ID#ID'),
  (9213, 'FK~', 9011, 9014, 'ID#ID'), (9214, 'FK_Å', 9011, 9015, 'ID#ID'),
  (9215, 'FK_b2', 9011, 9016, 'ID#ID');
)");
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    EXPECT_TRUE(loaded->notices.isEmpty()) << loaded->notices.join("\n").toStdString();

    // Create gives an empty model; adding the tables in ascending id order reproduces the load's
    // read order, so equal names must end in the same places.
    std::shared_ptr<TKAVMetaData> oneByOne = TKAVMetaData::Create();
    for (const int id : {9001, 9002, 9003, 9004, 9011, 9012, 9013, 9014, 9015, 9016, 9017, 9018})
        oneByOne->AddTable(md.FindTableByID(id)->Name())->SetTableID(id);
    ASSERT_EQ(md.GetTableCount(), oneByOne->GetTableCount());
    for (int i = 0; i < md.GetTableCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(md.GetTable(i)->TableID(), oneByOne->GetTable(i)->TableID());
    }

    QStringList keys;
    for (int i = 0; i < md.GetForeignKeyCount(); ++i)
        keys << md.GetForeignKey(i)->Name();
    // The keys are added in the order the load listed them, so the one-by-one model must keep that
    // order for AddForeignKey's placement to agree with the load.
    for (const QString &name : keys)
        oneByOne->AddForeignKey(oneByOne->CreateForeignKey(name));
    ASSERT_EQ(oneByOne->GetForeignKeyCount(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(oneByOne->GetForeignKey(i)->Name(), keys.at(i));
}

// A key without field pairs (FELT_PAR NULL or blank) could not be joined
// over: kept, it made every node tree that reached it fail, and with it the
// query builder of each table around it.
TEST(MetaDataFixture, AForeignKeyWithoutFieldPairsIsLeftOutAndTreesStillGrow)
{
    Fixture f;
    f.db.exec(R"(
SET search_path TO kav_metadata, public;
INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, til_tabell_id, bruk_invers, felt_par, ignorer) VALUES
  (9205, 'FK_EMPTY', 9003, 9004, '1', NULL, '0'),
  (9208, 'FK_BLANK', 9004, 9002, '1', ' ', '0');
)");
    auto loaded = f.load();
    TKAVMetaData &md = *loaded->model;
    // Only FK_GOOD remains of the three keys.
    EXPECT_EQ(md.GetForeignKeyCount(), 1);
    ASSERT_EQ(loaded->notices.size(), 2) << loaded->notices.join("\n").toStdString();
    const QString notices = loaded->notices.join("\n");
    EXPECT_TRUE(notices.contains("FELT_PAR er tom under innlesing av fremmednøkkel: FK_EMPTY"));
    EXPECT_TRUE(notices.contains("FELT_PAR er tom under innlesing av fremmednøkkel: FK_BLANK"));

    // The query system is started before any builder is created.
    KavStartQuerySystem();
    // These are the tables at either end of the dropped keys; building their SQL must not throw.
    for (const int tableID : {9002, 9003, 9004}) {
        SCOPED_TRACE(tableID);
        EXPECT_EQ(messageOf([&] {
                      KavCreateQueryBuilder(loaded->model, md.FindTableByID(tableID))->GetSQL();
                  }),
                  "<no error>");
    }
}

TEST(MetaDataFixture, ManyBrokenForeignKeysMakeOneNotice)
{
    Fixture f;
    // Table B has no field NEI, so each of the 25 keys fails on its field pair.
    f.db.exec("INSERT INTO kav_metadata.skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, "
              "til_tabell_id, "
              "felt_par) SELECT 9300 + n, 'FK_BAD_' || n, 9002, 9003, 'NEI#ID' FROM "
              "generate_series(1, 25) n");
    auto loaded = f.load();
    EXPECT_EQ(loaded->model->GetForeignKeyCount(), 1);
    // The failures are gathered into one notice instead of 25.
    ASSERT_EQ(loaded->notices.size(), 1);
    EXPECT_TRUE(loaded->notices[0].startsWith("25 fremmednøkler fra metadatabasen ble ignorert"));
    // For 25 failed keys, the notice's closing count is 5.
    EXPECT_TRUE(loaded->notices[0].contains("… og 5 til."));
}

TEST(MetaDataFixture, AForeignKeyToATableThatIsNotThereIsLeftOut)
{
    Fixture f;
    // what an inconsistent import leaves behind: the key and the application
    // name a table whose row is gone
    f.db.exec(R"(
SET search_path TO kav_metadata, public;
ALTER TABLE skjema__fremmed_nokkel DROP CONSTRAINT skjema__fremmed_nokkel_til_tabell_id_fkey;
ALTER TABLE ma_skjema__tabell_for_appl DROP CONSTRAINT ma_skjema__tabell_for_appl_tabell_id_fkey;
INSERT INTO ma_skjema__tabell_for_appl VALUES (77, 9999);
INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, fra_tabell_id, til_tabell_id, felt_par) VALUES
  (9207, 'FK_GONE', 9002, 9999, 'ID#ID');
)");
    auto loaded = f.load();
    // The build still completes and keeps only FK_GOOD; the listed but missing table 9999 yields
    // no notice of its own here.
    EXPECT_EQ(loaded->model->GetForeignKeyCount(), 1);
    ASSERT_EQ(loaded->notices.size(), 1);
    EXPECT_TRUE(loaded->notices[0].contains(
        "Klarte ikke finne til-tabell med ID: 9999 under innlesing av fremmednøkkel: FK_GONE"));
}

TEST(MetaDataFixture, InconsistentTablesAndCategoriesStopTheBuildWithAClearError)
{
    // name labels the trace, sql breaks the fixture, and message is a substring the build error
    // must contain.
    struct Case
    {
        const char *name;
        const char *sql;
        const char *message;
    };
    // In the loop case, disabling the trigger lets K3 (under K2) become K1's parent, which closes
    // the cycle 9101 → 9103 → 9102 → 9101.
    const Case cases[] = {
        {"null table type",
         "ALTER TABLE kav_metadata.skjema__tabell DROP CONSTRAINT skjema__tabell_tabell_type_check;"
         "ALTER TABLE kav_metadata.skjema__tabell ALTER COLUMN tabell_type DROP NOT NULL;"
         "UPDATE kav_metadata.skjema__tabell SET tabell_type = NULL WHERE tabell_id = 9003",
         "Ukjent tabelltype (TABELL_TYPE=NULL) for tabellen \"C\""},
        {"unknown table type",
         "ALTER TABLE kav_metadata.skjema__tabell DROP CONSTRAINT skjema__tabell_tabell_type_check;"
         "UPDATE kav_metadata.skjema__tabell SET tabell_type = 3 WHERE tabell_id = 9003",
         "Ukjent tabelltype (TABELL_TYPE=3) for tabellen \"C\""},
        {"category loop",
         "ALTER TABLE kav_metadata.ma_skjema__tabell_kategori DISABLE TRIGGER "
         "ma_skjema__tabell_kategori_no_loop;"
         "INSERT INTO kav_metadata.ma_skjema__tabell_kategori VALUES (9103, 'K3', 9102, NULL);"
         "UPDATE kav_metadata.ma_skjema__tabell_kategori SET super_kategori_id = 9103 WHERE "
         "kategori_id = 9101",
         "ligger under seg selv"},
        {"unknown parent category",
         "ALTER TABLE kav_metadata.ma_skjema__tabell_kategori DROP CONSTRAINT "
         "ma_skjema__tabell_kategori_super_kategori_id_fkey;"
         "UPDATE kav_metadata.ma_skjema__tabell_kategori SET super_kategori_id = 9999 WHERE "
         "kategori_id = 9102",
         "Unable to find category with ID: 9999"},
        {"unknown category of a table",
         "ALTER TABLE kav_metadata.skjema__tabell DROP CONSTRAINT skjema__tabell_kategori_id_fkey;"
         "UPDATE kav_metadata.skjema__tabell SET kategori_id = 9998 WHERE tabell_id = 9004",
         "Udefinert kategory (id=9998) for tabellen \"D\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Fixture per case, because each case drops constraints or triggers of its own
        // database.
        Fixture f;
        f.db.exec(c.sql);
        const QString msg = messageOf([&] { f.load(); });
        // Every one of these faults stops the build with an error that starts with the "Intern
        // feil: " prefix.
        EXPECT_TRUE(msg.startsWith("Intern feil: ")) << msg.toStdString();
        EXPECT_TRUE(msg.contains(c.message)) << msg.toStdString();
    }
}

// The category loop check reads its own table, whatever search path the
// session that writes a category has.
TEST(MetaDataFixture, TheCategoryLoopCheckWorksWhateverTheWritersSearchPath)
{
    Fixture f;
    // The writer's search path excludes kav_metadata and the table is qualified, so the trigger
    // only works if it names its own table.
    EXPECT_NO_THROW(f.db.exec("SET search_path TO public;"
                              "INSERT INTO kav_metadata.ma_skjema__tabell_kategori "
                              "(kategori_id, navn, super_kategori_id) VALUES (9104, 'K4', 9102)"));
    std::string refused;
    try {
        // K4 lies under K2, which lies under K1, so making K4 the parent of K1 closes a loop and
        // must be refused.
        f.db.exec("SET search_path TO public;"
                  "UPDATE kav_metadata.ma_skjema__tabell_kategori SET super_kategori_id = 9104 "
                  "WHERE kategori_id = 9101");
    } catch (const std::exception &e) {
        refused = e.what();
    }
    EXPECT_NE(refused.find("kan ikke ligge under seg selv"), std::string::npos) << refused;
}

TEST(MetaDataFixture, APictureRowOfAnUnknownFieldIsSkippedWithANotice)
{
    Fixture f;
    auto loaded = f.load();
    auto connection = connectTo(f.db);
    // An ad hoc SELECT shaped like picture-field rows: one row names a field id the model lacks,
    // and one names NAVN of table 9001 (90012).
    auto rows = connection->OpenDataSet(
        "SELECT 123456 AS FELT_ID, 'PNG' AS FORMAT, 1 AS MAKS_BREDDE, 2 AS MAKS_HOYDE "
        "UNION ALL SELECT 90012, 'JPEG', 640, 480");
    // The reader is called directly after the load, and its notice goes into the same list the
    // load filled.
    loaded->model->ReadPictureFieldsFromDataset(*rows);
    ASSERT_EQ(loaded->notices.size(), 1);
    EXPECT_EQ(loaded->notices[0],
              "Feil oppstått under lesing av BildeFelt info fra metadatabasen. Fant ikke felt "
              "med ID=123456");
    TKavMetaData_ImageInfoForField *info = loaded->model->FieldByID(90012, "test")->ImageInfo();
    ASSERT_TRUE(info);
    // The row stored 'JPEG', yet the lowercase query matches.
    EXPECT_TRUE(info->HasFormat("jpeg"));
    EXPECT_EQ(info->MaxWidth, 640);
    EXPECT_EQ(info->MaxHeight, 480);
}
