// The main window on the demo database: search windows from the start menu
// with the viewer the registry picks, the active child's menus, the close
// rules, the reload question, the settings across a restart, and the
// recently used lists.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Explorer/Navigator/KAV_ExplorerOutBar.h"
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgError.h"
#include "Viewers/Generic/KAVV_GenericViewer.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TracedStatements.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

namespace kav::test {
namespace {

using ShellMainWindow = ShellTest;

// Runs the window's search and waits for its end.
bool search(TfrmObjektRedigering *window)
{
    window->ExecuteSearch();
    return waitUntil([&] { return !window->IsSearching(); });
}

// The generic viewer showing the object of the focused row of the window.
TKavGenericViewer *viewerOf(TfrmObjektRedigering *window)
{
    return dynamic_cast<TKavGenericViewer *>(window->Viewer());
}

TEST_F(ShellMainWindow, TheStartMenuOpensASearchWindowWhoseViewerShowsTheObject)
{
    start();
    TfrmObjektRedigering *window = openFromStartMenu(QStringLiteral("OBJECT"));
    ASSERT_TRUE(window);
    // The first window opened into an empty area is maximised.
    EXPECT_TRUE(m_program.MainWindow->MdiArea()->activeSubWindow()->isMaximized());
    ASSERT_TRUE(search(window));
    ASSERT_GT(window->Grid()->shownDataSetRows().size(), 0u);
    ASSERT_TRUE(window->Grid()->focusDataSetRow(0));
    TKavGenericViewer *viewer = viewerOf(window);
    ASSERT_TRUE(viewer) << "the registry's generic viewer";
    ASSERT_TRUE(waitUntil([&] { return !viewer->ObjectID().isEmpty(); }));
    const QString id =
        m_db->scalar(QStringLiteral("select objectid from kav_museum.object where objectid = %1")
                         .arg(viewer->ObjectID()));
    EXPECT_EQ(id, viewer->ObjectID());
    EXPECT_GT(viewer->FieldCount(), 0);
}

int lastUsedSearchForms(TKavDBSelectionDirectoryObject *LastUsed, int TableId)
{
    int n = 0;
    for (TKavDirectoryContentObject *obj : LastUsed->Contents().AsList()) {
        auto *entry = dynamic_cast<TKavDBSelectionObject *>(obj);
        if (entry && entry->GetShortcutType() == KavShortcutTypeSearchForm() &&
            entry->GetTableId() == TableId)
            ++n;
    }
    return n;
}

// A search-form shortcut opens its table's window; with reuse the open one
// comes forward, "Åpne ny" opens another; the form is recorded once in
// "Sist brukt".
TEST_F(ShellMainWindow, ASearchFormShortcutOpensOrReusesItsWindowAndIsRecorded)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    ASSERT_TRUE(main.UserRoot());
    const int table = m_program.DataModule->MetaController()
                          .MetaData()
                          ->FindTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"))
                          ->TableID();
    TKavDBSelectionObject *shortcut =
        main.UserRoot()->CreateSearchFormShortcut(table, QStringLiteral("Steder"));
    ASSERT_TRUE(shortcut);
    EXPECT_TRUE(main.OpenDirectoryContent(shortcut, true));
    EXPECT_TRUE(main.OpenDirectoryContent(shortcut, true));
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);
    TKavDirectoryOperation openNew;
    openNew.Name = KavDirectoryOperationOpenNew();
    bool handled = false;
    main.OnObjectOperation(&main, shortcut, &openNew, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 2);
    ASSERT_TRUE(main.LastUsedDirectory());
    EXPECT_EQ(lastUsedSearchForms(main.LastUsedDirectory(), table), 1);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

TEST_F(ShellMainWindow, TheActiveChildsMenusStandInTheMenuBar)
{
    start();
    TfrmObjektRedigering *objects = openFromStartMenu(QStringLiteral("OBJECT"));
    TfrmObjektRedigering *places =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(objects);
    ASSERT_TRUE(places);
    ASSERT_NE(objects, places);
    QMenuBar *bar = m_program.MainWindow->menuBar();
    QMdiArea *area = m_program.MainWindow->MdiArea();
    for (TfrmObjektRedigering *active : {objects, places, objects}) {
        TfrmObjektRedigering *other = active == objects ? places : objects;
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(active->parentWidget()));
        ASSERT_EQ(activeSearchWindow(), active);
        for (QMenu *menu : active->MergeMenus())
            EXPECT_TRUE(bar->actions().contains(menu->menuAction()));
        for (QMenu *menu : other->MergeMenus())
            EXPECT_FALSE(bar->actions().contains(menu->menuAction()));
        // Before the window menu.
        const int windowMenu = bar->actions().indexOf(
            m_program.MainWindow->findChild<QMenu *>(QStringLiteral("MIWindow"))->menuAction());
        EXPECT_LT(bar->actions().indexOf(active->MergeMenus().first()->menuAction()), windowMenu);
    }
    // A closed child takes its menus along.
    places->parentWidget()->close();
    ASSERT_TRUE(waitUntil([&] { return area->subWindowList().size() == 1; }));
    area->setActiveSubWindow(area->subWindowList().first());
    EXPECT_EQ(activeSearchWindow(), objects);
}

// The reference-table editor's menus ("Søk" with "Tilpass kolonnebredder",
// "Eksportere resultat" with the four exports) stand in the menu bar while
// it is the active child, as the search window's do.
TEST_F(ShellMainWindow, TheReferenceTableEditorsMenusStandInTheMenuBar)
{
    start();
    TKavMetaData_Table *table = m_program.DataModule->MetaController().MetaData()->FindTableByName(
        QStringLiteral("OBJECTTYPER"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(table);
    auto *entry = m_program.MainWindow->StartMenu()->findChild<QAction *>(
        QStringLiteral("StartTable%1").arg(table->TableID()));
    ASSERT_TRUE(entry);
    entry->trigger();
    QMdiArea *area = m_program.MainWindow->MdiArea();
    ASSERT_TRUE(waitUntil([&] {
        return area->activeSubWindow() &&
               qobject_cast<TfrmReferanseTabellRedigering *>(area->activeSubWindow()->widget());
    }));
    auto *editor = qobject_cast<TfrmReferanseTabellRedigering *>(area->activeSubWindow()->widget());
    const QList<QMenu *> menus = editor->MergeMenus();
    ASSERT_EQ(menus.size(), 2);
    QMenuBar *bar = m_program.MainWindow->menuBar();
    QStringList shown;
    for (QMenu *menu : menus) {
        EXPECT_TRUE(bar->actions().contains(menu->menuAction())) << menu->title().toStdString();
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                shown << a->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Tilpass kolonnebredder")))
        << shown.join(", ").toStdString();
    EXPECT_EQ(shown.size(), 6) << shown.join(", ").toStdString();
    area->activeSubWindow()->close();
    ASSERT_TRUE(waitUntil([&] { return area->subWindowList().isEmpty(); }));
    for (QMenu *menu : menus)
        EXPECT_FALSE(bar->actions().contains(menu->menuAction()));
}

// A window that refuses to close until told to.
class StubbornWindow : public QWidget
{
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

TEST_F(ShellMainWindow, AChildThatRefusesToCloseKeepsTheMainWindowOpen)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    ASSERT_TRUE(openFromStartMenu(QStringLiteral("OBJECT")));
    auto *stubborn = new StubbornWindow;
    main.MdiArea()->addSubWindow(stubborn)->show();
    m_presenter->answer(0);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_EQ(m_presenter->shown[0].text, QStringLiteral("Kan ikke lukke alle vindu"));
    // The others went; the stubborn one stays, and so do the viewers.
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);
    EXPECT_GT(KavTableViewerConnectionList().Count(), 0);

    stubborn->refuse = false;
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(main.MdiArea()->subWindowList().isEmpty());
}

// A window with work not saved: asked, it answers as its user does, and its
// own close asks too (as the program's windows do).
class UnsavedWindow : public QWidget, public IKavCloseQuery
{
public:
    bool CloseQuery() override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    bool answer = false; // false: the user cancels

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (CloseQuery())
            event->accept();
        else
            event->ignore();
    }
};

// Quitting asks every window first: a cancel in one leaves every window as
// it was, with no error, and the main window open.
TEST_F(ShellMainWindow, ACancelAtTheQuitQuestionLeavesEveryWindowOpen)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    auto *unsaved = new UnsavedWindow;
    main.MdiArea()->addSubWindow(unsaved)->show();
    // Opened last, so asked (and, before the fix, closed) first.
    ASSERT_TRUE(openFromStartMenu(QStringLiteral("OBJECT")));
    ASSERT_TRUE(openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM")));
    ASSERT_EQ(main.MdiArea()->subWindowList().size(), 3);

    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(unsaved->asked, 1);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 3);
    EXPECT_GT(KavTableViewerConnectionList().Count(), 0);

    unsaved->answer = true;
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(main.MdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// A plain child window holding a line editor, active, the editor focused.
QLineEdit *openEditorChild(TFormMain &main)
{
    auto *w = new QWidget;
    w->setWindowTitle(QStringLiteral("Notat"));
    auto *editor = new QLineEdit(w);
    (new QVBoxLayout(w))->addWidget(editor);
    QMdiSubWindow *sub = main.MdiArea()->addSubWindow(w);
    sub->show();
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    main.MdiArea()->setActiveSubWindow(sub);
    editor->setFocus();
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
    return editor;
}

QAction *menuEntry(TFormMain &main, const char *menuName, const QString &caption)
{
    auto *menu = main.findChild<QMenu *>(QString::fromLatin1(menuName));
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// "&Gjør om" (Ctrl+Z) takes the last change back; "&Angre gjør om" (Ctrl+Y)
// makes it again.
TEST_F(ShellMainWindow, GjoerOmUndoesAndAngreGjoerOmRedoesInAChild)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    QLineEdit *editor = openEditorChild(main);
    QAction *undo = menuEntry(main, "MIEdit", QStringLiteral("&Gjør om"));
    QAction *redo = menuEntry(main, "MIEdit", QStringLiteral("&Angre gjør om"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));

    QTest::keyClicks(editor, QStringLiteral("abc"));
    ASSERT_EQ(editor->text(), QStringLiteral("abc"));
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(editor->text(), QString());
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));
}

// Two plain child windows, shown normally.
std::pair<QMdiSubWindow *, QMdiSubWindow *> openTwoChildren(TFormMain &main)
{
    QMdiSubWindow *subs[2];
    for (int i = 0; i < 2; ++i) {
        auto *w = new QWidget;
        w->setWindowTitle(QStringLiteral("Vindu %1").arg(i + 1));
        subs[i] = main.MdiArea()->addSubWindow(w);
        subs[i]->setAttribute(Qt::WA_DeleteOnClose);
        subs[i]->showNormal();
    }
    return {subs[0], subs[1]};
}

// "Ordne horisontalt" lays the windows one above the other at full width,
// "Ordne vertikalt" side by side at full height.
TEST_F(ShellMainWindow, TilingHorizontallyAndVerticallyDiffer)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    const auto [first, second] = openTwoChildren(main);
    const QRect area = main.MdiArea()->viewport()->rect();
    ASSERT_FALSE(area.isEmpty());

    main.Action(QStringLiteral("ActionWindowTileHorizontal"))->trigger();
    EXPECT_EQ(first->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(second->geometry(),
              QRect(0, area.height() / 2, area.width(), area.height() - area.height() / 2));

    main.Action(QStringLiteral("ActionWindowTileVertical"))->trigger();
    EXPECT_EQ(first->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(second->geometry(),
              QRect(area.width() / 2, 0, area.width() - area.width() / 2, area.height()));
}

// With the window buttons off, a minimised child is still there to be
// chosen from "Vindu", which brings it back.
TEST_F(ShellMainWindow, AMinimisedChildComesBackFromTheWindowMenuWithoutTheButtons)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    const auto [first, second] = openTwoChildren(main);
    QAction *buttons = main.Action(QStringLiteral("ActionViewWindowButtons"));
    ASSERT_TRUE(buttons->isChecked());
    buttons->trigger();
    ASSERT_FALSE(buttons->isChecked());

    first->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return first->isMinimized(); }));
    auto *menu = main.findChild<QMenu *>(QStringLiteral("MIWindow"));
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    QAction *entry = menuEntry(main, "MIWindow", QStringLiteral("Vindu 1"));
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_TRUE(waitUntil([&] { return !first->isMinimized() && first->isVisible(); }));
    EXPECT_EQ(main.MdiArea()->activeSubWindow(), first);

    // Minimised while the buttons were on (hidden, only its button stood for
    // it), then the buttons turned off: chosen, it comes back all the same.
    buttons->trigger();
    second->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return second->isHidden(); }));
    buttons->trigger();
    emit menu->aboutToShow();
    entry = menuEntry(main, "MIWindow", QStringLiteral("Vindu 2"));
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_TRUE(waitUntil([&] { return !second->isMinimized() && second->isVisible(); }));
    EXPECT_EQ(main.MdiArea()->activeSubWindow(), second);
}

// "Denne operasjonen vil lukke alle vindu.": Avbryt (also Escape) keeps the
// windows; "Lukk vindu" closes them, and viewers come back afterwards.
TEST_F(ShellMainWindow, ReloadingTheViewersAsksThenClosesAndViewersStillCome)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    ASSERT_TRUE(openFromStartMenu(QStringLiteral("OBJECT")));
    QAction *reload = main.Action(QStringLiteral("ActionReloadViewers"));
    ASSERT_TRUE(reload);

    m_presenter->answer(0);
    reload->trigger();
    ASSERT_EQ(m_presenter->shown.size(), 1);
    const KavDialogRequest &question = m_presenter->shown[0];
    EXPECT_EQ(question.caption, QStringLiteral("Initialiser fremviserer"));
    EXPECT_EQ(question.buttons, (QStringList{"&Avbryt", "&Lukk vindu"}));
    EXPECT_EQ(question.cancelIndex, 0);
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);

    m_presenter->answer(1);
    reload->trigger();
    EXPECT_TRUE(main.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(KavTableViewerConnectionList().Count(), 0);

    // A table the generic viewer shows (the places have a viewer of their own).
    TfrmObjektRedigering *window = openFromStartMenu(QStringLiteral("OBJECT"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(search(window));
    ASSERT_TRUE(window->Grid()->focusDataSetRow(0));
    EXPECT_TRUE(viewerOf(window));
}

TEST_F(ShellMainWindow, SettingsSurviveARestart)
{
    start();
    {
        TFormMain &main = *m_program.MainWindow;
        const TKavMainWindowSettings &first = main.ReadSettings();
        EXPECT_TRUE(first.ViewStatusBar);
        EXPECT_TRUE(first.ViewToolButtons);
        EXPECT_TRUE(first.ViewNavigator);
        EXPECT_FALSE(first.Maximized);
        main.Action(QStringLiteral("ActionViewStatusBar"))->trigger();
        main.Action(QStringLiteral("ActionViewToolButtons"))->trigger();
        EXPECT_TRUE(main.statusBar()->isHidden());
        ASSERT_TRUE(main.UserRoot());
        EXPECT_TRUE(main.AddNavigatorDirectory(main.UserRoot()));
        EXPECT_FALSE(main.AddNavigatorDirectory(main.UserRoot())) << "shown already";
    }
    const int rootId = m_program.MainWindow->UserRoot()->GetDirectoryId();
    stop();

    start();
    TFormMain &main = *m_program.MainWindow;
    const TKavMainWindowSettings &read = main.ReadSettings();
    EXPECT_FALSE(read.ViewStatusBar);
    EXPECT_FALSE(read.ViewToolButtons);
    EXPECT_TRUE(read.ViewNavigator);
    EXPECT_EQ(read.NavigatorDirectories, QStringLiteral("#%1").arg(rootId));
    EXPECT_TRUE(main.statusBar()->isHidden());
    // Navigator, the added directory, last used, tools.
    const QList<TKavDirectoryObject *> groups = main.NavigatorDirectories();
    ASSERT_EQ(groups.size(), 4);
    auto *added = dynamic_cast<TKavDBSelectionDirectoryObject *>(groups[1]);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetDirectoryId(), rootId);
}

// The window opens as large as the user left it, maximised or not, and
// keeps its size for when it is no longer maximised.
TEST_F(ShellMainWindow, TheWindowsSizeSurvivesARestart)
{
    const QSize size(611, 457);
    start();
    ASSERT_NE(m_program.MainWindow->size(), size) << "not the size it opens with anyway";
    EXPECT_TRUE(m_program.MainWindow->ReadSettings().Geometry.isEmpty());
    m_program.MainWindow->resize(size);
    stop();

    start();
    EXPECT_FALSE(m_program.MainWindow->ReadSettings().Geometry.isEmpty());
    EXPECT_EQ(m_program.MainWindow->size(), size);
    EXPECT_FALSE(m_program.MainWindow->isMaximized());
    m_program.MainWindow->showMaximized();
    stop();

    start();
    TFormMain &main = *m_program.MainWindow;
    EXPECT_TRUE(main.isMaximized());
    main.showNormal();
    EXPECT_TRUE(waitUntil([&] { return main.size() == size; }));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// Without the settings package the window opens with the defaults and still
// closes (what it could not write goes to the trace). The navigator, which
// keeps the user's groups in the register too, says why it is left out.
TEST_F(ShellMainWindow, SettingsThatCannotBeReadOrWrittenNeitherStopTheWindow)
{
    start();
    m_program.MainWindow->Action(QStringLiteral("ActionViewStatusBar"))->trigger();
    stop();
    m_db->exec(QStringLiteral("ALTER SCHEMA pk_register RENAME TO pk_register_borte"));
    m_presenter->answer(0);
    start();
    TFormMain &again = *m_program.MainWindow;
    EXPECT_TRUE(again.ReadSettings().ViewStatusBar) << "the default";
    EXPECT_FALSE(again.statusBar()->isHidden());
    EXPECT_TRUE(again.NavigatorDirectories().isEmpty());
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_TRUE(m_presenter->shown[0].text.contains(QStringLiteral("pk_register")));
    EXPECT_TRUE(again.close());
    EXPECT_EQ(m_presenter->shown.size(), 1);
}

// The navigator's entries come with the user's right to change each of them
// in the rows the navigator reads: neither the start nor painting the
// navigator and asking each of its 40 entries whether it may be renamed asks
// the server entry by entry. The rights shown are the package's, for a
// user who may change an entry and one who may not (kav_lesar is not in group
// 2), and the package still refuses a rename the user may not make.
TEST_F(ShellMainWindow, TheNavigatorsEntriesBringTheirRightsWithTheirRows)
{
    constexpr int kCopies = 8; // of each case: 40 entries
    const struct
    {
        const char *owner; // null: the user himself
        int group;
        int mode;
        bool brukerMay;
        bool lesarMay;
    } cases[] = {
        {nullptr, 1, 0, true, true},       // his own, private
        {"kav_admin", 1, 3, false, false}, // everybody reads
        {"kav_admin", 1, 4, true, true},   // group 1 changes
        {"kav_admin", 2, 4, true, false},  // group 2 changes
        {"kav_admin", 1, 5, true, true},   // everybody changes
    };
    const struct
    {
        QString user;
        int root;
    } users[] = {{QStringLiteral("kav_bruker"), 2}, {QStringLiteral("kav_lesar"), 3}};
    for (const auto &u : users) {
        SCOPED_TRACE(u.user.toStdString());
        // His navigator, as the first start makes it, with the entries in it.
        const QString navigator =
            m_db->scalar(QStringLiteral("insert into kav_museum.lister__katalog (forelder_id, "
                                        "namn, usr, katalogtype) values (%1, 'Navigator', '%2', "
                                        "'NAVIGATOR') returning katalog_id")
                             .arg(u.root)
                             .arg(u.user));
        QHash<QString, bool> expected;
        for (int c = 0; c < int(std::size(cases)); ++c) {
            const auto &k = cases[c];
            const bool may = u.user == QStringLiteral("kav_bruker") ? k.brukerMay : k.lesarMay;
            for (int i = 0; i < kCopies; ++i)
                expected.insert(QStringLiteral("Rett %1.%2").arg(c).arg(i), may);
            m_db->exec(QStringLiteral("insert into kav_museum.lister__liste (katalog_id, namn, "
                                      "usr, gruppe_id, modus, tabell_id) select %1, 'Rett %2.' "
                                      "|| i, '%3', %4, %5, 111 from generate_series(0, %6) i")
                           .arg(navigator)
                           .arg(c)
                           .arg(k.owner ? QString::fromLatin1(k.owner) : u.user)
                           .arg(k.group)
                           .arg(k.mode)
                           .arg(kCopies - 1));
        }

        test::TracedStatements traced;
        // The entries and directories asked about one by one; "Utvalg" (0)
        // has no row to bring its right, and is no entry of the navigator.
        auto askedOneByOne = [&] {
            QStringList asked;
            for (const StatementTrace &t : traced.statements())
                if ((t.sql.contains(QStringLiteral("liste_skrivbar")) ||
                     t.sql.contains(QStringLiteral("katalog_skrivbar"))) &&
                    t.params != QStringList{QStringLiteral("$1=0")})
                    asked += t.params;
            return asked;
        };
        start(logonArguments(u.user));
        ASSERT_TRUE(m_program.MainWindow);
        TFormMain &main = *m_program.MainWindow;
        ASSERT_TRUE(main.NavigatorDirectory());
        ASSERT_EQ(QString::number(main.NavigatorDirectory()->GetDirectoryId()), navigator);
        auto *bar = main.findChild<TKavDirectoryDCOutBar *>();
        ASSERT_TRUE(bar);
        TKavDirectoryDCOutBarVertListView *view = bar->GroupView(0);
        ASSERT_TRUE(view);
        EXPECT_EQ(askedOneByOne(), QStringList()) << traced.listing().toStdString();

        view->ListView()->grab();
        TKavDirectoryContentModel *model = view->Model();
        QHash<QString, TKavDirectoryContentObject *> shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            TKavDirectoryContentObject *entry = model->EntryOf(index);
            if (!entry || !expected.contains(entry->GetName()))
                continue;
            shown.insert(entry->GetName(), entry);
            EXPECT_EQ(bool(model->flags(index) & Qt::ItemIsEditable),
                      expected.value(entry->GetName()))
                << entry->GetName().toStdString();
        }
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_EQ(askedOneByOne(), QStringList()) << "painting and asking";

        // What the package answers for each, asked now, entry by entry.
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            auto *list = dynamic_cast<TKavDBSelectionObject *>(it.value());
            ASSERT_TRUE(list);
            EXPECT_EQ(KavListerCall(list->RequireSession(), QStringLiteral("liste_skrivbar"),
                                    {list->GetListId()})
                          .outValue(QStringLiteral("result"))
                          .toBool(),
                      expected.value(it.key()))
                << it.key().toStdString();
        }
        // The server, not the hint, decides a rename.
        TKavDirectoryContentObject *readOnly = shown.value(QStringLiteral("Rett 1.0"));
        ASSERT_TRUE(readOnly);
        EXPECT_THROW(readOnly->SetName(QStringLiteral("Omdøypt")), DatabaseError);
        EXPECT_EQ(readOnly->GetName(), QStringLiteral("Rett 1.0"));
        stop();
    }
}

TEST(ShellNavigatorSetting, KeepsTheNonNegativeWholeNumbers)
{
    const struct
    {
        QString stored;
        QList<int> ids;
    } cases[] = {
        {QStringLiteral("#12#x#-3#40"), {12, 40}},
        {QString(), {}},
        {QStringLiteral("#0"), {0}},
        {QStringLiteral("##7#"), {7}},
        {QStringLiteral("#+5# 8"), {8}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavParseNavigatorDirectories(c.stored), c.ids) << c.stored.toStdString();
    EXPECT_EQ(KavFormatNavigatorDirectories({12, 40}), QStringLiteral("#12#40"));
    EXPECT_EQ(KavFormatNavigatorDirectories({}), QString());
}

// A "LISTE" shortcut in "Sist brukt" whose list is gone is skipped by the
// saved-lists drop-down, which still opens with the other lists.
TEST_F(ShellMainWindow, TheSavedListsDropDownSkipsAShortcutWhoseListIsGone)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TKavDBSelectionDirectoryObject *root = main.UserRoot();
    TKavDBSelectionDirectoryObject *lastUsed = main.LastUsedDirectory();
    ASSERT_TRUE(root);
    ASSERT_TRUE(lastUsed);
    const int table = m_program.DataModule->MetaController()
                          .MetaData()
                          ->FindFirstTableByName(QStringLiteral("OBJECT"))
                          ->TableID();
    TKavDBSelectionObject *kept = root->CreateList(table, nullptr);
    TKavDBSelectionObject *gone = root->CreateList(table, nullptr);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(gone);
    lastUsed->CreateListShortcut(kept->GetListId(), kept->GetName());
    lastUsed->CreateListShortcut(gone->GetListId(), QStringLiteral("borte"));
    const int goneId = gone->GetListId();
    // Deleted elsewhere: another session removes it.
    m_db->exec(
        QStringLiteral("DELETE FROM kav_museum.lister__liste WHERE liste_id = %1").arg(goneId));

    QList<TKavDBSelectionObject *> choices;
    ASSERT_NO_THROW(choices = main.SavedListsChoices());
    QList<int> ids;
    for (TKavDBSelectionObject *c : choices)
        ids.append(c->GetListId());
    EXPECT_TRUE(ids.contains(kept->GetListId()));
    EXPECT_FALSE(ids.contains(goneId));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// "Slett" on an entry asks first, through the explorer's one question.
TEST_F(ShellMainWindow, DeletingAnEntryAsksFirst)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TKavDBSelectionDirectoryObject *root = main.UserRoot();
    ASSERT_TRUE(root);
    const int table = m_program.DataModule->MetaController()
                          .MetaData()
                          ->FindFirstTableByName(QStringLiteral("OBJECT"))
                          ->TableID();
    TKavDBSelectionObject *list = root->CreateList(table, nullptr);
    ASSERT_TRUE(list);
    const IKavDirectoryContentObjectPtr handle = list->AsInterface();
    TKavDirectoryOperation deletion;
    deletion.Name = KavDirectoryOperationDelete();

    m_presenter->answer(1); // the question's "No"
    bool handled = false;
    main.OnObjectOperation(&main, list, &deletion, handled);
    EXPECT_TRUE(handled);
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_TRUE(KavContentObjectOrNull(handle)) << "kept";
}

} // namespace
} // namespace kav::test

namespace kav::test {
namespace {

// "Lagre i liste ...": a new name in the user's directory makes a pick list
// there, the search window saves its chosen rows into it, and it is recorded
// in "Sist brukt".
TEST_F(ShellMainWindow, SavingRowsInANewListMakesTheListAndRecordsIt)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TfrmObjektRedigering *window =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(search(window));
    window->Grid()->selectAll();
    const int rows = window->Grid()->selectedCount();
    ASSERT_GT(rows, 0);
    QApplication::setActiveWindow(&main);
    window->Grid()->view()->setFocus();
    ASSERT_TRUE(waitUntil([&] {
        return window->Grid()->isAncestorOf(QApplication::focusWidget()) ||
               QApplication::focusWidget() == window->Grid();
    }));
    whenModalShows([](QWidget *dialog) {
        auto *save = qobject_cast<TKavDirectorySaveDialog *>(dialog);
        ASSERT_TRUE(save);
        save->Explorer()->NameField()->setText(QStringLiteral("Mine steder"));
        save->Explorer()->OkButton()->click();
    });
    main.Action(QStringLiteral("ActionSave"))->trigger();

    const QString listId = m_db->scalar(
        QStringLiteral("select liste_id from kav_museum.lister__liste where namn = 'Mine steder'"));
    ASSERT_FALSE(listId.isEmpty());
    EXPECT_EQ(m_db->scalar(QStringLiteral("select count(*) from kav_museum.lister__listedata "
                                          "where liste_id = %1")
                               .arg(listId)),
              QString::number(rows));
    bool recorded = false;
    for (TKavDirectoryContentObject *obj : main.LastUsedDirectory()->Contents().AsList()) {
        auto *entry = dynamic_cast<TKavDBSelectionObject *>(obj);
        recorded = recorded || (entry && entry->GetShortcutType() == KavShortcutTypeList() &&
                                entry->GetShortcutListId() == listId.toInt());
    }
    EXPECT_TRUE(recorded);
}

} // namespace
} // namespace kav::test

namespace kav::test {
namespace {

// "Sist brukt" keeps at most ten entries: opening an eleventh form deletes
// the oldest first; one already there is only marked.
TEST_F(ShellMainWindow, TheRecentlyUsedDirectoryKeepsTenEntries)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TKavDBSelectionDirectoryObject *lastUsed = main.LastUsedDirectory();
    ASSERT_TRUE(lastUsed);
    lastUsed->EnsureContents();
    IKAVMetaData &model = *m_program.DataModule->MetaController().MetaData();
    // Ten forms of other tables, then an object table's.
    TKavMetaData_Table *target =
        model.FindTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(target);
    QList<TKavMetaData_Table *> tables;
    for (int i = 0; i < model.GetTableCount() && tables.size() < 10; ++i)
        if (model.GetTable(i) != target)
            tables.append(model.GetTable(i));
    ASSERT_EQ(tables.size(), 10);
    tables.append(target);
    const int before = lastUsed->Contents().Count();
    for (int i = before; i < 10; ++i)
        lastUsed->CreateSearchFormShortcut(tables[i]->TableID(), tables[i]->DisplayName());
    ASSERT_EQ(lastUsed->Contents().Count(), 10);

    TKavDBSelectionObject *shortcut =
        main.UserRoot()->CreateSearchFormShortcut(tables[10]->TableID(), QStringLiteral("Ny"));
    ASSERT_TRUE(main.OpenDirectoryContent(shortcut, true));
    EXPECT_EQ(lastUsed->Contents().Count(), 10);
    EXPECT_EQ(lastUsedSearchForms(lastUsed, tables[10]->TableID()), 1);
    // Again: nothing is added or deleted.
    main.MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(main.OpenDirectoryContent(shortcut, false));
    EXPECT_EQ(lastUsed->Contents().Count(), 10);
    EXPECT_EQ(lastUsedSearchForms(lastUsed, tables[10]->TableID()), 1);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// "Utforsker" opens an explorer among the child windows, on the data
// module's tree; its menu stands in the menu bar while it is active, and
// exploring an entry reuses it.
TEST_F(ShellMainWindow, TheExplorerOpensAsAChildWithItsMenu)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    main.Action(QStringLiteral("StartActionExplorer"))->trigger();
    QMdiSubWindow *sub = main.MdiArea()->activeSubWindow();
    ASSERT_TRUE(sub);
    auto *explorer = qobject_cast<TKavDirectoryExplorer *>(sub->widget());
    ASSERT_TRUE(explorer);
    EXPECT_EQ(explorer->DirectoryController(), &m_program.DataModule->DirectoryController());
    EXPECT_TRUE(main.menuBar()->actions().contains(explorer->ExplorerMenu()->menuAction()));

    TKavDirectoryOperation explore;
    explore.Name = KavDirectoryOperationExplore();
    bool handled = false;
    main.OnObjectOperation(&main, main.UserRoot(), &explore, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(main.MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(explorer->Directory(), main.UserRoot());
}

} // namespace
} // namespace kav::test

namespace kav::test {
namespace {

// Drops the entries, as an explorer drag, on the navigator itself; answers
// whether the drag was accepted there.
bool dropOnNavigator(TFormMain &Main, const QList<TKavDirectoryContentObject *> &Entries)
{
    QWidget *navigator = Main.findChild<QWidget *>(QStringLiteral("KavDirectoryDCOutBar"));
    if (!navigator)
        return false;
    KavStartExplorerDrag(navigator, Entries);
    TKavDragObjectMimeData mime(TKavDragControlObject::Current());
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(navigator, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(navigator, &drop);
    return drop.isAccepted();
}

// Saved-list directories dragged onto the navigator get groups of their own,
// after the first group; one already shown, or anything else, gets none.
TEST_F(ShellMainWindow, DirectoriesDroppedOnTheNavigatorBecomeGroups)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TKavDBSelectionDirectoryObject *root = main.UserRoot();
    ASSERT_TRUE(root);
    ASSERT_EQ(main.NavigatorDirectories().size(), 3);

    EXPECT_TRUE(dropOnNavigator(main, {root}));
    QList<TKavDirectoryObject *> groups = main.NavigatorDirectories();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[1], root);

    EXPECT_TRUE(dropOnNavigator(main, {root}));
    EXPECT_EQ(main.NavigatorDirectories().size(), 4) << "shown already";

    // Drops onto the bar, but no drag out of it: not of the bar, nor of any
    // group, the one just dropped included.
    auto *bar = main.findChild<TKavDirectoryDCOutBar *>(QStringLiteral("KavDirectoryDCOutBar"));
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->DragEnabled());
    const auto views = bar->findChildren<TKavDirectoryDCOutBarVertListView *>();
    EXPECT_EQ(views.size(), 4);
    for (TKavDirectoryDCOutBarVertListView *view : views)
        EXPECT_FALSE(view->DragEnabled());

    const int table = m_program.DataModule->MetaController()
                          .MetaData()
                          ->FindFirstTableByName(QStringLiteral("OBJECT"))
                          ->TableID();
    TKavDBSelectionObject *list = root->CreateList(table, nullptr);
    ASSERT_TRUE(list);
    EXPECT_FALSE(dropOnNavigator(main, {list})) << "a list is no directory";
    EXPECT_FALSE(dropOnNavigator(main, {root, list}));
    EXPECT_EQ(main.NavigatorDirectories().size(), 4);
}

// The navigator is the explorer's navigator bar: one group per directory,
// captioned with its name; the user's own directories list their
// sub-directories, the fixed groups do not; an entry's default operation is
// carried out by the main window (the bar runs nothing without its handler).
// The hidden "Inn&stillinger" menu's one entry brings into the user's
// navigator every shortcut of the standard navigator it lacks: one the
// standard navigator got since the start, and one the user took out of his
// own; the navigator's group shows them, and a second refresh adds nothing.
TEST_F(ShellMainWindow, TheSettingsMenusEntryRefreshesTheNavigatorsShortcuts)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    TKavDBSelectionDirectoryObject *navigator = main.NavigatorDirectory();
    ASSERT_TRUE(navigator);
    auto named = [&](const QString &name) -> TKavDirectoryContentObject * {
        navigator->EnsureContents();
        for (TKavDirectoryContentObject *entry : navigator->Contents())
            if (entry->GetName() == name)
                return entry;
        return nullptr;
    };
    const QString held = QStringLiteral("select count(*) from kav_museum.lister__liste where "
                                        "katalog_id = %1")
                             .arg(navigator->GetDirectoryId());
    ASSERT_EQ(m_db->scalar(held), QStringLiteral("4"));

    TKavDirectoryContentObject *taken = named(QStringLiteral("Søk i steder"));
    ASSERT_TRUE(taken);
    bool deleted = false;
    taken->Delete(deleted);
    ASSERT_TRUE(deleted);
    delete taken;
    m_db->exec(QStringLiteral(
        "insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
        "tabell_id, snarvegtype, snarveg_til_liste_id) select 5, 'Reoler', 'kav_admin', 1, 3, "
        "111, 'LISTE', liste_id from kav_museum.lister__liste where namn = 'Reoler' and "
        "snarvegtype is null"));

    QAction *refresh = main.Action(QStringLiteral("ActionRefreshNavigator"));
    ASSERT_TRUE(refresh);
    auto *settings = main.findChild<QMenu *>(QStringLiteral("MISettings"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->title(), QStringLiteral("Inn&stillinger"));
    EXPECT_TRUE(settings->actions().contains(refresh));
    refresh->trigger();
    EXPECT_EQ(m_db->scalar(held), QStringLiteral("5"));
    auto *bar = main.findChild<TKavDirectoryDCOutBar *>();
    ASSERT_TRUE(bar);
    ASSERT_EQ(main.NavigatorDirectories().value(0), navigator);
    for (const QString &name : {QStringLiteral("Søk i steder"), QStringLiteral("Reoler")}) {
        SCOPED_TRACE(name.toStdString());
        TKavDirectoryContentObject *entry = named(name);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(bar->GroupView(0)->SelectObject(entry));
    }

    refresh->trigger();
    EXPECT_EQ(m_db->scalar(held), QStringLiteral("5"));
    EXPECT_EQ(navigator->GetContentCount(), 5);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

TEST_F(ShellMainWindow, TheNavigatorBarShowsTheGroupsAndRunsTheirEntries)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    auto *bar = main.findChild<TKavDirectoryDCOutBar *>();
    ASSERT_TRUE(bar);
    TKavDBSelectionDirectoryObject *root = main.UserRoot();
    ASSERT_TRUE(root);
    const int subId = root->CreateDirectory();
    ASSERT_GT(subId, 0);
    ASSERT_TRUE(main.AddNavigatorDirectory(root));

    const QList<TKavDirectoryObject *> groups = main.NavigatorDirectories();
    ASSERT_EQ(bar->GroupCount(), 4);
    ASSERT_EQ(groups.size(), 4);
    for (int i = 0; i < groups.size(); ++i) {
        ASSERT_TRUE(groups[i]);
        EXPECT_EQ(bar->itemText(i), groups[i]->GetName()) << i;
        ASSERT_TRUE(bar->GroupView(i)) << i;
    }
    EXPECT_EQ(groups[1], root) << "after the first group";
    EXPECT_TRUE(bar->GroupView(0)->HideDirectories());
    EXPECT_FALSE(bar->GroupView(1)->HideDirectories());
    TKavDirectoryObject *sub = nullptr;
    root->EnsureSubDirectories();
    for (int i = 0; i < root->SubDirectories().Count(); ++i) {
        auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(root->GetSubDirectory(i));
        if (dir && dir->GetDirectoryId() == subId)
            sub = dir;
    }
    ASSERT_TRUE(sub);
    EXPECT_TRUE(bar->GroupView(1)->SelectObject(sub))
        << "the user's directory lists its sub-directory";

    TKavDirectoryDCOutBarVertListView *tools = bar->GroupView(3);
    TKavDirectoryContentObject *explore = nullptr;
    for (TKavDirectoryContentObject *obj : groups[3]->Contents().AsList())
        if (dynamic_cast<TKavDBToolsExplorer *>(obj))
            explore = obj;
    ASSERT_TRUE(explore);
    ASSERT_TRUE(tools->SelectObject(explore));
    tools->DefaultAction();
    bool explorerOpen = false;
    for (QMdiSubWindow *sub : main.MdiArea()->subWindowList())
        explorerOpen = explorerOpen || sub->findChild<TKavDirectoryExplorer *>();
    EXPECT_TRUE(explorerOpen);
}

} // namespace
} // namespace kav::test

namespace kav::test {
namespace {

using ShellWindows = ShellTest;

// Alt+Right and Alt+Left show the next and the previous object of the
// search window's result in its viewer, with the focus in the grid.
TEST_F(ShellWindows, AltRightAndAltLeftWalkTheViewerThroughTheRows)
{
    // The keys are the viewer's, whichever it is: the generic one is watched
    // here, so the persons' own (HTML) viewer is taken out of the registry.
    m_db->exec(QStringLiteral("delete from kav_metadata.app__viewer_tabell where viewer_id = "
                              "'TKavViewHTML' and tabell_id = 112"));
    start();
    TFormMain &main = *m_program.MainWindow;
    TfrmObjektRedigering *window = openFromStartMenu(QStringLiteral("PERSON"));
    ASSERT_TRUE(window);
    IKavInspectorSearchRow *row = window->QueryInspector()->FindRowByNodeAndField(
        window->QueryBuilder()->GetRootNode(),
        window->GetTable()->MustFindFieldByName(QStringLiteral("YRKE")), true);
    ASSERT_TRUE(row);
    row->SetSearchText(QStringLiteral("Fotograf"));
    ASSERT_TRUE(search(window));
    ASSERT_EQ(window->Grid()->shownDataSetRows().size(), 3u);
    const std::vector<int> rows = window->Grid()->shownDataSetRows();
    QStringList ids;
    const int key = window->KeyField()->index();
    for (int r : rows)
        ids << window->GetDataSet()->valueAt(r, key).toString();

    ASSERT_TRUE(window->Grid()->focusDataSetRow(rows[0]));
    TKavGenericViewer *viewer = viewerOf(window);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitUntil([&] { return viewer->ObjectID() == ids[0]; }));
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    window->Grid()->view()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return window->Grid()->view()->hasFocus(); }));

    const struct
    {
        Qt::Key key;
        int expected;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Left, 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.expected);
        QTest::keyClick(QApplication::focusWidget(), step.key, Qt::AltModifier);
        EXPECT_TRUE(waitUntil([&] { return viewer->ObjectID() == ids[step.expected]; }))
            << viewer->ObjectID().toStdString();
    }
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// In a main window of 1024 x 768 every child window opens inside the area
// that shows them, not partly off its left or top edge.
TEST_F(ShellWindows, EveryWindowOpensInsideTheClientAreaOfASmallMainWindow)
{
    start();
    TFormMain &main = *m_program.MainWindow;
    main.showNormal();
    main.resize(1024, 768);
    ASSERT_TRUE(waitUntil([&] { return main.size() == QSize(1024, 768); }));
    // A navigator widened by the user leaves the windows less room than
    // they ask for.
    auto *splitter = main.findChild<QSplitter *>(QStringLiteral("Splitter"));
    ASSERT_TRUE(splitter);
    splitter->setSizes({480, 544});
    QMdiArea *area = main.MdiArea();
    ASSERT_TRUE(waitUntil([&] { return area->viewport()->width() < 560; }));
    const auto inside = [area] {
        const QRect room = area->viewport()->rect();
        for (QMdiSubWindow *sub : area->subWindowList()) {
            if (sub->isMaximized() || sub->isMinimized())
                continue;
            // Inside, or (where its least size is wider) at the left edge.
            const QRect r = sub->geometry();
            if (r.left() < room.left() || r.top() < room.top())
                return false;
            if (r.width() <= room.width() ? r.right() > room.right() : r.left() != room.left())
                return false;
            if (r.height() <= room.height() ? r.bottom() > room.bottom() : r.top() != room.top())
                return false;
        }
        return true;
    };
    for (const char *table : {"OBJECT", "STED", "VIEW_MORLEND_MAGASINREVISJON", "PERSON"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(openFromStartMenu(QString::fromLatin1(table), QStringLiteral("KAV_MUSEUM")));
        if (area->subWindowList().size() == 1)
            area->activeSubWindow()->showNormal(); // the first opens maximised
        EXPECT_TRUE(waitUntil(inside)) << area->activeSubWindow()->geometry().x();
    }
    main.NewExplorer();
    EXPECT_TRUE(waitUntil(inside));
    EXPECT_GE(area->subWindowList().size(), 5);
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

} // namespace
} // namespace kav::test
