// The three operations run from the storage-revision view's search window as
// a museum user runs them: rows chosen in the grid, the operation picked from
// the window's operations on chosen rows, the dialogs filled in and saved.
// The handlers are bound the way the main object viewer binds them.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgResult.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"
#include "Viewers/Morlend/Operasjoner/U_SlaaSammenOperasjon.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The view's table number; the operations are bound to this table and the window browses it, so
// the window's menu offers the handlers bound in SetUp.
constexpr int kRevisionView = 101;

class MorlendOpsWindow : public ::testing::Test
{
protected:
    // The query system and the revision search are started before the fixture. The scripted
    // presenter is installed before the fixture so that every dialog the operations raise is
    // answered from the script. The bind must report 3 handlers, one per operation tested here.
    void SetUp() override
    {
        KavStartQuerySystem();
        KavRegisterMagasinRevSearch();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        f = std::make_unique<ControllerFixture>(db, -1, true, demo::kBruker);
        services = TKAVDOADBServices::Create(f->session.get(), false);
        ASSERT_EQ(KavBindMorlendOperasjoner(*f->model().GetOperationSystem(), nullptr, services,
                                            f->table(kRevisionView)),
                  3);
        // A separate reader session, so the checks see only what the operations committed and not
        // the fixture's own transaction.
        reader = connectedSession(db, demo::kLesar);
    }
    // The windows are gathered first and deleted through QPointer, so a window already destroyed
    // by an earlier deletion reads as null. Teardown runs in the reverse order of SetUp: fixture,
    // then presenter scope, then the query system.
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmObjektRedigering *>(w))
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        f.reset();
        scope.reset();
        KavStopQuerySystem();
    }

    // Up to n open objects (avsluttet = '0') in objectid order after skipping skip. Skips of 0, 5
    // and 10 keep the three tests on different rows.
    QStringList objects(int n, int skip)
    {
        QStringList ids;
        const PgResult r = reader->execute(
            SqlStatement("select objectid from kav_museum.dwh_klassifikasjon_morlend where "
                         "avsluttet = '0' order by objectid offset :s limit :n")
                .bind("s", skip)
                .bind("n", n));
        for (int i = 0; i < r.rowCount(); ++i)
            ids << r.text(i, 0);
        // Ends the read transaction so the next read sees commits made by the window's session.
        reader->rollback();
        return ids;
    }
    // The column name is pasted into the SQL text. With no row the result is an empty string,
    // which the merge test uses to see that an object's warehouse row is gone.
    QString dwh(const QString &column, const QString &id)
    {
        const PgResult r = reader->execute(
            SqlStatement("select " + column +
                         " from kav_museum.dwh_klassifikasjon_morlend where objectid = :o")
                .bind("o", id.toLongLong()));
        const QString v = r.rowCount() ? r.text(0, 0) : QString();
        reader->rollback();
        return v;
    }

    // The view's window showing the objects, with Chosen selected.
    TfrmObjektRedigering *window(const QStringList &Objects, const QStringList &Chosen)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kRevisionView), nullptr);
        TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        w->SearchForObjects(Objects, 0);
        // Waits up to 30 seconds until the search has finished and the dataset no longer holds the
        // session on loan; only then are the rows there to select.
        EXPECT_TRUE(QTest::qWaitFor(
            [w] { return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan(); }, 30000));
        KavGrid *grid = w->Grid();
        grid->clearSelection();
        DataSet *ds = w->GetDataSet();
        // Each dataset row is matched on its key field, and only rows whose key is in Chosen are
        // selected. For example, with ids a, b, c and Chosen {a, c}, row b stays unselected.
        for (int row = 0; row < ds->rowCount(); ++row)
            if (Chosen.contains(ds->valueAt(row, w->KeyField()->index()).toString()))
                grid->view()->selectionModel()->select(grid->indexOfDataSetRow(row),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
        return w;
    }
    // The window's entry of the operation on the chosen rows.
    static QAction *operation(TfrmObjektRedigering *w, const QString &Title)
    {
        // The menu is rebuilt on each call so its entries follow the current selection.
        w->BuildOperationsOnRowsMenu();
        // An operation offered for all rows too has two entries; the other one.
        QAction *found = nullptr;
        // If several entries match, the last one is kept.
        for (QAction *a : w->OperationsOnRowsMenu()->actions())
            if (a->text().startsWith(Title) && !a->text().endsWith(kavAllRowsSuffix()))
                found = a;
        if (found)
            return found;
        ADD_FAILURE() << "no operation " << Title.toStdString();
        return nullptr;
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    IKavDBServicesPtr services;
    std::unique_ptr<PgSession> reader;
};

TEST_F(MorlendOpsWindow, EndRevisionFromTheWindow)
{
    const QStringList ids = objects(3, 0);
    TfrmObjektRedigering *w = window(ids, {ids[0], ids[2]});
    QAction *end = operation(w, "Avslutt magasinrevisjon");
    ASSERT_TRUE(end);
    // Queued before the trigger, because the operation asks while trigger() is running.
    presenter->answer(0); // the confirmation, if asked
    end->trigger();
    // Only the two chosen rows are closed; the middle one stays open.
    EXPECT_EQ(dwh("avsluttet", ids[0]), QStringLiteral("1"));
    EXPECT_EQ(dwh("avsluttet", ids[1]), QStringLiteral("0"));
    EXPECT_EQ(dwh("avsluttet", ids[2]), QStringLiteral("1"));
}

TEST_F(MorlendOpsWindow, EditNumberFromTheWindow)
{
    const QStringList ids = objects(1, 5);
    const QString before = dwh("museumsnr", ids[0]);
    TfrmObjektRedigering *w = window(ids, ids);
    QAction *edit = operation(w, "Rediger museumsnummer");
    ASSERT_TRUE(edit);
    // Runs when the modal form opens. It sets the number in the form's dataset, posts it and
    // saves, which closes the modal loop so trigger() can return.
    whenModalShows([&](QWidget *dialog) {
        auto *form = qobject_cast<TFrm_redigerMnr *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Rediger Museumsnr"));
        form->Mnr()->edit();
        form->Mnr()->fieldByName("museumsnr")->setValue(before + "-B");
        form->Mnr()->post();
        form->Lagre();
    });
    presenter->answer(0);
    edit->trigger();
    EXPECT_EQ(dwh("museumsnr", ids[0]), before + "-B");
}

TEST_F(MorlendOpsWindow, MergeFromTheWindow)
{
    const QStringList ids = objects(2, 10);
    // The list steps scripted: the new objects go nowhere, no window opens.
    auto merge = std::make_shared<TSlaaSammenOperasjon>(services, f->table(kRevisionView));
    // Chooses no list for the created objects, so no window opens for them.
    merge->ChooseList = [](int) { return TKavCreatedObjectsListChoice(); };
    // The test reads LastCreated from this instance afterwards.
    ASSERT_TRUE(f->model().GetOperationSystem()->RegisterHandler(
        "KAV_MUSEUM", "VIEW_MORLEND_MAGASINREVISJON", KavOpSlaaSammen, merge));
    TfrmObjektRedigering *w = window(ids, ids);
    QAction *action = operation(w, "Slå sammen eller del gjenstander");
    ASSERT_TRUE(action);
    whenModalShows([&](QWidget *dialog) {
        auto *form = qobject_cast<TFrmSlaaSammenGjenstander *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Endre antall objekter"));
        EXPECT_EQ(form->GmlMnr()->rowCount(), 2);
        form->MemMnr()->fieldByName("Museumsnr")->setValue("MO-777");
        form->Lagre();
    });
    // The windows that show objects hear which ones the merge ended.
    QList<QStringList> told;
    const int listener = KavAddObjectsEndedListener([&](const QStringList &Ids) { told << Ids; });
    // One answer is queued for each of three questions the merge may ask.
    presenter->answer(0).answer(0).answer(0);
    action->trigger();
    // Removed before the ASSERT below, so an early return cannot leave a listener holding a
    // reference to the local list.
    KavRemoveObjectsEndedListener(listener);
    ASSERT_EQ(merge->LastCreated.size(), 1);
    EXPECT_EQ(dwh("museumsnr", merge->LastCreated[0]), QStringLiteral("MO-777"));
    // The merged-away object has no warehouse row left.
    EXPECT_TRUE(dwh("objectid", ids[0]).isEmpty());
    // Exactly one notification, naming both chosen objects.
    EXPECT_EQ(told, QList<QStringList>{ids});
}

} // namespace
