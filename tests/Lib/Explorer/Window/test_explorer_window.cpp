// The explorer window in a main window's MDI area, over a tree in memory:
// its parts and menu, captions, exploring, deleting, the name field and the
// filters, driven through the list, its popup and the window's controls.

#include "Lib/Explorer/Views/KAV_ExplorerNavigators.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "tests/Lib/Explorer/Views/ViewsTestSupport.h"
#include "tests/Lib/Explorer/Window/ExplorerWindowTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A main window with an MDI area that hosts explorers, and an owner that
// records the operations the explorers pass on.
class ExplorerWindow : public ::testing::Test
{
protected:
    // setCentralWidget hands the area to the main window, and showing it makes the isVisible
    // checks meaningful. The scoped presenter routes every dialog the explorers raise into
    // presenter->shown, where answers are scripted.
    void SetUp() override
    {
        main.setCentralWidget(area);
        main.resize(900, 700);
        main.show();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scoped = std::make_unique<ScopedDialogPresenter>(presenter);
    }

    // Closing all sub-windows and flushing deferred deletes frees every explorer before tree is
    // destroyed. tree is declared after main, so it would otherwise go first. Any dialog beyond
    // expectedDialogs, zero by default, fails the test.
    void TearDown() override
    {
        area->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(presenter->shown.size() == expectedDialogs)
            << presenter->shown.size() << " dialogs shown";
    }

    // A new explorer of the owner over the tree.
    TKavDirectoryExplorer *open(TKavDirectoryExplorerOptions options = KavDefaultExplorerOptions())
    {
        // Given the main window as parent, the explorer is placed in the MDI area as a sub-window;
        // with a plain widget it becomes its own window.
        TKavDirectoryExplorer *e = TKavDirectoryExplorer::CreateWindow(&main);
        // The owner hook asserts that the sender is an explorer, records the operation name and
        // reports handled as ownerHandles says. This lets tests choose whether the explorer acts
        // itself.
        e->OnOperation = [this](QObject *sender, TKavDirectoryOperation *op, bool &handled) {
            EXPECT_TRUE(qobject_cast<TKavDirectoryExplorer *>(sender));
            operations << op->Name;
            handled = ownerHandles;
        };
        // Per-entry operations are recorded as "name:operation", and handled is left untouched.
        e->OnObjectOperation = [this](QObject *, TKavDirectoryContentObject *o,
                                      TKavDirectoryOperation *op, bool &) {
            objectOperations << o->GetName() + ":" + op->Name;
        };
        e->SetOptions(options);
        e->SetDirectoryController(&tree.controller);
        // A fixed sub-window size inside the 900x700 main window gives the views room for the rows
        // the tests click.
        e->SubWindow()->resize(600, 400);
        return e;
    }

    QList<TKavDirectoryExplorer *> explorers() const
    {
        QList<TKavDirectoryExplorer *> list;
        // Only sub-windows whose widget is an explorer count. The order follows subWindowList,
        // which by default is creation order, so the first explorer comes first.
        for (QMdiSubWindow *s : area->subWindowList())
            if (auto *e = qobject_cast<TKavDirectoryExplorer *>(s->widget()))
                list << e;
        return list;
    }

    QStringList shownDirectories() const
    {
        QStringList names;
        // "-" marks an explorer that shows no directory.
        for (TKavDirectoryExplorer *e : explorers())
            names << (e->Directory() ? e->Directory()->GetName() : QStringLiteral("-"));
        return names;
    }

    bool mainMenuHasExplorerMenu() const
    {
        // The explorer's menu is found by its title text among the main window's menu bar actions.
        for (QAction *a : main.menuBar()->actions())
            if (a->text() == QStringLiteral("Utforsker"))
                return true;
        return false;
    }

    QMainWindow main;
    // Created with new because setCentralWidget in SetUp passes ownership to main.
    QMdiArea *area = new QMdiArea;
    ExplorerTree tree;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scoped;
    qsizetype expectedDialogs = 0;
    // Answer the owner hook gives for handled; false lets the explorer act itself.
    bool ownerHandles = false;
    QStringList operations;
    QStringList objectOperations;
};

TEST_F(ExplorerWindow, NewExplorerShowsItsDefaultPartsAndTheViewMenuTogglesThem)
{
    TKavDirectoryExplorer *e = open();
    EXPECT_EQ(e->SubWindow()->windowTitle(), QStringLiteral("Utforsker"));
    EXPECT_EQ(e->ExplorerCaption(), QStringLiteral("Utforsker"));
    EXPECT_TRUE(e->StatusBar()->isVisible());
    EXPECT_TRUE(e->ToolPanel()->isVisible());
    EXPECT_TRUE(e->TreePanel()->isVisible());
    EXPECT_FALSE(e->DialogPanel()->isVisible());
    EXPECT_FALSE(e->OwnMenuBar()->isVisible());
    EXPECT_FALSE(mainMenuHasExplorerMenu());
    EXPECT_EQ(e->Directory(), tree.root);
    // The root directory shows its three children in this order.
    EXPECT_EQ(shownNames(e), (QStringList{"Utvalg", "Verktøy", "Notat"}));

    // With the menu option the menu joins the main window's bar while the
    // explorer's sub-window is active, and leaves when another one is.
    e->SetOptions(e->Options() | eoMenu);
    // The menu is merged only while the explorer's sub-window is active, so it is activated before
    // checking.
    area->setActiveSubWindow(e->SubWindow());
    EXPECT_TRUE(mainMenuHasExplorerMenu());
    EXPECT_TRUE(e->StatusBarItem()->isChecked());
    EXPECT_TRUE(e->ToolBarItem()->isChecked());

    e->StatusBarItem()->trigger();
    EXPECT_FALSE(e->Options().testFlag(eoStatusBar));
    EXPECT_FALSE(e->StatusBar()->isVisible());
    EXPECT_FALSE(e->StatusBarItem()->isChecked());
    e->ToolBarItem()->trigger();
    EXPECT_FALSE(e->ToolPanel()->isVisible());
    // With both bars toggled off, only tree view, browsing and menu remain.
    EXPECT_EQ(e->Options(),
              TKavDirectoryExplorerOptions(eoTreeView) | eoSingleWindowBrowsing | eoMenu);
    e->StatusBarItem()->trigger();
    EXPECT_TRUE(e->StatusBar()->isVisible());

    TKavDirectoryExplorer *other = open();
    area->setActiveSubWindow(other->SubWindow());
    EXPECT_FALSE(mainMenuHasExplorerMenu());
    area->setActiveSubWindow(e->SubWindow());
    EXPECT_TRUE(mainMenuHasExplorerMenu());
    e->SetOptions(e->Options() & ~TKavDirectoryExplorerOptions(eoMenu));
    EXPECT_FALSE(mainMenuHasExplorerMenu());

    // Closing the sub-window frees the explorer, and its menu with it.
    e->SetOptions(e->Options() | eoMenu | eoFilterBar);
    EXPECT_TRUE(e->DialogPanel()->isVisible());
    // QPointer turns null once the explorer is deleted; flushing DeferredDelete runs the pending
    // deletion now.
    QPointer<TKavDirectoryExplorer> gone = e;
    e->SubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(mainMenuHasExplorerMenu());
    EXPECT_EQ(explorers(), QList<TKavDirectoryExplorer *>{other});
}

TEST_F(ExplorerWindow, WithoutAnMdiAreaTheExplorerIsAWindowOfItsOwn)
{
    // A plain widget owner has no MDI area. SubWindow is then null, and eoMenu shows the
    // explorer's own menu bar instead of joining the main window's.
    QWidget owner;
    TKavDirectoryExplorer *e = TKavDirectoryExplorer::CreateWindow(&owner);
    QPointer<TKavDirectoryExplorer> alive = e;
    EXPECT_TRUE(e->isWindow());
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->SubWindow(), nullptr);
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Utforsker"));
    EXPECT_FALSE(e->OwnMenuBar()->isVisible());
    e->SetOptions(e->Options() | eoMenu);
    EXPECT_TRUE(e->OwnMenuBar()->isVisible());
    EXPECT_FALSE(mainMenuHasExplorerMenu());
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(ExplorerWindow, ChoosingANodeOfTheTreeExploresIt)
{
    TKavDirectoryExplorer *e = open();
    QTreeView *view = e->TreeNavigator()->TreeView();
    TKavDirectoryTreeModel *model = e->TreeNavigator()->Model();
    // Expanding the root makes Utvalg's row visible so its rectangle can be clicked.
    view->expand(model->NodeIndex(tree.root));
    const QModelIndex node = model->NodeIndex(tree.utvalg);
    ASSERT_TRUE(node.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(node).center());
    // waitUntil leaves time for the directory change to arrive if it comes through queued events.
    EXPECT_TRUE(waitUntil([&] { return e->Directory() == tree.utvalg; }));
    EXPECT_EQ(e->ContentHeader()->text(), QStringLiteral("Rot/Utvalg"));
    EXPECT_EQ(shownNames(e), (QStringList{"Mine", "Felles", "Funn", "Gjenstander"}));
}

TEST_F(ExplorerWindow, CaptionCarriesThePathOnlyWithTheOption)
{
    TKavDirectoryExplorer *e = open();
    const struct
    {
        QString caption;
        bool pathInCaption;
        QString expected;
    } cases[] = {
        {"Utforsker", true, "Utforsker - Rot/Utvalg/Mine"},
        {"", true, "Rot/Utvalg/Mine"},
        {"Utforsker", false, "Utforsker"},
    };
    // Each case resets to the root first, so the later SetDirectory(mine) is a real change and
    // recomputes the title under the new caption and options.
    for (const auto &c : cases) {
        e->SetDirectory(tree.root);
        e->SetExplorerCaption(c.caption);
        e->SetOptions(c.pathInCaption
                          ? e->Options() | eoPathInCaption
                          : e->Options() & ~TKavDirectoryExplorerOptions(eoPathInCaption));
        e->SetDirectory(tree.mine);
        EXPECT_EQ(e->SubWindow()->windowTitle(), c.expected);
        EXPECT_EQ(e->ContentHeader()->text(), QStringLiteral("Rot/Utvalg/Mine"));
    }
}

TEST_F(ExplorerWindow, ExploringSelectedDirectoriesShowsOneHereAndOpensTheOthers)
{
    // A third directory with its own Explore operation is added, so three directories are selected
    // with Tredje last.
    tree.utvalg->AddSubDirectory(QStringLiteral("Tredje"))
        ->AddOperation(KavDirectoryOperationExplore(), QStringLiteral("Utforsk"), true);
    const struct
    {
        bool singleWindow;
        QStringList shown; // what the explorers show afterwards, first one first
    } cases[] = {
        {true, {"Tredje", "Felles", "Mine"}},
        {false, {"Utvalg", "Tredje", "Felles", "Mine"}},
    };
    for (const auto &c : cases) {
        // Each case starts with no explorers and an empty record, so shownDirectories lists only
        // this case's windows.
        area->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        objectOperations.clear();
        auto options = KavDefaultExplorerOptions();
        if (!c.singleWindow)
            options &= ~TKavDirectoryExplorerOptions(eoSingleWindowBrowsing);
        TKavDirectoryExplorer *e = open(options);
        e->SetDirectory(tree.utvalg);
        selectEntries(e, {tree.mine, tree.felles, tree.utvalg->Child("Tredje")});
        runFromPopup(e, KavDirectoryOperationExplore());
        // Single window: the first explorer shows Tredje and Felles, then Mine, open in reverse
        // order. Otherwise it keeps Utvalg and all three open.
        EXPECT_EQ(shownDirectories(), c.shown);
        // The explorer handled it: nothing reaches the owner per entry.
        EXPECT_TRUE(objectOperations.isEmpty()) << objectOperations.join(",").toStdString();
        // Every new window is the owner's too, with the same options.
        for (TKavDirectoryExplorer *w : explorers()) {
            EXPECT_EQ(w->Options(), options);
            EXPECT_EQ(w->DirectoryController(), &tree.controller);
            EXPECT_TRUE(w->OnOperation && w->OnObjectOperation);
        }
    }
}

TEST_F(ExplorerWindow, OwnerThatHandlesAnOperationKeepsTheExplorerOut)
{
    TKavDirectoryExplorer *e = open();
    e->SetDirectory(tree.utvalg);
    ownerHandles = true;
    selectEntries(e, {tree.mine});
    // The owner reported handled, so the explorer neither changes directory nor opens a window.
    runFromPopup(e, KavDirectoryOperationExplore());
    EXPECT_EQ(e->Directory(), tree.utvalg);
    EXPECT_EQ(explorers().size(), 1);
    EXPECT_TRUE(objectOperations.isEmpty());

    // An operation the explorer does not know goes on to the owner per entry.
    ownerHandles = false;
    selectEntries(e, {tree.funn});
    runFromPopup(e, KavDirectoryOperationOpen());
    EXPECT_EQ(objectOperations, QStringList{"Funn:" + KavDirectoryOperationOpen()});
    EXPECT_EQ(e->Directory(), tree.utvalg);
}

TEST_F(ExplorerWindow, DeletingAsksOnceAndCancelDeletesNothing)
{
    TKavDirectoryExplorer *e = open();
    e->SetDirectory(tree.utvalg);

    // Scripts the answer to the next dialog; the prompt lists the names in reverse selection
    // order.
    presenter->answer(1); // "Avbryt"
    selectEntries(e, {tree.funn, tree.mine});
    runFromPopup(e, KavDirectoryOperationDelete());
    expectedDialogs = 1;
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Slett 'Mine' og 'Funn'?"));
    EXPECT_EQ(tree.funn->DeleteCalls + tree.mine->DeleteCalls, 0);
    EXPECT_TRUE(tree.funn->Executed.isEmpty());
    EXPECT_TRUE(objectOperations.isEmpty());
    // Cancel keeps the selection, so the second run deletes the same two entries.
    EXPECT_EQ(selectedNames(e), (QStringList{"Funn", "Mine"}));

    presenter->answer(0); // "Slett"
    runFromPopup(e, KavDirectoryOperationDelete());
    expectedDialogs = 2;
    // After confirmation the content Funn and the subdirectory Mine are both gone, and the list
    // and selection follow.
    EXPECT_EQ(tree.utvalg->ContentNames(), QStringList{"Gjenstander"});
    EXPECT_EQ(tree.utvalg->SubDirectoryNames(), QStringList{"Felles"});
    EXPECT_EQ(shownNames(e), (QStringList{"Felles", "Gjenstander"}));
    EXPECT_EQ(e->SelectedCount(), 0);
    EXPECT_TRUE(objectOperations.isEmpty());
}

TEST_F(ExplorerWindow, NameFieldHoldsTheSelectedNonDirectories)
{
    // eoFilterBar brings in the dialog part that holds the name field.
    TKavDirectoryExplorer *e = open(KavDefaultExplorerOptions() | eoFilterBar);
    e->SetDirectory(tree.utvalg);
    selectEntries(e, {tree.gjenstander, tree.mine, tree.funn});
    // Mine is a directory and is skipped; each name is followed by one blank.
    EXPECT_EQ(e->NameField()->text(), QStringLiteral("Gjenstander Funn "));
    // Clicking a directory replaces the selection, and with no non-directory selected the field is
    // emptied.
    clickEntry(e, tree.felles);
    EXPECT_EQ(e->NameField()->text(), QString());
    EXPECT_TRUE(e->NameField()->isReadOnly());
}

TEST_F(ExplorerWindow, FiltersChooseTheFirstAndTheComboSwitches)
{
    TKavDirectoryExplorer *e = open(KavDefaultExplorerOptions() | eoFilterBar);
    e->SetDirectory(tree.utvalg);
    auto lists = std::make_unique<TKavDirectoryFilter>(QStringLiteral("Lister"));
    lists->OnFilter = [](QObject *, TKavDirectoryContentObject *o, bool &accept) {
        accept = o->GetName().startsWith(QLatin1Char('F'));
    };
    auto things = std::make_unique<TKavDirectoryFilter>(QStringLiteral("Gjenstander"));
    things->OnFilter = [](QObject *, TKavDirectoryContentObject *o, bool &accept) {
        accept = o->GetName().startsWith(QLatin1Char('G'));
    };
    // AddFilter takes ownership and returns the stored filter; the first one added becomes
    // current.
    TKavDirectoryFilter *first = e->AddFilter(std::move(lists));
    TKavDirectoryFilter *second = e->AddFilter(std::move(things));
    EXPECT_EQ(e->GetFilter(), first);
    EXPECT_EQ(e->FilterCount(), 2);
    EXPECT_EQ(e->GetFilterByIndex(1), second);
    // Directories are never filtered.
    EXPECT_EQ(shownNames(e), (QStringList{"Mine", "Felles", "Funn"}));

    QComboBox *combo = e->TypeCombo();
    EXPECT_EQ(combo->currentText(), QStringLiteral("Lister"));
    combo->setFocus();
    // Down in the combo moves to the next filter, which becomes current and refilters the list.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(e->GetFilter(), second);
    EXPECT_EQ(shownNames(e), (QStringList{"Mine", "Felles", "Gjenstander"}));

    // A filter never added is refused with a message, and the current filter stays as it was.
    TKavDirectoryFilter stranger(QStringLiteral("Fremmed"));
    EXPECT_EQ(messageOf([&] { e->SetFilter(&stranger); }),
              QStringLiteral("Filteret eksisterer ikke"));
    EXPECT_EQ(e->GetFilter(), second);
}

} // namespace
