// The main window's list actions on the demo database: the chosen rows of a
// search window saved through "Lagre i plukkliste ..." into a new list, which
// the file menu's recent lists then open again in a search window; lists
// saved or renamed in the program shown at once by an open explorer, and
// lists made elsewhere after its "Oppdater" (F5).

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace kav::test {
namespace {

using ShellListActions = ShellTest;

constexpr int kBrukerRoot = 2; // kav_bruker's own directory

bool searchFinished(TfrmObjektRedigering *window)
{
    return waitUntil([&] { return !window->IsSearching() && window->GetDataSet()->isActive(); });
}

// The search window's grid given the focus in the active main window, as
// the list actions of the main window act on the focused grid.
bool focusOnGrid(TFormMain &main, TfrmObjektRedigering *window)
{
    QApplication::setActiveWindow(&main);
    window->Grid()->view()->setFocus();
    return waitUntil([&] {
        return window->Grid()->isAncestorOf(QApplication::focusWidget()) ||
               QApplication::focusWidget() == window->Grid();
    });
}

// The next modal dialog is the list save dialog: it saves the list under
// Name in kav_bruker's own directory.
void saveNextListAs(const QString &Name)
{
    KavSetDBListDialogLastDirId(kBrukerRoot);
    whenModalShows([Name](QWidget *dialog) {
        auto *save = qobject_cast<TKavDBListSaveDialog *>(dialog);
        if (!save) {
            ADD_FAILURE() << "not the list save dialog";
            dialog->close();
            return;
        }
        save->NameEdit()->setText(Name);
        save->OkButton()->click();
        if (save->isVisible())
            save->CancelButton()->click();
    });
}

// The shortcuts to the list in "Sist brukt".
QList<TKavDBSelectionObject *> lastUsedShortcutsTo(TFormMain &main, int listId)
{
    QList<TKavDBSelectionObject *> found;
    main.LastUsedDirectory()->EnsureContents();
    for (TKavDirectoryContentObject *obj : main.LastUsedDirectory()->Contents().AsList()) {
        auto *entry = dynamic_cast<TKavDBSelectionObject *>(obj);
        if (entry && entry->GetShortcutType() == KavShortcutTypeList() &&
            entry->GetShortcutListId() == listId)
            found << entry;
    }
    return found;
}

TEST_F(ShellListActions, AListSavedIntoFromTheFileMenuReopensFromItsRecentLists)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    QMenu *recent = main.RecentListsMenu();
    ASSERT_TRUE(recent);
    QMenu *file = main.menuBar()->findChild<QMenu *>(QStringLiteral("MIFile"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->actions().contains(recent->menuAction()));
    EXPECT_TRUE(file->actions().contains(main.Action(QStringLiteral("ActionSaveInPickList"))));
    EXPECT_TRUE(file->actions().contains(main.Action(QStringLiteral("ActionSaveInSearchList"))));
    EXPECT_TRUE(recent->isEmpty());

    TfrmObjektRedigering *window =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(window);
    window->ExecuteSearch();
    ASSERT_TRUE(searchFinished(window));
    // Three rows chosen.
    KavGrid *grid = window->Grid();
    ASSERT_GE(window->GetDataSet()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        grid->view()->selectionModel()->select(
            grid->indexOfDataSetRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int rows = grid->selectedCount();
    ASSERT_EQ(rows, 3);
    ASSERT_TRUE(focusOnGrid(main, window));
    saveNextListAs(QStringLiteral("Mine steder"));
    QAction *pick = main.Action(QStringLiteral("ActionSaveInPickList"));
    ASSERT_TRUE(pick);
    pick->trigger();

    const QString listId = m_db->scalar(
        QStringLiteral("select liste_id from kav_museum.lister__liste where namn = 'Mine steder'"));
    ASSERT_FALSE(listId.isEmpty());
    EXPECT_EQ(m_db->scalar(QStringLiteral("select count(*) from kav_museum.lister__listedata "
                                          "where liste_id = %1")
                               .arg(listId)),
              QString::number(rows));
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions()[0]->text(), QStringLiteral("Mine steder"));
    // "Sist brukt" has it as well; taken out again, the reopening below puts it back.
    ASSERT_TRUE(main.LastUsedDirectory());
    const QList<TKavDBSelectionObject *> shortcuts = lastUsedShortcutsTo(main, listId.toInt());
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_EQ(shortcuts[0]->GetName(), QStringLiteral("Mine steder"));
    m_program.DataModule->DirectoryController().DeleteObject(shortcuts[0]);
    ASSERT_TRUE(lastUsedShortcutsTo(main, listId.toInt()).isEmpty());

    // With the search window closed, the entry opens the list in a new one.
    main.MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(waitUntil([&] { return main.MdiArea()->subWindowList().isEmpty(); }));
    recent->actions()[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return activeSearchWindow() != nullptr; }));
    TfrmObjektRedigering *reopened = activeSearchWindow();
    ASSERT_TRUE(reopened->List());
    EXPECT_EQ(reopened->List()->GetListId(), listId.toInt());
    ASSERT_TRUE(searchFinished(reopened));
    EXPECT_EQ(reopened->GetDataSet()->rowCount(), rows);
    EXPECT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(lastUsedShortcutsTo(main, listId.toInt()).size(), 1);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// The names an explorer's list shows.
QStringList namesIn(const TKavDirectoryExplorer *explorer)
{
    QStringList names;
    const TKavDirectoryContentModel *model = explorer->ListViewer()->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

TEST_F(ShellListActions, ListsSavedOrRenamedShowInTheOpenExplorerAndF5ShowsOthers)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    ASSERT_TRUE(main.UserRoot());
    TKavDirectoryExplorer *explorer = main.NewExplorer();
    explorer->SetDirectory(main.UserRoot());
    ASSERT_TRUE(namesIn(explorer).contains(QStringLiteral("Mine gjenstander")));

    // Saved through "Lagre i plukkliste ..." in the user's own directory.
    TfrmObjektRedigering *window =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(window);
    window->ExecuteSearch();
    ASSERT_TRUE(searchFinished(window));
    ASSERT_GE(window->GetDataSet()->rowCount(), 1);
    window->Grid()->view()->selectionModel()->select(window->Grid()->indexOfDataSetRow(0),
                                                     QItemSelectionModel::Select |
                                                         QItemSelectionModel::Rows);
    ASSERT_TRUE(focusOnGrid(main, window));
    saveNextListAs(QStringLiteral("Mine steder"));
    main.Action(QStringLiteral("ActionSaveInPickList"))->trigger();
    const int listId = m_db->scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                                   "where namn = 'Mine steder'"))
                           .toInt();
    ASSERT_GT(listId, 0);
    EXPECT_TRUE(namesIn(explorer).contains(QStringLiteral("Mine steder")));
    // A new explorer over the same tree has it too.
    TKavDirectoryExplorer *second = main.NewExplorer();
    second->SetDirectory(main.UserRoot());
    EXPECT_TRUE(namesIn(second).contains(QStringLiteral("Mine steder")));

    // Renamed through the list object (as the list window and the list
    // dialogs rename): both open views show the new name.
    auto list = TKavDBList::Create(&m_program.DataModule->ListSession(),
                                   &m_program.DataModule->MetaController());
    list->LoadFromDatabase(listId);
    list->SetName(QStringLiteral("Steder jeg har valgt"));
    for (TKavDirectoryExplorer *e : {explorer, second}) {
        EXPECT_TRUE(namesIn(e).contains(QStringLiteral("Steder jeg har valgt")));
        EXPECT_FALSE(namesIn(e).contains(QStringLiteral("Mine steder")));
    }

    // Made by another session: shown after F5 in the explorer.
    auto other = connectedSession(*m_db, QStringLiteral("kav_bruker"));
    other->execute(SqlStatement(QStringLiteral(
        "call kav_museum.lister__pakke.liste_ny(null, 2, 111, 'Fra en annen økt')")));
    if (other->inTransaction())
        other->commit();
    EXPECT_FALSE(namesIn(explorer).contains(QStringLiteral("Fra en annen økt")));
    QWidget *view = explorer->ListViewer()->ItemView();
    QApplication::setActiveWindow(&main);
    main.MdiArea()->setActiveSubWindow(explorer->SubWindow());
    view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view; }));
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_TRUE(namesIn(explorer).contains(QStringLiteral("Fra en annen økt")));
    EXPECT_TRUE(namesIn(second).contains(QStringLiteral("Fra en annen økt")));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// A list of several tables is made and reopened through the list actions:
// "Lagre i plukkliste ..." with the kind "Multiliste", then its entry in
// "Sist brukte lister", which opens the list window. Opened as a directory
// entry (as the explorer, the navigator and "Åpne" open it) it is refused
// with the text the README quotes.
TEST_F(ShellListActions, AMixedListOpensFromTheRecentListsButNotAsADirectoryEntry)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TfrmObjektRedigering *window =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(window);
    window->ExecuteSearch();
    ASSERT_TRUE(searchFinished(window));
    window->Grid()->view()->selectionModel()->select(window->Grid()->indexOfDataSetRow(0),
                                                     QItemSelectionModel::Select |
                                                         QItemSelectionModel::Rows);
    ASSERT_TRUE(focusOnGrid(main, window));
    KavSetDBListDialogLastDirId(kBrukerRoot);
    whenModalShows([](QWidget *dialog) {
        auto *save = qobject_cast<TKavDBListSaveDialog *>(dialog);
        if (!save) {
            ADD_FAILURE() << "not the list save dialog";
            dialog->close();
            return;
        }
        const int multi = save->KindBox()->findData(kavListKindMulti);
        EXPECT_GE(multi, 0);
        save->KindBox()->setCurrentIndex(multi);
        save->NameEdit()->setText(QStringLiteral("Blandet"));
        save->OkButton()->click();
        if (save->isVisible())
            save->CancelButton()->click();
    });
    main.Action(QStringLiteral("ActionSaveInPickList"))->trigger();
    const QString listId = m_db->scalar(
        QStringLiteral("select liste_id from kav_museum.lister__liste where namn = 'Blandet' and "
                       "coalesce(tabell_id, 0) = 0"));
    ASSERT_FALSE(listId.isEmpty()) << "a list of several tables";

    QMenu *recent = main.RecentListsMenu();
    ASSERT_EQ(recent->actions().size(), 1);
    main.MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(waitUntil([&] { return main.MdiArea()->subWindowList().isEmpty(); }));
    recent->actions()[0]->trigger();
    ASSERT_TRUE(waitUntil([&] {
        QMdiSubWindow *sub = main.MdiArea()->activeSubWindow();
        return sub && sub->widget() &&
               QString::fromLatin1(sub->widget()->metaObject()->className())
                   .endsWith(QLatin1String("TKavDBListViewForm"));
    }));
    EXPECT_TRUE(m_presenter->shown.isEmpty());

    // The same list as an entry of the user's directory.
    main.MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(waitUntil([&] { return main.MdiArea()->subWindowList().isEmpty(); }));
    ASSERT_TRUE(main.UserRoot());
    main.UserRoot()->EnsureContents();
    TKavDirectoryContentObject *entry = nullptr;
    for (TKavDirectoryContentObject *obj : main.UserRoot()->Contents().AsList())
        if (obj->GetName() == QStringLiteral("Blandet"))
            entry = obj;
    ASSERT_TRUE(entry);
    QString refused;
    try {
        main.OpenDirectoryContent(entry, false);
    } catch (const EKavError &e) {
        refused = e.message();
    }
    if (refused.isEmpty() && !m_presenter->shown.isEmpty())
        refused = m_presenter->shown.last().text;
    EXPECT_EQ(refused, QStringLiteral("Heterogene lister er ikke støttet ennå"));
    EXPECT_TRUE(main.MdiArea()->subWindowList().isEmpty());
}

} // namespace
} // namespace kav::test
