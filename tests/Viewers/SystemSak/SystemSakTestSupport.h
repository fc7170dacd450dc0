#pragma once

// The system-case viewers as the program gets them: the program's module
// list registered, the registry read for a demo user, and each viewer made
// by its table's search window. One fresh demo database per test program.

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
#include "Viewers/SystemSak/KavSystemSakViewerBase.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kav::test {

using Kind = TKavDatabaseActions::Kind;

class SystemSakFixture : public ::testing::Test
{
protected:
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
        InitializeViewerDefinitions(app, {});
        modules = KavRegisterViewerModules(app);
        KavRegisterViewers(f->model(), *f->controller->GetDBServices());
        f->gui.OnCreateViewer = [](TKavMetaData_Table *Table, TObjectViewerState,
                                   IKAVObjectViewer *&Viewer) {
            Viewer = KavCreateViewer(nullptr, f->controller.get(), Table->TableID(), QString(), {});
        };
    }
    void TearDown() override
    {
        // Whatever a test left unsaved is discarded: no question at the close.
        for (const QPointer<TfrmObjektRedigering> &window : windows)
            if (window) {
                if (auto *viewer = sakViewer(window))
                    viewer->GetDBServices()->Rollback();
                delete window.data();
            }
        windows.clear();
        f->gui.OnCreateViewer = {};
        EXPECT_NO_THROW(modules->Finalize());
        FinalizeViewerDefinitions();
        KavResetSuppressedMessages(kavHiddenMessagesKey());
    }

    // The table's search window, its viewer made through the registry.
    TfrmObjektRedigering *openWindow(int TableID)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(TableID), nullptr);
        TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        windows.append(window);
        return window;
    }
    static TKavSystemSakViewerBase *sakViewer(TfrmObjektRedigering *Window)
    {
        IKAVObjectViewer *viewer = Window ? Window->Viewer() : nullptr;
        return viewer ? dynamic_cast<TKavSystemSakViewerBase *>(viewer->GetControl()) : nullptr;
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
    // Shows the result row of the case, as moving to it in the grid does.
    static void showCase(TfrmObjektRedigering *Window, const QString &Number)
    {
        DataSet *rows = Window->GetDataSet();
        const int key = Window->KeyField()->index();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->valueAt(row, key).toString() == Number) {
                if (Window->Grid()->focusedDataSetRow() != row)
                    Window->Grid()->focusDataSetRow(row);
                settle(Window);
                if (sakViewer(Window)->ObjectID() != Number)
                    Window->ShowCurrentRowInViewer();
                ASSERT_EQ(sakViewer(Window)->ObjectID(), Number);
                return;
            }
        ADD_FAILURE() << "no result row for case " << Number.toStdString();
    }
    // Runs an action as the user does: the state first, then the click.
    static void press(TKavSystemSakViewerBase *Viewer, Kind Which)
    {
        Viewer->DatabaseActions()->UpdateActions();
        QAction *action = Viewer->DatabaseActions()->Action(Which);
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
    }
    static bool enabled(TKavSystemSakViewerBase *Viewer, Kind Which)
    {
        Viewer->DatabaseActions()->UpdateActions();
        return Viewer->DatabaseActions()->Action(Which)->isEnabled();
    }
    // Types into a memo as the user does (each change goes to the field).
    static void type(QPlainTextEdit *Memo, const QString &Text)
    {
        ASSERT_NE(Memo, nullptr);
        Memo->setPlainText(Text);
    }

    static TestDatabase *db;
    static ControllerFixture *f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QList<QPointer<TfrmObjektRedigering>> windows;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

inline TestDatabase *SystemSakFixture::db = nullptr;
inline ControllerFixture *SystemSakFixture::f = nullptr;

} // namespace kav::test
