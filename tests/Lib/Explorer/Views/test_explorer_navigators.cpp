// The navigators bound to a list viewer on the offscreen platform: the up
// button, the path combo and the directory tree (lazy filling, following the
// viewer, change codes, the delayed explore, node menus, renaming, drops and
// the highlight of the node a drag hovers).
#include "Lib/Explorer/Views/KAV_ExplorerNavigators.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"

#include "ViewsTestSupport.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Rot / A / B (with C below B's sibling path A/B/C), and D with nothing below.
class Navigators : public ::testing::Test
{
protected:
    // Only the four subdirectories get Explore (the default), Open and Delete. Rot itself gets no
    // operations.
    void SetUp() override
    {
        auto root = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
        a = root->AddSubDirectory(QStringLiteral("A"));
        ab = a->AddSubDirectory(QStringLiteral("B"));
        abc = ab->AddSubDirectory(QStringLiteral("C"));
        d = root->AddSubDirectory(QStringLiteral("D"));
        for (TMemoryDirectory *dir : {a, ab, abc, d}) {
            dir->AddOperation(KavDirectoryOperationExplore(), QStringLiteral("Utforsk"), true);
            dir->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"));
            dir->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
        }
        // The raw pointer is taken before the move. After std::move the unique_ptr is empty, and
        // the controller owns the tree.
        rootDir = root.get();
        controller.SetRootDirectory(std::move(root));
        viewer = std::make_unique<TKavDirectoryContentListViewer>();
        viewer->resize(300, 200);
        // Setting the controller is done last, once the tree is complete. The viewer then starts
        // at Rot, which later cases rely on.
        viewer->SetDirectoryController(&controller);
    }

    // The controller is declared before the viewer, so the viewer is destroyed first and the
    // controller outlives it.
    TKavDirectoryController controller;
    TMemoryDirectory *rootDir = nullptr;
    TMemoryDirectory *a = nullptr;
    TMemoryDirectory *ab = nullptr;
    TMemoryDirectory *abc = nullptr;
    TMemoryDirectory *d = nullptr;
    std::unique_ptr<TKavDirectoryContentListViewer> viewer;
};

// Collects every item text in order, so the whole indented path can be compared at once.
QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

TEST_F(Navigators, UpButtonClimbsToTheRootAndStaysThere)
{
    // Each click goes one level up. Clicking at the root leaves the root as it is.
    TKavDirectoryNavigatorUpBtn up;
    up.SetContentViewer(viewer.get());
    const struct
    {
        TKavDirectoryObject *From;
        TKavDirectoryObject *Expected;
    } cases[] = {{abc, ab}, {ab, a}, {a, rootDir}, {rootDir, rootDir}};
    for (const auto &c : cases) {
        viewer->SetDirectory(c.From);
        QTest::mouseClick(up.Button(), Qt::LeftButton);
        EXPECT_EQ(viewer->GetDirectory(), c.Expected) << c.From->GetName().toStdString();
    }
}

TEST_F(Navigators, GoDownShowsTheFirstSubDirectoryOrSaysThereIsNone)
{
    TKavDirectoryNavigatorUpBtn nav;
    nav.SetContentViewer(viewer.get());
    // From Rot, going down shows the first subdirectory, A. D has none, so a message is shown and
    // the viewer stays on D.
    nav.GoDown();
    EXPECT_EQ(viewer->GetDirectory(), a);
    viewer->SetDirectory(d);
    EXPECT_EQ(messageOf([&] { nav.GoDown(); }),
              "Det eksisterer ingen underkataloger for gjeldende katalog");
    EXPECT_EQ(viewer->GetDirectory(), d);
}

TEST_F(Navigators, ContentViewerMustBeAViewerAndForgetsADestroyedOne)
{
    TKavDirectoryNavigatorComboBox combo;
    QObject notAViewer;
    // A plain QObject is refused with a message, and the combo keeps no viewer. Once a real viewer
    // is destroyed, the combo reports null instead of holding a dangling pointer.
    EXPECT_EQ(messageOf([&] { combo.SetContentViewer(&notAViewer); }),
              "Fremviser støtter ikke det riktige grensesnittet");
    EXPECT_EQ(combo.ContentViewer(), nullptr);
    combo.SetContentViewer(viewer.get());
    viewer.reset();
    EXPECT_EQ(combo.ContentViewer(), nullptr);
}

TEST_F(Navigators, ComboShowsThePathIndentedAndFollowsChanges)
{
    TKavDirectoryNavigatorComboBox nav;
    nav.SetContentViewer(viewer.get());
    viewer->SetDirectory(ab);
    QComboBox *combo = nav.ComboBox();
    // Each level of the path from Rot to B becomes one item, indented by its depth. The current
    // index points at the last item, the shown directory.
    EXPECT_EQ(items(combo), (QStringList{"  Rot", "    A", "      B"}));
    EXPECT_EQ(combo->currentIndex(), 2);

    // Renaming a directory on the path rewrites its item in place and leaves the current index at
    // 2.
    a->SetNameInternal(QStringLiteral("Alfa"));
    EXPECT_EQ(items(combo), (QStringList{"  Rot", "    Alfa", "      B"}));
    EXPECT_EQ(combo->currentIndex(), 2);
    ab->SetNameInternal(QStringLiteral("Beta"));
    EXPECT_EQ(combo->currentText(), "      Beta");

    // Choosing an item shows its directory.
    combo->setFocus();
    // Key_Up moves the combo to index 1. This shows A, and the path is rebuilt, so it ends at A
    // and drops B's item.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(viewer->GetDirectory(), a);
    EXPECT_EQ(items(combo), (QStringList{"  Rot", "    Alfa"}));
}

TEST_F(Navigators, RemovingTheMiddleDirectorySendsTheViewerAbove)
{
    TKavDirectoryNavigatorComboBox nav;
    nav.SetContentViewer(viewer.get());
    viewer->SetDirectory(ab);
    // A is the parent of the shown B. Deleting A through the controller moves the viewer up to
    // Rot, and the path shrinks to one item.
    EXPECT_TRUE(controller.DeleteObject(a));
    EXPECT_EQ(viewer->GetDirectory(), rootDir);
    EXPECT_EQ(items(nav.ComboBox()), QStringList{"  Rot"});
}

class TreeNavigator : public Navigators
{
protected:
    void SetUp() override
    {
        Navigators::SetUp();
        tree = std::make_unique<TKavDirectoryNavigatorTreeView>();
        tree->resize(300, 300);
        // The tree is shown so that its nodes have geometry for visualRect, clicks and the screen
        // grabs used below.
        tree->show();
        tree->SetContentViewer(viewer.get());
        // UpdateFromViewer makes the tree match the viewer's directory, which is Rot. The tree
        // then starts with Rot current.
        tree->UpdateFromViewer();
    }

    void TearDown() override
    {
        // A popup left visible by a case is hidden before the tree goes away.
        if (tree)
            tree->PopupMenu()->hide();
    }

    QTreeView *view() const { return tree->TreeView(); }
    TKavDirectoryTreeModel *model() const { return tree->Model(); }

    // NodeIndex gives an invalid index for a directory that has no node, so it is also used to
    // check that no node exists.
    QModelIndex nodeOf(TKavDirectoryContentObject *dir) const { return model()->NodeIndex(dir); }

    // The point is the centre of the node's rectangle, in viewport coordinates. This is what the
    // mouse and drag helpers expect.
    QPoint pointOf(TKavDirectoryContentObject *dir) const
    {
        return view()->visualRect(nodeOf(dir)).center();
    }

    void rightClick(TKavDirectoryContentObject *dir)
    {
        QTest::mousePress(view()->viewport(), Qt::RightButton, Qt::NoModifier, pointOf(dir));
        QTest::mouseRelease(view()->viewport(), Qt::RightButton, Qt::NoModifier, pointOf(dir));
    }

    QAction *menuItem(const QString &text) const
    {
        // Items are matched by exact caption, and a missing caption gives null.
        for (QAction *a : tree->PopupMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *a : tree->PopupMenu()->actions())
            texts << a->text();
        return texts;
    }

    std::unique_ptr<TKavDirectoryNavigatorTreeView> tree;
};

TEST_F(TreeNavigator, FollowsTheViewerLoadingOnlyWhatThePathNeeds)
{
    // Only Rot is a top-level row, and before any path is followed it has no loaded children.
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(view()->currentIndex(), nodeOf(rootDir));
    EXPECT_EQ(model()->rowCount(nodeOf(rootDir)), 0); // nothing loaded yet

    // Following the viewer to A/B/C loads only the levels on that path. Rot gets its two children
    // A and D, and B is expanded so C can be seen.
    viewer->SetDirectory(abc);
    ASSERT_TRUE(nodeOf(abc).isValid());
    EXPECT_EQ(view()->currentIndex(), nodeOf(abc));
    EXPECT_EQ(model()->rowCount(nodeOf(rootDir)), 2);
    EXPECT_EQ(nodeOf(abc).data().toString(), "C");
    EXPECT_TRUE(view()->isExpanded(nodeOf(ab)));
    // Following the viewer explores nothing by itself.
    EXPECT_FALSE(tree->ChangeTimer()->isActive());
}

TEST_F(TreeNavigator, ModelKeepsTheRulesOfItemModels)
{
    // The tester walks (and so loads) the whole tree, then watches the changes.
    QAbstractItemModelTester tester(model());
    viewer->SetDirectory(abc);
    TMemoryDirectory *n = a->AddSubDirectory(QStringLiteral("Ny"));
    n->SetNameInternal(QStringLiteral("Nyere"));
    view()->expand(nodeOf(n));
    d->AddSubDirectory(QStringLiteral("E"));
    // The directory is freed directly, outside the controller. The model must still drop its node.
    delete n;
    EXPECT_TRUE(controller.DeleteObject(ab));
    // Deleting B empties A's node. The viewer, which was inside B's subtree, ends up at A.
    EXPECT_EQ(model()->rowCount(nodeOf(a)), 0);
    EXPECT_EQ(viewer->GetDirectory(), a);
}

TEST_F(TreeNavigator, AnEmptyDirectoryLosesItsExpandMark)
{
    view()->expand(nodeOf(rootDir));
    ASSERT_TRUE(nodeOf(d).isValid());
    // Before D is expanded its children are unknown, so hasChildren reports true. Expanding reads
    // D, finds nothing, and clears both the mark and the expanded state.
    EXPECT_TRUE(model()->hasChildren(nodeOf(d)));
    view()->expand(nodeOf(d));
    EXPECT_FALSE(model()->HasChildrenMark(nodeOf(d)));
    EXPECT_FALSE(model()->hasChildren(nodeOf(d)));
    EXPECT_FALSE(view()->isExpanded(nodeOf(d)));
    // A directory added there later gives the node its mark back.
    d->AddSubDirectory(QStringLiteral("E"));
    // A directory added to D afterwards makes hasChildren true again.
    EXPECT_TRUE(model()->hasChildren(nodeOf(d)));
}

TEST_F(TreeNavigator, ChangeCodesTouchOnlyTheNodeConcerned)
{
    // Showing B has loaded A's children, so a directory added to A at once gets a node, making two
    // rows under A.
    viewer->SetDirectory(ab);
    TMemoryDirectory *n = a->AddSubDirectory(QStringLiteral("Ny"));
    ASSERT_TRUE(nodeOf(n).isValid());
    EXPECT_EQ(model()->rowCount(nodeOf(a)), 2);
    n->SetNameInternal(QStringLiteral("Nyere"));
    EXPECT_EQ(nodeOf(n).data().toString(), "Nyere");
    // A directory added below a node that was never opened makes no node.
    TMemoryDirectory *deep = abc->AddSubDirectory(QStringLiteral("Dyp"));
    EXPECT_FALSE(nodeOf(deep).isValid());
    // Freed directories take their nodes and every node below with them.
    delete n;
    EXPECT_EQ(model()->rowCount(nodeOf(a)), 1);
    // Deleting A removes B's node with it, leaves Rot with only D, and sends the viewer back to
    // Rot.
    EXPECT_TRUE(controller.DeleteObject(a));
    EXPECT_FALSE(nodeOf(ab).isValid());
    EXPECT_EQ(model()->rowCount(nodeOf(rootDir)), 1);
    EXPECT_EQ(viewer->GetDirectory(), rootDir);
}

TEST_F(TreeNavigator, SelectingANodeExploresItAfterTheDelay)
{
    view()->expand(nodeOf(rootDir));
    QStringList shown;
    viewer->SetOnDirectoryChanged([&](QObject *) { shown << viewer->GetDirectory()->GetName(); });
    // The delay is one shot of 500 ms. The first click starts it, and the second click comes
    // before it fires.
    EXPECT_EQ(tree->ChangeTimer()->interval(), 500);
    EXPECT_TRUE(tree->ChangeTimer()->isSingleShot());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(a));
    EXPECT_TRUE(tree->ChangeTimer()->isActive());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(d));
    // Nothing is shown while the timer is still running.
    EXPECT_TRUE(shown.isEmpty());
    // The spy is attached only after the clicks, so the wait ends at the single timeout.
    QSignalSpy fired(tree->ChangeTimer(), &QTimer::timeout);
    ASSERT_TRUE(fired.wait(5000));
    // Only the second choice is shown.
    EXPECT_EQ(shown, QStringList{"D"});
    EXPECT_EQ(viewer->GetDirectory(), d);
}

TEST_F(TreeNavigator, NodeMenuWorksWithoutAnOwnerHandler)
{
    view()->expand(nodeOf(rootDir));
    rightClick(a);
    ASSERT_TRUE(tree->PopupMenu()->isVisible());
    // The node's own operations fill the menu in the order they were added.
    EXPECT_EQ(menuTexts(), (QStringList{"Utforsk", "Åpne", "Slett"}));

    // "Åpne" goes to the entry even when nobody listens to the tree's event.
    menuItem("Åpne")->trigger();
    EXPECT_EQ(a->Executed, QStringList{KavDirectoryOperationOpen()});
    // The tree passes itself as the sender, so the entry sees the tree rather than the viewer.
    EXPECT_EQ(a->LastSender, tree.get());

    rightClick(a);
    menuItem("Utforsk")->trigger();
    EXPECT_EQ(viewer->GetDirectory(), a);

    // "Slett" asks once, then deletes through the controller.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // Answers are used in order. The first delete, answered 1, leaves D in place. The second,
    // answered 0, removes D and its node, so Rot keeps one row.
    presenter->answer(1).answer(0);
    ScopedDialogPresenter scoped(presenter);
    rightClick(d);
    menuItem("Slett")->trigger();
    EXPECT_EQ(d->DeleteCalls, 0);
    rightClick(d);
    menuItem("Slett")->trigger();
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[1].text, "Slett 'D'?");
    EXPECT_EQ(model()->rowCount(nodeOf(rootDir)), 1);

    // An owner handler may take the operation.
    tree->OnObjectOperation = [](QObject *, TKavDirectoryContentObject *, TKavDirectoryOperation *,
                                 bool &handled) { handled = true; };
    rightClick(a);
    menuItem("Åpne")->trigger();
    EXPECT_EQ(a->Executed.size(), 1);
}

TEST_F(TreeNavigator, NodeMenuOfAFreedDirectoryDoesNothingHarmful)
{
    view()->expand(nodeOf(rootDir));
    rightClick(d);
    // The action is taken while D still exists. It is triggered only after D has been freed.
    QAction *open = menuItem("Åpne");
    ASSERT_NE(open, nullptr);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    delete d;
    open->trigger();
    // Triggering it after the free only shows the one "no longer exists" message.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, "Objektet eksisterer ikke lenger");
}

TEST_F(TreeNavigator, RenamingANodeGoesThroughTheControllerOnly)
{
    // A combo is bound to the same viewer while the rename runs.
    TKavDirectoryNavigatorComboBox combo;
    combo.SetContentViewer(viewer.get());
    viewer->SetDirectory(rootDir);
    view()->expand(nodeOf(rootDir));
    const struct
    {
        bool FailRename;
        const char *Expected;
        int Dialogs;
    } cases[] = {{true, "A", 1}, {false, "Alfa", 0}};
    for (const auto &c : cases) {
        a->FailRename = c.FailRename;
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        if (c.Dialogs)
            presenter->answer(0);
        ScopedDialogPresenter scoped(presenter);
        view()->setCurrentIndex(nodeOf(a));
        view()->edit(nodeOf(a));
        auto *editor = view()->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("Alfa"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor closes only after the commit has gone through the event loop, so the checks
        // wait for it to disappear.
        ASSERT_TRUE(waitUntil([&] { return !view()->viewport()->findChild<QLineEdit *>(); }));
        // The tree, the list and the entry agree on the name.
        EXPECT_EQ(a->GetName(), QString::fromUtf8(c.Expected));
        EXPECT_EQ(nodeOf(a).data().toString(), QString::fromUtf8(c.Expected));
        // The viewer shows Rot, so A's row in the list shows the same name as the tree node.
        EXPECT_EQ(viewer->Model()->IndexOf(a).data().toString(), QString::fromUtf8(c.Expected));
        ASSERT_EQ(presenter->shown.size(), c.Dialogs);
        if (c.Dialogs) {
            EXPECT_EQ(presenter->shown[0].text, "Kan ikke gi nytt navn");
        }
    }
    // The delayed explore is stopped before the case ends.
    tree->ChangeTimer()->stop();
}

TEST_F(TreeNavigator, ANodeThatTakesTheDropIsHighlightedOnlyWhileADragHoversIt)
{
    view()->expand(nodeOf(rootDir));
    // Only A takes drops. Its single operation is the default, so a left-button drop runs it
    // without a menu.
    a->AddDropOperation(QStringLiteral("Flytt"), QStringLiteral("Flytt hit"), true);
    TMemoryEntry *x = d->AddContent(QStringLiteral("x"));
    QWidget *port = view()->viewport();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    // A node as the window shows it, and as it is painted afresh.
    const auto shown = [&](TKavDirectoryContentObject *dir) {
        return shownOnScreen(port).copy(view()->visualRect(nodeOf(dir)));
    };
    const auto painted = [&](TKavDirectoryContentObject *dir) {
        return port->grab(view()->visualRect(nodeOf(dir))).toImage();
    };
    // An image counts as highlighted if any pixel equals the palette's Highlight colour, in either
    // the active or the inactive group.
    const auto highlighted = [&](const QImage &image) {
        const QPalette &p = view()->palette();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
                    if (image.pixelColor(x, y) == p.color(g, QPalette::Highlight))
                        return true;
        return false;
    };
    // Reference images of A and D, taken before any drag.
    const QImage plainA = painted(a);
    const QImage plainD = painted(d);
    ASSERT_FALSE(highlighted(plainA));
    // The screen may still show an older paint, so the case waits until it matches the reference
    // images before starting.
    ASSERT_TRUE(waitUntil([&] { return shown(a) == plainA && shown(d) == plainD; }));
    // The drag carries x from D's contents, started with the left button.
    auto *drag = explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssLeft);

    // Over a node that takes it.
    EXPECT_TRUE(dragMoveTo(port, pointOf(a), drag));
    EXPECT_EQ(tree->DropTargetNode(), nodeOf(a));
    EXPECT_TRUE(waitUntil([&] { return highlighted(shown(a)); }));

    // On to a node that refuses it (D takes no drops): neither is highlighted.
    EXPECT_FALSE(dragMoveTo(port, pointOf(d), drag));
    EXPECT_FALSE(tree->DropTargetNode().isValid());
    EXPECT_TRUE(waitUntil([&] { return shown(a) == plainA && shown(d) == plainD; }));

    // Back again, then out of the tree.
    EXPECT_TRUE(dragMoveTo(port, pointOf(a), drag));
    EXPECT_TRUE(waitUntil([&] { return highlighted(shown(a)); }));
    QDragLeaveEvent leave;
    // Leaving the viewport clears the target just as a refused move does.
    QApplication::sendEvent(port, &leave);
    EXPECT_FALSE(tree->DropTargetNode().isValid());
    EXPECT_TRUE(waitUntil([&] { return shown(a) == plainA; }));

    // A drop ends it as well.
    EXPECT_TRUE(dragMoveTo(port, pointOf(a), drag));
    EXPECT_TRUE(waitUntil([&] { return highlighted(shown(a)); }));
    // The drop runs A's default, Flytt. It also ends the hover, so the highlight is gone
    // afterwards.
    dropOn(port, pointOf(a), drag);
    EXPECT_EQ(a->DropsRun, QStringList{"Flytt"});
    EXPECT_FALSE(tree->DropTargetNode().isValid());
    EXPECT_TRUE(waitUntil([&] { return shown(a) == plainA; }));
}

TEST_F(TreeNavigator, DropsOnNodes)
{
    view()->expand(nodeOf(rootDir));
    a->AddDropOperation(QStringLiteral("Kopier"), QStringLiteral("Kopier hit"));
    a->AddDropOperation(QStringLiteral("Flytt"), QStringLiteral("Flytt hit"), true);
    TMemoryEntry *x = d->AddContent(QStringLiteral("x"));
    int dragDrops = 0;
    // The counter shows how often the tree's OnDragDrop event is reached, and checks each time
    // that the tree is the sender.
    tree->OnDragDrop = [&](QObject *sender, TKavDragControlObject *, int, int, bool &) {
        EXPECT_EQ(sender, tree.get());
        ++dragDrops;
    };
    QWidget *port = view()->viewport();

    // A left-button drop runs the default.
    auto *left = explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssLeft);
    // A takes the drag, so the move is accepted.
    EXPECT_TRUE(dragMoveTo(port, pointOf(a), left));
    dropOn(port, pointOf(a), left);
    EXPECT_EQ(a->DropsRun, QStringList{"Flytt"});
    EXPECT_EQ(a->LastSender, tree.get());

    // A right-button drop always shows the menu.
    dropOn(port, pointOf(a), explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssRight));
    ASSERT_TRUE(tree->PopupMenu()->isVisible());
    EXPECT_EQ(menuTexts(), (QStringList{"Kopier hit", "Flytt hit"}));
    menuItem("Kopier hit")->trigger();
    EXPECT_EQ(a->DropsRun, (QStringList{"Flytt", "Kopier"}));
    // The chosen operation receives the dragged entries, here only x.
    ASSERT_NE(a->LastDropped.Objects, nullptr);
    EXPECT_EQ(a->LastDropped.Objects->AsList(), QList<TKavDirectoryContentObject *>{x});
    tree->PopupMenu()->hide();

    // Something else than explorer entries: offered to the event only, never accepted.
    auto *foreign = TKavDragControlObject::Create<TKavDragControlObject>(viewer.get());
    EXPECT_FALSE(dragMoveTo(port, pointOf(a), foreign));
    dropOn(port, pointOf(a), foreign);
    EXPECT_EQ(a->DropsRun.size(), 2);
    // One call for each of the three drops: left, right and foreign. The foreign drop runs no drop
    // operation, so DropsRun stays at two.
    EXPECT_EQ(dragDrops, 3);

    // Nothing under the point: nothing accepted, nothing run.
    EXPECT_FALSE(dragMoveTo(port, QPoint(290, 290), left));
}

} // namespace
