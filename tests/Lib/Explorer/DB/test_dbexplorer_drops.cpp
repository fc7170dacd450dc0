// Drops of table rows on a table entry of the data sources: which drops are
// taken, what they offer, and what each offered operation does.

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBDrops.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Stands in for the handler of a metadata operation and records what it is given. `agree` decides
// what `CanExecute` answers, so a test can make the operation decline.
class Handler : public TKavOperationBase
{
public:
    // Counts the call and collects the source row IDs by walking the iterator from `First` until
    // `Eof`. It also keeps the argument kind and whether any target objects came along.
    void Execute(const IKavOperationArgumentsPtr &Arguments) override
    {
        ++runs;
        IKavTableObjectIteratorPtr source = Arguments->GetSourceObjects();
        // `more` is false when there is no source iterator or `First` fails, so `sourceIDs` stays
        // empty in those cases instead of the iterator being touched.
        for (bool more = source && source->First(); more && !source->Eof(); source->Next())
            sourceIDs << source->GetCurrentID();
        kind = Arguments->GetKind();
        hadTarget = Arguments->GetTargetObjects() != nullptr;
    }
    bool CanExecute(const IKavOperationArgumentsPtr &) override { return agree; }
    bool agree = true;
    int runs = 0;
    QStringList sourceIDs;
    int kind = -1;
    // Starts true, so a later `EXPECT_FALSE(hadTarget)` only passes if `Execute` really ran and
    // saw no target.
    bool hadTarget = true;
};

// Depth-first search for the table entry with the given table id: first this directory's own
// contents, then each subdirectory in turn. Returns null when no entry matches anywhere.
TKavDBSearchSystemDirectoryContentObject *findTable(TKavDirectoryObject *dir, int tableId)
{
    // The count's result is discarded; the call is made before `Contents()` is walked.
    dir->GetContentCount();
    for (TKavDirectoryContentObject *entry : dir->Contents())
        if (auto *table = dynamic_cast<TKavDBSearchSystemDirectoryContentObject *>(entry);
            table && table->GetTableId() == tableId)
            return table;
    dir->GetSubDirectoryCount();
    for (TKavDirectoryContentObject *sub : dir->SubDirectories())
        if (auto *found = findTable(static_cast<TKavDirectoryObject *>(sub), tableId))
            return found;
    return nullptr;
}

// Keeps the operations' names in their order, so comparing lists also checks the order in which
// they are offered.
QStringList namesOf(const TKavDirectoryOperations &ops)
{
    QStringList names;
    for (int i = 0; i < ops.Count(); ++i)
        names << ops.Items(i)->Name;
    return names;
}

class DBExplorerDrops : public ::testing::Test
{
protected:
    // Order matters here. The drop readers are installed before anything is built. The root gets
    // its controller and session before its subdirectories are counted. Tables 101 and 111 are
    // then looked up under the first subdirectory. The named operation of table 101 gets this
    // test's handler, so every case below runs through it.
    void SetUp() override
    {
        KavInstallDBExplorerDropReaders();
        f = std::make_unique<DBExplorerFixture>(TestDatabase::shared());
        root = std::make_unique<TKavDBRootDirectoryObject>();
        root->SetMetaController(f->controller());
        root->SetSession(f->services());
        root->GetSubDirectoryCount();
        revision = findTable(root->GetSubDirectory(0), 101);
        places = findTable(root->GetSubDirectory(0), 111);
        ASSERT_TRUE(revision && places);
        addToRevision = f->model().GetOperationSystem()->GetOperations()->FindByTableAndName(
            f->table(101), QStringLiteral("kav_museum_leggTilMagasinrevisjon"));
        ASSERT_TRUE(addToRevision);
        addToRevision->SetHandler(handler);
    }
    // Detaches the handler so the operation no longer refers to this test's handler once the
    // fixture is gone.
    void TearDown() override
    {
        if (addToRevision)
            addToRevision->SetHandler(nullptr);
    }

    // Builds a drag of rows whose table is `tableId`; its ID list is overwritten with `ids`, which
    // may be empty.
    std::unique_ptr<TKavTableObjectsDragObject> rowsOf(int tableId, const QStringList &ids)
    {
        auto drag = std::make_unique<TKavTableObjectsDragObject>(nullptr, f->table(tableId));
        *drag->GetObjectIDs() = ids;
        return drag;
    }

    std::unique_ptr<DBExplorerFixture> f;
    std::unique_ptr<TKavDBRootDirectoryObject> root;
    TKavDBSearchSystemDirectoryContentObject *revision = nullptr;
    TKavDBSearchSystemDirectoryContentObject *places = nullptr;
    IKavOperationPtr addToRevision;
    std::shared_ptr<Handler> handler = std::make_shared<Handler>();
};

TEST_F(DBExplorerDrops, WhatEachDropIsOffered)
{
    const QString browse = KavExplorerMenuBrowseTableObjects();
    const QString add = KavExplorerMetaDataOperationPrefix() + addToRevision->GetName();
    struct Case
    {
        const char *what;
        int sourceTable;
        QStringList ids;
        bool onRevision; // else on the places
        bool handlerAgrees;
        bool accepted;
        QStringList offered;
    };
    // Browse is offered only when the rows come from the target's own table. The operation is
    // offered only on table 101 and only if the handler agrees. The last case shows that
    // acceptance and the offered list are judged apart: an empty drag of table 111 on its own
    // table is refused, yet browse is still listed.
    const Case cases[] = {
        {"own rows, one operation", 101, {"1", "2"}, true, true, true, {browse, add}},
        {"own rows, no operation", 111, {"7"}, false, true, true, {browse}},
        {"own rows, the handler declines", 101, {"1"}, true, false, true, {browse}},
        // Rows of another table are never shown in this table's search window.
        {"foreign rows, one operation", 111, {"7"}, true, true, true, {add}},
        {"foreign rows, no operation", 101, {"1"}, false, true, false, {}},
        {"foreign rows, the handler declines", 111, {"7"}, true, false, false, {}},
        {"own table, no rows, no operation", 111, {}, false, true, false, {browse}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        handler->agree = c.handlerAgrees;
        auto drag = rowsOf(c.sourceTable, c.ids);
        TKavDBSearchSystemDirectoryContentObject *target = c.onRevision ? revision : places;
        EXPECT_EQ(target->AcceptsDrop(drag.get(), {}), c.accepted);
        TKavDirectoryOperations ops;
        target->GetDropOperations(&ops, TKavDropped{nullptr, drag.get()}, {});
        EXPECT_EQ(namesOf(ops), c.offered);
        // No operation is marked default, so a drop never runs one without the menu.
        for (int i = 0; i < ops.Count(); ++i) {
            EXPECT_FALSE(ops.Items(i)->Default);
        }
        // `IndexOfName` gives a negative index when the name is absent, so these checks only run
        // for cases that offer the operation.
        if (const int at = ops.IndexOfName(add); at >= 0) {
            // The metadata operation is offered under its own title and carries its ID in `Tag`.
            EXPECT_EQ(ops.Items(at)->Caption, addToRevision->GetTitle());
            EXPECT_EQ(ops.Items(at)->Tag, addToRevision->GetID());
        }
        if (const int at = ops.IndexOfName(browse); at >= 0) {
            EXPECT_EQ(ops.Items(at)->Caption, QStringLiteral("Vis objekter i søkeskjema"));
        }
    }
}

TEST_F(DBExplorerDrops, OtherDragObjectsAreRefused)
{
    // A drag object that carries no table rows is refused, as is no drag object at all. Such a
    // drag gets no operations.
    TKavDragControlObject plain(nullptr);
    EXPECT_FALSE(revision->AcceptsDrop(&plain, {}));
    EXPECT_FALSE(revision->AcceptsDrop(nullptr, {}));
    TKavDirectoryOperations ops;
    revision->GetDropOperations(&ops, TKavDropped{nullptr, &plain}, {});
    EXPECT_EQ(ops.Count(), 0);
    // The caption "x" does not matter: the browse request is recognised by its name alone.
    TKavDirectoryOperation show(KavExplorerMenuBrowseTableObjects(), QStringLiteral("x"));
    revision->ExecuteDropOperation(nullptr, &show, TKavDropped{nullptr, &plain});
    // Even when asked directly to browse, a drag without rows opens no search window.
    EXPECT_TRUE(f->browsedTables().isEmpty());
}

TEST_F(DBExplorerDrops, ShowingTheRowsOpensTheirTablesSearchWindowWithExactlyThem)
{
    auto own = rowsOf(111, {"7", "9"});
    TKavDirectoryOperation show(KavExplorerMenuBrowseTableObjects(), QStringLiteral("x"));
    // Table 111 dropped on its own entry opens exactly one search window, for table 111, holding
    // the IDs "7" and "9" in drag order.
    places->ExecuteDropOperation(nullptr, &show, TKavDropped{nullptr, own.get()});
    ASSERT_EQ(f->browsedTables(), QList<TKavMetaData_Table *>({f->table(111)}));
    EXPECT_EQ(f->browsedObjects(), QList<QStringList>({{"7", "9"}}));

    // Asked for by hand with rows of another table: nothing opens.
    auto foreign = rowsOf(101, {"1"});
    places->ExecuteDropOperation(nullptr, &show, TKavDropped{nullptr, foreign.get()});
    // The count stays at one, so the foreign rows added no window.
    EXPECT_EQ(f->browsedTables().size(), 1);
}

TEST_F(DBExplorerDrops, AMetadataOperationRunsOnTheDroppedRowsAfterTheQuestion)
{
    // The scripted presenter answers the confirmation question; the scoped object installs it for
    // this test only.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto drag = rowsOf(111, {"7", "8"});
    TKavDirectoryOperations ops;
    revision->GetDropOperations(&ops, TKavDropped{nullptr, drag.get()}, {});
    ASSERT_EQ(ops.Count(), 1);

    // Answer 1 declines and answer 0 accepts. The question is asked on both runs, which gives the
    // two shown dialogs checked below.
    presenter->answer(1); // declined: nothing runs
    revision->ExecuteDropOperation(nullptr, ops.Items(0), TKavDropped{nullptr, drag.get()});
    EXPECT_EQ(handler->runs, 0);
    presenter->answer(0);
    revision->ExecuteDropOperation(nullptr, ops.Items(0), TKavDropped{nullptr, drag.get()});
    EXPECT_EQ(handler->runs, 1);
    EXPECT_EQ(handler->sourceIDs, QStringList({"7", "8"}));
    // The handler sees the dropped rows as sources with the row-to-table kind and no target
    // objects. Running it does not also open a search window.
    EXPECT_EQ(handler->kind, KavOpRowToTable);
    EXPECT_FALSE(handler->hadTarget);
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(f->browsedTables().isEmpty());
}

TEST_F(DBExplorerDrops, AnOperationThatVanishedIsAnInternalError)
{
    auto drag = rowsOf(111, {"7"});
    TKavDirectoryOperation gone(KavExplorerMetaDataOperationPrefix() + "borte",
                                QStringLiteral("x"));
    // No operation has this ID, so the lookup fails. The error names both the ID and the method in
    // which the lookup failed.
    gone.Tag = 987654;
    try {
        revision->ExecuteDropOperation(nullptr, &gone, TKavDropped{nullptr, drag.get()});
        FAIL() << "no error";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Klarte ikke finne operasjon med intern-ID=987654"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(
            "TKavDBSearchSystemDirectoryContentObject.HandleOperationPopupMenuClick"));
    }
    // Any other name does nothing.
    TKavDirectoryOperation other(QStringLiteral("KavDirectoryOperationOpen"), QStringLiteral("x"));
    revision->ExecuteDropOperation(nullptr, &other, TKavDropped{nullptr, drag.get()});
    EXPECT_EQ(handler->runs, 0);
}

TEST_F(DBExplorerDrops, ATableEntryOutsideTheDataSourcesHasNoMetaController)
{
    // An entry built outside the root gets no meta controller. It still takes rows of its own
    // table but refuses rows of another table.
    TKavDBSearchSystemDirectoryContentObject loose;
    loose.SetTableId(111);
    EXPECT_EQ(loose.GetMetaController(), nullptr);
    auto foreign = rowsOf(101, {"1"});
    EXPECT_FALSE(loose.AcceptsDrop(foreign.get(), {}));
    auto own = rowsOf(111, {"7"});
    EXPECT_TRUE(loose.AcceptsDrop(own.get(), {}));
}

} // namespace
