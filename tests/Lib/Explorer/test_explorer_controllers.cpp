// The directory controller and the content controllers with viewers that
// have no widgets: registration, shared content controllers, the change
// route, deleting, replacing the root, and the delete question.

#include "Lib/Explorer/KAV_ExplorerDelete.h"
#include "Lib/Foundation/KavGuarded.h"
#include "tests/Lib/Explorer/FakeViewer.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kav;
using namespace kav::test;

namespace {

// Rot
// ├── A
// │   ├── A1
// │   │   └── deep
// │   └── a
// ├── B
// └── x
struct Tree
{
    Tree()
    {
        auto r = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
        root = r.get();
        A = root->AddSubDirectory(QStringLiteral("A"));
        A1 = A->AddSubDirectory(QStringLiteral("A1"));
        deep = A1->AddContent(QStringLiteral("deep"));
        a = A->AddContent(QStringLiteral("a"));
        B = root->AddSubDirectory(QStringLiteral("B"));
        x = root->AddContent(QStringLiteral("x"));
        // This is called only after the tree is fully built, so the controller receives the
        // complete tree in one step. A later SetRootDirectory, or destroying the Tree, frees this
        // root and everything below it, which leaves the fixture's pointers dangling.
        controller.SetRootDirectory(std::move(r));
    }

    // A viewer registered with the controller, moved to `dir` when given.
    std::unique_ptr<TFakeViewer> viewer(TKavDirectoryObject *dir = nullptr)
    {
        // The viewer is created on the heap and returned as a unique_ptr, so a test can destroy it
        // at any point, for example to check that the controllers drop it.
        auto v = std::make_unique<TFakeViewer>();
        // Judging by the first test, this call alone registers the viewer with the controller and
        // moves it to the root. That is why `dir`, when given, is applied afterwards.
        v->SetDirectoryController(&controller);
        if (dir)
            v->SetDirectory(dir);
        // Registering and moving log a refresh and notices. The log is cleared so that each test
        // compares only what its own actions cause.
        v->Log.clear();
        return v;
    }

    // The controller is declared before the raw pointers. It owns the tree they point into, so
    // they are only usable while it keeps this root.
    TKavDirectoryController controller;
    // These are non-owning pointers into the controller's tree. A test that deletes or replaces an
    // entry must not use its pointer afterwards.
    TMemoryDirectory *root, *A, *A1, *B;
    TMemoryEntry *deep, *a, *x;
};

// A component without the viewer contract.
class TNotAViewer : public QObject
{};

} // namespace

// ------------------------------------------------------------ registration

TEST(ExplorerControllers, AViewerRegistersOnceAndIsShownTheRoot)
{
    Tree t;
    TFakeViewer v;
    v.SetDirectoryController(&t.controller);
    t.controller.AddViewer(&v);
    EXPECT_EQ(t.controller.Viewers().size(), 1);
    EXPECT_EQ(v.GetDirectory(), t.root);
    EXPECT_EQ(v.Refreshes, 1);
    // The list shows the sub-directories first, then the contents, each in the order they were
    // added: A and B, then x.
    EXPECT_EQ(v.Items,
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")}));

    IKavDirectoryContentControllerPtr content = v.GetContentController();
    content->AddViewer(&v); // again: still one registration, no second refresh
    EXPECT_EQ(v.Refreshes, 1);
    // Viewers() belongs to the concrete class, not to the interface, so the pointer is cast to
    // reach it.
    auto *base = dynamic_cast<TKavDirectoryContentController *>(content.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Viewers().size(), 1);

    // Removing the only viewer leaves the directory controller's list empty.
    t.controller.RemoveViewer(&v);
    EXPECT_TRUE(t.controller.Viewers().isEmpty());
}

TEST(ExplorerControllers, ComponentsWithoutTheViewerContractAreRefused)
{
    Tree t;
    TNotAViewer other;
    const QString refused = QStringLiteral("Fremviser støtter ikke det riktige grensesnittet");
    // messageOf runs the lambda and returns the message of what it throws. Both the directory
    // controller and a content controller must refuse with the same text, and neither may register
    // the component.
    EXPECT_EQ(messageOf([&] { t.controller.AddViewer(&other); }), refused);
    EXPECT_EQ(messageOf([&] { t.root->GetContentController()->AddViewer(&other); }), refused);
    EXPECT_TRUE(t.controller.Viewers().isEmpty());
}

TEST(ExplorerControllers, ViewersOfOneDirectoryShareOneContentController)
{
    Tree t;
    auto first = t.viewer(t.A);
    auto second = t.viewer(t.A);
    auto other = t.viewer(t.B);
    // First and second show A, and other shows B. So the comparisons below check that each
    // directory has one content controller and different directories have different ones.
    IKavDirectoryContentControllerPtr shared = first->GetContentController();
    EXPECT_EQ(second->GetContentController(), shared);
    EXPECT_NE(other->GetContentController(), shared);
    EXPECT_EQ(t.controller.FindContentController(t.A), shared);
    EXPECT_EQ(t.A->GetContentController(), shared);
    // A1 has no viewer, so no content controller is kept for it and the lookup gives nullptr.
    EXPECT_EQ(t.controller.FindContentController(t.A1), nullptr);

    // The weak_ptr observes the controller's lifetime without keeping it alive.
    std::weak_ptr<IKavDirectoryContentController> watch = shared;
    // Dropping the test's own reference leaves the viewers of A as the only owners.
    shared.reset();
    first->SetDirectory(t.B);
    EXPECT_FALSE(watch.expired()) << "the second viewer still shows A";
    second->SetDirectory(t.root);
    // The last viewer of A has moved to the root, so no owner is left and the shared controller is
    // freed.
    EXPECT_TRUE(watch.expired()) << "released with the last viewer";
    // Asking the directory again creates a fresh controller rather than reviving the freed one.
    EXPECT_NE(t.A->GetContentController(), nullptr) << "the next request makes a new one";
}

TEST(ExplorerControllers, ADestroyedViewerDropsOutOfBothControllers)
{
    Tree t;
    auto stays = t.viewer(t.A);
    auto goes = t.viewer(t.A);
    // The flag is cleared so that the counts below check that both controllers drop a viewer when
    // it is destroyed.
    goes->UnregisterOnDestroy = false;
    auto *content =
        dynamic_cast<TKavDirectoryContentController *>(stays->GetContentController().get());
    ASSERT_EQ(content->Viewers().size(), 2);
    goes.reset();
    EXPECT_EQ(t.controller.Viewers().size(), 1);
    EXPECT_EQ(content->Viewers().size(), 1);
    // `a` lies in A, which `stays` still shows. A notice sent to the destroyed viewer would be a
    // use after free, so its absence is part of what is tested.
    t.a->SetName(QStringLiteral("a2")); // reaches only the viewer left
    EXPECT_EQ(stays->Log, QStringList{QStringLiteral("Changed a2")});
}

// ------------------------------------------------------------ the change route

TEST(ExplorerControllers, ChangesReachTheViewersOfTheDirectoryHoldingTheEntry)
{
    // Each case is a mutation of the tree, what both viewers of A must log, and what A's list must
    // show afterwards.
    struct Case
    {
        const char *what;
        std::function<void(Tree &)> change;
        QStringList inA;      // what a viewer of A is told
        QStringList itemsOfA; // and then shows
    };
    // Notices go only to viewers of the entry's own directory. The renamed `deep` lies in A1, and
    // `x` is held by the root rather than A, so both of those cases log nothing in A. A freed or
    // moved entry logs "Removed" without a name.
    const std::vector<Case> cases = {
        {"rename",
         [](Tree &t) { t.a->SetName(QStringLiteral("b")); },
         {QStringLiteral("Changed b")},
         {QStringLiteral("A1"), QStringLiteral("b")}},
        {"rename without write-back",
         [](Tree &t) { t.a->SetNameInternal(QStringLiteral("c")); },
         {QStringLiteral("Changed c")},
         {QStringLiteral("A1"), QStringLiteral("c")}},
        {"image",
         [](Tree &t) { t.a->SetImageIndex(4); },
         {QStringLiteral("Changed a")},
         {QStringLiteral("A1"), QStringLiteral("a")}},
        {"overlay",
         [](Tree &t) { t.a->SetOverlayIndex(1); },
         {QStringLiteral("Changed a")},
         {QStringLiteral("A1"), QStringLiteral("a")}},
        {"added",
         [](Tree &t) { t.A->AddContent(QStringLiteral("ny")); },
         {QStringLiteral("Added ny")},
         {QStringLiteral("A1"), QStringLiteral("a"), QStringLiteral("ny")}},
        {"freed", [](Tree &t) { delete t.a; }, {QStringLiteral("Removed")}, {QStringLiteral("A1")}},
        {"moved away",
         [](Tree &t) { t.a->SetParent(t.B); },
         {QStringLiteral("Removed")},
         {QStringLiteral("A1")}},
        {"moved in",
         [](Tree &t) { t.x->SetParent(t.A); },
         {QStringLiteral("Added x")},
         {QStringLiteral("A1"), QStringLiteral("a"), QStringLiteral("x")}},
        {"a change below A",
         [](Tree &t) { t.deep->SetName(QStringLiteral("dyp")); },
         {},
         {QStringLiteral("A1"), QStringLiteral("a")}},
        {"removing an entry A does not hold",
         [](Tree &t) { t.A->RemoveChild(t.x, false); },
         {},
         {QStringLiteral("A1"), QStringLiteral("a")}},
    };
    // Each case builds a new tree, because some cases free or move entries of the fixture.
    for (const Case &c : cases) {
        Tree t;
        auto inA = t.viewer(t.A);
        auto alsoInA = t.viewer(t.A);
        // The viewer of B is filtered for "Changed" only. In the case "moved away", the entry
        // arrives in B and its viewer may rightly log an addition.
        auto inB = t.viewer(t.B);
        // The change is made after all three viewers exist and their logs have been cleared, so
        // each log holds only what the change caused.
        c.change(t);
        EXPECT_EQ(inA->Log, c.inA) << c.what;
        EXPECT_EQ(alsoInA->Log, c.inA) << c.what;
        EXPECT_EQ(inA->Items, c.itemsOfA) << c.what;
        EXPECT_TRUE(inB->Log.filter(QStringLiteral("Changed")).isEmpty()) << c.what;
    }
}

TEST(ExplorerControllers, DirectoryChangesReachEveryViewersNavigators)
{
    Tree t;
    auto inB = t.viewer(t.B);
    auto inRoot = t.viewer(t.root);
    // Renaming a directory is a structure change. Every viewer hears of it, whatever it shows, and
    // StructureObjects records A1 as the changed object.
    t.A1->SetName(QStringLiteral("Ny A1"));
    EXPECT_EQ(inB->Log, QStringList{QStringLiteral("Structure 0")});
    EXPECT_EQ(inB->StructureObjects, QList<TKavDirectoryContentObject *>{t.A1});
    EXPECT_EQ(inRoot->Log, QStringList{QStringLiteral("Structure 0")});

    inB->Log.clear();
    t.x->SetName(QStringLiteral("y")); // a content entry: no structure change
    EXPECT_TRUE(inB->Log.isEmpty());

    TMemoryDirectory *added = t.B->AddSubDirectory(QStringLiteral("C"));
    // Adding a directory to B first reaches B's list as an addition, then every navigator as a
    // structure notice. Here the log shows 1 where the rename above showed 0.
    EXPECT_EQ(inB->Log, (QStringList{QStringLiteral("Added C"), QStringLiteral("Structure 1")}));
    EXPECT_EQ(inB->StructureObjects.last(), added);
}

TEST(ExplorerControllers, AChangeMadeWhileNotifyingIsNotPassedOn)
{
    Tree t;
    auto first = t.viewer(t.A);
    auto second = t.viewer(t.A);
    TKavDirectoryObject *A = t.A;
    // While the first viewer is being told of `a2`, it renames A1 from inside the notification.
    // That second rename happens while the change route is still busy.
    first->OnObjectChangedHook = [A](TKavDirectoryContentObject *obj) {
        if (obj->GetName() == QStringLiteral("a2"))
            A->GetSubDirectory(0)->SetName(QStringLiteral("A1 omdøpt"));
    };
    // The hook fires during this rename, so the rename of A1 happens while both viewers of A are
    // being notified.
    t.a->SetName(QStringLiteral("a2"));
    // The lists are not told of the second rename (the navigators still hear
    // of a directory's new name).
    for (TFakeViewer *v : {first.get(), second.get()}) {
        // Both viewers, including the second one that had not yet been told when the hook ran,
        // hear only of `a2`.
        EXPECT_EQ(v->Log.filter(QStringLiteral("Changed")),
                  QStringList{QStringLiteral("Changed a2")});
        EXPECT_EQ(v->Items, (QStringList{QStringLiteral("A1"), QStringLiteral("a2")}));
    }
    // The nested rename is not undone: it takes effect in the model, and only the lists' notices
    // for it are dropped.
    EXPECT_EQ(t.A1->GetName(), QStringLiteral("A1 omdøpt"));

    t.a->SetName(QStringLiteral("a3")); // the guard is down again
    EXPECT_EQ(second->Log.last(), QStringLiteral("Changed a3"));
}

TEST(ExplorerControllers, AViewerThatRaisesLeavesTheGuardDown)
{
    Tree t;
    auto v = t.viewer(t.A);
    v->OnObjectChangedHook = [](TKavDirectoryContentObject *) {
        throw EKavError(QStringLiteral("Feil i fremviser"));
    };
    EXPECT_EQ(messageOf([&] { t.a->SetName(QStringLiteral("b")); }),
              QStringLiteral("Feil i fremviser"));
    // With the hook gone, a later rename must again reach the viewer. That shows the exception did
    // not leave the route blocked.
    v->OnObjectChangedHook = nullptr;
    t.a->SetName(QStringLiteral("c"));
    EXPECT_EQ(v->Log.last(), QStringLiteral("Changed c"));
}

TEST(ExplorerControllers, ImageListsRefreshTheViewersOnlyWhenTheyChange)
{
    Tree t;
    auto v = t.viewer(t.A);
    IKavDirectoryContentControllerPtr c = v->GetContentController();
    auto list = std::make_shared<TKavImageList>();
    const int before = v->Refreshes;
    // Setting a different list refreshes the viewers once.
    c->SetSmallImages(list);
    EXPECT_EQ(v->Refreshes, before + 1);
    c->SetSmallImages(list);
    c->SetLargeImages(nullptr);
    c->SetStateImages(nullptr);
    // Setting the same list again, and setting nullptr where nullptr was already set, are no-ops
    // and refresh nothing.
    EXPECT_EQ(v->Refreshes, before + 1);
    EXPECT_EQ(c->GetSmallImages(), list);
}

TEST(ExplorerControllers, TheContentControllerTakesTheDirectorysImages)
{
    Tree t;
    auto small = std::make_shared<TKavImageList>();
    t.root->SetSmallImages(small);
    auto v = t.viewer(t.A1);
    // A1 has no images of its own. Its content controller gets the small list from the root
    // through A. The root has no large list, so that stays nullptr.
    EXPECT_EQ(v->GetContentController()->GetSmallImages(), small);
    EXPECT_EQ(v->GetContentController()->GetLargeImages(), nullptr);
}

TEST(ExplorerControllers, TheBaseContentControllerRoutesToTheEntries)
{
    Tree t;
    auto v = t.viewer(t.A);
    IKavDirectoryContentControllerPtr c = v->GetContentController();
    // The base controller offers no operations and no columns of its own.
    EXPECT_EQ(c->GetOperations()->Count(), 0);
    EXPECT_EQ(c->GetColumns()->Count(), 0);

    bool allow = false;
    // For this entry the base controller answers that it may be deleted.
    c->CanDeleteObject(t.a, allow);
    EXPECT_TRUE(allow);

    struct Case
    {
        std::optional<bool> entrySays;
        bool callerSays;
        bool expected;
    };
    // When the entry has no opinion (nullopt), the caller's value stays. Otherwise the entry's
    // answer replaces it: {true, false} ends as true.
    const std::vector<Case> cases = {
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {false, true, false},
        {true, false, true},
    };
    for (const Case &k : cases) {
        t.a->Editable = k.entrySays;
        bool edit = k.callerSays;
        c->CanEditObject(t.a, edit);
        EXPECT_EQ(edit, k.expected);
    }

    // Renaming through the controller goes to the entry. With KeepName the entry refuses and keeps
    // its name without an error, while FailRename makes the rename throw.
    c->RenameObject(t.a, QStringLiteral("omdøpt"));
    EXPECT_EQ(t.a->GetName(), QStringLiteral("omdøpt"));
    t.a->KeepName = true;
    c->RenameObject(t.a, QStringLiteral("nekta"));
    EXPECT_EQ(t.a->GetName(), QStringLiteral("omdøpt"));
    t.a->FailRename = true;
    EXPECT_EQ(messageOf([&] { c->RenameObject(t.a, QStringLiteral("feil")); }),
              QStringLiteral("Kan ikke gi nytt navn"));

    TKavDirectoryOperation open(KavDirectoryOperationOpen(), QStringLiteral("Åpne"));
    // The object operation reaches the entry, which records the operation's name and the viewer as
    // its sender.
    v->ExecuteObjectOperation(t.a, &open);
    EXPECT_EQ(t.a->Executed, QStringList{KavDirectoryOperationOpen()});
    EXPECT_EQ(t.a->LastSender, v.get());
    // Executed still holds one item after this call, so the directory operation reached no entry.
    v->ExecuteOperation(&open); // the base does nothing with directory operations
    EXPECT_EQ(t.a->Executed.size(), 1);
}

// ------------------------------------------------------------ deleting

TEST(ExplorerControllers, DeleteObjectDeletesOnlyWhatTheEntryDeleted)
{
    Tree t;
    auto inA = t.viewer(t.A);
    auto inRoot = t.viewer(t.root);
    t.a->Deletable = false;
    // The entry is asked once, refuses, and DeleteObject returns false. Nothing is removed and no
    // viewer is told anything.
    EXPECT_FALSE(t.controller.DeleteObject(t.a));
    EXPECT_EQ(t.a->DeleteCalls, 1);
    EXPECT_EQ(t.A->ContentNames(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(inA->Log.isEmpty());
    EXPECT_TRUE(inRoot->Log.isEmpty());

    // The root of the tree cannot be deleted this way: the call returns false and the controller
    // keeps it.
    EXPECT_FALSE(t.controller.DeleteObject(t.root)) << "a root is never deleted this way";
    EXPECT_EQ(t.controller.GetRootDirectory(), t.root);

    t.a->FailDelete = true;
    // A failing delete throws out of DeleteObject and leaves the entry in A.
    EXPECT_EQ(messageOf([&] { t.controller.DeleteObject(t.a); }),
              QStringLiteral("Kunne ikke slette"));
    EXPECT_EQ(t.A->Contents().Count(), 1);

    t.a->FailDelete = false;
    t.a->Deletable = true;
    t.a->SetImageIndex(2);
    // Selecting `a` in A's viewer checks that a successful delete also clears it from the
    // selection.
    inA->Selection = {t.a};
    // The handle is taken before the delete because `t.a` is freed by it. The handle then reports
    // whether the entry still exists.
    IKavDirectoryContentObjectPtr handle = t.a->AsInterface();
    EXPECT_TRUE(t.controller.DeleteObject(t.a));
    EXPECT_FALSE(handle->IsValid());
    EXPECT_TRUE(t.A->Contents().IsEmpty());
    EXPECT_EQ(inA->Items, QStringList{QStringLiteral("A1")});
    EXPECT_TRUE(inA->Selection.isEmpty());
    EXPECT_TRUE(inRoot->Log.contains(QStringLiteral("Removed")))
        << "every open list drops the item, whatever it shows";
}

TEST(ExplorerControllers, DeletingADirectoryMovesItsViewersToItsParentFirst)
{
    Tree t;
    auto inA = t.viewer(t.A);
    auto inA1 = t.viewer(t.A1);
    auto inB = t.viewer(t.B);
    auto inRoot = t.viewer(t.root);
    // These handles outlive the entries. `deep` lies two levels below A, so its handle checks that
    // deleting A also frees its descendants.
    IKavDirectoryContentObjectPtr handleOfA = t.A->AsInterface();
    IKavDirectoryContentObjectPtr handleOfDeep = t.deep->AsInterface();
    // Where the viewer of A went, and whether A still existed then.
    bool aliveWhenMoved = false;
    // The hook records, at the moment the viewer of A is moved, whether A still exists. So it
    // shows that viewers are moved before the directory is freed.
    inA->SetOnDirectoryChanged([&](QObject *) { aliveWhenMoved = handleOfA->IsValid(); });

    EXPECT_TRUE(t.controller.DeleteObject(t.A));
    // The hook is removed so that no later move overwrites the recorded value.
    inA->SetOnDirectoryChanged(nullptr);

    EXPECT_TRUE(aliveWhenMoved);

    EXPECT_FALSE(handleOfA->IsValid());
    EXPECT_FALSE(handleOfDeep->IsValid());
    EXPECT_EQ(inA->GetDirectory(), t.root);
    EXPECT_EQ(inA1->GetDirectory(), t.root) << "a viewer inside it moves to the same parent";
    EXPECT_EQ(inB->GetDirectory(), t.B);
    EXPECT_EQ(inRoot->GetDirectory(), t.root);
    EXPECT_EQ(inRoot->Items, (QStringList{QStringLiteral("B"), QStringLiteral("x")}));
    // The viewer that was in A now shows the same root list as the viewer that was there from the
    // start.
    EXPECT_EQ(inA->Items, inRoot->Items);
    EXPECT_EQ(t.root->SubDirectoryNames(), QStringList{QStringLiteral("B")});
}

TEST(ExplorerControllers, FreeingAShownDirectoryDirectlyLeavesNoViewerInIt)
{
    struct Case
    {
        const char *what;
        std::function<void(Tree &)> free;
    };
    const std::vector<Case> cases = {
        {"freed", [](Tree &t) { delete t.A; }},
        {"discarded by a new read",
         [](Tree &t) {
             // The root is marked unread and given one planned sub-directory. EnsureSubDirectories
             // then discards the existing A and B, as in the model tests, and reads "lest" in
             // their place.
             t.root->SetSubDirectoriesRead(false);
             t.root->PlanSubDirectory(QStringLiteral("lest"));
             t.root->EnsureSubDirectories();
         }},
    };
    for (const Case &c : cases) {
        Tree t;
        auto inA1 = t.viewer(t.A1);
        auto inA = t.viewer(t.A);
        c.free(t);
        // Whichever way A is freed, both its own viewer and the viewer of its sub-directory end at
        // the root.
        EXPECT_EQ(inA->GetDirectory(), t.root) << c.what;
        EXPECT_EQ(inA1->GetDirectory(), t.root) << c.what;
        // No sub-directory named A is left for a viewer to reach.
        for (TKavDirectoryContentObject *o : t.root->SubDirectories())
            EXPECT_NE(o->GetName(), QStringLiteral("A")) << c.what;
    }
}

// ------------------------------------------------------------ the root and the end

TEST(ExplorerControllers, ANewRootMovesEveryViewerBeforeTheOldTreeIsFreed)
{
    Tree t;
    auto inA1 = t.viewer(t.A1);
    auto inRoot = t.viewer(t.root);
    IKavDirectoryContentObjectPtr oldRoot = t.root->AsInterface();
    IKavDirectoryContentObjectPtr oldA1 = t.A1->AsInterface();
    std::weak_ptr<IKavDirectoryContentController> oldContent = inA1->GetContentController();

    auto fresh = std::make_unique<TMemoryDirectory>(QStringLiteral("Ny rot"));
    fresh->AddContent(QStringLiteral("n"));
    TMemoryDirectory *newRoot = fresh.get();
    t.controller.SetRootDirectory(std::move(fresh));

    EXPECT_FALSE(oldRoot->IsValid());
    EXPECT_FALSE(oldA1->IsValid());
    // The content controller of the old tree is freed along with it, not kept for the new root.
    EXPECT_TRUE(oldContent.expired());
    EXPECT_EQ(t.controller.GetRootDirectory(), newRoot);
    // Both viewers, including the one that was deep inside the old tree, now show the new root and
    // its single entry.
    for (TFakeViewer *v : {inA1.get(), inRoot.get()}) {
        EXPECT_EQ(v->GetDirectory(), newRoot);
        EXPECT_EQ(v->Items, QStringList{QStringLiteral("n")});
    }
    // Both viewers now show the same directory, so they share one content controller.
    EXPECT_EQ(inA1->GetContentController(), inRoot->GetContentController());
    // The new root is given the controller.
    EXPECT_EQ(newRoot->GetDirectoryController(), &t.controller);

    // Notices reach the viewers in the new tree too, appending `m` after `n`.
    newRoot->AddContent(QStringLiteral("m"));
    EXPECT_EQ(inRoot->Items, (QStringList{QStringLiteral("n"), QStringLiteral("m")}));

    // A null root leaves every viewer with no directory, no content controller and an empty list.
    t.controller.SetRootDirectory(nullptr);
    EXPECT_EQ(inA1->GetDirectory(), nullptr);
    EXPECT_EQ(inRoot->GetContentController(), nullptr);
    EXPECT_TRUE(inRoot->Items.isEmpty());

    auto late = t.viewer(); // a viewer registered without a root shows nothing
    EXPECT_EQ(late->GetDirectory(), nullptr);
}

TEST(ExplorerControllers, ARootWithAParentIsRefused)
{
    Tree t;
    auto other = std::make_unique<TMemoryDirectory>(QStringLiteral("annen"));
    auto child = std::make_unique<TMemoryDirectory>(QStringLiteral("barn"));
    child->SetParent(other.get());
    // The directory is refused because it has a parent, and the error's text is compared as it
    // stands. The controller keeps its old root.
    EXPECT_EQ(messageOf([&] { t.controller.SetRootDirectory(std::move(child)); }),
              QStringLiteral("A root node cannot have any parents"));
    EXPECT_EQ(t.controller.GetRootDirectory(), t.root);
}

TEST(ExplorerControllers, TheControllerLetsItsViewersGoAndItsHandleDies)
{
    // The Tree is on the heap so that it can be destroyed in the middle of the test, while the
    // viewer and the handles still live.
    auto t = std::make_unique<Tree>();
    auto v = t->viewer(t->A);
    // The interface handle is kept past the controller's end, to check what it does once its
    // controller is gone.
    IKavDirectoryControllerPtr handle = t->controller.AsInterface();
    EXPECT_EQ(handle->GetDirectoryController(), &t->controller);
    IKavDirectoryContentObjectPtr a = t->a->AsInterface();

    // Destroying the Tree destroys the controller and the tree it owns.
    t.reset();

    // The viewer, which outlives the controller, is left with no controller, no content controller
    // and no directory.
    EXPECT_EQ(v->GetDirectoryController(), nullptr);
    EXPECT_EQ(v->GetContentController(), nullptr);
    EXPECT_EQ(v->GetDirectory(), nullptr);
    EXPECT_FALSE(a->IsValid());
    // The handle outlives its controller. Using it throws the same error that an entry handle
    // throws after its entry is freed.
    EXPECT_EQ(messageOf([&] { handle->GetDirectoryController(); }),
              QStringLiteral("Objektet eksisterer ikke lenger"));
    // Constructing the interface class with no controller fails an assertion, which is thrown as
    // an error.
    EXPECT_EQ(messageOf([] { TKavInterfacedDirectoryController none(nullptr); }),
              QStringLiteral("Assertion failure"));
}

// ------------------------------------------------------------ the delete question

TEST(ExplorerDeleteQuestion, NamesTheEntriesOrCountsTheRest)
{
    struct Case
    {
        QStringList names;
        QString text;
    };
    // At most five names are quoted, with "og" before the last. For seven names the first five are
    // quoted, and the remaining 7 − 5 = 2 are given as a count.
    const std::vector<Case> cases = {
        {{QStringLiteral("Funn 2024")}, QStringLiteral("Slett 'Funn 2024'?")},
        {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("Slett 'a' og 'b'?")},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         QStringLiteral("Slett 'a', 'b' og 'c'?")},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
          QStringLiteral("5")},
         QStringLiteral("Slett '1', '2', '3', '4' og '5'?")},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
          QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")},
         QStringLiteral("Slett '1', '2', '3', '4', '5' og 2 andre?")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavDeleteQuestionText(c.names), c.text);
}

TEST(ExplorerDeleteQuestion, AsksOncePerCommandAndAvbrytDeletesNothing)
{
    struct Case
    {
        const char *what;
        int button; // 0 "Slett", 1 "Avbryt"
        int deleted;
        QStringList left; // the root's children afterwards
    };
    // After "Avbryt" all three children of the root stay. After "Slett" both B and x are deleted,
    // so the count is 2 and only A is left.
    const std::vector<Case> cases = {
        {"Avbryt", 1, 0, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")}},
        {"Slett", 0, 2, {QStringLiteral("A")}},
    };
    for (const Case &c : cases) {
        Tree t;
        auto v = t.viewer(t.root);
        // The presenter records every dialog it shows and answers with the scripted button index.
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        presenter->answer(c.button);
        // While `scope` lives, the dialogs of this case go to the scripted presenter, whose shown
        // list is checked below.
        ScopedDialogPresenter scope(presenter);

        EXPECT_EQ(KavDeleteObjectsAsked(&t.controller, {t.B, t.x}), c.deleted) << c.what;

        // Two entries still give one question.
        ASSERT_EQ(presenter->shown.size(), 1) << c.what;
        const KavDialogRequest &asked = presenter->shown.first();
        EXPECT_EQ(asked.text, QStringLiteral("Slett 'B' og 'x'?"));
        EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Slett"), QStringLiteral("Avbryt")}));
        // The cancel index points at "Avbryt", the second button.
        EXPECT_EQ(asked.cancelIndex, 1);
        EXPECT_EQ(asked.type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(v->Items, c.left) << c.what;
    }
}

TEST(ExplorerDeleteQuestion, EntriesFreedByAnEarlierDeleteAreSkipped)
{
    Tree t;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // `a` is made deletable, so a count of 2 shows that `a` was skipped because deleting A freed
    // it, and not that it refused.
    t.a->Deletable = true;
    // A is deleted first, which also frees `a`, its content. `x` is deleted last. The count is 2:
    // A and x.
    EXPECT_EQ(KavDeleteObjectsAsked(&t.controller, {t.A, t.a, t.x}), 2);
    EXPECT_EQ(t.root->SubDirectoryNames(), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(t.root->Contents().IsEmpty());
}

TEST(ExplorerDeleteQuestion, NothingToDeleteAsksNothing)
{
    Tree t;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    // With no entries, nothing is deleted and no question is shown. The confirm function answers
    // false without asking.
    EXPECT_EQ(KavDeleteObjectsAsked(&t.controller, {}), 0);
    EXPECT_FALSE(KavConfirmDeleteObjects({}));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST(ExplorerErrors, GuardedShowsErrorsAndSwallowsTheSilentAbort)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    KavGuarded([] { throw EKavError(QStringLiteral("Objektet eksisterer ikke lenger")); });
    KavGuarded([] { throw EKavAbort(); });
    KavGuarded([] {});
    // Of the three calls, only the EKavError produces a dialog. EKavAbort is swallowed without
    // one, and a lambda that throws nothing shows nothing.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text, QStringLiteral("Objektet eksisterer ikke lenger"));
    EXPECT_EQ(presenter->shown.first().type, TMsgDlgType::mtError);
}
