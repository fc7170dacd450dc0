// The list actions on the offscreen platform over a fresh demo database, as
// the demo user kav_bruker: a search window's search and chosen rows saved
// through the save dialog into a search list and a pick list, the recent-lists
// menu (one entry per list, the newest on top, the table's icon or the generic
// one), a cancelled or refused save, a target without a handler, the
// assertions of a wrongly set-up action, and reopening from the menu in the
// search window or, for a list of several tables, in the list window.

#include "Lib/KAV_DBList/KAV_ListActions.h"

#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kPlaces = 111;   // STED, key stedid
constexpr int kBrukerRoot = 2; // "Museumsbruker", kav_bruker's own directory

// A widget that answers every action itself and keeps what it was asked.
class HandlingWidget : public QWidget, public IKavActionHandler
{
public:
    bool HandlesAction(QAction *, QObject *) override { return true; }
    void UpdateAction(QAction *Action, QObject *) override { Action->setEnabled(true); }
    // Counts the calls and keeps the list that a list action chose. The tests use the count to
    // tell whether a save reached the handler.
    void ExecuteAction(QAction *Action, QObject *) override
    {
        ++executed;
        if (auto *listAction = dynamic_cast<IKavListAction *>(Action))
            chosen = listAction->GetSelectedList();
    }
    int executed = 0;
    IKavDBListPtr chosen;
};

// Notes whether a widget was shown, and closes it at once as cancelled.
class ShowWatcher : public QObject
{
public:
    // Installs itself as the dialog's event filter. Returning false lets the show go ahead.
    explicit ShowWatcher(QDialog *Dialog) : m_dialog(Dialog) { Dialog->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Show) {
            shown = true;
            // Queued, so the reject runs from the event loop after the show is done and closes the
            // dialog as cancelled instead of leaving the test waiting on it.
            QMetaObject::invokeMethod(m_dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
    bool shown = false;

private:
    // QPointer clears itself if the dialog is destroyed first.
    QPointer<QDialog> m_dialog;
};

template<class W>
QList<W *> openWindows()
{
    // Scans every live widget, not only top-level ones. TearDown uses it to delete windows the
    // tests opened, and tests use it to find the window a reopen made.
    QList<W *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *window = qobject_cast<W *>(w))
            windows.append(window);
    return windows;
}

class ListActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the query system, the standard browse implementation and the list window
        // before the fixture and any window exist.
        KavStartQuerySystem();
        KavRegisterStandardBrowseImplementation();
        KavInstallListWindow();
        // Both the controller fixture and listSession log in as kav_bruker. The list actions and
        // the list loads use listSession.
        f = std::make_unique<ControllerFixture>(db, -1, true, QStringLiteral("kav_bruker"));
        listSession = connectedSession(db, QStringLiteral("kav_bruker"));
        // Points the save dialog's last directory at kBrukerRoot, so new lists go into
        // kav_bruker's own directory.
        KavSetDBListDialogLastDirId(kBrukerRoot);
        // string_agg joins the four lowest stedid values in ascending order, and split gives them
        // back as strings. members() returns keys the same way, so the two lists compare directly.
        ids = db.scalar(QStringLiteral("select string_agg(stedid::text, ',' order by stedid) "
                                       "from (select stedid from kav_museum.sted order by "
                                       "stedid limit 4) s"))
                  .split(QLatin1Char(','));
        ASSERT_EQ(ids.size(), 4);
    }

    void TearDown() override
    {
        // The windows are deleted before the fixture is reset, so none outlives the controller it
        // browses with.
        qDeleteAll(openWindows<TfrmObjektRedigering>());
        qDeleteAll(openWindows<TKavDBListViewForm>());
        f.reset();
    }

    // An action on the list session and the controller, with the menu.
    template<class A>
    std::unique_ptr<A> action()
    {
        // Every action gets the same menu, so the recent-list entries of all actions in a test
        // show up in menuTexts().
        auto a = std::make_unique<A>();
        a->SetSession(listSession.get());
        a->SetMetaController(f->controller.get());
        a->SetListMenu(&menu);
        return a;
    }

    // The search window of the places, showing the four places.
    TfrmObjektRedigering *placesWindow()
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kPlaces), nullptr);
        TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        // The search runs asynchronously, so settle must finish before the grid or data set is
        // read.
        w->SearchForObjects(ids, 0);
        settle(w);
        return w;
    }

    static void settle(TfrmObjektRedigering *w)
    {
        // Waits up to 30 seconds until the search has ended and the data set has returned its
        // borrowed session. The ASSERT stops only this helper, so a timeout is reported but the
        // calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor(
            [w] { return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan(); }, 30000));
    }

    // Chooses the rows whose keys are given (only those).
    static void choose(TfrmObjektRedigering *w, const QStringList &keys)
    {
        KavGrid *grid = w->Grid();
        // The selection is cleared first, so after the call only the rows whose key field text is
        // in keys are chosen.
        grid->clearSelection();
        DataSet *ds = w->GetDataSet();
        for (int row = 0; row < ds->rowCount(); ++row)
            if (keys.contains(ds->valueAt(row, w->KeyField()->index()).toString()))
                grid->view()->selectionModel()->select(grid->indexOfDataSetRow(row),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
    }

    // Types the name into the save dialog when it shows, then presses OK (or
    // Cancel). A choice the dialog refuses keeps it open: then it is cancelled.
    void answerSaveDialog(const QString &Name, bool Ok = true)
    {
        // Must be registered before ExecuteTarget. The save dialog is modal, so the callback is
        // what answers it while ExecuteTarget waits.
        test::whenModalShows([Name, Ok](QWidget *modal) {
            auto *d = qobject_cast<TKavDBListSaveDialog *>(modal);
            if (!d) {
                ADD_FAILURE() << "not the save dialog";
                modal->close();
                return;
            }
            d->NameEdit()->setText(Name);
            (Ok ? d->OkButton() : d->CancelButton())->click();
            // A dialog still visible after OK has refused the choice. Cancel ends its modal loop
            // so the test cannot hang.
            if (d->isVisible())
                d->CancelButton()->click();
        });
    }

    QStringList menuTexts() const
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out << a->text();
        return out;
    }

    int listId(const QString &Name) const
    {
        // A name with no list gives an empty result, and toInt() turns that into 0. This is why
        // the tests ASSERT_GT on the id.
        return db
            .scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                   "'%1'")
                        .arg(Name))
            .toInt();
    }

    QString listCount() const
    {
        // Returned as text, so a snapshot taken before compares directly with the count after.
        return db.scalar(QStringLiteral("select count(*) from kav_museum.lister__liste"));
    }

    QStringList members(int ListId) const
    {
        // SkipEmptyParts makes a list with no rows give an empty list instead of one empty string.
        return db
            .scalar(QStringLiteral("select string_agg(objekt_id::text, ',' order by objekt_id) "
                                   "from kav_museum.lister__listedata where liste_id = %1")
                        .arg(ListId))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    std::shared_ptr<TKavDBList> loadList(int ListId)
    {
        // Reads the stored list afresh through listSession, so checks see what was saved and not
        // an action's in-memory copy.
        auto l = TKavDBList::Create(listSession.get(), f->controller.get());
        l->LoadFromDatabase(ListId);
        return l;
    }

    QStringList texts() const
    {
        QStringList out;
        // The text of every message the scripted presenter was asked to show. Most tests expect
        // none.
        for (const KavDialogRequest &r : presenter->shown)
            out << r.text;
        return out;
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    // Routes dialog requests to the scripted presenter for the whole fixture. A message is
    // recorded in shown and answered from the script instead of waiting for a user.
    ScopedDialogPresenter scope{presenter};
    std::unique_ptr<ControllerFixture> f;
    std::unique_ptr<PgSession> listSession;
    QStringList ids;
    QMenu menu;
};

// ---------------------------------------------------------------------------
// Saving

TEST_F(ListActions, TheSearchAndTheChosenRowsAreSavedAndEachListKeepsOneEntryOnTop)
{
    TfrmObjektRedigering *w = placesWindow();
    auto search = action<TKavListActionSaveInSearchList>();
    auto pick = action<TKavListActionSaveInPickList>();
    // -1 is the unset table id. The assertion test shows that executing with it fails.
    EXPECT_EQ(search->GetTableId(), -1);

    // The window gives its table as it updates the actions.
    choose(w, {ids[0], ids[1]});
    // UpdateTarget on the window's grid takes the window's table and enables the action.
    pick->UpdateTarget(w->Grid());
    EXPECT_TRUE(pick->isEnabled());
    EXPECT_EQ(pick->GetTableId(), kPlaces);
    answerSaveDialog(QStringLiteral("Mine steder"));
    pick->ExecuteTarget(w->Grid());
    const int picked = listId(QStringLiteral("Mine steder"));
    ASSERT_GT(picked, 0);
    EXPECT_EQ(members(picked), (QStringList{ids[0], ids[1]}));
    EXPECT_EQ(menuTexts(), QStringList{QStringLiteral("Mine steder")});

    search->UpdateTarget(w);
    EXPECT_TRUE(search->isEnabled());
    EXPECT_EQ(search->GetTableId(), kPlaces);
    answerSaveDialog(QStringLiteral("Mine søk"));
    search->ExecuteTarget(w);
    const int searched = listId(QStringLiteral("Mine søk"));
    ASSERT_GT(searched, 0);
    const auto stored = loadList(searched);
    // The search list keeps no member rows (see below), unlike the pick list, which holds the
    // chosen keys.
    EXPECT_EQ(stored->GetListKind(), 2);
    EXPECT_EQ(stored->GetTableId(), kPlaces);
    EXPECT_TRUE(members(searched).isEmpty());
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Mine søk"), QStringLiteral("Mine steder")}));

    // The same list again takes more rows; its one entry moves to the top.
    choose(w, {ids[2]});
    pick->UpdateTarget(w->Grid());
    answerSaveDialog(QStringLiteral("Mine steder"));
    pick->ExecuteTarget(w->Grid());
    EXPECT_EQ(members(picked), (QStringList{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Mine steder"), QStringLiteral("Mine søk")}));
    // Each entry's data holds the id of its list.
    EXPECT_EQ(menu.actions()[0]->data().toInt(), picked);
    EXPECT_EQ(menu.actions()[1]->data().toInt(), searched);
    for (QAction *entry : menu.actions()) {
        auto *reopen = qobject_cast<TKavListActionReOpenList *>(entry);
        ASSERT_NE(reopen, nullptr);
        // Every entry here belongs to a one-table list, so it shows that table's icon, not the
        // index 7 that lists without one table get.
        EXPECT_NE(reopen->ImageIndex(), 7);
        EXPECT_EQ(reopen->ImageIndex(), f->table(kPlaces)->ImageIndex());
        EXPECT_FALSE(reopen->icon().isNull());
        EXPECT_TRUE(reopen->isEnabled());
    }
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    // No transaction is left open on listSession after the saves.
    EXPECT_FALSE(listSession->inTransaction());
}

TEST_F(ListActions, ChosenRowsGoIntoAMixedListWithTheWindowsTable)
{
    TfrmObjektRedigering *w = placesWindow();
    auto pick = action<TKavListActionSaveInPickList>();
    choose(w, {ids[1], ids[3]});
    pick->UpdateTarget(w->Grid());
    ASSERT_TRUE(pick->isEnabled());
    // A new "Multiliste" in the dialog, then the same list again.
    const auto saveMixed = [&] {
        test::whenModalShows([](QWidget *modal) {
            auto *d = qobject_cast<TKavDBListSaveDialog *>(modal);
            if (!d) {
                ADD_FAILURE() << "not the save dialog";
                modal->close();
                return;
            }
            // Picks the several-table kind by its item data, which only the pick-list dialog
            // offers.
            d->KindBox()->setCurrentIndex(d->KindBox()->findData(kavListKindMulti));
            d->NameEdit()->setText(QStringLiteral("Steder og mer"));
            d->OkButton()->click();
            if (d->isVisible())
                d->CancelButton()->click();
        });
        pick->ExecuteTarget(w->Grid());
    };
    saveMixed();
    const int mixed = listId(QStringLiteral("Steder og mer"));
    ASSERT_GT(mixed, 0);
    // A list of several tables stores table id 0.
    EXPECT_EQ(loadList(mixed)->GetTableId(), 0);
    EXPECT_EQ(members(mixed), (QStringList{ids[1], ids[3]}));
    choose(w, {ids[0]});
    pick->UpdateTarget(w->Grid());
    saveMixed();
    EXPECT_EQ(members(mixed), (QStringList{ids[0], ids[1], ids[3]}));
    // Every member row still records table 111, the table of the window the rows came from.
    // distinct collapses the rows to that one value.
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(distinct tabell_id::text, ',') from "
                                       "kav_museum.lister__listedata where liste_id = %1")
                            .arg(mixed)),
              QString::number(kPlaces));
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ListActions, ACancelledOrRefusedSaveChangesNothing)
{
    TfrmObjektRedigering *w = placesWindow();
    auto pick = action<TKavListActionSaveInPickList>();
    auto search = action<TKavListActionSaveInSearchList>();
    choose(w, {ids[0]});
    pick->UpdateTarget(w->Grid());
    answerSaveDialog(QStringLiteral("Mine steder"));
    pick->ExecuteTarget(w->Grid());
    const int picked = listId(QStringLiteral("Mine steder"));
    // Snapshots taken before the cases; every case must leave all of them unchanged.
    const QString lists = listCount();
    const QStringList entries = menuTexts();

    struct Case
    {
        const char *what;
        TKavListActionSaveInList *action;
        QObject *target;
        QString name;
        bool ok;
        QString message; // what the dialog says before it is cancelled
    };
    // In the third case the dialog refuses a search into an existing list and shows the message.
    // answer(0) scripts the reply to it, after which answerSaveDialog finds the dialog still open
    // and cancels it.
    const Case cases[] = {
        {"cancel with a new name", pick.get(), w->Grid(), QStringLiteral("Aldri lagret"), false,
         QString()},
        {"cancel on an existing list", pick.get(), w->Grid(), QStringLiteral("Mine steder"), false,
         QString()},
        {"a search into an existing list", search.get(), w, QStringLiteral("Mine steder"), true,
         QStringLiteral("Du kan ikke legge objekter til denne lista")},
    };
    // New rows are chosen, so a save that wrongly went through would show up in members(picked).
    choose(w, {ids[1], ids[2]});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        if (!c.message.isEmpty())
            presenter->answer(0);
        c.action->UpdateTarget(c.target);
        ASSERT_TRUE(c.action->isEnabled());
        answerSaveDialog(c.name, c.ok);
        c.action->ExecuteTarget(c.target);
        EXPECT_EQ(listCount(), lists);
        EXPECT_EQ(members(picked), QStringList{ids[0]});
        // A search list saved by mistake into the pick list would leave a query behind here.
        EXPECT_EQ(loadList(picked)->GetQuery(), QString());
        EXPECT_EQ(menuTexts(), entries);
        EXPECT_EQ(texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(ListActions, ATargetWithoutAHandlerShowsNoDialog)
{
    auto pick = action<TKavListActionSaveInPickList>();
    // Set directly because no window calls UpdateTarget here.
    pick->SetTableId(kPlaces);
    ShowWatcher watcher(pick->Dialog());
    QWidget plain;
    // A target without IKavActionHandler ends the execute before the dialog is shown.
    pick->ExecuteTarget(&plain);
    EXPECT_FALSE(watcher.shown);

    // The same action with a handler does ask (and here is cancelled).
    HandlingWidget handling;
    pick->ExecuteTarget(&handling);
    EXPECT_TRUE(watcher.shown);
    // The dialog was cancelled, so the handler is not called and no entry is added.
    EXPECT_EQ(handling.executed, 0);
    EXPECT_TRUE(menu.actions().isEmpty());
}

// The main window makes the save actions at its start; each makes its dialog
// only when it is first needed, with what was set on the action before.
TEST_F(ListActions, TheSaveDialogIsMadeAtItsFirstUseWithWhatWasSetBefore)
{
    const auto saveDialogs = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<TKavDBListSaveDialog *>(w) ? 1 : 0;
        return n;
    };
    const int before = saveDialogs();
    auto pick = action<TKavListActionSaveInPickList>();
    pick->SetTableId(kPlaces);
    pick->SetDialogCaption(QStringLiteral("Lagre i plukkliste"));
    // Setting the table id and caption creates no dialog yet; the dialog count is unchanged.
    EXPECT_EQ(saveDialogs(), before);
    EXPECT_EQ(pick->GetTableId(), kPlaces);
    EXPECT_EQ(pick->GetSession(), listSession.get());
    EXPECT_EQ(pick->GetMetaController(), f->controller.get());
    EXPECT_EQ(pick->GetList(), nullptr);

    // The first SaveDialog() call creates the dialog and hands it the settings, session and table
    // stored on the action.
    TKavDBListSaveDialog &dialog = pick->SaveDialog();
    EXPECT_EQ(saveDialogs(), before + 1);
    EXPECT_TRUE(dialog.Active());
    EXPECT_EQ(dialog.TableId(), kPlaces);
    EXPECT_EQ(dialog.Title(), QStringLiteral("Lagre i plukkliste"));
    EXPECT_TRUE(dialog.AppendAllowed());
    EXPECT_EQ(dialog.Session(), listSession.get());
    EXPECT_EQ(dialog.KindBox()->currentData().toInt(), kPlaces);
    // From now on the action's settings are the dialog's.
    pick->SetTableId(0);
    EXPECT_EQ(dialog.TableId(), 0);
    EXPECT_EQ(pick->Dialog(), &dialog);
}

TEST_F(ListActions, OnlyThePickListActionTakesAnExistingOrAMixedList)
{
    auto search = action<TKavListActionSaveInSearchList>();
    auto pick = action<TKavListActionSaveInPickList>();
    // Both actions are given the same table, so the differences below come from the action type
    // alone.
    for (TKavListActionSaveInList *a : {static_cast<TKavListActionSaveInList *>(search.get()),
                                        static_cast<TKavListActionSaveInList *>(pick.get())}) {
        a->SetTableId(kPlaces);
        ASSERT_TRUE(a->SaveDialog().Active());
    }
    EXPECT_FALSE(search->SaveDialog().AppendAllowed());
    // findData returns -1 when the kind box has no several-table entry.
    EXPECT_LT(search->SaveDialog().KindBox()->findData(kavListKindMulti), 0);
    EXPECT_TRUE(pick->SaveDialog().AppendAllowed());
    EXPECT_GE(pick->SaveDialog().KindBox()->findData(kavListKindMulti), 0);
    // Both offer the table they were given, chosen.
    EXPECT_EQ(search->SaveDialog().KindBox()->currentData().toInt(), kPlaces);
    EXPECT_EQ(pick->SaveDialog().KindBox()->currentData().toInt(), kPlaces);
}

TEST_F(ListActions, AHandlerGetsTheChosenListThroughTheAction)
{
    auto pick = action<TKavListActionSaveInPickList>();
    pick->SetTableId(0);
    HandlingWidget handling;
    answerSaveDialog(QStringLiteral("Blandet"));
    pick->ExecuteTarget(&handling);
    EXPECT_EQ(handling.executed, 1);
    ASSERT_NE(handling.chosen, nullptr);
    EXPECT_EQ(handling.chosen->GetListId(), listId(QStringLiteral("Blandet")));
    EXPECT_EQ(menuTexts(), QStringList{QStringLiteral("Blandet")});
}

TEST_F(ListActions, AssertionsStopAWronglySetUpAction)
{
    HandlingWidget handling;
    const auto failure = [](const std::function<void()> &Run) -> QString {
        try {
            Run();
        } catch (const EKavAssertion &e) {
            return e.message();
        }
        return QStringLiteral("(no assertion)");
    };

    TKavListAction bare;
    // A bare TKavListAction has no dialog, so even its getters and setters assert.
    EXPECT_EQ(failure([&] { bare.GetSession(); }), QStringLiteral("Dialog is nil in ListAction"));
    EXPECT_EQ(failure([&] { bare.GetMetaController(); }),
              QStringLiteral("Dialog is nil in ListAction"));
    EXPECT_EQ(failure([&] { bare.GetList(); }), QStringLiteral("Dialog is nil in ListAction"));
    EXPECT_EQ(failure([&] { bare.SetSession(listSession.get()); }),
              QStringLiteral("Dialog is nil in ListAction"));

    struct Case
    {
        bool session;
        bool controller;
        int table;
        QString message;
    };
    // Each case leaves out one setting. The execute must stop with that message before the dialog
    // shows and before the handler runs.
    const Case cases[] = {
        {false, true, kPlaces, QStringLiteral("Session is unassigned for ListAction")},
        {true, false, kPlaces, QStringLiteral("MetaController is unassigned for ListAction")},
        {true, true, -1, QStringLiteral("TableId is unassigned for ListAction")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        TKavListActionSaveInSearchList save;
        if (c.session)
            save.SetSession(listSession.get());
        if (c.controller)
            save.SetMetaController(f->controller.get());
        save.SetTableId(c.table);
        ShowWatcher watcher(save.Dialog());
        EXPECT_EQ(failure([&] { save.ExecuteTarget(&handling); }), c.message);
        EXPECT_FALSE(watcher.shown);
        EXPECT_EQ(handling.executed, 0);
    }
}

// ---------------------------------------------------------------------------
// The recent lists

TEST_F(ListActions, EntriesShowTheTablesIconOrTheGenericOne)
{
    struct Case
    {
        int table;
        int image;
    };
    // The tables get their icons as the controller makes them: on first use.
    const int places = KavListActionImageIndex(f->controller.get(), kPlaces);
    EXPECT_NE(places, 7);
    EXPECT_EQ(places, f->table(kPlaces)->ImageIndex());
    // A several-table list, no table and an unknown table id all give 7.
    const Case cases[] = {
        {0, 7},      // several tables
        {-1, 7},     // no table
        {987654, 7}, // a table the model lacks
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavListActionImageIndex(f->controller.get(), c.table), c.image) << c.table;
    // Without a controller, even a real table gives 7.
    EXPECT_EQ(KavListActionImageIndex(nullptr, kPlaces), 7); // no model to ask
}

TEST_F(ListActions, EntriesReopenInTheSearchWindowOrForSeveralTablesInTheListWindow)
{
    auto places = TKavDBList::Create(listSession.get(), f->controller.get());
    // Built directly in kav_bruker's directory with two places, so it has one table and opens in
    // the search window.
    places->CreateNew(kBrukerRoot, kPlaces);
    places->SetName(QStringLiteral("Steder igjen"));
    ASSERT_TRUE(places->AddObjects(kPlaces, {ids[0], ids[3]}, nullptr));
    ASSERT_EQ(places->GetTableId(), kPlaces);
    // A list from the demo data; its entry below shows 7 and reopens in the list window.
    const int mixedId =
        db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                 "'Bilder og steder'"))
            .toInt();
    ASSERT_GT(mixedId, 0);

    auto owner = action<TKavListActionSaveInPickList>();
    // Each AddToRecentLists puts its entry on top, so the mixed list, added last, comes first.
    owner->AddToRecentLists(places);
    owner->AddToRecentLists(loadList(mixedId));
    ASSERT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Bilder og steder"), QStringLiteral("Steder igjen")}));
    auto *mixedEntry = qobject_cast<TKavListActionReOpenList *>(menu.actions()[0]);
    auto *placesEntry = qobject_cast<TKavListActionReOpenList *>(menu.actions()[1]);
    ASSERT_TRUE(mixedEntry && placesEntry);
    EXPECT_EQ(mixedEntry->ImageIndex(), 7);
    EXPECT_NE(placesEntry->ImageIndex(), 7);
    EXPECT_EQ(placesEntry->ImageIndex(), f->table(kPlaces)->ImageIndex());
    // The entries are children of the action that added them, so Qt deletes them with it.
    EXPECT_EQ(mixedEntry->parent(), owner.get());

    // Several tables: the list window.
    mixedEntry->trigger();
    const auto listWindows = openWindows<TKavDBListViewForm>();
    ASSERT_EQ(listWindows.size(), 1);
    EXPECT_EQ(listWindows[0]->List()->GetListId(), mixedId);
    EXPECT_TRUE(openWindows<TfrmObjektRedigering>().isEmpty());

    // One table: its search window, showing the list; the entry goes on top.
    placesEntry->trigger();
    const auto searchWindows = openWindows<TfrmObjektRedigering>();
    ASSERT_EQ(searchWindows.size(), 1);
    settle(searchWindows[0]);
    ASSERT_NE(searchWindows[0]->List(), nullptr);
    EXPECT_EQ(searchWindows[0]->List()->GetListId(), places->GetListId());
    EXPECT_EQ(searchWindows[0]->GetDataSet()->rowCount(), 2);
    EXPECT_EQ(menuTexts(),
              (QStringList{QStringLiteral("Steder igjen"), QStringLiteral("Bilder og steder")}));
    // The list window opened above is still open; reopening did not add another.
    EXPECT_EQ(openWindows<TKavDBListViewForm>().size(), 1);
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
