// Copy set-ups: types and set-ups read from the meta tables, the XML written
// and read back (escaped), faults in stored XML, and the driver that copies
// demo rows through row duplicators as a set-up says.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Skjemasystem/CopySetup/KAV_Kopieringsoppsett.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

namespace kav {
namespace {

// The exact text of set-up 811 as stored: CRLF line ends, three spaces of indent per level and
// upper-case names with the schema. GetXML must reproduce it character for character.
const QString kStoredXML =
    QStringLiteral("<oppsett>\r\n   <tabell navn=\"FOTO\" skjema=\"KAV_MUSEUM\">\r\n"
                   "      <felt navn=\"FOTOGRAF_ID\"/>\r\n      <felt navn=\"FOTODATO\"/>\r\n"
                   "   </tabell>\r\n</oppsett>\r\n");

// Field names of one set-up table, in list order, for comparison with expected lists.
QStringList fieldNames(const TKavKopieringsoppsett_Tabell *Table)
{
    QStringList names;
    for (int i = 0; i < Table->Felter().Count(); ++i)
        names << Table->Felter().Get(i)->Field()->Name();
    return names;
}

// One connection and one loaded model serve every test in the suite.
class CopySetup : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        connection = test::connectTo(test::TestDatabase::shared());
        loaded = test::loadModel(connection, -1);
    }
    static void TearDownTestSuite()
    {
        // The model is released before the connection, the reverse of the order they were made in.
        loaded.reset();
        connection.reset();
    }
    static IKAVMetaData *model() { return loaded->model.get(); }

    // The first photo of the demo, in a dataset on the test session.
    std::unique_ptr<DataSet> photoDataSet(
        const QString &where = QStringLiteral("fotoid = (select min(fotoid) from kav_museum.foto)"))
    {
        // The dataset reads on the connection's session component. The default WHERE clause picks
        // the lowest fotoid; passing "false" gives a dataset that is open but empty.
        auto session =
            std::dynamic_pointer_cast<IKAVDatabaseConnection>(connection)->GetSessionComponent();
        auto ds = std::make_unique<DataSet>(
            session, QStringLiteral("select * from kav_museum.foto where ") + where);
        ds->setObjectName(QStringLiteral("dsetFoto"));
        ds->open();
        return ds;
    }

    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;
};

// Names match without regard to case, and % works as a wildcard, so "F%" finds 801. The injection
// text finds nothing, which shows the name is bound, not spliced into the SQL.
TEST_F(CopySetup, TypesAreFoundByNameAsAPatternWithTheNameBound)
{
    struct Case
    {
        QString name;
        int typeID;
    } cases[] = {{QStringLiteral("Foto"), 801},
                 {QStringLiteral("fOTO"), 801},
                 {QStringLiteral("F%"), 801},
                 {QStringLiteral("ukjent"), -1},
                 {QStringLiteral("x') or ('1'='1"), -1}};
    for (const Case &c : cases)
        EXPECT_EQ(Kav_FinnKopieringsoppsettType(connection, c.name, false), c.typeID)
            << c.name.toStdString();
    // With the last argument true, an unknown name throws EKavInternalError, whose place is the
    // function's name.
    try {
        Kav_FinnKopieringsoppsettType(connection, QStringLiteral("ukjent"), true);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Ukjent kopi-oppsettstype: ukjent")));
        EXPECT_EQ(e.place(), QStringLiteral("Kav_FinnKopieringsoppsettType"));
    }

    // The list starts with a stale entry, to show that filling replaces the contents instead of
    // appending: the result is the blank entry with 0, then the type's one set-up, 811.
    KavStringsWithObjects items{{QStringLiteral("gammel"), 5}};
    Kav_FillKopieringsoppsettNames(connection, 801, &items);
    EXPECT_EQ(items, (KavStringsWithObjects{{QStringLiteral("..blank.."), 0},
                                            {QStringLiteral("Fotograf og dato"), 811}}));
}

// Type 801 has a single table, FOTO, with three fields in the type's order.
TEST_F(CopySetup, ATypeListsItsTablesWithEveryFieldToBeCopied)
{
    TKavKopieringsoppsettType type(model());
    type.LoadFromDatabase(801);
    EXPECT_EQ(type.TypeID(), 801);
    EXPECT_EQ(type.Name(), QStringLiteral("Foto"));
    EXPECT_EQ(type.DefaultSetupID(), 811);
    EXPECT_TRUE(type.ShowFlattened());
    ASSERT_EQ(type.Tabeller().Count(), 1);
    const auto *photo = type.Tabeller().Get(0);
    EXPECT_EQ(photo->GetNameWithoutSchema(), QStringLiteral("FOTO"));
    EXPECT_EQ(fieldNames(photo),
              (QStringList{QStringLiteral("TITTEL"), QStringLiteral("FOTOGRAF_ID"),
                           QStringLiteral("FOTODATO")}));
    // FindByName matches the bare table name in any letter case, and gives null for a name with a
    // schema prefix.
    EXPECT_EQ(type.Tabeller().FindByName(QStringLiteral("foto")), photo);
    EXPECT_EQ(type.Tabeller().FindByName(QStringLiteral("kav_museum.foto")), nullptr)
        << "names without schema";

    try {
        // An unknown type id throws, and the message carries the id and the meta table's name.
        type.LoadFromDatabase(999);
        ADD_FAILURE();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Fant ikke oppsettType med type_id= 999 KOPI_OPPSETT__TYPE meta-tabellen."));
    }
    // AddByID with a table id the model lacks throws as well.
    EXPECT_THROW(type.Tabeller().AddByID(424242), EKavError);
}

// Type 802 lists PERSON before FOTO, in the order the meta tables give; having no default set-up
// reads as 0.
TEST_F(CopySetup, TheDemosGroupedTypeListsEachOfItsTablesWithItsFields)
{
    EXPECT_EQ(
        Kav_FinnKopieringsoppsettType(connection, QStringLiteral("Bilde med fotograf"), false),
        802);
    TKavKopieringsoppsettType type(model());
    type.LoadFromDatabase(802);
    EXPECT_FALSE(type.ShowFlattened());
    EXPECT_EQ(type.DefaultSetupID(), 0);
    ASSERT_EQ(type.Tabeller().Count(), 2);
    EXPECT_EQ(type.Tabeller().Get(0)->GetNameWithoutSchema(), QStringLiteral("PERSON"));
    EXPECT_EQ(type.Tabeller().Get(1)->GetNameWithoutSchema(), QStringLiteral("FOTO"));
    EXPECT_EQ(fieldNames(type.Tabeller().FindByName(QStringLiteral("FOTO"))),
              (QStringList{QStringLiteral("TITTEL"), QStringLiteral("FOTOGRAF_ID"),
                           QStringLiteral("FOTODATO")}));
    EXPECT_FALSE(fieldNames(type.Tabeller().Get(0)).isEmpty());
    // No set-up yet: the chooser offers only the blank entry.
    KavStringsWithObjects items;
    Kav_FillKopieringsoppsettNames(connection, 802, &items);
    EXPECT_EQ(items, (KavStringsWithObjects{{QStringLiteral("..blank.."), 0}}));
}

// Set-up 811 read from the database writes back as kStoredXML, and reading that output gives the
// same text again.
TEST_F(CopySetup, TheStoredSetUpReadsAndWritesTheSameText)
{
    TKavKopieringsoppsett setup(model(), connection);
    setup.LoadFromDatabase(811);
    EXPECT_EQ(setup.SetupID(), 811);
    EXPECT_EQ(setup.Name(), QStringLiteral("Fotograf og dato"));
    ASSERT_EQ(setup.Tabeller().Count(), 1);
    EXPECT_EQ(fieldNames(setup.Tabeller().Get(0)),
              (QStringList{QStringLiteral("FOTOGRAF_ID"), QStringLiteral("FOTODATO")}));
    EXPECT_EQ(setup.GetXML(), kStoredXML);

    TKavKopieringsoppsett copy(model(), connection);
    copy.LesFraXML(setup.GetXML());
    EXPECT_EQ(copy.GetXML(), kStoredXML);
    // Input that is only whitespace counts as an empty set-up, not as invalid XML, and it writes
    // the minimal document.
    copy.LesFraXML(QStringLiteral("  \r\n"));
    EXPECT_EQ(copy.Tabeller().Count(), 0);
    EXPECT_EQ(copy.GetXML(), QStringLiteral("<oppsett>\r\n</oppsett>\r\n"));

    // An unknown set-up id throws, and the message carries the id and the meta table's name.
    try {
        setup.LoadFromDatabase(424242);
        ADD_FAILURE();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Fant ikke oppsett med kopi_oppsett_id= 424242 "
                                              "KOPI_OPPSETT__OPPSETT meta-tabellen."));
    }
}

// Each of the first five inputs throws: malformed XML, an unknown table, a missing table name, a
// missing field name, and a DOCTYPE declaring an entity, which is refused as invalid XML.
TEST_F(CopySetup, StoredXMLWithFaultsIsRefusedOrReadPastAMissingField)
{
    struct Case
    {
        QString xml;
        QString error;
    } cases[] = {
        {QStringLiteral("<oppsett><tabell navn=\"FOTO\"></oppsett>"),
         QStringLiteral("Kopieringsoppsettet har ugyldig XML")},
        {QStringLiteral("<oppsett><tabell navn=\"FINNES_IKKE\" skjema=\"KAV_MUSEUM\"/></oppsett>"),
         QStringLiteral("Fant ikke meta-tabell: FINNES_IKKE i metabasen.")},
        {QStringLiteral("<oppsett><tabell skjema=\"KAV_MUSEUM\"/></oppsett>"),
         QStringLiteral("Manglende Tabellnavn for <Tabell> element")},
        {QStringLiteral("<oppsett><tabell navn=\"FOTO\"><felt/></tabell></oppsett>"),
         QStringLiteral("Manglende Feltnavn for <Felt> element")},
        {QStringLiteral("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><oppsett/>"),
         QStringLiteral("Kopieringsoppsettet har ugyldig XML")},
    };
    TKavKopieringsoppsett setup(model(), connection);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        try {
            setup.LesFraXML(c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const EKavError &e) {
            EXPECT_TRUE(e.message().contains(c.error)) << e.message().toStdString();
        }
    }

    // A field the model lacks is not fatal. One notice is shown and answered with 0, the rest of
    // the table is read, and the lower-case names resolve to FOTO and TITTEL.
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    setup.LesFraXML(
        QStringLiteral("<oppsett><tabell navn=\"foto\" skjema=\"kav_museum\"><felt navn=\"BORTE\"/>"
                       "<felt navn=\"tittel\"/></tabell></oppsett>"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Fant ikke meta-felt: BORTE i metabasen. Dette for tabellen: FOTO"));
    ASSERT_EQ(setup.Tabeller().Count(), 1);
    // Only TITTEL is left, because BORTE was skipped after the notice.
    EXPECT_EQ(fieldNames(setup.Tabeller().Get(0)), QStringList{QStringLiteral("TITTEL")});
}

// A table or a field named twice is refused with its name and lines, before
// anything changes: the set-up keeps what it held.
TEST_F(CopySetup, ATableOrFieldNamedTwiceIsRefusedAndTheSetUpKeptAsItWas)
{
    // Duplicates are found without regard to case, such as FOTO and foto. The message gives both
    // line numbers, and a repeated field is named as written the second time.
    struct Case
    {
        QString xml;
        QString error;
    } cases[] = {
        {QStringLiteral("<oppsett>\n<tabell navn=\"FOTO\" skjema=\"KAV_MUSEUM\"/>\n"
                        "<tabell navn=\"foto\" skjema=\"kav_museum\"><felt navn=\"TITTEL\"/>"
                        "</tabell>\n</oppsett>"),
         QStringLiteral(
             "Tabellen FOTO står to ganger i kopieringsoppsettet (linje 2 og linje 3).")},
        {QStringLiteral("<oppsett>\n<tabell navn=\"FOTO\" skjema=\"KAV_MUSEUM\">\n"
                        "<felt navn=\"TITTEL\"/>\n<felt navn=\"FOTODATO\"/>\n<felt "
                        "navn=\"tittel\"/>\n</tabell>\n</oppsett>"),
         QStringLiteral("Feltet tittel i tabellen FOTO står to ganger i kopieringsoppsettet "
                        "(linje 3 og linje 5).")},
    };
    // Loaded with the stored text first, so each refused input can be shown to leave the set-up as
    // it was.
    TKavKopieringsoppsett setup(model(), connection);
    setup.LesFraXML(kStoredXML);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        try {
            setup.LesFraXML(c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // Unchanged after every refusal; nothing was replaced before the duplicate was found.
        EXPECT_EQ(setup.GetXML(), kStoredXML);
    }
}

// Builds a model in memory, with names holding XML special characters. The tables have no schema,
// so they are written with skjema="".
TEST(CopySetupXML, NamesAreEscapedAndReadBackInOrder)
{
    auto model = TKAVMetaData::Create();
    model->SetNoticeHandler([](const QString &) {});
    TKavMetaData_Table *odd = model->AddTable(QStringLiteral("T\"<&>'"));
    TKavMetaData_Field *f1 = odd->AddField(QStringLiteral("B\"&"));
    TKavMetaData_Field *f2 = odd->AddField(QStringLiteral("A<x>"));
    TKavMetaData_Table *empty = model->AddTable(QStringLiteral("TOM"));
    // Writing and reading need no database; any services object will do.
    auto services = std::shared_ptr<IKavDBServices>(test::connectTo(test::TestDatabase::shared()));
    TKavKopieringsoppsett setup(model.get(), services);
    auto *entry = setup.Tabeller().Add(odd);
    entry->Felter().Add(entry, f1);
    entry->Felter().Add(entry, f2);
    setup.Tabeller().Add(empty);
    const QString xml = setup.GetXML();
    // In attributes, quote, <, > and & are escaped. The apostrophe stays as it is, since the
    // values are in double quotes. A table with no fields is still written, as an opening and a
    // closing tag.
    EXPECT_EQ(xml,
              QStringLiteral(
                  "<oppsett>\r\n   <tabell navn=\"T&quot;&lt;&amp;&gt;'\" skjema=\"\">\r\n"
                  "      <felt navn=\"B&quot;&amp;\"/>\r\n      <felt navn=\"A&lt;x&gt;\"/>\r\n"
                  "   </tabell>\r\n   <tabell navn=\"TOM\" skjema=\"\">\r\n   "
                  "</tabell>\r\n</oppsett>\r\n"));
    TKavKopieringsoppsett back(model.get(), services);
    back.LesFraXML(xml);
    ASSERT_EQ(back.Tabeller().Count(), 2);
    // Reading back resolves to the same table object and keeps the field order, B before A, rather
    // than sorting.
    EXPECT_EQ(back.Tabeller().Get(0)->Table(), odd);
    EXPECT_EQ(fieldNames(back.Tabeller().Get(0)),
              (QStringList{QStringLiteral("B\"&"), QStringLiteral("A<x>")}));
    EXPECT_EQ(back.Tabeller().Get(1)->Felter().Count(), 0);
    EXPECT_EQ(back.GetXML(), xml);
}

// AddItem returns the item's index: 0 for FOTO and 1 for PERSON. PERSON gets an empty dataset,
// since the set-up never copies it.
TEST_F(CopySetup, TheDriverCopiesAndPastesDemoRowsAsTheSetUpSays)
{
    auto photo = photoDataSet();
    ASSERT_FALSE(photo->isEmpty());
    const QVariant photographer = photo->fieldValue(QStringLiteral("FOTOGRAF_ID"));
    const QVariant date = photo->fieldValue(QStringLiteral("FOTODATO"));
    ASSERT_FALSE(photographer.isNull());

    TKavKopieringsoppsett_RowDuplicators driver(801, model(), connection);
    EXPECT_EQ(driver.AddItem(QStringLiteral("foto"), false, photo.get(), false), 0);
    auto others = photoDataSet(QStringLiteral("false"));
    EXPECT_EQ(driver.AddItem(QStringLiteral("PERSON"), true, others.get(), false), 1);

    // Reading the same set-up twice loads it only once, so LoadCount stays 1.
    driver.ReadFromDatasets(811);
    EXPECT_EQ(driver.LoadCount(), 1);
    EXPECT_TRUE(driver.Item(0)->Active());
    EXPECT_FALSE(driver.Item(1)->Active()) << "the set-up has no PERSON";
    driver.ReadFromDatasets(811);
    EXPECT_EQ(driver.LoadCount(), 1) << "the same set-up is loaded once";

    // Pasting inserts a row that carries exactly the set-up's fields.
    driver.WriteToDatasets();
    // Pasting starts an insert and fills only FOTOGRAF_ID and FOTODATO; TITTEL is not in the
    // set-up and stays null.
    EXPECT_EQ(photo->state(), DataSetState::Insert);
    EXPECT_EQ(photo->fieldValue(QStringLiteral("FOTOGRAF_ID")).toLongLong(),
              photographer.toLongLong());
    EXPECT_EQ(photo->fieldValue(QStringLiteral("FOTODATO")).toDate(), date.toDate());
    EXPECT_TRUE(photo->fieldByName(QStringLiteral("TITTEL"))->isNull());
    // Cancelling drops the inserted row, so the next paste starts from browse.
    photo->cancel();

    // A set-up in use without being saved replaces the stored one until forgotten.
    TKavKopieringsoppsett onlyDate(model(), connection);
    // A copy of 811 with only FOTODATO, offered as unsaved; ForgetSetup makes the next read load
    // again, so the count becomes 2.
    onlyDate.LoadFromDatabase(811);
    auto *entry = onlyDate.Tabeller().Get(0);
    entry->Felter().Clear();
    entry->Felter().Add(entry, entry->Table()->FindFieldByName(QStringLiteral("FOTODATO")));
    KavKopieringsoppsett_RememberUnsaved(onlyDate);
    driver.ForgetSetup();
    driver.ReadFromDatasets(811);
    EXPECT_EQ(driver.LoadCount(), 2);
    driver.WriteToDatasets();
    // The photographer is null now, since the unsaved set-up in use leaves it out.
    EXPECT_TRUE(photo->fieldByName(QStringLiteral("FOTOGRAF_ID"))->isNull());
    EXPECT_EQ(photo->fieldValue(QStringLiteral("FOTODATO")).toDate(), date.toDate());
    photo->cancel();
    // Once the unsaved copy is forgotten, refreshing reads the stored set-up again, with its two
    // fields.
    KavKopieringsoppsett_ForgetUnsaved(connection, 811);
    EXPECT_FALSE(KavKopieringsoppsett_HasUnsaved(connection, 811));
    driver.RefreshRowDuplicators(811);
    EXPECT_EQ(driver.Setup().Tabeller().Get(0)->Felter().Count(), 2);

    // An entry without fields keeps the item active with nothing to copy.
    onlyDate.Tabeller().Get(0)->Felter().Clear();
    KavKopieringsoppsett_RememberUnsaved(onlyDate);
    driver.RefreshRowDuplicators(811);
    EXPECT_TRUE(driver.Item(0)->Active());
    driver.ReadFromDatasets(811);
    // With no fields to copy, WriteTo returns 0 and starts no insert, so the dataset stays in
    // browse.
    EXPECT_EQ(driver.Item(0)->RowDuplicator()->WriteTo(photo.get()), 0);
    EXPECT_EQ(photo->state(), DataSetState::Browse);
    // Forgotten so that later tests see the stored set-up.
    KavKopieringsoppsett_ForgetUnsaved(connection, 811);
}

} // namespace
} // namespace kav
