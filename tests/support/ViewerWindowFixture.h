#pragma once

// Viewers as the program gets them: the program's module list registered,
// the registry read for a demo user, and each viewer made by its table's
// search window. The pieces, a fixture for a test program on one fresh demo
// database, and one for a fresh demo database in every test.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kav::test {

// Registers the program's module list and its viewers over the fixture's
// model; the search windows then make their viewers through the registry, as
// the host's factory does.
// F: a ControllerFixture, or any fixture with its model(), controller and gui.
template<class Fixture>
std::unique_ptr<TKavViewerModules> registerViewers(RecordingApplication &App, Fixture &F)
{
    InitializeViewerDefinitions(App, {});
    std::unique_ptr<TKavViewerModules> modules = KavRegisterViewerModules(App);
    KavRegisterViewers(F.model(), *F.controller->GetDBServices());
    F.gui.OnCreateViewer = [&F](TKavMetaData_Table *Table, TObjectViewerState,
                                IKAVObjectViewer *&Viewer) {
        Viewer = KavCreateViewer(nullptr, F.controller.get(), Table->TableID(), QString(), {});
    };
    return modules;
}

// Undoes registerViewers, once the windows are gone.
template<class Fixture>
void unregisterViewers(Fixture &F, std::unique_ptr<TKavViewerModules> &Modules)
{
    F.gui.OnCreateViewer = {};
    EXPECT_NO_THROW(Modules->Finalize());
    FinalizeViewerDefinitions();
}

// The window's viewer as the viewer class, null without one.
template<class Viewer>
Viewer *viewerOf(TfrmObjektRedigering *Window)
{
    IKAVObjectViewer *viewer = Window ? Window->Viewer() : nullptr;
    return viewer ? dynamic_cast<Viewer *>(viewer->GetControl()) : nullptr;
}

// Until the window has shown what it is going to show: no search, the
// session back (from the result and from any dataset thread), no show
// waiting and no delayed show of a moved focus pending.
inline bool windowSettled(TfrmObjektRedigering *Window)
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(Window->DBServices());
    return QTest::qWaitFor(
        [&] {
            if (Window->IsSearching() || Window->ShowQueued() ||
                Window->GetDataSet()->sessionOnLoan() ||
                KavIsDataSetThreadRunning(&direct->GetSession()))
                return false;
            for (QTimer *timer : Window->findChildren<QTimer *>())
                if (timer->isSingleShot() && timer->isActive())
                    return false;
            return true;
        },
        30000);
}

// One fresh demo database for the whole test program, seen as the demo user;
// each test opens search windows whose viewers are of class Viewer, and
// whatever a test left unsaved is discarded at its end: no question at the
// close.
template<class Viewer>
class ViewerWindowFixture : public ::testing::Test
{
protected:
    using Kind = TKavDatabaseActions::Kind;

    static void SetUpTestSuite()
    {
        KavStartQuerySystem();
        db = new TestDatabase;
        f = new ControllerFixture(*db, -1, true, demo::kBruker);
    }
    static void TearDownTestSuite()
    {
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        KavResetSuppressedMessages(kavHiddenMessagesKey());
        modules = registerViewers(app, *f);
    }
    void TearDown() override
    {
        for (const QPointer<TfrmObjektRedigering> &window : windows)
            if (window) {
                if (Viewer *viewer = viewerOf(window))
                    discard(viewer);
                delete window.data();
            }
        windows.clear();
        unregisterViewers(*f, modules);
        KavResetSuppressedMessages(kavHiddenMessagesKey());
    }
    // Drops what the viewer holds unsaved before its window closes.
    virtual void discard(Viewer *Shown) { Shown->GetDBServices()->Rollback(); }

    // The table's search window, its viewer made through the registry.
    TfrmObjektRedigering *openWindow(int TableID)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(TableID), nullptr);
        TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        windows.append(window);
        return window;
    }
    static Viewer *viewerOf(TfrmObjektRedigering *Window)
    {
        return kav::test::viewerOf<Viewer>(Window);
    }
    // Runs the window's search and waits until its session is free again.
    static void search(TfrmObjektRedigering *Window)
    {
        Window->ExecuteSearch();
        waitForSession(Window);
        settle(Window);
    }
    static void waitForSession(TfrmObjektRedigering *Window)
    {
        ASSERT_TRUE(QTest::qWaitFor([Window] { return !Window->IsSearching(); }, 30000));
        ASSERT_TRUE(
            QTest::qWaitFor([Window] { return !Window->GetDataSet()->sessionOnLoan(); }, 30000));
        auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(Window->DBServices());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !KavIsDataSetThreadRunning(&direct->GetSession()); }, 30000));
    }
    // Waits until the window has shown the focused row in its viewer (a
    // moved focus shows it after a short delay).
    static void settle(TfrmObjektRedigering *Window)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [Window] {
                for (QTimer *timer : Window->findChildren<QTimer *>())
                    if (timer->isSingleShot() && timer->isActive())
                        return false;
                return true;
            },
            30000));
    }
    // Shows the result row with the key, as moving to it in the grid does.
    static void showRow(TfrmObjektRedigering *Window, const QString &Key)
    {
        DataSet *rows = Window->GetDataSet();
        const int key = Window->KeyField()->index();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->valueAt(row, key).toString() == Key) {
                if (Window->Grid()->focusedDataSetRow() != row)
                    Window->Grid()->focusDataSetRow(row);
                waitForSession(Window);
                settle(Window);
                if (viewerOf(Window)->ObjectID() != Key)
                    Window->ShowCurrentRowInViewer();
                ASSERT_EQ(viewerOf(Window)->ObjectID(), Key);
                return;
            }
        ADD_FAILURE() << "no result row for " << Key.toStdString();
    }
    // Runs an action as the user does: the state first, then the click.
    static void press(Viewer *Shown, Kind Which)
    {
        Shown->DatabaseActions()->UpdateActions();
        QAction *action = Shown->DatabaseActions()->Action(Which);
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }
    static bool enabled(Viewer *Shown, Kind Which)
    {
        Shown->DatabaseActions()->UpdateActions();
        return Shown->DatabaseActions()->Action(Which)->isEnabled();
    }

    static inline TestDatabase *db = nullptr;
    static inline ControllerFixture *f = nullptr;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QList<QPointer<TfrmObjektRedigering>> windows;
};

// A fresh demo database for every test, with a scripted answer to every
// question; a user logs on with the program's registry and module list, and
// one search window at a time is open, whose unsaved work is rolled back at
// the test's end.
class LoggedOnViewerWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
    }
    void TearDown() override
    {
        logOff();
        scope.reset();
    }

    // The program's registry and module list over the user's model (a
    // password for roles made by the test).
    void logOn(const QString &User, const QString &Password = QString())
    {
        f = std::make_unique<ControllerFixture>(db, -1, true, User, Password);
        modules = registerViewers(app, *f);
    }
    // As at the test's end, so that a test can log on again as another user.
    void logOff()
    {
        closeWindow();
        if (f)
            unregisterViewers(*f, modules);
        f.reset();
        modules.reset();
    }
    void closeWindow()
    {
        if (window) {
            if (window->DBServices())
                window->DBServices()->Rollback();
            delete window.data();
        }
    }
    // The table's search window shown at the size, its search for the ids
    // started with the first to be shown; false without a window or viewer.
    bool openSearchOn(int TableID, QSize Size, const QStringList &Ids)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(TableID), nullptr);
        window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        if (!window || !window->Viewer())
            return false;
        window->resize(Size);
        window->show();
        window->SearchForObjects(Ids, 1);
        return true;
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QPointer<TfrmObjektRedigering> window;
};

// The same as the demo user from the start.
class OneViewerWindowFixture : public LoggedOnViewerWindowFixture
{
protected:
    void SetUp() override
    {
        LoggedOnViewerWindowFixture::SetUp();
        logOn(QStringLiteral("kav_bruker"));
    }
};

} // namespace kav::test
