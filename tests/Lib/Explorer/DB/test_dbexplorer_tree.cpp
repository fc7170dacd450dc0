// The tree below the database explorer's root: the data sources nested as the
// metadata's categories, the tools with and without the owner's hooks, and
// the root's pictures.

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Builds a root directory over the fixture's meta controller and session and hands ownership to
// the caller. Each test gets its own tree, so reads and hooks in one test do not carry into
// another.
std::unique_ptr<TKavDBRootDirectoryObject> rootOver(const DBExplorerFixture &f)
{
    auto root = std::make_unique<TKavDBRootDirectoryObject>();
    root->SetMetaController(f.controller());
    root->SetSession(f.services());
    return root;
}

// Keeps the list's order, so comparing the result with a QStringList checks the names and their
// order together.
QStringList namesOf(const TKavDirectoryContentObjectList &list)
{
    QStringList names;
    for (TKavDirectoryContentObject *entry : list)
        names << entry->GetName();
    return names;
}

// Walks the directory and its category side by side: sub-directories are the
// sub-categories that hold tables somewhere below, in category order; the
// contents are the category's tables, attached last to first.
void expectMirrorsCategory(TKavDBSearchSystemDirectoryObject *dir,
                           TKavMetaData_TableCategory *category, int &tablesSeen)
{
    // Prefixes every failure with the directory's path, so a mismatch deep in the recursion names
    // the branch where it happened.
    SCOPED_TRACE(dir->GetPath().toStdString());
    ASSERT_EQ(dir->Category(), category);
    QStringList expectedDirs;
    for (TKavMetaData_TableCategory *sub : category->SubCategories)
        if (sub->ContainsTables())
            expectedDirs << sub->Name;
    // The count is discarded. The call makes the directory read its sub-directories before the raw
    // list is compared.
    dir->GetSubDirectoryCount();
    EXPECT_EQ(namesOf(dir->SubDirectories()), expectedDirs);

    // Likewise reads the contents so that Contents() and ContentsRead() below reflect a completed
    // read.
    dir->GetContentCount();
    ASSERT_EQ(dir->Contents().Count(), category->GetTableCount());
    // A category without tables of its own looks again at the next access.
    EXPECT_EQ(dir->ContentsRead(), category->GetTableCount() > 0);
    for (int i = 0; i < category->GetTableCount(); ++i) {
        TKavMetaData_Table *table = category->GetTable(i);
        // Table i of the category sits at position count-1-i. With three tables, table 0 is
        // content 2 and table 2 is content 0.
        auto *entry = dynamic_cast<TKavDBSearchSystemDirectoryContentObject *>(
            dir->GetContent(category->GetTableCount() - 1 - i));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->GetTableId(), table->TableID());
        EXPECT_EQ(entry->GetName(), table->DisplayName());
        EXPECT_EQ(entry->ImageIndex(), table->ImageIndex());
        // Every table entry carries "Datakilder" as its first sub-item, however deep its category
        // lies.
        EXPECT_EQ(entry->SubItems().value(0), QStringLiteral("Datakilder"));
        EXPECT_EQ(entry->GetTable(), table);
        EXPECT_EQ(entry->GetOperations()->Items(0)->Name, KavDirectoryOperationOpen());
        EXPECT_TRUE(entry->GetOperations()->Items(0)->Default);
        EXPECT_EQ(entry->GetOperations()->Items(1)->Name, KavDirectoryOperationOpenNew());
        EXPECT_EQ(entry->GetOperations()->Items(1)->Caption, QStringLiteral("Åpne ny"));
        ++tablesSeen;
    }
    // Each child must be a search-system directory that shares its parent's meta controller and
    // uses pictures 0 and 1.
    for (int i = 0; i < dir->SubDirectories().Count(); ++i) {
        auto *sub = dynamic_cast<TKavDBSearchSystemDirectoryObject *>(dir->GetSubDirectory(i));
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->GetMetaController(), dir->GetMetaController());
        EXPECT_EQ(sub->ImageIndex(), 0);
        EXPECT_EQ(sub->SelectedIndex(), 1);
        TKavMetaData_TableCategory *subCategory = sub->Category();
        // The recursion passes the same counter, so after the walk it holds the number of table
        // entries met in the whole branch.
        expectMirrorsCategory(sub, subCategory, tablesSeen);
    }
}

// Counts tables in every category, including ones left out of the tree. Equality with the walk's
// count shows that no table was skipped or met twice.
int tablesInCategories(TKavMetaData_TableCategory *category)
{
    int n = category->GetTableCount();
    for (TKavMetaData_TableCategory *sub : category->SubCategories)
        n += tablesInCategories(sub);
    return n;
}

} // namespace

TEST(DBExplorerTree, RootHoldsDataSourcesSelectionAndToolsWithTheirPictures)
{
    DBExplorerFixture f(TestDatabase::shared());
    // The display name is set before the root is built and changed right after. The expected name
    // shows that the root keeps the title it saw when it was created.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Samlingsklient"));
    auto root = rootOver(f);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Et annet navn"));
    EXPECT_EQ(root->GetName(), QStringLiteral("Samlingsklient")); // the title at creation

    // The three branches always come in this order. Later tests rely on index 0 being the data
    // sources, 1 the selection and 2 the tools.
    ASSERT_EQ(root->GetSubDirectoryCount(), 3);
    EXPECT_EQ(namesOf(root->SubDirectories()), QStringList({"Datakilder", "Utvalg", "Verktøy"}));
    // Reading an empty content list leaves ContentsRead() false.
    EXPECT_EQ(root->GetContentCount(), 0);
    EXPECT_FALSE(root->ContentsRead());

    struct Expected
    {
        int image, selected, overlay;
    };
    // Rows follow the order of `entries` below: the root first, then its three branches.
    const Expected expected[] = {{2, -1, -1}, {4, 4, 1}, {5, 5, 0}, {5, 5, -1}};
    const TKavDirectoryObject *entries[] = {root.get(), root->GetSubDirectory(0),
                                            root->GetSubDirectory(1), root->GetSubDirectory(2)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]->ImageIndex(), expected[i].image);
        EXPECT_EQ(entries[i]->SelectedIndex(), expected[i].selected);
        EXPECT_EQ(entries[i]->OverlayIndex(), expected[i].overlay);
        // Only a lower bound is checked. Every one of the four entries shows at least two columns.
        EXPECT_GE(entries[i]->SubItems().size(), 2);
    }
    // "Utvalg" and "Verktøy" show the root's strips; "Datakilder" the table icons.
    EXPECT_EQ(root->GetSubDirectory(1)->GetSmallImages(), root->GetSmallImages());
    EXPECT_EQ(root->GetSubDirectory(2)->GetLargeImages(), root->GetLargeImages());
    // The data-source branch uses the table icon strips. Picture 7 is probed for size in both
    // strips: 16 pixels for the small one and 32 for the large one.
    const TKavImageListPtr tableIcons = root->GetSubDirectory(0)->GetSmallImages();
    ASSERT_TRUE(tableIcons);
    ASSERT_GT(tableIcons->size(), 7);
    EXPECT_EQ(tableIcons->at(7).size(), QSize(16, 16));
    EXPECT_EQ(root->GetSubDirectory(0)->GetLargeImages()->at(7).size(), QSize(32, 32));
    // Unlike the other two branches, the data sources do not share the root's small strip.
    EXPECT_NE(root->GetSubDirectory(0)->GetSmallImages(), root->GetSmallImages());
}

TEST(DBExplorerTree, RootPicturesAreElevenDistinctPicturesPerSize)
{
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        const TKavImageListPtr strip = KavDBRootImages(size);
        ASSERT_EQ(strip->size(), kavRootImageCount);
        // A second call returns the same pointer, so each size's strip is built once and then
        // reused.
        EXPECT_EQ(KavDBRootImages(size), strip); // painted once
        for (int i = 0; i < strip->size(); ++i) {
            const QImage &image = strip->at(i);
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_TRUE(image.hasAlphaChannel());
            // Counts pixels with any opacity. For size 16 the count must exceed 25 of the 256
            // pixels and stay below 256, so some ground stays transparent.
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(image.pixel(x, y)) > 0;
            EXPECT_GT(painted, size * size / 10) << "picture " << i;
            EXPECT_LT(painted, size * size) << "picture " << i << " has no transparent ground";
            // Compares each picture with every earlier one in the strip, so no two pictures of a
            // size are equal.
            for (int j = 0; j < i; ++j)
                EXPECT_NE(image, strip->at(j)) << "pictures " << j << " and " << i;
        }
    }
}

TEST(DBExplorerTree, DataSourcesMirrorTheCategoriesOfTheDemoMetadata)
{
    DBExplorerFixture f(TestDatabase::shared());
    auto root = rootOver(f);
    root->GetSubDirectoryCount();
    // The first branch must be a search-system directory. Its default operation explores it
    // instead of opening a table.
    auto *sources = dynamic_cast<TKavDBSearchSystemDirectoryObject *>(root->GetSubDirectory(0));
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->GetName(), QStringLiteral("Datakilder"));
    EXPECT_EQ(sources->GetMetaController(), f.controller());
    EXPECT_EQ(sources->GetOperations()->Items(0)->Name, KavDirectoryOperationExplore());
    EXPECT_TRUE(sources->GetOperations()->Items(0)->Default);

    int tablesSeen = 0;
    expectMirrorsCategory(sources, f.model().GetRootCategory(), tablesSeen);
    // Guards against an empty demo model, which would let the mirror check pass trivially.
    EXPECT_GT(tablesSeen, 5);
    EXPECT_EQ(tablesSeen, tablesInCategories(f.model().GetRootCategory()));
}

TEST(DBExplorerTree, EmptyCategoriesAreLeftOutAndDeepTablesKeepTheirChain)
{
    TestDatabase db;
    // Category 90 has no tables, 91→92→93 forms a chain, and 94 is an empty sibling of 92 under
    // 91.
    db.exec("insert into kav_metadata.ma_skjema__tabell_kategori (kategori_id, navn, "
            "super_kategori_id) values (90, 'Tom', null), (91, 'Ytre', null), "
            "(92, 'Midtre', 91), (93, 'Indre', 92), (94, 'Tom under', 91)");
    // Moves table 111 into the innermost category, so the only way to reach it is
    // Ytre/Midtre/Indre.
    db.exec("update kav_metadata.skjema__tabell set kategori_id = 93 where tabell_id = 111");
    DBExplorerFixture f(db);
    auto root = rootOver(f);
    root->GetSubDirectoryCount();
    auto *sources = root->GetSubDirectory(0);
    sources->GetSubDirectoryCount();
    const QStringList top = namesOf(sources->SubDirectories());
    EXPECT_FALSE(top.contains("Tom"));
    ASSERT_TRUE(top.contains("Ytre"));
    TKavDirectoryObject *outer = sources->GetSubDirectory(int(top.indexOf("Ytre")));
    // Ytre holds no tables itself. It is shown only because a table lies two levels below it.
    EXPECT_EQ(outer->GetContentCount(), 0);
    ASSERT_EQ(outer->GetSubDirectoryCount(), 1); // "Tom under" is left out
    TKavDirectoryObject *middle = outer->GetSubDirectory(0);
    EXPECT_EQ(middle->GetName(), QStringLiteral("Midtre"));
    ASSERT_EQ(middle->GetSubDirectoryCount(), 1);
    TKavDirectoryObject *inner = middle->GetSubDirectory(0);
    ASSERT_EQ(inner->GetContentCount(), 1);
    EXPECT_EQ(inner->GetContent(0)->GetName(), f.table(111)->DisplayName());
    // The path joins the root's name and each directory name with '/'.
    EXPECT_EQ(inner->GetPath(), root->GetName() + "/Datakilder/Ytre/Midtre/Indre");
}

TEST(DBExplorerTree, NoEntryOfTheRootBranchCanBeDeleted)
{
    DBExplorerFixture f(TestDatabase::shared());
    TKavDirectoryController controller;
    controller.SetRootDirectory(rootOver(f));
    TKavDirectoryObject *root = controller.GetRootDirectory();
    root->GetSubDirectoryCount();
    TKavDirectoryObject *sources = root->GetSubDirectory(0);
    sources->GetSubDirectoryCount();
    TKavDirectoryObject *category = sources->GetSubDirectory(0);
    // Descends through first sub-directories until reaching a category that lists tables itself.
    // The assertion below guards against reaching a leaf without any.
    while (category->GetContentCount() == 0 && category->GetSubDirectoryCount() > 0)
        category = category->GetSubDirectory(0);
    ASSERT_GT(category->GetContentCount(), 0);
    TKavDirectoryObject *tools = root->GetSubDirectory(2);
    tools->GetContentCount();

    // Covers the root, a branch, a category, a table entry and a tool.
    for (TKavDirectoryContentObject *entry : {static_cast<TKavDirectoryContentObject *>(root),
                                              static_cast<TKavDirectoryContentObject *>(sources),
                                              static_cast<TKavDirectoryContentObject *>(category),
                                              category->GetContent(0), tools->GetContent(0)}) {
        SCOPED_TRACE(entry->GetName().toStdString());
        // The controller refuses each deletion. The counts after the loop show that nothing was
        // removed either.
        EXPECT_FALSE(controller.DeleteObject(entry));
    }
    EXPECT_EQ(root->SubDirectories().Count(), 3);
    // Three tools, because this fixture installs no hook for users and groups.
    EXPECT_EQ(tools->Contents().Count(), 3);
}

TEST(DBExplorerTools, ThreeToolsEachWithOneDefaultOperation)
{
    DBExplorerFixture f(TestDatabase::shared());
    auto root = rootOver(f);
    root->GetSubDirectoryCount();
    auto *tools = dynamic_cast<TKavDBToolsDirectoryObject *>(root->GetSubDirectory(2));
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->GetMetaController(), f.controller());
    // The tools branch has no sub-directories, and reading it marks the read as done.
    EXPECT_EQ(tools->GetSubDirectoryCount(), 0);
    EXPECT_TRUE(tools->SubDirectoriesRead());
    ASSERT_EQ(tools->GetContentCount(), 3);

    struct Tool
    {
        QString name;
        int image;
        QString operation;
    };
    // Tools appear in this order, each with its picture index in the root strip and the single
    // operation it runs.
    const Tool expected[] = {{"Utforsker", 8, KavDirectoryOperationExplore()},
                             {"Endre passord", 9, KavExplorerSetDBPassword()},
                             {"SQL-vindu", 10, KavExplorerOpenSQLWindow()}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TKavDirectoryContentObject *tool = tools->GetContent(i);
        EXPECT_EQ(tool->GetName(), expected[i].name);
        EXPECT_EQ(tool->ImageIndex(), expected[i].image);
        EXPECT_EQ(tool->GetSmallImages(), root->GetSmallImages());
        ASSERT_EQ(tool->GetOperations()->Count(), 1);
        EXPECT_EQ(tool->GetOperations()->Items(0)->Name, expected[i].operation);
        EXPECT_EQ(tool->GetOperations()->Items(0)->Caption, QStringLiteral("Åpne"));
        EXPECT_TRUE(tool->GetOperations()->Items(0)->Default);
        bool edit = true;
        tool->CanEdit(edit);
        EXPECT_FALSE(tool->AcceptsDrop(nullptr, {}));
    }
}

TEST(DBExplorerTools, RunThroughTheOwnersHookOrSayTheyAreNotAvailable)
{
    DBExplorerFixture f(TestDatabase::shared());
    auto root = rootOver(f);
    root->GetSubDirectoryCount();
    TKavDirectoryObject *tools = root->GetSubDirectory(2);
    tools->GetContentCount();
    QObject sender;

    for (int i = 0; i < 3; ++i) {
        auto *tool = dynamic_cast<TKavDBToolsObject *>(tools->GetContent(i));
        ASSERT_TRUE(tool);
        SCOPED_TRACE(tool->GetName().toStdString());
        TKavDirectoryOperation *op = tool->GetOperations()->Items(0);
        // Without a hook for its operation, a tool throws an EKavError whose message names the
        // tool.
        try {
            tool->ExecuteOperation(&sender, op);
            ADD_FAILURE() << "ran without a hook";
        } catch (const EKavError &e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("Verktøyet «%1» er ikke tilgjengelig her.").arg(tool->GetName()));
        }
    }

    // Each hook answers only its own tool.
    QStringList ran;
    // A hook is registered under each operation name. `name` is captured by value so each lambda
    // records its own key.
    for (const QString &name :
         {KavDirectoryOperationExplore(), KavExplorerSetDBPassword(), KavExplorerOpenSQLWindow()})
        root->SetToolHook(name, [&ran, &sender, name](QObject *s, TKavDBToolsObject *tool) {
            EXPECT_EQ(s, &sender);
            ran << name + ":" + tool->GetName();
        });
    for (int i = 0; i < 3; ++i)
        tools->GetContent(i)->ExecuteOperation(&sender,
                                               tools->GetContent(i)->GetOperations()->Items(0));
    // Each entry pairs the operation's name with the tool it ran for. Every hook fired once, for
    // its own tool only.
    EXPECT_EQ(ran, QStringList({"KavDirectoryOperationExplore:Utforsker",
                                "KavExplorerSetDBPassword:Endre passord",
                                "KavExplorerOpenSQLWindow:SQL-vindu"}));

    // An operation the tool does not have does nothing; a removed hook is gone.
    TKavDirectoryOperation other(QStringLiteral("KavDirectoryOperationDelete"),
                                 QStringLiteral("Slett"));
    // Not wrapped in a try: an operation the tool lacks neither throws nor reaches any hook, and
    // `ran` stays at three.
    tools->GetContent(1)->ExecuteOperation(&sender, &other);
    EXPECT_EQ(ran.size(), 3);
    // Setting a null hook removes it, so the SQL tool falls back to throwing.
    root->SetToolHook(KavExplorerOpenSQLWindow(), nullptr);
    EXPECT_THROW(tools->GetContent(2)->ExecuteOperation(
                     &sender, tools->GetContent(2)->GetOperations()->Items(0)),
                 EKavError);
}

// "Brukere og grupper" is there only when the owner of the explorer offers it
// (to administrators): it runs through the owner's hook like the others.
TEST(DBExplorerTools, UsersAndGroupsOnlyWhereTheOwnerOffersThem)
{
    DBExplorerFixture f(TestDatabase::shared());
    auto root = rootOver(f);
    QStringList ran;
    // The hook is installed before the tree is read. With it in place, the tools branch lists a
    // fourth entry.
    root->SetToolHook(KavExplorerAdministerUsers(),
                      [&ran](QObject *, TKavDBToolsObject *tool) { ran << tool->GetName(); });
    root->GetSubDirectoryCount();
    TKavDirectoryObject *tools = root->GetSubDirectory(2);
    ASSERT_EQ(tools->GetContentCount(), 4);
    TKavDirectoryContentObject *users = tools->GetContent(3);
    EXPECT_EQ(users->GetName(), QStringLiteral("Brukere og grupper"));
    // The users tool takes its picture from the root strip at kavRootImageKey.
    EXPECT_EQ(users->ImageIndex(), int(kavRootImageKey));
    ASSERT_EQ(users->GetOperations()->Count(), 1);
    EXPECT_EQ(users->GetOperations()->Items(0)->Name, KavExplorerAdministerUsers());
    QObject sender;
    users->ExecuteOperation(&sender, users->GetOperations()->Items(0));
    EXPECT_EQ(ran, QStringList({"Brukere og grupper"}));
}

TEST(DBExplorerTree, SelectionHoldsTheSavedListsWithTheirReportsAndTheNavigator)
{
    TestDatabase db; // the user's navigator directory is made on first use
    DBExplorerFixture f(db);
    auto root = rootOver(f);
    // The navigator is asked for before any branch is read, and the selection branch returns the
    // same object.
    TKavDBSelectionDirectoryObject *navigator = root->GetNavigatorDirectory();

    // GetSubDirectory(1) is used here without a prior count call.
    auto *selection = dynamic_cast<TKavDBSelectionRootDirectoryObject *>(root->GetSubDirectory(1));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->GetName(), QStringLiteral("Utvalg"));
    EXPECT_EQ(selection->GetMetaController(), static_cast<TKAV_MetaController *>(f.controller()));
    EXPECT_EQ(selection->GetSession(), f.services());
    EXPECT_EQ(selection->ImageIndex(), 5);
    EXPECT_EQ(selection->SelectedIndex(), 5);
    EXPECT_EQ(selection->OverlayIndex(), 0);
    ASSERT_TRUE(navigator);
    EXPECT_EQ(navigator->GetDirectoryType(), QStringLiteral("NAVIGATOR"));
    EXPECT_EQ(navigator, selection->GetNavigatorDirectory());

    // The shared directory's report becomes a report entry of this tree.
    TKavDBSelectionDirectoryObject *shared = selection->FindDirectory(4);
    ASSERT_TRUE(shared);
    shared->GetContentCount();
    TKavDBReportObject *report = nullptr;
    // Scans all contents and keeps the last report found.
    for (TKavDirectoryContentObject *entry : shared->Contents())
        if (auto *r = dynamic_cast<TKavDBReportObject *>(entry))
            report = r;
    ASSERT_TRUE(report);
    EXPECT_EQ(report->GetName(), QStringLiteral("Gjenstandsliste"));
    EXPECT_EQ(report->GetTableId(), 101);
    EXPECT_EQ(report->GetMetaController(), static_cast<TKAV_MetaController *>(f.controller()));

    // A search-form shortcut knows the data source's table entries.
    TKavDirectoryObject *sources = root->GetSubDirectory(0);
    // A directory is not a table entry, so it yields -1.
    EXPECT_EQ(KavDataSourceTableIdOf(sources), -1);
    // A bare entry outside any tree is enough. Only its table id is consulted.
    TKavDBSearchSystemDirectoryContentObject entry;
    entry.SetTableId(111);
    EXPECT_EQ(KavDataSourceTableIdOf(&entry), 111);
}
