// Loading the demo metadata: the model against the meta tables it was read
// from, the lazy field read, and the small database operations of a table.

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Checks the model built from the shared demo database against counts and values queried straight
// from the meta tables, for applications -1 and 1. db() returns the shared TestDatabase, and
// scalarInt turns a single-value query into an int. recordingFactories supplies fake services that
// log which services the build loads, in what order and with what. Other tests use statement logs
// and round-trip counts to check that field rows are read lazily per table, that a load is one
// round trip, and that a table's setters commit on a session of their own. Tests that write to the
// database use a TestDatabase of their own, so the shared one stays as stored.
TestDatabase &db()
{
    return TestDatabase::shared();
}

int scalarInt(const QString &sql)
{
    // The scalar comes back as text; QString::toInt gives 0 for an empty or non-numeric result,
    // and the picture test relies on that when the table is empty.
    return db().scalar(sql).toInt();
}

// Fakes of the services the build loads, recording what they were given.
struct ServiceCalls
{
    // Each fake appends its own label here, so the list shows the order in which the build loaded
    // the services.
    QStringList calls;
    // Kept so the test can compare it with the model the load returned.
    IKAVMetaData *operationsModel = nullptr;
    int operationsApplication = 0;
};

KavMetaDataServiceFactories recordingFactories(ServiceCalls *calls)
{
    // Only LoadFromDatabase is overridden; everything else comes from the empty operation system.
    struct Operations : TKavEmptyOperationSystem
    {
        ServiceCalls *c = nullptr;
        void LoadFromDatabase(const IKAVDatabaseConnectionPtr &, IKAVMetaData *m, int a) override
        {
            c->calls << "operations";
            c->operationsModel = m;
            c->operationsApplication = a;
        }
    };
    // The lookups and AddNodeType return nullptr; LoadNodeTypes only records whether it was given
    // services.
    struct Tree : IKavTreeViewSystem
    {
        ServiceCalls *c = nullptr;
        IKavTreeNodeTypePtr FindNodeTypeByID(int, bool) const override { return nullptr; }
        IKavTreeNodeTypePtr FindNodeTypeByName(const QString &, bool) const override
        {
            return nullptr;
        }
        void LoadNodeTypes(const IKavDBServicesPtr &s) override
        {
            c->calls << (s ? "nodetypes" : "nodetypes without services");
        }
        void RegisterNodeTypeHandler(const QString &, const IKavTreeNodeTypeHandlerPtr &) override
        {}
        IKavTreeNodeTypePtr AddNodeType(const QString &) override { return nullptr; }
    };
    struct Reports : TKavEmptyReports
    {
        ServiceCalls *c = nullptr;
        void Initialize(const IKavDBServicesPtr &s) override
        {
            c->calls << (s ? "reports" : "reports without services");
        }
    };
    KavMetaDataServiceFactories f;
    // Each factory captures the ServiceCalls pointer, so the caller's ServiceCalls must outlive
    // every fake the model creates.
    f.operationSystem = [calls] {
        auto o = std::make_shared<Operations>();
        o->c = calls;
        return o;
    };
    f.treeViewSystem = [calls](TKAVMetaData &) {
        auto t = std::make_shared<Tree>();
        t->c = calls;
        return t;
    };
    f.reports = [calls] {
        auto r = std::make_shared<Reports>();
        r->c = calls;
        return r;
    };
    return f;
}

} // namespace

TEST(MetaDataLoad, TheDemoMetadataLoadsAsStoredForEachApplication)
{
    auto connection = connectTo(db());
    // The check runs for both applications of the demo data.
    for (const int app : {-1, 1}) {
        SCOPED_TRACE(app);
        auto loaded = loadModel(connection, app);
        TKAVMetaData &md = *loaded->model;
        EXPECT_TRUE(loaded->notices.isEmpty()) << loaded->notices.join("\n").toStdString();
        EXPECT_EQ(md.GetApplicationID(), app);
        EXPECT_EQ(md.GetDatabaseConnection(), connection);

        const QString appTables =
            QStringLiteral("(select tabell_id from kav_metadata.ma_skjema__tabell_for_appl where "
                           "applikasjon_id = %1)")
                .arg(app);
        EXPECT_EQ(md.GetTableCount(),
                  scalarInt("select count(*) from kav_metadata.skjema__tabell where tabell_id in " +
                            appTables));
        // A key counts only when IGNORER is not '1' (NULL counts as not ignored) and both of its
        // tables belong to the application.
        EXPECT_EQ(md.GetForeignKeyCount(),
                  scalarInt("select count(*) from kav_metadata.skjema__fremmed_nokkel where "
                            "coalesce(ignorer, '0') <> "
                            "'1' and fra_tabell_id in " +
                            appTables + " and til_tabell_id in " + appTables));
        // Categories are counted over the whole table, whatever the application.
        EXPECT_EQ(md.GetCategoryCount(),
                  scalarInt("select count(*) from kav_metadata.ma_skjema__tabell_kategori"));

        int fields = 0;
        for (int i = 0; i < md.GetTableCount(); ++i) {
            TKavMetaData_Table *t = md.GetTable(i);
            fields += t->GetFieldCount();
            // Right after the load no table has read its field rows yet, although the field count
            // is already known.
            EXPECT_FALSE(t->FieldsLoaded()) << t->Name().toStdString();
            EXPECT_EQ(md.FindTableByID(t->TableID()), t);
            if (i > 0) {
                // Neighbouring tables must not decrease under a case-insensitive name comparison.
                EXPECT_LE(
                    QString::compare(md.GetTable(i - 1)->Name(), t->Name(), Qt::CaseInsensitive),
                    0);
            }
            if (t->CategoryID() != 0) {
                EXPECT_TRUE(md.FindCategoryByID(t->CategoryID())->Tables.contains(t));
            }
            // every key of the table has the table at one end
            for (int k = 0; k < t->ForeignKeys()->GetCount(); ++k) {
                auto *key = t->ForeignKeys()->GetForeignKey(k);
                EXPECT_TRUE(key->FromTable() == t || key->ToTable() == t);
                EXPECT_GT(key->GetFieldPairCount(), 0);
            }
        }
        // The sum of the per-table field counts must equal the field rows of the application's
        // tables, so the fields exist before any lazy read.
        EXPECT_EQ(fields,
                  scalarInt("select count(*) from kav_metadata.skjema__felt where tabell_id in " +
                            appTables));

        // the root holds the top-level categories in load order; every category sorts its tables
        int topLevel = 0;
        // topLevel walks the root's sub-categories alongside the categories that have no parent,
        // so both must follow the same order.
        for (int i = 0; i < md.GetCategoryCount(); ++i) {
            TKavMetaData_TableCategory *c = md.GetCategory(i);
            if (c->ParentCategoryID == 0) {
                EXPECT_EQ(c->ParentCategory, nullptr);
                EXPECT_EQ(md.GetRootCategory()->GetSubCategory(topLevel++), c);
            } else {
                ASSERT_TRUE(c->ParentCategory);
                EXPECT_TRUE(c->ParentCategory->SubCategories.contains(c));
            }
            // A pair is in order when the sort number rises, or when it is equal and the
            // upper-cased display names (under the default locale) do not decrease.
            for (int t = 1; t < c->GetTableCount(); ++t) {
                const auto *a = c->GetTable(t - 1);
                const auto *b = c->GetTable(t);
                EXPECT_TRUE(
                    a->SortNumber() < b->SortNumber() ||
                    (a->SortNumber() == b->SortNumber() &&
                     QLocale().toUpper(a->DisplayName()) <= QLocale().toUpper(b->DisplayName())));
            }
        }
        EXPECT_EQ(md.GetRootCategory()->GetSubCategoryCount(), topLevel);
    }
}

TEST(MetaDataLoad, PictureFieldsAndGraphicSymbols)
{
    auto loaded = loadModel(connectTo(db()), -1);
    TKAVMetaData &md = *loaded->model;

    // min() returns NULL on an empty table, which scalarInt turns into 0 and the assert rejects.
    const int pictureField = scalarInt("select min(felt_id) from kav_metadata.skjema__bilde_felt");
    ASSERT_GT(pictureField, 0) << "the demo has no picture field";
    TKavMetaData_Field *field = md.FieldByID(pictureField, "test");
    ASSERT_TRUE(field->ImageInfo());
    EXPECT_TRUE(field->ImageInfo()->HasFormat(db().scalar(
        QStringLiteral(
            "select lower(format) from kav_metadata.skjema__bilde_felt where felt_id = %1")
            .arg(pictureField))));
    EXPECT_EQ(
        field->ImageInfo()->MaxWidth,
        scalarInt(QStringLiteral(
                      "select maks_bredde from kav_metadata.skjema__bilde_felt where felt_id = %1")
                      .arg(pictureField)));

    auto provider = md.GetGraphicSymbolProvider();
    ASSERT_TRUE(provider->FindImageList("16x16", false));
    // "32X32" with a capital X must find the same list as "32x32".
    ASSERT_TRUE(provider->FindImageList("32X32", false));
    const QString symbolName = db().scalar("select min(name) from kav_metadata.kav__image");
    // The symbol is looked up by its upper-cased name.
    auto symbol = provider->FindSymbol(symbolName.toUpper(), true);
    EXPECT_GE(provider->FindImageList("16x16", true)->FindImageIndex(symbol, false), 0);
    for (const QImage &image : provider->FindImageList("32x32", true)->GetImageList())
        EXPECT_EQ(image.size(), QSize(32, 32));

    // every table with a small icon has one under its object-type key
    const QString iconTable =
        db().scalar("select min(t.tabell_id) from kav_metadata.skjema__tabell t join "
                    "kav_metadata.ma_skjema__tabell_for_appl a using (tabell_id) where "
                    "a.applikasjon_id = -1 and t.ikon_lite is not null");
    ASSERT_FALSE(iconTable.isEmpty());
    // The table's symbol is looked up under its object-type key.
    auto tableSymbol =
        provider->FindSymbol(md.FindTableByID(iconTable.toInt())->GetObjectTypeKey(), true);
    EXPECT_GE(provider->FindImageList("16x16", true)->FindImageIndex(tableSymbol, true), 0);
}

TEST(MetaDataLoad, TheBuildLoadsTheServicesItOwnsInOrder)
{
    ServiceCalls calls;
    auto loaded = loadModel(connectTo(db()), 1, recordingFactories(&calls));
    // A "without services" label here would mean that the node types or the reports were given no
    // services.
    EXPECT_EQ(calls.calls, QStringList({"operations", "nodetypes", "reports"}));
    EXPECT_EQ(calls.operationsModel, loaded->model.get());
    EXPECT_EQ(calls.operationsApplication, 1);
}

TEST(MetaDataLoad, ALogonReadsNoFieldRowsUntilAFieldOfTheTableIsUsed)
{
    auto connection = connectTo(db());
    // The log starts before the load, so it covers every statement of the load itself.
    StatementLog log;
    auto loaded = loadModel(connection, -1);
    TKAVMetaData &md = *loaded->model;
    // This substring marks the per-table read of field rows.
    const QString fullFieldRead = QStringLiteral("FROM SKJEMA__FELT WHERE TABELL_ID=");
    EXPECT_EQ(log.countContaining(fullFieldRead), 0);
    // a handful of statements whatever the size of the application
    EXPECT_LE(log.count(), 12) << log.statements().join("\n").toStdString();

    TKavMetaData_Table *table = md.GetTable(0);
    TKavMetaData_Table *other = md.GetTable(1);
    ASSERT_GE(table->GetFieldCount(), 2);
    // The log is cleared so that only the statements of the first field use are counted.
    log.clear();
    const QString displayName = table->GetField(0)->GetDisplayName();
    EXPECT_EQ(log.countContaining(fullFieldRead), 1);
    EXPECT_TRUE(table->FieldsLoaded());
    EXPECT_FALSE(other->FieldsLoaded());
    // the rest of the table's fields came with the same read
    table->GetField(1)->GetIsMandatory();
    table->GetField(1)->GetDataLength();
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(
        displayName,
        db().scalar(
            QStringLiteral("select display_navn from kav_metadata.skjema__felt where felt_id = %1")
                .arg(table->GetField(0)->FieldID())));
}

// The load's reads do not wait for one another: what the session had to
// learn once (the operation system, the tree's node types) aside, a load is
// one round trip, and the model is the one the reads one by one give.
TEST(MetaDataLoad, TheLoadSendsItsReadsInOneRoundTrip)
{
    auto connection = connectTo(db());
    PgSession *session = connection->GetSessionComponent();
    for (const int application : {-1, 1}) {
        SCOPED_TRACE(application);
        // The first load lets the session learn what it needs only once, so the second load
        // measures a plain load.
        loadModel(connection, application);
        const quint64 before = session->roundTripCount();
        auto loaded = loadModel(connection, application);
        EXPECT_EQ(session->roundTripCount() - before, 1u);
        // The table count comes from the mapping table alone, so every listed table must have a
        // model table.
        EXPECT_EQ(loaded->model->GetTableCount(),
                  scalarInt(QStringLiteral("select count(*) from "
                                           "kav_metadata.ma_skjema__tabell_for_appl where "
                                           "applikasjon_id = %1")
                                .arg(application)));
        EXPECT_TRUE(loaded->notices.isEmpty()) << loaded->notices.join("\n").toStdString();
    }
}

TEST(MetaDataLoad, LazilyReadValuesAreThoseOfTheFieldRow)
{
    auto loaded = loadModel(connectTo(db()), -1);
    // a varchar field with a length and one mandatory field, as stored
    const int fieldID =
        scalarInt("select min(felt_id) from kav_metadata.skjema__felt where data_type = 'VARCHAR2' "
                  "and data_lengde is not null");
    TKavMetaData_Field *f = loaded->model->FieldByID(fieldID, "test");
    // Returns the column as text; the coalesce calls below turn NULL into 0 for the comparison.
    const auto col = [&](const QString &c) {
        return db().scalar(
            QStringLiteral("select %1 from kav_metadata.skjema__felt where felt_id = %2")
                .arg(c)
                .arg(fieldID));
    };
    // IsMandatory, DataLength and CharCase load too, so these are right on first use
    EXPECT_EQ(f->GetIsMandatory(), col("er_obligatorisk") == "1");
    EXPECT_EQ(f->GetDataLength(), col("data_lengde").toInt());
    EXPECT_EQ(f->GetCharCase(), col("coalesce(bokstav_type, 0)").toInt());
    EXPECT_EQ(f->GetDataType(), "VARCHAR2");
    EXPECT_EQ(f->GetFieldType(), FieldType::String);
    EXPECT_TRUE(f->IsTextField());
    EXPECT_EQ(f->GetDefaultWidth(), col("coalesce(default_bredde, 0)").toInt());
    EXPECT_EQ(f->GetSortNumber(), col("coalesce(sorteringsnr, 0)").toInt());
    EXPECT_EQ(f->GetPopupType(), col("coalesce(popup_type, 0)").toInt());
}

TEST(MetaDataLoad, RequiredFlagsOfATableNotReadYetAreRight)
{
    auto loaded = loadModel(connectTo(db()), -1);
    // A table with at least one mandatory field, so the check below can tell mandatory from
    // optional fields.
    const int tableID = scalarInt(
        "select min(tabell_id) from kav_metadata.skjema__felt where er_obligatorisk = '1'");
    TKavMetaData_Table *t = loaded->model->FindTableByID(tableID);
    ASSERT_TRUE(t);
    ASSERT_FALSE(t->FieldsLoaded());
    QList<DataSet::FieldDef> defs;
    // Every dataset field is named after the model field in lower case and given as a string of
    // length 10.
    for (int i = 0; i < t->GetFieldCount(); ++i)
        defs.append({t->GetField(i)->Name().toLower(), FieldType::String, 10});
    DataSet ds;
    ds.createInMemory(defs);
    ds.open();
    // The table is still unread at this point, yet the required flags must match the stored rows.
    ApplyRequiredFlags(&ds, t);
    for (int i = 0; i < t->GetFieldCount(); ++i) {
        const bool mandatory =
            db().scalar(
                QStringLiteral(
                    "select er_obligatorisk from kav_metadata.skjema__felt where felt_id = %1")
                    .arg(t->GetField(i)->FieldID())) == "1";
        EXPECT_EQ(ds.field(i)->required(), mandatory) << t->GetField(i)->Name().toStdString();
    }
}

TEST(MetaDataLoad, DefaultLayoutAndSearchSetupAreCommittedOnASessionOfTheirOwn)
{
    // A database of its own, because this test writes rows and defaults.
    TestDatabase own;
    auto connection = connectTo(own);
    auto loaded = loadModel(connection, -1);
    TKavMetaData_Table *t = loaded->model->GetTable(0);
    // The layout row and the two search setups exist so that the ids set below are accepted.
    own.exec(QStringLiteral("insert into kav_metadata.skjema__felt_oppsett (felt_oppsett_id, "
                            "tabell_id, navn) values "
                            "(777001, %1, 'Test')")
                 .arg(t->TableID()));
    own.exec(QStringLiteral("insert into kav_metadata.skjema__soeke_oppsett (soeke_oppsett_id, "
                            "type_id, navn) values "
                            "(777002, %1, 'Søk A'), (777003, %1, 'Søk B')")
                 .arg(t->TableID()));

    // the model's own session has work of its own pending; it must not be committed with the default
    TKavMetaData_Table *other = loaded->model->GetTable(1);
    const QString otherDescription =
        QStringLiteral("select coalesce(beskrivelse_kort, '-') from "
                       "kav_metadata.skjema__tabell where tabell_id = %1")
            .arg(other->TableID());
    const QString before = own.scalar(otherDescription);
    // This update stays uncommitted on the model's own connection.
    connection->ExecSQL(
        SqlStatement(
            "update kav_metadata.skjema__tabell set beskrivelse_kort = 'ikke lagret' where "
            "tabell_id = :id")
            .bind("id", other->TableID()));

    t->SetDefaultFieldLayoutID(777001);
    t->SetDefaultSearchSetupID(777002);
    EXPECT_EQ(t->DefaultFieldLayoutID(), 777001);
    EXPECT_EQ(t->DefaultSearchSetupID(), 777002);
    // Reading through own, a different session, shows the defaults were committed.
    EXPECT_EQ(
        own.scalar(
            QStringLiteral("select default_felt_oppsett_id || '/' || default_soeke_oppsett_id from "
                           "kav_metadata.skjema__tabell where tabell_id = %1")
                .arg(t->TableID())),
        "777001/777002");
    // The other table's description is unchanged, so the setter's commit did not carry the pending
    // update with it.
    EXPECT_EQ(own.scalar(otherDescription), before);
    // The pending update is discarded.
    connection->Rollback();

    {
        StatementLog log;
        t->SetDefaultFieldLayoutID(777001); // unchanged: no statement
        EXPECT_EQ(log.count(), 0);
    }
    // a refused update leaves the cached id alone
    EXPECT_THROW(t->SetDefaultFieldLayoutID(424242), DatabaseError);
    EXPECT_EQ(t->DefaultFieldLayoutID(), 777001);
    // 0 clears it
    t->SetDefaultFieldLayoutID(0);
    EXPECT_EQ(
        own.scalar(QStringLiteral("select coalesce(default_felt_oppsett_id::text, 'NULL') from "
                                  "kav_metadata.skjema__tabell where tabell_id = %1")
                       .arg(t->TableID())),
        "NULL");

    // The list starts with one entry; GetSearchSetups appends the table's two setups and returns
    // how many it added.
    KavStringsWithObjects setups{{"først", 1}};
    EXPECT_EQ(t->GetSearchSetups(&setups), 2);
    ASSERT_EQ(setups.size(), 3);
    // The order of the appended setups is not fixed, so their names are sorted before the
    // comparison.
    QStringList names{setups[1].first, setups[2].first};
    names.sort();
    EXPECT_EQ(names, QStringList({"Søk A", "Søk B"}));
}

TEST(MetaDataLoad, PersonUniverseIsAskedOncePerTable)
{
    TestDatabase own;
    // Creates the fotobase table if it is absent and lets the kav_les role read it.
    own.exec("create schema if not exists kav_felles; "
             "create table if not exists kav_felles.fotobase (tabell_id integer, personunivers_id "
             "integer); "
             "grant usage on schema kav_felles to kav_les; grant select on kav_felles.fotobase to "
             "kav_les;");
    auto loaded = loadModel(connectTo(own), -1);
    TKavMetaData_Table *with = loaded->model->GetTable(0);
    TKavMetaData_Table *without = loaded->model->GetTable(1);
    // Only the first table gets a row (universe 42); the delete clears any earlier rows for both
    // tables.
    own.exec(QStringLiteral(
                 "delete from kav_felles.fotobase where tabell_id in (%1, %2); "
                 "insert into kav_felles.fotobase (tabell_id, personunivers_id) values (%1, 42)")
                 .arg(with->TableID())
                 .arg(without->TableID()));
    StatementLog log;
    EXPECT_EQ(with->GetPersonUniverseID(), 42);
    // A table without a row reads as -1.
    EXPECT_EQ(without->GetPersonUniverseID(), -1);
    EXPECT_EQ(without->GetPersonUniverseID(), -1);
    EXPECT_EQ(with->GetPersonUniverseID(), 42);
    // Four calls but two statements: each table is asked once, and the answer is cached, including
    // the -1.
    EXPECT_EQ(log.countContaining("fotobase"), 2);
}

TEST(MetaDataLoad, RolesForAMetaTable)
{
    // Connects as the "kav_lesar" role.
    auto connection = connectTo(db(), "kav_lesar");
    auto loaded = loadModel(connection, 1);
    EXPECT_NO_THROW(EnableRolesForMetaTable(connection, loaded->model->GetTable(0)));
    // A null connection raises EKavAssertion rather than failing later.
    EXPECT_THROW(EnableRolesForMetaTable(nullptr, loaded->model->GetTable(0)), EKavAssertion);
}

TEST(MetaDataLoad, ASecondBuildOfAModelStartsAfresh)
{
    auto connection = connectTo(db());
    auto loaded = loadModel(connection, 1);
    const int tables = loaded->model->GetTableCount();
    const int keys = loaded->model->GetForeignKeyCount();
    // Rebuilds for -1 and then for 1 on the same model object.
    loaded->model->BuildFromDatabaseConnection(connection, -1);
    loaded->model->BuildFromDatabaseConnection(connection, 1);
    // The counts match the first build, so the rebuilds accumulated no leftover tables or keys.
    EXPECT_EQ(loaded->model->GetTableCount(), tables);
    EXPECT_EQ(loaded->model->GetForeignKeyCount(), keys);
    for (int i = 0; i < loaded->model->GetTableCount(); ++i) {
        TKavMetaData_Table *t = loaded->model->GetTable(i);
        // Each table's key list holds only keys that have that table at one end.
        for (int k = 0; k < t->ForeignKeys()->GetCount(); ++k)
            EXPECT_TRUE(t->ForeignKeys()->GetForeignKey(k)->FromTable() == t ||
                        t->ForeignKeys()->GetForeignKey(k)->ToTable() == t);
    }
}
