// The list viewer on the offscreen platform, driven like a user drives it:
// clicks, double-clicks, header clicks, the rename editor, popups (shown
// without waiting) and drops sent to the view.
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"

#include "ViewsTestSupport.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <random>

using namespace kav;
using namespace kav::test;

namespace {

// Rot has subdirectories A and B and contents x, y and z. Each of x, y and z has a default Open,
// and x also has "Skriv". The two-column controller class gives the list a "Type" column.
class ContentViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto root = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
        // The content controller class set here is the one with the columns "Navn" and "Type". The
        // header check further down relies on it.
        root->SetContentControllerClass(KavContentControllerClass<TTwoColumnController>());
        a = root->AddSubDirectory(QStringLiteral("A"));
        b = root->AddSubDirectory(QStringLiteral("B"));
        x = root->AddContent(QStringLiteral("x"));
        y = root->AddContent(QStringLiteral("y"));
        z = root->AddContent(QStringLiteral("z"));
        // Each entry's sub-item fills the "Type" column. Sorting on that column orders them y
        // ("1"), z ("2"), x ("3").
        x->SubItems() << QStringLiteral("3");
        y->SubItems() << QStringLiteral("1");
        z->SubItems() << QStringLiteral("2");
        for (TMemoryEntry *e : {x, y, z})
            e->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
        x->AddOperation(QStringLiteral("Skriv"), QStringLiteral("Skriv ut"));
        rootDir = root.get();
        controller.SetRootDirectory(std::move(root));
        viewer = std::make_unique<TKavDirectoryContentListViewer>();
        viewer->resize(500, 400);
        // The viewer is shown, and the tester is attached before the controller is set. The tester
        // therefore also checks the first fill of the model.
        viewer->show();
        tester = std::make_unique<QAbstractItemModelTester>(viewer->Model());
        viewer->SetDirectoryController(&controller);
    }

    void TearDown() override
    {
        // Any popup a case left open is hidden while the viewer still exists.
        if (viewer)
            popup()->hide();
    }

    // Returns column 0 of each row, top to bottom, so a whole listing can be compared with one
    // list of names.
    QStringList shown() const
    {
        QStringList names;
        for (int r = 0; r < viewer->Model()->rowCount(); ++r)
            names << viewer->Model()->index(r, 0).data().toString();
        return names;
    }

    QWidget *viewport() const { return viewer->ItemView()->viewport(); }

    QPoint pointOf(TKavDirectoryContentObject *e) const
    {
        // The check fails the case at once if the entry has no row. Without it the click would
        // land on an invalid rectangle.
        const QModelIndex i = viewer->Model()->IndexOf(e);
        EXPECT_TRUE(i.isValid());
        return viewer->ItemView()->visualRect(i).center();
    }

    void click(TKavDirectoryContentObject *e, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, mods, pointOf(e));
    }

    void rightClick(const QPoint &p)
    {
        QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(viewport(), Qt::RightButton, Qt::NoModifier, p);
    }

    // There is one popup menu, owned by the operations handler. It is reused for object, directory
    // and drop menus.
    QMenu *popup() const { return viewer->OperationsHandler()->GetPopupMenu(); }

    QStringList popupTexts() const
    {
        QStringList texts;
        // Separators are listed as "-" so menu layouts can be compared as plain text.
        for (QAction *a : popup()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }

    QAction *popupItem(const QString &text) const
    {
        for (QAction *a : popup()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    QStringList selectedNames() const
    {
        QStringList names;
        // Names come in the viewer's selection order, not in row order.
        for (int i = 0; i < viewer->SelectedCount(); ++i)
            names << viewer->GetSelected(i)->GetName();
        return names;
    }

    TKavDirectoryController controller;
    TMemoryDirectory *rootDir = nullptr;
    TMemoryDirectory *a = nullptr;
    TMemoryDirectory *b = nullptr;
    TMemoryEntry *x = nullptr;
    TMemoryEntry *y = nullptr;
    TMemoryEntry *z = nullptr;
    std::unique_ptr<TKavDirectoryContentListViewer> viewer;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ContentViewer, ShowsTheRootWithSubDirectoriesFirstAndKeepsInStep)
{
    EXPECT_EQ(viewer->GetDirectory(), rootDir);
    // The two subdirectories come first, then the contents in the order they were added.
    EXPECT_EQ(shown(), (QStringList{"A", "B", "x", "y", "z"}));
    // Row 2 is x, and column 1 holds its sub-item "3".
    EXPECT_EQ(viewer->Model()->index(2, 1).data().toString(), "3");
    EXPECT_EQ(viewer->Model()->headerData(1, Qt::Horizontal).toString(), "Type");

    // New content goes to the end, and a rename changes its row in place.
    TMemoryEntry *added = rootDir->AddContent(QStringLiteral("ny"));
    EXPECT_EQ(shown().last(), "ny");
    y->SetNameInternal(QStringLiteral("y2"));
    EXPECT_EQ(shown(), (QStringList{"A", "B", "x", "y2", "z", "ny"}));
    // Deleting x through the controller removes its row.
    EXPECT_TRUE(controller.DeleteObject(x));
    EXPECT_EQ(shown(), (QStringList{"A", "B", "y2", "z", "ny"}));
    delete added; // freed outside the controller: its removal is notified too
    EXPECT_EQ(shown(), (QStringList{"A", "B", "y2", "z"}));
    // After x and "ny" are gone, z sits at row 3: A, B, y2, z.
    EXPECT_EQ(viewer->Model()->RowOf(z), 3);

    // Moving into a directory and back shows its contents.
    a->AddContent(QStringLiteral("i A"));
    viewer->SetDirectory(a);
    EXPECT_EQ(shown(), QStringList{"i A"});
    // A null directory empties the list.
    viewer->SetDirectory(nullptr);
    EXPECT_EQ(viewer->Model()->rowCount(), 0);
}

TEST_F(ContentViewer, FilterHidesContentsOnlyAtRefresh)
{
    // "B" is a subdirectory, so the filter leaves it alone. y is hidden when the list is filled.
    viewer->SetObjectFilter([](QObject *, TKavDirectoryContentObject *o, bool &accept) {
        accept = o->GetName() != "y" && o->GetName() != "B" && o->GetName() != "later";
    });
    EXPECT_EQ(shown(), (QStringList{"A", "B", "x", "z"}));
    // Content added later appears without being filtered. Only Refresh runs the filter again and
    // hides "later".
    rootDir->AddContent(QStringLiteral("later"));
    EXPECT_EQ(shown(), (QStringList{"A", "B", "x", "z", "later"}));
    viewer->Refresh();
    EXPECT_EQ(shown(), (QStringList{"A", "B", "x", "z"}));
}

TEST_F(ContentViewer, SelectionFollowsClicksInOrderAndDropsRemovedEntries)
{
    QStringList events;
    viewer->OnSelectObject = [&](QObject *, TKavDirectoryContentObject *o, bool selected) {
        // Each change is logged as + or − with the entry's name.
        events << (selected ? "+" : "-") + o->GetName();
    };
    // A Ctrl-click adds to the selection in click order, so the selection reads z then x. A plain
    // click on y replaces the whole selection.
    click(z);
    click(x, Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), (QStringList{"z", "x"}));
    EXPECT_EQ(events, (QStringList{"+z", "+x"}));
    click(y);
    EXPECT_EQ(selectedNames(), QStringList{"y"});
    click(x, Qt::ControlModifier);
    // x was selected again with Ctrl. Freeing it takes it out of the selection, leaving y.
    delete x;
    EXPECT_EQ(selectedNames(), QStringList{"y"});
    viewer->ClearSelection();
    EXPECT_EQ(viewer->SelectedCount(), 0);
    // SelectObject selects a shown entry and answers true.
    EXPECT_TRUE(viewer->SelectObject(z));
    EXPECT_EQ(selectedNames(), QStringList{"z"});
    // An entry in another directory has no row, so SelectObject answers false.
    EXPECT_FALSE(viewer->SelectObject(a->AddContent(QStringLiteral("elsewhere"))));
}

TEST_F(ContentViewer, HeaderClicksSortAscendingThenFlip)
{
    // Header clicks need the detail view, which only the report style uses.
    viewer->SetViewStyle(TKavViewStyle::vsReport);
    QHeaderView *header = viewer->DetailView()->header();
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(section) + 5, 5));
    };
    // Clicking a new column sorts it ascending, and clicking the same column again flips the
    // order. A and B have no Type text. They come first when ascending and last when descending,
    // but stay in the order A, B both times. Sorting by name reverses them as well.
    const struct
    {
        int Section;
        bool Ascending;
        QStringList Expected;
    } clicks[] = {
        // Entries without a text come first when ascending.
        {1, true, {"A", "B", "y", "z", "x"}},  {1, false, {"x", "z", "y", "A", "B"}},
        {1, true, {"A", "B", "y", "z", "x"}},  {0, true, {"A", "B", "x", "y", "z"}},
        {0, false, {"z", "y", "x", "B", "A"}},
    };
    for (const auto &c : clicks) {
        clickHeader(c.Section);
        EXPECT_EQ(viewer->SortColumn(), c.Section);
        EXPECT_EQ(viewer->SortAscending(), c.Ascending);
        EXPECT_EQ(shown(), c.Expected);
    }
    // The selection stays with its entries through a sort.
    click(y);
    // The last click was column 0 descending, so this click flips it back to ascending. y stays
    // selected, both in the viewer and in the detail view's selection model.
    clickHeader(0);
    EXPECT_EQ(selectedNames(), QStringList{"y"});
    EXPECT_EQ(viewer->DetailView()->selectionModel()->selectedRows().value(0).data().toString(),
              "y");
}

TEST_F(ContentViewer, RenameThroughTheEditor)
{
    // Three cases: the rename goes through, the entry keeps its old name, or the rename is
    // refused. Only a refusal shows a dialog.
    const struct
    {
        bool KeepName;
        bool FailRename;
        const char *Expected;
        int Dialogs;
    } cases[] = {
        {false, false, "nytt navn", 0},
        {true, false, "y", 0}, // the entry kept its name
        {false, true, "y", 1}, // refused: the user is told
    };
    for (const auto &c : cases) {
        // y gets back its name "y" before each case, so every case starts the same way.
        y->SetNameInternal(QStringLiteral("y"));
        y->KeepName = c.KeepName;
        y->FailRename = c.FailRename;
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        if (c.Dialogs)
            presenter->answer(0);
        // The scoped presenter answers dialogs only while this case runs.
        ScopedDialogPresenter scoped(presenter);
        const QModelIndex i = viewer->Model()->IndexOf(y);
        viewer->ItemView()->setCurrentIndex(i);
        viewer->ItemView()->edit(i);
        auto *editor = viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("nytt navn"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits on the next pass of the event loop.
        ASSERT_TRUE(waitUntil([&] { return !viewport()->findChild<QLineEdit *>(); }));
        // The row shows what the entry actually holds after the commit, not the text typed into
        // the editor.
        EXPECT_EQ(viewer->Model()->IndexOf(y).data().toString(), QString::fromUtf8(c.Expected));
        ASSERT_EQ(presenter->shown.size(), c.Dialogs);
        if (c.Dialogs) {
            EXPECT_EQ(presenter->shown[0].text, "Kan ikke gi nytt navn");
        }
    }
    // Not editable when the entry says no.
    z->Editable = false;
    // An entry marked not editable loses the ItemIsEditable flag, while x keeps it.
    EXPECT_FALSE(viewer->Model()->flags(viewer->Model()->IndexOf(z)) & Qt::ItemIsEditable);
    EXPECT_TRUE(viewer->Model()->flags(viewer->Model()->IndexOf(x)) & Qt::ItemIsEditable);
}

TEST_F(ContentViewer, RightClickSelectsAndOffersTheCommonOperations)
{
    // A handler is set that does nothing and does not set handled. The next case shows that a menu
    // click reaches no entry when no handler is set.
    viewer->SetOnObjectOperation(
        [](QObject *, TKavDirectoryContentObject *, TKavDirectoryOperation *, bool &) {});
    click(x);
    click(y, Qt::ControlModifier);
    // On a selected item the multi-selection stays.
    rightClick(pointOf(y));
    // Right-clicking y, which is already selected, keeps both x and y selected. The menu keeps
    // only what both offer: Open, still the default.
    EXPECT_EQ(selectedNames(), (QStringList{"x", "y"}));
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_EQ(popupTexts(), QStringList{"Åpne"});
    EXPECT_TRUE(KavIsDefaultMenuItem(popupItem("Åpne")));
    popup()->hide();

    // On an unselected item it alone is selected.
    rightClick(pointOf(x));
    // x is selected too, so this right click also leaves the pair in place.
    EXPECT_EQ(selectedNames(), (QStringList{"x", "y"}));
    rightClick(pointOf(z));
    // z was not selected, so right-clicking it selects z alone.
    EXPECT_EQ(selectedNames(), QStringList{"z"});
    popup()->hide();
    rightClick(pointOf(x));
    // After the popup is hidden, a right click on x selects x alone. x offers both of its
    // operations.
    EXPECT_EQ(popupTexts(), (QStringList{"Åpne", "Skriv ut"}));

    // A click runs the operation on every selected entry.
    popupItem("Skriv ut")->trigger();
    EXPECT_EQ(x->Executed, QStringList{"Skriv"});
    // The viewer passes itself as the sender to the entry.
    EXPECT_EQ(x->LastSender, viewer.get());
}

TEST_F(ContentViewer, ObjectMenuClickDoesNothingWithoutObjectOperationHandler)
{
    click(x);
    rightClick(pointOf(x));
    popupItem("Åpne")->trigger();
    // Without an object-operation handler, clicking the menu item runs nothing on x.
    EXPECT_TRUE(x->Executed.isEmpty());
}

TEST_F(ContentViewer, AHandledOperationSkipsTheEntries)
{
    // The owner handles the operation: the selected entries are not run as well.
    const struct
    {
        bool Handle;
        QStringList Expected;
    } cases[] = {{true, {}}, {false, {KavDirectoryOperationOpen()}}};
    for (const auto &c : cases) {
        // Executed is cleared so each case counts only its own run.
        x->Executed.clear();
        QStringList events;
        viewer->SetOnOperation([&](QObject *, TKavDirectoryOperation *op, bool &handled) {
            events << op->Name;
            handled = c.Handle;
        });
        viewer->SetOnObjectOperation(
            [&](QObject *, TKavDirectoryContentObject *, TKavDirectoryOperation *, bool &) {});
        click(x);
        // A double-click runs the default, Open. OnOperation sees it before the entries do.
        QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(x));
        EXPECT_EQ(events, QStringList{KavDirectoryOperationOpen()});
        EXPECT_EQ(x->Executed, c.Expected);
    }
}

TEST_F(ContentViewer, DoubleClickRunsTheDefaultOnlyWhenThereIsOne)
{
    viewer->SetOnObjectOperation(
        [](QObject *, TKavDirectoryContentObject *, TKavDirectoryOperation *, bool &) {});
    click(z);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(z));
    EXPECT_EQ(z->Executed, QStringList{KavDirectoryOperationOpen()});
    // With nothing selected the directory menu has no default: nothing happens.
    viewer->ClearSelection();
    // With nothing selected, DefaultAction has no default to run. No entry is run, and the
    // directory does not change.
    viewer->DefaultAction();
    EXPECT_EQ(z->Executed.size(), 1);
    EXPECT_EQ(viewer->GetDirectory(), rootDir);
}

TEST_F(ContentViewer, DirectoryMenuFollowsTheViewStyle)
{
    // "NyListe" becomes the one item under "Ny".
    rootDir->GetContentController()->GetOperations()->Add(QStringLiteral("NyListe"),
                                                          QStringLiteral("Liste"));
    const struct
    {
        TKavViewStyle Style;
        const char *Check;
        bool IconStyle;
    } cases[] = {{TKavViewStyle::vsIcon, "Store ikon", true},
                 {TKavViewStyle::vsSmallIcon, "Små ikon", true},
                 {TKavViewStyle::vsList, "Liste", false},
                 {TKavViewStyle::vsReport, "Detaljer", false}};
    for (const auto &c : cases) {
        viewer->SetViewStyle(c.Style);
        viewer->ClearSelection();
        // This point is in the far corner of the 500×400 viewer, away from every item. With the
        // selection cleared, it brings up the directory menu.
        viewer->ContextPopup(QPoint(490, 390));
        EXPECT_EQ(popupTexts(), (QStringList{"Vis", "-", "Ordne", "-", "Rydd opp", "-", "Ny"}));
        QMenu *show = popupItem("Vis")->menu();
        for (QAction *a : show->actions())
            EXPECT_EQ(a->isChecked(), a->text() == QString::fromUtf8(c.Check)) << c.Check;
        QMenu *order = popupItem("Ordne")->menu();
        QStringList orderTexts;
        for (QAction *a : order->actions())
            orderTexts << (a->isSeparator() ? "-" : a->text());
        EXPECT_EQ(orderTexts, (QStringList{"etter Navn", "etter Type", "-", "Automatisk"}));
        // "Automatisk" and "Rydd opp" are enabled only in the icon styles. "Ny" is enabled as long
        // as the directory has operations.
        EXPECT_EQ(order->actions().last()->isEnabled(), c.IconStyle);
        EXPECT_EQ(popupItem("Rydd opp")->isEnabled(), c.IconStyle);
        EXPECT_TRUE(popupItem("Ny")->isEnabled());
        popup()->hide();
    }
    // "Detaljer" switches to the detail view; "etter Type" sorts by it ascending.
    viewer->SetViewStyle(TKavViewStyle::vsIcon);
    viewer->ContextPopup(QPoint(490, 390));
    // The fourth "Vis" item is "Detaljer". Choosing it switches the style to report and makes the
    // detail view the item view.
    popupItem("Vis")->menu()->actions().at(3)->trigger();
    EXPECT_EQ(viewer->ViewStyle(), TKavViewStyle::vsReport);
    EXPECT_EQ(viewer->ItemView(), viewer->DetailView());
    viewer->ContextPopup(QPoint(490, 390));
    // The second "Ordne" item sorts by the Type column, ascending.
    popupItem("Ordne")->menu()->actions().at(1)->trigger();
    EXPECT_EQ(shown(), (QStringList{"A", "B", "y", "z", "x"}));

    // "Ny" runs the directory operation through the viewer.
    QStringList ran;
    viewer->SetOnOperation([&](QObject *, TKavDirectoryOperation *op, bool &) { ran << op->Name; });
    viewer->ContextPopup(QPoint(490, 390));
    // The one item under "Ny" runs the directory operation, which reaches OnOperation by name.
    popupItem("Ny")->menu()->actions().at(0)->trigger();
    EXPECT_EQ(ran, QStringList{"NyListe"});
}

TEST_F(ContentViewer, NyIsDisabledWithoutDirectoryOperations)
{
    viewer->ContextPopup(QPoint(490, 390));
    // The fixture adds no directory operations, so "Ny" is disabled.
    EXPECT_FALSE(popupItem("Ny")->isEnabled());
}

TEST_F(ContentViewer, DropsRunTheDefaultOrOfferAMenu)
{
    using F = TShiftStateFlag;
    // Each row gives the drag's buttons, whether "Flytt" is the default, whether A takes drops at
    // all, which operations the drop runs at once, and whether a menu opens.
    const struct
    {
        TShiftState Buttons;
        bool Default;
        bool Offers;
        QStringList Run;
        bool Menu;
    } cases[] = {
        {F::ssLeft, true, true, {"Flytt"}, false},
        {F::ssRight, true, true, {}, true},
        {F::ssLeft, false, true, {}, true},
        {F::ssLeft, false, false, {}, false},
    };
    for (const auto &c : cases) {
        // A's drop setup and run log are reset, so each row starts from nothing.
        a->DropOperations.Clear();
        a->DropsRun.clear();
        a->AcceptDrops = c.Offers;
        if (c.Offers) {
            a->AddDropOperation(QStringLiteral("Kopier"), QStringLiteral("Kopier hit"));
            a->AddDropOperation(QStringLiteral("Flytt"), QStringLiteral("Flytt hit"), c.Default);
        }
        TKavDirectoryObjectDragObject *drag = explorerDrag(viewer.get(), {x, y}, c.Buttons);
        // The move is accepted only when A offers drop operations. Without them, the drop that
        // follows runs nothing and opens no menu.
        EXPECT_EQ(dragMoveTo(viewport(), pointOf(a), drag), c.Offers);
        dropOn(viewport(), pointOf(a), drag);
        EXPECT_EQ(a->DropsRun, c.Run);
        EXPECT_EQ(popup()->isVisible(), c.Menu);
        if (c.Menu) {
            EXPECT_EQ(popupTexts(), (QStringList{"Kopier hit", "Flytt hit"}));
            popupItem("Kopier hit")->trigger();
            // Nothing ran at the drop, so the menu choice is the only entry in DropsRun.
            EXPECT_EQ(a->DropsRun, QStringList{"Kopier"});
            popup()->hide();
        }
        // Whatever ran received both dragged entries, in drag order, with the viewer as the
        // sender.
        if (!a->DropsRun.isEmpty()) {
            ASSERT_NE(a->LastDropped.Objects, nullptr);
            EXPECT_EQ(a->LastDropped.Objects->AsList(),
                      (QList<TKavDirectoryContentObject *>{x, y}));
            EXPECT_EQ(a->LastSender, viewer.get());
        }
    }
}

TEST_F(ContentViewer, DropEventsMayTakeOverAndForeignSourcesReachTheTarget)
{
    a->AddDropOperation(QStringLiteral("Legg til"), QStringLiteral("Legg til"), true);
    bool takeOver = true;
    int dragDrops = 0;
    // The handler, not the viewer, is the sender of this event. In the tree, the tree itself is
    // the sender.
    viewer->OperationsHandler()->SetOnDragDrop(
        [&](QObject *sender, TKavDragControlObject *, int, int, bool &handled) {
            EXPECT_EQ(sender, viewer->OperationsHandler());
            ++dragDrops;
            handled = takeOver;
        });
    TKavDirectoryObjectDragObject *drag = explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssLeft);
    dropOn(viewport(), pointOf(a), drag);
    // The event claimed the drop, so A's default did not run.
    EXPECT_EQ(dragDrops, 1);
    EXPECT_TRUE(a->DropsRun.isEmpty());

    // A foreign drag object counts as a left-button drop and is passed as itself.
    takeOver = false;
    // An object of the base drag type carries no explorer entries. It is dropped as a left-button
    // drop and reaches the default as its own source, with no object list.
    auto *foreign = TKavDragControlObject::Create<TKavDragControlObject>(viewer.get());
    dropOn(viewport(), pointOf(a), foreign);
    EXPECT_EQ(a->DropsRun, QStringList{"Legg til"});
    EXPECT_EQ(a->LastDropped.Source, foreign);
    EXPECT_EQ(a->LastDropped.Objects, nullptr);

    // The owner may take the drop operation itself.
    viewer->OperationsHandler()->SetOnDropObjectOperation(
        [](QObject *, TKavDirectoryContentObject *, const TKavDropped &, TKavDirectoryOperation *,
           bool &handled) { handled = true; });
    // The drop-object handler claims the operation, so A's run count stays at one.
    dropOn(viewport(), pointOf(a), explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssLeft));
    EXPECT_EQ(a->DropsRun.size(), 1);
}

TEST_F(ContentViewer, EntriesFreedWhilePopupsRememberThemAreSkipped)
{
    a->AddDropOperation(QStringLiteral("Kopier"), QStringLiteral("Kopier hit"));
    // The dropped entry goes before the menu is clicked: the drop carries nothing of it.
    dropOn(viewport(), pointOf(a), explorerDrag(viewer.get(), {x, y}, TShiftStateFlag::ssRight));
    ASSERT_TRUE(popup()->isVisible());
    delete y;
    popupItem("Kopier hit")->trigger();
    ASSERT_NE(a->LastDropped.Objects, nullptr);
    EXPECT_EQ(a->LastDropped.Objects->AsList(), QList<TKavDirectoryContentObject *>{x});
    popup()->hide();

    // The target goes before the menu is clicked: nothing runs.
    dropOn(viewport(), pointOf(b), explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssRight));
    // B had no drop operations at the first drop. After adding one, the next drop opens the menu.
    // Triggering its item after B is deleted through the controller runs nothing.
    b->AddDropOperation(QStringLiteral("Kopier"), QStringLiteral("Kopier hit"));
    dropOn(viewport(), pointOf(b), explorerDrag(viewer.get(), {x}, TShiftStateFlag::ssRight));
    ASSERT_TRUE(popup()->isVisible());
    QAction *item = popupItem("Kopier hit");
    EXPECT_TRUE(controller.DeleteObject(b));
    item->trigger();
    popup()->hide();

    // An object popup whose entries went: the click reaches nobody.
    viewer->SetOnObjectOperation(
        [](QObject *, TKavDirectoryContentObject *, TKavDirectoryOperation *, bool &) {});
    click(x);
    rightClick(pointOf(x));
    // The action is taken while x is still shown. It is triggered only after x has been freed.
    QAction *open = popupItem("Åpne");
    delete x;
    open->trigger();
    // With x gone, the selection is empty. Only A and z remain, since y and B were removed
    // earlier.
    EXPECT_EQ(viewer->SelectedCount(), 0);
    EXPECT_EQ(shown(), (QStringList{"A", "z"}));
}

TEST_F(ContentViewer, NavigatorsAndControllersLetGoOfADestroyedViewer)
{
    // Destroying the viewer makes the controller forget it. A change afterwards reaches no viewer,
    // and Viewers() is empty.
    viewer.reset();
    // The controller no longer reaches the viewer.
    rootDir->AddContent(QStringLiteral("etter"));
    EXPECT_TRUE(controller.Viewers().isEmpty());
}

TEST_F(ContentViewer, ADirectoryControllerDestroyedFirstLeavesTheViewerSafe)
{
    // The second controller owns its own tree. The viewer is bound to it and x... the entry e is
    // selected before the controller is destroyed.
    auto other = std::make_unique<TKavDirectoryController>();
    auto root = std::make_unique<TMemoryDirectory>(QStringLiteral("Annen"));
    TMemoryEntry *entry = root->AddContent(QStringLiteral("e"));
    entry->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
    other->SetRootDirectory(std::move(root));
    viewer->SetDirectoryController(other.get());
    EXPECT_EQ(shown(), QStringList{"e"});
    click(entry);
    other.reset();
    // Losing the controller clears both the viewer's controller and its directory.
    EXPECT_EQ(viewer->GetDirectoryController(), nullptr);
    EXPECT_EQ(viewer->GetDirectory(), nullptr);
    // Nothing of the freed tree is shown or reached any more.
    EXPECT_EQ(viewer->SelectedCount(), 0);
    viewer->Refresh();
    // The directory popup can still be built, and it starts with "Vis".
    viewer->ContextPopup(QPoint(10, 10));
    EXPECT_EQ(popupTexts().first(), "Vis");
    // Any row left in the model points at no entry.
    for (int r = 0; r < viewer->Model()->rowCount(); ++r)
        EXPECT_EQ(viewer->Model()->EntryAt(r), nullptr);
}

TEST_F(ContentViewer, ImagesComeFromTheControllersListsByStyle)
{
    // Builds a list of three square images filled with one colour and size, so the image picked
    // can be told by its colour.
    const auto list = [](QColor colour, int size) {
        auto images = std::make_shared<TKavImageList>();
        for (int i = 0; i < 3; ++i) {
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(colour);
            images->append(image);
        }
        return TKavImageListPtr(images);
    };
    const IKavDirectoryContentControllerPtr c = viewer->GetContentController();
    c->SetLargeImages(list(Qt::red, 32));
    c->SetSmallImages(list(Qt::blue, 16));
    c->SetStateImages(list(Qt::green, 8));
    x->SetImageIndex(1);
    x->SetOverlayIndex(2);
    x->SetStateIndex(0);
    // Index 7 is past the three images, so y has no icon in any style.
    y->SetImageIndex(7); // beyond the list: no image
    viewer->Refresh();
    const auto colourOf = [&](TKavDirectoryContentObject *e) {
        const QIcon icon = viewer->Model()->IndexOf(e).data(Qt::DecorationRole).value<QIcon>();
        // An icon's colour is read from the top-left pixel of its first available size. A null
        // icon gives an invalid colour.
        return icon.isNull()
                   ? QColor()
                   : QColor(icon.pixmap(icon.availableSizes().first()).toImage().pixel(0, 0));
    };
    const struct
    {
        TKavViewStyle Style;
        QColor Expected;
    } cases[] = {{TKavViewStyle::vsIcon, Qt::red},
                 {TKavViewStyle::vsSmallIcon, Qt::blue},
                 {TKavViewStyle::vsList, Qt::blue},
                 {TKavViewStyle::vsReport, Qt::blue}};
    for (const auto &cs : cases) {
        viewer->SetViewStyle(cs.Style);
        EXPECT_EQ(colourOf(x), cs.Expected);
        EXPECT_FALSE(colourOf(y).isValid());
    }
    const QModelIndex i = viewer->Model()->IndexOf(x);
    // The overlay index is passed through as is, and it resolves to an image. The state image
    // comes from the 8-pixel list.
    EXPECT_EQ(i.data(TKavDirectoryContentModel::OverlayIndexRole).toInt(), 2);
    EXPECT_FALSE(i.data(TKavDirectoryContentModel::OverlayImageRole).value<QIcon>().isNull());
    EXPECT_EQ(i.data(TKavDirectoryContentModel::StateImageRole).value<QPixmap>().size(),
              QSize(8, 8));
    // Painting with overlay and state images goes through the delegate.
    viewer->grab();
}

// An overlay index names an overlay of the list, which names its image; a
// list without overlays takes the overlay index as the image index.
TEST_F(ContentViewer, OverlaysNameTheirImagesThroughTheList)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QList<QImage> images;
    for (const QColor &colour : colours) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        images.append(image);
    }
    const struct
    {
        QList<int> overlays;
        int overlay;
        QColor expected; // invalid: no overlay image
    } cases[] = {
        {{3, 1}, 0, Qt::yellow}, {{3, 1}, 1, Qt::green}, {{3, 1}, 2, QColor()},
        {{}, 2, Qt::blue},       {{}, 4, QColor()},      {{3, 1}, -1, QColor()},
    };
    viewer->SetViewStyle(TKavViewStyle::vsSmallIcon);
    for (const auto &c : cases) {
        viewer->GetContentController()->SetSmallImages(
            std::make_shared<const TKavImageList>(images, c.overlays));
        x->SetOverlayIndex(c.overlay);
        // The list is refreshed so the model reads the new list and index.
        viewer->Refresh();
        const QIcon icon = viewer->Model()
                               ->IndexOf(x)
                               .data(TKavDirectoryContentModel::OverlayImageRole)
                               .value<QIcon>();
        const QColor shown =
            icon.isNull()
                ? QColor()
                : QColor(icon.pixmap(icon.availableSizes().first()).toImage().pixel(0, 0));
        EXPECT_EQ(shown, c.expected) << c.overlays.size() << " overlays, overlay " << c.overlay;
    }
}

TEST_F(ContentViewer, AutomaticArrangingTogglesInTheIconStyles)
{
    // Automatic arranging starts off. The last "Ordne" item turns it on, and the popup is then
    // built again, this time with that item checked.
    EXPECT_FALSE(viewer->AutoArrange());
    viewer->ContextPopup(QPoint(490, 390));
    QAction *automatic = popupItem("Ordne")->menu()->actions().last();
    automatic->trigger();
    EXPECT_TRUE(viewer->AutoArrange());
    // With arranging on, the list view's movement is Static, and "Rydd opp" leaves it that way.
    EXPECT_EQ(viewer->ListView()->movement(), QListView::Static);
    popup()->hide();
    viewer->ContextPopup(QPoint(490, 390));
    EXPECT_TRUE(popupItem("Ordne")->menu()->actions().last()->isChecked());
    popupItem("Rydd opp")->trigger();
    EXPECT_EQ(viewer->ListView()->movement(), QListView::Static);
}

TEST_F(ContentViewer, KeyboardMenuAndPointsOutsideItems)
{
    click(z);
    // A keyboard context menu on the selected z opens the object popup with z's one operation.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, pointOf(z),
                           viewport()->mapToGlobal(pointOf(z)));
    QApplication::sendEvent(viewport(), &menu);
    EXPECT_TRUE(popup()->isVisible());
    EXPECT_EQ(popupTexts(), QStringList{"Åpne"});
    // Outside every item the point means the shown directory.
    EXPECT_EQ(viewer->GetObjectAt(490, 390), rootDir);
    const QPoint onX = viewport()->mapTo(viewer.get(), pointOf(x));
    EXPECT_EQ(viewer->GetObjectAt(onX.x(), onX.y()), x);
}

TEST(ContentModelRows, RowsFoundByHashStayRightThroughRemovalsAndAppends)
{
    // More removals than the index keeps before it is renewed, mixed with appends.
    TMemoryDirectory dir(QStringLiteral("Rot"));
    std::vector<TKavDirectoryContentObject *> entries;
    // 600 entries start the model. The loop then runs 900 steps: every third step appends, and the
    // others remove at random. That makes 300 appends and 600 removals, leaving 300 rows, and the
    // list never falls below that during the loop.
    for (int i = 0; i < 600; ++i)
        entries.push_back(dir.AddContent(QStringLiteral("e%1").arg(i)));
    TKavDirectoryContentModel model;
    QAbstractItemModelTester tester(&model);
    model.Rebuild(entries);
    std::vector<TKavDirectoryContentObject *> expected = entries;
    // A fixed seed makes the sequence of removals the same on every run.
    std::mt19937 random(7);
    for (int step = 0; step < 900; ++step) {
        if (step % 3 == 2) {
            TKavDirectoryContentObject *added = dir.AddContent(QStringLiteral("n%1").arg(step));
            model.Append(added);
            // Appending an entry that already has a row adds nothing, so the mirror list gets it
            // only once.
            model.Append(added); // once only
            expected.push_back(added);
        } else {
            const size_t i = random() % expected.size();
            model.Remove(expected[i]);
            // The mirror list drops the same position, so row r of the model should hold
            // expected[r].
            expected.erase(expected.begin() + long(i));
        }
        // Every row's hash lookup and its row-to-entry lookup are compared with the mirror list
        // every 50 steps and after the last step.
        if (step % 50 == 0 || step == 899) {
            ASSERT_EQ(model.rowCount(), int(expected.size()));
            for (int r = 0; r < int(expected.size()); ++r) {
                ASSERT_EQ(model.RowOf(expected[size_t(r)]), r) << "step " << step;
                ASSERT_EQ(model.EntryAt(r), expected[size_t(r)]);
            }
        }
    }
    // An entry the model does not show changes nothing.
    const int before = model.rowCount();
    model.Remove(nullptr);
    // Null, and a directory that never had a row, are ignored, and the row count stays the same.
    model.Remove(&dir);
    EXPECT_EQ(model.rowCount(), before);
}

} // namespace
