// The model's lookups and rules on models built in memory (no server).

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::messageOf;

namespace {

// A table of the model whose fields count as read (nothing asks the server).
TKavMetaData_Table *addTable(TKAVMetaData &md, const QString &name, int id,
                             const QString &schema = QString())
{
    // The display name is set to the raw name, so output built from display names matches the
    // names used in the tests. The schema defaults to empty, which gives a table with no schema
    // prefix.
    TKavMetaData_Table *t = md.AddTable(name);
    t->SetTableID(id);
    t->SetDisplayName(name);
    t->SetSchema(schema);
    t->SetFieldsLoaded(true);
    return t;
}

// The display name is the lower-cased name (NAVN shows as navn), which is what the marker checks
// below compare against. The type defaults to VARCHAR2.
TKavMetaData_Field *addField(TKavMetaData_Table *t, const QString &name, int id,
                             const QString &type = "VARCHAR2")
{
    TKavMetaData_Field *f = t->AddField(name);
    f->SetFieldID(id);
    f->SetDisplayName(name.toLower());
    f->SetDataType(type);
    return f;
}

// Each key built here has exactly one field pair. Its from and to tables are the two fields' own
// tables.
TKavMetaData_ForeignKey *addKey(TKAVMetaData &md, const QString &name, int id,
                                TKavMetaData_Field *from, TKavMetaData_Field *to,
                                bool inverse = false)
{
    auto key = md.CreateForeignKey(name);
    key->SetForeignKeyID(id);
    key->SetFromTable(from->Table());
    key->SetToTable(to->Table());
    key->SetUseInverse(inverse);
    key->AddFieldPair(from, to);
    // The new key is moved into the model, and callers keep the pointer that AddForeignKey
    // returns.
    return md.AddForeignKey(std::move(key));
}

} // namespace

// The tables are added out of order to show that the model sorts them as they come in, ignoring
// case. Ærfugl sorts after all the ASCII names.
TEST(MetaDataModel, TablesAreKeptInNameOrderWithoutRegardToCase)
{
    auto md = TKAVMetaData::Create();
    addTable(*md, "gamma", 3);
    addTable(*md, "Alfa", 1);
    addTable(*md, "BETA", 2);
    addTable(*md, "Ærfugl", 4);
    QStringList names;
    for (int i = 0; i < md->GetTableCount(); ++i)
        names << md->GetTable(i)->Name();
    EXPECT_EQ(names, QStringList({"Alfa", "BETA", "gamma", "Ærfugl"}));

    // The list starts with one entry. GetTableList appends the four tables after it and returns
    // only the number it added, so the first table lands at index 1.
    TKavTableList list{{"x", nullptr}};
    EXPECT_EQ(md->GetTableList(&list), 4);
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[1].second, md->GetTable(0));
    EXPECT_EQ(md->FindTableByID(2)->Name(), "BETA");
    // An unknown ID gives null, not an error.
    EXPECT_EQ(md->FindTableByID(99), nullptr);
}

TEST(MetaDataModel, NamesDifferingOnlyInCaseAreNotUnique)
{
    auto md = TKAVMetaData::Create();
    addTable(*md, "PERSON", 1);
    addTable(*md, "Person", 2);
    // Two names that differ only in case make the throwing lookup fail with an internal error that
    // names the method. FindFirstTableByName returns the first of them in sort order instead.
    const QString msg = messageOf([&] { md->FindTableByName("person"); });
    EXPECT_TRUE(msg.startsWith("Intern feil: ")) << msg.toStdString();
    EXPECT_TRUE(msg.contains("Tabellnavnet [person] er ikke unikt.")) << msg.toStdString();
    EXPECT_TRUE(msg.contains("Problemet oppstod i: TKavMetaData.FindTableByName"));
    EXPECT_EQ(md->FindFirstTableByName("person"), md->GetTable(0));
}

TEST(MetaDataModel, SchemaAndNameMatching)
{
    auto md = TKAVMetaData::Create();
    // This table's name already carries its schema prefix. GetNameWithoutSchema strips the prefix,
    // and GetSQLName does not add it a second time.
    TKavMetaData_Table *prefixed = addTable(*md, "A.B", 1, "A");
    TKavMetaData_Table *plain = addTable(*md, "C", 2);
    TKavMetaData_Table *schemaColumn = addTable(*md, "PERSON", 3, "KAV_FELLES");

    EXPECT_EQ(prefixed->GetNameWithoutSchema(), "B");
    EXPECT_EQ(prefixed->GetSQLName(), "A.B");
    // Name and schema match without regard to case. The qualified name on its own also finds the
    // table, but the bare name B with no schema does not.
    EXPECT_EQ(md->FindTableByName("B", "a"), prefixed);
    EXPECT_EQ(md->FindTableByName("a.b"), prefixed);
    EXPECT_EQ(md->FindTableByName("B"), nullptr);
    // Here the schema is kept apart from the name, yet name plus schema still finds the table. The
    // SQL name and the object-type key join the two with a dot.
    EXPECT_EQ(md->FindTableByName("person", "kav_felles"), schemaColumn);
    EXPECT_EQ(schemaColumn->GetSQLName(), "KAV_FELLES.PERSON");
    EXPECT_EQ(schemaColumn->GetObjectTypeKey(), "ObjectType:KAV_FELLES.PERSON");

    EXPECT_EQ(plain->GetSQLName(), "C");
    // A table with no schema cannot give a schema-qualified name, so it throws.
    EXPECT_EQ(messageOf([&] { plain->GetSchemaQualifiedName(); }),
              "Mangler skjema-prefiks på tabellen: C");
    // TableByName is the throwing lookup, and its message includes the schema when one is given.
    EXPECT_TRUE(
        messageOf([&] { md->TableByName("X", "S"); }).contains("Meta-tabellen S.X ikke funnet."));
    EXPECT_TRUE(messageOf([&] { md->TableByName("X"); }).contains("Meta-tabellen X ikke funnet."));
}

TEST(MetaDataModel, FieldsAndPrimaryKey)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *t = addTable(*md, "T", 1);
    addField(t, "ID", 10, "NUMBER");
    TKavMetaData_Field *navn = addField(t, "NAVN", 11);
    navn->SetIsContextField(true);
    TKavMetaData_Field *tekst = addField(t, "TEKST", 12, "CLOB");

    EXPECT_EQ(t->FindFieldByName("navn"), navn);
    EXPECT_EQ(t->FindFieldByID(12), tekst);
    // FieldByID searches every table in the model, not just one. A miss throws and reports the ID
    // it looked for.
    EXPECT_EQ(md->FieldByID(12, "Test"), tekst);
    EXPECT_EQ(md->FindTableByFieldID(11), t);
    EXPECT_TRUE(messageOf([&] {
                    md->FieldByID(99, "Here.There");
                }).contains("Unable to find field with ID: 99"));
    EXPECT_TRUE(messageOf([&] {
                    // MustFindFieldByName throws where FindFieldByName would give null. Its
                    // message names both the field and the table.
                    t->MustFindFieldByName("NEI");
                }).contains("Forventet å finne feltet: NEI i tabellen: T, men gjorde det ikke"));

    // markers: context field, text field, number
    EXPECT_EQ(navn->GetDisplayNameWithMarker(), "navn (K)");
    // A CLOB field gets the % marker, while the NUMBER field ID gets no marker at all.
    EXPECT_EQ(tekst->GetDisplayNameWithMarker(), "tekst (%)");
    EXPECT_EQ(t->FindFieldByName("ID")->GetDisplayNameWithMarker(), "id");

    // A new table has no key field names. So the non-throwing lookup gives null, and
    // PrimaryKeyFieldName throws.
    EXPECT_FALSE(t->HasPrimaryKey());
    EXPECT_EQ(t->FindPrimaryKeyField(), nullptr);
    EXPECT_TRUE(
        messageOf([&] { t->PrimaryKeyFieldName(); })
            .contains(
                "Systemet krever at det er en primærnøkkel bestående av ett felt i tabellen: T men "
                "dette var ikke tilfelle"));
    // Key() gives a writable reference, so the key is set directly here. A single existing name
    // resolves; a name that matches no field gives null, and so does a two-field key.
    t->Key().FieldNames = QStringList{"ID"};
    EXPECT_EQ(t->PrimaryKeyFieldName(), "ID");
    t->Key().FieldNames = QStringList{"MANGLER"};
    EXPECT_EQ(t->FindPrimaryKeyField(), nullptr);
    t->Key().FieldNames = QStringList{"ID", "NAVN"};
    EXPECT_EQ(t->FindPrimaryKeyField(), nullptr);
}

TEST(MetaDataModel, FieldNamesMatchWithoutRegardToCaseInAnyAlphabet)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *t = addTable(*md, "T", 1);
    TKavMetaData_Field *fields[] = {addField(t, "F01", 10), addField(t, "F_1", 11),
                                    addField(t, "BRUK_ÆRE", 12), addField(t, "F@", 13),
                                    addField(t, "Øre", 14)};
    // Each case pairs a name to look up with the expected field's index.
    const struct
    {
        const char *name;
        int field; // index in fields, -1 for none
    } cases[] =
        {
            {"F01", 0},      {"f01", 0},      {"F_1", 1},       {"f_1", 1},
            {"F\1771", -1}, // DEL differs from "_" only in the case bit
            {"bruk_ære", 2}, {"BRUK_ÆRE", 2}, {"bruk_are", -1}, {"F@", 3},
            {"f`", -1},      {"øRE", 4},      {"ØRE", 4},       {"Øre ", -1},
            {"F0", -1},      {"", -1},
        };
    // The cases show that letters are case-folded, including Æ and Ø. Punctuation that differs
    // only in the ASCII case bit is not folded: @ versus backtick, underscore versus DEL. Accents
    // are not stripped, trailing spaces are not trimmed, a prefix (F0 for F01) does not match, and
    // an empty name matches nothing.
    for (const auto &c : cases)
        EXPECT_EQ(t->FindFieldByName(QString::fromUtf8(c.name)),
                  c.field < 0 ? nullptr : fields[c.field])
            << c.name;
}

TEST(MetaDataModel, ForeignKeyLookups)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *a = addTable(*md, "A", 1);
    TKavMetaData_Table *b = addTable(*md, "B", 2);
    TKavMetaData_Field *aId = addField(a, "ID", 10);
    TKavMetaData_Field *aB1 = addField(a, "B1", 11);
    TKavMetaData_Field *aB2 = addField(a, "B2", 12);
    TKavMetaData_Field *bId = addField(b, "ID", 20);
    TKavMetaData_Field *bParent = addField(b, "PARENT", 21);
    // k2 is added first but sorts after k1 by name, and it is marked for inverse use.
    TKavMetaData_ForeignKey *k2 = addKey(*md, "K_A_B2", 2, aB2, bId, true);
    TKavMetaData_ForeignKey *k1 = addKey(*md, "K_A_B1", 1, aB1, bId);
    TKavMetaData_ForeignKey *self = addKey(*md, "K_B_B", 3, bParent, bId);
    // This must run after all keys are added, so that each table's key lists are filled. Every
    // count below depends on it.
    md->ConnectForeignKeysToTables();

    EXPECT_EQ(md->GetForeignKey(0), k1); // name order
    EXPECT_EQ(md->FindForeignKeyOfField(aB2), k2);
    EXPECT_EQ(md->FindForeignKeyOfField(aId), nullptr);
    // Both of A's keys point at B, so the relation shows from either side.
    EXPECT_EQ(a->GetForeignKeysToRelatedTable(b)->GetCount(), 2);
    EXPECT_EQ(b->GetForeignKeysToRelatedTable(a)->GetCount(), 2);
    EXPECT_EQ(b->GetForeignKeysToRelatedTable(b)->GetCount(), 2); // a key to itself counts twice
    // B sees four keys: the two from A, plus the self-key counted once as its from-key and once as
    // its to-key.
    EXPECT_EQ(b->ForeignKeys()->GetCount(), 4);

    // appends to what the list holds and answers only its own number
    QList<TKavMetaData_ForeignKey *> keys{self};
    // Table 2 is the target of k1, k2 and the self-key, giving 3. Passing true keeps only keys
    // marked for inverse use, which leaves k2 alone.
    EXPECT_EQ(md->GetForeignKeysToTable(2, &keys, false), 3);
    EXPECT_EQ(keys.size(), 4);
    keys.clear();
    EXPECT_EQ(md->GetForeignKeysToTable(2, &keys, true), 1);
    EXPECT_EQ(keys.value(0), k2);

    // Only the self-key relates table 2 to itself. Direction counts: tables 1 to 2 have two keys
    // and 2 to 1 has none, and both of those cases throw with the number found.
    EXPECT_EQ(md->MustFindSingleForeignKeyRelatingTables(2, 2, QString()), self);
    const QString two =
        messageOf([&] { md->MustFindSingleForeignKeyRelatingTables(1, 2, "Caller.Op"); });
    EXPECT_TRUE(two.contains("mellom tabellene med ID 1 og 2, men istedet ble 2 nøkler funnet"))
        << two.toStdString();
    EXPECT_TRUE(two.contains("Problemet oppstod i: Caller.Op"));
    const QString none =
        messageOf([&] { md->MustFindSingleForeignKeyRelatingTables(2, 1, QString()); });
    EXPECT_TRUE(none.contains("men istedet ble 0 nøkler funnet"));
    // With an empty caller, the message falls back to the method's own name.
    EXPECT_TRUE(none.contains("TKAVMetaData.MustFindSingleForeignKeyRelatingTables"));

    // The display name is empty because addKey sets none, and the inverse flag is written out as
    // Nei.
    EXPECT_EQ(k1->GetDescription(),
              "ID: 1 Navn: K_A_B1 DisplayNavn: , FraTabell: A TilTabell: B BrukInvers: Nei");
}

TEST(MetaDataModel, ContainsTablesLooksIntoSubCategoriesAtAnyDepth)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_TableCategory leaf, middle, top, empty;
    // empty has no tables and comes before leaf, so the search must go past it to reach leaf, two
    // levels below top.
    middle.SubCategories.append(&empty);
    middle.SubCategories.append(&leaf);
    top.SubCategories.append(&middle);
    EXPECT_FALSE(top.ContainsTables());
    leaf.Tables.append(addTable(*md, "T", 1));
    EXPECT_TRUE(top.ContainsTables());
    EXPECT_FALSE(empty.ContainsTables());
    // GetSubCategoryCount counts only direct children; top has middle alone.
    EXPECT_EQ(top.GetSubCategoryCount(), 1);
    EXPECT_EQ(leaf.GetTableCount(), 1);
}

// A model made without the meta controller's factories has no operations,
// reports or node types, and says so when asked instead of answering as if
// the application had none.
TEST(MetaDataModel, AModelWithoutTheControllersServicesSaysSoWhenAskedForThem)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *t = addTable(*md, "T", 1);
    struct Case
    {
        const char *what;
        std::function<void()> ask;
    };
    // Name and ID lookups of node types are tried separately. Each one must throw an internal
    // error that names the service the model lacks.
    const Case cases[] = {
        {"operasjoner", [&] { md->GetOperationSystem()->GetOperations(); }},
        {"rapporter", [&] { md->GetReports()->GetReportsForObjectType(t); }},
        {"nodetyper", [&] { md->GetTreeViewSystem()->FindNodeTypeByName("Morlend#Sted", false); }},
        {"nodetyper", [&] { md->GetTreeViewSystem()->FindNodeTypeByID(302, false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = messageOf(c.ask);
        EXPECT_TRUE(message.startsWith("Intern feil: ")) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Metadatamodellen er laget uten "
                                                    "meta-kontrollerens tjenester og har ingen ") +
                                     c.what))
            << message.toStdString();
    }
}

TEST(MetaDataModel, CurrentModelAndServices)
{
    auto md = TKAVMetaData::Create();
    // Create makes the new model the current one. The global accessors then return the same
    // service objects the model holds.
    EXPECT_EQ(KavCurrentMetaData().get(), md.get());
    EXPECT_EQ(KavGetGraphicSymbolProvider(), md->GetGraphicSymbolProvider());
    EXPECT_EQ(KavTreeview_GetTreeViewSystem(), md->GetTreeViewSystem());
    EXPECT_TRUE(md->GetOperationSystem());
    EXPECT_TRUE(md->GetReports());
    // A model with no server has application ID 0 and no database connection, and asking it for DB
    // services is an assertion failure.
    EXPECT_EQ(md->GetApplicationID(), 0);
    EXPECT_EQ(md->GetDatabaseConnection(), nullptr);
    EXPECT_THROW(md->GetDBServices(), EKavAssertion);
    EXPECT_TRUE(messageOf([&] {
                    md->CategoryByID(5, "X.Y");
                }).contains("Unable to find category with ID: 5"));
    // The root category exists even in an empty model, with ID 0 and no name.
    auto *root = md->GetRootCategory();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->CategoryID, 0);
    EXPECT_TRUE(root->Name.isEmpty());

    // the reference does not keep a dropped model alive
    md.reset();
    EXPECT_EQ(KavCurrentMetaData(), nullptr);
}

TEST(MetaDataModel, PathExpressionAtom)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *t = addTable(*md, "T", 1);
    TKavMetaData_Field *f = addField(t, "F", 1);
    TKAVPathExpressionAtom atom("T.F");
    // An atom built from text alone has no table yet, so asking for one is an assertion.
    EXPECT_THROW(atom.GetTable(), EKavAssertion);
    atom.SetField(f, t);
    EXPECT_EQ(atom.Kind(), TKAVPathExpressionAtom::akField);
    EXPECT_EQ(atom.GetTable(), t);
    // SetTable switches a field atom to a table atom. A null field is rejected even when a table
    // is given.
    atom.SetTable(t);
    EXPECT_EQ(atom.Kind(), TKAVPathExpressionAtom::akTable);
    EXPECT_THROW(atom.SetField(nullptr, t), EKavAssertion);
}

TEST(MetaDataModel, RequiredFlagsAndLabelsOnADataSet)
{
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *t = addTable(*md, "T", 1);
    addField(t, "ID", 1, "NUMBER")->SetIsMandatory(true);
    addField(t, "NAVN", 2)->SetDisplayName("Navnet");
    DataSet ds;
    ds.createInMemory({{"id", FieldType::Integer},
                       {"navn", FieldType::String, 20},
                       {"annet", FieldType::String, 5}});
    ds.open();
    ds.fieldByName("annet")->setRequired(true);
    // Dataset fields are matched to table fields by name without regard to case. annet matches no
    // table field, so it keeps the required flag set by hand and its own name as its label.
    ApplyRequiredFlags(&ds, t);
    ApplyDisplayLabels(&ds, t);
    EXPECT_TRUE(ds.fieldByName("id")->required());
    EXPECT_FALSE(ds.fieldByName("navn")->required());
    EXPECT_TRUE(ds.fieldByName("annet")->required()); // not a field of the table: untouched
    // NAVN's display name from the model becomes the dataset field's label.
    EXPECT_EQ(ds.fieldByName("navn")->displayLabel(), "Navnet");
    EXPECT_EQ(ds.fieldByName("annet")->displayLabel(), "annet");
    // The dataset's controls are left enabled after both calls.
    EXPECT_FALSE(ds.controlsDisabled());
}

TEST(MetaDataModel, LoadNoticesGoToTheDialogSeamOneByOneOrAsOne)
{
    auto presenter = std::make_shared<kav::test::ScriptedDialogPresenter>();
    const ScopedDialogPresenter scoped(presenter);
    auto md = TKAVMetaData::Create();
    // Two answers are queued, one for each notice, because two notices are each shown as their own
    // warning dialog.
    presenter->answer(0).answer(0);
    md->ShowLoadNotices({"første", "andre"}, "2 feil", {"a", "b"});
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[0].text, "første");
    EXPECT_EQ(presenter->shown[1].text, "andre");
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtWarning);

    presenter->shown.clear();
    presenter->answer(0);
    // With four notices, the model shows one dialog instead of four.
    md->ShowLoadNotices({"1", "2", "3", "4"}, "4 feil:", {"a", "b", "c", "d"});
    ASSERT_EQ(presenter->shown.size(), 1);
    // The dialog text is the header followed by each detail, with a blank line between each part.
    EXPECT_EQ(presenter->shown[0].text, "4 feil:\r\n\r\na\r\n\r\nb\r\n\r\nc\r\n\r\nd");
    // No queued answer is left over, which confirms that the second call showed exactly one
    // dialog.
    EXPECT_TRUE(presenter->allAnswered());
}
