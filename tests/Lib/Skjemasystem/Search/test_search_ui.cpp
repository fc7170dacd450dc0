// The search and result window on a fresh demo database: opening, searching
// through the inspector, the viewer and its browser, view modes, result
// layouts, export, and what the server does to a search (fails, is stopped,
// loses its backend).

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"
#include "Lib/Skjemasystem/Search/KAV_ApplicationInfo.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/HeldLock.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kRevision = 101; // "Magasinrevisjon", layout 601, search layout 701
constexpr int kPlaces = 111;   // "Steder"

// A viewer that records what the window asks of it.
struct ViewerLog
{
    QStringList shown;
    QString current; // the object on view: the last shown, empty once cleared
    int visibleAsked = 0;
    int invisibleAsked = 0;
    int closeAsked = 0;
    bool allowVisible = true;
    bool allowInvisible = true;
    bool allowClose = true;
    bool destroyed = false;
    bool browserCleared = false;
};

class FakeViewer : public QWidget,
                   public IKAVObjectViewer,
                   public IKAVObjectViewerVisibilityNotification
{
public:
    explicit FakeViewer(std::shared_ptr<ViewerLog> log) : m_log(std::move(log))
    {
        resize(200, 300);
    }
    ~FakeViewer() override { m_log->destroyed = true; }
    void ShowObject(const QString &objectId, std::shared_ptr<IKAVObjectViewerArgument>) override
    {
        m_log->shown.append(objectId);
        m_log->current = objectId;
    }
    void ClearObject(bool) override { m_log->current.clear(); }
    void CloseQuery(bool &canClose) override
    {
        ++m_log->closeAsked;
        if (!m_log->allowClose)
            canClose = false;
    }
    QWidget *GetControl() override { return this; }
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() override { return browser; }
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> b) override
    {
        if (!b && browser)
            m_log->browserCleared = true;
        browser = std::move(b);
    }
    bool ShowNextObject() override { return browser->NextObject(true); }
    bool ShowPreviousObject() override { return browser->PreviousObject(true); }
    void OnViewerBecomesVisible(bool &Allow) override
    {
        ++m_log->visibleAsked;
        Allow = Allow && m_log->allowVisible;
    }
    void OnViewerBecomesInvisible(bool &Allow) override
    {
        ++m_log->invisibleAsked;
        Allow = Allow && m_log->allowInvisible;
    }

    std::shared_ptr<IKAVObjectViewerBrowser> browser;

private:
    std::shared_ptr<ViewerLog> m_log;
};

// A viewer that has no control: opening must fail and leave no window.
class ViewerWithoutControl : public FakeViewer
{
public:
    using FakeViewer::FakeViewer;
    QWidget *GetControl() override { return nullptr; }
};

QList<TfrmObjektRedigering *> openWindows()
{
    QList<TfrmObjektRedigering *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *window = qobject_cast<TfrmObjektRedigering *>(w))
            windows.append(window);
    return windows;
}

class SearchWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        log = std::make_shared<ViewerLog>();
        startController();
    }

    // A controller over the database as it is now (again after changing its metadata).
    void startController()
    {
        f.reset();
        f = std::make_unique<ControllerFixture>(db, -1);
        f->gui.OnCreateViewer = [this](TKavMetaData_Table *, TObjectViewerState,
                                       IKAVObjectViewer *&viewer) {
            if (viewerKind == 1)
                viewer = new FakeViewer(log);
            else if (viewerKind == 2)
                viewer = new ViewerWithoutControl(log);
            else
                viewer = nullptr;
        };
    }

    void TearDown() override
    {
        for (TfrmObjektRedigering *w : openWindows()) {
            log->allowClose = true;
            delete w;
        }
        f.reset();
        scope.reset();
    }

    TfrmObjektRedigering *open(int tableID)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(tableID), nullptr);
        TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        lastArgs = args;
        return w;
    }

    // Types Text into the inspector row of the root table's field.
    static void type(TfrmObjektRedigering *w, const QString &field, const QString &text)
    {
        TKavMetaData_Table *table = w->GetTable();
        IKavInspectorSearchRow *row = w->QueryInspector()->FindRowByNodeAndField(
            w->QueryBuilder()->GetRootNode(), table->MustFindFieldByName(field), true);
        ASSERT_TRUE(row);
        row->SetSearchText(text);
    }

    static void search(TfrmObjektRedigering *w)
    {
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    }

    static QStringList captions(KavGrid *grid)
    {
        QStringList out;
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->column(i)->visible())
                out << grid->column(i)->caption();
        return out;
    }

    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    static QStringList keys(TfrmObjektRedigering *w)
    {
        QStringList out;
        DataSet *ds = w->GetDataSet();
        const int field = w->KeyField()->index();
        for (int r = 0; r < ds->rowCount(); ++r)
            out << ds->valueAt(r, field).toString();
        return out;
    }

    int sessionPid(TfrmObjektRedigering *w)
    {
        return w->DBServices()->SelectInteger(QStringLiteral("select pg_backend_pid()"), 0);
    }

    // Replaces the revision view by one that sleeps at each row from the
    // object id in the session's setting kav.test_slow_from on, while its
    // setting kav.test_slow is on.
    void makeRevisionSlowable()
    {
        const QString def = db.scalar(QStringLiteral(
            "select pg_get_viewdef('kav_museum.view_morlend_magasinrevisjon'::regclass)"));
        QString body = def.trimmed();
        if (body.endsWith(QLatin1Char(';')))
            body.chop(1);
        db.exec(QStringLiteral(
                    "create or replace view kav_museum.view_morlend_magasinrevisjon as "
                    "select v.* from (%1) v left join lateral (select pg_sleep(60) "
                    "where current_setting('kav.test_slow', true) = 'on' and v.objectid >= "
                    "coalesce(nullif(current_setting('kav.test_slow_from', true), '')::bigint, "
                    "0)) s on true")
                    .arg(body));
    }

    // Replaces the revision view by one whose rows from the object id in the
    // session's setting kav.test_slow_from on wait for the advisory lock Key,
    // while its setting kav.test_slow is on.
    void makeRevisionWaitForLock(int Key)
    {
        const QString def = db.scalar(QStringLiteral(
            "select pg_get_viewdef('kav_museum.view_morlend_magasinrevisjon'::regclass)"));
        QString body = def.trimmed();
        if (body.endsWith(QLatin1Char(';')))
            body.chop(1);
        db.exec(QStringLiteral(
                    "create or replace view kav_museum.view_morlend_magasinrevisjon as "
                    "select v.* from (%1) v left join lateral (select "
                    "pg_advisory_lock_shared(%2) where current_setting('kav.test_slow', true) = "
                    "'on' and v.objectid >= coalesce(nullif(current_setting('kav.test_slow_from', "
                    "true), '')::bigint, 0)) s on true")
                    .arg(body)
                    .arg(Key));
    }

    // Until the session's backend waits for a lock.
    bool waitsForLock(int Pid)
    {
        const QString waiting =
            QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1").arg(Pid);
        return QTest::qWaitFor([&] { return db.scalar(waiting) == QLatin1String("Lock"); }, 20000);
    }

    static void setSetting(TfrmObjektRedigering *w, const QString &name, const QString &value)
    {
        w->DBServices()->SelectString(
            SqlStatement(QStringLiteral("select set_config(:n, :v, false)"))
                .bind(QStringLiteral("n"), name)
                .bind(QStringLiteral("v"), value),
            QString());
    }

    static void setSlow(TfrmObjektRedigering *w, bool on)
    {
        setSetting(w, QStringLiteral("kav.test_slow"),
                   on ? QStringLiteral("on") : QStringLiteral("off"));
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    std::shared_ptr<ViewerLog> log;
    IKavBrowseTableArgumentsPtr lastArgs;
    int viewerKind = 1;
};

TEST_F(SearchWindow, OpensWithCaptionsPagesMenusActionsAndChoosers)
{
    TfrmObjektRedigering *w = open(kRevision);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Magasinrevisjon"));
    EXPECT_EQ(w->HeaderLabel()->text(), QStringLiteral("Magasinrevisjon"));
    EXPECT_TRUE(w->isWindow()); // no MDI host in tests
    EXPECT_EQ(lastArgs->GetObjectViewerBrowser(), w->Browser());

    // The pages: the search page active, the viewer's control as the viewer page.
    ASSERT_EQ(w->Pages()->count(), 2);
    EXPECT_EQ(w->Pages()->tabText(0), QStringLiteral("Søking"));
    EXPECT_EQ(w->Pages()->tabText(1), QStringLiteral("Gjenstand"));
    EXPECT_EQ(w->Pages()->currentIndex(), 0);
    EXPECT_EQ(w->ViewerPage(), w->Viewer()->GetControl());
    EXPECT_TRUE(w->InfoPage() == nullptr);
    EXPECT_EQ(static_cast<FakeViewer *>(w->Viewer())->browser, w->Browser());

    QStringList menus;
    for (QMenu *m : w->MergeMenus())
        menus << m->title();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Søk"), QStringLiteral("Eksportere resultat"),
                                  QStringLiteral("Rapporter")}));
    // The export menu shows its four entries; the report-template entries stay hidden.
    QStringList exportEntries;
    for (QAction *a : w->MergeMenus().at(1)->actions())
        if (a->isVisible() && !a->isSeparator())
            exportEntries << a->text();
    EXPECT_EQ(exportEntries, (QStringList{QStringLiteral("Lagre markerte som HTML"),
                                          QStringLiteral("Lagre alle som HTML"),
                                          QStringLiteral("Lagre markerte som Excel regneark"),
                                          QStringLiteral("Lagre alle som Excel regneark")}));
    // Table 101 has a report, so its menu shows.
    EXPECT_TRUE(w->ReportMenu()->menuAction()->isVisible());
    EXPECT_FALSE(w->ReportMenu()->actions().isEmpty());

    const struct
    {
        const char *name;
        const char *caption;
        QKeySequence shortcut;
        bool enabled;
    } actions[] = {
        {"acExecuteSearch", "Utfør søk", QKeySequence(Qt::Key_F5), true},
        {"acClearSearchValues", "Blank søk", QKeySequence(), true},
        {"acTerminateQuery", "Stopp", QKeySequence(), false},
        {"acAdjustColumnsWidth", "Tilpass kolonnebredder", QKeySequence(), true},
        {"acSaveSelectedAsHTML", "Lagre markerte som HTML", QKeySequence(), true},
        {"acSaveAllAsHTML", "Lagre alle som HTML", QKeySequence(), true},
        {"acSaveSelectedAsXLS", "Lagre markerte som Excel regneark", QKeySequence(), true},
        {"acSaveAllAsXLS", "Lagre alle som Excel regneark", QKeySequence(), true},
        {"acSwitchViews", "acSwitchViews", QKeySequence(Qt::Key_F6), true},
        {"acExpandAllNodes", "Ekspander alle", QKeySequence(), false},
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.name);
        QAction *action = w->action(QString::fromLatin1(a.name));
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), QString::fromUtf8(a.caption));
        EXPECT_EQ(action->shortcut(), a.shortcut);
        EXPECT_EQ(action->isEnabled(), a.enabled);
    }

    // Choosers: the default layout and search layout are chosen; the sort
    // chooser starts with its two fixed entries and follows the layout.
    EXPECT_EQ(w->LayoutChooser()->currentData().toInt(), 601);
    ASSERT_TRUE(w->CurrentLayoutInfo());
    EXPECT_EQ(w->CurrentLayoutInfo()->GetID(), 601);
    EXPECT_EQ(w->SortChooser()->itemText(0), QStringLiteral("...ingen..."));
    EXPECT_EQ(w->SortChooser()->itemText(1), QStringLiteral("...primærnøkkel..."));
    EXPECT_EQ(w->SortChooser()->currentText(), QStringLiteral("Museumsnr"));
    EXPECT_EQ(w->SearchLayoutChooser()->itemText(0), QStringLiteral("..Fullt søketre.."));
    EXPECT_EQ(w->SearchLayoutChooser()->currentData().toInt(), 701);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SearchWindow, F5SearchesWithTheTypedValuesAndBuildsColumnsFromTheLayout)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    ASSERT_TRUE(w->KeyField());
    EXPECT_EQ(sorted(keys(w)), (QStringList{QStringLiteral("1004492"), QStringLiteral("1004516")}));
    const QStringList shown = captions(w->Grid());
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.contains(QStringLiteral("Museumsnr")));
    EXPECT_FALSE(shown.contains(QStringLiteral("rowid"), Qt::CaseInsensitive));
    EXPECT_EQ(w->Grid()->dataSet(), w->GetDataSet());
    EXPECT_FALSE(w->action(QStringLiteral("acTerminateQuery"))->isEnabled());
    EXPECT_TRUE(w->Inspector()->isEnabled());

    // "Blank søk" empties the values: the next search finds every row.
    w->action(QStringLiteral("acClearSearchValues"))->trigger();
    search(w);
    w->GetDataSet()->fetchAll();
    EXPECT_EQ(
        w->GetDataSet()->rowCount(),
        db.scalar(QStringLiteral("select count(*) from kav_museum.view_morlend_magasinrevisjon"))
            .toInt());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// What a registrar sees in every object table of the demo: after F5 the grid
// shows the fields that name the rows, each under its display name, and the
// search tree offers the table's naming field at the top, with no two groups
// under one heading alike.
TEST_F(SearchWindow, EveryObjectTableOfTheDemoShowsNamedColumnsAndAPlainSearchTree)
{
    QSet<QString> displayNames;
    for (int i = 0; i < f->model().GetTableCount(); ++i) {
        TKavMetaData_Table *table = f->model().GetTable(i);
        for (int j = 0; j < table->GetFieldCount(); ++j)
            displayNames.insert(table->GetField(j)->GetDisplayName());
    }
    int objectTables = 0;
    for (int i = 0; i < f->model().GetTableCount(); ++i) {
        TKavMetaData_Table *table = f->model().GetTable(i);
        if (table->TableType() != 0) // an object table, not a reference table
            continue;
        ++objectTables;
        SCOPED_TRACE(table->DisplayName().toStdString());
        TfrmObjektRedigering *w = open(table->TableID());
        ASSERT_TRUE(w);
        search(w);
        ASSERT_TRUE(w->KeyField());
        EXPECT_GT(w->GetDataSet()->rowCount(), 0);

        const QStringList shown = captions(w->Grid());
        EXPECT_GT(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        const QString keyCaption =
            table->MustFindFieldByName(table->PrimaryKeyFieldName())->GetDisplayName();
        EXPECT_NE(shown.value(0), keyCaption) << "the key stands first";
        for (const QString &caption : shown) {
            // A display name, not a column's own name such as "OBJECTID".
            EXPECT_TRUE(displayNames.contains(caption)) << caption.toStdString();
        }

        // The search tree: its first row a field, and the groups under each
        // heading told apart by their captions.
        TKavInspector *inspector = w->Inspector();
        ASSERT_GT(inspector->topLevelItemCount(), 0);
        EXPECT_FALSE(KAV_InspectorRowIsCategory(inspector->topLevelItem(0)));
        if (shown.contains(QStringLiteral("Museumsnr"))) {
            bool onTop = false;
            for (int r = 0; r < inspector->topLevelItemCount(); ++r) {
                QTreeWidgetItem *row = inspector->topLevelItem(r);
                onTop = onTop || (!KAV_InspectorRowIsCategory(row) &&
                                  row->text(TKavInspector::CaptionColumn)
                                      .startsWith(QStringLiteral("Museumsnr")));
            }
            EXPECT_TRUE(onTop) << "the museum number is searched in a group";
        }
        QList<QTreeWidgetItem *> parents{inspector->invisibleRootItem()};
        while (!parents.isEmpty()) {
            QTreeWidgetItem *parent = parents.takeFirst();
            QStringList groups;
            for (int c = 0; c < parent->childCount(); ++c) {
                QTreeWidgetItem *child = parent->child(c);
                if (!KAV_InspectorRowIsCategory(child))
                    continue;
                const QString caption = child->text(TKavInspector::CaptionColumn);
                EXPECT_FALSE(groups.contains(caption)) << caption.toStdString();
                groups << caption;
                parents << child;
            }
        }
        delete w;
    }
    // The collection's own tables, the media groups, the photo archive, both
    // system-case registers, the nine tables of the photo-card bases and the
    // translatable texts.
    EXPECT_EQ(objectTables, 29);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// Ctrl+End goes to the last row of the result, not of the rows fetched so
// far: the rest is read under a progress window whose "Avbryt" stops it (the
// cursor then stays where it was).
TEST_F(SearchWindow, CtrlEndReadsTheRestUnderAStoppableWindowAndGoesToTheLastRow)
{
    TfrmObjektRedigering *w = open(kRevision);
    search(w);
    DataSet *data = w->GetDataSet();
    ASSERT_TRUE(data->canFetchMore());
    const int total =
        db.scalar(QStringLiteral("select count(*) from kav_museum.view_morlend_magasinrevisjon"))
            .toInt();
    ASSERT_GT(total, 2000);
    ASSERT_TRUE(w->Grid()->focusDataSetRow(0));
    QTreeView *view = w->Grid()->view();
    view->setFocus();

    int shown = 0;
    w->OnReadRestProgressShown = [&shown](TKavProgressDialog *progress) {
        ++shown;
        EXPECT_EQ(progress->Caption(), QStringLiteral("Alle rader"));
        // Escape as the window system would queue it while the read runs.
        QWidget *window = progress->window();
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, {}));
    };
    // The session may still be lent to the commit of the last read: the key
    // then acts once it is back.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown == 1; }, 30000));
    EXPECT_TRUE(data->canFetchMore()) << "stopped";
    EXPECT_EQ(w->Grid()->focusedDataSetRow(), 0);

    // Again, to the end (what is left may come in one read, without the window).
    w->OnReadRestProgressShown = [&shown](TKavProgressDialog *) { ++shown; };
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->Grid()->focusedDataSetRow() == total - 1; }, 30000));
    EXPECT_FALSE(data->canFetchMore());
    EXPECT_EQ(data->rowCount(), total);
    EXPECT_LE(shown, 2);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SearchWindow, TheKeyboardAloneTypesAValueSearchesAndSwitchesToTheViewer)
{
    TfrmObjektRedigering *w = open(kRevision);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    IKavInspectorSearchRow *row = w->QueryInspector()->FindRowByNodeAndField(
        w->QueryBuilder()->GetRootNode(),
        w->GetTable()->MustFindFieldByName(QStringLiteral("MUSEUMSNR")), true);
    auto *item = dynamic_cast<QTreeWidgetItem *>(row);
    ASSERT_TRUE(item);
    TKavInspector *inspector = w->Inspector();
    inspector->setFocus();
    inspector->setCurrentItem(item, 1);

    // Typing on the row opens its editor; F5 from inside the editor searches
    // with what was typed, without leaving the row first.
    QTest::keyClick(inspector, Qt::Key_M);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor != inspector);
    QTest::keyClicks(editor, QStringLiteral("O-10002"));
    QTest::keyClick(editor, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    ASSERT_TRUE(w->KeyField());
    EXPECT_EQ(sorted(keys(w)), (QStringList{QStringLiteral("1004492"), QStringLiteral("1004516")}));

    // The focus is back where the user left it, so F6 goes to the viewer's
    // page and back.
    ASSERT_TRUE(w->SearchPageActive());
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(w->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_FALSE(w->SearchPageActive());
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_TRUE(w->SearchPageActive());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SearchWindow, RowsReachTheViewerByDoubleClickTimerAndBrowser)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-1000%"));
    search(w);
    const QStringList ids = keys(w);
    ASSERT_GE(ids.size(), 3);

    // Moving the focus shows the row after the timer, without a page change.
    w->Grid()->focusDataSetRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->shown.contains(ids[1]); }, 5000));
    EXPECT_EQ(w->Pages()->currentIndex(), 0);

    // A double click shows it and makes the viewer page active.
    log->shown.clear();
    QTreeView *view = w->Grid()->view();
    int column = 0;
    while (view->isColumnHidden(column))
        ++column;
    const QModelIndex index = view->model()->index(2, column);
    w->Grid()->focusDataSetRow(2);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_FALSE(log->shown.isEmpty())
        << view->visualRect(index).x() << "," << view->visualRect(index).y() << " "
        << view->viewport()->width() << "x" << view->viewport()->height();
    EXPECT_EQ(log->shown.last(), ids[2]);
    EXPECT_EQ(w->Pages()->currentWidget(), w->ViewerPage());

    // The browser walks the result.
    auto browser = w->Browser();
    EXPECT_TRUE(browser->PreviousObject(false));
    EXPECT_EQ(w->GetCurrentID(), ids[1]);
    EXPECT_TRUE(browser->NextObject(false));
    EXPECT_EQ(w->GetCurrentID(), ids[2]);
    browser->ViewObject(ids[0], nullptr);
    EXPECT_EQ(log->shown.last(), ids[0]);
    EXPECT_TRUE(browser->IsViewerShown());
    browser->ShowViewerPage(false);
    EXPECT_FALSE(browser->IsViewerShown());
    EXPECT_EQ(browser->GetDBServices(), w->DBServices());
}

TEST_F(SearchWindow, NextObjectSkipsRowsOfTheSameObject)
{
    // A result with the rows a, a, b (the view repeats one object).
    const QString def = db.scalar(QStringLiteral(
        "select pg_get_viewdef('kav_museum.view_morlend_magasinrevisjon'::regclass)"));
    QString body = def.trimmed();
    if (body.endsWith(QLatin1Char(';')))
        body.chop(1);
    db.exec(QStringLiteral("create or replace view kav_museum.view_morlend_magasinrevisjon as "
                           "select * from (%1) a union all select * from (%1) b "
                           "where b.objectid = 1004492")
                .arg(body));
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    w->SortChooser()->setCurrentIndex(1); // by the key: a, a, b
    search(w);
    ASSERT_EQ(keys(w), (QStringList{QStringLiteral("1004492"), QStringLiteral("1004492"),
                                    QStringLiteral("1004516")}));
    auto browser = w->Browser();

    const struct
    {
        bool groupMode;
        bool skip;
        int startRow;
        bool result;
        QString endsOn;
    } cases[] = {
        {false, true, 0, true, QStringLiteral("1004516")},
        {false, false, 0, true, QStringLiteral("1004492")},
        {false, true, 2, false, QStringLiteral("1004516")},
        {true, true, 0, true, QStringLiteral("1004516")},
        {true, false, 0, true, QStringLiteral("1004492")},
        {true, true, 2, false, QStringLiteral("1004516")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "group " << c.groupMode << " skip " << c.skip << " start " << c.startRow);
        w->SetGroupMode(c.groupMode);
        ASSERT_TRUE(w->Grid()->focusDataSetRow(c.startRow));
        w->GetDataSet()->moveTo(c.startRow);
        EXPECT_EQ(browser->NextObject(c.skip), c.result);
        EXPECT_EQ(w->GetCurrentID(), c.endsOn);
    }
    w->SetGroupMode(false);
    ASSERT_TRUE(w->Grid()->focusDataSetRow(2));
    w->GetDataSet()->moveTo(2);
    EXPECT_TRUE(browser->PreviousObject(true));
    EXPECT_EQ(w->GetCurrentID(), QStringLiteral("1004492"));
}

TEST_F(SearchWindow, BeforeASearchTheRowOperationsSayWhy)
{
    TfrmObjektRedigering *w = open(kRevision);
    auto browser = w->Browser();
    const struct
    {
        std::function<void()> call;
        QString message;
    } cases[] = {
        {[&] { browser->NextObject(true); },
         QStringLiteral("Ikke mulig å bla til neste fordi søk ikke er utført.")},
        {[&] { browser->PreviousObject(true); },
         QStringLiteral("Ikke mulig å bla tilbake til forrige fordi søk ikke er utført.")},
        {[&] { browser->GetObjectIterator(true); }, QStringLiteral("Du må først utføre et søk")},
        {[&] { browser->EndInserts(true, 0, nullptr); },
         QStringLiteral("Denne operasjonen kan ikke utføres nå, sannsynligvis fordi det ikke er "
                        "blitt utført noe søk")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageOf(c.call), c.message);
}

TEST_F(SearchWindow, WithoutAViewerRowsCannotBeShown)
{
    viewerKind = 0;
    TfrmObjektRedigering *w = open(kRevision);
    EXPECT_EQ(w->Pages()->count(), 1);
    EXPECT_EQ(messageOf([&] { w->Browser()->ViewObject(QStringLiteral("1"), nullptr); }),
              QStringLiteral("Søkeskjemaet har ingen objektviser."));
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    EXPECT_EQ(messageOf([&] { w->ShowCurrentRowInViewer(); }),
              QStringLiteral("Ingen enkelt-viewer er tilgjengelig for denne type objekter"));
}

TEST_F(SearchWindow, ViewModesDockTheViewerAndAskItFirst)
{
    const struct
    {
        int viewer;
        int right;
        int panel;
    } heights[] = {{300, 400, 332}, {300, 90, 50}, {10, 400, 50}, {300, 1000, 332}, {0, 0, 50}};
    for (const auto &h : heights)
        EXPECT_EQ(TfrmObjektRedigering::ViewerPanelHeight(h.viewer, h.right), h.panel)
            << h.viewer << " in " << h.right;

    TfrmObjektRedigering *w = open(kRevision);
    QWidget *viewer = w->Viewer()->GetControl();
    w->resize(900, 700);
    QApplication::processEvents();

    // The viewer may refuse: the mode and its action stay.
    log->allowVisible = false;
    QAction *mode = w->action(QStringLiteral("acVisningsmodus"));
    mode->trigger();
    EXPECT_EQ(w->Visningsmodus(), 0);
    EXPECT_FALSE(mode->isChecked());
    EXPECT_EQ(log->visibleAsked, 1);

    log->allowVisible = true;
    mode->trigger();
    ASSERT_EQ(w->Visningsmodus(), 1);
    EXPECT_EQ(viewer->parentWidget(), w->ViewerPanel());
    EXPECT_EQ(w->Pages()->count(), 1);
    EXPECT_EQ(w->RightSplitter()->sizes().at(1),
              TfrmObjektRedigering::ViewerPanelHeight(300, w->RightSplitter()->height()))
        << w->RightSplitter()->height() << " " << w->RightSplitter()->handleWidth() << " "
        << w->RightSplitter()->sizes().at(0);
    EXPECT_TRUE(w->Browser()->IsViewerShown());

    mode->trigger();
    EXPECT_EQ(w->Visningsmodus(), 0);
    EXPECT_EQ(w->ViewerPage(), viewer);
    EXPECT_EQ(w->Pages()->count(), 2);
    EXPECT_TRUE(w->ViewerPanel()->isHidden());

    // F6 asks the viewer before its page shows, and before it is left.
    const int visibleBefore = log->visibleAsked;
    w->action(QStringLiteral("acSwitchViews"))->trigger();
    EXPECT_EQ(w->Pages()->currentWidget(), viewer);
    EXPECT_EQ(log->visibleAsked, visibleBefore + 1);
    log->allowInvisible = false;
    w->action(QStringLiteral("acSwitchViews"))->trigger();
    EXPECT_EQ(w->Pages()->currentWidget(), viewer);
    // A click on the search tab is refused the same way, before the change.
    QTabBar *bar = w->Pages()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(w->Pages()->currentWidget(), viewer);
    log->allowInvisible = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(w->Pages()->currentIndex(), 0);
}

TEST_F(SearchWindow, InfoPageComesFromTheHookAndIsFilledWhenFirstShown)
{
    int filled = 0;
    TfrmObjektRedigering::SetInfoHooks(
        [](const IKavDBServicesPtr &, TKavMetaData_Table *t, int) {
            return t->TableID() == kPlaces;
        },
        [&](QWidget *page, const IKavDBServicesPtr &, TKavMetaData_Table *, int) {
            ++filled;
            page->layout()->addWidget(new QLabel(QStringLiteral("info"), page));
        });
    TfrmObjektRedigering *without = open(kRevision);
    TfrmObjektRedigering *with = open(kPlaces);
    EXPECT_FALSE(without->InfoPage());
    ASSERT_TRUE(with->InfoPage());
    EXPECT_EQ(with->Pages()->tabText(with->Pages()->indexOf(with->InfoPage())),
              QStringLiteral("Info"));
    EXPECT_EQ(filled, 0);
    with->SetActivePage(with->Pages()->indexOf(with->InfoPage()));
    with->SetActivePage(0);
    with->SetActivePage(with->Pages()->indexOf(with->InfoPage()));
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(with->InfoPage()->findChildren<QLabel *>().size(), 1);
    TfrmObjektRedigering::SetInfoHooks(nullptr, nullptr);
}

// Clears the window's process-wide Info hooks and the link opener on the way
// out, also when an assertion ends the test early.
struct InfoHooksReset
{
    ~InfoHooksReset()
    {
        TfrmObjektRedigering::SetInfoHooks(nullptr, nullptr);
        TfraApplicationInfo::SetLinkOpener(nullptr);
    }
};

TEST_F(SearchWindow, ApplicationInfoIsAskedOfTheServerPerTableApplicationAndPlatform)
{
    // The reading role may ask as well as the administrator.
    auto readerSession = new PgSession(logonFor(db, QStringLiteral("kav_lesar")));
    const IKavDBServicesPtr reader = TKAVDOADBServices::Create(readerSession, true);
    readerSession->connect();
    const IKavDBServicesPtr admin = f->model().GetDBServices();
    struct Case
    {
        int objectType, application, platform;
        bool has;
    };
    const Case cases[] = {
        {kRevision, -1, 1, true},
        {kPlaces, -1, 1, false},   // a table without a page
        {kRevision, 7, 1, false},  // another application
        {kRevision, -1, 2, false}, // another platform
    };
    for (const IKavDBServicesPtr &services : {admin, reader}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (services == admin ? "admin " : "reader ") << c.objectType << " "
                         << c.application << " " << c.platform);
            EXPECT_EQ(KavHasApplicationInfo(services, c.objectType, c.application, c.platform),
                      c.has);
            const QString page =
                KavGetApplicationInfo(services, c.objectType, c.application, c.platform);
            EXPECT_EQ(page.contains(QStringLiteral("https://example.org/revisjon")), c.has)
                << page.toStdString();
            if (!c.has) {
                EXPECT_TRUE(page.isEmpty());
            }
        }
    }
}

TEST_F(SearchWindow, TheInformationFrameShowsThePageAndOpensOnlyWebAndMailLinks)
{
    InfoHooksReset reset;
    QStringList opened;
    TfraApplicationInfo::SetLinkOpener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    TfraApplicationInfo frame;
    frame.Setup(f->model().GetDBServices(), f->table(kRevision), -1, 1);
    frame.ShowInfo();
    QTextBrowser *viewer = frame.HTMLViewer();
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("Revisjon")));
    const QString before = viewer->toHtml();

    struct Case
    {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/revisjon", true},
        {"http://example.org/", true},
        {"mailto:samling@example.org", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/x", false},
        {"revisjon.html", false}, // relative: the browser would load it itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        emit viewer->anchorClicked(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(opened, c.opens ? QStringList{QString::fromLatin1(c.url)} : QStringList{});
        EXPECT_EQ(viewer->toHtml(), before); // the frame keeps showing the page
    }
}

TEST_F(SearchWindow, ALinkTheDesktopCannotOpenIsShownAsAnError)
{
    InfoHooksReset reset;
    QStringList asked;
    TfraApplicationInfo::SetLinkOpener([&](const QUrl &url) {
        asked << url.toString();
        return false;
    });
    TfraApplicationInfo frame;
    frame.Setup(f->model().GetDBServices(), f->table(kRevision), -1, 1);
    frame.ShowInfo();
    presenter->answer(0);
    emit frame.HTMLViewer()->anchorClicked(QUrl(QStringLiteral("https://example.org/revisjon")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("https://example.org/revisjon")});
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).type, TMsgDlgType::mtError);
    EXPECT_EQ(presenter->shown.at(0).text,
              KavShellOpenFailedText(QStringLiteral("https://example.org/revisjon")));
    // A link that is not handed on is not an opener's failure: nothing shown.
    presenter->shown.clear();
    EXPECT_FALSE(TfraApplicationInfo::OpenLink(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SearchWindow, WithTheInstalledHooksTheRevisionWindowShowsItsInfoPage)
{
    InfoHooksReset reset;
    KavInstallApplicationInfoPage();
    TfrmObjektRedigering *without = open(kPlaces);
    TfrmObjektRedigering *with = open(kRevision);
    EXPECT_FALSE(without->InfoPage());
    ASSERT_TRUE(with->InfoPage());
    EXPECT_FALSE(with->InfoPage()->findChild<TfraApplicationInfo *>());
    ASSERT_TRUE(with->SetActivePage(with->Pages()->indexOf(with->InfoPage())));
    auto *frame = with->InfoPage()->findChild<TfraApplicationInfo *>();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->HTMLViewer()->toPlainText().contains(QStringLiteral("Revisjon")));
}

TEST_F(SearchWindow, AFailingInfoQuestionOpensTheWindowWithoutAnInfoPage)
{
    InfoHooksReset reset;
    KavInstallApplicationInfoPage();
    db.exec(QStringLiteral(
        "create or replace function kav_application_info.has_info(i_object_type integer, "
        "i_application_id integer, i_platform_id integer) returns integer language plpgsql "
        "set search_path = pg_catalog as $$ begin raise exception 'info er nede'; end $$"));
    TfrmObjektRedigering *w = nullptr;
    EXPECT_EQ(messageOf([&] { w = open(kRevision); }), QStringLiteral("<no error>"));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->InfoPage());
    EXPECT_EQ(w->Pages()->count(), 2);
    // The window's session goes on working.
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    ASSERT_TRUE(w->KeyField());
    EXPECT_EQ(sorted(keys(w)), (QStringList{QStringLiteral("1004492"), QStringLiteral("1004516")}));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SearchWindow, TheViewerPageIsNotPaintedThroughTheSearchPage)
{
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(w->SearchPageActive());
    QWidget *viewer = w->ViewerPage();
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->isVisible());
    // Docked in the panel and back as a page: still behind the search page.
    w->SetVisningsmodus(1);
    EXPECT_TRUE(viewer->isVisible());
    w->SetVisningsmodus(0);
    ASSERT_TRUE(w->SearchPageActive());
    EXPECT_FALSE(viewer->isVisible());
    // Its own page shows it.
    ASSERT_TRUE(w->SetActivePage(w->Pages()->indexOf(viewer)));
    EXPECT_TRUE(viewer->isVisible());
    ASSERT_TRUE(w->SetActivePage(0));
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(SearchWindow, ANewSearchTakesThePreviousObjectOutOfTheViewer)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    const QStringList first = keys(w);
    ASSERT_FALSE(first.isEmpty());
    w->Browser()->ViewObject(first[0], nullptr);
    ASSERT_EQ(log->current, first[0]);

    struct Case
    {
        const char *museumsnr;
        bool rows;
    };
    const Case cases[] = {{"finnes ikke", false}, {"MO-10004", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.museumsnr);
        log->current = first[0];
        type(w, QStringLiteral("MUSEUMSNR"), QString::fromLatin1(c.museumsnr));
        search(w);
        EXPECT_EQ(!keys(w).isEmpty(), c.rows);
        EXPECT_FALSE(keys(w).contains(first[0]));
        EXPECT_NE(log->current, first[0]);
    }
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST(SearchWindowPages, OnlyTheViewersOwnPageInViewMode0ConcernsTheViewer)
{
    using Q = TfrmObjektRedigering::TViewerPageQuestion;
    struct Case
    {
        quint8 mode;
        int from, to, viewerPage;
        Q question;
    };
    // Pages: 0 search, 1 viewer (mode 0 only), then Info.
    const Case cases[] = {
        {0, 0, 1, 1, Q::BecomesVisible}, {0, 1, 0, 1, Q::BecomesInvisible},
        {0, 2, 1, 1, Q::BecomesVisible}, {0, 1, 2, 1, Q::BecomesInvisible},
        {0, 0, 2, 1, Q::None},           {0, 2, 0, 1, Q::None},
        {0, 0, 1, -1, Q::None}, // no viewer page
        {1, 0, 1, -1, Q::None},          {1, 1, 0, -1, Q::None},
        {1, 0, 1, 1, Q::None}, // view mode 1 asks nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << ": " << c.from << " -> " << c.to);
        EXPECT_EQ(TfrmObjektRedigering::ViewerPageQuestion(c.mode, c.from, c.to, c.viewerPage),
                  c.question);
    }
}

TEST_F(SearchWindow, TheInfoPageAndViewMode1LeaveTheViewerUnasked)
{
    InfoHooksReset reset;
    TfrmObjektRedigering::SetInfoHooks(
        [](const IKavDBServicesPtr &, TKavMetaData_Table *, int) { return true; },
        [](QWidget *, const IKavDBServicesPtr &, TKavMetaData_Table *, int) {});
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(w->InfoPage());
    ASSERT_TRUE(w->ViewerPage());
    const int info = w->Pages()->indexOf(w->InfoPage());
    const int viewer = w->Pages()->indexOf(w->ViewerPage());
    auto asked = [this] { return std::pair(log->visibleAsked, log->invisibleAsked); };

    auto before = asked();
    ASSERT_TRUE(w->SetActivePage(info));
    ASSERT_TRUE(w->SetActivePage(0));
    EXPECT_EQ(asked(), before);

    ASSERT_TRUE(w->SetActivePage(viewer));
    EXPECT_EQ(asked(), std::pair(before.first + 1, before.second));
    ASSERT_TRUE(w->SetActivePage(w->Pages()->indexOf(w->InfoPage())));
    EXPECT_EQ(asked(), std::pair(before.first + 1, before.second + 1));
    ASSERT_TRUE(w->SetActivePage(0));

    w->SetVisningsmodus(1);
    ASSERT_EQ(w->Visningsmodus(), 1);
    before = asked();
    ASSERT_TRUE(w->SetActivePage(w->Pages()->indexOf(w->InfoPage())));
    ASSERT_TRUE(w->SetActivePage(0));
    EXPECT_EQ(asked(), before);
}

TEST_F(SearchWindow, BrowseObjectsJoinsTheIdsInReverseAsLiteralsAndShowsTheFirst)
{
    TfrmObjektRedigering *w = open(kRevision);
    w->Browser()->BrowseObjects(
        {QStringLiteral("1004468"), QStringLiteral("1004492"), QStringLiteral("1004516")});
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_TRUE(w->GetDataSet()->sql().contains(QStringLiteral("(1004516,1004492,1004468)")))
        << w->GetDataSet()->sql().toStdString();
    EXPECT_EQ(keys(w).size(), 3);
    ASSERT_FALSE(log->shown.isEmpty());
    EXPECT_EQ(log->shown.last(), keys(w).first());

    // No ids: the inspector's values alone decide.
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    w->Browser()->BrowseObjects({});
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_EQ(sorted(keys(w)), (QStringList{QStringLiteral("1004492"), QStringLiteral("1004516")}));

    // A value that is no number for a numeric key never reaches the server as SQL.
    const QString before = w->GetDataSet()->sql();
    const QString refused =
        messageOf([&] { w->SearchForObjects({QStringLiteral("1) or (1=1")}, 0); });
    EXPECT_EQ(refused, QStringLiteral("Feltet Objekt-ID kan bare søkes på med tall, og '1) or "
                                      "(1=1' er ikke et tall."));
    EXPECT_EQ(w->GetDataSet()->sql(), before);
    EXPECT_FALSE(w->IsSearching());
    EXPECT_TRUE(w->Inspector()->isEnabled());
}

TEST_F(SearchWindow, TextKeysOfGivenObjectsAreQuotedLiterals)
{
    db.exec(QStringLiteral(
        "create table kav_museum.test_koder (kode varchar(20) primary key, navn varchar(100));"
        "grant select on kav_museum.test_koder to public;"
        "insert into kav_museum.test_koder values ('A''1', 'En'), ('B2', 'To'), ('C3', 'Tre');"
        "insert into kav_metadata.skjema__tabell (tabell_id, navn, skjema, display_navn, "
        "tabell_type, primaer_nokkel_felt, kategori_id, sorteringsnr, normalisering) values "
        "(190, 'TEST_KODER', 'KAV_MUSEUM', 'Testkoder', 1, 'KODE', 33, 9, 0);"
        "insert into kav_metadata.ma_skjema__tabell_for_appl (applikasjon_id, tabell_id) "
        "values (-1, 190);"
        "insert into kav_metadata.skjema__felt (tabell_id, navn, display_navn, data_type, "
        "data_lengde) values (190, 'KODE', 'Kode', 'VARCHAR2', 20), "
        "(190, 'NAVN', 'Navn', 'VARCHAR2', 100);"));
    startController();
    viewerKind = 0;
    TfrmObjektRedigering *w = open(190);
    w->SortChooser()->setCurrentIndex(1);
    w->Browser()->BrowseObjects({QStringLiteral("A'1"), QStringLiteral("C3")});
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_TRUE(w->GetDataSet()->sql().contains(QStringLiteral("('C3','A''1')")))
        << w->GetDataSet()->sql().toStdString();
    EXPECT_EQ(keys(w), (QStringList{QStringLiteral("A'1"), QStringLiteral("C3")}));
}

// A pick list whose query fails (its table is gone): opening the list in the
// window's inspector shows the server's error once, and the window goes on
// searching with what is typed.
TEST_F(SearchWindow, AFailingPickListQueryIsShownAndTheWindowGoesOnSearching)
{
    db.exec(QStringLiteral("update kav_metadata.skjema__felt set popup_query = 'select tekst "
                           "from kav_museum.finnes_ikke' where tabell_id = 111 and navn = "
                           "'STEDSTYPE'"));
    startController();
    TfrmObjektRedigering *w = open(kPlaces);
    IKavInspectorSearchRow *searchRow = w->QueryInspector()->FindRowByNodeAndField(
        w->QueryBuilder()->GetRootNode(),
        w->GetTable()->MustFindFieldByName(QStringLiteral("STEDSTYPE")), true);
    auto *row = dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(searchRow);
    ASSERT_TRUE(row);
    TKavInspector *inspector = w->Inspector();
    ASSERT_TRUE(inspector->EditRow(row));
    auto *combo = qobject_cast<QComboBox *>(inspector->OpenEditor());
    ASSERT_TRUE(combo);
    presenter->answer(0);
    combo->showPopup();
    combo->hidePopup();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).type, TMsgDlgType::mtError);
    EXPECT_TRUE(presenter->shown.at(0).text.contains(QStringLiteral("finnes_ikke")))
        << presenter->shown.at(0).text.toStdString();
    EXPECT_EQ(combo->count(), 0);
    // Once is enough: the list counts as read.
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(presenter->shown.size(), 1);

    combo->setEditText(QStringLiteral("BOKS"));
    inspector->PostEditor();
    EXPECT_EQ(row->GetSearchText(), QStringLiteral("BOKS"));
    search(w);
    EXPECT_TRUE(w->GetDataSet()->isActive());
    // The rows read so far (the rest come as the grid scrolls).
    EXPECT_GT(w->GetDataSet()->rowCount(), 0);
    EXPECT_LE(w->GetDataSet()->rowCount(),
              db.scalar(QStringLiteral("select count(*) from kav_museum.sted where stedstype = "
                                       "'BOKS'"))
                  .toInt());
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST(SearchWindowRows, ApplyActionsFollowTheDecisionTable)
{
    const struct
    {
        ApplyAction action;
        bool listWindow;
        bool deleting;
        bool answered;
    } cases[] = {
        {ApplyAction::Insert, false, false, true}, {ApplyAction::Delete, false, true, true},
        {ApplyAction::Delete, true, false, true},  {ApplyAction::Lock, false, false, true},
        {ApplyAction::Lock, true, false, true},    {ApplyAction::Lock, false, true, true},
        {ApplyAction::Check, false, false, false}, {ApplyAction::Check, true, false, false},
        {ApplyAction::Check, false, true, true},   {ApplyAction::Update, true, true, false},
        {ApplyAction::Refresh, true, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmObjektRedigering::AnswersRowAction(c.action, c.listWindow, c.deleting),
                  c.answered)
            << char(c.action) << " list " << c.listWindow << " deleting " << c.deleting;
}

TEST_F(SearchWindow, DeletingARowDirectlyIsRefused)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    w->GetDataSet()->moveTo(0);
    EXPECT_EQ(messageOf([&] { w->GetDataSet()->remove(); }),
              QStringLiteral("Manglende Delete Event Handler\r\nDet er ikke lov å slette objekter "
                             "\"direkte\" i søkeskjemaet."));
    EXPECT_EQ(keys(w).size(), 2);
}

TEST_F(SearchWindow, EndInsertsPutsNewRowsInQueueOrderAndDeletesThroughTheHandler)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-1000%"));
    w->SortChooser()->setCurrentIndex(1);
    search(w);
    DataSet *ds = w->GetDataSet();
    ds->fetchAll();
    const QStringList before = keys(w);
    ASSERT_GE(before.size(), 4);
    auto browser = w->Browser();

    const struct
    {
        bool inQueueOrder;
        quint8 mode;
        int startRow;
        int firstNewRow; // where the first new id lands
    } cases[] = {
        {false, 0, 1, 1}, // inserted before the current row, still in queue order
        {true, 0, 1, 2},  // in queue order, each before the current row: reversed
        {false, 1, 1, 2}, // after the current row
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inQueueOrder << " mode " << int(c.mode));
        search(w);
        ds->fetchAll();
        ds->moveTo(c.startRow);
        browser->BeginInserts();
        browser->AddInsert(before[before.size() - 1], before[before.size() - 1]);
        browser->AddInsert(before[before.size() - 2], before[before.size() - 2]);
        browser->EndInserts(c.inQueueOrder, c.mode, nullptr);
        EXPECT_EQ(browser->PendingInsertCount(), 0);
        const QStringList after = keys(w);
        ASSERT_EQ(after.size(), before.size() + 2);
        EXPECT_EQ(after[c.firstNewRow], before[before.size() - 1]);
    }

    // Mode 2 deletes the current row through the handler first.
    search(w);
    ds->fetchAll();
    ds->moveTo(0);
    QStringList deleted;
    browser->BeginInserts();
    EXPECT_EQ(messageOf([&] {
                  browser->EndInserts(true, 2, nullptr);
              }).contains(QStringLiteral("Manglende Delete Event Handler")),
              true);
    browser->EndInserts(true, 2, [&](const QString &id) { deleted << id; });
    EXPECT_EQ(deleted, QStringList{before[0]});
    EXPECT_EQ(keys(w).size(), before.size() - 1);
}

TEST_F(SearchWindow, ResultLayoutsAreSavedLoadedAndDeleted)
{
    TfrmObjektRedigering *w = open(kPlaces);
    const int stored =
        db.scalar(QStringLiteral("select count(*) from kav_metadata.skjema__felt_oppsett "
                                 "where tabell_id = 111"))
            .toInt();
    auto click = [w](const char *name) {
        auto *b = w->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        b->click();
    };

    // A blank name saves nothing and says so.
    presenter->typeText(QStringLiteral("   ")).answer(0);
    click("btnSaveLayoutAs");
    EXPECT_EQ(presenter->shown.last().text,
              QStringLiteral("Layouten må ha et navn. Den ble ikke lagret."));
    // Cancelling saves nothing either.
    presenter->typeText(std::nullopt);
    click("btnSaveLayoutAs");

    presenter->typeText(QStringLiteral("Mitt oppsett"));
    w->SortChooser()->setCurrentIndex(0);
    w->ShowAllBox()->setChecked(false);
    click("btnSaveLayoutAs");
    EXPECT_EQ(presenter->inputPrompts.last(), QStringLiteral("Lagre layout / Navn for layout:"));
    ASSERT_TRUE(w->CurrentLayoutInfo());
    const int id = w->CurrentLayoutInfo()->GetID();
    EXPECT_EQ(w->LayoutChooser()->currentText(), QStringLiteral("Mitt oppsett"));
    EXPECT_EQ(
        db.scalar(QStringLiteral("select sortering || '/' || vis_alle from "
                                 "kav_metadata.skjema__felt_oppsett where felt_oppsett_id = %1")
                      .arg(id)),
        QStringLiteral(".NONE./0"));

    // "Lagre" writes the chosen layout again.
    w->SortChooser()->setCurrentIndex(1);
    click("btnSaveLayout");
    EXPECT_EQ(db.scalar(QStringLiteral("select sortering from kav_metadata.skjema__felt_oppsett "
                                       "where felt_oppsett_id = %1")
                            .arg(id)),
              QStringLiteral(".PK."));

    // Loading the other layout and back restores the chooser and the sort.
    w->LoadLayout(611, true);
    EXPECT_EQ(w->LayoutChooser()->currentData().toInt(), 611);
    w->LoadLayout(id, true);
    EXPECT_EQ(w->SortChooser()->currentIndex(), 1);
    EXPECT_FALSE(w->ShowAllBox()->isChecked());

    // Default.
    click("btnDefault");
    EXPECT_EQ(db.scalar(QStringLiteral("select default_felt_oppsett_id from "
                                       "kav_metadata.skjema__tabell where tabell_id = 111")),
              QString::number(id));

    // Delete asks; No keeps it, Yes deletes it and loads the first one left.
    presenter->answer(1);
    click("btnSlette");
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_metadata.skjema__felt_oppsett "
                                       "where tabell_id = 111"))
                  .toInt(),
              stored + 1);
    presenter->answer(0);
    click("btnSlette");
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_metadata.skjema__felt_oppsett "
                                       "where tabell_id = 111"))
                  .toInt(),
              stored);
    ASSERT_TRUE(w->CurrentLayoutInfo());
    EXPECT_EQ(w->CurrentLayoutInfo()->GetID(), 611);
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchWindow, BadStoredLayoutsAndMissingChoicesGiveClearMessages)
{
    // Unreadable content and a sort field that is gone.
    db.exec(
        QStringLiteral("insert into kav_metadata.skjema__felt_oppsett (felt_oppsett_id, tabell_id, "
                       "navn, felt_oppsett_innhold, vis_alle, sortering) values "
                       "(9001, 111, 'Ødelagt', '<FieldLayout><Node', '1', '.PK.'), "
                       "(9002, 111, 'Borte', '', '0', 'Finnes ikke')"));
    TfrmObjektRedigering *w = open(kPlaces);
    presenter->answer(0);
    w->LoadLayout(9001, true);
    ASSERT_FALSE(presenter->shown.isEmpty());
    EXPECT_TRUE(presenter->shown.last().text.startsWith(
        QStringLiteral("Problemer under lasting av layout: \n\n")));
    EXPECT_EQ(w->FieldLayout()->GetFields()->GetCount(), 0);

    presenter->answer(0);
    w->LoadLayout(9002, true);
    EXPECT_EQ(presenter->shown.last().text,
              QStringLiteral("Problemer med å sette Sortering til: 'Finnes ikke'\n\nSetter istedet "
                             "sortering til å være på primærnøkkelen."));
    EXPECT_EQ(w->SortChooser()->currentIndex(), 1);
    EXPECT_FALSE(w->ShowAllBox()->isChecked());

    // The window still searches.
    search(w);
    EXPECT_TRUE(w->KeyField());

    // Without a chosen layout, delete and default say why.
    TfrmObjektRedigering *none = nullptr;
    db.exec(QStringLiteral("delete from kav_metadata.skjema__felt_oppsett where tabell_id = 111"));
    none = open(kPlaces);
    EXPECT_FALSE(none->CurrentLayoutInfo());
    EXPECT_EQ(messageOf([&] { none->DeleteLayout(); }),
              QStringLiteral("Ingen layout valgt, slettet derfor ingen."));
    presenter->answer(0);
    none->SetLayoutAsDefault();
    EXPECT_EQ(presenter->shown.last().text,
              QStringLiteral("Ingen feltutvalg/layout valgt. Kan derfor ikke sette som default."));
    // "Lagre" without a layout asks for a name.
    presenter->typeText(std::nullopt);
    none->SaveLayout();
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchWindow, TogglingVisePropagatesAndWarnsForNodesWithChildren)
{
    TfrmObjektRedigering *w = open(kRevision);
    QTreeWidget *tree = w->LayoutTree();
    QTreeWidgetItem *parent = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !parent; ++it)
        if ((*it)->childCount() > 1 && (*it)->child(0)->childCount() == 0)
            parent = *it;
    ASSERT_TRUE(parent);
    QTreeWidgetItem *leaf = parent->child(0);
    auto states = [parent] {
        QList<Qt::CheckState> out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->checkState(1);
        return out;
    };

    // The user checks a node with children: the message, then every child.
    const struct
    {
        QTreeWidgetItem *node;
        Qt::CheckState state;
        QString message; // empty: none
        Qt::CheckState parentAfter;
    } cases[] = {
        {parent, Qt::Checked,
         QStringLiteral("Denne operasjonen markerer alle felt under dette hovedfeltet"),
         Qt::Checked},
        {leaf, Qt::Unchecked, QString(), Qt::PartiallyChecked},
        {parent, Qt::Unchecked,
         QStringLiteral("Denne operasjonen fjerner markering på alle felt under dette hovedfeltet"),
         Qt::Unchecked},
        {leaf, Qt::Checked, QString(), Qt::PartiallyChecked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const int shown = presenter->shown.size();
        if (!c.message.isEmpty())
            presenter->answer(0);
        c.node->setCheckState(1, c.state);
        if (c.message.isEmpty()) {
            EXPECT_EQ(presenter->shown.size(), shown);
        } else {
            ASSERT_EQ(presenter->shown.size(), shown + 1);
            EXPECT_EQ(presenter->shown.last().caption, QStringLiteral("Marker mange"));
            EXPECT_EQ(presenter->shown.last().text, c.message);
            EXPECT_TRUE(presenter->shown.last().offerSuppress);
            EXPECT_EQ(states(), QList<Qt::CheckState>(parent->childCount(), c.state));
        }
        EXPECT_EQ(parent->checkState(1), c.parentAfter);
    }
}

TEST_F(SearchWindow, SearchLayoutsAreChosenAppliedAndMadeDefault)
{
    TfrmObjektRedigering *w = open(kRevision);
    const int stored = w->SearchLayoutChooser()->count();
    ASSERT_GE(stored, 2);
    w->SearchLayoutChooser()->setCurrentIndex(0);
    w->ApplySearchLayout(0);
    const int fullRows = w->Inspector()->topLevelItemCount();
    EXPECT_GT(fullRows, 0);
    w->action(QStringLiteral("acSetAsDefaultSearchTreeLayout"))->trigger();
    EXPECT_EQ(db.scalar(QStringLiteral("select coalesce(default_soeke_oppsett_id, 0) from "
                                       "kav_metadata.skjema__tabell where tabell_id = 101")),
              QStringLiteral("0"));
    w->action(QStringLiteral("acRefreshSearchTreeLayoutList"))->trigger();
    EXPECT_EQ(w->SearchLayoutChooser()->count(), stored);
    EXPECT_EQ(w->SearchLayoutChooser()->currentIndex(), 0);

    // "Rediger søkeoppsett" opens the editor of the table's search layouts;
    // closing it fills the chooser again.
    w->action(QStringLiteral("acEditSearchTreeLayouts"))->trigger();
    QWidget *editor = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("frmSearchTreeLayoutEditor") && top->isVisible())
            editor = top;
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Søketrelayout"));
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(w->SearchLayoutChooser()->count(), stored);
}

TEST_F(SearchWindow, ExportWritesTheChosenFiles)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    QTemporaryDir dir;
    const QString html = dir.filePath(QStringLiteral("resultat.html"));
    const QString xlsx = dir.filePath(QStringLiteral("resultat.xlsx"));
    presenter->chooseSaveFile(html);
    w->action(QStringLiteral("acSaveAllAsHTML"))->trigger();
    presenter->chooseSaveFile(xlsx, QStringLiteral("Excel (*.xlsx)"));
    w->action(QStringLiteral("acSaveAllAsXLS"))->trigger();
    QFile file(html);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("MO-10002"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Museumsnr")));
    EXPECT_TRUE(QFile::exists(xlsx));
    EXPECT_GT(QFileInfo(xlsx).size(), 0);

    // "Tilpass kolonnebredder" turns group mode on first.
    w->action(QStringLiteral("acAdjustColumnsWidth"))->trigger();
    EXPECT_TRUE(w->Grid()->loadAllRecords());
    EXPECT_TRUE(w->GroupModeButton()->isChecked());
    EXPECT_TRUE(w->action(QStringLiteral("acExpandAllNodes"))->isEnabled());
    search(w); // a search turns it off again
    EXPECT_FALSE(w->Grid()->loadAllRecords());
    EXPECT_FALSE(w->GroupModeButton()->isChecked());
}

TEST_F(SearchWindow, AFailedOpeningLeavesNoWindow)
{
    viewerKind = 2;
    const int before = openWindows().size();
    const QString message = messageOf([&] { open(kRevision); });
    EXPECT_TRUE(message.contains(QStringLiteral("returnerer nil på GetControl")))
        << message.toStdString();
    QApplication::processEvents();
    EXPECT_EQ(openWindows().size(), before);
    // The viewer the window was given is freed with it.
    EXPECT_TRUE(log->destroyed);
}

TEST_F(SearchWindow, TheViewerDecidesTheCloseAndGoesWithTheWindow)
{
    QPointer<TfrmObjektRedigering> w = open(kRevision);
    log->allowClose = false;
    EXPECT_FALSE(w->close());
    EXPECT_EQ(log->closeAsked, 1);
    QApplication::processEvents();
    ASSERT_TRUE(w);
    EXPECT_FALSE(log->destroyed);
    EXPECT_TRUE(w->Viewer());

    log->allowClose = true;
    EXPECT_TRUE(w->close());
    // Asking did not release anything; destruction does.
    EXPECT_FALSE(log->destroyed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    EXPECT_TRUE(log->destroyed);
    EXPECT_TRUE(log->browserCleared);
}

TEST_F(SearchWindow, ASearchTheServerRefusesRestoresTheControls)
{
    makeRevisionSlowable();
    TfrmObjektRedigering *w = open(kRevision);
    setSlow(w, true);
    w->DBServices()->SelectString(
        QStringLiteral("select set_config('statement_timeout', '200', false)"), QString());
    presenter->answer(0);
    search(w);
    ASSERT_EQ(presenter->shown.size(), 1);
    // The server's own word reaches the user.
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("statement timeout")))
        << presenter->shown[0].text.toStdString();
    EXPECT_FALSE(w->KeyField());
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_FALSE(w->action(QStringLiteral("acTerminateQuery"))->isEnabled());

    // The window goes on working.
    setSlow(w, false);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    EXPECT_EQ(keys(w).size(), 2);
}

TEST_F(SearchWindow, StopBreaksARunningSearchAndASecondSearchIsRefusedMeanwhile)
{
    makeRevisionSlowable();
    TfrmObjektRedigering *w = open(kRevision);
    setSlow(w, true);
    const int pid = sessionPid(w);
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(w->IsSearching());
    ASSERT_TRUE(db.waitUntilRunning(QString(), pid));
    // Only "Stopp" is usable; F5 is refused with the busy text.
    EXPECT_FALSE(w->Inspector()->isEnabled());
    EXPECT_TRUE(w->StopButton()->isEnabled());
    EXPECT_EQ(
        messageOf([&] { w->ExecuteSearch(); }),
        QStringLiteral("Du må vente til forrige søk har gjort seg ferdig før du kan starte et "
                       "nytt søk."));
    presenter->answer(0); // the server's word on the cancel
    QTest::mouseClick(w->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_FALSE(w->KeyField());
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_FALSE(w->StopButton()->isEnabled());

    setSlow(w, false);
    search(w);
    EXPECT_TRUE(w->KeyField());
}

// From F5 on every control but "Stopp" refuses input; a search that outlasts
// its first frame shows them disabled until it ends.
TEST_F(SearchWindow, FromF5OnTheControlsRefuseInputAndASearchThatTakesTimeShowsThemDisabled)
{
    makeRevisionSlowable();
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(paintsSettle());
    QToolButton *searchButton = nullptr;
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->defaultAction() == w->action(QStringLiteral("acExecuteSearch")) && b->isVisible())
            searchButton = b;
    ASSERT_TRUE(searchButton);
    setSlow(w, true);
    QWidget *inspector = w->Inspector();
    PaintCount disabledLook(inspector, std::nullopt,
                            [inspector] { return !inspector->isEnabled(); });
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(w->IsSearching());
    EXPECT_FALSE(inspector->isEnabled());
    QTest::mouseClick(searchButton, Qt::LeftButton); // nothing starts, nothing is said
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return disabledLook.chosen > 0; }, 10000));
    EXPECT_TRUE(w->IsSearching());

    presenter->answer(0); // the server's word on the cancel
    QTest::mouseClick(w->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_TRUE(inspector->isEnabled());
    setSlow(w, false);
}

// What the grid's viewport shows enabled at its first paint with rows.
class FirstRowsPaint : public QObject
{
public:
    FirstRowsPaint(TfrmObjektRedigering *Window) : m_window(Window)
    {
        Window->Grid()->view()->viewport()->installEventFilter(this);
    }
    ~FirstRowsPaint() override
    {
        if (m_window)
            m_window->Grid()->view()->viewport()->removeEventFilter(this);
    }
    bool painted = false;
    bool gridEnabled = false;
    bool inspectorEnabled = false;
    bool layoutChooserEnabled = false;
    bool searching = false;

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        QAbstractItemModel *model = m_window->Grid()->view()->model();
        if (!painted && Event->type() == QEvent::Paint && model && model->rowCount() > 0) {
            painted = true;
            gridEnabled = m_window->Grid()->isEnabled();
            inspectorEnabled = m_window->Inspector()->isEnabled();
            layoutChooserEnabled = m_window->LayoutChooser()->isEnabled();
            searching = m_window->IsSearching();
        }
        return false;
    }

private:
    QPointer<TfrmObjektRedigering> m_window;
};

// The first rows are painted by a usable grid while the rest of the window
// is still disabled: the rest comes back after that paint, in a pass of its
// own, so the rows are not held up by a repaint of the whole window. The
// search ends for the window (IsSearching) when the rest is back; a window
// that cannot paint gets everything back at once.
TEST_F(SearchWindow, TheRestOfTheWindowComesBackAfterTheGridHasPaintedTheFirstRows)
{
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    {
        FirstRowsPaint paint(w);
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return paint.painted; }, 30000));
        EXPECT_TRUE(paint.gridEnabled);
        EXPECT_FALSE(paint.inspectorEnabled);
        EXPECT_FALSE(paint.layoutChooserEnabled);
        EXPECT_TRUE(paint.searching);
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
        EXPECT_TRUE(w->Inspector()->isEnabled());
        EXPECT_TRUE(w->LayoutChooser()->isEnabled());
        EXPECT_TRUE(w->Grid()->isEnabled());
        EXPECT_FALSE(w->StopButton()->isEnabled());
    }
    // Hidden, nothing paints: the controls are back when the rows are.
    // The result stored, the session back.
    ASSERT_TRUE(QTest::qWaitFor(
        [w] {
            DataSet *ds = w->GetDataSet();
            return !ds->sessionOnLoan() && !KavIsDataSetThreadRunning(ds->session());
        },
        30000));
    w->hide();
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    EXPECT_EQ(keys(w).size(), 2);
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_TRUE(w->LayoutChooser()->isEnabled());
}

// F5 repaints what changes: the controls it disables and gives back, and
// the grid's rows once. Neither a tool button's action changing (Stopp) nor
// the grid's columns made anew repaint the window whole (the tabs' frames)
// or the rows a second time. It reads one batch: the view's question
// whether more can come, asked while the result is being stored, is no wish
// for rows its viewport does not show.
TEST_F(SearchWindow, F5ReadsOneBatchPaintsTheRowsOnceAndTheWindowOnlyWhereControlsChange)
{
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const auto settled = [w] {
        return QTest::qWaitFor(
                   [w] {
                       DataSet *ds = w->GetDataSet();
                       return !w->IsSearching() && !ds->sessionOnLoan() &&
                              !KavIsDataSetThreadRunning(ds->session());
                   },
                   30000) &&
               paintsSettle();
    };
    search(w);
    ASSERT_TRUE(settled());
    DataSet *ds = w->GetDataSet();
    QTreeView *view = w->Grid()->view();
    const int batch = ds->fetchBatchSize();
    // The fixture: more rows than a batch, a batch more than the view shows.
    ASSERT_TRUE(ds->canFetchMore());
    ASSERT_LT(view->viewport()->height() / view->fontMetrics().height(), batch);
    for (int f5 = 0; f5 < 2; ++f5) {
        SCOPED_TRACE(f5);
        PaintCount rows(view->viewport(), std::nullopt,
                        [view] { return view->model()->rowCount() > 0; });
        // Only a repaint of a whole tab widget reaches its frame's edge.
        const auto edge = [](QWidget *tabs) {
            return QPoint(tabs->width() - 2, tabs->height() / 2);
        };
        PaintCount pages(w->Pages(), edge(w->Pages()));
        PaintCount left(w->LeftPages(), edge(w->LeftPages()));
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        ASSERT_TRUE(settled());
        EXPECT_EQ(ds->rowCount(), batch);
        EXPECT_EQ(view->model()->rowCount(), batch);
        EXPECT_EQ(rows.chosen, 1);
        EXPECT_EQ(pages.reaching, 0);
        EXPECT_EQ(left.reaching, 0);
        EXPECT_GT(left.all, 0); // its controls were disabled and came back
    }
}

// The batch after the first one is read ahead while the rest of the result
// is stored (here held up by a lock on its rows). The view asks meanwhile
// whether more can come, at every pass of its geometry; it shows fewer rows
// than a batch, so F5 reads one batch and paints the rows once, and the
// next batch comes when the user scrolls down.
TEST_F(SearchWindow, F5ReadsOneBatchWhenTheViewShowsFewerRows)
{
    makeRevisionWaitForLock(4753);
    TfrmObjektRedigering *w = open(kRevision);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->SortChooser()->setCurrentIndex(0); // no order: rows stream as the view reads them
    DataSet *ds = w->GetDataSet();
    const int batch = ds->fetchBatchSize();
    const auto sessionBack = [w, ds] {
        return QTest::qWaitFor(
            [w, ds] {
                return !w->IsSearching() && !ds->sessionOnLoan() &&
                       !KavIsDataSetThreadRunning(ds->session());
            },
            30000);
    };
    // The rows of the second batch on wait for the lock: from the first of
    // them whose id is above every id of the first batch.
    search(w);
    ASSERT_TRUE(sessionBack());
    ds->fetchMore(batch);
    const QStringList streamed = keys(w);
    ASSERT_GT(streamed.size(), batch);
    qlonglong above = 0;
    for (int r = 0; r < batch; ++r)
        above = std::max(above, streamed.at(r).toLongLong() + 1);
    ASSERT_GE(streamed.at(batch).toLongLong(), above);
    QTreeView *view = w->Grid()->view();
    ASSERT_LT(view->viewport()->height() / view->fontMetrics().height(), batch);

    setSetting(w, QStringLiteral("kav.test_slow_from"), QString::number(above));
    setSlow(w, true);
    const int pid = sessionPid(w);
    HeldLock held(4753, db);
    PaintCount rows(view->viewport(), std::nullopt,
                    [view] { return view->model()->rowCount() > 0; });
    search(w);
    ASSERT_TRUE(waitsForLock(pid));
    ASSERT_TRUE(paintsSettle()); // the rows painted, the view's questions asked
    EXPECT_EQ(rows.chosen, 1);
    held.release();
    ASSERT_TRUE(sessionBack());
    ASSERT_TRUE(paintsSettle());
    EXPECT_FALSE(held.timedOut());
    EXPECT_EQ(ds->rowCount(), batch);
    EXPECT_EQ(view->model()->rowCount(), batch);
    EXPECT_EQ(rows.chosen, 1);

    // Scrolled to the end of what is there, the view reads on.
    view->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() > batch; }, 10000));
    setSlow(w, false);
}

TEST_F(SearchWindow, ALostBackendKeepsTheRowsAndTheNextSearchLogsOnAgain)
{
    TfrmObjektRedigering *w = open(kRevision);
    w->GetDataSet()->setFetchBatchSize(20);
    const int pid = sessionPid(w);
    search(w);
    // The rows read ahead before the read transaction's commit (the batches
    // and the reserve) are the client's already: taken first, so that the
    // next fetch needs the server.
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->GetDataSet()->sessionOnLoan(); }, 30000));
    while (w->GetDataSet()->hasRowsReadAhead())
        w->GetDataSet()->fetchMore();
    const int shown = w->GetDataSet()->rowCount();
    w->Grid()->view()->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetDataSet()->rowCount() > shown; }, 30000));
    const int rows = w->GetDataSet()->rowCount();
    ASSERT_TRUE(w->GetDataSet()->canFetchMore());

    db.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    presenter->answer(0);
    w->Grid()->view()->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->shown.isEmpty(); }, 10000));
    EXPECT_TRUE(presenter->shown.last().text.startsWith(
        QStringLiteral("Forbindelsen til databasen er brutt.")));
    EXPECT_TRUE(w->ConnectionLost());
    EXPECT_EQ(w->GetDataSet()->rowCount(), rows);

    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    EXPECT_EQ(keys(w).size(), 2);
    EXPECT_FALSE(w->ConnectionLost());
    EXPECT_NE(sessionPid(w), pid);
    EXPECT_EQ(w->Browser()->GetDBServices(), w->DBServices());
}

// Every backend of the client ended while the window waits (a killed
// backend, a server restart): the next search logs on again and brings its
// rows, without a message; so does the search after a loss found while
// fetching, when the main session it copies has lost its connection too.
TEST_F(SearchWindow, TheSearchAfterKilledBackendsLogsOnAgainAndBringsTheRows)
{
    TfrmObjektRedigering *w = open(kRevision);
    PgSession &session =
        std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    ASSERT_EQ(keys(w).size(), 2);
    const auto kill = [&](int pid) {
        ASSERT_GT(pid, 0);
        db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));
    };
    const int first = session.backendPid();
    kill(first);
    kill(f->session->backendPid());

    search(w);
    ASSERT_TRUE(w->KeyField());
    EXPECT_EQ(keys(w).size(), 2);
    EXPECT_TRUE(presenter->shown.isEmpty()) << presenter->shown.value(0).text.toStdString();
    EXPECT_FALSE(w->ConnectionLost());
    const int second = session.backendPid();
    EXPECT_NE(second, first);
    EXPECT_EQ(
        db.scalar(
            QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(second)),
        QStringLiteral("1"));

    // The loss found while fetching: that search's rows stay, the next one
    // runs on a copy of the main session, whose connection went above and
    // has not been used since.
    type(w, QStringLiteral("MUSEUMSNR"), QString());
    w->GetDataSet()->setFetchBatchSize(20);
    search(w);
    ASSERT_TRUE(w->GetDataSet()->canFetchMore());
    kill(session.backendPid());
    presenter->answer(0);
    w->Grid()->view()->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ConnectionLost(); }, 10000));
    // The loss is known before the failed read has handed the session back
    // (a user is still reading the message then); until it has, a search is
    // refused as busy.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w->GetDataSet()->sessionOnLoan() && !KavIsDataSetThreadRunning(&session); },
        30000));
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    EXPECT_EQ(keys(w).size(), 2);
    EXPECT_FALSE(w->ConnectionLost());
    EXPECT_TRUE(f->session->isConnected());
}

TEST_F(SearchWindow, AFailureToStartTheSearchRestoresEveryControl)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-10002"));
    search(w);
    ASSERT_TRUE(w->KeyField());
    // The GUI thread gives the session up, so the search cannot take it over.
    PgSession &session =
        std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
    session.releaseThread();
    presenter->answer(0);
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    session.claimThread();
    ASSERT_EQ(presenter->shown.size(), 1);
    // It failed where the worker takes the session over, after every other
    // control had been disabled.
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("tråden som eier sesjonen")))
        << presenter->shown[0].text.toStdString();
    EXPECT_FALSE(w->IsSearching());
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_TRUE(w->LayoutChooser()->isEnabled());
    EXPECT_TRUE(w->Grid()->isEnabled());
    EXPECT_FALSE(w->action(QStringLiteral("acTerminateQuery"))->isEnabled());
    EXPECT_FALSE(w->StopButton()->isEnabled());
    search(w);
    EXPECT_EQ(keys(w).size(), 2);
}

TEST_F(SearchWindow, WithAnMDIHostTheWindowIsASubWindowWhoseMenusTheShellMerges)
{
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    KavSetMDIHost(&area);
    TfrmObjektRedigering *w = open(kRevision);
    KavSetMDIHost(nullptr);
    ASSERT_EQ(area.subWindowList().size(), 1);
    QMdiSubWindow *sub = area.subWindowList().first();
    EXPECT_EQ(sub->widget(), w);
    EXPECT_FALSE(w->isWindow());
    EXPECT_FALSE(w->findChild<QMenuBar *>()->isVisible());
    EXPECT_EQ(w->MergeMenus().size(), 3);

    // Closing the sub-window asks the viewer; a refusal keeps both.
    log->allowClose = false;
    sub->close();
    QApplication::processEvents();
    EXPECT_EQ(area.subWindowList().size(), 1);
    log->allowClose = true;
    QPointer<QMdiSubWindow> gone(sub);
    sub->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    EXPECT_TRUE(log->destroyed);
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

TEST_F(SearchWindow, UntilTheReadTransactionHasEndedF5IsRefusedAndShowsWait)
{
    // The last object of the view is slow: the first rows come at once, and
    // ending the read transaction (which stores the rest) takes its time.
    makeRevisionSlowable();
    const QString last = db.scalar(
        QStringLiteral("select max(objectid) from kav_museum.view_morlend_magasinrevisjon"));
    TfrmObjektRedigering *w = open(kRevision);
    w->SortChooser()->setCurrentIndex(0); // no order: rows stream as the view reads them
    w->GetDataSet()->setFetchBatchSize(20);
    const int pid = sessionPid(w);
    setSetting(w, QStringLiteral("kav.test_slow_from"), last);
    setSlow(w, true);
    // The first rows reach the grid; the commit of the read transaction goes
    // on with the session lent to a worker (after the rows it reads ahead of
    // it, each a FETCH of its own).
    search(w);
    ASSERT_TRUE(w->KeyField());
    ASSERT_GT(keys(w).size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->GetDataSet()->sessionOnLoan(); }, 10000));
    ASSERT_TRUE(db.waitUntilRunning(QStringLiteral("COMMIT"), pid));

    presenter->answer(0);
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(
        presenter->shown[0].text,
        QStringLiteral("Du må vente til forrige søk har gjort seg ferdig før du kan starte et "
                       "nytt søk."));

    // An object asked for now is shown once the session is back, without a
    // wait here.
    const QString id = keys(w).at(2);
    log->shown.clear();
    w->Browser()->ViewObject(id, nullptr);
    EXPECT_TRUE(w->ShowQueued());
    EXPECT_TRUE(log->shown.isEmpty());
    EXPECT_TRUE(w->GetDataSet()->sessionOnLoan());

    // Breaking the commit's statement ends the loan.
    presenter->answer(0).answer(0); // what the broken read transaction may report
    db.exec(QStringLiteral("select pg_cancel_backend(%1)").arg(pid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->shown.isEmpty(); }, 20000));
    EXPECT_EQ(log->shown.last(), id);
    EXPECT_FALSE(w->ShowQueued());
    EXPECT_FALSE(w->GetDataSet()->sessionOnLoan());

    setSlow(w, false);
    search(w);
    EXPECT_TRUE(w->KeyField());
}

TEST_F(SearchWindow, ClosingTheWindowStopsItsSearchWithoutAWord)
{
    makeRevisionSlowable();
    QPointer<TfrmObjektRedigering> w = open(kRevision);
    setSlow(w, true);
    const int pid = sessionPid(w);
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(db.waitUntilRunning(QString(), pid));
    EXPECT_TRUE(w->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    // The session goes idle (or away) once the stop has reached the server.
    const QString idle =
        QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and state = 'active'")
            .arg(pid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return db.scalar(idle) == QStringLiteral("0"); }, 20000));
    QApplication::processEvents();
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// The first rows are shown; the commit that stores the rest waits for a lock
// held by another session. Closing the window then, or pressing F5, waits for
// nothing: a queued event runs and the window goes while the commit is still
// held (the lock's holder would give up after a minute if anything waited).
// When whoever opened the window gave it its session, the commit goes on and
// the dataset goes when it is back; a session of the window's own has no
// other reader of the rest, and its commit is broken off. The window's other
// datasets on that session (a viewer's) go with it without waiting either.
TEST_F(SearchWindow, ClosingOrF5WhileTheResultIsStoredWaitsForNothing)
{
    makeRevisionWaitForLock(4751);
    const QString last = db.scalar(
        QStringLiteral("select max(objectid) from kav_museum.view_morlend_magasinrevisjon"));
    for (const bool givenSession : {true, false}) {
        SCOPED_TRACE(givenSession ? "a session given to the window" : "the window's own session");
        HeldLock held(4751, db);
        IKavDBServicesPtr given =
            givenSession ? f->controller->GetDBServices()->Clone() : IKavDBServicesPtr();
        QPointer<TfrmObjektRedigering> w = TfrmObjektRedigering::BrowseTable(
            f->controller.get(),
            std::make_shared<TKavBrowseTableArguments>(f->table(kRevision), given));
        w->SortChooser()->setCurrentIndex(0); // no order: rows stream as the view reads them
        w->GetDataSet()->setFetchBatchSize(20);
        const int pid = sessionPid(w);
        // A dataset of the window's own on its session, as its viewer's are.
        PgSession *session = w->GetDataSet()->session();
        auto *viewers = new DataSet(session, QStringLiteral("select 1 as n"));
        viewers->setParent(w);
        viewers->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->lentOut(); }, 10000));
        setSetting(w, QStringLiteral("kav.test_slow_from"), last);
        setSlow(w, true);
        search(w);
        ASSERT_GT(keys(w).size(), 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetDataSet()->sessionOnLoan(); }, 10000));
        ASSERT_TRUE(waitsForLock(pid));

        bool queuedRan = false;
        QTimer::singleShot(0, [&] { queuedRan = true; });
        presenter->answer(0);
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        EXPECT_EQ(presenter->shown.size(), 1); // refused: the result is still being stored
        ASSERT_TRUE(QTest::qWaitFor([&] { return queuedRan; }, 10000));
        EXPECT_TRUE(w->GetDataSet()->sessionOnLoan());

        QPointer<DataSet> ds = w->GetDataSet();
        queuedRan = false;
        EXPECT_TRUE(w->close());
        QTimer::singleShot(0, [&] { queuedRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull() && queuedRan; }, 10000));
        if (givenSession) {
            ASSERT_TRUE(ds);
            EXPECT_TRUE(ds->sessionOnLoan());
            EXPECT_EQ(db.scalar(QStringLiteral(
                                    "select wait_event_type from pg_stat_activity where pid = %1")
                                    .arg(pid)),
                      QStringLiteral("Lock"));
            held.release();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ds.isNull(); }, 20000));
        EXPECT_FALSE(held.timedOut());
        // The server is no longer at it.
        const QString active = QStringLiteral("select count(*) from pg_stat_activity where pid = "
                                              "%1 and state = 'active'")
                                   .arg(pid);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return db.scalar(active) == QStringLiteral("0"); }, 20000));
        given.reset();
        presenter->shown.clear();
    }
}

TEST_F(SearchWindow, TheBrowserGivesReportsAllRowsOrTheSelectedOnes)
{
    TfrmObjektRedigering *w = open(kRevision);
    type(w, QStringLiteral("MUSEUMSNR"), QStringLiteral("MO-1000%"));
    search(w);
    w->GetDataSet()->fetchAll();
    const QStringList all = keys(w);
    ASSERT_GE(all.size(), 3);
    auto idsOf = [](const IKavTableObjectIteratorPtr &it) {
        QStringList out;
        for (bool more = it->First(); more && !it->Eof(); more = it->Next()) {
            EXPECT_EQ(it->GetCurrentTable()->TableID(), kRevision);
            out << it->GetCurrentID();
        }
        return out;
    };
    EXPECT_EQ(idsOf(w->Browser()->GetObjectIterator(true)), all);

    QTreeView *view = w->Grid()->view();
    w->Grid()->clearSelection();
    view->selectionModel()->select(view->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(idsOf(w->Browser()->GetObjectIterator(false)), (QStringList{all[2], all[0]}));
}

} // namespace
