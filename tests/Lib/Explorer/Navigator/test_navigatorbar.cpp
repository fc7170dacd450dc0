// The navigator bar on the offscreen platform over a tree held in memory,
// driven as a user drives it: clicks, double-clicks, presses on empty space,
// popups (shown without waiting), their "Vis" and "Aktiviser" choices, drops
// and drags out; the entries' changes as the tree reports them; the gradient
// behind the entries.

#include "Lib/Explorer/Navigator/KAV_ExplorerOutBar.h"
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"

#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/Lib/Explorer/Views/ViewsTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <array>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Operation name given to list1, list2 and tool but not to recent or sql, so it is the one
// operation those three entries share; one test also builds an operation from it directly.
const QString kMark = QStringLiteral("Merk");

// The user's navigator directory: a sub-directory and three entries, and a
// tools directory beside it.
class NavigatorBar : public ::testing::Test
{
protected:
    // The whole tree and its operations are built first, then handed to the controller, then shown
    // by the bar. The model tester is attached last so that it checks every row change the tests
    // cause afterwards.
    void SetUp() override
    {
        auto root = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
        nav = root->AddSubDirectory(QStringLiteral("Navigator"));
        tools = root->AddSubDirectory(QStringLiteral("Verktøy"));
        recent = nav->AddSubDirectory(QStringLiteral("Sist brukt"));
        list1 = nav->AddContent(QStringLiteral("Liste 1"));
        list2 = nav->AddContent(QStringLiteral("Liste 2"));
        tool = nav->AddContent(QStringLiteral("Rapport"));
        sql = tools->AddContent(QStringLiteral("SQL"));
        recent->AddContent(QStringLiteral("Forrige liste"));

        // A true third argument makes the operation the entry's default, which the popup marks
        // with "*" (see "Åpne*").
        recent->AddOperation(KavDirectoryOperationExplore(), QStringLiteral("Utforsk"), true);
        for (TMemoryEntry *e : {list1, list2}) {
            e->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
            e->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
        }
        list1->AddOperation(QStringLiteral("Skriv"), QStringLiteral("Skriv ut"));
        // The only invisible operation in the tree, so the multi-selection menu drops "Skriv ut"
        // once list2 is among the selected entries.
        list2->AddOperation(QStringLiteral("Skriv"), QStringLiteral("Skriv ut"), false,
                            /*visible=*/false);
        tool->AddOperation(QStringLiteral("Kjør"), QStringLiteral("Kjør"), true);
        tool->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
        sql->AddOperation(QStringLiteral("Kjør"), QStringLiteral("Kjør"), true);
        // Merk is added last on each of the three entries, so it ends their menus. It and Slett
        // are all that a list and the report have in common.
        for (TMemoryEntry *e : {list1, list2, tool})
            e->AddOperation(kMark, QStringLiteral("Merk"));

        // The controller owns the tree from here on. The raw pointers stay usable, and tests
        // delete entries through them to make the tree report a removal.
        controller.SetRootDirectory(std::move(root));
        bar = std::make_unique<TKavDirectoryDCOutBar>();
        // The 600-pixel height leaves room below the four entries for emptySpace().
        bar->resize(220, 600);
        // The owner of the bar sees every operation chosen on an entry first.
        bar->SetOnObjectOperation([this](QObject *, TKavDirectoryContentObject *Obj,
                                         TKavDirectoryOperation *Op, bool &Handled) {
            // Recorded as "Name:OperationName" so that tests can compare both which operations ran
            // and in what order. Handled=false lets the entry carry the operation out itself,
            // which shows in its Executed list. Handled=true keeps the entry from doing so.
            ran << Obj->GetName() + QLatin1Char(':') + Op->Name;
            Handled = handleOperations;
        });
        // The first and only group; most helpers fall back to it when given no view.
        view = bar->AddDirectoryGroup(nav);
        bar->show();
        tester = std::make_unique<QAbstractItemModelTester>(view->Model());
    }

    void TearDown() override
    {
        // Popups are shown without waiting, so a test that leaves one open would leave it visible.
        // Each group's menu is hidden before the fixture goes; the bar check covers a bar that is
        // already gone.
        for (int i = 0; bar && i < bar->GroupCount(); ++i)
            popupOf(bar->GroupView(i))->hide();
    }

    // Display text of column 0, row by row, so the order is the order the model presents.
    static QStringList shown(TKavDirectoryDCOutBarVertListView *v)
    {
        QStringList names;
        for (int r = 0; r < v->Model()->rowCount(); ++r)
            names << v->Model()->index(r, 0).data().toString();
        return names;
    }
    QStringList shown() const { return shown(view); }

    QWidget *viewport(TKavDirectoryDCOutBarVertListView *v = nullptr) const
    {
        return (v ? v : view)->ListView()->viewport();
    }
    // Centre of the entry's rectangle in viewport coordinates. A missing entry records a non-fatal
    // failure naming it, rather than aborting the helper.
    QPoint pointOf(TKavDirectoryContentObject *e,
                   TKavDirectoryDCOutBarVertListView *v = nullptr) const
    {
        v = v ? v : view;
        const QModelIndex i = v->Model()->IndexOf(e);
        EXPECT_TRUE(i.isValid()) << e->GetName().toStdString();
        return v->ListView()->visualRect(i).center();
    }
    // A point below the last item.
    QPoint emptySpace() const { return QPoint(10, viewport()->height() - 5); }

    // With Qt::ControlModifier this adds the entry to a multi-selection instead of replacing it.
    void click(TKavDirectoryContentObject *e, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, mods, pointOf(e));
    }
    // Press and release are sent separately on the given group's viewport, so points in another
    // group can be used.
    void rightClick(const QPoint &p, TKavDirectoryDCOutBarVertListView *v = nullptr)
    {
        QTest::mousePress(viewport(v), Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(viewport(v), Qt::RightButton, Qt::NoModifier, p);
    }

    // Each group's operations handler keeps one menu, which BuildPopupMenu fills again; the same
    // object is read after every build.
    static QMenu *popupOf(TKavDirectoryDCOutBarVertListView *v)
    {
        return v->OperationsHandler()->GetPopupMenu();
    }
    QMenu *popup() const { return popupOf(view); }
    // The items of a menu ("-" for a separator; "*" marks the default, "[x]"
    // a checked item).
    static QStringList texts(const QMenu *menu)
    {
        QStringList result;
        // One string per action in menu order, so a default that is also checked reads "Text*
        // [x]".
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                result << QStringLiteral("-");
                continue;
            }
            QString t = a->text();
            if (KavIsDefaultMenuItem(a))
                t += QLatin1Char('*');
            if (a->isChecked())
                t += QStringLiteral(" [x]");
            result << t;
        }
        return result;
    }
    static QAction *item(const QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        // Non-fatal: the test goes on, and submenu() passes the null on.
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    static QMenu *submenu(const QMenu *menu, const QString &text)
    {
        QAction *a = item(menu, text);
        return a ? a->menu() : nullptr;
    }

    // In the order GetSelected numbers them, which is the order the entries were selected (see the
    // ordering test).
    QStringList selectedNames(TKavDirectoryDCOutBarVertListView *v = nullptr) const
    {
        v = v ? v : view;
        QStringList names;
        for (int i = 0; i < v->SelectedCount(); ++i)
            names << v->GetSelected(i)->GetName();
        return names;
    }

    // Declared first so it is destroyed last: the model tester and the bar go before the tree they
    // show.
    TKavDirectoryController controller;
    TMemoryDirectory *nav = nullptr;
    TMemoryDirectory *tools = nullptr;
    TMemoryDirectory *recent = nullptr;
    TMemoryEntry *list1 = nullptr;
    TMemoryEntry *list2 = nullptr;
    TMemoryEntry *tool = nullptr;
    TMemoryEntry *sql = nullptr;
    QStringList ran;
    // Passed back as Handled by the bar's operation callback set in SetUp.
    bool handleOperations = false;
    std::unique_ptr<TKavDirectoryDCOutBar> bar;
    TKavDirectoryDCOutBarVertListView *view = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(NavigatorBar, AGroupListsItsSubDirectoriesThenItsContentsAndIsCaptionedByItsDirectory)
{
    ASSERT_EQ(bar->GroupCount(), 1);
    EXPECT_EQ(bar->GroupView(0), view);
    EXPECT_EQ(bar->itemText(0), QStringLiteral("Navigator"));
    EXPECT_EQ(view->GetDirectory(), nav);
    // Sub-directories come first, then contents, each in the order they were added.
    EXPECT_EQ(shown(), (QStringList{"Sist brukt", "Liste 1", "Liste 2", "Rapport"}));

    // The caption follows a rename of the directory.
    nav->SetName(QStringLiteral("Snarveier"));
    EXPECT_EQ(bar->itemText(0), QStringLiteral("Snarveier"));

    // The second group is appended, so its caption is at index 1.
    TKavDirectoryDCOutBarVertListView *second = bar->AddDirectoryGroup(tools);
    EXPECT_EQ(bar->GroupCount(), 2);
    EXPECT_EQ(bar->itemText(1), QStringLiteral("Verktøy"));
    EXPECT_EQ(shown(second), QStringList{"SQL"});
    // Removing index 0 moves the remaining group to index 0.
    bar->RemoveGroup(0);
    EXPECT_EQ(bar->GroupCount(), 1);
    EXPECT_EQ(bar->GroupView(0), second);
    // view pointed at the removed group; clearing it keeps later code from reaching it.
    view = nullptr;
}

TEST_F(NavigatorBar, ChangesOfTheShownDirectoryArriveOneByOne)
{
    TMemoryEntry *added = nav->AddContent(QStringLiteral("Ny liste"));
    // A new entry is appended as a single row, which the model tester checks as an insertion.
    EXPECT_EQ(shown(), (QStringList{"Sist brukt", "Liste 1", "Liste 2", "Rapport", "Ny liste"}));
    list1->SetName(QStringLiteral("Liste A"));
    EXPECT_EQ(shown(), (QStringList{"Sist brukt", "Liste A", "Liste 2", "Rapport", "Ny liste"}));
    // The fixture pointer would dangle otherwise. added is local, so it is not reset.
    delete list2;
    list2 = nullptr;
    delete added;
    EXPECT_EQ(shown(), (QStringList{"Sist brukt", "Liste A", "Rapport"}));
}

TEST_F(NavigatorBar, HiddenDirectoriesAreNeitherListedNorAddedButStillShowTheirOwnContents)
{
    const struct
    {
        bool Hide;
        QStringList Shown;
    } cases[] = {
        {false, {"Sist brukt", "Liste 1", "Liste 2", "Rapport", "Ny katalog"}},
        {true, {"Liste 1", "Liste 2", "Rapport"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Hide);
        // Set before the directory is added, so the setting governs both the rebuild and the later
        // insertion.
        bar->SetHideDirectories(c.Hide);
        TMemoryDirectory *made = nav->AddSubDirectory(QStringLiteral("Ny katalog"));
        EXPECT_EQ(shown(), c.Shown);
        // Removes the new directory again so the next case starts from the same tree.
        delete made;
    }
    // A hidden directory shown by a group of its own lists what it holds.
    TKavDirectoryDCOutBarVertListView *own = bar->AddDirectoryGroup(recent);
    // The new group takes the bar's setting (true, from the last case) and still lists the
    // contents of recent, since only sub-directories are filtered.
    EXPECT_TRUE(own->HideDirectories());
    EXPECT_EQ(shown(own), QStringList{"Forrige liste"});
}

TEST_F(NavigatorBar, ASingleOrADoubleClickRunsTheDefaultAsTheBarIsSet)
{
    // The callback records the operation's Name, so the default Open shows under that name.
    const QStringList open{QStringLiteral("Liste 1:KavDirectoryOperationOpen")};
    const struct
    {
        bool ExecuteOnClick;
        QStringList AfterClick;
    } cases[] = {{true, open}, {false, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ExecuteOnClick);
        bar->SetExecuteOnClick(c.ExecuteOnClick);
        ran.clear();
        click(list1);
        EXPECT_EQ(ran, c.AfterClick);
        EXPECT_EQ(selectedNames(), QStringList{"Liste 1"});

        // A double click (press, release, double click, release) runs it once
        // either way: on its first click or on the double click.
        view->ClearSelection();
        ran.clear();
        list1->Executed.clear();
        const QPoint p = pointOf(list1);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, p);
        EXPECT_EQ(ran, open);
        // Not handled by the owner: the entry carries it out.
        EXPECT_EQ(list1->Executed, QStringList{KavDirectoryOperationOpen()});
    }
}

TEST_F(NavigatorBar, AClickOnAnEntryWithoutADefaultRunsNothingAndAPressOnEmptySpaceDeselects)
{
    // Items(0) is "Kjør", the report's only default; turning its flag off leaves the report with
    // no default.
    tool->GetOperations()->Items(0)->Default = false;
    click(tool);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(selectedNames(), QStringList{"Rapport"});

    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, emptySpace());
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, emptySpace());
    EXPECT_EQ(view->SelectedCount(), 0);
    EXPECT_TRUE(view->ListView()->selectionModel()->selectedIndexes().isEmpty());
    // GetObjectAt takes coordinates of the group widget, so the viewport point is mapped first.
    // Over empty space it answers the shown directory itself.
    EXPECT_EQ(view->GetObjectAt(viewport()->mapTo(view, emptySpace()).x(),
                                viewport()->mapTo(view, emptySpace()).y()),
              nav);
}

TEST_F(NavigatorBar, TheRightButtonSelectsTheEntryAndOffersItsOperationsAndTheBarsChoices)
{
    rightClick(pointOf(list1));
    EXPECT_EQ(selectedNames(), QStringList{"Liste 1"});
    ASSERT_TRUE(popup()->isVisible());
    // The entry's operations in the order they were added, with the default marked, then a
    // separator and the bar's two submenus.
    EXPECT_EQ(texts(popup()),
              (QStringList{"Åpne*", "Slett", "Skriv ut", "Merk", "-", "Vis", "Aktiviser"}));
    EXPECT_EQ(texts(submenu(popup(), "Vis")),
              (QStringList{"Store ikon [x]", "Små ikon", "-", "Vis kataloger [x]"}));
    EXPECT_EQ(texts(submenu(popup(), "Aktiviser")),
              (QStringList{"Enkeltklikk [x]", "Dobbeltklikk"}));

    // Triggering goes through the bar's callback first; with Handled false the entry then runs it,
    // as Executed shows.
    item(popup(), "Skriv ut")->trigger();
    EXPECT_EQ(ran, QStringList{"Liste 1:Skriv"});
    EXPECT_EQ(list1->Executed, QStringList{"Skriv"});

    // The owner may carry it out alone.
    handleOperations = true;
    // Each right click shows the menu again, so the previous one is hidden first.
    popup()->hide();
    rightClick(pointOf(list1));
    item(popup(), "Skriv ut")->trigger();
    // Executed still holds one item: the owner handled the second trigger and the entry did not
    // run it.
    EXPECT_EQ(list1->Executed, QStringList{"Skriv"});
    popup()->hide();

    // Over empty space the menu holds only the bar's choices.
    rightClick(emptySpace());
    EXPECT_EQ(view->SelectedCount(), 0);
    // The separator stays even with no entry operations before it.
    EXPECT_EQ(texts(popup()), (QStringList{"-", "Vis", "Aktiviser"}));

    // However often the menu is built, it holds one of each submenu.
    for (int i = 0; i < 3; ++i)
        view->BuildPopupMenu();
    // Only "Vis" and "Aktiviser" are submenus, so a count of 2 after three builds shows that old
    // submenus are replaced, not piled up.
    EXPECT_EQ(popup()->findChildren<QMenu *>().size(), 2);
}

TEST_F(NavigatorBar, SeveralSelectedEntriesOfferOnlyWhatEveryOneOffersVisibly)
{
    bar->SetMultiSelect(true);
    const struct
    {
        const char *What;
        QList<TKavDirectoryContentObject *> Select;
        QStringList Offered;
    } cases[] = {
        // Both default to "Åpne"; "Skriv ut" is invisible on the second.
        {"two lists", {list1, list2}, {"Åpne*", "Slett", "Merk"}},
        // The defaults differ: none survives.
        {"a list and a report", {list1, tool}, {"Slett", "Merk"}},
        {"a report and a list", {tool, list1}, {"Slett", "Merk"}},
        {"with a directory", {list1, recent}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        view->ClearSelection();
        for (TKavDirectoryContentObject *o : c.Select)
            click(o, Qt::ControlModifier);
        ran.clear();
        QStringList expected = c.Offered;
        expected << "-"
                 << "Vis"
                 << "Aktiviser";
        view->BuildPopupMenu();
        EXPECT_EQ(texts(popup()), expected);
    }
}

TEST_F(NavigatorBar, AnOperationOnTheSelectionRunsOnEveryEntryInTheOrderTheyWereSelected)
{
    bar->SetMultiSelect(true);
    // Double-click execution keeps the ctrl-clicks from running defaults, so ran holds only the
    // Merk runs.
    bar->SetExecuteOnClick(false);
    click(tool, Qt::ControlModifier);
    click(list2, Qt::ControlModifier);
    click(list1, Qt::ControlModifier);
    // Selection order, not list order: the report was clicked first.
    ASSERT_EQ(selectedNames(), (QStringList{"Rapport", "Liste 2", "Liste 1"}));
    view->BuildPopupMenu();
    item(popup(), "Merk")->trigger();
    EXPECT_EQ(ran, (QStringList{"Rapport:Merk", "Liste 2:Merk", "Liste 1:Merk"}));

    // An entry that an earlier one frees is skipped.
    ran.clear();
    // The replacement callback never sets Handled. While handling the report it deletes list2,
    // which is later in the selection.
    bar->SetOnObjectOperation(
        [this](QObject *, TKavDirectoryContentObject *Obj, TKavDirectoryOperation *Op, bool &) {
            ran << Obj->GetName() + QLatin1Char(':') + Op->Name;
            if (Obj == tool)
                delete std::exchange(list2, nullptr);
        });
    view->BuildPopupMenu();
    item(popup(), "Merk")->trigger();
    // list2 is freed before its turn comes, so only the report and list1 are reached.
    EXPECT_EQ(ran, (QStringList{"Rapport:Merk", "Liste 1:Merk"}));
}

TEST_F(NavigatorBar, AnEntryRemovedWhileSelectedLeavesTheSelection)
{
    bar->SetMultiSelect(true);
    bar->SetExecuteOnClick(false);
    click(list1, Qt::ControlModifier);
    click(list2, Qt::ControlModifier);
    // std::exchange nulls the fixture pointer while deleting the entry, and the tree reports the
    // removal to the view.
    delete std::exchange(list1, nullptr);
    EXPECT_EQ(selectedNames(), QStringList{"Liste 2"});

    // The menu and the operations reach only the entry that is left.
    view->BuildPopupMenu();
    item(popup(), "Merk")->trigger();
    EXPECT_EQ(ran, QStringList{"Liste 2:Merk"});

    delete std::exchange(list2, nullptr);
    // Removing the last selected entry empties the selection, so the menu falls back to the bar's
    // choices alone.
    EXPECT_EQ(view->SelectedCount(), 0);
    view->BuildPopupMenu();
    EXPECT_EQ(texts(popup()), (QStringList{"-", "Vis", "Aktiviser"}));
}

TEST_F(NavigatorBar, AnotherDirectoryOrARebuildStartsWithNothingSelected)
{
    const struct
    {
        const char *What;
        std::function<void()> Act;
        QStringList Shown;
    } cases[] = {
        {"another directory", [this] { view->SetDirectory(tools); }, {"SQL"}},
        {"no directory", [this] { view->SetDirectory(nullptr); }, {}},
        {"a rebuild", [this] { view->Refresh(); }, {"Sist brukt", "Liste 1", "Liste 2", "Rapport"}},
        {"directories hidden",
         [this] { bar->SetHideDirectories(true); },
         {"Liste 1", "Liste 2", "Rapport"}},
    };
    // So that click(list1) in each case only selects and records nothing.
    bar->SetExecuteOnClick(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Every case starts from the same state: directories shown, nav listed, list1 alone
        // selected.
        bar->SetHideDirectories(false);
        view->SetDirectory(nav);
        click(list1);
        ASSERT_EQ(view->SelectedCount(), 1);
        c.Act();
        EXPECT_EQ(view->SelectedCount(), 0);
        EXPECT_EQ(shown(), c.Shown);
        // An operation on the view now reaches no entry.
        ran.clear();
        // Built locally with kMark; the view runs it on its selection, which every case has just
        // emptied, so the callback is never reached.
        TKavDirectoryOperation op(kMark, QStringLiteral("Merk"));
        view->ExecuteOperation(&op);
        EXPECT_TRUE(ran.isEmpty());
    }
}

TEST_F(NavigatorBar, ChoicesInOneGroupsMenuChangeEveryGroup)
{
    TKavDirectoryDCOutBarVertListView *second = bar->AddDirectoryGroup(tools);
    const auto choose = [&](const char *Menu, const char *Item) {
        // The right click is on sql in the second group, so the menu used is that group's own.
        rightClick(pointOf(sql, second), second);
        item(submenu(popupOf(second), QString::fromUtf8(Menu)), QString::fromUtf8(Item))->trigger();
        popupOf(second)->hide();
    };

    choose("Vis", "Små ikon");
    EXPECT_EQ(bar->ViewStyle(), TKavViewStyle::vsSmallIcon);
    for (TKavDirectoryDCOutBarVertListView *v : {view, second}) {
        EXPECT_EQ(v->ViewStyle(), TKavViewStyle::vsSmallIcon);
        // Small icons put the list view in list mode, and large icons put it back in icon mode.
        EXPECT_EQ(v->ListView()->viewMode(), QListView::ListMode);
    }
    choose("Vis", "Store ikon");
    for (TKavDirectoryDCOutBarVertListView *v : {view, second})
        EXPECT_EQ(v->ListView()->viewMode(), QListView::IconMode);

    // "Vis kataloger" toggles each time it is chosen: first hiding sub-directories in every group,
    // then showing them again.
    choose("Vis", "Vis kataloger");
    EXPECT_TRUE(bar->HideDirectories());
    EXPECT_EQ(shown(), (QStringList{"Liste 1", "Liste 2", "Rapport"}));
    choose("Vis", "Vis kataloger");
    EXPECT_FALSE(bar->HideDirectories());
    EXPECT_EQ(shown().first(), QStringLiteral("Sist brukt"));

    choose("Aktiviser", "Dobbeltklikk");
    EXPECT_FALSE(bar->ExecuteOnClick());
    EXPECT_FALSE(view->ExecuteOnClick());
    EXPECT_FALSE(second->ExecuteOnClick());
    // A click in the first group, after the choice was made in the second, now only selects.
    click(list1);
    EXPECT_TRUE(ran.isEmpty());
    // popupOf(second) is the menu last built by choose, whose checks reflect the new setting.
    EXPECT_EQ(texts(submenu(popupOf(second), "Aktiviser")),
              (QStringList{"Enkeltklikk", "Dobbeltklikk [x]"}));

    // A new group takes the bar's settings.
    bar->SetViewStyle(TKavViewStyle::vsSmallIcon);
    // A group with a caption and no directory: empty, yet given the bar's view style, click mode
    // and back-pointer.
    TKavDirectoryDCOutBarVertListView *third = bar->AddGroup(QStringLiteral("Tom"));
    EXPECT_EQ(third->ViewStyle(), TKavViewStyle::vsSmallIcon);
    EXPECT_FALSE(third->ExecuteOnClick());
    EXPECT_EQ(third->Bar(), bar.get());
    EXPECT_TRUE(shown(third).isEmpty());
    EXPECT_EQ(third->GetDirectory(), nullptr);
}

TEST_F(NavigatorBar, DropsOnAnEntryAreOfferedToItAndRunThroughTheOperationsObject)
{
    // A true flag makes it list1's default drop operation, which dropOn runs.
    list1->AddDropOperation(QStringLiteral("Legg til"), QStringLiteral("Legg til i listen"), true);
    TKavDirectoryObjectDragObject *drag = explorerDrag(bar.get(), {sql}, TShiftStateFlag::ssLeft);
    // dragMoveTo reports whether the entry under the point accepts. list2 has no drop operation,
    // so it refuses.
    EXPECT_TRUE(dragMoveTo(viewport(), pointOf(list1), drag));
    EXPECT_FALSE(dragMoveTo(viewport(), pointOf(list2), drag));
    dropOn(viewport(), pointOf(list1), drag);
    EXPECT_EQ(list1->DropsRun, QStringList{"Legg til"});
    ASSERT_NE(list1->LastDropped.Objects, nullptr);
    EXPECT_EQ(list1->LastDropped.Objects->AsList(), QList<TKavDirectoryContentObject *>{sql});
    // The entry is told which group view delivered the drop.
    EXPECT_EQ(list1->LastSender, view);

    // The owner may decide over the drag.
    bool seen = false;
    // The owner's handler has the last word: it refuses even where list1 would accept.
    view->OnDragOver = [&](QObject *, TKavDragControlObject *, int, int, bool &Accept) {
        seen = true;
        Accept = false;
    };
    EXPECT_FALSE(dragMoveTo(viewport(), pointOf(list1), drag));
    EXPECT_TRUE(seen);
}

namespace {

// The shade of grey at a point of an image (the gradient is grey throughout).
int greyAt(const QImage &image, int x, int y)
{
    // qGray takes the weighted brightness of the pixel.
    return qGray(image.pixel(x, y));
}

} // namespace

TEST_F(NavigatorBar, TheEntriesStandOnAGradientFromTopToBottomOrOnPlainGrey)
{
    // An empty group, so no entry covers the background that is sampled.
    TKavDirectoryDCOutBarVertListView *empty = bar->AddGroup(QStringLiteral("Tom"));
    bar->setCurrentWidget(empty);
    ASSERT_TRUE(waitUntil([&] { return viewport(empty)->isVisible(); }));
    const auto shades = [&] {
        const QImage image = viewport(empty)->grab().toImage();
        const int x = image.width() / 2;
        // Samples at mid-width of the top row, the middle row and the bottom row.
        return std::array<int, 3>{greyAt(image, x, 0), greyAt(image, x, image.height() / 2),
                                  greyAt(image, x, image.height() - 1)};
    };

    EXPECT_TRUE(empty->GradientBackground());
    std::array<int, 3> s = shades();
    EXPECT_NEAR(s[0], 0xA0, 2);
    // The middle sits halfway between the ends: (0xA0 + 0x60) / 2 = 0x80, with a little more room
    // for rounding.
    EXPECT_NEAR(s[1], 0x80, 3);
    EXPECT_NEAR(s[2], 0x60, 2);

    // The bar's settings reach the groups there are and those made later.
    bar->SetGradientColors(QColor(0xF0, 0xF0, 0xF0), QColor(0x10, 0x10, 0x10));
    s = shades();
    EXPECT_NEAR(s[0], 0xF0, 2);
    EXPECT_NEAR(s[2], 0x10, 2);
    TKavDirectoryDCOutBarVertListView *later = bar->AddGroup(QStringLiteral("Senere"));
    EXPECT_EQ(later->GradientTop(), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(later->GradientBottom(), QColor(0x10, 0x10, 0x10));

    bar->SetGradientBackground(false);
    EXPECT_FALSE(later->GradientBackground());
    s = shades();
    // Without the gradient every sample has the same grey, 0x80.
    EXPECT_EQ(s, (std::array<int, 3>{0x80, 0x80, 0x80}));
}

TEST_F(NavigatorBar, TheGradientStaysWithTheListWhenTheEntriesScroll)
{
    // Small icons: the entries stand at the left, as wide as their names.
    bar->SetViewStyle(TKavViewStyle::vsSmallIcon);
    // 60 more entries overflow the 600-pixel view, so the scroll bar gets a range.
    for (int i = 0; i < 60; ++i)
        nav->AddContent(QStringLiteral("Liste %1").arg(i + 3));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    QScrollBar *scroll = view->ListView()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    QWidget *port = viewport();
    // The right edge, no entry's name reaches so far, below the first
    // quarter (the pointer rests at the window's corner, over the entry there).
    view->ListView()->setCurrentIndex(QModelIndex());
    const auto rightEdge = [&] {
        const QImage image = shownOnScreen(port);
        std::vector<int> column;
        // Two pixels in from the right edge, from a quarter of the way down to the bottom.
        for (int y = image.height() / 4; y < image.height(); ++y)
            column.push_back(greyAt(image, image.width() - 2, y));
        return column;
    };
    // Waits until the gradient has been painted: the top of the column lighter than its bottom.
    ASSERT_TRUE(waitUntil([&] { return rightEdge().front() > rightEdge().back(); }));
    const std::vector<int> before = rightEdge();

    scroll->setValue(scroll->maximum() / 2);
    QApplication::processEvents();
    // The gradient is tied to the viewport, not to the content, so after scrolling halfway the
    // column must read exactly as before.
    EXPECT_TRUE(waitUntil([&] { return rightEdge() == before; }, 2000))
        << "top " << rightEdge().front() << ", bottom " << rightEdge().back();
}

TEST_F(NavigatorBar, ADragCarriesTheSelectedEntriesInTheExplorersDragObject)
{
    // Nothing selected, nothing to drag.
    EXPECT_EQ(view->MakeDrag(), nullptr);

    ASSERT_TRUE(view->SelectObject(list1));
    std::unique_ptr<QDrag> drag = view->MakeDrag();
    ASSERT_NE(drag, nullptr);
    TKavDirectoryObjectDragObject *object = KavExplorerDragObjectOf(drag->mimeData());
    ASSERT_NE(object, nullptr);
    // Making the drag also makes its object the current drag object, which the explorer's drop
    // code reads.
    EXPECT_EQ(object, TKavDragControlObject::Current());
    EXPECT_EQ(object->Control(), view->ListView());
    ASSERT_EQ(object->Objects().AsList().size(), 1);
    EXPECT_EQ(KavContentObjectOrNull(object->Objects().AsList().first()), list1);
    // A drop anywhere in the explorer takes it as it takes the tree's drags.
    TKavDirectoryContentObjectList entries;
    // The group's drag object is turned into a drop the way the explorer's own drags are.
    const TKavDropped dropped = KavDroppedOf(object, entries);
    ASSERT_NE(dropped.Objects, nullptr);
    EXPECT_EQ(dropped.Objects->AsList(), QList<TKavDirectoryContentObject *>{list1});

    // The owner may give a drag object of its own.
    TKavDragControlObject *own = nullptr;
    view->OnStartDrag = [&](QObject *Sender, TKavDragControlObject *&DragObject) {
        EXPECT_EQ(Sender, view);
        // Created with the bar as parent; MakeDrag then carries this object instead of building
        // its own.
        own = TKavDragControlObject::Create<TKavDragControlObject>(bar.get());
        DragObject = own;
    };
    drag = view->MakeDrag();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(KavDragObjectOf(drag->mimeData()), own);
}

TEST_F(NavigatorBar, APressAndAMoveOnAnEntryStartADragInsteadOfAClick)
{
    int ended = 0;
    bool droppedSomewhere = true;
    view->OnEndDrag = [&](QObject *Sender, bool Dropped) {
        EXPECT_EQ(Sender, view);
        ++ended;
        droppedSomewhere = Dropped;
    };
    const QPoint from = pointOf(list2);
    // Two pixels beyond the start-drag distance, so the move starts a drag when dragging is
    // enabled.
    const QPoint away = from + QPoint(0, QApplication::startDragDistance() + 2);
    const struct
    {
        bool Enabled;
        Qt::MouseButton Button;
        int Ended;
    } cases[] = {{true, Qt::LeftButton, 1}, {true, Qt::RightButton, 1}, {false, Qt::LeftButton, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Enabled << " " << c.Button);
        ended = 0;
        ran.clear();
        // Frees the previous case's drag object, so Current() reflects only this case.
        TKavDragControlObject::FreeCurrent();
        bar->SetDragEnabled(c.Enabled);
        EXPECT_EQ(view->DragEnabled(), c.Enabled);
        view->ClearSelection();
        QTest::mousePress(viewport(), c.Button, Qt::NoModifier, from);
        QTest::mouseMove(viewport(), away);
        // The offscreen platform ends a drag at once, with nothing dropped.
        EXPECT_EQ(ended, c.Ended);
        TKavDirectoryObjectDragObject *object =
            KavAsExplorerDragObject(TKavDragControlObject::Current());
        if (c.Ended) {
            EXPECT_FALSE(droppedSomewhere);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->Objects().AsList().size(), 1);
            EXPECT_EQ(KavContentObjectOrNull(object->Objects().AsList().first()), list2);
        } else {
            EXPECT_EQ(object, nullptr);
        }
        if (c.Button == Qt::LeftButton) {
            QTest::mouseRelease(viewport(), c.Button, Qt::NoModifier, from);
            // A drag is no click; without one the click runs the default.
            EXPECT_EQ(ran.isEmpty(), bool(c.Ended)) << ran.join(QLatin1Char(',')).toStdString();
        } else {
            // The right-button release leaves the group's popup visible, so it is hidden before
            // the next case.
            QTest::mouseRelease(viewport(), c.Button, Qt::NoModifier, from);
            popup()->hide();
        }
    }
}
