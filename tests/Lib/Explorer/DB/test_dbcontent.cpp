// The content controller of the database directories and the explorer's
// filters against the demo database, as the demo user kav_bruker: the
// columns and texts of each kind of entry, which entries are renamed in
// place, the operations each directory offers by the user's rights and what
// they make, every filter over every kind of entry, and whether a directory
// takes a new entry in the save dialog.

#include "Lib/Explorer/DB/KAV_DBContentController.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

// Directory ids are the katalog_id and forelder_id values that the SQL counts below use; kPlaces
// and kObjects are table ids, and 111 is the tabell_id matched in those counts.
constexpr int kBrukerRoot = 2; // kav_bruker's own: writable
constexpr int kFelles = 4;
constexpr int kStandardNavigator = 5; // kav_admin's, shared read-only
constexpr int kPlaces = 111;
constexpr int kObjects = 102;

// The explorer tree of kav_bruker over a fresh copy of the demo database.
class DBContent : public ::testing::Test
{
protected:
    // The two rows are inserted before the fixture and the explorer tree exist, so they are
    // already in directory 4 when its contents are first read. Both are owned by kav_admin in
    // group 1 with modus 4. One has tabell_id 0, the other an id the model has no table for. The
    // filter test expects the first to pass the mixed-list filter and the second to pass only the
    // show-all filter.
    void SetUp() override
    {
        // Two more mixed entries beside the demo rows: a list kept with table
        // id 0 instead of no table, and a list of a table the model lacks.
        db.exec(QStringLiteral(
            "insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
            "tabell_id) values (4, 'Blanding med null', 'kav_admin', 1, 4, 0), "
            "(4, 'Ukjent tabell', 'kav_admin', 1, 4, 987654)"));
        // The meta controller and the session are set on the root before EnsureSubDirectories,
        // which builds the top directories under that root.
        f = std::make_unique<DBExplorerFixture>(db);
        root = std::make_unique<TKavDBRootDirectoryObject>();
        root->SetMetaController(f->controller());
        root->SetSession(f->services());
        root->EnsureSubDirectories();
        // Subdirectory 1 is expected to be the root of the saved lists. The dynamic_cast gives
        // null for any other kind, and the assertion then fails the set-up.
        selection = dynamic_cast<TKavDBSelectionRootDirectoryObject *>(root->GetSubDirectory(1));
        ASSERT_TRUE(selection);
    }

    // Loads the subdirectories first and matches them by display name. A missing name records a
    // non-fatal failure and returns null, so the test goes on.
    TKavDirectoryObject *sub(TKavDirectoryObject *dir, const QString &name)
    {
        dir->EnsureSubDirectories();
        for (TKavDirectoryContentObject *d : dir->SubDirectories())
            if (d->GetName() == name)
                return static_cast<TKavDirectoryObject *>(d);
        ADD_FAILURE() << "no directory " << name.toStdString();
        return nullptr;
    }
    // Looks the id up anywhere under the saved-list root. EXPECT rather than ASSERT, so a missing
    // id is reported and null is returned.
    TKavDBSelectionDirectoryObject *dir(int id)
    {
        TKavDBSelectionDirectoryObject *d = selection->FindDirectory(id);
        EXPECT_TRUE(d) << id;
        return d;
    }
    // Loads the directory's contents before matching by name. Like sub(), a miss records a
    // non-fatal failure and yields null.
    TKavDirectoryContentObject *entry(TKavDirectoryObject *d, const QString &name)
    {
        d->EnsureContents();
        for (TKavDirectoryContentObject *c : d->Contents())
            if (c->GetName() == name)
                return c;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }
    // A depth-first search: a directory with any contents gives its first entry, and only an empty
    // one is descended into, subdirectory by subdirectory in order. Example: if "Datakilder" has
    // no contents and its first subdirectory holds tables, the first of those tables is returned.
    TKavDirectoryContentObject *dataSource()
    {
        // The first table entry found below "Datakilder".
        std::function<TKavDirectoryContentObject *(TKavDirectoryObject *)> find =
            [&](TKavDirectoryObject *d) -> TKavDirectoryContentObject * {
            // The std::function is captured by reference, so the lambda can call itself through
            // find.
            d->EnsureContents();
            if (d->Contents().Count() > 0)
                return d->GetContent(0);
            d->EnsureSubDirectories();
            for (TKavDirectoryContentObject *s : d->SubDirectories())
                if (auto *found = find(static_cast<TKavDirectoryObject *>(s)))
                    return found;
            return nullptr;
        };
        return find(sub(root.get(), QStringLiteral("Datakilder")));
    }
    // dynamic_pointer_cast yields an empty pointer when the directory's controller is not the
    // database kind. The first test asserts it is not empty before use.
    std::shared_ptr<TKavDBDirectoryContentController> controllerOf(TKavDirectoryObject *d)
    {
        return std::dynamic_pointer_cast<TKavDBDirectoryContentController>(
            d->GetContentController());
    }
    // The argument must begin with the table name, for example "lister__liste where katalog_id =
    // 2", since it is appended straight after the schema prefix.
    int count(const QString &where)
    {
        return db.scalar(QStringLiteral("select count(*) from kav_museum.") + where).toInt();
    }

    // Declared first, so the database is built before the fixture and the tree and outlives both
    // when members are destroyed in reverse order.
    TestDatabase db;
    std::unique_ptr<DBExplorerFixture> f;
    std::unique_ptr<TKavDBRootDirectoryObject> root;
    // Points into the tree owned by root and is not owned here; it is valid only while root lives.
    TKavDBSelectionRootDirectoryObject *selection = nullptr;
};

// Every kind of database directory is checked for the same three columns, and each kind of entry
// for the texts it gives under "Type" and "Eier".
TEST_F(DBContent, EveryDatabaseDirectoryShowsNameTypeAndOwner)
{
    TKavDirectoryObject *dataSources = sub(root.get(), QStringLiteral("Datakilder"));
    const QList<TKavDirectoryObject *> dirs{root.get(),
                                            dataSources,
                                            selection,
                                            dir(kBrukerRoot),
                                            dir(kStandardNavigator),
                                            sub(root.get(), QStringLiteral("Verktøy"))};
    for (TKavDirectoryObject *d : dirs) {
        SCOPED_TRACE(d->GetName().toStdString());
        auto controller = controllerOf(d);
        ASSERT_TRUE(controller);
        // The controller must report back the directory it was taken from.
        EXPECT_EQ(controller->GetDirectory(), d);
        TKavDirectoryContentColumns *columns = controller->GetColumns();
        ASSERT_EQ(columns->Count(), 3);
        EXPECT_EQ(columns->Items(0)->Caption, QStringLiteral("Navn"));
        EXPECT_EQ(columns->Items(1)->Caption, QStringLiteral("Type"));
        EXPECT_EQ(columns->Items(2)->Caption, QStringLiteral("Eier"));
    }

    // The texts of the columns "Type" and "Eier" of each kind of entry.
    const struct
    {
        TKavDirectoryContentObject *entry;
        QString type;
        QString owner;
    } cases[] = {
        {dataSource(), QStringLiteral("Datakilder"), QString()},
        {entry(dir(kFelles), QStringLiteral("Bokser")), f->table(kPlaces)->DisplayName(),
         QStringLiteral("kav_admin")},
        {entry(dir(kBrukerRoot), QStringLiteral("Mine gjenstander")),
         f->table(kObjects)->DisplayName(), QStringLiteral("kav_bruker")},
        {dir(kStandardNavigator), QString(), QStringLiteral("kav_admin")},
        {entry(sub(root.get(), QStringLiteral("Verktøy")), QStringLiteral("SQL-vindu")), QString(),
         QString()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.entry);
        SCOPED_TRACE(c.entry->GetName().toStdString());
        // The size is checked first because value() returns an empty string past the end. Without
        // the check, the expected empty texts of "SQL-vindu" would match an entry with no
        // sub-items.
        ASSERT_GE(c.entry->SubItems().size(), 2);
        EXPECT_EQ(c.entry->SubItems().value(0), c.type);
        EXPECT_EQ(c.entry->SubItems().value(1), c.owner);
    }
}

// One controller, that of the user's own root, is asked about entries from every directory. The
// answer must follow the entry alone, and must be the same whichever directory's controller is
// asked.
TEST_F(DBContent, OnlyWritableSavedListEntriesAreRenamedInPlace)
{
    const struct
    {
        TKavDirectoryContentObject *entry;
        bool allowed;
    } cases[] = {
        {dir(kBrukerRoot), true},
        {dir(kStandardNavigator), false},
        {entry(dir(kBrukerRoot), QStringLiteral("Mine gjenstander")), true},
        {dir(kFelles), true}, // kav_admin's, writable by the group
        {entry(dir(kFelles), QStringLiteral("Bokser")), true},
        {entry(dir(kStandardNavigator), QStringLiteral("Søk i steder")), false},
        {entry(dir(kFelles), QStringLiteral("Gjenstandsliste")), false}, // a report
        {dataSource(), false},
        {sub(root.get(), QStringLiteral("Datakilder")), false},
        {entry(sub(root.get(), QStringLiteral("Verktøy")), QStringLiteral("SQL-vindu")), false},
    };
    auto controller = controllerOf(dir(kBrukerRoot));
    for (const auto &c : cases) {
        ASSERT_TRUE(c.entry);
        SCOPED_TRACE(c.entry->GetName().toStdString());
        // The flag is tried starting from true and then from false. This shows that CanEditObject
        // sets it both ways instead of leaving the incoming value.
        bool allow = true;
        controller->CanEditObject(c.entry, allow);
        EXPECT_EQ(allow, c.allowed);
        allow = false;
        controller->CanEditObject(c.entry, allow);
        EXPECT_EQ(allow, c.allowed);
    }
}

// The expected list is built in order: new directory, a disabled shortcut and a splitter, each
// with tag 0. Then comes one new-list operation for each model table of type 0, in model order.
// Each is named with the table id, captioned with its display name, and tagged with its id.
TEST_F(DBContent, AWritableDirectoryOffersNewDirectoryAndOneNewListPerObjectTable)
{
    auto controller = controllerOf(dir(kBrukerRoot));
    TKavDirectoryOperations *ops = controller->GetOperations();
    QStringList names, captions;
    QList<bool> enabled;
    QList<int> tags;
    for (int i = 0; i < ops->Count(); ++i) {
        names << ops->Items(i)->Name;
        captions << ops->Items(i)->Caption;
        enabled << ops->Items(i)->Enabled;
        tags << ops->Items(i)->Tag;
    }
    QStringList expectedNames{QStringLiteral("KavExplorerMenuCreateDirectory"),
                              QStringLiteral("KavDirectoryOperationShortcut"),
                              QStringLiteral("Splitter")};
    QStringList expectedCaptions{QStringLiteral("Ny katalog"), QStringLiteral("Ny snarvei"),
                                 QStringLiteral("-")};
    QList<bool> expectedEnabled{true, false, true};
    QList<int> expectedTags{0, 0, 0};
    for (int i = 0; i < f->model().GetTableCount(); ++i) {
        TKavMetaData_Table *table = f->model().GetTable(i);
        // Tables of any non-zero type get no new-list operation.
        if (table->TableType() != 0)
            continue;
        expectedNames << QStringLiteral("KavExplorerMenuCreateNewList_%1").arg(table->TableID());
        expectedCaptions << table->DisplayName();
        expectedEnabled << true;
        expectedTags << table->TableID();
    }
    // More than four names means at least two object tables were added after the three fixed
    // entries.
    ASSERT_GT(expectedNames.size(), 4); // the demo model has object tables
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(captions, expectedCaptions);
    EXPECT_EQ(enabled, expectedEnabled);
    EXPECT_EQ(tags, expectedTags);
    // Built once: asked again, the same list.
    EXPECT_EQ(controller->GetOperations(), ops);
    // The count is rechecked after the second call, so asking again must not append the operations
    // a second time.
    EXPECT_EQ(ops->Count(), expectedNames.size());

    // Directories the user may not change, and those that are no saved-list
    // directories, offer nothing.
    for (TKavDirectoryObject *d : QList<TKavDirectoryObject *>{
             dir(kStandardNavigator), root.get(), sub(root.get(), QStringLiteral("Datakilder")),
             sub(root.get(), QStringLiteral("Verktøy"))}) {
        SCOPED_TRACE(d->GetName().toStdString());
        // Read-only saved-list directories and non-list directories both answer with an empty
        // operations list, not a null one.
        EXPECT_EQ(controllerOf(d)->GetOperations()->Count(), 0);
    }
}

TEST_F(DBContent, TheOperationsMakeADirectoryAndAnEmptyListOnlyWhereAllowed)
{
    TKavDBSelectionDirectoryObject *own = dir(kBrukerRoot);
    // Both lists are loaded before the baseline is taken, so the count compares like with like.
    own->EnsureSubDirectories();
    own->EnsureContents();
    auto controller = controllerOf(own);
    TKavDirectoryOperations *ops = controller->GetOperations();
    const int dirsBefore = own->SubDirectories().Count();
    // The null first argument stands for no window. The operation is found by the name the
    // writable directory built.
    controller->ExecuteOperation(nullptr, ops->FindByName(KavExplorerMenuCreateDirectory()));
    ASSERT_EQ(own->SubDirectories().Count(), dirsBefore + 1);
    EXPECT_EQ(
        count(QStringLiteral("lister__katalog where forelder_id = 2 and namn = 'Ny katalog'")), 1);
    bool found = false;
    for (TKavDirectoryContentObject *d : own->SubDirectories())
        found = found || d->GetName() == QStringLiteral("Ny katalog");
    EXPECT_TRUE(found);

    // The per-table count must come out as exactly one. This holds only while the demo data has no
    // list of table 111 in directory 2 beforehand.
    const int listsBefore = count(QStringLiteral("lister__liste where katalog_id = 2"));
    controller->ExecuteOperation(nullptr, ops->FindByName(KavExplorerMenuCreateNewListOf(kPlaces)));
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = 2")), listsBefore + 1);
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = 2 and tabell_id = 111")), 1);
    bool listShown = false;
    // The dynamic_cast skips contents that are not saved lists, such as subdirectories.
    for (TKavDirectoryContentObject *c : own->Contents())
        if (auto *list = dynamic_cast<TKavDBSelectionObject *>(c))
            listShown = listShown || list->GetTableId() == kPlaces;
    EXPECT_TRUE(listShown);

    // Another operation does nothing; and on a read-only directory neither
    // creation runs, even when handed the operations of a writable one.
    const int allDirs = count(QStringLiteral("lister__katalog"));
    const int allLists = count(QStringLiteral("lister__liste"));
    TKavDirectoryOperation other(QStringLiteral("KavSomethingElse"), QStringLiteral("Annet"));
    controller->ExecuteOperation(nullptr, &other);
    auto readOnly = controllerOf(dir(kStandardNavigator));
    readOnly->ExecuteOperation(nullptr, ops->FindByName(KavExplorerMenuCreateDirectory()));
    // The operations come from the writable directory, yet the read-only controller must still
    // refuse them.
    readOnly->ExecuteOperation(nullptr, ops->FindByName(KavExplorerMenuCreateNewListOf(kPlaces)));
    EXPECT_EQ(count(QStringLiteral("lister__katalog")), allDirs);
    EXPECT_EQ(count(QStringLiteral("lister__liste")), allLists);
}

TEST_F(DBContent, FiltersOverEveryKindOfEntry)
{
    TKavDirectoryFilterDisplayAllObjects all;
    TKavDirectoryFilterDisplayKnownObjects knownObjects;
    TKavDirectoryFilterDisplayKnownLists knownLists;
    TKavDirectoryFilterDisplayAllSearchObjects knownSearch;
    // The two place filters differ only in list kind: the default kind gives the caption
    // "Plukkliste", and kind 2 gives "Søkeliste".
    TKavDirectoryFilterSaveInListOfTableType pickPlaces;
    pickPlaces.SetTableId(kPlaces);
    TKavDirectoryFilterSaveInListOfTableType searchPlaces;
    searchPlaces.SetTableId(kPlaces);
    searchPlaces.SetListKind(2);
    // Left at the default table id 0, this filter is expected to pass only the lists of several
    // tables, including the one inserted with tabell_id 0.
    TKavDirectoryFilterSaveInListOfTableType mixed; // table id 0: lists of several tables
    TKavDirectoryFilter *filters[] = {&all,        &knownObjects, &knownLists, &knownSearch,
                                      &pickPlaces, &searchPlaces, &mixed};
    EXPECT_EQ(all.Caption, QStringLiteral("All objekter"));
    EXPECT_EQ(knownObjects.Caption, QStringLiteral("Kjente objekter"));
    EXPECT_EQ(knownLists.Caption, QStringLiteral("Kjente listetyper"));
    EXPECT_EQ(knownSearch.Caption, QStringLiteral("Kjente søkeskjema"));
    EXPECT_EQ(pickPlaces.Caption, QStringLiteral("Plukkliste"));
    EXPECT_EQ(searchPlaces.Caption, QStringLiteral("Søkeliste"));

    // The two keys choose the directory in the loop below: "Felles" means directory kFelles, and
    // anything else means the shared navigator.
    const QString felles = QStringLiteral("Felles");
    const QString nav = QStringLiteral("Nav");
    // Shown by: all, known objects, known lists, known search forms,
    // pick list of places, search list of places, mixed list.
    const struct
    {
        QString where;
        QString name;
        std::array<bool, 7> shown;
    } cases[] = {
        {QString(), QString(), {true, true, false, true, false, false, false}}, // a data source
        {felles, QStringLiteral("Bokser"), {true, true, true, false, true, false, false}},
        {felles, QStringLiteral("Alle magasiner"), {true, true, true, false, false, false, false}},
        {felles, QStringLiteral("Reoler"), {true, true, true, false, false, true, false}},
        {felles, QStringLiteral("Blandet utvalg"), {true, false, false, false, false, false, true}},
        {felles,
         QStringLiteral("Blanding med null"),
         {true, false, false, false, false, false, true}},
        {felles, QStringLiteral("Ukjent tabell"), {true, false, false, false, false, false, false}},
        {felles,
         QStringLiteral("Gjenstandsliste"),
         {true, false, false, false, false, false, false}}, // a report
        {nav, QStringLiteral("Søk i steder"), {true, true, false, true, false, false, false}},
        {nav, QStringLiteral("Bokser"), {true, true, true, false, true, false, false}},
        {nav, QStringLiteral("Felles"), {true, true, true, true, true, true, true}},
    };
    // An empty key picks the data source found by dataSource() and ignores the name.
    for (const auto &c : cases) {
        TKavDirectoryContentObject *e =
            c.where.isEmpty()
                ? dataSource()
                : entry(dir(c.where == felles ? kFelles : kStandardNavigator), c.name);
        ASSERT_TRUE(e);
        SCOPED_TRACE((c.where + QStringLiteral("/") + e->GetName()).toStdString());
        // Each flag in a case lines up with the filter at the same index in filters.
        for (size_t i = 0; i < std::size(filters); ++i) {
            // The index is traced along with the caption, because all three save filters left at
            // kind 0 share the caption "Plukkliste".
            SCOPED_TRACE(filters[i]->Caption.toStdString() + " " + std::to_string(i));
            // The flag starts true, so each false expected here must come from the filter clearing
            // it.
            bool accept = true;
            filters[i]->OnFilter(nullptr, e, accept);
            EXPECT_EQ(accept, c.shown[i]);
        }
    }
}

// The form system's windows reach the save filter of a dialog only through
// the interface of saved lists, cast from what the dialog answers.
TEST(DBContentFilters, TheSaveFilterTakesItsTableThroughTheSavedListsInterface)
{
    // The interface pointer is reached by two dynamic_casts from the base filter pointer. Setting
    // the table through it must change the concrete filter's own table id.
    TKavDirectoryFilterSaveInListOfTableType filter;
    TKavDirectoryFilter *inDialog = &filter;
    auto *seen = dynamic_cast<IKavDirectoryFilterSaveInListOfTableType *>(
        dynamic_cast<IKavDirectoryFilter *>(inDialog));
    ASSERT_TRUE(seen);
    seen->SetTableId(kPlaces);
    EXPECT_EQ(filter.TableId(), kPlaces);
}

// A fresh filter has caption "Plukkliste", table 0 and kind 0. The steps run in order, so each
// caption depends on the one before. Kind 1 follows kind 2 and shows the caption kept as
// "Søkeliste". Kind 0 sets it back to "Plukkliste", and kind 7 leaves it there.
TEST(DBContentFilters, TheListKindSetsTheSaveFilterCaption)
{
    const struct
    {
        quint8 kind;
        QString caption;
    } steps[] = {
        {2, QStringLiteral("Søkeliste")},
        {1, QStringLiteral("Søkeliste")}, // other kinds keep the caption
        {0, QStringLiteral("Plukkliste")},
        {7, QStringLiteral("Plukkliste")},
    };
    TKavDirectoryFilterSaveInListOfTableType filter;
    EXPECT_EQ(filter.Caption, QStringLiteral("Plukkliste"));
    EXPECT_EQ(filter.TableId(), 0);
    EXPECT_EQ(filter.ListKind(), 0);
    for (const auto &s : steps) {
        filter.SetListKind(s.kind);
        EXPECT_EQ(filter.ListKind(), s.kind);
        EXPECT_EQ(filter.Caption, s.caption) << int(s.kind);
    }
}

// Both the dialog callback and the plain predicate must agree on each directory. The
// group-writable "Felles" is accepted; the read-only navigator, the data sources, the database
// root and a null directory are not.
TEST_F(DBContent, TheSaveDialogMakesNewEntriesOnlyInWritableSavedListDirectories)
{
    const struct
    {
        TKavDirectoryObject *directory;
        bool accepted;
    } cases[] = {
        {dir(kBrukerRoot), true}, {dir(kStandardNavigator), false},
        {dir(kFelles), true},     {sub(root.get(), QStringLiteral("Datakilder")), false},
        {root.get(), false},      {nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.directory ? c.directory->GetName().toStdString() : "none");
        // The flag starts true, so each rejection must come from KavDBCanCreateObject clearing it.
        bool accept = true;
        KavDBCanCreateObject(nullptr, c.directory, QStringLiteral("Ny liste"), accept);
        EXPECT_EQ(accept, c.accepted);
        EXPECT_EQ(KavDBDirectoryTakesNewEntry(c.directory), c.accepted);
    }
}

} // namespace
